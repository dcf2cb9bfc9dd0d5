/*
 * Tests the port and VLAN list codecs. ParsePort and PortToStr convert between key numbers and
 * "unit/module/port" or "lagN" text, and ParsePortList and PortsToText do the same for lists with
 * ranges. PortsToCliChunks packs keys into command fragments, while ParseVlanList, MergeVlanLists
 * and VlanListText handle VLAN ids. Failures are compared by message through ErrorOf on the thrown
 * error.
 */
#include "engine/Core.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <random>

using namespace sylvenet;
using namespace sylvenet::test;

// The expectations show the key layout. A physical port is unit*1000000 + module*1000 + port, so
// 2/3/48 is 2003048 and its ModuleKey is 2003. Group keys have unit 0 and all share ModuleKey -1,
// so every group counts as one module.
TEST(PortKey, DerivedValues) {
    EXPECT_FALSE(IsLag(P(12, 3, 48)));
    EXPECT_TRUE(IsLag(Lag(0)));
    EXPECT_EQ(UnitOf(P(12, 3, 48)), 12);
    EXPECT_EQ(UnitOf(Lag(7)), 0);
    EXPECT_EQ(ModuleKey(P(2, 3, 48)), 2003);
    EXPECT_EQ(ModuleKey(Lag(7)), -1);
    EXPECT_EQ(ModuleKey(Lag(1)), ModuleKey(Lag(9999)));
}

struct ParsePortCase {
    const char* input;
    TPortKey key;       // when error is empty
    const char* error;  // expected message, "" for success
};

// Each part of a physical port runs 1 to 999 and groups run 0 to 9999. A zero part gets the short
// message without an example, while any other bad text, including a part of 1000, gets the long
// one. Surrounding white space is trimmed, "lag" may have any letter case and a blank before the
// number, and only ASCII digits count.
TEST(PortKey, ParsePortTable) {
    const ParsePortCase cases[] = {
        {"1/1/5", 1001005, ""},
        {"  LAG 7\t", Lag(7), ""},
        {"lag0", LagBase, ""},
        {"Lag9999", Lag(9999), ""},
        {"999/999/999", P(999, 999, 999), ""},
        {"1/1/0", 0, "Ungültiger Port: \"1/1/0\""},
        {" 0/1/1 ", 0, "Ungültiger Port: \"0/1/1\""},
        {"1/1/1000", 0, "Ungültiger Port: \"1/1/1000\" (erwartet z.B. 1/1/5 oder lag1)"},
        {"ethe 1/1/1", 0, "Ungültiger Port: \"ethe 1/1/1\" (erwartet z.B. 1/1/5 oder lag1)"},
        {"lag10000", 0, "Ungültiger Port: \"lag10000\" (erwartet z.B. 1/1/5 oder lag1)"},
        {"1/1", 0, "Ungültiger Port: \"1/1\" (erwartet z.B. 1/1/5 oder lag1)"},
        {"1/1/5x", 0, "Ungültiger Port: \"1/1/5x\" (erwartet z.B. 1/1/5 oder lag1)"},
        {"", 0, "Ungültiger Port: \"\" (erwartet z.B. 1/1/5 oder lag1)"},
        {"١/1/1", 0, "Ungültiger Port: \"١/1/1\" (erwartet z.B. 1/1/5 oder lag1)"}, // no Unicode digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // An empty error string marks a success case; *c.error tests only its first character.
        if (*c.error) {
            EXPECT_EQ(ErrorOf([&] { ParsePort(c.input); }), c.error);
        } else {
            EXPECT_EQ(ParsePort(c.input), c.key);
        }
    }
}

TEST(PortKey, PortToStr) {
    EXPECT_EQ(PortToStr(2003048), "2/3/48");
    EXPECT_EQ(PortToStr(Lag(12)), "lag12");
    EXPECT_EQ(PortToStr(LagBase), "lag0");
}

struct ListCase {
    const char* input;
    std::vector<TPortKey> keys;
    const char* error;
};

// Commas, semicolons and white space all separate, empty input gives no ports, and duplicates and
// input order are kept. A range end is either a bare number or a full port of the same kind,
// though "LAG 3" with a blank is refused as an end. Ranges must ascend and stay in one unit and
// module. A number too large to read voids the whole input, but a group end past 9999 is reported
// as that single port.
TEST(PortList, ParsePortListTable) {
    std::vector<TPortKey> ports1to24;
    for (int i = 1; i <= 24; ++i) ports1to24.push_back(P(1, 1, i));
    const ListCase cases[] = {
        {"", {}, ""},
        {" ,;\t ", {}, ""},
        {"1/1/1-24", ports1to24, ""},
        {"1/1/1-1/1/3; 2/1/1", {P(1, 1, 1), P(1, 1, 2), P(1, 1, 3), P(2, 1, 1)}, ""},
        {"lag1-3", {Lag(1), Lag(2), Lag(3)}, ""},
        {"lag1-lag3", {Lag(1), Lag(2), Lag(3)}, ""},
        {"lag1-LAG 3", {}, "Ungültige Portangabe \"lag1-LAG 3\""},
        {"1/1/1, 1/1/1", {P(1, 1, 1), P(1, 1, 1)}, ""},
        {"2/1/3 1/1/1", {P(2, 1, 3), P(1, 1, 1)}, ""},
        {"1/1/5-3", {}, "Bereich \"1/1/5-3\" ist rückwärts angegeben"},
        {"1/1/1-0", {}, "Bereich \"1/1/1-0\" ist rückwärts angegeben"},
        {"lag3-1", {}, "Bereich \"lag3-1\" ist rückwärts angegeben"},
        {"1/1/1-1000", {}, "Bereich \"1/1/1-1000\" muss innerhalb derselben Unit/Modul liegen"},
        {"1/1/1-2/1/3", {}, "Bereich \"1/1/1-2/1/3\" muss innerhalb derselben Unit/Modul liegen"},
        {"1/1/1-lag3", {}, "Ungültige Portangabe \"1/1/1-lag3\""},
        {"1/1/1-x", {}, "Ungültige Portangabe \"1/1/1-x\""},
        {"1/1/2, 1/1/1-99999999999", {}, "Ungültige Portangabe \"1/1/2, 1/1/1-99999999999\""},
        {"lag1-x", {}, "Ungültige Portangabe \"lag1-x\""},
        // A group range may not run past the highest group number.
        {"lag1-2000000000", {}, "Ungültiger Port: \"lag2000000000\" (erwartet z.B. 1/1/5 oder lag1)"},
        {"lag9998-10000", {}, "Ungültiger Port: \"lag10000\" (erwartet z.B. 1/1/5 oder lag1)"},
        {"1/1/0-3", {}, "Ungültiger Port: \"1/1/0\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        if (*c.error) {
            EXPECT_EQ(ErrorOf([&] { ParsePortList(c.input); }), c.error);
        } else {
            EXPECT_EQ(ParsePortList(c.input), c.keys);
        }
    }
}

// PortsToText sorts, merges consecutive ports of one module into "a-b" and keeps duplicates apart.
// It writes physical ports before groups, so lag3, lag1, lag2 and 2/1/1 give "2/1/1, lag1-3".
TEST(PortList, PortsToTextTable) {
    struct C {
        std::vector<TPortKey> keys;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{P(1, 1, 3), P(1, 1, 1), P(1, 1, 2), P(1, 2, 1)}, "1/1/1-3, 1/2/1"},
        {{P(1, 1, 48), P(1, 2, 1)}, "1/1/48, 1/2/1"},
        {{P(1, 1, 1), P(1, 1, 1)}, "1/1/1, 1/1/1"},
        {{Lag(3), Lag(1), Lag(2), P(2, 1, 1)}, "2/1/1, lag1-3"},
        {{P(1, 1, 999), P(1, 2, 0 + 1)}, "1/1/999, 1/2/1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PortsToText(c.keys), c.text);
    }
}

// Whatever set of ports the user had, writing it out and reading it back must
// give the same ports: runs that touch a module border or the groups must not
// be merged.
TEST(PortList, TextRoundTripAcrossModulesAndGroups) {
    // A fixed seed makes a failing round reproducible; each pool key is taken with a chance of
    // about one in three. The pool puts 1/1/999 beside 1/2/1 and includes groups 0 to 12 and 9999,
    // so module borders and both ends of the group range are crossed.
    std::mt19937 rng(12345);
    const std::vector<TPortKey> pool = [] {
        std::vector<TPortKey> v;
        for (int u = 1; u <= 3; ++u)
            for (int s = 1; s <= 3; ++s)
                for (int p = 1; p <= 12; ++p) v.push_back(P(u, s, p));
        v.push_back(P(1, 1, 999));
        v.push_back(P(1, 2, 1));
        for (int n = 0; n <= 12; ++n) v.push_back(Lag(n));
        v.push_back(Lag(9999));
        return v;
    }();
    for (int round = 0; round < 300; ++round) {
        std::set<TPortKey> chosen;
        for (TPortKey k : pool)
            if (rng() % 3 == 0) chosen.insert(k);
        // Taking the keys from a std::set makes them sorted and unique, the form ParsePortList
        // must return for PortsToText's output.
        std::vector<TPortKey> keys(chosen.begin(), chosen.end());
        std::string text = PortsToText(keys);
        SCOPED_TRACE(text);
        EXPECT_EQ(ParsePortList(text), keys);
    }
}

// The second argument limits the runs per chunk. Three runs of ports fill the first chunk, and the
// groups start a chunk of their own. A run of one port prints without "to".
TEST(PortList, CliChunks) {
    std::vector<TPortKey> keys = {P(1, 1, 1), P(1, 1, 2), P(1, 1, 3), P(1, 1, 4), P(1, 1, 6),
                                  P(1, 1, 8), P(1, 1, 9), Lag(2),     Lag(3)};
    EXPECT_EQ(PortsToCliChunks(keys, 3),
              (TStringList{"ethe 1/1/1 to 1/1/4 ethe 1/1/6 ethe 1/1/8 to 1/1/9", "lag 2 to 3"}));
    EXPECT_EQ(PortsToCliChunks({}, 3), TStringList{});
    EXPECT_EQ(PortsToCliChunks({Lag(5)}, 3), TStringList{"lag 5"});
    EXPECT_EQ(PortRangeCli(P(1, 1, 48), P(1, 1, 48)), "ethe 1/1/48");
    // Runs end at module borders even when the keys would continue.
    EXPECT_EQ(PortsToCliChunks({P(1, 1, 999), P(1, 2, 1)}, 1), (TStringList{"ethe 1/1/999", "ethe 1/2/1"}));
}

struct VlanCase {
    const char* input;
    TVlanIds ids;
    const char* error;
};

// Commas, blanks, tabs and "+" separate ids, "-" alone means none, and results are sorted without
// duplicates. Ids outside 1 to 4095 or a reversed range get the "(1-4095)" message naming that
// item. Malformed text, numbers too large to read and semicolons get the list message quoting the
// whole input.
TEST(VlanList, ParseVlanListTable) {
    const VlanCase cases[] = {
        {"10,20-22 30+31", {10, 20, 21, 22, 30, 31}, ""},
        {"-", {}, ""},
        {"", {}, ""},
        {"5,5,4-6", {4, 5, 6}, ""},
        {"4095\t1", {1, 4095}, ""},
        {"0", {}, "Ungültige VLAN-Angabe \"0\" (1-4095)"},
        {"1,4096", {}, "Ungültige VLAN-Angabe \"4096\" (1-4095)"},
        {"5-3", {}, "Ungültige VLAN-Angabe \"5-3\" (1-4095)"},
        {"10-", {}, "Ungültige VLAN-Liste \"10-\""},
        {"a", {}, "Ungültige VLAN-Liste \"a\""},
        {"1, 99999999999", {}, "Ungültige VLAN-Liste \"1, 99999999999\""},
        {"1;2", {}, "Ungültige VLAN-Liste \"1;2\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        if (*c.error) {
            EXPECT_EQ(ErrorOf([&] { ParseVlanList(c.input); }), c.error);
        } else {
            EXPECT_EQ(ParseVlanList(c.input), c.ids);
        }
    }
}

// Ids present in both lists appear once, while an empty second list returns the first with its
// duplicates. VlanListText writes ids in the given order without sorting and only folds runs of
// three or more into "a-b", so {1, 2} stays "1 2".
TEST(VlanList, MergeAndText) {
    EXPECT_EQ(MergeVlanLists({30, 10}, {20, 10}), (TVlanIds{10, 20, 30}));
    EXPECT_EQ(MergeVlanLists({10, 10}, {}), (TVlanIds{10, 10}));
    EXPECT_EQ(VlanListText({1, 2, 3, 5, 6, 8}), "1-3 5 6 8");
    EXPECT_EQ(VlanListText({1, 2}), "1 2");
    EXPECT_EQ(VlanListText({5, 3, 4}), "5 3 4");
    EXPECT_EQ(VlanListText({}), "");
    // What the list text shows must read back as the same ids.
    TVlanIds ids = {1, 2, 3, 7, 9, 10, 100, 101, 102, 103, 4095};
    // Any text VlanListText produces must parse back to the same ids, here including runs, single
    // ids and the top id 4095.
    EXPECT_EQ(ParseVlanList(VlanListText(ids)), ids);
}
