// The test-side switch model itself: it is the oracle of the round trips and
// the heart of the switch simulator, so its answers and its printed
// configuration are pinned here.
#include "PlanHelpers.h"
#include "tests/support/FastIronConfig.h"

#include <gtest/gtest.h>

#include <random>

using namespace sylvenet;
using namespace sylvenet::plantest;
using sylvenet::test::TFastIronConfig;

namespace {

// Fixture stack: module 1 has ports 1/1/1 to 1/1/24 and module 2 has 1/2/1 to 1/2/8, LAG 2 holds
// 1/2/1 and 1/2/2, VLAN 10 has 1/1/1 and 1/1/2 untagged, VLAN 20 has 1/1/3 tagged, and 1/1/5
// carries a port name; the answer cases rely on each of these facts.
const char* const Stack = "Current configuration:\n"
                          "!\n"
                          "stack unit 1\n"
                          "  module 1 icx7250-24-port-management-module\n"
                          "  module 2 icx7250-sfp-plus-8port-80g-module\n"
                          "!\n"
                          "lag \"up\" dynamic id 2\n"
                          " ports ethernet 1/2/1 to 1/2/2\n"
                          "!\n"
                          "vlan 1 name DEFAULT-VLAN by port\n"
                          "!\n"
                          "vlan 10 name Ten by port\n"
                          " untagged ethe 1/1/1 to 1/1/2\n"
                          " spanning-tree 802-1w\n"
                          "!\n"
                          "vlan 20 by port\n"
                          " tagged ethe 1/1/3\n"
                          "!\n"
                          "hostname sw1\n"
                          "interface ethernet 1/1/5\n"
                          " port-name Drucker\n"
                          " spanning-tree 802-1w admin-edge-port\n"
                          "!\n"
                          "interface ve 10\n"
                          " ip address 10.0.0.1 255.255.255.0\n"
                          "!\n"
                          "end\n";

// The refusal quotes only the part of the line the switch could not read, so "vlan 40 name Büro
// Netz by port" gives Invalid("Netz by port") because an unquoted name takes one word.
std::string Invalid(const std::string& rest) {
    return "Invalid input -> " + rest + "\nType ? for a list";
}

// Mode is the mode name expected after the last line; an empty Mode means the switch has left
// configuration mode.
struct TAnswerCase {
    std::vector<std::string> Lines; // the last line's answer is checked
    std::string Answer;
    std::string Mode;
};

// Lets gtest print a failing case as its lines joined by " | " rather than as raw bytes.
std::ostream& operator<<(std::ostream& os, const TAnswerCase& c) {
    return os << Join(c.Lines, " | ");
}

const std::vector<TAnswerCase>& AnswerCases() {
    // Static, so the vector outlives ValuesIn; the name cases show the limit counts characters,
    // not bytes: 32 "x" pass, 33 fail, and 31 "x" plus "ä" pass although that is 33 bytes in
    // UTF-8.
    static const std::vector<TAnswerCase> cases = {
        {{"vlan 10"}, "", "config-vlan-10"},
        {{"vlan 40 name \"Büro Netz\" by port"}, "", "config-vlan-40"},
        {{"vlan 40 by port"}, "", "config-vlan-40"},
        {{"foo bar"}, Invalid("foo bar"), "config"},
        {{"vlan 40 name Büro Netz by port"}, Invalid("Netz by port"), "config"},
        {{"vlan 40 by"}, "Incomplete command.", "config"},
        {{"vlan 30 name \"unterminated"}, Invalid("\"unterminated"), "config"},
        {{"vlan 40 name \"" + std::string(32, 'x') + "\""}, "", "config-vlan-40"},
        {{"vlan 40 name \"" + std::string(31, 'x') + "ä\""}, "", "config-vlan-40"},
        {{"vlan 40 name " + std::string(33, 'x')},
         "Error - VLAN name is longer than 32 characters",
         "config"},
        {{"interface ethernet 1/1/5", "port-name " + std::string(255, 'p')}, "", "config-if-e1000-1/1/5"},
        {{"interface ethernet 1/1/5", "port-name " + std::string(256, 'p')},
         "Error - port name is longer than 255 characters",
         "config-if-e1000-1/1/5"},
        {{"vlan 4096"}, "Error - VLAN id 4096 is out of range (1-4095)", "config"},
        {{"vlan 0"}, "Error - VLAN id 0 is out of range (1-4095)", "config"},
        {{"vlan -5"}, Invalid("-5"), "config"},
        {{"vlan 99999999999"}, Invalid("99999999999"), "config"},
        {{"vlan"}, "Incomplete command.", "config"},
        {{"vlan 20", "untagged ethe 1/1/1"},
         "Error - port ethe 1/1/1 is already untagged in VLAN 10",
         "config-vlan-20"},
        {{"vlan 20", "untagged ethe 1/1/3"},
         "Error - port ethe 1/1/3 is already a tagged member of VLAN 20",
         "config-vlan-20"},
        {{"vlan 10", "tagged ethe 1/1/2"},
         "Error - port ethe 1/1/2 is already an untagged member of VLAN 10",
         "config-vlan-10"},
        {{"vlan 20", "tagged ethe 1/1/25"}, "Error - port ethe 1/1/25 does not exist", "config-vlan-20"},
        {{"vlan 20", "tagged ethe 1/2/9"}, "Error - port ethe 1/2/9 does not exist", "config-vlan-20"},
        {{"vlan 20", "tagged ethe 1/1/20 to 1/1/25"},
         "Error - port ethe 1/1/25 does not exist",
         "config-vlan-20"},
        {{"vlan 20", "tagged lag 3"}, "Error - LAG 3 does not exist", "config-vlan-20"},
        {{"vlan 20", "tagged lag 2"}, "", "config-vlan-20"},
        {{"vlan 20", "tagged ethe 1/2/3 ethernet 1/1/4 to 1/1/6 e 1/1/8"}, "", "config-vlan-20"},
        {{"vlan 20", "tagged ethe 1/1/5 to 1/1/3"},
         "Error - invalid port range ethe 1/1/5 to 1/1/3",
         "config-vlan-20"},
        {{"vlan 20", "tagged ethe 1/1/24 to 1/2/1"},
         "Error - invalid port range ethe 1/1/24 to 1/2/1",
         "config-vlan-20"},
        {{"vlan 20", "tagged ethe 1/1/0"}, Invalid("1/1/0"), "config-vlan-20"},
        {{"vlan 20", "tagged"}, "Incomplete command.", "config-vlan-20"},
        {{"vlan 20", "tagged ethe"}, "Incomplete command.", "config-vlan-20"},
        {{"vlan 20", "tagged ethe 1/1/4 to"}, "Incomplete command.", "config-vlan-20"},
        {{"vlan 20", "tagged ethe 1/1/4 foo"}, Invalid("foo"), "config-vlan-20"},
        {{"vlan 20", "no untagged ethe 1/1/4"},
         "Error - port ethe 1/1/4 is not an untagged member of VLAN 20",
         "config-vlan-20"},
        {{"vlan 20", "no tagged ethe 1/1/4"},
         "Error - port ethe 1/1/4 is not a tagged member of VLAN 20",
         "config-vlan-20"},
        {{"vlan 1", "no untagged ethe 1/1/4"},
         "Error - port ethe 1/1/4 cannot be removed from the default VLAN",
         "config-vlan-1"},
        {{"no vlan 1"}, "Error - Default VLAN 1 cannot be deleted", "config"},
        {{"no vlan 30"}, "Error - VLAN 30 not configured", "config"},
        {{"no vlan 20", "no vlan 20"}, "Error - VLAN 20 not configured", "config"},
        {{"vlan 20", "no vlan 20", "tagged ethe 1/1/4"}, Invalid("tagged ethe 1/1/4"), "config"},
        {{"interface ethernet 1/1/25"}, "Error - port ethe 1/1/25 does not exist", "config"},
        {{"interface ethernet 1/1/24"}, "", "config-if-e1000-1/1/24"},
        {{"int e 1/2/8"}, "", "config-if-e1000-1/2/8"},
        {{"interface ethernet 1/1/1 to 1/1/4"}, Invalid("to 1/1/4"), "config"},
        {{"interface lag 2"}, "", "config-lag-if-lag-2"},
        {{"interface lag 5"}, "Error - LAG 5 does not exist", "config"},
        {{"interface ve 10"}, Invalid("ve 10"), "config"},
        {{"port-name X"}, Invalid("port-name X"), "config"},
        {{"vlan 10", "port-name X"}, Invalid("port-name X"), "config-vlan-10"},
        {{"interface ethernet 1/1/5", "tagged ethe 1/1/6"},
         Invalid("tagged ethe 1/1/6"),
         "config-if-e1000-1/1/5"},
        {{"interface ethernet 1/1/5", "port-name"}, "Incomplete command.", "config-if-e1000-1/1/5"},
        {{"interface ethernet 1/1/5", "port-name 19\" Rack"}, "", "config-if-e1000-1/1/5"},
        {{"vlan 10", "tagged ethe 1/1/4\nvlan 20"}, Invalid("\nvlan 20"), "config-vlan-10"},
        {{"interface ethernet 1/1/5", "no port-name x"}, Invalid("x"), "config-if-e1000-1/1/5"},
        {{"vlan 10", "vlan 20"}, "", "config-vlan-20"},
        {{"vlan 10", "interface ethernet 1/1/5"}, "", "config-if-e1000-1/1/5"},
        {{"vlan 10", "exit"}, "", "config"},
        {{"interface lag 2", "exit"}, "", "config"},
        {{"exit"}, "", ""},
        {{"interface lag 2", "end"}, "", ""},
        {{"end", "vlan 10"}, Invalid("vlan 10"), ""},
        {{"end", "configure terminal"}, "", "config"},
        {{"vlan 10", "exit foo"}, Invalid("foo"), "config-vlan-10"},
        {{"no"}, "Incomplete command.", "config"},
        {{"no foo"}, Invalid("foo"), "config"},
        {{"   "}, "", "config"},
        {{"! a comment"}, "", "config"},
    };
    return cases;
}

// Runs each answer case as its own test, so one wrong answer does not hide the others.
class Answers : public testing::TestWithParam<TAnswerCase> {};

// Every case starts from a fresh copy of Stack, so no case sees another case's changes.
TEST_P(Answers, AsTheSwitchAnswers) {
    const TAnswerCase& c = GetParam();
    TFastIronConfig sw(Stack);
    EXPECT_FALSE(sw.InConfigMode());
    EXPECT_EQ(sw.ModeName(), "");
    // Commands are refused outside configuration mode, as the "end" cases show, so the case starts
    // inside it.
    sw.EnterConfigMode();
    std::string answer;
    // Only the last answer is kept; earlier lines merely lead into the mode or state the last line
    // is checked against.
    for (const std::string& line : c.Lines)
        answer = sw.Execute(line);
    EXPECT_EQ(answer, c.Answer);
    EXPECT_EQ(sw.ModeName(), c.Mode);
    // Being in configuration mode and having a non-empty mode name go together, so "exit" from
    // "config" and "end" both give "".
    EXPECT_EQ(sw.InConfigMode(), !c.Mode.empty());
    // Whatever the switch refuses counts as an error for the apply.
    EXPECT_EQ(FindCliErrors(answer, nullptr), !c.Answer.empty());
}

// One instance per entry of AnswerCases, in list order.
INSTANTIATE_TEST_SUITE_P(Cases, Answers, testing::ValuesIn(AnswerCases()));

// Reading and printing must round-trip exactly, and CRLF input must come back with bare newlines.
TEST(FastIronConfig, PrintsTheOwnStackAsRead) {
    const std::string text = test::FixtureText("stack-running-config.txt");
    EXPECT_EQ(TFastIronConfig(text).RunningConfig(), text);
    EXPECT_EQ(TFastIronConfig(ReplaceAll(text, "\n", "\r\n")).RunningConfig(), text);
}

TEST(FastIronConfig, PrintsRealConfigurationsAsRead) {
    SYLVENET_NEED_REAL_OUTPUTS();
    for (const char* name : {NapalmConfig, TerraformConfig}) {
        const std::string text = RealOutput(name);
        ASSERT_FALSE(text.empty()) << name;
        // Real outputs may carry carriage returns, which the printed configuration drops.
        EXPECT_EQ(TFastIronConfig(text).RunningConfig(), ReplaceAll(text, "\r", "")) << name;
    }
}

// Every line must be accepted, and the switch's own order must come back in print, not the order
// the lines were typed.
TEST(FastIronConfig, PrintsChangesInTheSwitchsForm) {
    TFastIronConfig sw(Stack);
    sw.EnterConfigMode();
    for (const char* line : {"vlan 15 name \"Büro Netz\" by port",
                             "tagged ethe 1/1/8 lag 2 ethe 1/2/3 ethe 1/1/6 to 1/1/7",
                             "untagged ethe 1/1/10 to 1/1/11",
                             "exit",
                             "vlan 1",
                             "tagged ethe 1/1/12",
                             "exit",
                             "vlan 10",
                             "no untagged ethe 1/1/2",
                             "exit",
                             "vlan 20 name Zwanzig",
                             "exit",
                             "interface ethernet 1/1/4",
                             "port-name Raum 4 \"Ost\"",
                             "exit",
                             "interface ethernet 1/1/5",
                             "no port-name",
                             "exit",
                             "interface lag 2",
                             "port-name Uplink",
                             "end"})
        ASSERT_EQ(sw.Execute(line), "") << line;
    // The tagged list "1/1/8 lag 2 1/2/3 1/1/6 to 1/1/7" prints as "1/1/6 to 1/1/8 ethe 1/2/3 lag
    // 2": ethernet ports sorted and runs merged, the LAG last, and tagged before untagged. VLAN 15
    // slots in between 10 and 20, and the name with a space keeps its quotes. Removing 1/1/5's
    // name keeps its spanning-tree line, and the new LAG 2 block lands before "interface ve 10".
    EXPECT_EQ(sw.RunningConfig(), "Current configuration:\n"
                                  "!\n"
                                  "stack unit 1\n"
                                  "  module 1 icx7250-24-port-management-module\n"
                                  "  module 2 icx7250-sfp-plus-8port-80g-module\n"
                                  "!\n"
                                  "lag \"up\" dynamic id 2\n"
                                  " ports ethernet 1/2/1 to 1/2/2\n"
                                  "!\n"
                                  "vlan 1 name DEFAULT-VLAN by port\n"
                                  " tagged ethe 1/1/12\n"
                                  "!\n"
                                  "vlan 10 name Ten by port\n"
                                  " untagged ethe 1/1/1\n"
                                  " spanning-tree 802-1w\n"
                                  "!\n"
                                  "vlan 15 name \"Büro Netz\" by port\n"
                                  " tagged ethe 1/1/6 to 1/1/8 ethe 1/2/3 lag 2\n"
                                  " untagged ethe 1/1/10 to 1/1/11\n"
                                  "!\n"
                                  "vlan 20 name Zwanzig by port\n"
                                  " tagged ethe 1/1/3\n"
                                  "!\n"
                                  "hostname sw1\n"
                                  "interface ethernet 1/1/4\n"
                                  " port-name Raum 4 \"Ost\"\n"
                                  "!\n"
                                  "interface ethernet 1/1/5\n"
                                  " spanning-tree 802-1w admin-edge-port\n"
                                  "!\n"
                                  "interface lag 2\n"
                                  " port-name Uplink\n"
                                  "!\n"
                                  "interface ve 10\n"
                                  " ip address 10.0.0.1 255.255.255.0\n"
                                  "!\n"
                                  "end\n");
    // The final "end" has left configuration mode.
    EXPECT_FALSE(sw.InConfigMode());
}

// Untagged membership moves the way it does on the switch: into a VLAN from
// the default VLAN, back with "no untagged", and away with a deleted VLAN.
TEST(FastIronConfig, UntaggedMembershipMoves) {
    // The state below is read back through ParseRunningConfig, so each check also proves that the
    // printed text carries the move.
    TFastIronConfig sw(Stack);
    sw.EnterConfigMode();
    const TPortKey port = P("1/1/4");
    auto state = [&] { return ParseRunningConfig(sw.RunningConfig()); };
    // 1/1/4 is not listed under any VLAN in Stack, so it starts in the default VLAN 1.
    ASSERT_EQ(state()->UntaggedOf(port), 1);

    ASSERT_EQ(sw.Execute("vlan 20"), "");
    ASSERT_EQ(sw.Execute("untagged ethe 1/1/4"), "");
    EXPECT_EQ(state()->UntaggedOf(port), 20);
    ASSERT_EQ(sw.Execute("vlan 10"), "");
    // A port untagged in a VLAN other than the default must first leave it; the switch does not
    // move it directly from 20 to 10.
    EXPECT_EQ(sw.Execute("untagged ethe 1/1/4"), "Error - port ethe 1/1/4 is already untagged in VLAN 20");
    ASSERT_EQ(sw.Execute("vlan 20"), "");
    ASSERT_EQ(sw.Execute("no untagged ethe 1/1/4"), "");
    EXPECT_EQ(state()->UntaggedOf(port), 1);
    ASSERT_EQ(sw.Execute("vlan 10"), "");
    ASSERT_EQ(sw.Execute("untagged ethe 1/1/4"), "");
    EXPECT_EQ(state()->UntaggedOf(port), 10);

    // Deleting VLAN 10 frees 1/1/1, 1/1/2 and 1/1/4 and drops its other lines.
    ASSERT_EQ(sw.Execute("no vlan 10"), "");
    // Deleting the VLAN whose mode is current falls back to plain "config".
    EXPECT_EQ(sw.ModeName(), "config");
    const auto after = state();
    EXPECT_EQ(after->Vlans.count(10), 0u);
    for (const char* p : {"1/1/1", "1/1/2", "1/1/4"})
        EXPECT_EQ(after->UntaggedOf(P(p)), 1) << p;
    // That spanning-tree line lived only in VLAN 10's block, so it goes with the block.
    EXPECT_EQ(sw.RunningConfig().find("spanning-tree 802-1w\n"), std::string::npos);
    ASSERT_EQ(sw.Execute("vlan 20"), "");
    // The freed ports sit in VLAN 1 again and can be taken as untagged by another VLAN.
    EXPECT_EQ(sw.Execute("untagged ethe 1/1/1 to 1/1/2"), "");
    EXPECT_EQ(state()->UntaggedMembers(20), (TPortKeys{P("1/1/1"), P("1/1/2")}));
}

// A command naming several ports is refused whole if any one of them fails: 1/1/1 is untagged in
// VLAN 10, 1/1/4 is not tagged in 20, and 1/1/99 does not exist.
TEST(FastIronConfig, RefusedCommandChangesNothing) {
    TFastIronConfig sw(Stack);
    sw.EnterConfigMode();
    const std::string before = sw.RunningConfig();
    ASSERT_EQ(sw.Execute("vlan 20"), "");
    EXPECT_NE(sw.Execute("untagged ethe 1/1/4 ethe 1/1/1"), "");
    EXPECT_NE(sw.Execute("no tagged ethe 1/1/3 ethe 1/1/4"), "");
    EXPECT_NE(sw.Execute("tagged ethe 1/1/4 ethe 1/1/99"), "");
    // Entering the existing VLAN 20 also leaves the printed text unchanged.
    EXPECT_EQ(sw.RunningConfig(), before);
}

// With no VLAN or interface blocks yet, new ones go after the stack block and before "end".
TEST(FastIronConfig, NewBlocksFindTheirPlaceInABareConfiguration) {
    TFastIronConfig sw(
        "ver 08.0.95\n!\nstack unit 1\n  module 1 icx7150-24-port-management-module\n!\nend\n");
    sw.EnterConfigMode();
    for (const char* line : {"vlan 5 name X by port", "untagged ethe 1/1/3", "exit",
                             "interface ethernet 1/1/3", "port-name A", "exit"})
        ASSERT_EQ(sw.Execute(line), "") << line;
    EXPECT_EQ(sw.RunningConfig(),
              "ver 08.0.95\n!\nstack unit 1\n  module 1 icx7150-24-port-management-module\n!\n"
              "vlan 5 name X by port\n untagged ethe 1/1/3\n!\n"
              "interface ethernet 1/1/3\n port-name A\n!\nend\n");
    // An empty configuration has no modules and so no ports; a VLAN still prints, followed by its
    // "!" line.
    TFastIronConfig empty("");
    empty.EnterConfigMode();
    EXPECT_EQ(empty.Execute("vlan 7"), "");
    EXPECT_EQ(empty.Execute("tagged ethe 1/1/1"), "Error - port ethe 1/1/1 does not exist");
    EXPECT_EQ(empty.RunningConfig(), "vlan 7 by port\n!\n");
}

// "default-vlan-id 99" makes 99 the undeletable default; VLAN 1 becomes an ordinary VLAN, and its
// untagged port falls back to 99 when VLAN 1 is deleted.
TEST(FastIronConfig, DefaultVlanFromTheConfiguration) {
    TFastIronConfig sw("default-vlan-id 99\n!\nvlan 1 name Eins by port\n untagged ethe 1/1/1\n!\n"
                       "vlan 99 name Neu by port\n!\n");
    sw.EnterConfigMode();
    EXPECT_EQ(sw.Execute("no vlan 99"), "Error - Default VLAN 99 cannot be deleted");
    EXPECT_EQ(sw.Execute("no vlan 1"), "");
    EXPECT_EQ(ParseRunningConfig(sw.RunningConfig())->UntaggedOf(P("1/1/1")), 99);
}

// A copy takes over the current mode as well as the configuration, and later changes to it leave
// the source untouched.
TEST(FastIronConfig, CopiesAreIndependent) {
    TFastIronConfig a(Stack);
    a.EnterConfigMode();
    ASSERT_EQ(a.Execute("vlan 30"), "");
    TFastIronConfig b(a);
    EXPECT_EQ(b.ModeName(), "config-vlan-30");
    ASSERT_EQ(b.Execute("untagged ethe 1/1/9"), "");
    EXPECT_EQ(a.RunningConfig().find("ethe 1/1/9"), std::string::npos);
    EXPECT_NE(b.RunningConfig().find(" untagged ethe 1/1/9\n"), std::string::npos);
    // Copy assignment brings the other configuration over as well.
    a = b;
    EXPECT_EQ(a.RunningConfig(), b.RunningConfig());
}

// Any line, in any mode, gets an answer; the printed configuration stays one
// that the parser reads.
TEST(FastIronConfig, NeverBreaksOnAnyInput) {
    // Fragments chosen to hit the parser's edges: port forms, out-of-range ids, lone and empty
    // quotes, a tab, a non-ASCII letter and a glued "lag2".
    const std::vector<std::string> words = {
        "vlan",  "no",     "tagged",      "untagged", "ethe",       "ethernet",  "e",         "lag",
        "to",    "name",   "by",          "port",     "interface",  "port-name", "exit",      "end",
        "1/1/1", "1/1/24", "1/2/8",       "1/1/0",    "2",          "10",        "20",        "0",
        "4096",  "-1",     "99999999999", "\"a b\"",  "\"",         "\"\"",      "configure", "terminal",
        "!",     "x",      "\t",          "ä",        "1/1/999999", "lag2"};
    // Fixed seed, so a failing line shows up again on every run.
    std::mt19937 rng(7);
    // The extra VLAN 30 block ends in cut-off lines, so the model is also driven from a
    // configuration it only partly understands.
    TFastIronConfig sw(std::string(Stack) + "vlan 30 by port\n untagged ethe 1/1/9 to\n tagged lag\n!\n");
    sw.EnterConfigMode();
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        // Zero words gives an empty line, which is a valid input too.
        const int n = std::uniform_int_distribution<int>(0, 7)(rng);
        for (int k = 0; k < n; ++k)
            line += words[rng() % words.size()] + (rng() % 5 ? " " : "");
        // About one line in fifty ends in twelve arbitrary bytes, control characters and invalid
        // UTF-8 included.
        if (rng() % 50 == 0)
            for (int k = 0; k < 12; ++k)
                line += static_cast<char>(rng() % 256);
        sw.Execute(line);
        // "exit" or "end" may have left configuration mode, and later lines would then only be
        // refused.
        if (!sw.InConfigMode()) sw.EnterConfigMode();
        // Parsing every 500th state keeps the run short while still catching printed text the
        // parser cannot read.
        if (i % 500 == 0) {
            ASSERT_NO_THROW(ParseRunningConfig(sw.RunningConfig())) << line;
        }
    }
    // The state after the last line is checked too, since the loop's last check falls at 19500.
    ASSERT_NO_THROW(ParseRunningConfig(sw.RunningConfig()));
}

} // namespace
