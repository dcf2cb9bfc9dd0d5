/*
 * Turns a device search text into a TDeviceQuery, tests one port's devices against it, and builds
 * the device list export. ClassifyDeviceQuery runs first; it folds the case and decides whether
 * the text is a whole MAC, a partial MAC or a whole IPv4 address. DevicePortMatches then uses
 * those fields for each port. It tries the port's devices first, then its LLDP neighbours, then
 * the port name, and stops at the first hit. DeviceCsvText only reads the device map and the
 * optional state, and returns the whole file as text.
 */
#include "app/DeviceList.h"

#include "app/Csv.h"
#include "app/FileNames.h"
#include "engine/Regex.h"
#include "engine/Text.h"

#include <QString>

namespace sylvenet {

namespace {

// Only lower-case letters are checked, because the query has already been case folded when this
// runs.
bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Adds item to a joined text; the separator goes in whenever something was
// collected before, so a missing item still leaves its place.
void AppendItem(std::string& joined, const std::string& item, const char* sep) {
    if (!joined.empty()) joined += sep;
    joined += item;
}

} // namespace

std::string FoldCase(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toCaseFolded().toStdString();
}

TDeviceQuery ClassifyDeviceQuery(std::string_view text) {
    // A dotted number (an IP address or its beginning) is no MAC, even when
    // its groups are four digits long like those of a dotted MAC.
    static const TRegex DottedNumber("^\\d+(\\.\\d+){1,3}$");
    static const TRegex Ipv4("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$");

    TDeviceQuery q;
    q.Q = FoldCase(Trim(text));
    if (q.Q.empty()) return q;
    bool hexOnly = true;
    for (char c : q.Q) {
        if (IsHexDigit(c))
            q.Hex += c;
        else if (c != '-' && c != '.' && c != ':')
            hexOnly = false;
    }
    q.MacQuery = hexOnly && q.Hex.size() > 3 && !DottedNumber.Match(q.Q);
    if (q.MacQuery && q.Hex.size() == 12) q.FullMac = NormalizeMac(q.Hex);
    if (Ipv4.Match(q.Q)) q.FullIp = q.Q;
    return q;
}

bool DevicePortMatches(const TDeviceQuery& query, const TPortDevices* devices, const std::string* portName,
                       std::string& hit) {
    hit.clear();
    const std::string& q = query.Q;
    if (q.empty()) return false;
    // A whole IP or MAC asks for that exact address, so free-text matching of LLDP names and the
    // port name is switched off.
    const bool exact = !query.FullIp.empty() || !query.FullMac.empty();

    if (devices != nullptr) {
        for (const TPortDevice& d : devices->Devices) {
            bool found = false;
            // A partial MAC is looked for in the stored MAC with its dots removed: "bb:cc" gives
            // hex "bbcc", which is found in "aabb.ccdd.eeff".
            if (!query.FullMac.empty())
                found = d.Mac == query.FullMac;
            else if (query.MacQuery)
                found = Contains(ReplaceAll(d.Mac, ".", ""), query.Hex);
            if (!found) {
                // One device's Ip field may hold several addresses split by commas or blanks. A
                // whole IP must equal one of them; any other query only has to be contained in
                // one.
                for (const std::string& part : SplitAny(d.Ip, ", ")) {
                    if (query.FullIp.empty() ? Contains(part, q) : part == query.FullIp) {
                        found = true;
                        break;
                    }
                }
            }
            // The first matching device wins; hit then reads "mac / ip", or just the MAC when no
            // address is known.
            if (found) {
                hit = d.Mac;
                if (!d.Ip.empty()) hit += " / " + d.Ip;
                return true;
            }
        }
        // Neighbours are only reached when no device matched. A whole IP is compared with the
        // management address. Free text searches the folded name and description and the address.
        // A whole MAC is compared with the normalized chassis ID.
        for (const TLldpNeighbor& n : devices->Lldp) {
            bool found = false;
            if (!query.FullIp.empty() && query.FullIp == n.MgmtIp)
                found = true;
            else if (!exact)
                found = Contains(FoldCase(n.SysName), q) || Contains(FoldCase(n.SysDesc), q) ||
                        Contains(n.MgmtIp, q);
            else if (!query.FullMac.empty())
                found = NormalizeMac(n.ChassisId) == query.FullMac;
            if (found) {
                hit = "LLDP " + n.DisplayName();
                return true;
            }
        }
    }

    // The port name is searched only for queries that are not exact addresses.
    if (!exact && portName != nullptr && Contains(FoldCase(*portName), q)) {
        hit = "Port-Name „" + *portName + "“";
        return true;
    }
    return false;
}

// "-5" becomes "'-5" too; a leading minus is marked whatever follows it.
std::string SpreadsheetSafe(const std::string& cell) {
    if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@' ||
                          cell[0] == '\t' || cell[0] == '"'))
        return "'" + cell;
    return cell;
}

std::string DeviceCsvText(const TDeviceMap& devices, const TSwitchState* state) {
    // Every free-text cell keeps the line's field count and is never taken
    // for a formula; the LLDP management address is the neighbour's own text
    // too, so it is treated like its name.
    const auto cell = [](const std::string& text) { return SpreadsheetSafe(CsvSafeText(text)); };

    std::string out = Utf8Bom;
    out += DeviceCsvHeader;
    out += '\n';
    for (const auto& [port, entry] : devices) {
        std::string names, descs, mgmt;
        for (const TLldpNeighbor& n : entry.Lldp) {
            AppendItem(names, n.SysName, ", ");
            AppendItem(descs, n.SysDesc, " | ");
            // The management address is joined differently from names and descriptions: a
            // separator goes in only when both sides are non-empty, so empty addresses leave no
            // trace.
            if (!mgmt.empty() && !n.MgmtIp.empty()) mgmt += ", ";
            mgmt += n.MgmtIp;
        }
        const std::string portText = cell(PortToStr(port));
        const std::string portName = cell(state != nullptr ? state->PortName(port) : std::string());
        // The three LLDP cells are built once per port and repeated on every device line of that
        // port.
        const std::string lldp = cell(names) + ";" + cell(descs) + ";" + cell(mgmt);
        if (!entry.Devices.empty()) {
            for (const TPortDevice& d : entry.Devices) {
                // A VLAN of zero or less is written as an empty cell. Several IPs are joined by
                // blanks rather than ", ".
                out += portText + ";" + portName + ";" + (d.Vlan > 0 ? std::to_string(d.Vlan) : std::string()) +
                       ";" + cell(MacWithColons(d.Mac)) + ";" + cell(ReplaceAll(d.Ip, ", ", " ")) + ";" + lldp +
                       "\n";
            }
        } else if (!entry.Lldp.empty()) {
            // The four semicolons leave the vlan, mac and ip cells empty. A port with neither
            // devices nor neighbours gets no line at all.
            out += portText + ";" + portName + ";;;;" + lldp + "\n";
        }
    }
    return out;
}

} // namespace sylvenet
