// One interactive command-line session with a switch stack through the
// outside SSH client program running under a pseudo-terminal.
#pragma once

#include "session/SwitchCli.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sylvenet {

class TRegex;

struct TSshParams {
    std::string PlinkPath; // full path of the SSH client; never looked up in PATH
    std::string Host;
    int32_t Port = 22;
    std::string User;
    std::string Password;       // typed at a password prompt only
    std::string EnablePassword; // empty: Password is used
    std::string HostKey;        // trusted "SHA256:..." fingerprint, empty when none
};

using TLogProc = std::function<void(const std::string&)>;

// Every failure the session detects; the message is the German text to show.
class ESshError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The switch offered a host key that is not trusted yet, or that differs from
// the trusted one.
class EHostKeyUnknown : public ESshError {
public:
    EHostKeyUnknown(const std::string& message, std::string fingerprint, bool changed, std::string expected)
        : ESshError(message), Fingerprint(std::move(fingerprint)), Changed(changed),
          Expected(std::move(expected)) {}
    std::string Fingerprint;
    bool Changed = false;
    std::string Expected;
};

// Every wait of a session. The defaults are the program's; tests shorten them.
struct TSessionTimings {
    int LoginWaitMs = cli::LoginWaitMs;             // each wait of the login
    int EnableWaitMs = cli::EnableWaitMs;           // each wait of "enable"
    int SkipPageDisplayMs = cli::SkipPageDisplayMs; // "skip-page-display"
    int QuietMs = 700;      // silence after a login prompt before it is believed
    int PollMs = 30;        // longest pause between two looks at the output
    int ExitPollMs = 50;    // Close: one step of waiting for the client to end ...
    int ExitPolls = 40;     // ... and the number of steps before it is killed
    int ReaderGraceMs = 500; // Close: time the reader may still drain the terminal
                             // after the client was reaped, before it is stopped
    int PagerSettleMs = 10; // time a pager line may take to arrive whole
};

std::string DefaultSshPath();
// The last line of a text: trailing codes up to the blank removed, then what
// follows the last line feed, trimmed.
std::string LastLine(const std::string& text);

class TReaderThread;

// The session of one background job: Open, any number of Execute, then
// destruction (or Close). One job thread calls these; only Abort may come
// from another thread.
class TPlinkSession {
public:
    TPlinkSession(const TSshParams& params, TLogProc logProc, const TSessionTimings& timings = {});
    virtual ~TPlinkSession();
    TPlinkSession(const TPlinkSession&) = delete;
    TPlinkSession& operator=(const TPlinkSession&) = delete;

    // Starts the client, checks the host key, logs in, enables, learns the
    // prompt and switches paging off.
    void Open();
    // Sends one command and returns its output without echo and prompt.
    std::string Execute(const std::string& command, int timeoutMs);
    // Ends the client and the reader and closes the terminal; any number of times.
    void Close();
    // From any thread: kills the client at once; every running or later wait
    // fails with ESshError and Close no longer waits for the client. The
    // caller keeps the object alive until this returns.
    void Abort();

private:
    friend class TReaderThread;

    void SpawnSsh();
    void WriteRaw(const std::string& text);
    void SendLine(const std::string& text);
    void DoLog(const std::string& line);
    int ReadMaster(unsigned char* buffer, int size);
    bool MasterReadable(int timeoutMs);
    void AppendOutput(const std::string& text, bool last = false);
    void MarkExited();

    std::string WaitForPatterns(const std::vector<const TRegex*>& patterns, int timeoutMs, int& index, bool quiet);
    void ConfirmHostKey(const std::string& text);
    [[noreturn]] void RaiseExitError(const std::string& output);
    void RequireCheckedHostKey();
    void CheckAborted();

    // Every text that leaves the session (log lines, messages) passes here:
    // the passwords are replaced by "***".
    std::string Masked(std::string text) const;
    std::string MaskedTail(const std::string& text, size_t chars) const;
    [[noreturn]] void Fail(const std::string& message) const;

    TSshParams FParams;
    TLogProc FLog;
    TSessionTimings FTimings;
    pid_t FPid = 0;   // guarded by FProcLock
    int FMaster = -1;
    std::unique_ptr<TReaderThread> FReader;
    std::mutex FLock; // guards FBuffer and FExited
    std::condition_variable FChanged;
    std::string FBuffer;
    bool FExited = false;
    std::string FPromptRe;
    std::unique_ptr<TRegex> FPrompt;

    std::mutex FProcLock; // guards FPid against Abort
    std::atomic<bool> FAborted{false};
    bool FHostKeyChecked = false; // ConfirmHostKey answered "yes" in this session
    bool FAtPrompt = false;       // the last wait of the login ended at a CLI prompt
    bool FLoggedIn = false;       // a CLI prompt was seen: the host-key rows no longer apply
    int FStopPipe[2] = {-1, -1};  // wakes the reader when Close gives up on the terminal
    std::string FCarry;           // reader only: an unfinished control or erase sequence
};

} // namespace sylvenet
