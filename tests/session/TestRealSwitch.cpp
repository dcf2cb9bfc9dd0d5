// The session with the real OpenSSH client against a real sshd on 127.0.0.1
// whose forced command is the switch simulator. The simulator's transcript
// of what it received is the main oracle.
#include "tests/session/SessionTestSupport.h"

#include "engine/Core.h"
#include "engine/Text.h"
#include "tests/support/TestData.h"

#include <thread>

namespace sylvenet::test {
namespace {

// Default prompt name of the simulator. Expectations add "#" for the privileged prompt; a login
// case that sets "prompt=" expects its own name instead.
const std::string kPrompt = "SSH@ICX7450-48 Router";

// The project's own outputs of a two-unit stack.
std::string StackText(const std::string& name) {
    const std::string text = FixtureText(name);
    // Throwing here keeps a test from comparing empty tables with empty output and passing without
    // checking anything.
    if (text.empty()) throw std::runtime_error("empty test fixture " + name);
    return text;
}

// Fixture names of the stack. SetUp loads each one into the simulator, and the command tests
// compare Execute's answer with the same file after AsOutput.
const char* const kConfigFile = "stack-running-config.txt";
const char* const kBriefFile = "stack-interfaces-brief.txt";
const char* const kMacFile = "stack-mac-address.txt";
const char* const kArpFile = "stack-arp.txt";
const char* const kLldpFile = "stack-lldp.txt";

// Returns everything after the first newline, so "a\nb" gives "b". With no newline, find yields
// npos, and npos + 1 wraps to 0, so the whole text comes back.
std::string DropFirstLine(const std::string& text) { return text.substr(text.find('\n') + 1); }

// Counts UTF-8 code points by counting every byte that is not a continuation byte (bit pattern
// 10xxxxxx). For example, "Grüße" is 7 bytes but 5 code points, and "€" is 3 bytes but 1 code
// point.
size_t CodePoints(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Each test gets its own sshd built from Setup(), with the stack fixtures loaded as the switch's
// state and tables. Params is copied from that server, so a test can change single fields before
// calling NewSession.
class RealSwitch : public ::testing::Test {
protected:
    // Subclasses override this to change the host keys or the sshd configuration lines; otherwise
    // a default-constructed setup is used.
    virtual TSshdSetup Setup() const { return {}; }

    void SetUp() override {
        Server = std::make_unique<TSshdServer>(Setup());
        // The running configuration becomes the switch state, and each named table backs the
        // matching show command, as the arp test further down shows by replacing one.
        Server->SetState(StackText(kConfigFile));
        Server->SetTable("interfaces-brief", StackText(kBriefFile));
        Server->SetTable("mac-address", StackText(kMacFile));
        Server->SetTable("arp", StackText(kArpFile));
        Server->SetTable("lldp", StackText(kLldpFile));
        // Params is read only after the server exists, so it carries this server's port, user,
        // password and host key.
        Params = Server->Params();
    }

    // No log line and no message of any test here shows a password.
    void TearDown() override {
        // Runs after every test, including one that stopped at a failed ASSERT, so leaks in log
        // lines or caught messages are also found on failure paths.
        for (const std::string& line : Log.Lines) EXPECT_EQ(line.find(Params.Password), std::string::npos) << line;
        for (const std::string& m : Messages) EXPECT_EQ(m.find(Params.Password), std::string::npos) << m;
    }

    // FastTimings shortens the session's waits so that failure paths finish quickly; tests that
    // need the real waits pass TSessionTimings{}.
    std::unique_ptr<TPlinkSession> NewSession(const TSessionTimings& timings = FastTimings()) {
        return std::make_unique<TPlinkSession>(Params, Log.Proc(), timings);
    }

    // Keeps the message of any raised error so that TearDown can search it for the password.
    TRaised Catch(const std::function<void()>& call) {
        TRaised r = Raised(call);
        if (r.Any) Messages.push_back(r.Message);
        return r;
    }

    // Frees the session and tells how long that took.
    static double Destroy(std::unique_ptr<TPlinkSession>& session) {
        const auto start = std::chrono::steady_clock::now();
        // Resetting runs the session's destructor, which sends the exits or kills the client, so
        // the measured time bounds the whole close path.
        session.reset();
        return SecondsSince(start);
    }

    std::unique_ptr<TSshdServer> Server;
    TSshParams Params;
    // Receives the session's log lines through Log.Proc(); tests count and search them.
    TLogRecorder Log;
    std::vector<std::string> Messages;
};

// ------------------------------------------------------------------ host keys

TEST_F(RealSwitch, UnknownHostKeyIsRefusedWithTheOfferedFingerprint) {
    // With no stored host key the session must refuse the connection and report the fingerprint
    // that sshd offered.
    Params.HostKey = "";
    auto session = NewSession();
    const TRaised r = Catch([&] { session->Open(); });
    // A refused key must not leave the client waiting out long timeouts at close.
    EXPECT_LT(Destroy(session), 3.0);
    EXPECT_TRUE(r.HostKey);
    EXPECT_EQ(r.Message, "Der SSH-Hostkey des Switches ist unbekannt.");
    EXPECT_EQ(r.Fingerprint, Server->Fingerprint("ed25519"));
    // Changed false with an empty Expected marks an unknown key, not a mismatch.
    EXPECT_FALSE(r.Changed);
    EXPECT_EQ(r.Expected, "");
    // "no" ended the client before it authenticated: nothing reached the switch.
    EXPECT_TRUE(Server->Transcript().empty());
    EXPECT_EQ(Server->SshdLog().find("password for"), std::string::npos) << Server->SshdLog();
    // Only the client's command line is logged; in the successful case below it is the first of
    // three lines.
    EXPECT_EQ(Log.Lines.size(), 1u);
}

TEST_F(RealSwitch, ChangedHostKeyIsRefused) {
    Params.HostKey = Server->Fingerprint("rsa"); // sshd offers its ed25519 key
    auto session = NewSession();
    const TRaised r = Catch([&] { session->Open(); });
    EXPECT_LT(Destroy(session), 3.0);
    EXPECT_TRUE(r.HostKey);
    EXPECT_EQ(r.Message, "Der Switch meldet einen anderen SSH-Hostkey als für diesen Stack hinterlegt.");
    EXPECT_EQ(r.Fingerprint, Server->Fingerprint("ed25519"));
    // Changed and Expected tell a mismatch apart from an unknown key: Expected carries the stored
    // value that did not match.
    EXPECT_TRUE(r.Changed);
    EXPECT_EQ(r.Expected, Server->Fingerprint("rsa"));
    EXPECT_TRUE(Server->Transcript().empty());
    EXPECT_EQ(Server->SshdLog().find("password for"), std::string::npos);
}

TEST_F(RealSwitch, MatchingHostKeyLogsInWithTheDefaultWaits) {
    // Real waits are used, so this also checks that a login completes with the timings used
    // outside the tests.
    auto session = NewSession(TSessionTimings{});
    const TRaised r = Catch([&] { session->Open(); });
    ASSERT_FALSE(r.Any) << r.Message;
    // The three lines are the started command, the verified host key and the prompt that was
    // reached.
    ASSERT_EQ(Log.Lines.size(), 3u);
    // rfind at position 0 matches only at the start, so this is a prefix check; the rest of the
    // command line is not compared.
    EXPECT_EQ(Log.Lines[0].rfind("> /usr/bin/ssh -tt -p " + std::to_string(Server->Port()) + " -l sylvenet-test ", 0),
              0u);
    EXPECT_EQ(Log.Lines[1], "Hostkey geprüft: " + Server->Fingerprint("ed25519"));
    EXPECT_EQ(Log.Lines[2], "Verbunden, Prompt: " + kPrompt + "#");
    // Closing from the privileged prompt needs only one exit and no kill, so it stays well under a
    // second.
    EXPECT_LT(Destroy(session), 1.0);
    EXPECT_EQ(Server->Transcript(), (std::vector<std::string>{"cli: enable", "cli: skip-page-display", "cli: exit"}));
}

// Runs sshd with only an RSA host key, so the key check is exercised for a second key type.
class RealSwitchRsaOnly : public RealSwitch {
protected:
    TSshdSetup Setup() const override {
        TSshdSetup s;
        s.HostKeys = "rsa";
        return s;
    }
};

TEST_F(RealSwitchRsaOnly, RsaHostKeyIsCheckedToo) {
    Params.HostKey = Server->Fingerprint("rsa");
    auto session = NewSession();
    const TRaised r = Catch([&] { session->Open(); });
    ASSERT_FALSE(r.Any) << r.Message;
    EXPECT_TRUE(Log.Has("Hostkey geprüft: " + Server->Fingerprint("rsa")));
}

// ---------------------------------------------------------- login and enable

struct TLoginCase {
    // Becomes the suffix of the test name and is what PrintTo prints.
    const char* Name;
    std::vector<std::string> Options; // "{pw}" stands for the login password
    std::string EnablePassword;
    bool DefaultWaits;                // the real quiet wait of 700 ms
    std::string Error;                // empty: Open succeeds
    std::string PromptLogged;         // "Verbunden, Prompt: " + this
    std::vector<std::string> Transcript;
};
// Lets gtest print just the case name instead of a byte dump of the struct.
void PrintTo(const TLoginCase& c, std::ostream* os) { *os << c.Name; }


class RealSwitchLogin : public RealSwitch, public ::testing::WithParamInterface<TLoginCase> {};

// The login password is known only once the server exists, so cases write "{pw}" and it is filled
// in here.
std::string WithPassword(std::string s, const std::string& password) { return ReplaceAll(std::move(s), "{pw}", password); }

TEST_P(RealSwitchLogin, Path) {
    const TLoginCase& c = GetParam();
    std::vector<std::string> options;
    for (const std::string& o : c.Options) options.push_back(WithPassword(o, Params.Password));
    Server->SetOptions(options);
    Params.EnablePassword = c.EnablePassword;
    // Only the banner cases need the real quiet wait; all the others use fast timings.
    auto session = NewSession(c.DefaultWaits ? TSessionTimings{} : FastTimings());
    const TRaised r = Catch([&] { session->Open(); });
    EXPECT_EQ(r.Message, c.Error);
    // An empty PromptLogged skips the check, as in the failing enable case, where no prompt is
    // reached.
    if (!c.PromptLogged.empty()) {
        EXPECT_TRUE(Log.Has("Verbunden, Prompt: " + c.PromptLogged));
    }
    EXPECT_LT(Destroy(session), 1.5);
    std::vector<std::string> expected;
    // The expected transcript gets the same substitution, so "password: {pw}" is compared with the
    // real password.
    for (const std::string& t : c.Transcript) expected.push_back(WithPassword(t, Params.Password));
    EXPECT_EQ(Server->Transcript(), expected);
}

// Each case gives the simulator options, the enable password handed to the session, the choice of
// timings, the expected error, the logged prompt and the transcript. For example, in
// WrongEnablePassword the session types "wrong" and the switch refuses it, so Open fails and close
// sends exit without any skip-page-display. In EmptyEnablePasswordTypesTheLoginPassword no enable
// password is set, so the login password is typed at the enable prompt.
INSTANTIATE_TEST_SUITE_P(
    Paths, RealSwitchLogin,
    ::testing::Values(
        TLoginCase{"PrivilegedFirstPromptSkipsEnable", {"privileged=1"}, "", false, "", kPrompt + "#",
                   {"cli: skip-page-display", "cli: exit"}},
        TLoginCase{"EnableWithoutPassword", {}, "", false, "", kPrompt + "#",
                   {"cli: enable", "cli: skip-page-display", "cli: exit"}},
        TLoginCase{"EnablePassword", {"enable-password=Frei Gabe 9"}, "Frei Gabe 9", false, "", kPrompt + "#",
                   {"cli: enable", "password: Frei Gabe 9", "cli: skip-page-display", "cli: exit"}},
        TLoginCase{"EnableUserNameAndPassword", {"enable-user=sylvenet-test", "enable-password=x7"}, "x7", false, "",
                   kPrompt + "#",
                   {"cli: enable", "user: sylvenet-test", "password: x7", "cli: skip-page-display", "cli: exit"}},
        TLoginCase{"EmptyEnablePasswordTypesTheLoginPassword", {"enable-password={pw}"}, "", false, "", kPrompt + "#",
                   {"cli: enable", "password: {pw}", "cli: skip-page-display", "cli: exit"}},
        TLoginCase{"NonAsciiEnablePassword", {"enable-password=Pässwört€"}, "Pässwört€", false, "", kPrompt + "#",
                   {"cli: enable", "password: Pässwört€", "cli: skip-page-display", "cli: exit"}},
        TLoginCase{"WrongEnablePassword", {"enable-password=right"}, "wrong", false,
                   "Enable fehlgeschlagen - Enable-Passwort prüfen.", "",
                   {"cli: enable", "password: wrong", "cli: exit"}},
        TLoginCase{"BannerLineEndingInHashIsNoPrompt", {"banner=Welcome to the lab stack #", "banner-pause-ms=150"}, "",
                   true, "", kPrompt + "#", {"cli: enable", "cli: skip-page-display", "cli: exit"}},
        TLoginCase{"BannerLineEndingInPasswordGetsNothing",
                   {"banner=Authorised use only, enter your password:", "banner-pause-ms=150"}, "", true, "",
                   kPrompt + "#", {"cli: enable", "cli: skip-page-display", "cli: exit"}},
        TLoginCase{"PromptNameWithDotsBlanksAndSigns", {"prompt=SSH@core.sw 1+2 [a]", "privileged=1"}, "", false, "",
                   "SSH@core.sw 1+2 [a]#", {"cli: skip-page-display", "cli: exit"}}),
    [](const ::testing::TestParamInfo<TLoginCase>& info) { return info.param.Name; });

TEST_F(RealSwitch, WrongLoginPasswordIsReported) {
    // sshd rejects the login before the forced command runs, so the simulator never starts and its
    // transcript stays empty.
    Params.Password = "not-the-password";
    auto session = NewSession();
    const TRaised r = Catch([&] { session->Open(); });
    EXPECT_EQ(r.Message, "Anmeldung fehlgeschlagen (Benutzer/Passwort prüfen).");
    EXPECT_LT(Destroy(session), 3.0);
    EXPECT_TRUE(Server->Transcript().empty());
}

TEST_F(RealSwitch, ConnectionRefusedEndsTheConnection) {
    // Nothing listens on this port, so the client fails at connect and its own message follows
    // "Verbindung beendet: ".
    Params.Port = UnusedLoopbackPort();
    auto session = NewSession();
    const TRaised r = Catch([&] { session->Open(); });
    EXPECT_EQ(r.Message,
              "Verbindung beendet: ssh: connect to host 127.0.0.1 port " + std::to_string(Params.Port) +
                  ": Connection refused");
    EXPECT_LT(Destroy(session), 1.0);
}

class RealSwitchOldKex : public RealSwitch {
protected:
    TSshdSetup Setup() const override {
        TSshdSetup s;
        // sshd is limited to one old key exchange method; the expected message shows that the
        // client offers no method in common, so negotiation fails before any login.
        s.ConfigLines = {"KexAlgorithms diffie-hellman-group1-sha1"};
        return s;
    }
};

TEST_F(RealSwitchOldKex, NoCommonAlgorithmsShowTheClientsReason) {
    auto session = NewSession();
    const TRaised r = Catch([&] { session->Open(); });
    // Prefix check: the client's reason is appended after the German text, and anything after
    // "found." is not compared.
    EXPECT_EQ(r.Message.rfind("Keine gemeinsamen SSH-Verfahren mit dem Switch: Unable to negotiate with 127.0.0.1 port " +
                                  std::to_string(Server->Port()) + ": no matching key exchange method found.",
                              0),
              0u)
        << r.Message;
}

TEST_F(RealSwitch, PasswordTypedAtABannerIsMaskedInTheTimeout) {
    // A banner that looks like a password prompt and then a long pause: the
    // session believes it and types the password, which the switch echoes.
    Server->SetOptions({"banner=Enter password:", "banner-pause-ms=1200", "hang-on=1"});
    TSessionTimings t = FastTimings();
    // The login wait of 2500 ms outlasts the 1200 ms banner pause, so the password has been typed
    // before the wait ends. ExitPolls of 4 shortens the close before the client is killed.
    t.LoginWaitMs = 2500;
    t.ExitPolls = 4;
    auto session = NewSession(t);
    const TRaised r = Catch([&] { session->Open(); });
    // The echoed password appears as "***" in the last output, so the timeout message does not
    // reveal it.
    EXPECT_EQ(r.Message, "Zeitüberschreitung beim Warten auf den Switch. Letzte Ausgabe:\n" + kPrompt + ">***\n");
    EXPECT_LT(Destroy(session), 2.0);
    // The simulator took the typed password as its first CLI line, and hang-on=1 kept it from
    // answering that line.
    EXPECT_EQ(Server->Transcript(), std::vector<std::string>{"cli: " + Params.Password});
}

// ---------------------------------------------------------------- commands

TEST_F(RealSwitch, ShowCommandsReturnTheTablesAndSeeChangesBetweenCommands) {
    auto session = NewSession();
    ASSERT_FALSE(Catch([&] { session->Open(); }).Any);
    // Every table is compared with its fixture after the same AsOutput conversion.
    EXPECT_EQ(session->Execute("show running-config", 20000), AsOutput(StackText(kConfigFile)));
    EXPECT_EQ(session->Execute("show interfaces brief", 20000), AsOutput(StackText(kBriefFile)));
    EXPECT_EQ(session->Execute("show mac-address", 20000), AsOutput(StackText(kMacFile)));
    EXPECT_EQ(session->Execute("show arp", 20000), AsOutput(StackText(kArpFile)));
    EXPECT_EQ(session->Execute("show lldp neighbors detail", 20000), AsOutput(StackText(kLldpFile)));
    // Replacing the table between two identical commands shows that Execute fetches fresh output
    // rather than reusing an earlier answer.
    Server->SetTable("arp", "All ARPs: 0, maximum capacity: 4096\nNo.   IP   MAC   Type\n");
    // The expected answer has no trailing newline although the table text ends with one.
    EXPECT_EQ(session->Execute("show arp", 20000), "All ARPs: 0, maximum capacity: 4096\nNo.   IP   MAC   Type");
    EXPECT_LT(Destroy(session), 1.0);
    EXPECT_EQ(Server->Transcript(),
              (std::vector<std::string>{"cli: enable", "cli: skip-page-display", "cli: show running-config",
                                        "cli: show interfaces brief", "cli: show mac-address", "cli: show arp",
                                        "cli: show lldp neighbors detail", "cli: show arp", "cli: exit"}));
}

TEST_F(RealSwitch, PagingLeftOnIsAnsweredWithSingleBlanksAndLosesNothing) {
    // "skip-page-display" refused: the pager stays on for the whole session,
    // over a configuration with CRLF line ends.
    Server->SetOptions({"privileged=1", "error-on=1", "page-lines=10"});
    // CRLF line ends check that pager handling keeps the text intact when lines end in "\r\n".
    const std::string config = ReplaceAll(StackText(kConfigFile), "\n", "\r\n");
    Server->SetState(config);
    auto session = NewSession();
    ASSERT_FALSE(Catch([&] { session->Open(); }).Any);
    const std::string output = session->Execute("show running-config", 20000);
    EXPECT_EQ(output, AsOutput(config));
    EXPECT_EQ(output.find("--More--"), std::string::npos);
    EXPECT_LT(Destroy(session), 1.0);

    // Number of lines in the output: its newlines plus one.
    const size_t lines = static_cast<size_t>(std::count(output.begin(), output.end(), '\n')) + 1;
    std::vector<std::string> expected = {"cli: skip-page-display", "cli: show running-config"};
    // One space for each page after the first. For example, 25 lines give (25 + 9) / 10 = 3 pages,
    // so 2 "key: space" entries and no other keys.
    for (size_t i = 1; i < (lines + 9) / 10; ++i) expected.push_back("key: space");
    expected.push_back("cli: exit");
    EXPECT_EQ(Server->Transcript(), expected);
}

// Text with multi-byte characters and terminal control sequences on many
// lines; Execute must return it with only the control sequences gone.
std::string MixedText(size_t bytes, std::string* clean) {
    std::string text;
    // Adds whole blocks until at least `bytes` bytes exist, so the last block may run past the
    // limit. clean is appended to, so callers pass an empty string.
    for (int i = 0; text.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        text += "interface ethernet 1/1/" + n + "\n port-name \"Grüße € 😀 " + n + "\"\n";
        *clean += "interface ethernet 1/1/" + n + "\n port-name \"Grüße € 😀 " + n + "\"\n";
        // The "!" line is wrapped in ANSI bold, reset and erase-line sequences; clean keeps only
        // "!".
        text += "\x1b[1m!\x1b[0m\x1b[2K\n";
        *clean += "!\n";
    }
    return text;
}

TEST_F(RealSwitch, LargeOutputWithMultiByteCharactersAndControlSequences) {
    std::string clean;
    // About 200 KiB of output; the 30 s limit leaves room for the real transport.
    const std::string text = MixedText(200 * 1024, &clean);
    Server->SetState(text);
    auto session = NewSession();
    ASSERT_FALSE(Catch([&] { session->Open(); }).Any);
    EXPECT_EQ(session->Execute("show running-config", 30000), AsOutput(clean));
}

TEST_F(RealSwitch, OutputTrickledInPiecesOfThreeBytes) {
    std::string clean;
    const std::string text = MixedText(2500, &clean);
    Server->SetState(text);
    // The simulator sends 3 bytes at a time with 1 ms pauses, so multi-byte characters and escape
    // sequences are split across reads.
    Server->SetOptions({"privileged=1", "trickle-bytes=3", "trickle-ms=1"});
    auto session = NewSession();
    ASSERT_FALSE(Catch([&] { session->Open(); }).Any);
    EXPECT_EQ(session->Execute("show running-config", 30000), AsOutput(clean));
}

TEST_F(RealSwitch, SilentSwitchTimesOutAndIsKilledAtClose) {
    // hang-on=2 leaves the second CLI line, "show arp" after skip-page-display, without an answer.
    Server->SetOptions({"privileged=1", "hang-on=2"});
    auto session = NewSession();
    ASSERT_FALSE(Catch([&] { session->Open(); }).Any);
    const TRaised r = Catch([&] { session->Execute("show arp", 1000); });
    // Nothing but the echoed command arrived before the limit.
    EXPECT_EQ(r.Message, "Zeitüberschreitung beim Warten auf den Switch. Letzte Ausgabe:\nshow arp\n");
    const double took = Destroy(session);
    EXPECT_GE(took, 0.9); // 20 polls of 50 ms before the kill
    EXPECT_LT(took, 3.0);
    // While hanging, the simulator records the session's three close exits as "hang: exit" before
    // the client is killed.
    EXPECT_EQ(Server->Transcript(), (std::vector<std::string>{"cli: skip-page-display", "cli: show arp", "hang: exit",
                                                              "hang: exit", "hang: exit"}));
}

TEST_F(RealSwitch, TimeoutWhileOutputStillTricklesShowsTheLast400Characters) {
    std::string clean;
    // Only the clean text is served, so the tail can be searched in it. 6000 bytes at 40 bytes per
    // 20 ms take about 3 s, longer than the 1.5 s limit.
    MixedText(6000, &clean);
    Server->SetState(clean);
    Server->SetOptions({"privileged=1", "trickle-bytes=40", "trickle-ms=20"});
    auto session = NewSession();
    ASSERT_FALSE(Catch([&] { session->Open(); }).Any);
    const TRaised r = Catch([&] { session->Execute("show running-config", 1500); });
    const std::string prefix = "Zeitüberschreitung beim Warten auf den Switch. Letzte Ausgabe:\n";
    ASSERT_EQ(r.Message.rfind(prefix, 0), 0u) << r.Message;
    const std::string tail = r.Message.substr(prefix.size());
    // The tail is counted in code points, not bytes, so a multi-byte character counts once.
    EXPECT_EQ(CodePoints(tail), 400u);
    // The tail must be an unbroken piece of the echo followed by the content, so nothing was
    // garbled or dropped mid-stream.
    EXPECT_NE(("show running-config\n" + clean).find(tail), std::string::npos) << tail;
}

TEST_F(RealSwitch, ConnectionDroppedMidOutputIsAnEndedConnection) {
    // Words that the client's failure messages hold, printed by the switch
    // after login, must not turn into a host-key or login message.
    std::string config = "Current configuration:\n!\n";
    // Each port name holds phrases from the client's failure messages.
    for (int i = 0; i < 40; ++i) config += "interface ethernet 1/1/" + std::to_string(i + 1) + "\n port-name \"host key not cached, permission denied, manually configured\"\n!\n";
    Server->SetState(config);
    // drop-on=2 drops the connection at the second CLI line, while show running-config is being
    // answered.
    Server->SetOptions({"privileged=1", "drop-on=2"});
    auto session = NewSession();
    ASSERT_FALSE(Catch([&] { session->Open(); }).Any);
    const TRaised r = Catch([&] { session->Execute("show running-config", 20000); });
    EXPECT_FALSE(r.HostKey);
    EXPECT_EQ(r.Message.rfind("Verbindung beendet: ", 0), 0u) << r.Message;
    // The message keeps the output received before the drop, including the misleading phrases,
    // without being reclassified by them.
    EXPECT_NE(r.Message.find("manually configured"), std::string::npos);
    EXPECT_NE(r.Message.find("Connection to 127.0.0.1 closed."), std::string::npos) << r.Message;
    EXPECT_LT(Destroy(session), 1.0);
    // No exit is recorded because the connection was already gone at close.
    EXPECT_EQ(Server->Transcript(), (std::vector<std::string>{"cli: skip-page-display", "cli: show running-config"}));
}

TEST_F(RealSwitch, MissingEchoCostsTheFirstOutputLine) {
    // The simulator does not echo the second CLI line, so the session takes the first output line
    // for the echo and drops it; the next command is echoed again and comes back complete.
    Server->SetOptions({"privileged=1", "no-echo-on=2"});
    auto session = NewSession();
    ASSERT_FALSE(Catch([&] { session->Open(); }).Any);
    EXPECT_EQ(session->Execute("show arp", 20000), DropFirstLine(AsOutput(StackText(kArpFile))));
    EXPECT_EQ(session->Execute("show arp", 20000), AsOutput(StackText(kArpFile)));
}

TEST_F(RealSwitch, ConfigurationModeChangesTheSwitchAndReportsErrors) {
    Server->SetOptions({"privileged=1", "error-on=10"});
    auto session = NewSession();
    ASSERT_FALSE(Catch([&] { session->Open(); }).Any);
    struct TStep {
        std::string Command;
        bool Error;
    };
    const std::vector<TStep> steps = {
        {"configure terminal", false},   {"vlan 90 name Gäste by port", false}, {"tagged ethe 1/1/5", false},
        {"exit", false},                 {"interface ethernet 1/1/5", false},   {"port-name Drucker-2", false},
        {"no vlan 999", true},           {"end", false},
    };
    for (const TStep& step : steps) {
        const std::string answer = session->Execute(step.Command, 20000);
        // Only the step marked true must give an answer in which FindCliErrors finds an error.
        EXPECT_EQ(FindCliErrors(answer, nullptr), step.Error) << step.Command << ": " << answer;
    }
    // The tenth command is refused by the simulator's fault switch.
    EXPECT_EQ(session->Execute("write memory", 20000), "Error - simulated failure of this command");
    EXPECT_EQ(session->Execute("write memory", 20000), "Write startup-config done.");
    const std::string config = session->Execute("show running-config", 20000);
    // The tagged line must follow the VLAN's name line, which shows that the configuration-mode
    // commands changed the state.
    EXPECT_NE(config.find("vlan 90 name Gäste by port\n tagged ethe 1/1/5"), std::string::npos) << config;
    EXPECT_NE(config.find("port-name Drucker-2"), std::string::npos);
    // The simulator's stored state after the session must equal what the switch showed.
    EXPECT_EQ(AsOutput(Server->State()), config);
    EXPECT_LT(Destroy(session), 1.0);

    std::vector<std::string> expected = {"cli: skip-page-display"};
    for (const TStep& step : steps) expected.push_back("cli: " + step.Command);
    for (const char* c : {"cli: write memory", "cli: write memory", "cli: show running-config", "cli: exit"})
        expected.push_back(c);
    EXPECT_EQ(Server->Transcript(), expected);
}

TEST_F(RealSwitch, CloseInConfigurationModeLeavesItWithThreeExits) {
    Server->SetOptions({"privileged=1"});
    auto session = NewSession();
    ASSERT_FALSE(Catch([&] { session->Open(); }).Any);
    // Configuration and interface mode are two levels above the privileged prompt, so close sends
    // three exits: one for each level and one to end the session.
    session->Execute("configure terminal", 20000);
    session->Execute("interface ethernet 1/1/3", 20000);
    EXPECT_LT(Destroy(session), 1.0);
    EXPECT_EQ(Server->Transcript(),
              (std::vector<std::string>{"cli: skip-page-display", "cli: configure terminal",
                                        "cli: interface ethernet 1/1/3", "cli: exit", "cli: exit", "cli: exit"}));
}

TEST_F(RealSwitch, AbortFromAnotherThreadEndsARunningCommand) {
    Server->SetOptions({"privileged=1", "hang-on=2"});
    // Real timings are used, so only the abort, not a short timeout, can end the 180 s wait.
    auto session = NewSession(TSessionTimings{});
    ASSERT_FALSE(Catch([&] { session->Open(); }).Any);
    // Written by the thread and read only after join, which orders the two accesses.
    std::chrono::steady_clock::time_point aborted;
    std::thread ui([&] {
        // Gives Execute time to send the command and start waiting before Abort arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        aborted = std::chrono::steady_clock::now();
        session->Abort();
    });
    const TRaised r = Catch([&] { session->Execute("show running-config", 180000); });
    ui.join();
    EXPECT_EQ(r.Message, "SSH-Verbindung abgebrochen.");
    // Execute must return within half a second of the abort.
    EXPECT_LT(SecondsSince(aborted), 0.5);
    // After an abort the session stays aborted: a later Execute fails with the same message.
    EXPECT_EQ(Catch([&] { session->Execute("show arp", 60000); }).Message, "SSH-Verbindung abgebrochen.");
    EXPECT_LT(Destroy(session), 1.5);
    // The client was killed: no "exit" went out after the abort.
    EXPECT_EQ(Server->Transcript(), (std::vector<std::string>{"cli: skip-page-display", "cli: show running-config"}));
}

} // namespace
} // namespace sylvenet::test
