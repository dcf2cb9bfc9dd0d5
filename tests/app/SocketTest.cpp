// Where the running copy's socket lies and how a request reaches its receiver
// (app/SingleInstance.h): a folder whose socket path the toolkit cannot bind
// is passed over, every spelling of one settings folder names one socket, and
// the file is given to the receiver in the very step that answers its sender.
#include "AppTestSupport.h"
#include "InstanceTestSupport.h"

#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QtEndian>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

namespace sylvenet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Frame;
using test::TEnvironment;

const TSingleInstanceTimings Short{1500ms, 20ms, 5000ms};

TInstanceRole SecondStart(const std::string& folder, const std::string& file) {
    return test::SecondStart(folder, file, Short);
}

// The first copy of folder listens, and a start of the other spelling hands
// its file to it.
void ExpectOneCopy(const std::string& first, const std::string& second) {
    TSingleInstance running(first, Short);
    ASSERT_EQ(running.Start(""), TInstanceRole::First);
    std::vector<std::string> received;
    running.SetReceiver([&](const std::string& path) { received.push_back(path); });
    EXPECT_EQ(SecondStart(second, "/a.cfg"), TInstanceRole::HandedOver);
    EXPECT_TRUE(WaitFor([&] { return received.size() == 1; }));
    EXPECT_EQ(received, std::vector<std::string>{"/a.cfg"});
}

// A folder of exactly length bytes below base, made.
std::string MakeFolderOfLength(const std::string& base, const std::string& stem, std::size_t length) {
    const std::size_t head = base.size() + 1 + stem.size();
    if (length <= head) throw std::runtime_error("the test's temporary folder is too deep");
    const std::string folder = base + "/" + stem + std::string(length - head, 'p');
    fs::create_directories(folder);
    return folder;
}

// ------------------------------------------------------------ where the socket goes

// A deep settings folder's socket goes to the runtime folder, else to a
// private folder of ours in the temporary folder, else to a numbered one, else
// to /tmp: each only where the whole socket path fits what the toolkit binds.
// The cases put the socket path one byte past the limit, and exactly at it.
TEST(SocketPlace, AFolderWhoseSocketPathDoesNotFitIsPassedOver) {
    TTempHome home;
    const std::string base = fs::canonical(home.Path()).string();
    const auto deepFolder = [&](int i) {
        return base + "/" + std::string(60, 'x') + "/" + std::string(60, 'y') + std::to_string(i) +
               "/SylvenetConfig";
    };
    // The name of the socket file in whichever folder it goes: the same
    // length for every settings folder.
    const std::size_t fileName =
        fs::path(TSingleInstance::SocketName(deepFolder(0))).filename().string().size();
    ASSERT_GT(fileName, 0u);
    // The longest folder that holds the socket file.
    const std::size_t fit = TSingleInstance::MaxSocketPath - 1 - fileName;
    const std::string own = "sylvenet-" + std::to_string(::geteuid());
    struct passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);

    enum class TWhere { Runtime, Own, OwnFirstNumbered, Tmp };
    struct TCase {
        const char* Name;
        std::size_t RuntimeLength; // 0: no runtime folder
        std::size_t TempLength;    // 0: a short temporary folder
        bool OwnTaken;             // our first folder in the temporary folder is someone else's
        TWhere Where;
    };
    const std::vector<TCase> cases = {
        {"the runtime folder one byte too long", fit + 1, 0, false, TWhere::Own},
        {"the runtime folder just long enough", fit, 0, false, TWhere::Runtime},
        {"our temporary folder one byte too long", 0, fit + 1 - 1 - own.size(), false, TWhere::Tmp},
        {"our temporary folder just long enough", 0, fit - 1 - own.size(), false, TWhere::Own},
        {"the numbered one one byte too long", 0, fit + 1 - 1 - own.size() - 2, true, TWhere::Tmp},
        {"the numbered one just long enough", 0, fit - 1 - own.size() - 2, true, TWhere::OwnFirstNumbered},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(c.Name);
        TEnvironment env;
        const std::string stem = std::to_string(i);
        const std::string temp = c.TempLength == 0 ? MakeFolderOfLength(base, "t" + stem, base.size() + 8)
                                                   : MakeFolderOfLength(base, "t" + stem, c.TempLength);
        env.Set("TMPDIR", temp);
        std::string runtime;
        if (c.RuntimeLength != 0) {
            runtime = MakeFolderOfLength(base, "r" + stem, c.RuntimeLength);
            fs::permissions(runtime, fs::perms::owner_all);
            env.Set("XDG_RUNTIME_DIR", runtime);
            ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString(),
                      runtime);
        } else {
            // Qt's own fallback made by someone else: Qt has no runtime folder.
            env.Set("XDG_RUNTIME_DIR", std::nullopt);
            const std::string fallback = temp + "/runtime-" + pw->pw_name;
            ASSERT_EQ(::mkdir(fallback.c_str(), 0700), 0);
            ASSERT_EQ(::chown(fallback.c_str(), 65534, 65534), 0);
            ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), QString());
        }
        if (c.OwnTaken) {
            ASSERT_EQ(::mkdir((temp + "/" + own).c_str(), 0700), 0);
            ASSERT_EQ(::chown((temp + "/" + own).c_str(), 65534, 65534), 0);
        }

        const std::string folder = deepFolder(static_cast<int>(i) + 1);
        const std::string name = TSingleInstance::SocketName(folder);
        EXPECT_LE(name.size(), TSingleInstance::MaxSocketPath) << name;
        const fs::path parent = fs::path(name).parent_path();
        switch (c.Where) {
        case TWhere::Runtime:
            EXPECT_EQ(parent.string(), runtime);
            break;
        case TWhere::Own:
            EXPECT_EQ(parent.string(), temp + "/" + own);
            break;
        case TWhere::OwnFirstNumbered:
            EXPECT_EQ(parent.string(), temp + "/" + own + "-1");
            break;
        case TWhere::Tmp:
            EXPECT_EQ(parent.parent_path().string(), "/tmp") << name;
            EXPECT_EQ(parent.filename().string().rfind(own, 0), 0u) << name;
            break;
        }
        if (c.Where != TWhere::Runtime) {
            struct stat st {};
            ASSERT_EQ(::lstat(parent.c_str(), &st), 0) << name;
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_uid, ::geteuid());
            EXPECT_EQ(st.st_mode & 077, 0u);
        }

        TSingleInstance first(folder, Short);
        ASSERT_EQ(first.Start(""), TInstanceRole::First);
        EXPECT_TRUE(first.Listening());
        EXPECT_TRUE(fs::is_socket(name)) << name;
        std::vector<std::string> received;
        first.SetReceiver([&](const std::string& path) { received.push_back(path); });
        EXPECT_EQ(SecondStart(folder, "/a.cfg"), TInstanceRole::HandedOver);
        EXPECT_TRUE(WaitFor([&] { return received.size() == 1; }));
    }
}

// A settings folder written another way (through a link, with doubled
// slashes, steps back, relative) is the same folder: a start of one
// spelling hands its file to the copy that runs with another. The folders
// are deep, so that their socket lies elsewhere under a name derived from the
// folder; and a short folder spelled long.
TEST(SocketPlace, EverySpellingOfOneFolderNamesOneSocket) {
    TTempHome home;
    const std::string base = fs::canonical(home.Path()).string();
    const std::string upper = base + "/" + std::string(60, 'x');
    const std::string deep = upper + "/" + std::string(60, 'y') + "/SylvenetConfig";
    const std::string shallow = base + "/SylvenetConfig";
    fs::create_directories(deep);
    fs::create_directories(shallow);
    fs::create_directory_symlink(deep, base + "/kurz");
    fs::create_directory_symlink(upper, base + "/oben");
    ASSERT_GT((deep + "/sylvenet.socket").size(), TSingleInstance::MaxSocketPath);
    std::string longWay = base;
    while (longWay.size() + std::string("/SylvenetConfig/sylvenet.socket").size() <=
           TSingleInstance::MaxSocketPath)
        longWay += "/.";
    longWay += "/SylvenetConfig";

    struct TCase {
        const char* Name;
        std::string Folder, Spelling;
    };
    const std::vector<TCase> cases = {
        {"a link to the folder", deep, base + "/kurz"},
        {"a link to a folder above", deep, base + "/oben/" + std::string(60, 'y') + "/SylvenetConfig"},
        {"doubled slashes", deep,
         base + "//" + std::string(60, 'x') + "//" + std::string(60, 'y') + "/SylvenetConfig"},
        {"a step back", deep,
         upper + "/./" + std::string(60, 'y') + "/../" + std::string(60, 'y') + "/SylvenetConfig"},
        {"a slash at the end", deep, deep + "/"},
        {"relative", deep, fs::relative(deep, fs::current_path()).string()},
        {"a short folder spelled long", shallow, longWay},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + ": " + c.Spelling);
        ASSERT_TRUE(fs::equivalent(c.Folder, c.Spelling));
        EXPECT_EQ(TSingleInstance::SocketName(c.Spelling), TSingleInstance::SocketName(c.Folder));
        {
            SCOPED_TRACE("running with the folder's own name");
            ExpectOneCopy(c.Folder, c.Spelling);
        }
        {
            SCOPED_TRACE("running with the other spelling");
            ExpectOneCopy(c.Spelling, c.Folder);
        }
    }
}

// ------------------------------------------------------------ answer and receiver

// Every event this thread's event loop hands out passes here. Once the answer
// has reached the sender and before the receiver has the file, no step of the
// event loop may run: a close of the window delivered between would find a
// file taken that no window takes any more (and the file, shown to the
// window, would undo the quit the close began). What a step sends on its own
// way (a child removed) is part of that step.
class TBetweenAnswerAndReceiver : public QObject {
  public:
    TBetweenAnswerAndReceiver(int peer, const std::vector<std::string>& received)
        : FPeer(peer), FReceived(received) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TBetweenAnswerAndReceiver() override { QCoreApplication::instance()->removeEventFilter(this); }
    std::vector<int> Steps; // the types of the events that came between

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        char answer = 0;
        if (FDepth == 0 && FReceived.empty() && ::recv(FPeer, &answer, 1, MSG_PEEK | MSG_DONTWAIT) == 1)
            Steps.push_back(static_cast<int>(event->type()));
        // The events that run code of their own: a queued call, a timer, a
        // socket's notification.
        switch (event->type()) {
        case QEvent::MetaCall:
        case QEvent::Timer:
        case QEvent::SockAct:
        case QEvent::SockClose:
            break;
        default:
            return false;
        }
        // Delivered here, so that what it sends is known to be inside it.
        ++FDepth;
        watched->event(event);
        --FDepth;
        return true;
    }

  private:
    int FPeer;
    const std::vector<std::string>& FReceived;
    int FDepth = 0;
};

TEST(SocketAnswer, TheReceiverHasTheFileInTheStepThatAnswers) {
    TTempHome home;
    const std::string folder = home.ConfigDir();
    TSingleInstance first(folder, Short);
    ASSERT_EQ(first.Start(""), TInstanceRole::First);
    std::vector<std::string> received;
    bool answeredFirst = false;
    const std::string name = TSingleInstance::SocketName(folder);
    // A sender of the system's own, which no event of this thread serves.
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peer, 0);
    struct TClose {
        int Fd;
        ~TClose() { ::close(Fd); }
    } closePeer{peer};
    first.SetReceiver([&](const std::string& path) {
        char answer = 0;
        answeredFirst = ::recv(peer, &answer, 1, MSG_PEEK | MSG_DONTWAIT) == 1 && answer == 'K';
        received.push_back(path);
    });
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(name.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.c_str(), name.size());
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    TBetweenAnswerAndReceiver watch(peer, received);
    const QByteArray frame = Frame("/a.cfg");
    ASSERT_EQ(::send(peer, frame.constData(), static_cast<size_t>(frame.size()), MSG_NOSIGNAL), frame.size());
    ASSERT_TRUE(WaitFor([&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<std::string>{"/a.cfg"});
    // Answered first, then taken, with no event between.
    EXPECT_TRUE(answeredFirst);
    EXPECT_EQ(watch.Steps, std::vector<int>{});
    char answer = 0;
    EXPECT_EQ(::recv(peer, &answer, 1, 0), 1);
    EXPECT_EQ(answer, 'K');
}

} // namespace
} // namespace sylvenet
