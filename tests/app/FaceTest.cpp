// The unit list and the front view of the window: the list's entries and
// counts for a two-unit and a twelve-unit stack, the fallback when the chosen
// unit disappears, the ports the panel gets (placeholders up to the model's
// count, descriptions, marks), a click on a port selecting its grid line and
// a double-click opening the port dialog; and one screenshot of the whole
// window with a two-unit stack on an X server.
#include "PortTestSupport.h"

#include "ui/SwitchFace.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>

namespace sylvenet {
namespace {

struct TItem {
    std::string Caption, Detail;
    bool Bold = false;
    bool operator==(const TItem&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TItem& i) {
    return os << "{" << i.Caption << " | " << i.Detail << (i.Bold ? " | bold" : "") << "}";
}

QListWidget* Units(TFormMain& form) {
    return Find<QListWidget>(form, "lbUnits");
}

TSwitchFace* Face(TFormMain& form) {
    return Find<TSwitchFace>(form, "FFace");
}

std::vector<TItem> Items(TFormMain& form) {
    std::vector<TItem> out;
    QListWidget* list = Units(form);
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        TItem t{item->text().toStdString(), item->data(Qt::UserRole + 1).toString().toStdString(),
                item->font().bold()};
        if (t.Bold) {
            EXPECT_EQ(item->foreground().color().rgba(), 0xFFE09010u) << t.Caption;
        }
        out.push_back(t);
    }
    return out;
}

// Twelve units of model ICX7150-48P: unit u has the ports u/1/1 to u/1/u
// (unit 12 none, it is named only by its module line), and two LAGs.
std::string TwelveUnits() {
    std::string c = "Current configuration:\n!\n";
    for (int u = 1; u <= 12; ++u)
        c += Format("stack unit %d\n  module 1 icx7150-48p-poe-port-management-module\n!\n", u);
    c += "vlan 1 name DEFAULT-VLAN by port\n!\nvlan 10 name Buero by port\n";
    for (int u = 1; u <= 11; ++u)
        c += u == 1 ? " untagged ethe 1/1/1\n" : Format(" untagged ethe %d/1/1 to %d/1/%d\n", u, u, u);
    c += " tagged lag 1 lag 2\n!\nend\n";
    return c;
}

class FrontView : public ::testing::Test {
  protected:
    TWindowFixture W;
    std::shared_ptr<TTestClock> Clock;
    TFormMainProbe P() { return W.Probe(); }
    TFormMain& F() { return *W.Form; }

    void SetUp() override {
        Clock = std::make_shared<TTestClock>(FromLocalTime(2026, 3, 10, 14, 5, 9));
        W.Clock = Clock;
        W.Create();
        F().resize(1300, 860);
    }
    void LoadWithStatus(const std::string& config, const std::string& brief) {
        auto state = ParseRunningConfig(config);
        ApplyPortStatus(*state, brief);
        P().SetState(std::move(state), "Test", false);
    }
    // Chooses a unit list entry as a click would.
    void Choose(int row) { Units(F())->setCurrentRow(row); }
    // Lays out the panel's cells as a paint does.
    void PaintFace() { (void)Face(F())->grab(); }
    QPointF CellCentre(TPortKey port) {
        TSwitchFace* face = Face(F());
        for (const TFaceCell& c : face->Cells())
            if (face->Ports()[static_cast<size_t>(c.Index)].Key == port) return c.R.center();
        ADD_FAILURE() << "no cell for " << port;
        return {};
    }
    const TFacePort* PortOnFace(TPortKey port) {
        for (const TFacePort& p : Face(F())->Ports())
            if (p.Key == port) return &p;
        return nullptr;
    }
};

TEST_F(FrontView, WithoutConfigurationOnlyAllSwitches) {
    EXPECT_EQ(Items(F()), (std::vector<TItem>{{"Alle Switche", "0 Ports", false}}));
    EXPECT_EQ(P().UnitFilter(), -1);
    EXPECT_EQ(Units(F())->currentRow(), 0);
    EXPECT_EQ(Face(F())->Hint(), "Keine Konfiguration geladen.");
    EXPECT_TRUE(Face(F())->Ports().empty());
    EXPECT_EQ(Face(F())->Title(), "");
}

TEST_F(FrontView, TwoUnitStackCountsWithAndWithoutStatus) {
    LoadConfigText(W, SmallStack);
    EXPECT_EQ(Items(F()), (std::vector<TItem>{{"Alle Switche", "6 Ports", false},
                                              {"Switch 1  ICX7150-24", "4 Ports", false},
                                              {"Switch 2  ICX7150-24", "2 Ports", false}}));
    EXPECT_EQ(Face(F())->Title(), "Stack");
    EXPECT_EQ(Face(F())->Model(), "2 Switche");
    EXPECT_EQ(Face(F())->Hint(), "Links einen Switch wählen, um seine Ports mit Status zu sehen.");

    LoadWithStatus(SmallStack, SmallBrief);
    P().Row(P112).SollU = 20;
    P().ModelChanged();
    EXPECT_EQ(Items(F()), (std::vector<TItem>{{"Alle Switche", "6 Ports, 3 up, 1 geändert", true},
                                              {"Switch 1  ICX7150-24", "4 Ports, 2 up, 1 geändert", true},
                                              {"Switch 2  ICX7150-24", "2 Ports, 1 up", false}}));
    EXPECT_EQ(Units(F())->sizeHintForRow(0), 40);
}

TEST_F(FrontView, TwelveUnitStackListsEveryUnitThenLags) {
    LoadConfigText(W, TwelveUnits());
    P().Row(3001002).SollU = 20;
    P().ModelChanged();
    std::vector<TItem> want{{"Alle Switche", "68 Ports, 1 geändert", true}};
    for (int u = 1; u <= 11; ++u)
        want.push_back({Format("Switch %d  ICX7150-48P", u),
                        Format("%d Ports", u) + (u == 3 ? ", 1 geändert" : ""), u == 3});
    want.push_back({"Switch 12  ICX7150-48P", "0 Ports", false});
    want.push_back({"LAGs", "2 Ports", false});
    EXPECT_EQ(Items(F()), want);

    // Choosing an entry filters the grid and the panel; the LAG entry has no front.
    Choose(13);
    EXPECT_EQ(P().UnitFilter(), 0);
    EXPECT_EQ(GridPorts(P()), (std::vector<std::string>{"lag1", "lag2"}));
    EXPECT_EQ(Face(F())->Title(), "LAGs");
    EXPECT_EQ(Face(F())->Hint(), "LAGs haben keine Frontansicht.");
    Choose(12);
    EXPECT_EQ(P().UnitFilter(), 12);
    EXPECT_EQ(Face(F())->Title(), "Switch 12");
    EXPECT_EQ(Face(F())->Ports().size(), 48u); // all placeholders from the model name
    EXPECT_TRUE(GridPorts(P()).empty());

    // Another stack without unit 12: back to all units, the list's handler
    // not raised (the grid would otherwise show unit 12 still).
    P().SetState(ParseRunningConfig(SmallStack), "Stack 2", false);
    EXPECT_EQ(P().UnitFilter(), -1);
    EXPECT_EQ(Units(F())->currentRow(), 0);
    EXPECT_EQ(Units(F())->count(), 3);
    EXPECT_EQ(GridPorts(P()).size(), 6u);
    EXPECT_EQ(Face(F())->Title(), "Stack");
}

TEST_F(FrontView, UnitPortsPlaceholdersAndDescriptions) {
    // Model ICX7150-48P with ports 1/1/1-10 and 1/2/1-2.
    std::string cfg = "Current configuration:\n!\nstack unit 1\n  module 1 icx7150-48p-poe-port-management-module\n"
                      "  module 2 icx7150-2x10gc-module\n!\nvlan 1 name DEFAULT-VLAN by port\n!\n"
                      "vlan 10 name Buero by port\n untagged ethe 1/1/1 to 1/1/10\n!\n"
                      "vlan 20 name Drucker by port\n tagged ethe 1/1/1 ethe 1/2/1 to 1/2/2\n!\n"
                      "interface ethernet 1/1/1\n port-name Uplink \"A\"\n!\nend\n";
    const std::string brief = "\nPort       Link    State   Dupl Speed Trunk Tag Pvid Pri MAC             Name\n"
                              "1/1/1      Up      Forward Full 1G    1     Yes 10   0   d4c1.9e8f.1101\n"
                              "1/1/2      Up      Forward Full 100M  None  No  10   0   d4c1.9e8f.1102\n"
                              "1/1/3      ERR-DIS None    None None  None  No  10   0   d4c1.9e8f.1103\n"
                              "1/1/4      Disable None    None None  None  No  10   0   d4c1.9e8f.1104\n"
                              "1/1/5      Down    None    None None  None  No  10   0   d4c1.9e8f.1105\n"
                              "1/2/1      Up      Forward Full 10G   None  Yes 1    0   d4c1.9e8f.1201\n";
    LoadWithStatus(cfg, brief);
    P().Row(1001002).SollU = 20;
    P().Row(1001002).SollT = {10};
    P().Row(1001005).SollName = "Neu";
    P().ModelChanged();
    Choose(1);
    TSwitchFace* face = Face(F());
    EXPECT_EQ(face->Title(), "Switch 1");
    EXPECT_EQ(face->Model(), "ICX7150-48P");
    EXPECT_EQ(face->Status(), "Status 14:05:09");
    EXPECT_TRUE(face->HasStatus());
    const auto& ports = face->Ports();
    ASSERT_EQ(ports.size(), 50u);
    int placeholders = 0;
    for (size_t i = 0; i < 48; ++i) {
        EXPECT_EQ(ports[i].Module, 1);
        EXPECT_EQ(ports[i].Number, int32_t(i + 1));
        EXPECT_EQ(ports[i].Key, 1001000 + TPortKey(i + 1));
        placeholders += ports[i].Placeholder ? 1 : 0;
    }
    EXPECT_EQ(placeholders, 38);
    EXPECT_EQ(ports[48].Key, 1002001);
    EXPECT_EQ(ports[49].Module, 2);

    const TFacePort* p1 = PortOnFace(1001001);
    EXPECT_EQ(p1->Link, flUp);
    EXPECT_EQ(p1->SpeedMbit, 1000);
    EXPECT_TRUE(p1->Tagged);
    EXPECT_FALSE(p1->Pending);
    EXPECT_EQ(p1->Info, "1/1/1  „Uplink \"A\"“  ·  aktiv 1G  ·  LAG 1  ·  untagged 10 (Buero)  ·  tagged 20");
    const TFacePort* p2 = PortOnFace(1001002);
    EXPECT_EQ(p2->SpeedMbit, 100);
    EXPECT_TRUE(p2->Pending);
    EXPECT_TRUE(p2->Tagged); // the wanted state
    EXPECT_EQ(p2->Info, "1/1/2  ·  aktiv 100M  ·  untagged 10 (Buero)  ·  Soll: untagged 20 (Drucker), tagged 10");
    EXPECT_EQ(PortOnFace(1001003)->Link, flError);
    EXPECT_EQ(PortOnFace(1001003)->Info, "1/1/3  ·  Fehler (ERR-DIS)  ·  untagged 10 (Buero)");
    EXPECT_EQ(PortOnFace(1001004)->Link, flDisabled);
    EXPECT_EQ(PortOnFace(1001005)->Info,
              "1/1/5  ·  inaktiv  ·  untagged 10 (Buero)  ·  Soll: untagged 10 (Buero), Name „Neu“");
    EXPECT_EQ(PortOnFace(1001006)->Link, flUnknown);
    EXPECT_EQ(PortOnFace(1002001)->SpeedMbit, 10000);
    EXPECT_TRUE(PortOnFace(1001011)->Placeholder);
}

TEST_F(FrontView, ModelCountsOnlyWithinAModule) {
    // A crafted model text: no placeholders at all, nothing spills into module 2.
    for (const char* model : {"ICX7450-99999999", "ICX7450-1000", "-99999999", "ICX7450"}) {
        SCOPED_TRACE(model);
        auto state = ParseRunningConfig(SmallStack);
        state->UnitModels[1] = model;
        P().SetState(std::move(state), "Test", false);
        Choose(1);
        EXPECT_EQ(Face(F())->Ports().size(), 4u);
        for (const TFacePort& p : Face(F())->Ports())
            EXPECT_FALSE(p.Placeholder);
        Choose(0);
    }
}

TEST_F(FrontView, ClickSelectsTheGridLineAndDoubleClickEdits) {
    LoadWithStatus(SmallStack, SmallBrief);
    F().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&F()));
    auto* tabs = Find<QTabWidget>(F(), "Tabs");
    tabs->setCurrentIndex(1);
    Choose(1);
    ASSERT_TRUE(WaitFor([&] { return !Face(F())->Cells().empty(); })); // painted
    ASSERT_EQ(Face(F())->Ports().size(), 24u);

    TSwitchFace* face = Face(F());
    const QPoint at = CellCentre(P113).toPoint();
    QTest::mouseClick(face, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(tabs->currentIndex(), 0);
    ASSERT_GE(P().SelectedGridRow(), 0);
    EXPECT_EQ(CellText(P(), P().SelectedGridRow(), 0), "1/1/3");
    EXPECT_EQ(face->Selected(), P113);

    // The grid's selection is the panel's.
    P().Grid()->selectRow(GridRowOf(P(), "1/1/1"));
    EXPECT_EQ(face->Selected(), P111);

    // A placeholder cell: nothing happens.
    tabs->setCurrentIndex(1);
    QTest::mouseClick(face, Qt::LeftButton, Qt::NoModifier, CellCentre(1001020).toPoint());
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(face->Selected(), P111);

    // A double-click on 1/1/2 opens its port dialog once, after one click.
    const QPoint at2 = CellCentre(P112).toPoint();
    QTest::mouseMove(face, at2);
    ASSERT_TRUE(WaitFor([&] { return face->Hover() == 1; }));
    int dialogs = 0;
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        ++dialogs;
        ChooseEntry(dlg, "FUntagged", "30 - Gaeste");
        Click(dlg, "btnOk");
    });
    QTest::mouseClick(face, Qt::LeftButton, Qt::NoModifier, at2);
    QTest::mouseDClick(face, Qt::LeftButton, Qt::NoModifier, at2);
    QTest::mouseRelease(face, Qt::LeftButton, Qt::NoModifier, at2);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(P().Row(P112).SollU, 30);
    EXPECT_EQ(CellText(P(), P().SelectedGridRow(), 0), "1/1/2");
    EXPECT_TRUE(PortOnFace(P112)->Pending);
    EXPECT_EQ(Items(F())[1], (TItem{"Switch 1  ICX7150-24", "4 Ports, 2 up, 1 geändert", true}));
    F().close();
}

// The caption of a unit with changes keeps its orange mark on the selection
// in every skin, lighter or darker so that it reads there.
TEST_F(FrontView, TheChangedUnitsMarkReadsOnTheSelectionInEverySkin) {
    LoadWithStatus(SmallStack, SmallBrief);
    P().Row(P112).SollU = 30;
    P().ModelChanged();
    Choose(1);
    ASSERT_TRUE(Items(F())[1].Bold);
    F().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&F()));
    QListWidget* list = Units(F());
    for (TAppSkin skin : {skLight, skDark, skDarkBlue, skDarkOrange}) {
        P().SkinItems()[skin]->trigger();
        ASSERT_EQ(CurrentSkin(), skin);
        const QImage img = list->viewport()->grab().toImage();
        const QRect r = list->visualItemRect(list->item(1));
        // The selection right of the texts; the caption in the upper half.
        const QColor selection(img.pixel(r.right() - 3, r.center().y()));
        QColor best = selection;
        for (int y = r.top() + 2; y < r.top() + r.height() * 11 / 20; ++y)
            for (int x = r.left() + 6; x < r.left() + r.width() / 2; ++x)
                if (ContrastRatio(QColor(img.pixel(x, y)), selection) > ContrastRatio(best, selection))
                    best = QColor(img.pixel(x, y));
        EXPECT_GE(ContrastRatio(best, selection), 4.5)
            << SkinName(skin) << ": " << best.name().toStdString() << " on " << selection.name().toStdString();
        // Still the orange of the mark, not the plain selection text.
        EXPECT_NEAR(best.hslHueF(), QColor(0xE0, 0x90, 0x10).hslHueF(), 0.03) << SkinName(skin);
        EXPECT_GT(best.hslSaturationF(), 0.5) << SkinName(skin);
    }
    F().close();
}

// Unit 1 has 24 ports, unit 2 48: the same point lies over other ports in
// the two panels.
const std::string MixedStack = "Current configuration:\n!\n"
                               "stack unit 1\n  module 1 icx7150-24-port-management-module\n!\n"
                               "stack unit 2\n  module 1 icx7150-48-port-management-module\n!\n"
                               "vlan 1 name DEFAULT-VLAN by port\n!\n"
                               "vlan 10 name Buero by port\n untagged ethe 1/1/1 to 1/1/24\n!\n"
                               "vlan 20 name Drucker by port\n untagged ethe 2/1/1 to 2/1/48\n!\nend\n";

// The mouse rests over a port of unit 1 while the unit list moves on to unit
// 2: the double-click there edits the port of unit 2 that a press there hits,
// not the one at the remembered place in the list of ports.
TEST_F(FrontView, DoubleClickAfterTheUnitChangedEditsThePortUnderTheMouse) {
    P().SetState(ParseRunningConfig(MixedStack), "Test", false);
    F().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&F()));
    TSwitchFace* face = Face(F());
    Choose(2);
    ASSERT_TRUE(WaitFor([&] { return !face->Cells().empty(); }));
    const std::vector<TFaceCell> unit2 = face->Cells();
    Choose(1);
    ASSERT_TRUE(WaitFor([&] { return !face->Cells().empty(); }));
    // A port of unit 1 whose place holds another port number on unit 2.
    int hovered = -1;
    QPoint at;
    for (const TFaceCell& c : face->Cells()) {
        const int32_t there = FaceCellAt(unit2, std::vector<TFacePort>(48), c.R.center());
        if (there >= 0 && there != c.Index) {
            hovered = c.Index;
            at = c.R.center().toPoint();
            break;
        }
    }
    ASSERT_GE(hovered, 0);
    QTest::mouseMove(face, at);
    ASSERT_TRUE(WaitFor([&] { return face->Hover() == hovered; }));

    Choose(2); // as the arrow key in the list does
    EXPECT_EQ(face->Hover(), -1);
    ASSERT_TRUE(WaitFor([&] { return !face->Cells().empty(); }));
    const int32_t hit = face->CellAt(at);
    ASSERT_GE(hit, 0);
    ASSERT_NE(hit, hovered);
    const TPortKey under = face->Ports()[static_cast<size_t>(hit)].Key;
    std::string caption;
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        caption = dlg.windowTitle().toStdString();
        Click(dlg, "btnCancel");
    });
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), face->mapToGlobal(QPointF(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(face, &dbl);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(caption, "Port " + PortToStr(under) + " bearbeiten");
    F().close();
}

// A click on the panel selects the grid line of its port also when the grid
// is sorted, so that the line's position differs from the port's place in
// the model.
TEST_F(FrontView, ClickSelectsThePortsLineInASortedGrid) {
    LoadWithStatus(SmallStack, SmallBrief);
    Choose(1);
    PaintFace();
    QHeaderView* header = P().Grid()->horizontalHeader();
    QMetaObject::invokeMethod(header, "sectionClicked", Q_ARG(int, 0));
    QMetaObject::invokeMethod(header, "sectionClicked", Q_ARG(int, 0)); // descending
    ASSERT_EQ(GridPorts(P()), (std::vector<std::string>{"1/1/4", "1/1/3", "1/1/2", "1/1/1"}));
    PaintFace();
    TSwitchFace* face = Face(F());
    for (TPortKey port : {P113, P111, P112}) {
        const QPointF at = CellCentre(port);
        QMouseEvent press(QEvent::MouseButtonPress, at, face->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(face, &press);
        ASSERT_GE(P().SelectedGridRow(), 0);
        EXPECT_EQ(CellText(P(), P().SelectedGridRow(), 0), PortToStr(port));
        EXPECT_EQ(face->Selected(), port);
    }
}

// Switching to all units and pressing at once, before the panel was painted
// again, finds no port.
TEST_F(FrontView, AllSwitchesThenAnImmediatePressFindsNothing) {
    LoadWithStatus(SmallStack, SmallBrief);
    Choose(2);
    PaintFace();
    const QPointF at = CellCentre(P212);
    Choose(0);
    TSwitchFace* face = Face(F());
    EXPECT_TRUE(face->Cells().empty());
    QMouseEvent press(QEvent::MouseButtonPress, at, face->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(face, &press);
    EXPECT_EQ(face->Selected(), -1);
    EXPECT_EQ(P().SelectedGridRow(), -1);
}

// ------------------------------------------------------------- screenshot

TEST(Screenshot, FrontViewOfATwoUnitStack) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
    TWindowFixture w;
    w.Clock = std::make_shared<TTestClock>(FromLocalTime(2026, 3, 10, 14, 5, 9));
    TFormMain& form = w.Create();
    auto state = ParseRunningConfig(SmallStack);
    ApplyPortStatus(*state, SmallBrief);
    w.Probe().SetState(std::move(state), "Test", false);
    w.Probe().Row(P112).SollU = 20;
    w.Probe().ModelChanged();
    Units(form)->setCurrentRow(1);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 10000));
    TSwitchFace* face = Face(form);
    ASSERT_TRUE(WaitFor([&] { return !face->Cells().empty(); }, 5000));
    WaitFor([] { return false; }, 300);

    QImage shot = form.screen()->grabWindow(0).toImage();
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(QStringLiteral(SYLVENET_ARTIFACT_DIR));
    const QString file = QStringLiteral(SYLVENET_ARTIFACT_DIR "/front-view.png");
    ASSERT_TRUE(shot.save(file));
    ASSERT_EQ(shot.devicePixelRatio(), 1.0);

    // The panel's cells on screen: 1/1/1 up at 1G green, 1/1/3 down grey.
    auto cellPixel = [&](int index) {
        const QRectF r = face->Cells()[static_cast<size_t>(index)].R;
        const QPoint local(int(r.left() + 3), int(r.top() + 0.6 * r.height()));
        return shot.pixel(face->mapToGlobal(local));
    };
    const QRgb up = cellPixel(0), down = cellPixel(2);
    EXPECT_GT(qGreen(up), 150) << std::hex << up;
    EXPECT_LT(qRed(up), 100) << std::hex << up;
    EXPECT_LT(std::abs(qRed(down) - 0x4B), 20) << std::hex << down;

    // The unit list shows three entries with text.
    QListWidget* list = Units(form);
    ASSERT_EQ(list->count(), 3);
    for (int i = 0; i < 3; ++i) {
        const QRect r = list->visualItemRect(list->item(i));
        EXPECT_EQ(r.height(), 40);
        // Text: pixels far from the item's own background (its right end).
        auto at = [&](int x, int y) { return shot.pixel(list->viewport()->mapToGlobal(QPoint(x, y))); };
        const QRgb back = at(r.right() - 2, r.top() + r.height() / 2);
        int text = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb c = at(x, y);
                if (std::abs(qRed(c) - qRed(back)) + std::abs(qGreen(c) - qGreen(back)) +
                        std::abs(qBlue(c) - qBlue(back)) >
                    150)
                    ++text;
            }
        EXPECT_GT(text, 40) << "unit list item " << i;
    }
    form.close();
    std::printf("screenshot: %s\n", file.toStdString().c_str());
}

} // namespace
} // namespace sylvenet
