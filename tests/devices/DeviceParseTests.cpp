// The MAC, ARP and LLDP parsers and the small conversions around them.
#include "DeviceTestUtil.h"

#include <gtest/gtest.h>

namespace sylvenet {
namespace {

using test::DumpDevices;
using test::DumpLldp;
using test::P;
using test::Lag;

// ParseDevices takes the MAC table, ARP table and LLDP detail texts in that order; input made only
// of LF and CRLF line ends must produce no port keys at all.
TEST(ParseDevices, EmptyTextsGiveAnEmptyMap) {
    EXPECT_TRUE(ParseDevices("", "", "").empty());
    EXPECT_TRUE(ParseDevices("\n\r\n", "\n", "\r\n\r\n").empty());
}

// ------------------------------------------------------------------ MAC table

struct TMacLineCase {
    // One line of MAC-table output, parsed on its own with empty ARP and LLDP texts.
    const char* Line;
    const char* Expected; // DumpDevices of the line alone; "" = skipped
};

// DumpDevices writes each device as "port: MAC VLAN IP type", with "-" for a missing IP or type;
// the first case shows the parser lowering "44AA" to "44aa".
TEST(ParseDevices, MacTableLines) {
    // The VLAN is the trailing digits of the last column and is 0 when that column ends in no
    // digit or overflows int: 2147483647, the int maximum, survives, while 2147483648 gives 0.
    // When the column after the port is a number, it is not taken as a type. A port column that is
    // no valid port, such as CPU, 1/1/0 or lag12345, drops the whole line.
    const TMacLineCase cases[] = {
        // type, an index column and the VLAN
        {"0011.2233.44AA  1/1/5  Dynamic  1  10", "1/1/5: 0011.2233.44aa 10 - Dynamic"},
        // only MAC, port and VLAN: the VLAN column is no type
        {"0011.2233.44aa 1/1/5 10", "1/1/5: 0011.2233.44aa 10 - -"},
        {"0011.2233.44aa 1/1/5 5 10", "1/1/5: 0011.2233.44aa 10 - -"},
        // MAC and port alone do not make an entry, trailing blanks or not
        {"0011.2233.44aa 1/1/5", ""},
        {"0011.2233.44aa 1/1/5      ", ""},
        // no port in the port column
        {"MAC-Address     Port                 Type         VLAN ", ""},
        {"0011.2233.44aa  CPU  Static  1", ""},
        {"0011.2233.44aa  1/1/0  Dynamic  1", ""},
        {"0011.2233.44aa  0/1/1  Dynamic  1", ""},
        {"0011.2233.44aa  1/1/1000  Dynamic  1", ""},
        {"0011.2233.44aa  lag12345  Dynamic  1", ""},
        {"0011.2233.44aa  ethe1/1/5  Dynamic  1", ""},
        // LAG forms, any letter case
        {"0011.2233.44aa  lag3  Dynamic  20", "lag3: 0011.2233.44aa 20 - Dynamic"},
        {"0011.2233.44aa  LG3  Dynamic  20", "lag3: 0011.2233.44aa 20 - Dynamic"},
        // blanks and tabs around the columns
        {"  0011.2233.44aa\t2/1/48\tStatic\t4095   ", "2/1/48: 0011.2233.44aa 4095 - Static"},
        // no number at the end: VLAN 0
        {"0011.2233.44aa 1/1/5 Dynamic", "1/1/5: 0011.2233.44aa 0 - Dynamic"},
        {"0011.2233.44aa 1/1/5 Dynamic 10 Yes", "1/1/5: 0011.2233.44aa 0 - Dynamic"},
        // the last number of the rest counts, leading zeros included
        {"0011.2233.44aa 1/1/5 Dynamic 0010", "1/1/5: 0011.2233.44aa 10 - Dynamic"},
        {"0011.2233.44aa 1/1/5 Dynamic vlan10", "1/1/5: 0011.2233.44aa 10 - Dynamic"},
        // a VLAN number that does not fit becomes 0
        {"0011.2233.44aa 1/1/5 Dynamic 2147483648", "1/1/5: 0011.2233.44aa 0 - Dynamic"},
        {"0011.2233.44aa 1/1/5 Dynamic 2147483647", "1/1/5: 0011.2233.44aa 2147483647 - Dynamic"},
        {"0011.2233.44aa 1/1/5 99999999999999999999", "1/1/5: 0011.2233.44aa 0 - -"},
        // non-ASCII text in the type column is still one column of text
        {"184b.0d22.d780  1/1/5   \xC3\xBF   Dynamic  5", "1/1/5: 184b.0d22.d780 5 - \xC3\xBF"},
        {"000f.7c0f.f387  2/1/11  Dynami\xC2\x8F  3", "2/1/11: 000f.7c0f.f387 3 - Dynami\xC2\x8F"},
        {"0011.2233.44aa  1/1/5  St\xC3\xA4tisch  7", "1/1/5: 0011.2233.44aa 7 - St\xC3\xA4tisch"},
        // not a MAC at the start of the line
        {"x0011.2233.44aa 1/1/5 Dynamic 1", ""},
        {"0011-2233-44aa 1/1/5 Dynamic 1", ""},
        {"0011.2233.44a 1/1/5 Dynamic 1", ""},
    };
    // SCOPED_TRACE attaches the input line to any failure, since the expectation alone does not
    // show which case failed.
    for (const TMacLineCase& c : cases) {
        SCOPED_TRACE(c.Line);
        EXPECT_EQ(DumpDevices(ParseDevices(c.Line, "", "")), c.Expected);
    }
}

// Both MAC-table rows of 0011.2233.4455 are kept, one per port and each with its own VLAN. The ARP
// line's port 1/1/7 is ignored because the MAC is already known from the MAC table, so no entry
// appears at 1/1/7 and both existing entries receive 10.0.0.9.
TEST(ParseDevices, SameMacOnTwoPortsGivesTwoEntriesAndArpKnowsTheLaterPort) {
    // The index points at the later port: an ARP line naming another port for
    // this MAC must not add an ARP-only entry, and both entries get the IP.
    TDeviceMap map = ParseDevices("0011.2233.4455 1/1/1 Dynamic 10\n"
                                  "0011.2233.4455 1/1/2 Dynamic 20\n",
                                  "10.0.0.9 0011.2233.4455 Dynamic 0 1/1/7 Valid 1\n", "");
    // Ports in the dump are separated by "; ".
    EXPECT_EQ(DumpDevices(map), "1/1/1: 0011.2233.4455 10 10.0.0.9 Dynamic; "
                                "1/1/2: 0011.2233.4455 20 10.0.0.9 Dynamic");
}

// ------------------------------------------------------------------ ARP table

struct TArpCase {
    // Label shown by SCOPED_TRACE when a case fails.
    const char* Name;
    const char* Mac;
    const char* Arp;
    const char* Expected;
};

TEST(ParseDevices, ArpTable) {
    // Both MACs sit on 1/1/1 in VLAN 10 with no IP, so each case shows whether an ARP line joins
    // one of them or adds an ARP-only entry elsewhere.
    const char* macTable = "0011.2233.4401 1/1/1 Dynamic 10\n"
                           "0011.2233.4402 1/1/1 Dynamic 10\n";
    // ARP-only entries get VLAN 0 and the type "ARP". The port must stand between white space, so
    // "1/1/8" ending the line adds nothing while one trailing blank is enough. Here "LG5" is
    // rejected, though the MAC-table parser and TryParseDevicePort accept upper case. The first
    // port-like token decides even when it is invalid, the null MAC is skipped, and a line needs a
    // four-part address before the MAC.
    const TArpCase cases[] = {
        {"an IP joins the MAC-table entry", macTable, "1  10.0.0.10  0011.2233.4401 Dynamic 0 1/1/1 Valid 10",
         "1/1/1: 0011.2233.4401 10 10.0.0.10 Dynamic | 0011.2233.4402 10 - Dynamic"},
        {"an ARP-only MAC in upper case is lowered", macTable,
         "10.0.0.10 0011.2233.44AB Dynamic 0 1/1/4 Valid 10\n"
         "10.0.0.11 0011.2233.4402 Dynamic 0 1/1/1 Valid 10",
         "1/1/1: 0011.2233.4402 10 10.0.0.11 Dynamic | 0011.2233.4401 10 - Dynamic; "
         "1/1/4: 0011.2233.44ab 0 10.0.0.10 ARP"},
        {"two addresses in the order seen, a repeat once, a prefix still counts", macTable,
         "10.0.0.10 0011.2233.4401 Dynamic 0 1/1/1 Valid 10\n"
         "10.0.0.1 0011.2233.4401 Dynamic 0 1/1/1 Valid 10\n"
         "10.0.0.10 0011.2233.4401 Dynamic 0 1/1/1 Valid 10\n"
         "10.0.0.1 0011.2233.4401 Dynamic 0 1/1/1 Valid 10\n",
         "1/1/1: 0011.2233.4401 10 10.0.0.10, 10.0.0.1 Dynamic | 0011.2233.4402 10 - Dynamic"},
        {"a longer address that begins like a listed one", macTable,
         "10.0.0.1 0011.2233.4401 x 1/1/1 y\n10.0.0.10 0011.2233.4401 x 1/1/1 y\n",
         "1/1/1: 0011.2233.4401 10 10.0.0.1, 10.0.0.10 Dynamic | 0011.2233.4402 10 - Dynamic"},
        {"an ARP-only MAC with its port between blanks", "",
         "10.0.0.50 00AA.BBCC.DDEE Dynamic 0 1/1/7 Valid 1", "1/1/7: 00aa.bbcc.ddee 0 10.0.0.50 ARP"},
        {"the port as the last text of the line adds nothing", "", "10.0.0.51 00aa.bbcc.dd01 Dynamic 1/1/8",
         ""},
        {"... but the trailing blank of a real table is enough", "",
         "10.0.0.51 00aa.bbcc.dd01 Dynamic 1/1/8 ", "1/1/8: 00aa.bbcc.dd01 0 10.0.0.51 ARP"},
        {"the port right behind the MAC still has white space on both sides", "",
         "10.0.0.51 00aa.bbcc.dd01 1/1/8 x", "1/1/8: 00aa.bbcc.dd01 0 10.0.0.51 ARP"},
        {"lg ports in lower case only", "",
         "10.0.0.53 00aa.bbcc.dd02 Dynamic lg4 Valid\n10.0.0.54 00aa.bbcc.dd03 Dynamic LG5 Valid",
         "lag4: 00aa.bbcc.dd02 0 10.0.0.53 ARP"},
        {"the null MAC is ignored", "", "10.0.0.52 0000.0000.0000 Dynamic 0 1/1/9 Valid 1", ""},
        {"a port with a part 0 adds nothing", "", "10.0.0.52 00aa.bbcc.dd04 Dynamic 0 1/1/0 Valid 1", ""},
        {"the first port-like text decides, even when it is no port", "",
         "10.0.0.52 00aa.bbcc.dd04 Dynamic 1/1/0 1/1/9 Valid 1", ""},
        {"a later line moves an ARP-only MAC and adds its address", "",
         "10.0.0.60 00aa.bbcc.dd05 Dynamic 0 1/1/2 Valid 1\n10.0.0.61 00aa.bbcc.dd05 Dynamic 0 1/1/3 Valid 1",
         "1/1/3: 00aa.bbcc.dd05 0 10.0.0.60, 10.0.0.61 ARP"},
        {"a MAC-table MAC never becomes an ARP-only entry", macTable,
         "10.0.0.12 0011.2233.4402 Dynamic 0 1/1/6 Valid 10",
         "1/1/1: 0011.2233.4402 10 10.0.0.12 Dynamic | 0011.2233.4401 10 - Dynamic"},
        {"no address in front of the MAC: no ARP line", macTable,
         "10.0.0 0011.2233.4401 Dynamic 0 1/1/6 Valid 10",
         "1/1/1: 0011.2233.4401 10 - Dynamic | 0011.2233.4402 10 - Dynamic"},
        {"header and summary lines", "",
         "All ARPs: 3, maximum capacity: 4096\nNo.   IP              MAC            Type\nTotal ARP Entries "
         ": 3",
         ""},
    };
    // Within a port, devices with an IP come before those without, which is why 4402 precedes 4401
    // whenever only 4402 got an address.
    for (const TArpCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DumpDevices(ParseDevices(c.Mac, c.Arp, "")), c.Expected);
    }
}

// The expected order puts 0099 (ARP-only, found through the port between blanks in "x 1/1/1 y"),
// 00bb and 00dd first, because they carry IPs, sorted by MAC. 00aa and 00cc have none and follow,
// also sorted by MAC, whatever order the MAC table listed them in.
TEST(ParseDevices, DevicesWithAnIpComeFirstEachGroupByMac) {
    TDeviceMap map = ParseDevices("00cc.0000.0001 1/1/1 Dynamic 1\n"
                                  "00dd.0000.0001 1/1/1 Dynamic 1\n"
                                  "00aa.0000.0001 1/1/1 Dynamic 1\n"
                                  "00bb.0000.0001 1/1/1 Dynamic 1\n",
                                  "10.0.0.2 00dd.0000.0001 x\n"
                                  "10.0.0.3 00bb.0000.0001 x\n"
                                  "10.0.0.4 0099.0000.0001 x 1/1/1 y\n",
                                  "");
    // ASSERT ends the test here, so the loop below runs only when 1/1/1 is the sole key.
    ASSERT_EQ(map.size(), 1u);
    std::vector<std::string> macs;
    for (const TPortDevice& d : map.at(P(1, 1, 1)).Devices)
        macs.push_back(d.Mac);
    EXPECT_EQ(macs, (std::vector<std::string>{"0099.0000.0001", "00bb.0000.0001", "00dd.0000.0001",
                                              "00aa.0000.0001", "00cc.0000.0001"}));
}

// The map iterates in TPortKey order: by the first number, then the second, then the third, with
// the LAG key after every slash-form key here. The one-letter type "D" is accepted as a type
// column.
TEST(ParseDevices, PortsAreListedInKeyOrder) {
    TDeviceMap map = ParseDevices("0000.0000.0001 lag2 D 1\n0000.0000.0002 2/1/1 D 1\n"
                                  "0000.0000.0003 1/2/1 D 1\n0000.0000.0004 1/1/10 D 1\n",
                                  "", "");
    std::vector<TPortKey> keys;
    for (const auto& [key, entry] : map)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<TPortKey>{P(1, 1, 10), P(1, 2, 1), P(2, 1, 1), Lag(2)}));
}

// ----------------------------------------------------------------------- LLDP

struct TLldpCase {
    const char* Name;
    // One LLDP detail text, passed as the third argument with empty MAC and ARP texts.
    const char* Text;
    const char* Expected; // DumpLldp
};

// DumpLldp writes each neighbour as ChassisId/PortId/PortDesc/SysName/SysDesc/Capabilities/MgmtIp,
// and joins the neighbours of one port with " | ". A neighbour starts at a "Neighbor:" line, or at
// a chassis-id line when the current neighbour already has a chassis id. Fields collected before
// either are kept only if a chassis-id line follows; otherwise the next "Neighbor:" or local-port
// line drops them. An invalid local port such as mgmt1 or 1/1/0 discards lines until the next
// valid one.
TEST(ParseDevices, LldpDetail) {
    // A label must be followed, after blanks, directly by the colon, so "System name is:" is no
    // field. Port ID needs its bracketed kind, and "Enabled capabilities" is not "System
    // capabilities". The leading quote of "\"open" is dropped although it has no partner, and a
    // value made of one quote becomes empty. Only the first IPv4 management address is kept; IPv6
    // lines are skipped.
    const TLldpCase cases[] = {
        {"two neighbour blocks at one port",
         "Local port: 1/1/1\n"
         "  Neighbor: 0011.2233.4455, TTL 100 seconds\n"
         "    + Chassis ID (MAC address): 0011.2233.4455\n"
         "    + System name         : \"sw-a\"\n"
         "  Neighbor: 0011.2233.6677, TTL 100 seconds\n"
         "    + Chassis ID (MAC address): 0011.2233.6677\n"
         "    + System name         : \"sw-b\"\n",
         "1/1/1: 0011.2233.4455///sw-a/// | 0011.2233.6677///sw-b///"},
        {"a second chassis id without a neighbour line starts a new neighbour",
         "Local port: 1/1/1\n"
         "  Neighbor: x\n"
         "    + Chassis ID (MAC address): aaaa.aaaa.aaaa\n"
         "    + Port ID (MAC address): p1\n"
         "    + Chassis ID (network address): bbbb.bbbb.bbbb\n"
         "    + Port ID (interface name): p2\n",
         "1/1/1: aaaa.aaaa.aaaa/p1///// | bbbb.bbbb.bbbb/p2/////"},
        {"lines before the first local-port line are ignored",
         "  Neighbor: x\n"
         "    + Chassis ID (MAC address): aaaa.aaaa.aaaa\n"
         "    + System name: early\n"
         "Local port: 1/1/2\n"
         "  Neighbor: y\n"
         "    + System name: late\n",
         "1/1/2: ///late///"},
        {"values lose one pair of outer quotes and the blanks around them",
         "Local port: 1/1/3\n  Neighbor: x\n"
         "    + System name:   \"  padded  \"  \n"
         "    + System description : \"a \"quoted\" word\"\n"
         "    + Port description: \"open\n"
         "    + Port ID (locally assigned): \"\n"
         "    + System capabilities : bridge, router\n",
         "1/1/3: //open/padded/a \"quoted\" word/bridge, router/"},
        {"the first of two IPv4 management addresses wins",
         "Local port: 1/1/4\n  Neighbor: x\n"
         "    + Management address (IPv4): 10.0.0.1\n"
         "    + Management address (IPv6): fe80::1\n"
         "    + Management address (IPv4): 10.0.0.2\n",
         "1/1/4: //////10.0.0.1"},
        {"a local port that is no port makes the lines count for nothing",
         "Local port: mgmt1\n  Neighbor: x\n    + System name: lost\n"
         "Local port: 1/1/0\n  Neighbor: x\n    + System name: lost too\n"
         "Local port: 1/1/5\n  Neighbor: x\n    + System name: kept\n",
         "1/1/5: ///kept///"},
        {"fields before a chassis-id line belong to its neighbour",
         "Local port: 1/1/6\n"
         "    + System name: early\n"
         "    + Chassis ID (MAC address): aaaa.aaaa.aaaa\n",
         "1/1/6: aaaa.aaaa.aaaa///early///"},
        {"fields before a neighbour line are dropped",
         "Local port: 1/1/6\n"
         "    + System name: dropped\n"
         "  Neighbor: x\n"
         "    + Port description: kept\n",
         "1/1/6: //kept////"},
        {"fields without any neighbour give no neighbour", "Local port: 1/1/7\n    + System name: alone\n",
         ""},
        {"a new local port drops fields not yet owned by a neighbour",
         "Local port: 1/1/7\n    + System name: alone\nLocal port: 1/1/8\n  Neighbor: x\n", "1/1/8: //////"},
        {"labels ignore letter case; the plus sign and the blanks are optional",
         "LOCAL PORT : lag3\nneighbor:\nsystem NAME:n\n+System Description   :   d\n", "lag3: ///n/d//"},
        {"lines that only look like fields",
         "Local port: 1/1/9\n  Neighbor: x\n"
         "      Enabled capabilities: bridge\n"
         "    + System name is: not a field\n"
         "    + Port ID: no kind in brackets\n"
         "    + Time to live: 120 seconds\n"
         "    + System capabilities : bridge\n",
         "1/1/9: /////bridge/"},
        {"a later value of the same field replaces the earlier one",
         "Local port: 1/1/10\n  Neighbor: x\n    + System name: one\n    + System name: two\n",
         "1/1/10: ///two///"},
        {"a local port line right after a neighbour ends it",
         "Local port: 1/1/11\n  Neighbor: x\n    + System name: a\nLocal port: 1/1/12\n    + System name: "
         "b\n",
         "1/1/11: ///a///"},
        {"CRLF line ends", "Local port: 1/1/13\r\n  Neighbor: x\r\n    + System name : \"crlf\"\r\n",
         "1/1/13: ///crlf///"},
    };
    // Each text is parsed alone, so no device may appear. Every key present must hold something,
    // so a local port whose fields never reach a neighbour leaves no key at all.
    for (const TLldpCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDeviceMap map = ParseDevices("", "", c.Text);
        EXPECT_EQ(DumpLldp(map), c.Expected);
        EXPECT_EQ(DumpDevices(map), "");
        for (const auto& [port, entry] : map)
            EXPECT_FALSE(entry.IsEmpty());
    }
}

// A MAC-table device and an LLDP neighbour at 1/1/1 share one entry, while 1/1/2, known only from
// LLDP, still gets its own key with no devices.
TEST(ParseDevices, DevicesAndNeighboursShareThePortEntry) {
    TDeviceMap map = ParseDevices("0011.2233.4455 1/1/1 Dynamic 10", "",
                                  "Local port: 1/1/1\n  Neighbor: x\n    + System name: sw\n"
                                  "Local port: 1/1/2\n  Neighbor: y\n    + System name: other\n");
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(P(1, 1, 1)).Devices.size(), 1u);
    EXPECT_EQ(map.at(P(1, 1, 1)).Lldp.size(), 1u);
    EXPECT_TRUE(map.at(P(1, 1, 2)).Devices.empty());
    EXPECT_EQ(map.at(P(1, 1, 2)).Lldp.at(0).SysName, "other");
}

// ------------------------------------------------------------ small helpers

TEST(DeviceHelpers, NormalizeMac) {
    // NormalizeMac accepts dots, colons, dashes or blanks between the digits and returns the
    // lowercase dotted form; anything but exactly twelve hex digits gives "".
    const std::pair<const char*, const char*> cases[] = {
        {"0011.2233.44aa", "0011.2233.44aa"},
        {"00:11:22:33:44:AA", "0011.2233.44aa"},
        {"00-11-22-33-44-aa", "0011.2233.44aa"},
        {"001122 3344Aa", "0011.2233.44aa"},
        {"0011.2233.44a", ""},   // eleven hex digits
        {"0011.2233.44aab", ""}, // thirteen
        {"", ""},
        {"switch-a", ""},
        {"Gigabit 0011.2233.44aa", ""}, // the letters of the word count as hex digits
        {"ÄÖ: 0011.2233.44aa", "0011.2233.44aa"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(NormalizeMac(in), out);
    }
}

// MacWithColons removes the dots of a twelve-character MAC and puts a colon after every two
// characters, keeping letter case. Input of another length, counted in characters rather than
// bytes, comes back unchanged.
TEST(DeviceHelpers, MacWithColons) {
    const std::pair<const char*, const char*> cases[] = {
        {"0011.2233.44aa", "00:11:22:33:44:aa"},    {"0011.2233.44AA", "00:11:22:33:44:AA"},
        {"001122334455", "00:11:22:33:44:55"},      {"0011.2233.44a", "0011.2233.44a"},
        {"00:11:22:33:44:55", "00:11:22:33:44:55"}, {"", ""},
        {"äöüäöü.ÄÖÜÄÖÜ", "äö:üä:öü:ÄÖ:ÜÄ:ÖÜ"}, // twelve characters, never cut inside one
        {"äöüäöü.ÄÖÜÄÖ", "äöüäöü.ÄÖÜÄÖ"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(MacWithColons(in), out);
    }
}

TEST(DeviceHelpers, IpToNumber) {
    const std::pair<const char*, int64_t> cases[] = {
        {"10.0.0.1", 167772161},
        {"", -1},
        {"no address", -1},
        {"10.0.0", -1},
        {"192.168.1.20 (+2)", 3232235796},
        {"host 10.0.0.2, 10.0.0.1", 167772162},
        {"999.999.999.999", ((999LL * 256 + 999) * 256 + 999) * 256 + 999},
        {"1234.5.6.7", ((234LL * 256 + 5) * 256 + 6) * 256 + 7},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(IpToNumber(in), out);
    }
}

// The whole text must be a port: three slash-separated numbers, where 0/1/1 and 1/1/0 fail and the
// last must stay below 1000, or lag or lg in any letter case followed directly by digits, where
// lag0 and lag9999 pass and lag12345 fails. Leading blanks, prefixes such as "e" and trailing
// letters all fail.
TEST(DeviceHelpers, TryParseDevicePort) {
    const std::pair<const char*, TPortKey> cases[] = {
        {"1/1/5", P(1, 1, 5)},
        {"12/3/48", P(12, 3, 48)},
        {"lag3", Lag(3)},
        {"LAG3", Lag(3)},
        {"lg3", Lag(3)},
        {"Lg17", Lag(17)},
        {"lag0", Lag(0)},
        {"lag9999", Lag(9999)},
        {"lag12345", -1},
        {"lag 3", -1},
        {"1/1/0", -1},
        {"0/1/1", -1},
        {"1/1/1000", -1},
        {" 1/1/5", -1},
        {"1/1", -1},
        {"ethe 1/1/5", -1},
        {"", -1},
        {"CPU", -1},
        {"1/1/5x", -1},
        {"e1/1/5", -1},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        // Every expected key is nonnegative, so a success that left -7 in place would show. The
        // key is compared only when success is expected.
        TPortKey key = -7;
        bool ok = TryParseDevicePort(in, key);
        // A negative expected key marks a text that must be rejected.
        EXPECT_EQ(ok, out >= 0);
        if (out >= 0) {
            EXPECT_EQ(key, out);
        }
    }
}

} // namespace
} // namespace sylvenet
