// Small helpers shared by the device tests: port keys written out and a
// compact one-line picture of a device map to compare against.
#pragma once

#include "engine/Devices.h"

#include <string>

namespace sylvenet::test {

constexpr TPortKey Key(int unit, int slot, int port) {
    return unit * 1000000LL + slot * 1000LL + port;
}
constexpr TPortKey Lag(int n) {
    return LagBase + n;
}

inline std::string KeyText(TPortKey key) {
    if (key >= LagBase) return "lag" + std::to_string(key - LagBase);
    return std::to_string(key / 1000000) + "/" + std::to_string(key / 1000 % 1000) + "/" +
           std::to_string(key % 1000);
}

// "port: mac vlan ip type | ..." with ports in key order, devices in their
// order, ";" between ports; "-" stands for an empty field.
inline std::string DumpDevices(const TDeviceMap& map) {
    auto field = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
    std::string out;
    for (const auto& [port, entry] : map) {
        if (entry.Devices.empty()) continue;
        if (!out.empty()) out += "; ";
        out += KeyText(port) + ":";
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
        out += KeyText(port) + ":";
        for (size_t i = 0; i < entry.Lldp.size(); ++i) {
            const TLldpNeighbor& n = entry.Lldp[i];
            out += (i ? " | " : " ") + n.ChassisId + "/" + n.PortId + "/" + n.PortDesc + "/" + n.SysName +
                   "/" + n.SysDesc + "/" + n.Capabilities + "/" + n.MgmtIp;
        }
    }
    return out;
}

} // namespace sylvenet::test
