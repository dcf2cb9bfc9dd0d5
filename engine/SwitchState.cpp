// The switch state and the parser of "show running-config". Only VLANs, their
// members, port names, the default VLAN and the unit models are read; every
// other line of the configuration is passed over.
#include "engine/Core.h"
#include "engine/Regex.h"
#include "engine/Text.h"

#include <algorithm>

namespace sylvenet {

// ------------------------------------------------------------------ queries

int32_t TSwitchState::UntaggedOf(TPortKey port) const {
    // The switch allows one untagged VLAN per port; should a configuration list
    // more, the lowest id wins, the same for every query.
    for (const auto& [vid, info] : Vlans)
        if (vid != DefaultVlan && info.Untagged.Has(port)) return vid;
    return DefaultVlan;
}

TVlanIds TSwitchState::TaggedOf(TPortKey port) const {
    TVlanIds ids;
    for (const auto& [vid, info] : Vlans)
        if (info.Tagged.Has(port)) ids.push_back(vid);
    return ids;
}

std::map<TPortKey, TPortVlans> TSwitchState::PortVlans() const {
    std::map<TPortKey, TPortVlans> ports;
    auto entry = [&](TPortKey port) -> TPortVlans& {
        auto [it, added] = ports.try_emplace(port);
        if (added) it->second.Untagged = DefaultVlan;
        return it->second;
    };
    // Ascending ids: the first untagged VLAN other than the default is the
    // lowest, as in UntaggedOf, and the tagged lists come out ascending.
    for (const auto& [vid, info] : Vlans) {
        if (vid != DefaultVlan)
            for (TPortKey port : info.Untagged) {
                TPortVlans& p = entry(port);
                if (p.Untagged == DefaultVlan) p.Untagged = vid;
            }
        for (TPortKey port : info.Tagged) entry(port).Tagged.push_back(vid);
    }
    return ports;
}

std::string TSwitchState::PortName(TPortKey port) const {
    auto it = PortNames.find(port);
    return it == PortNames.end() ? std::string() : it->second;
}

std::string TSwitchState::VlanName(int32_t vid) const {
    auto it = Vlans.find(vid);
    return it == Vlans.end() ? std::string() : it->second.Name;
}

TPortKeys TSwitchState::AllPorts() const {
    TKeySet all = KnownPorts;
    for (const auto& entry : PortNames) all.Include(entry.first);
    return all.Sorted();
}

TVlanIds TSwitchState::VlanIds() const {
    TVlanIds ids;
    for (const auto& entry : Vlans) ids.push_back(entry.first);
    if (!Vlans.count(DefaultVlan)) {
        ids.push_back(DefaultVlan);
        std::sort(ids.begin(), ids.end());
    }
    return ids;
}

TPortKeys TSwitchState::UntaggedMembers(int32_t vid) const {
    // One pass over the memberships instead of UntaggedOf per port: the VLAN
    // grid asks this for every VLAN of stacks with thousands of them.
    std::map<TPortKey, int32_t> untagged;
    for (const auto& [id, info] : Vlans) {
        if (id == DefaultVlan) continue;
        for (TPortKey p : info.Untagged) untagged.emplace(p, id); // the lowest id stays
    }
    TPortKeys result;
    for (TPortKey p : AllPorts()) {
        auto it = untagged.find(p);
        int32_t u = it == untagged.end() ? DefaultVlan : it->second;
        if (u == vid) result.push_back(p);
    }
    return result;
}

TPortKeys TSwitchState::TaggedMembers(int32_t vid) const {
    auto it = Vlans.find(vid);
    return it == Vlans.end() ? TPortKeys() : it->second.Tagged.Sorted();
}

// ------------------------------------------------------------------- parser

std::string Unquote(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
    std::string_view inner = text.substr(1, text.size() - 2);
    std::string out;
    for (size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '"') {
            if (i + 1 < inner.size() && inner[i + 1] == '"') {
                out.push_back('"');
                ++i;
            }
            // a quote without its partner is dropped
        } else {
            out.push_back(inner[i]);
        }
    }
    return out;
}

namespace {

// Raised inside the member-list reader for a number that does not fit; the
// configuration parser turns it into a message naming the whole line.
struct ENumber {};

int32_t ConfigInt(std::string_view s) {
    auto v = TryStrToInt(s);
    if (!v) throw ENumber{};
    return *v;
}

// Ranges must stay in one module and groups stop at 9999: anything else names
// ports that cannot exist and could add millions of keys.
constexpr int32_t MaxLagGroup = 9999;

TPortKeys MemberPorts(std::string_view memberText) {
    TPortKeys keys;
    std::vector<std::string> pieces = SplitAny(memberText, " \t");
    auto isKeyword = [](const std::string& p) {
        return SameText(p, "ethe") || SameText(p, "ethernet") || SameText(p, "eth") || SameText(p, "lag");
    };
    size_t i = 0;
    while (i < pieces.size()) {
        if (!isKeyword(pieces[i]) || i + 1 >= pieces.size()) {
            ++i;
            continue;
        }
        const bool lag = SameText(pieces[i], "lag");
        auto keyOf = [&](const std::string& p) -> TPortKey { return lag ? LagBase + ConfigInt(p) : ParsePort(p); };
        const size_t first = i;
        TPortKey a = keyOf(pieces[i + 1]);
        i += 2;
        if (i + 1 < pieces.size() && SameText(pieces[i], "to")) {
            TPortKey b = keyOf(pieces[i + 1]);
            i += 2;
            // A negative group number puts an end below LagBase, in another
            // module than the groups.
            bool bad = ModuleKey(a) != ModuleKey(b) || (lag && b - LagBase > MaxLagGroup);
            if (bad) {
                std::string range = pieces[first] + " " + pieces[first + 1] + " " + pieces[first + 2] + " " +
                                    pieces[first + 3];
                throw EConfigError(
                    Format("Bereich \"%s\" muss innerhalb derselben Unit/Modul liegen", range.c_str()));
            }
            for (TPortKey k = a; k <= b; ++k) keys.push_back(k);
        } else {
            keys.push_back(a);
        }
    }
    return keys;
}

EConfigError NumberError(std::string_view line) {
    return EConfigError(Format("Ungültige Zahl in der Konfiguration: \"%s\"", Trim(line).c_str()));
}

// A cheap look at the first word so that the expressions only run on lines
// that can match them.
bool FirstWordIs(std::string_view s, std::string_view word) {
    return s.size() > word.size() && StartsWithText(s, word);
}

} // namespace

TPortKeys ParseMemberPorts(std::string_view memberText) {
    try {
        return MemberPorts(memberText);
    } catch (const ENumber&) {
        throw NumberError(memberText);
    }
}

std::unique_ptr<TSwitchState> ParseRunningConfig(std::string_view text) {
    static const TRegex reModule("^module\\s+1\\s+(icx[0-9a-z]+(?:-[0-9a-z]+)?)", true);
    static const TRegex reMembers("^(tagged|untagged)\\s+(.*)$", true);
    static const TRegex rePortName("^port-name\\s+(.*)$", true);
    static const TRegex reDefaultVlan("^default-vlan-id\\s+(\\d+)", true);
    static const TRegex reVlan("^vlan\\s+(\\d+)(?:\\s+name\\s+(.+?))?(?:\\s+by\\s+port)?$", true);
    static const TRegex reStackUnit("^stack\\s+unit\\s+(\\d+)", true);
    static const TRegex reInterface("^interface\\s+(ethernet|lag)\\s+(\\S+)", true);

    auto state = std::make_unique<TSwitchState>();
    TVlanInfo* vlan = nullptr;
    bool inInterface = false;
    TPortKey port = 0;
    int32_t unit = 0;
    TMatch m;

    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view raw = text.substr(pos, nl - pos);
        pos = nl + 1;
        // Carriage returns are dropped wherever they stand, not only at the end.
        std::string cleaned;
        std::string_view line = raw;
        if (raw.find('\r') != std::string_view::npos) {
            cleaned.reserve(raw.size());
            for (char c : raw)
                if (c != '\r') cleaned.push_back(c);
            line = cleaned;
        }

        size_t b = 0;
        while (b < line.size() && static_cast<unsigned char>(line[b]) <= 32) ++b;
        if (b == line.size()) continue; // blank lines keep the block open

        try {
            if (line[0] == ' ') {
                const std::string t = Trim(line);
                if (unit >= 1) {
                    if (FirstWordIs(t, "module") && reModule.Match(t, m)) state->UnitModels[unit] = UpperAscii(m.Group(1));
                } else if (vlan) {
                    if ((FirstWordIs(t, "tagged") || FirstWordIs(t, "untagged")) && reMembers.Match(t, m)) {
                        TKeySet& set = SameText(m.Group(1), "tagged") ? vlan->Tagged : vlan->Untagged;
                        for (TPortKey k : MemberPorts(m.Group(2))) {
                            set.Include(k);
                            state->KnownPorts.Include(k);
                        }
                    }
                } else if (inInterface) {
                    if (FirstWordIs(t, "port-name") && rePortName.Match(t, m))
                        state->PortNames[port] = Unquote(Trim(m.Group(1)));
                }
                continue;
            }

            vlan = nullptr;
            inInterface = false;
            unit = 0;
            const char c0 = static_cast<char>(line[0] | 0x20);
            if (c0 == 'd' && reDefaultVlan.Match(line, m)) {
                state->DefaultVlan = ConfigInt(m.Group(1));
            } else if (c0 == 'v' && FirstWordIs(line, "vlan")) {
                const std::string trimmed = TrimRight(line); // the match refers into it
                if (reVlan.Match(trimmed, m)) {
                    TVlanInfo& info = state->Vlans[ConfigInt(m.Group(1))];
                    if (m.Has(2)) info.Name = Unquote(Trim(m.Group(2)));
                    vlan = &info;
                }
            } else if (c0 == 's' && reStackUnit.Match(line, m)) {
                unit = ConfigInt(m.Group(1));
                state->UnitModels.emplace(unit, std::string());
            } else if (c0 == 'i' && reInterface.Match(line, m)) {
                try {
                    port = SameText(m.Group(1), "lag") ? ParsePort("lag" + m.Group(2)) : ParsePort(m.Group(2));
                    inInterface = true;
                    state->KnownPorts.Include(port);
                } catch (const EConfigError&) {
                    // an interface the system does not manage (or a bad port): ignored
                }
            }
        } catch (const ENumber&) {
            throw NumberError(line);
        }
    }
    return state;
}

} // namespace sylvenet
