/*
 * Checks how switch configuration text is parsed into a state object, and how that state answers
 * questions about VLANs, port membership and port names. ParseRunningConfig builds the state, and
 * the tests query it through VlanName, UntaggedOf, TaggedOf, PortVlans, the member lists and
 * AllPorts. Refused input is checked by the exact message that ErrorOf catches. ParseMemberPorts
 * is tested on its own. ApplyPortStatus runs only after parsing and adds link status and known
 * ports to the same state.
 */
#include "engine/Core.h"
#include "tests/support/TestUtil.h"
#include "engine/Text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace sylvenet;
using namespace sylvenet::test;

TEST(RunningConfig, VlanLinesAndNames) {
    // A quoted name may contain blanks and non-ASCII text. A name ends before "by port", and
    // trailing blanks after "by port" are dropped.
    auto s = ParseRunningConfig("vlan 20 name \"Büro Netz\" by port\n"
                                "vlan 30 by port\n"
                                "vlan 40 name A by port\n"
                                "!\n"
                                "vlan 40\n"
                                "vlan 50 name \"Say \"\"hi\"\" there\" by port   \n"
                                "vlan 60 name Plain Words\n");
    EXPECT_EQ(s->VlanName(20), "Büro Netz");
    ASSERT_TRUE(s->Vlans.count(30));
    EXPECT_EQ(s->VlanName(30), "");
    EXPECT_EQ(s->VlanName(40), "A"); // a later bare line keeps the name
    // Inside quotes a doubled quote stands for one: "Say ""hi"" there" gives Say "hi" there.
    EXPECT_EQ(s->VlanName(50), "Say \"hi\" there");
    // Without quotes and without "by port", the name runs to the end of the line, blanks included.
    EXPECT_EQ(s->VlanName(60), "Plain Words");
    EXPECT_EQ(s->VlanName(99), "");
    // VlanIds lists the default VLAN 1 although no line declares it.
    EXPECT_EQ(s->VlanIds(), (TVlanIds{1, 20, 30, 40, 50, 60}));
}

TEST(RunningConfig, MembersAndDefaultVlan) {
    auto s = ParseRunningConfig("default-vlan-id 99\n"
                                "vlan 10 by port\n"
                                " untagged ethe 1/1/1 to 1/1/3\n"
                                "\n" // a blank line keeps the block open
                                " tagged ethe 1/1/5 lag 2\n"
                                "vlan 99 by port\n"
                                " untagged ethe 1/1/9\n"
                                "interface ethernet 1/1/7\n"
                                " port-name Drucker 2\n");
    EXPECT_EQ(s->DefaultVlan, 99);
    EXPECT_EQ(s->VlanIds(), (TVlanIds{10, 99}));
    EXPECT_EQ(s->UntaggedOf(P(1, 1, 2)), 10);
    // 1/1/5 is only tagged in VLAN 10, so its untagged VLAN falls back to the default 99 set by
    // default-vlan-id.
    EXPECT_EQ(s->UntaggedOf(P(1, 1, 5)), 99);
    EXPECT_EQ(s->UntaggedOf(P(1, 1, 9)), 99); // listed in the default VLAN's block only
    EXPECT_EQ(s->TaggedOf(Lag(2)), (TVlanIds{10}));
    EXPECT_EQ(s->TaggedMembers(10), (TPortKeys{P(1, 1, 5), Lag(2)}));
    EXPECT_EQ(s->TaggedMembers(77), TPortKeys{});
    EXPECT_EQ(s->PortName(P(1, 1, 7)), "Drucker 2");
    // AllPorts takes every port named anywhere, including the interface-only 1/1/7. Ethernet ports
    // come first in unit/module/port order, then LAGs.
    EXPECT_EQ(s->AllPorts(),
              (TPortKeys{P(1, 1, 1), P(1, 1, 2), P(1, 1, 3), P(1, 1, 5), P(1, 1, 7), P(1, 1, 9), Lag(2)}));
    EXPECT_EQ(s->UntaggedMembers(10), (TPortKeys{P(1, 1, 1), P(1, 1, 2), P(1, 1, 3)}));
    // The default VLAN's untagged members are all ports without another untagged VLAN: the
    // tagged-only 1/1/5 and Lag(2), the interface-only 1/1/7, and the listed 1/1/9.
    EXPECT_EQ(s->UntaggedMembers(99), (TPortKeys{P(1, 1, 5), P(1, 1, 7), P(1, 1, 9), Lag(2)}));
}

// PortVlans answers for all ports at once what UntaggedOf and TaggedOf answer
// one port at a time: the lowest untagged VLAN other than the default, the
// default VLAN otherwise, tagged VLANs ascending, tagged in the default VLAN.
TEST(RunningConfig, PortVlansAnswersAsUntaggedOfAndTaggedOf) {
    // Blocks come out of numeric order on purpose. 1/1/1 is untagged in 40 and 10, and 1/1/4 is
    // tagged in 40, 10 and 20.
    auto s = ParseRunningConfig("default-vlan-id 99\n"
                                "vlan 40 by port\n untagged ethe 1/1/1\n tagged ethe 1/1/2 to 1/1/4 lag 3\n"
                                "vlan 10 by port\n untagged ethe 1/1/1 to 1/1/2\n tagged ethe 1/1/4\n"
                                "vlan 99 by port\n untagged ethe 1/1/5 to 1/1/6\n tagged ethe 1/1/3\n"
                                "vlan 1 by port\n untagged ethe 1/1/7\n tagged ethe 1/1/6\n"
                                "vlan 20 by port\n tagged ethe 1/1/4 lag 3\n"
                                "interface ethernet 1/1/9\n port-name Drucker\n");
    const auto all = s->PortVlans();
    EXPECT_EQ(all.at(P(1, 1, 1)).Untagged, 10);
    // The tagged VLANs come back in ascending order whatever order the blocks had.
    EXPECT_EQ(all.at(P(1, 1, 4)).Tagged, (TVlanIds{10, 20, 40}));
    // VLAN 1 is not the default here (99), so untagged membership in VLAN 1 counts like any other
    // VLAN.
    EXPECT_EQ(all.at(P(1, 1, 7)).Untagged, 1);
    // A port that only carries a port-name has no entry. The loop below treats a missing entry as
    // the default VLAN with no tagged VLANs.
    EXPECT_EQ(all.count(P(1, 1, 9)), 0u);
    for (TPortKey port : s->AllPorts()) {
        auto it = all.find(port);
        const int32_t untagged = it == all.end() ? s->DefaultVlan : it->second.Untagged;
        const TVlanIds tagged = it == all.end() ? TVlanIds{} : it->second.Tagged;
        EXPECT_EQ(untagged, s->UntaggedOf(port)) << PortToStr(port);
        EXPECT_EQ(tagged, s->TaggedOf(port)) << PortToStr(port);
    }
}

TEST(RunningConfig, UntaggedInSeveralVlansGivesTheLowest) {
    auto s = ParseRunningConfig("vlan 30 by port\n untagged ethe 1/1/1\nvlan 20 by port\n untagged ethe 1/1/1\n");
    // The lowest VLAN wins even though VLAN 30 came first. The port is then a member of VLAN 20
    // only.
    EXPECT_EQ(s->UntaggedOf(P(1, 1, 1)), 20);
    EXPECT_EQ(s->UntaggedMembers(20), TPortKeys{P(1, 1, 1)});
    EXPECT_EQ(s->UntaggedMembers(30), TPortKeys{});
}

// One row of the block table: the config text to parse and what port 1/1/1 should show afterwards.
struct BlockCase {
    const char* name;
    const char* config;
    // what port 1/1/1 ends up with
    int untagged;
    const char* portName;
};

// Which lines close a block decides where the indented lines after them go.
TEST(RunningConfig, BlockClosingTable) {
    // An expected untagged value of 1 means the indented member line landed outside any VLAN
    // block, so the port kept the default VLAN.
    const BlockCase cases[] = {
        {"bang closes", "vlan 10 by port\n!\n untagged ethe 1/1/1\n", 1, ""},
        {"tab-indented line closes", "vlan 10 by port\n\tfoo\n untagged ethe 1/1/1\n", 1, ""},
        {"blank keeps", "vlan 10 by port\n   \n untagged ethe 1/1/1\n", 10, ""},
        {"CRLF", "vlan 10 by port\r\n untagged ethe 1/1/1\r\n!\r\ninterface ethernet 1/1/1\r\n port-name A B\r\n", 10,
         "A B"},
        {"interface ve is not an interface block", "interface ve 10\n port-name X\n", 1, ""},
        {"bad interface port ignored", "interface ethernet 1/1/0\n port-name X\n", 1, ""},
        {"unit block takes only module lines", "stack unit 1\n untagged ethe 1/1/1\n", 1, ""},
        {"quoted port name", "interface ethernet 1/1/1\n port-name \"FO-1\"\n", 1, "FO-1"},
        {"vlan block after interface", "interface ethernet 1/1/1\n port-name X\nvlan 7 by port\n untagged ethe 1/1/1\n", 7,
         "X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row parses its own text, so no state is carried over from one row to the next.
        auto s = ParseRunningConfig(c.config);
        EXPECT_EQ(s->UntaggedOf(P(1, 1, 1)), c.untagged);
        EXPECT_EQ(s->PortName(P(1, 1, 1)), c.portName);
    }
}

// Vertical tabs, form feeds and Unicode line separators inside a line are
// part of it: the VLAN and the port name must not be lost over them.
TEST(RunningConfig, OnlyLineFeedsEndLines) {
    // Only "\n" ends a line. Vertical tab, form feed, U+2028 and U+2029 stay inside the name text.
    auto s = ParseRunningConfig("vlan 20 name A\vB\u2028C by port\n"
                                " untagged ethe 1/1/1\n"
                                "interface ethernet 1/1/1\n"
                                " port-name Raum\f1\u2029\n");
    EXPECT_EQ(s->VlanName(20), "A\vB\u2028C");
    EXPECT_EQ(s->UntaggedOf(P(1, 1, 1)), 20);
    EXPECT_EQ(s->PortName(P(1, 1, 1)), "Raum\f1\u2029");
}

TEST(RunningConfig, UnitModels) {
    auto s = ParseRunningConfig("stack unit 2\n"
                                "  module 1 icx7150-48p-4x1g-poe-port-management-module\n"
                                "  module 2 icx7150-2-copper-port-2g-module\n"
                                "stack unit 3\n"
                                "  priority 128\n");
    // The model comes from the unit's module lines, upper-cased and cut short.
    EXPECT_EQ(s->UnitModels.at(2), "ICX7150-48P");
    // A unit block with no module line still gets an entry, with an empty model.
    EXPECT_EQ(s->UnitModels.at(3), "");
}

TEST(RunningConfig, EmptyText) {
    auto s = ParseRunningConfig("");
    // With no text at all, the default VLAN is 1 and Vlans is empty, yet VlanIds still reports
    // {1}.
    EXPECT_EQ(s->DefaultVlan, 1);
    EXPECT_TRUE(s->Vlans.empty());
    EXPECT_EQ(s->VlanIds(), TVlanIds{1});
    EXPECT_TRUE(s->AllPorts().empty());
}

TEST(MemberPorts, Table) {
    struct C {
        const char* text;
        TPortKeys keys;
    } cases[] = {
        {"ethe 1/1/1 to 1/1/4", {P(1, 1, 1), P(1, 1, 2), P(1, 1, 3), P(1, 1, 4)}},
        {"ethe 1/1/5 to 1/1/3", {}},
        {"ethe 1/1/1 to", {P(1, 1, 1)}},
        {"lag 1 to 3", {Lag(1), Lag(2), Lag(3)}},
        {"ethernet 1/1/2 foo eth 2/1/1 bar LAG 4", {P(1, 1, 2), P(2, 1, 1), Lag(4)}},
        {"ethe 1/1/15 ethe 1/2/4 lag 34", {P(1, 1, 15), P(1, 2, 4), Lag(34)}},
        {"ethe", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseMemberPorts(c.text), c.keys);
    }
}

// Ranges across modules or past the last group would add keys of ports that
// cannot exist (millions of them); they are refused instead.
TEST(MemberPorts, UnboundedRangesRefused) {
    // Start and end lie on different units, so the range is refused instead of expanded.
    EXPECT_EQ(ErrorOf([] { ParseMemberPorts("ethe 1/1/1 to 2/1/3"); }),
              "Bereich \"ethe 1/1/1 to 2/1/3\" muss innerhalb derselben Unit/Modul liegen");
    EXPECT_EQ(ErrorOf([] { ParseMemberPorts("lag 1 to 2000000"); }),
              "Bereich \"lag 1 to 2000000\" muss innerhalb derselben Unit/Modul liegen");
    // The message shows the range with single blanks, even though the line had two before "to".
    EXPECT_EQ(ErrorOf([] { ParseRunningConfig("vlan 10 by port\n untagged ethe 1/1/1  to 9/9/9\n"); }),
              "Bereich \"ethe 1/1/1 to 9/9/9\" muss innerhalb derselben Unit/Modul liegen");
    // A negative start would run up from far below the first group.
    EXPECT_EQ(ErrorOf([] { ParseMemberPorts("lag -2000000000 to 5"); }),
              "Bereich \"lag -2000000000 to 5\" muss innerhalb derselben Unit/Modul liegen");
    EXPECT_EQ(ErrorOf([] { ParseMemberPorts("lag -3 to 5"); }),
              "Bereich \"lag -3 to 5\" muss innerhalb derselben Unit/Modul liegen");
    // A short LAG range near the top is still accepted, so only the size or the sign of a range is
    // refused.
    EXPECT_EQ(ParseMemberPorts("lag 9998 to 9999"), (TPortKeys{Lag(9998), Lag(9999)}));
}

TEST(RunningConfig, ErrorsTable) {
    struct C {
        const char* config;
        const char* error;
    } cases[] = {
        {"vlan 10 by port\n untagged ethe 1/1/0\n", "Ungültiger Port: \"1/1/0\""},
        {"vlan 99999999999 by port\n", "Ungültige Zahl in der Konfiguration: \"vlan 99999999999 by port\""},
        {"default-vlan-id 4294967297\n", "Ungültige Zahl in der Konfiguration: \"default-vlan-id 4294967297\""},
        {"stack unit 99999999999  \n", "Ungültige Zahl in der Konfiguration: \"stack unit 99999999999\""},
        {"vlan 10 by port\n  tagged lag 99999999999\n",
         "Ungültige Zahl in der Konfiguration: \"tagged lag 99999999999\""},
        {"vlan 10 by port\n  tagged lag x\n", "Ungültige Zahl in der Konfiguration: \"tagged lag x\""},
    };
    // SCOPED_TRACE tags every failure with the config that caused it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        EXPECT_EQ(ErrorOf([&] { ParseRunningConfig(c.config); }), c.error);
    }
}

// The project's own two-unit stack: LAGs, VLAN names with and without quotes
// and one without a name, dual-mode ports, a quoted port name and one with
// blanks, and a virtual interface with a port name of its own.
TEST(RunningConfig, StackFixture) {
    auto s = ParseRunningConfig(FixtureText("stack-running-config.txt"));
    // Both units of the fixture report the same model.
    EXPECT_EQ(s->UnitModels, (std::map<int32_t, std::string>{{1, "ICX7250-24P"}, {2, "ICX7250-24P"}}));
    EXPECT_EQ(s->DefaultVlan, 1);
    EXPECT_EQ(s->VlanIds(), (std::vector<int32_t>{1, 110, 120, 130, 140, 150}));
    EXPECT_EQ(s->VlanName(1), "DEFAULT-VLAN");
    EXPECT_EQ(s->VlanName(110), "Verwaltung");
    EXPECT_EQ(s->VlanName(120), "Lager Nord");
    EXPECT_EQ(s->VlanName(130), "");
    EXPECT_EQ(s->VlanName(150), "WLAN Gaeste");
    EXPECT_EQ(s->TaggedMembers(110), (TPortKeys{P(1, 1, 7), P(1, 1, 11), P(1, 1, 12), P(2, 1, 7), Lag(3)}));
    EXPECT_EQ(s->TaggedMembers(120), (TPortKeys{P(1, 1, 7), Lag(3), Lag(7)}));
    EXPECT_EQ(s->UntaggedOf(P(1, 1, 4)), 120);
    EXPECT_EQ(s->UntaggedOf(P(2, 1, 8)), 130);
    EXPECT_EQ(s->UntaggedOf(P(1, 1, 11)), 1); // dual-mode: tagged only
    EXPECT_EQ(s->TaggedOf(P(1, 1, 11)), (TVlanIds{110, 150}));
    EXPECT_EQ(s->TaggedOf(P(1, 1, 7)), (TVlanIds{110, 120, 130, 140}));
    EXPECT_EQ(s->TaggedOf(Lag(3)), (TVlanIds{110, 120, 130, 140, 150}));
    EXPECT_EQ(s->PortName(P(1, 1, 1)), "Leitstand-PC");
    EXPECT_EQ(s->PortName(P(1, 1, 4)), "Rolltor-Sued"); // quoted in the file
    EXPECT_EQ(s->PortName(P(1, 1, 7)), "Verteiler Halle 7");
    EXPECT_EQ(s->PortName(Lag(3)), "Kern-Uplink");
    EXPECT_EQ(s->PortName(Lag(7)), "");
    // The virtual interface's port-name must not be stored under any port key.
    for (const auto& [key, name] : s->PortNames) EXPECT_NE(name, "Verwaltungsnetz") << PortToStr(key);

    // ApplyPortStatus works on the state already parsed. It fills PortStatus, and it adds to
    // KnownPorts ports that appear only in the status table.
    ApplyPortStatus(*s, FixtureText("stack-interfaces-brief.txt"));
    EXPECT_TRUE(s->PortStatus.at(P(1, 1, 11)).IsUp());
    EXPECT_TRUE(s->PortStatus.at(P(1, 1, 5)).IsDisabled());
    EXPECT_EQ(s->PortStatus.at(P(2, 2, 5)).Speed, "10G");
    // Ports no configuration line names are known from the status table.
    EXPECT_TRUE(s->KnownPorts.Has(P(2, 1, 24)));
    EXPECT_TRUE(s->KnownPorts.Has(P(1, 2, 8)));
}

TEST(RunningConfig, RealIcx7450DualModeLagConfig) {
    SYLVENET_NEED_REAL_OUTPUTS();
    auto s = ParseRunningConfig(RealOutput(
        "show_running-config__napalm-automation-community_napalm-ruckus-fastiron__icx7450-2unit-dualmode-lag-vrf_08061.txt"));
    EXPECT_EQ(s->VlanName(1), "DEFAULT-VLAN");
    EXPECT_EQ(s->VlanName(148), "TEST");
    EXPECT_EQ(s->TaggedMembers(148), (TPortKeys{P(1, 1, 15), P(1, 2, 4), Lag(34)}));
    // 1/1/13 is a dual-mode port here, and its untagged VLAN is 101 instead of the default.
    EXPECT_EQ(s->UntaggedOf(P(1, 1, 13)), 101);
    EXPECT_EQ(s->TaggedOf(P(1, 2, 4)), (TVlanIds{101, 148, 154}));
    EXPECT_EQ(s->PortName(P(1, 1, 1)), "SM-X9DBL4B-Z-1");
    EXPECT_EQ(s->PortName(P(2, 1, 14)), "FO-ICX725024-Z-2"); // quoted in the file
    EXPECT_EQ(s->PortName(Lag(31)), "SM-X10DRWIO14B-Z-1");
    // Port names are also kept for modules beyond 1 and 2, such as module 4.
    EXPECT_EQ(s->PortName(P(1, 4, 4)), "lag-x44");
    // "interface ve 148" carries a port-name too, which belongs to no port.
    for (const auto& [key, name] : s->PortNames) EXPECT_NE(name, "DNS-TEST");
    ApplyPortStatus(*s, RealOutput(
        "show_interfaces_brief__napalm-automation-community_napalm-ruckus-fastiron__icx7450-2unit_08061.txt"));
    EXPECT_TRUE(s->PortStatus.at(P(1, 1, 2)).IsUp());
    // SpeedText is checked here while the other ports check the raw Speed field.
    EXPECT_EQ(s->PortStatus.at(P(1, 1, 3)).SpeedText(), "100M");
    EXPECT_TRUE(s->PortStatus.at(P(1, 1, 12)).IsDisabled());
    EXPECT_EQ(s->PortStatus.at(P(2, 1, 2)).Speed, "1G");
}

TEST(RunningConfig, RealIcx7250RstpInVlanConfig) {
    SYLVENET_NEED_REAL_OUTPUTS();
    auto s = ParseRunningConfig(
        RealOutput("show_running-config__pgehres_terraform-provider-fastiron-icx__icx7250-24-rstp-in-vlan_08095m.txt"));
    EXPECT_EQ(s->UnitModels.at(1), "ICX7250-24");
    EXPECT_EQ(s->VlanName(20), "management");
    EXPECT_EQ(s->UntaggedOf(P(1, 1, 17)), 20);
    // Untagged membership in modules other than 1 is read as well.
    EXPECT_EQ(s->UntaggedOf(P(1, 2, 2)), 30);
    // A port tagged in seven VLANs lists them all in ascending order.
    EXPECT_EQ(s->TaggedOf(P(1, 2, 3)), (TVlanIds{10, 20, 30, 40, 50, 60, 70}));
    EXPECT_EQ(s->TaggedMembers(10),
              (TPortKeys{P(1, 1, 19), P(1, 1, 20), P(1, 2, 1), P(1, 2, 3), P(1, 2, 4), P(1, 2, 5), P(1, 2, 6),
                         P(1, 2, 7), P(1, 2, 8)}));
    EXPECT_EQ(s->PortName(P(1, 2, 1)), "uplink-router");
}

TEST(RunningConfig, RealTelnetTranscriptParses) {
    SYLVENET_NEED_REAL_OUTPUTS();
    // A whole session (prompts, "sh vlan" tables and the running config):
    // nothing in it may make the parser fail.
    auto s = ParseRunningConfig(RealOutput("session_transcript__CCI-MOC_documentation__icx6610-telnet-sh-vlan-ru-ver.txt"));
    // Only success is demanded here: no line of the session throws, and at least one VLAN is
    // found.
    EXPECT_FALSE(s->Vlans.empty());
}
