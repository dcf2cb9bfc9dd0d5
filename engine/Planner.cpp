// The change planner: compares the wanted ports and VLAN changes with the
// parsed state of a stack and writes the FastIron commands that get there.
// Applying plans twice and compares the command text byte for byte, so every
// container whose order can show in the output is an ordered one.
#include "engine/Core.h"
#include "engine/Text.h"

#include <algorithm>
#include <unordered_map>

namespace sylvenet {

namespace {

using TMembershipMap = std::map<int32_t, TKeySet>;

// The text the switch actually stores for a name: it never receives double
// quotes, so comparisons with what it reports back use this form.
std::string WithoutQuotes(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name)
        if (c != '"') out += c;
    return out;
}

TKeySet& PortSetFor(TMembershipMap& map, int32_t vid) {
    return map[vid];
}

const TKeySet* PortSetOf(const TMembershipMap& map, int32_t vid) {
    auto it = map.find(vid);
    return it == map.end() ? nullptr : &it->second;
}

bool HasPorts(const TKeySet* set) {
    return set != nullptr && !set->Empty();
}

// Every VLAN list the plan searches is ascending: ports of uplinks and LAGs
// are tagged in hundreds of VLANs, and a scan per lookup made the plan of a
// large stack quadratic in them.
bool ContainsVid(const TVlanIds& ascending, int32_t vid) {
    return std::binary_search(ascending.begin(), ascending.end(), vid);
}

bool ContainsVid(const std::set<int32_t>& ids, int32_t vid) {
    return ids.count(vid) != 0;
}

TVlanIds WithoutVid(const TVlanIds& ids, int32_t vid) {
    TVlanIds out;
    out.reserve(ids.size());
    for (int32_t id : ids)
        if (id != vid) out.push_back(id);
    return out;
}

bool SameVids(const TVlanIds& a, const TVlanIds& b) {
    return a == b;
}

// Ids that are keys of either map, each once, ascending.
std::vector<int32_t> SortedVlanKeys(const TMembershipMap& a, const TMembershipMap& b) {
    std::set<int32_t> ids;
    for (const auto& [vid, set] : a)
        ids.insert(vid);
    for (const auto& [vid, set] : b)
        ids.insert(vid);
    return {ids.begin(), ids.end()};
}

void EmitMembers(TStringList& commands, const std::string& prefix, const TKeySet* set) {
    if (!HasPorts(set)) return;
    for (const std::string& text : PortsToCliChunks(set->Sorted(), 3))
        commands.push_back(prefix + " " + text);
}

// One "vlan %d" block per id of either map whose sets hold ports, ascending,
// the first map's members before the second's.
void EmitVlanBlocks(TStringList& commands, const TMembershipMap& first, const std::string& firstPrefix,
                    const TMembershipMap& second, const std::string& secondPrefix) {
    for (int32_t vid : SortedVlanKeys(first, second)) {
        const TKeySet* a = PortSetOf(first, vid);
        const TKeySet* b = PortSetOf(second, vid);
        if (!HasPorts(a) && !HasPorts(b)) continue;
        commands.push_back(Format("vlan %d", vid));
        EmitMembers(commands, firstPrefix, a);
        EmitMembers(commands, secondPrefix, b);
        commands.push_back("exit");
    }
}

} // namespace

std::string CliQuote(std::string_view name) {
    std::string bare = WithoutQuotes(name);
    if (bare.find(' ') == std::string::npos) return bare;
    return "\"" + bare + "\"";
}

std::vector<TPortChange> PlanChanges(const TSwitchState& state, const std::vector<TDesiredPort>& ports,
                                     const std::vector<TVlanSpec>& vlanWishes, TStringList& commands,
                                     TStringList& errors) {
    commands.clear();
    const int32_t defaultVlan = state.DefaultVlan;

    TMembershipMap removeUntagged, removeTagged, addUntagged, addTagged;
    std::map<int32_t, std::string> vlanCreates, vlanRenames;
    std::set<int32_t> vlanDeletes;

    // VLAN wishes, in their order.
    for (const TVlanSpec& vlanWish : vlanWishes) {
        if (vlanWish.Vid < 1 || vlanWish.Vid > 4095) {
            errors.push_back(Format("VLAN %d ausserhalb 1-4095", vlanWish.Vid));
            continue;
        }
        if (vlanWish.Delete) {
            if (vlanWish.Vid == defaultVlan)
                errors.push_back(Format("Das Default-VLAN %d kann nicht gelöscht werden", defaultVlan));
            else if (state.Vlans.count(vlanWish.Vid) != 0)
                vlanDeletes.insert(vlanWish.Vid);
            continue;
        }
        const std::string name = WithoutQuotes(vlanWish.Name);
        const bool creates = state.Vlans.count(vlanWish.Vid) == 0 && vlanWish.Vid != defaultVlan;
        const bool renames = !creates && !name.empty() && name != state.VlanName(vlanWish.Vid);
        if ((creates || renames) && HasControlChar(name)) {
            errors.push_back(Format("VLAN %d: Der Name enthält Steuerzeichen.", vlanWish.Vid));
            continue;
        }
        if (creates)
            vlanCreates[vlanWish.Vid] = name;
        else if (renames)
            vlanRenames[vlanWish.Vid] = name;
    }

    // What the wished ports have now, in one pass over the memberships: asking
    // UntaggedOf and TaggedOf per port walks every VLAN each time, which on a
    // stack with thousands of VLANs costs far more than the rest of the plan.
    // Same answers: the lowest VLAN id other than the default wins, tagged ids
    // ascending.
    struct TCurrent {
        int32_t Untagged = 0;
        TVlanIds Tagged;
    };
    std::unordered_map<TPortKey, TCurrent> current;
    for (const TDesiredPort& wish : ports)
        current.emplace(wish.Port, TCurrent{defaultVlan, {}});
    for (const auto& [vid, info] : state.Vlans) {
        if (vid != defaultVlan)
            for (TPortKey port : info.Untagged) {
                auto it = current.find(port);
                if (it != current.end() && it->second.Untagged == defaultVlan) it->second.Untagged = vid;
            }
        for (TPortKey port : info.Tagged) {
            auto it = current.find(port);
            if (it != current.end()) it->second.Tagged.push_back(vid);
        }
    }

    // Desired ports, in their order.
    std::vector<TPortChange> result;
    for (const TDesiredPort& wish : ports) {
        const TCurrent& now = current.at(wish.Port);
        const int32_t oldU = now.Untagged;
        const TVlanIds& oldT = now.Tagged;
        const std::string oldName = state.PortName(wish.Port);

        const std::string wantedName = WithoutQuotes(wish.Name);
        const bool nameChanged = wish.SetName && wantedName != oldName;
        if (nameChanged && HasControlChar(wantedName)) {
            errors.push_back(Format("%s: Der Portname enthält Steuerzeichen.", PortToStr(wish.Port).c_str()));
            continue;
        }

        const int32_t newU = wish.Untagged >= 1 ? wish.Untagged : oldU;
        TVlanIds newT = oldT;
        if (wish.SetTagged) {
            // The list is documented as ascending; a hand-edited site file may
            // not keep that, and an unsorted copy would show as a change forever.
            std::set<int32_t> sorted(wish.Tagged.begin(), wish.Tagged.end());
            newT.assign(sorted.begin(), sorted.end());
        }

        if (ContainsVid(newT, newU)) {
            if (wish.SetTagged) {
                errors.push_back(Format("%s: VLAN %d kann nicht gleichzeitig untagged und tagged sein",
                                        PortToStr(wish.Port).c_str(), newU));
                continue;
            }
            // Only a port that becomes untagged where it is tagged stops being
            // tagged there; a port whose untagged VLAN stays keeps its tagged
            // VLANs (a port tagged in the default VLAN and untagged nowhere
            // else would otherwise lose that membership on a mere rename).
            if (newU != oldU) newT = WithoutVid(newT, newU);
        }

        bool usesDeleted = ContainsVid(vlanDeletes, newU);
        for (int32_t vid : newT)
            usesDeleted = usesDeleted || ContainsVid(vlanDeletes, vid);
        if (usesDeleted) {
            errors.push_back(
                Format("%s: verwendet ein VLAN, das gelöscht werden soll", PortToStr(wish.Port).c_str()));
            continue;
        }

        if (newU != oldU) {
            if (oldU != defaultVlan && !ContainsVid(vlanDeletes, oldU))
                PortSetFor(removeUntagged, oldU).Include(wish.Port);
            if (newU != defaultVlan) PortSetFor(addUntagged, newU).Include(wish.Port);
        }
        for (int32_t vid : oldT)
            if (!ContainsVid(newT, vid) && !ContainsVid(vlanDeletes, vid))
                PortSetFor(removeTagged, vid).Include(wish.Port);
        for (int32_t vid : newT)
            if (!ContainsVid(oldT, vid)) PortSetFor(addTagged, vid).Include(wish.Port);

        if (newU == oldU && SameVids(newT, oldT) && !nameChanged) continue;
        TPortChange change;
        change.Port = wish.Port;
        change.OldUntagged = oldU;
        change.NewUntagged = newU;
        change.OldTagged = oldT;
        change.NewTagged = newT;
        change.OldName = oldName;
        change.NewName = nameChanged ? wantedName : oldName;
        change.NameChanged = nameChanged;
        result.push_back(std::move(change));
    }

    // VLANs that ports would join but that are nowhere to be found.
    std::vector<int32_t> missing;
    for (int32_t vid : SortedVlanKeys(addUntagged, addTagged))
        if (vid != defaultVlan && state.Vlans.count(vid) == 0 && vlanCreates.count(vid) == 0)
            missing.push_back(vid);
    if (!missing.empty()) {
        std::vector<std::string> ids;
        for (int32_t vid : missing)
            ids.push_back(std::to_string(vid));
        errors.push_back("VLAN(s) existieren nicht: " + Join(ids, " ") +
                         " - bitte in der VLAN-Verwaltung anlegen");
    }

    if (!errors.empty()) return result;

    for (const auto& [vid, name] : vlanCreates) {
        if (name.empty())
            commands.push_back(Format("vlan %d by port", vid));
        else
            commands.push_back(Format("vlan %d name %s by port", vid, CliQuote(name).c_str()));
        commands.push_back("exit");
    }
    for (const auto& [vid, name] : vlanRenames) {
        commands.push_back(Format("vlan %d name %s", vid, CliQuote(name).c_str()));
        commands.push_back("exit");
    }
    for (int32_t vid : vlanDeletes) // ascending
        commands.push_back(Format("no vlan %d", vid));

    EmitVlanBlocks(commands, removeUntagged, "no untagged", removeTagged, "no tagged");
    // Tagged members come before untagged ones.
    EmitVlanBlocks(commands, addTagged, "tagged", addUntagged, "untagged");

    for (const TPortChange& change : result) {
        if (!change.NameChanged) continue;
        if (IsLag(change.Port))
            commands.push_back(Format("interface lag %lld", static_cast<long long>(change.Port - LagBase)));
        else
            commands.push_back("interface ethernet " + PortToStr(change.Port));
        // NewName of a changed name is already without double quotes.
        commands.push_back(change.NewName.empty() ? std::string("no port-name")
                                                  : "port-name " + change.NewName);
        commands.push_back("exit");
    }
    return result;
}

} // namespace sylvenet
