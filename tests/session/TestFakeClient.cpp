// The session against fake client scripts under the real pseudo-terminal:
// the client's start, the reader's decoding and cleaning, the messages and
// questions that OpenSSH never prints against our own sshd, and closing.
#include "tests/session/SessionTestSupport.h"

#include <sstream>
#include <thread>

namespace sylvenet::test {
namespace {

// The last n bytes of an ASCII text, trimmed as the messages show it.
std::string TrimmedTail(const std::string& s, size_t n) {
    // Takes the last n bytes and then strips every byte up to 32 (space and control characters)
    // from both ends; for example, "  ab \n" with n = 4 keeps "ab \n" and ends as "ab". The
    // exit-message rows build their expected text with it.
    std::string t = s.size() > n ? s.substr(s.size() - n) : s;
    while (!t.empty() && static_cast<unsigned char>(t.back()) <= 32) t.pop_back();
    size_t b = 0;
    while (b < t.size() && static_cast<unsigned char>(t[b]) <= 32) ++b;
    return t.substr(b);
}

// Empty pieces between two separators are kept, but an empty final piece is dropped, so "a\n\nb\n"
// gives {"a", "", "b"}. This lets the newline-ended args file and the NUL-ended environ file
// compare equal to plain vectors.
std::vector<std::string> SplitAt(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : text) {
        if (c == sep) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// A path that does not exist and a path that is a folder both give the same not-found message, and
// the log stays empty, so the check runs before the command line is logged.
TEST(SshClientStart, MissingOrFolderPathFailsBeforeAnythingIsLogged) {
    TFakeClient fake("exit 0");
    for (const std::string& path : {fake.Dir() + "/no-such-client", fake.Dir()}) {
        TSshParams p = fake.Params();
        p.PlinkPath = path;
        TLogRecorder log;
        TPlinkSession session(p, log.Proc(), FastTimings());
        const TRaised r = Raised([&] { session.Open(); });
        EXPECT_EQ(r.Message, "SSH-Programm nicht gefunden: \"" + path + "\"");
        EXPECT_FALSE(r.HostKey);
        EXPECT_TRUE(log.Lines.empty());
    }
}

// Hosts that begin with '-' or hold a space, tab, newline or DEL are refused before the client
// starts.
TEST(SshClientStart, HostThatCouldActAsOptionOrSplitIsRefused) {
    TFakeClient fake("touch \"$D/started\"");
    for (const std::string& host :
         {std::string("-oProxyCommand=touch /tmp/x"), std::string("switch one"), std::string("sw\titch"),
          std::string("sw\nitch"), std::string("sw\x7f"), std::string("-")}) {
        TSshParams p = fake.Params();
        p.Host = host;
        TLogRecorder log;
        {
            TPlinkSession session(p, log.Proc(), FastTimings());
            const TRaised r = Raised([&] { session.Open(); });
            EXPECT_EQ(r.Message, "Ungültige Adresse des Switches: \"" + host + "\"");
        }
        EXPECT_TRUE(log.Lines.empty());
        // The script would have created "started" had it run even once, so its absence shows that
        // no client was spawned.
        EXPECT_FALSE(fake.Exists("started"));
    }
}

// The script writes its own argv and environment into files, prints the terminal size and exits,
// so Open fails and the size line arrives in the ended-connection message.
TEST(SshClientStart, ArgumentsEnvironmentAndTerminalSize) {
    ::setenv("HOME", "/home/tester", 1);
    ::setenv("USER", "tester", 1);
    TFakeClient fake("for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$D/args\"\n"
                     "cat /proc/$$/environ > \"$D/environ\"\n"
                     "printf 'size %s\\n' \"$(stty size)\"");
    TSshParams p = fake.Params();
    TLogRecorder log;
    TRaised r;
    {
        TPlinkSession session(p, log.Proc(), FastTimings());
        r = Raised([&] { session.Open(); });
    }
    // "50 250" is what stty prints as rows and columns, so the session's pseudo-terminal is 50 by
    // 250.
    EXPECT_EQ(r.Message, "Verbindung beendet: size 50 250");

    const std::vector<std::string> expected = {
        p.PlinkPath, "-tt", "-p", "2222", "-l", "admin",
        "-o", "StrictHostKeyChecking=ask", "-o", "UserKnownHostsFile=/dev/null",
        "-o", "GlobalKnownHostsFile=/dev/null", "-o", "CheckHostIP=no", "-o", "UpdateHostKeys=no",
        "-o", "PubkeyAuthentication=no", "-o", "PreferredAuthentications=keyboard-interactive,password",
        "-o", "NumberOfPasswordPrompts=1", "-o", "ConnectTimeout=20", "-o", "ServerAliveInterval=30",
        "-o", "HostKeyAlgorithms=+ssh-rsa", "-o", "KexAlgorithms=+diffie-hellman-group14-sha1",
        "switch.example"};
    // Pins the argument count so that a row added to or lost from the list above is noticed on its
    // own.
    ASSERT_EQ(expected.size(), 31u);
    EXPECT_EQ(SplitAt(fake.Read("args"), '\n'), expected);
    // Only these five variables reach the client, in this order; HOME and USER come from the
    // values set above, the other three are fixed.
    EXPECT_EQ(SplitAt(fake.Read("environ"), '\0'),
              (std::vector<std::string>{"TERM=vt100", "PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LANG=C.UTF-8",
                                        "HOME=/home/tester", "USER=tester"}));
    // The single log line is "> " followed by every argument, including the client path, joined by
    // single spaces.
    std::string line = "> ";
    for (size_t i = 0; i < expected.size(); ++i) line += (i ? " " : "") + expected[i];
    EXPECT_EQ(log.Lines, std::vector<std::string>{line});
}

// Mode 0644 leaves the script in place but not executable, so the start fails after the fork and
// the tail is empty.
TEST(SshClientStart, ClientThatCannotBeStartedEndsWithEmptyTail) {
    TFakeClient fake("exit 0");
    ::chmod(fake.Path().c_str(), 0644); // exists, but execve fails
    TPlinkSession session(fake.Params(), nullptr, FastTimings());
    EXPECT_EQ(Raised([&] { session.Open(); }).Message, "Verbindung beendet: ");
}

// Each row: what the client writes, in pieces with a pause between them so
// that the reader gets them as separate reads, and the text that arrives.
struct TDecodeCase {
    const char* Name;
    // Each piece is a printf format, so the doubled backslashes in the C++ source become octal
    // escapes for the shell.
    std::vector<std::string> Pieces; // printf formats (octal escapes)
    std::string Expected;
};
// Makes gtest print a failing case by its name rather than by its bytes.
void PrintTo(const TDecodeCase& c, std::ostream* os) { *os << c.Name; }


class SshReaderDecoding : public ::testing::TestWithParam<TDecodeCase> {};

// stty -onlcr keeps the terminal from turning \n into \r\n, and the brackets mark both ends so the
// whole decoded text is compared. The sleeps make each piece its own read.
TEST_P(SshReaderDecoding, ArrivesCleaned) {
    std::string body = "stty -onlcr\nprintf '['\n";
    for (const std::string& piece : GetParam().Pieces) body += "sleep 0.1\nprintf '" + piece + "'\n";
    body += "sleep 0.1\nprintf ']'\n";
    TFakeClient fake(body);
    TPlinkSession session(fake.Params(), nullptr, FastTimings());
    // The script ends after the closing bracket, so Open always fails and the decoded text is read
    // back from the ended-connection tail.
    EXPECT_EQ(Raised([&] { session.Open(); }).Message, "Verbindung beendet: [" + GetParam().Expected + "]");
}

// Bytes that are not valid UTF-8 are read as Windows-1252, so \351 becomes é and \344 becomes ä. A
// lone backspace is dropped without deleting anything, while each "\b \b" triple goes whole, even
// when it is split across reads. In the erase row, the dashes stay and only the three triples
// vanish, giving "x\n-- top".
INSTANTIATE_TEST_SUITE_P(
    Pieces, SshReaderDecoding,
    ::testing::Values(
        TDecodeCase{"Utf8SplitBetweenReads", {"a\\303", "\\244b", "\\342\\202", "\\254"}, "aäb€"},
        TDecodeCase{"FourByteSequenceSplit", {"\\360\\237", "\\230\\200"}, "\xF0\x9F\x98\x80"},
        TDecodeCase{"Windows1252Piece", {"H\\351 \\344"}, "Hé ä"},
        TDecodeCase{"ByteOrderMarkDropped", {"\\357\\273\\277x"}, "x"},
        TDecodeCase{"ControlSequencesRemoved", {"\\033[2Ja\\033[0;32mb\\033[?25hc"}, "abc"},
        TDecodeCase{"ControlSequenceSplitBetweenReads", {"a\\033[0;3", "2mb\\033", "[Kc"}, "abc"},
        TDecodeCase{"CarriageReturnsNulsBackspaces", {"a\\rb\\000c\\bd"}, "abcd"},
        TDecodeCase{"BackspaceDoesNotDeleteTheCharacterBefore", {"ab\\bc"}, "abc"},
        TDecodeCase{"EraseSequencesRemovedWhole", {"x\\n--\\b \\b\\b \\b\\b \\b top"}, "x\n-- top"},
        TDecodeCase{"EraseSequenceSplitBetweenReads", {"x\\n\\b", " \\b\\b ", "\\b\\b \\b", "top"}, "x\ntop"}),
    [](const ::testing::TestParamInfo<TDecodeCase>& info) { return info.param.Name; });

// Each row: what the ended client printed, and what the session raises.
struct TExitCase {
    const char* Name;
    std::string Output;
    std::string Message;
    bool HostKey;
    std::string Fingerprint;
    bool Changed;
    std::string Expected;
};
void PrintTo(const TExitCase& c, std::ostream* os) { *os << c.Name; }


class SshExitMessages : public ::testing::TestWithParam<TExitCase> {};

// The script prints Output and exits with 255. The trusted value is set so that rows about a
// changed key can check that the Expected field carries it unchanged.
TEST_P(SshExitMessages, Classified) {
    const TExitCase& c = GetParam();
    // The quoted 'EOF' stops the shell from expanding anything in Output. The here-document also
    // appends a final newline, which the expected tails below account for.
    TFakeClient fake("cat <<'EOF'\n" + c.Output + "\nEOF\nexit 255");
    TSshParams p = fake.Params("trusted: SHA256:Trusted1");
    TPlinkSession session(p, nullptr, FastTimings());
    const TRaised r = Raised([&] { session.Open(); });
    EXPECT_EQ(r.Message, c.Message);
    EXPECT_EQ(r.HostKey, c.HostKey);
    EXPECT_EQ(r.Fingerprint, c.Fingerprint);
    EXPECT_EQ(r.Changed, c.Changed);
    EXPECT_EQ(r.Expected, c.Expected);
}

// Messages shared by the rows below and by the host-key question test.
const std::string kChanged = "Der Switch meldet einen anderen SSH-Hostkey als für diesen Stack hinterlegt.";
const std::string kUnknown = "Der SSH-Hostkey des Switches ist unbekannt.";
const std::string kWarning = "WARNUNG: Der SSH-Hostkey des Switches hat sich geändert! Verbindung abgebrochen.";
const std::string kDenied = "Anmeldung fehlgeschlagen (Benutzer/Passwort prüfen).";

// Earlier kinds win over later ones: "manually configured" beats both "Access denied" and "no
// matching", and a changed-key warning beats "Permission denied". The denied check ignores letter
// case. In the last long row, the output ends in 500 'y' plus the here-document newline; the last
// 400 bytes are 399 'y' and that newline, and trimming leaves 399 'y'. The no-matching row keeps
// 300 bytes in the same way.
INSTANTIATE_TEST_SUITE_P(
    Rows, SshExitMessages,
    ::testing::Values(
        TExitCase{"ManuallyConfiguredWinsOverAll",
                  "The host key does not match the one manually configured. Access denied, no matching cipher",
                  kChanged, true, "", true, "trusted: SHA256:Trusted1"},
        TExitCase{"NotCachedCarriesOfferedFingerprint",
                  "The host key is not cached for this server.\nssh-ed25519 255 SHA256:Offered+/9= x\n"
                  "The server's host key does not match",
                  kUnknown, true, "SHA256:Offered+/9=", false, ""},
        TExitCase{"NotInTheCache", "Host key NOT IN THE CACHE", kUnknown, true, "", false, ""},
        TExitCase{"IdentificationChanged", "@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @\nPermission denied",
                  kWarning, false, "", false, ""},
        TExitCase{"PotentialSecurityBreach", "POTENTIAL SECURITY BREACH!", kWarning, false, "", false, ""},
        TExitCase{"PermissionDeniedAnyCase", "admin@switch: PERMISSION Denied (password).", kDenied, false, "", false,
                  ""},
        TExitCase{"AccessDenied", "Access denied", kDenied, false, "", false, ""},
        TExitCase{"AuthenticationFailed", "Authentication failed.", kDenied, false, "", false, ""},
        TExitCase{"NoMatchingShowsLast300Characters",
                  std::string(400, 'x') + "\nUnable to negotiate with switch: no matching host key type found.",
                  "Keine gemeinsamen SSH-Verfahren mit dem Switch: " +
                      TrimmedTail(std::string(400, 'x') +
                                      "\nUnable to negotiate with switch: no matching host key type found.\n",
                                  300),
                  false, "", false, ""},
        TExitCase{"AnythingElseShowsLast400Characters",
                  "Connection closed by remote host " + std::string(500, 'y'),
                  "Verbindung beendet: " + std::string(399, 'y'), false, "", false, ""},
        TExitCase{"EmptyOutput", "", "Verbindung beendet: ", false, "", false, ""}),
    [](const ::testing::TestParamInfo<TExitCase>& info) { return info.param.Name; });

// Each row: the trusted value, the offered fingerprint, and the outcome.
struct THostKeyCase {
    const char* Name;
    std::string Trusted;
    std::string Offered;
    // The line the fake client read back after the question: "yes" or "no".
    std::string Answer; // what the client read
    bool Raises;
    bool Changed;
    std::string Expected; // the exception's Expected field
};
void PrintTo(const THostKeyCase& c, std::ostream* os) { *os << c.Name; }


class SshHostKeyQuestion : public ::testing::TestWithParam<THostKeyCase> {};

// The script asks OpenSSH's question, stores the answer it reads and prints "after", so what the
// session typed can be checked.
TEST_P(SshHostKeyQuestion, AnsweredFromTheTrustedFingerprint) {
    const THostKeyCase& c = GetParam();
    TFakeClient fake(FakeHostKeyQuestion(c.Offered) + "read -r a\nprintf '%s' \"$a\" > \"$D/answer\"\nprintf 'after\\n'");
    TLogRecorder log;
    TRaised r;
    {
        TPlinkSession session(fake.Params(c.Trusted), log.Proc(), FastTimings());
        r = Raised([&] { session.Open(); });
    }
    // The session answers "yes" only when the offered fingerprint appears as a whole token in the
    // trusted text with the same letter case; in every other case it answers "no".
    EXPECT_EQ(fake.Read("answer"), c.Answer);
    if (c.Raises) {
        EXPECT_TRUE(r.HostKey);
        EXPECT_EQ(r.Message, c.Changed ? kChanged : kUnknown);
        // The exception carries the offered fingerprint only when it starts with "SHA256:", so the
        // "(none)" row expects an empty field.
        EXPECT_EQ(r.Fingerprint, c.Offered.rfind("SHA256:", 0) == 0 ? c.Offered : "");
        EXPECT_EQ(r.Changed, c.Changed);
        EXPECT_EQ(r.Expected, c.Expected);
        // The "Hostkey geprüft:" line is logged only after a match, never before a refusal.
        EXPECT_FALSE(log.Has("Hostkey geprüft: " + c.Offered));
    } else {
        // Terminal echo is on, so the typed "yes" comes back before "after" in the tail.
        EXPECT_EQ(r.Message, "Verbindung beendet: yes\nafter");
        EXPECT_TRUE(log.Has("Hostkey geprüft: " + c.Offered));
    }
}

// With letter case differing or nothing offered, the key counts as changed, and Expected is the
// fingerprint token picked out of the trusted text. With nothing trusted, the key is only unknown,
// and Expected stays empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, SshHostKeyQuestion,
    ::testing::Values(THostKeyCase{"Equal", "SHA256:AbCd123", "SHA256:AbCd123", "yes", false, false, ""},
                      THostKeyCase{"TextAroundTrustedToken", "ED25519 SHA256:AbCd123 (trusted)", "SHA256:AbCd123",
                                   "yes", false, false, ""},
                      THostKeyCase{"OtherLetterCase", "x SHA256:abcd123 y", "SHA256:AbCd123", "no", true, true,
                                   "SHA256:abcd123"},
                      THostKeyCase{"NoneOffered", "SHA256:abcd123", "(none)", "no", true, true, "SHA256:abcd123"},
                      THostKeyCase{"NoneTrusted", "", "SHA256:AbCd123", "no", true, false, ""}),
    [](const ::testing::TestParamInfo<THostKeyCase>& info) { return info.param.Name; });

// A client whose own configuration trusts keys by other means never asks:
// the session must not type anything to a peer it has not checked.
struct TUncheckedCase {
    const char* Name;
    std::string Prompt;
};
void PrintTo(const TUncheckedCase& c, std::ostream* os) { *os << c.Name; }


class SshUncheckedPeer : public ::testing::TestWithParam<TUncheckedCase> {};

// The prompt comes without any host-key question, and cat records every byte typed afterwards,
// including anything typed while the session closes.
TEST_P(SshUncheckedPeer, NothingIsTyped) {
    TFakeClient fake("stty raw -echo\nprintf '%s' \"" + GetParam().Prompt + "\"\nexec cat > \"$D/typed\"");
    TSessionTimings t = FastTimings();
    // With fewer exit polls, closing this client, which never ends by itself, takes less time.
    t.ExitPolls = 6;
    TLogRecorder log;
    TRaised r;
    {
        TPlinkSession session(fake.Params("SHA256:AbCd123"), log.Proc(), t);
        r = Raised([&] { session.Open(); });
    }
    EXPECT_EQ(r.Message, "Der SSH-Hostkey des Switches wurde nicht geprüft - Verbindung abgebrochen.");
    EXPECT_FALSE(r.HostKey);
    EXPECT_EQ(fake.Read("typed"), "");
    // The command line is the only entry, so no "Hostkey geprüft" line was written.
    EXPECT_EQ(log.Lines.size(), 1u); // only the command line
}

INSTANTIATE_TEST_SUITE_P(Prompts, SshUncheckedPeer,
                         ::testing::Values(TUncheckedCase{"Password", "admin@switch.example's password: "},
                                           TUncheckedCase{"UserName", "User Name:"},
                                           TUncheckedCase{"CliPrompt", "SSH@switch#"}),
                         [](const ::testing::TestParamInfo<TUncheckedCase>& info) { return info.param.Name; });

// The client echoes what is typed (a terminal with echo on), so the passwords
// come back in the output that the messages show.
const char* const kEchoingSwitch = "read -r a\n"
                                   "printf 'Password: '\nread -r pw\n"
                                   "printf 'Welcome\\nswitch>'\nread -r cmd\n"
                                   "printf 'Password: '\nread -r en\n"
                                   "printf 'Bye %s %s\\n' \"$pw\" \"$en\"\n";

// With echo on, both typed passwords come back in the output. They appear as "***" in the message,
// and no log line holds either password.
TEST(SshSecrets, PasswordsAreMaskedInEndedConnectionTail) {
    TFakeClient fake(FakeHostKeyQuestion("SHA256:Key1") + kEchoingSwitch + "exit 1");
    TLogRecorder log;
    TSshParams p = fake.Params("SHA256:Key1");
    TPlinkSession session(p, log.Proc(), FastTimings());
    const TRaised r = Raised([&] { session.Open(); });
    EXPECT_EQ(r.Message, "Verbindung beendet: ***\nBye *** ***");
    for (const std::string& line : log.Lines) {
        EXPECT_EQ(line.find(p.Password), std::string::npos) << line;
        EXPECT_EQ(line.find(p.EnablePassword), std::string::npos) << line;
    }
}

// The client never ends, so Open runs into the 800 ms enable wait, and the timeout message shows
// the same masked tail followed by a newline.
TEST(SshSecrets, PasswordsAreMaskedInTimeoutTail) {
    TFakeClient fake(FakeHostKeyQuestion("SHA256:Key1") + kEchoingSwitch + "exec cat > /dev/null");
    TSessionTimings t = FastTimings();
    t.EnableWaitMs = 800;
    t.ExitPolls = 4;
    TSshParams p = fake.Params("SHA256:Key1");
    TPlinkSession session(p, nullptr, t);
    EXPECT_EQ(Raised([&] { session.Open(); }).Message,
              "Zeitüberschreitung beim Warten auf den Switch. Letzte Ausgabe:\n***\nBye *** ***\n");
}

// With an 11-character password, the dot count is 400 + before - 11, so the printed copy plus the
// dots is 400 + before characters long. For before = 3, the dots are 392 characters, and the cut
// at 400 falls 3 characters into the printed copy. What remains of it must still be masked.
TEST(SshSecrets, APasswordAtTheCutOfTheTailShowsNoPieceOfItself) {
    // The switch echoes the enable password and prints it once more, followed
    // by so many dots that the printed copy begins Before characters ahead of
    // the 400-character cut; the echoed copy lies just before it.
    const std::string enable = "Enable-5678";
    // Cut positions from one to ten characters into the printed password.
    for (size_t before : {1u, 2u, 3u, 5u, 10u}) {
        SCOPED_TRACE(before);
        const std::string dots(400 + before - enable.size(), '.');
        TFakeClient fake(FakeHostKeyQuestion("SHA256:Key1") + "read -r a\n"
                         "printf 'Password: '\nread -r pw\n"
                         "printf 'Welcome\\nswitch>'\nread -r cmd\n"
                         "printf 'Password: '\nread -r en\n"
                         "printf '%s%s' \"$en\" '" + dots + "'\n"
                         "exec cat > /dev/null");
        TSessionTimings t = FastTimings();
        t.EnableWaitMs = 800;
        t.ExitPolls = 4;
        TSshParams p = fake.Params("SHA256:Key1");
        // The dot count above rests on this exact enable password.
        ASSERT_EQ(p.EnablePassword, enable);
        TPlinkSession session(p, nullptr, t);
        const std::string message = Raised([&] { session.Open(); }).Message;
        const std::string head = "Zeitüberschreitung beim Warten auf den Switch. Letzte Ausgabe:\n";
        ASSERT_EQ(message.rfind(head, 0), 0u) << message;
        const std::string tail = message.substr(head.size());
        EXPECT_LE(tail.size(), 400u);
        // The tail ends with all the dots, so the cut fell inside or before the printed copy and
        // not among the dots.
        EXPECT_EQ(tail.substr(tail.size() - dots.size()), dots);
        // Not even three characters in a row of either password.
        for (const std::string& secret : {p.Password, p.EnablePassword})
            for (size_t i = 0; i + 3 <= secret.size(); ++i)
                EXPECT_EQ(tail.find(secret.substr(i, 3)), std::string::npos) << secret.substr(i, 3) << " in " << tail;
    }
}

// The enable password sits inside the login password. The echoed login password must become a
// single "***", with no x or y left around an inner mask.
TEST(SshSecrets, EnablePasswordInsideLoginPasswordIsMaskedWhole) {
    TFakeClient fake(FakeHostKeyQuestion("SHA256:Key1") + kEchoingSwitch + "exit 1");
    TSshParams p = fake.Params("SHA256:Key1");
    p.Password = "xEnable-5678y";
    TPlinkSession session(p, nullptr, FastTimings());
    EXPECT_EQ(Raised([&] { session.Open(); }).Message, "Verbindung beendet: ***\nBye *** ***");
}

// The first read takes the "yes". Echo is then off, and the client asks for a password again and
// again while recording each line typed. The session types the password five times, gives up at
// the sixth prompt and types nothing more when it closes.
TEST(SshLoginPasses, SixPasswordPromptsFailAndNothingIsTypedAtClose) {
    TFakeClient fake(FakeHostKeyQuestion("SHA256:Key1") +
                     "read -r a\nstty -echo\n"
                     "while :; do printf 'Password: '; read -r p; printf '%s\\n' \"$p\" >> \"$D/typed\"; printf '\\n'; done");
    TSessionTimings t = FastTimings();
    t.ExitPolls = 6;
    TSshParams p = fake.Params("SHA256:Key1");
    {
        TPlinkSession session(p, nullptr, t);
        EXPECT_EQ(Raised([&] { session.Open(); }).Message, "Anmeldung am CLI fehlgeschlagen.");
    }
    const std::string pw = p.Password + "\n";
    EXPECT_EQ(fake.Read("typed"), pw + pw + pw + pw + pw);
}

// The client ignores HUP, INT and TERM and only records what it is sent. Open times out on the 300
// ms skip-page-display wait. Close then types "exit" three times and kills the client after the
// polls, which must take between 0.45 and 3 seconds.
TEST(SshClose, ClientIgnoringExitIsKilledAfterThePolls) {
    TFakeClient fake(FakeHostKeyQuestion("SHA256:Key1") +
                     "read -r a\nstty raw -echo\ntrap '' HUP INT TERM\nprintf 'switch#'\nexec cat > \"$D/typed\"");
    TSessionTimings t = FastTimings();
    t.SkipPageDisplayMs = 300;
    t.ExitPolls = 10;
    auto session = std::make_unique<TPlinkSession>(fake.Params("SHA256:Key1"), nullptr, t);
    const TRaised r = Raised([&] { session->Open(); });
    EXPECT_EQ(r.Message, "Zeitüberschreitung beim Warten auf den Switch. Letzte Ausgabe:\n");
    const auto start = std::chrono::steady_clock::now();
    session->Close();
    const double took = SecondsSince(start);
    EXPECT_GE(took, 0.45);
    EXPECT_LT(took, 3.0);
    // The "\r" endings show that each line is sent with a carriage return.
    EXPECT_EQ(fake.Read("typed"), "skip-page-display\rexit\rexit\rexit\r");
    // A second Close finds nothing left to stop and returns at once.
    session->Close(); // a second Close does nothing
    session.reset();
}

// A background child ignores HUP and keeps the terminal open after the client has ended. Its pid
// goes into "holder" so that the TFakeClient destructor can kill it. No prompt arrives, so Open
// times out after 800 ms, and the session must still be destroyed within 2 seconds.
TEST(SshClose, ReaderEndsWhenAnotherProcessKeepsTheTerminalOpen) {
    TFakeClient fake("(trap '' HUP; exec sleep 60) &\necho $! > \"$D/holder\"\nsleep 0.3\nprintf 'gone\\n'\nexit 0");
    TSessionTimings t = FastTimings();
    t.LoginWaitMs = 800;
    auto session = std::make_unique<TPlinkSession>(fake.Params(), nullptr, t);
    const TRaised r = Raised([&] { session->Open(); });
    EXPECT_EQ(r.Message, "Zeitüberschreitung beim Warten auf den Switch. Letzte Ausgabe:\ngone\n");
    const auto start = std::chrono::steady_clock::now();
    session.reset();
    EXPECT_LT(SecondsSince(start), 2.0);
}

TEST(SshClose, NeverOpenedSessionClosesAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    {
        TPlinkSession session(TSshParams{}, nullptr);
        session.Close();
        session.Close();
    }
    EXPECT_LT(SecondsSince(start), 0.1);
}

// Once Abort is called, a later Open raises the aborted message without starting the client.
TEST(SshAbort, BeforeOpenNothingStarts) {
    TFakeClient fake("touch \"$D/started\"");
    TPlinkSession session(fake.Params(), nullptr, FastTimings());
    session.Abort();
    EXPECT_EQ(Raised([&] { session.Open(); }).Message, "SSH-Verbindung abgebrochen.");
    session.Close();
    EXPECT_FALSE(fake.Exists("started"));
}

// The default timings have long waits, and the client ignores signals and sleeps for 60 seconds.
// The other thread aborts after 300 ms; Open must raise within 0.5 s of that, and the destructor
// must finish within 1.5 s.
TEST(SshAbort, FromAnotherThreadEndsARunningWaitAndTheDestructorPromptly) {
    TFakeClient fake("trap '' HUP INT TERM\nexec sleep 60");
    auto session = std::make_unique<TPlinkSession>(fake.Params(), nullptr, TSessionTimings{});
    // Written by the other thread and read only after join, which orders the two.
    std::chrono::steady_clock::time_point aborted;
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        aborted = std::chrono::steady_clock::now();
        session->Abort();
    });
    const TRaised r = Raised([&] { session->Open(); });
    other.join();
    EXPECT_EQ(r.Message, "SSH-Verbindung abgebrochen.");
    EXPECT_LT(SecondsSince(aborted), 0.5);
    const auto start = std::chrono::steady_clock::now();
    session.reset();
    EXPECT_LT(SecondsSince(start), 1.5);
}

// Returns the last line that is not blank, with the whitespace around it removed; an empty text
// gives an empty result.
TEST(SshLastLine, Cases) {
    EXPECT_EQ(LastLine(""), "");
    EXPECT_EQ(LastLine("a\nSSH@sw# \n"), "SSH@sw#");
    EXPECT_EQ(LastLine("one\n  two  "), "two");
    EXPECT_EQ(LastLine("single"), "single");
    EXPECT_EQ(LastLine("x\n\n\t\n"), "x");
}

TEST(SshDefaults, ClientPathAndWaits) {
    EXPECT_EQ(DefaultSshPath(), "/usr/bin/ssh");
    const TSessionTimings t;
    EXPECT_EQ(t.LoginWaitMs, 30000);
    EXPECT_EQ(t.EnableWaitMs, 15000);
    EXPECT_EQ(t.SkipPageDisplayMs, 60000);
    EXPECT_EQ(t.QuietMs, 700);
    EXPECT_EQ(t.PollMs, 30);
    // Only the product of the two is fixed here, so either can change as long as the total wait
    // stays two seconds.
    EXPECT_EQ(t.ExitPollMs * t.ExitPolls, 2000);
}

} // namespace
} // namespace sylvenet::test
