// The main road through the window against a real sshd on 127.0.0.1 whose
// forced command is the switch simulator: host-key trust, login, reading the
// stack, the status refresh, preview and apply with its failures, pending
// changes across reads and restarts, and the busy window. Every scenario is
// driven through the window's own buttons and menu with scripted boxes; the
// oracles are the simulator's transcript, the log, the site file and the
// backup folder.
#include "RoadTestSupport.h"

#include "tests/session/SshdFixture.h"

#include <QCheckBox>
#include <QTimer>

namespace sylvenet {
namespace {

using test::AsOutput;
using test::TSshdServer;

// Drives the main window against a loopback sshd whose forced command is the switch simulator,
// through the window's own buttons, menu and scripted boxes. The Road fixture starts a server with
// a fixed stack, status and device tables, then opens a window whose stack already trusts the
// server's key, with a clock frozen at Today. Each test reads, edits the plan through the probe,
// previews and applies, and judges the result by the simulator's transcript, the log, the site
// file and the backup folder. TearDown then checks that the password reached none of the log, the
// files under the home folder or the box texts. RoadSlow changes only the simulator options, so
// that a job is still running while the window is inspected.
const char* const MacFile = "stack-mac-address.txt";
const char* const ArpFile = "stack-arp.txt";
const char* const LldpFile = "stack-lldp.txt";

// The frozen time behind every stamp the tests expect: the minute in ConfigSource and in the
// status line, the seconds in the status line, and the stamp in the backup file name.
const TDateTime Today = FromLocalTime(2026, 3, 10, 14, 5, 9);

class Road : public ::testing::Test {
  protected:
    TWindowFixture W;
    // Shared with the window through W.Clock in SetUp, so every stamp the window writes comes from
    // this fixed time and not from the wall clock.
    std::shared_ptr<TTestClock> Clock = std::make_shared<TTestClock>(Today);
    std::unique_ptr<TSshdServer> Server;
    std::string Password;
    std::string Mac, Arp, Lldp;

    TFormMainProbe P() { return W.Probe(); }
    TSiteStack* Stack() { return W.Probe().Stack(); }

    // Read once in SetUp, before the first connection, so an override such as RoadSlow's governs
    // the opening read; Misbehave later replaces these options for the next connection only.
    virtual std::vector<std::string> Options() const { return {"page-lines=10"}; }

    // The server's state and all four tables are set before Open connects; otherwise the first
    // read would see an empty switch.
    void SetUp() override {
        Server = std::make_unique<TSshdServer>();
        Server->SetState(SmallStack);
        Server->SetTable("interfaces-brief", SmallBrief);
        Mac = test::FixtureText(MacFile);
        Arp = test::FixtureText(ArpFile);
        Lldp = test::FixtureText(LldpFile);
        // Empty fixture files would let the text comparisons and the MAC count below pass with
        // nothing in them, so the test stops here.
        ASSERT_FALSE(Mac.empty() || Arp.empty() || Lldp.empty());
        Server->SetTable("mac-address", Mac);
        Server->SetTable("arp", Arp);
        Server->SetTable("lldp", Lldp);
        Server->SetOptions(Options());
        Password = test::TestPassword();
        W.Clock = Clock;
        // Also called after W.Form.reset() to simulate a restart on the same home folder; the
        // clock and server stay, only the window is new.
        Open();
    }

    // A window on the stack of the simulator whose key is trusted.
    void Open() {
        W.Create();
        // Set before ConnectToSimulator so the connection already uses the fast timings.
        P().SessionTimings() = FastTimings();
        ConnectToSimulator(P(), *Server, Password);
    }

    // No password in the log, the settings, the site files or the backups.
    void TearDown() override {
        // With no password set, none of the scans below run.
        if (Password.empty()) return;
        // The log lives in the form's memo, so it is read before the form is destroyed; destroying
        // it first also lets the shutdown write its files before the folder scan.
        if (W.Form) {
            for (const std::string& line : LogLines(P().Memo()))
                EXPECT_EQ(line.find(Password), std::string::npos) << line;
            W.Form.reset();
        }
        // Errors go into ec rather than throwing, so an unreadable entry ends the walk instead of
        // failing TearDown with an exception.
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(W.Home.Path(), ec)) {
            if (entry.is_regular_file()) {
                EXPECT_EQ(ReadFile(entry.path().string()).find(Password), std::string::npos) << entry.path();
            }
        }
        for (const auto& c : W.Dialogs->Calls)
            EXPECT_EQ(c.Text.find(Password), std::string::npos) << c.Text;
    }

    // Waits up to 90000 ms for the job to end. A fatal assertion here returns only from Run, so
    // the calling test continues with its own checks.
    void Run(const char* button) {
        P().Click(button);
        ASSERT_TRUE(WaitFor([&] { return !P().Busy(); }, 90000));
    }
    void Read() {
        Run("Vom Switch lesen");
        // On failure the whole log is printed, which usually names the step that failed.
        ASSERT_NE(P().State(), nullptr) << Join(LogLines(P().Memo()), "\n");
    }
    // Edits through the model, as the port grid will make them.
    void EditPort(TPortKey port, int32_t untagged) {
        // The new untagged VLAN is also removed from the tagged list, so a port never plans the
        // same VLAN as both untagged and tagged; ModelChanged then makes the window notice the
        // edit.
        P().Row(port).SollU = untagged;
        P().Row(port).SollT = IntArrayMinus(P().Row(port).SollT, {untagged});
        P().ModelChanged();
    }
    std::vector<std::string> AfterLogin() { return TypedAfterLogin(*Server); }
    // A backup folder that does not exist yet leaves ec set and returns an empty list; the refusal
    // test relies on that empty result.
    std::vector<std::string> BackupFiles() {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(P().BackupFolder(), ec))
            out.push_back(e.path().filename().string());
        return out;
    }
    // Five planned commands: VLAN 30 renamed (2), 1/1/3 named (3).
    void EditFive() {
        P().Vlans()[30].Name = "Gäste";
        P().Row(P113).SollName = "Drucker Flur";
        P().ModelChanged();
        P().Click("Vorschau");
        // The order matters: Misbehave numbers these as simulator commands 5 to 9, so vlan 30 name
        // is 5 and port-name is 8.
        ASSERT_EQ(P().Pending(),
                  (std::vector<std::string>{"vlan 30 name Gäste", "exit", "interface ethernet 1/1/3",
                                            "port-name Drucker Flur", "exit"}));
    }
    // Simulator options for the next connection. Its commands count from 1:
    // enable, skip-page-display, show running-config, configure terminal,
    // then the planned commands (5 to 9), end (10), the verifying read (11),
    // write memory (12).
    void Misbehave(const std::string& option) { Server->SetOptions({option}); }
};

// The confirm box is answered No first, because ConfirmAnswers starts empty; the job stops before
// login and stores no key.
TEST_F(Road, UnknownHostKeyNoStoresNothingYesBindsItToTheHostConnected) {
    Stack()->HostKey.clear();
    Stack()->HostKeyHost.clear();
    Run("Vom Switch lesen");
    EXPECT_EQ(P().State(), nullptr);
    ASSERT_EQ(W.Dialogs->Texts("confirm").size(), 1u);
    // The box must name the server's actual ed25519 fingerprint, so the user compares it against
    // the real key.
    EXPECT_NE(W.Dialogs->Texts("confirm")[0].find("Fingerprint: " + Server->Fingerprint("ed25519")),
              std::string::npos)
        << W.Dialogs->Texts("confirm")[0];
    EXPECT_EQ(Stack()->HostKey, "");
    EXPECT_EQ(TSite::LoadFromFile(P().Site()->FileName)->Stacks[0]->HostKey, "");
    // Nothing was typed at a switch whose key is not trusted.
    for (const std::string& line : Server->Transcript())
        EXPECT_NE(line.rfind("cli: ", 0), 0u) << line;

    // Yes, while the host edit has meanwhile been changed: the key belongs to
    // the host the job connected to.
    W.Dialogs->ConfirmAnswers = {true};
    // OnBox runs while the box is open, changing the host field mid-job; the stored HostKeyHost
    // must still be the loopback host the job connected to.
    W.Dialogs->OnBox = [&] { P().Host()->setText("10.9.9.9"); };
    Run("Vom Switch lesen");
    W.Dialogs->OnBox = nullptr;
    EXPECT_EQ(Stack()->HostKey, Server->Fingerprint("ed25519"));
    EXPECT_EQ(Stack()->HostKeyHost, "127.0.0.1");
    auto saved = TSite::LoadFromFile(P().Site()->FileName);
    EXPECT_EQ(saved->Stacks[0]->HostKey, Server->Fingerprint("ed25519"));
    EXPECT_EQ(saved->Stacks[0]->HostKeyHost, "127.0.0.1");
    // Accepting the key ends the action without reading, so State is still empty and the user
    // repeats it.
    EXPECT_EQ(LogLines(P().Memo()).back(), "Hostkey übernommen - Aktion bitte erneut ausführen.");

    // The next read checks the key and reads.
    P().Host()->setText("127.0.0.1");
    // Clearing the calls makes the empty check below prove that a trusted key raises no box at
    // all.
    W.Dialogs->Calls.clear();
    Read();
    EXPECT_TRUE(W.Dialogs->Calls.empty());
    EXPECT_TRUE(HasLine(LogLines(P().Memo()), "Hostkey geprüft: " + Server->Fingerprint("ed25519")));
}

TEST_F(Road, WrongPasswordFailsAndLeavesItNowhere) {
    // Reassigned so that TearDown searches for the wrong password instead of the fixture's.
    Password = "Falsch-4711-Kennwort";
    P().Password()->setText(QString::fromStdString(Password));
    Run("Vom Switch lesen");
    EXPECT_EQ(P().State(), nullptr);
    ASSERT_EQ(W.Dialogs->Texts("message").size(), 1u);
    // The error box text and the log's last line match exactly, apart from the FEHLER prefix.
    EXPECT_EQ(LogLines(P().Memo()).back(), "FEHLER: " + W.Dialogs->Texts("message")[0]);
    EXPECT_EQ(Stack()->ConfigText, "");
    // TearDown looks for the password in the log, the files and the boxes.
}

TEST_F(Road, ReadFillsTheStackTheModelAndTheStatusLine) {
    // The log's length before the read, so LogFrom returns only this read's lines; lines[1] is
    // then its header.
    const size_t before = LogLines(P().Memo()).size();
    Read();
    EXPECT_EQ(AfterLogin(), Cli({"show running-config", "show interfaces brief", "show mac-address",
                                 "show arp", "show lldp neighbors detail"}));
    EXPECT_EQ(Stack()->ConfigText, AsOutput(SmallStack));
    EXPECT_EQ(Stack()->StatusText, AsOutput(SmallBrief));
    EXPECT_EQ(Stack()->MacText, AsOutput(Mac));
    EXPECT_EQ(Stack()->ArpText, AsOutput(Arp));
    EXPECT_EQ(Stack()->LldpText, AsOutput(Lldp));
    EXPECT_EQ(Stack()->ConfigSource, "Switch 127.0.0.1, 10.03.2026 14:05");
    EXPECT_EQ(Stack()->ConfigTime, Today);
    EXPECT_EQ(Stack()->DevicesTime, Today);
    EXPECT_EQ(P().Rows().size(), 6u);
    EXPECT_EQ(P().Row(P111).IstName, "Uplink");
    EXPECT_TRUE(P().State()->PortStatus.at(P111).IsUp());

    // The expected device map is parsed independently from the same outputs; macs sums the devices
    // over all ports and feeds both the log line and the status line.
    const TDeviceMap devices = ParseDevices(AsOutput(Mac), AsOutput(Arp), AsOutput(Lldp));
    size_t macs = 0;
    for (const auto& [port, d] : devices)
        macs += d.Devices.size();
    ASSERT_GT(macs, 0u);
    EXPECT_EQ(P().Devices(), devices);
    auto lines = WithoutKeychainNotes(LogFrom(P(), before));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "=== Konfiguration lesen von 127.0.0.1 ===");
    // devices.size() counts ports that have devices, not devices, hence the two different numbers
    // in the line.
    EXPECT_EQ(lines.back(), Format("6 Ports, 4 VLANs gelesen, %d MAC-Adresse(n) an %d Port(s).",
                                   static_cast<int>(macs), static_cast<int>(devices.size())));
    for (const char* command : {"show running-config ...", "show interfaces brief ...",
                                "show mac-address ...", "show arp ...", "show lldp neighbors detail ..."})
        EXPECT_TRUE(HasLine(lines, command)) << command;
    EXPECT_EQ(P().StatusLine(),
              Format("Stack Stack 1  |  Quelle: Switch 127.0.0.1, 10.03.2026 14:05  |  6 Ports, 4 VLANs, "
                     "Default-VLAN 1  |  Port-Status 14:05:09: 3 up, 1 down, 1 deaktiviert, 1 Fehler "
                     "(err-disabled)  |  Geräte 14:05:09: %d MAC(s)",
                     static_cast<int>(macs)));
    // The site file holds what was read, once the writer has saved it in the
    // background.
    P().FlushSiteWrites();
    auto saved = TSite::LoadFromFile(P().Site()->FileName);
    EXPECT_EQ(saved->Stacks[0]->ConfigText, AsOutput(SmallStack));
    EXPECT_EQ(saved->Stacks[0]->LldpText, AsOutput(Lldp));
    EXPECT_TRUE(W.Dialogs->Calls.empty());
}

TEST_F(Road, StatusRefreshKeepsPendingChangesAndThePreview) {
    Read();
    EditPort(P112, 20);
    P().Click("Vorschau");
    const auto preview = P().Pending();
    ASSERT_FALSE(preview.empty());
    // Only 1/1/3's status changes between the reads, so the check on P113 below proves the refresh
    // re-parsed the table.
    Server->SetTable("interfaces-brief", ReplaceAll(SmallBrief, "1/1/3      Down", "1/1/3      Up  "));
    const size_t before = LogLines(P().Memo()).size();
    Run("Status + Geräte abfragen");
    // No show running-config is sent, which is why the plan and the preview survive untouched.
    EXPECT_EQ(AfterLogin(),
              Cli({"show interfaces brief", "show mac-address", "show arp", "show lldp neighbors detail"}));
    EXPECT_EQ(P().Pending(), preview);
    EXPECT_EQ(P().Row(P112).SollU, 20);
    EXPECT_TRUE(P().State()->PortStatus.at(P113).IsUp());
    auto lines = LogFrom(P(), before);
    EXPECT_EQ(lines[1], "=== Port-Status abfragen von 127.0.0.1 ===");
    EXPECT_EQ(lines.back().rfind("Status von 6 Ports aktualisiert, ", 0), 0u) << lines.back();
}

TEST_F(Road, ApplyWithWriteMemory) {
    Read();
    const std::string before = Stack()->ConfigText;
    EditPort(P112, 20);
    P().Row(P113).SollName = "Drucker Flur";
    P().Vlans()[40] = TVlanPlan{40, "", "Neu", false, false, false};
    EditPort(P115, 40);
    P().Click("Vorschau");
    const std::vector<std::string> commands = P().Pending();
    ASSERT_FALSE(commands.empty());
    // One Yes answers the single confirm; the empty message list below proves no error box
    // appeared.
    W.Dialogs->ConfirmAnswers = {true};
    Run("Anwenden");
    ASSERT_EQ(W.Dialogs->Texts("confirm").size(), 1u);
    EXPECT_EQ(W.Dialogs->Texts("confirm")[0],
              Format("%d Befehle auf 127.0.0.1 ausführen?\nAnschließend wird gespeichert (write memory).",
                     static_cast<int>(commands.size())));
    EXPECT_TRUE(W.Dialogs->Texts("message").empty()) << LogLines(P().Memo()).back();

    // Expected order: a fresh read to compare with the preview, configure terminal, the planned
    // commands, end, a verifying read, write memory, and a status read.
    std::vector<std::string> expected = {"show running-config", "configure terminal"};
    expected.insert(expected.end(), commands.begin(), commands.end());
    for (const char* c : {"end", "show running-config", "write memory", "show interfaces brief"})
        expected.push_back(c);
    EXPECT_EQ(AfterLogin(), Cli(expected));

    // The backup holds the configuration as it was, with a byte-order mark.
    EXPECT_EQ(BackupFiles(), std::vector<std::string>{"127.0.0.1_20260310-140509.cfg"});
    // The three bytes are the UTF-8 byte-order mark, followed by the configuration as read before
    // the changes.
    EXPECT_EQ(ReadFile(P().BackupFolder() + "/127.0.0.1_20260310-140509.cfg"), "\xEF\xBB\xBF" + before);
    ASSERT_FALSE(Stack()->Backups.empty());
    EXPECT_EQ(Stack()->Backups[0].Text, before);
    P().FlushSiteWrites(); // the site is saved in the background
    EXPECT_EQ(TSite::LoadFromFile(P().Site()->FileName)->Stacks[0]->Backups.at(0).Text, before);

    // The window adopted the switch's new state: nothing pending, no preview.
    for (const TPortRow& r : P().Rows())
        EXPECT_FALSE(r.Changed()) << PortToStr(r.Port);
    EXPECT_TRUE(P().Pending().empty());
    // The Ist values now hold what the verifying read found on the switch, and no row is marked
    // changed.
    EXPECT_EQ(P().Row(P112).IstU, 20);
    EXPECT_EQ(P().Row(P113).IstName, "Drucker Flur");
    EXPECT_EQ(P().Row(P115).IstU, 40);
    EXPECT_EQ(Stack()->ConfigSource, "Switch 127.0.0.1 (nach Änderung, 10.03.2026 14:05)");
    EXPECT_EQ(Stack()->ConfigText, AsOutput(Server->State()));
    EXPECT_TRUE(Stack()->PendingPorts.empty());
    auto lines = LogLines(P().Memo());
    EXPECT_TRUE(HasLine(lines, "Alle Änderungen angewendet und geprüft."));
    EXPECT_TRUE(HasLine(lines, "Konfiguration gespeichert."));
    EXPECT_TRUE(HasLine(lines, "Backup: " + P().BackupFolder() + "/127.0.0.1_20260310-140509.cfg"));
}

TEST_F(Road, ApplyWithoutWriteMemoryAndAConfirmationAnsweredNo) {
    Read();
    EditPort(P112, 20);
    P().Click("Vorschau");
    // Unchecking write memory changes both the confirm text and the command sequence;
    // ConfirmAnswers is empty, so the box is answered No.
    P().WriteMem()->setChecked(false);
    Run("Anwenden"); // No
    EXPECT_EQ(W.Dialogs->Texts("confirm"),
              std::vector<std::string>{"6 Befehle auf 127.0.0.1 ausführen?\nEs wird NICHT gespeichert."});
    // Five lines are the five commands of the opening Read; No sends nothing further.
    EXPECT_TRUE(AfterLogin().size() == 5u); // the read alone
    EXPECT_FALSE(P().Pending().empty());

    W.Dialogs->ConfirmAnswers = {true};
    Run("Anwenden");
    auto sent = AfterLogin();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "cli: show running-config");
    EXPECT_FALSE(HasLine(sent, "cli: write memory"));
    EXPECT_EQ(sent.back(), "cli: show interfaces brief");
    EXPECT_TRUE(HasLine(LogLines(P().Memo()), "Hinweis: nicht gespeichert - \"write memory\" fehlt noch."));
    EXPECT_FALSE(P().Row(P112).Changed());
}

TEST_F(Road, SwitchChangedAfterThePreviewIsRefusedBeforeAnyChange) {
    Read();
    EditPort(P112, 20);
    P().Click("Vorschau");
    const auto preview = P().Pending();
    // Someone moved 1/1/2 on the switch meanwhile.
    Server->SetState(ReplaceAll(ReplaceAll(SmallStack, " untagged ethe 1/1/1 to 1/1/4\n",
                                           " untagged ethe 1/1/1\n untagged ethe 1/1/3 to 1/1/4\n"),
                                "vlan 30 name Gaeste by port\n",
                                "vlan 30 name Gaeste by port\n untagged ethe 1/1/2\n"));
    W.Dialogs->ConfirmAnswers = {true};
    Run("Anwenden");
    const std::string refusal =
        "Die Konfiguration auf dem Switch weicht von der Vorschau ab (geändert oder Vorschau "
        "aus Datei). Bitte \"Vom Switch lesen\", Soll prüfen und Vorschau wiederholen.";
    EXPECT_EQ(W.Dialogs->Texts("message"), std::vector<std::string>{refusal});
    // Only the comparing read is sent: no configure terminal and no backup, since the check comes
    // first.
    EXPECT_EQ(AfterLogin(), Cli({"show running-config"}));
    EXPECT_TRUE(BackupFiles().empty());
    EXPECT_TRUE(Stack()->Backups.empty());
    EXPECT_EQ(P().Pending(), preview);
    EXPECT_TRUE(P().Row(P112).Changed());
}

TEST_F(Road, AChangeElsewhereThatLeavesThePlanAsItWasIsNoRefusal) {
    Read();
    EditPort(P112, 20);
    P().Click("Vorschau");
    // Adds a named port 2/1/2 that the plan never touches; the comparison only looks at what the
    // plan depends on, so the apply goes ahead and the new port shows up.
    Server->SetState(ReplaceAll(SmallStack, "interface ethernet 1/1/1\n port-name Uplink\n",
                                "interface ethernet 1/1/1\n port-name Uplink\n!\ninterface ethernet 2/1/2\n"
                                " port-name Kamera\n"));
    W.Dialogs->ConfirmAnswers = {true};
    Run("Anwenden");
    EXPECT_TRUE(W.Dialogs->Texts("message").empty()) << LogLines(P().Memo()).back();
    EXPECT_EQ(P().Row(P112).IstU, 20);
    EXPECT_EQ(P().Row(P212).IstName, "Kamera");
}

TEST_F(Road, AnErrorOnTheSecondOfFiveCommandsStopsSendsEndAndKeepsEverything) {
    Read();
    EditFive();
    // Command 6 is the second planned one (planned commands are 5 to 9), so exactly one command
    // succeeds before the error.
    Misbehave("error-on=6");
    const auto preview = P().Pending();
    W.Dialogs->ConfirmAnswers = {true};
    const size_t before = LogLines(P().Memo()).size();
    Run("Anwenden");
    EXPECT_EQ(AfterLogin(),
              Cli({"show running-config", "configure terminal", preview[0], preview[1], "end"}));
    const std::string backup = P().BackupFolder() + "/127.0.0.1_20260310-140509.cfg";
    const std::string message = "Der Switch hat einen Fehler gemeldet - Abbruch, NICHT gespeichert. Bereits "
                                "ausgeführte Befehle sind nur in der running-config aktiv. Backup: " +
                                backup;
    EXPECT_EQ(W.Dialogs->Texts("message"), std::vector<std::string>{message});
    auto lines = LogFrom(P(), before);
    ASSERT_GE(lines.size(), 4u);
    // The last four log lines are the two commands sent, the switch's error and the FEHLER line
    // that repeats the message.
    EXPECT_EQ(lines[lines.size() - 4], "  " + preview[0]);
    EXPECT_EQ(lines[lines.size() - 3], "  " + preview[1]);
    EXPECT_EQ(lines[lines.size() - 2], "  !! Error - simulated failure of this command");
    EXPECT_EQ(lines.back(), "FEHLER: " + message);
    // Pending changes and the preview stay; the backup is recorded.
    EXPECT_EQ(P().Pending(), preview);
    EXPECT_TRUE(P().Row(P113).Changed());
    ASSERT_EQ(Stack()->Backups.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(backup));
    // The backup entry reaches the site file through the background writer, so the test waits up
    // to 5000 ms instead of reading at once.
    ASSERT_TRUE(WaitFor(
        [&] { return TSite::LoadFromFile(P().Site()->FileName)->Stacks[0]->Backups.size() == 1u; }, 5000));
}

TEST_F(Road, WriteMemoryAnsweredWithAnErrorFailsTheApply) {
    Read();
    EditFive();
    // Command 12 is write memory; everything before it succeeds, so only the save fails.
    Misbehave("error-on=12");
    W.Dialogs->ConfirmAnswers = {true};
    Run("Anwenden");
    auto sent = AfterLogin();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.back(), "cli: write memory");
    EXPECT_EQ(W.Dialogs->Texts("message"),
              std::vector<std::string>{
                  "Speichern (write memory) fehlgeschlagen: Error - simulated failure of this command"});
    EXPECT_FALSE(HasLine(LogLines(P().Memo()), "Konfiguration gespeichert."));
}

TEST_F(Road, ACommandThatHangsEndsTheApplyWithoutEnd) {
    Read();
    // 3000 ms keeps the timeout short, because the simulator never answers the hung command.
    P().CommandTimeouts().ConfigCommandMs = 3000;
    EditFive();
    // Command 5 is the first planned one; after a timeout neither an answered nor a hung end may
    // appear in the transcript.
    Misbehave("hang-on=5");
    W.Dialogs->ConfirmAnswers = {true};
    Run("Anwenden");
    ASSERT_EQ(W.Dialogs->Texts("message").size(), 1u);
    EXPECT_EQ(W.Dialogs->Texts("message")[0].rfind("Zeitüberschreitung", 0), 0u)
        << W.Dialogs->Texts("message")[0];
    for (const std::string& line : Server->Transcript()) {
        EXPECT_NE(line, "cli: end");
        EXPECT_NE(line, "hang: end");
    }
    EXPECT_TRUE(P().Row(P113).Changed());
}

TEST_F(Road, AnIgnoredCommandFailsTheVerificationAndNothingIsSaved) {
    Read();
    EditFive();
    // Command 8 is port-name Drucker Flur; the switch accepts it without effect, so the verifying
    // read still differs and the message counts 3 commands left.
    Misbehave("ignore-on=8"); // "port-name ..." has no effect
    W.Dialogs->ConfirmAnswers = {true};
    Run("Anwenden");
    ASSERT_EQ(W.Dialogs->Texts("message").size(), 1u);
    const std::string m = W.Dialogs->Texts("message")[0];
    EXPECT_EQ(m, "Nach dem Anwenden weichen noch 3 Befehle ab - NICHT gespeichert. Bitte prüfen.");
    EXPECT_FALSE(HasLine(AfterLogin(), "cli: write memory"));
    EXPECT_TRUE(P().Row(P113).Changed());
}

TEST_F(Road, PendingChangesSurviveANewReadAndARestart) {
    Read();
    EditPort(P112, 20);
    P().Row(P113).SollName = "Flur";
    P().ModelChanged();
    const size_t before = LogLines(P().Memo()).size();
    Read();
    auto lines = LogFrom(P(), before);
    // Two changes: 1/1/2's untagged VLAN and 1/1/3's name; a new read keeps both instead of
    // overwriting the plan.
    EXPECT_TRUE(
        HasLine(lines, "2 vorgemerkte Änderung(en) beibehalten (Verwerfen: \"Alles zurücksetzen\")."));
    EXPECT_EQ(P().Row(P112).SollU, 20);
    EXPECT_EQ(P().Row(P113).SollName, "Flur");

    // A new window on the same home: the site file brings them back.
    W.Form.reset();
    // A new window on the same home folder; the plan comes back from the site file, and the first
    // log line says so.
    Open();
    ASSERT_NE(P().State(), nullptr);
    EXPECT_EQ(P().Row(P112).SollU, 20);
    EXPECT_EQ(P().Row(P113).SollName, "Flur");
    EXPECT_EQ(LogLines(P().Memo()).at(0),
              "Stack \"Stack 1\": 2 vorgemerkte Änderung(en) aus dem Standort übernommen.");
    Read();
    EXPECT_EQ(P().Row(P112).SollU, 20);
    EXPECT_TRUE(P().Row(P113).Changed());
}

// The banner pause holds back the first prompt by 2500 ms, long enough to inspect the window while
// the job runs.
class RoadSlow : public Road {
    // The first prompt comes late, so a job is still running while the test
    // looks at the window.
    std::vector<std::string> Options() const override {
        return {"banner=Willkommen", "banner-pause-ms=2500"};
    }
};

TEST_F(RoadSlow, WhileBusyEditsAndCommandsAreRefused) {
    // A loaded configuration gives the grid rows and the menu a state, so the refusals below come
    // from the busy check and not from a missing state.
    LoadConfigText(W, SmallStack);
    W.Dialogs->Calls.clear();
    P().Click("Vom Switch lesen");
    ASSERT_TRUE(P().Busy());
    TriggerMenuItem(*W.Form, "Port-Status und Geräte &abfragen");
    P().PortGridDblClick();
    // The menu item and the grid double click each raise the same warning; the disabled Vorschau
    // and the file load raise none.
    EXPECT_EQ(W.Dialogs->Texts("warning"),
              (std::vector<std::string>{"Bitte warten, bis die laufende Switch-Aktion beendet ist.",
                                        "Bitte warten, bis die laufende Switch-Aktion beendet ist."}));
    EXPECT_FALSE(P().Host()->isEnabled());
    P().Click("Vorschau"); // disabled: nothing happens
    P().Click("Config-Datei laden");
    EXPECT_EQ(W.Dialogs->Texts("openfile").size(), 0u);
    ASSERT_TRUE(WaitFor([&] { return !P().Busy(); }, 90000));
    EXPECT_EQ(Stack()->ConfigSource, "Switch 127.0.0.1, 10.03.2026 14:05");
    EXPECT_TRUE(P().Host()->isEnabled());
}

TEST_F(RoadSlow, ClosingDuringAJobEndsItAndNothingReachesTheGoneWindow) {
    P().Click("Vom Switch lesen");
    ASSERT_TRUE(P().Busy());
    const std::string siteFile = P().Site()->FileName;
    // Closes the window while the read is still waiting for the delayed prompt; a fatal failure
    // inside the helper stops this test.
    ASSERT_NO_FATAL_FAILURE(CloseWindowDuringJob(W));
    // Without a Secret Service the typed password is not stored: the shutdown
    // says so, and nothing else reaches a box.
    ASSERT_EQ(W.Dialogs->Calls.size(), 1u);
    ASSERT_EQ(W.Dialogs->Texts("warning").size(), 1u);
    EXPECT_NE(W.Dialogs->Texts("warning")[0].find("nicht im Schlüsselbund gespeichert"), std::string::npos);
    // The site was saved at shutdown, without anything the job read.
    auto saved = TSite::LoadFromFile(siteFile);
    // The shutdown saved the site with the host already bound to the key but without the
    // configuration the cancelled job would have read.
    EXPECT_EQ(saved->Stacks[0]->ConfigText, "");
    EXPECT_EQ(saved->Stacks[0]->HostKeyHost, "127.0.0.1");
}

} // namespace
} // namespace sylvenet
