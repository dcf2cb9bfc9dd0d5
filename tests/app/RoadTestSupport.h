// What the tests of the wanted-state model, the sites and the switch
// workflows share: a small two-unit stack, loading it into the open stack,
// and a window in a temporary home opened on its first site.
#pragma once

#include "AppTestSupport.h"

#include "engine/Text.h"
#include "tests/session/SshdFixture.h"
#include "tests/support/TestData.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace sylvenet {

// Two units of 24 ports; VLAN 10 and 20 with members, VLAN 30 empty; 1/1/1
// named. The switch simulator knows every port of the two modules.
inline const std::string SmallStack = "Current configuration:\n"
                                      "!\n"
                                      "ver 08.0.95T213\n"
                                      "!\n"
                                      "stack unit 1\n"
                                      "  module 1 icx7150-24-port-management-module\n"
                                      "!\n"
                                      "stack unit 2\n"
                                      "  module 1 icx7150-24-port-management-module\n"
                                      "!\n"
                                      "vlan 1 name DEFAULT-VLAN by port\n"
                                      "!\n"
                                      "vlan 10 name Buero by port\n"
                                      " untagged ethe 1/1/1 to 1/1/4\n"
                                      "!\n"
                                      "vlan 20 name Drucker by port\n"
                                      " tagged ethe 1/1/1\n"
                                      " untagged ethe 2/1/1 to 2/1/2\n"
                                      "!\n"
                                      "vlan 30 name Gaeste by port\n"
                                      "!\n"
                                      "interface ethernet 1/1/1\n"
                                      " port-name Uplink\n"
                                      "!\n"
                                      "end\n";

// Status rows for some of its ports: 1/1/1-2 and 2/1/1 up, 1/1/3 down,
// 1/1/4 disabled, 2/1/2 err-disabled.
inline const std::string SmallBrief =
    "\n"
    "Port       Link    State   Dupl Speed Trunk Tag Pvid Pri MAC             Name\n"
    "1/1/1      Up      Forward Full 1G    None  Yes 10   0   d4c1.9e8f.1108  Uplink\n"
    "1/1/2      Up      Forward Full 100M  None  No  10   0   d4c1.9e8f.1109\n"
    "1/1/3      Down    None    None None  None  No  10   0   d4c1.9e8f.110a\n"
    "1/1/4      Disable None    None None  None  No  10   0   d4c1.9e8f.110b\n"
    "2/1/1      Up      Forward Full 1G    None  No  20   0   d4c1.9e8f.1208\n"
    "2/1/2      ERR-DIS None    None None  None  No  20   0   d4c1.9e8f.1209\n";

inline constexpr TPortKey P111 = 1001001;
inline constexpr TPortKey P112 = 1001002;
inline constexpr TPortKey P113 = 1001003;
inline constexpr TPortKey P114 = 1001004;
inline constexpr TPortKey P115 = 1001005;
inline constexpr TPortKey P211 = 2001001;
inline constexpr TPortKey P212 = 2001002;

// The log lines from index `from` on.
inline std::vector<std::string> LogFrom(TFormMainProbe p, size_t from) {
    auto lines = LogLines(p.Memo());
    if (from > lines.size()) return {};
    return {lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()};
}

// The window tests run without a Secret Service: the keychain's refusal of a
// typed password is logged once, between a workflow's own lines.
inline std::vector<std::string> WithoutKeychainNotes(std::vector<std::string> lines) {
    std::erase_if(lines, [](const std::string& l) {
        return l.rfind("Schlüsselbund gesperrt oder nicht erreichbar: ", 0) == 0;
    });
    return lines;
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Loads a configuration text into the open stack through "Config-Datei
// laden", as a user would.
inline void LoadConfigText(TWindowFixture& w, const std::string& text,
                           const std::string& name = "switch.cfg") {
    const std::string file = w.Home.Path() + "/" + name;
    WriteFile(file, text);
    w.Dialogs->OpenFileAnswers.push_back(file);
    w.Probe().Click("Config-Datei laden");
}

// The session's waits against the loopback simulator: short enough for a
// quick run, long enough for a loaded machine.
inline TSessionTimings SimulatorTimings() {
    TSessionTimings t;
    t.QuietMs = 250;
    t.ExitPolls = 20;
    t.ReaderGraceMs = 300;
    return t;
}

// The same with the login's waits shortened too.
inline TSessionTimings FastTimings() {
    TSessionTimings t = SimulatorTimings();
    t.LoginWaitMs = 15000;
    t.EnableWaitMs = 10000;
    t.SkipPageDisplayMs = 10000;
    return t;
}

// Points the open stack at the simulator behind server, whose key is
// trusted, with the test account and password typed in.
inline void ConnectToSimulator(TFormMainProbe p, const test::TSshdServer& server,
                               const std::string& password) {
    p.Stack()->SshPort = server.Port();
    p.Host()->setText("127.0.0.1");
    p.User()->setText(QString::fromStdString(test::TestAccount()));
    p.Password()->setText(QString::fromStdString(password));
    p.Stack()->HostKey = server.Fingerprint("ed25519");
    p.Stack()->HostKeyHost = "127.0.0.1";
}

// Lines as the simulator's transcript records what was typed.
inline std::vector<std::string> Cli(const std::vector<std::string>& commands) {
    std::vector<std::string> out;
    for (const std::string& c : commands)
        out.push_back("cli: " + c);
    return out;
}

// What the simulator received after the login of its last session: the
// typed lines after "skip-page-display", without the closing "exit".
inline std::vector<std::string> TypedAfterLogin(const test::TSshdServer& server) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& line : server.Transcript()) {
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

// Closes the window while a job runs: the job must end within five seconds,
// and what it still queued is delivered, so that any of it reaching the gone
// window would show.
inline void CloseWindowDuringJob(TWindowFixture& w) {
    const auto t0 = std::chrono::steady_clock::now();
    w.Form->close();
    w.Form.reset();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

} // namespace sylvenet
