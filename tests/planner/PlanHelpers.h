// Small builders shared by the planner tests.
#pragma once

#include "engine/Core.h"
#include "engine/Text.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace sylvenet::plantest {

inline TPortKey P(const char* text) {
    return ParsePort(text);
}

inline TDesiredPort Untagged(const char* port, int32_t vid) {
    TDesiredPort d;
    d.Port = P(port);
    d.Untagged = vid;
    return d;
}

inline TDesiredPort Tagged(const char* port, int32_t untagged, TVlanIds tagged) {
    TDesiredPort d;
    d.Port = P(port);
    d.Untagged = untagged;
    d.Tagged = std::move(tagged);
    d.SetTagged = true;
    return d;
}

inline TDesiredPort Named(const char* port, std::string name) {
    TDesiredPort d;
    d.Port = P(port);
    d.Name = std::move(name);
    d.SetName = true;
    return d;
}

inline TVlanSpec Create(int32_t vid, std::string name = "") {
    return TVlanSpec{vid, std::move(name), false};
}
inline TVlanSpec Delete(int32_t vid) {
    return TVlanSpec{vid, "", true};
}

inline std::string Lines(const TStringList& lines) {
    return Join(lines, "\n");
}

inline std::string ReadRealOutput(const std::string& name) {
    std::ifstream in(std::string(SYLVENET_REAL_OUTPUTS) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline const char* const NapalmConfig = "show_running-config__napalm-automation-community_napalm-ruckus-"
                                        "fastiron__icx7450-2unit-dualmode-lag-vrf_08061.txt";
inline const char* const TerraformConfig =
    "show_running-config__pgehres_terraform-provider-fastiron-icx__icx7250-24-rstp-in-vlan_08095m.txt";

} // namespace sylvenet::plantest
