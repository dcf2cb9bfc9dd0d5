// The drawn front panel: the cell layout and hit test as plain functions,
// the model's port count and the speed colours as tables, the pixels of a
// rendered panel at interior points, and the mouse on the real widget
// (click, double-click, right button, hover, stale cells after a new unit).
#include "ui/AppTheme.h"
#include "ui/SwitchFace.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace sylvenet {
namespace {

// The ports of one unit, its modules as large as the block sizes.
std::vector<TFacePort> Ports(const std::vector<int>& blockSizes, TPortKey unit = 1) {
    std::vector<TFacePort> out;
    for (size_t b = 0; b < blockSizes.size(); ++b)
        for (int j = 1; j <= blockSizes[b]; ++j) {
            TFacePort p;
            p.Module = static_cast<int32_t>(b + 1);
            p.Number = j;
            p.Key = unit * 1000000 + TPortKey(b + 1) * 1000 + j;
            p.Link = flUp;
            p.Info = "Port " + std::to_string(j);
            out.push_back(p);
        }
    return out;
}

// ------------------------------------------------------------ layout table

struct TLayoutCase {
    const char* Name;
    std::vector<int> Blocks;
    QRectF Area;
    double CellWidth, CellHeight;
    // (index, left, top) of some cells
    std::vector<std::tuple<int, double, double>> Corners;
};

TEST(FaceLayout, CellsForEachShape) {
    const std::vector<TLayoutCase> cases = {
        // One row; six columns, then half a cell of gap.
        {"12 ports", {12}, QRectF(0, 0, 1000, 100), 40, 38, {{0, 0, 31}, {5, 240, 31}, {6, 308, 31}, {11, 548, 31}}},
        // Two rows of seven columns; numbers run down a column first.
        {"13 ports",
         {13},
         QRectF(0, 0, 1000, 100),
         40,
         38,
         {{0, 0, 8.5}, {1, 0, 53.5}, {2, 48, 8.5}, {11, 240, 53.5}, {12, 308, 8.5}}},
        // units = 0.5 + 1.2 * 14 + 1.2 = 18.5; on 2000 pixels the width stops at 40.
        {"24+4 wide",
         {24, 4},
         QRectF(10, 20, 2000, 100),
         40,
         38,
         {{0, 10, 28.5}, {23, 10 + 11 * 48 + 20, 73.5}, {24, 10 + 644, 28.5}, {25, 654, 73.5}, {26, 702, 28.5}}},
        {"24+4 370 wide",
         {24, 4},
         QRectF(0, 0, 370, 100),
         20,
         19,
         {{0, 0, 27.5}, {1, 0, 53.5}, {12, 6 * 24 + 10, 27.5}, {24, 322, 27.5}, {27, 346, 53.5}}},
        // A narrow, low area: the height limits the cells.
        // units = 0.5 * 3 + 1.2 * 24 = 30.3
        {"narrow", {48}, QRectF(0, 0, 300, 20), 300 / 30.3, (20 - 7) / 2.0, {{0, 0, 0}, {1, 0, 13.5}}},
        // An area turned over by a tiny control: empty cells, no negative sizes.
        {"negative", {12}, QRectF(0, 0, -30, -10), 0, 0, {{0, 0, -5}, {11, 0, -5}}},
    };
    for (const TLayoutCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<TFacePort> ports = Ports(c.Blocks);
        const std::vector<TFaceCell> cells = LayoutFaceCells(ports, c.Area);
        ASSERT_EQ(cells.size(), ports.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i].Index, static_cast<int32_t>(i));
            EXPECT_NEAR(cells[i].R.width(), c.CellWidth, 1e-9);
            EXPECT_NEAR(cells[i].R.height(), c.CellHeight, 1e-9);
        }
        for (const auto& [i, left, top] : c.Corners) {
            EXPECT_NEAR(cells[i].R.left(), left, 1e-9) << "cell " << i;
            EXPECT_NEAR(cells[i].R.top(), top, 1e-9) << "cell " << i;
        }
        // Hit tests at the edges of every cell: left and top inside, right
        // and bottom outside.
        for (size_t i = 0; i < cells.size(); ++i) {
            const QRectF r = cells[i].R;
            if (r.width() <= 0 || r.height() <= 0) {
                EXPECT_EQ(FaceCellAt(cells, ports, r.topLeft()), -1);
                continue;
            }
            EXPECT_EQ(FaceCellAt(cells, ports, r.topLeft()), int32_t(i));
            EXPECT_EQ(FaceCellAt(cells, ports, QPointF(r.right() - 0.01, r.bottom() - 0.01)), int32_t(i));
            EXPECT_NE(FaceCellAt(cells, ports, QPointF(r.right(), r.top())), int32_t(i));
            EXPECT_NE(FaceCellAt(cells, ports, QPointF(r.left(), r.bottom())), int32_t(i));
            EXPECT_EQ(FaceCellAt(cells, ports, QPointF(r.left() - 0.01, r.top())), -1);
        }
    }
}

TEST(FaceLayout, EmptyUnitHasNoCellsAndPlaceholdersNeverHit) {
    EXPECT_TRUE(LayoutFaceCells({}, QRectF(0, 0, 500, 100)).empty());
    EXPECT_EQ(FaceCellAt({}, {}, QPointF(10, 10)), -1);

    std::vector<TFacePort> ports = Ports({4});
    ports[1].Placeholder = true;
    const auto cells = LayoutFaceCells(ports, QRectF(0, 0, 500, 100));
    EXPECT_EQ(FaceCellAt(cells, ports, cells[1].R.center()), -1);
    EXPECT_EQ(FaceCellAt(cells, ports, cells[2].R.center()), 2);
    // Cells of a longer list than the ports now shown never hit.
    const auto moreCells = LayoutFaceCells(Ports({8}), QRectF(0, 0, 500, 100));
    EXPECT_EQ(FaceCellAt(moreCells, ports, moreCells[6].R.center()), -1);
}

TEST(FaceModelCount, Table) {
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"ICX7150-48P", 48},
        {"ICX7150-C12P", 12},
        {"ICX7450-24", 24},
        {"ICX7150-24-PORT-MANAGEMENT-MODULE", 24},
        {"ICX7150-999", 999},
        {"", 0},
        {"ICX7150", 0},
        {"ICX7150-P", 0},
        {"ICX-0", 0},
        {"ICX7150-1000", 0},
        {"-99999999", 0},
        {"icx7450-99999", 0},
        {"ICX-99999999999999999999999", 0},
    };
    for (const auto& [model, n] : cases)
        EXPECT_EQ(ModelPortCount(model), n) << model;
}

TEST(FaceSpeedColor, Table) {
    const std::vector<std::pair<double, uint32_t>> cases = {
        {0, 0xFF3DBE4F},    {1000, 0xFF3DBE4F}, {999, 0xFFE3A21A},  {100, 0xFFE3A21A},
        {2500, 0xFF2E9BE6}, {2499, 0xFF3DBE4F}, {10000, 0xFF2E9BE6}, {0.5, 0xFFE3A21A},
    };
    for (const auto& [speed, colour] : cases)
        EXPECT_EQ(FaceSpeedColor(speed), colour) << speed;
}

// ------------------------------------------------------------- the widget

// Mouse events delivered straight to the handlers, with no event processing
// in between (a paint would rebuild the cells).
void Send(QWidget& w, QEvent::Type type, Qt::MouseButton button, QPointF at) {
    const Qt::MouseButtons held = type == QEvent::MouseMove || type == QEvent::MouseButtonRelease
                                      ? Qt::MouseButtons()
                                      : Qt::MouseButtons(button);
    QMouseEvent e(type, at, w.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

struct TEvents {
    std::vector<std::string> Log;
    void Attach(TSwitchFace& face) {
        face.OnPortClick = [this, &face](QObject* sender, TPortKey port) {
            EXPECT_EQ(sender, &face);
            Log.push_back("click " + std::to_string(port));
        };
        face.OnPortDblClick = [this, &face](QObject* sender, TPortKey port) {
            EXPECT_EQ(sender, &face);
            Log.push_back("dblclick " + std::to_string(port));
        };
    }
};

bool Near(QRgb got, uint32_t want, int tolerance) {
    return std::abs(qRed(got) - int((want >> 16) & 0xFF)) <= tolerance &&
           std::abs(qGreen(got) - int((want >> 8) & 0xFF)) <= tolerance &&
           std::abs(qBlue(got) - int(want & 0xFF)) <= tolerance;
}

std::string Hex(QRgb c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X", qRed(c), qGreen(c), qBlue(c));
    return buf;
}

class FacePixels : public ::testing::Test {
  protected:
    void SetUp() override {
        ApplySkin(skLight);
        Face.resize(900, 148);
        std::vector<TFacePort> ports = Ports({10});
        ports[1].SpeedMbit = 100;
        ports[2].SpeedMbit = 10000;
        ports[3].Placeholder = true;
        ports[4].Link = flDown;
        ports[6].Tagged = true;
        ports[7].Pending = true;
        ports[8].Link = flDisabled;
        ports[9].Link = flError;
        Face.ShowSwitch("Switch 1", "ICX7150-48P", "Status 10:00:00", true, ports, "");
        Face.SetSelected(ports[5].Key);
        Image = Face.grab().toImage();
        ASSERT_EQ(Face.Cells().size(), 10u);
    }
    QRectF Cell(int i) const { return Face.Cells()[static_cast<size_t>(i)].R; }
    QRgb At(double x, double y) const { return Image.pixel(int(std::floor(x)), int(std::floor(y))); }
    // Left of the jack opening, below the number: the cell's body colour.
    QRgb Body(int i) const { return At(Cell(i).left() + 3, Cell(i).top() + 0.6 * Cell(i).height()); }

    TSwitchFace Face;
    QImage Image;
};

TEST_F(FacePixels, BodiesPlaceholderSelectionTagAndPending) {
    // Ten ports in one row: the ports area is 720 wide, cells 40 x 38.
    EXPECT_NEAR(Cell(0).left(), 166, 1e-9);
    EXPECT_NEAR(Cell(0).width(), 40, 1e-9);
    EXPECT_TRUE(Near(Body(0), 0xFF3DBE4F, 20)) << Hex(Body(0));
    EXPECT_TRUE(Near(Body(1), 0xFFE3A21A, 20)) << Hex(Body(1));
    EXPECT_TRUE(Near(Body(2), 0xFF2E9BE6, 20)) << Hex(Body(2));
    EXPECT_TRUE(Near(Body(4), 0xFF4B5157, 20)) << Hex(Body(4));
    EXPECT_TRUE(Near(Body(8), 0xFF7A2E2E, 20)) << Hex(Body(8));
    EXPECT_TRUE(Near(Body(9), 0xFFE04848, 20)) << Hex(Body(9));

    // A placeholder is only outlined: its inside is the panel's fill.
    const QRgb inside = At(Cell(3).center().x(), Cell(3).center().y());
    const QRgb panel = At(Cell(3).left() - 4, Cell(3).center().y());
    EXPECT_TRUE(Near(inside, qRgb(qRed(panel), qGreen(panel), qBlue(panel)), 3)) << Hex(inside) << " " << Hex(panel);
    EXPECT_LT(qGray(inside), 0x40);

    // The selected port has a white ring two pixels outside; its neighbours
    // have none.
    const double y = Cell(5).center().y();
    EXPECT_GT(qGray(At(Cell(5).left() - 2, y)), 200) << Hex(At(Cell(5).left() - 2, y));
    EXPECT_GT(qGray(At(Cell(5).right() + 1.5, y)), 200);
    EXPECT_LT(qGray(At(Cell(4).left() - 2, y)), 0x40);

    // The tagged bar at the bottom of the cell, purple; not on other ports.
    EXPECT_TRUE(Near(At(Cell(6).left() + 5, Cell(6).bottom() - 2), 0xFFB07CE8, 12))
        << Hex(At(Cell(6).left() + 5, Cell(6).bottom() - 2));
    EXPECT_FALSE(Near(At(Cell(5).left() + 5, Cell(5).bottom() - 2), 0xFFB07CE8, 40));

    // The pending port's dashed orange outline 4.5 pixels outside.
    auto orangeOnColumn = [&](int i) {
        int n = 0;
        for (double yy = Cell(i).top(); yy < Cell(i).bottom(); yy += 1)
            if (Near(At(Cell(i).left() - 4.5, yy), 0xFFF0A020, 60)) ++n;
        return n;
    };
    EXPECT_GE(orangeOnColumn(7), 8);
    EXPECT_EQ(orangeOnColumn(6), 0);
}

TEST_F(FacePixels, LegendSwatchesByStatus) {
    const double strip = Face.height() - 24;
    // The first swatch: 1 Gbit green with status, "Status unbekannt" without.
    EXPECT_TRUE(Near(At(10, strip + 12), 0xFF3DBE4F, 2)) << Hex(At(10, strip + 12));
    Face.ShowSwitch("Switch 1", "", "kein Status", false, Ports({3}), "");
    const QImage without = Face.grab().toImage();
    EXPECT_TRUE(Near(without.pixel(10, int(strip) + 12), 0xFF3A3F45, 2)) << Hex(without.pixel(10, int(strip) + 12));
    // No ports, no legend: the strip shows nothing there.
    Face.ShowSwitch("Stack", "2 Switche", "", true, {}, "Links einen Switch wählen");
    const QImage empty = Face.grab().toImage();
    EXPECT_FALSE(Near(empty.pixel(10, int(strip) + 12), 0xFF3DBE4F, 40));
    EXPECT_TRUE(Face.Cells().empty());
}

class FaceMouse : public ::testing::Test {
  protected:
    void SetUp() override {
        Face.resize(900, 148);
        Events.Attach(Face);
        Face.ShowSwitch("Switch 1", "ICX7150-48P", "kein Status", false, Ports({48, 8}), "");
        (void)Face.grab(); // lays out the cells
        ASSERT_EQ(Face.Cells().size(), 56u);
    }
    QPointF Centre(int i) const { return Face.Cells()[static_cast<size_t>(i)].R.center(); }

    TSwitchFace Face;
    TEvents Events;
};

TEST_F(FaceMouse, ClickThenDoubleClickOnTheRealWidget) {
    Face.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Face));
    const QPoint at = Centre(2).toPoint();
    QTest::mouseMove(&Face, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Face.Hover() == 2; }, 2000)) << Face.Hover();
    // As the mouse delivers a double-click: press, release, double-click, release.
    QTest::mouseClick(&Face, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(&Face, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(&Face, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(Events.Log, (std::vector<std::string>{"click 1001003", "dblclick 1001003"}));
    EXPECT_EQ(Face.Selected(), 1001003);
    EXPECT_EQ(Face.focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(Face.hasMouseTracking());
}

TEST_F(FaceMouse, RightButtonMissesAndPlaceholdersDoNothing) {
    Send(Face, QEvent::MouseButtonPress, Qt::RightButton, Centre(4));
    EXPECT_TRUE(Events.Log.empty());
    EXPECT_EQ(Face.Selected(), -1);
    Send(Face, QEvent::MouseButtonPress, Qt::LeftButton, QPointF(20, 20)); // the header box
    EXPECT_TRUE(Events.Log.empty());

    // The second block starts after the first: port 2/1 is the 50th cell.
    Send(Face, QEvent::MouseButtonPress, Qt::LeftButton, Centre(49));
    EXPECT_EQ(Events.Log, std::vector<std::string>{"click 1002002"});
    EXPECT_EQ(Face.Selected(), 1002002);

    std::vector<TFacePort> ports = Face.Ports();
    ports[10].Placeholder = true;
    Face.ShowSwitch("Switch 1", "", "", false, ports, "");
    (void)Face.grab();
    Send(Face, QEvent::MouseMove, Qt::NoButton, Centre(10));
    EXPECT_EQ(Face.Hover(), -1);
    Send(Face, QEvent::MouseButtonPress, Qt::LeftButton, Centre(10));
    Send(Face, QEvent::MouseButtonDblClick, Qt::LeftButton, Centre(10));
    EXPECT_EQ(Events.Log.size(), 1u);
    EXPECT_EQ(Face.Selected(), 1002002);
}

TEST_F(FaceMouse, HoverFollowsTheMouseAndIsClearedWhenItsPortGoes) {
    Send(Face, QEvent::MouseMove, Qt::NoButton, Centre(40));
    EXPECT_EQ(Face.Hover(), 40);
    EXPECT_EQ(Face.cursor().shape(), Qt::PointingHandCursor);
    // The strip now shows the port's line instead of the legend.
    const QImage img = Face.grab().toImage();
    EXPECT_FALSE(Near(img.pixel(10, Face.height() - 12), 0xFF3A3F45, 10));

    // The same number of ports keeps the hover, fewer clear it.
    Face.ShowSwitch("Switch 2", "", "", false, Ports({48, 8}), "");
    EXPECT_EQ(Face.Hover(), 40);
    Face.ShowSwitch("Switch 3", "", "", false, Ports({12}), "");
    EXPECT_EQ(Face.Hover(), -1);

    (void)Face.grab();
    Send(Face, QEvent::MouseMove, Qt::NoButton, Centre(3));
    EXPECT_EQ(Face.Hover(), 3);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&Face, &leave);
    EXPECT_EQ(Face.Hover(), -1);
    EXPECT_EQ(Face.cursor().shape(), Qt::ArrowCursor);
}

// A press, a hover or a double-click that comes after a new unit was handed
// over but before it was painted finds no port: the old cells are gone.
TEST_F(FaceMouse, NoStaleCellsBeforeTheNextPaint) {
    const QPointF far = Centre(50);
    Send(Face, QEvent::MouseMove, Qt::NoButton, Centre(2));
    ASSERT_EQ(Face.Hover(), 2);

    Face.ShowSwitch("Stack", "2 Switche", "", false, {}, "Links einen Switch wählen");
    EXPECT_TRUE(Face.Cells().empty());
    Send(Face, QEvent::MouseButtonPress, Qt::LeftButton, far);
    Send(Face, QEvent::MouseMove, Qt::NoButton, far);
    Send(Face, QEvent::MouseButtonDblClick, Qt::LeftButton, far);
    EXPECT_TRUE(Events.Log.empty());
    EXPECT_EQ(Face.Hover(), -1);

    Face.ShowSwitch("Switch 2", "", "", false, Ports({4}), "");
    Send(Face, QEvent::MouseButtonPress, Qt::LeftButton, Centre(2));
    EXPECT_TRUE(Events.Log.empty()); // the same place holds another cell now, unpainted
    (void)Face.grab();
    Send(Face, QEvent::MouseButtonPress, Qt::LeftButton, Face.Cells()[1].R.center());
    EXPECT_EQ(Events.Log, std::vector<std::string>{"click 1001002"});
}

// The double-click acts on the port under the mouse, not on the hover the
// panel remembers: the shown unit may have changed under a resting mouse.
TEST_F(FaceMouse, DoubleClickHitsThePortUnderTheMouse) {
    const std::vector<TFacePort> unit2 = Ports({48, 8}, 2);

    struct TCase {
        const char* What;
        bool OtherUnit; // the panel shows unit 2 before the double-click
        int HoverAt;    // the cell the mouse last moved over
        QPointF At;     // where the double-click comes
        const char* Want;
    } cases[] = {
        {"the same unit, a stale hover", false, 2, Centre(40), "dblclick 1001041"},
        {"another unit, the mouse unmoved", true, 2, Centre(2), "dblclick 2001003"},
        {"another unit, the double-click elsewhere", true, 2, Centre(49), "dblclick 2002002"},
        {"a hover, the double-click on the header box", false, 5, QPointF(20, 20), nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        Face.ShowSwitch("Switch 1", "ICX7150-48P", "", false, Ports({48, 8}), "");
        (void)Face.grab();
        Send(Face, QEvent::MouseMove, Qt::NoButton, Centre(c.HoverAt));
        ASSERT_EQ(Face.Hover(), c.HoverAt);
        if (c.OtherUnit) {
            Face.ShowSwitch("Switch 2", "ICX7150-48P", "", false, unit2, "");
            EXPECT_EQ(Face.Hover(), -1); // another port at the hovered place
            (void)Face.grab();
        }
        Events.Log.clear();
        Send(Face, QEvent::MouseButtonDblClick, Qt::LeftButton, c.At);
        EXPECT_EQ(Events.Log, c.Want ? std::vector<std::string>{c.Want} : std::vector<std::string>{});
    }
}

// A refresh of the same unit keeps the hover; another unit with as many
// ports clears it.
TEST_F(FaceMouse, HoverIsClearedWhenAnotherUnitIsShown) {
    Send(Face, QEvent::MouseMove, Qt::NoButton, Centre(7));
    ASSERT_EQ(Face.Hover(), 7);
    Face.ShowSwitch("Switch 1", "ICX7150-48P", "Status 10:00:00", true, Ports({48, 8}), "");
    EXPECT_EQ(Face.Hover(), 7);
    const std::vector<TFacePort> unit2 = Ports({48, 8}, 2);
    Face.ShowSwitch("Switch 2", "ICX7150-48P", "", false, unit2, "");
    EXPECT_EQ(Face.Hover(), -1);
    // The strip shows the legend again, not the line of the port gone.
    const QImage img = Face.grab().toImage();
    EXPECT_TRUE(Near(img.pixel(10, Face.height() - 12), 0xFF3A3F45, 2)) << Hex(img.pixel(10, Face.height() - 12));
}

// Repaints are counted as paint events of the shown widget.
class TPaintCounter : public QObject {
  public:
    int Count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++Count;
        return false;
    }
};

TEST_F(FaceMouse, SetSelectedRepaintsOnlyOnAChange) {
    Face.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Face));
    Face.SetSelected(1001005);
    QTest::qWait(50);
    TPaintCounter counter;
    Face.installEventFilter(&counter);
    Face.SetSelected(1001005);
    QTest::qWait(50);
    EXPECT_EQ(counter.Count, 0);
    Face.SetSelected(-1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.Count > 0; }, 2000));
    EXPECT_EQ(Face.Selected(), -1);
    Face.removeEventFilter(&counter);
}

} // namespace
} // namespace sylvenet
