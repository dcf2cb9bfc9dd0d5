// The desired state of one stack from its pending changes and the groups.
#include "SitesTestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace sylvenet {
namespace {

// The constructor of TWorld makes P1 to P3 known to the state, but not P4.
constexpr TPortKey P1 = 1001001;
constexpr TPortKey P2 = 1001002;
constexpr TPortKey P3 = 1001003;
constexpr TPortKey P4 = 2001004;

// Sets SetTagged but not SetName, so the result expects a VLAN change without a rename.
TDesiredPort Vlans(TPortKey port, int32_t untagged, TVlanIds tagged) {
    TDesiredPort d;
    d.Port = port;
    d.Untagged = untagged;
    d.Tagged = std::move(tagged);
    d.SetTagged = true;
    return d;
}

// Takes d by value, so cases can wrap Vlans(...) to expect both a rename and a VLAN change.
TDesiredPort Named(TDesiredPort d, const char* name) {
    d.Name = name;
    d.SetName = true;
    return d;
}

TDesiredPort NameOnly(TPortKey port, const char* name) {
    TDesiredPort d;
    d.Port = port;
    return Named(d, name);
}

TPendingPort PendingVlans(TPortKey port, int32_t untagged, TVlanIds tagged) {
    TPendingPort p;
    p.Port = port;
    p.HasVlans = true;
    p.Untagged = untagged;
    p.Tagged = std::move(tagged);
    return p;
}

// withVlans defaults to false, so a plain rename carries no VLAN change; Tagged stays empty in
// every case.
TPendingPort PendingName(TPortKey port, const char* name, bool withVlans = false, int32_t untagged = 0) {
    TPendingPort p;
    p.Port = port;
    p.HasVlans = withVlans;
    p.Untagged = untagged;
    p.HasName = true;
    p.Name = name;
    return p;
}

// A site with the open stack "S" and a second stack "T"; the stack has
// VLANs 1 (default), 10 and 20.
struct TWorld {
    TSite Site;
    TSiteStack* S;
    TSiteStack* T;
    TSwitchState State;
    // S is added first and passed to BuildStackPlan, so its pending changes and members feed the
    // plan while T's do not; members refer to stacks by Id.
    TWorld() {
        S = Site.AddStack("S");
        S->Id = "S";
        T = Site.AddStack("T");
        T->Id = "T";
        State.Vlans[1].Name = "DEFAULT-VLAN";
        State.Vlans[10].Name = "Buero";
        State.Vlans[20].Name = "Voice";
        // P4 is left out, yet cases still expect desired entries for it, so the plan does not
        // filter on KnownPorts.
        for (TPortKey p : {P1, P2, P3})
            State.KnownPorts.Include(p);
    }
    TSiteGroup* Group(const char* name, int32_t untagged, TVlanIds tagged,
                      std::vector<TGroupMember> members) {
        TSiteGroup* g = Site.AddGroup(name);
        g->Untagged = untagged;
        g->Tagged = std::move(tagged);
        g->Members = std::move(members);
        return g;
    }
};

// WithNames false passes nullptr instead of the names map, so created VLANs get empty names.
struct TPlanCase {
    const char* What;
    std::function<void(TWorld&)> Setup;
    std::vector<TDesiredPort> Desired;
    std::vector<TVlanSpec> Specs;
    bool WithNames = true;
};

TEST(StackPlan, Cases) {
    // 402 is deliberately absent, so a create for 402 gets an empty name even while the map is in
    // use.
    const std::map<int32_t, std::string> names = {{300, "Drucker"}, {400, "Kameras"}, {401, "Alarm"}};
    const TPlanCase cases[] = {
        {"nothing pending, no groups", [](TWorld&) {}, {}, {}},
        {"rename only",
         [](TWorld& w) { w.S->PendingPorts = {PendingName(P1, "Empfang")}; },
         {NameOnly(P1, "Empfang")},
         {}},
        {"untagged VLAN taken out of the tagged ones",
         [](TWorld& w) {
             w.S->PendingPorts = {PendingVlans(P1, 20, {10, 20, 30})};
         },
         {Vlans(P1, 20, {10, 30})},
         {}},
        {"tagged lists ascending, unique, 1-4095",
         [](TWorld& w) {
             // Worked example: drop 0, 4096 and -5, keep one 30, remove the untagged 20, then
             // sort, giving {10, 30, 4095}.
             w.S->PendingPorts = {PendingVlans(P1, 20, {30, 10, 0, 30, 4096, -5, 20, 4095})};
         },
         {Vlans(P1, 20, {10, 30, 4095})},
         {}},
        {"later pending entry overwrites, order of first appearance",
         [](TWorld& w) {
             // P2 appears first, so it leads the output, and its later untagged 20 replaces 10.
             // P1's entries merge field by field: its VLANs plus the later name "b".
             w.S->PendingPorts = {PendingVlans(P2, 10, {}), PendingName(P1, "a"), PendingVlans(P1, 20, {10}),
                                  PendingName(P1, "b"), PendingVlans(P2, 20, {})};
         },
         {Vlans(P2, 20, {}), Named(Vlans(P1, 20, {10}), "b")},
         {}},
        {"pending VLANs in stored order, repeats kept",
         [](TWorld& w) {
             // The third field marks a delete, as the later case with a pending delete shows;
             // pending VLANs pass through unchanged, duplicates included.
             w.S->PendingVlans = {{300, "Neu", false}, {10, "", true}, {300, "Neuer", false}};
         },
         {},
         {{300, "Neu", false}, {10, "", true}, {300, "Neuer", false}}},
        {"group wins over pending VLANs but keeps the pending name",
         [](TWorld& w) {
             // The pending untagged 50 is overridden by the group, but the name stays.
             w.S->PendingPorts = {PendingName(P1, "Drucker 1", true, 50)};
             // operator[] inserts empty entries, so VLANs 100 and 200 count as existing and no
             // create is expected.
             w.State.Vlans[100];
             w.State.Vlans[200];
             w.Group("Drucker", 100, {200}, {{"S", P1}});
         },
         {Named(Vlans(P1, 100, {200}), "Drucker 1")},
         {}},
        {"group not configured keeps the pending change and adds no VLAN",
         [](TWorld& w) {
             w.S->PendingPorts = {PendingVlans(P1, 10, {20})};
             // An untagged value of 0 marks the group as not configured, so its tagged 300 is
             // neither applied nor created.
             w.Group("Lose", 0, {300}, {{"S", P1}});
         },
         {Vlans(P1, 10, {20})},
         {}},
        {"one create per missing VLAN however many ports and groups",
         [](TWorld& w) {
             w.Group("A", 300, {}, {{"S", P1}, {"S", P2}, {"S", P3}});
             w.Group("B", 10, {300}, {{"S", P4}});
         },
         {Vlans(P1, 300, {}), Vlans(P2, 300, {}), Vlans(P3, 300, {}), Vlans(P4, 10, {300})},
         {{300, "Drucker", false}}},
        {"missing VLANs without names",
         [](TWorld& w) {
             w.Group("A", 300, {}, {{"S", P1}});
         },
         {Vlans(P1, 300, {})},
         {{300, "", false}},
         false},
        {"group tagged in stored order, then untagged",
         [](TWorld& w) {
             // Tagged is sorted and deduplicated to {10, 401, 402}. Creates follow the stored
             // order, tagged before untagged: 402, then 401, with 10 skipped because it exists,
             // then 400.
             w.Group("Cam", 400, {402, 401, 402, 10}, {{"S", P1}});
         },
         {Vlans(P1, 400, {10, 401, 402})},
         {{402, "", false}, {401, "Alarm", false}, {400, "Kameras", false}}},
        {"a stored tagged id outside 1-4095 is neither given nor created",
         [](TWorld& w) {
             // 5000 and 0 are dropped from both the port and the creates.
             w.Group("Cam", 400, {5000, 401, 0}, {{"S", P1}});
         },
         {Vlans(P1, 400, {401})},
         {{401, "Alarm", false}, {400, "Kameras", false}}},
        {"default VLAN and existing VLANs are not created",
         [](TWorld& w) {
             // 4000 is not in State.Vlans but is the default VLAN, so it is not created; 1 and 20
             // exist already.
             w.State.DefaultVlan = 4000;
             w.Group("A", 4000, {20, 1}, {{"S", P1}});
         },
         {Vlans(P1, 4000, {1, 20})},
         {}},
        {"pending delete blocks the create",
         [](TWorld& w) {
             // The pending delete is the only spec, yet the port is still given 300.
             w.S->PendingVlans = {{300, "", true}};
             w.Group("A", 300, {}, {{"S", P1}});
         },
         {Vlans(P1, 300, {})},
         {{300, "", true}}},
        {"pending create is not doubled",
         [](TWorld& w) {
             // The pending create keeps its own name instead of the name from the map.
             w.S->PendingVlans = {{300, "Eigener Name", false}};
             w.Group("A", 10, {300}, {{"S", P1}});
         },
         {Vlans(P1, 10, {300})},
         {{300, "Eigener Name", false}}},
        {"members on other stacks stay out",
         [](TWorld& w) {
             w.T->PendingPorts = {PendingName(P2, "dort")};
             // Stack ids match case-sensitively, so "s" is not S; only P3 is planned. T's pending
             // rename never reaches S.
             w.Group("A", 300, {}, {{"T", P1}, {"s", P2}, {"S", P3}});
         },
         {Vlans(P3, 300, {})},
         {{300, "Drucker", false}}},
        {"no member on this stack adds no VLAN",
         [](TWorld& w) {
             // No member is on S, so VLAN 300 is not needed and no create appears.
             w.Group("A", 300, {}, {{"T", P1}});
         },
         {},
         {}},
    };
    for (const TPlanCase& c : cases) {
        SCOPED_TRACE(c.What);
        TWorld w;
        c.Setup(w);
        // The outputs start filled with stale entries; the exact comparisons below show
        // BuildStackPlan replaces them rather than appending.
        std::vector<TDesiredPort> desired = {NameOnly(P4, "old output")};
        std::vector<TVlanSpec> specs = {{1, "old output", true}};
        BuildStackPlan(w.Site, *w.S, w.State, c.WithNames ? &names : nullptr, desired, specs);
        EXPECT_EQ(desired, c.Desired);
        EXPECT_EQ(specs, c.Specs);
    }
}

// What a site file stored in any order reaches the real planner in a form it
// takes, and the group's VLAN is created before ports join it.
TEST(StackPlan, PlannerAcceptsAPlanFromASiteFile) {
    TJson j;
    ASSERT_TRUE(ParseSiteJson(
        R"({"format":"sylvenet-site","version":2,"stacks":[{"id":"S","pending":{"ports":[)"
        R"({"port":"1/1/1","untagged":20,"tagged":[30,10,10,20]}]}}],"groups":[)"
        R"({"name":"Drucker","untagged":300,"tagged":[30,10,30],"members":[{"stack":"S","port":"1/1/2"}]}]})",
        j));
    TSite site;
    SiteFromJson(site, j);
    TSwitchState state;
    // VLANs 1, 10, 20 and 30 exist; 300 does not, so the plan must create it.
    for (int32_t v : {1, 10, 20, 30})
        state.Vlans[v];
    // Both ports start untagged in VLAN 1, so PlanChanges has port moves to emit.
    state.Vlans[1].Untagged.Include(P1);
    state.Vlans[1].Untagged.Include(P2);
    state.KnownPorts.Include(P1);
    state.KnownPorts.Include(P2);
    const std::map<int32_t, std::string> names = {{300, "Drucker"}};

    std::vector<TDesiredPort> desired;
    std::vector<TVlanSpec> specs;
    BuildStackPlan(site, *site.Stacks[0], state, &names, desired, specs);
    // Port "1/1/1" is P1 and "1/1/2" is P2. The stored tagged lists come back sorted, deduplicated
    // and without the untagged VLAN.
    EXPECT_EQ(desired, (std::vector<TDesiredPort>{Vlans(P1, 20, {10, 30}), Vlans(P2, 300, {10, 30})}));

    TStringList commands, errors;
    PlanChanges(state, desired, specs, commands, errors);
    EXPECT_EQ(errors, TStringList{});
    ASSERT_FALSE(commands.empty());
    // The create of VLAN 300, named from the map, comes before any port command that uses it.
    EXPECT_EQ(commands[0], "vlan 300 name Drucker by port");
}

} // namespace
} // namespace sylvenet
