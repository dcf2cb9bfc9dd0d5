// The wanted-state model of the open stack: rows and plans from a switch
// state, pending changes collected for the site and applied again, reading
// again with and without them, "Alles zurücksetzen", the status line, and the
// preview with its listing.
#include "RoadTestSupport.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>

namespace sylvenet {
namespace {

// CompareIntArrays compares position by position and then by length: {1,3} against {1,2,3} gives 1
// because 3 beats 2 at the second place, and a list that is a prefix of another, like {1,2}
// against {1,2,3}, sorts first. Values compare as numbers, so {2} comes before {10}.
TEST(IntArrays, CompareEqualContainsMinus) {
    struct TCase {
        TVlanIds A, B;
        int Compare;
    };
    // Each case names the two lists and the expected sign; the empty list is checked against
    // itself and against {1}.
    const TCase cases[] = {
        {{1, 2}, {1, 2, 3}, -1}, {{1, 3}, {1, 2, 3}, 1}, {{}, {}, 0},    {{}, {1}, -1},
        {{4}, {4}, 0},           {{2}, {10}, -1},        {{10}, {2}, 1}, {{1, 2, 3}, {1, 2}, 1},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(CompareIntArrays(c.A, c.B), c.Compare) << VlanListText(c.A) << " vs " << VlanListText(c.B);
        // IntArraysEqual must agree with the comparison, so a change to one needs the same change
        // to the other.
        EXPECT_EQ(IntArraysEqual(c.A, c.B), c.Compare == 0);
    }
    // IntArrayMinus removes every occurrence of each value in the second list and keeps the order
    // and the duplicates of the first: {5,1,5} minus {1} leaves {5,5}.
    EXPECT_EQ(IntArrayMinus({5, 1, 5}, {1}), (TVlanIds{5, 5}));
    // An empty second list returns the first unchanged and unsorted.
    EXPECT_EQ(IntArrayMinus({3, 2, 1}, {}), (TVlanIds{3, 2, 1}));
    EXPECT_TRUE(IntArrayContains({7, 9}, 9));
    EXPECT_FALSE(IntArrayContains({7, 9}, 8));
}

// Changed compares the Ist and Soll sides of the untagged VLAN, the tagged list and the name.
TEST(ModelRecords, ChangedAndStatus) {
    TPortRow r;
    r.IstU = r.SollU = 10;
    r.IstT = r.SollT = {20, 30};
    r.IstName = r.SollName = "A";
    EXPECT_FALSE(r.Changed());
    r.SollT = {30, 20}; // compared position by position
    EXPECT_TRUE(r.Changed());
    r.SollT = r.IstT;
    // Names compare case-sensitively, so "A" to "a" counts as a change.
    r.SollName = "a";
    EXPECT_TRUE(r.Changed());

    // Status is empty for an existing VLAN whose name is unchanged, and "umbenennen" once Name
    // differs from IstName.
    TVlanPlan p;
    p.Exists = true;
    p.IstName = p.Name = "X";
    EXPECT_EQ(p.Status(), "");
    p.Name = "Y";
    EXPECT_EQ(p.Status(), "umbenennen");
    // Delete outranks the rename: the plan still has a new name but reports deletion.
    p.Delete = true;
    EXPECT_EQ(p.Status(), "wird gelöscht");
    // A plan whose Exists flag is not set reports "neu", whatever its name.
    TVlanPlan n;
    n.Name = "neu";
    EXPECT_EQ(n.Status(), "neu");
}

// Fixture for the model tests: a window with a settable clock and SmallStack already loaded.
class Model : public ::testing::Test {
  protected:
    TWindowFixture W;
    std::shared_ptr<TTestClock> Clock;
    TFormMainProbe P() { return W.Probe(); }

    void SetUp() override {
        // The clock is fixed so that status times and sources in the expected texts do not depend
        // on when the test runs.
        Clock = std::make_shared<TTestClock>(FromLocalTime(2026, 3, 10, 14, 5, 9));
        W.Clock = Clock;
        W.Create();
        LoadConfigText(W, SmallStack);
        // Every test below relies on a loaded state; if loading fails, the tests stop here.
        ASSERT_NE(P().State(), nullptr);
    }
    // The same switch read again.
    std::unique_ptr<TSwitchState> Parsed(const std::string& text = SmallStack) {
        // Parsing again gives a fresh state, as a new read of the switch would, without touching
        // the window.
        return ParseRunningConfig(text);
    }
};

// Right after loading, each row has Soll equal to Ist, and the rows follow port order.
TEST_F(Model, SetStateBuildsRowsAndPlansWithSollEqualIst) {
    std::vector<TPortKey> ports;
    for (const TPortRow& r : P().Rows()) {
        ports.push_back(r.Port);
        EXPECT_FALSE(r.Changed()) << PortToStr(r.Port);
        // RowIndex must map each port to its position in Rows.
        EXPECT_EQ(P().RowIndex().at(r.Port), static_cast<int32_t>(ports.size() - 1));
    }
    EXPECT_EQ(ports, (std::vector<TPortKey>{P111, P112, P113, P114, P211, P212}));
    const TPortRow& r = P().Row(P111);
    EXPECT_EQ(r.IstU, 10);
    EXPECT_EQ(r.IstT, TVlanIds{20});
    EXPECT_EQ(r.IstName, "Uplink");
    std::vector<int32_t> ids;
    // VLAN plans come out in ascending id order, and every one loaded from the switch exists with
    // no status.
    for (const auto& [id, plan] : P().Vlans()) {
        ids.push_back(id);
        EXPECT_TRUE(plan.Exists);
        EXPECT_EQ(plan.Status(), "");
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 10, 20, 30}));
    // A port the switch does not report gets the default VLAN on both sides.
    const TPortRow& fresh = P().Row(P115);
    EXPECT_EQ(fresh.IstU, 1);
    EXPECT_EQ(fresh.SollU, 1);
    EXPECT_TRUE(fresh.IstT.empty());
    // Asking for P115's row added it after the six loaded rows, so an unlisted port's row is last,
    // not in port order.
    EXPECT_EQ(P().Rows().back().Port, P115);
}

// Every row holds what the state answers for its port, also where the answer
// takes choosing: a port untagged in two VLANs, the default VLAN other than 1,
// tagged in the default VLAN, a port only named, a LAG.
TEST_F(Model, RowsHoldWhatTheStateAnswersForTheirPorts) {
    // Port 1/1/1 is untagged in VLAN 40 and in VLAN 10, the default VLAN is 99, 1/1/4 is tagged in
    // 40 and 10, 1/1/9 is only named, and lag 3 is tagged in VLAN 40.
    P().SetState(Parsed("default-vlan-id 99\n"
                        "vlan 40 by port\n untagged ethe 1/1/1\n tagged ethe 1/1/2 to 1/1/4 lag 3\n"
                        "vlan 10 by port\n untagged ethe 1/1/1 to 1/1/2\n tagged ethe 1/1/4\n"
                        "vlan 99 by port\n untagged ethe 1/1/5\n tagged ethe 1/1/3\n"
                        "vlan 1 by port\n untagged ethe 1/1/6\n"
                        "interface ethernet 1/1/9\n port-name Drucker\n"),
                 "neu", false);
    const TSwitchState& state = *P().State();
    // One row per port the state knows, including the named-only port and the LAG.
    ASSERT_EQ(P().Rows().size(), state.AllPorts().size());
    for (const TPortRow& r : P().Rows()) {
        EXPECT_EQ(r.IstU, state.UntaggedOf(r.Port)) << PortToStr(r.Port);
        EXPECT_EQ(r.IstT, state.TaggedOf(r.Port)) << PortToStr(r.Port);
        EXPECT_EQ(r.IstName, state.PortName(r.Port)) << PortToStr(r.Port);
        EXPECT_FALSE(r.Changed()) << PortToStr(r.Port);
    }
    // Of VLANs 40 and 10, the row takes 10, matching what UntaggedOf answered in the loop above.
    EXPECT_EQ(P().Row(P111).IstU, 10);
    // The tagged list is ascending even though the configuration names VLAN 40 first.
    EXPECT_EQ(P().Row(ParsePort("1/1/4")).IstT, (TVlanIds{10, 40}));
    // Port 1/1/6 stays in VLAN 1 although the default VLAN is 99.
    EXPECT_EQ(P().Row(ParsePort("1/1/6")).IstU, 1);
    // A port that is only named falls into the default VLAN 99.
    EXPECT_EQ(P().Row(ParsePort("1/1/9")).IstU, 99);
}

TEST_F(Model, CollectAndApplyPendingRoundTrip) {
    P().Row(P112).SollU = 20;
    P().Row(P112).SollT = {30};
    P().Row(P113).SollName = "Drucker Flur"; // the name alone
    P().Row(P115).SollU = 30;                // a port the switch does not list
    P().Vlans()[20].Name = "Druck";
    P().Vlans()[30].Delete = true;
    // The new VLAN 40 has no Ist name and does not exist yet; its last flag is clear, unlike VLAN
    // 50's below.
    P().Vlans()[40] = TVlanPlan{40, "", "Neu", false, false, false};
    TVlanPlan forGroup{50, "", "G", false, false, true};
    P().Vlans()[50] = forGroup; // belongs to the group overrides: never stored
    P().ModelChanged();

    std::vector<TPendingPort> ports;
    std::vector<TPendingVlan> vlans;
    // The count is three VLAN changes plus three port changes, and VLAN 50 is not among them.
    EXPECT_EQ(P().CollectPending(ports, vlans), 6);
    EXPECT_EQ(vlans,
              (std::vector<TPendingVlan>{{20, "Druck", false}, {30, "Gaeste", true}, {40, "Neu", false}}));
    ASSERT_EQ(ports.size(), 3u);
    // P112 carries its VLAN change; its name is unchanged, so the name flag is clear and the name
    // empty.
    EXPECT_EQ(ports[0], (TPendingPort{P112, true, 20, {30}, false, ""}));
    // A renamed port keeps its unchanged VLANs with HasVlans set.
    EXPECT_EQ(ports[1], (TPendingPort{P113, true, 10, {}, true, "Drucker Flur"}));
    // The unlisted port comes last with its new untagged VLAN and no tagged ones.
    EXPECT_EQ(ports[2], (TPendingPort{P115, true, 30, {}, false, ""}));

    // Opened again from the switch state without them, then applied.
    P().SetState(Parsed(), "neu", false);
    for (const TPortRow& r : P().Rows())
        EXPECT_FALSE(r.Changed());
    // ApplyPending counts the same six changes that CollectPending reported.
    EXPECT_EQ(P().ApplyPending(ports, vlans), 6);
    std::vector<TPendingPort> ports2;
    std::vector<TPendingVlan> vlans2;
    EXPECT_EQ(P().CollectPending(ports2, vlans2), 6);
    // Collecting again yields the same lists, so a save and restore through the pending records
    // loses nothing.
    EXPECT_EQ(ports2, ports);
    EXPECT_EQ(vlans2, vlans);
    // The group-flagged VLAN 50 was never collected, so applying cannot bring it back.
    EXPECT_EQ(P().Vlans().count(50), 0u);
}

// Only the rename of VLAN 20 and the change to P115 count, so the result is 2.
TEST_F(Model, ApplyPendingSkipsWhatCannotApply) {
    const std::vector<TPendingVlan> vlans = {
        {1, "", true},         // the default VLAN is never deleted
        {99, "", true},        // nothing to delete
        {10, "Buero", false},  // renamed to the name it has: applied, not counted
        {20, "Print", false}}; // counted
    const std::vector<TPendingPort> ports = {
        {P115, true, 0, {10, 20}, false, ""},   // untagged 0 keeps the row's; tagged without it
        {P111, true, 10, {10, 20}, false, ""}}; // SollT never holds SollU: no change left
    EXPECT_EQ(P().ApplyPending(ports, vlans), 2);
    // A deletion of VLAN 1 is refused, and a deletion of VLAN 99, which is unknown, creates no
    // plan for it.
    EXPECT_FALSE(P().Vlans().at(1).Delete);
    EXPECT_EQ(P().Vlans().count(99), 0u);
    EXPECT_EQ(P().Vlans().at(20).Status(), "umbenennen");
    // An untagged value of 0 leaves the row's VLAN, here 1, in place.
    EXPECT_EQ(P().Row(P115).SollU, 1);
    EXPECT_EQ(P().Row(P115).SollT, (TVlanIds{10, 20}));
    // VLAN 10 is removed from P111's tagged list because it is the untagged VLAN, which leaves
    // {20}, the same as Ist.
    EXPECT_FALSE(P().Row(P111).Changed());
}

// Reading again with true keeps pending changes the switch does not yet carry; with false it drops
// them all.
TEST_F(Model, ReadingAgainKeepsPendingChangesOrDropsThem) {
    P().Row(P112).SollU = 20;
    P().Row(P113).SollName = "Neu";
    P().ModelChanged();
    const size_t before = LogLines(P().Memo()).size();
    // The switch meanwhile carries the first change itself.
    std::string moved = ReplaceAll(SmallStack, " untagged ethe 1/1/1 to 1/1/4\n",
                                   " untagged ethe 1/1/1\n untagged ethe 1/1/3 to 1/1/4\n");
    // The edited text moves 1/1/2 out of its old untagged range and into the range that holds the
    // second unit's ports, so the switch now shows P112 as the pending change wanted it.
    moved = ReplaceAll(moved, " untagged ethe 2/1/1 to 2/1/2\n",
                       " untagged ethe 1/1/2\n untagged ethe 2/1/1 to 2/1/2\n");
    P().SetState(Parsed(moved), "Switch x", true);
    EXPECT_FALSE(P().Row(P112).Changed());
    EXPECT_EQ(P().Row(P113).SollName, "Neu");
    // Only the name change survives, so the log counts one kept change.
    EXPECT_EQ(LogFrom(P(), before),
              std::vector<std::string>{
                  "1 vorgemerkte Änderung(en) beibehalten (Verwerfen: \"Alles zurücksetzen\")."});
    P().SetState(Parsed(), "Switch y", false);
    for (const TPortRow& r : P().Rows())
        EXPECT_FALSE(r.Changed());
    // Reading again with false writes no log line; the one extra line is the kept-changes line
    // from the first read.
    EXPECT_EQ(LogLines(P().Memo()).size(), before + 1);
}

TEST_F(Model, ModelChangedDropsThePreviewAndRestartsTheAutosave) {
    P().Row(P112).SollU = 20;
    P().ModelChanged();
    P().Click("Vorschau");
    ASSERT_FALSE(P().Pending().empty());
    // The timer is stopped first, so isActive below shows that ModelChanged started it again.
    P().SaveTimer()->stop();
    P().Row(P112).SollName = "x";
    P().ModelChanged();
    // Any model change throws the previous preview's commands away, so "Anwenden" needs a new
    // preview.
    EXPECT_TRUE(P().Pending().empty());
    EXPECT_TRUE(P().SaveTimer()->isActive());
    // The plain grid shows Ist and Soll of the row.
    auto* model = P().Grid()->model();
    ASSERT_EQ(model->rowCount(), 6);
    EXPECT_EQ(model->index(1, 0).data().toString().toStdString(), "1/1/2");
    EXPECT_EQ(model->index(1, 3).data().toString().toStdString(), "10 (Buero)");
    EXPECT_EQ(model->index(1, 6).data().toString().toStdString(), "20 (Drucker)");
    EXPECT_EQ(model->index(1, 8).data().toString().toStdString(), "x");
    EXPECT_EQ(model->index(1, 9).data().toString().toStdString(), "*");
    EXPECT_EQ(model->index(0, 9).data().toString().toStdString(), "");
}

TEST_F(Model, DiscardAsksThenDropsEverythingButTheStatusTime) {
    auto state = ParseRunningConfig(SmallStack);
    ApplyPortStatus(*state, SmallBrief);
    // The parsed port status gives the state a status time taken from the fixed clock.
    P().SetState(std::move(state), "Quelle", false); // status time 14:05:09
    P().Row(P112).SollU = 20;
    P().Vlans()[40] = TVlanPlan{40, "", "Neu", false, false, false};
    P().ModelChanged();
    // No confirm answer is scripted, so the question is answered No and nothing changes.
    P().Click("Alles zurücksetzen"); // answered No
    EXPECT_TRUE(P().Row(P112).Changed());
    EXPECT_EQ(P().Vlans().count(40), 1u);

    // The clock moves on, so a re-stamped status time would show here; the test expects the old
    // one.
    Clock->Set(FromLocalTime(2026, 3, 10, 15, 0, 0));
    W.Dialogs->ConfirmAnswers = {true};
    const size_t before = LogLines(P().Memo()).size();
    P().Click("Alles zurücksetzen");
    // The first confirm came from the refused click; the second holds the full question.
    ASSERT_EQ(W.Dialogs->Texts("confirm").size(), 2u);
    EXPECT_EQ(
        W.Dialogs->Texts("confirm")[1],
        "Alle vorgemerkten Port- und VLAN-Änderungen dieses Stacks verwerfen?\n\nGruppen bleiben bestehen – "
        "die VLANs ihrer Ports gelten weiter (Reiter \"Gruppen\").");
    EXPECT_FALSE(P().Row(P112).Changed());
    EXPECT_EQ(P().Vlans().count(40), 0u);
    EXPECT_EQ(LogFrom(P(), before), std::vector<std::string>{"Alle Änderungen verworfen."});
    EXPECT_EQ(P().Source(), "Quelle");
    // Discarding keeps the source and the port-status time, and the status line still shows them.
    EXPECT_EQ(P().StatusTime(), FromLocalTime(2026, 3, 10, 14, 5, 9));
    EXPECT_NE(P().StatusLine().find("Port-Status 14:05:09: "), std::string::npos) << P().StatusLine();
}

TEST_F(Model, StatusLineTodayYesterdayAndErrors) {
    // The head lists the stack name, the source, the port and VLAN counts and the default VLAN.
    const std::string head = "Stack Stack 1  |  Quelle: S  |  6 Ports, 4 VLANs, Default-VLAN 1  |  ";
    auto state = ParseRunningConfig(SmallStack);
    ApplyPortStatus(*state, SmallBrief);
    P().SetState(std::move(state), "S", false);
    // The counts come from SmallBrief's port table; the error part appears because one port is
    // err-disabled.
    EXPECT_EQ(P().StatusLine(),
              head + "Port-Status 14:05:09: 3 up, 1 down, 1 deaktiviert, 1 Fehler (err-disabled)");
    // The next day the time shows its date; new VLANs count.
    Clock->Set(FromLocalTime(2026, 3, 11, 0, 0, 1));
    // VLAN 40 exists only as a plan, yet the status line counts it.
    P().Vlans()[40] = TVlanPlan{40, "", "Neu", false, false, false};
    P().UpdateStatusLine();
    // On a later day the status time is shown with its date and without seconds.
    EXPECT_EQ(P().StatusLine(),
              ReplaceAll(head, "4 VLANs", "5 VLANs") +
                  "Port-Status 10.03.2026 14:05: 3 up, 1 down, 1 deaktiviert, 1 Fehler (err-disabled)");

    auto up = ParseRunningConfig(SmallStack);
    ApplyPortStatus(*up, "Port       Link    State   Dupl Speed Trunk Tag Pvid Pri MAC             Name\n"
                         "1/1/1      Up      Forward Full 1G    None  Yes 10   0   d4c1.9e8f.1108\n");
    P().SetState(std::move(up), "S", false);
    // This brief lists one port, so the error part is left out, and the time is the clock's time
    // when the state was set.
    EXPECT_EQ(P().StatusLine(), head + "Port-Status 00:00:01: 1 up, 0 down, 0 deaktiviert");
    P().SetState(ParseRunningConfig(SmallStack), "S", false);
    // A state without port status shows "nicht abgefragt" and resets the status time to 0.
    EXPECT_EQ(P().StatusLine(), head + "Port-Status: nicht abgefragt");
    EXPECT_EQ(P().StatusTime(), 0);
}

// ---------------------------------------------------------------- preview

struct TListingCase {
    const char* Name;
    TPortChange Change;
    std::string Line;
};

TEST_F(Model, PortChangeListingAsATable) {
    // pad counts UTF-8 characters, not bytes, so names with umlauts line up like the others.
    auto pad = [](std::string s, size_t w) {
        while (Utf8Length(s) < w)
            s += ' ';
        return s;
    };
    auto line = [&](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
        // The columns are 10, 36 and 44 characters wide and joined by single spaces; the name
        // column is not padded.
        return pad(a, 10) + " " + pad(b, 36) + " " + pad(c, 44) + " " + d;
    };
    // With no state passed, labels use the model's wanted names, so VLAN 20 shows as "Drück".
    P().Vlans()[20].Name = "Drück"; // labels show the wanted names
    // An untagged VLAN that does not change is printed once; a change is printed as "old -> new",
    // and an empty tagged list as "-".
    const TListingCase cases[] = {
        {"untagged only",
         {P112, 10, 20, {}, {}, "", "", false},
         line("1/1/2", "10 (Buero) -> 20 (Drück)", "", "")},
        {"tagged from none",
         {P113, 10, 10, {}, {20, 30}, "", "", false},
         line("1/1/3", "10 (Buero)", "- -> 20 30", "")},
        {"tagged to none",
         {P111, 10, 10, {20}, {}, "U", "U", false},
         line("1/1/1", "10 (Buero)", "20 -> -", "U")},
        {"tagged equal, renamed",
         {P111, 10, 10, {20, 21, 22}, {20, 21, 22}, "Uplink", "Core", true},
         line("1/1/1", "10 (Buero)", "20-22", "\"Uplink\" -> \"Core\"")},
        {"unknown VLAN and lag",
         {LagBase + 3, 77, 10, {}, {}, "", "", false},
         line("lag3", "77 -> 10 (Buero)", "", "")},
    };
    for (const TListingCase& c : cases) {
        const size_t before = LogLines(P().Memo()).size();
        P().PortChangeListing({c.Change}, nullptr);
        auto lines = LogFrom(P(), before);
        ASSERT_EQ(lines.size(), 3u) << c.Name;
        EXPECT_EQ(lines[0], line("Port", "Untagged", "Tagged", "Name")) << c.Name;
        // Each listing has a heading row, a rule of 110 dashes and one row per change.
        EXPECT_EQ(lines[1], std::string(110, '-')) << c.Name;
        EXPECT_EQ(lines[2], c.Line) << c.Name;
    }
    // With a state, the labels are that state's names.
    auto state = ParseRunningConfig(SmallStack);
    const size_t before = LogLines(P().Memo()).size();
    // With a state, labels take that state's names, so VLAN 20 is "Drucker" again.
    P().PortChangeListing({{P112, 10, 20, {}, {}, "", "", false}}, state.get());
    EXPECT_EQ(LogFrom(P(), before).back(), line("1/1/2", "10 (Buero) -> 20 (Drucker)", "", ""));
    // An empty change list prints a single line instead of the table.
    P().PortChangeListing({}, nullptr);
    EXPECT_EQ(LogLines(P().Memo()).back(), "Keine Port-Änderungen.");
}

// A long preview reaches the log as one change of its text, scrolled to its
// end; with errors, the lines are in the log before the box tells of them.
TEST_F(Model, PreviewWritesItsLinesToTheLogInOneStep) {
    // The window is shown so that the log has a real viewport for the scroll and caret checks
    // below.
    W.Form->show();
    QPlainTextEdit* memo = P().Memo();
    P().Row(P113).SollU = 77; // a VLAN that neither exists nor is created
    P().ModelChanged();
    std::string shownWithTheBox;
    // The box callback records the last log line at the moment the box opens, which shows the
    // error line was written first.
    W.Dialogs->OnBox = [&] { shownWithTheBox = LogLines(memo).back(); };
    P().Click("Vorschau");
    EXPECT_EQ(shownWithTheBox, "FEHLER: VLAN(s) existieren nicht: 77 - bitte in der VLAN-Verwaltung anlegen");
    W.Dialogs->OnBox = nullptr;

    P().Row(P113).SollU = 20;
    // The 60 new VLANs, 100 to 159, make a preview longer than the visible log.
    for (int vid = 100; vid < 160; ++vid) P().Vlans()[vid] = TVlanPlan{vid, "", "Neu", false, false, false};
    P().ModelChanged();
    int changes = 0;
    QObject::connect(memo->document(), &QTextDocument::contentsChanged, [&] { ++changes; });
    const size_t before = LogLines(memo).size();
    P().Click("Vorschau");
    const std::vector<std::string> lines = LogFrom(P(), before);
    ASSERT_EQ(P().Pending().size(), 126u);
    // The sections: a blank line and the heading, the VLAN heading with 60 lines and a blank, the
    // port table's three lines, a blank and the command heading, 126 commands, and the summary.
    ASSERT_EQ(lines.size(), 2u + 62u + 3u + 2u + 126u + 1u);
    EXPECT_EQ(lines.back(), "60 VLAN-Änderungen, 1 Ports, 126 Befehle. Mit \"Anwenden\" ausführen.");
    // One contentsChanged signal means the whole preview was added in a single edit.
    EXPECT_EQ(changes, 1);
    // The caret ends at the last line, inside the viewport, with no horizontal scroll.
    EXPECT_TRUE(memo->textCursor().atEnd());
    EXPECT_GT(memo->verticalScrollBar()->maximum(), 0);
    const QRect caret = memo->cursorRect();
    EXPECT_GE(caret.top(), 0);
    EXPECT_LE(caret.bottom(), memo->viewport()->height());
    EXPECT_EQ(memo->horizontalScrollBar()->value(), 0);
}

TEST_F(Model, PreviewOfNothingLeavesNoPreview) {
    const size_t before = LogLines(P().Memo()).size();
    P().Click("Vorschau");
    // With nothing to change, the preview writes four lines and stores no commands.
    EXPECT_EQ(LogFrom(P(), before),
              (std::vector<std::string>{"", "=== Vorschau ===", "Keine Port-Änderungen.",
                                        "Nichts zu tun - der Switch entspricht dem Soll-Zustand."}));
    EXPECT_TRUE(P().Pending().empty());
}

TEST_F(Model, PreviewOfARenameListsTheVlanAndItsCommand) {
    P().Vlans()[30].Name = "Gäste";
    P().ModelChanged();
    const size_t before = LogLines(P().Memo()).size();
    P().Click("Vorschau");
    EXPECT_EQ(LogFrom(P(), before),
              (std::vector<std::string>{
                  "", "=== Vorschau ===", "VLAN-Änderungen:", "  VLAN 30    umbenennen     Gäste", "",
                  "Keine Port-Änderungen.", "", "Befehle (configure terminal):", "  vlan 30 name Gäste",
                  "  exit", "1 VLAN-Änderungen, 0 Ports, 2 Befehle. Mit \"Anwenden\" ausführen."}));
    // A rename takes the VLAN's name command followed by exit, and these two are the stored
    // commands.
    EXPECT_EQ(P().Pending(), (std::vector<std::string>{"vlan 30 name Gäste", "exit"}));
    // The one dialog call is the file dialog from loading the configuration in SetUp.
    EXPECT_TRUE(W.Dialogs->Calls.size() == 1u); // only the file dialog
}

TEST_F(Model, PreviewWithErrorsEmptiesAValidPreview) {
    P().Row(P112).SollU = 20;
    P().ModelChanged();
    P().Click("Vorschau");
    ASSERT_FALSE(P().Pending().empty());
    // Set without the model-changed step, so the old preview is still there.
    P().Row(P113).SollU = 77; // a VLAN that neither exists nor is created
    // The VLAN 77 error is found although the model was not told of the change, since the preview
    // reads the rows directly.
    const size_t before = LogLines(P().Memo()).size();
    P().Click("Vorschau");
    EXPECT_TRUE(P().Pending().empty());
    auto lines = LogFrom(P(), before);
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 checks that the last line starts with "FEHLER: ".
    EXPECT_EQ(lines.back().rfind("FEHLER: ", 0), 0u) << lines.back();
    EXPECT_EQ(W.Dialogs->Texts("message"),
              std::vector<std::string>{"Die Vorschau enthält Fehler - siehe Protokoll."});
    // "Anwenden" refuses without a valid preview.
    P().Click("Anwenden");
    EXPECT_EQ(W.Dialogs->Texts("message").back(),
              "Bitte zuerst \"Vorschau\" ausführen (nach jeder Änderung erneut).");
}

// BuildDesired gives one entry per row, and only changed rows are marked in the last field.
TEST_F(Model, BuildDesiredHandsEveryPortAndSpecsOnlyChanges) {
    P().Row(P113).SollName = "Neu";
    P().Vlans()[20].Delete = true;
    P().Vlans()[40] = TVlanPlan{40, "", "Vierzig", false, false, true};
    auto desired = P().BuildDesired();
    ASSERT_EQ(desired.size(), 6u);
    EXPECT_EQ(desired[0], (TDesiredPort{P111, 10, {20}, true, "Uplink", false}));
    // Renaming P113 keeps its VLANs as they are in the entry.
    EXPECT_EQ(desired[2], (TDesiredPort{P113, 10, {}, true, "Neu", true}));
    // BuildSpecs lists only changed VLANs: the deleted VLAN 20 with its name, and VLAN 40 even
    // though it is group-flagged.
    EXPECT_EQ(P().BuildSpecs(), (std::vector<TVlanSpec>{{20, "Drucker", true}, {40, "Vierzig", false}}));
}

TEST(ModelWithoutState, CommandsNeedAConfiguration) {
    TWindowFixture w;
    w.Create();
    TFormMainProbe p = w.Probe();
    // Without a loaded configuration, building the desired ports throws instead of returning an
    // empty list.
    EXPECT_THROW(p.BuildDesired(), EConfigError);
    p.Click("Vorschau");
    p.Click("Alles zurücksetzen"); // without a configuration: nothing, not even a question
    EXPECT_EQ(
        w.Dialogs->Texts("warning"),
        std::vector<std::string>{"Zuerst die Konfiguration vom Switch lesen oder eine Config-Datei laden."});
    EXPECT_TRUE(w.Dialogs->Texts("confirm").empty());
}

} // namespace
} // namespace sylvenet

namespace sylvenet {
namespace {

// Unlike the Model fixture, no configuration is loaded here before each test.
class ConfigFile : public ::testing::Test {
  protected:
    TWindowFixture W;
    TFormMainProbe P() { return W.Probe(); }
    void SetUp() override {
        W.Clock = std::make_shared<TTestClock>(FromLocalTime(2026, 3, 10, 14, 5, 9));
        W.Create();
    }
};

TEST_F(ConfigFile, LoadingReplacesTheConfigurationClearsStatusAndDevicesAndKeepsPendingChanges) {
    TSiteStack* s = P().Stack();
    // The stack's status and device data are filled in first, so the test can show that a file
    // load clears them.
    s->StatusText = SmallBrief;
    s->StatusTime = 5;
    s->MacText = "x";
    s->DevicesTime = 5;
    LoadConfigText(W, SmallStack);
    P().Row(P112).SollU = 20;
    P().ModelChanged();
    const size_t before = LogLines(P().Memo()).size();
    // The second file renames VLAN 30 to "Gast" and is opened through the scripted file dialog.
    LoadConfigText(W, ReplaceAll(SmallStack, "Gaeste", "Gast"), "zweite.conf");
    EXPECT_EQ(W.Dialogs->Calls.back().Kind, "openfile");
    EXPECT_EQ(W.Dialogs->Calls.back().Text,
              "Konfiguration (*.cfg;*.txt;*.conf)|*.cfg;*.txt;*.conf|Alle Dateien|*.*");
    EXPECT_EQ(s->ConfigSource,
              "Datei zweite.conf, 10.03.2026 14:05 (offline - Anwenden liest den Switch neu)");
    EXPECT_EQ(s->StatusText, "");
    EXPECT_EQ(s->MacText, "");
    EXPECT_EQ(s->StatusTime, 0);
    EXPECT_EQ(s->DevicesTime, 0);
    EXPECT_TRUE(P().Devices().empty());
    EXPECT_EQ(P().Row(P112).SollU, 20);
    EXPECT_EQ(P().Vlans().at(30).IstName, "Gast");
    // The kept-changes line comes before the loaded line, which gives the path and the counts.
    EXPECT_EQ(LogFrom(P(), before),
              (std::vector<std::string>{
                  "1 vorgemerkte Änderung(en) beibehalten (Verwerfen: \"Alles zurücksetzen\").",
                  "Config-Datei geladen: " + W.Home.Path() + "/zweite.conf (6 Ports, 4 VLANs)"}));
    EXPECT_NE(P().StatusLine().find("Port-Status: nicht abgefragt"), std::string::npos);
    // Loading also saved the site file, with the new text and the one pending port.
    auto saved = TSite::LoadFromFile(P().Site()->FileName);
    EXPECT_EQ(saved->Stacks[0]->ConfigText, ReplaceAll(SmallStack, "Gaeste", "Gast"));
    EXPECT_EQ(saved->Stacks[0]->PendingPorts.size(), 1u);
}

TEST_F(ConfigFile, CancelOrAFileThatDoesNotParseChangesNothing) {
    LoadConfigText(W, SmallStack);
    const size_t before = LogLines(P().Memo()).size();
    P().Click("Config-Datei laden"); // cancelled
    EXPECT_EQ(LogLines(P().Memo()).size(), before);
    // A VLAN id that large does not parse, so the load is refused with one warning and no log
    // line.
    LoadConfigText(W, "vlan 99999999999 name Zu-gross by port\n", "kaputt.cfg");
    EXPECT_EQ(LogLines(P().Memo()).size(), before);
    ASSERT_EQ(W.Dialogs->Texts("warning").size(), 1u);
    EXPECT_EQ(P().Stack()->ConfigText, SmallStack);
    // The rows and the configuration text from SmallStack stay as they were after both attempts.
    EXPECT_EQ(P().Rows().size(), 6u);
}

// Any text parses, since the parser passes over lines it does not know; a
// file in which it finds nothing of a configuration is refused, while the
// smallest file that holds one thing a configuration holds still loads.
TEST_F(ConfigFile, AFileWithoutAnyConfigurationIsRefused) {
    struct TCase {
        const char* Name;
        std::string Text;
        bool Loads;
    };
    const std::vector<TCase> cases = {
        {"plain text", "Einkaufsliste\nMilch; Brot\n  Eier\n", false},
        {"empty file", "", false},
        {"blank lines only", "\n  \r\n\n", false},
        {"only lines a configuration also has", "Current configuration:\n!\nver 08.0.95T213\n!\nend\n",
         false},
        {"one VLAN", "vlan 1 name DEFAULT-VLAN by port\n!\nend\n", true},
        {"one stack unit", "stack unit 1\n  module 1 icx7150-24-port-management-module\n", true},
        {"one interface", "interface ethernet 1/1/7\n port-name Drucker\n", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from SmallStack, so a refused file can be checked against a known
        // state.
        LoadConfigText(W, SmallStack);
        // Clearing the dialog calls lets each case count only its own warnings.
        W.Dialogs->Calls.clear();
        const size_t before = LogLines(P().Memo()).size();
        const std::string file = W.Home.Path() + "/notiz.txt";
        LoadConfigText(W, c.Text, "notiz.txt");
        if (c.Loads) {
            EXPECT_TRUE(W.Dialogs->Texts("warning").empty());
            EXPECT_EQ(P().Stack()->ConfigText, c.Text);
            EXPECT_EQ(LogLines(P().Memo()).back().rfind("Config-Datei geladen: " + file, 0), 0u);
            continue;
        }
        EXPECT_EQ(
            W.Dialogs->Texts("warning"),
            std::vector<std::string>{"In der Datei \"" + file +
                                     "\" steht keine Switch-Konfiguration (kein VLAN, keine Schnittstelle, "
                                     "keine Stack-Unit). Der bisherige Stand bleibt."});
        EXPECT_EQ(LogLines(P().Memo()).size(), before);
        EXPECT_EQ(P().Stack()->ConfigText, SmallStack);
        EXPECT_EQ(P().Rows().size(), 6u);
        EXPECT_EQ(P().State()->Vlans.size(), 4u);
        // A refused file must not reach the site file on disk either.
        EXPECT_EQ(TSite::LoadFromFile(P().Site()->FileName)->Stacks[0]->ConfigText, SmallStack);
    }
}

TEST(CommandLineConfig, AConfigurationNamedAtStartGoesIntoTheOpenStack) {
    TWindowFixture w;
    w.Clock = std::make_shared<TTestClock>(FromLocalTime(2026, 3, 10, 14, 5, 9));
    const std::string file = w.Home.Path() + "/start.cfg";
    WriteFile(file, SmallStack);
    // The file is passed as if named on the command line when the window is created.
    w.Create({file});
    TFormMainProbe p = w.Probe();
    ASSERT_NE(p.State(), nullptr);
    // Unlike a file picked in the window, this source text has no offline note.
    EXPECT_EQ(p.Stack()->ConfigSource, "Datei start.cfg, 10.03.2026 14:05");
    EXPECT_EQ(LogLines(p.Memo()).back(), "Config-Datei geladen: " + file + " (6 Ports, 4 VLANs)");
    EXPECT_EQ(TSite::LoadFromFile(p.Site()->FileName)->Stacks[0]->ConfigText, SmallStack);
}

} // namespace
} // namespace sylvenet
