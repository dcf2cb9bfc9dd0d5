// SIGTERM, SIGHUP and SIGINT end the program as closing its window does: the
// real program, started in a throwaway home and sent the signal, writes the
// site and settings.ini and frees its lock, with a question open too; and a
// window whose switch action runs, ended by a real signal in this process.
#include "AppTestSupport.h"
#include "ProgramStarts.h"
#include "UiTestSupport.h"

#include "app/IniFile.h"
#include "app/SignalEnd.h"
#include "app/SingleInstance.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace sylvenet {
namespace {

namespace fs = std::filesystem;

const int Signals[] = {SIGTERM, SIGHUP, SIGINT};

class SignalEnd : public TProgramStarts {
  protected:
    static std::string Config(const std::string& home) { return home + "/SylvenetConfig"; }

    // The site files of the sites folder.
    static std::vector<std::string> SiteFiles(const std::string& home) {
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Config(home) + "/Standorte", ec))
            if (e.path().extension() == ".snsite") files.push_back(e.path().string());
        return files;
    }

    // Sends the signal and waits for the end: the program saves, then ends
    // by that very signal, as a shell or session expects.
    static void EndBy(QProcess& p, int signal) {
        ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), signal), 0);
        ASSERT_TRUE(p.waitForFinished(15000)) << "still runs after " << TSignalEnd::SignalName(signal);
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(p.exitCode(), signal);
    }

    // What a closed window leaves: settings.ini naming the open site and its
    // stack, and a free lock.
    static void ExpectSavedAndFree(const std::string& home, const TSite& site) {
        ASSERT_TRUE(fs::is_regular_file(Config(home) + "/settings.ini"));
        TIniFile ini(Config(home) + "/settings.ini");
        EXPECT_EQ(ini.ReadString("sites", "last", ""), site.Id);
        ASSERT_FALSE(site.Stacks.empty());
        EXPECT_EQ(ini.ReadString("sites", "stack_" + site.Id, ""), site.Stacks.front()->Id);
        EXPECT_FALSE(fs::exists(TSingleInstance::LockFileName(Config(home))));
    }
};

TEST_F(SignalEnd, AFreshStartWritesItsSettingsAndFreesTheLock) {
    for (int signal : Signals) {
        SCOPED_TRACE(TSignalEnd::SignalName(signal));
        const std::string home = NewHome();
        QProcess& p = Launch(home);
        ASSERT_TRUE(HoldsLock(p)) << Output(p);
        // The first site, made at the start; settings.ini is not written yet.
        ASSERT_TRUE(Eventually([&] { return SiteFiles(home).size() == 1; })) << Output(p);
        ASSERT_FALSE(fs::exists(Config(home) + "/settings.ini"));
        ASSERT_NO_FATAL_FAILURE(EndBy(p, signal));
        const std::string out = Output(p);
        EXPECT_NE(out.find("Sylvenet endet auf " + TSignalEnd::SignalName(signal)), std::string::npos) << out;
        ExpectSavedAndFree(home, *TSite::LoadFromFile(SiteFiles(home).front()));
        // The next start is the running copy at once.
        QProcess& next = Launch(home);
        EXPECT_TRUE(HoldsLock(next)) << Output(next);
        next.kill();
        next.waitForFinished(5000);
    }
}

// A second signal while the first is taken, or while the program saves,
// changes nothing: the program ends by the first, with everything saved.
TEST_F(SignalEnd, ASecondSignalDoesNotBreakOffTheSave) {
    const std::string home = NewHome();
    QProcess& p = Launch(home);
    ASSERT_TRUE(HoldsLock(p)) << Output(p);
    ASSERT_TRUE(Eventually([&] { return SiteFiles(home).size() == 1; })) << Output(p);
    const pid_t pid = static_cast<pid_t>(p.processId());
    // The three in turn, every 2 ms, until the program has ended (5 s at most).
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; clock.elapsed() < 5000 && !p.waitForFinished(2); ++i)
        ::kill(pid, Signals[i % 3]);
    ASSERT_EQ(p.state(), QProcess::NotRunning);
    // The first taken ends the program; pending together, they may be taken
    // in any order.
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(p.exitCode() == SIGTERM || p.exitCode() == SIGINT || p.exitCode() == SIGHUP) << p.exitCode();
    ExpectSavedAndFree(home, *TSite::LoadFromFile(SiteFiles(home).front()));
}

// A question open over the window is closed without an answer, as its
// Escape would close it: the handed site is not imported.
TEST_F(SignalEnd, AnOpenQuestionIsClosedWithoutAnswer) {
    for (int signal : Signals) {
        SCOPED_TRACE(TSignalEnd::SignalName(signal));
        const std::string home = NewHome();
        QProcess& p = Launch(home);
        ASSERT_TRUE(HoldsLock(p)) << Output(p);
        ASSERT_TRUE(Eventually([&] { return SiteFiles(home).size() == 1; })) << Output(p);
        // The same site from elsewhere: the import asks whether to replace it.
        const std::string own = SiteFiles(home).front();
        fs::create_directories(home + "/mitgebracht");
        fs::copy_file(own, home + "/mitgebracht/Kopie.snsite");
        ASSERT_NO_FATAL_FAILURE(ExpectHandedOver(Launch(home, {QString::fromStdString(home + "/mitgebracht/Kopie.snsite")})));
        QThread::msleep(1000);
        ASSERT_EQ(p.state(), QProcess::Running);
        ASSERT_NO_FATAL_FAILURE(EndBy(p, signal));
        const std::string out = Output(p);
        EXPECT_NE(out.find("Ohne Antwort geschlossen: Der Standort \"Standort 1\" ist bereits vorhanden"),
                  std::string::npos)
            << out;
        EXPECT_EQ(SiteFiles(home), std::vector<std::string>{own});
        ExpectSavedAndFree(home, *TSite::LoadFromFile(own));
    }
}

// The question comes while the window is made, before its event loop runs.
TEST_F(SignalEnd, AQuestionAtTheStartIsClosedWithoutAnswer) {
    for (int signal : Signals) {
        SCOPED_TRACE(TSignalEnd::SignalName(signal));
        const std::string home = NewHome();
        TSite site;
        site.Id = NewId();
        site.Name = "Lager";
        site.AddStack("Keller");
        fs::create_directories(Config(home) + "/Standorte");
        site.SaveToFile(Config(home) + "/Standorte/Lager.snsite");
        fs::create_directories(home + "/mitgebracht");
        fs::copy_file(Config(home) + "/Standorte/Lager.snsite", home + "/mitgebracht/Lager.snsite");
        QProcess& p = Launch(home, {QString::fromStdString(home + "/mitgebracht/Lager.snsite")});
        ASSERT_TRUE(HoldsLock(p)) << Output(p);
        QThread::msleep(1500);
        ASSERT_EQ(p.state(), QProcess::Running);
        ASSERT_FALSE(fs::exists(Config(home) + "/settings.ini"));
        ASSERT_NO_FATAL_FAILURE(EndBy(p, signal));
        const std::string out = Output(p);
        EXPECT_NE(out.find("Ohne Antwort geschlossen: Der Standort \"Lager\" ist bereits vorhanden"),
                  std::string::npos)
            << out;
        EXPECT_EQ(SiteFiles(home).size(), 1u);
        ExpectSavedAndFree(home, *TSite::LoadFromFile(Config(home) + "/Standorte/Lager.snsite"));
    }
}

// The warning that closing shows when settings.ini cannot be written goes to
// the standard error output: no box waits for a user.
TEST_F(SignalEnd, TheClosingWarningGoesToTheErrorOutput) {
    const std::string home = NewHome();
    // A folder where settings.ini would be written.
    fs::create_directories(Config(home) + "/settings.ini");
    QProcess& p = Launch(home);
    ASSERT_TRUE(HoldsLock(p)) << Output(p);
    ASSERT_TRUE(Eventually([&] { return SiteFiles(home).size() == 1; })) << Output(p);
    ASSERT_NO_FATAL_FAILURE(EndBy(p, SIGTERM));
    const std::string out = Output(p);
    EXPECT_NE(out.find("settings.ini"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(TSingleInstance::LockFileName(Config(home))));
}

// ------------------------------------------------- a switch action running

// A switch that takes the connection and never says a word.
class TSilentSwitch {
  public:
    TSilentSwitch() {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(FListen, 4) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no loopback listener");
        Port = ntohs(a.sin_port);
    }
    ~TSilentSwitch() {
        if (FPeer >= 0) ::close(FPeer);
        ::close(FListen);
    }
    // Whether a client has connected (taken within the wait).
    bool Connected(int timeoutMs) {
        if (FPeer >= 0) return true;
        pollfd p{FListen, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) == 1) FPeer = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        return FPeer >= 0;
    }
    // Whether the client has gone (its end closed) within the wait.
    // What the client sent (its banner) is read and dropped.
    bool Closed(int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            pollfd p{FPeer, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            char buf[512];
            const ssize_t n = ::recv(FPeer, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0) return true;
            if (n < 0 && errno != EAGAIN && errno != EINTR) return true;
        }
        return false;
    }
    int Port = 0;

  private:
    int FListen = -1;
    int FPeer = -1;
};

// No outside route starts a switch action in the real program (it needs a
// typed password and a click), so the window is this process's own: a real
// read over the real SSH client against a silent loopback switch, and a real
// SIGTERM through the program's handler. The test's event loop stands for the
// program's; the window is then destroyed as the program destroys it.
TEST(SignalEndWhileASwitchActionRuns, TheWindowEndsAndSavesWithoutWaitingForTheSwitch) {
    TWindowFixture w;
    TFormMain& form = w.Create();
    form.show();
    TSignalEnd ending;
    TSilentSwitch sw;
    TFormMainProbe p = w.Probe();
    ASSERT_NE(p.Stack(), nullptr);
    // No keychain here: a password kept only in memory is no closing warning.
    p.Settings().SavePasswords = false;
    p.Stack()->SshPort = sw.Port;
    p.Host()->setText("127.0.0.1");
    p.User()->setText("super");
    p.Password()->setText("geheim");
    p.Click("Vom Switch lesen");
    ASSERT_TRUE(p.Busy()) << (w.Dialogs->Calls.empty() ? "" : w.Dialogs->Calls.front().Text);
    ASSERT_TRUE(sw.Connected(10000));
    // Written at the start of the action; this change only at the end.
    const bool writeMem = p.WriteMem()->isChecked();
    ASSERT_EQ(TIniFile(w.Home.SettingsFile()).ReadBool("options", "writemem", true), writeMem);
    p.WriteMem()->setChecked(!writeMem);

    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(::raise(SIGTERM), 0);
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, [&loop] { loop.exit(99); });
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_EQ(ending.Signal(), SIGTERM);
    EXPECT_TRUE(BoxesEnded());
    w.Form.reset();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(TIniFile(w.Home.SettingsFile()).ReadBool("options", "writemem", writeMem), !writeMem);
    // The SSH client was ended, not left waiting for the switch.
    EXPECT_TRUE(sw.Closed(5000));
    EXPECT_TRUE(w.Dialogs->Calls.empty()) << w.Dialogs->Calls.front().Text;
}

// ------------------------------------------------- a dialog open

// What this process writes to its standard error output while the object
// lives.
class TErrorOutput {
  public:
    TErrorOutput() : FFile(std::tmpfile()), FSaved(::dup(STDERR_FILENO)) {
        if (FFile == nullptr || FSaved < 0) throw std::runtime_error("the error output cannot be caught");
        std::fflush(stderr);
        ::dup2(::fileno(FFile), STDERR_FILENO);
    }
    ~TErrorOutput() {
        Restore();
        std::fclose(FFile);
    }
    TErrorOutput(const TErrorOutput&) = delete;
    TErrorOutput& operator=(const TErrorOutput&) = delete;
    std::string Text() {
        Restore();
        std::string text;
        std::rewind(FFile);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, FFile)) > 0;)
            text.append(buffer, n);
        return text;
    }

  private:
    void Restore() {
        if (FSaved < 0) return;
        std::fflush(stderr);
        ::dup2(FSaved, STDERR_FILENO);
        ::close(FSaved);
        FSaved = -1;
    }
    std::FILE* FFile;
    int FSaved;
};

// A dialog open at the signal is closed as its Escape would close it: what is
// half typed in "Stack bearbeiten" is neither taken by the window nor saved
// when the window writes the site and settings.ini on its way out. The window
// is this process's own (no outside route opens the dialog in the real
// program), the signal a real one through the program's handler, and the
// event loop the application's, as the program runs it.
TEST(SignalEndWithADialogOpen, AHalfTypedStackIsClosedWithoutAnswerAndNotSaved) {
    TWindowFixture w;
    TSite site;
    site.Id = NewId();
    site.Name = "Lager";
    TSiteStack* keller = site.AddStack("Keller");
    keller->Host = "10.1.1.1";
    keller->Notes = "Schrank 3";
    MakeStartSite(w.Home, site);
    const std::string siteFile = w.Home.ConfigDir() + "/Standorte/Lager.snsite";
    TFormMain& form = w.Create();
    form.show();
    TFormMainProbe p = w.Probe();
    ASSERT_NE(p.Stack(), nullptr);
    ASSERT_EQ(p.Stack()->Id, keller->Id);
    // No keychain here: the dialog's enable password stays in memory.
    p.Settings().SavePasswords = false;
    TSignalEnd ending;
    TErrorOutput errors;

    // Typed into the open dialog without OK, then the signal.
    const std::string typed = "Halb getippt";
    std::optional<int> result;
    QObject context;
    QTimer typist;
    QObject::connect(&typist, &QTimer::timeout, &context, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        typist.stop();
        QObject::connect(dialog, &QDialog::finished, &context, [&](int r) { result = r; });
        Type(*dialog, "FNameEdit", typed);
        Type(*dialog, "FHost", "10.2.2.2");
        ASSERT_EQ(::raise(SIGTERM), 0);
    });
    typist.start(5);
    QTimer::singleShot(0, &context, [&] { TriggerMenuItem(form, "Stack b&earbeiten ..."); });
    QTimer::singleShot(10000, &context, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(ending.Signal(), SIGTERM);
    // The program's way out: the window goes and writes what it holds.
    w.Form.reset();
    const std::string out = errors.Text();

    ASSERT_TRUE(result.has_value()) << "the dialog was never opened";
    EXPECT_EQ(*result, QDialog::Rejected);
    EXPECT_NE(out.find("Ohne Antwort geschlossen: Stack bearbeiten\n"), std::string::npos) << out;
    const std::unique_ptr<TSite> saved = TSite::LoadFromFile(siteFile);
    ASSERT_EQ(saved->Stacks.size(), 1u);
    EXPECT_EQ(saved->Stacks[0]->Name, "Keller");
    EXPECT_EQ(saved->Stacks[0]->Host, "10.1.1.1");
    EXPECT_EQ(saved->Stacks[0]->Notes, "Schrank 3");
    TIniFile ini(w.Home.SettingsFile());
    EXPECT_EQ(ini.ReadString("sites", "last", ""), site.Id);
    EXPECT_EQ(ini.ReadString("sites", "stack_" + site.Id, ""), keller->Id);
    // Nowhere in the settings folder.
    for (const auto& e : fs::recursive_directory_iterator(w.Home.ConfigDir()))
        if (e.is_regular_file()) {
            const std::string content = ReadFile(e.path().string());
            EXPECT_EQ(content.find(typed), std::string::npos) << e.path();
            EXPECT_EQ(content.find("10.2.2.2"), std::string::npos) << e.path();
        }
    EXPECT_TRUE(w.Dialogs->Calls.empty()) << w.Dialogs->Calls.front().Text;
}

} // namespace
} // namespace sylvenet
