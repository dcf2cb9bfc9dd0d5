/*
 * Tests ParsePortStatus, which turns the rows of an interface brief table into a map keyed by
 * port. Each row holds the link, state, duplex, speed and trunk columns, with missing ones left
 * empty. The row helpers IsUp, IsDisabled, IsError and SpeedText read those fields.
 * ApplyPortStatus merges a new table into a parsed configuration's state.
 */
#include "engine/Core.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

using namespace sylvenet;
using namespace sylvenet::test;

// Link words match in any letter case, "Disable" and "DISABLED" both count as disabled, and
// "Err-DIS" counts as an error. SpeedText is empty when the speed is "None" or missing, is the
// speed alone at full duplex and adds "Half" at half duplex. Columns past the fifth are ignored,
// and tabs separate like blanks.
TEST(PortStatus, RowTable) {
    struct C {
        const char* line;
        TPortStatus row;
        bool up, disabled, error;
        const char* speed;
    } cases[] = {
        {"1/1/1 Up Forward Full 1G None No 1 0 748e.a834.1a2b Drucker", {"Up", "Forward", "Full", "1G", "None"}, true,
         false, false, "1G"},
        {"1/1/2 Up Forward Half 100M None No", {"Up", "Forward", "Half", "100M", "None"}, true, false, false,
         "100M Half"},
        {"1/1/3 Down None None None None", {"Down", "None", "None", "None", "None"}, false, false, false, ""},
        {"1/1/4 Disable None None None None", {"Disable", "None", "None", "None", "None"}, false, true, false, ""},
        {"1/1/4 DISABLED", {"DISABLED", "", "", "", ""}, false, true, false, ""},
        {"1/1/5 Err-DIS None None None None", {"Err-DIS", "None", "None", "None", "None"}, false, false, true, ""},
        {"1/1/6 Up", {"Up", "", "", "", ""}, true, false, false, ""},
        {"1/1/7 up Forward None None None", {"up", "Forward", "None", "None", "None"}, true, false, false, ""},
        {"  1/1/8\tUp\tForward  Full 10G", {"Up", "Forward", "Full", "10G", ""}, true, false, false, "10G"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto map = ParsePortStatus(c.line);
        ASSERT_EQ(map.size(), 1u);
        const TPortStatus& r = map.begin()->second;
        EXPECT_EQ(r, c.row);
        EXPECT_EQ(r.IsUp(), c.up);
        EXPECT_EQ(r.IsDisabled(), c.disabled);
        EXPECT_EQ(r.IsError(), c.error);
        EXPECT_EQ(r.SpeedText(), c.speed);
    }
}

TEST(PortStatus, LinesThatAreNotPortRows) {
    // Header lines, port 1/1/0, the "mgmt1" name, a port glued to its link word and empty lines
    // give no row, and CRLF endings are accepted. Two rows for 1/1/1 overwrite one another.
    auto map = ParsePortStatus("Port Link State\r\n1/1/0 Up Forward\r\nmgmt1 Up\r\n1/1/1Up\r\n\r\n1/1/1 Down\r\n1/1/1 Up x\r\n");
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(P(1, 1, 1)).Link, "Up"); // the later row wins
    EXPECT_TRUE(ParsePortStatus("").empty());
}

// Rows for ports in a new table replace the old ones, and ports the new table lacks keep their
// rows, so an empty table leaves both. Each reported port is also added to KnownPorts.
TEST(PortStatus, ApplyKeepsRowsTheNewTableLacks) {
    auto s = ParseRunningConfig("");
    ApplyPortStatus(*s, "1/1/9 Up Forward Full 1G\n1/1/1 Down\n");
    ApplyPortStatus(*s, "1/1/1 Up Forward Full 10G\n");
    EXPECT_TRUE(s->PortStatus.at(P(1, 1, 9)).IsUp());
    EXPECT_EQ(s->PortStatus.at(P(1, 1, 1)).Speed, "10G");
    EXPECT_TRUE(s->KnownPorts.Has(P(1, 1, 9)));
    ApplyPortStatus(*s, "");
    EXPECT_EQ(s->PortStatus.size(), 2u);
}

// The project's own table of a two-unit stack: a leading empty line, padded
// rows, LAG members with their group in the Trunk column, "lg" and "mgmt1"
// rows and a second header for the virtual interfaces.
TEST(PortStatus, StackFixture) {
    const TPortStatusMap map = ParsePortStatus(FixtureText("stack-interfaces-brief.txt"));
    EXPECT_EQ(map.size(), 64u); // 24 + 8 ports on each unit; no lg, mgmt or ve row
    for (const auto& [key, row] : map) EXPECT_NE(UnitOf(key), 0);
    EXPECT_TRUE(map.at(P(1, 1, 1)).IsUp());
    EXPECT_EQ(map.at(P(1, 1, 2)).SpeedText(), "100M");
    EXPECT_EQ(map.at(P(1, 1, 4)).SpeedText(), "100M Half");
    EXPECT_TRUE(map.at(P(1, 1, 5)).IsDisabled());
    EXPECT_TRUE(map.at(P(1, 1, 10)).IsError());
    EXPECT_FALSE(map.at(P(1, 1, 3)).IsUp());
    // Trunk holds the group number column as text, "None" for ports outside any group.
    EXPECT_EQ(map.at(P(1, 1, 23)).Trunk, "7");
    EXPECT_EQ(map.at(P(2, 2, 5)).Trunk, "3");
    EXPECT_EQ(map.at(P(2, 1, 2)).State, "Blocked");
    EXPECT_EQ(map.at(P(2, 1, 6)).SpeedText(), "10M");
    EXPECT_FALSE(map.at(P(2, 1, 24)).IsUp()); // padded with blanks
    EXPECT_EQ(map.at(P(2, 1, 24)).Trunk, "None");
}

// Two recorded tables from other stacks; the loop over the first shows a management row never
// yields a key with unit 0.
TEST(PortStatus, RealTables) {
    SYLVENET_NEED_REAL_OUTPUTS();
    auto ruckus = ParsePortStatus(RealOutput("show_interfaces_brief__networktocode_ntc-templates__ruckus-2unit-stack-mgmt1.txt"));
    EXPECT_TRUE(ruckus.at(P(1, 1, 1)).IsUp());
    EXPECT_EQ(ruckus.at(P(1, 1, 1)).SpeedText(), "1G");
    EXPECT_FALSE(ruckus.at(P(2, 1, 36)).IsUp());
    EXPECT_EQ(ruckus.at(P(2, 1, 36)).Trunk, "None");
    for (const auto& [key, row] : ruckus) EXPECT_NE(UnitOf(key), 0); // the mgmt1 row is no port

    auto brocade =
        ParsePortStatus(RealOutput("show_interfaces_brief__networktocode_ntc-templates__brocade-2unit-disable-state.txt"));
    EXPECT_TRUE(brocade.at(P(1, 1, 1)).IsDisabled());
    EXPECT_EQ(brocade.at(P(1, 1, 4)).SpeedText(), "10M Half");
    EXPECT_EQ(brocade.at(P(1, 1, 3)).SpeedText(), ""); // "Up Forward None None"
}
