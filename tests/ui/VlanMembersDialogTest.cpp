// The VLAN members dialog, driven through its entry point as the main window
// calls it: the line captions, the locks that keep the two lists consistent
// while the user ticks, "Alle"/"Keine", the name checks and the output.
#include "UiTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

namespace sylvenet {
namespace {

// Short names that keep the tables below readable.
constexpr bool T = true, F = false;

// One line of a list: ticked and enabled.
struct TLine {
    bool Ticked;
    bool Enabled;
    bool operator==(const TLine&) const = default;
};
// Lets gtest print a mismatching line readably instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const TLine& l) {
    return os << "{" << (l.Ticked ? "ticked" : "unticked") << "," << (l.Enabled ? "enabled" : "disabled") << "}";
}

// The list lines sit in a QListWidget named "FList" inside the named TCheckList. Nullptr is
// returned, with a failure recorded, if either is missing.
QListWidget* Lines(const QWidget& dlg, const char* list) {
    auto* checkList = Find<TCheckList>(dlg, list);
    return checkList != nullptr ? Find<QListWidget>(*checkList, "FList") : nullptr;
}

// A missing list yields an empty vector, so the comparison that follows fails instead of reading
// through a null pointer.
std::vector<TLine> State(const QWidget& dlg, const char* list) {
    std::vector<TLine> out;
    QListWidget* lines = Lines(dlg, list);
    if (lines == nullptr) return out;
    for (int i = 0; i < lines->count(); ++i)
        out.push_back({lines->item(i)->checkState() == Qt::Checked,
                       (lines->item(i)->flags() & Qt::ItemIsEnabled) != 0});
    return out;
}

// A tick as the user sets it: only an enabled line takes it.
void Tick(const QWidget& dlg, const char* list, int line, bool on) {
    QListWidgetItem* item = Lines(dlg, list)->item(line);
    ASSERT_NE(item, nullptr);
    // A disabled line refuses the tick here, as it would refuse the user; setting it anyway would
    // bypass the locks under test.
    ASSERT_TRUE(item->flags() & Qt::ItemIsEnabled) << list << " line " << line << " is disabled";
    // Changing the check state of a QListWidgetItem makes the list emit itemChanged, which is how
    // the dialog gets to update the other list's locks.
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void Filter(const QWidget& dlg, const char* list, const std::string& text) {
    auto* checkList = Find<TCheckList>(dlg, list);
    ASSERT_NE(checkList, nullptr);
    // setText changes the filter in one step, with no key strokes.
    Find<QLineEdit>(*checkList, "FFilter")->setText(QString::fromStdString(text));
}

void Press(const QWidget& dlg, const char* list, const char* button) {
    auto* checkList = Find<TCheckList>(dlg, list);
    ASSERT_NE(checkList, nullptr);
    Click(*checkList, button);
}

// 1/1/1 untagged here; 1/1/2 tagged here; 1/1/3 both on input; 1/1/4 in a
// group and untagged here; 1/1/5 in neither, untagged in VLAN 10 now; 1/1/6
// in a group and tagged here.
std::vector<TVlanPortItem> SixPorts() {
    // Fields in order, as the caption test shows: port, port name, the VLAN where the port is
    // untagged now, untagged here, tagged here, and group.
    return {
        {"1/1/1", "Uplink", "", T, F, ""},
        {"1/1/2", "", "10 (Buero)", F, T, ""},
        {"1/1/3", "Drucker", "", T, T, ""},
        {"1/1/4", "", "", T, F, "Etage2"},
        {"1/1/5", "Drucker Flur", "10 (Buero)", F, F, ""},
        {"1/1/6", "", "10 (Buero)", F, T, "Etage2"},
    };
}

struct TOut {
    bool Untagged, Tagged;
    bool operator==(const TOut&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TOut& o) {
    return os << "{U " << o.Untagged << ", T " << o.Tagged << "}";
}
// Reduces the returned items to their two flags, in input order, so that whole tables can be
// compared.
std::vector<TOut> Outputs(const std::vector<TVlanPortItem>& items) {
    std::vector<TOut> out;
    for (const TVlanPortItem& i : items)
        out.push_back({i.Untagged, i.Tagged});
    return out;
}

using VlanMembersDialog = TUiTest;

// The second argument decides whether the current-untagged part is shown. Empty parts are left out
// entirely, so a bare port yields just its name.
TEST_F(VlanMembersDialog, Captions) {
    const TVlanPortItem full{"1/1/5", "Drucker", "20 (Drucker)", F, F, "Etage2"};
    EXPECT_EQ(MemberCaption(full, true), "1/1/5  Drucker   (jetzt untagged: 20 (Drucker))   [Gruppe „Etage2“]");
    EXPECT_EQ(MemberCaption(full, false), "1/1/5  Drucker   [Gruppe „Etage2“]");
    const TVlanPortItem bare{"lag2", "", "", T, F, ""};
    EXPECT_EQ(MemberCaption(bare, true), "lag2");
    EXPECT_EQ(MemberCaption(bare, false), "lag2");
}

TEST_F(VlanMembersDialog, FrameTextsAndLines) {
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(dlg.objectName().toStdString(), "TVlanMembersDialog");
        EXPECT_EQ(dlg.windowTitle().toStdString(), "VLAN 20 bearbeiten");
        EXPECT_EQ(Find<QLabel>(dlg, "lblHeading")->text().toStdString(), "VLAN 20");
        EXPECT_EQ(Find<QLabel>(dlg, "lblHint")->text().toStdString(),
                  "Ein Port ist immer in genau einem VLAN untagged. Haken setzen holt den Port aus seinem "
                  "bisherigen VLAN hierher, Haken entfernen setzt ihn ins Default-VLAN 7 zurück. Ein Port kann "
                  "nicht gleichzeitig untagged und tagged im selben VLAN sein. Ports einer Gruppe [Gruppe …] sind "
                  "gesperrt – ihre VLANs legt die Gruppe fest.");
        EXPECT_EQ(Find<QLabel>(dlg, "lblUntagged")->text().toStdString(), "Untagged-Ports (native VLAN des Ports)");
        EXPECT_EQ(Find<QLabel>(dlg, "lblTagged")->text().toStdString(), "Tagged-Ports");
        // The untagged column has a fixed width, which guards the layout against captions that
        // grow it.
        EXPECT_EQ(Find<QWidget>(dlg, "colUntagged")->width(), 482);
        EXPECT_EQ(TextOf(dlg, "FName"), "Drucker");
        auto filterOf = [&](const char* list) {
            return Find<QLineEdit>(*Find<TCheckList>(dlg, list), "FFilter")->placeholderText().toStdString();
        };
        EXPECT_EQ(filterOf("FUntagged"), "Filter: Port, Name oder VLAN");
        EXPECT_EQ(filterOf("FTagged"), "Filter: Port oder Name");
        EXPECT_EQ(Lines(dlg, "FUntagged")->item(4)->text().toStdString(),
                  "1/1/5  Drucker Flur   (jetzt untagged: 10 (Buero))");
        EXPECT_EQ(Lines(dlg, "FTagged")->item(4)->text().toStdString(), "1/1/5  Drucker Flur");
        // The filter of the untagged list also finds the VLAN a port would leave.
        Filter(dlg, "FUntagged", " buero ");
        std::vector<bool> hidden;
        for (int i = 0; i < 6; ++i)
            hidden.push_back(Lines(dlg, "FUntagged")->item(i)->isHidden());
        EXPECT_EQ(hidden, (std::vector<bool>{T, F, T, T, F, F}));
        Click(dlg, "btnCancel");
    });
    std::string name = "Drucker";
    auto items = SixPorts();
    // VID 20 with default VLAN 7 and a required name. Cancel makes the entry point return false.
    EXPECT_FALSE(ExecuteVlanMembersDialog(Main.get(), 20, 7, true, name, items));
    EXPECT_TRUE(script.Finished());
}

// The locks, from the start and after the user's ticks, and what OK returns.
TEST_F(VlanMembersDialog, LocksAndOutput) {
    using L = std::vector<TLine>;
    using O = std::vector<TOut>;
    struct TCase {
        const char* Name;
        int32_t Vid;
        std::function<void(QWidget&)> Act;
        L Untagged, Tagged;
        O Out;
    };
    const std::vector<TCase> cases = {
        {"another VLAN, as given", 20, [](QWidget&) {},
         {{T, T}, {F, F}, {T, T}, {T, F}, {F, T}, {F, F}},
         {{F, F}, {T, T}, {F, F}, {F, F}, {F, T}, {T, F}},
         // both on input: untagged wins; the group lines return as given
         {{T, F}, {F, T}, {T, F}, {T, F}, {F, F}, {F, T}}},
        {"unticking untagged enables tagged; ticking tagged disables untagged", 20,
         [](QWidget& dlg) {
             // Unticking untagged 1/1/1 enables its tagged line, and ticking that line then locks
             // the untagged one. Unticking tagged 1/1/2 frees its untagged line, and ticking that
             // line locks the tagged one again.
             Tick(dlg, "FUntagged", 0, false);
             Tick(dlg, "FTagged", 0, true);
             Tick(dlg, "FTagged", 1, false);
             Tick(dlg, "FUntagged", 1, true);
         },
         {{F, F}, {T, T}, {T, T}, {T, F}, {F, T}, {F, F}},
         {{T, T}, {F, F}, {F, F}, {F, F}, {F, T}, {T, F}},
         {{F, T}, {T, F}, {T, F}, {T, F}, {F, F}, {F, T}}},
        {"the default VLAN keeps its untagged ports", 7,
         [](QWidget& dlg) { Tick(dlg, "FUntagged", 4, true); },
         {{T, F}, {F, F}, {T, F}, {T, F}, {T, T}, {F, F}},
         {{F, F}, {T, T}, {F, F}, {F, F}, {F, F}, {T, F}},
         {{T, F}, {F, T}, {T, F}, {T, F}, {T, F}, {F, T}}},
        {"\"Alle\" in the untagged list: visible, enabled lines only", 20,
         [](QWidget& dlg) {
             // "1/1/" shows every line, so 1/1/1 can be unticked. "Drucker" then shows only 1/1/3
             // and 1/1/5, so "Alle" ticks 1/1/5 and leaves the hidden 1/1/1 unticked.
             Filter(dlg, "FUntagged", "1/1/");
             Tick(dlg, "FUntagged", 0, false);
             Filter(dlg, "FUntagged", "Drucker");
             Press(dlg, "FUntagged", "btnAlle");
         },
         {{F, T}, {F, F}, {T, T}, {T, F}, {T, T}, {F, F}},
         {{F, T}, {T, T}, {F, F}, {F, F}, {F, F}, {T, F}},
         {{F, F}, {F, T}, {T, F}, {T, F}, {T, F}, {F, T}}},
        {"\"Keine\" in both lists leaves the group lines alone", 20,
         [](QWidget& dlg) {
             // "Alle" on the one visible 1/1/2, which is already ticked, changes nothing, and
             // "Keine" then unticks it. After the untagged filter is cleared, "Keine" unticks
             // 1/1/1 and 1/1/3, while the disabled group lines keep their ticks.
             Filter(dlg, "FTagged", "1/1/2");
             Press(dlg, "FTagged", "btnAlle");
             Press(dlg, "FTagged", "btnKeine");
             Filter(dlg, "FUntagged", "");
             Press(dlg, "FUntagged", "btnKeine");
         },
         {{F, T}, {F, T}, {F, T}, {T, F}, {F, T}, {F, F}},
         {{F, T}, {F, T}, {F, T}, {F, F}, {F, T}, {T, F}},
         {{F, F}, {F, F}, {F, F}, {T, F}, {F, F}, {F, T}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            c.Act(dlg);
            EXPECT_EQ(State(dlg, "FUntagged"), c.Untagged);
            EXPECT_EQ(State(dlg, "FTagged"), c.Tagged);
            Click(dlg, "btnOk");
        });
        std::string name = "X";
        auto items = SixPorts();
        // NameRequired is false and nothing is refused, so no box may appear in any case.
        EXPECT_TRUE(ExecuteVlanMembersDialog(Main.get(), c.Vid, 7, false, name, items));
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(Outputs(items), c.Out);
        EXPECT_TRUE(Boxes->Calls.empty());
    }
}

TEST_F(VlanMembersDialog, DefaultVlanHeadingAndHint) {
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(Find<QLabel>(dlg, "lblHeading")->text().toStdString(), "VLAN 1  (Default-VLAN)");
        EXPECT_EQ(Find<QLabel>(dlg, "lblHint")->text().toStdString(),
                  "Ein Port ist immer in genau einem VLAN untagged. Haken setzen holt den Port in dieses VLAN. "
                  "Untagged-Ports des Default-VLANs lassen sich nur entfernen, indem man sie einem anderen VLAN "
                  "zuordnet. Ports einer Gruppe [Gruppe …] sind gesperrt – ihre VLANs legt die Gruppe fest.");
        // Ticks change, then Cancel: nothing comes back.
        Tick(dlg, "FUntagged", 4, true);
        Type(dlg, "FName", "anders");
        Click(dlg, "btnCancel");
    });
    std::string name = "DEFAULT-VLAN";
    auto items = SixPorts();
    // VID 1 is also the default VLAN, which selects the default heading and hint. The cancelled
    // ticks and name must not reach the caller.
    EXPECT_FALSE(ExecuteVlanMembersDialog(Main.get(), 1, 1, true, name, items));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(name, "DEFAULT-VLAN");
    EXPECT_EQ(Outputs(items), Outputs(SixPorts()));
}

TEST_F(VlanMembersDialog, NameChecks) {
    struct TCase {
        const char* Typed;
        bool NameRequired;
        std::vector<std::string> Refusals; // in order, until OK passes with Fixed
        std::string Out;
    };
    // Only NameRequired turns a blank name into a refusal; without it, an empty name is returned
    // as an empty string. Unlike CheckVlanName, this dialog refuses tab and DEL outright. After
    // each refusal the name is retyped as "Neu", which passes.
    const std::vector<TCase> cases = {
        {"   ", true, {"Ein vorhandener VLAN-Name kann nicht gelöscht, nur geändert werden."}, "Neu"},
        {"", false, {}, ""},
        {"  Server  ", true, {}, "Server"},
        {"a\"b", false, {"Der Name darf keine Anführungszeichen enthalten."}, "Neu"},
        {"Netz\tB", false, {"Der Name darf keine Steuerzeichen enthalten."}, "Neu"},
        {"Netz\x7f", false, {"Der Name darf keine Steuerzeichen enthalten."}, "Neu"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        Boxes->Calls.clear();
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            // The tick on 1/1/5 shows that a refusal keeps the list state, and that the final OK
            // still returns it.
            Tick(dlg, "FUntagged", 4, true);
            // setText places the exact string, tab and DEL included, in the field without going
            // through key strokes.
            Find<QLineEdit>(dlg, "FName")->setText(QString::fromStdString(c.Typed));
            Click(dlg, "btnOk");
            if (!c.Refusals.empty()) {
                // Refused: still open, with its ticks.
                EXPECT_TRUE(dlg.isVisible());
                EXPECT_TRUE(State(dlg, "FUntagged")[4].Ticked);
                Type(dlg, "FName", "Neu");
                Click(dlg, "btnOk");
            }
        });
        std::string name = "Alt";
        auto items = SixPorts();
        // VID 20 with default VLAN 1. Every case ends with OK passing, so the call returns true.
        EXPECT_TRUE(ExecuteVlanMembersDialog(Main.get(), 20, 1, c.NameRequired, name, items));
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(name, c.Out);
        EXPECT_TRUE(items[4].Untagged);
        std::vector<std::string> shown;
        for (const auto& call : Boxes->Calls)
            shown.push_back(call.Text);
        EXPECT_EQ(shown, c.Refusals);
    }
}

// Ports the stack lacks (1/1/2, tagged here; 1/1/5; 1/1/6 of a group) cannot
// join the VLAN: OK names every such port that the ticks would bring in and
// keeps the dialog open with the ticks and the name; a membership such a port
// already has may stay or go.
TEST_F(VlanMembersDialog, PortsTheStackLacksCannotJoin) {
    // Keys are distinct per line. 1/1/2, 1/1/5 and 1/1/6 are marked as not on the stack.
    auto lacking = [] {
        auto items = SixPorts();
        for (size_t i = 0; i < items.size(); ++i) {
            items[i].Key = 1001001 + static_cast<TPortKey>(i);
            items[i].OnStack = i != 1 && i != 4 && i != 5;
        }
        return items;
    };
    struct TCase {
        const char* Name;
        std::function<void(QWidget&)> Act;
        std::string Refusal;               // empty: OK passes at once
        std::function<void(QWidget&)> Fix; // after the refusal
        std::vector<TOut> Out;
    };
    // Moving 1/1/2 from tagged to untagged counts as joining, so it is named together with the
    // newly tagged 1/1/5, in list order. Merely leaving, or moving the stack port 1/1/1, passes.
    // 1/1/6 keeps its locked group membership and is never named.
    const std::vector<TCase> cases = {
        {"untagged",
         [](QWidget& dlg) { Tick(dlg, "FUntagged", 4, true); },
         "Diese Ports gibt es auf dem Stack nicht: 1/1/5",
         [](QWidget& dlg) { Tick(dlg, "FUntagged", 4, false); },
         {{T, F}, {F, T}, {T, F}, {T, F}, {F, F}, {F, T}}},
        {"tagged",
         [](QWidget& dlg) { Tick(dlg, "FTagged", 4, true); },
         "Diese Ports gibt es auf dem Stack nicht: 1/1/5",
         [](QWidget& dlg) { Tick(dlg, "FTagged", 4, false); },
         {{T, F}, {F, T}, {T, F}, {T, F}, {F, F}, {F, T}}},
        {"from tagged to untagged, with another",
         [](QWidget& dlg) {
             Tick(dlg, "FTagged", 1, false);
             Tick(dlg, "FUntagged", 1, true);
             Tick(dlg, "FTagged", 4, true);
             Tick(dlg, "FUntagged", 0, false);
         },
         "Diese Ports gibt es auf dem Stack nicht: 1/1/2, 1/1/5",
         [](QWidget& dlg) {
             Tick(dlg, "FUntagged", 1, false);
             Tick(dlg, "FTagged", 4, false);
         },
         {{F, F}, {F, F}, {T, F}, {T, F}, {F, F}, {F, T}}},
        {"a member leaves",
         [](QWidget& dlg) { Tick(dlg, "FTagged", 1, false); },
         "",
         {},
         {{T, F}, {F, F}, {T, F}, {T, F}, {F, F}, {F, T}}},
        {"a port of the stack",
         [](QWidget& dlg) {
             Tick(dlg, "FUntagged", 0, false);
             Tick(dlg, "FTagged", 0, true);
         },
         "",
         {},
         {{F, T}, {F, T}, {T, F}, {T, F}, {F, F}, {F, T}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Boxes->Calls.clear();
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            c.Act(dlg);
            Type(dlg, "FName", "Getippt");
            // Snapshots taken before OK, so that a refusal can be shown to change neither list.
            const std::vector<TLine> untagged = State(dlg, "FUntagged"), tagged = State(dlg, "FTagged");
            Click(dlg, "btnOk");
            // With no refusal expected, OK has already closed the dialog and nothing is left to
            // fix.
            if (c.Refusal.empty()) return;
            ASSERT_TRUE(dlg.isVisible());
            EXPECT_EQ(State(dlg, "FUntagged"), untagged);
            EXPECT_EQ(State(dlg, "FTagged"), tagged);
            EXPECT_EQ(TextOf(dlg, "FName"), "Getippt");
            c.Fix(dlg);
            Click(dlg, "btnOk");
        });
        std::string name = "Alt";
        auto items = lacking();
        // Each case starts from the same lacking items, and the typed name comes back once OK
        // finally passes.
        EXPECT_TRUE(ExecuteVlanMembersDialog(Main.get(), 20, 1, false, name, items));
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(name, "Getippt");
        EXPECT_EQ(Outputs(items), c.Out);
        std::vector<std::string> shown;
        for (const auto& call : Boxes->Calls)
            shown.push_back(call.Text);
        EXPECT_EQ(shown,
                  c.Refusal.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Refusal});
    }
}

// The new-VLAN dialog refuses a control character where it was typed, too.
TEST_F(VlanMembersDialog, VlanDialogRefusesControlCharacters) {
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        Type(dlg, "FId", "40");
        // The control character is set directly into the field. The dialog must refuse it once,
        // and then accept "Lager" with id 40.
        Find<QLineEdit>(dlg, "FName")->setText(QStringLiteral("La\x01ger"));
        Click(dlg, "btnOk");
        EXPECT_TRUE(dlg.isVisible());
        Type(dlg, "FName", "Lager");
        Click(dlg, "btnOk");
    });
    int32_t vid = 0;
    std::string name;
    EXPECT_TRUE(ExecuteVlanDialog(Main.get(), "Neues VLAN", true, {}, vid, name));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(vid, 40);
    EXPECT_EQ(name, "Lager");
    ASSERT_EQ(Boxes->Calls.size(), 1u);
    EXPECT_EQ(Boxes->Calls[0].Text, "Der Name darf keine Steuerzeichen enthalten.");
}

} // namespace
} // namespace sylvenet
