// The built program, started in throwaway homes as a user would start it:
// the tests of one running program per settings folder and of its end on a
// signal.
#pragma once

#include "AppTestSupport.h"

#include "sites/Sites.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace sylvenet {

// The built program, started as a user would, each start with the home
// folder it is given; whatever still runs is killed when the test ends.
class TProgramStarts : public ::testing::Test {
  protected:
    ~TProgramStarts() override {
        for (auto& p : Children)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        Children.clear();
        std::error_code ec;
        for (const std::string& home : Homes)
            std::filesystem::remove_all(home, ec);
    }

    std::string NewHome() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "sylvenet-two-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        Homes.push_back(tmpl);
        return tmpl;
    }

    QProcess& Launch(const std::string& home, const QStringList& args = {}, const std::string& workDir = {},
                     const QString& program = QStringLiteral(SYLVENET_PROGRAM)) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), QString::fromStdString(home));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No session bus: no keychain is touched.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/sylvenet-test-bus"));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(QString::fromStdString(workDir.empty() ? home : workDir));
        p->setProcessChannelMode(QProcess::MergedChannels);
        // Not even a crashed test leaves a copy running.
        p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        p->start(program, args);
        EXPECT_TRUE(p->waitForStarted(5000));
        Children.push_back(std::move(p));
        return *Children.back();
    }

    static std::string Output(QProcess& p) { return p.readAll().toStdString(); }

    // Whether the copy holds its lock: a lock file it keeps open names it
    // (by the pid it has in its own PID namespace). A look at someone else's
    // lock while the copy decides about it does not count. A copy started
    // through a wrapper (unshare, setpriv) is looked for among the wrapper's
    // children as well. It answers a second start once its window is up;
    // the second start waits for that.
    static bool HoldsLock(QProcess& p) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            if (p.state() != QProcess::Running) return false;
            const std::string pid = std::to_string(p.processId());
            std::vector<std::string> pids{pid};
            std::istringstream children(ReadFile("/proc/" + pid + "/task/" + pid + "/children"));
            for (std::string child; children >> child;)
                pids.push_back(child);
            for (const std::string& each : pids)
                if (LockNamesItsHolder(each)) return true;
            QThread::msleep(20);
        }
        return false;
    }

    // Whether a lock file that process pid has open names it.
    static bool LockNamesItsHolder(const std::string& pid) {
        // The last of its pids is the one it sees itself.
        std::string ownPid = pid;
        std::istringstream status(ReadFile("/proc/" + pid + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("NSpid:", 0) == 0) {
                std::istringstream ids(line.substr(6));
                for (std::string id; ids >> id;)
                    ownPid = id;
            }
        std::error_code ec;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + pid + "/fd", ec)) {
            const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
            const std::string suffix = "/sylvenet.lock";
            if (ec || target.size() < suffix.size() ||
                target.compare(target.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            if (ReadFile(fd.path().string()).rfind(ownPid + "\n", 0) == 0) return true;
        }
        return false;
    }

    // A start that is to end by itself: within a few seconds, exit code 0.
    static void ExpectHandedOver(QProcess& p) {
        ASSERT_TRUE(p.waitForFinished(10000)) << "the second start still runs: " << Output(p);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << Output(p);
    }

    // Still running a moment later.
    static bool StaysUp(QProcess& p) { return !p.waitForFinished(700) && p.state() == QProcess::Running; }

    static bool Eventually(const std::function<bool()>& pred, int timeoutMs = 10000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            try {
                if (pred()) return true;
            } catch (...) {
                // a file being written
            }
            QThread::msleep(50);
        }
        return false;
    }

    static std::string SiteIdIn(const std::string& file) {
        if (!std::filesystem::is_regular_file(file)) return "";
        return TSite::LoadFromFile(file)->Id;
    }

    std::vector<std::unique_ptr<QProcess>> Children;
    std::vector<std::string> Homes;
};

} // namespace sylvenet
