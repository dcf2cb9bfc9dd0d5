// Preview and apply for all stacks of a site, against one real sshd on
// 127.0.0.1 per simulated stack. The site file fixture holds seven stacks:
//   A  open stack, admitted           B  admitted; fails in some tests
//   C  no password: not admitted      D  host changed after its key was confirmed
//   E  admitted; one group member on a port it does not have
//   F  never read, with a pending change     G  read, nothing to do
// and a configured group "Drucker" (untagged 40) with members on A and E. C's
// configuration names VLAN 40, which A and E get created under that name.
// The oracles are each simulator's transcript, the log, the boxes and the
// site file.
#include "RoadTestSupport.h"

#include "tests/session/SshdFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTableView>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace sylvenet {
namespace {

using test::AsOutput;
using test::TSshdServer;

const TDateTime Today = FromLocalTime(2026, 3, 10, 14, 5, 9);
constexpr TPortKey P1120 = 1001020; // not on any of the stacks

// The small stack with a host name of its own, so that each backup and each
// stored configuration tells its stack.
std::string CfgOf(const std::string& name, const std::string& extraVlans = {}) {
    return ReplaceAll(ReplaceAll(SmallStack, "ver 08.0.95T213\n", "ver 08.0.95T213\n!\nhostname Stack-" + name + "\n"),
                      "vlan 30 name Gaeste by port\n!\n", "vlan 30 name Gaeste by port\n!\n" + extraVlans);
}

TPendingPort Move(TPortKey port, int32_t untagged) {
    TPendingPort p;
    p.Port = port;
    p.HasVlans = true;
    p.Untagged = untagged;
    return p;
}

TPendingPort Rename(TPortKey port, const std::string& name) {
    TPendingPort p;
    p.Port = port;
    p.HasName = true;
    p.Name = name;
    return p;
}

TDesiredPort WantU(TPortKey port, int32_t untagged) {
    TDesiredPort d;
    d.Port = port;
    d.Untagged = untagged;
    d.SetTagged = true;
    return d;
}

TDesiredPort WantName(TPortKey port, const std::string& name) {
    TDesiredPort d;
    d.Port = port;
    d.Name = name;
    d.SetName = true;
    return d;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The commands a stack's plan gives, worked out here from the wanted ports
// written down by hand (not from the site's plan builder).
std::vector<std::string> Expected(const std::string& cfg, const std::vector<TDesiredPort>& desired,
                                  const std::vector<TVlanSpec>& specs) {
    auto state = ParseRunningConfig(cfg);
    ApplyPortStatus(*state, SmallBrief);
    TStringList commands, errors;
    PlanChanges(*state, desired, specs, commands, errors);
    EXPECT_TRUE(errors.empty()) << Join(errors, "\n");
    return commands;
}

struct TSim {
    std::string Name;
    std::string Cfg;
    std::unique_ptr<TSshdServer> Server; // none for the stacks that are never connected
};

class AllStacks : public ::testing::Test {
  public: // the table of WhatChangedAfterThePreviewIsNeverSent reaches in
    TWindowFixture W;
    std::shared_ptr<TTestClock> Clock = std::make_shared<TTestClock>(Today);
    std::map<std::string, TSim> Sims; // by letter
    std::map<std::string, std::string> Ids;
    std::string Password;
    std::vector<std::string> CmdsA, CmdsB, CmdsE;
    std::vector<TPortKey> GroupOnA = {P114}; // the members of "Drucker" on A

    TFormMainProbe P() { return W.Probe(); }
    TSiteStack* S(const std::string& letter) { return P().Site()->StackById(Ids.at(letter)); }

    void SetUp() override {
        Password = test::TestPassword();
        for (const char* l : {"A", "B", "C", "D", "E"}) {
            TSim& sim = Sims[l];
            sim.Name = l;
            sim.Cfg = CfgOf(l, std::string(l) == "C" ? "vlan 40 name Drucker-Netz by port\n!\n" : "");
            sim.Server = std::make_unique<TSshdServer>();
            sim.Server->SetState(sim.Cfg);
            sim.Server->SetTable("interfaces-brief", SmallBrief);
        }
        Sims["G"].Cfg = CfgOf("G");
        WriteSiteFile();

        CmdsA = Expected(Sims["A"].Cfg, {WantU(P112, 20), WantU(P114, 40)}, {{40, "Drucker-Netz", false}});
        CmdsB = Expected(Sims["B"].Cfg, {WantName(P113, "Drucker Flur")}, {{30, "Gäste", false}});
        CmdsE = Expected(Sims["E"].Cfg, {WantName(P212, "Kamera"), WantU(P211, 40)}, {{40, "Drucker-Netz", false}});
        ASSERT_EQ(CmdsB, (std::vector<std::string>{"vlan 30 name Gäste", "exit", "interface ethernet 1/1/3",
                                                   "port-name Drucker Flur", "exit"}));

        W.Clock = Clock;
        W.Create();
        P().SessionTimings() = FastTimings();
        ASSERT_EQ(P().Stack(), S("A"));
        P().Password()->setText(QString::fromStdString(Password));
        for (const char* l : {"B", "D", "E"})
            P().Passwords()[Ids.at(l)] = Password;
    }

    void WriteSiteFile() {
        TSite site;
        site.Name = "Nord";
        for (const char* l : {"A", "B", "C", "D", "E", "F", "G"}) {
            TSiteStack* s = site.AddStack(std::string("Stack ") + l);
            Ids[l] = s->Id;
            s->User = test::TestAccount();
            const auto sim = Sims.find(l);
            if (sim != Sims.end() && sim->second.Server) {
                s->Host = "127.0.0.1";
                s->SshPort = sim->second.Server->Port();
                s->HostKey = sim->second.Server->Fingerprint("ed25519");
                s->HostKeyHost = "127.0.0.1";
            }
            if (sim != Sims.end()) {
                s->ConfigText = sim->second.Cfg;
                s->ConfigTime = Today;
                s->ConfigSource = "Switch 127.0.0.1, 10.03.2026 14:05";
                s->StatusText = SmallBrief;
                s->StatusTime = Today;
            }
        }
        // D's key was confirmed for the address it had before.
        site.StackById(Ids["D"])->HostKeyHost = "10.0.0.7";
        site.StackById(Ids["A"])->PendingPorts = {Move(P112, 20)};
        site.StackById(Ids["B"])->PendingPorts = {Rename(P113, "Drucker Flur")};
        site.StackById(Ids["B"])->PendingVlans = {{30, "Gäste", false}};
        site.StackById(Ids["C"])->PendingPorts = {Move(P112, 30)};
        site.StackById(Ids["D"])->PendingPorts = {Move(P114, 20)};
        site.StackById(Ids["E"])->PendingPorts = {Rename(P212, "Kamera")};
        site.StackById(Ids["F"])->PendingPorts = {Rename(P111, "Neu")};
        TSiteGroup* g = site.AddGroup("Drucker");
        g->Untagged = 40;
        for (TPortKey port : GroupOnA)
            g->Members.push_back({Ids["A"], port});
        g->Members.push_back({Ids["E"], P211});
        g->Members.push_back({Ids["E"], P1120});
        const std::string folder = W.Home.ConfigDir() + "/Standorte";
        std::filesystem::create_directories(folder);
        site.SaveToFile(folder + "/Nord.snsite");
    }

    void TearDown() override {
        if (W.Form) {
            for (const std::string& line : LogLines(P().Memo()))
                EXPECT_EQ(line.find(Password), std::string::npos) << line;
            W.Form.reset();
        }
        for (const auto& c : W.Dialogs->Calls)
            EXPECT_EQ(c.Text.find(Password), std::string::npos) << c.Text;
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(W.Home.Path(), ec)) {
            if (entry.is_regular_file()) {
                EXPECT_EQ(ReadFile(entry.path().string()).find(Password), std::string::npos) << entry.path();
            }
        }
    }

    void Run(const char* button) {
        P().Click(button);
        ASSERT_TRUE(WaitFor([&] { return !P().Busy(); }, 120000));
    }
    void Preview() { P().Click("Vorschau – alle Stacks"); }
    void ApplyAll() { Run("Anwenden – alle Stacks ..."); }

    // What a simulator received after the login of its last session.
    std::vector<std::string> AfterLogin(const std::string& letter) {
        return TypedAfterLogin(*Sims.at(letter).Server);
    }
    std::vector<std::string> Transcript(const std::string& letter) { return Sims.at(letter).Server->Transcript(); }

    static std::vector<std::string> FullApply(const std::vector<std::string>& cmds) {
        return Cli(Concat(Concat({"show running-config", "configure terminal"}, cmds),
                          {"end", "show running-config", "write memory", "show interfaces brief"}));
    }
    static std::string Bullet(const std::string& letter, const std::vector<std::string>& cmds) {
        return Format("  • Stack %s (127.0.0.1): %d Befehle\n", letter.c_str(), static_cast<int>(cmds.size()));
    }
    static std::string Question(const std::vector<std::string>& bullets) {
        std::string s;
        for (const std::string& b : bullets)
            s += b;
        return Format("Änderungen auf %d Stack(s) ausführen?\n\n%s\nJe Stack wird vorher der Stand geprüft und ein "
                      "Backup angelegt, danach gespeichert (write memory).",
                      static_cast<int>(bullets.size()), s.c_str());
    }
    // The stacks share one host and the clock stands still: the n-th backup
    // of the run gets the n-th free name.
    std::string BackupPath(int n = 1) {
        return P().BackupFolder() +
               (n == 1 ? std::string("/127.0.0.1_20260310-140509.cfg") : Format("/127.0.0.1_20260310-140509 (%d).cfg", n));
    }
    std::string Refusal(int n) {
        return "Der Switch hat einen Fehler gemeldet - Abbruch, NICHT gespeichert. Bereits ausgeführte Befehle "
               "sind nur in der running-config aktiv. Backup: " +
               BackupPath(n);
    }
    static std::string Skip(const std::string& reason) {
        return "  ACHTUNG: " + reason + " – wird bei \"Anwenden – alle Stacks\" übersprungen.";
    }
};

const std::string NoPassword = "kein Passwort gespeichert – den Stack einmal auswählen und das Passwort eingeben";
const std::string NoKey = "Hostkey noch nicht bestätigt – den Stack einmal auswählen und \"Vom Switch lesen\"";
const std::string BadId = "Stack-Kennung leer oder im Standort doppelt – den Standort neu öffnen";

// The lines of one stack's listing, from its "--- Stack" line to the line
// before the next stack's first line.
std::vector<std::string> Block(const std::vector<std::string>& lines, const std::string& head) {
    auto it = std::find(lines.begin(), lines.end(), head);
    if (it == lines.end()) return {};
    std::vector<std::string> out;
    for (++it; it != lines.end() && !it->empty() && it->rfind("Stack \"", 0) != 0; ++it)
        out.push_back(*it);
    return out;
}

TEST_F(AllStacks, PreviewListsEveryStackAdmitsTheReadyOnesAndSummarises) {
    const size_t before = LogLines(P().Memo()).size();
    Preview();
    const auto lines = LogFrom(P(), before);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "=== Vorschau – alle Stacks des Standorts „Nord“ ===");
    EXPECT_TRUE(W.Dialogs->Calls.empty());

    struct TCase {
        std::string Letter;
        std::vector<std::string> Cmds;
        int Ports;
        std::string Vlan;   // the VLAN line, empty when none
        std::string Reason; // empty when admitted
    };
    const std::vector<std::string> cmdsC =
        Expected(Sims["C"].Cfg, {WantU(P112, 30)}, {});
    const std::vector<std::string> cmdsD = Expected(Sims["D"].Cfg, {WantU(P114, 20)}, {});
    const std::vector<TCase> cases = {
        {"A", CmdsA, 2, "  VLAN 40    neu         Drucker-Netz", ""},
        {"B", CmdsB, 1, "  VLAN 30    umbenennen  Gäste", ""},
        {"C", cmdsC, 1, "", NoPassword},
        {"D", cmdsD, 1, "", NoKey},
        {"E", CmdsE, 2, "  VLAN 40    neu         Drucker-Netz", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Letter);
        const auto block =
            Block(lines, Format("--- Stack \"Stack %s\" (127.0.0.1): %d Port(s), %d Befehl(e)", c.Letter.c_str(),
                                c.Ports, static_cast<int>(c.Cmds.size())));
        ASSERT_FALSE(block.empty()) << Join(lines, "\n");
        EXPECT_EQ(block[0] == c.Vlan, !c.Vlan.empty()) << block[0];
        auto cmdHead = std::find(block.begin(), block.end(), "  Befehle (configure terminal):");
        ASSERT_NE(cmdHead, block.end());
        std::vector<std::string> listed(cmdHead + 1, block.end());
        std::vector<std::string> expected;
        for (const std::string& cmd : c.Cmds)
            expected.push_back("    " + cmd);
        if (!c.Reason.empty()) expected.push_back(Skip(c.Reason));
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(P().MultiPending().count(Ids.at(c.Letter)), c.Reason.empty() ? 1u : 0u);
    }
    // The group member on a port E does not have is left out, with a line.
    EXPECT_TRUE(HasLine(lines, "Stack \"Stack E\": Port 1/1/20 der Gruppe \"Drucker\" gibt es auf dem Stack nicht "
                               "– übersprungen."));
    for (const std::string& line : lines)
        if (line.rfind("    ", 0) == 0) {
            EXPECT_EQ(line.find("1/1/20"), std::string::npos) << line;
        }
    EXPECT_TRUE(HasLine(lines, "Stack \"Stack F\": noch keine Konfiguration gelesen – übersprungen (Stack wählen, "
                               "\"Vom Switch lesen\")."));
    EXPECT_TRUE(HasLine(lines, "Stack \"Stack G\": keine Änderungen."));
    EXPECT_EQ(P().MultiPending().size(), 3u);
    EXPECT_EQ(P().MultiPending().at(Ids["B"]), Join(CmdsB, "\n") + "\n");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2],
              "Zusammenfassung: 3 Stack(s) bereit zum Anwenden, 3 übersprungen, 0 mit Fehlern.");
    EXPECT_EQ(lines.back(),
              "Mit \"Anwenden – alle Stacks\" ausführen (Stand der Switche wird vorher je Stack erneut geprüft).");
    // A preview connects nowhere.
    for (const char* l : {"A", "B", "C", "D", "E"})
        EXPECT_TRUE(Transcript(l).empty()) << l;
}

TEST_F(AllStacks, PlannerErrorsAreCountedAndShownOtherStacksStillAdmitted) {
    // B would delete its default VLAN.
    S("B")->PendingVlans = {{1, "", true}};
    S("B")->PendingPorts.clear();
    const size_t before = LogLines(P().Memo()).size();
    Preview();
    const auto lines = LogFrom(P(), before);
    auto it = std::find(lines.begin(), lines.end(), "Stack \"Stack B\": FEHLER");
    ASSERT_NE(it, lines.end()) << Join(lines, "\n");
    ASSERT_NE(it + 1, lines.end());
    EXPECT_EQ(*(it + 1), "  FEHLER: Das Default-VLAN 1 kann nicht gelöscht werden");
    EXPECT_EQ(lines[lines.size() - 2],
              "Zusammenfassung: 2 Stack(s) bereit zum Anwenden, 3 übersprungen, 1 mit Fehlern.");
    EXPECT_EQ(W.Dialogs->Texts("message"),
              std::vector<std::string>{"Die Vorschau enthält Fehler - siehe Protokoll."});
    EXPECT_EQ(P().MultiPending().size(), 2u);
    EXPECT_EQ(P().MultiPending().count(Ids["B"]), 0u);
}

TEST_F(AllStacks, ApplyGoesOnAfterAFailedStackAdoptsTheOthersAndNeverRepeatsThem) {
    Preview();
    ASSERT_EQ(P().MultiPending().size(), 3u);
    Sims["B"].Server->SetOptions({"error-on=6"}); // the second planned command
    W.Dialogs->ConfirmAnswers = {true};
    const size_t before = LogLines(P().Memo()).size();
    ApplyAll();

    EXPECT_EQ(W.Dialogs->Texts("confirm"),
              std::vector<std::string>{Question({Bullet("A", CmdsA), Bullet("B", CmdsB), Bullet("E", CmdsE)})});
    EXPECT_EQ(AfterLogin("A"), FullApply(CmdsA));
    EXPECT_EQ(AfterLogin("B"), Cli({"show running-config", "configure terminal", CmdsB[0], CmdsB[1], "end"}));
    EXPECT_EQ(AfterLogin("E"), FullApply(CmdsE));
    EXPECT_TRUE(Transcript("C").empty());
    EXPECT_TRUE(Transcript("D").empty());

    const auto lines = WithoutKeychainNotes(LogFrom(P(), before));
    EXPECT_EQ(lines[1], "=== Anwenden auf 3 Stack(s) des Standorts „Nord“ ===");
    std::vector<std::string> heads;
    for (const std::string& line : lines)
        if (line.rfind("--- Stack", 0) == 0) heads.push_back(line);
    EXPECT_EQ(heads, (std::vector<std::string>{"--- Stack \"Stack A\" (127.0.0.1) ---",
                                               "--- Stack \"Stack B\" (127.0.0.1) ---",
                                               "--- Stack \"Stack E\" (127.0.0.1) ---"}));
    // B's is the second backup of the run.
    EXPECT_TRUE(HasLine(lines, "FEHLER Stack \"Stack B\": " + Refusal(2)));
    const std::string failure = "1 von 3 Stack(s) wurden nicht angewendet:\nStack B: " + Refusal(2);
    // The log shows the message's two lines as two lines.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "Fertig: 2 Stack(s) angewendet, 1 mit Fehler.");
    EXPECT_EQ(lines[lines.size() - 2] + "\n" + lines.back(), "FEHLER: " + failure);
    EXPECT_EQ(W.Dialogs->Texts("message"), std::vector<std::string>{failure});

    // A (the open stack) and E adopted what the verifying read gave.
    for (const char* l : {"A", "E"}) {
        SCOPED_TRACE(l);
        EXPECT_EQ(S(l)->ConfigText, AsOutput(Sims[l].Server->State()));
        EXPECT_EQ(S(l)->ConfigSource, "Switch 127.0.0.1 (nach Änderung, 10.03.2026 14:05)");
        EXPECT_EQ(S(l)->StatusText, AsOutput(SmallBrief));
        EXPECT_TRUE(S(l)->PendingPorts.empty());
        EXPECT_TRUE(S(l)->PendingVlans.empty());
    }
    EXPECT_EQ(P().Row(P112).IstU, 20);
    EXPECT_EQ(P().Row(P114).IstU, 40);
    EXPECT_FALSE(P().Row(P112).Changed());
    EXPECT_EQ(P().State()->VlanName(40), "Drucker-Netz");
    // E's state is parsed again although the clock still shows the old time.
    ASSERT_NE(P().StateOfStack(*S("E")), nullptr);
    EXPECT_EQ(P().StateOfStack(*S("E"))->PortName(P212), "Kamera");
    EXPECT_EQ(P().StateOfStack(*S("E"))->UntaggedOf(P211), 40);
    // B keeps its texts and pending changes; every applied stack has its backup.
    EXPECT_EQ(S("B")->ConfigText, Sims["B"].Cfg);
    EXPECT_EQ(S("B")->PendingPorts.size(), 1u);
    EXPECT_EQ(S("B")->PendingVlans.size(), 1u);
    for (const char* l : {"A", "B", "E"}) {
        SCOPED_TRACE(l);
        ASSERT_EQ(S(l)->Backups.size(), 1u);
        EXPECT_EQ(S(l)->Backups[0].Text, AsOutput(Sims[l].Cfg));
    }
    EXPECT_TRUE(S("C")->Backups.empty());
    EXPECT_TRUE(S("D")->Backups.empty());
    ASSERT_TRUE(WaitFor(
        [&] {
            auto saved = TSite::LoadFromFile(P().Site()->FileName);
            return saved->StackById(Ids["B"])->Backups.size() == 1u &&
                   saved->StackById(Ids["E"])->PendingPorts.empty() &&
                   saved->StackById(Ids["A"])->PendingPorts.empty() &&
                   saved->StackById(Ids["B"])->PendingPorts.size() == 1u;
        },
        5000));

    // The open stack was among the applied ones: its model change ended the
    // admissions. Applying again asks for a new preview and sends nothing.
    EXPECT_TRUE(P().MultiPending().empty());
    const auto sizeA = Transcript("A").size(), sizeB = Transcript("B").size(), sizeE = Transcript("E").size();
    W.Dialogs->Calls.clear();
    ApplyAll();
    EXPECT_EQ(W.Dialogs->Texts("message"),
              std::vector<std::string>{"Bitte zuerst \"Vorschau – alle Stacks\" ausführen (nach jeder Änderung "
                                       "erneut)."});
    EXPECT_TRUE(W.Dialogs->Texts("confirm").empty());
    EXPECT_EQ(Transcript("A").size(), sizeA);
    EXPECT_EQ(Transcript("B").size(), sizeB);
    EXPECT_EQ(Transcript("E").size(), sizeE);
}

TEST_F(AllStacks, AnAppliedStackLeavesThePreviewAndOnlyTheFailedOneIsTriedAgain) {
    // The open stack takes no part, so no model change ends the admissions.
    P().LoadStack(S("C"));
    ASSERT_EQ(P().Stack(), S("C"));
    Preview();
    ASSERT_EQ(P().MultiPending().size(), 3u);
    Sims["B"].Server->SetOptions({"error-on=5"}); // refused before anything changed
    W.Dialogs->ConfirmAnswers = {true};
    ApplyAll();
    EXPECT_EQ(AfterLogin("B"), Cli({"show running-config", "configure terminal", CmdsB[0], "end"}));
    EXPECT_EQ(P().MultiPending().size(), 1u);
    EXPECT_EQ(P().MultiPending().count(Ids["B"]), 1u);

    const auto sizeA = Transcript("A").size(), sizeE = Transcript("E").size();
    Sims["B"].Server->SetOptions({});
    W.Dialogs->Calls.clear();
    W.Dialogs->ConfirmAnswers = {true};
    const size_t before = LogLines(P().Memo()).size();
    ApplyAll();
    EXPECT_EQ(W.Dialogs->Texts("confirm"), std::vector<std::string>{Question({Bullet("B", CmdsB)})});
    EXPECT_TRUE(W.Dialogs->Texts("message").empty()) << Join(LogFrom(P(), before), "\n");
    EXPECT_EQ(AfterLogin("B"), FullApply(CmdsB));
    EXPECT_EQ(Transcript("A").size(), sizeA);
    EXPECT_EQ(Transcript("E").size(), sizeE);
    EXPECT_EQ(LogLines(P().Memo()).back(), "Fertig: 1 Stack(s) angewendet, 0 mit Fehler.");
    EXPECT_TRUE(P().MultiPending().empty());
    EXPECT_TRUE(S("B")->PendingPorts.empty());
    EXPECT_EQ(S("B")->Backups.size(), 2u);
    // The open stack C kept everything.
    EXPECT_EQ(S("C")->ConfigText, Sims["C"].Cfg);
    EXPECT_TRUE(Transcript("C").empty());
}

// A group member on a port the stack does not have plans nothing, by one rule
// for "Vorschau" and "Vorschau – alle Stacks": the same commands for the open
// stack, the same line for the member, and a group left without members on
// the stack does not get its VLAN created there. Such a member is no
// deviation either.
TEST_F(AllStacks, OpenStackAndAllStacksPreviewSkipMissingGroupPortsAlike) {
    const std::string skipA =
        "Stack \"Stack A\": Port 1/1/20 der Gruppe \"Drucker\" gibt es auf dem Stack nicht – übersprungen.";
    const std::vector<std::string> onlyMove = Expected(Sims["A"].Cfg, {WantU(P112, 20)}, {});
    struct TCase {
        std::string Name;
        std::vector<TPortKey> MembersOnA;
        std::vector<std::string> Cmds;
        bool Skip;
        int Deviating; // the group's members that differ from their stacks
    };
    const std::vector<TCase> cases = {
        {"only missing ports", {P1120}, onlyMove, true, 1},
        {"mixed", {P114, P1120}, CmdsA, true, 2},
        {"none missing", {P114}, CmdsA, false, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        W.Form.reset();
        GroupOnA = c.MembersOnA;
        WriteSiteFile();
        W.Create();
        P().Password()->setText(QString::fromStdString(Password));
        for (const char* l : {"B", "D", "E"})
            P().Passwords()[Ids.at(l)] = Password;
        W.Dialogs->Calls.clear();

        size_t before = LogLines(P().Memo()).size();
        P().Click("Vorschau");
        const auto single = LogFrom(P(), before);
        EXPECT_TRUE(W.Dialogs->Calls.empty());
        EXPECT_EQ(P().Pending(), c.Cmds);
        EXPECT_EQ(HasLine(single, skipA), c.Skip) << Join(single, "\n");

        before = LogLines(P().Memo()).size();
        Preview();
        const auto all = LogFrom(P(), before);
        ASSERT_EQ(P().MultiPending().count(Ids["A"]), 1u) << Join(all, "\n");
        EXPECT_EQ(P().MultiPending().at(Ids["A"]), Join(P().Pending(), "\n") + "\n");
        EXPECT_EQ(HasLine(all, skipA), c.Skip);

        ASSERT_EQ(P().GroupRowDiff().size(), 1u);
        EXPECT_EQ(P().GroupRowDiff()[0], c.Deviating);
        EXPECT_NE(P().GroupInfo().find(Format("davon %d abweichend", c.Deviating)), std::string::npos)
            << P().GroupInfo();
    }
}

// Three stacks of one host applied within one second keep a backup each, and
// a link that stands at the backup's name is left alone: each backup goes to
// a new file of its own, which the log names.
TEST_F(AllStacks, BackupsOfOneHostInOneSecondEachKeepAFileAndLeaveALinkAlone) {
    const std::string folder = P().BackupFolder();
    std::filesystem::create_directories(folder);
    const std::string outside = W.Home.Path() + "/fremd.txt";
    WriteFile(outside, "fremd");
    ASSERT_EQ(::symlink(outside.c_str(), BackupPath(1).c_str()), 0);
    Preview();
    ASSERT_EQ(P().MultiPending().size(), 3u);
    W.Dialogs->ConfirmAnswers = {true};
    const size_t before = LogLines(P().Memo()).size();
    ApplyAll();
    const auto lines = LogFrom(P(), before);
    EXPECT_TRUE(W.Dialogs->Texts("message").empty()) << Join(lines, "\n");

    EXPECT_EQ(ReadFile(outside), "fremd");
    EXPECT_TRUE(std::filesystem::is_symlink(BackupPath(1)));
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"127.0.0.1_20260310-140509 (2).cfg", "127.0.0.1_20260310-140509 (3).cfg",
                                               "127.0.0.1_20260310-140509 (4).cfg", "127.0.0.1_20260310-140509.cfg"}));
    const std::vector<std::pair<std::string, int>> order = {{"A", 2}, {"B", 3}, {"E", 4}};
    for (const auto& [letter, n] : order) {
        SCOPED_TRACE(letter);
        EXPECT_EQ(ReadFile(BackupPath(n)), "\xEF\xBB\xBF" + AsOutput(Sims[letter].Cfg));
        struct stat st {};
        ASSERT_EQ(::lstat(BackupPath(n).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(HasLine(lines, "Backup: " + BackupPath(n))) << Join(lines, "\n");
    }
}

// The switch of B changed after the preview (someone named the port there):
// its plan no longer gives the admitted commands, so B gets nothing but the
// read, while A and E are applied.
TEST_F(AllStacks, AStackWhoseSwitchChangedAfterThePreviewIsRefusedTheOthersGoOn) {
    Preview();
    ASSERT_EQ(P().MultiPending().size(), 3u);
    const std::string named = "interface ethernet 1/1/1\n port-name Uplink\n!\n";
    ASSERT_NE(Sims["B"].Cfg.find(named), std::string::npos);
    Sims["B"].Server->SetState(
        ReplaceAll(Sims["B"].Cfg, named, named + "interface ethernet 1/1/3\n port-name Drucker Flur\n!\n"));
    W.Dialogs->ConfirmAnswers = {true};
    ApplyAll();

    EXPECT_EQ(AfterLogin("A"), FullApply(CmdsA));
    EXPECT_EQ(AfterLogin("B"), Cli({"show running-config"}));
    EXPECT_EQ(AfterLogin("E"), FullApply(CmdsE));
    const std::string refusal = "Die Konfiguration auf dem Switch weicht von der Vorschau ab (geändert oder Vorschau "
                                "aus Datei). Bitte \"Vom Switch lesen\", Soll prüfen und Vorschau wiederholen.";
    EXPECT_EQ(W.Dialogs->Texts("message"),
              std::vector<std::string>{"1 von 3 Stack(s) wurden nicht angewendet:\nStack B: " + refusal});
    EXPECT_TRUE(S("B")->Backups.empty());
    EXPECT_EQ(S("B")->ConfigText, Sims["B"].Cfg);
    EXPECT_EQ(S("B")->PendingPorts.size(), 1u);
    for (const char* l : {"A", "E"}) {
        SCOPED_TRACE(l);
        EXPECT_TRUE(S(l)->PendingPorts.empty());
        EXPECT_EQ(S(l)->Backups.size(), 1u);
    }
}

// An edit of the open stack within the autosave delay is part of the
// preview of all stacks: the preview saves first, it does not wait for the
// timer.
TEST_F(AllStacks, PreviewOfAllStacksTakesTheOpenStacksEditNotYetSaved) {
    P().Row(P113).SollU = 20;
    P().ModelChanged();
    ASSERT_TRUE(P().SaveTimer()->isActive());
    Preview();
    const std::vector<std::string> cmds =
        Expected(Sims["A"].Cfg, {WantU(P112, 20), WantU(P113, 20), WantU(P114, 40)}, {{40, "Drucker-Netz", false}});
    ASSERT_NE(cmds, CmdsA);
    ASSERT_EQ(P().MultiPending().count(Ids["A"]), 1u);
    EXPECT_EQ(P().MultiPending().at(Ids["A"]), Join(cmds, "\n") + "\n");
}

// What changes between the preview and "Anwenden – alle Stacks ...": a change
// of the wanted state asks for a new preview; a stack that is no longer
// ready, or that no longer has an id of its own, is left out with its line.
TEST_F(AllStacks, WhatChangedAfterThePreviewIsNeverSent) {
    struct TCase {
        std::string Name;
        std::function<void(AllStacks&)> Change;
        std::vector<std::string> Skipped; // the lines DoApplyAll logs
        std::vector<std::string> Bullets; // empty: asks for a new preview
    };
    const std::vector<TCase> cases = {
        {"port of the open stack changed",
         [](AllStacks& t) {
             t.P().Row(P113).SollU = 20;
             t.P().ModelChanged();
         },
         {},
         {}},
        {"host edit of the open stack and the password of B",
         [](AllStacks& t) {
             t.P().Host()->setText("localhost");
             t.P().Passwords().erase(t.Ids["B"]);
         },
         {"Stack \"Stack A\":", Skip(NoKey), "Stack \"Stack B\":", Skip(NoPassword)},
         {Bullet("E", CmdsE)}},
        {"E shares the id of B",
         [](AllStacks& t) { t.S("E")->Id = t.Ids["B"]; },
         {"Stack \"Stack B\":", Skip(BadId), "Stack \"Stack E\":", Skip(BadId)},
         {Bullet("A", CmdsA)}},
        {"E lost its id",
         [](AllStacks& t) { t.S("E")->Id.clear(); },
         {},
         {Bullet("A", CmdsA), Bullet("B", CmdsB)}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh window on the fixture's site file for every case.
        W.Form.reset();
        WriteSiteFile();
        W.Create();
        P().SessionTimings() = FastTimings();
        P().Password()->setText(QString::fromStdString(Password));
        for (const char* l : {"B", "D", "E"})
            P().Passwords()[Ids.at(l)] = Password;
        Preview();
        ASSERT_EQ(P().MultiPending().size(), 3u);
        c.Change(*this);
        W.Dialogs->Calls.clear();
        const size_t before = LogLines(P().Memo()).size();
        ApplyAll(); // answered No
        if (c.Bullets.empty()) {
            EXPECT_EQ(W.Dialogs->Texts("message"),
                      std::vector<std::string>{"Bitte zuerst \"Vorschau – alle Stacks\" ausführen (nach jeder "
                                               "Änderung erneut)."});
            EXPECT_TRUE(W.Dialogs->Texts("confirm").empty());
        } else {
            EXPECT_EQ(W.Dialogs->Texts("confirm"), std::vector<std::string>{Question(c.Bullets)});
        }
        EXPECT_EQ(LogFrom(P(), before), c.Skipped);
        for (const char* l : {"A", "B", "C", "D", "E"})
            EXPECT_TRUE(Transcript(l).empty()) << l;
    }
}

TEST_F(AllStacks, ClosingDuringTheApplyStopsAfterTheStackInProgress) {
    Preview();
    // A's first prompt comes late, so the job is still on A when the window closes.
    Sims["A"].Server->SetOptions({"banner=Willkommen", "banner-pause-ms=2500"});
    W.Dialogs->ConfirmAnswers = {true};
    P().Click("Anwenden – alle Stacks ...");
    ASSERT_TRUE(P().Busy());
    const std::string siteFile = P().Site()->FileName;
    ASSERT_NO_FATAL_FAILURE(CloseWindowDuringJob(W));
    EXPECT_EQ(W.Dialogs->Texts("message").size(), 0u);
    for (const std::string& line : Transcript("A"))
        EXPECT_NE(line, "cli: configure terminal");
    for (const char* l : {"B", "C", "D", "E"})
        EXPECT_TRUE(Transcript(l).empty()) << l;
    auto saved = TSite::LoadFromFile(siteFile);
    EXPECT_EQ(saved->StackById(Ids["A"])->ConfigText, Sims["A"].Cfg);
    EXPECT_EQ(saved->StackById(Ids["E"])->PendingPorts.size(), 1u);
}

// Right after a preview that admitted no stack, "Anwenden – alle Stacks ..."
// names each stack the preview left out and why, rather than asking for the
// preview that just ran; after a change of the wanted state it asks again.
TEST(AllStacksApply, WithNothingAdmittedTheApplyNamesTheStacksAndTheirReasons) {
    struct TCase {
        const char* Name;
        std::function<void(TSiteStack&, TFormMainProbe)> Set;
        std::string Reason;
    };
    auto confirmed = [](TSiteStack& s, TFormMainProbe p) {
        p.Passwords()[s.Id] = "geheim";
        s.HostKey = "ssh-ed25519 SHA256:test";
        s.HostKeyHost = s.Host;
    };
    const std::vector<TCase> cases = {
        {"no password", [](TSiteStack&, TFormMainProbe) {}, NoPassword},
        {"no host key", [](TSiteStack& s, TFormMainProbe p) { p.Passwords()[s.Id] = "geheim"; }, NoKey},
        {"no address", [](TSiteStack& s, TFormMainProbe) { s.Host.clear(); }, "keine IP eingetragen"},
        {"never read",
         [&](TSiteStack& s, TFormMainProbe p) {
             confirmed(s, p);
             s.ConfigText.clear();
         },
         "noch keine Konfiguration gelesen – den Stack auswählen und \"Vom Switch lesen\""},
        {"a planner error",
         [&](TSiteStack& s, TFormMainProbe p) {
             confirmed(s, p);
             s.PendingVlans = {{1, "", true}};
         },
         "die Vorschau enthält Fehler – siehe Protokoll"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWindowFixture w;
        w.Create();
        TFormMainProbe p = w.Probe();
        LoadConfigText(w, SmallStack); // the open stack has nothing to do
        TSiteStack* s = p.Site()->AddStack("Zweiter");
        s->Host = "127.0.0.2";
        s->ConfigText = CfgOf("Z");
        s->ConfigTime = Today;
        s->StatusText = SmallBrief;
        s->PendingPorts = {Move(P112, 20)};
        c.Set(*s, p);
        p.Click("Vorschau – alle Stacks");
        ASSERT_TRUE(p.MultiPending().empty());
        w.Dialogs->Calls.clear();
        p.Click("Anwenden – alle Stacks ...");
        EXPECT_EQ(
            w.Dialogs->Texts("message"),
            std::vector<std::string>{"Kein Stack ist bereit zum Anwenden:\n\nStack \"Zweiter\": " + c.Reason +
                                     "\n\nDanach erneut \"Vorschau – alle Stacks\" ausführen."});
        EXPECT_TRUE(w.Dialogs->Texts("confirm").empty());

        p.Row(P113).SollName = "Neu";
        p.ModelChanged();
        w.Dialogs->Calls.clear();
        p.Click("Anwenden – alle Stacks ...");
        EXPECT_EQ(
            w.Dialogs->Texts("message"),
            std::vector<std::string>{"Bitte zuerst \"Vorschau – alle Stacks\" ausführen (nach jeder Änderung "
                                     "erneut)."});
    }
}

// --------------------------------------------- states, names, known ports

// A stored configuration that does not parse is reported once, not by every
// view that asks for the stack's state on every edit; a new reading of the
// stack is looked at, and reported, anew.
TEST(AllStacksState, AnUnreadableConfigurationIsReportedOncePerReading) {
    TWindowFixture w;
    w.Create();
    TFormMainProbe p = w.Probe();
    LoadConfigText(w, SmallStack);
    TSiteStack* other = p.Site()->AddStack("Zweiter");
    other->ConfigText = "vlan 99999999999 name Zu-gross by port\n";
    other->ConfigTime = Today;
    TSiteGroup* g = p.Site()->AddGroup("Drucker");
    g->Untagged = 20;
    g->Members = {{other->Id, P111}, {other->Id, P112}, {other->Id, P113}};
    auto reports = [&] {
        int n = 0;
        for (const std::string& line : LogLines(p.Memo()))
            if (line.rfind("Konfiguration von Stack \"Zweiter\" nicht lesbar: ", 0) == 0) ++n;
        return n;
    };
    for (const char* name : {"Eins", "Zwei", "Drei"}) {
        p.Row(P113).SollName = name;
        p.ModelChanged();
    }
    EXPECT_EQ(reports(), 1);
    EXPECT_EQ(p.StateOfStack(*other), nullptr);
    EXPECT_EQ(reports(), 1);
    // Its members count as never read.
    auto* groups = p.GroupGrid()->model();
    EXPECT_EQ(groups->index(0, 5).data().toString().toStdString(), "0 (+3 ungelesen)");

    other->ConfigTime = Today + 1000;
    p.ModelChanged();
    p.ModelChanged();
    EXPECT_EQ(reports(), 2);
    other->ConfigText = CfgOf("Z");
    other->ConfigTime = Today + 2000;
    ASSERT_NE(p.StateOfStack(*other), nullptr);
    EXPECT_EQ(reports(), 2);
}

TEST(AllStacksState, StateOfStackIsCachedUntilTheStackHoldsANewReading) {
    TWindowFixture w;
    w.Create();
    TFormMainProbe p = w.Probe();
    TSiteStack* other = p.Site()->AddStack("Zweiter");
    EXPECT_EQ(p.StateOfStack(*other), nullptr); // never read
    other->ConfigText = CfgOf("X");
    other->ConfigTime = Today;
    TSwitchState* first = p.StateOfStack(*other);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->VlanName(30), "Gaeste");
    EXPECT_EQ(p.StateOfStack(*other), first);
    // Another text under the same time is not looked at; a new time is.
    other->ConfigText = ReplaceAll(CfgOf("X"), "name Gaeste", "name Besucher");
    EXPECT_EQ(p.StateOfStack(*other)->VlanName(30), "Gaeste");
    other->ConfigTime = Today + 1000;
    EXPECT_EQ(p.StateOfStack(*other)->VlanName(30), "Besucher");
    // The open stack's state is the window's own.
    EXPECT_EQ(p.StateOfStack(*p.Stack()), p.State());
    // A stack sharing its id with another has no state of its own to offer.
    TSiteStack* twin = p.Site()->AddStack("Zwilling");
    twin->Id = other->Id;
    twin->ConfigText = CfgOf("Y");
    twin->ConfigTime = Today;
    EXPECT_EQ(p.StateOfStack(*twin), nullptr);
    EXPECT_EQ(p.StateOfStack(*other), nullptr);
}

TEST(AllStacksState, CrossStackVlanNamesFirstStackWinsOpenStackOverrides) {
    TWindowFixture w;
    w.Create();
    TFormMainProbe p = w.Probe();
    LoadConfigText(w, SmallStack);
    TSiteStack* s2 = p.Site()->AddStack("Zwei");
    s2->ConfigText = ReplaceAll(SmallStack, "vlan 30 name Gaeste by port\n", "vlan 30 name Gaeste by port\n!\nvlan 40 by port\n!\nvlan 50 name Fuenfzig by port\n");
    s2->ConfigTime = Today;
    TSiteStack* s3 = p.Site()->AddStack("Drei");
    s3->ConfigText = ReplaceAll(SmallStack, "vlan 30 name Gaeste by port\n", "vlan 40 name Vierzig by port\n!\nvlan 50 name Anders by port\n");
    s3->ConfigTime = Today;
    p.Vlans()[10].Name = "Verwaltung";
    p.Vlans()[20].Delete = true;
    p.Vlans()[20].Name = "Drucker-alt";
    const auto names = p.CrossStackVlanNames();
    const std::map<int32_t, std::string> expected = {
        {1, "DEFAULT-VLAN"}, {10, "Verwaltung"}, {20, "Drucker"}, {30, "Gaeste"}, {40, "Vierzig"}, {50, "Fuenfzig"}};
    EXPECT_EQ(names, expected);
}

TEST(AllStacksState, AddVlanNameKeepsTheFirstNonEmptyName) {
    struct TCase {
        std::map<int32_t, std::string> Before;
        int32_t Vid;
        std::string Name;
        std::map<int32_t, std::string> After;
    };
    const std::vector<TCase> cases = {
        {{}, 10, "A", {{10, "A"}}},
        {{}, 10, "", {{10, ""}}},
        {{{10, ""}}, 10, "B", {{10, "B"}}},
        {{{10, "A"}}, 10, "B", {{10, "A"}}},
        {{{10, "A"}}, 10, "", {{10, "A"}}},
        {{}, 0, "Null", {}},
        {{}, 4096, "Zu gross", {}},
        {{}, 4095, "Letzte", {{4095, "Letzte"}}},
    };
    for (const TCase& c : cases) {
        auto map = c.Before;
        TFormMainProbe::AddVlanName(map, c.Vid, c.Name);
        EXPECT_EQ(map, c.After) << c.Vid << " " << c.Name;
    }
}

TEST(AllStacksState, PortKnownTrustsOnlyAReadInterfacesTable) {
    auto configOnly = ParseRunningConfig(SmallStack);
    auto withStatus = ParseRunningConfig(SmallStack);
    ApplyPortStatus(*withStatus, SmallBrief);
    EXPECT_TRUE(TFormMainProbe::PortKnown(nullptr, P1120));
    EXPECT_TRUE(TFormMainProbe::PortKnown(configOnly.get(), P1120));
    EXPECT_TRUE(TFormMainProbe::PortKnown(withStatus.get(), P112));
    EXPECT_FALSE(TFormMainProbe::PortKnown(withStatus.get(), P1120));
    withStatus->PortNames[P1120] = "nur benannt";
    EXPECT_TRUE(TFormMainProbe::PortKnown(withStatus.get(), P1120));
}

} // namespace
} // namespace sylvenet
