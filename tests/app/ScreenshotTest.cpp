// The real window on an X server: one screenshot of the whole screen, kept in
// the build folder, checked to show the menu bar and the grids where the
// window says they are.
#include "AppTestSupport.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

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

} // namespace
} // namespace sylvenet
