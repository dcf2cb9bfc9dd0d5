// On a screen of 1024 x 768 the window and its large dialogs open inside the
// screen, smaller where they must be, with every button reachable, and the
// port grid still shows its rows. Runs on an offscreen screen of that size
// (tests/app/CMakeLists.txt).
#include "PortTestSupport.h"

#include "ui/Dialogs.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

namespace sylvenet {
namespace {

QRect ScreenArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

std::string Text(const QRect& r) {
    return Format("%dx%d at (%d, %d)", r.width(), r.height(), r.x(), r.y());
}

// The window, its frame and each of its named buttons lie inside the screen.
void ExpectOnScreen(QWidget& window, const std::vector<const char*>& buttons) {
    const QRect area = ScreenArea();
    EXPECT_TRUE(area.contains(window.frameGeometry())) << window.objectName().toStdString() << " "
                                                        << Text(window.frameGeometry()) << " on " << Text(area);
    for (const char* name : buttons) {
        auto* b = window.findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        const QRect global(b->mapToGlobal(QPoint(0, 0)), b->size());
        EXPECT_TRUE(area.contains(global)) << name << " " << Text(global);
        EXPECT_TRUE(window.rect().contains(QRect(b->mapTo(&window, QPoint(0, 0)), b->size()))) << name;
    }
}

class SmallScreen : public ::testing::Test {
  protected:
    TWindowFixture W;
    TFormMainProbe P() { return W.Probe(); }

    void SetUp() override {
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1024, 768))
            << "runs on the offscreen screen of 1024 x 768";
        W.Create();
        P().SetState(ParseRunningConfig(SmallStack), "Test", false);
        W.Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(W.Form.get()));
    }
};

TEST_F(SmallScreen, TheWindowFitsAndItsPortGridShowsRows) {
    ExpectOnScreen(*W.Form, {});
    EXPECT_LE(W.Form->minimumSizeHint().width(), ScreenArea().width());
    EXPECT_LE(W.Form->minimumSizeHint().height(), ScreenArea().height());
    // The menu bar and the left panel start inside the screen.
    EXPECT_GE(W.Form->geometry().left(), 0);
    EXPECT_GE(W.Form->geometry().top(), 0);
    // Centred, as far as the frame could be known before the window showed.
    const QRect frame = W.Form->frameGeometry();
    EXPECT_LE(std::abs(frame.left() - (ScreenArea().right() - frame.right())), 10) << Text(frame);
    EXPECT_LE(std::abs(frame.top() - (ScreenArea().bottom() - frame.bottom())), 40) << Text(frame);

    QTableView* grid = P().Grid();
    P().Tabs()->setCurrentWidget(P().TabPorts());
    QApplication::processEvents();
    ASSERT_GE(grid->model()->rowCount(), 6);
    const int rowHeight = grid->rowHeight(0);
    ASSERT_GT(rowHeight, 0);
    // Three whole rows at least: the log gave up its room first.
    EXPECT_GE(grid->viewport()->height(), 3 * rowHeight) << grid->viewport()->height();
    EXPECT_EQ(grid->rowAt(0), 0);
    EXPECT_EQ(grid->rowAt(3 * rowHeight - 1), 2);
    EXPECT_TRUE(grid->isVisible());
}

TEST_F(SmallScreen, TheLargeDialogsOpenInsideTheScreen) {
    struct TCase {
        const char* What;
        std::function<void()> Open;
        std::vector<const char*> Buttons;
    };
    const std::vector<TCase> cases = {
        {"group dialog", [&] { TriggerMenuItem(*W.Form, "&Neue Gruppe ..."); }, {"btnOk", "btnCancel", "btnAdd"}},
        {"VLAN members dialog",
         [&] {
             P().Tabs()->setCurrentIndex(1);
             QTableView* vlans = P().VlanGrid();
             for (int r = 0; r < vlans->model()->rowCount(); ++r)
                 if (vlans->model()->index(r, 0).data().toString() == QStringLiteral("10")) vlans->selectRow(r);
             for (QPushButton* b : P().Tabs()->widget(1)->findChildren<QPushButton*>())
                 if (b->text() == QStringLiteral("Bearbeiten ...")) b->click();
         },
         {"btnOk", "btnCancel"}},
        {"port dialog", [&] { DoubleClickRow(P(), GridRowOf(P(), "1/1/2")); }, {"btnOk", "btnCancel"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        bool seen = false;
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            seen = true;
            ExpectOnScreen(dlg, c.Buttons);
            Click(dlg, "btnCancel");
        });
        c.Open();
        EXPECT_TRUE(script.Finished());
        EXPECT_TRUE(seen);
    }
}

// A dialog asked for more than the screen holds gets the screen's room; one
// that fits keeps its size.
TEST_F(SmallScreen, ADialogShrinksOnlyWhereTheScreenIsTooSmall) {
    const QMargins frame(W.Form->geometry().left() - W.Form->frameGeometry().left(),
                         W.Form->geometry().top() - W.Form->frameGeometry().top(),
                         W.Form->frameGeometry().right() - W.Form->geometry().right(),
                         W.Form->frameGeometry().bottom() - W.Form->geometry().bottom());
    const QSize room = ScreenArea().size().shrunkBy(frame);
    const struct {
        QSize Asked, Want;
    } cases[] = {
        {{1400, 900}, room},
        {{1400, 300}, {room.width(), 300}},
        {{600, 400}, {600, 400}},
    };
    for (const auto& c : cases) {
        QWidget dialog(W.Form.get(), Qt::Dialog);
        dialog.resize(c.Asked);
        FitToScreen(&dialog, false);
        EXPECT_EQ(dialog.size(), c.Want) << c.Asked.width() << "x" << c.Asked.height();
    }
}

} // namespace
} // namespace sylvenet
