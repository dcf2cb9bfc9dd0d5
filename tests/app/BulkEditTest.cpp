// The bulk-edit row of the port tab: its VLAN choices as the model changes,
// the tagged-VLAN dialog, and "Übernehmen" over port lists with each tagged
// action, its refusals, its question and its log lines.
#include "PortTestSupport.h"

#include <QPushButton>

#include <set>

namespace sylvenet {
namespace {

struct TWant {
    TPortKey Port;
    int32_t U;
    TVlanIds T;
    std::string Name;
};

class BulkEdit : public ::testing::Test {
  protected:
    TWindowFixture W;
    TFormMainProbe P() { return W.Probe(); }
    TFormMain& Form() { return *W.Form; }

    void SetUp() override {
        W.Create();
        LoadConfigText(W, SmallStack);
        ASSERT_NE(P().State(), nullptr);
        W.Dialogs->Calls.clear();
    }

    std::vector<std::string> ComboItems(const char* name) {
        std::vector<std::string> out;
        auto* combo = Find<QComboBox>(Form(), name);
        for (int i = 0; i < combo->count(); ++i)
            out.push_back(combo->itemText(i).toStdString());
        return out;
    }
    std::string ComboText(const char* name) {
        return Find<QComboBox>(Form(), name)->currentText().toStdString();
    }
    std::string TaggedCaption() { return Find<QPushButton>(Form(), "btnBulkTagged")->text().toStdString(); }
};

TEST_F(BulkEdit, EachTaggedActionOverAPortList) {
    const std::string nothing = "Nichts ausgewählt: Untagged-VLAN, Tagged-Aktion oder Name angeben.";
    const std::string chooseFirst = "Bitte zuerst die Tagged-VLANs wählen.";
    const std::string removeAll = "Keine Tagged-VLANs gewählt - alle Tagged-VLANs der Ports entfernen?";
    struct TCase {
        const char* Name;
        std::string Ports;
        std::string Untagged;
        int Mode;
        std::vector<std::string> Tagged; // chosen in the dialog first
        std::string PortName;
        std::deque<bool> Answers;
        std::vector<std::string> Warnings, Confirms, Log;
        std::vector<TWant> Rows; // every other row stays unchanged
        // The interfaces table read with the configuration; none when a
        // configuration file was loaded offline.
        const std::string* Status = nullptr;
    };
    // One line per case: ports, untagged, tagged action, tagged VLANs,
    // name, answers; then warnings, questions, log lines and changed rows.
    // clang-format off
    const std::vector<TCase> cases = {
        {"nothing chosen", "1/1/1", "", 0, {}, "", {}, {nothing}, {}, {}, {}},
        {"add without VLANs", "1/1/1", "", 2, {}, "", {}, {chooseFirst}, {}, {}, {}},
        {"remove without VLANs", "1/1/1", "", 3, {}, "", {}, {chooseFirst}, {}, {}, {}},
        {"replace by nothing, No", "1/1/1-2", "", 1, {}, "", {false}, {}, {removeAll}, {}, {}},
        {"replace by nothing, Yes", "1/1/1-2", "", 1, {}, "", {true}, {}, {removeAll},
         {"Massenbearbeitung: 2 Ports geändert."}, {{P111, 10, {}, "Uplink"}}},
        {"replace", "1/1/1-3", "20 - Drucker", 1, {"20 - Drucker", "30 - Gaeste"}, "", {}, {}, {},
         {"Massenbearbeitung: 3 Ports geändert."},
         {{P111, 20, {30}, "Uplink"}, {P112, 20, {30}, ""}, {P113, 20, {30}, ""}}},
        {"add", "1/1/1, 2/1/1", "", 2, {"30 - Gaeste"}, "", {}, {}, {},
         {"Massenbearbeitung: 2 Ports geändert."}, {{P111, 10, {20, 30}, "Uplink"}, {P211, 20, {30}, ""}}},
        // the untagged VLAN is never tagged as well
        {"add the untagged VLAN", "2/1/1", "", 2, {"20 - Drucker", "30 - Gaeste"}, "", {}, {}, {},
         {"Massenbearbeitung: 1 Ports geändert."}, {{P211, 20, {30}, ""}}},
        {"remove", "1/1/1;1/1/2", "", 3, {"20 - Drucker"}, "", {}, {}, {},
         {"Massenbearbeitung: 2 Ports geändert."}, {{P111, 10, {}, "Uplink"}}},
        {"name alone", "2/1/1-2", "", 0, {}, " Kamera ", {}, {}, {},
         {"Massenbearbeitung: 2 Ports geändert."}, {{P211, 20, {}, "Kamera"}, {P212, 20, {}, "Kamera"}}},
        // offline, a port the configuration does not name gets a row
        {"untagged alone on a port the switch does not list", "1/1/5", "30 - Gaeste", 0, {}, "", {}, {}, {},
         {"Massenbearbeitung: 1 Ports geändert."}, {{P115, 30, {}, ""}}},
        // once the interfaces table is known, ports the stack lacks refuse
        // the whole list before any row is touched
        {"ports the stack does not have", "1/1/1, 1/1/5-6, 9/1/1", "30 - Gaeste", 0, {}, "x", {},
         {"Diese Ports gibt es auf dem Stack nicht: 1/1/5-6, 9/1/1"}, {}, {}, {}, &SmallBrief},
        {"ports the interfaces table lists", "1/1/3, 2/1/2", "30 - Gaeste", 0, {}, "", {}, {}, {},
         {"Massenbearbeitung: 2 Ports geändert."}, {{P113, 30, {}, ""}, {P212, 30, {}, ""}}, &SmallBrief},
        // the switch cannot store a double quote in a port name
        {"name with a double quote", "2/1/1", "", 0, {}, "Drucker \"EG\"", {},
         {"Der Portname darf keine Anführungszeichen (\") enthalten."}, {}, {}, {}},
        {"empty port list", " ", "", 0, {}, "x", {}, {"Bitte Ports angeben, z.B. 1/1/1-24, 2/1/1-24"}, {}, {},
         {}},
        // nothing is touched before the whole list parsed
        {"bad port list", "1/1/1, 1/1/x", "30 - Gaeste", 0, {}, "", {},
         {"Ungültiger Port: \"1/1/x\" (erwartet z.B. 1/1/5 oder lag1)"}, {}, {}, {}},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TSwitchState> state = ParseRunningConfig(SmallStack);
        if (c.Status) ApplyPortStatus(*state, *c.Status);
        P().SetState(std::move(state), "Test", false);
        P().BulkTagged().clear();
        P().ModelChanged();
        std::vector<TPortKey> startPorts;
        for (const TPortRow& r : P().Rows())
            startPorts.push_back(r.Port);
        if (!c.Tagged.empty()) ChooseBulkTaggedVlans(Form(), c.Tagged);
        FillBulkRow(Form(), c.Ports, c.Untagged, c.Mode, c.PortName);
        W.Dialogs->Calls.clear();
        W.Dialogs->ConfirmAnswers = c.Answers;
        const size_t before = LogLines(P().Memo()).size();

        P().Click("Übernehmen");

        EXPECT_EQ(W.Dialogs->Texts("warning"), c.Warnings);
        EXPECT_EQ(W.Dialogs->Texts("confirm"), c.Confirms);
        EXPECT_EQ(LogFrom(P(), before), c.Log);
        for (const TPortRow& r : P().Rows()) {
            auto want =
                std::find_if(c.Rows.begin(), c.Rows.end(), [&](const TWant& w) { return w.Port == r.Port; });
            if (want == c.Rows.end()) {
                EXPECT_FALSE(r.Changed()) << PortToStr(r.Port);
                continue;
            }
            EXPECT_EQ(r.SollU, want->U) << PortToStr(r.Port);
            EXPECT_EQ(r.SollT, want->T) << PortToStr(r.Port);
            EXPECT_EQ(r.SollName, want->Name) << PortToStr(r.Port);
        }
        for (const TWant& w : c.Rows)
            EXPECT_EQ(P().RowIndex().count(w.Port), 1u) << PortToStr(w.Port);
        // Rows only for the ports the stack had and the ports changed.
        std::set<TPortKey> rowPorts, wantPorts(startPorts.begin(), startPorts.end());
        for (const TPortRow& r : P().Rows())
            rowPorts.insert(r.Port);
        for (const TWant& w : c.Rows)
            wantPorts.insert(w.Port);
        EXPECT_EQ(rowPorts, wantPorts);
        EXPECT_EQ(P().PortsTabCaption() == "Ports", c.Rows.empty()) << P().PortsTabCaption();
        // The row keeps what was entered.
        EXPECT_EQ(Find<QLineEdit>(Form(), "edBulkPorts")->text().toStdString(), c.Ports);
        EXPECT_EQ(ComboText("cbBulkUntagged"), c.Untagged.empty() ? "(unverändert)" : c.Untagged);
    }
}

TEST_F(BulkEdit, APortOfAConfiguredGroupIsCountedInTheHint) {
    TSiteGroup* g = P().Site()->AddGroup("Drucker");
    g->Untagged = 20;
    P().Site()->SetPortGroup(P().Stack()->Id, P211, g);
    P().ModelChanged();
    FillBulkRow(Form(), "2/1/1-2, 1/1/4", "30 - Gaeste", 0, "Gast");
    const size_t before = LogLines(P().Memo()).size();
    P().Click("Übernehmen");
    EXPECT_EQ(
        LogFrom(P(), before),
        (std::vector<std::string>{"Massenbearbeitung: 3 Ports geändert.",
                                  "Hinweis: 1 dieser Port(s) gehören zu einer Gruppe – ihre VLANs legt die "
                                  "Gruppe fest, die VLAN-Änderung wurde dort nicht übernommen."}));
    // The names change on every listed port.
    for (TPortKey port : {P211, P212, P114})
        EXPECT_EQ(P().Row(port).SollName, "Gast") << PortToStr(port);

    // A name alone touches no VLAN: no hint.
    FillBulkRow(Form(), "2/1/1", "", 0, "Drucker 2");
    const size_t next = LogLines(P().Memo()).size();
    P().Click("Übernehmen");
    EXPECT_EQ(LogFrom(P(), next), std::vector<std::string>{"Massenbearbeitung: 1 Ports geändert."});
}

TEST_F(BulkEdit, ChoicesFollowTheVlanPlans) {
    EXPECT_EQ(ComboItems("cbBulkUntagged"),
              (std::vector<std::string>{"(unverändert)", "1 - DEFAULT-VLAN", "10 - Buero", "20 - Drucker",
                                        "30 - Gaeste"}));
    EXPECT_EQ(ComboItems("cbBulkMode"),
              (std::vector<std::string>{"unverändert", "ersetzen durch", "hinzufügen", "entfernen"}));
    EXPECT_EQ(ComboText("cbBulkMode"), "unverändert");
    EXPECT_EQ(TaggedCaption(), "VLANs wählen ...");

    // Choosing tagged VLANs switches "unverändert" to "ersetzen durch".
    ChooseBulkTaggedVlans(Form(), {"20 - Drucker", "30 - Gaeste"});
    EXPECT_EQ(P().BulkTagged(), (TVlanIds{20, 30}));
    EXPECT_EQ(TaggedCaption(), "20 30 ...");
    EXPECT_EQ(ComboText("cbBulkMode"), "ersetzen durch");
    // Another action stays.
    Find<QComboBox>(Form(), "cbBulkMode")->setCurrentIndex(3);
    ChooseBulkTaggedVlans(Form(), {"1 - DEFAULT-VLAN", "20 - Drucker", "30 - Gaeste"});
    EXPECT_EQ(ComboText("cbBulkMode"), "entfernen");
    EXPECT_EQ(TaggedCaption(), "1 20 30 ...");
    // "Abbrechen" keeps the choice.
    TModalScript cancel;
    cancel.Then([](QWidget& dlg) {
        TickOnly(*Find<QWidget>(dlg, "FChoice"), {});
        Click(dlg, "btnCancel");
    });
    Click(Find<QPushButton>(Form(), "btnBulkTagged"));
    EXPECT_TRUE(cancel.Finished());
    EXPECT_EQ(P().BulkTagged(), (TVlanIds{1, 20, 30}));

    // A new VLAN plan is offered; a VLAN marked for deletion disappears from
    // both choices at the next model change.
    Find<QComboBox>(Form(), "cbBulkUntagged")->setCurrentIndex(4); // 30 - Gaeste
    P().Vlans()[40] = TVlanPlan{40, "", "Neu", false, false, false};
    P().Vlans()[30].Delete = true;
    P().ModelChanged();
    EXPECT_EQ(ComboItems("cbBulkUntagged"),
              (std::vector<std::string>{"(unverändert)", "1 - DEFAULT-VLAN", "10 - Buero", "20 - Drucker",
                                        "40 - Neu"}));
    EXPECT_EQ(ComboText("cbBulkUntagged"), "(unverändert)");
    EXPECT_EQ(P().BulkTagged(), (TVlanIds{1, 20}));
    EXPECT_EQ(TaggedCaption(), "1 20 ...");
    // A chosen untagged VLAN that stays keeps its place by id, not by item.
    Find<QComboBox>(Form(), "cbBulkUntagged")->setCurrentIndex(3); // 20 - Drucker
    P().Vlans()[5] = TVlanPlan{5, "", "Fuenf", false, false, false};
    P().ModelChanged();
    EXPECT_EQ(ComboText("cbBulkUntagged"), "20 - Drucker");
}

TEST(BulkEditEmpty, WithoutAConfigurationRefusesFirst) {
    TWindowFixture w;
    w.Create();
    FillBulkRow(*w.Form, "1/1/1", "", 0, "x");
    w.Probe().Click("Übernehmen");
    Click(Find<QPushButton>(*w.Form, "btnBulkTagged"));
    EXPECT_EQ(w.Dialogs->Texts("warning"),
              (std::vector<std::string>{
                  "Zuerst die Konfiguration vom Switch lesen oder eine Config-Datei laden.",
                  "Zuerst die Konfiguration vom Switch lesen oder eine Config-Datei laden."}));
}

} // namespace
} // namespace sylvenet
