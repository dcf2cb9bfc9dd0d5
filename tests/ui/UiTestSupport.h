// What the dialog tests share: scripted answers for the dialogs' message
// boxes, a driver that works a modal dialog from inside its own event loop,
// and small helpers to find and press controls by object name.
//
// Driving a modal dialog: the entry point blocks in QDialog::exec(), so the
// test lines up its steps first and then calls the entry point:
//
//     TModalScript script;
//     script.Then([&](QWidget& dlg) {
//         Type(dlg, "FId", "10");
//         Click(dlg, "btnOk");
//     });
//     bool ok = ExecuteVlanDialog(&Main, "Neues VLAN", true, {}, vid, name);
//     EXPECT_TRUE(script.Finished());
//
// Each step runs once, on the next modal window that shows and that no step
// has had yet (a dialog, or a message box that the dialog opened from inside
// a step). A step that leaves its window open fails the test and the window is
// rejected, so a broken dialog never hangs the run.
#pragma once

#include "ui/DialogServices.h"
#include "ui/Dialogs.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QLineEdit;

namespace sylvenet {

// Every refusal and confirmation the dialogs asked for, and the answers.
class TScriptedMessages : public TDialogMessages {
public:
    struct TCall {
        std::string Kind; // "message" or "confirm"
        std::string Text;
        QWidget* Parent = nullptr;
        bool ParentVisible = false; // the asking window was still open then
    };
    std::vector<TCall> Calls;
    std::deque<bool> ConfirmAnswers; // the next answers; No when none is left

    void Message(QWidget* parent, const std::string& text) override;
    bool Confirm(QWidget* parent, const std::string& text) override;
};

class TModalScript {
public:
    using TStep = std::function<void(QWidget&)>;

    TModalScript() = default;
    TModalScript(const TModalScript&) = delete;
    TModalScript& operator=(const TModalScript&) = delete;

    TModalScript& Then(TStep step);
    // Every step has run.
    bool Finished() const { return FSteps.empty(); }

private:
    void Schedule();
    void Poll();
    bool Seen(QWidget* w) const;

    QObject FContext; // pending polls die with the script
    std::deque<TStep> FSteps;
    std::vector<QPointer<QWidget>> FSeen;
    bool FScheduled = false;
};

// A fixture with scripted boxes installed and a shown window that stands in
// for the main window as the dialogs' parent.
class TUiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<TScriptedMessages> Boxes = std::make_shared<TScriptedMessages>();
    std::unique_ptr<QWidget> Main;
};

// The child of that name and type; fails the test (and gives nullptr) when
// there is none.
template <class T> T* Find(const QWidget& root, const char* name) {
    T* found = root.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) ADD_FAILURE() << "no control named " << name;
    return found;
}

// A left click on the named button (or on the button itself).
void Click(const QWidget& root, const char* name);
void Click(QAbstractButton* button);
// Key strokes into the named edit, after its text was selected and removed.
void Type(const QWidget& root, const char* name, const std::string& text);
std::string TextOf(const QWidget& root, const char* name);

// Fixed width as the user sees it: every character advances as far as any
// other. Some monospace fonts (Noto Sans Mono) do not report themselves as
// fixed pitch, so the font's own flag proves nothing.
void ExpectEqualAdvances(const QFont& font);

} // namespace sylvenet
