/*
 * Turns the port grid's cells into sort keys and compares two rows by the chosen column.
 * ComparePortRows takes each key from the row itself, from the switch's status map (link kind,
 * speed) or from the device map, then breaks ties by port key and flips the sign for a descending
 * sort. The helpers give neutral values for a null state or map or a missing entry, so absent data
 * sorts as "without status", as speed 0 or as an empty text placed last.
 */
#include "app/PortGrid.h"

#include "engine/Text.h"
#include "sites/Sites.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sylvenet {

namespace {

// Uses only "<", so it serves doubles, sizes, bools and port keys alike and always yields -1, 0 or
// 1.
template <class T> int Sign(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// ASCII letters compared without case, every other byte by its value.
int CompareTextAscii(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Only 'a' to 'z' are raised; bytes above 127 (parts of UTF-8 letters) compare by value,
        // so "Ä" sorts after "Z".
        auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
        const int d = Sign(up(static_cast<unsigned char>(a[i])), up(static_cast<unsigned char>(b[i])));
        if (d != 0) return d;
    }
    // On an equal prefix the shorter text comes first: "ab" before "abc".
    return Sign(a.size(), b.size());
}

const TPortStatus* StatusOf(const TSwitchState* state, TPortKey port) {
    if (state == nullptr) return nullptr;
    auto it = state->PortStatus.find(port);
    return it != state->PortStatus.end() ? &it->second : nullptr;
}

int32_t KindOf(const TSwitchState* state, TPortKey port) {
    const TPortStatus* s = StatusOf(state, port);
    // Without an entry the kind is 4; the default status passed then is not read.
    return PortStatusKind(s != nullptr, s != nullptr ? *s : TPortStatus());
}

double SpeedOf(const TSwitchState* state, TPortKey port) {
    const TPortStatus* s = StatusOf(state, port);
    return s != nullptr ? ParseSpeedMbit(*s) : 0.0;
}

// The device text of one column (10 name, 11 IP, 12 MAC); empty without an
// entry or without a device map.
std::string DeviceText(const TDeviceMap* devs, TPortKey port, int32_t col) {
    if (devs == nullptr) return {};
    auto it = devs->find(port);
    if (it == devs->end()) return {};
    return col == 10 ? it->second.NameText() : col == 11 ? it->second.IpText() : it->second.MacText();
}

// An empty text after any other; two texts by compare.
template <class F> int EmptyLast(const std::string& a, const std::string& b, F compare) {
    // With only a empty, Sign(true, false) is 1, so a sorts after b; two empty texts are equal.
    if (a.empty() || b.empty()) return Sign(a.empty(), b.empty());
    return compare(a, b);
}

int Natural(const std::string& a, const std::string& b) {
    // NaturalCompare may return any magnitude; this brings it to -1, 0 or 1.
    return Sign(NaturalCompare(a, b), 0);
}

} // namespace

int32_t PortStatusKind(bool HasStatus, const TPortStatus& Status) {
    if (!HasStatus) return 4;
    if (Status.IsUp()) return 0;
    if (Status.IsError()) return 1;
    if (Status.IsDisabled()) return 3;
    return 2;
}

double ParseSpeedMbit(const TPortStatus& Status) {
    if (!Status.IsUp()) return 0;
    // " 2.5g " becomes "2.5G", so the unit test below ignores case and spaces.
    const std::string s = UpperAscii(Trim(Status.Speed));
    if (s.empty()) return 0;
    double factor;
    if (s.back() == 'G')
        factor = 1000;
    else if (s.back() == 'M')
        factor = 1;
    else
        return 0;
    // The switch writes a decimal point whatever the user's locale says.
    const std::string number = s.substr(0, s.size() - 1);
    double value = 0;
    const char* end = number.data() + number.size();
    // from_chars reads "2.5" the same in every locale; times 1000 that gives 2500.
    auto [ptr, ec] = std::from_chars(number.data(), end, value, std::chars_format::general);
    // "G" alone, "1xG" (parsing stops before the end) and "infG" (not finite) all give 0.
    if (number.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) return 0;
    return value * factor;
}

int ComparePortRows(const TPortSortState& S, int32_t A, int32_t B) {
    const TPortRow& ra = (*S.Rows)[static_cast<size_t>(A)];
    const TPortRow& rb = (*S.Rows)[static_cast<size_t>(B)];
    int r = 0;
    switch (S.Col) {
    case 1:
        r = Sign(KindOf(S.State, ra.Port), KindOf(S.State, rb.Port));
        break;
    case 2: // the fastest first
        // The arguments are swapped: the faster port gives -1 and so comes first in ascending
        // order.
        r = Sign(SpeedOf(S.State, rb.Port), SpeedOf(S.State, ra.Port));
        break;
    case 3:
        r = Sign(ra.IstU, rb.IstU);
        break;
    case 6:
        r = Sign(ra.SollU, rb.SollU);
        break;
    case 4:
        r = CompareIntArrays(ra.IstT, rb.IstT);
        break;
    case 7:
        r = CompareIntArrays(ra.SollT, rb.SollT);
        break;
    case 5:
        r = CompareTextAscii(ra.IstName, rb.IstName);
        break;
    case 8:
        r = CompareTextAscii(ra.SollName, rb.SollName);
        break;
    case 9: // the changed rows first
        r = Sign(static_cast<int>(rb.Changed()), static_cast<int>(ra.Changed()));
        break;
    case 10:
    case 12:
        r = EmptyLast(DeviceText(S.Devs, ra.Port, S.Col), DeviceText(S.Devs, rb.Port, S.Col), Natural);
        break;
    case 11:
        r = EmptyLast(
            DeviceText(S.Devs, ra.Port, 11), DeviceText(S.Devs, rb.Port, 11),
            [](const std::string& a, const std::string& b) { return Sign(IpToNumber(a), IpToNumber(b)); });
        break;
    case 13: {
        static const std::string none;
        auto name = [&S](int32_t i) -> const std::string& {
            // An index beyond GNames (the list is left unfilled for other columns) gives the empty
            // name, which sorts last.
            return static_cast<size_t>(i) < S.GNames.size() ? S.GNames[static_cast<size_t>(i)] : none;
        };
        r = EmptyLast(name(A), name(B), Natural);
        break;
    }
    default:
        break;
    }
    // The port key tie-break makes rows with equal values keep one fixed order on every refill.
    if (r == 0) r = Sign(ra.Port, rb.Port);
    // The negation covers the tie-break and EmptyLast as well: descending reverses port order and
    // puts empty texts first.
    return S.Desc ? -r : r;
}

} // namespace sylvenet
