// The process side of a session: the SSH client under a pseudo-terminal, the
// reader thread that turns terminal bytes into text, writing and closing.
#include "session/Ssh.h"

#include "engine/Core.h"
#include "engine/Regex.h"
#include "engine/Text.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace sylvenet {

namespace {

constexpr int kReadSize = 8192;
// A pager line that keeps growing is handed on after this many extra reads.
constexpr int kPagerSettleReads = 8;

std::string EnvValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A host that the client could take for an option, or that would not reach
// it as one argument, never gets that far.
bool IsAcceptableHost(const std::string& host) {
    if (!host.empty() && host[0] == '-') return false;
    for (unsigned char c : host)
        if (c <= 32 || c == 127) return false;
    return true;
}

// Cleans one piece of terminal text: control sequences and the pager's erase
// sequences (backspace, blank, backspace) go whole, then carriage returns,
// NULs and the remaining backspaces. A sequence that the piece leaves
// unfinished at its end (an escape sequence without its final letter, or the
// first one or two characters of an erase sequence) is kept back in carry and
// put before the next piece, so that a split read gives the same text as a
// whole one; last hands on whatever is kept back.
std::string CleanOutput(std::string& carry, const std::string& piece, bool last) {
    static const TRegex controlSequence("\x1b\\[[0-9;?]*[A-Za-z]");
    std::string text = carry + piece;
    carry.clear();
    if (text.find('\x1b') != std::string::npos) text = controlSequence.ReplaceAll(text, "");
    if (text.find('\b') != std::string::npos) text = ReplaceAll(std::move(text), "\b \b", "");
    if (!last) {
        size_t keep = text.size();
        const size_t esc = text.find_last_of('\x1b');
        // What is left of an escape sequence after the removal above is
        // unfinished only when nothing but parameters follows "ESC [".
        if (esc != std::string::npos && text.size() - esc <= 64 &&
            (esc + 1 == text.size() ||
             (text[esc + 1] == '[' && text.find_first_not_of("0123456789;?", esc + 2) == std::string::npos)))
            keep = esc;
        else if (!text.empty() && text.back() == '\b')
            keep = text.size() - 1;
        else if (text.size() >= 2 && text[text.size() - 2] == '\b' && text.back() == ' ')
            keep = text.size() - 2;
        carry = text.substr(keep);
        text.resize(keep);
    }
    size_t out = 0;
    for (char c : text)
        if (c != '\r' && c != '\0' && c != '\b') text[out++] = c;
    text.resize(out);
    return text;
}

bool EndsInPagerLine(const std::vector<unsigned char>& bytes) {
    static constexpr std::string_view marker = "--More--";
    const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const size_t nl = s.rfind('\n');
    const std::string_view last = nl == std::string_view::npos ? s : s.substr(nl + 1);
    return last.find(marker) != std::string_view::npos;
}

} // namespace

// The only reader of the terminal.
class TReaderThread {
public:
    explicit TReaderThread(TPlinkSession* owner) : FOwner(owner), FThread([this] { Execute(); }) {}
    void WaitFor() {
        if (FThread.joinable()) FThread.join();
    }

private:
    void Execute() {
        std::vector<unsigned char> pending;
        unsigned char buffer[kReadSize];
        bool open = true;
        while (open) {
            int n = FOwner->ReadMaster(buffer, kReadSize);
            if (n <= 0) break;
            pending.insert(pending.end(), buffer, buffer + n);
            // The pager's marker line is handed on whole, so that the wait
            // never answers half a marker and leaves the other half in the
            // output.
            for (int extra = 0; extra < kPagerSettleReads && EndsInPagerLine(pending) &&
                                FOwner->MasterReadable(FOwner->FTimings.PagerSettleMs);
                 ++extra) {
                n = FOwner->ReadMaster(buffer, kReadSize);
                if (n <= 0) {
                    open = false;
                    break;
                }
                pending.insert(pending.end(), buffer, buffer + n);
            }
            const int32_t k = Utf8CompleteLength(pending.data(), pending.size());
            if (k > 0) {
                FOwner->AppendOutput(BytesToText(pending.data(), static_cast<size_t>(k)));
                pending.erase(pending.begin(), pending.begin() + k);
            }
        }
        FOwner->AppendOutput(pending.empty() ? std::string() : BytesToText(pending.data(), pending.size()), true);
        FOwner->MarkExited();
    }

    TPlinkSession* FOwner;
    std::thread FThread;
};

std::string DefaultSshPath() { return "/usr/bin/ssh"; }

std::string LastLine(const std::string& text) {
    const std::string s = TrimRight(text);
    const size_t nl = s.rfind('\n');
    return Trim(nl == std::string::npos ? std::string_view(s) : std::string_view(s).substr(nl + 1));
}

TPlinkSession::TPlinkSession(const TSshParams& params, TLogProc logProc, const TSessionTimings& timings)
    : FParams(params), FLog(std::move(logProc)), FTimings(timings) {}

TPlinkSession::~TPlinkSession() { Close(); }

void TPlinkSession::DoLog(const std::string& line) {
    if (FLog) FLog(Masked(line));
}

void TPlinkSession::SpawnSsh() {
    CheckAborted();
    struct stat st{};
    if (::stat(FParams.PlinkPath.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        Fail(Format("SSH-Programm nicht gefunden: \"%s\"", FParams.PlinkPath.c_str()));
    if (!IsAcceptableHost(FParams.Host)) Fail(Format("Ungültige Adresse des Switches: \"%s\"", FParams.Host.c_str()));

    const std::vector<std::string> args = {
        FParams.PlinkPath,
        "-tt",
        "-p", std::to_string(FParams.Port),
        "-l", FParams.User,
        "-o", "StrictHostKeyChecking=ask",
        "-o", "UserKnownHostsFile=/dev/null",
        "-o", "GlobalKnownHostsFile=/dev/null",
        "-o", "CheckHostIP=no",
        "-o", "UpdateHostKeys=no",
        "-o", "PubkeyAuthentication=no",
        "-o", "PreferredAuthentications=keyboard-interactive,password",
        "-o", "NumberOfPasswordPrompts=1",
        "-o", "ConnectTimeout=20",
        "-o", "ServerAliveInterval=30",
        "-o", "HostKeyAlgorithms=+ssh-rsa",
        "-o", "KexAlgorithms=+diffie-hellman-group14-sha1",
        FParams.Host,
    };
    DoLog("> " + Join(args, " "));

    // C.UTF-8 exists on every Linux; without a UTF-8 locale the client
    // escapes non-ASCII text.
    const std::vector<std::string> env = {
        "TERM=vt100",
        "PATH=/usr/bin:/bin:/usr/sbin:/sbin",
        "LANG=C.UTF-8",
        "HOME=" + EnvValue("HOME"),
        "USER=" + EnvValue("USER"),
    };
    // Everything the child needs exists before the fork: after it, the child
    // only calls execve and _exit.
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    if (::pipe2(FStopPipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");

    winsize ws{};
    ws.ws_row = 50;
    ws.ws_col = 250;
    int master = -1;
    std::unique_lock proc(FProcLock);
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "forkpty");
    if (pid == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    FPid = pid;
    // Later children of this program must not hold the terminal open.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    FMaster = master;
    if (FAborted) ::kill(FPid, SIGKILL);
    proc.unlock();
    FReader = std::make_unique<TReaderThread>(this);
}

int TPlinkSession::ReadMaster(unsigned char* buffer, int size) {
    for (;;) {
        pollfd fds[2] = {{FMaster, POLLIN, 0}, {FStopPipe[0], POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (fds[1].revents != 0) return 0; // Close gave up waiting for the end of the terminal
        if (fds[0].revents == 0) continue;
        ssize_t n;
        do {
            n = ::read(FMaster, buffer, static_cast<size_t>(size));
        } while (n < 0 && errno == EINTR);
        return static_cast<int>(n);
    }
}

bool TPlinkSession::MasterReadable(int timeoutMs) {
    pollfd fds[2] = {{FMaster, POLLIN, 0}, {FStopPipe[0], POLLIN, 0}};
    int r;
    do {
        r = ::poll(fds, 2, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0 && fds[1].revents == 0 && fds[0].revents != 0;
}

void TPlinkSession::AppendOutput(const std::string& text, bool last) {
    const std::string piece = CleanOutput(FCarry, text, last);
    if (piece.empty()) return;
    {
        std::lock_guard lock(FLock);
        FBuffer += piece;
    }
    FChanged.notify_all();
}

void TPlinkSession::MarkExited() {
    {
        std::lock_guard lock(FLock);
        FExited = true;
    }
    FChanged.notify_all();
}

void TPlinkSession::WriteRaw(const std::string& text) {
    if (FMaster < 0) return;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(FMaster, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void TPlinkSession::SendLine(const std::string& text) { WriteRaw(text + "\r"); }

void TPlinkSession::Close() {
    bool running;
    {
        std::lock_guard proc(FProcLock);
        running = FPid > 0;
    }
    if (running) {
        bool ended;
        {
            std::lock_guard lock(FLock);
            ended = FExited;
        }
        // "exit" only ever goes to a CLI prompt, never into a password prompt.
        if (!ended && FAtPrompt && !FAborted)
            for (int i = 0; i < 3; ++i) SendLine(cli::Exit);
        int status = 0;
        pid_t r;
        int sleeps = 0;
        for (;;) {
            {
                std::lock_guard proc(FProcLock);
                r = ::waitpid(FPid, &status, WNOHANG);
            }
            if (r != 0 || sleeps >= FTimings.ExitPolls) break;
            ++sleeps;
            std::this_thread::sleep_for(std::chrono::milliseconds(FTimings.ExitPollMs));
        }
        std::lock_guard proc(FProcLock);
        if (r == 0) {
            ::kill(FPid, SIGKILL);
            while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        FPid = 0;
    }
    if (FReader) {
        // The reader ends on its own once the terminal is gone; a process that
        // inherited the terminal could keep it open, so it gets a bounded time.
        {
            std::unique_lock lock(FLock);
            FChanged.wait_for(lock, std::chrono::milliseconds(FTimings.ReaderGraceMs), [this] { return FExited; });
        }
        if (FStopPipe[1] >= 0) (void)!::write(FStopPipe[1], "x", 1);
        FReader->WaitFor();
        FReader.reset();
    }
    if (FMaster >= 0) {
        ::close(FMaster);
        FMaster = -1;
    }
    for (int& fd : FStopPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void TPlinkSession::Abort() {
    FAborted = true;
    {
        std::lock_guard proc(FProcLock);
        if (FPid > 0) ::kill(FPid, SIGKILL);
    }
    {
        std::lock_guard lock(FLock);
    }
    FChanged.notify_all();
}

} // namespace sylvenet
