// What the program sends to a FastIron command line, and how long it waits
// for each answer, in one place.
#pragma once

namespace sylvenet::cli {

inline constexpr const char* Enable = "enable";
inline constexpr const char* SkipPageDisplay = "skip-page-display";
inline constexpr const char* ShowRunningConfig = "show running-config";
inline constexpr const char* ShowInterfacesBrief = "show interfaces brief";
inline constexpr const char* ShowMacAddress = "show mac-address";
inline constexpr const char* ShowArp = "show arp";
inline constexpr const char* ShowLldpNeighborsDetail = "show lldp neighbors detail";
inline constexpr const char* ConfigureTerminal = "configure terminal";
inline constexpr const char* End = "end";
inline constexpr const char* WriteMemory = "write memory";
inline constexpr const char* Exit = "exit";

// Time-outs in milliseconds.
inline constexpr int LoginWaitMs = 30000;       // each wait of the login
inline constexpr int EnableWaitMs = 15000;      // each wait of "enable"
inline constexpr int SkipPageDisplayMs = 60000;
inline constexpr int ShowRunningConfigMs = 180000;
inline constexpr int ShowInterfacesBriefMs = 60000;
inline constexpr int ShowMacAddressMs = 120000;
inline constexpr int ShowArpMs = 60000;
inline constexpr int ShowLldpMs = 60000;
inline constexpr int ConfigCommandMs = 60000; // "configure terminal", each planned command, "end"
inline constexpr int WriteMemoryMs = 120000;

} // namespace sylvenet::cli
