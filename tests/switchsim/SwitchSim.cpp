// A FastIron stack's command line as the session sees it through SSH: the
// prompts of user, privileged and configuration mode, "enable" with its
// questions, the pager, the five show commands answered from the state files,
// configuration commands applied to the running configuration, and switches
// that make it misbehave. Every line and key it receives goes to the
// transcript, which is what the tests compare.
//
//   sylvenet_switchsim --state FILE [--transcript FILE] [--options FILE] [--KEY=VALUE]...
//
// FILE holds the running configuration exactly as "show running-config"
// prints it; FILE.interfaces-brief, FILE.mac-address, FILE.arp and FILE.lldp
// hold the other four tables. The files are read again for every command, so
// a test can change the switch between two commands; configuration commands
// write the running configuration back. The options (key=value lines in the
// options file, or --key=value) are:
//   prompt=TEXT            prompt name (default "SSH@ICX7450-48 Router")
//   privileged=1           start at the "#" prompt instead of ">"
//   enable-user=NAME       "enable" asks "User Name:" first and wants NAME
//   enable-password=TEXT   "enable" asks "Password:" and wants TEXT; without
//                          this and enable-user, "enable" needs no password
//   page-lines=N           lines per page until "skip-page-display" (24)
//   banner=TEXT            a line printed before the first prompt (repeatable)
//   banner-pause-ms=N      pause between the banner and the first prompt
//   error-on=N             the Nth command is refused with error-text
//   error-text=TEXT        (default "Error - simulated failure of this command")
//   hang-on=N              from the Nth command on nothing is answered any
//                          more (0: not even the first prompt)
//   drop-on=N              the Nth command prints half its output, then the
//                          connection drops
//   no-echo-on=N           the Nth command is not echoed
//   ignore-on=N            the Nth command is echoed, then ignored: no answer,
//                          no effect, just the prompt again
//   trickle-bytes=N        show output is written N bytes at a time ...
//   trickle-ms=N           ... with this pause after each piece
//   max-seconds=N          the simulator ends after N seconds at the latest (600)
// Commands are the non-empty lines typed at a prompt, counted from 1.
//
// Transcript lines: "cli: TEXT" for a line typed at a prompt, "user: TEXT" and
// "password: TEXT" for the answers to "enable", "key: space|return|ctrl-c|q|0xNN"
// for a key read by the pager, "hang: TEXT" for a line received while hanging.
// Control characters inside a line are written as \xNN.
#include "tests/support/FastIronConfig.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kMore = "--More--, next page: Space, next line: Return key, quit: Control-c";

struct TOptions {
    std::string Prompt = "SSH@ICX7450-48 Router";
    bool Privileged = false;
    std::string EnableUser;
    std::optional<std::string> EnablePassword;
    int PageLines = 24;
    std::vector<std::string> Banner;
    int BannerPauseMs = 0;
    int ErrorOn = 0;
    std::string ErrorText = "Error - simulated failure of this command";
    int HangOn = -1;
    int DropOn = 0;
    int NoEchoOn = 0;
    int IgnoreOn = 0;
    int TrickleBytes = 0;
    int TrickleMs = 0;
    int MaxSeconds = 600;
};

int ToInt(const std::string& value, const std::string& key) {
    char* end = nullptr;
    long v = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0') {
        std::fprintf(stderr, "switchsim: %s needs a number, not \"%s\"\n", key.c_str(), value.c_str());
        std::exit(2);
    }
    return static_cast<int>(v);
}

void SetOption(TOptions& o, const std::string& key, const std::string& value) {
    if (key == "prompt") o.Prompt = value;
    else if (key == "privileged") o.Privileged = ToInt(value, key) != 0;
    else if (key == "enable-user") o.EnableUser = value;
    else if (key == "enable-password") o.EnablePassword = value;
    else if (key == "page-lines") o.PageLines = std::max(1, ToInt(value, key));
    else if (key == "banner") o.Banner.push_back(value);
    else if (key == "banner-pause-ms") o.BannerPauseMs = ToInt(value, key);
    else if (key == "error-on") o.ErrorOn = ToInt(value, key);
    else if (key == "error-text") o.ErrorText = value;
    else if (key == "hang-on") o.HangOn = ToInt(value, key);
    else if (key == "drop-on") o.DropOn = ToInt(value, key);
    else if (key == "no-echo-on") o.NoEchoOn = ToInt(value, key);
    else if (key == "ignore-on") o.IgnoreOn = ToInt(value, key);
    else if (key == "trickle-bytes") o.TrickleBytes = ToInt(value, key);
    else if (key == "trickle-ms") o.TrickleMs = ToInt(value, key);
    else if (key == "max-seconds") o.MaxSeconds = ToInt(value, key);
    else {
        std::fprintf(stderr, "switchsim: unknown option \"%s\"\n", key.c_str());
        std::exit(2);
    }
}

void ReadOptionsFile(TOptions& o, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "switchsim: option line without '=': %s\n", line.c_str());
            std::exit(2);
        }
        SetOption(o, line.substr(0, eq), line.substr(eq + 1));
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Rewrites the file in place: the simulator runs as the test account, which
// may write the file but not create files in its folder.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Lines of a file's text; a final line feed ends the last line, it does not
// start an empty one.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

class TTerminal {
public:
    explicit TTerminal(const TOptions& o) : FOptions(o) {}

    void Write(const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) std::_Exit(0); // the connection is gone
            done += static_cast<size_t>(n);
        }
    }

    // Output of a show command: slowly when asked to trickle.
    void WriteOutput(const std::string& text) {
        if (FOptions.TrickleBytes <= 0) {
            Write(text);
            return;
        }
        for (size_t i = 0; i < text.size(); i += static_cast<size_t>(FOptions.TrickleBytes)) {
            Write(text.substr(i, static_cast<size_t>(FOptions.TrickleBytes)));
            std::this_thread::sleep_for(std::chrono::milliseconds(FOptions.TrickleMs));
        }
    }

    // One byte; the simulator ends when the connection is gone.
    unsigned char ReadByte() {
        if (FPos == FBuf.size()) {
            char buf[4096];
            ssize_t n;
            do {
                n = ::read(STDIN_FILENO, buf, sizeof buf);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) std::_Exit(0);
            FBuf.assign(buf, static_cast<size_t>(n));
            FPos = 0;
        }
        return static_cast<unsigned char>(FBuf[FPos++]);
    }

    // A line ended by carriage return or line feed (a line feed right after a
    // carriage return belongs to it). Backspace and delete edit the line.
    std::string ReadLine() {
        std::string line;
        for (;;) {
            unsigned char c = ReadByte();
            if (c == '\n' && FLastCr) {
                FLastCr = false;
                continue;
            }
            FLastCr = c == '\r';
            if (c == '\r' || c == '\n') return line;
            if ((c == 8 || c == 127)) {
                if (!line.empty()) line.pop_back();
                continue;
            }
            line += static_cast<char>(c);
        }
    }

private:
    const TOptions& FOptions;
    std::string FBuf;
    size_t FPos = 0;
    bool FLastCr = false;
};

class TTranscript {
public:
    explicit TTranscript(const std::string& path) {
        if (!path.empty()) FFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    }
    void Add(const std::string& kind, const std::string& text) {
        if (FFd < 0) return;
        std::string line = kind + ": ";
        for (unsigned char c : text) {
            if (c < 32 || c == 127) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                line += hex;
            } else {
                line += static_cast<char>(c);
            }
        }
        line += '\n';
        // One write per entry: O_APPEND keeps entries whole.
        (void)!::write(FFd, line.data(), line.size());
    }

private:
    int FFd = -1;
};

class TSwitch {
public:
    TSwitch(TOptions options, std::string statePath, const std::string& transcriptPath)
        : FOptions(std::move(options)), FState(std::move(statePath)), FTerm(FOptions),
          FTranscript(transcriptPath), FPrivileged(FOptions.Privileged) {}

    void Run() {
        for (const std::string& line : FOptions.Banner) FTerm.Write(line + "\r\n");
        if (FOptions.BannerPauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(FOptions.BannerPauseMs));
        if (FOptions.HangOn == 0) Hang();
        for (;;) {
            FTerm.Write(Prompt());
            const std::string line = FTerm.ReadLine();
            const std::string command = Trim(line);
            if (command.empty()) {
                FTranscript.Add("cli", line);
                FTerm.Write("\r\n");
                continue;
            }
            ++FCount;
            FTranscript.Add("cli", line);
            if (FCount != FOptions.NoEchoOn) FTerm.Write(line + "\r\n");
            if (FCount == FOptions.HangOn) Hang();
            if (FCount == FOptions.IgnoreOn) continue;
            if (FCount == FOptions.ErrorOn) {
                FTerm.Write(FOptions.ErrorText + "\r\n");
                continue;
            }
            Dispatch(command);
        }
    }

private:
    static std::string Trim(const std::string& s) {
        size_t b = 0, e = s.size();
        while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
        while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
        return s.substr(b, e - b);
    }

    std::string Prompt() const {
        std::string p = FOptions.Prompt;
        if (FConfig && FConfig->InConfigMode()) p += "(" + FConfig->ModeName() + ")";
        return p + (FPrivileged ? "#" : ">");
    }

    [[noreturn]] void Hang() {
        for (;;) FTranscript.Add("hang", FTerm.ReadLine());
    }

    void Answer(const std::string& text) {
        for (const std::string& l : TextLines(text)) FTerm.Write(l + "\r\n");
    }

    void Invalid(const std::string& command) { Answer("Invalid input -> " + command + "\nType ? for a list"); }

    bool InConfig() const { return FConfig && FConfig->InConfigMode(); }

    void Dispatch(const std::string& command) {
        static const std::map<std::string, std::string> shows = {
            {"show running-config", ""},
            {"show interfaces brief", ".interfaces-brief"},
            {"show mac-address", ".mac-address"},
            {"show arp", ".arp"},
            {"show lldp neighbors detail", ".lldp"},
        };
        if (auto it = shows.find(command); it != shows.end()) {
            Show(ReadFile(FState + it->second));
            return;
        }
        if (!FPrivileged) {
            if (command == "enable") Enable();
            else if (command == "exit" || command == "logout") std::_Exit(0);
            else Invalid(command);
            return;
        }
        if (command == "write memory") {
            Answer("Write startup-config done.");
            return;
        }
        if (command == "skip-page-display") {
            FPaging = false;
            Answer("Disable page display mode");
            return;
        }
        if (InConfig()) {
            Configure(command);
            return;
        }
        if (command == "configure terminal") {
            try {
                FConfig = std::make_unique<sylvenet::test::TFastIronConfig>(ReadFile(FState));
                FConfig->EnterConfigMode();
            } catch (const std::exception& e) {
                FConfig.reset();
                Answer(std::string("Error - the running configuration cannot be read: ") + e.what());
            }
            return;
        }
        if (command == "enable") return;
        if (command == "exit" || command == "logout") std::_Exit(0);
        Invalid(command);
    }

    void Configure(const std::string& command) {
        const std::string before = FConfig->RunningConfig();
        const std::string answer = FConfig->Execute(command);
        const std::string after = FConfig->RunningConfig();
        if (after != before) WriteFile(FState, after);
        Answer(answer);
        if (!FConfig->InConfigMode()) FConfig.reset();
    }

    void Enable() {
        const bool askUser = !FOptions.EnableUser.empty();
        if (!askUser && !FOptions.EnablePassword) {
            FPrivileged = true;
            return;
        }
        std::string user;
        if (askUser) {
            FTerm.Write("User Name:");
            user = FTerm.ReadLine();
            FTranscript.Add("user", user);
            FTerm.Write(user + "\r\n");
        }
        FTerm.Write("Password:");
        const std::string password = FTerm.ReadLine(); // no echo, as on the switch
        FTranscript.Add("password", password);
        FTerm.Write("\r\n");
        if (user == FOptions.EnableUser && password == FOptions.EnablePassword.value_or(""))
            FPrivileged = true;
        else
            Answer("Error - Incorrect username or password.");
    }

    void Show(const std::string& text) {
        const std::vector<std::string> lines = TextLines(text);
        const bool drop = FCount == FOptions.DropOn;
        const size_t count = drop ? lines.size() / 2 : lines.size();
        std::string out;
        size_t onPage = 0;
        for (size_t i = 0; i < count; ++i) {
            out += lines[i] + "\r\n";
            ++onPage;
            if (FPaging && !drop && onPage >= static_cast<size_t>(FOptions.PageLines) && i + 1 < count) {
                FTerm.WriteOutput(out);
                out.clear();
                // The marker goes out on its own, after the page, as the
                // switch sends it.
                FTerm.Write(kMore);
                const unsigned char key = FTerm.ReadByte();
                FTranscript.Add("key", KeyName(key));
                std::string erase;
                for (size_t k = 0; k < std::strlen(kMore); ++k) erase += "\b \b";
                FTerm.Write(erase);
                if (key == 3 || key == 'q' || key == 'Q') return;
                onPage = key == '\r' || key == '\n' ? static_cast<size_t>(FOptions.PageLines) - 1 : 0;
            }
        }
        FTerm.WriteOutput(out);
        if (drop) std::_Exit(0);
    }

    static std::string KeyName(unsigned char key) {
        switch (key) {
        case ' ': return "space";
        case '\r': return "return";
        case '\n': return "return";
        case 3: return "ctrl-c";
        case 'q': return "q";
        default: {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", key);
            return hex;
        }
        }
    }

    TOptions FOptions;
    std::string FState;
    TTerminal FTerm;
    TTranscript FTranscript;
    bool FPrivileged;
    bool FPaging = true;
    int FCount = 0;
    std::unique_ptr<sylvenet::test::TFastIronConfig> FConfig;
};

} // namespace

int main(int argc, char** argv) {
    TOptions options;
    std::string state, transcript;
    std::vector<std::pair<std::string, std::string>> overrides;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "switchsim: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--state") state = value();
        else if (arg == "--transcript") transcript = value();
        else if (arg == "--options") ReadOptionsFile(options, value());
        else if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            const size_t eq = arg.find('=');
            overrides.emplace_back(arg.substr(2, eq - 2), arg.substr(eq + 1));
        } else {
            std::fprintf(stderr, "usage: sylvenet_switchsim --state FILE [--transcript FILE] [--options FILE] [--key=value]...\n");
            return 2;
        }
    }
    for (const auto& [k, v] : overrides) SetOption(options, k, v);
    if (state.empty()) {
        std::fprintf(stderr, "switchsim: --state is required\n");
        return 2;
    }
    if (options.MaxSeconds > 0) alarm(static_cast<unsigned>(options.MaxSeconds));

    // The switch reads keys one at a time and echoes them itself.
    termios t{};
    if (tcgetattr(STDIN_FILENO, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    TSwitch sw(options, state, transcript);
    sw.Run();
    return 0;
}
