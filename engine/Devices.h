// What a stack sees at each port: the MAC-address table, the ARP table and the
// LLDP neighbour details turned into per-port device records, with the display
// texts that every view shows for them. No Qt, no I/O.
//
// The input texts come from the switch, and part of them from any device on
// the network (LLDP system names and descriptions): they are display text only.
// They are expected as decoded text (BytesToText), so valid UTF-8; every text
// this unit hands back is then valid UTF-8 as well, control characters kept.
#pragma once

#include "engine/Core.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sylvenet {

// One MAC-table or ARP entry at a port.
struct TPortDevice {
    std::string Mac;     // lower case, xxxx.xxxx.xxxx
    int32_t Vlan = 0;    // 0 when the MAC table gives none (always 0 for ARP-only entries)
    std::string Ip;      // IPv4 addresses from the ARP table, joined by ", ", first seen first
    std::string MacType; // type column as printed, empty when it held only digits, "ARP" for ARP-only entries
    bool operator==(const TPortDevice&) const = default;
};

// One LLDP neighbour at a port; every field empty when not given.
struct TLldpNeighbor {
    std::string ChassisId;
    std::string PortId;
    std::string PortDesc;
    std::string SysName;
    std::string SysDesc;
    std::string Capabilities;
    std::string MgmtIp; // the first IPv4 management address

    // SysName, else SysDesc, else ChassisId; cut to 60 characters.
    std::string DisplayName() const;
    bool operator==(const TLldpNeighbor&) const = default;
};

// Everything seen at one port.
struct TPortDevices {
    std::vector<TPortDevice> Devices; // those with an IP first, each group by MAC
    std::vector<TLldpNeighbor> Lldp;

    bool IsEmpty() const;
    std::string NameText() const; // neighbour names, or "n Geräte" from two devices on
    std::string IpText() const;   // "a.b.c.d" or "a.b.c.d (+n)"
    std::string MacText() const;  // first MAC, "(+n)" for the others
    std::string InfoText() const; // name, IP and MAC texts in one line
    std::string Details() const;  // the multi-line description of the port
    bool operator==(const TPortDevices&) const = default;
};

// Port key to what is seen there; a port has an entry only when something was
// found at it. Ordered by port key, so every listing comes in port order.
class TDeviceMap : public std::map<TPortKey, TPortDevices> {
  public:
    using std::map<TPortKey, TPortDevices>::map;
};

// Display names longer than this many characters (code points) are cut.
inline constexpr size_t DeviceNameMaxLength = 60;

// Parses the outputs of "show mac-address", "show arp" and "show lldp neighbors
// detail" (each may be empty). Lines that fit no known form are skipped; it
// raises only when the runtime fails (memory).
TDeviceMap ParseDevices(std::string_view macText, std::string_view arpText, std::string_view lldpText);

// The twelve hex digits of text as xxxx.xxxx.xxxx in lower case, whatever the
// separators; empty unless exactly twelve hex digits are in it.
std::string NormalizeMac(std::string_view text);
// xxxx.xxxx.xxxx -> xx:xx:xx:xx:xx:xx (letter case kept); anything that is not
// twelve characters without its dots comes back unchanged.
std::string MacWithColons(std::string_view mac);
// The first dotted IPv4 address in text as ((a*256+b)*256+c)*256+d; -1 when none.
int64_t IpToNumber(std::string_view text);
// "1/1/5", "lag3", "lg3" (any letter case for the LAG forms) -> port key.
bool TryParseDevicePort(std::string_view text, TPortKey& port);

} // namespace sylvenet
