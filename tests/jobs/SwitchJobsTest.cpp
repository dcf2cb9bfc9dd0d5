// Reading and applying against the real OpenSSH client and a real sshd on
// 127.0.0.1 whose forced command is the switch simulator, loaded with the demo
// stack. The simulator's transcript (what reached the switch), the job's log,
// the returned texts and the backup folder are the oracles.
#include "app/SwitchJobs.h"

#include "engine/Core.h"
#include "engine/Text.h"
#include "tests/session/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace sylvenet::test {
namespace {

namespace fs = std::filesystem;

std::string DemoFile(const std::string& name) {
    const std::string text = ReadWholeFile(std::string(SYLVENET_SOURCE_DIR) + "/scripts/demo-stack/" + name);
    if (text.empty()) throw std::runtime_error("missing demo stack file " + name);
    return text;
}

std::string Cli(const std::string& command) { return "cli: " + command; }

// The simulator counts every line typed at a prompt from 1: "enable" and
// "skip-page-display" come first, so the first command of a job is number 3.
constexpr int kFirstJobCommand = 3;

const TDateTime kBackupTime = FromLocalTime(2024, 3, 5, 14, 7, 9);

// The change that the apply tests preview: a new VLAN 60 with the free port
// 1/1/23 as its untagged member, five commands.
std::vector<TVlanSpec> NewVlanSpecs() { return {TVlanSpec{60, "Kameras", false}}; }
std::vector<TDesiredPort> NewVlanPorts() {
    TDesiredPort p;
    p.Port = ParsePort("1/1/23");
    p.Untagged = 60;
    return {p};
}
const std::vector<std::string> kNewVlanCommands = {"vlan 60 name Kameras by port", "exit", "vlan 60",
                                                   "untagged ethe 1/1/23", "exit"};

// The command text a preview of that change on the demo stack shows.
std::string PreviewText(const std::vector<TDesiredPort>& ports, const std::vector<TVlanSpec>& specs,
                        const std::string& config = DemoFile("running-config.txt")) {
    TStringList commands, errors;
    PlanChanges(*ParseRunningConfig(config), ports, specs, commands, errors);
    if (!errors.empty()) throw std::runtime_error("preview failed: " + Join(errors, "; "));
    std::string text;
    for (const std::string& c : commands)
        text += c + "\n";
    return text;
}

class SwitchJobs : public ::testing::Test {
protected:
    void SetUp() override {
        Server = std::make_unique<TSshdServer>();
        Server->SetState(DemoFile("running-config.txt"));
        Server->SetTable("interfaces-brief", DemoFile("interfaces-brief.txt"));
        Server->SetTable("mac-address", DemoFile("mac-address.txt"));
        Server->SetTable("arp", DemoFile("arp.txt"));
        Server->SetTable("lldp", DemoFile("lldp.txt"));
        Params = Server->Params();
        Env.Log = Log.Proc();
        Env.Timings = FastTimings();
        Env.Now = [] { return kBackupTime; };
        char pattern[] = "/tmp/sylvenet-jobs.XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        Home = pattern;
        BackupDir = Home + "/SylvenetConfig/backups";
    }

    // No log line, message, backup name or backup text of any test shows a password.
    void TearDown() override {
        for (const std::string& line : Log.Lines) EXPECT_EQ(line.find(Params.Password), std::string::npos) << line;
        for (const std::string& m : Messages) EXPECT_EQ(m.find(Params.Password), std::string::npos) << m;
        std::error_code ec;
        if (fs::is_directory(BackupDir, ec))
            for (const auto& entry : fs::directory_iterator(BackupDir)) {
                EXPECT_EQ(entry.path().string().find(Params.Password), std::string::npos);
                EXPECT_EQ(ReadWholeFile(entry.path()).find(Params.Password), std::string::npos);
            }
        fs::remove_all(Home, ec);
    }

    // Session errors with their fields, and every other exception by its message.
    TRaised Catch(const std::function<void()>& call) {
        TRaised r;
        try {
            r = Raised(call);
        } catch (const std::exception& e) {
            r.Any = true;
            r.Message = e.what();
        }
        if (r.Any) Messages.push_back(r.Message);
        return r;
    }

    // The lines of the job after the session's login lines.
    std::vector<std::string> JobLog() const {
        std::vector<std::string> lines;
        bool in = false;
        for (const std::string& l : Log.Lines) {
            if (in) lines.push_back(l);
            if (l.rfind("Verbunden, Prompt: ", 0) == 0) in = true;
        }
        return lines;
    }

    // Only the lines typed at a prompt and what arrived while hanging.
    std::vector<std::string> Typed() const {
        std::vector<std::string> lines;
        for (const std::string& l : Server->Transcript())
            if (l.rfind("cli: ", 0) == 0 || l.rfind("hang: ", 0) == 0) lines.push_back(l);
        return lines;
    }

    bool TranscriptMentions(const std::string& text) const {
        for (const std::string& l : Server->Transcript())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    std::vector<std::string> BackupFiles() const {
        std::vector<std::string> names;
        std::error_code ec;
        if (fs::is_directory(BackupDir, ec))
            for (const auto& entry : fs::directory_iterator(BackupDir))
                names.push_back(entry.path().filename().string());
        return names;
    }

    std::string BackupPath() const { return BackupDir + "/" + BackupFileName("127.0.0.1", kBackupTime); }

    // "Anwenden" of the five-command change as previewed on the demo stack.
    TApplyResult Apply(bool writeMem, TRaised& raised) {
        TApplyResult result;
        raised = Catch([&] {
            result = ApplyToSwitch(Params, NewVlanPorts(), NewVlanSpecs(), PreviewText(NewVlanPorts(), NewVlanSpecs()),
                                   writeMem, BackupDir, [this](const std::string& text) { Backups.push_back(text); },
                                   Env);
        });
        return result;
    }

    std::unique_ptr<TSshdServer> Server;
    TSshParams Params;
    TSwitchJobEnv Env;
    TLogRecorder Log;
    std::vector<std::string> Messages;
    std::vector<std::string> Backups; // texts handed to the backup callback
    std::string Home, BackupDir;
};

// -------------------------------------------------------------------- reading

TEST_F(SwitchJobs, ReadBringsTheFiveTextsAndTheParsedStateEvenWithPagingLeftOn) {
    // The switch ignores "skip-page-display": every long table comes in pages.
    Server->SetOptions({"ignore-on=2", "page-lines=20"});
    TPlinkSession* held = nullptr;
    bool released = false;
    Env.Hold = [&](TPlinkSession& s) {
        held = &s;
        return std::shared_ptr<void>(new int(0), [&](int* p) {
            released = true;
            delete p;
        });
    };
    TReadResult r;
    const TRaised raised = Catch([&] { r = ReadStack(Params, Env); });
    ASSERT_FALSE(raised.Any) << raised.Message;

    EXPECT_EQ(r.Cfg, AsOutput(DemoFile("running-config.txt")));
    EXPECT_EQ(r.Brief, AsOutput(DemoFile("interfaces-brief.txt")));
    EXPECT_EQ(r.MacT, AsOutput(DemoFile("mac-address.txt")));
    EXPECT_EQ(r.ArpT, AsOutput(DemoFile("arp.txt")));
    EXPECT_EQ(r.LldpT, AsOutput(DemoFile("lldp.txt")));

    ASSERT_TRUE(r.State);
    EXPECT_EQ(r.State->VlanIds(), (TVlanIds{1, 10, 20, 30, 40, 50}));
    EXPECT_EQ(r.State->VlanName(50), "Gaeste-WLAN");
    EXPECT_EQ(r.State->UntaggedOf(ParsePort("1/1/3")), 20);
    EXPECT_EQ(r.State->TaggedOf(ParsePort("1/1/3")), (TVlanIds{30}));
    EXPECT_EQ(r.State->PortName(ParsePort("1/1/21")), "AP-Flur-EG");
    EXPECT_EQ(r.State->PortStatus.size(), 60u);
    EXPECT_EQ(r.State->PortStatus.at(ParsePort("2/3/1")).Speed, "10G");
    EXPECT_EQ(r.State->PortStatus.at(ParsePort("1/1/24")).Link, "Disable");

    EXPECT_EQ(JobLog(), (std::vector<std::string>{"show running-config ...", "show interfaces brief ...",
                                                  "show mac-address ...", "show arp ...",
                                                  "show lldp neighbors detail ..."}));
    EXPECT_EQ(Typed(), (std::vector<std::string>{Cli("enable"), Cli("skip-page-display"),
                                                 Cli("show running-config"), Cli("show interfaces brief"),
                                                 Cli("show mac-address"), Cli("show arp"),
                                                 Cli("show lldp neighbors detail"), Cli("exit")}));
    EXPECT_TRUE(TranscriptMentions("key: space")); // the pages were turned
    EXPECT_NE(held, nullptr);
    EXPECT_TRUE(released);
}

// A device command that fails costs only its own text; after a time-out the
// remaining ones are not sent at all, so late output of one can never become
// the answer of the next.
struct TDeviceFailure {
    const char* Name;
    std::string Option;
    bool MacKept;
    std::vector<std::string> Log; // after "show interfaces brief ..."; "*" ends a prefix
    std::vector<std::string> NeverTyped;
};

void PrintTo(const TDeviceFailure& c, std::ostream* os) { *os << c.Name; }

class DeviceFailures : public SwitchJobs, public ::testing::WithParamInterface<TDeviceFailure> {};

bool MatchesLine(const std::string& line, const std::string& pattern) {
    if (!pattern.empty() && pattern.back() == '*') return line.rfind(pattern.substr(0, pattern.size() - 1), 0) == 0;
    return line == pattern;
}

TEST_P(DeviceFailures, ReadSucceedsWithTheTextsThatCame) {
    const TDeviceFailure& c = GetParam();
    Server->SetOptions({c.Option});
    // Short enough that a job which went on sending after the time-out
    // would fail here quickly instead of waiting out the program's minutes.
    Env.Timeouts.ShowMacAddressMs = Env.Timeouts.ShowArpMs = Env.Timeouts.ShowLldpMs = 1500;
    Env.Timings.ExitPolls = 10;
    TReadResult r;
    const TRaised raised = Catch([&] { r = ReadStack(Params, Env); });
    ASSERT_FALSE(raised.Any) << raised.Message;
    ASSERT_TRUE(r.State);
    EXPECT_EQ(r.State->PortStatus.size(), 60u);
    EXPECT_EQ(r.MacT, c.MacKept ? AsOutput(DemoFile("mac-address.txt")) : "");
    EXPECT_EQ(r.ArpT, "");
    EXPECT_EQ(r.LldpT, "");

    std::vector<std::string> log = JobLog();
    ASSERT_GE(log.size(), 2u);
    log.erase(log.begin(), log.begin() + 2);
    ASSERT_EQ(log.size(), c.Log.size()) << Join(log, "\n");
    for (size_t i = 0; i < log.size(); ++i) EXPECT_TRUE(MatchesLine(log[i], c.Log[i])) << log[i];
    for (const std::string& text : c.NeverTyped) EXPECT_FALSE(TranscriptMentions(text)) << text;
}

const char* const kSkippedAfterMac = "übersprungen, weil der Switch \"show mac-address\" nicht rechtzeitig beantwortet hat.";

INSTANTIATE_TEST_SUITE_P(
    Read, DeviceFailures,
    ::testing::Values(
        TDeviceFailure{"MacTableTimesOut",
                       "hang-on=" + std::to_string(kFirstJobCommand + 2),
                       false,
                       {"show mac-address ...",
                        "\"show mac-address\" fehlgeschlagen: Zeitüberschreitung beim Warten auf den Switch.*",
                        std::string("\"show arp\" fehlgeschlagen: ") + kSkippedAfterMac,
                        std::string("\"show lldp neighbors detail\" fehlgeschlagen: ") + kSkippedAfterMac},
                       {"show arp", "show lldp"}},
        // A connection that ends is no time-out: the next commands are tried
        // and fail on their own.
        TDeviceFailure{"ConnectionDropsDuringArp",
                       "drop-on=" + std::to_string(kFirstJobCommand + 3),
                       true,
                       {"show mac-address ...", "show arp ...", "\"show arp\" fehlgeschlagen: Verbindung beendet: *",
                        "show lldp neighbors detail ...",
                        "\"show lldp neighbors detail\" fehlgeschlagen: Verbindung beendet: *"},
                       {"show lldp"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SwitchJobs, ClosingTheWindowAbortsTheReadThroughTheHold) {
    // "show running-config" is never answered; only the abort ends the wait.
    Server->SetOptions({"hang-on=" + std::to_string(kFirstJobCommand)});
    std::thread closer;
    Env.Hold = [&](TPlinkSession& s) {
        closer = std::thread([this, &s] {
            for (int i = 0; i < 200 && !TranscriptMentions("show running-config"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            s.Abort();
        });
        // Released before the session is freed: the abort is done by then.
        return std::shared_ptr<void>(new int(0), [&closer](int* p) {
            closer.join();
            delete p;
        });
    };
    const auto start = std::chrono::steady_clock::now();
    const TRaised raised = Catch([&] { ReadStack(Params, Env); });
    EXPECT_LT(SecondsSince(start), 20.0);
    EXPECT_TRUE(raised.Any);
    EXPECT_EQ(raised.Message, "SSH-Verbindung abgebrochen.");
    EXPECT_FALSE(closer.joinable());
}

TEST_F(SwitchJobs, ReadOfAConfigurationTheParserRefusesFailsAfterTheSessionEnded) {
    Server->SetState("vlan 10 name Kaputt by port\n untagged ethe 1/1/1 to 1/2/1\n!\nend\n");
    const TRaised raised = Catch([&] { ReadStack(Params, Env); });
    EXPECT_TRUE(raised.Any);
    EXPECT_EQ(raised.Message, "Bereich \"ethe 1/1/1 to 1/2/1\" muss innerhalb derselben Unit/Modul liegen");
    EXPECT_TRUE(TranscriptMentions("cli: exit")); // the session was closed before parsing
}

// ------------------------------------------------------------------ refreshing

TEST_F(SwitchJobs, RefreshReadsStatusAndDeviceTablesOnly) {
    TRefreshResult r;
    const TRaised raised = Catch([&] { r = RefreshStatus(Params, Env); });
    ASSERT_FALSE(raised.Any) << raised.Message;
    EXPECT_EQ(r.St.size(), 60u);
    EXPECT_EQ(r.St.at(ParsePort("1/1/4")).Speed, "100M");
    EXPECT_EQ(r.Brief, AsOutput(DemoFile("interfaces-brief.txt")));
    EXPECT_EQ(r.MacT, AsOutput(DemoFile("mac-address.txt")));
    EXPECT_EQ(r.ArpT, AsOutput(DemoFile("arp.txt")));
    EXPECT_EQ(r.LldpT, AsOutput(DemoFile("lldp.txt")));
    EXPECT_EQ(JobLog(), (std::vector<std::string>{"show interfaces brief ...", "show mac-address ...",
                                                  "show arp ...", "show lldp neighbors detail ..."}));
    EXPECT_EQ(Typed(), (std::vector<std::string>{Cli("enable"), Cli("skip-page-display"),
                                                 Cli("show interfaces brief"), Cli("show mac-address"),
                                                 Cli("show arp"), Cli("show lldp neighbors detail"), Cli("exit")}));
}

TEST_F(SwitchJobs, RefreshWithoutPortRowsFails) {
    Server->SetTable("interfaces-brief", "Port       Link    State   Dupl Speed Trunk Tag Pvid Pri MAC             Name\n");
    const TRaised raised = Catch([&] { RefreshStatus(Params, Env); });
    EXPECT_TRUE(raised.Any);
    EXPECT_EQ(raised.Message, "Keine Port-Zeilen in \"show interfaces brief\" gefunden.");
}

// -------------------------------------------------------------------- applying

class ApplyModes : public SwitchJobs, public ::testing::WithParamInterface<bool> {};

TEST_P(ApplyModes, AppliesVerifiesAndSavesOnlyWhenAsked) {
    const bool writeMem = GetParam();
    const std::string before = AsOutput(DemoFile("running-config.txt"));
    TRaised raised;
    const TApplyResult r = Apply(writeMem, raised);
    ASSERT_FALSE(raised.Any) << raised.Message;

    std::vector<std::string> typed = {Cli("enable"), Cli("skip-page-display"), Cli("show running-config"),
                                      Cli("configure terminal")};
    for (const std::string& c : kNewVlanCommands) typed.push_back(Cli(c));
    typed.push_back(Cli("end"));
    typed.push_back(Cli("show running-config"));
    if (writeMem) typed.push_back(Cli("write memory"));
    typed.push_back(Cli("show interfaces brief"));
    typed.push_back(Cli("exit"));
    EXPECT_EQ(Typed(), typed);

    std::vector<std::string> log = {"Lese aktuelle Konfiguration ...", "Backup: " + BackupPath()};
    for (const std::string& c : kNewVlanCommands) log.push_back("  " + c);
    log.push_back("Kontrolle ...");
    log.push_back("Alle Änderungen angewendet und geprüft.");
    if (writeMem) {
        log.push_back("Write startup-config done.");
        log.push_back("Konfiguration gespeichert.");
    } else {
        log.push_back("Hinweis: nicht gespeichert - \"write memory\" fehlt noch.");
    }
    EXPECT_EQ(JobLog(), log);

    // The backup: the configuration before, UTF-8 with a byte-order mark, in
    // a private folder made with its parents, and handed to the callback.
    EXPECT_EQ(BackupFiles(), (std::vector<std::string>{"127.0.0.1_20240305-140709.cfg"}));
    EXPECT_EQ(ReadWholeFile(BackupPath()), "\xEF\xBB\xBF" + before);
    struct stat st {};
    ASSERT_EQ(::stat(BackupDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(Backups, (std::vector<std::string>{before}));

    ASSERT_TRUE(r.Done);
    EXPECT_EQ(r.Done->VlanName(60), "Kameras");
    EXPECT_EQ(r.Done->UntaggedOf(ParsePort("1/1/23")), 60);
    EXPECT_EQ(r.FinalCfg, AsOutput(Server->State()));
    EXPECT_NE(r.FinalCfg, before);
    EXPECT_EQ(r.FinalBrief, AsOutput(DemoFile("interfaces-brief.txt")));
    EXPECT_EQ(r.Done->PortStatus.size(), 60u);
}

INSTANTIATE_TEST_SUITE_P(Apply, ApplyModes, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "WithWriteMemory" : "WithoutWriteMemory"; });

// What the switch holds when "Anwenden" reads it again decides: a change the
// plan notices refuses the apply before anything is sent or backed up; a
// change elsewhere does not.
struct TSwitchChange {
    const char* Name;
    std::string From, To; // replaced in the demo configuration on the switch
    std::vector<TDesiredPort> Ports;
    std::vector<TVlanSpec> Specs;
    std::string Message; // empty: the apply goes through
    std::string From2, To2; // a second replacement, when not empty
};

void PrintTo(const TSwitchChange& c, std::ostream* os) { *os << c.Name; }

class SwitchChanges : public SwitchJobs, public ::testing::WithParamInterface<TSwitchChange> {};

TEST_P(SwitchChanges, OnlyAChangeThePlanNoticesRefusesTheApply) {
    const TSwitchChange& c = GetParam();
    const std::string demo = DemoFile("running-config.txt");
    const size_t at = demo.find(c.From);
    ASSERT_NE(at, std::string::npos);
    std::string changed = demo;
    changed.replace(at, c.From.size(), c.To);
    if (!c.From2.empty()) {
        const size_t at2 = changed.find(c.From2);
        ASSERT_NE(at2, std::string::npos);
        changed.replace(at2, c.From2.size(), c.To2);
    }
    Server->SetState(changed);
    const std::string preview = PreviewText(c.Ports, c.Specs); // made before the switch changed

    TApplyResult r;
    const TRaised raised = Catch([&] {
        r = ApplyToSwitch(Params, c.Ports, c.Specs, preview, true, BackupDir,
                          [this](const std::string& text) { Backups.push_back(text); }, Env);
    });
    if (c.Message.empty()) {
        ASSERT_FALSE(raised.Any) << raised.Message;
        ASSERT_TRUE(r.Done);
        EXPECT_TRUE(TranscriptMentions("cli: write memory"));
        EXPECT_EQ(Backups, (std::vector<std::string>{AsOutput(changed)}));
        return;
    }
    EXPECT_TRUE(raised.Any);
    EXPECT_EQ(raised.Message, c.Message);
    if (!c.From2.empty()) {
        // Only the exact comparison of the texts can tell these two apart.
        const std::string now = PreviewText(c.Ports, c.Specs, changed);
        EXPECT_NE(now, preview);
        EXPECT_EQ(now.size(), preview.size());
    }
    EXPECT_EQ(Typed(), (std::vector<std::string>{Cli("enable"), Cli("skip-page-display"), Cli("show running-config"),
                                                 Cli("exit")}));
    EXPECT_FALSE(fs::exists(BackupDir));
    EXPECT_TRUE(Backups.empty());
    EXPECT_EQ(AsOutput(Server->State()), AsOutput(changed));
}

const char* const kDiffers = "Die Konfiguration auf dem Switch weicht von der Vorschau ab (geändert oder Vorschau aus "
                             "Datei). Bitte \"Vom Switch lesen\", Soll prüfen und Vorschau wiederholen.";

INSTANTIATE_TEST_SUITE_P(
    Apply, SwitchChanges,
    ::testing::Values(
        // Someone created the VLAN meanwhile: the plan would no longer create it.
        TSwitchChange{"VlanCreatedOnTheSwitch", "vlan 50 name", "vlan 60 name Kameras by port\n!\nvlan 50 name",
                      NewVlanPorts(), NewVlanSpecs(), kDiffers},
        // The port was moved meanwhile: the plan would have to take it out of VLAN 20 first.
        TSwitchChange{"PortMovedOnTheSwitch", "untagged ethe 1/1/3 to 1/1/16 ethe 2/1/1 to 2/1/16",
                      "untagged ethe 1/1/3 to 1/1/16 ethe 1/1/23 ethe 2/1/1 to 2/1/16", NewVlanPorts(),
                      NewVlanSpecs(), kDiffers},
        // The port was in VLAN 40 at the preview and is in VLAN 20 now: the
        // plan's text differs in one digit only, its length stays.
        TSwitchChange{"PortMovedToAVlanOfTheSameIdLength", "untagged ethe 1/1/17 to 1/1/20",
                      "untagged ethe 1/1/18 to 1/1/20", {TDesiredPort{ParsePort("1/1/17"), 60, {}, false, "", false}},
                      NewVlanSpecs(), kDiffers, "untagged ethe 1/1/3 to 1/1/16", "untagged ethe 1/1/3 to 1/1/17"},
        // A change of another port and a VLAN the plan does not touch.
        TSwitchChange{"ChangeElsewhere", "vlan 50 name Gaeste-WLAN by port",
                      "vlan 99 name Labor by port\n untagged ethe 2/1/20\n!\nvlan 50 name Gaeste-WLAN by port",
                      NewVlanPorts(), NewVlanSpecs(), ""},
        // The VLAN the port should join was deleted on the switch and is no
        // longer created by the plan either.
        TSwitchChange{"PlannerErrors", "vlan 40 name Drucker by port\n tagged ethe 1/2/1 ethe 2/2/1\n untagged ethe 1/1/17 to 1/1/20 ethe 2/1/17 to 2/1/18\n!\n",
                      "", {TDesiredPort{ParsePort("1/1/23"), 40, {}, false, "", false}}, {},
                      "Prüfung fehlgeschlagen: VLAN(s) existieren nicht: 40 - bitte in der VLAN-Verwaltung "
                      "anlegen\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SwitchJobs, ErrorAnswerStopsTheCommandsLeavesConfigurationModeAndSavesNothing) {
    const int second = kFirstJobCommand + 3; // after "show running-config", "configure terminal", the first
    Server->SetOptions({"error-on=" + std::to_string(second)});
    const std::string before = AsOutput(DemoFile("running-config.txt"));
    TRaised raised;
    Apply(true, raised);
    EXPECT_TRUE(raised.Any);
    EXPECT_EQ(raised.Message, "Der Switch hat einen Fehler gemeldet - Abbruch, NICHT gespeichert. Bereits "
                              "ausgeführte Befehle sind nur in der running-config aktiv. Backup: " +
                                  BackupPath());
    EXPECT_EQ(Typed(), (std::vector<std::string>{Cli("enable"), Cli("skip-page-display"), Cli("show running-config"),
                                                 Cli("configure terminal"), Cli(kNewVlanCommands[0]),
                                                 Cli(kNewVlanCommands[1]), Cli("end"), Cli("exit")}));
    EXPECT_EQ(JobLog(), (std::vector<std::string>{"Lese aktuelle Konfiguration ...", "Backup: " + BackupPath(),
                                                  "  " + kNewVlanCommands[0], "  " + kNewVlanCommands[1],
                                                  "  !! Error - simulated failure of this command"}));
    EXPECT_EQ(ReadWholeFile(BackupPath()), "\xEF\xBB\xBF" + before);
    EXPECT_EQ(Backups, (std::vector<std::string>{before}));
}

TEST_F(SwitchJobs, ACommandThatHangsEndsTheApplyWithoutEnd) {
    Server->SetOptions({"hang-on=" + std::to_string(kFirstJobCommand + 4)}); // the third planned command
    Env.Timeouts.ConfigCommandMs = 1500;
    Env.Timings.ExitPolls = 10;
    TRaised raised;
    Apply(true, raised);
    EXPECT_TRUE(raised.Any);
    EXPECT_EQ(raised.Message.rfind("Zeitüberschreitung beim Warten auf den Switch.", 0), 0u) << raised.Message;
    const std::vector<std::string> typed = Typed();
    ASSERT_GE(typed.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(typed.begin(), typed.begin() + 7),
              (std::vector<std::string>{Cli("enable"), Cli("skip-page-display"), Cli("show running-config"),
                                        Cli("configure terminal"), Cli(kNewVlanCommands[0]),
                                        Cli(kNewVlanCommands[1]), Cli(kNewVlanCommands[2])}));
    EXPECT_FALSE(TranscriptMentions(": end"));
    EXPECT_FALSE(TranscriptMentions("write memory"));
    EXPECT_EQ(Backups.size(), 1u);
}

TEST_F(SwitchJobs, ASwitchThatIgnoresACommandFailsTheVerificationAndSavesNothing) {
    // "untagged ethe 1/1/23" is echoed and dropped without a word.
    Server->SetOptions({"ignore-on=" + std::to_string(kFirstJobCommand + 1 + 4)});
    TRaised raised;
    Apply(true, raised);
    EXPECT_TRUE(raised.Any);
    EXPECT_EQ(raised.Message, "Nach dem Anwenden weichen noch 3 Befehle ab - NICHT gespeichert. Bitte prüfen.");
    std::vector<std::string> typed = {Cli("enable"), Cli("skip-page-display"), Cli("show running-config"),
                                      Cli("configure terminal")};
    for (const std::string& c : kNewVlanCommands) typed.push_back(Cli(c));
    typed.insert(typed.end(), {Cli("end"), Cli("show running-config"), Cli("exit")});
    EXPECT_EQ(Typed(), typed);
    const std::vector<std::string> log = JobLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Kontrolle ...");
}

TEST_F(SwitchJobs, WriteMemoryAnsweredWithAnErrorFailsTheApply) {
    const int writeMemory = kFirstJobCommand + 2 + static_cast<int>(kNewVlanCommands.size()) + 2;
    Server->SetOptions({"error-on=" + std::to_string(writeMemory), "error-text=Error - flash is busy"});
    TRaised raised;
    Apply(true, raised);
    EXPECT_TRUE(raised.Any);
    EXPECT_EQ(raised.Message, "Speichern (write memory) fehlgeschlagen: Error - flash is busy");
    const std::vector<std::string> typed = Typed();
    ASSERT_GE(typed.size(), 2u);
    EXPECT_EQ(typed[typed.size() - 2], Cli("write memory"));
    const std::vector<std::string> log = JobLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Alle Änderungen angewendet und geprüft.");
    EXPECT_EQ(log.back(), "Error - flash is busy");
}

TEST_F(SwitchJobs, FailedFinalStatusReadStillReturnsTheVerifiedState) {
    const int finalBrief = kFirstJobCommand + 2 + static_cast<int>(kNewVlanCommands.size()) + 3;
    Server->SetOptions({"drop-on=" + std::to_string(finalBrief)});
    TRaised raised;
    const TApplyResult r = Apply(true, raised);
    ASSERT_FALSE(raised.Any) << raised.Message;
    ASSERT_TRUE(r.Done);
    EXPECT_EQ(r.Done->UntaggedOf(ParsePort("1/1/23")), 60);
    EXPECT_TRUE(r.Done->PortStatus.empty());
    EXPECT_EQ(r.FinalBrief, "");
    EXPECT_EQ(r.FinalCfg, AsOutput(Server->State()));
    const std::vector<std::string> log = JobLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Konfiguration gespeichert.");
    EXPECT_EQ(log.back().rfind("\"show interfaces brief\" fehlgeschlagen: Verbindung beendet: ", 0), 0u)
        << log.back();
}

// Port names and the switch's answers come from outside: a password among
// them is masked in the log and in the message, like the session's own texts.
TEST_F(SwitchJobs, APasswordInACommandOrAnAnswerIsMasked) {
    TDesiredPort port;
    port.Port = ParsePort("1/1/23");
    port.Name = Params.Password;
    port.SetName = true;
    const std::vector<TDesiredPort> ports = {port};
    Server->SetOptions({"error-on=" + std::to_string(kFirstJobCommand + 3),
                        "error-text=Error - port-name " + Params.Password + " refused"});
    const TRaised raised = Catch([&] {
        ApplyToSwitch(Params, ports, {}, PreviewText(ports, {}), true, BackupDir, nullptr, Env);
    });
    EXPECT_TRUE(raised.Any);
    EXPECT_TRUE(TranscriptMentions("cli: port-name " + Params.Password)); // the switch did get it
    const std::vector<std::string> log = JobLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "  port-name ***");
    EXPECT_EQ(log.back(), "  !! Error - port-name *** refused");
}

// ---------------------------------------------------------------- backup names

TEST(BackupFileNameTest, HostIsMadeSafeForOneFileName) {
    const TDateTime t = FromLocalTime(2024, 12, 31, 23, 59, 58);
    const struct {
        std::string Host, Name;
    } cases[] = {
        {"10.0.0.1", "10.0.0.1_20241231-235958.cfg"},
        {"switch-ä.example", "switch-ä.example_20241231-235958.cfg"},
        {"../../etc/passwd", ".._.._etc_passwd_20241231-235958.cfg"},
        {"a\\b", "a_b_20241231-235958.cfg"},
        {"sw\x01\n\t", "sw____20241231-235958.cfg"},
        {"sw\x7F", "sw__20241231-235958.cfg"},
        {"sw\xC2\x85x", "sw_x_20241231-235958.cfg"}, // U+0085, a control character too
        {"sw\xFF", "sw__20241231-235958.cfg"},       // no UTF-8
        {"", "_20241231-235958.cfg"},
    };
    for (const auto& c : cases) EXPECT_EQ(BackupFileName(c.Host, t), c.Name) << c.Host;
}

} // namespace
} // namespace sylvenet::test
