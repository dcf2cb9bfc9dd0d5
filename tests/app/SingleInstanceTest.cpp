// One running program per settings folder: the lock and the local socket of
// app/SingleInstance.h in this process, and the real program started twice.
#include "AppTestSupport.h"
#include "ProgramStarts.h"

#include "app/IniFile.h"
#include "app/SingleInstance.h"
#include "sites/Sites.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

namespace sylvenet {

void PrintTo(TInstanceRole role, std::ostream* out) {
    static const char* const names[] = {"First", "HandedOver", "NotAnswering", "Unprotected"};
    *out << names[static_cast<int>(role)];
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QByteArray Frame(const QByteArray& path, quint32 length) {
    QByteArray frame("SYL1");
    const quint32 big = qToBigEndian(length);
    frame.append(reinterpret_cast<const char*>(&big), sizeof big);
    frame.append(path);
    return frame;
}

QByteArray Frame(const QByteArray& path) {
    return Frame(path, static_cast<quint32>(path.size()));
}

// A site file with one stack, as another machine would export it.
std::string WriteSiteFile(const std::string& path, const std::string& name) {
    TSite site;
    site.Id = NewId();
    site.Name = name;
    site.AddStack("Keller")->Host = "10.9.9.9";
    fs::create_directories(fs::path(path).parent_path());
    site.SaveToFile(path);
    return site.Id;
}

// ------------------------------------------------------------ the class

class SingleInstance : public ::testing::Test {
  protected:
    TTempHome Home;
    std::string Folder = Home.ConfigDir();
    TSingleInstanceTimings Short{1500ms, 20ms, 5000ms};
    std::vector<std::string> Received;

    void Receive(TSingleInstance& first) {
        first.SetReceiver([this](const std::string& path) { Received.push_back(path); });
    }
    // A second start of the same folder, on a thread of its own: the first
    // answers from this thread's event loop, which runs meanwhile.
    TInstanceRole SecondStart(const std::string& file, TSingleInstanceTimings timings = {}) {
        std::atomic<bool> done{false};
        TInstanceRole role = TInstanceRole::First;
        std::thread t([&] {
            TSingleInstance second(Folder, timings);
            role = second.Start(file);
            done = true;
        });
        WaitFor([&] { return done.load(); }, 20000);
        t.join();
        return role;
    }
    // Sends bytes as a peer would and returns what came back once the first
    // closed the connection (or the time ran out).
    QByteArray Send(const QByteArray& bytes, bool* closed = nullptr) {
        QLocalSocket peer;
        peer.connectToServer(
            QFile::decodeName(QByteArray::fromStdString(TSingleInstance::SocketName(Folder))));
        EXPECT_TRUE(peer.waitForConnected(2000));
        peer.write(bytes);
        peer.flush();
        const bool gone = WaitFor([&] { return peer.state() == QLocalSocket::UnconnectedState; }, 3000);
        if (closed != nullptr) *closed = gone;
        return peer.readAll();
    }
};

TEST_F(SingleInstance, TheFirstStartHoldsTheLockAndListensInThePrivateFolder) {
    TSingleInstance first(Folder);
    ASSERT_EQ(first.Start(""), TInstanceRole::First);
    EXPECT_TRUE(first.Listening());
    EXPECT_TRUE(fs::is_regular_file(Folder + "/sylvenet.lock"));
    EXPECT_EQ(TSingleInstance::SocketName(Folder), fs::canonical(Folder).string() + "/sylvenet.socket");
    EXPECT_TRUE(fs::is_socket(Folder + "/sylvenet.socket"));
    EXPECT_EQ(fs::status(Folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(Folder + "/sylvenet.socket").permissions() &
                  (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
}

TEST_F(SingleInstance, ASecondStartHandsItsFileOverAsAnAbsolutePath) {
    TSingleInstance first(Folder, Short);
    ASSERT_EQ(first.Start(""), TInstanceRole::First);
    Receive(first);
    EXPECT_EQ(SecondStart("unter/ordner/switch.cfg"), TInstanceRole::HandedOver);
    EXPECT_EQ(SecondStart(""), TInstanceRole::HandedOver);
    EXPECT_EQ(SecondStart(Home.Path() + "/Zentrale.snsite"), TInstanceRole::HandedOver);
    ASSERT_TRUE(WaitFor([&] { return Received.size() == 3; }));
    EXPECT_EQ(Received[0], (fs::current_path() / "unter/ordner/switch.cfg").string());
    EXPECT_EQ(Received[1], "");
    EXPECT_EQ(Received[2], Home.Path() + "/Zentrale.snsite");
}

TEST_F(SingleInstance, RequestsBeforeTheReceiverIsSetAreKept) {
    TSingleInstance first(Folder, Short);
    ASSERT_EQ(first.Start(""), TInstanceRole::First);
    EXPECT_EQ(SecondStart("/a.cfg"), TInstanceRole::HandedOver);
    EXPECT_EQ(SecondStart("/b.cfg"), TInstanceRole::HandedOver);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Received.empty());
    Receive(first);
    // Never from inside SetReceiver itself: from the event loop.
    EXPECT_TRUE(Received.empty());
    ASSERT_TRUE(WaitFor([&] { return Received.size() == 2; }));
    EXPECT_EQ(Received, (std::vector<std::string>{"/a.cfg", "/b.cfg"}));
}

TEST_F(SingleInstance, TheReceiverRunsFromTheEventLoopAndItsExceptionsStayThere) {
    TSingleInstance first(Folder, Short);
    ASSERT_EQ(first.Start(""), TInstanceRole::First);
    int calls = 0;
    first.SetReceiver([&](const std::string&) {
        ++calls;
        throw std::runtime_error("kaputt");
    });
    bool closed = false;
    EXPECT_EQ(Send(Frame("/x.cfg"), &closed), "K");
    EXPECT_TRUE(closed);
    ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
    EXPECT_EQ(Send(Frame("/y.cfg")), "K");
    ASSERT_TRUE(WaitFor([&] { return calls == 2; }));
}

TEST_F(SingleInstance, AnythingButOneRequestIsDroppedWithoutAnswer) {
    TSingleInstance first(Folder, Short);
    ASSERT_EQ(first.Start(""), TInstanceRole::First);
    Receive(first);
    const std::vector<QByteArray> garbage = {
        "GET / HTTP/1.0\r\n\r\n",
        Frame("/x", 0xFFFFFFFFu),                               // a length beyond every path
        Frame(QByteArray(MaxHandedPath + 1, 'a').prepend('/')), // one byte too long
        Frame("relativ/x.cfg"),                                 // not absolute
        Frame(QByteArray("/a\0b", 4)),                          // a NUL inside
        Frame("/a.cfg") + Frame("/b.cfg"),                      // two requests
        Frame("/a.cfg") + "x",                                  // more than one
        QByteArray("SYL2") + Frame("/a.cfg").mid(4),            // another protocol
    };
    for (const QByteArray& bytes : garbage) {
        SCOPED_TRACE(bytes.left(40).toStdString());
        bool closed = false;
        EXPECT_EQ(Send(bytes, &closed), "");
        EXPECT_TRUE(closed);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(Received.empty());
    // The longest path there can be, and the first still answers.
    const QByteArray longest = QByteArray(MaxHandedPath - 1, 'b').prepend('/');
    EXPECT_EQ(Send(Frame(longest)), "K");
    ASSERT_TRUE(WaitFor([&] { return Received.size() == 1; }));
    EXPECT_EQ(Received[0], longest.toStdString());
}

TEST_F(SingleInstance, ASilentPeerIsDroppedAndDoesNotHoldUpOthers) {
    TSingleInstanceTimings timings = Short;
    timings.PeerLimit = 300ms;
    TSingleInstance first(Folder, timings);
    ASSERT_EQ(first.Start(""), TInstanceRole::First);
    Receive(first);
    QLocalSocket silent;
    silent.connectToServer(QFile::decodeName(QByteArray::fromStdString(TSingleInstance::SocketName(Folder))));
    ASSERT_TRUE(silent.waitForConnected(2000));
    silent.write("SYL1"); // half a header, and nothing more
    silent.flush();
    EXPECT_EQ(Send(Frame("/a.cfg")), "K");
    EXPECT_EQ(silent.state(), QLocalSocket::ConnectedState);
    EXPECT_TRUE(WaitFor([&] { return silent.state() == QLocalSocket::UnconnectedState; }, 3000));
    EXPECT_EQ(Received, std::vector<std::string>{"/a.cfg"});
}

TEST_F(SingleInstance, ARequestWhoseSenderIsGoneIsNotTaken) {
    TSingleInstance first(Folder, Short);
    ASSERT_EQ(first.Start(""), TInstanceRole::First);
    Receive(first);
    {
        // Sent and given up before the first reads it (a second start that
        // waited its time out and told its user so).
        QLocalSocket peer;
        peer.connectToServer(
            QFile::decodeName(QByteArray::fromStdString(TSingleInstance::SocketName(Folder))));
        ASSERT_TRUE(peer.waitForConnected(2000));
        peer.write(Frame("/spaet.cfg"));
        peer.flush();
        peer.abort();
    }
    WaitFor([] { return false; }, 300);
    EXPECT_TRUE(Received.empty());
    EXPECT_EQ(Send(Frame("/a.cfg")), "K");
    ASSERT_TRUE(WaitFor([&] { return Received.size() == 1; }));
    EXPECT_EQ(Received[0], "/a.cfg");
}

TEST_F(SingleInstance, ALockHolderWithoutServerIsReportedAsNotAnswering) {
    // A copy still starting, or hung before it listened.
    fs::create_directories(Folder);
    QLockFile holder(QFile::decodeName(QByteArray::fromStdString(TSingleInstance::LockFileName(Folder))));
    ASSERT_TRUE(holder.tryLock(0));
    QElapsedTimer clock;
    clock.start();
    TSingleInstance second(Folder, {600ms, 20ms, 5000ms});
    EXPECT_EQ(second.Start("/a.cfg"), TInstanceRole::NotAnswering);
    EXPECT_GE(clock.elapsed(), 550);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(second.Listening());
    // The lock stays with its holder.
    EXPECT_TRUE(holder.isLocked());
    EXPECT_TRUE(fs::exists(TSingleInstance::LockFileName(Folder)));
}

TEST_F(SingleInstance, AHungCopyIsAskedOnceAndReportedAsNotAnswering) {
    fs::create_directories(Folder);
    QLockFile holder(QFile::decodeName(QByteArray::fromStdString(TSingleInstance::LockFileName(Folder))));
    ASSERT_TRUE(holder.tryLock(0));
    // Listens, but its event loop does not run while the second start waits.
    QLocalServer hung;
    ASSERT_TRUE(
        hung.listen(QFile::decodeName(QByteArray::fromStdString(TSingleInstance::SocketName(Folder)))));
    QElapsedTimer clock;
    clock.start();
    TSingleInstance second(Folder, {600ms, 20ms, 5000ms});
    EXPECT_EQ(second.Start("/a.cfg"), TInstanceRole::NotAnswering);
    EXPECT_GE(clock.elapsed(), 550);
    EXPECT_LT(clock.elapsed(), 3000);
    // One request waits in the socket: a copy that wakes up takes it once.
    int connections = 0;
    while (hung.waitForNewConnection(200)) {
        while (QLocalSocket* s = hung.nextPendingConnection()) {
            ++connections;
            s->waitForReadyRead(200);
            EXPECT_EQ(s->readAll(), Frame("/a.cfg"));
        }
    }
    EXPECT_EQ(connections, 1);
}

TEST_F(SingleInstance, AStaleLockAndSocketOfACrashedCopyAreTakenOver) {
    fs::create_directories(Folder);
    // The lock file of a process that is gone, as Qt writes it.
    QProcess gone;
    gone.start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(gone.waitForStarted(5000));
    const qint64 pid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(5000));
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), 0), -1);
    WriteFile(TSingleInstance::LockFileName(Folder), std::to_string(pid) + "\nsylvenet\n" +
                                                         QSysInfo::machineHostName().toStdString() + "\n" +
                                                         QSysInfo::machineUniqueId().toStdString() + "\n" +
                                                         QSysInfo::bootUniqueId().toStdString() + "\n");
    WriteFile(TSingleInstance::SocketName(Folder), "");
    TSingleInstance first(Folder, Short);
    ASSERT_EQ(first.Start(""), TInstanceRole::First);
    EXPECT_TRUE(first.Listening());
    Receive(first);
    EXPECT_EQ(SecondStart("/a.cfg", Short), TInstanceRole::HandedOver);
    EXPECT_TRUE(WaitFor([&] { return Received.size() == 1; }));
}

TEST_F(SingleInstance, TheLockIsFreedWithTheObjectAndTheSocketWhenListeningStops) {
    {
        TSingleInstance first(Folder, Short);
        ASSERT_EQ(first.Start(""), TInstanceRole::First);
        first.StopListening();
        EXPECT_FALSE(first.Listening());
        EXPECT_FALSE(fs::exists(Folder + "/sylvenet.socket"));
        // Still held: the program writes its settings after the event loop.
        TSingleInstance second(Folder, {200ms, 20ms, 5000ms});
        EXPECT_EQ(second.Start(""), TInstanceRole::NotAnswering);
    }
    EXPECT_FALSE(fs::exists(TSingleInstance::LockFileName(Folder)));
    TSingleInstance next(Folder, Short);
    EXPECT_EQ(next.Start(""), TInstanceRole::First);
}

TEST_F(SingleInstance, AFolderThatCannotBeMadeLeavesTheStartUnprotected) {
    // As a read-only home would (the tests run as root, whom modes do not stop).
    WriteFile(Home.Path() + "/blocker", "");
    TSingleInstance first(Home.Path() + "/blocker/SylvenetConfig", Short);
    EXPECT_EQ(first.Start("/a.cfg"), TInstanceRole::Unprotected);
    EXPECT_FALSE(first.Listening());
}

TEST_F(SingleInstance, ADeepSettingsFolderListensInTheRuntimeFolder) {
    Folder = Home.Path() + "/" + std::string(60, 'x') + "/" + std::string(60, 'y') + "/SylvenetConfig";
    const std::string other =
        Home.Path() + "/" + std::string(60, 'x') + "/" + std::string(60, 'z') + "/SylvenetConfig";
    fs::create_directories(Folder);
    fs::create_directories(other);
    const std::string name = TSingleInstance::SocketName(Folder);
    const std::string runtime =
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
    EXPECT_EQ(fs::path(name).parent_path().string(), runtime);
    EXPECT_LT(name.size(), 108u);
    EXPECT_NE(name, TSingleInstance::SocketName(other));
    TSingleInstance first(Folder, Short);
    ASSERT_EQ(first.Start(""), TInstanceRole::First);
    ASSERT_TRUE(first.Listening());
    Receive(first);
    EXPECT_EQ(SecondStart("/a.cfg", Short), TInstanceRole::HandedOver);
    EXPECT_TRUE(WaitFor([&] { return Received.size() == 1; }));
}

// ------------------------------------------------------------ the program

class TwoStarts : public TProgramStarts {};

TEST_F(TwoStarts, ASecondStartHandsItsSiteFileToTheRunningWindowAndEnds) {
    const std::string home = NewHome();
    QProcess& first = Launch(home);
    ASSERT_TRUE(HoldsLock(first)) << Output(first);
    // Named relative to the second start's own working folder.
    const std::string id = WriteSiteFile(home + "/mitgebracht/Lager.snsite", "Lager");
    QProcess& second = Launch(home, {QStringLiteral("Lager.snsite")}, home + "/mitgebracht");
    ExpectHandedOver(second);
    // The running window imported and opened it.
    EXPECT_TRUE(Eventually([&] {
        return SiteIdIn(home + "/SylvenetConfig/Standorte/Lager.snsite") == id &&
               TIniFile(home + "/SylvenetConfig/settings.ini").ReadString("sites", "last", "") == id;
    })) << Output(first);
    EXPECT_TRUE(StaysUp(first)) << Output(first);
}

TEST_F(TwoStarts, ASecondStartHandsItsConfigurationToTheRunningWindow) {
    const std::string home = NewHome();
    QProcess& first = Launch(home);
    ASSERT_TRUE(HoldsLock(first)) << Output(first);
    const std::string config =
        ReadFile(std::string(SYLVENET_SOURCE_DIR) + "/tests/fixtures/stack-running-config.txt");
    ASSERT_FALSE(config.empty());
    fs::create_directories(home + "/mitgebracht");
    WriteFile(home + "/mitgebracht/switch.cfg", config);
    QProcess& second = Launch(home, {QStringLiteral("switch.cfg")}, home + "/mitgebracht");
    ExpectHandedOver(second);
    // Loaded into the open stack of the start site, which is saved with it.
    EXPECT_TRUE(Eventually([&] {
        for (const auto& e : fs::directory_iterator(home + "/SylvenetConfig/Standorte"))
            if (e.path().extension() == ".snsite") {
                const std::unique_ptr<TSite> site = TSite::LoadFromFile(e.path().string());
                for (const auto& stack : site->Stacks)
                    if (stack->ConfigText == config) return true;
            }
        return false;
    })) << Output(first);
    EXPECT_TRUE(StaysUp(first)) << Output(first);
}

TEST_F(TwoStarts, ASecondStartWithoutAFileOnlyEnds) {
    const std::string home = NewHome();
    QProcess& first = Launch(home);
    ASSERT_TRUE(HoldsLock(first)) << Output(first);
    QProcess& second = Launch(home);
    ExpectHandedOver(second);
    EXPECT_TRUE(StaysUp(first)) << Output(first);
    // And the first takes the next one as well.
    ExpectHandedOver(Launch(home));
    EXPECT_TRUE(StaysUp(first)) << Output(first);
}

TEST_F(TwoStarts, TheLockOfAKilledCopyDoesNotBlockTheNextStart) {
    const std::string home = NewHome();
    QProcess& crashed = Launch(home);
    ASSERT_TRUE(HoldsLock(crashed)) << Output(crashed);
    ASSERT_NO_FATAL_FAILURE(ExpectHandedOver(Launch(home)));
    crashed.kill();
    ASSERT_TRUE(crashed.waitForFinished(5000));
    // What it left behind.
    ASSERT_TRUE(fs::exists(home + "/SylvenetConfig/sylvenet.lock"));
    ASSERT_TRUE(fs::exists(home + "/SylvenetConfig/sylvenet.socket"));

    QProcess& next = Launch(home);
    EXPECT_TRUE(StaysUp(next)) << Output(next);
    // It is the running copy now: a further start hands over to it.
    ExpectHandedOver(Launch(home));
    EXPECT_TRUE(StaysUp(next)) << Output(next);
}

TEST_F(TwoStarts, TwoSettingsFoldersRunSideBySide) {
    const std::string homeA = NewHome();
    const std::string homeB = NewHome();
    QProcess& a = Launch(homeA);
    ASSERT_TRUE(HoldsLock(a)) << Output(a);
    // B's settings are no business of A's: B runs a window of its own.
    QProcess& b = Launch(homeB);
    EXPECT_TRUE(StaysUp(b)) << Output(b);
    ASSERT_TRUE(HoldsLock(b)) << Output(b);
    EXPECT_TRUE(StaysUp(a)) << Output(a);
    ExpectHandedOver(Launch(homeA));
    // A file opened with B's settings goes to B's window alone.
    const std::string id = WriteSiteFile(homeB + "/Lager.snsite", "Lager");
    ExpectHandedOver(Launch(homeB, {QString::fromStdString(homeB + "/Lager.snsite")}));
    EXPECT_TRUE(Eventually([&] { return SiteIdIn(homeB + "/SylvenetConfig/Standorte/Lager.snsite") == id; }))
        << Output(b);
    EXPECT_FALSE(fs::exists(homeA + "/SylvenetConfig/Standorte/Lager.snsite"));
    EXPECT_TRUE(StaysUp(a)) << Output(a);
    EXPECT_TRUE(StaysUp(b)) << Output(b);
}

} // namespace
} // namespace sylvenet
