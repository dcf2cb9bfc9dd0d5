// The device search's matching and the device list export as plain functions:
// what a query means, whether a port's devices answer it, and the bytes of the
// CSV file. No window; the window's handlers in FormMainDevices.cpp call them.
#pragma once

#include "engine/Core.h"
#include "engine/Devices.h"

#include <string>
#include <string_view>

namespace sylvenet {

// Letter case folded by the full Unicode simple case mapping, so that "BÜRO"
// and "Büro" meet; used only where the device search compares free text.
std::string FoldCase(std::string_view text);

// What a search text asks for.
struct TDeviceQuery {
    std::string Q;       // the text trimmed, case folded
    std::string Hex;     // the hex digits of Q
    bool MacQuery = false;
    std::string FullMac; // xxxx.xxxx.xxxx when Q names a whole MAC address
    std::string FullIp;  // Q when it is a whole dotted IPv4 address
};

TDeviceQuery ClassifyDeviceQuery(std::string_view text);

// Whether what is seen at one port answers the query. devices: the port's
// entry, nullptr when it has none; portName: the port's name in the loaded
// state, nullptr without a state. On a hit, hit is what was found there.
bool DevicePortMatches(const TDeviceQuery& query, const TPortDevices* devices, const std::string* portName,
                       std::string& hit);

inline constexpr const char* DeviceCsvHeader =
    "port;port-name;vlan;mac;ip;lldp-name;lldp-beschreibung;lldp-management-ip";

// A cell that a spreadsheet would run as a formula ("=", "+", "-", "@" or a
// tab first), or read as a quoted cell running on across the separators (a
// double quote first), gets a leading "'". The device list is written for
// people and spreadsheets and never read back, so the mark costs nothing.
std::string SpreadsheetSafe(const std::string& cell);

// The whole device list file: byte-order mark, header, one line per device
// (or one per port that has only LLDP neighbours), each ended by a line feed.
// state gives the port names; nullptr leaves them empty.
std::string DeviceCsvText(const TDeviceMap& devices, const TSwitchState* state);

} // namespace sylvenet
