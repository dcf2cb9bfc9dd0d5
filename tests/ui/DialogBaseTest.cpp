// The dialog frame: which ways of closing validate, what a refusal leaves
// behind, how rows stack, and the toolkit's boxes behind the message service.
#include "UiTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <functional>
#include <stdexcept>

namespace sylvenet {
namespace {

// A dialog whose validation the test decides and counts.
class TProbeDialog : public TBaseDialog {
public:
    // The only edit this probe adds is the one the tests later reach as "edField1", and it starts
    // with the text "alt".
    TProbeDialog(QWidget* parent) : TBaseDialog(parent, "Probe", 400, 300) {
        setObjectName(QStringLiteral("Probe"));
        AddFieldLabel("Wert:");
        Edit = AddFieldEdit("alt", 0);
    }
    // Every call is counted before anything else, so a throwing or refusing validation still shows
    // up in Validations. A refusal also raises the message "Nein." with the dialog as its parent,
    // and the fixture's Boxes records it.
    bool Validate() override {
        ++Validations;
        if (Throw) throw EConfigError("Ungültige Portliste");
        if (!Accept) DialogMessages().Message(this, "Nein.");
        return Accept;
    }
    // Kept so a test can send keys straight to the edit, for example Return.
    QLineEdit* Edit = nullptr;
    int Validations = 0;
    // False by default, so each OK press is refused until a test sets it to true.
    bool Accept = false;
    // When set, Validate throws before it checks Accept, so no "Nein." box appears on that path.
    bool Throw = false;
};

using DialogBase = TUiTest;

// Checks the frame the base class builds: the title and parent from the constructor, the OK and
// Abbrechen buttons found by object name, OK as the default button, and a title bar that has a
// close box but no minimise or maximise box.
TEST_F(DialogBase, FrameAsBuilt) {
    TProbeDialog dlg(Main.get());
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Probe");
    EXPECT_EQ(dlg.parentWidget(), Main.get());
    auto* ok = Find<QPushButton>(dlg, "btnOk");
    auto* cancel = Find<QPushButton>(dlg, "btnCancel");
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(ok->text().toStdString(), "OK");
    EXPECT_EQ(cancel->text().toStdString(), "Abbrechen");
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
}

// The script's step runs while exec() is blocking. It refuses twice, once by clicking OK and once
// by pressing Return, and then accepts. That makes three validations and two "Nein." boxes in
// total.
TEST_F(DialogBase, RefusedOkKeepsTheDialogAndItsInput) {
    TModalScript script;
    TProbeDialog* seen = nullptr;
    script.Then([&](QWidget& w) {
        // The widget handed to the step is the modal dialog shown by exec() below. Recording its
        // address lets the test check afterwards that it was this dialog.
        auto& dlg = static_cast<TProbeDialog&>(w);
        seen = &dlg;
        Type(dlg, "edField1", "neu");
        Click(dlg, "btnOk");
        // A refused OK leaves the dialog shown, and it keeps the typed text instead of the edit's
        // original "alt".
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.Validations, 1);
        EXPECT_EQ(TextOf(dlg, "edField1"), "neu");
        // Return presses OK as well.
        QTest::keyClick(dlg.Edit, Qt::Key_Return);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.Validations, 2);
        dlg.Accept = true;
        Click(dlg, "btnOk");
    });
    TProbeDialog dlg(Main.get());
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(seen, &dlg);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(dlg.Validations, 3);
    // There are two boxes, one for each refused attempt; the third attempt is accepted and shows
    // none.
    ASSERT_EQ(Boxes->Calls.size(), 2u);
    EXPECT_EQ(Boxes->Calls[0].Text, "Nein.");
    // The message's parent is the dialog itself, and it was still visible when the box came up.
    EXPECT_EQ(Boxes->Calls[0].Parent, &dlg);
    EXPECT_TRUE(Boxes->Calls[0].ParentVisible);
}

// Accept is true in each round, so any validation would have let the dialog close as Accepted.
// Getting Rejected with a count of zero therefore proves that these three exits skip Validate
// entirely.
TEST_F(DialogBase, CancelEscapeAndCloseBoxNeverValidate) {
    enum TWay { Cancel, Escape, CloseBox };
    for (TWay way : {Cancel, Escape, CloseBox}) {
        TModalScript script;
        script.Then([&](QWidget& w) {
            if (way == Cancel) Click(w, "btnCancel");
            if (way == Escape) QTest::keyClick(&w, Qt::Key_Escape);
            if (way == CloseBox) w.close();
        });
        TProbeDialog dlg(Main.get());
        dlg.Accept = true;
        // Streaming the enum prints its number (0, 1 or 2), which tells a failing round apart.
        EXPECT_EQ(dlg.exec(), QDialog::Rejected) << way;
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(dlg.Validations, 0) << way;
    }
    // Boxes is not cleared between rounds, so this checks that none of the three exits raised a
    // box.
    EXPECT_TRUE(Boxes->Calls.empty());
}

// Throw is set only inside the step, after the dialog is built. The test expects the thrown
// EConfigError to become one plain message carrying the exception's text, while the dialog stays
// open until Cancel rejects it.
TEST_F(DialogBase, ValidationErrorIsARefusal) {
    TModalScript script;
    script.Then([&](QWidget& w) {
        auto& dlg = static_cast<TProbeDialog&>(w);
        dlg.Throw = true;
        Click(dlg, "btnOk");
        EXPECT_TRUE(dlg.isVisible());
        Click(dlg, "btnCancel");
    });
    TProbeDialog dlg(Main.get());
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    ASSERT_EQ(Boxes->Calls.size(), 1u);
    EXPECT_EQ(Boxes->Calls[0].Kind, "message");
    EXPECT_EQ(Boxes->Calls[0].Text, "Ungültige Portliste");
}

// Rows stack from the top with fixed gaps. A label is 20 high with an 8 gap above it, and an edit
// is 26 high with a 2 gap above it. Traced: label 18, edit 18+20+2=40, second label 40+26+8=74,
// memo 74+20+2=96.
TEST_F(DialogBase, RowsStackFromTheTopAndTheMemoTakesTheRest) {
    TBaseDialog dlg(Main.get(), "Zeilen", 500, 400);
    QLabel* label = dlg.AddFieldLabel("Name:");
    QLineEdit* edit = dlg.AddFieldEdit("x", 0);
    QLabel* second = dlg.AddFieldLabel("Notiz:");
    QPlainTextEdit* memo = dlg.AddFieldMemo("Zeile");
    dlg.show();
    // The geometry is read only after the events from show() have been processed, so the layout
    // has placed every row.
    QCoreApplication::processEvents();
    EXPECT_EQ(label->height(), 20);
    EXPECT_EQ(edit->height(), 26);
    EXPECT_EQ(label->y(), 10 + 8);                    // body margin, then the label's gap
    EXPECT_EQ(edit->y(), label->y() + 20 + 2);        // the edit's gap
    EXPECT_EQ(second->y(), edit->y() + 26 + 8);
    EXPECT_EQ(memo->y(), second->y() + 20 + 2);
    auto* ok = Find<QPushButton>(dlg, "btnOk");
    QWidget* body = dlg.Body();
    // The memo reaches down to 4 above the end of the body, which ends at the button bar.
    EXPECT_EQ(memo->geometry().bottom() + 1 + 4, body->height());
    // The bottom edge of the body, mapped into dialog coordinates, lies above the top of OK, so
    // the button bar sits below the body.
    EXPECT_LT(body->mapTo(&dlg, QPoint(0, body->height())).y(), ok->mapTo(&dlg, QPoint(0, 0)).y());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo->toPlainText().toStdString(), "Zeile");
}

// The limit is 3 characters. "abcdef" is longer and stays whole. Backspace gives "abcde", and
// typing "xy" adds nothing because 5 is already over 3. After clearing, "xyzw" stops at "xyz".
TEST_F(DialogBase, EditLimitCountsCharacters) {
    TBaseDialog dlg(Main.get(), "Limit", 400, 200);
    // The limit is on typing: a longer text given stays whole, can be
    // shortened, and never grows again.
    QLineEdit* edit = dlg.AddFieldEdit("abcdef", 3);
    EXPECT_EQ(edit->text().toStdString(), "abcdef");
    // Passing false moves the cursor to the end without selecting, so the Backspace below removes
    // only the last letter.
    edit->end(false);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QStringLiteral("xy"));
    EXPECT_EQ(edit->text().toStdString(), "abcde");
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("xyzw"));
    EXPECT_EQ(edit->text().toStdString(), "xyz");
    // Characters beyond the basic plane count once each.
    edit->clear();
    // Each emoji takes two UTF-16 units, so this string is 5 units but 3 characters. It fits
    // exactly, which is why the later "x" is refused.
    edit->insert(QString::fromUtf8("😀ä😀"));
    EXPECT_EQ(edit->text().toStdString(), "😀ä😀");
    edit->insert(QStringLiteral("x"));
    EXPECT_EQ(edit->text().toStdString(), "😀ä😀");
}

// Every dialog field with a length limit, filled with a longer value (as a
// switch or a site file can carry it): OK without touching it gives the value
// back byte for byte; shortened by the user, it cannot grow again (typing
// adds nothing), and what comes back is the user's text, trimmed.
TEST_F(DialogBase, LimitedFieldsGiveBackWhatTheUserDidNotTouch) {
    // Field is the object name of the limited line edit in that dialog, and Limit is its length in
    // characters.
    struct TCase {
        std::string Dialog;
        const char* Field;
        int Limit;
        // Runs the entry point with the given value; returns the value out.
        std::function<std::string(const std::string&)> Run;
    };
    // These VLAN items are used only by the port and group entry points.
    const TVlanItems items = {{1, "DEFAULT-VLAN"}, {10, "Server"}};
    const std::vector<TCase> cases = {
        {"site", "FNameEdit", 80,
         [&](const std::string& given) {
             std::string name = given, notes = "alt";
             EXPECT_TRUE(ExecuteNameDialog(Main.get(), "Standort bearbeiten", name, notes));
             return name;
         }},
        {"stack", "FNameEdit", 80,
         [&](const std::string& given) {
             TStackEdit e;
             e.Name = given;
             EXPECT_TRUE(ExecuteStackDialog(Main.get(), "Stack bearbeiten", e));
             return e.Name;
         }},
        {"VLAN members", "FName", 32,
         [&](const std::string& given) {
             std::string name = given;
             std::vector<TVlanPortItem> ports;
             EXPECT_TRUE(ExecuteVlanMembersDialog(Main.get(), 99, 1, true, name, ports));
             return name;
         }},
        {"VLAN", "FName", 32,
         [&](const std::string& given) {
             int32_t vid = 99;
             std::string name = given;
             EXPECT_TRUE(ExecuteVlanDialog(Main.get(), "VLAN bearbeiten", false, {99}, vid, name));
             return name;
         }},
        {"port", "FName", 255,
         [&](const std::string& given) {
             int32_t untagged = 10;
             TVlanIds tagged;
             std::string name = given;
             EXPECT_TRUE(ExecutePortDialog(Main.get(), "1/1/5", items, untagged, tagged, name, ""));
             return name;
         }},
        {"group", "FNameEdit", 80,
         [&](const std::string& given) {
             TGroupEdit g;
             g.Name = given;
             EXPECT_TRUE(ExecuteGroupDialog(Main.get(), "Portgruppe bearbeiten", items, {}, -1, {}, {}, g));
             return g.Name;
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Dialog);
        // The value is built to Limit+9 characters: a leading blank, the repeated phrase cut so
        // the total reaches Limit+8, then a trailing blank. For Limit 32 that is 41 characters.
        // The phrase itself has no blanks.
        std::string given = " ";
        while (given.size() < static_cast<size_t>(c.Limit) + 8)
            given += "Gebaeude-Nord-Etage-3-Besprechungsraum-";
        given.resize(static_cast<size_t>(c.Limit) + 8);
        given += " ";
        {
            SCOPED_TRACE("untouched");
            TModalScript script;
            script.Then([&](QWidget& dlg) {
                EXPECT_EQ(TextOf(dlg, c.Field), given);
                Click(dlg, "btnOk");
            });
            // With the field untouched, the value comes back exactly as given, blanks and excess
            // length included.
            EXPECT_EQ(c.Run(given), given);
            EXPECT_TRUE(script.Finished());
        }
        {
            SCOPED_TRACE("shortened");
            TModalScript script;
            script.Then([&](QWidget& dlg) {
                QLineEdit* edit = Find<QLineEdit>(dlg, c.Field);
                ASSERT_NE(edit, nullptr);
                edit->setFocus();
                edit->end(false);
                // Two Backspaces remove the trailing blank and the last phrase letter. The typed
                // "xyz" is then refused, because the text is still over the limit.
                QTest::keyClick(edit, Qt::Key_Backspace);
                QTest::keyClick(edit, Qt::Key_Backspace);
                QTest::keyClicks(edit, QStringLiteral("xyz"));
                EXPECT_EQ(TextOf(dlg, c.Field), given.substr(0, given.size() - 2));
                Click(dlg, "btnOk");
            });
            // The returned value is trimmed. This drops the leading blank and leaves the given
            // text minus its first character and its last two: the length is Limit+6.
            EXPECT_EQ(c.Run(given), given.substr(1, given.size() - 3));
            EXPECT_TRUE(script.Finished());
        }
        // Boxes is not cleared per case, so this checks that no dialog raised a box in any case so
        // far.
        EXPECT_TRUE(Boxes->Calls.empty());
    }
}

// The boxes behind the service when no one installed another: the toolkit's.
TEST_F(DialogBase, ToolkitBoxesAreGerman) {
    // With no service installed, the test expects DialogMessages() to fall back on the toolkit's
    // own QMessageBox, which the script then receives as the modal widget.
    SetDialogMessages(nullptr);
    struct TCase {
        const char* Press; // button text, or "" for Escape
        bool Expected;
    };
    // An empty Press means Escape. Escape must give false, like "Nein", which is also the default
    // button.
    for (TCase c : {TCase{"Ja", true}, TCase{"Nein", false}, TCase{"", false}}) {
        TModalScript script;
        script.Then([&](QWidget& w) {
            auto* box = qobject_cast<QMessageBox*>(&w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text().toStdString(), "Wirklich?");
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            std::vector<std::string> texts;
            for (QAbstractButton* b : box->buttons()) texts.push_back(b->text().toStdString());
            // The buttons are sorted because a QMessageBox arranges them by platform layout, and
            // the check should not depend on that order.
            std::sort(texts.begin(), texts.end());
            EXPECT_EQ(texts, (std::vector<std::string>{"Ja", "Nein"}));
            EXPECT_EQ(box->defaultButton()->text().toStdString(), "Nein");
            if (*c.Press == 0) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QString::fromUtf8(c.Press)) Click(b);
        });
        EXPECT_EQ(DialogMessages().Confirm(Main.get(), "Wirklich?"), c.Expected) << c.Press;
        EXPECT_TRUE(script.Finished());
    }

    TModalScript script;
    script.Then([&](QWidget& w) {
        auto* box = qobject_cast<QMessageBox*>(&w);
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons()[0]->text().toStdString(), "OK");
        // Plain-text format shows the markup literally instead of rendering it bold.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->text().toStdString(), "<b>Nein</b>");
        Click(box->buttons()[0]);
    });
    DialogMessages().Message(Main.get(), "<b>Nein</b>");
    EXPECT_TRUE(script.Finished());
}

} // namespace
} // namespace sylvenet
