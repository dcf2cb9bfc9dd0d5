// Device outputs carry text that any device on the network chose (LLDP names
// and descriptions). Whatever they hold, parsing ends, keeps the text as it
// was sent, and every display text stays valid UTF-8.
#include "DeviceTestUtil.h"

#include "engine/Text.h"

#include <gtest/gtest.h>

#include <random>

namespace sylvenet {
namespace {

using test::P;

// Checks every display text of every port in the map; an ASSERT here ends only this helper, so
// callers look at HasFatalFailure afterwards.
void ExpectValidTexts(const TDeviceMap& map) {
    for (const auto& [port, entry] : map) {
        for (const std::string& s :
             {entry.NameText(), entry.IpText(), entry.MacText(), entry.InfoText(), entry.Details()})
            ASSERT_TRUE(IsValidUtf8(s)) << "port " << PortToStr(port);
        for (const TLldpNeighbor& n : entry.Lldp) {
            std::string name = n.DisplayName();
            ASSERT_TRUE(IsValidUtf8(name));
            // The display name is capped at DeviceNameMaxLength, as counted by Utf8Length, and not
            // in bytes.
            ASSERT_LE(Utf8Length(name), DeviceNameMaxLength);
        }
        for (const TPortDevice& d : entry.Devices)
            ASSERT_TRUE(IsValidUtf8(MacWithColons(d.Mac)));
    }
}

// Builds the smallest LLDP output that gives one neighbor on port 1/1/1, with the given system
// name running up to the newline.
std::string LldpWithName(const std::string& name) {
    return "Local port: 1/1/1\n  Neighbor: x\n    + System name: " + name + "\n";
}

TEST(HostileDeviceInput, ControlCharactersStayInTheText) {
    struct TCase {
        const char* Name;
        std::string Value;
    } cases[] = {
        {"escape sequences and bells", "a\x1b[31mred\x1b[0m\x07\x7f"},
        {"a NUL character", std::string("a\0b", 3)},
        {"vertical tab and form feed", "a\vb\fc"},
        {"line and paragraph separators, NEL", "a\u2028b\u2029c\u0085d"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The appended "!" keeps each case's last character off the end of the value, where
        // trimming would remove it.
        TDeviceMap map = ParseDevices("", "", LldpWithName(c.Value + "!"));
        ASSERT_EQ(map.count(P(1, 1, 1)), 1u);
        const TPortDevices& e = map.at(P(1, 1, 1));
        ASSERT_EQ(e.Lldp.size(), 1u);
        EXPECT_EQ(e.Lldp[0].SysName, c.Value + "!");
        // The details text is the fixed prefix followed by the name exactly as sent.
        EXPECT_EQ(e.Details(), "LLDP-Nachbar: " + c.Value + "!");
        ExpectValidTexts(map);
    }
    // Carriage returns go before the lines are split, wherever they stand.
    EXPECT_EQ(ParseDevices("", "", LldpWithName("pl\rain")).at(P(1, 1, 1)).Lldp.at(0).SysName, "plain");
    // Control characters at either end of a value go with the blanks, since
    // trimming takes every code up to 32.
    TDeviceMap map = ParseDevices("", "", LldpWithName("\x01\x02 name \x03"));
    // Of "\x01\x02 name \x03", only the inner "name" is left: the leading and trailing control
    // codes and blanks are all trimmed.
    EXPECT_EQ(map.at(P(1, 1, 1)).Lldp.at(0).SysName, "name");
}

TEST(HostileDeviceInput, InvalidBytesDecodedBeforeParsing) {
    // Bytes that are no UTF-8 reach the parser decoded as Windows-1252.
    std::string raw = "Local port: 1/1/1\n  Neighbor: x\n    + System name: caf\xe9 \xff\x81\xfe\n"
                      "    + System description: \xc3\x28 \xf0\x28\x8c\xbc\n";
    // Decoding happens before the parser runs, so the parser itself only ever sees valid UTF-8.
    std::string text = BytesToText(raw);
    ASSERT_TRUE(IsValidUtf8(text));
    TDeviceMap map = ParseDevices("", "", text);
    const TLldpNeighbor& n = map.at(P(1, 1, 1)).Lldp.at(0);
    // Only the start of the name is checked: byte \xe9 becomes "é" and \xff becomes "ÿ"; the bytes
    // after them are not pinned.
    EXPECT_EQ(n.SysName.rfind("café ÿ", 0), 0u) << n.SysName;
    EXPECT_FALSE(n.SysDesc.empty());
    ExpectValidTexts(map);
}

// Each name is 100 fillers long; the stored name stays whole, and only the display name is cut.
TEST(HostileDeviceInput, LongNamesAreCutBetweenCharacters) {
    // Each filler puts a different byte length at the cut.
    for (const char* filler : {"a", "ß", "€", "😀", "e\u0301"}) {
        SCOPED_TRACE(filler);
        std::string name;
        for (int i = 0; i < 100; ++i)
            name += filler;
        TDeviceMap map = ParseDevices("", "", LldpWithName(name));
        const TPortDevices& e = map.at(P(1, 1, 1));
        EXPECT_EQ(e.Lldp.at(0).SysName, name);
        std::string shown = e.Lldp[0].DisplayName();
        // The shown name is exactly the maximum length, ends in "...", and what comes before the
        // dots is a byte prefix of the name, so the cut never splits a UTF-8 sequence.
        EXPECT_EQ(Utf8Length(shown), DeviceNameMaxLength);
        EXPECT_EQ(shown.substr(shown.size() - 3), "...");
        EXPECT_EQ(name.rfind(shown.substr(0, shown.size() - 3), 0), 0u);
        ExpectValidTexts(map);
    }
}

TEST(HostileDeviceInput, HugeNumbers) {
    const std::string digits(100000, '7');
    // Each MAC line carries a huge number in another field. The lines with a huge VLAN keep VLAN
    // 0, and the line with trailing "x" is kept too. The lines whose port has a huge unit or lag
    // number are dropped, as are the ARP and LLDP lines with such ports, so only three entries
    // remain on 1/1/5.
    TDeviceMap map = ParseDevices("0011.2233.4401 1/1/5 Dynamic " + digits + "\n" +      //
                                      "0011.2233.4402 1/1/5 " + digits + "\n" +          //
                                      "0011.2233.4403 1/1/5 Dynamic " + digits + "x\n" + //
                                      "0011.2233.4404 " + digits + "/1/1 Dynamic 1\n" +  //
                                      "0011.2233.4405 lag" + digits + " Dynamic 1\n",
                                  "10.0.0.1 0011.2233.4406 x " + digits + "/1/1 y\n", //
                                  "Local port: " + digits + "/1/1\n  Neighbor: x\n");
    EXPECT_EQ(test::DumpDevices(map), "1/1/5: 0011.2233.4401 0 - Dynamic | 0011.2233.4402 0 - - | "
                                      "0011.2233.4403 0 - Dynamic");
    // The expected value is the base-256 combination with 777 as its first part, so an overlong
    // first part still gives a bounded number.
    EXPECT_EQ(IpToNumber(digits + ".1.1.1"), ((777LL * 256 + 1) * 256 + 1) * 256 + 1);
}

TEST(HostileDeviceInput, LongLinesEndAndStillParse) {
    // Long runs of blanks and digits are where careless patterns backtrack
    // without end; the right entries must still come out.
    const std::string blanks(200000, ' ');
    const std::string digits(200000, '1');
    std::string lldp = "Local port: 1/1/1\n" + blanks + "Neighbor: x\n" + blanks + "+ System name: found\n";
    // Fifty lines that look like fields but name none must be skipped, without ending the neighbor
    // block before the port description.
    for (int i = 0; i < 50; ++i)
        lldp += blanks + "+" + blanks + "no field:\n";
    lldp += blanks + "+ Port description:" + blanks + "pd\n";
    std::string mac =
        "0011.2233.4401" + blanks + "1/1/1" + blanks + "Dynamic" + blanks + "12" + blanks + "\n";
    // A VLAN field made of digits, "x" and digits, 400001 characters in all, gives VLAN 0 for the
    // second device.
    mac += "0011.2233.4402 1/1/1 " + digits + "x" + digits + "\n";
    // A MAC that is too short, padded with blanks on both sides, adds no device.
    mac += blanks + "0011.2233.44" + blanks + "\n";
    std::string arp = "10.0.0.7" + blanks + "0011.2233.4401" + blanks + "\n";
    // The ARP input also holds lines with no usable MAC, a digits-only dotted pair and one
    // 160000-character run of "1.2.3.4." without spaces; none of them adds anything.
    arp += "1.1.1.1" + blanks + "x\n" + digits + "." + digits + "\n";
    for (int i = 0; i < 20000; ++i)
        arp += "1.2.3.4.";
    arp += "\n";
    TDeviceMap map = ParseDevices(mac, arp, lldp);
    const TPortDevices& e = map.at(P(1, 1, 1));
    ASSERT_EQ(e.Devices.size(), 2u);
    // The first device takes VLAN 12 and type from its MAC line, and its IP from the ARP line with
    // the same MAC.
    EXPECT_EQ(e.Devices[0], (TPortDevice{"0011.2233.4401", 12, "10.0.0.7", "Dynamic"}));
    EXPECT_EQ(e.Devices[1].Vlan, 0);
    ASSERT_EQ(e.Lldp.size(), 1u);
    EXPECT_EQ(e.Lldp[0].SysName, "found");
    EXPECT_EQ(e.Lldp[0].PortDesc, "pd");
}

TEST(HostileDeviceInput, ManyAddressesForOneMac) {
    // Every ARP line adds to one MAC's list; the list must not be searched
    // from the start for each new line.
    std::string arp;
    for (int i = 0; i < 60000; ++i)
        arp +=
            Format("10.%d.%d.%d 0011.2233.4401 Dynamic 0 1/1/1 Valid 1\n", i / 65536, i / 256 % 256, i % 256);
    arp += "10.0.0.0 0011.2233.4401 Dynamic 0 1/1/1 Valid 1\n";
    TDeviceMap map = ParseDevices("", arp, "");
    const TPortDevice& d = map.at(P(1, 1, 1)).Devices.at(0);
    EXPECT_EQ(SplitAny(d.Ip, ", ").size(), 60000u);
    EXPECT_EQ(d.Ip.rfind("10.0.0.0, 10.0.0.1, ", 0), 0u);
    EXPECT_EQ(map.at(P(1, 1, 1)).IpText(), "10.0.0.0 (+59999)");
}

TEST(HostileDeviceInput, RandomTextsNeverBreakTheTexts) {
    const char* fragments[] = {
        "0011.2233.44aa",
        "AABB.CCDD.EEFF",
        "1/1/5",
        "lag7",
        "lg3",
        "LG9",
        "1/1/0",
        "Dynamic",
        "Static",
        "10.0.0.1",
        "999.1.2.3",
        "Local port:",
        "Neighbor:",
        "+ Chassis ID (MAC address):",
        "+ Port ID (locally assigned):",
        "+ System name:",
        "+ System description:",
        "+ Port description:",
        "+ Management address (IPv4):",
        "+ System capabilities:",
        "\"",
        "\"\"",
        " ",
        "  ",
        "\t",
        "\n",
        "\r\n",
        "\r",
        "\v",
        "\f",
        "ä",
        "😀",
        "e\u0301",
        "\u2028",
        "0000.0000.0000",
        "4294967296",
        "12",
        "x",
        "(",
        ")",
    };
    // The fixed seed makes every run draw the same 1500 inputs, so a failing round can be
    // repeated.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<size_t> pick(0, std::size(fragments) - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> len(0, 400);
    auto randomText = [&] {
        std::string raw;
        int n = len(rng);
        for (int i = 0; i < n; ++i) {
            // About one piece in eight is a random byte; the rest are fragments that each parser
            // reacts to.
            if (rng() % 8 == 0)
                raw.push_back(static_cast<char>(byte(rng)));
            else
                raw += fragments[pick(rng)];
        }
        // Raw bytes go through BytesToText as they would from a device, so invalid sequences are
        // decoded first.
        return BytesToText(raw);
    };
    for (int round = 0; round < 1500; ++round) {
        std::string mac = randomText(), arp = randomText(), lldp = randomText();
        TDeviceMap map = ParseDevices(mac, arp, lldp);
        ExpectValidTexts(map);
        // A fatal failure inside ExpectValidTexts stops the loop and reports which round produced
        // it.
        if (HasFatalFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
        // Every port kept in the map has a number above zero and at least one entry, and each
        // stored MAC is already in normalized form.
        for (const auto& [port, entry] : map) {
            EXPECT_FALSE(entry.IsEmpty());
            EXPECT_GT(port, 0);
            for (const TPortDevice& d : entry.Devices)
                EXPECT_EQ(NormalizeMac(d.Mac), d.Mac);
        }
    }
}

} // namespace
} // namespace sylvenet
