// Port groups in the main window, driven offscreen through the window's own
// buttons, menu items and dialogs with scripted boxes. The site file fixture
// holds three stacks:
//   A  the open stack: the small stack with its interfaces table
//   B  read: VLAN 40 "Drucker-Netz", 2/1/2 untagged 20 and tagged 30
//   C  never read
// No test here connects anywhere; the road through real sshds is in
// GroupsRoadTest.cpp.
#include "PortTestSupport.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTabWidget>

#include <atomic>
#include <chrono>
#include <thread>

namespace sylvenet {
namespace {

const TDateTime Today = FromLocalTime(2026, 3, 10, 14, 5, 9);
constexpr TPortKey P1120 = 1001020; // on no stack of the site

const std::string CfgB =
    ReplaceAll(ReplaceAll(SmallStack, "vlan 30 name Gaeste by port\n!\n",
                          "vlan 30 name Gaeste by port\n tagged ethe 2/1/2\n!\nvlan 40 name Drucker-Netz by port\n!\n"),
               "ver 08.0.95T213\n", "ver 08.0.95T213\n!\nhostname Stack-B\n");

struct TGroupSpec {
    std::string Name;
    int32_t Untagged;
    TVlanIds Tagged;
    std::vector<std::pair<std::string, TPortKey>> Members; // stack letter, port
    std::string Notes;
};

class TGroupWorld {
  public:
    TWindowFixture W;
    std::map<std::string, std::string> Ids; // stack ids by letter

    TFormMainProbe P() { return W.Probe(); }
    TSiteStack* S(const std::string& letter) { return P().Site()->StackById(Ids.at(letter)); }

    // Writes the site file and opens the window on its stack A.
    void Open(const std::vector<TGroupSpec>& groups, const std::vector<TPendingPort>& pendingA = {},
              const std::string& cfgA = SmallStack) {
        TSite site;
        site.Name = "Nord";
        for (const char* l : {"A", "B", "C"}) {
            TSiteStack* s = site.AddStack(std::string("Stack ") + l);
            Ids[l] = s->Id;
            s->Host = std::string("127.0.0.") + (l[0] == 'A' ? "1" : l[0] == 'B' ? "2" : "3");
            if (l[0] == 'C') continue;
            s->ConfigText = l[0] == 'A' ? cfgA : CfgB;
            s->ConfigTime = Today;
            s->ConfigSource = "Test";
            s->StatusText = SmallBrief;
            s->StatusTime = Today;
        }
        // A can be admitted by the all-stacks preview without connecting.
        site.StackById(Ids["A"])->HostKey = "ssh-ed25519 SHA256:test";
        site.StackById(Ids["A"])->HostKeyHost = "127.0.0.1";
        site.StackById(Ids["A"])->PendingPorts = pendingA;
        for (const TGroupSpec& spec : groups) {
            TSiteGroup* g = site.AddGroup(spec.Name);
            g->Untagged = spec.Untagged;
            g->Tagged = spec.Tagged;
            g->Notes = spec.Notes;
            for (const auto& [letter, port] : spec.Members)
                g->Members.push_back({Ids.at(letter), port});
        }
        const std::string folder = W.Home.ConfigDir() + "/Standorte";
        std::filesystem::create_directories(folder);
        site.SaveToFile(folder + "/Nord.snsite");
        W.Create();
        W.Form->show();
        ASSERT_EQ(P().Stack(), S("A"));
        ASSERT_NE(P().State(), nullptr);
        P().Password()->setText("geheim");
        W.Dialogs->Calls.clear();
    }

    TSiteGroup* Group(const std::string& name) {
        for (const auto& g : P().Site()->Groups)
            if (g->Name == name) return g.get();
        return nullptr;
    }
    std::string GroupNameOf(TPortKey port) {
        const TSiteGroup* g = P().Site()->GroupOf(Ids.at("A"), port);
        return g == nullptr ? std::string() : g->Name;
    }

    QAbstractItemModel* GroupModel() { return P().GroupGrid()->model(); }
    int GroupRow(const std::string& name) {
        for (int r = 0; r < GroupModel()->rowCount(); ++r)
            if (GroupCell(r, 0) == name) return r;
        return -1;
    }
    std::string GroupCell(int row, int column) {
        return GroupModel()->index(row, column).data().toString().toStdString();
    }
    std::vector<std::string> GroupLine(const std::string& name) {
        std::vector<std::string> out;
        const int r = GroupRow(name);
        for (int c = 0; c < 7 && r >= 0; ++c)
            out.push_back(GroupCell(r, c));
        return out;
    }
    void SelectGroup(const std::string& name) {
        P().Tabs()->setCurrentWidget(P().TabGroups());
        const int r = GroupRow(name);
        ASSERT_GE(r, 0) << name;
        P().GroupGrid()->selectRow(r);
    }

    // Runs the group dialog that `open` shows with `step`.
    void GroupDialog(const std::function<void()>& open, const std::function<void(QWidget&)>& step) {
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            EXPECT_EQ(dlg.objectName().toStdString(), "TGroupDialog");
            step(dlg);
        });
        open();
        EXPECT_TRUE(script.Finished());
    }
    void NewGroup(const std::function<void(QWidget&)>& step) {
        GroupDialog([&] { P().Click("Neue Gruppe ..."); }, step);
    }
    void EditGroup(const std::string& name, const std::function<void(QWidget&)>& step) {
        SelectGroup(name);
        GroupDialog([&] { TriggerMenuItem(*W.Form, "Gruppe &bearbeiten ..."); }, step);
    }
    void DeleteGroup(const std::string& name) {
        SelectGroup(name);
        W.Dialogs->ConfirmAnswers = {true};
        P().Click("Löschen ...");
    }
    // The assignment dialog: the ports, and the line of the list that starts
    // with `group` ("" for no group), or a new group's name.
    void Assign(const std::string& ports, const std::string& group, const std::string& newName = {},
                const std::function<void(QWidget&)>& thenGroupDialog = {}) {
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            EXPECT_EQ(dlg.objectName().toStdString(), "TAssignDialog");
            Type(dlg, "FSpec", ports);
            auto* list = Find<QListWidget>(dlg, "FList");
            for (int i = 0; i < list->count(); ++i) {
                const std::string text = list->item(i)->text().toStdString();
                if ((group.empty() && i == 0) || (!group.empty() && text.rfind(group + "   (", 0) == 0))
                    list->setCurrentRow(i);
            }
            if (!newName.empty()) Type(dlg, "FNew", newName);
            Click(dlg, "btnOk");
        });
        if (thenGroupDialog) script.Then(thenGroupDialog);
        P().Tabs()->setCurrentWidget(P().TabPorts());
        P().Click("Gruppe zuordnen ...");
        EXPECT_TRUE(script.Finished());
    }
};

// Dialog steps.
void AddMembers(QWidget& dlg, const std::string& stack, const std::string& ports) {
    ChooseEntry(dlg, "FStackCombo", stack);
    Type(dlg, "FSpec", ports);
    Click(dlg, "btnAdd");
}

std::vector<std::string> MemberLines(QWidget& dlg) {
    std::vector<std::string> out;
    auto* list = Find<QListWidget>(*Find<TCheckList>(dlg, "FMembers"), "FList");
    for (int i = 0; i < list->count(); ++i)
        out.push_back(list->item(i)->text().toStdString());
    return out;
}

void UntickMember(QWidget& dlg, const std::string& line) {
    const auto lines = MemberLines(dlg);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(line, 0) == 0) {
            Find<TCheckList>(dlg, "FMembers")->SetChecked(static_cast<int>(i), false);
            return;
        }
    ADD_FAILURE() << "no member line " << line;
}

TPendingPort Wish(TPortKey port, int32_t untagged) {
    TPendingPort p;
    p.Port = port;
    p.HasVlans = true;
    p.Untagged = untagged;
    return p;
}

// ------------------------------------------------------------- overrides

// Whatever edits a port of a configured group, its VLANs come back from the
// group at once and are never stored; its name is the port's own.
TEST(GroupOverrides, VlansFollowTheGroupNamesStay) {
    struct TCase {
        const char* Name;
        std::function<void(TGroupWorld&)> Edit;
    };
    const std::vector<TCase> cases = {
        {"port dialog",
         [](TGroupWorld& w) {
             TModalScript script;
             script.Then([&](QWidget& dlg) {
                 EXPECT_EQ(Find<QLabel>(dlg, "lblLock")->text().toStdString(),
                           "Der Port gehört zur Gruppe „Kameras“ – seine VLANs legt die Gruppe fest (untagged 30, "
                           "tagged 20). Hier ist nur der Portname änderbar.");
                 // Even a VLAN choice that reaches the dialog's result does not last.
                 ChooseEntry(dlg, "FUntagged", "20 - Drucker");
                 Type(dlg, "FName", "Kamera Hof");
                 Click(dlg, "btnOk");
             });
             DoubleClickRow(w.P(), GridRowOf(w.P(), "1/1/3"));
             EXPECT_TRUE(script.Finished());
         }},
        {"bulk edit",
         [](TGroupWorld& w) {
             FillBulkRow(*w.W.Form, "1/1/3", "10 - Buero", 1, "Kamera Hof");
             w.P().BulkTagged() = {30};
             w.P().Click("Übernehmen");
         }},
        {"CSV import",
         [](TGroupWorld& w) {
             const std::string path = w.W.Home.Path() + "/ports.csv";
             WriteFile(path, "port;untagged;tagged;name\n1/1/3;10;30;Kamera Hof\n");
             w.W.Dialogs->OpenFileAnswers.push_back(path);
             w.P().Click("CSV importieren");
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGroupWorld w;
        w.Open({{"Kameras", 30, {20}, {{"A", P113}}, ""}});
        ASSERT_EQ(w.P().Row(P113).SollU, 30);
        c.Edit(w);
        EXPECT_TRUE(w.W.Dialogs->Texts("warning").empty()) << w.W.Dialogs->Texts("warning")[0];
        const TPortRow& r = w.P().Row(P113);
        EXPECT_EQ(r.SollU, 30);
        EXPECT_EQ(r.SollT, TVlanIds{20});
        EXPECT_EQ(r.SollName, "Kamera Hof");
        std::vector<TPendingPort> ports;
        std::vector<TPendingVlan> vlans;
        w.P().CollectPending(ports, vlans);
        ASSERT_EQ(ports.size(), 1u);
        EXPECT_EQ(ports[0].Port, P113);
        EXPECT_FALSE(ports[0].HasVlans);
        EXPECT_TRUE(ports[0].HasName);
        EXPECT_EQ(ports[0].Name, "Kamera Hof");
        EXPECT_TRUE(vlans.empty());
    }
}

// A VLAN that a group needs and the open stack lacks is planned under the
// name another stack gives it, never stored, and gone with the group.
TEST(GroupOverrides, ForGroupPlansNamedFromAnotherStackNeverStoredGoneWithTheGroup) {
    TGroupWorld w;
    w.Open({{"Drucker", 40, {50, 30}, {{"A", P113}, {"A", P114}}, ""}});
    auto& vlans = w.P().Vlans();
    ASSERT_EQ(vlans.count(40), 1u);
    ASSERT_EQ(vlans.count(50), 1u);
    EXPECT_TRUE(vlans[40].ForGroup);
    EXPECT_FALSE(vlans[40].Exists);
    EXPECT_EQ(vlans[40].Name, "Drucker-Netz"); // as stack B names it
    EXPECT_EQ(vlans[40].Status(), "neu");
    EXPECT_EQ(vlans[50].Name, ""); // no stack names it
    EXPECT_FALSE(vlans[30].ForGroup); // the stack has it
    EXPECT_EQ(w.P().Row(P114).SollT, (TVlanIds{30, 50}));

    std::vector<TPendingPort> ports;
    std::vector<TPendingVlan> pending;
    w.P().CollectPending(ports, pending);
    EXPECT_TRUE(pending.empty());
    EXPECT_TRUE(ports.empty());
    w.P().SaveSite();
    EXPECT_TRUE(TSite::LoadFromFile(w.P().Site()->FileName)->StackById(w.Ids["A"])->PendingVlans.empty());

    // The stack's own preview creates it under that name.
    w.P().Click("Vorschau");
    const auto& cmds = w.P().Pending();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "vlan 40 name Drucker-Netz by port"), cmds.end()) << Join(cmds, "\n");

    // Other VLANs for the group: 40 and 50 go, 20 exists already.
    w.EditGroup("Drucker", [](QWidget& dlg) {
        ChooseEntry(dlg, "FUntagged", "20 - Drucker");
        TickOnly(*Find<QWidget>(dlg, "FTagged"), {"30 - Gaeste"});
        Click(dlg, "btnOk");
    });
    EXPECT_EQ(vlans.count(40), 0u);
    EXPECT_EQ(vlans.count(50), 0u);
    EXPECT_EQ(w.P().Row(P113).SollU, 20);
    EXPECT_EQ(w.P().Row(P113).SollT, TVlanIds{30});

    w.EditGroup("Drucker", [](QWidget& dlg) {
        ChooseEntry(dlg, "FUntagged", "40 - Drucker-Netz");
        Click(dlg, "btnOk");
    });
    ASSERT_EQ(vlans.count(40), 1u);
    w.DeleteGroup("Drucker");
    EXPECT_EQ(vlans.count(40), 0u);
    EXPECT_EQ(w.P().Row(P113).SollU, w.P().Row(P113).IstU);
    EXPECT_EQ(w.P().Site()->Groups.size(), 0u);
}

// ---------------------------------------------------------- release rule

// A port of the open stack goes back to what the switch has exactly when a
// configured group held it before the command and none holds it after.
// 1/1/3 starts in "Konf" (untagged 30, tagged 20); 1/1/4 in "Lose" (no
// VLANs) with the user's own wish of untagged 20. Both have untagged 10 on
// the switch.
TEST(GroupRelease, OneRuleForEditDeleteAndAssign) {
    struct TCase {
        const char* Name;
        std::function<void(TGroupWorld&)> Do;
        int32_t U3;
        TVlanIds T3;
        std::string Group3;
        int32_t U4;
        std::string Group4;
    };
    const TVlanIds konfT = {20};
    const std::vector<TCase> cases = {
        {"delete the configured group", [](TGroupWorld& w) { w.DeleteGroup("Konf"); }, 10, {}, "", 20, "Lose"},
        {"delete the unconfigured group", [](TGroupWorld& w) { w.DeleteGroup("Lose"); }, 30, konfT, "Konf", 20,
         ""},
        {"edit the unconfigured group, OK as it is",
         [](TGroupWorld& w) { w.EditGroup("Lose", [](QWidget& dlg) { Click(dlg, "btnOk"); }); }, 30, konfT, "Konf",
         20, "Lose"},
        {"edit the unconfigured group, untick its port",
         [](TGroupWorld& w) {
             w.EditGroup("Lose", [](QWidget& dlg) {
                 UntickMember(dlg, "Stack A   1/1/4");
                 Click(dlg, "btnOk");
             });
         },
         30, konfT, "Konf", 20, ""},
        {"edit the configured group, untick its port",
         [](TGroupWorld& w) {
             w.EditGroup("Konf", [](QWidget& dlg) {
                 UntickMember(dlg, "Stack A   1/1/3");
                 Click(dlg, "btnOk");
             });
         },
         10, {}, "", 20, "Lose"},
        {"edit the configured group, VLANs no longer fixed",
         [](TGroupWorld& w) {
             w.EditGroup("Konf", [](QWidget& dlg) {
                 Find<QComboBox>(dlg, "FUntagged")->setCurrentIndex(0);
                 Click(dlg, "btnOk");
             });
         },
         10, {}, "Konf", 20, "Lose"},
        {"edit the unconfigured group, take over the configured group's port",
         [](TGroupWorld& w) {
             w.EditGroup("Lose", [](QWidget& dlg) {
                 AddMembers(dlg, "Stack A", "1/1/3");
                 Click(dlg, "btnOk");
             });
         },
         10, {}, "Lose", 20, "Lose"},
        {"edit the configured group, take over the unconfigured group's port",
         [](TGroupWorld& w) {
             w.EditGroup("Konf", [](QWidget& dlg) {
                 AddMembers(dlg, "Stack A", "1/1/4");
                 Click(dlg, "btnOk");
             });
         },
         30, konfT, "Konf", 30, "Konf"},
        {"assign the configured port to the unconfigured group",
         [](TGroupWorld& w) { w.Assign("1/1/3", "Lose"); }, 10, {}, "Lose", 20, "Lose"},
        {"assign the configured port to no group", [](TGroupWorld& w) { w.Assign("1/1/3", ""); }, 10, {}, "", 20,
         "Lose"},
        {"assign the configured port to another configured group",
         [](TGroupWorld& w) { w.Assign("1/1/3", "Konf2"); }, 20, {}, "Konf2", 20, "Lose"},
        {"assign the unconfigured port to no group", [](TGroupWorld& w) { w.Assign("1/1/4", ""); }, 30, konfT,
         "Konf", 20, ""},
        {"assign the unconfigured port to the configured group", [](TGroupWorld& w) { w.Assign("1/1/4", "Konf"); },
         30, konfT, "Konf", 30, "Konf"},
        {"assign the unconfigured port to a new group",
         [](TGroupWorld& w) {
             w.Assign("1/1/4", "", "Neu", [](QWidget& dlg) {
                 EXPECT_EQ(dlg.windowTitle().toStdString(), "Portgruppe bearbeiten");
                 Click(dlg, "btnCancel");
             });
         },
         30, konfT, "Konf", 20, "Neu"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGroupWorld w;
        w.Open({{"Konf", 30, {20}, {{"A", P113}}, ""},
                {"Konf2", 20, {}, {{"A", P211}}, ""},
                {"Lose", 0, {}, {{"A", P114}}, ""}},
               {Wish(P114, 20)});
        ASSERT_EQ(w.P().Row(P113).SollU, 30);
        ASSERT_EQ(w.P().Row(P114).SollU, 20);
        c.Do(w);
        EXPECT_TRUE(w.W.Dialogs->Texts("warning").empty());
        EXPECT_EQ(w.P().Row(P113).SollU, c.U3);
        EXPECT_EQ(w.P().Row(P113).SollT, c.T3);
        EXPECT_EQ(w.GroupNameOf(P113), c.Group3);
        EXPECT_EQ(w.P().Row(P114).SollU, c.U4);
        EXPECT_EQ(w.P().Row(P114).SollT, c.U4 == 30 ? konfT : TVlanIds{});
        EXPECT_EQ(w.GroupNameOf(P114), c.Group4);
        // The wish survives in the site file exactly when the port stays out
        // of every configured group.
        w.P().SaveSite();
        const auto saved = TSite::LoadFromFile(w.P().Site()->FileName);
        bool wished = false;
        for (const TPendingPort& p : saved->StackById(w.Ids["A"])->PendingPorts)
            if (p.Port == P114 && p.HasVlans && p.Untagged == 20) wished = true;
        EXPECT_EQ(wished, c.U4 == 20);
    }
}

// Deleting asks with the members on every stack, but only the open stack's
// ports are released; the answer No changes nothing.
TEST(GroupRelease, DeleteAsksWithAllMembersAndReleasesOnlyTheOpenStack) {
    TGroupWorld w;
    w.Open({{"Drucker", 30, {}, {{"A", P113}, {"B", P211}, {"C", P111}}, ""}});
    w.SelectGroup("Drucker");
    w.P().Click("Löschen ...");
    const std::string question = "Gruppe „Drucker“ löschen?\n\n3 Port(s) werden danach wieder einzeln verwaltet. Ihre "
                                 "VLANs auf den Switches bleiben unverändert.";
    EXPECT_EQ(w.W.Dialogs->Texts("confirm"), std::vector<std::string>{question});
    EXPECT_EQ(w.P().Site()->Groups.size(), 1u);
    EXPECT_EQ(w.P().Row(P113).SollU, 30);

    const size_t before = LogLines(w.P().Memo()).size();
    w.DeleteGroup("Drucker");
    EXPECT_TRUE(w.P().Site()->Groups.empty());
    EXPECT_EQ(w.P().Row(P113).SollU, 10);
    EXPECT_FALSE(w.P().Row(P113).Changed());
    EXPECT_EQ(LogFrom(w.P(), before), std::vector<std::string>{"Gruppe „Drucker“ gelöscht."});
    EXPECT_TRUE(TSite::LoadFromFile(w.P().Site()->FileName)->Groups.empty());
}

// ------------------------------------------------------------- group grid

TEST(GroupGrid, CellsDeviationsHighlightsCaptionAndSummary) {
    TGroupWorld w;
    w.Open({{"Kameras", 20, {30, 20, 20}, {{"B", P212}}, ""},
            {"Drucker", 10, {}, {{"A", P112}, {"A", P111}, {"B", P211}, {"C", P111}}, "Erster\r\nZweiter"},
            {"alpha", 0, {}, {{"A", P114}}, "lose"}});
    using V = std::vector<std::string>;
    EXPECT_EQ(w.GroupModel()->rowCount(), 3);
    EXPECT_EQ(w.GroupCell(0, 0), "alpha");
    EXPECT_EQ(w.GroupCell(1, 0), "Drucker");
    EXPECT_EQ(w.GroupCell(2, 0), "Kameras");
    EXPECT_EQ(w.GroupLine("alpha"), (V{"alpha", "(nicht festgelegt)", "", "1", "Stack A (1)", "–", "lose"}));
    // 1/1/2 is as wanted; 1/1/1 has a tagged VLAN too; 2/1/1 on B has 20;
    // C was never read.
    EXPECT_EQ(w.GroupLine("Drucker"), (V{"Drucker", "10 (Buero)", "–", "4", "Stack A (2), Stack B (1), Stack C (1)",
                                         "2 (+1 ungelesen)", "Erster  Zweiter"}));
    // Stored as [30, 20, 20]: B's 2/1/2 has untagged 20 and tagged 30.
    EXPECT_EQ(w.GroupLine("Kameras"), (V{"Kameras", "20 (Drucker)", "20 30", "1", "Stack B (1)", "0", ""}));
    EXPECT_EQ(w.P().GroupRowDiff(), (std::vector<int>{0, 3, 0}));
    EXPECT_EQ(w.P().Tabs()->tabText(w.P().Tabs()->indexOf(w.P().TabGroups())).toStdString(), "Gruppen (3)");
    EXPECT_EQ(w.P().GroupInfo(),
              "3 Gruppe(n), 6 Port(s) in Gruppen, davon 2 abweichend vom zuletzt gelesenen Stand der Switche. "
              "Übertragen: \"Vorschau – alle Stacks\", dann \"Anwenden – alle Stacks\".");

    // The highlighted row: the amber fill, stronger in "Abweichend"; other
    // rows are left to the default drawing.
    auto pixel = [&](int row, int column) {
        QImage image(20, 10, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 20, 10);
        w.P().DrawGroupCell(&painter, option, w.GroupModel()->index(row, column));
        painter.end();
        return image.pixel(10, 5);
    };
    const QRgb white = QColor(Qt::white).rgb();
    EXPECT_EQ(pixel(0, 5), white);
    EXPECT_EQ(pixel(2, 5), white);
    const QRgb weak = pixel(1, 0), strong = pixel(1, 5);
    EXPECT_NE(weak, white);
    EXPECT_NE(strong, weak);
    // Amber over white: green well above blue (red or green fills are not).
    EXPECT_GT(qGreen(weak) - qBlue(weak), 20);
    EXPECT_GT(qRed(weak), qGreen(weak));
    EXPECT_LT(qBlue(strong), qBlue(weak));

    // The selection stays on its group when a new group sorts before it.
    w.SelectGroup("Kameras");
    w.P().Site()->AddGroup("Aaa");
    w.P().RefreshGroupGrid();
    EXPECT_EQ(w.GroupCell(0, 0), "Aaa");
    EXPECT_EQ(w.P().GroupGrid()->currentIndex().row(), w.GroupRow("Kameras"));

    // Without groups.
    w.P().Site()->Groups.clear();
    w.P().ModelChanged();
    EXPECT_EQ(w.GroupModel()->rowCount(), 0);
    EXPECT_EQ(w.P().Tabs()->tabText(w.P().Tabs()->indexOf(w.P().TabGroups())).toStdString(), "Gruppen (0)");
    EXPECT_EQ(w.P().GroupInfo(),
              "Noch keine Gruppen. \"Neue Gruppe ...\" oder im Reiter Ports \"Gruppe zuordnen ...\".");
}

// A stack renamed in its dialog is named anew in the groups grid at once.
TEST(GroupGrid, ARenamedStackIsNamedAtOnce) {
    TGroupWorld w;
    w.Open({{"Drucker", 30, {}, {{"A", P113}, {"B", P211}}, ""}});
    ASSERT_EQ(w.GroupLine("Drucker")[4], "Stack A (1), Stack B (1)");
    TModalScript script;
    script.Then([](QWidget& dlg) {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Stack bearbeiten");
        Type(dlg, "FNameEdit", "Werk Nord");
        Click(dlg, "btnOk");
    });
    TriggerMenuItem(*w.W.Form, "Stack b&earbeiten ...");
    ASSERT_TRUE(script.Finished());
    EXPECT_EQ(w.S("A")->Name, "Werk Nord");
    EXPECT_EQ(w.GroupLine("Drucker")[4], "Werk Nord (1), Stack B (1)");
}

// A site file that stored the group's tagged list as [30, 20, 20]: the file
// keeps it, no member deviates falsely, and both previews plan the same
// commands for the open stack.
TEST(GroupGrid, TaggedListStoredUnsortedWithRepeats) {
    TGroupWorld w;
    w.Open({{"Kameras", 20, {30, 20, 20}, {{"A", P212}, {"B", P212}}, ""}});
    // A's 2/1/2 lacks the tagged 30; B's has it.
    EXPECT_EQ(w.GroupLine("Kameras")[5], "1");
    EXPECT_EQ(w.P().Row(P212).SollT, TVlanIds{30});

    w.P().Click("Vorschau");
    const std::vector<std::string> single = w.P().Pending();
    ASSERT_FALSE(single.empty());
    w.P().Click("Vorschau – alle Stacks");
    ASSERT_EQ(w.P().MultiPending().count(w.Ids["A"]), 1u) << Join(LogLines(w.P().Memo()), "\n");
    EXPECT_EQ(w.P().MultiPending().at(w.Ids["A"]), Join(single, "\n") + "\n");
    EXPECT_TRUE(HasLine(LogLines(w.P().Memo()), "Stack \"Stack B\": keine Änderungen."));
    EXPECT_TRUE(w.W.Dialogs->Texts("message").empty());

    const auto saved = TSite::LoadFromFile(w.P().Site()->FileName);
    ASSERT_EQ(saved->Groups.size(), 1u);
    EXPECT_EQ(saved->Groups[0]->Tagged, (TVlanIds{30, 20, 20}));
}

// ------------------------------------------------------ group commands

// A group made in the dialog: its members on two stacks, its VLANs on the
// open stack's ports, the port grid's group column and the port dialog's
// lock text.
TEST(GroupCommands, NewGroupFromTheDialogLocksItsPorts) {
    TGroupWorld w;
    w.Open({{"alpha", 0, {}, {{"A", P114}}, ""}});
    const size_t before = LogLines(w.P().Memo()).size();
    w.NewGroup([](QWidget& dlg) {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Neue Portgruppe");
        // The open stack is preselected; B's VLAN 40 is offered too.
        EXPECT_EQ(Find<QComboBox>(dlg, "FStackCombo")->currentText().toStdString(), "Stack A");
        EXPECT_GE(Find<QComboBox>(dlg, "FUntagged")->findText("40 - Drucker-Netz"), 0);
        Type(dlg, "FNameEdit", "Kameras");
        ChooseEntry(dlg, "FUntagged", "30 - Gaeste");
        TickOnly(*Find<QWidget>(dlg, "FTagged"), {"20 - Drucker"});
        AddMembers(dlg, "Stack A", "1/1/1, 1/1/4");
        AddMembers(dlg, "Stack B", "2/1/2");
        AddMembers(dlg, "Stack C", "1/1/9");
        EXPECT_EQ(MemberLines(dlg),
                  (std::vector<std::string>{"Stack A   1/1/1   „Uplink“  Ist: untagged 10, tagged 20",
                                            "Stack A   1/1/4   Ist: untagged 10  – bisher Gruppe „alpha“",
                                            "Stack B   2/1/2   Ist: untagged 20, tagged 30",
                                            "Stack C   1/1/9   (Konfiguration noch nicht gelesen)"}));
        Click(dlg, "btnOk");
    });
    TSiteGroup* g = w.Group("Kameras");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Untagged, 30);
    EXPECT_EQ(g->Tagged, TVlanIds{20});
    EXPECT_EQ(g->Members.size(), 4u);
    EXPECT_EQ(w.Group("alpha")->Members.size(), 0u);
    EXPECT_EQ(LogFrom(w.P(), before),
              (std::vector<std::string>{"Gruppe „Kameras“ angelegt: untagged 30, tagged 20, 4 Port(s).",
                                        "Übertragen auf die Switche: Reiter \"Gruppen\" → \"Vorschau – alle "
                                        "Stacks\", dann \"Anwenden – alle Stacks\"."}));
    EXPECT_EQ(w.P().GroupGrid()->currentIndex().row(), w.GroupRow("Kameras"));
    EXPECT_EQ(w.P().Row(P114).SollU, 30);
    EXPECT_EQ(w.P().Row(P111).SollT, TVlanIds{20});

    // The port grid names the group.
    w.P().Tabs()->setCurrentWidget(w.P().TabPorts());
    EXPECT_EQ(CellText(w.P(), GridRowOf(w.P(), "1/1/4"), 13), "Kameras");
    EXPECT_EQ(CellText(w.P(), GridRowOf(w.P(), "1/1/2"), 13), "");
    TModalScript script;
    script.Then([](QWidget& dlg) {
        EXPECT_EQ(Find<QLabel>(dlg, "lblLock")->text().toStdString(),
                  "Der Port gehört zur Gruppe „Kameras“ – seine VLANs legt die Gruppe fest (untagged 30, tagged "
                  "20). Hier ist nur der Portname änderbar.");
        Click(dlg, "btnCancel");
    });
    DoubleClickRow(w.P(), GridRowOf(w.P(), "1/1/4"));
    EXPECT_TRUE(script.Finished());

    // With a port of the group selected in the ports tab, "Bearbeiten" means
    // its group; the dialog offers the group's VLANs even when no stack has
    // them.
    g->Tagged = {20, 999};
    w.P().Grid()->selectRow(GridRowOf(w.P(), "1/1/4"));
    w.GroupDialog([&] { TriggerMenuItem(*w.W.Form, "Gruppe &bearbeiten ..."); },
                  [](QWidget& dlg) {
                      EXPECT_EQ(dlg.windowTitle().toStdString(), "Portgruppe bearbeiten");
                      EXPECT_EQ(TextOf(dlg, "FNameEdit"), "Kameras");
                      EXPECT_GE(Find<QComboBox>(dlg, "FUntagged")->findText("999"), 0);
                      Click(dlg, "btnOk");
                  });
    EXPECT_EQ(g->Untagged, 30);
    EXPECT_EQ(g->Tagged, (TVlanIds{20, 999}));
}

// The VLAN choices of the group dialog leave out a VLAN that the open stack
// is to delete, though other stacks have it; a group that already uses such
// a VLAN (with no port on the open stack) keeps it offered, under its name.
TEST(GroupCommands, TheDialogOffersNoVlanTheOpenStackIsToDelete) {
    TGroupWorld w;
    w.Open({{"Anderswo", 30, {}, {{"B", P212}}, ""}});
    w.P().Vlans()[20].Delete = true;
    w.P().Vlans()[30].Delete = true;
    w.P().ModelChanged();
    auto offered = [](QWidget& dlg) {
        std::vector<std::string> untagged, tagged;
        auto* combo = Find<QComboBox>(dlg, "FUntagged");
        for (int i = 1; i < combo->count(); ++i)
            untagged.push_back(combo->itemText(i).toStdString());
        auto* lines = Find<QListWidget>(*Find<QWidget>(dlg, "FTagged"), "FList");
        for (int i = 0; i < lines->count(); ++i)
            tagged.push_back(lines->item(i)->text().toStdString());
        EXPECT_EQ(untagged, tagged);
        return untagged;
    };
    w.NewGroup([&](QWidget& dlg) {
        EXPECT_EQ(offered(dlg),
                  (std::vector<std::string>{"1 - DEFAULT-VLAN", "10 - Buero", "40 - Drucker-Netz"}));
        Click(dlg, "btnCancel");
    });
    w.EditGroup("Anderswo", [&](QWidget& dlg) {
        EXPECT_EQ(offered(dlg), (std::vector<std::string>{"1 - DEFAULT-VLAN", "10 - Buero", "30 - Gaeste",
                                                          "40 - Drucker-Netz"}));
        Click(dlg, "btnCancel");
    });
    EXPECT_TRUE(w.W.Dialogs->Calls.empty());
}

// Configuring a group drops the pending VLAN wishes of its members on every
// stack, stored ones included, keeping their pending names; unconfigured
// again, no stack brings a wish back. 1/1/4 on A wishes untagged 20, 2/1/1
// on B wishes untagged 30 and a name; 1/1/1 on B is no member and keeps its
// wish.
TEST(GroupCommands, ConfiguringAGroupDropsItsMembersVlanWishesOnEveryStack) {
    TGroupWorld w;
    w.Open({{"Lose", 0, {}, {{"A", P114}, {"B", P211}}, ""}}, {Wish(P114, 20)});
    TPendingPort named = Wish(P211, 30);
    named.HasName = true;
    named.Name = "Kamera";
    w.S("B")->PendingPorts = {named, Wish(P111, 30)};
    ASSERT_EQ(w.P().Row(P114).SollU, 20);

    w.EditGroup("Lose", [](QWidget& dlg) {
        ChooseEntry(dlg, "FUntagged", "30 - Gaeste");
        Click(dlg, "btnOk");
    });
    EXPECT_EQ(w.P().Row(P114).SollU, 30);
    TPendingPort nameOnly = named;
    nameOnly.HasVlans = false;
    EXPECT_EQ(w.S("B")->PendingPorts, (std::vector<TPendingPort>{nameOnly, Wish(P111, 30)}));

    w.EditGroup("Lose", [](QWidget& dlg) {
        Find<QComboBox>(dlg, "FUntagged")->setCurrentIndex(0);
        Click(dlg, "btnOk");
    });
    EXPECT_EQ(w.P().Row(P114).SollU, w.P().Row(P114).IstU);
    EXPECT_FALSE(w.P().Row(P114).Changed());
    const auto saved = TSite::LoadFromFile(w.P().Site()->FileName);
    EXPECT_TRUE(saved->StackById(w.Ids["A"])->PendingPorts.empty());
    // The file keeps no VLANs for a change without them.
    nameOnly.Untagged = 0;
    EXPECT_EQ(saved->StackById(w.Ids["B"])->PendingPorts,
              (std::vector<TPendingPort>{nameOnly, Wish(P111, 30)}));
}

// Unticking a member on another stack takes it out of the group and leaves
// the open stack's model alone.
TEST(GroupCommands, UntickingAMemberOnAnotherStackRemovesIt) {
    TGroupWorld w;
    w.Open({{"Drucker", 30, {}, {{"A", P113}, {"B", P211}, {"B", P212}}, ""}});
    w.EditGroup("Drucker", [](QWidget& dlg) {
        UntickMember(dlg, "Stack B   2/1/1");
        Click(dlg, "btnOk");
    });
    EXPECT_EQ(w.Group("Drucker")->Members,
              (std::vector<TGroupMember>{{w.Ids["A"], P113}, {w.Ids["B"], P212}}));
    EXPECT_EQ(w.P().Site()->GroupOf(w.Ids["B"], P211), nullptr);
    EXPECT_EQ(w.P().Row(P113).SollU, 30);
    EXPECT_EQ(w.GroupLine("Drucker")[4], "Stack A (1), Stack B (1)");
    const auto saved = TSite::LoadFromFile(w.P().Site()->FileName);
    ASSERT_EQ(saved->Groups.size(), 1u);
    EXPECT_EQ(saved->Groups[0]->Members.size(), 2u);
    EXPECT_EQ(saved->GroupOf(w.Ids["B"], P211), nullptr);
}

TEST(GroupCommands, WithoutAGroupSelectedEditAndDeleteSaySo) {
    TGroupWorld w;
    w.Open({{"Drucker", 30, {}, {{"A", P113}}, ""}});
    // A port of no group in the ports tab, nothing in the groups tab.
    w.P().GroupGrid()->selectionModel()->clear();
    w.P().GroupGrid()->setCurrentIndex(QModelIndex());
    w.P().Tabs()->setCurrentWidget(w.P().TabPorts());
    w.P().Grid()->selectRow(GridRowOf(w.P(), "1/1/2"));
    TriggerMenuItem(*w.W.Form, "Gruppe &bearbeiten ...");
    TriggerMenuItem(*w.W.Form, "Gruppe &löschen ...");
    const std::string none = "Bitte zuerst eine Gruppe im Reiter \"Gruppen\" markieren.";
    EXPECT_EQ(w.W.Dialogs->Texts("warning"), (std::vector<std::string>{none, none}));
    // The groups tab's selection is the fallback.
    w.P().GroupGrid()->selectRow(0);
    w.P().Tabs()->setCurrentWidget(w.P().TabPorts());
    w.W.Dialogs->ConfirmAnswers = {false};
    TriggerMenuItem(*w.W.Form, "Gruppe &löschen ...");
    EXPECT_EQ(w.W.Dialogs->Texts("confirm").size(), 1u);
}

// Members on ports a stack does not have never join a group; the ones a
// site file brings are left out of the plans, with a line in the preview of
// all stacks.
TEST(GroupCommands, MembersOnPortsTheStackLacksAreSkippedWithALogLine) {
    TGroupWorld w;
    w.Open({{"Alt", 30, {}, {{"A", P1120}, {"A", P113}}, ""}});
    // The site file's member on 1/1/20 gets no row and no command.
    EXPECT_EQ(w.P().RowIndex().count(P1120), 0u);
    w.P().Click("Vorschau");
    for (const std::string& cmd : w.P().Pending())
        EXPECT_EQ(cmd.find("1/1/20"), std::string::npos) << cmd;
    size_t before = LogLines(w.P().Memo()).size();
    w.P().Click("Vorschau – alle Stacks");
    EXPECT_TRUE(HasLine(LogFrom(w.P(), before),
                        "Stack \"Stack A\": Port 1/1/20 der Gruppe \"Alt\" gibt es auf dem Stack nicht – übersprungen."));

    // The dialog does not take them.
    before = LogLines(w.P().Memo()).size();
    w.NewGroup([](QWidget& dlg) {
        Type(dlg, "FNameEdit", "Neu");
        AddMembers(dlg, "Stack A", "1/1/2, 1/1/20");
        AddMembers(dlg, "Stack B", "1/1/21");
        Click(dlg, "btnOk");
    });
    EXPECT_EQ(LogFrom(w.P(), before),
              (std::vector<std::string>{"Port 1/1/20 gibt es auf Stack \"Stack A\" nicht – nicht in die Gruppe "
                                        "übernommen.",
                                        "Port 1/1/21 gibt es auf Stack \"Stack B\" nicht – nicht in die Gruppe "
                                        "übernommen.",
                                        "Gruppe „Neu“ angelegt: VLANs nicht festgelegt, 1 Port(s)."}));
    // Nor does the assignment; 1/1/20 stays in its old group.
    before = LogLines(w.P().Memo()).size();
    w.Assign("1/1/3, 1/1/20, 2/1/2", "Neu");
    EXPECT_EQ(LogFrom(w.P(), before),
              (std::vector<std::string>{"2 Port(s) der Gruppe „Neu“ zugeordnet (VLANs nicht festgelegt).",
                                        "1 Port(s) gibt es auf diesem Stack nicht – übersprungen."}));
    EXPECT_EQ(w.Group("Neu")->Members.size(), 3u);
    EXPECT_EQ(w.GroupNameOf(P1120), "Alt");
    EXPECT_EQ(w.GroupNameOf(P113), "Neu");
}

TEST(GroupCommands, EveryGroupCommandWaitsForTheRunningJob) {
    TGroupWorld w;
    w.Open({{"Drucker", 30, {}, {{"A", P113}}, ""}});
    w.SelectGroup("Drucker");
    std::atomic<bool> release{false};
    w.P().RunAsync("Warten", [&release](TJobContext&) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ASSERT_TRUE(w.P().Busy());
    TModalScript guard; // a dialog that opened anyway is closed again
    for (int i = 0; i < 10; ++i)
        guard.Then([](QWidget& d) {
            ADD_FAILURE() << "a dialog opened while busy";
            if (auto* dlg = qobject_cast<QDialog*>(&d)) dlg->reject();
        });
    // The buttons are disabled while busy; the menu and the grid are not.
    for (const char* caption : {"Neue Gruppe ...", "Löschen ...", "Gruppe zuordnen ..."}) {
        for (QPushButton* b : w.P().Buttons())
            if (b->text() == QString::fromUtf8(caption)) {
                EXPECT_FALSE(b->isEnabled()) << caption;
            }
    }
    const std::vector<std::function<void()>> gestures = {
        [&] { TriggerMenuItem(*w.W.Form, "&Neue Gruppe ..."); },
        [&] { TriggerMenuItem(*w.W.Form, "Gruppe &bearbeiten ..."); },
        [&] { TriggerMenuItem(*w.W.Form, "Gruppe &löschen ..."); },
        [&] { TriggerMenuItem(*w.W.Form, "Ports einer Gruppe &zuordnen ..."); },
        [&] { emit w.P().GroupGrid()->doubleClicked(w.GroupModel()->index(0, 0)); },
    };
    w.W.Dialogs->ConfirmAnswers = {true, true, true};
    for (const auto& gesture : gestures)
        gesture();
    release = true;
    ASSERT_TRUE(WaitFor([&] { return !w.P().Busy(); }, 10000));
    EXPECT_EQ(w.W.Dialogs->Texts("warning"), std::vector<std::string>(gestures.size(), BusyMessage));
    EXPECT_TRUE(w.W.Dialogs->Texts("confirm").empty());
    ASSERT_EQ(w.P().Site()->Groups.size(), 1u);
    EXPECT_EQ(w.Group("Drucker")->Members.size(), 1u);
}

} // namespace
} // namespace sylvenet
