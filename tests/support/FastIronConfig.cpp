// A FastIron switch configuration as the switch itself keeps it: VLANs with
// their tagged and untagged members, port names, and every other line of the
// running configuration carried along unchanged so that the printed text
// looks like the real one. The untagged membership in the default VLAN is
// implicit, as on the switch: a port is there while no other VLAN holds it
// untagged, and the default VLAN's block never lists untagged ports.
//
// This model is deliberately independent of the engine's own port and
// member-list code: it is the oracle that the planner's commands are checked
// against, so it must not share their faults.
#include "tests/support/FastIronConfig.h"

#include "engine/Regex.h"
#include "engine/Text.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace sylvenet::test {

namespace {

using TKey = int64_t;
// Group keys are this base plus the group number. Ethernet keys are unit*1000000 + module*1000 +
// port, so port 1/2/3 is 1002003. Each part is at most 999, so an ethernet key never reaches the
// base.
constexpr TKey kLagBase = 1000000000000LL;
// A range in a member list never names more than this many ports; longer ones
// cannot come from a real switch and would only blow up memory.
constexpr TKey kMaxRange = 10000;

bool IsLagKey(TKey key) {
    return key >= kLagBase;
}
// For an ethernet key the division gives unit*1000 + module, so 1002003 gives 1002. Every group
// key shares -1, so groups pass the same-module tests in ranges and runs.
TKey ModuleOf(TKey key) {
    return IsLagKey(key) ? -1 : key / 1000;
}

// Reverses the key encoding: 1002003 prints as "1/2/3", and the base plus 3 prints as "3".
std::string KeyText(TKey key) {
    if (IsLagKey(key)) return std::to_string(key - kLagBase);
    return std::to_string(key / 1000000) + "/" + std::to_string(key / 1000 % 1000) + "/" +
           std::to_string(key % 1000);
}

// "port ethe 1/1/5" or "port lag 3", as the switch names members in its errors.
std::string PortLabel(TKey key) {
    return (IsLagKey(key) ? "port lag " : "port ethe ") + KeyText(key);
}

// u/s/p with each part 1 to 999 in plain digits.
std::optional<TKey> ParseEthernet(std::string_view text) {
    // Each part may have at most three digits, so no part exceeds 999 and one part can never spill
    // into the next. "1/1/05" reads as 1/1/5; "1//5", "1/1/1/1", "1/1/" and "0/1/1" are refused.
    TKey parts[3] = {0, 0, 0};
    size_t part = 0, digits = 0;
    for (char c : text) {
        if (c == '/') {
            if (digits == 0 || part == 2) return std::nullopt;
            ++part;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            if (++digits > 3) return std::nullopt;
            parts[part] = parts[part] * 10 + (c - '0');
        } else {
            return std::nullopt;
        }
    }
    if (part != 2 || digits == 0) return std::nullopt;
    for (TKey p : parts)
        if (p < 1) return std::nullopt;
    return parts[0] * 1000000 + parts[1] * 1000 + parts[2];
}

std::optional<TKey> ParseLagNumber(std::string_view text) {
    // With at most four digits, group numbers run from 1 to 9999; "0" and "0000" are refused by
    // the check below.
    if (text.empty() || text.size() > 4) return std::nullopt;
    TKey n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1) return std::nullopt;
    return kLagBase + n;
}

bool IsEthernetWord(std::string_view word) {
    const std::string lower = LowerAscii(word);
    // Any leading part of "ethernet" counts, in any case, so "e", "eth" and "ETHE" all name
    // ethernet ports; the empty word does not.
    return !lower.empty() && std::string_view("ethernet").substr(0, lower.size()) == lower;
}

// Keys of ports from first to last inclusive, or nothing when the two ends do
// not make a range the switch would accept.
std::optional<std::vector<TKey>> ExpandRange(TKey first, TKey last) {
    // Both ends must be ethernet ports of the same unit and module, or both must be groups, and
    // the first must not exceed the last. "ethe 1/1/1 to 1/2/4" is refused because the modules
    // differ, and "lag 5 to lag 2" because it runs backwards.
    if (ModuleOf(first) != ModuleOf(last) || IsLagKey(first) != IsLagKey(last) || last < first ||
        last - first >= kMaxRange)
        return std::nullopt;
    std::vector<TKey> keys;
    for (TKey k = first; k <= last; ++k)
        keys.push_back(k);
    return keys;
}

// Member text of a configuration line, read the lenient way: words that are
// no member keyword are passed over, broken members are skipped.
std::vector<TKey> ReadConfigMembers(std::string_view text) {
    // Each member keyword takes the next word as a member, and two more words when "to" follows.
    // For example "ethe 1/1/1 to 1/1/3 lag 2" yields three ethernet keys and one group key.
    const std::vector<std::string> words = SplitAny(text, " \t");
    std::vector<TKey> keys;
    size_t i = 0;
    while (i < words.size()) {
        const std::string w = LowerAscii(words[i]);
        const bool eth = w == "ethe" || w == "ethernet" || w == "eth";
        const bool lag = w == "lag";
        // A keyword that is the last word has nothing to name and is passed over like any other
        // word.
        if ((!eth && !lag) || i + 1 >= words.size()) {
            ++i;
            continue;
        }
        auto parse = [&](const std::string& s) { return eth ? ParseEthernet(s) : ParseLagNumber(s); };
        const std::optional<TKey> first = parse(words[i + 1]);
        i += 2;
        std::optional<TKey> last;
        if (i + 1 < words.size() && SameText(words[i], "to")) {
            last = parse(words[i + 1]);
            i += 2;
        }
        // When the first member cannot be read, the whole member is dropped, including a "to" part
        // already consumed.
        if (!first) continue;
        if (!last) {
            keys.push_back(*first);
            continue;
        }
        // A range that ExpandRange refuses adds no keys.
        if (auto range = ExpandRange(*first, *last)) keys.insert(keys.end(), range->begin(), range->end());
    }
    return keys;
}

// The member list the switch prints: runs of consecutive ports of one module
// (or consecutive groups) as "ethe a to b", all on one line.
std::string MemberText(const std::set<TKey>& keys) {
    // Walks the sorted set and extends each run while keys go up by one. {1/1/1, 1/1/2, 1/1/3,
    // 1/1/5} prints as "ethe 1/1/1 to 1/1/3 ethe 1/1/5". An empty set gives an empty string.
    std::string out;
    auto it = keys.begin();
    while (it != keys.end()) {
        const TKey first = *it;
        TKey last = first;
        auto next = std::next(it);
        while (next != keys.end() && *next == last + 1 && ModuleOf(*next) == ModuleOf(first)) {
            last = *next;
            ++next;
        }
        if (!out.empty()) out += ' ';
        out += IsLagKey(first) ? "lag " : "ethe ";
        out += KeyText(first);
        if (last != first) out += " to " + KeyText(last);
        it = next;
    }
    return out;
}

// A name as the configuration prints it: in double quotes when it holds a blank.
std::string PrintedName(const std::string& name) {
    // Only a blank causes quoting: core links prints as "core links", while uplink prints bare.
    return name.find(' ') == std::string::npos ? name : "\"" + name + "\"";
}

std::string UnquoteName(std::string_view text) {
    const std::string t = Trim(text);
    // Text that does not both start and end with a quote comes back trimmed but otherwise
    // unchanged.
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return t;
    std::string out;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        if (t[i] != '"') {
            out += t[i];
        } else if (i + 2 < t.size() && t[i + 1] == '"') {
            out += '"';
            ++i;
        }
    }
    return out;
}

// Number of front-panel ports of a module named in a "module" line.
int ModulePortCount(std::string_view model) {
    // The first pattern takes the number before "port", so "24-port" gives 24. The second is tried
    // only when the first fails and takes the number after the model's first dash. No match, or a
    // count outside 1 to 999, gives 0, and the module then adds no ports.
    static const TRegex counted("(\\d+)-?port", true);
    static const TRegex leading("^icx\\d+[a-z]*-(\\d+)", true);
    TMatch m;
    if (!counted.Match(model, m) && !leading.Match(model, m)) return 0;
    const std::optional<int32_t> n = TryStrToInt(m.Group(1));
    return n && *n >= 1 && *n <= 999 ? *n : 0;
}

// One VLAN block. Tagged and Untagged hold port keys. FromText marks a block read from the
// configuration; such a block prints even when it holds nothing.
struct TVlan {
    std::string Name;
    std::set<TKey> Tagged;
    std::set<TKey> Untagged;        // never used for the default VLAN
    std::vector<std::string> Other; // further lines of the block, as read
    bool FromText = false;
};

// One interface block. HasName tells a set name, even an empty one, from none. Name prints
// verbatim after "port-name". Other keeps the remaining block lines with their indentation.
struct TIface {
    bool HasName = false;
    std::string Name; // as typed or read, quotes included
    std::vector<std::string> Other;
    bool FromText = false;
};

// A Raw item prints its own line. An area item stands for all VLAN blocks, or all interface
// blocks, printed together at that place.
enum class TItemKind { Raw, VlanArea, IfaceArea };

struct TItem {
    TItemKind Kind = TItemKind::Raw;
    std::string Line;
};

// Exec accepts only "configure terminal". Vlan uses ModeVlan and Iface uses ModePort as the target
// of their commands.
enum class TMode { Exec, Config, Vlan, Iface };

// Offset is where the token starts in the line and points Invalid answers at it. A Quoted token
// never matches a keyword.
struct TToken {
    std::string Text;
    size_t Offset = 0;
    bool Quoted = false;
};

const char* const kIncomplete = "Incomplete command.";
// The longest names the switch stores.
constexpr int kMaxVlanName = 32;
constexpr int kMaxPortName = 255;

} // namespace

// Skeleton keeps the printed order of everything that is not a VLAN or interface block. Vlans and
// Ifaces are keyed maps, so their blocks print sorted by id and port key, whatever their order in
// the text.
struct TFastIronConfig::TImpl {
    std::vector<TItem> Skeleton;
    std::map<int32_t, TVlan> Vlans;
    std::map<TKey, TIface> Ifaces;
    int32_t DefaultVlan = 1;
    // Filled only by Parse: no command adds a port, so a port or group the running configuration
    // does not show can never be configured.
    std::set<TKey> Ports; // front-panel ports and groups that exist
    TMode Mode = TMode::Exec;
    // ModeVlan is meaningful only in Vlan mode, and ModePort only in Iface mode.
    int32_t ModeVlan = 0;
    TKey ModePort = 0;

    void Parse(const std::string& text);
    std::string Print() const;
    std::string Run(const std::string& line);

    // Config-mode commands; each returns the switch's answer.
    std::string DoVlan(const std::string& line, const std::vector<TToken>& t);
    std::string DoNoVlan(const std::string& line, const std::vector<TToken>& t);
    std::string DoInterface(const std::string& line, const std::vector<TToken>& t);
    std::string DoMembers(const std::string& line, const std::vector<TToken>& t, size_t from, bool remove,
                          bool untagged);
    std::string DoPortName(const std::string& line, size_t wordEnd);

    std::optional<int32_t> UntaggedElsewhere(TKey key, int32_t vid) const;
};

namespace {

std::string Invalid(const std::string& line, size_t offset) {
    // The answer echoes the line from the offending token on; an offset past the end gives an
    // empty tail instead of throwing.
    return "Invalid input -> " + line.substr(std::min(offset, line.size())) + "\nType ? for a list";
}

// Splits a command at blanks and tabs; a word in double quotes is one token
// without its quotes. An unterminated quote makes the token null.
std::optional<std::vector<TToken>> Tokenize(const std::string& line, size_t& badOffset) {
    // A closing quote ends its token even without a following blank, so "a"b gives the tokens a
    // and b. Empty quotes give an empty quoted token.
    std::vector<TToken> tokens;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        TToken tok;
        tok.Offset = i;
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos) {
                // The error position is the opening quote that has no partner.
                badOffset = i;
                return std::nullopt;
            }
            tok.Text = line.substr(i + 1, close - i - 1);
            tok.Quoted = true;
            i = close + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                tok.Text += line[i++];
        }
        tokens.push_back(std::move(tok));
    }
    return tokens;
}

bool Is(const std::vector<TToken>& t, size_t i, std::string_view word) {
    // An index past the end gives false, so callers may probe beyond the last token without a size
    // check.
    return i < t.size() && !t[i].Quoted && SameText(t[i].Text, word);
}

} // namespace

void TFastIronConfig::TImpl::Parse(const std::string& text) {
    // The lazy name group lets an optional trailing "by port" stay out of the name, so vlan 10
    // name core by port names the VLAN "core".
    static const TRegex vlanLine("^vlan\\s+(\\d+)(?:\\s+name\\s+(.+?))?(?:\\s+by\\s+port)?$", true);
    static const TRegex ifaceLine("^interface\\s+(ethernet|lag)\\s+(\\S+)$", true);
    static const TRegex memberLine("^(tagged|untagged)\\s+(.*)$", true);
    static const TRegex portNameLine("^port-name\\s+(.*)$", true);
    static const TRegex defaultVlanLine("^default-vlan-id\\s+(\\d+)", true);
    static const TRegex stackUnitLine("^stack\\s+unit\\s+(\\d+)", true);
    static const TRegex moduleLine("^module\\s+(\\d+)\\s+(\\S+)", true);
    static const TRegex lagLine("^lag\\s+.*\\bid\\s+(\\d+)", true);
    static const TRegex lagPortsLine("^ports\\s+(.*)$", true);

    std::vector<std::string> lines = SplitLines(text);
    // SplitLines leaves an empty last element when the text ends in a line break. Dropping it
    // keeps Print, which ends every line with one, from adding a blank line.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();

    // Only a leading blank marks a sub-line; a line indented by a tab is read as a top-level line.
    auto isSub = [&](size_t i) { return !lines[i].empty() && lines[i][0] == ' '; };
    // The lines of a block: indented lines, also across empty lines that are
    // followed by more indented ones (empty lines do not end a block).
    auto blockEnd = [&](size_t i) {
        size_t j = i + 1;
        while (j < lines.size()) {
            if (isSub(j)) {
                ++j;
                continue;
            }
            if (!Trim(lines[j]).empty()) break;
            size_t k = j;
            while (k < lines.size() && Trim(lines[k]).empty())
                ++k;
            // A run of empty lines stays inside the block only when an indented line follows it;
            // otherwise the block ends before the empty lines, and they are kept raw.
            if (k < lines.size() && isSub(k))
                j = k;
            else
                break;
        }
        return j;
    };
    // The "!" after a block is dropped because Print writes its own "!" after every block.
    auto skipSeparator = [&](size_t j) { return j < lines.size() && Trim(lines[j]) == "!" ? j + 1 : j; };
    // Only the first block of each kind leaves a placeholder; later blocks of that kind print
    // there too.
    auto addArea = [&](TItemKind kind) {
        for (const TItem& item : Skeleton)
            if (item.Kind == kind) return;
        Skeleton.push_back({kind, ""});
    };

    // rawUnit and rawLag carry context from a top-level line to the indented lines after it,
    // because those lines are kept raw rather than read as a block.
    int32_t rawUnit = 0; // "stack unit" whose indented lines follow
    bool rawLag = false; // a "lag ... id N" block whose indented lines follow
    size_t i = 0;
    while (i < lines.size()) {
        const std::string& line = lines[i];
        TMatch m;
        // Indented or empty lines outside any VLAN or interface block stay raw. Under "stack unit"
        // a "module" line adds that module's ports 1 to N; under a "lag ... id" line a "ports"
        // line adds its member ports.
        if (isSub(i) || Trim(line).empty()) {
            const std::string t = Trim(line);
            if (rawUnit > 0 && moduleLine.Match(t, m)) {
                const std::optional<int32_t> slot = TryStrToInt(m.Group(1));
                const int count = ModulePortCount(m.Group(2));
                // Example: under stack unit 1, "module 2 x-24-port" adds keys 1/2/1 to 1/2/24.
                if (slot && *slot >= 1 && *slot <= 999)
                    for (int p = 1; p <= count; ++p)
                        Ports.insert(TKey(rawUnit) * 1000000 + TKey(*slot) * 1000 + p);
            } else if (rawLag && lagPortsLine.Match(t, m)) {
                for (TKey k : ReadConfigMembers(m.Group(1)))
                    Ports.insert(k);
            }
            Skeleton.push_back({TItemKind::Raw, line});
            ++i;
            continue;
        }
        // Any unindented, non-empty line ends the stack-unit or group context; empty lines keep
        // it.
        rawUnit = 0;
        rawLag = false;

        // Trailing blanks are cut so that the anchored patterns can match lines the switch prints
        // with trailing spaces.
        const std::string right = TrimRight(line);
        if (vlanLine.Match(right, m)) {
            const std::optional<int32_t> vid = TryStrToInt(m.Group(1));
            // A VLAN id outside 1 to 4095 falls through to the later tests. The line then stays
            // raw, and its indented lines pass through the raw path.
            if (vid && *vid >= 1 && *vid <= 4095) {
                addArea(TItemKind::VlanArea);
                // A second block for the same id merges into the first, and keeps the first one's
                // name unless it names the VLAN itself.
                TVlan& vlan = Vlans[*vid];
                vlan.FromText = true;
                if (m.Has(2)) vlan.Name = UnquoteName(m.Group(2));
                const size_t end = blockEnd(i);
                for (size_t j = i + 1; j < end; ++j) {
                    const std::string t = Trim(lines[j]);
                    if (t.empty()) continue;
                    TMatch mm;
                    if (memberLine.Match(t, mm)) {
                        const std::vector<TKey> keys = ReadConfigMembers(mm.Group(2));
                        // A member line with no readable member falls through and is kept verbatim
                        // in Other.
                        if (!keys.empty()) {
                            std::set<TKey>& set =
                                SameText(mm.Group(1), "tagged") ? vlan.Tagged : vlan.Untagged;
                            for (TKey k : keys) {
                                set.insert(k);
                                // Every port named in a VLAN block counts as an existing port,
                                // even one no module line declared.
                                Ports.insert(k);
                            }
                            continue;
                        }
                    }
                    vlan.Other.push_back(lines[j]);
                }
                i = skipSeparator(end);
                continue;
            }
        }
        if (ifaceLine.Match(right, m)) {
            const std::optional<TKey> key =
                SameText(m.Group(1), "lag") ? ParseLagNumber(m.Group(2)) : ParseEthernet(m.Group(2));
            // An interface whose port cannot be read falls through and stays raw, with its block
            // lines handled as raw indented lines.
            if (key) {
                addArea(TItemKind::IfaceArea);
                Ports.insert(*key);
                TIface& iface = Ifaces[*key];
                iface.FromText = true;
                const size_t end = blockEnd(i);
                for (size_t j = i + 1; j < end; ++j) {
                    const std::string t = Trim(lines[j]);
                    if (t.empty()) continue;
                    TMatch mm;
                    if (portNameLine.Match(t, mm)) {
                        iface.HasName = true;
                        // The name is stored with any quotes, just as it will print.
                        iface.Name = Trim(mm.Group(1));
                    } else {
                        iface.Other.push_back(lines[j]);
                    }
                }
                i = skipSeparator(end);
                continue;
            }
        }
        // The untrimmed line is matched here, but the pattern is anchored only at its start.
        if (defaultVlanLine.Match(line, m)) {
            const std::optional<int32_t> vid = TryStrToInt(m.Group(1));
            // An out-of-range default-vlan-id keeps the previous default, 1 at first.
            if (vid && *vid >= 1 && *vid <= 4095) DefaultVlan = *vid;
        } else if (stackUnitLine.Match(line, m)) {
            const std::optional<int32_t> unit = TryStrToInt(m.Group(1));
            rawUnit = unit && *unit >= 1 && *unit <= 999 ? *unit : 0;
        } else if (lagLine.Match(line, m)) {
            rawLag = true;
            // The group's own number is an existing group even if no "ports" line follows.
            if (const std::optional<TKey> key = ParseLagNumber(m.Group(1))) Ports.insert(*key);
        }
        // Recognized context lines and every line not handled above keep their place as raw lines.
        Skeleton.push_back({TItemKind::Raw, line});
        ++i;
    }

    // The default VLAN's untagged members are implicit.
    auto def = Vlans.find(DefaultVlan);
    // This runs only after the whole text is read, so the default-vlan-id line counts wherever it
    // stands.
    if (def != Vlans.end()) def->second.Untagged.clear();

    // A configuration without VLAN or interface blocks still needs a place for
    // new ones: the VLANs go before the first interface line, the interfaces
    // before a closing "end".
    static const TRegex anyInterface("^interface\\s", true);
    bool hasVlanArea = false, hasIfaceArea = false;
    for (const TItem& item : Skeleton) {
        hasVlanArea = hasVlanArea || item.Kind == TItemKind::VlanArea;
        hasIfaceArea = hasIfaceArea || item.Kind == TItemKind::IfaceArea;
    }
    // Gives the position before trailing empty lines and one final "end", or the end of the
    // skeleton when there are none.
    auto endPos = [&]() {
        size_t pos = Skeleton.size();
        while (pos > 0 && Skeleton[pos - 1].Kind == TItemKind::Raw && Trim(Skeleton[pos - 1].Line).empty())
            --pos;
        if (pos > 0 && Skeleton[pos - 1].Kind == TItemKind::Raw &&
            SameText(Trim(Skeleton[pos - 1].Line), "end"))
            --pos;
        return pos;
    };
    // The VLAN area goes before the first interface line, whether raw or a block. Without one it
    // goes before the closing "end".
    if (!hasVlanArea) {
        size_t pos = endPos();
        for (size_t k = 0; k < Skeleton.size(); ++k)
            if (Skeleton[k].Kind == TItemKind::IfaceArea ||
                (Skeleton[k].Kind == TItemKind::Raw && anyInterface.Match(Skeleton[k].Line))) {
                pos = std::min(pos, k);
                break;
            }
        Skeleton.insert(Skeleton.begin() + static_cast<std::ptrdiff_t>(pos), TItem{TItemKind::VlanArea, ""});
    }
    if (!hasIfaceArea) {
        const size_t pos = endPos();
        // Inserted after the VLAN area when both are added at the end, because endPos then counts
        // the VLAN placeholder as content.
        Skeleton.insert(Skeleton.begin() + static_cast<std::ptrdiff_t>(pos), TItem{TItemKind::IfaceArea, ""});
    }
}

// Raw lines print as stored. Each area expands to all of its blocks, each block closed by "!".
std::string TFastIronConfig::TImpl::Print() const {
    std::string out;
    for (const TItem& item : Skeleton) {
        if (item.Kind == TItemKind::Raw) {
            out += item.Line + "\n";
        } else if (item.Kind == TItemKind::VlanArea) {
            for (const auto& [vid, vlan] : Vlans) {
                const bool isDefault = vid == DefaultVlan;
                // A default VLAN that only a command created and that holds nothing is left out,
                // since its untagged members are implicit. A default VLAN block read from the text
                // always prints.
                if (isDefault && !vlan.FromText && vlan.Name.empty() && vlan.Tagged.empty() &&
                    vlan.Other.empty())
                    continue;
                out += "vlan " + std::to_string(vid);
                if (!vlan.Name.empty()) out += " name " + PrintedName(vlan.Name);
                // " by port" is printed on every VLAN line, whether or not the text had it.
                out += " by port\n";
                if (!vlan.Tagged.empty()) out += " tagged " + MemberText(vlan.Tagged) + "\n";
                // The default VLAN never lists untagged ports, even if its set were filled.
                if (!isDefault && !vlan.Untagged.empty())
                    out += " untagged " + MemberText(vlan.Untagged) + "\n";
                for (const std::string& line : vlan.Other)
                    out += line + "\n";
                out += "!\n";
            }
        } else {
            for (const auto& [key, iface] : Ifaces) {
                // An interface created by a command is printed only while it has a name or other
                // lines, so "no port-name" makes it vanish again.
                if (!iface.FromText && !iface.HasName && iface.Other.empty()) continue;
                out += (IsLagKey(key) ? "interface lag " : "interface ethernet ") + KeyText(key) + "\n";
                if (iface.HasName) out += " port-name " + iface.Name + "\n";
                for (const std::string& line : iface.Other)
                    out += line + "\n";
                out += "!\n";
            }
        }
    }
    return out;
}

// Returns the first VLAN, in id order, other than vid where the port is untagged. The default VLAN
// never counts, because its untagged membership is implicit.
std::optional<int32_t> TFastIronConfig::TImpl::UntaggedElsewhere(TKey key, int32_t vid) const {
    for (const auto& [other, vlan] : Vlans)
        if (other != vid && other != DefaultVlan && vlan.Untagged.count(key) != 0) return other;
    return std::nullopt;
}

std::string TFastIronConfig::TImpl::Run(const std::string& rawLine) {
    const std::string line = Trim(rawLine);
    // Empty lines and lines starting with "!" are taken silently in every mode, even in Exec.
    if (line.empty() || line[0] == '!') return "";
    // One typed line never holds a line break.
    const size_t brk = line.find_first_of("\r\n");
    // A line break left inside the trimmed line is refused at its position, so one call never runs
    // two commands.
    if (brk != std::string::npos) return Invalid(line, brk);
    // A port name is the rest of the line as typed, quotes and all.
    if (Mode == TMode::Iface) {
        const size_t wordEnd = line.find_first_of(" \t");
        if (SameText(std::string_view(line).substr(0, wordEnd), "port-name"))
            return DoPortName(line, wordEnd);
    }
    size_t bad = 0;
    const std::optional<std::vector<TToken>> tokens = Tokenize(line, bad);
    // The trimmed line is not empty, so a successful tokenize yields at least one token, and t[0]
    // below is always there.
    if (!tokens) return Invalid(line, bad);
    const std::vector<TToken>& t = *tokens;

    if (Mode == TMode::Exec) {
        // "conf t", "config term" and "configure terminal" are all accepted; "con t" is not, since
        // at least four letters of "configure" are needed.
        if (t.size() == 2 && StartsWithText("configure", t[0].Text) && t[0].Text.size() >= 4 &&
            StartsWithText("terminal", t[1].Text)) {
            Mode = TMode::Config;
            return "";
        }
        return Invalid(line, 0);
    }

    // Sub-mode commands are tried first, and other lines fall through to the configuration-level
    // commands. So "vlan 20" typed inside VLAN 10 switches straight to VLAN 20.
    if (Mode == TMode::Vlan) {
        if (Is(t, 0, "tagged")) return DoMembers(line, t, 1, false, false);
        if (Is(t, 0, "untagged")) return DoMembers(line, t, 1, false, true);
        if (Is(t, 0, "no") && Is(t, 1, "tagged")) return DoMembers(line, t, 2, true, false);
        if (Is(t, 0, "no") && Is(t, 1, "untagged")) return DoMembers(line, t, 2, true, true);
    }
    if (Mode == TMode::Iface) {
        // "no port-name" on an interface without a name is accepted and changes nothing.
        if (Is(t, 0, "no") && Is(t, 1, "port-name")) {
            if (t.size() > 2) return Invalid(line, t[2].Offset);
            auto it = Ifaces.find(ModePort);
            if (it != Ifaces.end()) {
                it->second.HasName = false;
                it->second.Name.clear();
            }
            return "";
        }
    }

    if (Is(t, 0, "exit")) {
        if (t.size() > 1) return Invalid(line, t[1].Offset);
        // From Vlan or Iface this returns to Config; from Config it returns to Exec.
        Mode = Mode == TMode::Config ? TMode::Exec : TMode::Config;
        return "";
    }
    if (Is(t, 0, "end")) {
        if (t.size() > 1) return Invalid(line, t[1].Offset);
        Mode = TMode::Exec;
        return "";
    }
    if (Is(t, 0, "vlan")) return DoVlan(line, t);
    if (Is(t, 0, "no") && Is(t, 1, "vlan")) return DoNoVlan(line, t);
    // "interface" may be shortened down to "int".
    if (!t[0].Quoted && t[0].Text.size() >= 3 && StartsWithText("interface", t[0].Text))
        return DoInterface(line, t);
    // A lone "no" is incomplete; "no" followed by anything not handled above is refused at its
    // second word.
    if (Is(t, 0, "no")) return t.size() < 2 ? std::string(kIncomplete) : Invalid(line, t[1].Offset);
    return Invalid(line, 0);
}

namespace {

// A VLAN id argument: the answer on failure, else the id.
std::optional<std::string> ReadVid(const std::string& line, const std::vector<TToken>& t, size_t i,
                                   int32_t& vid) {
    // The answer is the switch's reply when the id is missing or wrong; otherwise it is empty and
    // vid is set.
    if (i >= t.size()) return std::string(kIncomplete);
    const std::optional<int32_t> n = t[i].Quoted ? std::nullopt : TryStrToInt(t[i].Text);
    // Signs are refused here even where the number conversion would accept them, so "+10" and "-5"
    // are invalid input.
    if (!n || t[i].Text[0] == '+' || t[i].Text[0] == '-') return Invalid(line, t[i].Offset);
    // An in-range-format number such as 5000 gets the range error naming 5000.
    if (*n < 1 || *n > 4095) return Format("Error - VLAN id %d is out of range (1-4095)", *n);
    vid = *n;
    return std::nullopt;
}

} // namespace

std::string TFastIronConfig::TImpl::DoVlan(const std::string& line, const std::vector<TToken>& t) {
    int32_t vid = 0;
    if (auto answer = ReadVid(line, t, 1, vid)) return *answer;
    size_t i = 2;
    std::optional<std::string> name;
    // "name" is only accepted before "by port", the order the switch prints.
    if (Is(t, i, "name")) {
        if (i + 1 >= t.size()) return kIncomplete;
        // An empty quoted name ("") is refused at its position.
        if (t[i + 1].Text.empty()) return Invalid(line, t[i + 1].Offset);
        if (Utf8Length(t[i + 1].Text) > kMaxVlanName)
            return Format("Error - VLAN name is longer than %d characters", kMaxVlanName);
        name = t[i + 1].Text;
        i += 2;
    }
    if (Is(t, i, "by")) {
        if (i + 1 >= t.size()) return kIncomplete;
        if (!Is(t, i + 1, "port")) return Invalid(line, t[i + 1].Offset);
        i += 2;
    }
    if (i < t.size()) return Invalid(line, t[i].Offset);

    // An absent VLAN is created; an existing one keeps its members, and its name changes only when
    // one is given.
    TVlan& vlan = Vlans[vid];
    if (name) vlan.Name = *name;
    Mode = TMode::Vlan;
    ModeVlan = vid;
    return "";
}

std::string TFastIronConfig::TImpl::DoNoVlan(const std::string& line, const std::vector<TToken>& t) {
    int32_t vid = 0;
    if (auto answer = ReadVid(line, t, 2, vid)) return *answer;
    if (t.size() > 3) return Invalid(line, t[3].Offset);
    // The default VLAN is refused before the existence test, so it can never be deleted, even when
    // no block for it exists.
    if (vid == DefaultVlan) return Format("Error - Default VLAN %d cannot be deleted", vid);
    // Erasing the VLAN drops its members, and its untagged ports are thereby back in the default
    // VLAN.
    if (Vlans.erase(vid) == 0) return Format("Error - VLAN %d not configured", vid);
    // Deleting the VLAN being configured drops back to Config mode.
    if (Mode == TMode::Vlan && ModeVlan == vid) Mode = TMode::Config;
    return "";
}

std::string TFastIronConfig::TImpl::DoInterface(const std::string& line, const std::vector<TToken>& t) {
    if (t.size() < 2) return kIncomplete;
    const bool lag = Is(t, 1, "lag");
    // The second word must be "lag" or a leading part of "ethernet", unquoted.
    if (!lag && (t[1].Quoted || !IsEthernetWord(t[1].Text))) return Invalid(line, t[1].Offset);
    if (t.size() < 3) return kIncomplete;
    const std::optional<TKey> key = lag ? ParseLagNumber(t[2].Text) : ParseEthernet(t[2].Text);
    if (!key || t[2].Quoted) return Invalid(line, t[2].Offset);
    if (t.size() > 3) return Invalid(line, t[3].Offset);
    // Only ports and groups known from the running configuration can be entered.
    if (Ports.count(*key) == 0)
        return lag ? "Error - LAG " + KeyText(*key) + " does not exist"
                   : "Error - " + PortLabel(*key) + " does not exist";
    Mode = TMode::Iface;
    ModePort = *key;
    return "";
}

std::string TFastIronConfig::TImpl::DoPortName(const std::string& line, size_t wordEnd) {
    // The name is the trimmed rest of the line after "port-name", quotes included.
    const std::string name =
        wordEnd == std::string::npos ? std::string() : Trim(std::string_view(line).substr(wordEnd));
    if (name.empty()) return kIncomplete;
    if (Utf8Length(name) > kMaxPortName)
        return Format("Error - port name is longer than %d characters", kMaxPortName);
    // This creates the interface entry when the text had no block for it.
    TIface& iface = Ifaces[ModePort];
    iface.HasName = true;
    iface.Name = name;
    return "";
}

std::string TFastIronConfig::TImpl::DoMembers(const std::string& line, const std::vector<TToken>& t,
                                              size_t from, bool remove, bool untagged) {
    // Works in three passes: read every member, check them all, then apply. A refused command thus
    // changes nothing, even when its fault lies in its last member.
    if (from >= t.size()) return kIncomplete;
    std::vector<TKey> keys;
    size_t j = from;
    while (j < t.size()) {
        const bool lag = Is(t, j, "lag");
        // Each member must start with "lag" or an unquoted leading part of "ethernet".
        if (!lag && (t[j].Quoted || !IsEthernetWord(t[j].Text))) return Invalid(line, t[j].Offset);
        auto parse = [&](const TToken& tok) {
            return tok.Quoted ? std::nullopt : lag ? ParseLagNumber(tok.Text) : ParseEthernet(tok.Text);
        };
        if (j + 1 >= t.size()) return kIncomplete;
        const std::optional<TKey> first = parse(t[j + 1]);
        if (!first) return Invalid(line, t[j + 1].Offset);
        j += 2;
        if (Is(t, j, "to")) {
            if (j + 1 >= t.size()) return kIncomplete;
            const std::optional<TKey> last = parse(t[j + 1]);
            if (!last) return Invalid(line, t[j + 1].Offset);
            const std::optional<std::vector<TKey>> range = ExpandRange(*first, *last);
            // A readable but unacceptable range, such as ports of two modules, gets its own error
            // naming both ends.
            if (!range)
                return "Error - invalid port range " + std::string(lag ? "lag " : "ethe ") + KeyText(*first) +
                       " to " + KeyText(*last);
            keys.insert(keys.end(), range->begin(), range->end());
            j += 2;
        } else {
            keys.push_back(*first);
        }
    }

    // The switch refuses the whole command when one member is wrong.
    for (TKey key : keys)
        if (Ports.count(key) == 0)
            return IsLagKey(key) ? "Error - LAG " + KeyText(key) + " does not exist"
                                 : "Error - " + PortLabel(key) + " does not exist";

    const int32_t vid = ModeVlan;
    TVlan& vlan = Vlans[vid];
    // ModeVlan names a VLAN that DoVlan created, and this lookup finds it.
    const bool isDefault = vid == DefaultVlan;
    for (TKey key : keys) {
        const std::string port = PortLabel(key);
        // Untagged ports cannot leave the default VLAN, since they are there only while no other
        // VLAN holds them.
        if (remove && untagged) {
            if (isDefault) return "Error - " + port + " cannot be removed from the default VLAN";
            if (vlan.Untagged.count(key) == 0)
                return Format("Error - %s is not an untagged member of VLAN %d", port.c_str(), vid);
        } else if (remove) {
            if (vlan.Tagged.count(key) == 0)
                return Format("Error - %s is not a tagged member of VLAN %d", port.c_str(), vid);
        } else if (untagged) {
            // A port cannot be tagged and untagged in one VLAN. It also cannot be untagged in two
            // non-default VLANs. Repeating an untagged add in the same VLAN is accepted.
            if (vlan.Tagged.count(key) != 0)
                return Format("Error - %s is already a tagged member of VLAN %d", port.c_str(), vid);
            if (const std::optional<int32_t> other = UntaggedElsewhere(key, vid))
                return Format("Error - %s is already untagged in VLAN %d", port.c_str(), *other);
        } else {
            // Tagging a port already untagged in this VLAN is refused, except in the default VLAN,
            // whose untagged set is kept empty.
            if (!isDefault && vlan.Untagged.count(key) != 0)
                return Format("Error - %s is already an untagged member of VLAN %d", port.c_str(), vid);
        }
    }
    for (TKey key : keys) {
        if (remove && untagged)
            vlan.Untagged.erase(key); // back to the default VLAN
        else if (remove)
            vlan.Tagged.erase(key);
        else if (untagged) {
            // An untagged add to the default VLAN is accepted but stores nothing, because the port
            // is already there implicitly.
            if (!isDefault) vlan.Untagged.insert(key); // leaves the default VLAN
        } else
            vlan.Tagged.insert(key);
    }
    return "";
}

// The running configuration is read once here, and the model starts in Exec mode.
TFastIronConfig::TFastIronConfig(const std::string& runningConfig) : FImpl(new TImpl) {
    FImpl->Parse(runningConfig);
}

TFastIronConfig::~TFastIronConfig() {
    delete FImpl;
}

// Copies the whole model, so the copy and the original change independently.
TFastIronConfig::TFastIronConfig(const TFastIronConfig& other) : FImpl(new TImpl(*other.FImpl)) {}

TFastIronConfig& TFastIronConfig::operator=(const TFastIronConfig& other) {
    // Assigns the model's contents in place and keeps this object's own TImpl.
    if (this != &other) *FImpl = *other.FImpl;
    return *this;
}

std::string TFastIronConfig::Execute(const std::string& line) {
    return FImpl->Run(line);
}

void TFastIronConfig::EnterConfigMode() {
    // This enters Config mode from any mode, leaving a VLAN or interface sub-mode.
    FImpl->Mode = TMode::Config;
}

bool TFastIronConfig::InConfigMode() const {
    // The VLAN and interface sub-modes count as configuration mode.
    return FImpl->Mode != TMode::Exec;
}

std::string TFastIronConfig::ModeName() const {
    switch (FImpl->Mode) {
    case TMode::Exec:
        return "";
    case TMode::Config:
        return "config";
    case TMode::Vlan:
        return "config-vlan-" + std::to_string(FImpl->ModeVlan);
    case TMode::Iface:
        // Group interfaces show "lag-if-lag" and ethernet interfaces show "if-e1000", each
        // followed by the port text of ModePort.
        if (IsLagKey(FImpl->ModePort)) return "config-lag-if-lag-" + KeyText(FImpl->ModePort);
        return "config-if-e1000-" + KeyText(FImpl->ModePort);
    }
    return "";
}

std::string TFastIronConfig::RunningConfig() const {
    return FImpl->Print();
}

} // namespace sylvenet::test
