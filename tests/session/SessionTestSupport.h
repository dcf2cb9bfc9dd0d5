// Helpers of the session tests: short waits, a log that records, fake client
// scripts, and catching the session's exceptions.
#pragma once

#include "session/Ssh.h"
#include "tests/session/SshdFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace sylvenet::test {

// Waits short enough for a quick test run, long enough for a loaded machine.
inline TSessionTimings FastTimings() {
    TSessionTimings t;
    t.LoginWaitMs = 10000;
    t.EnableWaitMs = 8000;
    t.SkipPageDisplayMs = 8000;
    t.QuietMs = 250;
    t.ExitPolls = 20;
    t.ReaderGraceMs = 300;
    return t;
}

class TLogRecorder {
public:
    TLogProc Proc() {
        return [this](const std::string& line) { Lines.push_back(line); };
    }
    bool Has(const std::string& line) const {
        for (const std::string& l : Lines)
            if (l == line) return true;
        return false;
    }
    std::vector<std::string> Lines;
};

// What a call raised: the message, and the host-key fields when it was an
// EHostKeyUnknown.
struct TRaised {
    bool Any = false;
    bool HostKey = false;
    std::string Message;
    std::string Fingerprint;
    bool Changed = false;
    std::string Expected;
};

inline TRaised Raised(const std::function<void()>& call) {
    TRaised r;
    try {
        call();
    } catch (const EHostKeyUnknown& e) {
        r.Any = r.HostKey = true;
        r.Message = e.what();
        r.Fingerprint = e.Fingerprint;
        r.Changed = e.Changed;
        r.Expected = e.Expected;
    } catch (const ESshError& e) {
        r.Any = true;
        r.Message = e.what();
    }
    return r;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A throwaway folder with a fake SSH client script in it: a /bin/sh script
// that plays what a client prints, and leaves what it saw in files beside it.
class TFakeClient {
public:
    explicit TFakeClient(const std::string& body) {
        char pattern[] = "/tmp/sylvenet-fake.XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        FDir = pattern;
        std::string script = "#!/bin/sh\nD='" + FDir + "'\n" + body + "\n";
        WriteWholeFile(Path(), script);
        ::chmod(Path().c_str(), 0755);
    }
    ~TFakeClient() {
        // A process the script left behind on purpose names itself in "holder".
        const std::string holder = Read("holder");
        if (!holder.empty()) ::kill(std::stoi(holder), SIGKILL);
        std::error_code ec;
        std::filesystem::remove_all(FDir, ec);
    }
    TFakeClient(const TFakeClient&) = delete;
    TFakeClient& operator=(const TFakeClient&) = delete;

    std::string Path() const { return FDir + "/client"; }
    const std::string& Dir() const { return FDir; }
    std::string Read(const std::string& name) const { return ReadWholeFile(FDir + "/" + name); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(FDir + "/" + name); }

    TSshParams Params(const std::string& hostKey = "") const {
        TSshParams p;
        p.PlinkPath = Path();
        p.Host = "switch.example";
        p.Port = 2222;
        p.User = "admin";
        p.Password = "Geheim-1234";
        p.EnablePassword = "Enable-5678";
        p.HostKey = hostKey;
        return p;
    }

private:
    std::string FDir;
};

// The fake client's host-key question, as OpenSSH asks it.
inline std::string FakeHostKeyQuestion(const std::string& fingerprint) {
    return "printf '%s\\n' \"The authenticity of host 'switch.example' can't be established.\" "
           "'ED25519 key fingerprint is " + fingerprint + ".'\n"
           "printf 'Are you sure you want to continue connecting (yes/no/[fingerprint])? '\n";
}

} // namespace sylvenet::test
