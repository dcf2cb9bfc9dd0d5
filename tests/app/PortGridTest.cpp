// The port grid of the window: its cell texts, the change and link fills as
// the delegate paints them, the order for every sort column, the tab caption,
// and editing one port in the port dialog by a double-click on its line or
// "Port bearbeiten ...", with the row found again by its port after the
// dialog and the edit refused while a job runs.
#include "PortTestSupport.h"

#include "app/GridView.h"
#include "app/PortGrid.h"

#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace sylvenet {
namespace {

// Eight ports A..H = 1/1/1..1/1/8 whose values differ in every column, so
// that each sort column gives its own order:
//   A: untagged 10, tagged 20 30, "beta"   B: untagged 20, "Alpha"
//   C: untagged 10, tagged 20               D: untagged 1, "gamma"
//   E: untagged 30, tagged 10, "_x"         F: untagged 20, "Zulu"
//   G, H: untagged 1, no name
const std::string SortStack = "Current configuration:\n"
                              "!\n"
                              "stack unit 1\n"
                              "  module 1 icx7150-24-port-management-module\n"
                              "!\n"
                              "vlan 1 name DEFAULT-VLAN by port\n"
                              "!\n"
                              "vlan 10 name Buero by port\n"
                              " tagged ethe 1/1/5\n"
                              " untagged ethe 1/1/1 ethe 1/1/3\n"
                              "!\n"
                              "vlan 20 name Drucker by port\n"
                              " tagged ethe 1/1/1 ethe 1/1/3\n"
                              " untagged ethe 1/1/2 ethe 1/1/6\n"
                              "!\n"
                              "vlan 30 name Gaeste by port\n"
                              " tagged ethe 1/1/1\n"
                              " untagged ethe 1/1/5\n"
                              "!\n"
                              "interface ethernet 1/1/1\n"
                              " port-name beta\n"
                              "!\n"
                              "interface ethernet 1/1/2\n"
                              " port-name Alpha\n"
                              "!\n"
                              "interface ethernet 1/1/4\n"
                              " port-name gamma\n"
                              "!\n"
                              "interface ethernet 1/1/5\n"
                              " port-name _x\n"
                              "!\n"
                              "interface ethernet 1/1/6\n"
                              " port-name Zulu\n"
                              "!\n"
                              "interface ethernet 1/1/7\n"
                              "!\n"
                              "interface ethernet 1/1/8\n"
                              "!\n"
                              "end\n";

// A, B, E, G up at 1G, 100M, 10G and 2.5G; C down; D err-disabled; H
// disabled; F without a status line.
const std::string SortBrief =
    "\n"
    "Port       Link    State   Dupl Speed Trunk Tag Pvid Pri MAC             Name\n"
    "1/1/1      Up      Forward Full 1G    None  Yes 10   0   d4c1.9e8f.1101  beta\n"
    "1/1/2      Up      Forward Full 100M  None  No  20   0   d4c1.9e8f.1102  Alpha\n"
    "1/1/3      Down    None    None None  None  Yes 10   0   d4c1.9e8f.1103\n"
    "1/1/4      ERR-DIS None    None None  None  No  1    0   d4c1.9e8f.1104  gamma\n"
    "1/1/5      Up      Forward Full 10G   None  Yes 30   0   d4c1.9e8f.1105  _x\n"
    "1/1/7      Up      Forward Full 2.5G  None  No  1    0   d4c1.9e8f.1107\n"
    "1/1/8      Disable None    None None  None  No  1    0   d4c1.9e8f.1108\n";

constexpr TPortKey A = 1001001, B = 1001002, C = 1001003, D = 1001004, E = 1001005, F = 1001006, G = 1001007,
                   H = 1001008;

std::string Letter(const std::string& port) {
    static const std::map<std::string, std::string> letters = {{"1/1/1", "A"}, {"1/1/2", "B"}, {"1/1/3", "C"},
                                                               {"1/1/4", "D"}, {"1/1/5", "E"}, {"1/1/6", "F"},
                                                               {"1/1/7", "G"}, {"1/1/8", "H"}};
    auto it = letters.find(port);
    return it != letters.end() ? it->second : port;
}

// ---------------------------------------------------------------- grid

class PortGrid : public ::testing::Test {
  protected:
    TWindowFixture W;
    TFormMainProbe P() { return W.Probe(); }

    void SetUp() override {
        W.Clock = std::make_shared<TTestClock>(FromLocalTime(2026, 3, 10, 14, 5, 9));
        W.Create();
        W.Form->show();
        LoadConfigText(W, SortStack);
        auto state = ParseRunningConfig(SortStack);
        ApplyPortStatus(*state, SortBrief);
        P().SetState(std::move(state), "Test", false);
        ASSERT_EQ(P().Rows().size(), 8u);

        // A: new untagged VLAN (so its tagged 30 goes); B: a tagged VLAN
        // more; D: the name alone.
        P().Row(A).SollU = 30;
        P().Row(A).SollT = {20};
        P().Row(B).SollT = {10};
        P().Row(D).SollName = "a";

        TPortDevices a, b, c, e;
        TLldpNeighbor na;
        na.SysName = "switch10";
        na.MgmtIp = "10.0.0.20";
        na.ChassisId = "00:00:00:00:00:10";
        a.Lldp = {na};
        TLldpNeighbor nb;
        nb.SysName = "Switch9";
        nb.MgmtIp = "9.0.0.1";
        b.Lldp = {nb};
        c.Devices = {{"0000.0000.0002", 20, "10.0.0.3", "Dynamic"},
                     {"0000.0000.0003", 20, "10.0.0.4", "Dynamic"}};
        e.Devices = {{"0000.0000.000a", 30, "", "Dynamic"}};
        P().Devices() = TDeviceMap{{A, a}, {B, b}, {C, c}, {E, e}};

        // C in a configured group, F and G in groups without VLANs.
        TSite& site = *P().Site();
        const std::string stack = P().Stack()->Id;
        TSiteGroup* g10 = site.AddGroup("Drucker 10");
        // The group gives C what the switch has, so C stays unchanged.
        g10->Untagged = 10;
        g10->Tagged = {20};
        site.SetPortGroup(stack, C, g10);
        site.SetPortGroup(stack, F, site.AddGroup("Drucker 9"));
        site.SetPortGroup(stack, G, site.AddGroup("alpha"));
        P().ModelChanged();
    }

    std::vector<std::string> Order(int col, bool desc) {
        P().SortCol()[0] = col;
        P().SortDesc()[0] = desc;
        P().RefreshPortGrid();
        std::vector<std::string> out;
        for (const std::string& port : GridPorts(P()))
            out.push_back(Letter(port));
        return out;
    }
};

TEST_F(PortGrid, CellTextsOfTheFourteenColumns) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
        {"1/1/1",
         {"1/1/1", "Up", "1G", "10 (Buero)", "20 30", "beta", "30 (Gaeste)", "20", "beta", "*", "switch10",
          "10.0.0.20", "0000.0000.0010", ""}},
        {"1/1/2",
         {"1/1/2", "Up", "100M", "20 (Drucker)", "", "Alpha", "20 (Drucker)", "10", "Alpha", "*", "Switch9",
          "9.0.0.1", "", ""}},
        {"1/1/3",
         {"1/1/3", "Down", "", "10 (Buero)", "20", "", "10 (Buero)", "20", "", "", "2 Geräte",
          "10.0.0.3 (+1)", "0000.0000.0002 (+1)", "Drucker 10"}},
        {"1/1/4",
         {"1/1/4", "ERR-DIS", "", "1 (DEFAULT-VLAN)", "", "gamma", "1 (DEFAULT-VLAN)", "", "a", "*", "", "",
          "", ""}},
        {"1/1/6",
         {"1/1/6", "", "", "20 (Drucker)", "", "Zulu", "20 (Drucker)", "", "Zulu", "", "", "", "",
          "Drucker 9 (ohne VLANs)"}},
        {"1/1/7",
         {"1/1/7", "Up", "2.5G", "1 (DEFAULT-VLAN)", "", "", "1 (DEFAULT-VLAN)", "", "", "", "", "", "",
          "alpha (ohne VLANs)"}},
    };
    for (const auto& [port, texts] : rows) {
        const int r = GridRowOf(P(), port);
        ASSERT_GE(r, 0) << port;
        std::vector<std::string> shown;
        for (int c = 0; c < 14; ++c)
            shown.push_back(CellText(P(), r, c));
        EXPECT_EQ(shown, texts) << port;
    }
    // A wanted name of a VLAN plan shows in the Soll column only.
    P().Vlans()[30].Name = "Gäste";
    P().ModelChanged();
    const int r = GridRowOf(P(), "1/1/1");
    EXPECT_EQ(CellText(P(), r, 3), "10 (Buero)");
    EXPECT_EQ(CellText(P(), r, 6), "30 (Gäste)");
}

TEST_F(PortGrid, EverySortColumnInBothDirections) {
    using V = std::vector<std::string>;
    struct TCase {
        int Col;
        V Ascending;
    };
    const TCase cases[] = {
        {-1, {"A", "B", "C", "D", "E", "F", "G", "H"}},
        {0, {"A", "B", "C", "D", "E", "F", "G", "H"}},
        // up, err-disabled, down, disabled, no status
        {1, {"A", "B", "E", "G", "D", "C", "H", "F"}},
        // the fastest first, then the ports without speed by key
        {2, {"E", "G", "A", "B", "C", "D", "F", "H"}},
        {3, {"D", "G", "H", "A", "C", "B", "F", "E"}},
        {4, {"B", "D", "F", "G", "H", "E", "C", "A"}},
        // letters without case; "_" after the letters
        {5, {"C", "G", "H", "B", "A", "D", "F", "E"}},
        {6, {"D", "G", "H", "C", "B", "F", "A", "E"}},
        {7, {"D", "F", "G", "H", "B", "E", "A", "C"}},
        {8, {"C", "G", "H", "D", "B", "A", "F", "E"}},
        // the changed lines first
        {9, {"A", "B", "D", "C", "E", "F", "G", "H"}},
        // natural order ("Switch9" before "switch10"), empty texts last
        {10, {"C", "B", "A", "D", "E", "F", "G", "H"}},
        // by address, not by text: 9.0.0.1 < 10.0.0.3 < 10.0.0.20
        {11, {"B", "C", "A", "D", "E", "F", "G", "H"}},
        {12, {"E", "C", "A", "B", "D", "F", "G", "H"}},
        // group names naturally ("Drucker 9" before "Drucker 10"), configured or not
        {13, {"G", "F", "C", "A", "B", "D", "E", "H"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Col);
        EXPECT_EQ(Order(c.Col, false), c.Ascending);
        // Descending reverses everything, the tie-break by port too: empty
        // texts come first.
        V descending = c.Ascending;
        std::reverse(descending.begin(), descending.end());
        EXPECT_EQ(Order(c.Col, true), descending);
    }
}

TEST_F(PortGrid, TheSelectionFollowsItsPortThroughAResort) {
    P().SortCol()[0] = 6;
    P().RefreshPortGrid();
    int r = GridRowOf(P(), "1/1/2");
    P().Grid()->selectRow(r);
    ASSERT_EQ(P().SelectedGridRow(), r);
    P().Row(B).SollU = 1; // moves to the front of the Soll-untagged order
    P().ModelChanged();
    r = P().SelectedGridRow();
    ASSERT_GE(r, 0);
    EXPECT_EQ(CellText(P(), r, 0), "1/1/2");
    EXPECT_EQ(r, 0);
}

TEST_F(PortGrid, AnEditElsewhereKeepsTheSelectionAndBothScrollOffsets) {
    QTableView* grid = P().Grid();
    // Small enough that the rows and the columns both scroll.
    grid->setFixedSize(360, 120);
    QApplication::processEvents();
    const int r = GridRowOf(P(), "1/1/2");
    grid->selectRow(r);
    QScrollBar* h = grid->horizontalScrollBar();
    QScrollBar* v = grid->verticalScrollBar();
    ASSERT_GT(h->maximum(), 0);
    ASSERT_GT(v->maximum(), 0);
    h->setValue(h->maximum());
    v->setValue(v->maximum());
    const int hBefore = h->value(), vBefore = v->value();

    struct TEdit {
        const char* Name;
        std::function<void()> Run;
    };
    const TEdit edits[] = {
        {"name of another port", [&] { P().Row(H).SollName = "Kamera"; }},
        {"VLAN of another port", [&] { P().Row(G).SollU = 20; }},
        {"nothing", [] {}},
    };
    for (const TEdit& e : edits) {
        SCOPED_TRACE(e.Name);
        e.Run();
        P().ModelChanged();
        QApplication::processEvents();
        EXPECT_EQ(P().SelectedGridRow(), r);
        EXPECT_EQ(CellText(P(), P().SelectedGridRow(), 0), "1/1/2");
        EXPECT_EQ(h->value(), hBefore);
        EXPECT_EQ(v->value(), vBefore);
    }

    // Sorted so that the selected port moves: the selection follows it into
    // view, the columns stay where the user scrolled them.
    P().SortCol()[0] = 6;
    P().Row(B).SollU = 1;
    P().ModelChanged();
    QApplication::processEvents();
    ASSERT_EQ(P().SelectedGridRow(), 0);
    EXPECT_EQ(CellText(P(), 0, 0), "1/1/2");
    EXPECT_EQ(v->value(), 0);
    EXPECT_EQ(h->value(), hBefore);
}

TEST_F(PortGrid, TheDelegateFillsChangesAndLinkStates) {
    const uint32_t none = 0;
    struct TCase {
        TPortKey Port;
        int Col;
        uint32_t Fill;
    };
    const TCase cases[] = {
        // A is up; its untagged and tagged VLANs changed
        {A, 1, 0x902EA043},
        {A, 0, 0x45F0A020},
        {A, 6, 0x90F0A020},
        {A, 7, 0x90F0A020},
        {A, 8, 0x45F0A020},
        {A, 9, 0x90F0A020},
        // D is err-disabled; its name alone changed
        {D, 1, 0x90E5534B},
        {D, 0, 0x45F0A020},
        {D, 6, 0x45F0A020},
        {D, 7, 0x45F0A020},
        {D, 8, 0x90F0A020},
        {D, 13, 0x45F0A020},
        // unchanged lines: no fill, whatever their link
        {C, 0, none},
        {C, 1, none},
        {H, 1, none},
        {F, 1, none},
        {F, 8, none},
    };
    QTableView* grid = P().Grid();
    grid->selectionModel()->clear();
    for (const TCase& c : cases) {
        SCOPED_TRACE(PortToStr(c.Port) + " column " + std::to_string(c.Col));
        const int row = GridRowOf(P(), PortToStr(c.Port));
        ASSERT_GE(row, 0);
        ASSERT_NO_FATAL_FAILURE(ExpectCellFill(grid, grid->model()->index(row, c.Col), c.Fill, 4));
    }
}

TEST_F(PortGrid, TabCaptionCountsEveryChangedPort) {
    EXPECT_EQ(P().PortsTabCaption(), "Ports (3 geändert)");
    // Filtered to another unit, the count still covers the whole stack.
    P().UnitFilter() = 2;
    P().RefreshPortGrid();
    EXPECT_TRUE(GridPorts(P()).empty());
    EXPECT_EQ(P().PortsTabCaption(), "Ports – Switch 2 (3 geändert gesamt)");
    P().UnitFilter() = 1;
    P().RefreshPortGrid();
    EXPECT_EQ(P().PortsTabCaption(), "Ports – Switch 1  ICX7150-24 (3 geändert gesamt)");
    EXPECT_EQ(GridPorts(P()).size(), 8u);
    P().UnitFilter() = -1;
    W.Dialogs->ConfirmAnswers = {true};
    P().Click("Alles zurücksetzen");
    EXPECT_EQ(P().PortsTabCaption(), "Ports");
}

TEST(PortGridEmpty, WithoutAConfigurationNoRowsAndAPlainCaption) {
    TWindowFixture w;
    w.Create();
    EXPECT_EQ(w.Probe().Grid()->model()->rowCount(), 0);
    EXPECT_EQ(w.Probe().PortsTabCaption(), "Ports");
    // "Port bearbeiten ..." refuses before anything else.
    w.Probe().Click("Port bearbeiten ...");
    EXPECT_EQ(
        w.Dialogs->Texts("warning"),
        std::vector<std::string>{"Zuerst die Konfiguration vom Switch lesen oder eine Config-Datei laden."});
}

TEST(PortGridColours, KindColorAndSpeeds) {
    EXPECT_EQ(KindColor(0, true), 0u);
    EXPECT_EQ(KindColor(0, false), 0u);
    EXPECT_EQ(KindColor(1, true), 0x902EA043u);
    EXPECT_EQ(KindColor(1, false), 0x452EA043u);
    EXPECT_EQ(KindColor(3, true), 0x90E5534Bu);
    EXPECT_EQ(KindColor(3, false), 0x45E5534Bu);
    for (int kind : {2, 4, 5})
        EXPECT_EQ(KindColor(kind, true), 0x90F0A020u) << kind;
    EXPECT_EQ(KindColor(2, false), 0x45F0A020u);

    struct TCase {
        const char* Link;
        const char* Speed;
        double Mbit;
    };
    const TCase cases[] = {
        {"Up", "1G", 1000}, {"Up", "2.5G", 2500}, {"Up", "100M", 100}, {"Up", " 10g ", 10000},
        {"Up", "auto", 0},  {"Up", "G", 0},       {"Up", "1,5G", 0},   {"Up", "None", 0},
        {"Down", "1G", 0},  {"ERR-DIS", "1G", 0},
    };
    for (const TCase& c : cases) {
        TPortStatus s;
        s.Link = c.Link;
        s.Speed = c.Speed;
        EXPECT_EQ(ParseSpeedMbit(s), c.Mbit) << c.Link << " " << c.Speed;
    }
}

// ---------------------------------------------------------- port dialog

class PortEdit : public ::testing::Test {
  protected:
    TWindowFixture W;
    TFormMainProbe P() { return W.Probe(); }

    void SetUp() override {
        W.Create();
        W.Form->show();
        LoadConfigText(W, SmallStack);
        ASSERT_NE(P().State(), nullptr);
        W.Dialogs->Calls.clear();
    }
};

TEST_F(PortEdit, DoubleClickEditsThePortInTheDialog) {
    const int row = GridRowOf(P(), "1/1/2");
    ASSERT_GE(row, 0);
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(dlg.objectName().toStdString(), "TPortDialog");
        EXPECT_EQ(Find<QLabel>(dlg, "lblHeading")->text().toStdString(), "Port 1/1/2");
        EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("lblLock")), nullptr);
        auto* untagged = Find<QComboBox>(dlg, "FUntagged");
        EXPECT_EQ(untagged->currentText().toStdString(), "10 - Buero");
        std::vector<std::string> offered;
        for (int i = 0; i < untagged->count(); ++i)
            offered.push_back(untagged->itemText(i).toStdString());
        EXPECT_EQ(offered, (std::vector<std::string>{"1 - DEFAULT-VLAN", "10 - Buero", "20 - Drucker",
                                                     "30 - Gaeste"}));
        ChooseEntry(dlg, "FUntagged", "20 - Drucker");
        TickOnly(*Find<QWidget>(dlg, "FTagged"), {"10 - Buero", "30 - Gaeste"});
        Type(dlg, "FName", "  Drucker Flur ");
        Click(dlg, "btnOk");
    });
    DoubleClickRow(P(), row);
    EXPECT_TRUE(script.Finished());
    const TPortRow& r = P().Row(P112);
    EXPECT_EQ(r.SollU, 20);
    EXPECT_EQ(r.SollT, (TVlanIds{10, 30}));
    EXPECT_EQ(r.SollName, "Drucker Flur");
    const int shown = GridRowOf(P(), "1/1/2");
    EXPECT_EQ(CellText(P(), shown, 6), "20 (Drucker)");
    EXPECT_EQ(CellText(P(), shown, 7), "10 30");
    EXPECT_EQ(CellText(P(), shown, 9), "*");
    EXPECT_EQ(P().PortsTabCaption(), "Ports (1 geändert)");
    EXPECT_TRUE(W.Dialogs->Calls.empty());
}

TEST_F(PortEdit, CancelChangesNothing) {
    P().Row(P113).SollName = "x";
    P().ModelChanged();
    P().Click("Vorschau");
    const auto preview = P().Pending();
    ASSERT_FALSE(preview.empty());
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        ChooseEntry(dlg, "FUntagged", "30 - Gaeste");
        Type(dlg, "FName", "Neu");
        Click(dlg, "btnCancel");
    });
    DoubleClickRow(P(), GridRowOf(P(), "1/1/2"));
    EXPECT_TRUE(script.Finished());
    EXPECT_FALSE(P().Row(P112).Changed());
    // No model change: the preview stays valid.
    EXPECT_EQ(P().Pending(), preview);
}

TEST_F(PortEdit, TheRowIsFoundAgainByItsPortAfterTheDialog) {
    const int32_t before = P().RowIndex().at(P211);
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        // Meanwhile the model is rebuilt from a switch that knows 1/1/5 too:
        // every port after it moves one place on in the rows.
        P().SetState(
            ParseRunningConfig(ReplaceAll(SmallStack, "end\n", "interface ethernet 1/1/5\n!\nend\n")),
            "Neu gelesen", false);
        ASSERT_NE(P().RowIndex().at(P211), before);
        ASSERT_EQ(P().Rows()[static_cast<size_t>(before)].Port, P115);
        ChooseEntry(dlg, "FUntagged", "30 - Gaeste");
        Click(dlg, "btnOk");
    });
    DoubleClickRow(P(), GridRowOf(P(), "2/1/1"));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(P().Row(P211).SollU, 30);
    EXPECT_FALSE(P().Row(P115).Changed());

    // A port that has no row once the dialog closes takes no edit.
    TModalScript gone;
    gone.Then([&](QWidget& dlg) {
        P().SetState(ParseRunningConfig(SmallStack), "Wieder", false);
        Type(dlg, "FName", "Weg");
        Click(dlg, "btnOk");
    });
    DoubleClickRow(P(), GridRowOf(P(), "1/1/5"));
    EXPECT_TRUE(gone.Finished());
    EXPECT_EQ(P().RowIndex().count(P115), 0u);
    for (const TPortRow& r : P().Rows())
        EXPECT_FALSE(r.Changed()) << PortToStr(r.Port);
}

TEST_F(PortEdit, APortOfAConfiguredGroupChangesItsNameOnly) {
    TSiteGroup* g = P().Site()->AddGroup("Kameras");
    g->Untagged = 30;
    g->Tagged = {20};
    P().Site()->SetPortGroup(P().Stack()->Id, P113, g);
    P().ModelChanged();
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(Find<QLabel>(dlg, "lblLock")->text().toStdString(),
                  "Der Port gehört zur Gruppe „Kameras“ – seine VLANs legt die Gruppe fest (untagged 30, "
                  "tagged 20). Hier ist nur der Portname änderbar.");
        EXPECT_FALSE(Find<QComboBox>(dlg, "FUntagged")->isEnabled());
        Type(dlg, "FName", "Kamera Hof");
        Click(dlg, "btnOk");
    });
    DoubleClickRow(P(), GridRowOf(P(), "1/1/3"));
    EXPECT_TRUE(script.Finished());
    // The VLANs are the group's, the name the port's own.
    const TPortRow& r = P().Row(P113);
    EXPECT_EQ(r.SollName, "Kamera Hof");
    EXPECT_EQ(r.SollU, 30);
    EXPECT_EQ(r.SollT, TVlanIds{20});
}

TEST_F(PortEdit, EditButtonNeedsASelectedLine) {
    P().Grid()->selectionModel()->clear();
    P().Click("Port bearbeiten ...");
    EXPECT_EQ(W.Dialogs->Texts("warning"),
              std::vector<std::string>{"Bitte zuerst einen Port in der Liste markieren."});

    P().Grid()->selectRow(GridRowOf(P(), "2/1/2"));
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(Find<QLabel>(dlg, "lblHeading")->text().toStdString(), "Port 2/1/2");
        Type(dlg, "FName", "Kamera");
        Click(dlg, "btnOk");
    });
    P().Click("Port bearbeiten ...");
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(P().Row(P212).SollName, "Kamera");
    // A line that maps to no port does nothing.
    P().EditPort(-1);
    P().EditPort(static_cast<int32_t>(P().Rows().size()));
    EXPECT_EQ(W.Dialogs->Calls.size(), 1u);
}

TEST_F(PortEdit, WhileAJobRunsTheDoubleClickIsRefused) {
    std::atomic<bool> release{false};
    P().RunAsync("Warten", [&release](TJobContext&) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ASSERT_TRUE(P().Busy());
    TModalScript guard; // a dialog that opened anyway is closed again
    guard.Then([](QWidget& w) {
        ADD_FAILURE() << "a dialog opened while busy";
        if (auto* d = qobject_cast<QDialog*>(&w)) d->reject();
    });
    DoubleClickRow(P(), GridRowOf(P(), "1/1/2"));
    release = true;
    ASSERT_TRUE(WaitFor([&] { return !P().Busy(); }, 10000));
    EXPECT_EQ(W.Dialogs->Texts("warning"), std::vector<std::string>{BusyMessage});
    EXPECT_FALSE(P().Row(P112).Changed());
}

} // namespace
} // namespace sylvenet
