// What the tests of one running copy per settings folder share: a second
// start on a thread of its own, the request frame a second start sends, lock
// files as copies leave them, and environment variables set for a test.
#pragma once

#include "AppTestSupport.h"

#include "app/SingleInstance.h"

#include <QByteArray>
#include <QProcess>
#include <QSysInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <map>
#include <optional>
#include <string>

namespace sylvenet::test {

// A start of folder on a thread of its own, while this thread goes on: the
// first copy answers from this thread's event loop, which runs while Role
// waits.
class TStartOnAThread {
  public:
    TStartOnAThread(const std::string& folder, const std::string& file, const TSingleInstanceTimings& timings)
        : FThread([this, folder, file, timings] {
              TSingleInstance start(folder, timings);
              FRole = start.Start(file);
              FDone = true;
          }) {}
    ~TStartOnAThread() { Join(); }
    TStartOnAThread(const TStartOnAThread&) = delete;
    TStartOnAThread& operator=(const TStartOnAThread&) = delete;

    // The start's role, once it has ended.
    TInstanceRole Role() {
        WaitFor([this] { return FDone.load(); }, 20000);
        Join();
        return FRole;
    }

  private:
    void Join() {
        if (FThread.joinable()) FThread.join();
    }

    std::atomic<bool> FDone{false};
    TInstanceRole FRole = TInstanceRole::First;
    std::thread FThread; // last: it runs once the rest is made
};

inline TInstanceRole SecondStart(const std::string& folder, const std::string& file,
                                 const TSingleInstanceTimings& timings) {
    return TStartOnAThread(folder, file, timings).Role();
}

// A request as a second start frames it; length may lie about the path.
inline QByteArray Frame(const QByteArray& path, quint32 length) {
    QByteArray frame("SYL1");
    const quint32 big = qToBigEndian(length);
    frame.append(reinterpret_cast<const char*>(&big), sizeof big);
    frame.append(path);
    return frame;
}

inline QByteArray Frame(const QByteArray& path) {
    return Frame(path, static_cast<quint32>(path.size()));
}

// What Qt writes into its lock file: pid, program, computer, the computer's
// id, the boot's id.
inline std::string LockContent(qint64 pid, const std::string& host, const std::string& hostId,
                               const std::string& bootId, const std::string& program = "sylvenet") {
    return std::to_string(pid) + "\n" + program + "\n" + host + "\n" + hostId + "\n" + bootId + "\n";
}

// A process id that no process has now.
inline qint64 DeadPid() {
    QProcess gone;
    gone.start(QStringLiteral("/bin/true"));
    if (!gone.waitForStarted(5000)) return 0;
    const qint64 pid = gone.processId();
    gone.waitForFinished(5000);
    return ::kill(static_cast<pid_t>(pid), 0) == -1 ? pid : 0;
}

// The lock a crashed copy of this computer left.
inline std::string CrashedCopysLock() {
    return LockContent(DeadPid(), QSysInfo::machineHostName().toStdString(),
                       QSysInfo::machineUniqueId().toStdString(), QSysInfo::bootUniqueId().toStdString());
}

// Another computer's lock: a home shared over the network.
inline std::string ForeignLock() {
    return LockContent(4242, "andere-maschine", "0123456789abcdef0123456789abcdef", "boot-der-anderen");
}

// Whether the lock file names this process.
inline bool LockIsOurs(const std::string& path) {
    return ReadFile(path).rfind(std::to_string(::getpid()) + "\n", 0) == 0;
}

// Writes the file in place (the same inode), as its holder would.
inline void WriteInPlace(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
}

// Environment variables (HOME, XDG_RUNTIME_DIR, TMPDIR) as the test sets
// them while it lives; each gets its old value back, or none.
class TEnvironment {
  public:
    TEnvironment() = default;
    TEnvironment(const TEnvironment&) = delete;
    TEnvironment& operator=(const TEnvironment&) = delete;
    ~TEnvironment() {
        for (auto& [name, value] : FOld)
            Put(name, value);
    }
    void Set(const std::string& name, const std::optional<std::string>& value) {
        if (!FOld.count(name)) {
            const char* old = std::getenv(name.c_str());
            FOld[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        Put(name, value);
    }

  private:
    std::map<std::string, std::optional<std::string>> FOld;

    static void Put(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

} // namespace sylvenet::test
