// The planner against fixed states: messages, command text and order, and the
// port-change records that the previews show.
#include "PlanHelpers.h"

#include <gtest/gtest.h>

#include <cctype>

using namespace sylvenet;
using namespace sylvenet::plantest;

namespace {

// Each case reads this state unless it names its own. VLAN 1 is the default, with 1/1/6 tagged in
// it. VLAN 10 has 1/1/1 untagged and 1/1/4 tagged, and VLAN 20 has 1/1/2 tagged. VLAN 60 has 1/1/3
// tagged, while VLANs 40, 50 and 70 have no members. Ports listed in no VLAN, such as 1/1/5 and
// 1/1/9, report VLAN 1 as their untagged VLAN, as in the case result "1/1/5: 1->30". Only 1/1/7
// and 1/1/8 carry port names, and lag 3 has none.
const char* const BaseConfig = "vlan 1 name DEFAULT-VLAN by port\n"
                               " tagged ethe 1/1/6\n"
                               "!\n"
                               "vlan 10 name Ten by port\n"
                               " tagged ethe 1/1/4\n"
                               " untagged ethe 1/1/1\n"
                               "!\n"
                               "vlan 20 name Twenty by port\n"
                               " tagged ethe 1/1/2\n"
                               "!\n"
                               "vlan 40 name Vierzig by port\n"
                               "!\n"
                               "vlan 50 by port\n"
                               "!\n"
                               "vlan 60 by port\n"
                               " tagged ethe 1/1/3\n"
                               "!\n"
                               "vlan 70 name Siebzig by port\n"
                               "!\n"
                               "interface ethernet 1/1/7\n"
                               " port-name Drucker\n"
                               "!\n"
                               "interface ethernet 1/1/8\n"
                               " port-name 19 Rack\n"
                               "!\n"
                               "interface lag 3\n"
                               "!\n";

// VLAN 10 exists here with no members, so every port listed for it is a pure addition. The range
// cases therefore show only the grouping of members into commands.
const char* const EmptyVlan10 = "vlan 10 by port\n!\n";
// Holds no VLAN block at all. The rename case that uses it shows that the planner still treats the
// default VLAN 1 as existing and sends a plain rename without "by port".
const char* const NoVlanLines = "interface ethernet 1/1/1\n!\n";
// Makes 99 the default VLAN, so ports that are untagged nowhere report 99 and VLAN 1 becomes an
// ordinary, deletable VLAN.
const char* const DefaultIs99 =
    "default-vlan-id 99\n!\nvlan 1 name Eins by port\n!\nvlan 99 name Neu by port\n!\n";

// Joins the ids with commas and no blanks, in the list's own order. For example, {1,7} gives
// "[1,7]" and an empty list gives "[]".
std::string Ids(const TVlanIds& ids) {
    std::string s;
    for (int32_t id : ids)
        s += (s.empty() ? "" : ",") + std::to_string(id);
    return "[" + s + "]";
}

// One line per change: "1/1/1: 10->20 [20]->[] name 'a'->'b'".
std::string Describe(const TPortChange& c) {
    // The numbers come straight from the record, so an untagged VLAN that did not change prints
    // as, for example, "1->1".
    std::string s = PortToStr(c.Port) + ": " + std::to_string(c.OldUntagged) + "->" +
                    std::to_string(c.NewUntagged) + " " + Ids(c.OldTagged) + "->" + Ids(c.NewTagged);
    // If a record keeps two different names without flagging the change, the marker makes the line
    // differ from every expected text, so that case fails.
    if (c.NameChanged)
        s += " name '" + c.OldName + "'->'" + c.NewName + "'";
    else if (c.NewName != c.OldName)
        s += " NAME DIFFERS WITHOUT CHANGE";
    return s;
}

// Builds one wish per port of the list, in ParsePortList's order, each setting exactly the given
// tagged list. Untagged and the name fields stay as TDesiredPort initialises them.
std::vector<TDesiredPort> TaggedList(const char* ports, TVlanIds tagged) {
    std::vector<TDesiredPort> out;
    for (TPortKey key : ParsePortList(ports)) {
        TDesiredPort d;
        d.Port = key;
        d.Tagged = tagged;
        d.SetTagged = true;
        out.push_back(d);
    }
    return out;
}

// The same change for every port of a list, in list order.
std::vector<std::string> Each(const char* ports, const std::string& change) {
    std::vector<std::string> out;
    for (TPortKey key : ParsePortList(ports))
        out.push_back(PortToStr(key) + ": " + change);
    return out;
}

// One table row. Commands is the expected command list as one newline-joined text, and an empty
// text means no commands. Changes holds the Describe lines of the returned records, in result
// order.
struct TCase {
    const char* Name;
    const char* Config; // nullptr: BaseConfig
    std::vector<TDesiredPort> Ports;
    std::vector<TVlanSpec> VlanWishes;
    // These lines are put into the error list before planning. The case that uses them shows that
    // the planner appends to the list and keeps them. It also shows that a non-empty error list
    // leaves the commands empty while the valid ports are still recorded.
    std::vector<std::string> PriorErrors;
    std::string Commands;
    std::vector<std::string> Errors; // the whole error list afterwards
    std::vector<std::string> Changes;
};

// Lets gtest print a failing parameter by its case name.
std::ostream& operator<<(std::ostream& os, const TCase& c) {
    return os << c.Name;
}

const std::vector<TCase>& Cases() {
    // The table pins several rules. New VLANs are created first, then renames are sent, then
    // deletes go out ascending and without "exit". Next come all removals, ascending by VLAN,
    // untagged before tagged; then all additions, tagged before untagged; and finally port names.
    // Any error suppresses every command. Ports that carry their own error get no record, while
    // ports that only want a missing VLAN still get one. Errors are listed in this order: VLAN
    // wishes in wish order, then ports in wish order, then one ascending list of missing VLANs.
    static const std::vector<TCase> cases = {
        {"nothing wanted", nullptr, {}, {}, {}, "", {}, {}},
        {"every port as it is",
         nullptr,
         {Tagged("1/1/1", 10, {}), Untagged("1/1/2", 0), Named("1/1/7", "Drucker"), Tagged("1/1/3", 1, {60}),
          Untagged("1/1/9", 1), Tagged("1/1/4", 0, {10}), Untagged("1/1/6", 1)},
         {},
         {},
         "",
         {},
         {}},
        {"untagged 10 to 20",
         nullptr,
         {Untagged("1/1/1", 20)},
         {},
         {},
         "vlan 10\nno untagged ethe 1/1/1\nexit\nvlan 20\nuntagged ethe 1/1/1\nexit",
         {},
         {"1/1/1: 10->20 []->[]"}},
        {"untagged 10 to the default VLAN",
         nullptr,
         {Untagged("1/1/1", 1)},
         {},
         {},
         "vlan 10\nno untagged ethe 1/1/1\nexit",
         {},
         {"1/1/1: 10->1 []->[]"}},
        {"tagged in 20 becomes untagged in 20",
         nullptr,
         {Untagged("1/1/2", 20)},
         {},
         {},
         "vlan 20\nno tagged ethe 1/1/2\nexit\nvlan 20\nuntagged ethe 1/1/2\nexit",
         {},
         {"1/1/2: 1->20 [20]->[]"}},
        {"untagged and tagged in the same VLAN",
         nullptr,
         {Tagged("1/1/2", 20, {20})},
         {},
         {},
         "",
         {"1/1/2: VLAN 20 kann nicht gleichzeitig untagged und tagged sein"},
         {}},
        {"joins a VLAN that does not exist",
         nullptr,
         {Untagged("1/1/5", 30)},
         {},
         {},
         "",
         {"VLAN(s) existieren nicht: 30 - bitte in der VLAN-Verwaltung anlegen"},
         {"1/1/5: 1->30 []->[]"}},
        {"several missing VLANs, each once and ascending",
         nullptr,
         {Untagged("1/1/5", 33), Tagged("1/1/9", 0, {31, 32}), Tagged("1/1/10", 32, {31})},
         {},
         {},
         "",
         {"VLAN(s) existieren nicht: 31 32 33 - bitte in der VLAN-Verwaltung anlegen"},
         {"1/1/5: 1->33 []->[]", "1/1/9: 1->1 []->[31,32]", "1/1/10: 1->32 []->[31]"}},
        {"the missing VLAN is created",
         nullptr,
         {Untagged("1/1/5", 30)},
         {Create(30)},
         {},
         "vlan 30 by port\nexit\nvlan 30\nuntagged ethe 1/1/5\nexit",
         {},
         {"1/1/5: 1->30 []->[]"}},
        {"new VLAN with a name holding a blank",
         nullptr,
         {},
         {Create(45, "Büro Netz")},
         {},
         "vlan 45 name \"Büro Netz\" by port\nexit",
         {},
         {}},
        {"a later vlanWish for a new VLAN replaces its name",
         nullptr,
         {},
         {Create(45, "Erst"), Create(45, "Dann")},
         {},
         "vlan 45 name Dann by port\nexit",
         {},
         {}},
        {"renaming the default VLAN that has no VLAN line",
         NoVlanLines,
         {},
         {TVlanSpec{1, "Core", false}},
         {},
         "vlan 1 name Core\nexit",
         {},
         {}},
        {"vlanWish with the current name", nullptr, {}, {TVlanSpec{10, "Ten", false}}, {}, "", {}, {}},
        {"vlanWish with an empty name keeps the name",
         nullptr,
         {},
         {TVlanSpec{10, "", false}},
         {},
         "",
         {},
         {}},
        {"renames compare case",
         nullptr,
         {},
         {TVlanSpec{10, "TEN", false}, TVlanSpec{50, "Fuenfzig", false}},
         {},
         "vlan 10 name TEN\nexit\nvlan 50 name Fuenfzig\nexit",
         {},
         {}},
        {"deletes ascending without exit",
         nullptr,
         {},
         {Delete(50), Delete(40)},
         {},
         "no vlan 40\nno vlan 50",
         {},
         {}},
        {"delete of a VLAN the state lacks", nullptr, {}, {Delete(99)}, {}, "", {}, {}},
        {"delete of the default VLAN",
         nullptr,
         {},
         {Delete(1)},
         {},
         "",
         {"Das Default-VLAN 1 kann nicht gelöscht werden"},
         {}},
        {"another default VLAN",
         DefaultIs99,
         {Untagged("1/1/1", 1)},
         {Delete(99), Delete(1)},
         {},
         "",
         {"Das Default-VLAN 99 kann nicht gelöscht werden",
          "1/1/1: verwendet ein VLAN, das gelöscht werden soll"},
         {}},
        {"VLAN 1 is an ordinary VLAN when another is the default",
         DefaultIs99,
         {Untagged("1/1/1", 1)},
         {},
         {},
         "vlan 1\nuntagged ethe 1/1/1\nexit",
         {},
         {"1/1/1: 99->1 []->[]"}},
        {"port keeps a tagged VLAN that is deleted",
         nullptr,
         {Tagged("1/1/3", 0, {60})},
         {Delete(60)},
         {},
         "",
         {"1/1/3: verwendet ein VLAN, das gelöscht werden soll"},
         {}},
        {"port keeps its untagged VLAN that is deleted",
         nullptr,
         {Named("1/1/1", "PC")},
         {Delete(10)},
         {},
         "",
         {"1/1/1: verwendet ein VLAN, das gelöscht werden soll"},
         {}},
        {"port drops a tagged VLAN that is deleted",
         nullptr,
         {Tagged("1/1/3", 0, {})},
         {Delete(60)},
         {},
         "no vlan 60",
         {},
         {"1/1/3: 1->1 [60]->[]"}},
        {"port leaves an untagged VLAN that is deleted",
         nullptr,
         {Untagged("1/1/1", 20)},
         {Delete(10)},
         {},
         "no vlan 10\nvlan 20\nuntagged ethe 1/1/1\nexit",
         {},
         {"1/1/1: 10->20 []->[]"}},
        {"ranges of three runs per command",
         EmptyVlan10,
         UntaggedList("1/1/1-24, 1/2/1-6, 2/1/1", 10),
         {},
         {},
         "vlan 10\nuntagged ethe 1/1/1 to 1/1/24 ethe 1/2/1 to 1/2/6 ethe 2/1/1\nexit",
         {},
         Each("1/1/1-24, 1/2/1-6, 2/1/1", "1->10 []->[]")},
        {"seven ports with gaps",
         EmptyVlan10,
         TaggedList("1/1/1 1/1/3 1/1/5 1/1/7 1/1/9 1/1/11 1/1/13", {10}),
         {},
         {},
         "vlan 10\ntagged ethe 1/1/1 ethe 1/1/3 ethe 1/1/5\ntagged ethe 1/1/7 ethe 1/1/9 ethe 1/1/11\n"
         "tagged ethe 1/1/13\nexit",
         {},
         Each("1/1/1 1/1/3 1/1/5 1/1/7 1/1/9 1/1/11 1/1/13", "1->1 []->[10]")},
        {"groups join as lag runs",
         EmptyVlan10,
         TaggedList("lag1-3 lag7 1/1/48 1/2/1", {10}),
         {},
         {},
         "vlan 10\ntagged ethe 1/1/48 ethe 1/2/1 lag 1 to 3\ntagged lag 7\nexit",
         {},
         Each("lag1-3 lag7 1/1/48 1/2/1", "1->1 []->[10]")},
        {"name of a link-aggregation group",
         nullptr,
         {Named("lag3", "Uplink")},
         {},
         {},
         "interface lag 3\nport-name Uplink\nexit",
         {},
         {"lag3: 1->1 []->[] name ''->'Uplink'"}},
        {"empty name",
         nullptr,
         {Named("1/1/7", "")},
         {},
         {},
         "interface ethernet 1/1/7\nno port-name\nexit",
         {},
         {"1/1/7: 1->1 []->[] name 'Drucker'->''"}},
        {"name with double quotes and blanks",
         nullptr,
         {Named("1/1/9", "\"Server\" Raum 2")},
         {},
         {},
         "interface ethernet 1/1/9\nport-name Server Raum 2\nexit",
         {},
         {"1/1/9: 1->1 []->[] name ''->'Server Raum 2'"}},
        {"name set to the current one", nullptr, {Named("1/1/7", "Drucker")}, {}, {}, "", {}, {}},
        {"a line already in the error list",
         nullptr,
         {Untagged("1/1/1", 20)},
         {},
         {"Fehler von vorher"},
         "",
         {"Fehler von vorher"},
         {"1/1/1: 10->20 []->[]"}},
        {"ids outside 1-4095",
         nullptr,
         {},
         {TVlanSpec{0, "x", false}, Delete(4096), Create(4095)},
         {},
         "",
         {"VLAN 0 ausserhalb 1-4095", "VLAN 4096 ausserhalb 1-4095"},
         {}},
        {"all messages of one plan together, valid ports still recorded",
         nullptr,
         {Untagged("1/1/9", 31), Tagged("1/1/2", 20, {20}), Untagged("1/1/1", 20), Tagged("1/1/3", 0, {60})},
         {Delete(60), Delete(1), TVlanSpec{5000, "", false}},
         {},
         "",
         {"Das Default-VLAN 1 kann nicht gelöscht werden", "VLAN 5000 ausserhalb 1-4095",
          "1/1/2: VLAN 20 kann nicht gleichzeitig untagged und tagged sein",
          "1/1/3: verwendet ein VLAN, das gelöscht werden soll",
          "VLAN(s) existieren nicht: 31 - bitte in der VLAN-Verwaltung anlegen"},
         {"1/1/9: 1->31 []->[]", "1/1/1: 10->20 []->[]"}},
        {"removals: untagged before tagged in one block",
         nullptr,
         {Untagged("1/1/1", 1), Tagged("1/1/4", 0, {})},
         {},
         {},
         "vlan 10\nno untagged ethe 1/1/1\nno tagged ethe 1/1/4\nexit",
         {},
         {"1/1/1: 10->1 []->[]", "1/1/4: 1->1 [10]->[]"}},
        {"additions: tagged before untagged in one block",
         nullptr,
         {Untagged("1/1/5", 40), Tagged("1/1/9", 0, {40})},
         {},
         {},
         "vlan 40\ntagged ethe 1/1/9\nuntagged ethe 1/1/5\nexit",
         {},
         {"1/1/5: 1->40 []->[]", "1/1/9: 1->1 []->[40]"}},
        {"tagged wishes out of order and twice keep what the ports have",
         nullptr,
         {Tagged("1/1/3", 0, {70, 60, 70}), Tagged("1/1/2", 0, {70, 20})},
         {},
         {},
         "vlan 70\ntagged ethe 1/1/2 to 1/1/3\nexit",
         {},
         {"1/1/3: 1->1 [60]->[60,70]", "1/1/2: 1->1 [20]->[20,70]"}},
        {"the whole order",
         nullptr,
         {Named("lag3", "Uplink"), Untagged("1/1/1", 30), Tagged("1/1/2", 0, {40}),
          Named("1/1/8", "Schrank")},
         {Delete(50), TVlanSpec{40, "Vierzig Neu", false}, Create(30, "Neu")},
         {},
         "vlan 30 name Neu by port\nexit\nvlan 40 name \"Vierzig Neu\"\nexit\nno vlan 50\n"
         "vlan 10\nno untagged ethe 1/1/1\nexit\nvlan 20\nno tagged ethe 1/1/2\nexit\n"
         "vlan 30\nuntagged ethe 1/1/1\nexit\nvlan 40\ntagged ethe 1/1/2\nexit\n"
         "interface lag 3\nport-name Uplink\nexit\ninterface ethernet 1/1/8\nport-name Schrank\nexit",
         {},
         {"lag3: 1->1 []->[] name ''->'Uplink'", "1/1/1: 10->30 []->[]", "1/1/2: 1->1 [20]->[40]",
          "1/1/8: 1->1 []->[] name '19 Rack'->'Schrank'"}},

        // Names from outside, quoted names, kept memberships, repeated deletes.
        {"control character in a new VLAN's name",
         nullptr,
         {},
         {Create(45, "Netz\nvlan 99")},
         {},
         "",
         {"VLAN 45: Der Name enthält Steuerzeichen."},
         {}},
        {"control character in a VLAN rename",
         nullptr,
         {},
         {TVlanSpec{10, "Ten\x7f", false}},
         {},
         "",
         {"VLAN 10: Der Name enthält Steuerzeichen."},
         {}},
        {"control character in a port name refuses the whole port",
         nullptr,
         {[] {
              // This port carries both a refused name and a valid move to VLAN 20. The whole port
              // is dropped, so no record is made for it, while 1/1/1 is still recorded. The error
              // leaves the command list empty.
              TDesiredPort d = Named("1/1/5", "PC\rexit\rno vlan 10");
              d.Untagged = 20;
              return d;
          }(),
          Untagged("1/1/1", 20)},
         {},
         {},
         "",
         {"1/1/5: Der Portname enthält Steuerzeichen."},
         {"1/1/1: 10->20 []->[]"}},
        {"a name without its quotes equal to the current one",
         nullptr,
         {Named("1/1/8", "19\" Rack"), Named("1/1/7", "\"Drucker\"")},
         {TVlanSpec{10, "\"Ten\"", false}, TVlanSpec{20, "\"\"", false}},
         {},
         "",
         {},
         {}},
        {"a port name of double quotes only",
         nullptr,
         {Named("1/1/7", "\"\"")},
         {},
         {},
         "interface ethernet 1/1/7\nno port-name\nexit",
         {},
         {"1/1/7: 1->1 []->[] name 'Drucker'->''"}},
        {"a new VLAN named by double quotes only",
         nullptr,
         {},
         {Create(45, "\"\""), Create(46, "a\"b c")},
         {},
         "vlan 45 by port\nexit\nvlan 46 name \"ab c\" by port\nexit",
         {},
         {}},
        {"a port name change keeps a tagged default VLAN",
         nullptr,
         {Named("1/1/6", "AP")},
         {},
         {},
         "interface ethernet 1/1/6\nport-name AP\nexit",
         {},
         {"1/1/6: 1->1 [1]->[1] name ''->'AP'"}},
        {"the default VLAN named as the untagged one keeps it tagged",
         nullptr,
         {[] {
             // An untagged wish of 1 matches the port's current untagged VLAN, so it counts as no
             // move and the tagging in VLAN 1 stays. A later case moves the port back to VLAN 1
             // from VLAN 20, and there the tagging is dropped.
             TDesiredPort d = Named("1/1/6", "AP");
             d.Untagged = 1;
             return d;
         }()},
         {},
         {},
         "interface ethernet 1/1/6\nport-name AP\nexit",
         {},
         {"1/1/6: 1->1 [1]->[1] name ''->'AP'"}},
        {"moving elsewhere keeps a tagged default VLAN",
         nullptr,
         {Untagged("1/1/6", 20)},
         {},
         {},
         "vlan 20\nuntagged ethe 1/1/6\nexit",
         {},
         {"1/1/6: 1->20 [1]->[1]"}},
        {"moving back to the default VLAN where tagged drops the tagging",
         "vlan 1 name DEFAULT-VLAN by port\n tagged ethe 1/1/6\n!\nvlan 20 by port\n untagged ethe "
         "1/1/6\n!\n",
         {Untagged("1/1/6", 1)},
         {},
         {},
         "vlan 1\nno tagged ethe 1/1/6\nexit\nvlan 20\nno untagged ethe 1/1/6\nexit",
         {},
         {"1/1/6: 20->1 [1]->[]"}},
        {"each VLAN deleted once",
         nullptr,
         {},
         {Delete(40), Delete(40), Delete(50), Delete(40)},
         {},
         "no vlan 40\nno vlan 50",
         {},
         {}},
    };
    return cases;
}

class PlanTable : public testing::TestWithParam<TCase> {};

// Runs one table row: it parses the state, plans, then compares commands, the full error list and
// the described records.
TEST_P(PlanTable, CommandsErrorsAndChanges) {
    const TCase& c = GetParam();
    // A null Config stands for BaseConfig.
    const auto state = ParseRunningConfig(c.Config ? c.Config : BaseConfig);
    // No expected text contains this line, so the planner must replace the command list's
    // contents, unlike the error list, which it appends to.
    TStringList commands = {"left from an earlier plan"};
    TStringList errors(c.PriorErrors.begin(), c.PriorErrors.end());
    const std::vector<TPortChange> result = PlanChanges(*state, c.Ports, c.VlanWishes, commands, errors);

    EXPECT_EQ(Lines(commands), c.Commands);
    // The comparison covers the whole error list, including any PriorErrors, in order.
    EXPECT_EQ(errors, TStringList(c.Errors.begin(), c.Errors.end()));
    std::vector<std::string> described;
    for (const TPortChange& change : result)
        described.push_back(Describe(change));
    EXPECT_EQ(described, c.Changes);
}

// gtest accepts only letters, digits and underscores in parameter names, so every other byte
// becomes '_'. For example, "nothing wanted" becomes "nothing_wanted". The cast to unsigned char
// keeps std::isalnum defined for the bytes of non-ASCII letters.
INSTANTIATE_TEST_SUITE_P(Cases, PlanTable, testing::ValuesIn(Cases()), [](const auto& info) {
    std::string name;
    for (char ch : std::string(info.param.Name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// Every code below the blank and DEL, in VLAN names and port names; the
// blank, printable ASCII and letters beyond ASCII stay allowed.
TEST(PlanChanges, RefusesEveryControlCharacter) {
    const auto state = ParseRunningConfig(BaseConfig);
    std::vector<unsigned char> codes;
    // Covers codes 0 to 31, and DEL is added after the loop.
    for (unsigned char c = 0; c < 32; ++c)
        codes.push_back(c);
    codes.push_back(127);
    for (unsigned char code : codes) {
        // The code sits between two letters, so the name is three bytes long with the bad byte
        // inside it. This holds for code 0 as well, because the NUL is appended as a char.
        const std::string name = std::string("A") + static_cast<char>(code) + "B";
        // Prints the current code with any failure inside the loop.
        SCOPED_TRACE(static_cast<int>(code));
        TStringList commands, errors;
        // One bad name goes into a new VLAN, a rename of VLAN 10 and a port name, next to a valid
        // move of 1/1/1. The expected list shows that VLAN errors come before port errors, and
        // that the valid move still sends nothing.
        PlanChanges(*state, {Named("1/1/5", name), Untagged("1/1/1", 20)},
                    {Create(45, name), TVlanSpec{10, name, false}}, commands, errors);
        EXPECT_EQ(errors, (TStringList{"VLAN 45: Der Name enthält Steuerzeichen.",
                                       "VLAN 10: Der Name enthält Steuerzeichen.",
                                       "1/1/5: Der Portname enthält Steuerzeichen."}));
        EXPECT_TRUE(commands.empty());
    }
    TStringList commands, errors;
    // The positive check: the blank, '~' and non-ASCII letters pass. The VLAN name is quoted
    // because it holds a blank, while the port name is sent without quotes despite its blanks.
    PlanChanges(*state, {Named("1/1/5", "Zimmer ä~ Ω")}, {Create(45, "Grüne Wiese ~")}, commands, errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Lines(commands), "vlan 45 name \"Grüne Wiese ~\" by port\nexit\n"
                               "interface ethernet 1/1/5\nport-name Zimmer ä~ Ω\nexit");
}

// A refused name only matters when it would be sent: a name the switch
// already reports (a tab read from its configuration) blocks nothing.
TEST(PlanChanges, ControlCharacterOfTheCurrentNameIsNotSent) {
    // The tabs inside the VLAN name and the port name are part of the state read from the switch.
    const auto state =
        ParseRunningConfig("vlan 10 name A\tB by port\n!\ninterface ethernet 1/1/5\n port-name X\tY\n!\n");
    // Guards the premise: the parser keeps the tab, so the wishes below really equal the current
    // names.
    ASSERT_EQ(state->VlanName(10), "A\tB");
    ASSERT_EQ(state->PortName(P("1/1/5")), "X\tY");
    TStringList commands, errors;
    TDesiredPort d = Named("1/1/5", "X\tY");
    d.Untagged = 10;
    // Both names equal the current ones, so nothing is sent for them and their tabs raise no
    // error. Only the untagged move remains.
    PlanChanges(*state, {d}, {TVlanSpec{10, "A\tB", false}}, commands, errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Lines(commands), "vlan 10\nuntagged ethe 1/1/5\nexit");
}

TEST(PlanChanges, QuotedNamesOnlyChangeWhatTheSwitchKeeps) {
    const auto state = ParseRunningConfig(BaseConfig);
    TStringList commands, errors;
    // Double quotes are removed wherever they appear, leaving "Drucker 2". This differs from the
    // current name, so the change is flagged.
    const auto result = PlanChanges(*state, {Named("1/1/7", "Dru\"cker 2\"")}, {}, commands, errors);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_TRUE(result[0].NameChanged);
    // The record carries the name as it will be sent, with the quotes already removed.
    EXPECT_EQ(result[0].NewName, "Drucker 2");
    EXPECT_EQ(Lines(commands), "interface ethernet 1/1/7\nport-name Drucker 2\nexit");
}

// The records carry what the state reports for the port, also for a
// configuration that lists a port untagged in two VLANs.
TEST(PlanChanges, OldValuesAreTheStatesAnswers) {
    // Port 1/1/1 is untagged in both 30 and 12, and lag 4 is tagged in 30 before 12. 1/1/3 appears
    // in no VLAN block. The test does not decide which untagged VLAN wins; it only demands that
    // the records agree with the state.
    const auto state =
        ParseRunningConfig("vlan 1 name DEFAULT-VLAN by port\n tagged ethe 1/1/1\n!\n"
                           "vlan 30 by port\n untagged ethe 1/1/1\n tagged lag 4\n!\n"
                           "vlan 12 by port\n untagged ethe 1/1/1\n tagged ethe 1/1/2 lag 4\n!\n"
                           "vlan 7 by port\n tagged ethe 1/1/1 to 1/1/2\n!\n");
    // These are name-only wishes, so every port's memberships must come back unchanged.
    std::vector<TDesiredPort> wishes = {Named("1/1/1", "a"), Named("1/1/2", "b"), Named("lag4", "c"),
                                        Named("1/1/3", "d")};
    TStringList commands, errors;
    const auto result = PlanChanges(*state, wishes, {}, commands, errors);
    ASSERT_EQ(result.size(), wishes.size());
    for (const TPortChange& c : result) {
        EXPECT_EQ(c.OldUntagged, state->UntaggedOf(c.Port)) << PortToStr(c.Port);
        EXPECT_EQ(c.OldTagged, state->TaggedOf(c.Port)) << PortToStr(c.Port);
        EXPECT_EQ(c.NewUntagged, c.OldUntagged);
        EXPECT_EQ(c.NewTagged, c.OldTagged);
    }
    // The tagged lists come out ascending whatever order the blocks have. 1/1/1 reports [1,7], and
    // lag 4, listed in 30 before 12, reports [12,30].
    EXPECT_EQ(result[0].OldTagged, (TVlanIds{1, 7}));
    EXPECT_EQ(result[2].OldTagged, (TVlanIds{12, 30}));
}

TEST(CliQuote, RemovesQuotesAndWrapsBlanks) {
    EXPECT_EQ(CliQuote("Netz"), "Netz");
    EXPECT_EQ(CliQuote("Büro Netz"), "\"Büro Netz\"");
    EXPECT_EQ(CliQuote("\"Netz\""), "Netz");
    // The quote is removed first, leaving "19 Rack". That text holds a blank, so it is then
    // wrapped in quotes.
    EXPECT_EQ(CliQuote("19\" Rack"), "\"19 Rack\"");
    // A name made only of quotes strips down to the empty string.
    EXPECT_EQ(CliQuote("\"\""), "");
    EXPECT_EQ(CliQuote(""), "");
    EXPECT_EQ(CliQuote("a\tb"), "a\tb"); // only the blank asks for quotes
}

// Applying compares a second plan with the preview text by text; the same
// wishes on the same configuration must give the same bytes, also after a
// fresh parse and with many ports and VLANs in play.
TEST(PlanChanges, SameInputsGiveTheSameText) {
    // VLANs 2 to 299 each untag one port, unit v%4+1, port v%48+1, and tag 1/2/1 to 1/2/4 and a
    // lag. Because 4 divides 48, only 48 distinct ports occur, so most of them are untagged in
    // several VLANs. For example, v=2 and v=50 both give 3/1/3.
    std::string config = "vlan 1 name DEFAULT-VLAN by port\n!\n";
    for (int v = 2; v < 300; ++v)
        config += "vlan " + std::to_string(v) + " name N" + std::to_string(v) + " by port\n untagged ethe " +
                  std::to_string(v % 4 + 1) + "/1/" + std::to_string(v % 48 + 1) +
                  "\n tagged ethe 1/2/1 to 1/2/4 lag " + std::to_string(v % 9 + 1) + "\n!\n";
    std::vector<TDesiredPort> ports;
    for (int u = 1; u <= 4; ++u)
        for (int p = 1; p <= 48; p += 3) {
            TDesiredPort d;
            d.Port = u * 1000000 + 1000 + p;
            // The result falls in 3 to 292, so it always names an existing VLAN. For example, u=1,
            // p=4 gives 7, a VLAN deleted below, so the loop after the list moves it to 11.
            d.Untagged = (u * p) % 290 + 3;
            // Because p is 1 more than a multiple of 3, p+1 never equals 7 or 9, so no tagged wish
            // names a deleted VLAN. VLAN 400 is created by the VLAN wishes.
            d.Tagged = {static_cast<int32_t>(p + 1), 400};
            d.SetTagged = p % 2 == 0;
            d.Name = "Port " + std::to_string(p);
            d.SetName = p % 5 == 0;
            ports.push_back(d);
        }
    const std::vector<TVlanSpec> vlanWishes = {Create(400, "Vier Hundert"), Delete(7), Delete(9),
                                               TVlanSpec{8, "Acht", false}};
    // Wishes that would stay untagged in a VLAN being deleted would be refused, so they are sent
    // to VLAN 11 instead.
    for (TDesiredPort& d : ports)
        if (d.Untagged == 7 || d.Untagged == 9) d.Untagged = 11;

    const auto first = ParseRunningConfig(config);
    TStringList a, b, c, errA, errB, errC;
    // Two plans run on the same parsed state, and a third runs on a fresh parse of the same text.
    // This catches output that depends on object identity or iteration order.
    const auto ra = PlanChanges(*first, ports, vlanWishes, a, errA);
    const auto rb = PlanChanges(*first, ports, vlanWishes, b, errB);
    const auto second = ParseRunningConfig(config);
    const auto rc = PlanChanges(*second, ports, vlanWishes, c, errC);
    // The comparison is only meaningful for an accepted plan, since an error would leave every
    // command list empty.
    ASSERT_TRUE(errA.empty()) << Lines(errA);
    // Ensures that the byte comparison covers a large plan.
    EXPECT_GT(a.size(), 50u);
    EXPECT_EQ(Lines(a), Lines(b));
    EXPECT_EQ(Lines(a), Lines(c));
    // Compares the returned records as well as the text, which needs TPortChange to support
    // equality.
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(ra, rc);
}

} // namespace
