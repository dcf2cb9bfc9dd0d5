// The group dialog, driven through its entry point as the group commands call
// it: VLAN choice, member list with its order and ticks, adding typed ports,
// validation and what OK hands back.
#include "UiTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>

namespace sylvenet {
namespace {

// In the untagged combo, entry 0 is the "not fixed" line, so the VLANs sit one entry later than in
// Items: entry 2 is VLAN 10 and entry 3 is VLAN 20.
const TVlanItems Items = {{1, "DEFAULT-VLAN"}, {10, "Server"}, {20, "Clients"}, {30, "VoIP"}};
// In the captions, stack index 0 shows as "Core" and index 1 as "Etage 2".
const std::vector<std::string> Stacks = {"Core", "Etage 2"};

TPortKey P(const char* text) { return ParsePort(text); }

// Joins each member line's tick state and caption into one string, so that order, ticks and text
// can be compared in a single expectation.
std::vector<std::string> MemberCaptions(const QWidget& dlg) {
    std::vector<std::string> out;
    auto* list = Find<QListWidget>(*Find<TCheckList>(dlg, "FMembers"), "FList");
    for (int i = 0; i < list->count(); ++i)
        out.push_back((list->item(i)->checkState() == Qt::Checked ? "[x] " : "[ ] ") +
                      list->item(i)->text().toStdString());
    return out;
}

void SetTick(const QWidget& dlg, const char* list, int line, bool value) {
    Find<TCheckList>(dlg, list)->SetChecked(line, value);
}

using GroupDialog = TUiTest;

// Unlike the port dialog, an untagged VLAN that is not offered comes back as 0 rather than being
// kept. The untagged VLAN is also removed from the tagged result: 20 with tags {10, 20} gives back
// {10}.
TEST_F(GroupDialog, UntaggedChoiceGovernsTheTaggedList) {
    struct TCase {
        const char* Name;
        int32_t Untagged;
        TVlanIds Tagged;
        int Choose; // combo entry picked by the user; -1 none
        int Shown;
        bool TaggedEnabled;
        int32_t UntaggedOut;
        TVlanIds TaggedOut;
    };
    const std::vector<TCase> cases = {
        // Not fixed: the tagged list is greyed and OK hands back no tags even
        // though the group came with some.
        {"not fixed", 0, {10, 20}, -1, 0, false, 0, {}},
        // A VLAN that is not offered leaves the first entry chosen.
        {"untagged not offered", 77, {10}, -1, 0, false, 0, {}},
        {"untagged 20, tagged 10 and 20", 20, {10, 20}, -1, 3, true, 20, {10}},
        // Choosing 10 unticks and disables its own tagged line.
        {"choose 10", 0, {10, 30}, 2, 0, true, 10, {30}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            auto* combo = Find<QComboBox>(dlg, "FUntagged");
            EXPECT_EQ(combo->itemText(0).toStdString(), "(nicht festgelegt – Ports bleiben unverändert)");
            EXPECT_EQ(combo->currentIndex(), c.Shown);
            if (c.Choose >= 0) combo->setCurrentIndex(c.Choose);
            EXPECT_EQ(Find<TVlanCheckList>(dlg, "FTagged")->isEnabled(), c.TaggedEnabled);
            Type(dlg, "FNameEdit", "Kameras");
            Click(dlg, "btnOk");
        });
        TGroupEdit g;
        g.Untagged = c.Untagged;
        g.Tagged = c.Tagged;
        // The argument 0 is the stack preselected in FStackCombo, as the adding test shows when it
        // passes 1.
        ASSERT_TRUE(ExecuteGroupDialog(Main.get(), "Neue Portgruppe", Items, Stacks, 0, {}, {}, g));
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(g.Untagged, c.UntaggedOut);
        EXPECT_EQ(g.Tagged, c.TaggedOut);
    }
    EXPECT_TRUE(Boxes->Calls.empty());
}

// The members are given out of order. The test expects them sorted by stack and then by port, with
// numeric port order (1/1/9 before 1/1/10, and lag1 after the numbered ports). The describe
// callback is asked once for each member, and a non-empty answer is appended to the caption.
TEST_F(GroupDialog, MembersSortedTickedAndDescribed) {
    TGroupEdit g;
    g.Name = "Kameras";
    g.Members = {{1, P("1/1/2")}, {0, P("lag1")}, {0, P("1/1/10")}, {0, P("1/1/9")}};
    std::vector<std::pair<int32_t, TPortKey>> asked;
    TDescribePort describe = [&](int32_t stack, TPortKey port) {
        asked.emplace_back(stack, port);
        return port == P("1/1/9") ? std::string("„Kamera Hof“") : std::string();
    };
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(MemberCaptions(dlg), (std::vector<std::string>{"[x] Core   1/1/9   „Kamera Hof“",
                                                                 "[x] Core   1/1/10", "[x] Core   lag1",
                                                                 "[x] Etage 2   1/1/2"}));
        // Unticked members are not members any more.
        SetTick(dlg, "FMembers", 1, false);
        Click(dlg, "btnOk");
    });
    ASSERT_TRUE(ExecuteGroupDialog(Main.get(), "Portgruppe bearbeiten", Items, Stacks, 1, {}, describe, g));
    EXPECT_TRUE(script.Finished());
    // OK returns the ticked lines in the displayed order. The unticked 1/1/10 is dropped.
    EXPECT_EQ(g.Members, (std::vector<TGroupMemberItem>{{0, P("1/1/9")}, {0, P("lag1")}, {1, P("1/1/2")}}));
    EXPECT_EQ(asked.size(), 4u);
}

// The stack combo opens on 1 as passed and is switched to Core, so typed ports land on stack 0.
// "1/1/1-3, 1/1/3" expands to 1, 2 and 3, and the repeated 3 appears only once. The retyped 1/1/2
// is ticked again, while 1/1/7 stays unticked and is left out at OK.
TEST_F(GroupDialog, AddingTypedPortsKeepsTicksAndTicksRetypedOnes) {
    TGroupEdit g;
    g.Name = "Drucker";
    g.Members = {{0, P("1/1/2")}, {0, P("1/1/7")}};
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(Find<QComboBox>(dlg, "FStackCombo")->currentIndex(), 1);
        Find<QComboBox>(dlg, "FStackCombo")->setCurrentIndex(0);
        SetTick(dlg, "FMembers", 0, false); // 1/1/2
        SetTick(dlg, "FMembers", 1, false); // 1/1/7
        Type(dlg, "FSpec", "1/1/1-3, 1/1/3");
        Click(dlg, "btnAdd");
        EXPECT_EQ(TextOf(dlg, "FSpec"), "");
        EXPECT_EQ(MemberCaptions(dlg), (std::vector<std::string>{"[x] Core   1/1/1", "[x] Core   1/1/2",
                                                                 "[x] Core   1/1/3", "[ ] Core   1/1/7"}));
        // Typed on the other stack at OK: added before the dialog closes.
        Find<QComboBox>(dlg, "FStackCombo")->setCurrentIndex(1);
        Type(dlg, "FSpec", "2/1/4");
        // OK with FSpec still filled adds 2/1/4 on stack 1 before the result is built.
        Click(dlg, "btnOk");
    });
    ASSERT_TRUE(ExecuteGroupDialog(Main.get(), "Portgruppe bearbeiten", Items, Stacks, 1, {}, {}, g));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(g.Members, (std::vector<TGroupMemberItem>{
                             {0, P("1/1/1")}, {0, P("1/1/2")}, {0, P("1/1/3")}, {1, P("2/1/4")}}));
    EXPECT_TRUE(Boxes->Calls.empty());
}

// Each refusal keeps the dialog with its typed name and its one-member list. After Cancel the call
// returns false, g keeps "Alt", and exactly one box has appeared.
TEST_F(GroupDialog, RefusalsKeepTheDialogOpen) {
    struct TCase {
        const char* Name;
        std::string TypedName;
        std::string Spec;
        bool UseAdd; // the refusal comes from "Hinzufügen", not OK
        std::string Message;
    };
    // The existing names include "Drucker " with a trailing blank. " drucker " clashes with it
    // after trimming and ignoring case. The message quotes the typed name in its trimmed form.
    const std::vector<TCase> cases = {
        {"empty name", "  ", "", false, "Bitte einen Namen für die Gruppe eingeben."},
        {"used name, other case and blanks", " drucker ", "", false,
         "Eine Gruppe \"drucker\" gibt es an diesem Standort bereits."},
        {"malformed ports at OK", "Neu", "1/1/x", false, "Ungültiger Port: \"1/1/x\" (erwartet z.B. 1/1/5 oder lag1)"},
        {"add with no ports", "Neu", "   ", true, "Bitte Ports angeben, z.B. 1/1/1-24, 2/1/5."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Cleared in every case, because each case expects exactly one box of its own.
        Boxes->Calls.clear();
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            Type(dlg, "FNameEdit", c.TypedName);
            Type(dlg, "FSpec", c.Spec);
            Click(dlg, c.UseAdd ? "btnAdd" : "btnOk");
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(TextOf(dlg, "FNameEdit"), c.TypedName);
            EXPECT_EQ(MemberCaptions(dlg), std::vector<std::string>{"[x] Core   1/1/2"});
            Click(dlg, "btnCancel");
        });
        TGroupEdit g;
        g.Name = "Alt";
        g.Members = {{0, P("1/1/2")}};
        EXPECT_FALSE(ExecuteGroupDialog(Main.get(), "Neue Portgruppe", Items, Stacks, 0, {"Drucker ", "Kameras"},
                                        {}, g));
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(g.Name, "Alt");
        ASSERT_EQ(Boxes->Calls.size(), 1u);
        EXPECT_EQ(Boxes->Calls[0].Text, c.Message);
    }
}

// The name is shown as plain text, not markup. Typing 100 characters is cut at the limit of 80. At
// OK both the name and the notes are trimmed. Passing no stacks and -1 still accepts and leaves
// Members empty.
TEST_F(GroupDialog, NameAndNoteTrimmedAndPlainText) {
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(TextOf(dlg, "FNameEdit"), "<b>Alt</b>");
        EXPECT_EQ(Find<QLabel>(dlg, "lblHint")->textFormat(), Qt::PlainText);
        Type(dlg, "FNameEdit", std::string(100, 'n'));
        EXPECT_EQ(TextOf(dlg, "FNameEdit").size(), 80u);
        Type(dlg, "FNameEdit", "  Kameras Hof ");
        Type(dlg, "FNotes", " Halle 3 ");
        Click(dlg, "btnOk");
    });
    TGroupEdit g;
    g.Name = "<b>Alt</b>";
    ASSERT_TRUE(ExecuteGroupDialog(Main.get(), "Neue Portgruppe", Items, {}, -1, {}, {}, g));
    EXPECT_EQ(g.Name, "Kameras Hof");
    EXPECT_EQ(g.Notes, "Halle 3");
    EXPECT_TRUE(g.Members.empty());
}

} // namespace
} // namespace sylvenet
