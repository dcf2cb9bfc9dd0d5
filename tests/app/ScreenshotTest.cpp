// The real window on an X server: one screenshot of the whole screen, kept in
// the build folder, checked to show the menu bar and the grids where the
// window says they are.
#include "AppTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace sylvenet {
namespace {

struct TRegionLook {
    size_t Colours = 0; // distinct colours
    size_t Dark = 0;    // pixels dark enough to be text
};

TRegionLook Look(const QImage& img, const QRect& r) {
    TRegionLook look;
    std::set<QRgb> colours;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            QRgb c = img.pixel(x, y);
            colours.insert(c);
            if (qGray(c) < 110) ++look.Dark;
        }
    look.Colours = colours.size();
    return look;
}

QRect OnScreen(QWidget* w, const QRect& local) {
    return QRect(w->mapToGlobal(local.topLeft()), local.size());
}

TEST(Screenshot, RealWindowShowsMenuAndGrids) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
    TWindowFixture w;
    // The checks below look for dark text on light fields: the light skin.
    WriteFile(w.Home.SettingsFile(), "[options]\nskin=Hell\n");
    TFormMain& form = w.Create();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 10000));
    WaitFor([] { return false; }, 300); // let the first paint settle

    QScreen* screen = form.screen();
    ASSERT_NE(screen, nullptr);
    QImage shot = screen->grabWindow(0).toImage();
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(QStringLiteral(SYLVENET_ARTIFACT_DIR));
    const QString file = QStringLiteral(SYLVENET_ARTIFACT_DIR "/main-window.png");
    ASSERT_TRUE(shot.save(file));
    const qreal dpr = shot.devicePixelRatio();
    ASSERT_EQ(dpr, 1.0);

    // The window lies on the screen, whole.
    QRect frame(form.mapToGlobal(QPoint(0, 0)), form.size());
    ASSERT_TRUE(shot.rect().contains(frame)) << frame.x() << "," << frame.y();

    // Menu bar: every top-level title shows text.
    QMenuBar* bar = form.menuBar();
    ASSERT_GT(bar->height(), 10);
    for (QAction* a : bar->actions()) {
        TRegionLook look = Look(shot, OnScreen(bar, bar->actionGeometry(a)));
        EXPECT_GT(look.Dark, 15u) << a->text().toStdString();
        EXPECT_GT(look.Colours, 2u) << a->text().toStdString();
    }

    // Port grid: the header shows its captions, the body is an even field.
    TFormMainProbe p = w.Probe();
    QHeaderView* header = p.Grid()->horizontalHeader();
    ASSERT_TRUE(header->isVisible());
    for (int c : {0, 3, 13}) {
        QRect section(header->sectionViewportPosition(c), 0, header->sectionSize(c), header->height());
        QRect visible = section.intersected(header->rect());
        if (visible.width() < 20) continue; // scrolled out of view at this width
        TRegionLook look = Look(shot, OnScreen(header, visible));
        EXPECT_GT(look.Dark, 15u) << "port grid column " << c;
    }
    QRect body = p.Grid()->viewport()->rect().adjusted(4, 4, -4, -4);
    ASSERT_GT(body.height(), 100);
    TRegionLook bodyLook = Look(shot, OnScreen(p.Grid()->viewport(), body));
    EXPECT_LE(bodyLook.Colours, 3u);
    EXPECT_EQ(bodyLook.Dark, 0u);

    // The other two grids on their tabs.
    auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("Tabs"));
    for (int t : {1, 2}) {
        tabs->setCurrentIndex(t);
        QTableView* grid = t == 1 ? p.VlanGrid() : p.GroupGrid();
        ASSERT_TRUE(WaitFor([&] { return grid->isVisible(); }));
        WaitFor([] { return false; }, 200);
        QImage again = screen->grabWindow(0).toImage();
        QHeaderView* h = grid->horizontalHeader();
        QRect first(h->sectionViewportPosition(0), 0, h->sectionSize(0), h->height());
        EXPECT_GT(Look(again, OnScreen(h, first)).Dark, 10u) << "grid on tab " << t;
    }
    form.close();
    std::printf("screenshot: %s\n", file.toStdString().c_str());
}

// The controls a user reads or clicks in one part of the window, with their
// rectangles in window coordinates.
struct TPlaced {
    std::string Name;
    QRect Rect;
};

std::string NameOf(const QWidget* w) {
    std::string name = w->metaObject()->className();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) name += " \"" + b->text().toStdString() + "\"";
    if (auto* l = qobject_cast<const QLabel*>(w)) name += " \"" + l->text().left(30).toStdString() + "\"";
    if (!w->objectName().isEmpty()) name += " " + w->objectName().toStdString();
    return name;
}

void Collect(const QWidget& form, const QWidget* parent, std::vector<TPlaced>& out) {
    for (const QWidget* w : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisibleTo(&form) || !w->isVisible()) continue;
        const bool control = qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
                             qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
                             qobject_cast<const QListWidget*>(w);
        if (control)
            out.push_back({NameOf(w), QRect(w->mapTo(&form, QPoint(0, 0)), w->size())});
        else if (qobject_cast<const QAbstractScrollArea*>(w) == nullptr)
            Collect(form, w, out); // a row of controls
    }
}

struct TWindowSize {
    int Width, Height;
};

class ScreenshotSizes : public ::testing::TestWithParam<TWindowSize> {};

TEST_P(ScreenshotSizes, NoControlsOverlapAndAllLieInsideTheWindow) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
    const TWindowSize size = GetParam();
    TWindowFixture w;
    TFormMain& form = w.Create();
    // A status line long enough to meet the logo.
    auto* status = form.findChild<QLabel*>(QStringLiteral("lblSource"));
    ASSERT_NE(status, nullptr);
    status->setText(QString::fromUtf8("Quelle: Switch 10.0.0.1 (gelesen 10.03.2026 14:05)  ·  Status 13:58:52  ·  "
                                      "Geräte 13:58:52: 20 MAC-Einträge, 4 ARP-Einträge, 2 LLDP-Nachbarn"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 10000));
    form.resize(size.Width, size.Height);
    WaitFor([] { return false; }, 300);
    ASSERT_EQ(form.width(), size.Width);
    ASSERT_EQ(form.height(), size.Height);

    auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("Tabs"));
    ASSERT_NE(tabs, nullptr);
    const QString stem = QStringLiteral(SYLVENET_ARTIFACT_DIR "/main-window-%1x%2").arg(size.Width).arg(size.Height);
    QDir().mkpath(QStringLiteral(SYLVENET_ARTIFACT_DIR));
    for (int t = 0; t < tabs->count(); ++t) {
        SCOPED_TRACE("tab " + tabs->tabText(t).toStdString());
        tabs->setCurrentIndex(t);
        WaitFor([] { return false; }, 200);
        std::vector<TPlaced> placed;
        Collect(form, form.centralWidget(), placed);
        ASSERT_GT(placed.size(), 20u);
        const QRect window = form.rect();
        for (size_t i = 0; i < placed.size(); ++i) {
            EXPECT_TRUE(window.contains(placed[i].Rect)) << placed[i].Name;
            for (size_t j = i + 1; j < placed.size(); ++j)
                EXPECT_FALSE(placed[i].Rect.intersects(placed[j].Rect)) << placed[i].Name << " / " << placed[j].Name;
        }
        if (t == 0) {
            QImage shot = form.screen()->grabWindow(0).toImage().copy(
                QRect(form.mapToGlobal(QPoint(0, 0)), form.size()));
            ASSERT_TRUE(shot.save(stem + QStringLiteral(".png")));
        }
    }
    form.close();
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenshotSizes,
                         ::testing::Values(TWindowSize{1024, 740}, TWindowSize{1300, 860},
                                           TWindowSize{1600, 1000}),
                         [](const auto& info) {
                             return std::to_string(info.param.Width) + "x" + std::to_string(info.param.Height);
                         });

} // namespace
} // namespace sylvenet
