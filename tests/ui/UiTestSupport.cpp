/*
 * Implements the scripted message boxes, the modal-dialog driver and the control helpers that the
 * dialog tests share. TScriptedMessages records each request together with whether its parent was
 * still visible, and answers confirmations from a queue. TModalScript keeps one single-shot timer
 * pending on FContext while steps remain. Each poll hands the active modal widget, if it is
 * visible and new, to the next step, and closes it with a failure if the step left it open.
 * TUiTest installs Boxes before it shows Main, and uninstalls it only after Main is destroyed.
 */
#include "UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QtTest/QTest>

namespace sylvenet {

void TScriptedMessages::Message(QWidget* parent, const std::string& text) {
    Calls.push_back({"message", text, parent, parent != nullptr && parent->isVisible()});
}

bool TScriptedMessages::Confirm(QWidget* parent, const std::string& text) {
    Calls.push_back({"confirm", text, parent, parent != nullptr && parent->isVisible()});
    // An empty queue answers No, so a question the test did not expect still ends the check rather
    // than blocking.
    if (ConfirmAnswers.empty()) return false;
    bool yes = ConfirmAnswers.front();
    ConfirmAnswers.pop_front();
    return yes;
}

TModalScript& TModalScript::Then(TStep step) {
    FSteps.push_back(std::move(step));
    Schedule();
    return *this;
}

void TModalScript::Schedule() {
    // At most one poll is pending, so several Then calls in a row do not stack timers.
    if (FScheduled) return;
    FScheduled = true;
    // A fresh single shot for every poll: a repeating timer would not fire
    // again inside the nested loop of a box that a step opens.
    QTimer::singleShot(1, &FContext, [this] { Poll(); });
}

bool TModalScript::Seen(QWidget* w) const {
    for (const QPointer<QWidget>& p : FSeen)
        if (p == w) return true;
    return false;
}

void TModalScript::Poll() {
    // The flag is cleared before Schedule so that the poll can re-arm itself. Re-arming before the
    // step runs keeps polling alive inside any nested event loop the step opens, such as a message
    // box shown from a click. Once the last step is taken, no further timer is set.
    FScheduled = false;
    if (FSteps.empty()) return;
    Schedule();
    QWidget* w = QApplication::activeModalWidget();
    // A window that has already had its step, such as the dialog that is modal again after its
    // message box closed, waits instead of taking the next step. Entries of destroyed widgets turn
    // null and match nothing.
    if (w == nullptr || !w->isVisible() || Seen(w)) return;
    FSeen.emplace_back(w);
    TStep step = std::move(FSteps.front());
    FSteps.pop_front();
    // The step may close or delete the window, so it is checked afterwards through a guarded
    // pointer.
    QPointer<QWidget> guard(w);
    step(*w);
    if (guard && guard->isVisible()) {
        ADD_FAILURE() << "a step left " << guard->objectName().toStdString() << " open";
        if (auto* dlg = qobject_cast<QDialog*>(guard.data()))
            dlg->reject();
        else
            guard->close();
    }
}

void TUiTest::SetUp() {
    SetDialogMessages(Boxes);
    Main = std::make_unique<QWidget>();
    Main->setWindowTitle(QStringLiteral("Sylvenet"));
    Main->resize(1300, 860);
    Main->show();
}

void TUiTest::TearDown() {
    // Main is destroyed while the scripted boxes are still installed, and only then are they
    // removed.
    Main.reset();
    SetDialogMessages(nullptr);
}

void Click(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

void Click(const QWidget& root, const char* name) { Click(Find<QAbstractButton>(root, name)); }

void Type(const QWidget& root, const char* name, const std::string& text) {
    QLineEdit* edit = Find<QLineEdit>(root, name);
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    edit->del();
    // The test library only knows keys for ASCII; other characters arrive as
    // the text of a key event, as an input method delivers them.
    const QString typed = QString::fromStdString(text);
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar c = typed.at(i);
        if (c.unicode() >= 32 && c.unicode() < 127) {
            QTest::keyClick(edit, static_cast<char>(c.unicode()));
            continue;
        }
        // A surrogate pair is sent as one event, so a character outside the basic plane is never
        // split into halves. The loop index then skips the low half.
        const qsizetype n = c.isHighSurrogate() && i + 1 < typed.size() ? 2 : 1;
        const QString one = typed.mid(i, n);
        i += n - 1;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, one);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, one);
        QCoreApplication::sendEvent(edit, &press);
        QCoreApplication::sendEvent(edit, &release);
    }
}

std::string TextOf(const QWidget& root, const char* name) {
    QLineEdit* edit = Find<QLineEdit>(root, name);
    return edit != nullptr ? edit->text().toStdString() : std::string();
}

void ExpectEqualAdvances(const QFont& font) {
    const QFontMetricsF metrics(font);
    // Every sample character, whether narrow, wide, blank, a digit or non-ASCII, must match the
    // advance of 'M'.
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('M'));
    EXPECT_GT(advance, 0);
    for (const QString& c : {QStringLiteral("i"), QStringLiteral("l"), QStringLiteral(" "), QStringLiteral("0"),
                             QStringLiteral("W"), QStringLiteral("ü"), QStringLiteral(".")})
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(c), advance) << c.toStdString();
}

} // namespace sylvenet
