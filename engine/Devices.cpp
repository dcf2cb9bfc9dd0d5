// Parsers of the MAC-address, ARP and LLDP outputs into the per-port device map.
//
// Every line is looked at on its own and either fits one of the forms below or
// is skipped; nothing here refuses a text. Part of the input is written by
// other devices on the network (LLDP names and descriptions), so the patterns
// are kept free of nested or adjacent open-ended repeats: a line of any length
// or content costs time in proportion to its length.
#include "engine/Devices.h"

#include "engine/Regex.h"
#include "engine/Text.h"

#include <algorithm>
#include <new>
#include <set>
#include <unordered_map>

namespace sylvenet {

namespace {

// The characters that \s stands for in the patterns (ASCII only, no UCP).
inline bool IsRegexSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
inline bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string_view SkipLeadingSpace(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsRegexSpace(s[i]))
        ++i;
    return s.substr(i);
}

// The number at the very end of text, trailing white space aside; 0 when the
// text does not end in digits or the number does not fit. Done by hand rather
// than by searching "(\d+)\s*$": without the JIT (TRegex falls back to the
// interpreter when it is missing) that search takes quadratic time on a long
// run of digits that is not at the end.
int32_t TrailingNumber(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && IsRegexSpace(text[end - 1]))
        --end;
    size_t start = end;
    while (start > 0 && IsDigit(text[start - 1]))
        --start;
    if (start == end) return 0;
    return TryStrToInt(text.substr(start, end - start)).value_or(0);
}

// LLDP values: trimmed, one leading and one trailing double quote dropped,
// trimmed again. Unlike the configuration's quoting, inner quotes stay as
// they are.
std::string UnquoteLldpValue(std::string_view text) {
    std::string s = Trim(text);
    std::string_view v = s;
    if (!v.empty() && v.front() == '"') v.remove_prefix(1);
    if (!v.empty() && v.back() == '"') v.remove_suffix(1);
    return Trim(v);
}

using TMacIndex = std::unordered_map<std::string, TPortKey>;

void ParseMacTable(std::string_view text, TDeviceMap& map, TMacIndex& macIndex) {
    // What follows the type column is the rest of the line, taken by position
    // rather than with "(.*)$": only its trailing number is wanted.
    static const TRegex lineRe("^\\s*([0-9a-fA-F]{4}\\.[0-9a-fA-F]{4}\\.[0-9a-fA-F]{4})\\s+(\\S+)\\s+(\\S+)");
    static const TRegex digitsRe("^\\d+$");
    TMatch m;
    for (const std::string& line : SplitLines(text)) {
        if (!lineRe.Match(line, m)) continue;
        TPortKey port = 0;
        if (!TryParseDevicePort(m.Group(2), port)) continue;
        TPortDevice dev;
        dev.Mac = LowerAscii(m.Group(1));
        std::string type = m.Group(3);
        if (!digitsRe.Match(type)) dev.MacType = type;
        // The VLAN is the last number of the line from the type column on
        // ("Dynamic 1 10" and a bare "10" alike).
        dev.Vlan = TrailingNumber(std::string_view(line).substr(m.Start(3)));
        macIndex[dev.Mac] = port;
        map[port].Devices.push_back(std::move(dev));
    }
}

struct TArpIps {
    std::string List;           // joined by ", " in the order first seen
    std::set<std::string> Seen; // whole addresses already in List
};

void ParseArpTable(std::string_view text, TDeviceMap& map, const TMacIndex& macIndex) {
    static const TRegex entryRe(
        "(\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3})\\s+([0-9a-fA-F]{4}\\.[0-9a-fA-F]{4}\\.[0-9a-fA-F]{4})");
    static const TRegex portRe("\\s((?:\\d+/\\d+/\\d+)|(?:lg\\d+))\\s");
    std::unordered_map<std::string, TArpIps> ipsOf;
    std::map<std::string, TPortKey> arpOnly; // MACs the MAC table does not know
    TMatch m, pm;
    for (const std::string& line : SplitLines(text)) {
        if (!entryRe.Match(line, m)) continue;
        std::string ip = m.Group(1);
        std::string mac = LowerAscii(m.Group(2));
        if (mac == "0000.0000.0000") continue;
        TArpIps& ips = ipsOf[mac];
        if (ips.Seen.insert(ip).second) {
            if (!ips.List.empty()) ips.List += ", ";
            ips.List += ip;
        }
        std::string_view rest = std::string_view(line).substr(m.End(0));
        TPortKey port = 0;
        if (portRe.Match(rest, pm) && TryParseDevicePort(pm.Group(1), port) && macIndex.count(mac) == 0)
            arpOnly[mac] = port;
    }
    if (ipsOf.empty()) return;
    for (auto& [port, entry] : map)
        for (TPortDevice& dev : entry.Devices) {
            auto it = ipsOf.find(dev.Mac);
            if (it != ipsOf.end()) dev.Ip = it->second.List;
        }
    for (const auto& [mac, port] : arpOnly) {
        TPortDevice dev;
        dev.Mac = mac;
        dev.Ip = ipsOf[mac].List;
        dev.MacType = "ARP";
        map[port].Devices.push_back(std::move(dev));
    }
}

// One field line of a neighbour block: "+ Label: value", the label itself a
// pattern. Matched against the line without its leading white space, which is
// the same as a leading "\s*" but cannot backtrack over a long run of blanks
// (with "^\s*\+?\s*" a line of many blanks ending in a colon takes quadratic
// time, even with the JIT). The value is the rest of the line behind the colon,
// taken by position.
struct TLldpField {
    TRegex Re;
    std::string TLldpNeighbor::*Field;
};

std::string LldpFieldPattern(const char* label) {
    return std::string("^\\+?\\s*") + label + "\\s*:";
}

void ParseLldpDetail(std::string_view text, TDeviceMap& map) {
    static const TRegex localPortRe("^Local port\\s*:\\s*(\\S+)", true);
    static const TRegex neighborRe("^Neighbor\\s*:", true);
    static const TLldpField fields[] = {
        {TRegex(LldpFieldPattern("Chassis ID \\([^)]*\\)"), true), &TLldpNeighbor::ChassisId},
        {TRegex(LldpFieldPattern("Port ID \\([^)]*\\)"), true), &TLldpNeighbor::PortId},
        {TRegex(LldpFieldPattern("Port description"), true), &TLldpNeighbor::PortDesc},
        {TRegex(LldpFieldPattern("System name"), true), &TLldpNeighbor::SysName},
        {TRegex(LldpFieldPattern("System description"), true), &TLldpNeighbor::SysDesc},
        {TRegex(LldpFieldPattern("System capabilities"), true), &TLldpNeighbor::Capabilities},
        {TRegex(LldpFieldPattern("Management address \\(IPv4\\)"), true), &TLldpNeighbor::MgmtIp},
    };

    bool havePort = false;
    TPortKey port = 0;
    bool haveNeighbor = false;
    TLldpNeighbor current;
    // Appends the neighbour collected so far when it belongs to a port; fields
    // gathered without a neighbour line are dropped here.
    auto flushNeighbor = [&] {
        if (havePort && haveNeighbor) map[port].Lldp.push_back(current);
        haveNeighbor = false;
        current = TLldpNeighbor();
    };

    TMatch m;
    for (const std::string& fullLine : SplitLines(text)) {
        std::string_view line = SkipLeadingSpace(fullLine);
        if (localPortRe.Match(line, m)) {
            flushNeighbor();
            havePort = TryParseDevicePort(m.Group(1), port);
            continue;
        }
        if (!havePort) continue;
        if (neighborRe.Match(line)) {
            flushNeighbor();
            haveNeighbor = true;
            continue;
        }
        for (const TLldpField& f : fields) {
            if (!f.Re.Match(line, m)) continue;
            std::string value = UnquoteLldpValue(line.substr(m.End(0)));
            std::string TLldpNeighbor::*field = f.Field;
            if (field == &TLldpNeighbor::ChassisId) {
                // A second chassis id without a neighbour line between starts
                // the next neighbour.
                if (haveNeighbor && !current.ChassisId.empty()) flushNeighbor();
                haveNeighbor = true;
                current.ChassisId = std::move(value);
            } else if (field == &TLldpNeighbor::MgmtIp) {
                if (current.MgmtIp.empty()) current.MgmtIp = std::move(value);
            } else {
                current.*field = std::move(value);
            }
            break;
        }
    }
    flushNeighbor();
}

} // namespace

TDeviceMap ParseDevices(std::string_view macText, std::string_view arpText, std::string_view lldpText) {
    TDeviceMap map;
    TMacIndex macIndex;
    ParseMacTable(macText, map, macIndex);
    ParseArpTable(arpText, map, macIndex);
    ParseLldpDetail(lldpText, map);
    for (auto& [port, entry] : map)
        std::stable_sort(entry.Devices.begin(), entry.Devices.end(),
                         [](const TPortDevice& a, const TPortDevice& b) {
                             bool aIp = !a.Ip.empty(), bIp = !b.Ip.empty();
                             if (aIp != bIp) return aIp;
                             return a.Mac < b.Mac;
                         });
    return map;
}

bool TryParseDevicePort(std::string_view text, TPortKey& port) {
    static const TRegex lagRe("^(?:lg|lag)(\\d+)$", true);
    static const TRegex unitSlotPortRe("^\\d+/\\d+/\\d+$");
    std::string portText;
    TMatch m;
    if (lagRe.Match(text, m))
        portText = "lag" + m.Group(1);
    else if (unitSlotPortRe.Match(text))
        portText = std::string(text);
    else
        return false;
    try {
        port = ParsePort(portText);
        return true;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // A part 0, a part of four digits, a LAG number of five: no port.
        return false;
    }
}

std::string NormalizeMac(std::string_view text) {
    std::string hex;
    for (char c : text) {
        if (!IsHexDigit(c)) continue;
        if (hex.size() == 12) return {}; // a thirteenth digit: no MAC
        hex.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c);
    }
    if (hex.size() != 12) return {};
    return hex.substr(0, 4) + "." + hex.substr(4, 4) + "." + hex.substr(8, 4);
}

std::string MacWithColons(std::string_view mac) {
    // Counted in characters, so that a text with multi-byte characters is
    // never split inside one.
    std::vector<std::string_view> chars;
    for (size_t i = 0; i < mac.size();) {
        size_t j = i + 1;
        while (j < mac.size() && (static_cast<unsigned char>(mac[j]) & 0xC0) == 0x80)
            ++j;
        if (mac.substr(i, j - i) != ".") {
            if (chars.size() == 12) return std::string(mac);
            chars.push_back(mac.substr(i, j - i));
        }
        i = j;
    }
    if (chars.size() != 12) return std::string(mac);
    std::string out;
    for (size_t i = 0; i < 12; i += 2) {
        if (i) out += ':';
        out.append(chars[i]).append(chars[i + 1]);
    }
    return out;
}

int64_t IpToNumber(std::string_view text) {
    static const TRegex ipRe("(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})");
    TMatch m;
    if (!ipRe.Match(text, m)) return -1;
    int64_t n = 0;
    for (size_t i = 1; i <= 4; ++i)
        n = n * 256 + TryStrToInt(m.Group(i)).value_or(0);
    return n;
}

} // namespace sylvenet
