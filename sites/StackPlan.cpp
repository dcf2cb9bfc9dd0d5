// The desired state of one stack, built from what the site stores: the
// stack's pending changes and the site's port groups, whose VLANs win.
#include "sites/Sites.h"

#include <algorithm>

namespace sylvenet {

TVlanIds PlannerTagged(const TVlanIds& values, int32_t untagged) {
    TVlanIds out;
    for (int32_t v : values)
        if (v != untagged && v >= 1 && v <= 4095) out.push_back(v);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void BuildStackPlan(const TSite& site, const TSiteStack& stack, const TSwitchState& state,
                    const std::map<int32_t, std::string>* vlanNames, std::vector<TDesiredPort>& desired,
                    std::vector<TVlanSpec>& specs) {
    desired.clear();
    specs.clear();
    std::map<TPortKey, size_t> index;
    std::map<int32_t, bool> planned; // true: exists after the changes; false: deleted

    const auto desiredIndex = [&](TPortKey port) {
        auto it = index.find(port);
        if (it != index.end()) return it->second;
        TDesiredPort d;
        d.Port = port;
        desired.push_back(std::move(d));
        index.emplace(port, desired.size() - 1);
        return desired.size() - 1;
    };

    for (const TPendingVlan& p : stack.PendingVlans) {
        specs.push_back(TVlanSpec{p.Vid, p.Name, p.Delete});
        planned[p.Vid] = !p.Delete;
    }

    for (const TPendingPort& p : stack.PendingPorts) {
        TDesiredPort& d = desired[desiredIndex(p.Port)];
        if (p.HasVlans) {
            d.Untagged = p.Untagged;
            d.Tagged = PlannerTagged(p.Tagged, p.Untagged);
            d.SetTagged = true;
        }
        if (p.HasName) {
            d.Name = p.Name;
            d.SetName = true;
        }
    }

    for (const auto& g : site.Groups) {
        if (!g->Configured()) continue;
        for (const TGroupMember& m : g->Members) {
            if (m.StackId != stack.Id) continue;
            // The group's VLANs replace a pending VLAN change; a pending
            // rename stays.
            TDesiredPort& d = desired[desiredIndex(m.Port)];
            d.Untagged = g->Untagged;
            d.Tagged = PlannerTagged(g->Tagged, g->Untagged);
            d.SetTagged = true;

            // Stored order is kept for the listing, but only the VLANs the
            // ports are actually given are created: a stored id outside
            // 1-4095 would otherwise fail here while the open stack's own
            // preview leaves it out.
            TVlanIds needed;
            for (int32_t v : g->Tagged)
                if (std::find(d.Tagged.begin(), d.Tagged.end(), v) != d.Tagged.end()) needed.push_back(v);
            needed.push_back(g->Untagged);
            for (int32_t v : needed) {
                // A VLAN that a pending change deletes is not created again;
                // the planner reports the conflict.
                if (v == state.DefaultVlan || state.Vlans.count(v) || planned.count(v)) continue;
                std::string name;
                if (vlanNames) {
                    auto it = vlanNames->find(v);
                    if (it != vlanNames->end()) name = it->second;
                }
                specs.push_back(TVlanSpec{v, name, false});
                planned[v] = true;
            }
        }
    }
}

} // namespace sylvenet
