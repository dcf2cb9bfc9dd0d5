// Display texts of the devices seen at a port, shared by the port grid, the
// front panel hints, the device details and the device search, so that every
// view names a device the same way.
//
// Names and descriptions come from other devices and may hold anything; they
// are put together by plain concatenation (never through a format string, which
// would stop at a NUL character), and a cut never falls inside a character.
#include "engine/Devices.h"

#include "engine/Text.h"

#include <set>

namespace sylvenet {

std::string TLldpNeighbor::DisplayName() const {
    const std::string& name = !SysName.empty() ? SysName : !SysDesc.empty() ? SysDesc : ChassisId;
    if (Utf8Length(name) <= DeviceNameMaxLength) return name;
    return Utf8Left(name, DeviceNameMaxLength - 3) + "...";
}

bool TPortDevices::IsEmpty() const {
    return Devices.empty() && Lldp.empty();
}

std::string TPortDevices::NameText() const {
    std::string names;
    for (size_t i = 0; i < Lldp.size(); ++i) {
        if (i) names += ", ";
        names += Lldp[i].DisplayName();
    }
    if (names.empty() && Devices.size() >= 2) return std::to_string(Devices.size()) + " Geräte";
    return names;
}

std::string TPortDevices::IpText() const {
    std::vector<std::string> ips;
    std::set<std::string> seen;
    auto add = [&](const std::string& ip) {
        if (seen.insert(ip).second) ips.push_back(ip);
    };
    for (const TLldpNeighbor& n : Lldp)
        if (!n.MgmtIp.empty()) add(n.MgmtIp);
    for (const TPortDevice& d : Devices)
        for (const std::string& ip : SplitAny(d.Ip, ", "))
            add(ip);
    if (ips.empty()) return {};
    if (ips.size() == 1) return ips[0];
    return ips[0] + " (+" + std::to_string(ips.size() - 1) + ")";
}

std::string TPortDevices::MacText() const {
    if (!Devices.empty()) {
        if (Devices.size() == 1) return Devices[0].Mac;
        return Devices[0].Mac + " (+" + std::to_string(Devices.size() - 1) + ")";
    }
    if (!Lldp.empty()) return NormalizeMac(Lldp[0].ChassisId);
    return {};
}

std::string TPortDevices::InfoText() const {
    std::vector<std::string> parts;
    for (std::string part : {NameText(), IpText(), MacText()})
        if (!part.empty()) parts.push_back(std::move(part));
    return Join(parts, " ");
}

std::string TPortDevices::Details() const {
    std::vector<std::string> lines;
    for (const TLldpNeighbor& n : Lldp) {
        lines.push_back("LLDP-Nachbar: " + n.DisplayName());
        // Without a system name the description already is the display name.
        if (!n.SysName.empty() && !n.SysDesc.empty()) lines.push_back("  Beschreibung: " + n.SysDesc);
        if (!n.Capabilities.empty()) lines.push_back("  Funktion: " + n.Capabilities);
        if (!n.MgmtIp.empty()) lines.push_back("  Management-IP: " + n.MgmtIp);
        if (!n.ChassisId.empty()) lines.push_back("  Chassis-ID: " + n.ChassisId);
        if (!n.PortDesc.empty() || !n.PortId.empty())
            lines.push_back("  Port des Nachbarn: " + (!n.PortDesc.empty() ? n.PortDesc : n.PortId));
        lines.emplace_back();
    }
    if (!Devices.empty()) {
        lines.push_back("MAC-Adressen (" + std::to_string(Devices.size()) + "):");
        for (const TPortDevice& d : Devices) {
            std::string line = "  " + d.Mac + "  (" + MacWithColons(d.Mac) + ")  VLAN " +
                               (d.Vlan > 0 ? std::to_string(d.Vlan) : std::string("?"));
            if (!d.Ip.empty()) line += "  IP " + d.Ip;
            if (SameText(d.MacType, "Static")) line += "  (statisch)";
            lines.push_back(std::move(line));
        }
    }
    return TrimRight(Join(lines, "\n"));
}

} // namespace sylvenet
