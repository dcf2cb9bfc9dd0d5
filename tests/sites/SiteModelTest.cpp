// The site model's own rules: backups, display names, groups, ids, order.
#include "SitesTestSupport.h"

#include "engine/Regex.h"

#include <gtest/gtest.h>

#include <set>

namespace sylvenet {
namespace {

constexpr TPortKey P5 = 1001005; // 1/1/5
constexpr TPortKey P6 = 1001006; // 1/1/6
constexpr TPortKey P7 = 2001007; // 2/1/7

// A fresh stack, group and site get these defaults; a default group counts as unconfigured, and
// each object gets its own Id at construction, so none of the three share one here.
TEST(SiteModel, ConstructorDefaults) {
    TSiteStack s;
    EXPECT_EQ(s.User, "super");
    EXPECT_EQ(s.SshPort, 22);
    EXPECT_EQ(s.ConfigTime, 0);
    EXPECT_TRUE(s.Backups.empty());
    TSiteGroup g;
    EXPECT_FALSE(g.Configured());
    TSite site;
    EXPECT_TRUE(site.Stacks.empty());
    EXPECT_NE(site.Id, s.Id);
    EXPECT_NE(g.Id, s.Id);
}

// All 1000 ids must match the lower-case version-4 UUID form (version digit 4, variant digit 8, 9,
// a or b) and all must differ; the set catches any repeat, since a size below 1000 means a
// collision.
TEST(SiteModel, NewIdIsARandomLowerCaseUuid) {
    static const TRegex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = NewId();
        ASSERT_TRUE(form.Match(id)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

// Each run seeds `before` backups, newest first (times 1000, 999, ...), then adds one at time
// 5000. The new backup always lands at index 0 and the list is capped at ten, dropped from the
// end. With 12 old ones, for example, the result is the new backup followed by "old 0" through
// "old 8".
TEST(SiteModel, AddBackupKeepsTheTenNewest) {
    for (size_t before : {0u, 1u, 9u, 10u, 12u, 15u}) {
        SCOPED_TRACE(before);
        TSiteStack s;
        for (size_t i = 0; i < before; ++i)
            s.Backups.push_back(TConfigBackup{static_cast<TDateTime>(1000 - i), "old " + std::to_string(i)});
        s.AddBackup(5000, "new");
        ASSERT_EQ(s.Backups.size(), std::min<size_t>(before + 1, 10));
        EXPECT_EQ(s.Backups[0], (TConfigBackup{5000, "new"}));
        for (size_t i = 1; i < s.Backups.size(); ++i)
            EXPECT_EQ(s.Backups[i].Text, "old " + std::to_string(i - 1));
    }
}

// DisplayName falls back to Host only when Name is empty; a name of a single space is kept as it
// is, and with both empty a fixed placeholder text is shown.
TEST(SiteModel, DisplayName) {
    struct TCase {
        const char* Name;
        const char* Host;
        const char* Expected;
    };
    const TCase cases[] = {{"", "10.0.0.1", "10.0.0.1"},
                           {"", "", "(ohne Namen)"},
                           {" ", "10.0.0.1", " "},
                           {"Core", "10.0.0.1", "Core"}};
    for (const TCase& c : cases) {
        TSiteStack s;
        s.Name = c.Name;
        s.Host = c.Host;
        EXPECT_EQ(s.DisplayName(), c.Expected);
    }
}

// A zero or negative Untagged reads as unset even when tagged VLANs are listed. Tagged ids are
// sorted and deduplicated, and consecutive runs are joined with a dash, so {30, 20, 20} gives "20
// 30" and {20, 21, 22, 30} gives "20-22 30".
TEST(SiteModel, GroupVlanText) {
    struct TCase {
        int32_t Untagged;
        TVlanIds Tagged;
        const char* Expected;
    };
    const TCase cases[] = {
        {0, {20, 30}, "VLANs nicht festgelegt"},
        {-3, {}, "VLANs nicht festgelegt"},
        {5, {}, "untagged 5"},
        {10, {20, 21, 22, 30}, "untagged 10, tagged 20-22 30"},
        // As a site file may store it.
        {10, {30, 20, 20}, "untagged 10, tagged 20 30"},
    };
    for (const TCase& c : cases) {
        TSiteGroup g;
        g.Untagged = c.Untagged;
        g.Tagged = c.Tagged;
        EXPECT_EQ(g.VlanText(), c.Expected);
    }
}

// IndexOf returns the position of the first matching pair: ("a", P6) sits at 0 and 3, and 0 is
// returned; -1 means not found. PortsOn gathers one stack id's ports in ascending order with
// duplicates kept, so both ("a", P6) entries appear, while "A" counts as a different id.
TEST(SiteModel, GroupMemberQueries) {
    TSiteGroup g;
    g.Members = {{"a", P6}, {"b", P5}, {"a", P5}, {"a", P6}, {"A", P7}};
    EXPECT_EQ(g.IndexOf("a", P6), 0);
    EXPECT_EQ(g.IndexOf("a", P5), 2);
    EXPECT_EQ(g.IndexOf("a", P7), -1); // ids compare exactly
    EXPECT_EQ(g.PortsOn("a"), (TPortKeys{P5, P6, P6}));
    EXPECT_EQ(g.PortsOn("x"), TPortKeys{});
}

// AddGroup trims spaces, tabs, CR and LF before storing and before checking. Names compare without
// regard to case, and a refused name throws ESiteError quoting the trimmed input while the group
// list stays at one entry.
TEST(SiteModel, AddGroupTrimsAndRefusesDuplicates) {
    TSite site;
    TSiteGroup* g = site.AddGroup("  Drucker \t");
    EXPECT_EQ(g->Name, "Drucker");
    struct TCase {
        const char* Name;
        const char* Message;
    };
    const TCase refused[] = {
        {"drucker", "Eine Gruppe \"drucker\" gibt es an diesem Standort bereits."},
        {" DRUCKER ", "Eine Gruppe \"DRUCKER\" gibt es an diesem Standort bereits."},
        {"", "Bitte einen Namen für die Gruppe eingeben."},
        {" \t\r\n", "Bitte einen Namen für die Gruppe eingeben."},
    };
    for (const TCase& c : refused) {
        try {
            site.AddGroup(c.Name);
            ADD_FAILURE() << "accepted " << c.Name;
        } catch (const ESiteError& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
    EXPECT_EQ(site.Groups.size(), 1u);
    // GroupNameUsed also trims and ignores case; a group passed as the second argument is left out
    // of the check, so g does not clash with its own name.
    EXPECT_TRUE(site.GroupNameUsed(" drucker", nullptr));
    EXPECT_FALSE(site.GroupNameUsed("drucker", g));
    EXPECT_FALSE(site.GroupNameUsed("Drucker2", nullptr));
}

// Unknown ids, the empty id and ports in no group give nullptr instead of throwing.
// ConfiguredGroupOf answers like GroupOf, but only once the group is configured, here by setting
// Untagged to 10.
TEST(SiteModel, LookUpsGiveNothingInsteadOfFailing) {
    TSite site;
    TSiteStack* s = site.AddStack("Stack 1");
    EXPECT_EQ(s->Name, "Stack 1");
    EXPECT_EQ(site.StackById(s->Id), s);
    EXPECT_EQ(site.StackById(""), nullptr);
    TSiteGroup* g = site.AddGroup("G");
    site.SetPortGroup(s->Id, P5, g);
    EXPECT_EQ(site.GroupById(g->Id), g);
    EXPECT_EQ(site.GroupById("x"), nullptr);
    EXPECT_EQ(site.GroupOf(s->Id, P5), g);
    EXPECT_EQ(site.ConfiguredGroupOf(s->Id, P5), nullptr); // not configured
    g->Untagged = 10;
    EXPECT_EQ(site.ConfiguredGroupOf(s->Id, P5), g);
    EXPECT_EQ(site.GroupOf(s->Id, P6), nullptr);
}

// Builds a pending port change field by field, so each expected list fits in one expression.
TPendingPort Pending(TPortKey port, bool hasVlans, int32_t untagged, bool hasName, const char* name) {
    TPendingPort p;
    p.Port = port;
    p.HasVlans = hasVlans;
    p.Untagged = untagged;
    p.HasName = hasName;
    p.Name = name;
    return p;
}

// Moving P5 from Other into the configured group Drucker also takes it out of Other, so a port
// sits in at most one group.
TEST(SiteModel, SetPortGroupDropsPendingVlanChangesOfAConfiguredGroup) {
    TSite site;
    TSiteStack* s = site.AddStack("S");
    TSiteGroup* other = site.AddGroup("Other");
    TSiteGroup* g = site.AddGroup("Drucker");
    g->Untagged = 20;
    site.SetPortGroup(s->Id, P5, other);
    s->PendingPorts = {Pending(P5, true, 10, false, ""), Pending(P6, true, 11, false, ""),
                       Pending(P5, true, 12, true, "Drucker 1"), Pending(P5, false, 0, true, "Alt")};

    site.SetPortGroup(s->Id, P5, g);
    EXPECT_EQ(site.GroupOf(s->Id, P5), g);
    EXPECT_TRUE(other->Members.empty());
    // Only P5's entries lose their VLAN part. An entry that only changed VLANs is removed; one
    // that also renames keeps its name with HasVlans cleared and its stored Untagged of 12 left as
    // it was. The P6 entry is untouched.
    const std::vector<TPendingPort> expected = {Pending(P6, true, 11, false, ""),
                                                Pending(P5, false, 12, true, "Drucker 1"),
                                                Pending(P5, false, 0, true, "Alt")};
    EXPECT_EQ(s->PendingPorts, expected);

    // Moving it in again changes nothing, even a new pending VLAN change stays.
    s->PendingPorts.push_back(Pending(P5, true, 30, false, ""));
    const auto before = s->PendingPorts;
    // Joining the group P5 is already in keeps the member count at one and keeps the newly pending
    // change, so the drop happens on a move into the group, not merely for being in it.
    site.SetPortGroup(s->Id, P5, g);
    EXPECT_EQ(s->PendingPorts, before);
    EXPECT_EQ(g->Members.size(), 1u);

    // Out of every group: pending changes are left alone.
    site.SetPortGroup(s->Id, P5, nullptr);
    EXPECT_EQ(site.GroupOf(s->Id, P5), nullptr);
    EXPECT_EQ(s->PendingPorts, before);
}

// The target group is unconfigured by default, so P5's pending VLAN change survives the move.
TEST(SiteModel, SetPortGroupOfAnUnconfiguredGroupKeepsPendingChanges) {
    TSite site;
    TSiteStack* s = site.AddStack("S");
    TSiteGroup* g = site.AddGroup("Lose");
    s->PendingPorts = {Pending(P5, true, 10, false, "")};
    site.SetPortGroup(s->Id, P5, g);
    EXPECT_EQ(s->PendingPorts.size(), 1u);
    // A stack id the site does not know is taken as a member without harm.
    g->Untagged = 5;
    // After the group is configured, a member on an unknown stack id is still appended, and the
    // real stack's pending list is untouched because the new member lies on "elsewhere".
    site.SetPortGroup("elsewhere", P5, g);
    EXPECT_EQ(g->Members.size(), 2u);
    EXPECT_EQ(s->PendingPorts.size(), 1u);
}

// Configured, a group holds its members' VLANs on every stack: their pending
// VLAN changes go there as when they join, pending names stay; the ports of
// no member and an unconfigured group keep theirs.
TEST(SiteModel, SetGroupVlansDropsPendingVlanChangesOfTheMembersOnEveryStack) {
    struct TCase {
        const char* Name;
        int32_t Untagged;
        bool Dropped;
    };
    // Identical setups are run twice: with Untagged 20 the group becomes configured and pending
    // VLAN changes are dropped, while with 0 it stays unconfigured and nothing is dropped.
    const TCase cases[] = {{"configured", 20, true}, {"left unconfigured", 0, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSite site;
        TSiteStack* a = site.AddStack("A");
        TSiteStack* b = site.AddStack("B");
        TSiteGroup* g = site.AddGroup("Lose");
        site.SetPortGroup(a->Id, P5, g);
        site.SetPortGroup(b->Id, P6, g);
        const std::vector<TPendingPort> pendingA = {Pending(P5, true, 10, false, ""),
                                                    Pending(P6, true, 11, false, "")};
        const std::vector<TPendingPort> pendingB = {Pending(P6, true, 12, true, "Kamera"),
                                                    Pending(P5, true, 13, false, "")};
        a->PendingPorts = pendingA;
        b->PendingPorts = pendingB;

        site.SetGroupVlans(g, c.Untagged, {30, 40});
        EXPECT_EQ(g->Untagged, c.Untagged);
        EXPECT_EQ(g->Tagged, (TVlanIds{30, 40}));
        if (c.Dropped) {
            // Membership is per pair of stack id and port. On A, P5 is a member and its VLAN-only
            // entry goes, while P6 is not a member there and stays. On B, P6's entry keeps its
            // name with HasVlans cleared, and P5 stays because it is a member only on A.
            EXPECT_EQ(a->PendingPorts, (std::vector<TPendingPort>{Pending(P6, true, 11, false, "")}));
            EXPECT_EQ(b->PendingPorts, (std::vector<TPendingPort>{Pending(P6, false, 12, true, "Kamera"),
                                                                  Pending(P5, true, 13, false, "")}));
        } else {
            EXPECT_EQ(a->PendingPorts, pendingA);
            EXPECT_EQ(b->PendingPorts, pendingB);
        }
    }
}

// Removal matches stack ids exactly, so "S1" survives, and every group loses every "s1" member in
// one call, whatever its port.
TEST(SiteModel, RemoveStackMembers) {
    TSite site;
    TSiteGroup* a = site.AddGroup("A");
    TSiteGroup* b = site.AddGroup("B");
    a->Members = {{"s1", P5}, {"s2", P5}, {"s1", P6}};
    b->Members = {{"s1", P7}, {"S1", P7}};
    site.RemoveStackMembers("s1");
    EXPECT_EQ(a->Members, (std::vector<TGroupMember>{{"s2", P5}}));
    EXPECT_EQ(b->Members, (std::vector<TGroupMember>{{"S1", P7}}));
}

// RenewIds gives the site, its groups and its stacks new ids and rewrites each member's stack id
// to the new id of the stack that held the old one. The P6 member therefore follows s3, and a
// member whose stack is unknown keeps "gone".
TEST(SiteModel, RenewIdsKeepsMembersOnTheirStacks) {
    TSite site;
    TSiteStack* s1 = site.AddStack("1");
    TSiteStack* s2 = site.AddStack("2");
    TSiteStack* s3 = site.AddStack("3");
    s3->Id = s2->Id; // two stacks with one id: the later one wins the members
    TSiteGroup* g = site.AddGroup("G");
    const std::string oldSite = site.Id, oldGroup = g->Id, old1 = s1->Id, old2 = s2->Id;
    g->Members = {{old1, P5}, {old2, P6}, {"gone", P7}};
    site.RenewIds();
    EXPECT_NE(site.Id, oldSite);
    EXPECT_NE(g->Id, oldGroup);
    EXPECT_NE(s1->Id, old1);
    EXPECT_NE(s2->Id, old2);
    EXPECT_NE(s2->Id, s3->Id);
    EXPECT_EQ(g->Members, (std::vector<TGroupMember>{{s1->Id, P5}, {s3->Id, P6}, {"gone", P7}}));
}

// Reduces a comparison result to -1, 0 or 1, so the cases check only the order and not the
// magnitude.
int Sign(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

TEST(SiteModel, NaturalCompare) {
    struct TCase {
        const char* A;
        const char* B;
        int Expected; // sign
    };
    // Digit runs compare by value with leading zeros ignored, so "a7" equals "a007" and "10" sorts
    // above "9a". Letters a-z fold to upper case, which is why "a_b" sorts above "aB", and a
    // shorter prefix sorts first.
    const TCase cases[] = {
        {"Stack 2", "Stack 10", -1},
        {"a7", "a007", 0},
        {"abc", "ABC", 0},
        {"ab", "abc", -1},
        {"", "", 0},
        {"", "a", -1},
        {"a_b", "aB", 1}, // underscore sorts above the upper-case letters
        {"Standort 2", "Standort 10", -1},
        {"x9y", "x10a", -1},
        {"10", "9a", 1},
        // Digit runs are valued by their first 18 digits; the rest of the
        // run is passed over and the comparison goes on behind it.
        {"n12345678901234567801", "n12345678901234567899", 0},
        {"n12345678901234567801x", "n12345678901234567899y", -1},
        {"n123456789012345678", "n123456789012345679", -1},
        {"Zürich", "Zurich", 1},                  // ü is above every ASCII letter
        {"zürich", "ZÜRICH", 1},                  // no case folding beyond a-z
        {"\xF0\x9F\x98\x80", "\xEF\xBF\xBD", -1}, // UTF-16: a surrogate sorts below U+FFFD
        {"\xF0\x9F\x98\x80", "\xE4\xB8\x80", 1},  // ...and above U+4E00
    };
    // Each case is checked in both directions, so a reversed call must give the opposite sign.
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.A) + " <> " + c.B);
        EXPECT_EQ(Sign(NaturalCompare(c.A, c.B)), c.Expected);
        EXPECT_EQ(Sign(NaturalCompare(c.B, c.A)), -c.Expected);
    }
    // Where letters differ, the result is the difference of the upper-cased characters, not just a
    // sign: "a" against "b" gives 'A' - 'B', which is -1.
    EXPECT_EQ(NaturalCompare("a", "b"), 'A' - 'B');
}

} // namespace
} // namespace sylvenet
