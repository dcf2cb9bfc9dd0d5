// The MAC, ARP and LLDP tables of the project's own two-unit stack, and the
// outputs of real switches, read in place where their folder is found.
#include "DeviceTestUtil.h"

#include "engine/Regex.h"
#include "engine/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace sylvenet {
namespace {

using test::FixtureText;
using test::P;

namespace fs = std::filesystem;

std::vector<std::string> OutputFiles(std::string_view prefix) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(test::RealOutputsDir()))
        if (entry.is_regular_file() && entry.path().filename().string().rfind(prefix, 0) == 0)
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string OneFile(std::string_view prefix) {
    std::vector<std::string> files = OutputFiles(prefix);
    if (files.empty()) ADD_FAILURE() << "no real output " << prefix << "* in " << test::RealOutputsDir();
    return files.empty() ? std::string() : ReadTextFile(files.front());
}

size_t DeviceCount(const TDeviceMap& map) {
    size_t n = 0;
    for (const auto& [port, entry] : map)
        n += entry.Devices.size();
    return n;
}

size_t NeighborCount(const TDeviceMap& map) {
    size_t n = 0;
    for (const auto& [port, entry] : map)
        n += entry.Lldp.size();
    return n;
}

// The number that a summary line of the switch states, or -1.
int TotalStated(const std::string& text, const char* pattern) {
    TRegex re(pattern);
    for (const std::string& line : SplitLines(text)) {
        TMatch m;
        if (re.Match(line, m)) return TryStrToInt(m.Group(1)).value_or(-1);
    }
    return -1;
}

void ExpectAllTextsValid(const TDeviceMap& map) {
    for (const auto& [port, entry] : map) {
        EXPECT_FALSE(entry.IsEmpty());
        for (const std::string& s :
             {entry.NameText(), entry.IpText(), entry.MacText(), entry.InfoText(), entry.Details()})
            EXPECT_TRUE(IsValidUtf8(s)) << s;
    }
}

// A MAC table: every entry read, as many as its summary line states.
void ExpectMacTableRead(const std::string& text) {
    TDeviceMap map = ParseDevices(text, "", "");
    EXPECT_FALSE(map.empty());
    int stated = TotalStated(text, "Total active entries from all ports\\s*=\\s*(\\d+)");
    if (stated >= 0) {
        EXPECT_EQ(DeviceCount(map), static_cast<size_t>(stated));
    }
    ExpectAllTextsValid(map);
}

void ExpectArpTableRead(const std::string& text) {
    // Without a MAC table every entry with a port is an ARP-only device.
    TDeviceMap map = ParseDevices("", text, "");
    EXPECT_FALSE(map.empty());
    int stated = TotalStated(text, "Total ARP Entries\\s*:\\s*(\\d+)");
    if (stated >= 0) {
        EXPECT_EQ(DeviceCount(map), static_cast<size_t>(stated));
    }
    for (const auto& [port, entry] : map)
        for (const TPortDevice& d : entry.Devices) {
            EXPECT_EQ(d.MacType, "ARP");
            EXPECT_NE(IpToNumber(d.Ip), -1);
        }
    ExpectAllTextsValid(map);
}

void ExpectLldpDetailRead(const std::string& text) {
    TDeviceMap map = ParseDevices("", "", text);
    EXPECT_FALSE(map.empty());
    // Each neighbour block of the switch begins with one "Neighbor:" line.
    size_t blocks = 0;
    for (const std::string& line : SplitLines(text))
        if (Trim(line).rfind("Neighbor:", 0) == 0) ++blocks;
    EXPECT_EQ(NeighborCount(map), blocks);
    for (const auto& [port, entry] : map)
        for (const TLldpNeighbor& n : entry.Lldp) {
            EXPECT_FALSE(n.ChassisId.empty());
            EXPECT_EQ(n.SysName.find('"'), std::string::npos) << n.SysName;
        }
    ExpectAllTextsValid(map);
}

// Each real output whose name begins with the prefix, read by the check;
// there must be at least one.
void ExpectEveryOutputRead(std::string_view prefix, void (*check)(const std::string&)) {
    std::vector<std::string> files = OutputFiles(prefix);
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        check(ReadTextFile(file));
    }
}

TEST(StackTables, EveryTableIsReadWhole) {
    {
        SCOPED_TRACE("stack-mac-address.txt");
        ExpectMacTableRead(FixtureText("stack-mac-address.txt"));
    }
    {
        SCOPED_TRACE("stack-arp.txt");
        ExpectArpTableRead(FixtureText("stack-arp.txt"));
    }
    {
        SCOPED_TRACE("stack-lldp.txt");
        ExpectLldpDetailRead(FixtureText("stack-lldp.txt"));
    }
}

TEST(StackTables, EntriesReadOffTheFilesByEye) {
    TDeviceMap map = ParseDevices(FixtureText("stack-mac-address.txt"), FixtureText("stack-arp.txt"),
                                  FixtureText("stack-lldp.txt"));

    // Four MACs at 1/1/7, one per VLAN, in the order of the table.
    const TPortDevices& p117 = map.at(P(1, 1, 7));
    ASSERT_EQ(p117.Devices.size(), 4u);
    EXPECT_EQ(p117.Devices[0], (TPortDevice{"001b.21c7.7001", 110, "", "Dynamic"}));
    EXPECT_EQ(p117.Devices[3], (TPortDevice{"001b.21c7.7004", 140, "", "Dynamic"}));
    EXPECT_EQ(p117.NameText(), "4 Geräte");
    EXPECT_EQ(p117.MacText(), "001b.21c7.7001 (+3)");

    // The core switch's MAC in five VLANs behind the LAG member 1/2/5, the
    // first with the IP of ARP row 1.
    const TPortDevices& p125 = map.at(P(1, 2, 5));
    ASSERT_EQ(p125.Devices.size(), 5u);
    EXPECT_EQ(p125.Devices[0], (TPortDevice{"609c.9f51.0a00", 110, "10.40.1.1", "Dynamic"}));
    EXPECT_EQ(p125.Devices[4].Vlan, 150);
    EXPECT_EQ(p125.IpText(), "10.40.1.1");

    // ARP row 6: a MAC the MAC table does not know, an ARP-only entry.
    const TPortDevices& p113 = map.at(P(1, 1, 3));
    ASSERT_EQ(p113.Devices.size(), 1u);
    EXPECT_EQ(p113.Devices[0], (TPortDevice{"0050.56a1.1145", 0, "10.40.1.45", "ARP"}));

    // The scale at 1/1/2: its MAC with the IP of ARP row 3, and its LLDP
    // block with a locally assigned port id.
    const TPortDevices& p112 = map.at(P(1, 1, 2));
    ASSERT_EQ(p112.Devices.size(), 1u);
    EXPECT_EQ(p112.Devices[0], (TPortDevice{"0019.b9a4.0702", 110, "10.40.1.21", "Dynamic"}));
    ASSERT_EQ(p112.Lldp.size(), 1u);
    EXPECT_EQ(p112.Lldp[0].SysName, "LAGER-WAAGE-07");
    EXPECT_EQ(p112.Lldp[0].ChassisId, "0019.b9a4.0700");
    EXPECT_EQ(p112.Lldp[0].PortId, "Port 2");
    EXPECT_EQ(p112.Lldp[0].MgmtIp, "10.40.7.21");
    EXPECT_EQ(p112.Lldp[0].Capabilities, "station only");
    EXPECT_EQ(p112.NameText(), "LAGER-WAAGE-07");

    // The access point at 1/1/11: a system description with non-ASCII text,
    // an empty "Advertised capabilities:" line, three MACs.
    const TPortDevices& p1111 = map.at(P(1, 1, 11));
    ASSERT_EQ(p1111.Lldp.size(), 1u);
    EXPECT_EQ(p1111.Lldp[0].SysName, "AP-Halle-Ost");
    EXPECT_EQ(p1111.Lldp[0].SysDesc, "Ruckus R650 Zugangspunkt Lagerbüro");
    EXPECT_EQ(p1111.Lldp[0].PortDesc, "eth0");
    EXPECT_EQ(p1111.Lldp[0].PortId, "2c5d.93b1.1100");
    EXPECT_EQ(p1111.Lldp[0].Capabilities, "bridge, WLAN access point");
    EXPECT_EQ(p1111.Lldp[0].MgmtIp, "10.40.1.30");
    EXPECT_EQ(p1111.Devices.size(), 3u);

    // "Local port: 2/2/5" with trailing blanks behind the port; the second
    // unit's neighbour with a dot in its name.
    EXPECT_EQ(map.at(P(2, 2, 5)).Lldp.at(0).PortDesc, "Halle7-Stack B");
    EXPECT_EQ(map.at(P(2, 2, 5)).Lldp.at(0).PortId, "ethernet 2/1/47");
    EXPECT_EQ(map.at(P(2, 1, 1)).Lldp.at(0).SysName, "Lager2.Scanner-Hub");
    EXPECT_EQ(map.at(P(2, 1, 1)).Lldp.at(0).MgmtIp, "10.40.2.11");
}

TEST(RealOutputs, EveryMacTableParses) {
    SYLVENET_NEED_REAL_OUTPUTS();
    ExpectEveryOutputRead("show_mac-address", ExpectMacTableRead);
}

TEST(RealOutputs, EveryArpTableParses) {
    SYLVENET_NEED_REAL_OUTPUTS();
    ExpectEveryOutputRead("show_arp", ExpectArpTableRead);
}

TEST(RealOutputs, EveryLldpDetailParses) {
    SYLVENET_NEED_REAL_OUTPUTS();
    ExpectEveryOutputRead("show_lldp_neighbors_detail", ExpectLldpDetailRead);
}

TEST(RealOutputs, EntriesReadOffTheFilesByEye) {
    SYLVENET_NEED_REAL_OUTPUTS();
    std::string mac = OneFile("show_mac-address__networktocode_ntc-templates__ruckus-2unit-repeated-headers");
    std::string arp = OneFile("show_arp__networktocode_ntc-templates__ruckus-vlan-column-small");
    std::string lldp =
        OneFile("show_lldp_neighbors_detail__networktocode_ntc-templates__brocade-2unit-stack");
    TDeviceMap map = ParseDevices(mac, arp, lldp);

    // "0010.20d0.b22b  1/1/2  Dynamic  10" among eleven MACs at 1/1/2.
    const TPortDevices& p112 = map.at(P(1, 1, 2));
    ASSERT_EQ(p112.Devices.size(), 11u);
    auto it = std::find_if(p112.Devices.begin(), p112.Devices.end(),
                           [](const TPortDevice& d) { return d.Mac == "0010.20d0.b22b"; });
    ASSERT_NE(it, p112.Devices.end());
    EXPECT_EQ(it->Vlan, 10);
    EXPECT_EQ(it->MacType, "Dynamic");
    EXPECT_EQ(it->Ip, "");
    EXPECT_EQ(p112.MacText(), "0010.20ce.0655 (+10)");

    // "d861.6240.f255  1/1/1  Dynamic  10" after "184b.0d22.48c0  1/1/1  Dynamic  5".
    const TPortDevices& p111 = map.at(P(1, 1, 1));
    ASSERT_EQ(p111.Devices.size(), 2u);
    EXPECT_EQ(p111.Devices[0].Mac, "184b.0d22.48c0");
    EXPECT_EQ(p111.Devices[0].Vlan, 5);
    EXPECT_EQ(p111.Devices[1].Mac, "d861.6240.f255");
    EXPECT_EQ(p111.Devices[1].Vlan, 10);
    EXPECT_EQ(p111.NameText(), "2 Geräte");

    // ARP "1  10.103.3.1  70db.9862.224c  Dynamic  0  1/2/1  Valid  1": a MAC the
    // MAC table does not know, so an ARP-only entry, and with its IP it comes
    // before the sixteen MAC-table entries of that port.
    const TPortDevices& p121 = map.at(P(1, 2, 1));
    ASSERT_EQ(p121.Devices.size(), 17u);
    EXPECT_EQ(p121.Devices[0], (TPortDevice{"70db.9862.224c", 0, "10.103.3.1", "ARP"}));
    EXPECT_EQ(p121.Devices[1].Mac, "70db.9895.73aa");
    EXPECT_EQ(p121.IpText(), "10.103.3.1");
    EXPECT_EQ(p121.MacText(), "70db.9862.224c (+16)");
    // "10.103.3.10  c81f.6603.c442 ... 1/1/8" joins the MAC of port 1/1/8.
    ASSERT_EQ(map.at(P(1, 1, 8)).Devices.size(), 2u);
    EXPECT_EQ(map.at(P(1, 1, 8)).Devices[0], (TPortDevice{"c81f.6603.c442", 0, "10.103.3.10", "ARP"}));
    EXPECT_EQ(map.at(P(1, 1, 8)).Devices[1].Mac, "6c2b.59dd.c6fa");

    // The same ARP lines with a MAC table that knows the MAC: the IP joins it.
    TDeviceMap joined = ParseDevices("f8bc.1294.dd30  1/1/6  Dynamic  1", arp, "");
    ASSERT_EQ(joined.at(P(1, 1, 6)).Devices.size(), 1u);
    EXPECT_EQ(joined.at(P(1, 1, 6)).Devices[0],
              (TPortDevice{"f8bc.1294.dd30", 1, "10.103.3.4", "Dynamic"}));

    // "Local port: 1/1/2" with "System name : "CLMAMOXR-TA5000B"" and
    // "Management address (IPv4): 10.255.5.98".
    const TPortDevices& l112 = map.at(P(1, 1, 2));
    ASSERT_EQ(l112.Lldp.size(), 1u);
    EXPECT_EQ(l112.Lldp[0].SysName, "CLMAMOXR-TA5000B");
    EXPECT_EQ(l112.Lldp[0].MgmtIp, "10.255.5.98");
    EXPECT_EQ(l112.Lldp[0].ChassisId, "00a0.c836.37c8");
    EXPECT_EQ(l112.Lldp[0].PortId, "Gigabit-Ethernet 1/A/1");
    EXPECT_EQ(l112.Lldp[0].Capabilities, "bridge");
    EXPECT_EQ(l112.NameText(), "CLMAMOXR-TA5000B");
    EXPECT_EQ(l112.IpText(), "10.255.5.98");

    // "Local port: 1/1/24", a neighbour with a port description.
    const TLldpNeighbor& l1124 = map.at(P(1, 1, 24)).Lldp.at(0);
    EXPECT_EQ(l1124.SysName, "switch2.clmamoxi");
    EXPECT_EQ(l1124.PortDesc, "GigabitEthernet2/1/1");
    EXPECT_EQ(l1124.PortId, "609c.9f44.bbf0");
    EXPECT_EQ(l1124.MgmtIp, "10.255.13.22");
    // "Local port: 2/3/2" with trailing blanks behind the port.
    EXPECT_EQ(map.at(P(2, 3, 2)).Lldp.at(0).SysName, "Switch2.CLMAMOXH");
    EXPECT_EQ(map.at(P(2, 3, 2)).Lldp.at(0).PortDesc, "10GigabitEthernet2/3/3");
    EXPECT_EQ(map.at(P(2, 3, 2)).MacText(), "cc4e.24c7.ccd4");
}

} // namespace
} // namespace sylvenet
