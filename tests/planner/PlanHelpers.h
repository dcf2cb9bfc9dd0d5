// Small builders shared by the planner tests.
#pragma once

#include "engine/Core.h"
#include "engine/Text.h"
#include "tests/support/TestUtil.h"

#include <memory>
#include <string>
#include <vector>

namespace sylvenet::plantest {

// Turns port text into a key through ParsePort, so every builder below names ports the same way
// the tests write them.
inline TPortKey P(const char* text) {
    return ParsePort(text);
}

// Desired state that sets only the untagged VLAN; SetTagged stays false, so the tagged list is
// left out of the wish.
inline TDesiredPort Untagged(const char* port, int32_t vid) {
    TDesiredPort d;
    d.Port = P(port);
    d.Untagged = vid;
    return d;
}

// Sets SetTagged so the given tagged list, even an empty one, counts as wanted alongside the
// untagged VLAN.
inline TDesiredPort Tagged(const char* port, int32_t untagged, TVlanIds tagged) {
    TDesiredPort d;
    d.Port = P(port);
    d.Untagged = untagged;
    d.Tagged = std::move(tagged);
    d.SetTagged = true;
    return d;
}

// Every port of the list wants the same untagged VLAN.
inline std::vector<TDesiredPort> UntaggedList(const char* ports, int32_t vid) {
    std::vector<TDesiredPort> out;
    // ParsePortList expands the text into single keys, so a range yields one entry per port with
    // both Set flags false.
    for (TPortKey key : ParsePortList(ports))
        out.push_back(TDesiredPort{key, vid, {}, false, "", false});
    return out;
}

// Sets SetName so the given name counts as wanted, even an empty one.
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
// Differs from Create only in the empty name and the true third field.
inline TVlanSpec Delete(int32_t vid) {
    return TVlanSpec{vid, "", true};
}

// Joins with bare newlines and adds none after the last line.
inline std::string Lines(const TStringList& lines) {
    return Join(lines, "\n");
}

using test::RealOutput;

// File names of captured real outputs that RealOutput loads by name.
inline const char* const NapalmConfig = "show_running-config__napalm-automation-community_napalm-ruckus-"
                                        "fastiron__icx7450-2unit-dualmode-lag-vrf_08061.txt";
inline const char* const TerraformConfig =
    "show_running-config__pgehres_terraform-provider-fastiron-icx__icx7250-24-rstp-in-vlan_08095m.txt";

} // namespace sylvenet::plantest
