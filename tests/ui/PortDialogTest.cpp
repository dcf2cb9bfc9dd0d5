// The port dialog and the VLAN choice, driven through their entry points as
// the main window calls them.
#include "UiTestSupport.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QtTest/QTest>

namespace sylvenet {
namespace {

// VLAN 40 has an empty name, so its combo entry is just "40". The tagged list has one line per
// item, in this order: 1, 10, 20, 30, 40.
const TVlanItems Items = {{1, "DEFAULT-VLAN"}, {10, "Server"}, {20, "Clients"}, {30, "VoIP"}, {40, ""}};

// What the tagged list shows: for each line, ticked and enabled.
struct TLine {
    bool Ticked;
    bool Enabled;
    // The defaulted equality and the printer below let EXPECT_EQ compare whole vectors of lines
    // and print them readably on failure.
    bool operator==(const TLine&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TLine& l) {
    return os << "{" << (l.Ticked ? "ticked" : "unticked") << "," << (l.Enabled ? "enabled" : "disabled") << "}";
}

// If no FTagged is found this returns an empty vector, so the expectation fails instead of
// dereferencing null.
std::vector<TLine> TaggedLines(const QWidget& dlg) {
    std::vector<TLine> out;
    auto* tagged = Find<TVlanCheckList>(dlg, "FTagged");
    // Passing a null tagged list to Find below would dereference it, so this early return is
    // needed.
    if (tagged == nullptr) return out;
    auto* lines = Find<QListWidget>(*tagged, "FList");
    for (int i = 0; i < lines->count(); ++i)
        out.push_back({lines->item(i)->checkState() == Qt::Checked,
                       (lines->item(i)->flags() & Qt::ItemIsEnabled) != 0});
    return out;
}

using PortDialog = TUiTest;

// Here the combo has no "not fixed" entry: entry 2 is VLAN 20 itself, and no VLAN shows as -1. A
// tagged VLAN that has no line (99) is dropped. Tags come back in ascending order, so {30, 10}
// returns {10, 30}. An untagged VLAN that is not offered (77) is kept.
TEST_F(PortDialog, UntaggedAndTaggedChoices) {
    constexpr bool T = true, F = false;
    struct TCase {
        const char* Name;
        int32_t Untagged;
        TVlanIds Tagged;
        int ChooseEntry; // combo entry the user picks; -1: none
        int ShownEntry;  // combo entry shown when the dialog opens
        std::vector<TLine> Lines;
        int32_t UntaggedOut;
        TVlanIds TaggedOut;
    };
    const std::vector<TCase> cases = {
        {"untagged 20, tagged 10", 20, {10}, -1, 2,
         {{F, T}, {T, T}, {F, F}, {F, T}, {F, T}}, 20, {10}},
        // The untagged VLAN is no tagged choice, and a tagged VLAN not
        // offered has no line: neither comes back.
        {"tagged holds the untagged VLAN", 20, {10, 20, 99}, -1, 2,
         {{F, T}, {T, T}, {F, F}, {F, T}, {F, T}}, 20, {10}},
        {"no untagged VLAN", 0, {30, 10}, -1, -1,
         {{F, T}, {T, T}, {F, T}, {T, T}, {F, T}}, 0, {10, 30}},
        {"untagged VLAN not offered", 77, {40}, -1, -1,
         {{F, T}, {F, T}, {F, T}, {F, T}, {T, T}}, 77, {40}},
        // Choosing 30 instead of 20: 20 is enabled but stays unticked, 30
        // loses its tick and is disabled.
        {"untagged 20 changed to 30", 20, {10, 20, 30}, 3, 2,
         {{F, T}, {T, T}, {F, T}, {F, F}, {F, T}}, 30, {10}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            auto* combo = Find<QComboBox>(dlg, "FUntagged");
            ASSERT_NE(combo, nullptr);
            EXPECT_EQ(combo->currentIndex(), c.ShownEntry);
            if (c.ChooseEntry >= 0) combo->setCurrentIndex(c.ChooseEntry);
            EXPECT_EQ(TaggedLines(dlg), c.Lines);
            Click(dlg, "btnOk");
        });
        int32_t untagged = c.Untagged;
        TVlanIds tagged = c.Tagged;
        std::string name = "Drucker";
        EXPECT_TRUE(ExecutePortDialog(Main.get(), "1/1/5", Items, untagged, tagged, name, ""));
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(untagged, c.UntaggedOut);
        EXPECT_EQ(tagged, c.TaggedOut);
        // The name was never typed into, so it comes back unchanged.
        EXPECT_EQ(name, "Drucker");
    }
    EXPECT_TRUE(Boxes->Calls.empty());
}

// The title and heading are built from the port text. With an empty lock there is no lock label.
// An entry reads "id - name", or just the id when the name is empty. The combo is enabled and has
// no dimming effect.
TEST_F(PortDialog, TitleHeadingAndEntries) {
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Port lag2 bearbeiten");
        EXPECT_EQ(Find<QLabel>(dlg, "lblHeading")->text().toStdString(), "Port lag2");
        EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("lblLock")), nullptr);
        auto* combo = Find<QComboBox>(dlg, "FUntagged");
        std::vector<std::string> entries;
        for (int i = 0; i < combo->count(); ++i) entries.push_back(combo->itemText(i).toStdString());
        EXPECT_EQ(entries, (std::vector<std::string>{"1 - DEFAULT-VLAN", "10 - Server", "20 - Clients",
                                                     "30 - VoIP", "40"}));
        EXPECT_TRUE(combo->isEnabled());
        EXPECT_EQ(combo->graphicsEffect(), nullptr);
        Click(dlg, "btnOk");
    });
    int32_t untagged = 1;
    TVlanIds tagged;
    std::string name;
    EXPECT_TRUE(ExecutePortDialog(Main.get(), "lag2", Items, untagged, tagged, name, ""));
    EXPECT_TRUE(script.Finished());
}

TEST_F(PortDialog, NameIsTrimmedAndLimited) {
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(TextOf(dlg, "FName"), "alt");
        // Typing 300 characters stops at the limit of 255.
        Type(dlg, "FName", std::string(300, 'n'));
        EXPECT_EQ(TextOf(dlg, "FName").size(), 255u);
        Type(dlg, "FName", "  Uplink Büro ");
        // insert() places a tab character in the text itself. The result shows that a trailing tab
        // is trimmed along with the blanks.
        Find<QLineEdit>(dlg, "FName")->insert(QStringLiteral("\t"));
        Click(dlg, "btnOk");
    });
    int32_t untagged = 20;
    TVlanIds tagged = {10};
    std::string name = "alt";
    EXPECT_TRUE(ExecutePortDialog(Main.get(), "1/1/5", Items, untagged, tagged, name, ""));
    EXPECT_EQ(name, "Uplink Büro");
    EXPECT_EQ(untagged, 20);
    EXPECT_EQ(tagged, TVlanIds{10});
}

// Only the ASCII double quote is refused, even when the VLANs are locked. The accepted case comes
// back exactly as typed, and a refused case leaves "alt" in place with exactly one message.
TEST_F(PortDialog, ADoubleQuoteInTheNameIsRefused) {
    const std::string refusal = "Der Portname darf keine Anführungszeichen (\") enthalten.";
    struct TCase {
        std::string Typed;
        std::string Lock;
        bool Closes;
    };
    const TCase cases[] = {
        {"Drucker \"EG\"", "", false},
        {"\"", "", false},
        {"Drucker \"EG\"", "VLANs durch Gruppe \"Drucker\" festgelegt", false},
        // typographic quotes and apostrophes are no double quote
        {"Drucker „EG“ 'O'", "", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        Boxes->Calls.clear();
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            Type(dlg, "FName", c.Typed);
            Click(dlg, "btnOk");
            EXPECT_EQ(dlg.isVisible(), !c.Closes);
            if (dlg.isVisible()) {
                EXPECT_EQ(TextOf(dlg, "FName"), c.Typed);
                Click(dlg, "btnCancel");
            }
        });
        int32_t untagged = 20;
        TVlanIds tagged = {10};
        std::string name = "alt";
        EXPECT_EQ(ExecutePortDialog(Main.get(), "1/1/5", Items, untagged, tagged, name, c.Lock), c.Closes);
        ASSERT_TRUE(script.Finished());
        EXPECT_EQ(name, c.Closes ? c.Typed : "alt");
        std::vector<std::string> boxes;
        for (const auto& call : Boxes->Calls)
            boxes.push_back(call.Kind + ": " + call.Text);
        EXPECT_EQ(boxes, c.Closes ? std::vector<std::string>{} : std::vector<std::string>{"message: " + refusal});
    }
}

// A non-empty lock text adds a bold, wrapped label and disables and dims both VLAN controls. Only
// the trimmed name comes back. The untagged and tagged values are returned as passed, including
// 99, which has no line; the unlocked case would drop it.
TEST_F(PortDialog, LockedVlansReturnOnlyTheName) {
    const std::string lock =
        "Der Port gehört zur Gruppe „Kameras“ – seine VLANs legt die Gruppe fest (U 30, T 10). Hier ist nur "
        "der Portname änderbar.";
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        auto* note = Find<QLabel>(dlg, "lblLock");
        auto* name = Find<QLineEdit>(dlg, "FName");
        auto* combo = Find<QComboBox>(dlg, "FUntagged");
        auto* tagged = Find<TVlanCheckList>(dlg, "FTagged");
        ASSERT_TRUE(note && name && combo && tagged);
        EXPECT_EQ(note->text().toStdString(), lock);
        EXPECT_TRUE(note->wordWrap());
        EXPECT_TRUE(note->font().bold());
        EXPECT_EQ(note->palette().color(QPalette::WindowText).rgba(), 0xFFE09010u);
        // The lock names a group as a user or a site file wrote it: no label
        // of the dialog reads its text as markup.
        for (QLabel* label : dlg.findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        // Between the name and the VLAN controls.
        EXPECT_LT(name->y(), note->y());
        EXPECT_LT(note->y(), combo->y());
        EXPECT_FALSE(combo->isEnabled());
        EXPECT_FALSE(tagged->isEnabled());
        // Both VLAN controls carry an opacity effect at half strength.
        for (QWidget* w : {static_cast<QWidget*>(combo), static_cast<QWidget*>(tagged)}) {
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
            ASSERT_NE(effect, nullptr);
            EXPECT_DOUBLE_EQ(effect->opacity(), 0.5);
        }
        // What the VLAN controls show stays out of the result even when
        // they are changed behind the lock.
        combo->setCurrentIndex(1);
        tagged->SetChecked(4, true);
        Type(dlg, "FName", " Kamera 3 ");
        Click(dlg, "btnOk");
    });
    int32_t untagged = 30;
    TVlanIds tagged = {10, 99};
    std::string name = "Kamera";
    EXPECT_TRUE(ExecutePortDialog(Main.get(), "1/1/7", Items, untagged, tagged, name, lock));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(untagged, 30);
    EXPECT_EQ(tagged, (TVlanIds{10, 99}));
    EXPECT_EQ(name, "Kamera 3");
}

// Neither exit changes any of the three inputs. Even the blanks around " alt " survive, so nothing
// is trimmed without OK.
TEST_F(PortDialog, CancelAndEscapeChangeNothing) {
    for (bool escape : {false, true}) {
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            Find<QComboBox>(dlg, "FUntagged")->setCurrentIndex(1);
            Find<TVlanCheckList>(dlg, "FTagged")->SetChecked(3, true);
            Type(dlg, "FName", "neu");
            if (escape)
                QTest::keyClick(&dlg, Qt::Key_Escape);
            else
                Click(dlg, "btnCancel");
        });
        int32_t untagged = 20;
        TVlanIds tagged = {40};
        std::string name = " alt ";
        EXPECT_FALSE(ExecutePortDialog(Main.get(), "1/1/5", Items, untagged, tagged, name, ""));
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(untagged, 20);
        EXPECT_EQ(tagged, TVlanIds{40});
        EXPECT_EQ(name, " alt ");
    }
}

// ------------------------------------------------------------ VLAN choice

using VlanChoice = TUiTest;

TEST_F(VlanChoice, OkReturnsTheTicksAscendingCancelNothing) {
    for (bool ok : {true, false}) {
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            EXPECT_EQ(dlg.windowTitle().toStdString(), "Tagged-VLANs für die Massenbearbeitung");
            auto* list = Find<TVlanCheckList>(dlg, "FChoice");
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->Selected(), (TVlanIds{20, 30}));
            Type(*list, "FFilter", "-");
            Click(*list, "btnAlle"); // the named VLANs only; 40 has no name
            list->SetChecked(2, false);
            Click(dlg, ok ? "btnOk" : "btnCancel");
        });
        TVlanIds selected = {30, 20};
        EXPECT_EQ(ExecuteVlanChoice(Main.get(), "Tagged-VLANs für die Massenbearbeitung", Items, selected), ok);
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(selected, ok ? (TVlanIds{1, 10, 30}) : (TVlanIds{30, 20}));
    }
}

} // namespace
} // namespace sylvenet
