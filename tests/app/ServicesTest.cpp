// The real services behind the scripted ones: the toolkit's message boxes
// with German buttons and No as the default, the file filters, the home
// folder.
#include "AppTestSupport.h"

#include "app/Platform.h"
#include "ui/DialogServices.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace sylvenet {
namespace {

// What the scripted answer saw of the real box, filled in from inside its modal loop so the test
// can check it after the dialog call returns.
struct TBoxSeen {
    std::vector<std::string> Buttons;
    std::string Default;
    std::string Text;
    Qt::TextFormat Format = Qt::AutoText;
};

// Looks at the modal box once it is up, then presses the button of that
// caption (or Escape when none is given).
void AnswerBox(TBoxSeen& seen, const char* press) {
    // A zero-time single shot runs on the next turn of the event loop, which is the box's own
    // modal loop because the dialog call blocks until the box closes; seen and press are captured
    // for that later run.
    QTimer::singleShot(0, [&seen, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Captions are taken as the toolkit shows them, with no mnemonic handling, so the German
        // texts below must match exactly.
        for (QAbstractButton* b : box->buttons())
            seen.Buttons.push_back(b->text().toStdString());
        if (box->defaultButton() != nullptr) seen.Default = box->defaultButton()->text().toStdString();
        seen.Text = box->text().toStdString();
        seen.Format = box->textFormat();
        // No caption given: reject() stands for closing the box with Escape or the title bar.
        if (press == nullptr) {
            box->reject();
            return;
        }
        // Every button whose caption equals press exactly is clicked, e.g. "Ja" picks the Ja
        // button.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QString::fromUtf8(press)) b->click();
    });
}

// The message holds markup on purpose: a plain-text box shows "<b>Port</b>" literally instead of
// rendering it bold.
TEST(RealBoxes, ConfirmationHasGermanButtonsAndNoAsDefault) {
    TDialogService dialogs;
    TBoxSeen seen;
    AnswerBox(seen, "Ja");
    EXPECT_TRUE(dialogs.Confirm(nullptr, "<b>Port</b> löschen?"));
    std::sort(seen.Buttons.begin(), seen.Buttons.end());
    EXPECT_EQ(seen.Buttons, (std::vector<std::string>{"Ja", "Nein"}));
    EXPECT_EQ(seen.Default, "Nein");
    EXPECT_EQ(seen.Text, "<b>Port</b> löschen?");
    EXPECT_EQ(seen.Format, Qt::PlainText);

    TBoxSeen closed;
    // A box closed without a choice must count as No, the same as the default button.
    AnswerBox(closed, nullptr); // closed without a choice: No
    EXPECT_FALSE(dialogs.Confirm(nullptr, "Sicher?"));

    TBoxSeen no;
    AnswerBox(no, "Nein");
    EXPECT_FALSE(dialogs.Confirm(nullptr, "Sicher?"));
}

// With three buttons the safe default is Cancel, and closing the box without a choice also yields
// Cancel, not No.
TEST(RealBoxes, ThreeWayConfirmationDefaultsToCancel) {
    TDialogService dialogs;
    TBoxSeen seen;
    AnswerBox(seen, "Nein");
    EXPECT_EQ(dialogs.ConfirmYesNoCancel(nullptr, "Ersetzen?"), TAnswer::No);
    std::sort(seen.Buttons.begin(), seen.Buttons.end());
    EXPECT_EQ(seen.Buttons, (std::vector<std::string>{"Abbrechen", "Ja", "Nein"}));
    EXPECT_EQ(seen.Default, "Abbrechen");
    TBoxSeen closed;
    AnswerBox(closed, nullptr);
    EXPECT_EQ(dialogs.ConfirmYesNoCancel(nullptr, "Ersetzen?"), TAnswer::Cancel);
}

// Angle brackets in a port name must reach the user as text, never as markup.
TEST(RealBoxes, WarningShowsPlainTextWithOk) {
    TDialogService dialogs;
    TBoxSeen seen;
    AnswerBox(seen, "OK");
    dialogs.Warning(nullptr, "Port-Name <script>");
    EXPECT_EQ(seen.Buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(seen.Format, Qt::PlainText);
}

// Input is caption|patterns pairs; semicolons between patterns become spaces, pairs are joined by
// ";;", and "Alle Dateien|*.*" becomes "Alle Dateien (*)" because that caption carries no pattern
// list of its own.
TEST(FileFilters, WrittenTheToolkitsWay) {
    EXPECT_EQ(QtFileFilter("Konfiguration (*.cfg;*.txt;*.conf)|*.cfg;*.txt;*.conf|Alle Dateien|*.*"),
              "Konfiguration (*.cfg *.txt *.conf);;Alle Dateien (*)");
    EXPECT_EQ(QtFileFilter("CSV (*.csv)|*.csv"), "CSV (*.csv)");
    EXPECT_EQ(QtFileFilter("Standort (*.snsite)|*.snsite|Alle Dateien|*.*"),
              "Standort (*.snsite);;Alle Dateien (*)");
}

// TTempHome points HOME at its folder; an empty or missing HOME falls back to the user database
// entry for the current uid.
TEST(HomeFolderTest, HomeElseTheUserDatabase) {
    TTempHome home;
    EXPECT_EQ(HomeFolder(), home.Path());
    ::setenv("HOME", "", 1);
    struct passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(HomeFolder(), pw->pw_dir);
    ::unsetenv("HOME");
    EXPECT_EQ(HomeFolder(), pw->pw_dir);
}

// The dialogs' refusals and questions reach the window's boxes while the
// window lives, and only then.
TEST(DialogServices, TheDialogsAskThroughTheWindowsBoxes) {
    TWindowFixture w;
    w.Create();
    // While the window lives, the process-wide dialog messages go to this window's scripted
    // service.
    EXPECT_EQ(&DialogMessages(), w.Dialogs.get());
    // A quote in a VLAN name is refused with one message and no question.
    EXPECT_FALSE(CheckVlanName(w.Form.get(), "a\"b"));
    // This name is accepted only after one confirmation, answered here by the queued true.
    w.Dialogs->ConfirmAnswers = {true};
    EXPECT_TRUE(CheckVlanName(w.Form.get(), "Gäste"));
    EXPECT_EQ(w.Dialogs->Texts("message"),
              std::vector<std::string>{"Der Name darf keine Anführungszeichen enthalten."});
    EXPECT_EQ(w.Dialogs->Texts("confirm").size(), 1u);
    w.Form.reset();
    // Once the window is gone, the process-wide messages no longer reach its service.
    EXPECT_NE(&DialogMessages(), w.Dialogs.get());
}

} // namespace
} // namespace sylvenet
