// What window creation leaves visible: caption, size, the menus and their
// items, the buttons, the grids' columns, the controls' first state, the logo
// and the first lines of the log.
#include "RoadTestSupport.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace sylvenet {
namespace {

std::string S(const QString& s) {
    return s.toStdString();
}

// "-" for a separator; a submenu as its title followed by " >".
std::vector<std::string> Items(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            out.push_back("-");
        else if (a->menu() != nullptr)
            out.push_back(S(a->text()) + " >");
        else
            out.push_back(S(a->text()));
    }
    return out;
}

QMenu* TopMenu(TFormMain& form, const char* title) {
    for (QAction* a : form.menuBar()->actions())
        if (a->text() == QString::fromUtf8(title)) return a->menu();
    return nullptr;
}

QMenu* SubMenu(QMenu* parent, const char* title) {
    for (QAction* a : parent->actions())
        if (a->text() == QString::fromUtf8(title)) return a->menu();
    return nullptr;
}

std::vector<std::string> Headers(QTableView* grid) {
    std::vector<std::string> out;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        out.push_back(S(grid->model()->headerData(c, Qt::Horizontal).toString()));
    return out;
}

std::vector<int> Widths(QTableView* grid) {
    std::vector<int> out;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        out.push_back(grid->columnWidth(c));
    return out;
}

// A first start with no settings file: the fixture's window is created but not shown, and every
// check reads values set during construction.
TEST(WindowCreation, CaptionSizeAndLogOfAFirstStart) {
    TWindowFixture w;
    TFormMain& form = w.Create();
    EXPECT_EQ(S(form.windowTitle()),
              "TALVIRE - VLAN-Verwaltung und Port-Konfiguration für Ruckus ICX Stacks");
    // Both sizes are the window's own width and height in pixels, compared exactly.
    EXPECT_EQ(form.width(), 1300);
    EXPECT_EQ(form.height(), 860);
    // The first site, then the four-step hint: no settings file is no error.
    const std::string siteFile = w.Home.ConfigDir() + "/Standorte/Standort 1.snsite";
    // The whole log is compared as a list, so any extra or reordered start-up line fails the test,
    // not only a missing one.
    EXPECT_EQ(LogLines(w.Probe().Memo()),
              (std::vector<std::string>{"Standort \"Standort 1\" angelegt: " + siteFile,
                                        "Standort \"Standort 1\" geöffnet: 1 Stack(s).",
                                        "Ablauf: 1) \"Vom Switch lesen\" (oder Config-Datei laden)  2) VLANs "
                                        "verwalten / Ports per Doppelklick oder Massenbearbeitung ändern  3) "
                                        "\"Vorschau\"  4) \"Anwenden\"."}));
    // No dialog of any kind was asked for while the window was built, not even a notice about the
    // missing settings file.
    EXPECT_TRUE(w.Dialogs->Calls.empty());
    // The log is the read-only text at the bottom in the fixed-width font.
    EXPECT_TRUE(w.Probe().Memo()->isReadOnly());
    ExpectEqualAdvances(w.Probe().Memo()->font());
    // In the same units as every other size of the layout.
    EXPECT_EQ(w.Probe().Memo()->font().pixelSize(), 12);
    // The settings save timer exists but is idle after creation; its interval is 1500
    // milliseconds, as QTimer counts them.
    EXPECT_FALSE(w.Probe().SaveTimer()->isActive());
    EXPECT_EQ(w.Probe().SaveTimer()->interval(), 1500);
}

// Menu texts are compared with their '&' mnemonic markers, so moving a shortcut letter changes the
// expected strings.
TEST(WindowCreation, MainMenuHoldsEveryItemInOrder) {
    TWindowFixture w;
    TFormMain& form = w.Create();
    std::vector<std::string> tops;
    for (QAction* a : form.menuBar()->actions())
        tops.push_back(S(a->text()));
    EXPECT_EQ(tops,
              (std::vector<std::string>{"Einstellungen", "S&tandort", "G&ruppen", "&Geräte", "&Ansicht"}));

    // TopMenu matches the title including its '&', which is why "Einstellungen" is given here
    // without one.
    EXPECT_EQ(Items(TopMenu(form, "Einstellungen")), std::vector<std::string>{"Einstellungen ..."});
    EXPECT_EQ(Items(TopMenu(form, "S&tandort")),
              (std::vector<std::string>{
                  "&Neuer Standort ...", "Standort &bearbeiten ...", "Standort &löschen ...", "-",
                  "Neuer &Stack ...", "Stack b&earbeiten ...", "Stack &entfernen ...",
                  "Backups des Stacks speichern ...", "-", "Standort &weitergeben (exportieren) ...",
                  "Standort &importieren ...", "-", "Standort-&Ordner öffnen", "Standortliste neu &laden"}));
    EXPECT_EQ(Items(TopMenu(form, "G&ruppen")),
              (std::vector<std::string>{"&Neue Gruppe ...", "Gruppe &bearbeiten ...", "Gruppe &löschen ...",
                                        "Ports einer Gruppe &zuordnen ...", "-", "&Vorschau – alle Stacks",
                                        "&Anwenden – alle Stacks ..."}));
    EXPECT_EQ(Items(TopMenu(form, "&Geräte")),
              (std::vector<std::string>{"Port-Status und Geräte &abfragen", "Geräte am gewählten &Port ...",
                                        "Gerät &suchen (MAC, IP, Name)", "-",
                                        "Geräteliste &exportieren (CSV) ..."}));
    // The view menu holds two submenus and one separator; Items marks each submenu with " >", so
    // the list below is exactly what Items returns.
    QMenu* view = TopMenu(form, "&Ansicht");
    EXPECT_EQ(Items(view), (std::vector<std::string>{"&Darstellung >", "-", "&Spalten – Ports >",
                                                     "S&palten – VLAN-Verwaltung >"}));
    // SubMenu is looked up by its full text with '&', and must exist before its own items are
    // read.
    QMenu* skins = SubMenu(view, "&Darstellung");
    ASSERT_NE(skins, nullptr);
    EXPECT_EQ(Items(skins), (std::vector<std::string>{"Dunkel – &grüne Akzente", "Dunkel – &blaue Akzente",
                                                      "Dunkel – &orange Akzente", "&Hell"}));
    // Tags are the skins' ordinals; the one applied is ticked: without a
    // settings file the dark skin with green accents.
    std::vector<int> tags;
    std::vector<bool> ticks;
    for (QAction* a : skins->actions()) {
        tags.push_back(a->data().toInt());
        ticks.push_back(a->isChecked());
    }
    // The light skin is listed last but carries tag 0, so menu position and skin ordinal differ.
    EXPECT_EQ(tags, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(ticks, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(CurrentSkin(), skDark);
}

// Buttons() gives the push buttons in creation order, and at start-up each one must already be
// enabled.
TEST(WindowCreation, TwentyEightButtonsInCreationOrder) {
    TWindowFixture w;
    w.Create();
    std::vector<std::string> captions;
    for (QPushButton* b : w.Probe().Buttons()) {
        captions.push_back(S(b->text()));
        EXPECT_TRUE(b->isEnabled()) << S(b->text());
    }
    // Several captions repeat, such as "Neu ..." and "Bearbeiten ...", so only the position in
    // this list tells the buttons apart.
    EXPECT_EQ(captions, (std::vector<std::string>{"Einstellungen ...",
                                                  "Vom Switch lesen",
                                                  "Config-Datei laden",
                                                  "Alles zurücksetzen",
                                                  "Vorschau",
                                                  "Anwenden",
                                                  "Neu ...",
                                                  "Bearbeiten ...",
                                                  "Neu ...",
                                                  "Bearbeiten ...",
                                                  "Port bearbeiten ...",
                                                  "CSV importieren",
                                                  "CSV exportieren",
                                                  "Status + Geräte abfragen",
                                                  "Geräte am Port ...",
                                                  "VLANs wählen ...",
                                                  "Übernehmen",
                                                  "Gruppe zuordnen ...",
                                                  "Neues VLAN ...",
                                                  "Bearbeiten ...",
                                                  "Löschen / Wiederherstellen",
                                                  "VLAN-CSV importieren",
                                                  "VLAN-Liste exportieren",
                                                  "Neue Gruppe ...",
                                                  "Bearbeiten ...",
                                                  "Löschen ...",
                                                  "Vorschau – alle Stacks",
                                                  "Anwenden – alle Stacks ..."}));
    // Only the first button's size is pinned: 120 by 26 pixels.
    EXPECT_EQ(w.Probe().Buttons().at(0)->width(), 120);
    EXPECT_EQ(w.Probe().Buttons().at(0)->height(), 26);
}

// Header texts come from each grid's model, while widths come from the view, so the two lists are
// checked separately.
TEST(WindowCreation, GridsTabsAndControls) {
    TWindowFixture w;
    TFormMain& form = w.Create();
    TFormMainProbe p = w.Probe();
    EXPECT_EQ(Headers(p.Grid()),
              (std::vector<std::string>{"Port", "Link", "Speed", "Ist untagged", "Ist tagged", "Ist Name",
                                        "Soll untagged", "Soll tagged", "Soll Name", "Änd.", "Gerät", "IP",
                                        "MAC", "Gruppe"}));
    EXPECT_EQ(Widths(p.Grid()),
              (std::vector<int>{75, 70, 60, 150, 170, 140, 150, 190, 150, 45, 160, 120, 160, 140}));
    EXPECT_EQ(Headers(p.VlanGrid()),
              (std::vector<std::string>{"VLAN", "Name (Ist)", "Name (Soll)", "Status", "Untagged Ports",
                                        "Anz.", "Tagged Ports", "Anz."}));
    EXPECT_EQ(Widths(p.VlanGrid()), (std::vector<int>{60, 170, 170, 100, 330, 45, 330, 45}));
    EXPECT_EQ(Headers(p.GroupGrid()), (std::vector<std::string>{"Gruppe", "Untagged", "Tagged", "Ports",
                                                                "Stacks (Ports)", "Abweichend", "Notiz"}));
    EXPECT_EQ(Widths(p.GroupGrid()), (std::vector<int>{180, 170, 220, 55, 260, 90, 220}));
    // All three grids are read-only, select whole rows and keep their columns in place, so column
    // indices used elsewhere stay fixed.
    for (QTableView* g : {p.Grid(), p.VlanGrid(), p.GroupGrid()}) {
        EXPECT_EQ(g->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_EQ(g->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_FALSE(g->horizontalHeader()->sectionsMovable());
    }

    auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("Tabs"));
    ASSERT_NE(tabs, nullptr);
    // The count is asserted first so the tabText calls below never read a tab that does not exist.
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(S(tabs->tabText(0)), "Ports");
    // The number in brackets is the count of VLANs, 0 before any configuration has been read.
    EXPECT_EQ(S(tabs->tabText(1)), "VLAN-Verwaltung (0)");
    // Filling the views at start-up counts the groups of the start site.
    EXPECT_EQ(S(tabs->tabText(2)), "Gruppen (0)");

    // The host field starts empty, while the user field below starts filled in.
    EXPECT_EQ(S(p.Host()->text()), "");
    EXPECT_EQ(S(form.findChild<QLineEdit*>(QStringLiteral("edUser"))->text()), "super");
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("edPassword"))->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(p.WriteMem()->isChecked());
    EXPECT_EQ(S(p.WriteMem()->text()), "write memory");
    EXPECT_EQ(S(form.findChild<QLabel*>(QStringLiteral("lblSource"))->text()),
              "Stack Stack 1  |  Noch keine Konfiguration – \"Vom Switch lesen\" oder \"Config-Datei laden\".");
    // The count is asserted before itemText is read; index 0, "unverändert", is the one selected
    // at start.
    auto* mode = form.findChild<QComboBox*>(QStringLiteral("cbBulkMode"));
    ASSERT_EQ(mode->count(), 4);
    EXPECT_EQ(S(mode->itemText(0)), "unverändert");
    EXPECT_EQ(S(mode->itemText(1)), "ersetzen durch");
    EXPECT_EQ(S(mode->itemText(2)), "hinzufügen");
    EXPECT_EQ(S(mode->itemText(3)), "entfernen");
    EXPECT_EQ(mode->currentIndex(), 0);
    EXPECT_EQ(S(form.findChild<QLineEdit*>(QStringLiteral("edBulkPorts"))->placeholderText()),
              "1/1/1-24, 2/1/1-24");
    EXPECT_EQ(S(form.findChild<QLineEdit*>(QStringLiteral("edDevSearch"))->placeholderText()),
              "MAC, IP oder Name");
    // Labels never read their text as markup.
    for (QLabel* l : form.findChildren<QLabel*>()) {
        // Only the logo label is exempt from the plain-text rule; every other label is checked one
        // by one.
        if (l == p.Logo()) continue;
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << S(l->text());
    }
}

TEST(WindowCreation, LogoKeepsItsPlaceAtTheRightEdge) {
    TWindowFixture w;
    TFormMain& form = w.Create();
    form.show();
    QLabel* logo = w.Probe().Logo();
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->height(), 84);
    EXPECT_EQ(logo->width(), 168); // the image is twice as wide as high
    // Layout happens in the event loop after show(), so the position is polled: with a root 1300
    // wide the logo would sit at 1300 - 168 - 10 = 1122.
    ASSERT_TRUE(WaitFor([&] { return logo->x() == w.Probe().Root()->width() - 168 - 10; }));
    EXPECT_EQ(logo->y(), 1);
    // The resize is also applied asynchronously, so the test waits until the root is wider than
    // 1400 before checking the logo again.
    form.resize(1500, 900);
    ASSERT_TRUE(WaitFor([&] { return w.Probe().Root()->width() > 1400; }));
    EXPECT_EQ(logo->x(), w.Probe().Root()->width() - 168 - 10);
    // The side panel keeps its width when the window grows.
    auto* panel = form.findChild<QWidget*>(QStringLiteral("SidePanel"));
    EXPECT_EQ(panel->width(), 218);
    form.close();
}

} // namespace
} // namespace sylvenet
