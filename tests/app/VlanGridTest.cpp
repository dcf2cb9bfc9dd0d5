// The VLAN grid of the window: its cell texts, the row kinds and their fills
// as the delegate paints them, the order for every sort column, the tab and
// the info label; and the VLAN commands behind the tab's buttons and the
// double-click, with their messages, refusals and log lines.
#include "PortTestSupport.h"

#include "app/GridView.h"

#include <QDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace sylvenet {
namespace {

// VLAN 50 only tags 1/1/2; otherwise the small stack.
const std::string VlanStack =
    ReplaceAll(SmallStack, "vlan 30 name Gaeste by port\n!\n",
               "vlan 30 name Gaeste by port\n!\nvlan 50 name Alt by port\n tagged ethe 1/1/2\n!\n");

QTableView* VGrid(TFormMainProbe p) {
    return p.VlanGrid();
}

std::string VCell(TFormMainProbe p, int row, int column) {
    return VGrid(p)->model()->index(row, column).data().toString().toStdString();
}

std::vector<int> VlanOrder(TFormMainProbe p) {
    std::vector<int> out;
    for (int r = 0; r < VGrid(p)->model()->rowCount(); ++r)
        out.push_back(std::stoi(VCell(p, r, 0)));
    return out;
}

int VlanRow(TFormMainProbe p, int vid) {
    const auto order = VlanOrder(p);
    auto it = std::find(order.begin(), order.end(), vid);
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

void SelectVlan(TFormMainProbe p, int vid) {
    const int row = VlanRow(p, vid);
    ASSERT_GE(row, 0) << vid;
    VGrid(p)->selectRow(row);
}

std::string VlanTabCaption(TFormMain& form) {
    auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("Tabs"));
    return tabs->tabText(1).toStdString();
}

std::string VlanInfo(TFormMain& form) {
    return form.findChild<QLabel*>(QStringLiteral("lblVlanInfo"))->text().toStdString();
}

// A real double-click in the middle of the row's first cell.
void DoubleClickVlan(TFormMainProbe p, int vid) {
    QTableView* grid = VGrid(p);
    const QModelIndex index = grid->model()->index(VlanRow(p, vid), 0);
    grid->scrollTo(index);
    const QPoint at = grid->visualRect(index).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Clicks the button of the VLAN tab with that caption ("Bearbeiten ..."
// stands on other tabs and on the side panel too); with invoke the handler
// runs even when the button is disabled.
void ClickVlanButton(TFormMainProbe p, const char* caption, bool invoke = false) {
    QWidget* tab = p.F.findChild<QWidget*>(QStringLiteral("TabVlans"));
    ASSERT_NE(tab, nullptr);
    for (QPushButton* b : p.Buttons())
        if (b->text() == QString::fromUtf8(caption) && tab->isAncestorOf(b)) {
            if (invoke)
                QMetaObject::invokeMethod(b, "clicked");
            else
                b->click();
            return;
        }
    ADD_FAILURE() << "no button " << caption;
}

// The index of the members dialog's line of that port.
int MemberLine(QWidget& dlg, const char* list, const std::string& port) {
    auto* lines = Find<QListWidget>(*Find<QWidget>(dlg, list), "FList");
    for (int i = 0; i < lines->count(); ++i) {
        const std::string caption = lines->item(i)->text().toStdString();
        if (caption == port || caption.rfind(port + " ", 0) == 0) return i;
    }
    ADD_FAILURE() << "no line " << port;
    return -1;
}

void TickMember(QWidget& dlg, const char* list, const std::string& port, bool on) {
    auto* lines = Find<QListWidget>(*Find<QWidget>(dlg, list), "FList");
    const int i = MemberLine(dlg, list, port);
    ASSERT_GE(i, 0);
    ASSERT_TRUE(lines->item(i)->flags() & Qt::ItemIsEnabled) << port;
    lines->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

class VlanGridFixture : public ::testing::Test {
  protected:
    TWindowFixture W;
    TFormMainProbe P() { return W.Probe(); }

    void SetUp() override {
        W.Create();
        W.Form->show();
        LoadConfigText(W, VlanStack);
        ASSERT_NE(P().State(), nullptr);
        W.Dialogs->Calls.clear();
    }

    // 30 renamed, 40 new, 50 marked for deletion, 1/1/3 moved from 10 to 20.
    void PendingMix() {
        P().Vlans()[30].Name = "Gäste";
        TVlanPlan p40;
        p40.Vid = 40;
        p40.Name = "Lager";
        P().Vlans()[40] = p40;
        P().Vlans()[50].Delete = true;
        P().Row(P113).SollU = 20;
        P().ModelChanged();
    }

    size_t LogSize() { return LogLines(P().Memo()).size(); }
};

TEST_F(VlanGridFixture, CellsKindsAndLabels) {
    PendingMix();
    using V = std::vector<std::string>;
    const std::vector<V> rows = {
        {"1", "DEFAULT-VLAN  [Default]", "DEFAULT-VLAN", "", "", "0", "", "0"},
        {"10", "Buero", "Buero", "Ports geändert", "1/1/1-2, 1/1/4", "3", "", "0"},
        {"20", "Drucker", "Drucker", "Ports geändert", "1/1/3, 2/1/1-2", "3", "1/1/1", "1"},
        {"30", "Gaeste", "Gäste", "umbenennen", "", "0", "", "0"},
        {"40", "", "Lager", "neu", "", "0", "", "0"},
        {"50", "Alt", "Alt", "wird gelöscht", "", "0", "1/1/2", "1"},
    };
    ASSERT_EQ(VGrid(P())->model()->rowCount(), 6);
    for (int r = 0; r < 6; ++r) {
        V shown;
        for (int c = 0; c < 8; ++c)
            shown.push_back(VCell(P(), r, c));
        EXPECT_EQ(shown, rows[static_cast<size_t>(r)]);
    }
    EXPECT_EQ(VlanTabCaption(*W.Form), "VLAN-Verwaltung (6)");
    EXPECT_EQ(VlanInfo(*W.Form), "3 VLAN-Änderung(en) vorgemerkt. Portspalten zeigen den Soll-Zustand.");

    // The unit filter narrows the member columns, not the kinds.
    P().UnitFilter() = 2;
    P().ModelChanged();
    EXPECT_EQ(VCell(P(), 1, 3), "Ports geändert");
    EXPECT_EQ(VCell(P(), 1, 4), "");
    EXPECT_EQ(VCell(P(), 1, 5), "0");
    EXPECT_EQ(VCell(P(), 2, 4), "2/1/1-2");
    EXPECT_EQ(VCell(P(), 2, 5), "2");
    EXPECT_EQ(VCell(P(), 2, 6), "");
    EXPECT_EQ(VlanInfo(*W.Form), "3 VLAN-Änderung(en) vorgemerkt. Portspalten zeigen den Soll-Zustand.  "
                                 "Portspalten nur für: Switch 2  ICX7150-24.");
    P().UnitFilter() = -1;
    W.Dialogs->ConfirmAnswers = {true};
    P().Click("Alles zurücksetzen");
    EXPECT_EQ(VlanTabCaption(*W.Form), "VLAN-Verwaltung (5)");
    EXPECT_EQ(VlanInfo(*W.Form), "Portspalten zeigen den Soll-Zustand (inkl. vorgemerkter Port-Änderungen).");
}

TEST_F(VlanGridFixture, TheDelegateFillsByKind) {
    PendingMix();
    const uint32_t none = 0;
    struct TCase {
        int Vid;
        int Col;
        uint32_t Fill;
    };
    const TCase cases[] = {
        {1, 0, none},         {1, 3, none},         {10, 0, 0x45F0A020},  {10, 3, 0x45F0A020},
        {10, 4, 0x90F0A020},  {10, 7, 0x90F0A020},  {30, 1, 0x45F0A020},  {30, 2, 0x90F0A020},
        {30, 3, 0x90F0A020},  {30, 4, 0x45F0A020},  {40, 0, 0x452EA043},  {40, 3, 0x902EA043},
        {40, 6, 0x452EA043},  {50, 2, 0x45E5534B},  {50, 3, 0x90E5534B},  {50, 6, 0x45E5534B},
    };
    W.Form->findChild<QTabWidget*>(QStringLiteral("Tabs"))->setCurrentIndex(1);
    QTableView* grid = VGrid(P());
    grid->selectionModel()->clear();
    for (const TCase& c : cases) {
        SCOPED_TRACE("VLAN " + std::to_string(c.Vid) + " column " + std::to_string(c.Col));
        ASSERT_NO_FATAL_FAILURE(
            ExpectCellFill(grid, grid->model()->index(VlanRow(P(), c.Vid), c.Col), c.Fill, 3));
    }
}

// A change of tagged memberships alone is a change of the VLAN's ports: its
// status says so and its member cells carry the amber emphasis, whether the
// port is shown or hidden by the unit filter, joining or leaving.
TEST_F(VlanGridFixture, ATaggedPortAloneChangesTheVlansPorts) {
    struct TCase {
        const char* Name;
        TPortKey Port;
        TVlanIds SollT;
        int UnitFilter;
        int Vid;
    };
    const TCase cases[] = {
        {"a port joins tagged", P113, {30}, -1, 30},
        {"a port leaves tagged", P112, {}, -1, 50},
        {"a hidden port joins tagged", P211, {30}, 1, 30},
    };
    W.Form->findChild<QTabWidget*>(QStringLiteral("Tabs"))->setCurrentIndex(1);
    QTableView* grid = VGrid(P());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        P().UnitFilter() = c.UnitFilter;
        const TVlanIds before = P().Row(c.Port).SollT;
        P().Row(c.Port).SollT = c.SollT;
        P().ModelChanged();
        grid->selectionModel()->clear();
        const int row = VlanRow(P(), c.Vid);
        ASSERT_GE(row, 0);
        EXPECT_EQ(VCell(P(), row, 3), "Ports geändert");
        ASSERT_NO_FATAL_FAILURE(ExpectCellFill(grid, grid->model()->index(row, 6), 0x90F0A020, 3));
        ASSERT_NO_FATAL_FAILURE(ExpectCellFill(grid, grid->model()->index(row, 2), 0x45F0A020, 3));
        // Every other VLAN is as the switch has it.
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            if (r != row) {
                EXPECT_EQ(VCell(P(), r, 3), "") << VCell(P(), r, 0);
            }
        }
        P().Row(c.Port).SollT = before;
        P().ModelChanged();
        EXPECT_EQ(VCell(P(), row, 3), "");
    }
}

// Like the port grid, the VLAN grid keeps the user's place through every
// refill: the selected VLAN, the current column and both scroll offsets.
// Only when the selected VLAN moves to another row does the selection follow
// it into view, upwards or downwards but not sideways.
TEST_F(VlanGridFixture, AnEditElsewhereKeepsTheSelectedVlanAndBothScrollOffsets) {
    W.Form->findChild<QTabWidget*>(QStringLiteral("Tabs"))->setCurrentIndex(1);
    QTableView* grid = VGrid(P());
    // Small enough that the rows and the columns both scroll.
    grid->setFixedSize(300, 110);
    QApplication::processEvents();
    const int r = VlanRow(P(), 50);
    grid->selectRow(r);
    grid->setCurrentIndex(grid->model()->index(r, 2));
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
        {"name of another VLAN", [&] { P().Vlans()[10].Name = "Verwaltung"; }},
        {"a port of another VLAN", [&] { P().Row(P113).SollU = 20; }},
        {"a port of the selected VLAN", [&] { P().Row(P114).SollT = {50}; }},
        {"nothing", [] {}},
    };
    for (const TEdit& e : edits) {
        SCOPED_TRACE(e.Name);
        e.Run();
        P().ModelChanged();
        QApplication::processEvents();
        const QModelIndexList selected = grid->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.first().row(), r);
        EXPECT_EQ(VCell(P(), r, 0), "50");
        EXPECT_EQ(grid->currentIndex().column(), 2);
        EXPECT_EQ(h->value(), hBefore);
        EXPECT_EQ(v->value(), vBefore);
    }

    // Sorted so that the selected VLAN moves to the top: the selection
    // follows it into view, the columns stay where the user scrolled them.
    P().SortCol()[1] = 0;
    P().SortDesc()[1] = true;
    P().ModelChanged();
    QApplication::processEvents();
    const QModelIndexList selected = grid->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 0);
    EXPECT_EQ(VCell(P(), 0, 0), "50");
    EXPECT_EQ(v->value(), 0);
    EXPECT_EQ(h->value(), hBefore);

    // A VLAN that is gone leaves no row selected, not its neighbour.
    P().Vlans().erase(50);
    P().ModelChanged();
    EXPECT_TRUE(grid->selectionModel()->selectedRows().isEmpty());
}

TEST_F(VlanGridFixture, EverySortColumnInBothDirections) {
    PendingMix();
    using V = std::vector<int>;
    const std::pair<int, V> cases[] = {
        {-1, {1, 10, 20, 30, 40, 50}},
        {0, {1, 10, 20, 30, 40, 50}},
        {1, {40, 50, 10, 1, 20, 30}},
        {2, {50, 10, 1, 20, 30, 40}},
        // pending changes first, by their status text
        {3, {40, 10, 20, 30, 50, 1}},
        // by the first member shown; VLANs without one last
        {4, {10, 20, 1, 30, 40, 50}},
        {5, {1, 30, 40, 50, 10, 20}},
        {6, {20, 50, 1, 10, 30, 40}},
        {7, {1, 10, 30, 40, 20, 50}},
    };
    for (const auto& [col, ascending] : cases) {
        SCOPED_TRACE(col);
        P().SortCol()[1] = col;
        P().SortDesc()[1] = false;
        P().ModelChanged();
        EXPECT_EQ(VlanOrder(P()), ascending);
        P().SortDesc()[1] = true;
        P().ModelChanged();
        V descending = ascending;
        std::reverse(descending.begin(), descending.end());
        EXPECT_EQ(VlanOrder(P()), descending);
    }
    // The selection follows its VLAN through a resort.
    P().SortCol()[1] = 5;
    P().SortDesc()[1] = false;
    P().ModelChanged();
    SelectVlan(P(), 20);
    P().Row(P111).SollU = 30;
    P().Row(P112).SollU = 30;
    P().Row(P114).SollU = 30;
    P().ModelChanged();
    EXPECT_EQ(VlanOrder(P()), (V{1, 10, 40, 50, 20, 30}));
    const QModelIndexList selected = VGrid(P())->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(VCell(P(), selected.first().row(), 0), "20");
}

TEST_F(VlanGridFixture, NewVlanWithMembersThenDiscardIt) {
    const size_t from = LogSize();
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Neues VLAN");
        Type(dlg, "FId", "40");
        Type(dlg, "FName", "Lager");
        Click(dlg, "btnOk");
    });
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "VLAN 40 bearbeiten");
        // The new VLAN's row is selected behind the dialog.
        EXPECT_EQ(P().VlanGrid()->selectionModel()->selectedRows().first().row(), VlanRow(P(), 40));
        EXPECT_EQ(TextOf(dlg, "FName"), "Lager");
        TickMember(dlg, "FUntagged", "1/1/3", true);
        TickMember(dlg, "FTagged", "2/1/1", true);
        Click(dlg, "btnOk");
    });
    ClickVlanButton(P(), "Neues VLAN ...");
    ASSERT_TRUE(script.Finished());
    EXPECT_TRUE(W.Dialogs->Calls.empty());
    EXPECT_EQ(LogFrom(P(), from),
              (std::vector<std::string>{"VLAN 40 (Lager) vorgemerkt.",
                                        "VLAN 40 (Lager): 1 Port(s) untagged hinzugefügt, 0 ins Default-VLAN 1 "
                                        "zurückgesetzt, 1 tagged hinzugefügt, 0 tagged entfernt (vorgemerkt)."}));
    EXPECT_EQ(P().Row(P113).SollU, 40);
    EXPECT_EQ(P().Row(P211).SollT, TVlanIds{40});
    const int row = VlanRow(P(), 40);
    EXPECT_EQ(VCell(P(), row, 3), "neu");
    EXPECT_EQ(VCell(P(), row, 4), "1/1/3");
    EXPECT_EQ(VCell(P(), row, 6), "2/1/1");

    // Deleting a VLAN that is only planned drops it; its ports fall back.
    SelectVlan(P(), 40);
    W.Dialogs->ConfirmAnswers = {true};
    ClickVlanButton(P(), "Löschen / Wiederherstellen");
    EXPECT_EQ(W.Dialogs->Texts("confirm"),
              std::vector<std::string>{"VLAN 40 (Lager) löschen?\n\n2 Port(s) verwenden es. Untagged-Ports fallen "
                                       "ins Default-VLAN 1 zurück, Tagged-Zuordnungen entfallen."});
    EXPECT_EQ(LogLines(P().Memo()).back(), "Neues VLAN 40 verworfen.");
    EXPECT_EQ(P().Vlans().count(40), 0u);
    EXPECT_EQ(VlanRow(P(), 40), -1);
    EXPECT_EQ(P().Row(P113).SollU, 1);
    EXPECT_TRUE(P().Row(P211).SollT.empty());
    const int r113 = GridRowOf(P(), "1/1/3");
    EXPECT_EQ(CellText(P(), r113, 6), "1 (DEFAULT-VLAN)");
}

TEST_F(VlanGridFixture, DeleteRestoreAndRevive) {
    // "Nein" changes nothing.
    SelectVlan(P(), 10);
    ClickVlanButton(P(), "Löschen / Wiederherstellen");
    EXPECT_EQ(W.Dialogs->Texts("confirm"),
              std::vector<std::string>{"VLAN 10 (Buero) löschen?\n\n4 Port(s) verwenden es. Untagged-Ports fallen "
                                       "ins Default-VLAN 1 zurück, Tagged-Zuordnungen entfallen."});
    EXPECT_FALSE(P().Vlans()[10].Delete);
    EXPECT_EQ(P().Row(P111).SollU, 10);

    W.Dialogs->ConfirmAnswers = {true};
    ClickVlanButton(P(), "Löschen / Wiederherstellen");
    EXPECT_EQ(LogLines(P().Memo()).back(), "VLAN 10 zum Löschen vorgemerkt.");
    EXPECT_TRUE(P().Vlans()[10].Delete);
    for (TPortKey port : {P111, P112, P113, P114})
        EXPECT_EQ(P().Row(port).SollU, 1) << PortToStr(port);
    EXPECT_EQ(VCell(P(), VlanRow(P(), 10), 3), "wird gelöscht");
    // Its members cannot be edited now.
    W.Dialogs->Calls.clear();
    ClickVlanButton(P(), "Bearbeiten ...");
    EXPECT_EQ(W.Dialogs->Texts("warning"), std::vector<std::string>{"Das VLAN ist zum Löschen vorgemerkt."});

    // Restoring does not give the ports back.
    SelectVlan(P(), 10);
    ClickVlanButton(P(), "Löschen / Wiederherstellen");
    EXPECT_EQ(LogLines(P().Memo()).back(), "Löschen von VLAN 10 zurückgenommen (Port-Zuordnungen bitte prüfen).");
    EXPECT_FALSE(P().Vlans()[10].Delete);
    EXPECT_EQ(P().Row(P111).SollU, 1);

    // A "new" VLAN with the id of one marked for deletion brings it back:
    // with a new name, or with the switch's name when none is typed.
    for (const auto& [typed, kept] : {std::pair<std::string, std::string>{"Buero2", "Buero2"}, {"", "Drucker"}}) {
        const int vid = typed.empty() ? 20 : 10;
        SCOPED_TRACE(vid);
        SelectVlan(P(), vid);
        W.Dialogs->ConfirmAnswers = {true};
        ClickVlanButton(P(), "Löschen / Wiederherstellen");
        ASSERT_TRUE(P().Vlans()[vid].Delete);
        TModalScript script;
        script.Then([&, vid = vid, typed = typed](QWidget& dlg) {
            Type(dlg, "FId", std::to_string(vid));
            Type(dlg, "FName", typed);
            Click(dlg, "btnOk");
        });
        script.Then([&](QWidget& dlg) { Click(dlg, "btnCancel"); });
        ClickVlanButton(P(), "Neues VLAN ...");
        ASSERT_TRUE(script.Finished());
        const TVlanPlan& plan = P().Vlans()[vid];
        EXPECT_FALSE(plan.Delete);
        EXPECT_EQ(plan.Name, kept);
    }
    EXPECT_EQ(VCell(P(), VlanRow(P(), 10), 3), "umbenennen");
    EXPECT_EQ(VCell(P(), VlanRow(P(), 20), 3), "Ports geändert");
}

TEST_F(VlanGridFixture, Refusals) {
    struct TCase {
        const char* Button;
        int Select; // VLAN to select first; 0: none
        std::string Message;
    };
    TSite& site = *P().Site();
    TSiteGroup* g = site.AddGroup("Etage2");
    g->Untagged = 30;
    site.SetPortGroup(P().Stack()->Id, P114, g);
    // A group with VLANs but no port on this stack does not hold VLAN 50.
    TSiteGroup* other = site.AddGroup("Anderswo");
    other->Untagged = 50;
    const TCase cases[] = {
        {"Bearbeiten ...", 0, "Bitte zuerst ein VLAN in der Liste markieren."},
        {"Löschen / Wiederherstellen", 0, "Bitte zuerst ein VLAN in der Liste markieren."},
        {"Löschen / Wiederherstellen", 1, "Das Default-VLAN kann nicht gelöscht werden."},
        {"Löschen / Wiederherstellen", 30,
         "VLAN 30 wird von der Gruppe „Etage2“ verwendet (Ports auf diesem Stack). Bitte zuerst die VLANs der "
         "Gruppe ändern."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Button) + " " + std::to_string(c.Select));
        W.Dialogs->Calls.clear();
        VGrid(P())->clearSelection();
        if (c.Select > 0) SelectVlan(P(), c.Select);
        ClickVlanButton(P(), c.Button);
        EXPECT_EQ(W.Dialogs->Texts("warning"), std::vector<std::string>{c.Message});
        EXPECT_TRUE(W.Dialogs->Texts("confirm").empty());
    }
    EXPECT_FALSE(P().Vlans()[30].Delete);
    // VLAN 50 may go: its group has no port here.
    W.Dialogs->Calls.clear();
    SelectVlan(P(), 50);
    W.Dialogs->ConfirmAnswers = {true};
    ClickVlanButton(P(), "Löschen / Wiederherstellen");
    EXPECT_TRUE(P().Vlans()[50].Delete);
    EXPECT_TRUE(P().Row(P112).SollT.empty());
}

TEST(VlanGridEmpty, WithoutAConfigurationEveryCommandRefuses) {
    TWindowFixture w;
    w.Create();
    for (const char* button : {"Neues VLAN ...", "Bearbeiten ...", "Löschen / Wiederherstellen"}) {
        w.Dialogs->Calls.clear();
        ClickVlanButton(w.Probe(), button);
        EXPECT_EQ(w.Dialogs->Texts("warning"),
                  std::vector<std::string>{"Zuerst die Konfiguration vom Switch lesen oder eine Config-Datei laden."})
            << button;
    }
    EXPECT_EQ(VlanTabCaption(*w.Form), "VLAN-Verwaltung (0)");
}

TEST_F(VlanGridFixture, MembersDialogOfAnExistingVlan) {
    TSite& site = *P().Site();
    TSiteGroup* g = site.AddGroup("Etage2");
    g->Untagged = 10;
    site.SetPortGroup(P().Stack()->Id, P114, g);
    P().ModelChanged();
    const size_t from = LogSize();
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "VLAN 20 bearbeiten");
        auto* untagged = Find<QListWidget>(*Find<QWidget>(dlg, "FUntagged"), "FList");
        EXPECT_EQ(untagged->item(MemberLine(dlg, "FUntagged", "1/1/1"))->text().toStdString(),
                  "1/1/1  Uplink   (jetzt untagged: 10 (Buero))");
        const int locked = MemberLine(dlg, "FUntagged", "1/1/4");
        EXPECT_EQ(untagged->item(locked)->text().toStdString(),
                  "1/1/4   (jetzt untagged: 10 (Buero))   [Gruppe „Etage2“]");
        EXPECT_FALSE(untagged->item(locked)->flags() & Qt::ItemIsEnabled);
        Type(dlg, "FName", "Drucker-Neu");
        TickMember(dlg, "FTagged", "1/1/1", false);
        TickMember(dlg, "FUntagged", "1/1/1", true);
        TickMember(dlg, "FUntagged", "2/1/2", false);
        TickMember(dlg, "FTagged", "2/1/2", true);
        TickMember(dlg, "FTagged", "1/1/3", true);
        Click(dlg, "btnOk");
    });
    DoubleClickVlan(P(), 20);
    ASSERT_TRUE(script.Finished());
    EXPECT_EQ(LogFrom(P(), from),
              std::vector<std::string>{"VLAN 20 (Drucker-Neu): 1 Port(s) untagged hinzugefügt, 1 ins Default-VLAN 1 "
                                       "zurückgesetzt, 2 tagged hinzugefügt, 1 tagged entfernt (vorgemerkt)."});
    EXPECT_EQ(P().Row(P111).SollU, 20);
    EXPECT_TRUE(P().Row(P111).SollT.empty());
    EXPECT_EQ(P().Row(P212).SollU, 1);
    EXPECT_EQ(P().Row(P212).SollT, TVlanIds{20});
    EXPECT_EQ(P().Row(P113).SollT, TVlanIds{20});
    EXPECT_EQ(P().Vlans()[20].Name, "Drucker-Neu");
    EXPECT_EQ(VCell(P(), VlanRow(P(), 20), 3), "umbenennen");
}

// A switch may carry a VLAN name longer than the dialog lets anyone type: OK
// without a change leaves it as it is, so nothing is planned for the VLAN.
TEST_F(VlanGridFixture, AnUntouchedLongNameFromTheSwitchPlansNoRename) {
    const std::string name = "Gebaeude-Nord-Etage-3-Besprechungsraum";
    ASSERT_GT(name.size(), 32u);
    LoadConfigText(W, ReplaceAll(VlanStack, "vlan 30 name Gaeste by port\n!\n",
                                 "vlan 30 name Gaeste by port\n!\nvlan 99 name " + name + " by port\n!\n"));
    ASSERT_EQ(P().Vlans()[99].IstName, name);
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(TextOf(dlg, "FName"), name);
        Click(dlg, "btnOk");
    });
    DoubleClickVlan(P(), 99);
    ASSERT_TRUE(script.Finished());
    EXPECT_EQ(P().Vlans()[99].Name, name);
    EXPECT_TRUE(P().BuildSpecs().empty());
    EXPECT_EQ(VCell(P(), VlanRow(P(), 99), 3), "");
    const size_t from = LogSize();
    P().Click("Vorschau");
    EXPECT_TRUE(P().Pending().empty());
    EXPECT_TRUE(HasLine(LogFrom(P(), from), "Nichts zu tun - der Switch entspricht dem Soll-Zustand."));
}

// A VLAN that the group overrides planned becomes an ordinary pending new
// VLAN once its members are edited here.
TEST_F(VlanGridFixture, EditingAGroupPlanMakesItPending) {
    TVlanPlan plan;
    plan.Vid = 70;
    plan.ForGroup = true;
    P().Vlans()[70] = plan;
    // Shown by a refill of the grid alone: a model change would hand the
    // plan to the group overrides, which drop what no group uses.
    QMetaObject::invokeMethod(VGrid(P())->horizontalHeader(), "sectionClicked", Q_ARG(int, 0));
    ASSERT_GE(VlanRow(P(), 70), 0);
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        Type(dlg, "FName", "Gruppe70");
        Click(dlg, "btnOk");
    });
    SelectVlan(P(), 70);
    ClickVlanButton(P(), "Bearbeiten ...");
    ASSERT_TRUE(script.Finished());
    EXPECT_FALSE(P().Vlans()[70].ForGroup);
    std::vector<TPendingPort> ports;
    std::vector<TPendingVlan> vlans;
    P().CollectPending(ports, vlans);
    ASSERT_EQ(vlans.size(), 1u);
    EXPECT_EQ(vlans[0].Vid, 70);
    EXPECT_EQ(vlans[0].Name, "Gruppe70");
}

// The rows are found again by their ports after the dialog, even when the
// model was rebuilt meanwhile and every port after 1/1/4 moved one place.
TEST_F(VlanGridFixture, RowsAreFoundByPortAfterTheDialog) {
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        TickMember(dlg, "FUntagged", "2/1/1", false);
        TickMember(dlg, "FTagged", "2/1/1", true);
        std::string withPort = VlanStack;
        withPort.replace(withPort.find("vlan 30 name Gaeste by port\n"), 28,
                         "vlan 30 name Gaeste by port\n untagged ethe 1/1/5\n");
        P().SetState(ParseRunningConfig(withPort), "Test", false);
        ASSERT_EQ(P().RowIndex().at(P115), 4);
        Click(dlg, "btnOk");
    });
    SelectVlan(P(), 20);
    ClickVlanButton(P(), "Bearbeiten ...");
    ASSERT_TRUE(script.Finished());
    EXPECT_EQ(P().Row(P211).SollU, 1);
    EXPECT_EQ(P().Row(P211).SollT, TVlanIds{20});
    EXPECT_EQ(P().Row(P115).SollU, 30);
    EXPECT_TRUE(P().Row(P115).SollT.empty());
}

// A port that the stack's interfaces table does not list cannot join a VLAN:
// the dialog refuses it while it is open, and the user's ticks and name stay
// for the correction.
TEST_F(VlanGridFixture, PortsTheStackDoesNotHaveAreRefused) {
    auto state = ParseRunningConfig(VlanStack);
    ApplyPortStatus(*state, SmallBrief);
    P().SetState(std::move(state), "Test", false);
    P().RowIndexOf(1001009); // a row for 1/1/9, e.g. from an imported file
    P().ModelChanged();
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        TickMember(dlg, "FUntagged", "1/1/9", true);
        TickMember(dlg, "FUntagged", "1/1/3", true);
        Type(dlg, "FName", "Gaeste-Neu");
        Click(dlg, "btnOk");
        ASSERT_TRUE(dlg.isVisible());
        EXPECT_EQ(W.Dialogs->Texts("message"),
                  std::vector<std::string>{"Diese Ports gibt es auf dem Stack nicht: 1/1/9"});
        auto* untagged = Find<QListWidget>(*Find<QWidget>(dlg, "FUntagged"), "FList");
        EXPECT_EQ(untagged->item(MemberLine(dlg, "FUntagged", "1/1/3"))->checkState(), Qt::Checked);
        EXPECT_EQ(TextOf(dlg, "FName"), "Gaeste-Neu");
        TickMember(dlg, "FUntagged", "1/1/9", false);
        Click(dlg, "btnOk");
    });
    SelectVlan(P(), 30);
    W.Dialogs->Calls.clear();
    ClickVlanButton(P(), "Bearbeiten ...");
    ASSERT_TRUE(script.Finished());
    EXPECT_TRUE(W.Dialogs->Texts("warning").empty());
    EXPECT_EQ(W.Dialogs->Texts("message").size(), 1u);
    EXPECT_EQ(P().Row(P113).SollU, 30);
    EXPECT_EQ(P().Row(1001009).SollU, 1);
    EXPECT_EQ(P().Vlans()[30].Name, "Gaeste-Neu");
}

TEST_F(VlanGridFixture, WhileAJobRunsTheVlanCommandsAreRefused) {
    std::atomic<bool> release{false};
    P().RunAsync("Warten", [&release](TJobContext&) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ASSERT_TRUE(P().Busy());
    TModalScript guard;
    guard.Then([](QWidget& w) {
        ADD_FAILURE() << "a dialog opened while busy";
        if (auto* d = qobject_cast<QDialog*>(&w)) d->reject();
    });
    SelectVlan(P(), 20);
    DoubleClickVlan(P(), 20);
    // The buttons are disabled while busy; their handlers refuse all the same.
    for (const char* caption : {"Neues VLAN ...", "Bearbeiten ...", "Löschen / Wiederherstellen"})
        ClickVlanButton(P(), caption, true);
    release = true;
    ASSERT_TRUE(WaitFor([&] { return !P().Busy(); }, 10000));
    EXPECT_EQ(W.Dialogs->Texts("warning"), std::vector<std::string>(4, BusyMessage));
    EXPECT_TRUE(W.Dialogs->Texts("confirm").empty());
    EXPECT_FALSE(P().Vlans()[20].Delete);
}

} // namespace
} // namespace sylvenet
