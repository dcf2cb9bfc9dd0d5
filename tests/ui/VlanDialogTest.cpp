// The new-VLAN dialog's validation and the rule for VLAN names, as tables.
#include "UiTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest/QTest>

namespace sylvenet {
namespace {

// These texts must match the dialog's refusals character for character, because the recorded calls
// are compared with them.
const std::string RangeRefusal = "Die VLAN-ID muss zwischen 1 und 4095 liegen.";
const std::string QuoteRefusal = "Der Name darf keine Anführungszeichen enthalten.";
const std::string UmlautQuestion =
    "Der Name enthält Umlaute/Sonderzeichen. Nicht jede FastIron-Version speichert diese korrekt. Trotzdem "
    "verwenden?";

using VlanDialog = TUiTest;

TEST_F(VlanDialog, ValidationOnOk) {
    struct TCase {
        std::string Id;   // typed into the id field
        std::string Name; // typed into the name field
        bool IsNew;
        std::deque<bool> Answers;  // to the confirmation
        bool Closes;               // OK closed the dialog
        std::vector<std::pair<std::string, std::string>> Boxes; // kind, text
        int32_t VidOut;
        std::string NameOut;
    };
    // A new id that is already in this set is refused as a duplicate.
    const TVlanIds used = {1, 20, 300};
    // Leading zeros are parsed away: "0010" yields 10, and "0300" is still caught as the used 300.
    // "4095" is accepted, so the upper bound is inclusive, and an empty name passes. With IsNew
    // false, the id 20 that is already in use is accepted.
    const std::vector<TCase> cases = {
        {"", "Server", true, {}, false, {{"message", RangeRefusal}}, 0, ""},
        {"0", "Server", true, {}, false, {{"message", RangeRefusal}}, 0, ""},
        {"4096", "Server", true, {}, false, {{"message", RangeRefusal}}, 0, ""},
        {"0010", "Server", true, {}, true, {}, 10, "Server"},
        {"4095", "", true, {}, true, {}, 4095, ""},
        {"20", "Clients", true, {}, false, {{"message", "VLAN 20 existiert bereits."}}, 0, ""},
        {"0300", "x", true, {}, false, {{"message", "VLAN 300 existiert bereits."}}, 0, ""},
        {"20", "Clients", false, {}, true, {}, 20, "Clients"},
        // The range is checked before the name.
        {"5000", "a\"b", true, {}, false, {{"message", RangeRefusal}}, 0, ""},
        {"30", "Test \"A\"", true, {}, false, {{"message", QuoteRefusal}}, 0, ""},
        {"30", "Büro", true, {false}, false, {{"confirm", UmlautQuestion}}, 0, ""},
        {"30", "Büro", true, {true}, true, {{"confirm", UmlautQuestion}}, 30, "Büro"},
        // The rule sees the name as typed, the caller gets it trimmed.
        {"31", "  Lager ", true, {}, true, {}, 31, "Lager"},
        {"32", " Lagerräume ", true, {true}, true, {{"confirm", UmlautQuestion}}, 32, "Lagerräume"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("id '" + c.Id + "', name '" + c.Name + "'");
        // Boxes and its answer queue live for the whole fixture, so each case starts them afresh.
        Boxes->Calls.clear();
        Boxes->ConfirmAnswers = c.Answers;
        // Each case gets a fresh script, so a step left over from an earlier case cannot run on
        // this dialog.
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            Type(dlg, "FId", c.Id);
            Type(dlg, "FName", c.Name);
            Click(dlg, "btnOk");
            // A refused OK leaves the dialog visible, and an accepted one hides it before the step
            // returns.
            EXPECT_EQ(dlg.isVisible(), !c.Closes);
            if (dlg.isVisible()) {
                // A refusal leaves the input as it was.
                EXPECT_EQ(TextOf(dlg, "FId"), c.Id);
                EXPECT_EQ(TextOf(dlg, "FName"), c.Name);
                // Cancel ends exec with false, so vid and name must stay at their starting 0 and
                // "".
                Click(dlg, "btnCancel");
            }
        });
        int32_t vid = 0;
        std::string name;
        // The entry point returns true exactly when OK closed the dialog.
        EXPECT_EQ(ExecuteVlanDialog(Main.get(), "Neues VLAN", c.IsNew, used, vid, name), c.Closes);
        EXPECT_TRUE(script.Finished());
        std::vector<std::pair<std::string, std::string>> boxes;
        for (const auto& call : Boxes->Calls) {
            boxes.emplace_back(call.Kind, call.Text);
            EXPECT_TRUE(call.ParentVisible); // asked over the open dialog
        }
        EXPECT_EQ(boxes, c.Boxes);
        EXPECT_EQ(vid, c.VidOut);
        EXPECT_EQ(name, c.NameOut);
    }
}

// Only digits are kept and at most four of them: "1a2-3 45" becomes "1234". The name field keeps
// the first 32 of 40 characters.
TEST_F(VlanDialog, IdFieldTakesFourDigitsOnly) {
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Neues VLAN");
        EXPECT_EQ(TextOf(dlg, "FId"), ""); // the caller passes 0
        Type(dlg, "FId", "1a2-3 45");
        EXPECT_EQ(TextOf(dlg, "FId"), "1234");
        Type(dlg, "FName", std::string(40, 'v'));
        EXPECT_EQ(TextOf(dlg, "FName"), std::string(32, 'v'));
        EXPECT_EQ(Find<QLabel>(dlg, "lblHint")->text().toStdString(),
                  "Die Änderung wird vorgemerkt und mit \"Vorschau\" / \"Anwenden\" übertragen.");
        Click(dlg, "btnOk");
    });
    int32_t vid = 0;
    std::string name;
    EXPECT_TRUE(ExecuteVlanDialog(Main.get(), "Neues VLAN", true, {}, vid, name));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(vid, 1234);
    EXPECT_EQ(name, std::string(32, 'v'));
}

TEST_F(VlanDialog, CancelAfterARefusalKeepsTheCallersValues) {
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        Type(dlg, "FId", "20");
        Click(dlg, "btnOk");
        // Escape rejects the dialog just as Cancel does, so the caller's starting values come back
        // untouched.
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    int32_t vid = 0;
    std::string name = "vorher";
    EXPECT_FALSE(ExecuteVlanDialog(Main.get(), "Neues VLAN", true, {20}, vid, name));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(vid, 0);
    EXPECT_EQ(name, "vorher");
    // The duplicate id produces exactly one refusal and no further box.
    ASSERT_EQ(Boxes->Calls.size(), 1u);
    EXPECT_EQ(Boxes->Calls[0].Text, "VLAN 20 existiert bereits.");
}

// ------------------------------------------------------------- VLAN names

using VlanName = TUiTest;

// CheckVlanName is called directly, with no dialog, so no script is needed, and each box it opens
// must name Main as its parent.
TEST_F(VlanName, Rule) {
    struct TCase {
        std::string Name;
        std::deque<bool> Answers;
        bool Expected;
        std::vector<std::string> Kinds; // boxes shown, in order
        std::string Text;               // text of the one box, when there is one
    };
    // Character 126 is the last one that passes silently; DEL and anything above it ask. The quote
    // check comes before the question, so a name with both is refused without asking. With no
    // answer queued, the question counts as No.
    const std::vector<TCase> cases = {
        {"", {}, true, {}, ""},
        {"Server-1 (Rack_2)", {}, true, {}, ""},
        {"~", {}, true, {}, ""},                        // 126: plain ASCII
        {std::string("\t\x01 x", 4), {}, true, {}, ""}, // control characters pass
        {"a\"b", {}, false, {"message"}, QuoteRefusal},
        {"\"Büro\"", {true}, false, {"message"}, QuoteRefusal}, // the quote wins, no question
        {"Büro", {true}, true, {"confirm"}, UmlautQuestion},
        {"Büro", {false}, false, {"confirm"}, UmlautQuestion},
        {"Büro", {}, false, {"confirm"}, UmlautQuestion},
        {"x\x7f", {true}, true, {"confirm"}, UmlautQuestion}, // DEL asks too
        {"x\x7f", {false}, false, {"confirm"}, UmlautQuestion},
        {"„Lager“", {false}, false, {"confirm"}, UmlautQuestion}, // typographic quotes are no double quote
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("name '" + c.Name + "'");
        Boxes->Calls.clear();
        Boxes->ConfirmAnswers = c.Answers;
        EXPECT_EQ(CheckVlanName(Main.get(), c.Name), c.Expected);
        std::vector<std::string> kinds;
        for (const auto& call : Boxes->Calls) kinds.push_back(call.Kind);
        EXPECT_EQ(kinds, c.Kinds);
        // The text is checked only when exactly one box appeared; every case in the table expects
        // zero or one.
        if (Boxes->Calls.size() == 1) {
            EXPECT_EQ(Boxes->Calls[0].Text, c.Text);
            EXPECT_EQ(Boxes->Calls[0].Parent, Main.get());
        }
    }
}

} // namespace
} // namespace sylvenet
