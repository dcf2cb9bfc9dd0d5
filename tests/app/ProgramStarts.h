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

    // Whether the copy holds its lock: it keeps the lock file open while it
    // runs (its open files, as Linux lists them). It answers a second start
    // once its window is up; the second start waits for that.
    static bool HoldsLock(QProcess& p) {
        const std::string fds = "/proc/" + std::to_string(p.processId()) + "/fd";
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            if (p.state() != QProcess::Running) return false;
            std::error_code ec;
            for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
                const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
                if (!ec && target.size() > 5 && target.compare(target.size() - 5, 5, ".lock") == 0)
                    return true;
            }
            QThread::msleep(20);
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
