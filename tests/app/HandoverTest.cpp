// A file handed over by a second start of the program: the running window
// comes to the front and takes it through the menu command's checks.
#include "AppTestSupport.h"

#include "app/SingleInstance.h"
#include "app/WindowReceiver.h"
#include "sites/Sites.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace sylvenet {
namespace {

namespace fs = std::filesystem;

class Handover : public ::testing::Test {
  protected:
    TWindowFixture W;
    TFormMain* Form = nullptr;
    std::string Config =
        ReadFile(std::string(SYLVENET_SOURCE_DIR) + "/tests/fixtures/stack-running-config.txt");

    void SetUp() override {
        Form = &W.Create();
        Form->show();
    }
    TFormMainProbe P() { return W.Probe(); }
    std::string SitesDir() const { return W.Home.ConfigDir() + "/Standorte"; }
    std::vector<std::string> Log() { return LogLines(P().Memo()); }
    // A switch action that runs until release is set: the window is busy.
    void RunJobUntil(std::atomic<bool>& release) {
        P().RunAsync("Warten", [&release](TJobContext&) {
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        ASSERT_TRUE(P().Busy());
    }

    std::string WriteConfig() {
        const std::string file = W.Home.Path() + "/in/switch.cfg";
        fs::create_directories(W.Home.Path() + "/in");
        WriteFile(file, Config);
        return file;
    }
};

// The box of a handed file that was not opened: it names the file, says so,
// and then why.
std::string NotOpened(const std::string& path, const std::string& reason) {
    return "Die Datei \"" + path + "\" wurde nicht geöffnet.\n\n" + reason;
}

TEST_F(Handover, ASiteFileIsImportedAndOpenedAndTheWindowComesToTheFront) {
    const std::string file = W.Home.Path() + "/in/Lager.snsite";
    const std::string id = WriteOneStackSite(file, "Lager");
    Form->showMinimized();
    ASSERT_TRUE(Form->isMinimized());
    Form->TakeHandedFile(file);
    EXPECT_FALSE(Form->isMinimized());
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == Form; }, 2000));
    EXPECT_TRUE(W.Dialogs->Calls.empty()) << W.Dialogs->Calls.front().Text;
    ASSERT_NE(P().Site(), nullptr);
    EXPECT_EQ(P().Site()->Id, id);
    EXPECT_EQ(P().Site()->FileName, SitesDir() + "/Lager.snsite");
    EXPECT_EQ(Log().back(), "Standort importiert: " + file);
}

TEST_F(Handover, AConfigurationIsLoadedIntoTheOpenStackAsTheMenuCommandLoadsIt) {
    ASSERT_NE(P().Stack(), nullptr);
    const std::string file = WriteConfig();
    Form->TakeHandedFile(file);
    EXPECT_TRUE(W.Dialogs->Calls.empty()) << W.Dialogs->Calls.front().Text;
    EXPECT_EQ(P().Stack()->ConfigText, Config);
    EXPECT_NE(P().Stack()->ConfigSource.find("Datei switch.cfg"), std::string::npos);
    EXPECT_NE(P().Stack()->ConfigSource.find("(offline - Anwenden liest den Switch neu)"), std::string::npos);
    EXPECT_EQ(Log().back().rfind("Config-Datei geladen: " + file + " (", 0), 0u) << Log().back();
    ASSERT_NE(P().State(), nullptr);
}

TEST_F(Handover, AFileThatIsNoConfigurationIsRefusedInABoxAsTheMenuCommandRefusesIt) {
    const std::string file = W.Home.Path() + "/liesmich.txt";
    WriteFile(file, "Bitte zuerst das Handbuch lesen.\n");
    Form->TakeHandedFile(file);
    W.Dialogs->OpenFileAnswers = {file};
    P().Click("Config-Datei laden");
    const auto warnings = W.Dialogs->Texts("warning");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], NotOpened(file, warnings[1]));
    EXPECT_NE(warnings[1].find("steht keine Switch-Konfiguration"), std::string::npos) << warnings[1];
    EXPECT_EQ(P().State(), nullptr);
}

TEST_F(Handover, WhileAJobRunsTheWindowShowsTheBusyWarningInstead) {
    const std::string site = W.Home.Path() + "/in/Lager.snsite";
    WriteOneStackSite(site, "Lager");
    const std::string config = WriteConfig();
    const std::string openSite = P().Site()->Id;
    const std::string openConfig = P().Stack()->ConfigText;
    std::atomic<bool> release{false};
    ASSERT_NO_FATAL_FAILURE(RunJobUntil(release));
    Form->showMinimized();
    Form->TakeHandedFile(site);
    EXPECT_FALSE(Form->isMinimized());
    Form->TakeHandedFile(config);
    release = true;
    ASSERT_TRUE(WaitFor([&] { return !P().Busy(); }, 10000));
    EXPECT_EQ(W.Dialogs->Texts("warning"),
              (std::vector<std::string>{NotOpened(site, BusyMessage), NotOpened(config, BusyMessage)}));
    EXPECT_EQ(P().Site()->Id, openSite);
    EXPECT_EQ(P().Stack()->ConfigText, openConfig);
    EXPECT_FALSE(fs::exists(SitesDir() + "/Lager.snsite"));
}

TEST_F(Handover, WhileADialogIsOpenTheWindowSaysSoInstead) {
    const std::string site = W.Home.Path() + "/in/Lager.snsite";
    WriteOneStackSite(site, "Lager");
    const std::string openSite = P().Site()->Id;
    QDialog dialog(Form);
    QTimer::singleShot(0, &dialog, [&] {
        Form->TakeHandedFile(site);
        dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(W.Dialogs->Texts("warning"), std::vector<std::string>{NotOpened(site, DialogOpenMessage)});
    EXPECT_EQ(P().Site()->Id, openSite);
    EXPECT_FALSE(fs::exists(SitesDir() + "/Lager.snsite"));
}

TEST_F(Handover, WithoutAFileTheWindowOnlyComesToTheFront) {
    const size_t lines = Log().size();
    Form->showMinimized();
    Form->TakeHandedFile("");
    EXPECT_FALSE(Form->isMinimized());
    EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == Form; }, 2000));
    EXPECT_TRUE(W.Dialogs->Calls.empty());
    EXPECT_EQ(Log().size(), lines);
}

// A start without a file refuses nothing: neither a running job nor an open
// dialog gives it a box.
TEST_F(Handover, WithoutAFileABusyWindowAndAnOpenDialogShowNoBox) {
    std::atomic<bool> release{false};
    ASSERT_NO_FATAL_FAILURE(RunJobUntil(release));
    Form->showMinimized();
    Form->TakeHandedFile("");
    EXPECT_FALSE(Form->isMinimized());
    release = true;
    ASSERT_TRUE(WaitFor([&] { return !P().Busy(); }, 10000));
    EXPECT_TRUE(W.Dialogs->Calls.empty()) << W.Dialogs->Calls.front().Text;

    QDialog dialog(Form);
    bool wasModal = false;
    QTimer::singleShot(0, &dialog, [&] {
        wasModal = QApplication::activeModalWidget() == &dialog;
        Form->TakeHandedFile("");
        dialog.reject();
    });
    dialog.exec();
    EXPECT_TRUE(wasModal);
    EXPECT_TRUE(W.Dialogs->Calls.empty()) << W.Dialogs->Calls.front().Text;
}

// Every handed file that is not opened is named in one box that says so, and
// why; nothing changes.
TEST_F(Handover, AFileThatIsNotOpenedIsNamedInOneBox) {
    const std::string in = W.Home.Path() + "/in";
    fs::create_directories(in);
    const std::string site = in + "/Lager.snsite";
    WriteOneStackSite(site, "Lager");
    const std::string fifo = in + "/rohr.cfg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(in + "/verschoben.cfg", in + "/verweis.cfg");
    fs::create_symlink(in + "/kreis-b.cfg", in + "/kreis-a.cfg");
    fs::create_symlink(in + "/kreis-a.cfg", in + "/kreis-b.cfg");
    // A regular file whose reading fails, whoever reads it: the first page
    // of this process's memory is never mapped.
    fs::create_symlink("/proc/self/mem", in + "/speicher.cfg");
    WriteFile(in + "/datei", "");

    enum class TWhile { Idle, Busy, DialogOpen };
    struct TRow {
        const char* Label;
        std::string Path;
        TWhile While;
        std::string Reason; // the box's text after the first sentence, from its start
    };
    const std::vector<TRow> rows = {
        {"a site file that is gone", W.Home.Path() + "/gibt-es-nicht.snsite", TWhile::Idle,
         "Sie ist nicht vorhanden."},
        {"a configuration in a folder that is gone", W.Home.Path() + "/weg/switch.cfg", TWhile::Idle,
         "Sie ist nicht vorhanden."},
        {"a name below a file", in + "/datei/switch.cfg", TWhile::Idle, "Sie ist nicht vorhanden."},
        {"a link whose target is gone", in + "/verweis.cfg", TWhile::Idle, "Sie ist nicht vorhanden."},
        {"a folder", in, TWhile::Idle, "Der Name bezeichnet einen Ordner, keine Datei."},
        {"a FIFO", fifo, TWhile::Idle, "Der Name bezeichnet keine gewöhnliche Datei."},
        {"links in a circle", in + "/kreis-a.cfg", TWhile::Idle,
         "Sie kann nicht gelesen werden: " + std::string(std::strerror(ELOOP))},
        {"a file whose reading fails", in + "/speicher.cfg", TWhile::Idle,
         "Die Datei \"" + in + "/speicher.cfg\" kann nicht gelesen werden: " + std::strerror(EIO)},
        {"a site file while a job runs", site, TWhile::Busy, BusyMessage},
        {"a site file while a dialog is open", site, TWhile::DialogOpen, DialogOpenMessage},
    };
    const std::string openSite = P().Site()->Id;
    const std::string openConfig = P().Stack()->ConfigText;
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Label);
        W.Dialogs->Calls.clear();
        const size_t lines = Log().size();
        if (row.While == TWhile::Busy) {
            std::atomic<bool> release{false};
            P().RunAsync("Warten", [&release](TJobContext&) {
                while (!release.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            ASSERT_TRUE(P().Busy());
            Form->TakeHandedFile(row.Path);
            release = true;
            ASSERT_TRUE(WaitFor([&] { return !P().Busy(); }, 10000));
        } else if (row.While == TWhile::DialogOpen) {
            QDialog dialog(Form);
            QTimer::singleShot(0, &dialog, [&] {
                Form->TakeHandedFile(row.Path);
                dialog.reject();
            });
            dialog.exec();
        } else {
            Form->TakeHandedFile(row.Path);
            EXPECT_EQ(Log().size(), lines);
        }
        const auto warnings = W.Dialogs->Texts("warning");
        ASSERT_EQ(W.Dialogs->Calls.size(), 1u);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], NotOpened(row.Path, row.Reason));
        EXPECT_EQ(P().Site()->Id, openSite);
        EXPECT_EQ(P().Stack()->ConfigText, openConfig);
        EXPECT_FALSE(fs::exists(SitesDir() + "/Lager.snsite"));
        EXPECT_FALSE(fs::exists(SitesDir() + "/gibt-es-nicht.snsite"));
    }
}

TEST(HandoverWithoutStack, AConfigurationIsRefusedAsTheMenuCommandRefusesIt) {
    TWindowFixture w;
    // A sites folder that cannot exist (a file stands in its path): no site
    // and no stack can be opened.
    WriteFile(w.Home.Path() + "/blocker", "");
    WriteFile(w.Home.SettingsFile(), "[sites]\ndir=" + w.Home.Path() + "/blocker/Standorte\n");
    TFormMain& form = w.Create();
    ASSERT_EQ(w.Probe().Stack(), nullptr);
    const std::string file = w.Home.Path() + "/switch.cfg";
    WriteFile(file, "vlan 10 name Test by port\n");
    form.TakeHandedFile(file);
    w.Probe().Click("Config-Datei laden");
    const auto warnings = w.Dialogs->Texts("warning");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], NotOpened(file, warnings[1]));
    EXPECT_EQ(warnings[1], "Kein Standort/Stack geöffnet (Menü \"Standort\").");
}

// The window wired as the program wires it, in the application's event loop.
// A second start's request read just before the last window closes, and
// answered only after that, is not taken: its start waits for the lock and
// opens the file itself. A window that took it would import the file while it
// closes, and show itself again.
TEST(HandoverWhileTheWindowCloses, ARequestAnsweredAfterTheLastWindowClosedIsNotTaken) {
    using namespace std::chrono_literals;
    TWindowFixture w;
    TSingleInstance first(w.Home.ConfigDir(), {1500ms, 20ms, 5000ms});
    ASSERT_EQ(first.Start(""), TInstanceRole::First);
    TFormMain& form = w.Create();
    HandFilesToWindow(first, form);
    form.show();
    ASSERT_NE(w.Probe().Site(), nullptr);
    const std::string openSite = w.Probe().Site()->Id;
    const std::string file = w.Home.Path() + "/in/Lager.snsite";
    WriteOneStackSite(file, "Lager");

    QLocalSocket peer;
    peer.connectToServer(
        QFile::decodeName(QByteArray::fromStdString(TSingleInstance::SocketName(w.Home.ConfigDir()))));
    ASSERT_TRUE(peer.waitForConnected(2000));
    QByteArray frame("SYL1");
    const quint32 length = qToBigEndian(static_cast<quint32>(file.size()));
    frame.append(reinterpret_cast<const char*>(&length), sizeof length);
    frame.append(file.data(), static_cast<qsizetype>(file.size()));
    peer.write(frame);
    ASSERT_TRUE(peer.flush());
    // The bytes not yet read by the running copy.
    const auto unread = [&] {
        int bytes = -1;
        ::ioctl(static_cast<int>(peer.socketDescriptor()), SIOCOUTQ, &bytes);
        return bytes;
    };
    bool readBeforeClose = false;
    bool visibleAfterClose = true;
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        // One round of the event loop at a time, until the request is read
        // and its answer waits for the next round; then the window closes.
        QElapsedTimer clock;
        clock.start();
        while (unread() != 0 && clock.elapsed() < 3000)
            QCoreApplication::processEvents();
        readBeforeClose = unread() == 0;
        form.close();
        visibleAfterClose = form.isVisible();
    });
    QTimer::singleShot(10000, &context, [] { QCoreApplication::exit(99); });
    // The last window closed ends the event loop by itself.
    EXPECT_EQ(QApplication::exec(), 0);
    ASSERT_TRUE(readBeforeClose);
    EXPECT_FALSE(visibleAfterClose);
    EXPECT_FALSE(form.isVisible());
    // Dropped without an answer, and the file not imported.
    EXPECT_TRUE(WaitFor([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(peer.readAll(), "");
    EXPECT_EQ(w.Probe().Site()->Id, openSite);
    EXPECT_FALSE(fs::exists(w.Home.ConfigDir() + "/Standorte/Lager.snsite"));
    EXPECT_TRUE(w.Dialogs->Calls.empty()) << w.Dialogs->Calls.front().Text;
    w.Form.reset();
}

} // namespace
} // namespace sylvenet
