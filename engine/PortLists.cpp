// Port keys, port lists and VLAN lists: the text forms users type, files store
// and the switch's member lists use.
#include "engine/Core.h"
#include "engine/Regex.h"
#include "engine/Text.h"

#include <algorithm>
#include <set>

namespace sylvenet {

namespace {

// Reads 1 to maxDigits ASCII digits at s[i...]; advances i. -1 when none.
int ReadDigits(std::string_view s, size_t& i, size_t maxDigits) {
    size_t start = i;
    int v = 0;
    // Up to maxDigits + 1 digits are read so that an overlong run is seen: "1234" with maxDigits 3
    // reads four digits and is rejected below, with i already past them.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < maxDigits + 1) {
        v = v * 10 + (s[i] - '0');
        ++i;
    }
    size_t n = i - start;
    if (n == 0 || n > maxDigits) return -1;
    return v;
}

// The same six characters that \s matches in ASCII mode, so the hand-written lag check agrees with
// the expression it replaces.
bool IsPcreSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Compiled once and caseless; ParsePortList uses it to strip an optional "lag" word, and any space
// after it, from the end of a group range.
const TRegex& LagPrefixRe() {
    static const TRegex re("^lag\\s*", true);
    return re;
}

} // namespace

// Equivalent to matching "^(\d{1,3})/(\d{1,3})/(\d{1,3})$" and then
// "^lag\s*(\d{1,4})$" (ignoring case) on the trimmed text; written out because
// it runs for every member port of a large configuration.
TPortKey ParsePort(std::string_view text) {
    const std::string t = Trim(text);
    std::string_view s = t;
    size_t i = 0;
    // Each component may have one to three digits; a failed read leaves a negative value and drops
    // through to the lag form.
    int u = ReadDigits(s, i, 3);
    if (u >= 0 && i < s.size() && s[i] == '/') {
        ++i;
        int sl = ReadDigits(s, i, 3);
        if (sl >= 0 && i < s.size() && s[i] == '/') {
            ++i;
            int p = ReadDigits(s, i, 3);
            if (p >= 0 && i == s.size()) {
                // A zero unit, slot or port, as in "1/0/5", is refused rather than tried as a lag.
                if (u == 0 || sl == 0 || p == 0) throw EConfigError(Format("Ungültiger Port: \"%s\"", t.c_str()));
                // Three decimal fields packed into one key: "1/2/5" becomes 1*1000000 + 2*1000 + 5
                // = 1002005, so keys sort by unit, then slot, then port.
                return static_cast<TPortKey>(u) * 1000000 + static_cast<TPortKey>(sl) * 1000 + p;
            }
        }
    }
    if (s.size() >= 3 && StartsWithText(s, "lag")) {
        size_t j = 3;
        while (j < s.size() && IsPcreSpace(s[j])) ++j;
        int n = ReadDigits(s, j, 4);
        // "lag 12" and "lag12" both give LagBase + 12; a group number of five or more digits falls
        // through to the error.
        if (n >= 0 && j == s.size()) return LagBase + n;
    }
    throw EConfigError(Format("Ungültiger Port: \"%s\" (erwartet z.B. 1/1/5 oder lag1)", t.c_str()));
}

std::string PortToStr(TPortKey key) {
    // Reverses ParsePort, so 1002005 prints as "1/2/5" and LagBase + 3 as "lag3".
    if (IsLag(key)) return Format("lag%lld", static_cast<long long>(key - LagBase));
    return Format("%lld/%lld/%lld", static_cast<long long>(key / 1000000), static_cast<long long>((key / 1000) % 1000),
                  static_cast<long long>(key % 1000));
}

// Keys come back in input order and with duplicates kept; a range is expanded into every key
// between its ends.
TPortKeys ParsePortList(std::string_view text) {
    TPortKeys result;
    const std::string whole(text);
    // Number errors quote the whole list, not only the bad token.
    auto toInt = [&](std::string_view s) -> int32_t {
        auto v = TryStrToInt(s);
        if (!v) throw EConfigError(Format("Ungültige Portangabe \"%s\"", whole.c_str()));
        return *v;
    };
    for (const std::string& token : SplitAny(text, ",; \t")) {
        // Only the first dash splits a token; anything after a second one reaches the end parser
        // and fails there.
        size_t dash = token.find('-');
        if (dash == std::string::npos) {
            result.push_back(ParsePort(token));
            continue;
        }
        const std::string startText = token.substr(0, dash);
        const std::string endText = token.substr(dash + 1);
        TPortKey a = ParsePort(startText);
        TPortKey b;
        if (IsLag(a)) {
            // The end of a group range may be written "lag7" or just "7".
            int32_t n = toInt(LagPrefixRe().ReplaceAll(endText, ""));
            // Group numbers stop at 9999 (as ParsePort has them); a larger end
            // would only add keys of groups that cannot exist.
            if (n > 9999) throw EConfigError(Format("Ungültiger Port: \"lag%d\" (erwartet z.B. 1/1/5 oder lag1)", n));
            b = LagBase + n;
        } else if (endText.find('/') == std::string::npos) {
            // A bare end number is a port in the start's module, the short form PortsToText
            // writes.
            b = ModuleKey(a) * 1000 + toInt(endText);
        } else {
            b = ParsePort(endText);
        }
        // Ranges never cross a unit or module, which also keeps a stray end from producing
        // millions of keys.
        if (ModuleKey(a) != ModuleKey(b))
            throw EConfigError(Format("Bereich \"%s\" muss innerhalb derselben Unit/Modul liegen", token.c_str()));
        if (b < a) throw EConfigError(Format("Bereich \"%s\" ist rückwärts angegeben", token.c_str()));
        for (TPortKey k = a; k <= b; ++k) result.push_back(k);
    }
    return result;
}

namespace {

// Sorted copy cut into runs of consecutive keys within one module.
std::vector<std::pair<TPortKey, TPortKey>> Runs(const TPortKeys& keys) {
    // Sorting first lets a run grow only by the next higher key.
    TPortKeys sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::pair<TPortKey, TPortKey>> runs;
    for (TPortKey k : sorted) {
        // The module test keeps a run from reaching across a module boundary even where the keys
        // would be adjacent.
        if (!runs.empty() && k == runs.back().second + 1 && ModuleKey(k) == ModuleKey(runs.back().first))
            runs.back().second = k;
        else
            runs.emplace_back(k, k);
    }
    return runs;
}

} // namespace

// Runs are joined by ", " and each run after its first key shows only its last port or group
// number: 1/1/1, 1/1/2, 1/1/3 and 1/1/7 give "1/1/1-3, 1/1/7", text that ParsePortList reads back.
std::string PortsToText(const TPortKeys& keys) {
    std::string out;
    for (const auto& [first, last] : Runs(keys)) {
        if (!out.empty()) out += ", ";
        out += PortToStr(first);
        if (last != first) {
            long long n = IsLag(last) ? last - LagBase : last % 1000;
            out += Format("-%lld", n);
        }
    }
    return out;
}

// Port ranges come out as "ethe 1/1/1 to 1/1/3" and group ranges as "lag 1 to 4"; a single key
// drops the "to" part.
std::string PortRangeCli(TPortKey first, TPortKey last) {
    if (IsLag(first)) {
        std::string s = Format("lag %lld", static_cast<long long>(first - LagBase));
        if (last != first) s += Format(" to %lld", static_cast<long long>(last - LagBase));
        return s;
    }
    std::string s = "ethe " + PortToStr(first);
    if (last != first) s += " to " + PortToStr(last);
    return s;
}

// Each text holds up to runsPerText ranges separated by spaces: five runs with runsPerText 2 give
// three texts with 2, 2 and 1 ranges. No keys give no texts, and a count below 1 is treated as 1.
TStringList PortsToCliChunks(const TPortKeys& keys, int runsPerText) {
    if (runsPerText < 1) runsPerText = 1;
    TStringList texts;
    int inText = 0;
    for (const auto& [first, last] : Runs(keys)) {
        if (inText == 0) {
            texts.emplace_back();
        } else {
            texts.back() += ' ';
        }
        texts.back() += PortRangeCli(first, last);
        if (++inText == runsPerText) inText = 0;
    }
    return texts;
}

TVlanIds ParseVlanList(std::string_view text) {
    std::set<int32_t> ids;
    const std::string whole(text);
    auto toInt = [&](std::string_view s) -> int32_t {
        auto v = TryStrToInt(s);
        if (!v) throw EConfigError(Format("Ungültige VLAN-Liste \"%s\"", whole.c_str()));
        return *v;
    };
    for (const std::string& token : SplitAny(text, ", \t+")) {
        // A dash standing alone is skipped, so "10 - 20" means VLANs 10 and 20, not the range
        // between them.
        if (token == "-") continue;
        int32_t a, b;
        size_t dash = token.find('-');
        if (dash != std::string::npos) {
            a = toInt(std::string_view(token).substr(0, dash));
            b = toInt(std::string_view(token).substr(dash + 1));
        } else {
            a = b = toInt(token);
        }
        // Both ends must lie in 1 to 4095 and the range must not run backwards; a start above 4095
        // fails one of these tests as well.
        if (a < 1 || b > 4095 || b < a) throw EConfigError(Format("Ungültige VLAN-Angabe \"%s\" (1-4095)", token.c_str()));
        for (int32_t v = a; v <= b; ++v) ids.insert(v);
    }
    // The set removes duplicates and leaves the ids ascending.
    return {ids.begin(), ids.end()};
}

TVlanIds MergeVlanLists(const TVlanIds& a, const TVlanIds& b) {
    TVlanIds result = a;
    // Ids of b already in a, or repeated within b, are added only once; repeats inside a itself
    // stay.
    std::set<int32_t> seen(a.begin(), a.end());
    for (int32_t v : b)
        if (seen.insert(v).second) result.push_back(v);
    std::sort(result.begin(), result.end());
    return result;
}

std::string VlanListText(const TVlanIds& ids) {
    std::string out;
    size_t i = 0;
    while (i < ids.size()) {
        // The 64-bit comparison in the next loop cannot overflow when an id is the largest
        // int32_t.
        size_t j = i;
        while (j + 1 < ids.size() && static_cast<int64_t>(ids[j + 1]) == static_cast<int64_t>(ids[j]) + 1) ++j;
        if (!out.empty()) out += ' ';
        size_t len = j - i + 1;
        // Runs of three or more use a dash and pairs stay as two numbers: 1, 2, 3, 5, 6, 9 gives
        // "1-3 5 6 9", which ParseVlanList reads back.
        if (len >= 3) {
            out += Format("%d-%d", ids[i], ids[j]);
        } else if (len == 2) {
            out += Format("%d %d", ids[i], ids[j]);
        } else {
            out += Format("%d", ids[i]);
        }
        i = j + 1;
    }
    return out;
}

} // namespace sylvenet
