// Planned commands applied the way a FastIron switch takes them: every
// command must be accepted, the switch must end up where the wishes say
// (and nowhere else), and planning again on what it then prints must give
// nothing. Ordering faults (an untagged port added before it left its old
// VLAN), wrong member ranges and lost memberships all show here.
#include "PlanHelpers.h"
#include "tests/support/FastIronConfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <set>

using namespace sylvenet;
using namespace sylvenet::plantest;
using sylvenet::test::FixtureText;
using sylvenet::test::TFastIronConfig;

namespace {

// Removes every double quote and keeps the blanks, so "19\" Rack" becomes "19 Rack". The
// expectations use it for the name the switch ends up keeping.
std::string Bare(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '"') out += c;
    return out;
}

// Runs the commands in configuration mode; returns what the switch prints
// afterwards and appends every refused command with its answer.
std::string ApplyLikeTheSwitch(const std::string& config, const TStringList& commands, TStringList& refused) {
    TFastIronConfig sw(config);
    sw.EnterConfigMode();
    for (const std::string& command : commands) {
        // A command counts as accepted only when the switch answers with nothing, so any answer at
        // all, error or not, is recorded.
        const std::string answer = sw.Execute(command);
        if (!answer.empty() || FindCliErrors(answer, nullptr)) refused.push_back(command + " => " + answer);
    }
    // Every sub-mode was left again.
    if (sw.ModeName() != "config") refused.push_back("still in mode " + sw.ModeName());
    // Leaves configuration mode before the configuration is printed.
    sw.Execute("end");
    return sw.RunningConfig();
}

// What the state must look like after the wishes, worked out port by port
// from the state before; compared with the state read back from the switch.
void ExpectWishesMet(const TSwitchState& before, const TSwitchState& after,
                     const std::vector<TDesiredPort>& ports, const std::vector<TVlanSpec>& vlanWishes) {
    // Deletes of the default VLAN or of an absent VLAN are ignored here. The planner reports the
    // default case as an error, so RoundTrip stops before reaching this point.
    const int32_t d = before.DefaultVlan;
    std::set<int32_t> deleted;
    std::map<int32_t, std::string> names;
    for (int32_t vid : before.VlanIds())
        names[vid] = before.VlanName(vid);
    for (const TVlanSpec& s : vlanWishes) {
        if (s.Delete) {
            if (before.Vlans.count(s.Vid) && s.Vid != d) deleted.insert(s.Vid);
        } else if (!before.Vlans.count(s.Vid) && s.Vid != d) {
            names[s.Vid] = Bare(s.Name);
        } else if (!Bare(s.Name).empty()) {
            names[s.Vid] = Bare(s.Name);
        }
    }
    for (int32_t vid : deleted)
        names.erase(vid);
    std::vector<int32_t> ids;
    for (const auto& [vid, name] : names)
        ids.push_back(vid);
    // The keys of the map are ascending, so the state read back must list exactly these VLANs, in
    // ascending order, with nothing extra.
    EXPECT_EQ(after.VlanIds(), ids);
    for (const auto& [vid, name] : names)
        EXPECT_EQ(after.VlanName(vid), name) << "VLAN " << vid;

    std::map<TPortKey, const TDesiredPort*> wished;
    for (const TDesiredPort& p : ports)
        wished[p.Port] = &p;
    // Wished ports are included even when the state lists them nowhere, such as a port that only
    // receives a name.
    std::set<TPortKey> all;
    for (TPortKey k : before.AllPorts())
        all.insert(k);
    for (const TDesiredPort& p : ports)
        all.insert(p.Port);
    for (TPortKey key : all) {
        const int32_t oldU = before.UntaggedOf(key);
        const TVlanIds oldT = before.TaggedOf(key);
        int32_t newU = oldU;
        TVlanIds newT;
        std::string name = before.PortName(key);
        auto w = wished.find(key);
        if (w == wished.end()) {
            // An unwished port in a deleted untagged VLAN falls back to the default VLAN, and it
            // loses its tags in deleted VLANs.
            if (deleted.count(oldU)) newU = d;
            for (int32_t vid : oldT)
                if (!deleted.count(vid)) newT.push_back(vid);
        } else {
            const TDesiredPort& p = *w->second;
            // An untagged value below 1 means keep the current VLAN.
            newU = p.Untagged >= 1 ? p.Untagged : oldU;
            if (p.SetTagged) {
                newT = p.Tagged;
            } else {
                for (int32_t vid : oldT)
                    if (newU == oldU || vid != newU) newT.push_back(vid);
            }
            if (p.SetName) name = Bare(p.Name);
        }
        EXPECT_EQ(after.UntaggedOf(key), newU) << PortToStr(key);
        EXPECT_EQ(after.TaggedOf(key), newT) << PortToStr(key);
        EXPECT_EQ(after.PortName(key), name) << PortToStr(key);
    }
}

// Plans, applies, checks and plans again; returns the configuration the
// switch prints afterwards.
std::string RoundTrip(const std::string& config, const std::vector<TDesiredPort>& ports,
                      const std::vector<TVlanSpec>& vlanWishes) {
    const auto before = ParseRunningConfig(config);
    TStringList commands, errors;
    PlanChanges(*before, ports, vlanWishes, commands, errors);
    EXPECT_EQ(Lines(errors), "");
    // With errors, the planner sends nothing, so the input is returned unchanged.
    if (!errors.empty()) return config;

    TStringList refused;
    const std::string printed = ApplyLikeTheSwitch(config, commands, refused);
    // On failure, the full planned command list is printed next to the refused commands.
    EXPECT_EQ(Lines(refused), "") << "commands:\n" << Lines(commands);

    const auto after = ParseRunningConfig(printed);
    ExpectWishesMet(*before, *after, ports, vlanWishes);

    TStringList again, againErrors;
    // Planning the same wishes on the printed state must yield no commands, no errors and no
    // records. Any difference means the first plan missed or overshot something.
    const auto changes = PlanChanges(*after, ports, vlanWishes, again, againErrors);
    EXPECT_EQ(Lines(againErrors), "");
    EXPECT_EQ(Lines(again), "") << "first plan:\n" << Lines(commands);
    EXPECT_TRUE(changes.empty());
    return printed;
}

// Takes the left list by value and appends to that copy, so neither operand changes.
std::vector<TDesiredPort> operator+(std::vector<TDesiredPort> a, const std::vector<TDesiredPort>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct TWish {
    const char* Name;
    std::vector<TDesiredPort> Ports;
    std::vector<TVlanSpec> VlanWishes;
};

std::ostream& operator<<(std::ostream& os, const TWish& w) {
    return os << w.Name;
}

// Uses the same character rule as the table tests: every byte that is not a letter or digit
// becomes '_'.
std::string WishTestName(const testing::TestParamInfo<TWish>& info) {
    std::string name;
    for (char ch : std::string(info.param.Name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

// The project's own two-unit stack: VLANs with ethernet and group members,
// quoted names and one without a name, dual-mode ports, quoted port names,
// and lines inside the VLAN blocks (spanning tree, router interface) that the
// planner does not manage.
const std::vector<TWish>& StackWishes() {
    static const std::vector<TWish> wishes = {
        {"untagged port moves to another VLAN", {Untagged("1/1/4", 130)}, {}},
        {"port tagged in two VLANs becomes untagged in one", {Untagged("1/1/11", 110)}, {}},
        {"untagged port becomes untagged where it was tagged", {Untagged("2/1/5", 130)}, {}},
        {"new VLAN with untagged ports and a tagged group",
         UntaggedList("2/1/13-24", 200) + std::vector<TDesiredPort>{Tagged("lag3", 0, {120, 200})},
         {Create(200, "Büro Netz")}},
        {"new VLAN across both modules",
         UntaggedList("1/1/13-18, 1/2/6-7", 80) + std::vector<TDesiredPort>{Tagged("1/2/8", 0, {80, 120, 130})},
         {Create(80, "neues Netz")}},
        {"VLAN deleted while ports are members", {Tagged("1/1/7", 0, {110, 120, 130})}, {Delete(140)}},
        {"VLAN deleted while a port is its untagged member", {Untagged("1/1/4", 130)}, {Delete(120)}},
        {"VLAN with a router interface deleted", {}, {Delete(110)}},
        {"ports leave every VLAN", {Tagged("1/1/7", 1, {}), Tagged("lag3", 1, {})}, {}},
        {"renames and port names",
         {Named("2/1/1", "19\" Rack"), Named("lag3", ""), Named("1/1/1", "\"Rolltor-Sued\""),
          Named("lag7", "Uplink Core"), Named("1/1/7", "")},
         {TVlanSpec{110, "DNS Server", false}, TVlanSpec{1, "Core", false}, TVlanSpec{120, "Lager", false},
          TVlanSpec{130, "Drei Zehn", false}}},
        {"back to the default VLAN and tagged in it",
         {Untagged("1/1/4", 1), Tagged("1/1/9", 140, {1}), Untagged("2/1/6", 1)},
         {}},
        {"many ports in runs and modules",
         UntaggedList("1/1/2-6, 2/1/1-8, 2/1/12-24, 1/2/2-4", 130) +
             std::vector<TDesiredPort>{Tagged("1/1/1", 0, {150}), Tagged("lag3", 0, {110, 120}),
                                       Tagged("lag7", 110, {120, 130}),
                                       Tagged("1/1/8", 0, {110, 120, 130, 140, 150})},
         {}},
        {"everything at once",
         {Untagged("1/1/4", 300), Tagged("1/1/5", 300, {110, 130}), Tagged("1/1/7", 0, {300}),
          [] {
              // Sets SetTagged with the tagged list exactly as Named leaves it, so the port's
              // tagged memberships are replaced by that list while its name changes too.
              TDesiredPort d = Named("1/1/12", "Neu");
              d.SetTagged = true;
              return d;
          }()},
         {Create(300, "Drei Hundert"), Delete(120), TVlanSpec{130, "AUTH-2", false}}},
    };
    return wishes;
}

// Turns every "\n" into "\r\n", the line ends the switch sends over the terminal.
std::string WithCrlf(const std::string& text) {
    return ReplaceAll(text, "\n", "\r\n");
}

class StackRoundTrip : public testing::TestWithParam<TWish> {};

// As read from a file and as the switch sends it over the terminal, with
// CRLF line ends.
TEST_P(StackRoundTrip, SwitchTakesEveryCommandAndNothingIsLeft) {
    const std::string config = FixtureText("stack-running-config.txt");
    // The same wishes run on the LF text and on its CRLF copy.
    for (const std::string& text : {config, WithCrlf(config)}) {
        SCOPED_TRACE(text.find('\r') == std::string::npos ? "LF" : "CRLF");
        const std::string printed = RoundTrip(text, GetParam().Ports, GetParam().VlanWishes);
        // The lines that the planner does not manage are still there.
        EXPECT_NE(printed.find(" spanning-tree 802-1w priority 8192\n"), std::string::npos);
        EXPECT_NE(printed.find("\nstack unit 1\n  module 1 icx7250-24p-poe-port-management-module\n"),
                  std::string::npos);
        EXPECT_NE(printed.find("\nlag \"Kern-Uplink\" dynamic id 3\n ports ethernet 1/2/5 ethernet 2/2/5\n"),
                  std::string::npos);
        EXPECT_NE(printed.find("\ninterface ethernet 1/1/11\n port-name AP-Halle-Ost\n dual-mode  110\n"),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Wishes, StackRoundTrip, testing::ValuesIn(StackWishes()), WishTestName);

// Real stacks have ports tagged in the default VLAN and untagged nowhere
// else; a wish that only names such a port must leave its memberships alone.
TEST(RoundTrip, NameOnlyWishKeepsTaggedDefaultVlan) {
    std::string config = WithCrlf(FixtureText("stack-running-config.txt"));
    const std::string vlan1 = "vlan 1 name DEFAULT-VLAN by port\r\n";
    const size_t at = config.find(vlan1);
    ASSERT_NE(at, std::string::npos);
    // Inserts the tagged line directly after the VLAN 1 header, with a CRLF ending to match the
    // rest of the text.
    config.insert(at + vlan1.size(), " tagged ethe 1/1/13 to 1/1/14\r\n");
    const auto state = ParseRunningConfig(config);
    // Guards the premise that the inserted range was read as a tag in VLAN 1.
    ASSERT_EQ(state->TaggedOf(P("1/1/13")), TVlanIds{1});

    const std::vector<TDesiredPort> wishes = {Named("1/1/13", "AP"), Named("1/1/14", "AP 2")};
    TStringList commands, errors;
    PlanChanges(*state, wishes, {}, commands, errors);
    // A name-only wish produces only the two port-name blocks and no VLAN commands.
    EXPECT_EQ(Lines(commands), "interface ethernet 1/1/13\nport-name AP\nexit\n"
                               "interface ethernet 1/1/14\nport-name AP 2\nexit");
    const std::string printed = RoundTrip(config, wishes, {});
    // Checks 1/1/14, the far end of the inserted range, after the round trip.
    EXPECT_EQ(ParseRunningConfig(printed)->TaggedOf(P("1/1/14")), TVlanIds{1});
}

// ------------------------------------------------------------ random wishes

const std::vector<std::string> NamePool = {"Server", "Büro Netz", "19\" Rack", "\"Quoted\"",    "",
                                           "a b  c", "Drucker-2", "Ω Zimmer",  "Uplink (Core)", "by port",
                                           "name",   "\"\"",      "x"};

// Valid wishes for the current state: every port ends up untagged in one VLAN
// that exists or is created, tagged elsewhere, and off every deleted VLAN.
void RandomWishes(std::mt19937& rng, const TSwitchState& state, std::vector<TDesiredPort>& ports,
                  std::vector<TVlanSpec>& vlanWishes) {
    // Returns a uniform index from 0 to n-1, so n must not be zero.
    auto pick = [&](size_t n) {
        return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(rng));
    };
    auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };
    const int32_t d = state.DefaultVlan;

    std::vector<int32_t> existing = state.VlanIds();
    std::set<int32_t> deleted, created;
    std::set<int32_t> touched;
    // Up to two deletes are drawn. Draws that hit the default VLAN or a VLAN already chosen are
    // skipped, not redrawn, so fewer may result.
    const size_t deletes = pick(3);
    for (size_t i = 0; i < deletes; ++i) {
        const int32_t vid = existing[pick(existing.size())];
        if (vid == d || touched.count(vid)) continue;
        touched.insert(vid);
        deleted.insert(vid);
        vlanWishes.push_back(Delete(vid));
    }
    const size_t creates = pick(4);
    for (size_t i = 0; i < creates; ++i) {
        // New ids are drawn from 200 to 239, and ids that already exist are skipped.
        const int32_t vid = static_cast<int32_t>(200 + pick(40));
        if (state.Vlans.count(vid) || vid == d || touched.count(vid)) continue;
        touched.insert(vid);
        created.insert(vid);
        vlanWishes.push_back(Create(vid, NamePool[pick(NamePool.size())]));
    }
    const size_t renames = pick(3);
    for (size_t i = 0; i < renames; ++i) {
        const int32_t vid = existing[pick(existing.size())];
        // VLANs already deleted or created are not also renamed, so each VLAN gets at most one
        // wish.
        if (touched.count(vid)) continue;
        touched.insert(vid);
        vlanWishes.push_back(TVlanSpec{vid, NamePool[pick(NamePool.size())], false});
    }
    // Mixes deletes, creates and renames, so the planner's own ordering is tested.
    std::shuffle(vlanWishes.begin(), vlanWishes.end(), rng);

    // The VLANs a port may use are those that exist and are not deleted, plus those created.
    std::vector<int32_t> usable;
    for (int32_t vid : existing)
        if (!deleted.count(vid)) usable.push_back(vid);
    usable.insert(usable.end(), created.begin(), created.end());

    std::vector<TPortKey> all = state.AllPorts();
    std::shuffle(all.begin(), all.end(), rng);
    // Picks between 1 and 16 ports, or all ports if there are fewer.
    all.resize(std::min<size_t>(all.size(), 1 + pick(16)));
    for (TPortKey key : all) {
        const int32_t oldU = state.UntaggedOf(key);
        const TVlanIds oldT = state.TaggedOf(key);
        TDesiredPort p;
        p.Port = key;
        // A port whose untagged VLAN is deleted must move; any other port moves with a probability
        // of 0.6.
        if (deleted.count(oldU) || chance(0.6)) p.Untagged = usable[pick(usable.size())];
        const int32_t newU = p.Untagged >= 1 ? p.Untagged : oldU;
        bool keepsDeleted = false;
        // Uses the same rule as ExpectWishesMet: a tag in the new untagged VLAN is dropped on a
        // move, so only other deleted tags force a new list.
        for (int32_t vid : oldT)
            keepsDeleted = keepsDeleted || (deleted.count(vid) && !(newU != oldU && vid == newU));
        if (keepsDeleted || chance(0.5)) {
            p.SetTagged = true;
            std::set<int32_t> tagged;
            const size_t n = pick(4);
            for (size_t i = 0; i < n; ++i)
                tagged.insert(usable[pick(usable.size())]);
            // Keeps the new untagged VLAN out of the tagged list, which the planner would
            // otherwise refuse as both untagged and tagged.
            tagged.erase(newU);
            p.Tagged.assign(tagged.begin(), tagged.end());
        }
        if (chance(0.4)) {
            p.SetName = true;
            p.Name = NamePool[pick(NamePool.size())];
        }
        ports.push_back(p);
    }
}

struct TRandomSource {
    const char* Name;
    const char* RealFile; // nullptr: the project's own stack
};

std::ostream& operator<<(std::ostream& os, const TRandomSource& source) {
    return os << source.Name;
}

class RandomRoundTrip : public testing::TestWithParam<TRandomSource> {};

TEST_P(RandomRoundTrip, FixedSeeds) {
    if (GetParam().RealFile != nullptr) SYLVENET_NEED_REAL_OUTPUTS();
    const std::string original =
        GetParam().RealFile != nullptr ? RealOutput(GetParam().RealFile) : FixtureText("stack-running-config.txt");
    ASSERT_FALSE(original.empty());
    size_t planned = 0;
    // Runs 30 fixed seeds of four rounds each. A fixed seed repeats its wishes with the same
    // standard library, but the distributions' output may differ between library implementations.
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed);
        std::string config = original;
        // Several rounds, each on what the switch printed after the last one.
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
            const auto state = ParseRunningConfig(config);
            std::vector<TDesiredPort> ports;
            std::vector<TVlanSpec> vlanWishes;
            RandomWishes(rng, *state, ports, vlanWishes);
            TStringList commands, errors;
            // This plan only counts commands, and RoundTrip plans again for itself.
            PlanChanges(*state, ports, vlanWishes, commands, errors);
            planned += commands.size();
            // The next round parses what the switch printed, so later rounds start from the
            // simulated switch's output.
            config = RoundTrip(config, ports, vlanWishes);
            // Stops at the first failure, since later rounds would build on a configuration
            // already wrong.
            if (testing::Test::HasFailure()) return;
        }
    }
    // The wishes really changed something on the way.
    EXPECT_GT(planned, 1000u);
}

auto RandomSourceName = [](const auto& info) { return std::string(info.param.Name); };

INSTANTIATE_TEST_SUITE_P(OwnStack, RandomRoundTrip, testing::Values(TRandomSource{"Stack", nullptr}),
                         RandomSourceName);
INSTANTIATE_TEST_SUITE_P(RealConfigs, RandomRoundTrip,
                         testing::Values(TRandomSource{"Napalm", NapalmConfig},
                                         TRandomSource{"Terraform", TerraformConfig}),
                         RandomSourceName);

} // namespace
