// The name dialog, the stack dialog, the group-assignment dialog and the text
// view, driven as real modal dialogs.
#include "UiTestSupport.h"

#include "engine/Text.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QtTest/QTest>

namespace sylvenet {
namespace {

// The four refusal texts are compared verbatim against what the scripted message boxes recorded,
// so any change to the dialogs' wording must be made here too.
const std::string NameRefusal = "Bitte einen Namen eingeben.";
const std::string PortRefusal = "Der SSH-Port muss zwischen 1 und 65535 liegen.";
const std::string NoPorts = "Bitte Ports angeben, z.B. 1/1/5 oder 1/1/1-24, 2/1/1-24.";
const std::string NoGroup = "Bitte eine Gruppe wählen oder einen Namen für eine neue Gruppe eingeben.";

using SiteDialogs = TUiTest;

// Flattens the recorded message-box calls into (kind, text) pairs, in call order, so a whole
// sequence is compared with one EXPECT_EQ and printed readably on failure.
std::vector<std::pair<std::string, std::string>> BoxesOf(const TScriptedMessages& boxes) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& c : boxes.Calls)
        out.emplace_back(c.Kind, c.Text);
    return out;
}

// Sets the notes field's content directly rather than typing it, so line breaks and leading or
// trailing blanks reach the dialog exactly. When the field is missing, the ASSERT returns from
// this helper only, not from the calling test.
void SetMemo(QWidget& dlg, const std::string& text) {
    auto* memo = Find<QPlainTextEdit>(dlg, "FMemo");
    ASSERT_NE(memo, nullptr);
    memo->setPlainText(QString::fromStdString(text));
}

TEST_F(SiteDialogs, NameDialogShowsValuesAndReturnsThemOnOk) {
    struct TCase {
        std::string Typed;
        std::string Notes;
        bool Closes;
        std::string NameOut;
    };
    // Blank and whitespace-only names are refused with one message and the dialog stays open.
    // Otherwise the name comes back trimmed, so "  Zentrale Nord " gives "Zentrale Nord", while
    // the notes come back exactly as entered.
    const std::vector<TCase> cases = {
        {"", "x", false, "alt"},
        {"   ", "x", false, "alt"},
        {"  Zentrale Nord ", "  Hof 3\n\n  Tel. 12  \n", true, "Zentrale Nord"},
        {"Bäckerei Süd", "", true, "Bäckerei Süd"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("name '" + c.Typed + "'");
        // Cleared for each case, so a refusal recorded by an earlier case cannot satisfy or spoil
        // this case's comparison.
        Boxes->Calls.clear();
        TModalScript script;
        // The step is queued before the call because ExecuteNameDialog does not return while its
        // modal dialog is open. The script acts on the dialog from inside that modal loop and must
        // close it, or the call would never return.
        script.Then([&](QWidget& dlg) {
            EXPECT_EQ(dlg.windowTitle().toStdString(), "Standort bearbeiten");
            EXPECT_EQ(dlg.objectName().toStdString(), "TNameDialog");
            EXPECT_EQ(TextOf(dlg, "FNameEdit"), "alt");
            EXPECT_EQ(Find<QPlainTextEdit>(dlg, "FMemo")->toPlainText().toStdString(), "alte Notiz");
            EXPECT_EQ(Find<QLabel>(dlg, "lblField1")->text().toStdString(), "Name des Standorts:");
            EXPECT_EQ(Find<QLabel>(dlg, "lblField2")->text().toStdString(),
                      "Notizen (Adresse, Ansprechpartner, Hinweise):");
            Type(dlg, "FNameEdit", c.Typed);
            SetMemo(dlg, c.Notes);
            Click(dlg, "btnOk");
            // After OK the dialog is hidden only when the input was accepted; a refused input
            // leaves it visible.
            EXPECT_EQ(dlg.isVisible(), !c.Closes);
            if (dlg.isVisible()) {
                EXPECT_EQ(TextOf(dlg, "FNameEdit"), c.Typed); // the input stays
                // After a refusal, Cancel ends the modal loop, and the outputs must then still
                // hold their starting values.
                Click(dlg, "btnCancel");
            }
        });
        // These starting values differ from every typed name, so they show whether the call wrote
        // its outputs: after a refusal and Cancel they must stay "alt" and "alte Notiz".
        std::string name = "alt", notes = "alte Notiz";
        EXPECT_EQ(ExecuteNameDialog(Main.get(), "Standort bearbeiten", name, notes), c.Closes);
        // Finished confirms the scripted step actually ran, so the expectations inside it were not
        // silently skipped.
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(name, c.NameOut);
        EXPECT_EQ(notes, c.Closes ? c.Notes : "alte Notiz"); // line breaks and blanks kept
        const std::vector<std::pair<std::string, std::string>> expected =
            c.Closes ? std::vector<std::pair<std::string, std::string>>{}
                     : std::vector<std::pair<std::string, std::string>>{{"message", NameRefusal}};
        EXPECT_EQ(BoxesOf(*Boxes), expected);
    }
}

TEST_F(SiteDialogs, NameDialogLimitsTheNameTo80Characters) {
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        // 85 characters, some of them outside the basic plane: 80 remain.
        std::string typed;
        // Alternates a four-byte UTF-8 sequence with the two-byte "ä" to build 85 characters. A
        // limit counted in bytes or in UTF-16 units would not leave exactly 80 characters here.
        for (int i = 0; i < 85; ++i)
            typed += i % 2 == 0 ? "\xF0\x9F\x98\x80" : "ä";
        Type(dlg, "FNameEdit", typed);
        EXPECT_EQ(Utf8Length(TextOf(dlg, "FNameEdit")), 80u);
        Click(dlg, "btnOk");
    });
    std::string name, notes;
    EXPECT_TRUE(ExecuteNameDialog(Main.get(), "Neuer Standort", name, notes));
    // The returned name keeps the 80 characters left in the field.
    EXPECT_EQ(Utf8Length(name), 80u);
}

TEST_F(SiteDialogs, NameDialogCancelAndCloseBoxChangeNothing) {
    // Three ways of leaving without OK: the Cancel button, the window's close request and the
    // Escape key. Each must make the call return false.
    for (const char* how : {"cancel", "close", "escape"}) {
        SCOPED_TRACE(how);
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            Type(dlg, "FNameEdit", "Neu");
            SetMemo(dlg, "neu");
            if (std::string(how) == "cancel")
                Click(dlg, "btnCancel");
            else if (std::string(how) == "close")
                dlg.close();
            else
                QTest::keyClick(&dlg, Qt::Key_Escape);
        });
        std::string name = "alt", notes = "n";
        EXPECT_FALSE(ExecuteNameDialog(Main.get(), "Neuer Standort", name, notes));
        EXPECT_TRUE(script.Finished());
        // Both outputs keep their starting values although other text was typed, so the outputs
        // are written only on OK.
        EXPECT_EQ(name, "alt");
        EXPECT_EQ(notes, "n");
    }
}

// A filled record whose values differ from what the validation cases type, so a refused or
// cancelled dialog shows itself by the record still holding these values.
TStackEdit SampleEdit() {
    TStackEdit e;
    e.Name = "Keller";
    e.Host = "10.0.0.1";
    e.User = "super";
    e.HostKey = "SHA256:abc";
    e.Notes = "Schrank 2";
    e.EnablePassword = "geheim";
    e.SshPort = 22;
    return e;
}

TEST_F(SiteDialogs, StackDialogShowsTheRecordInItsRows) {
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(dlg.objectName().toStdString(), "TStackDialog");
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Stack bearbeiten");
        EXPECT_EQ(TextOf(dlg, "FNameEdit"), "Keller");
        EXPECT_EQ(TextOf(dlg, "FHost"), "10.0.0.1");
        EXPECT_EQ(TextOf(dlg, "FPort"), "22");
        EXPECT_EQ(TextOf(dlg, "FUser"), "super");
        EXPECT_EQ(TextOf(dlg, "FHostKey"), "SHA256:abc");
        EXPECT_EQ(Find<QLineEdit>(dlg, "FHostKey")->placeholderText().toStdString(),
                  "SHA256:...  (leer = beim nächsten Verbinden neu bestätigen)");
        EXPECT_EQ(TextOf(dlg, "FEnablePassword"), "geheim");
        // The enable password is masked.
        EXPECT_EQ(Find<QLineEdit>(dlg, "FEnablePassword")->echoMode(), QLineEdit::Password);
        // With the Password echo mode the field displays a mask, which must differ from the stored
        // password, while TextOf still reads the real text.
        EXPECT_NE(Find<QLineEdit>(dlg, "FEnablePassword")->displayText().toStdString(), "geheim");
        EXPECT_EQ(Find<QPlainTextEdit>(dlg, "FMemo")->toPlainText().toStdString(), "Schrank 2");
        EXPECT_EQ(Find<QLabel>(dlg, "lblPasswordHint")->text().toStdString(),
                  "Passwörter werden nur lokal gespeichert und nicht mit dem Standort weitergegeben.");
        const std::vector<std::string> labels = {
            "Name (z.B. \"Hauptgebäude Keller\"):",
            "IP-Adresse / Hostname (Active Controller):",
            "SSH-Port:",
            "Benutzer:",
            "Hostkey (Fingerprint, wird beim ersten Verbinden nach Rückfrage übernommen):",
            "Enable-Passwort (optional, leer = Login-Passwort):",
            "Notizen:"};
        // The labels are named lblField1 to lblField7 in display order, so index i maps to
        // lblField(i+1).
        for (size_t i = 0; i < labels.size(); ++i) {
            const std::string name = "lblField" + std::to_string(i + 1);
            EXPECT_EQ(Find<QLabel>(dlg, name.c_str())->text().toStdString(), labels[i]);
        }
        // The port takes digits only, five at most.
        Type(dlg, "FPort", "12a-3456789");
        EXPECT_EQ(TextOf(dlg, "FPort"), "12345");
        Click(dlg, "btnCancel");
    });
    TStackEdit e = SampleEdit();
    // Cancel must leave the record as given, including the port that the typed "12345" would have
    // changed.
    EXPECT_FALSE(ExecuteStackDialog(Main.get(), "Stack bearbeiten", e));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(e.SshPort, 22);
}

TEST_F(SiteDialogs, StackDialogValidatesAndReturnsTrimmedValues) {
    struct TCase {
        std::string Name, Host, Port, User, HostKey, Enable;
        bool Closes;
        std::string Refusal; // empty: none
    };
    // Ports outside 1 to 65535 and an empty port are refused with the port message. "99999" passes
    // the five-digit filter but not the range check, and leading zeros are accepted, so "00022"
    // reads as 22.
    const std::vector<TCase> cases = {
        {"Keller", "h", "0", "u", "", "", false, PortRefusal},
        {"Keller", "h", "65536", "u", "", "", false, PortRefusal},
        {"Keller", "h", "", "u", "", "", false, PortRefusal},
        {"Keller", "h", "99999", "u", "", "", false, PortRefusal},
        // The name is checked before the port.
        {"  ", "h", "0", "u", "", "", false, NameRefusal},
        {"Keller", "h", "00022", "u", "", "", true, ""},
        {"Keller", "h", "65535", "u", "", "", true, ""},
        {"Keller", "h", "1", "u", "", "", true, ""},
        {" Keller ", "  10.1.1.1 ", "2222", " admin ", " SHA256:x ", " pw ", true, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("port '" + c.Port + "', name '" + c.Name + "'");
        Boxes->Calls.clear();
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            Type(dlg, "FNameEdit", c.Name);
            Type(dlg, "FHost", c.Host);
            Type(dlg, "FPort", c.Port);
            Type(dlg, "FUser", c.User);
            Type(dlg, "FHostKey", c.HostKey);
            Type(dlg, "FEnablePassword", c.Enable);
            SetMemo(dlg, " Zeile 1\nZeile 2 ");
            Click(dlg, "btnOk");
            // After OK the dialog stays visible only for refused input.
            EXPECT_EQ(dlg.isVisible(), !c.Closes);
            if (dlg.isVisible()) {
                // A refusal leaves the typed port in the field so it can be corrected.
                EXPECT_EQ(TextOf(dlg, "FPort"), c.Port);
                Click(dlg, "btnCancel");
            }
        });
        TStackEdit e = SampleEdit();
        EXPECT_EQ(ExecuteStackDialog(Main.get(), "Neuer Stack", e), c.Closes);
        EXPECT_TRUE(script.Finished());
        // Either no message box at all, or exactly one of kind "message" with the expected text.
        if (c.Refusal.empty())
            EXPECT_TRUE(Boxes->Calls.empty());
        else
            EXPECT_EQ(BoxesOf(*Boxes), (std::vector<std::pair<std::string, std::string>>{{"message", c.Refusal}}));
        // A refused and then cancelled dialog must not write to the record; the name, port and
        // enable password are checked.
        if (!c.Closes) {
            EXPECT_EQ(e.Name, "Keller");
            EXPECT_EQ(e.SshPort, 22);
            EXPECT_EQ(e.EnablePassword, "geheim");
            continue;
        }
        EXPECT_EQ(e.Name, Trim(c.Name));
        EXPECT_EQ(e.Host, Trim(c.Host));
        // std::stoi is reached only for accepted cases, whose ports are never empty, so it has a
        // number to read; "00022" gives 22.
        EXPECT_EQ(e.SshPort, std::stoi(c.Port));
        EXPECT_EQ(e.User, Trim(c.User));
        EXPECT_EQ(e.HostKey, Trim(c.HostKey));
        EXPECT_EQ(e.EnablePassword, c.Enable); // exactly as typed, blanks kept
        // The notes come back as entered too, with the line break and the outer blanks.
        EXPECT_EQ(e.Notes, " Zeile 1\nZeile 2 ");
    }
}

TEST_F(SiteDialogs, AssignDialogValidationAndResults) {
    struct TCase {
        std::string Spec;
        int Select; // list line to select; -2: leave the preselection; -3: select none
        std::string NewName;
        bool Closes;
        std::string Refusal;
        int GroupOut;
        std::string NewOut;
    };
    const std::vector<TCase> cases = {
        {"", -2, "", false, NoPorts, -1, ""},
        {"   ", -2, "", false, NoPorts, -1, ""},
        {"1/1/x", -2, "", false, "", -1, ""}, // the parser's own message
        {"1/1/5", -3, "", false, NoGroup, -1, ""},
        {"1/1/5", -3, "  ", false, NoGroup, -1, ""},
        {" 1/1/1-24, 2/1/1-24 ", 2, "", true, "", 1, ""},
        {"1/1/5", 0, "", true, "", -1, ""},
        // A new-group name wins over the list, whatever line is selected.
        {"1/1/5", 2, "  Drucker ", true, "", -1, "Drucker"},
        {"1/1/5", -3, "Drucker", true, "", -1, "Drucker"},
        {"1/1/5", -2, "", true, "", 0, ""},
    };
    const std::vector<std::string> groups = {"Kameras", "Telefone"};
    for (const TCase& c : cases) {
        SCOPED_TRACE("spec '" + c.Spec + "', line " + std::to_string(c.Select) + ", new '" + c.NewName + "'");
        Boxes->Calls.clear();
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            auto* list = Find<QListWidget>(dlg, "FList");
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->currentRow(), 1); // CurrentIndex 0: the first group
            Type(dlg, "FSpec", c.Spec);
            Type(dlg, "FNew", c.NewName);
            // Select values -2 and -3 skip this step. For -3, both the selection and the current
            // row are then removed, so no line counts as chosen.
            if (c.Select >= 0) list->setCurrentRow(c.Select);
            if (c.Select == -3) {
                list->clearSelection();
                list->setCurrentRow(-1);
            }
            Click(dlg, "btnOk");
            EXPECT_EQ(dlg.isVisible(), !c.Closes);
            if (dlg.isVisible()) {
                // After a refusal the spec stays in the field as typed.
                EXPECT_EQ(TextOf(dlg, "FSpec"), c.Spec);
                Click(dlg, "btnCancel");
            }
        });
        std::string spec = "1/1/1";
        // No case expects these starting values back, so every case shows that the call overwrote
        // groupIndex and newName. On a refusal too they come back as -1 and empty.
        int groupIndex = 7;
        std::string newName = "x";
        EXPECT_EQ(ExecuteAssignDialog(Main.get(), groups, 0, spec, groupIndex, newName), c.Closes);
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(groupIndex, c.GroupOut);
        EXPECT_EQ(newName, c.NewOut);
        // An accepted spec comes back trimmed; a refusal leaves the caller's spec alone.
        EXPECT_EQ(spec, c.Closes ? Trim(c.Spec) : "1/1/1");
        if (c.Closes) {
            EXPECT_TRUE(Boxes->Calls.empty());
        } else {
            ASSERT_EQ(Boxes->Calls.size(), 1u);
            // A case without its own refusal text expects the parser's message. Only its
            // containing the offending spec is checked, and the full text is printed on failure.
            if (!c.Refusal.empty())
                EXPECT_EQ(Boxes->Calls[0].Text, c.Refusal);
            else
                EXPECT_NE(Boxes->Calls[0].Text.find("1/1/x"), std::string::npos) << Boxes->Calls[0].Text;
        }
    }
}

TEST_F(SiteDialogs, AssignDialogLinesAndPreselection) {
    struct TCase {
        int Current;
        int Row;
    };
    for (const TCase c : {TCase{-1, 0}, TCase{1, 2}, TCase{5, -1}}) {
        SCOPED_TRACE(c.Current);
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            EXPECT_EQ(dlg.windowTitle().toStdString(), "Portgruppe zuordnen");
            auto* list = Find<QListWidget>(dlg, "FList");
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->count(), 3);
            EXPECT_EQ(list->item(0)->text().toStdString(), "(keine Gruppe – Ports einzeln verwalten)");
            // Group names appear literally, markup included, so the list does not render them as
            // rich text.
            EXPECT_EQ(list->item(1)->text().toStdString(), "<b>A</b>");
            EXPECT_EQ(list->item(2)->text().toStdString(), "B");
            EXPECT_EQ(list->currentRow(), c.Row);
            EXPECT_EQ(Find<QLabel>(dlg, "lblNew")->text().toStdString(), "Oder neue Gruppe anlegen (Name):");
            EXPECT_EQ(Find<QLabel>(dlg, "lblHint")->text().toStdString(),
                      "Sind die VLANs der Gruppe festgelegt, erhalten die Ports beim nächsten Anwenden genau "
                      "diese VLANs (Vorrang vor Einzeländerungen). „Keine Gruppe“: die Ports behalten ihre "
                      "VLANs auf dem Switch.");
            EXPECT_EQ(TextOf(dlg, "FSpec"), "1/1/3");
            // The list lies above the new-group name.
            auto* edit = Find<QLineEdit>(dlg, "FNew");
            // Compares the top edges in dialog coordinates; mapTo converts each widget's origin
            // through its parents.
            EXPECT_LT(list->mapTo(&dlg, QPoint(0, 0)).y(), edit->mapTo(&dlg, QPoint(0, 0)).y());
            Click(dlg, "btnCancel");
        });
        std::string spec = "1/1/3";
        int groupIndex = 4;
        std::string newName = "alt";
        EXPECT_FALSE(ExecuteAssignDialog(Main.get(), {"<b>A</b>", "B"}, c.Current, spec, groupIndex, newName));
        EXPECT_TRUE(script.Finished());
        // Cancel: the outputs hold their reset values, the spec is untouched.
        EXPECT_EQ(groupIndex, -1);
        EXPECT_EQ(newName, "");
        EXPECT_EQ(spec, "1/1/3");
    }
}

TEST_F(SiteDialogs, TextViewIsReadOnlyFixedWidthAndUnwrapped) {
    // A 400-character line, far wider than the view, so an unwrapped view must get a horizontal
    // scroll range.
    const std::string longLine(400, 'x');
    const std::string text = "MAC  1/1/5\n" + longLine + "\nEnde";
    // "btnOk" and "btnCancel" are passed straight to Click as button names; "close" uses the
    // window's close request instead.
    for (const char* how : {"btnOk", "btnCancel", "close"}) {
        SCOPED_TRACE(how);
        // ShowTextView returns nothing, so this flag is the only proof that the dialog was shown
        // at all.
        bool sawDialog = false;
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            sawDialog = true;
            EXPECT_EQ(dlg.objectName().toStdString(), "TextView");
            EXPECT_EQ(dlg.windowTitle().toStdString(), "Geräte an 1/1/5");
            // The label's text is expected with its markup exactly as passed in.
            EXPECT_EQ(Find<QLabel>(dlg, "lblField1")->text().toStdString(), "<i>Port</i> 1/1/5:");
            auto* memo = Find<QPlainTextEdit>(dlg, "FMemo");
            ASSERT_NE(memo, nullptr);
            EXPECT_EQ(memo->toPlainText().toStdString(), text);
            EXPECT_TRUE(memo->isReadOnly());
            EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
            EXPECT_EQ(memo->font().pixelSize(), 12);
            ExpectEqualAdvances(memo->font());
            // A long line is not wrapped: it needs the horizontal scroll bar.
            EXPECT_GT(memo->horizontalScrollBar()->maximum(), 0);
            // Three blocks, one for each line of the text, so the long line is neither split nor
            // joined.
            EXPECT_EQ(memo->document()->blockCount(), 3);
            // Typing changes nothing.
            memo->setFocus();
            // Inserting characters, Delete and Backspace would each change an editable text; the
            // content must stay identical.
            QTest::keyClicks(memo, "abc");
            QTest::keyClick(memo, Qt::Key_Delete);
            QTest::keyClick(memo, Qt::Key_Backspace);
            EXPECT_EQ(memo->toPlainText().toStdString(), text);
            if (std::string(how) == "close")
                dlg.close();
            else
                Click(dlg, how);
        });
        ShowTextView(Main.get(), "Geräte an 1/1/5", "<i>Port</i> 1/1/5:", text);
        EXPECT_TRUE(sawDialog);
        EXPECT_TRUE(script.Finished());
        // Showing text raises no message box, whichever way the view is closed.
        EXPECT_TRUE(Boxes->Calls.empty());
    }
}

} // namespace
} // namespace sylvenet
