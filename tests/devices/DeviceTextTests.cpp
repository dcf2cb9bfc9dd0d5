// Display texts of one port's devices and neighbours.
#include "DeviceTestUtil.h"

#include "engine/Text.h"

#include <gtest/gtest.h>

namespace sylvenet {
namespace {

TLldpNeighbor Neighbor(std::string sysName, std::string sysDesc = {}, std::string chassis = {},
                       std::string mgmtIp = {}) {
    TLldpNeighbor n;
    n.SysName = std::move(sysName);
    n.SysDesc = std::move(sysDesc);
    n.ChassisId = std::move(chassis);
    n.MgmtIp = std::move(mgmtIp);
    return n;
}

TPortDevice Device(std::string mac, int32_t vlan = 1, std::string ip = {}, std::string type = "Dynamic") {
    return TPortDevice{std::move(mac), vlan, std::move(ip), std::move(type)};
}

std::string Repeat(std::string_view piece, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += piece;
    return s;
}

TEST(DeviceTexts, DisplayName) {
    const std::string name57 = Repeat("n", 57);
    const std::string uml57 = Repeat("ä", 57);
    struct TCase {
        const char* Name;
        TLldpNeighbor N;
        std::string Expected;
    } cases[] = {
        {"system name first", Neighbor("sw", "desc", "0011.2233.4455"), "sw"},
        {"then the description", Neighbor("", "desc", "0011.2233.4455"), "desc"},
        {"then the chassis id", Neighbor("", "", "0011.2233.4455"), "0011.2233.4455"},
        {"nothing at all", Neighbor(""), ""},
        {"exactly 60 characters stay", Neighbor(Repeat("x", 60)), Repeat("x", 60)},
        {"61 characters are cut to 57 and ...", Neighbor(name57 + "abcd"), name57 + "..."},
        {"a long description is cut too", Neighbor("", Repeat("d", 80)), Repeat("d", 57) + "..."},
        {"characters, not bytes: 60 umlauts stay", Neighbor(Repeat("ä", 60)), Repeat("ä", 60)},
        {"61 umlauts", Neighbor(Repeat("ä", 61)), uml57 + "..."},
        {"a four-byte character right at the cut", Neighbor(Repeat("n", 56) + "😀😀xyz"),
         Repeat("n", 56) + "😀..."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string shown = c.N.DisplayName();
        EXPECT_EQ(shown, c.Expected);
        EXPECT_TRUE(IsValidUtf8(shown));
        EXPECT_LE(Utf8Length(shown), DeviceNameMaxLength);
    }
}

TEST(DeviceTexts, IsEmpty) {
    TPortDevices e;
    EXPECT_TRUE(e.IsEmpty());
    e.Devices.push_back(Device("0011.2233.4455"));
    EXPECT_FALSE(e.IsEmpty());
    TPortDevices n;
    n.Lldp.push_back(Neighbor(""));
    EXPECT_FALSE(n.IsEmpty());
}

struct TTextCase {
    const char* Name;
    TPortDevices Entry;
    std::string Name_, Ip, Mac, Info;
};

TEST(DeviceTexts, GridTexts) {
    const TTextCase cases[] = {
        {"nothing", {}, "", "", "", ""},
        {"one device", {{Device("0011.2233.4455")}, {}}, "", "", "0011.2233.4455", "0011.2233.4455"},
        {"three devices",
         {{Device("00aa.0000.0001", 1, "10.0.0.1"), Device("00aa.0000.0002"), Device("00aa.0000.0003")}, {}},
         "3 Geräte",
         "10.0.0.1",
         "00aa.0000.0001 (+2)",
         "3 Geräte 10.0.0.1 00aa.0000.0001 (+2)"},
        {"two devices, three addresses",
         {{Device("00aa.0000.0001", 1, "10.0.0.1, 10.0.0.2"), Device("00aa.0000.0002", 1, "10.0.0.3")}, {}},
         "2 Geräte",
         "10.0.0.1 (+2)",
         "00aa.0000.0001 (+1)",
         "2 Geräte 10.0.0.1 (+2) 00aa.0000.0001 (+1)"},
        {"a management address that is also a device address counts once",
         {{Device("00aa.0000.0001", 1, "10.0.0.2, 10.0.0.1")}, {Neighbor("sw", "", "", "10.0.0.1")}},
         "sw",
         "10.0.0.1 (+1)",
         "00aa.0000.0001",
         "sw 10.0.0.1 (+1) 00aa.0000.0001"},
        {"neighbours only, chassis id in colon form",
         {{}, {Neighbor("sw-a", "", "00:11:22:33:44:AA"), Neighbor("", "ICX7450", "0011.2233.4466")}},
         "sw-a, ICX7450",
         "",
         "0011.2233.44aa",
         "sw-a, ICX7450 0011.2233.44aa"},
        {"a chassis id that is a name gives no MAC",
         {{}, {Neighbor("", "", "switch-a")}},
         "switch-a",
         "",
         "",
         "switch-a"},
        {"only an IP text has no leading blank",
         {{}, {Neighbor("", "", "", "10.1.2.3")}},
         "",
         "10.1.2.3",
         "",
         "10.1.2.3"},
        {"neighbours without any name and two devices fall back to the count",
         {{Device("00aa.0000.0001"), Device("00aa.0000.0002")}, {Neighbor("")}},
         "2 Geräte",
         "",
         "00aa.0000.0001 (+1)",
         "2 Geräte 00aa.0000.0001 (+1)"},
        {"the same address on two neighbours counts once",
         {{}, {Neighbor("a", "", "", "10.0.0.9"), Neighbor("b", "", "", "10.0.0.9")}},
         "a, b",
         "10.0.0.9",
         "",
         "a, b 10.0.0.9"},
    };
    for (const TTextCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Entry.NameText(), c.Name_);
        EXPECT_EQ(c.Entry.IpText(), c.Ip);
        EXPECT_EQ(c.Entry.MacText(), c.Mac);
        EXPECT_EQ(c.Entry.InfoText(), c.Info);
    }
}

TEST(DeviceTexts, DetailsOfNeighboursAndDevices) {
    TPortDevices e;
    TLldpNeighbor core = Neighbor("sw-core", "ICX7450-48 Switch", "0011.2233.4455", "10.0.0.1");
    core.Capabilities = "bridge, router";
    core.PortId = "1/1/24";
    e.Lldp.push_back(core);
    e.Lldp.push_back(Neighbor("", "", "abc"));
    e.Devices.push_back(Device("0011.2233.44aa", 10, "10.0.0.5, 10.0.0.6", "Dynamic"));
    e.Devices.push_back(Device("0011.2233.44bb", 0, "", "STATIC"));
    EXPECT_EQ(e.Details(), "LLDP-Nachbar: sw-core\n"
                           "  Beschreibung: ICX7450-48 Switch\n"
                           "  Funktion: bridge, router\n"
                           "  Management-IP: 10.0.0.1\n"
                           "  Chassis-ID: 0011.2233.4455\n"
                           "  Port des Nachbarn: 1/1/24\n"
                           "\n"
                           "LLDP-Nachbar: abc\n"
                           "  Chassis-ID: abc\n"
                           "\n"
                           "MAC-Adressen (2):\n"
                           "  0011.2233.44aa  (00:11:22:33:44:aa)  VLAN 10  IP 10.0.0.5, 10.0.0.6\n"
                           "  0011.2233.44bb  (00:11:22:33:44:bb)  VLAN ?  (statisch)");
}

TEST(DeviceTexts, DetailsLineRules) {
    struct TCase {
        const char* Name;
        TPortDevices Entry;
        std::string Expected;
    };
    TLldpNeighbor descOnly = Neighbor("", "only a description");
    TLldpNeighbor ports = Neighbor("sw");
    ports.PortDesc = "GigabitEthernet2/1/1";
    ports.PortId = "609c.9f44.bbf0";
    TLldpNeighbor portIdOnly = Neighbor("sw");
    portIdOnly.PortId = "609c.9f44.bbf0";
    const TCase cases[] = {
        {"nothing", {}, ""},
        {"a neighbour alone never ends with an empty line", {{}, {Neighbor("sw")}}, "LLDP-Nachbar: sw"},
        {"without a system name the description is not repeated",
         {{}, {descOnly}},
         "LLDP-Nachbar: only a description"},
        {"the port description wins over the port id",
         {{}, {ports}},
         "LLDP-Nachbar: sw\n  Port des Nachbarn: GigabitEthernet2/1/1"},
        {"the port id when there is no description",
         {{}, {portIdOnly}},
         "LLDP-Nachbar: sw\n  Port des Nachbarn: 609c.9f44.bbf0"},
        {"static in any letter case, a negative VLAN",
         {{Device("00aa.0000.0001", -3, "", "static"), Device("00aa.0000.0002", 4095, "", "Statisch")}, {}},
         "MAC-Adressen (2):\n  00aa.0000.0001  (00:aa:00:00:00:01)  VLAN ?  (statisch)\n"
         "  00aa.0000.0002  (00:aa:00:00:00:02)  VLAN 4095"},
        {"trailing blanks of the last value go", {{}, {Neighbor("sw   ")}}, "LLDP-Nachbar: sw"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Entry.Details(), c.Expected);
    }
}

TEST(DeviceTexts, NamesFromParsedLldpAreCutInDisplayButKeptWhole) {
    // The record keeps the whole name; only its display name is cut.
    const std::string longName = Repeat("ö", 70);
    TDeviceMap map =
        ParseDevices("", "", "Local port: 1/1/1\n  Neighbor: x\n    + System name: \"" + longName + "\"\n");
    const TPortDevices& e = map.at(test::P(1, 1, 1));
    EXPECT_EQ(e.Lldp.at(0).SysName, longName);
    EXPECT_EQ(e.NameText(), Repeat("ö", 57) + "...");
    EXPECT_EQ(e.Details(), "LLDP-Nachbar: " + Repeat("ö", 57) + "...");
}

} // namespace
} // namespace sylvenet
