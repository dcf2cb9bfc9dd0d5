// The check lists as a user works them: typing into the filter, pressing
// "Alle"/"Keine", clicking check boxes; and what the owner sees of it.
#include "UiTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QtTest/QTest>

namespace sylvenet {
namespace {

// Each test gets a fresh TCheckList created with Main as its parent, sized and shown, so that
// layout geometry and mouse clicks behave as on a real screen.
class CheckList : public TUiTest {
protected:
    void SetUp() override {
        TUiTest::SetUp();
        List = new TCheckList(Main.get());
        List->resize(400, 400);
        List->show();
    }

    // The helpers find child widgets by object name, so the tests depend on the names "FList",
    // "FFilter", "FCount", "btnAlle" and "btnKeine".
    QListWidget* Lines() const { return Find<QListWidget>(*List, "FList"); }
    QLineEdit* Filter() const { return Find<QLineEdit>(*List, "FFilter"); }
    std::string CountText() const { return Find<QLabel>(*List, "FCount")->text().toStdString(); }

    void TypeFilter(const std::string& text) { Type(*List, "FFilter", text); }

    // The filter hides lines rather than removing them, so this walks every item in list order and
    // keeps only those not hidden.
    std::vector<std::string> VisibleCaptions() const {
        std::vector<std::string> out;
        for (int i = 0; i < Lines()->count(); ++i)
            if (!Lines()->item(i)->isHidden()) out.push_back(Lines()->item(i)->text().toStdString());
        return out;
    }
    // This reads ticks through the list's own Checked for every line, hidden or not, so it shows
    // that the filter never touches a tick.
    std::vector<bool> Ticks() const {
        std::vector<bool> out;
        for (int i = 0; i < List->Count(); ++i) out.push_back(List->Checked(i));
        return out;
    }

    // A click where the user clicks to tick a line: on its check box.
    void ClickCheckBox(int line) {
        QListWidget* lines = Lines();
        QListWidgetItem* item = lines->item(line);
        // Scrolling first keeps the item's rectangle inside the viewport, where the click is
        // delivered.
        lines->scrollToItem(item);
        QStyleOptionViewItem opt;
        opt.initFrom(lines);
        opt.rect = lines->visualItemRect(item);
        // The style computes where it draws the check indicator only when the option says there is
        // one; without this flag the rectangle may be empty and the click would miss the box.
        opt.features |= QStyleOptionViewItem::HasCheckIndicator;
        QRect box = lines->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, lines);
        QTest::mouseClick(lines->viewport(), Qt::LeftButton, {}, box.center());
    }

    TCheckList* List = nullptr;
};

// "12" is also a substring of "112 - Test" and "312 - Lager", which the first filter case relies
// on.
const std::vector<std::string> Captions = {"1 - default", "10 - Server", "12",          "112 - Test",
                                           "20 - VLAN-Server", "30 - Büro", "312 - Lager"};

TEST_F(CheckList, FilterShowsMatchingLinesAndKeepsTicks) {
    // Only four ticks are given for seven captions; the last three lines start unticked, which is
    // why Ticks expects three trailing false values and the count stays at two.
    List->SetCaptions(Captions, {false, true, false, true});
    struct TCase {
        std::string Typed;
        std::vector<std::string> Visible;
    };
    // The cases run one after another on the same list. For example, " 12 " is trimmed to "12",
    // which matches "12", "112 - Test" and "312 - Lager" but not "1 - default" or "10 - Server".
    const std::vector<TCase> cases = {
        {" 12 ", {"12", "112 - Test", "312 - Lager"}},
        {"vlan", {"20 - VLAN-Server"}},      // case does not matter
        {"server", {"10 - Server", "20 - VLAN-Server"}},
        {"BÜRO", {"30 - Büro"}},             // upper-casing beyond ASCII
        {"nothing", {}},
        {"", Captions},
        {"   ", Captions},                   // blanks alone filter nothing
    };
    for (const TCase& c : cases) {
        TypeFilter(c.Typed);
        EXPECT_EQ(VisibleCaptions(), c.Visible) << "filter '" << c.Typed << "'";
        // Hidden lines keep their ticks and still count.
        EXPECT_EQ(Ticks(), (std::vector<bool>{false, true, false, true, false, false, false}));
        EXPECT_EQ(CountText(), "2 ausgewählt");
    }
}

TEST_F(CheckList, NewCaptionsAreAllVisibleUntilTheFilterChangesAgain) {
    List->SetCaptions(Captions, {});
    TypeFilter("server");
    // New captions replace the lines while the filter still reads "server", yet every new line is
    // shown until the filter text changes again.
    List->SetCaptions({"5 - Server", "6 - Drucker"}, {true});
    EXPECT_EQ(VisibleCaptions(), (std::vector<std::string>{"5 - Server", "6 - Drucker"}));
    EXPECT_EQ(Ticks(), (std::vector<bool>{true, false})); // fewer ticks than lines: the rest unticked
    EXPECT_EQ(CountText(), "1 ausgewählt");
    // The backspace turns the filter into "serve" and applies it again, which now hides "6 -
    // Drucker".
    QTest::keyClick(Filter(), Qt::Key_Backspace); // "serve"
    EXPECT_EQ(VisibleCaptions(), (std::vector<std::string>{"5 - Server"}));
}

TEST_F(CheckList, EmptyListCountsZero) {
    List->SetCaptions({"a", "b"}, {true, true});
    List->SetCaptions({}, {});
    EXPECT_EQ(List->Count(), 0);
    EXPECT_EQ(CountText(), "0 ausgewählt");
    // With no lines, "Alle" has nothing to tick, and the count stays at zero.
    Click(*List, "btnAlle");
    EXPECT_EQ(CountText(), "0 ausgewählt");
}

TEST_F(CheckList, AllAndNoneActOnVisibleEnabledLinesOnly) {
    // Line 1 is ticked and hidden by the filter; line 3 is disabled and
    // unticked, line 4 disabled and ticked.
    List->SetCaptions({"10 - a", "20 - x", "30 - a", "40 - a", "50 - a"}, {false, true, false, false, true});
    List->SetItemEnabled(3, false);
    List->SetItemEnabled(4, false);
    TypeFilter("a");
    ASSERT_EQ(VisibleCaptions(), (std::vector<std::string>{"10 - a", "30 - a", "40 - a", "50 - a"}));

    Click(*List, "btnKeine");
    EXPECT_EQ(Ticks(), (std::vector<bool>{false, true, false, false, true}));
    EXPECT_EQ(CountText(), "2 ausgewählt");

    Click(*List, "btnAlle");
    EXPECT_EQ(Ticks(), (std::vector<bool>{true, true, true, false, true}));
    EXPECT_EQ(CountText(), "4 ausgewählt");

    Click(*List, "btnKeine");
    EXPECT_EQ(Ticks(), (std::vector<bool>{false, true, false, false, true}));
    EXPECT_EQ(CountText(), "2 ausgewählt");
}

TEST_F(CheckList, ButtonsAndFilterAsBuilt) {
    EXPECT_EQ(Filter()->placeholderText().toStdString(), "Filter");
    auto* all = Find<QPushButton>(*List, "btnAlle");
    auto* none = Find<QPushButton>(*List, "btnKeine");
    ASSERT_TRUE(all && none);
    EXPECT_EQ(all->text().toStdString(), "Alle");
    EXPECT_EQ(none->text().toStdString(), "Keine");
    // From the right end the row reads "Keine", "Alle", then the filter.
    EXPECT_LT(Filter()->geometry().right(), all->geometry().left());
    EXPECT_LT(all->geometry().right(), none->geometry().left());
    EXPECT_LT(Lines()->geometry().top(), Find<QLabel>(*List, "FCount")->geometry().top());
}

TEST_F(CheckList, OnToggleOncePerRealTickChangeAfterTheCount) {
    List->SetCaptions({"a", "b", "c", "d"}, {true, false, false, false});
    std::vector<std::pair<int, std::string>> toggles; // line, count text seen then
    // Each entry also records the count text seen inside the callback, which shows that the label
    // is already updated when OnToggle runs.
    List->OnToggle = [&](int i) { toggles.emplace_back(i, CountText()); };

    List->SetChecked(0, true); // already ticked: no change
    List->SetChecked(1, false);
    EXPECT_TRUE(toggles.empty());

    List->SetChecked(2, true);
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_EQ(toggles[0], std::make_pair(2, std::string("2 ausgewählt")));

    // Enabling and disabling alone change no tick.
    List->SetItemEnabled(3, false);
    List->SetItemEnabled(3, true);
    EXPECT_EQ(toggles.size(), 1u);

    // "Alle" reports each line it really changed, once.
    toggles.clear();
    Click(*List, "btnAlle");
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_EQ(toggles[0].first, 1);
    EXPECT_EQ(toggles[1].first, 3);
    EXPECT_EQ(toggles[1].second, "4 ausgewählt");
    Click(*List, "btnAlle");
    EXPECT_EQ(toggles.size(), 2u);

    // The user's click on a check box.
    toggles.clear();
    ClickCheckBox(1);
    EXPECT_FALSE(List->Checked(1));
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_EQ(toggles[0], std::make_pair(1, std::string("3 ausgewählt")));

    // A disabled line does not change under the user's click.
    List->SetItemEnabled(2, false);
    // The click lands on the box of a disabled line and changes neither its tick nor the toggle
    // reports.
    ClickCheckBox(2);
    EXPECT_TRUE(List->Checked(2));
    EXPECT_EQ(toggles.size(), 1u);

    // Rebuilding the lines reports nothing.
    List->SetCaptions({"x", "y"}, {true, false});
    EXPECT_EQ(toggles.size(), 1u);
}

// ---------------------------------------------------------------- VLAN lists

class VlanCheckList : public TUiTest {
protected:
    void SetUp() override {
        TUiTest::SetUp();
        List = new TVlanCheckList(Main.get());
        List->resize(400, 400);
        List->show();
    }
    TVlanCheckList* List = nullptr;
};

TEST_F(VlanCheckList, CaptionsTicksAndSelectedAscending) {
    EXPECT_EQ(Find<QLineEdit>(*List, "FFilter")->placeholderText().toStdString(), "Filter: Nummer oder Name");
    // The given order is kept; Selected comes back ascending all the same.
    List->SetItems({{30, "VoIP"}, {10, ""}, {20, "Clients"}, {5, "Mgmt"}}, {20, 5, 10, 99});
    auto* lines = Find<QListWidget>(*List, "FList");
    ASSERT_EQ(lines->count(), 4);
    EXPECT_EQ(lines->item(0)->text().toStdString(), "30 - VoIP");
    EXPECT_EQ(lines->item(1)->text().toStdString(), "10");
    EXPECT_EQ(List->Selected(), (TVlanIds{5, 10, 20}));

    // A line hidden by the filter stays selected.
    Type(*List, "FFilter", "voip");
    // With the filter at "voip", "Alle" ticks only 30. "Keine" under "clients" then unticks only
    // 20, while the hidden ticks on 5 and 10 remain.
    Click(*List, "btnAlle");
    Type(*List, "FFilter", "clients");
    Click(*List, "btnKeine");
    EXPECT_EQ(List->Selected(), (TVlanIds{5, 10, 30}));
}

TEST_F(VlanCheckList, DisabledLineIsNeverSelected) {
    List->SetItems({{10, "a"}, {20, "b"}, {30, "c"}}, {10, 20, 30});
    std::vector<int> toggles;
    List->OnToggle = [&](int i) { toggles.push_back(i); };

    List->SetDisabled(20);
    EXPECT_FALSE(List->Checked(1));
    EXPECT_EQ(toggles, std::vector<int>{1});
    EXPECT_EQ(List->Selected(), (TVlanIds{10, 30}));
    // A disabled line refuses a tick, so Selected stays {10, 30}.
    List->SetChecked(1, true);
    EXPECT_EQ(List->Selected(), (TVlanIds{10, 30}));
    List->SetChecked(1, false);

    List->SetDisabled(30);
    EXPECT_FALSE(List->Checked(1)); // enabled again, still unticked
    EXPECT_FALSE(List->Checked(2));
    EXPECT_EQ(List->Selected(), (TVlanIds{10}));
    List->SetChecked(1, true);
    EXPECT_EQ(List->Selected(), (TVlanIds{10, 20}));
    EXPECT_EQ(Find<QLabel>(*List, "FCount")->text().toStdString(), "2 ausgewählt");

    // No line has id 0, so after this call every line is enabled and can be ticked again.
    List->SetDisabled(0);
    List->SetChecked(2, true);
    EXPECT_EQ(List->Selected(), (TVlanIds{10, 20, 30}));
}

TEST(VlanTexts, CaptionAndContainsId) {
    EXPECT_EQ(VlanCaption(10, ""), "10");
    EXPECT_EQ(VlanCaption(10, "Server"), "10 - Server");
    EXPECT_EQ(VlanCaption(4095, "Büro 1"), "4095 - Büro 1");
    // ContainsId finds an id in an unsorted list, and an empty list contains no id at all.
    EXPECT_TRUE(ContainsId({3, 1, 2}, 2));
    EXPECT_FALSE(ContainsId({3, 1, 2}, 4));
    EXPECT_FALSE(ContainsId({}, 0));
}

} // namespace
} // namespace sylvenet
