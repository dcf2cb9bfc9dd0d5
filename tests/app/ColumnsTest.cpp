// Grid columns and sorting: the three-click cycle on a column head of either
// grid with its arrow, the column menus of the main menu and of the grids'
// context menus kept in step, the last visible column that cannot be hidden,
// and both kept in settings.ini for the next window on the same home folder.
#include "PortTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QTabWidget>
#include <QTimer>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>

namespace sylvenet {
namespace {

QTableView* GridOf(TFormMainProbe p, int g) {
    return g == 0 ? p.Grid() : p.VlanGrid();
}

std::string Header(TFormMainProbe p, int g, int col) {
    return GridOf(p, g)->model()->headerData(col, Qt::Horizontal).toString().toStdString();
}

// A left click on the middle of the column's head.
void ClickHead(TFormMainProbe p, int g, int col) {
    QHeaderView* head = GridOf(p, g)->horizontalHeader();
    ASSERT_FALSE(head->isSectionHidden(col));
    GridOf(p, g)->scrollTo(GridOf(p, g)->model()->index(0, col));
    const QPoint at(head->sectionViewportPosition(col) + head->sectionSize(col) / 2, head->height() / 2);
    QTest::mouseClick(head->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// The column menu of a grid: in the main menu ("Ansicht") or its context menu.
QMenu* ColumnMenu(TFormMain& form, int g, bool context) {
    if (context) return GridOf(TFormMainProbe{form}, g)->findChild<QMenu*>(QStringLiteral("ColumnPopup"));
    const QString title = QString::fromUtf8(g == 0 ? "&Spalten – Ports" : "S&palten – VLAN-Verwaltung");
    for (QAction* top : form.menuBar()->actions())
        if (top->menu() != nullptr)
            for (QAction* a : top->menu()->actions())
                if (a->menu() != nullptr && a->text() == title) return a->menu();
    ADD_FAILURE() << "no column menu " << g;
    return nullptr;
}

QAction* Item(TFormMain& form, int g, bool context, const std::string& caption) {
    QMenu* menu = ColumnMenu(form, g, context);
    if (menu != nullptr)
        for (QAction* a : menu->actions())
            if (a->text().toStdString() == caption) return a;
    ADD_FAILURE() << "no item " << caption;
    return nullptr;
}

// The check marks of the column items, in menu order.
std::vector<bool> Checks(TFormMain& form, int g, bool context) {
    std::vector<bool> out;
    for (QAction* a : ColumnMenu(form, g, context)->actions())
        if (a->isCheckable()) out.push_back(a->isChecked());
    return out;
}

std::vector<bool> Visible(TFormMainProbe p, int g) {
    std::vector<bool> out;
    for (int c = 0; c < GridOf(p, g)->model()->columnCount(); ++c)
        out.push_back(!GridOf(p, g)->isColumnHidden(c));
    return out;
}

class Columns : public ::testing::Test {
  protected:
    TWindowFixture W;
    TFormMainProbe P() { return W.Probe(); }

    void SetUp() override {
        W.Create();
        W.Form->show();
        LoadConfigText(W, SmallStack);
        auto state = ParseRunningConfig(SmallStack);
        ApplyPortStatus(*state, SmallBrief);
        P().SetState(std::move(state), "Test", false);
        P().Vlans()[30].Name = "Gäste";
        P().ModelChanged();
    }
    std::string Ini() { return ReadFile(W.Home.SettingsFile()); }
};

TEST_F(Columns, ThreeClicksPerGrid) {
    struct TCase {
        int Grid;
        int Col;
        std::string Caption;
        std::vector<std::string> Ascending; // the first column's texts
        std::vector<std::string> Unsorted;
        std::string Stem;
    };
    const TCase cases[] = {
        // the fastest first, then the ports without speed by port
        {0, 2, "Speed", {"1/1/1", "2/1/1", "1/1/2", "1/1/3", "1/1/4", "2/1/2"},
         {"1/1/1", "1/1/2", "1/1/3", "1/1/4", "2/1/1", "2/1/2"}, "ports2"},
        // the pending change first
        {1, 3, "Status", {"30", "1", "10", "20"}, {"1", "10", "20", "30"}, "vlans"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Caption);
        auto shown = [&] {
            std::vector<std::string> out;
            for (int r = 0; r < GridOf(P(), c.Grid)->model()->rowCount(); ++r)
                out.push_back(GridOf(P(), c.Grid)->model()->index(r, 0).data().toString().toStdString());
            return out;
        };
        ClickHead(P(), c.Grid, c.Col);
        EXPECT_EQ(Header(P(), c.Grid, c.Col), c.Caption + " ▲");
        EXPECT_EQ(shown(), c.Ascending);
        EXPECT_NE(Ini().find(c.Stem + "_sort=" + std::to_string(c.Col)), std::string::npos);
        ClickHead(P(), c.Grid, c.Col);
        EXPECT_EQ(Header(P(), c.Grid, c.Col), c.Caption + " ▼");
        auto descending = c.Ascending;
        std::reverse(descending.begin(), descending.end());
        EXPECT_EQ(shown(), descending);
        EXPECT_NE(Ini().find(c.Stem + "_sortdesc=1"), std::string::npos);
        ClickHead(P(), c.Grid, c.Col);
        EXPECT_EQ(Header(P(), c.Grid, c.Col), c.Caption);
        EXPECT_EQ(shown(), c.Unsorted);
        EXPECT_NE(Ini().find(c.Stem + "_sort=-1"), std::string::npos);
        EXPECT_NE(Ini().find(c.Stem + "_sortdesc=0"), std::string::npos);

        // Another head starts ascending and takes the arrow.
        ClickHead(P(), c.Grid, c.Col);
        ClickHead(P(), c.Grid, 0);
        EXPECT_EQ(Header(P(), c.Grid, c.Col), c.Caption);
        EXPECT_EQ(Header(P(), c.Grid, 0), std::string(c.Grid == 0 ? "Port" : "VLAN") + " ▲");
        EXPECT_EQ(shown(), c.Unsorted);
    }
    // "Sortierung zurücksetzen" of the VLAN grid leaves the port grid's order.
    ClickHead(P(), 0, 8);
    ASSERT_EQ(P().SortCol()[0], 8);
    Item(*W.Form, 1, true, "Sortierung zurücksetzen")->trigger();
    EXPECT_EQ(P().SortCol()[1], -1);
    EXPECT_EQ(Header(P(), 1, 0), "VLAN");
    EXPECT_EQ(P().SortCol()[0], 8);
    EXPECT_EQ(Header(P(), 0, 8), "Soll Name ▲");
    Item(*W.Form, 0, false, "Sortierung zurücksetzen")->trigger();
    EXPECT_EQ(P().SortCol()[0], -1);
    EXPECT_EQ(Header(P(), 0, 8), "Soll Name");
}

TEST_F(Columns, MenusHideAndShowInStep) {
    using B = std::vector<bool>;
    // Hiding in a context menu unchecks the main menu's item too.
    Item(*W.Form, 1, true, "Anzahl untagged")->trigger();
    EXPECT_EQ(Visible(P(), 1), (B{true, true, true, true, true, false, true, true}));
    EXPECT_EQ(Checks(*W.Form, 1, false), Visible(P(), 1));
    EXPECT_EQ(Checks(*W.Form, 1, true), Visible(P(), 1));
    EXPECT_NE(Ini().find("vlans_hidden=5"), std::string::npos);
    // And back from the main menu.
    Item(*W.Form, 1, false, "Anzahl untagged")->trigger();
    EXPECT_EQ(Visible(P(), 1), B(8, true));
    EXPECT_EQ(Checks(*W.Form, 1, true), B(8, true));

    // Down to the last visible column of the port grid, which stays, and
    // whose check mark stays on in both menus.
    const std::vector<std::string> portItems = {
        "Link (Status)", "Speed",        "Ist untagged",      "Ist tagged",  "Ist Name",    "Soll untagged",
        "Soll tagged",   "Soll Name",    "Änderung (*)",      "Gerät (LLDP-Name)", "IP-Adresse", "MAC-Adresse",
        "Portgruppe"};
    for (const std::string& caption : portItems)
        Item(*W.Form, 0, false, caption)->trigger();
    B onlyPort(14, false);
    onlyPort[0] = true;
    EXPECT_EQ(Visible(P(), 0), onlyPort);
    Item(*W.Form, 0, true, "Port")->trigger();
    EXPECT_EQ(Visible(P(), 0), onlyPort);
    EXPECT_EQ(Checks(*W.Form, 0, true), onlyPort);
    EXPECT_EQ(Checks(*W.Form, 0, false), onlyPort);
    EXPECT_NE(Ini().find("ports2_hidden=1,2,3,4,5,6,7,8,9,10,11,12,13"), std::string::npos);
    // The VLAN grid is untouched.
    EXPECT_EQ(Visible(P(), 1), B(8, true));

    Item(*W.Form, 0, true, "Alle Spalten einblenden")->trigger();
    EXPECT_EQ(Visible(P(), 0), B(14, true));
    EXPECT_EQ(Checks(*W.Form, 0, true), B(14, true));
    EXPECT_EQ(Checks(*W.Form, 0, false), B(14, true));
    EXPECT_NE(Ini().find("ports2_hidden=\n"), std::string::npos);
}

TEST_F(Columns, HiddenSortColumnKeepsTheOrder) {
    ClickHead(P(), 1, 4);
    ClickHead(P(), 1, 4);
    const std::vector<std::string> order = {"30", "1", "20", "10"};
    auto shown = [&] {
        std::vector<std::string> out;
        for (int r = 0; r < P().VlanGrid()->model()->rowCount(); ++r)
            out.push_back(P().VlanGrid()->model()->index(r, 0).data().toString().toStdString());
        return out;
    };
    ASSERT_EQ(shown(), order);
    Item(*W.Form, 1, false, "Untagged Ports")->trigger();
    P().ModelChanged();
    EXPECT_EQ(shown(), order);
    EXPECT_EQ(Header(P(), 1, 4), "Untagged Ports ▼");
}

// A right click into either grid, or on its head, opens that grid's column
// menu at the mouse.
TEST_F(Columns, RightClickOpensTheGridsColumnMenu) {
    auto* tabs = W.Form->findChild<QTabWidget*>(QStringLiteral("Tabs"));
    for (int g = 0; g < 2; ++g)
        for (bool onHead : {false, true}) {
            SCOPED_TRACE(std::to_string(g) + (onHead ? " head" : " cells"));
            tabs->setCurrentIndex(g);
            QTableView* grid = GridOf(P(), g);
            ASSERT_TRUE(WaitFor([&] { return grid->isVisible() && grid->viewport()->height() > 40; }));
            QWidget* target = onHead ? grid->horizontalHeader()->viewport() : grid->viewport();
            QMenu* opened = nullptr;
            QTimer::singleShot(50, [&] {
                opened = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (opened != nullptr) opened->close();
            });
            const QPoint at(10, 5);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
            QCoreApplication::sendEvent(target, &event);
            EXPECT_EQ(opened, ColumnMenu(*W.Form, g, true));
        }
}

TEST(ColumnsKept, ANewWindowOnTheSameHomeComesBackTheSameWay) {
    TWindowFixture w;
    w.Create();
    w.Form->show();
    LoadConfigText(w, SmallStack);
    TFormMainProbe p = w.Probe();
    Item(*w.Form, 0, false, "Speed")->trigger();
    Item(*w.Form, 0, true, "MAC-Adresse")->trigger();
    Item(*w.Form, 1, true, "Name (Ist)")->trigger();
    ClickHead(p, 0, 6);
    ClickHead(p, 0, 6);
    ClickHead(p, 1, 7);

    w.Form.reset();
    w.Create();
    w.Form->show();
    TFormMainProbe q = w.Probe();
    std::vector<bool> ports(14, true), vlans(8, true);
    ports[2] = ports[12] = false;
    vlans[1] = false;
    EXPECT_EQ(Visible(q, 0), ports);
    EXPECT_EQ(Visible(q, 1), vlans);
    EXPECT_EQ(Checks(*w.Form, 0, false), ports);
    EXPECT_EQ(Checks(*w.Form, 0, true), ports);
    EXPECT_EQ(Checks(*w.Form, 1, false), vlans);
    EXPECT_EQ(Checks(*w.Form, 1, true), vlans);
    EXPECT_EQ(q.SortCol()[0], 6);
    EXPECT_TRUE(q.SortDesc()[0]);
    EXPECT_EQ(q.SortCol()[1], 7);
    EXPECT_FALSE(q.SortDesc()[1]);
    EXPECT_EQ(Header(q, 0, 6), "Soll untagged ▼");
    EXPECT_EQ(Header(q, 1, 7), "Anz. ▲");
    EXPECT_EQ(Header(q, 1, 5), "Anz.");
    // The next click goes on from there: unsorted.
    ClickHead(q, 0, 6);
    EXPECT_EQ(q.SortCol()[0], -1);
    EXPECT_EQ(Header(q, 0, 6), "Soll untagged");
}

} // namespace
} // namespace sylvenet
