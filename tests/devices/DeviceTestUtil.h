// Compact one-line pictures of a device map to compare against, shared by
// the device tests.
#pragma once

#include "engine/Devices.h"
#include "tests/support/TestUtil.h"

#include <string>

namespace sylvenet::test {

// "port: mac vlan ip type | ..." with ports in key order, devices in their
// order, ";" between ports; "-" stands for an empty field.
inline std::string DumpDevices(const TDeviceMap& map) {
    auto field = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
    std::string out;
    for (const auto& [port, entry] : map) {
        if (entry.Devices.empty()) continue;
        if (!out.empty()) out += "; ";
        out += PortToStr(port) + ":";
        for (size_t i = 0; i < entry.Devices.size(); ++i) {
            const TPortDevice& d = entry.Devices[i];
            out += (i ? " | " : " ") + d.Mac + " " + std::to_string(d.Vlan) + " " + field(d.Ip) + " " +
                   field(d.MacType);
        }
    }
    return out;
}

// "port: chassis/portid/portdesc/sysname/sysdesc/caps/mgmt | ...; ..."
inline std::string DumpLldp(const TDeviceMap& map) {
    std::string out;
    for (const auto& [port, entry] : map) {
        if (entry.Lldp.empty()) continue;
        if (!out.empty()) out += "; ";
        out += PortToStr(port) + ":";
        for (size_t i = 0; i < entry.Lldp.size(); ++i) {
            const TLldpNeighbor& n = entry.Lldp[i];
            out += (i ? " | " : " ") + n.ChassisId + "/" + n.PortId + "/" + n.PortDesc + "/" + n.SysName +
                   "/" + n.SysDesc + "/" + n.Capabilities + "/" + n.MgmtIp;
        }
    }
    return out;
}

} // namespace sylvenet::test
