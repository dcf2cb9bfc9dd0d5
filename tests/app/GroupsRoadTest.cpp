// A port group across two stacks, end to end: each stack is a switch
// simulator behind a real sshd on 127.0.0.1. The group is made in the group
// dialog with its VLAN 40, which only stack A has; "Vorschau – alle Stacks"
// and "Anwenden – alle Stacks ..." create it on B under A's name and give
// both ports the group's VLANs; a new read shows no deviation. The oracles
// are the simulators' transcripts, the log and the group grid.
#include "PortTestSupport.h"

#include "tests/session/SshdFixture.h"

#include <QListWidget>
#include <QTabWidget>

namespace sylvenet {
namespace {

using test::TSshdServer;

const TDateTime Today = FromLocalTime(2026, 3, 10, 14, 5, 9);

std::string CfgOf(const std::string& name, const std::string& extraVlans) {
    return ReplaceAll(ReplaceAll(SmallStack, "ver 08.0.95T213\n", "ver 08.0.95T213\n!\nhostname Stack-" + name + "\n"),
                      "vlan 30 name Gaeste by port\n!\n", "vlan 30 name Gaeste by port\n!\n" + extraVlans);
}

// The commands a plan gives, from wanted ports written down by hand.
std::vector<std::string> Expected(const std::string& cfg, const std::vector<TDesiredPort>& desired,
                                  const std::vector<TVlanSpec>& specs) {
    auto state = ParseRunningConfig(cfg);
    ApplyPortStatus(*state, SmallBrief);
    TStringList commands, errors;
    PlanChanges(*state, desired, specs, commands, errors);
    EXPECT_TRUE(errors.empty()) << Join(errors, "\n");
    return commands;
}

TDesiredPort Want(TPortKey port, int32_t untagged, TVlanIds tagged) {
    TDesiredPort d;
    d.Port = port;
    d.Untagged = untagged;
    d.Tagged = std::move(tagged);
    d.SetTagged = true;
    return d;
}

class GroupsRoad : public ::testing::Test {
  protected:
    TWindowFixture W;
    std::shared_ptr<TTestClock> Clock = std::make_shared<TTestClock>(Today);
    std::map<std::string, std::unique_ptr<TSshdServer>> Servers;
    std::map<std::string, std::string> Cfgs, Ids;
    std::string Password;

    TFormMainProbe P() { return W.Probe(); }
    TSiteStack* S(const std::string& letter) { return P().Site()->StackById(Ids.at(letter)); }

    void SetUp() override {
        Password = test::TestPassword();
        Cfgs["A"] = CfgOf("A", "vlan 40 name Drucker-Netz by port\n!\n");
        Cfgs["B"] = CfgOf("B", "");
        TSite site;
        site.Name = "Nord";
        for (const char* l : {"A", "B"}) {
            auto& server = Servers[l] = std::make_unique<TSshdServer>();
            server->SetState(Cfgs[l]);
            server->SetTable("interfaces-brief", SmallBrief);
            TSiteStack* s = site.AddStack(std::string("Stack ") + l);
            Ids[l] = s->Id;
            s->User = test::TestAccount();
            s->Host = "127.0.0.1";
            s->SshPort = server->Port();
            s->HostKey = server->Fingerprint("ed25519");
            s->HostKeyHost = "127.0.0.1";
            s->ConfigText = Cfgs[l];
            s->ConfigTime = Today;
            s->ConfigSource = "Switch 127.0.0.1, 10.03.2026 14:05";
            s->StatusText = SmallBrief;
            s->StatusTime = Today;
        }
        const std::string folder = W.Home.ConfigDir() + "/Standorte";
        std::filesystem::create_directories(folder);
        site.SaveToFile(folder + "/Nord.snsite");

        W.Clock = Clock;
        W.Create();
        W.Form->show();
        P().SessionTimings() = FastTimings();
        ASSERT_EQ(P().Stack(), S("A"));
        P().Password()->setText(QString::fromStdString(Password));
        P().Passwords()[Ids.at("B")] = Password;
    }

    void Run(const char* button) {
        P().Click(button);
        ASSERT_TRUE(WaitFor([&] { return !P().Busy(); }, 120000));
    }

    // What a simulator received after the login of its last session.
    std::vector<std::string> AfterLogin(const std::string& letter) {
        std::vector<std::string> out;
        bool in = false;
        for (const std::string& line : Servers.at(letter)->Transcript()) {
            if (line == "cli: skip-page-display") {
                in = true;
                out.clear();
                continue;
            }
            if (in) out.push_back(line);
        }
        if (!out.empty() && out.back() == "cli: exit") out.pop_back();
        return out;
    }

    std::string Deviation() {
        auto* model = P().GroupGrid()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString() == "Drucker") return model->index(r, 5).data().toString().toStdString();
        return "(keine Zeile)";
    }
};

TEST_F(GroupsRoad, AGroupAcrossTwoStacksIsPreviewedAppliedAndReadBackWithoutDeviation) {
    TModalScript script;
    script.Then([](QWidget& dlg) {
        Type(dlg, "FNameEdit", "Drucker");
        ChooseEntry(dlg, "FUntagged", "40 - Drucker-Netz");
        TickOnly(*Find<QWidget>(dlg, "FTagged"), {"30 - Gaeste"});
        ChooseEntry(dlg, "FStackCombo", "Stack A");
        Type(dlg, "FSpec", "1/1/3");
        Click(dlg, "btnAdd");
        ChooseEntry(dlg, "FStackCombo", "Stack B");
        Type(dlg, "FSpec", "2/1/2");
        Click(dlg, "btnOk"); // typed ports are added on OK
    });
    P().Click("Neue Gruppe ...");
    ASSERT_TRUE(script.Finished());
    ASSERT_EQ(P().Site()->Groups.size(), 1u);
    EXPECT_EQ(P().Site()->Groups[0]->Members.size(), 2u);
    EXPECT_EQ(Deviation(), "2");

    const auto cmdsA = Expected(Cfgs["A"], {Want(P113, 40, {30})}, {});
    const auto cmdsB = Expected(Cfgs["B"], {Want(P212, 40, {30})}, {{40, "Drucker-Netz", false}});
    ASSERT_FALSE(cmdsB.empty());
    EXPECT_EQ(cmdsB[0], "vlan 40 name Drucker-Netz by port");

    // The open stack's own preview plans what the preview of all stacks
    // admits for it.
    P().Click("Vorschau");
    EXPECT_EQ(P().Pending(), cmdsA);
    const size_t before = LogLines(P().Memo()).size();
    P().Click("Vorschau – alle Stacks");
    const auto lines = LogFrom(P(), before);
    EXPECT_TRUE(HasLine(lines, "  VLAN 40    neu         Drucker-Netz")) << Join(lines, "\n");
    ASSERT_EQ(P().MultiPending().size(), 2u) << Join(lines, "\n");
    EXPECT_EQ(P().MultiPending().at(Ids["A"]), Join(cmdsA, "\n") + "\n");
    EXPECT_EQ(P().MultiPending().at(Ids["B"]), Join(cmdsB, "\n") + "\n");

    W.Dialogs->ConfirmAnswers = {true};
    Run("Anwenden – alle Stacks ...");
    EXPECT_TRUE(W.Dialogs->Texts("message").empty()) << Join(LogLines(P().Memo()), "\n");
    const auto full = [](const std::vector<std::string>& cmds) {
        std::vector<std::string> all = {"show running-config", "configure terminal"};
        all.insert(all.end(), cmds.begin(), cmds.end());
        for (const char* c : {"end", "show running-config", "write memory", "show interfaces brief"})
            all.push_back(c);
        return Cli(all);
    };
    EXPECT_EQ(AfterLogin("A"), full(cmdsA));
    EXPECT_EQ(AfterLogin("B"), full(cmdsB));
    EXPECT_EQ(LogLines(P().Memo()).back(), "Fertig: 2 Stack(s) angewendet, 0 mit Fehler.");

    // B holds the VLAN under A's name now, with the port in it.
    const TSwitchState* b = P().StateOfStack(*S("B"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->VlanName(40), "Drucker-Netz");
    EXPECT_EQ(b->UntaggedOf(P212), 40);
    EXPECT_EQ(b->TaggedOf(P212), TVlanIds{30});
    EXPECT_EQ(Deviation(), "0");

    // A new read of the open stack confirms it.
    Run("Vom Switch lesen");
    EXPECT_TRUE(W.Dialogs->Texts("message").empty()) << Join(LogLines(P().Memo()), "\n");
    EXPECT_EQ(P().Row(P113).IstU, 40);
    EXPECT_FALSE(P().Row(P113).Changed());
    EXPECT_EQ(Deviation(), "0");
    EXPECT_EQ(P().GroupRowDiff(), std::vector<int>{0});
    EXPECT_EQ(P().GroupInfo(),
              "1 Gruppe(n), 2 Port(s) in Gruppen, davon 0 abweichend vom zuletzt gelesenen Stand der Switche. "
              "Übertragen: \"Vorschau – alle Stacks\", dann \"Anwenden – alle Stacks\".");
    // Nothing is left to do anywhere.
    P().Click("Vorschau – alle Stacks");
    EXPECT_TRUE(P().MultiPending().empty());
    const auto last = LogLines(P().Memo());
    EXPECT_TRUE(HasLine(last, "Stack \"Stack A\": keine Änderungen."));
    EXPECT_TRUE(HasLine(last, "Stack \"Stack B\": keine Änderungen."));
}

} // namespace
} // namespace sylvenet
