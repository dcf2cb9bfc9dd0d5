// One running program per settings folder: the lock and the local socket of
// app/SingleInstance.h in this process, and the real program started twice.
#include "AppTestSupport.h"
#include "InstanceTestSupport.h"
#include "ProgramStarts.h"

#include "app/IniFile.h"
#include "app/SingleInstance.h"
#include "app/StartDecision.h"
#include "sites/Sites.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QDir>
#include <QEventLoop>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <linux/sockios.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <thread>

namespace sylvenet {

void PrintTo(TInstanceRole role, std::ostream* out) {
    static const char* const names[] = {"First",       "HandedOver",  "NotAnswering",
                                        "Unprotected", "ForeignLock", "Blocked"};
    *out << names[static_cast<int>(role)];
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CrashedCopysLock;
using test::DeadPid;
using test::ForeignLock;
using test::Frame;
using test::LockContent;
using test::LockIsOurs;
using test::TEnvironment;
using test::WriteInPlace;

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

    // The settings folder of a fresh home made and taken as Folder; its
    // lock file's name.
    std::string LockInFolderOf(const TTempHome& home) {
        Folder = home.ConfigDir();
        fs::create_directories(Folder);
        return TSingleInstance::LockFileName(Folder);
    }
    void Receive(TSingleInstance& first) {
        first.SetReceiver([this](const std::string& path) { Received.push_back(path); });
    }
    // The first copy listens, and a second start's file reaches it.
    void ExpectTakesAHandOver(TSingleInstance& first) {
        EXPECT_TRUE(first.Listening());
        Receive(first);
        EXPECT_EQ(SecondStart("/a.cfg", Short), TInstanceRole::HandedOver);
        EXPECT_TRUE(WaitFor([&] { return Received.size() == 1; }));
        Received.clear();
    }
    // A second start of the same folder, on a thread of its own.
    TInstanceRole SecondStart(const std::string& file, TSingleInstanceTimings timings = {}) {
        return test::SecondStart(Folder, file, timings);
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

TEST_F(SingleInstance, AnOlderCopyReadsTheLockAsHeldByThisProcess) {
    TSingleInstance first(Folder, Short);
    ASSERT_EQ(first.Start(""), TInstanceRole::First);
    const std::string lock = TSingleInstance::LockFileName(Folder);
    const std::string content = ReadFile(lock);
    // What the toolkit's own lock reads: this process, this computer.
    QLockFile older(QFile::decodeName(QByteArray::fromStdString(lock)));
    qint64 pid = 0;
    QString host, program;
    ASSERT_TRUE(older.getLockInfo(&pid, &host, &program));
    EXPECT_EQ(pid, QCoreApplication::applicationPid());
    EXPECT_EQ(host.toStdString(), QSysInfo::machineHostName().toStdString());
    EXPECT_EQ(program.toStdString(),
              QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString());
    EXPECT_FALSE(older.tryLock(0));
    EXPECT_EQ(older.error(), QLockFile::LockFailedError);
    EXPECT_EQ(ReadFile(lock), content);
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
    ExpectTakesAHandOver(first);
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
    ExpectTakesAHandOver(first);
}

// ------------------------------------------------------------ locks nobody holds

struct TLockFileCase {
    const char* Name;
    std::function<std::string()> Content;
};

// The lock files no running copy holds that a start takes over without a
// word: a power cut right after a start, a damaged file, a crashed copy.
const std::vector<TLockFileCase>& UnheldLockFiles() {
    static const std::vector<TLockFileCase> cases = {
        {"empty", [] { return std::string(); }},
        {"damaged", [] { return std::string("\x7f\x01garbage\nsylvenet"); }},
        {"dead holder", CrashedCopysLock},
    };
    return cases;
}

TEST_F(SingleInstance, ALockNoRunningCopyHoldsIsTakenOver) {
    for (const TLockFileCase& c : UnheldLockFiles()) {
        SCOPED_TRACE(c.Name);
        TTempHome home;
        const std::string lock = LockInFolderOf(home);
        WriteFile(lock, c.Content());
        {
            TSingleInstance first(Folder, {3000ms, 20ms, 5000ms, 300ms});
            const TInstanceRole role = first.Start("");
            EXPECT_EQ(role, TInstanceRole::First);
            if (role != TInstanceRole::First) continue;
            EXPECT_TRUE(LockIsOurs(lock)) << ReadFile(lock);
            ExpectTakesAHandOver(first);
        }
        EXPECT_FALSE(fs::exists(lock));
    }
}

TEST_F(SingleInstance, AnEmptyLockOfACopyStillStartingIsNotTakenOver) {
    fs::create_directories(Folder);
    const std::string lock = TSingleInstance::LockFileName(Folder);
    // Made and locked, its content not yet written.
    {
        WriteFile(lock, "");
        const int fd = ::open(lock.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        TSingleInstance second(Folder, {1200ms, 20ms, 5000ms, 200ms});
        EXPECT_EQ(second.Start("/a.cfg"), TInstanceRole::NotAnswering);
        EXPECT_TRUE(fs::exists(lock));
        EXPECT_EQ(ReadFile(lock), "");
        ::close(fd);
        fs::remove(lock);
    }
    // Made, locked and written a moment later: it is never taken over on
    // its first sight.
    {
        WriteFile(lock, "");
        const int fd = ::open(lock.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        std::thread writer([&] {
            std::this_thread::sleep_for(150ms);
            // This process, as a running copy locks and writes itself.
            ::flock(fd, LOCK_EX);
            WriteFile(
                lock,
                LockContent(::getpid(), QSysInfo::machineHostName().toStdString(),
                            QSysInfo::machineUniqueId().toStdString(), QSysInfo::bootUniqueId().toStdString(),
                            QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString()));
        });
        TSingleInstance second(Folder, {1200ms, 20ms, 5000ms, 400ms});
        EXPECT_EQ(second.Start("/a.cfg"), TInstanceRole::NotAnswering);
        writer.join();
        EXPECT_TRUE(LockIsOurs(lock)) << "the writer's content is gone: " << ReadFile(lock);
        ::close(fd);
    }
}

TEST_F(SingleInstance, AnotherComputersLockIsLeftToTheUser) {
    fs::create_directories(Folder);
    const std::string lock = TSingleInstance::LockFileName(Folder);
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        WriteFile(lock, ForeignLock());
        TScriptedDialogs dialogs;
        dialogs.ConfirmAnswers = {yes};
        TSingleInstance start(Folder, Short);
        const TStartDecision decision = DecideStart(start, "", dialogs);
        ASSERT_EQ(dialogs.Texts("confirm").size(), 1u);
        const std::string question = dialogs.Texts("confirm")[0];
        EXPECT_NE(question.find("„andere-maschine“"), std::string::npos) << question;
        EXPECT_NE(question.find(lock), std::string::npos) << question;
        EXPECT_TRUE(dialogs.Texts("warning").empty());
        EXPECT_EQ(decision.OpenWindow, yes);
        EXPECT_EQ(decision.ExitCode, 0);
        if (yes) {
            EXPECT_TRUE(LockIsOurs(lock)) << ReadFile(lock);
            EXPECT_TRUE(start.Listening());
            Receive(start);
            EXPECT_EQ(SecondStart("/a.cfg", Short), TInstanceRole::HandedOver);
        } else {
            EXPECT_EQ(ReadFile(lock), ForeignLock());
            EXPECT_FALSE(start.Listening());
        }
    }
}

TEST_F(SingleInstance, TheComputersIdDecidesOverItsNameWhoseLockItIs) {
    const std::string ourHost = QSysInfo::machineHostName().toStdString();
    const std::string ourId = QSysInfo::machineUniqueId().toStdString();
    if (ourId.empty()) GTEST_SKIP() << "this computer has no id (/etc/machine-id)";
    struct TCase {
        const char* Name;
        std::string Host, Id;
        bool Ours;
    };
    const std::vector<TCase> cases = {
        // Two computers named alike share the home: the other's lock is asked about.
        {"the same name, another id", ourHost, "0123456789abcdef0123456789abcdef", false},
        // This computer, renamed since its crashed copy wrote the lock.
        {"another name, the same id", "vor-der-umbenennung", ourId, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempHome home;
        const std::string lock = LockInFolderOf(home);
        const std::string content = LockContent(DeadPid(), c.Host, c.Id, "boot");
        WriteFile(lock, content);
        TScriptedDialogs dialogs; // No to every question
        TSingleInstance start(Folder, {3000ms, 20ms, 5000ms, 300ms});
        const TStartDecision decision = DecideStart(start, "", dialogs);
        if (c.Ours) {
            EXPECT_TRUE(dialogs.Calls.empty());
            EXPECT_TRUE(decision.OpenWindow);
            EXPECT_TRUE(start.Listening());
            EXPECT_TRUE(LockIsOurs(lock)) << ReadFile(lock);
        } else {
            ASSERT_EQ(dialogs.Texts("confirm").size(), 1u);
            EXPECT_NE(dialogs.Texts("confirm")[0].find("„" + c.Host + "“"), std::string::npos);
            EXPECT_FALSE(decision.OpenWindow);
            EXPECT_EQ(ReadFile(lock), content);
        }
    }
}

TEST_F(SingleInstance, ALockTheOtherComputerStillHoldsGoesAtYesAndTheRunningCopyMakesItsOwnAgain) {
    fs::create_directories(Folder);
    const std::string lock = TSingleInstance::LockFileName(Folder);
    // The other computer's copy holds its lock, and a network file system
    // passes its flock on to here.
    QLockFile other(QFile::decodeName(QByteArray::fromStdString(lock)));
    ASSERT_TRUE(other.tryLock(0));
    WriteInPlace(lock, ForeignLock());
    TScriptedDialogs dialogs;
    dialogs.ConfirmAnswers = {true};
    TSingleInstanceTimings timings = Short;
    timings.LockCheck = 50ms;
    TSingleInstance start(Folder, timings);
    const TStartDecision decision = DecideStart(start, "", dialogs);
    // Asked once, and the lock is this copy's.
    EXPECT_EQ(dialogs.Texts("confirm").size(), 1u);
    ASSERT_TRUE(decision.OpenWindow);
    ASSERT_TRUE(start.Listening());
    EXPECT_TRUE(LockIsOurs(lock)) << ReadFile(lock);
    Receive(start);
    // The other copy ends, and removes "its" lock file by its name.
    other.unlock();
    EXPECT_FALSE(fs::exists(lock));
    // The running copy makes its lock again, and the next start hands over.
    EXPECT_TRUE(WaitFor([&] { return LockIsOurs(lock); }));
    EXPECT_EQ(SecondStart("/a.cfg", Short), TInstanceRole::HandedOver);
    EXPECT_TRUE(WaitFor([&] { return Received.size() == 1; }));
}

TEST_F(SingleInstance, AStartThatStalledBeforeLockingFindsItsFileTakenOverAndHandsOver) {
    // A loaded machine: a start stalls between making its lock file and
    // locking it, for longer than the settling time; or for longer than its
    // whole patience (SIGSTOP, heavy swapping), which it has afresh to hand
    // over once it finds its file taken over.
    struct TCase {
        const char* Name;
        std::chrono::milliseconds Patience, Stall;
    };
    const std::vector<TCase> cases = {
        {"a stall within the patience", 8000ms, 1500ms},
        {"a stall longer than the patience", 1500ms, 3000ms},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempHome home;
        const std::string lock = LockInFolderOf(home);
        TSingleInstanceTimings stalled{c.Patience, 20ms, 5000ms, 300ms};
        stalled.StallAfterCreate = c.Stall;
        test::TStartOnAThread slow(Folder, "/langsam.cfg", stalled);
        EXPECT_TRUE(WaitFor([&] { return fs::exists(fs::symlink_status(lock)); }));
        EXPECT_EQ(ReadFile(lock), "");
        {
            // The next start takes the empty, unheld file over once it settled.
            TSingleInstance second(Folder, {8000ms, 20ms, 5000ms, 300ms});
            EXPECT_EQ(second.Start(""), TInstanceRole::First);
            Receive(second);
            // The stalled start is second now: it hands its file over.
            EXPECT_EQ(slow.Role(), TInstanceRole::HandedOver);
            EXPECT_EQ(Received, std::vector<std::string>{"/langsam.cfg"});
            EXPECT_TRUE(LockIsOurs(lock));
            EXPECT_TRUE(second.Listening());
        }
        Received.clear();
    }
}

TEST_F(SingleInstance, AStartThatFindsACopyAnsweringOnceItHasMadeItsLockHandsOverToIt) {
    fs::create_directories(Folder);
    const std::string lock = TSingleInstance::LockFileName(Folder);
    const std::string socketName = TSingleInstance::SocketName(Folder);
    // A copy that comes up while this start makes its lock (its own lock
    // was removed under it): it listens, and answers a request.
    QLocalServer running;
    QByteArray request;
    QObject::connect(&running, &QLocalServer::newConnection, &running, [&] {
        while (QLocalSocket* peer = running.nextPendingConnection())
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [&request, peer] {
                request += peer->readAll();
                if (request == Frame("/spaet.cfg")) {
                    peer->write("K");
                    peer->flush();
                }
            });
    });
    TSingleInstanceTimings stalled{3000ms, 20ms, 5000ms, 300ms};
    stalled.StallAfterCreate = 1000ms;
    test::TStartOnAThread late(Folder, "/spaet.cfg", stalled);
    // The start has asked the socket (nobody there yet), and makes its lock.
    EXPECT_TRUE(WaitFor([&] { return fs::exists(fs::symlink_status(lock)); }));
    EXPECT_TRUE(running.listen(QFile::decodeName(QByteArray::fromStdString(socketName))));
    EXPECT_EQ(late.Role(), TInstanceRole::HandedOver);
    EXPECT_EQ(request, Frame("/spaet.cfg"));
    // The running copy's socket is left to it, and the start's lock is gone
    // with the start.
    EXPECT_TRUE(fs::is_socket(socketName));
    EXPECT_TRUE(running.isListening());
    EXPECT_FALSE(fs::exists(fs::symlink_status(lock)));
}

TEST_F(SingleInstance, OfTwoStartsAtOneInstantOverWhatNobodyHoldsOnlyOneRuns) {
    struct TCase {
        const char* Name;
        std::function<void(const std::string& lock)> Plant;
    };
    const std::vector<TCase> cases = {
        {"an empty lock", [](const std::string& lock) { WriteFile(lock, ""); }},
        {"a crashed copy's lock", [](const std::string& lock) { WriteFile(lock, CrashedCopysLock()); }},
        {"a dangling link", [](const std::string& lock) { fs::create_symlink("nirgends", lock); }},
        {"an empty folder", [](const std::string& lock) { fs::create_directory(lock); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempHome home;
        const std::string lock = LockInFolderOf(home);
        c.Plant(lock);
        // Both find it nobody's; the later one removes it only after the
        // earlier one has removed it and made its own lock.
        TSingleInstanceTimings early{5000ms, 20ms, 5000ms, 200ms};
        early.StallBeforeRemoval = 200ms;
        TSingleInstanceTimings late = early;
        late.StallBeforeRemoval = 800ms;
        std::atomic<bool> ready{false}, go{false}, done{false};
        TInstanceRole lateRole = TInstanceRole::First;
        std::thread other([&] {
            TSingleInstance start(Folder, late);
            ready = true;
            while (!go)
                std::this_thread::yield();
            lateRole = start.Start("/spaet.cfg");
            done = true;
        });
        while (!ready)
            std::this_thread::yield();
        TSingleInstance first(Folder, early);
        go = true;
        const TInstanceRole earlyRole = first.Start("");
        Receive(first);
        EXPECT_TRUE(WaitFor([&] { return done.load(); }, 15000));
        other.join();
        EXPECT_EQ(earlyRole, TInstanceRole::First);
        EXPECT_EQ(lateRole, TInstanceRole::HandedOver);
        EXPECT_EQ(Received, std::vector<std::string>{"/spaet.cfg"});
        EXPECT_TRUE(first.Listening());
        Received.clear();
    }
}

TEST_F(SingleInstance, WhatCannotBeRemovedAtTheLocksNameIsLeftToTheUser) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        TTempHome home;
        Folder = home.ConfigDir();
        const std::string lock = TSingleInstance::LockFileName(Folder);
        // A folder that is not empty.
        WriteFile(lock + "/inhalt.txt", "x");
        TScriptedDialogs dialogs;
        dialogs.ConfirmAnswers = {yes};
        TSingleInstance start(Folder, Short);
        QElapsedTimer clock;
        clock.start();
        const TStartDecision decision = DecideStart(start, "", dialogs);
        EXPECT_EQ(dialogs.Texts("confirm"), std::vector<std::string>{BlockedLockQuestion(lock)});
        EXPECT_NE(BlockedLockQuestion(lock).find("„" + lock + "“"), std::string::npos);
        EXPECT_TRUE(dialogs.Texts("warning").empty());
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_EQ(decision.OpenWindow, yes);
        EXPECT_EQ(decision.ExitCode, 0);
        // Without the lock, and nothing removed.
        EXPECT_FALSE(start.Listening());
        EXPECT_EQ(ReadFile(lock + "/inhalt.txt"), "x");
    }
}

// ------------------------------------------------------------ where the socket goes

TEST_F(SingleInstance, EverySocketLengthListensAndTakesASecondStart) {
    // The settings folder's own socket path of 105 to 109 bytes: in the folder
    // as long as Qt binds it, else in the runtime folder.
    const std::string base = fs::canonical(Home.Path()).string() + "/";
    const std::string tail = "/SylvenetConfig/sylvenet.socket";
    for (std::size_t length = 105; length <= 109; ++length) {
        SCOPED_TRACE(length);
        ASSERT_GT(length, base.size() + tail.size());
        Folder = base + std::string(length - base.size() - tail.size(), 'h') + "/SylvenetConfig";
        ASSERT_EQ((Folder + "/sylvenet.socket").size(), length);
        const std::string name = TSingleInstance::SocketName(Folder);
        if (length <= 106)
            EXPECT_EQ(name, Folder + "/sylvenet.socket");
        else
            EXPECT_NE(fs::path(name).parent_path().string(), Folder);
        TSingleInstance first(Folder, Short);
        ASSERT_EQ(first.Start(""), TInstanceRole::First);
        ExpectTakesAHandOver(first);
    }
}

TEST_F(SingleInstance, WithoutARuntimeFolderTheSocketGoesToAPrivateFolderOfOurOwn) {
    // No XDG_RUNTIME_DIR, and Qt's fallback in the temporary folder made by
    // someone else: Qt has no runtime folder to give.
    const std::string temp = Home.Path() + "/tmp";
    fs::create_directories(temp);
    TEnvironment env;
    env.Set("XDG_RUNTIME_DIR", std::nullopt);
    env.Set("TMPDIR", temp);
    struct passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    const std::string fallback = temp + "/runtime-" + pw->pw_name;
    ASSERT_EQ(::mkdir(fallback.c_str(), 0700), 0);
    ASSERT_EQ(::chown(fallback.c_str(), 65534, 65534), 0);
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), QString());
    // Someone else's folder, and a link, where ours would be first.
    const std::string ours = temp + "/sylvenet-" + std::to_string(::geteuid());
    ASSERT_EQ(::mkdir(ours.c_str(), 0700), 0);
    ASSERT_EQ(::chown(ours.c_str(), 65534, 65534), 0);
    fs::create_directories(temp + "/offen");
    fs::permissions(temp + "/offen", fs::perms::all);
    fs::create_directory_symlink(temp + "/offen", ours + "-1");

    Folder = Home.Path() + "/" + std::string(60, 'x') + "/" + std::string(60, 'y') + "/SylvenetConfig";
    const std::string name = TSingleInstance::SocketName(Folder);
    const fs::path parent = fs::path(name).parent_path();
    EXPECT_EQ(parent.parent_path().string(), temp) << name;
    EXPECT_NE(parent.string(), ours);
    EXPECT_NE(parent.string(), ours + "-1");
    struct stat st {};
    ASSERT_EQ(::lstat(parent.c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(TSingleInstance::SocketName(Folder), name);

    TSingleInstance first(Folder, Short);
    ASSERT_EQ(first.Start(""), TInstanceRole::First);
    EXPECT_TRUE(fs::is_socket(name));
    ExpectTakesAHandOver(first);
}

TEST_F(SingleInstance, ASettingsFolderNamedInLatin1IsLockedAndListens) {
    Folder = Home.Path() + "/Gr\xfc\xdf"
                           "e/SylvenetConfig";
    const std::string lock = TSingleInstance::LockFileName(Folder);
    {
        TSingleInstance first(Folder, Short);
        ASSERT_EQ(first.Start(""), TInstanceRole::First);
        EXPECT_TRUE(first.Listening());
        // The lock file in the folder itself, as for every other name.
        EXPECT_TRUE(LockIsOurs(lock));
        Receive(first);
        EXPECT_EQ(SecondStart(Home.Path() + "/Gr\xfc\xdf"
                                            "e/a.cfg",
                              Short),
                  TInstanceRole::HandedOver);
        ASSERT_TRUE(WaitFor([&] { return Received.size() == 1; }));
        EXPECT_EQ(Received[0], Home.Path() + "/Gr\xfc\xdf"
                                             "e/a.cfg");
        // A folder of a like name is another folder.
        TSingleInstance other(Home.Path() + "/Gr\xfc\xdf"
                                            "f/SylvenetConfig",
                              Short);
        EXPECT_EQ(other.Start(""), TInstanceRole::First);
    }
    EXPECT_FALSE(fs::exists(lock));
}

// ------------------------------------------------------------ hand-over and closing

TEST_F(SingleInstance, ARequestReadWhileTheWindowClosesIsNotAnswered) {
    TSingleInstance first(Folder, Short);
    ASSERT_EQ(first.Start(""), TInstanceRole::First);
    Receive(first);
    QLocalSocket peer;
    peer.connectToServer(QFile::decodeName(QByteArray::fromStdString(TSingleInstance::SocketName(Folder))));
    ASSERT_TRUE(peer.waitForConnected(2000));
    peer.write(Frame("/a.cfg"));
    ASSERT_TRUE(peer.flush());
    // One round of the event loop at a time, until the first has read the
    // request (the bytes have left the peer's socket)...
    const auto unread = [&] {
        int bytes = -1;
        ::ioctl(static_cast<int>(peer.socketDescriptor()), SIOCOUTQ, &bytes);
        return bytes;
    };
    QElapsedTimer clock;
    clock.start();
    while (unread() != 0 && clock.elapsed() < 3000)
        QCoreApplication::processEvents();
    ASSERT_EQ(unread(), 0);
    // ... and then the window's closing begins.
    first.StopListening();
    EXPECT_TRUE(WaitFor([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
    // Not answered as taken, and not taken.
    EXPECT_EQ(peer.readAll(), "");
    WaitFor([] { return false; }, 200);
    EXPECT_TRUE(Received.empty());
}

TEST_F(SingleInstance, AStartWhoseFileCameWhileTheWindowClosedOpensItItself) {
    auto first = std::make_unique<TSingleInstance>(Folder, Short);
    ASSERT_EQ(first->Start(""), TInstanceRole::First);
    first->SetReceiver([&](const std::string& path) {
        Received.push_back(path);
        first->StopListening();
        // The window saves and ends a moment later.
        QTimer::singleShot(300, [&] { first.reset(); });
    });
    const QString name = QFile::decodeName(QByteArray::fromStdString(TSingleInstance::SocketName(Folder)));
    QLocalSocket a;
    a.connectToServer(name);
    ASSERT_TRUE(a.waitForConnected(2000));
    a.write(Frame("/a.cfg"));
    a.flush();
    // The second start's request comes after the first, before the event
    // loop ran.
    std::atomic<bool> done{false};
    TInstanceRole role = TInstanceRole::HandedOver;
    std::thread t([&] {
        TSingleInstance second(Folder, {5000ms, 20ms, 5000ms});
        role = second.Start("/b.cfg");
        done = true;
    });
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(WaitFor([&] { return done.load(); }, 10000));
    t.join();
    EXPECT_EQ(role, TInstanceRole::First);
    EXPECT_EQ(Received, std::vector<std::string>{"/a.cfg"});
    EXPECT_EQ(first, nullptr);
}

// Whether the event loop is inside a socket's callback: every socket
// notification of this thread passes through here.
class TSocketCallbackWatch : public QObject {
  public:
    TSocketCallbackWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~TSocketCallbackWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool Inside() const { return FDepth > 0; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::SockAct && event->type() != QEvent::SockClose) return false;
        ++FDepth;
        watched->event(event);
        --FDepth;
        return true;
    }

  private:
    int FDepth = 0;
};

TEST_F(SingleInstance, AReceiverThatShowsABoxStillTakesTheNextRequest) {
    TSocketCallbackWatch watch;
    TSingleInstance first(Folder, Short);
    ASSERT_EQ(first.Start(""), TInstanceRole::First);
    TInstanceRole secondRole = TInstanceRole::First;
    std::atomic<bool> secondDone{false};
    std::thread second;
    std::vector<bool> fromCallback;
    first.SetReceiver([&](const std::string& path) {
        Received.push_back(path);
        // A box run from inside the socket's callback would run its event
        // loop there, and the socket could go (its peer hung up) under it.
        fromCallback.push_back(watch.Inside());
        if (path != "/a.cfg") return;
        // A modal box for the first file, open while the next start comes.
        second = std::thread([&] {
            TSingleInstance next(Folder, {3000ms, 20ms, 5000ms});
            secondRole = next.Start("/b.cfg");
            secondDone = true;
        });
        QEventLoop box;
        QTimer::singleShot(4000, &box, &QEventLoop::quit);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &box, [&] {
            if (secondDone) box.quit();
        });
        poll.start(10);
        box.exec();
    });
    EXPECT_EQ(SecondStart("/a.cfg", {3000ms, 20ms, 5000ms}), TInstanceRole::HandedOver);
    ASSERT_TRUE(WaitFor([&] { return secondDone.load(); }, 10000));
    second.join();
    EXPECT_EQ(secondRole, TInstanceRole::HandedOver);
    EXPECT_TRUE(WaitFor([&] { return Received.size() == 2; }));
    EXPECT_EQ(Received, (std::vector<std::string>{"/a.cfg", "/b.cfg"}));
    EXPECT_EQ(fromCallback, (std::vector<bool>{false, false}));
}

// ------------------------------------------------------------ a start that cannot go on

// This thread may not write the settings folder, as in a read-only home. As
// root, whom modes do not stop, by this thread's file system user id alone
// (which takes root's file capabilities with it); else by the folder's mode.
class TUnwritableFolder {
  public:
    explicit TUnwritableFolder(const std::string& folder) : FFolder(folder) {
        if (::geteuid() == 0) {
            // Others may pass to it and read it, as in a home.
            fs::permissions(fs::path(folder).parent_path(),
                            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
            fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
            ::setfsuid(65534);
            FSwitched = ::setfsuid(65534) == 65534;
        } else {
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        }
    }
    ~TUnwritableFolder() {
        if (FSwitched)
            ::setfsuid(0);
        else
            fs::permissions(FFolder, fs::perms::owner_all);
    }
    bool Works() const { return FSwitched || ::geteuid() != 0; }

  private:
    std::string FFolder;
    bool FSwitched = false;
};

TEST_F(SingleInstance, ALockThatCannotBeMadeLetsTheStartGoOnAtOnce) {
    struct TCase {
        const char* Name;
        std::function<void()> Plant, Undo;
    };
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    std::optional<TUnwritableFolder> unwritable;
    const auto readOnlyWith = [&](std::function<std::string()> lock) {
        return [&, lock] {
            if (lock) WriteFile(TSingleInstance::LockFileName(Folder), lock());
            unwritable.emplace(Folder);
            ASSERT_TRUE(unwritable->Works());
        };
    };
    const auto writable = [&] { unwritable.reset(); };
    const std::vector<TCase> cases = {
        // A full disk: no byte of the lock's content can be written.
        {"full disk",
         [] {
             ::signal(SIGXFSZ, SIG_IGN);
             rlimit none{0, RLIM_INFINITY};
             ::setrlimit(RLIMIT_FSIZE, &none);
         },
         [&] {
             ::setrlimit(RLIMIT_FSIZE, &old);
             ::signal(SIGXFSZ, SIG_DFL);
         }},
        // A read-only home: no lock can be made, ...
        {"a folder that cannot be written", readOnlyWith({}), writable},
        // ... nor can what a power cut or a crash left there be removed.
        {"an empty lock in a folder that cannot be written", readOnlyWith([] { return std::string(); }),
         writable},
        {"a crashed copy's lock in a folder that cannot be written", readOnlyWith(CrashedCopysLock),
         writable},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempHome home;
        Folder = home.ConfigDir();
        fs::create_directories(Folder);
        c.Plant();
        QElapsedTimer clock;
        clock.start();
        TSingleInstance start(Folder, {3000ms, 20ms, 5000ms, 300ms});
        const TInstanceRole role = start.Start("/a.cfg");
        const qint64 took = clock.elapsed();
        c.Undo();
        EXPECT_EQ(role, TInstanceRole::Unprotected);
        EXPECT_LT(took, 1000);
        EXPECT_FALSE(start.Listening());
    }
}

TEST_F(SingleInstance, AStartWhoseRunningCopyDoesNotAnswerEndsAfterItsBox) {
    fs::create_directories(Folder);
    QLockFile holder(QFile::decodeName(QByteArray::fromStdString(TSingleInstance::LockFileName(Folder))));
    ASSERT_TRUE(holder.tryLock(0));
    TScriptedDialogs dialogs;
    TSingleInstance second(Folder, {600ms, 20ms, 5000ms});
    const TStartDecision decision = DecideStart(second, "/a.cfg", dialogs);
    EXPECT_EQ(dialogs.Texts("warning"), std::vector<std::string>{NotAnsweringMessage});
    EXPECT_TRUE(dialogs.Texts("confirm").empty());
    EXPECT_FALSE(decision.OpenWindow);
    EXPECT_EQ(decision.ExitCode, 1);
    // A copy that answers: no box, no window, success.
    TSingleInstance other(Home.Path() + "/anderer/SylvenetConfig", Short);
    ASSERT_EQ(other.Start(""), TInstanceRole::First);
    Receive(other);
    std::atomic<bool> done{false};
    TStartDecision handed;
    TScriptedDialogs quiet;
    std::thread t([&] {
        TSingleInstance start(Home.Path() + "/anderer/SylvenetConfig", Short);
        handed = DecideStart(start, "/b.cfg", quiet);
        done = true;
    });
    WaitFor([&] { return done.load(); }, 10000);
    t.join();
    EXPECT_FALSE(handed.OpenWindow);
    EXPECT_EQ(handed.ExitCode, 0);
    EXPECT_TRUE(quiet.Calls.empty());
    // And one that is alone opens its window without a box.
    TScriptedDialogs alone;
    TSingleInstance own(Home.Path() + "/eigener/SylvenetConfig", Short);
    const TStartDecision window = DecideStart(own, "", alone);
    EXPECT_TRUE(window.OpenWindow);
    EXPECT_TRUE(alone.Calls.empty());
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
    // It holds the lock before a further start comes (a start a moment
    // later may otherwise be first, and this one hand over to it).
    ASSERT_TRUE(HoldsLock(next)) << Output(next);
    // It is the running copy now: a further start hands over to it.
    ExpectHandedOver(Launch(home));
    EXPECT_TRUE(StaysUp(next)) << Output(next);
}

// Removes the lock by its name, as another computer's copy does when it ends
// there, and returns once nothing has lain at its name for gone: the running
// copy makes its lock again at its next look, which is removed again then.
bool RemovedFor(const std::string& lock, std::chrono::milliseconds gone) {
    QElapsedTimer all;
    all.start();
    QElapsedTimer since;
    since.start();
    for (;;) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(lock, ec))) {
            fs::remove(lock, ec);
            since.restart();
        } else if (since.elapsed() >= gone.count()) {
            return true;
        }
        if (all.elapsed() > 20000) return false;
        QThread::msleep(10);
    }
}

// A start while the running copy's lock is gone, before the copy makes it
// again at its next look (up to seconds later), hands its file to the running
// copy all the same, and the copy keeps its socket for the next start.
TEST_F(TwoStarts, AStartWhileTheRunningCopysLockIsGoneHandsOverToIt) {
    const std::string home = NewHome();
    const std::string lock = home + "/SylvenetConfig/sylvenet.lock";
    QProcess& first = Launch(home);
    ASSERT_TRUE(HoldsLock(first)) << Output(first);
    struct TCase {
        const char* Name;
        std::chrono::milliseconds Gone; // since the removal, when the start comes
        std::string Site;
    };
    const std::vector<TCase> cases = {
        {"at once", 0ms, "Nord"},
        {"a second later", 1000ms, "Sued"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = home + "/mitgebracht/" + c.Site + ".snsite";
        const std::string id = WriteSiteFile(file, c.Site);
        ASSERT_TRUE(RemovedFor(lock, c.Gone));
        ExpectHandedOver(Launch(home, {QString::fromStdString(file)}));
        EXPECT_TRUE(Eventually([&] {
            return SiteIdIn(home + "/SylvenetConfig/Standorte/" + c.Site + ".snsite") == id;
        })) << Output(first);
        ASSERT_EQ(first.state(), QProcess::Running) << Output(first);
    }
    // The running copy makes its lock again and takes the next start.
    EXPECT_TRUE(HoldsLock(first)) << Output(first);
    ExpectHandedOver(Launch(home));
    EXPECT_TRUE(StaysUp(first)) << Output(first);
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

TEST_F(TwoStarts, ALockNoRunningCopyHoldsDoesNotKeepTheProgramOut) {
    for (const TLockFileCase& c : UnheldLockFiles()) {
        SCOPED_TRACE(c.Name);
        const std::string home = NewHome();
        fs::create_directories(home + "/SylvenetConfig");
        fs::permissions(home + "/SylvenetConfig", fs::perms::owner_all);
        WriteFile(home + "/SylvenetConfig/sylvenet.lock", c.Content());
        QProcess& first = Launch(home);
        const bool holds = HoldsLock(first);
        EXPECT_TRUE(holds) << Output(first);
        if (!holds) continue;
        EXPECT_EQ(ReadFile(home + "/SylvenetConfig/sylvenet.lock")
                      .rfind(std::to_string(first.processId()) + "\n", 0),
                  0u);
        ExpectHandedOver(Launch(home));
        EXPECT_TRUE(StaysUp(first)) << Output(first);
        first.kill();
        first.waitForFinished(5000);
    }
}

TEST_F(TwoStarts, AHomeNamedInLatin1IsLockedAndTakesASecondStart) {
    const std::string home = NewHome() + "/Gr\xfc\xdf"
                                         "e";
    fs::create_directories(home);
    // Qt passes environment and arguments as text: the shell sets the bytes.
    const auto launch = [&]() -> QProcess& {
        std::string octal;
        for (unsigned char ch : home) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\0%03o", ch);
            octal += buffer;
        }
        QProcess& p =
            Launch(Homes.back(),
                   {QStringLiteral("-c"), QStringLiteral("HOME=\"$(printf '%b' \"$1\")\" exec \"$0\""),
                    QStringLiteral(SYLVENET_PROGRAM), QString::fromStdString(octal)},
                   {}, QStringLiteral("/bin/sh"));
        return p;
    };
    QProcess& first = launch();
    ASSERT_TRUE(HoldsLock(first)) << Output(first);
    EXPECT_TRUE(fs::exists(home + "/SylvenetConfig/sylvenet.lock"));
    ExpectHandedOver(launch());
    EXPECT_TRUE(StaysUp(first)) << Output(first);
}

// ------------------------------------------------------------ what nobody holds, with the program

// What lies at the lock's name that no living copy holds.
enum class TNobodysLock {
    LiveNamesake,    // a complete lock naming a live process of the program's name
    PidNamespace,    // a copy killed in a fresh PID namespace; the restart has its pid
    RootOwnedDead,   // sudo -E: root's crashed copy; the user starts
    RootUnreadable,  // the same, of mode 0600: the user may not even read it
    ReadOnlyDead,    // a crashed copy's lock of mode 0444
    DanglingLink,    // a link to nowhere
    LinkToEmptyFile, // a link to an empty file
    EmptyFolder,
    Fifo,
};

struct TNobodysLockCase {
    const char* Name;
    TNobodysLock Kind;
    // Needs root (a PID namespace of its own, a file of root's); the row is
    // skipped without.
    bool NeedsRoot;
    // Started as the test account (as root; as the user itself else).
    bool OtherUser;
};

void PrintTo(const TNobodysLockCase& c, std::ostream* out) {
    *out << c.Name;
}

class TwoStartsOverWhatNobodyHolds : public TProgramStarts,
                                     public ::testing::WithParamInterface<TNobodysLockCase> {
  protected:
    std::optional<std::pair<uid_t, gid_t>> FOther; // the account started as
    // The program as the account starts it: a copy in its home, since the
    // build folder may lie where only root may go (a clone in /root).
    QString FOtherProgram;

    // The program, started as the row says.
    QProcess& Start(const std::string& home) {
        const TNobodysLockCase& c = GetParam();
        const QString program = QStringLiteral(SYLVENET_PROGRAM);
        if (c.Kind == TNobodysLock::PidNamespace)
            return Launch(home,
                          {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--mount-proc"),
                           QStringLiteral("--kill-child"), program},
                          {}, QStringLiteral("unshare"));
        if (FOther)
            return Launch(home,
                          {QStringLiteral("--reuid=%1").arg(FOther->first),
                           QStringLiteral("--regid=%1").arg(FOther->second), QStringLiteral("--clear-groups"),
                           QStringLiteral("--"), FOtherProgram},
                          {}, QStringLiteral("setpriv"));
        return Launch(home);
    }

    static std::string OurLock(qint64 pid, const std::string& program = "sylvenet") {
        return LockContent(pid, QSysInfo::machineHostName().toStdString(),
                           QSysInfo::machineUniqueId().toStdString(), QSysInfo::bootUniqueId().toStdString(),
                           program);
    }

    void Plant(const std::string& home, const std::string& lock) {
        switch (GetParam().Kind) {
        case TNobodysLock::LiveNamesake: {
            // A sleeping process whose program has the name of ours.
            const std::string namesake = home + "/bin/" + fs::path(SYLVENET_PROGRAM).filename().string();
            fs::create_directories(home + "/bin");
            fs::copy_file("/bin/sleep", namesake);
            QProcess& sleeper = Launch(home, {QStringLiteral("600")}, {}, QString::fromStdString(namesake));
            ASSERT_EQ(::kill(static_cast<pid_t>(sleeper.processId()), 0), 0);
            ASSERT_EQ(ReadFile("/proc/" + std::to_string(sleeper.processId()) + "/comm"),
                      fs::path(namesake).filename().string() + "\n");
            WriteFile(lock, OurLock(sleeper.processId()));
            break;
        }
        case TNobodysLock::PidNamespace: {
            QProcess& killed = Start(home);
            ASSERT_TRUE(HoldsLock(killed)) << Output(killed);
            killed.kill(); // and with it the copy inside (--kill-child)
            ASSERT_TRUE(killed.waitForFinished(5000));
            // Gone once nobody holds its lock any more.
            ASSERT_TRUE(Eventually([&] {
                const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
                const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
                if (fd >= 0) ::close(fd);
                return free;
            }));
            // The first pid of a fresh namespace: every restart there has it.
            ASSERT_EQ(ReadFile(lock).rfind("1\n", 0), 0u) << ReadFile(lock);
            break;
        }
        case TNobodysLock::RootOwnedDead:
        case TNobodysLock::RootUnreadable:
            WriteFile(lock, OurLock(DeadPid()));
            ASSERT_EQ(::chown(lock.c_str(), 0, 0), 0);
            fs::permissions(lock, GetParam().Kind == TNobodysLock::RootOwnedDead
                                      ? fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::group_read | fs::perms::others_read
                                      : fs::perms::owner_read | fs::perms::owner_write);
            break;
        case TNobodysLock::ReadOnlyDead:
            WriteFile(lock, OurLock(DeadPid()));
            fs::permissions(lock, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            break;
        case TNobodysLock::DanglingLink:
            fs::create_symlink(home + "/nirgends", lock);
            break;
        case TNobodysLock::LinkToEmptyFile:
            WriteFile(home + "/leer", "");
            fs::create_symlink(home + "/leer", lock);
            break;
        case TNobodysLock::EmptyFolder:
            fs::create_directory(lock);
            break;
        case TNobodysLock::Fifo:
            ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
            break;
        }
        // Made by root here: the account's, but for root's own lock.
        if (FOther && GetParam().Kind != TNobodysLock::RootOwnedDead &&
            GetParam().Kind != TNobodysLock::RootUnreadable) {
            ASSERT_EQ(::lchown(lock.c_str(), FOther->first, FOther->second), 0);
        }
    }
};

TEST_P(TwoStartsOverWhatNobodyHolds, TheFirstStartTakesTheLockAndASecondHandsOver) {
    const TNobodysLockCase& c = GetParam();
    if (c.NeedsRoot && ::geteuid() != 0)
        GTEST_SKIP() << c.Name << ": needs root (a PID namespace of its own, or a file of root's)";
    if (c.OtherUser && ::geteuid() == 0) {
        const struct passwd* pw = ::getpwnam("sylvenet-test");
        if (pw == nullptr) GTEST_SKIP() << "no account sylvenet-test (scripts/test-env.sh makes it)";
        FOther.emplace(pw->pw_uid, pw->pw_gid);
    }
    const std::string home = NewHome();
    const std::string folder = home + "/SylvenetConfig";
    const std::string lock = folder + "/sylvenet.lock";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    if (FOther) {
        ASSERT_EQ(::chown(home.c_str(), FOther->first, FOther->second), 0);
        ASSERT_EQ(::chown(folder.c_str(), FOther->first, FOther->second), 0);
        const fs::path copy = fs::path(home) / "programm" / fs::path(SYLVENET_PROGRAM).filename();
        fs::create_directories(copy.parent_path());
        fs::copy_file(SYLVENET_PROGRAM, copy);
        fs::permissions(copy.parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        FOtherProgram = QString::fromStdString(copy.string());
    }
    ASSERT_NO_FATAL_FAILURE(Plant(home, lock));

    QProcess& first = Start(home);
    ASSERT_TRUE(HoldsLock(first)) << Output(first);
    struct stat st {};
    ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ExpectHandedOver(Start(home));
    EXPECT_TRUE(StaysUp(first)) << Output(first);
    if (c.Kind == TNobodysLock::LinkToEmptyFile) {
        // The link went, never what it pointed to.
        EXPECT_TRUE(fs::is_regular_file(home + "/leer"));
        EXPECT_EQ(ReadFile(home + "/leer"), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TwoStartsOverWhatNobodyHolds,
    ::testing::Values(TNobodysLockCase{"LiveNamesake", TNobodysLock::LiveNamesake, false, false},
                      TNobodysLockCase{"PidNamespaceRestart", TNobodysLock::PidNamespace, true, false},
                      TNobodysLockCase{"RootOwnedDeadHolderAnotherUserStarts", TNobodysLock::RootOwnedDead,
                                       true, true},
                      TNobodysLockCase{"RootOwnedMode0600HolderAnotherUserStarts",
                                       TNobodysLock::RootUnreadable, true, true},
                      TNobodysLockCase{"Mode0444", TNobodysLock::ReadOnlyDead, false, true},
                      TNobodysLockCase{"DanglingLink", TNobodysLock::DanglingLink, false, false},
                      TNobodysLockCase{"LinkToAnEmptyFile", TNobodysLock::LinkToEmptyFile, false, false},
                      TNobodysLockCase{"EmptyFolder", TNobodysLock::EmptyFolder, false, false},
                      TNobodysLockCase{"Fifo", TNobodysLock::Fifo, false, false}),
    [](const ::testing::TestParamInfo<TNobodysLockCase>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace sylvenet
