#include "app/SingleInstance.h"

#include "app/Platform.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSysInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

namespace sylvenet {

namespace {

using TClock = std::chrono::steady_clock;

constexpr char Magic[4] = {'S', 'Y', 'L', '1'};
constexpr qint64 HeaderSize = 8; // the magic and the length
constexpr char Ack = 'K';
constexpr const char* LockName = "sylvenet.lock";

QString FromBytes(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string ToBytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Whether Qt names the file of these bytes: it takes names as text, and a
// name that is no UTF-8 (a folder named in Latin-1) comes back altered.
bool QtCanName(const std::string& path) {
    return ToBytes(FromBytes(path)) == path;
}

// A folder that only this user can enter, made when missing: a folder of this
// user's, not a link, with no access for others (a folder someone else made
// first, or a link planted there, is not used).
bool PrivateFolderOfOurs(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Where a socket goes whose path in the settings folder does not fit or
// cannot be named: the user's runtime folder, else a private folder of our
// own in the temporary folder (Qt's runtime folder may be unusable: no
// XDG_RUNTIME_DIR, and its fallback made by someone else). The first that
// holds the whole name, tried in the same order by every start.
std::string SocketFolderFor(const std::string& fileName) {
    std::vector<std::string> candidates;
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) candidates.push_back(ToBytes(runtime));
    std::vector<std::string> temps{ToBytes(QDir::tempPath())};
    if (temps.front() != "/tmp") temps.emplace_back("/tmp");
    const std::string own = "sylvenet-" + std::to_string(::geteuid());
    for (const std::string& temp : temps)
        for (int i = 0; i < 4; ++i)
            candidates.push_back(temp + "/" + own + (i == 0 ? "" : "-" + std::to_string(i)));
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string& folder = candidates[i];
        if (folder.empty() || folder.front() != '/') continue;
        if (folder.size() + 1 + fileName.size() > TSingleInstance::MaxSocketPath) continue;
        if (!QtCanName(folder)) continue;
        // The runtime folder Qt gives is checked by Qt; ours are checked here.
        if (i > 0 || runtime.isEmpty()) {
            if (!PrivateFolderOfOurs(folder)) continue;
        }
        return folder + "/" + fileName;
    }
    return {};
}

// Milliseconds left until deadline, for Qt's waits: at least 1 while any is
// left, 0 when none is.
int Remaining(TClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    if (left <= 0) return 0;
    return static_cast<int>(std::min<long long>(left, 1000 * 1000));
}

// The file a second start hands over: absolute, since the running copy has
// a working folder of its own. "" (front only) when there is none, or when
// it cannot name a file: a start with it would not open anything either.
std::string HandedPath(const std::string& file) {
    if (file.empty()) return {};
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(file, ec);
    if (ec) return {};
    std::string path = p.string();
    if (path.size() > MaxHandedPath || path.find('\0') != std::string::npos) return {};
    return path;
}

enum class TFlock { Taken, Busy, Unknown };

// Takes flock on the lock file that fd (open for reading) is. A file system
// that locks only a file open for writing (NFS) is asked again through a
// handle for writing, put into *writing for the caller to close (which frees
// the lock). Unknown: the file system cannot tell.
TFlock TakeFlock(int folder, int fd, int* writing) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return TFlock::Taken;
    if (errno == EWOULDBLOCK) return TFlock::Busy;
    const int rw = ::openat(folder, LockName, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (rw < 0) return TFlock::Unknown;
    struct stat read {};
    struct stat written {};
    if (::fstat(fd, &read) != 0 || ::fstat(rw, &written) != 0 || read.st_dev != written.st_dev ||
        read.st_ino != written.st_ino) {
        ::close(rw);
        return TFlock::Unknown;
    }
    *writing = rw;
    if (::flock(rw, LOCK_EX | LOCK_NB) == 0) return TFlock::Taken;
    return errno == EWOULDBLOCK ? TFlock::Busy : TFlock::Unknown;
}

QByteArray Frame(const std::string& path) {
    QByteArray frame(Magic, sizeof Magic);
    const quint32 length = qToBigEndian(static_cast<quint32>(path.size()));
    frame.append(reinterpret_cast<const char*>(&length), sizeof length);
    frame.append(path.data(), static_cast<qsizetype>(path.size()));
    return frame;
}

// A request is one absolute path without NUL bytes, or none.
bool ValidPath(const QByteArray& path) {
    if (path.isEmpty()) return true;
    return path.startsWith('/') && !path.contains('\0');
}

} // namespace

TSingleInstance::TSingleInstance(std::string folder, TSingleInstanceTimings timings)
    : FFolder(std::move(folder)), FTimings(timings), FContext(std::make_unique<QObject>()) {}

TSingleInstance::~TSingleInstance() {
    // The server (and its socket file) goes first, then the lock.
    FServer.reset();
    FreeLock();
    if (FFolderHandle >= 0) ::close(FFolderHandle);
}

std::string TSingleInstance::LockFileName(const std::string& folder) {
    return (std::filesystem::path(folder) / LockName).string();
}

std::string TSingleInstance::SocketName(const std::string& folder) {
    // Both sides must name the same socket however the folder was written;
    // the folder's bytes as they are (Qt's names would alter a non-UTF-8 one).
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(folder, ec);
    if (ec) canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
    const std::string folderBytes = canonical.string();
    const std::string inFolder = (canonical / "sylvenet.socket").string();
    if (inFolder.size() <= MaxSocketPath && QtCanName(inFolder)) return inFolder;
    // A deep home: a name that tells the settings folders apart.
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(folderBytes), QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    return SocketFolderFor("sylvenet-" + hash.toStdString() + ".socket");
}

TInstanceRole TSingleInstance::Start(const std::string& file) {
    FPath = HandedPath(file);
    // A settings folder that cannot be created, or a lock file that cannot be
    // written in it (a read-only home), leaves nothing to protect: this copy
    // cannot write settings.ini or the default sites folder either. It starts
    // as the only one.
    try {
        CreatePrivateFolder(FFolder);
    } catch (const std::exception&) {
        return TInstanceRole::Unprotected;
    }
    // Every step on the lock's name goes through the folder's handle: the
    // folder's name may be one Qt cannot hold (no UTF-8), and the name is
    // looked up in the same folder each time.
    FFolderHandle = ::open(FFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFolderHandle < 0) return TInstanceRole::Unprotected;
    return Run();
}

TSingleInstance::TMade TSingleInstance::MakeLock(std::chrono::milliseconds stall) {
    const int fd =
        ::openat(FFolderHandle, LockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST ? TMade::Exists : TMade::ReadOnly;
    if (stall.count() > 0) std::this_thread::sleep_for(stall);
    // A look at the file by another start holds flock for a moment; a remover
    // holds it until the file is gone, which the check below then sees.
    bool busy = false;
    for (int i = 0; i < 200; ++i) {
        busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (!busy) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (busy) {
        ::close(fd);
        return TMade::Lost;
    }
    // (Where the file system has no flock, it goes on without, as Qt does.)
    // A start that stalled after making its file may find it taken over and
    // another in its place: that start holds the lock, this one is second.
    struct stat own {};
    struct stat named {};
    if (::fstat(fd, &own) != 0 || ::fstatat(FFolderHandle, LockName, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        own.st_dev != named.st_dev || own.st_ino != named.st_ino) {
        ::close(fd);
        return TMade::Lost;
    }
    // What Qt's lock file holds, so that an older copy and another computer
    // read it as before: pid, program, computer, the computer's id, the
    // boot's id, each line ended.
    QByteArray program;
    if (QCoreApplication::instance() != nullptr)
        program = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
    const QByteArray content = QByteArray::number(static_cast<qint64>(::getpid())) + '\n' + program + '\n' +
                               QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() +
                               '\n' + QSysInfo::bootUniqueId() + '\n';
    qsizetype written = 0;
    while (written < content.size()) {
        const ssize_t n =
            ::write(fd, content.constData() + written, static_cast<size_t>(content.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A full disk: no lock to be had. The name is still this file's
            // (it is held and was checked).
            ::unlinkat(FFolderHandle, LockName, 0);
            ::close(fd);
            return TMade::ReadOnly;
        }
        written += n;
    }
    if (FLockHandle >= 0) ::close(FLockHandle);
    FLockHandle = fd;
    FLockDevice = own.st_dev;
    FLockInode = own.st_ino;
    return TMade::Made;
}

TInstanceRole TSingleInstance::StartAnyway() {
    if (FFolderHandle < 0) return Run();
    if (FBlocked) {
        // The user starts without the lock.
        FBlocked = false;
        return TInstanceRole::Unprotected;
    }
    if (!FForeign) return Run();
    const TLockSight foreign = *FForeign;
    FForeign.reset();
    // The user was told that the other computer's copy may still run: its
    // lock goes even while that computer holds it.
    switch (RemoveLock(foreign, true)) {
    case TRemoval::ReadOnly:
        return TInstanceRole::Unprotected;
    case TRemoval::Stuck:
        FBlocked = true;
        return TInstanceRole::Blocked;
    case TRemoval::Removed:
    case TRemoval::Changed:
        break;
    }
    return Run();
}

TInstanceRole TSingleInstance::Run() {
    const TClock::time_point deadline = TClock::now() + FTimings.Patience;
    // An empty or damaged lock file as first seen unchanged, and since when.
    std::optional<std::pair<TLockSight, TClock::time_point>> unheld;
    for (;;) {
        const TMade made = MakeLock(FTimings.StallAfterCreate);
        if (made == TMade::Made) {
            Listen();
            WatchLock();
            return TInstanceRole::First;
        }
        if (made == TMade::ReadOnly) return TInstanceRole::Unprotected;
        // Another copy holds the lock (or took it while this start stalled).
        // Without a server it is still starting or already ending (it frees
        // the lock once its settings are written): try again, lock first.
        const THandOver result = HandOver(FPath, deadline);
        if (result == THandOver::Taken) return TInstanceRole::HandedOver;
        // A copy that got the request and keeps silent is not asked again: if
        // it wakes up, it takes the file once.
        if (result == THandOver::Silent) return TInstanceRole::NotAnswering;
        if (result == THandOver::NoServer) {
            // Nobody answers: is the lock anybody's?
            TLockSight sight = LookAtLock();
            std::optional<TLockSight> unwanted; // nobody's: to be removed
            switch (sight.Kind) {
            case TLockSight::Foreign:
                FLockHost = sight.Host;
                FForeign = std::make_unique<TLockSight>(std::move(sight));
                return TInstanceRole::ForeignLock;
            case TLockSight::NotAFile:
            case TLockSight::Unheld:
                // Nobody holds it, and it is complete (or no lock of a
                // living copy at all): its pid, owner and mode tell nothing.
                unheld.reset();
                unwanted = std::move(sight);
                break;
            case TLockSight::Empty:
            case TLockSight::Damaged:
                // A starting copy creates the lock file, takes flock on it,
                // and then writes its content, system calls apart: a lock
                // file being made can look empty or cut off and not yet be
                // held. So one is taken over only when (1) it stayed exactly
                // as it was (same file, same bytes) for the settling time
                // while nobody answered, and (2) nobody holds flock on it
                // (RemoveLock), which every living holder on this computer
                // does from then on. A maker stalled for longer finds its
                // file gone and is a second start (MakeLock).
                if (!unheld || !unheld->first.Same(sight)) {
                    unheld.emplace(std::move(sight), TClock::now());
                } else if (TClock::now() - unheld->second >= FTimings.Settle) {
                    unwanted = std::move(unheld->first);
                    unheld.reset();
                }
                break;
            case TLockSight::Gone:
                unheld.reset();
                // Nothing there any more: the lock is made again at once.
                // (Something that changed while it was looked at waits.)
                if (sight.Inode == 0 && Remaining(deadline) > 0) continue;
                break;
            case TLockSight::Held:
                unheld.reset();
                break;
            }
            std::optional<TRemoval> removal;
            if (unwanted) {
                if (FTimings.StallBeforeRemoval.count() > 0)
                    std::this_thread::sleep_for(FTimings.StallBeforeRemoval);
                removal = RemoveLock(*unwanted, false);
            }
            if (removal == TRemoval::Removed) continue; // the lock at once
            // A folder that cannot be written: nothing to protect (see Start).
            if (removal == TRemoval::ReadOnly) return TInstanceRole::Unprotected;
            if (removal == TRemoval::Stuck) {
                FBlocked = true;
                return TInstanceRole::Blocked;
            }
        }
        if (Remaining(deadline) == 0) return TInstanceRole::NotAnswering;
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
            FTimings.RetryPause, std::chrono::milliseconds(Remaining(deadline))));
    }
}

TSingleInstance::TLockSight TSingleInstance::LookAtLock() const {
    TLockSight sight;
    struct stat named {};
    if (::fstatat(FFolderHandle, LockName, &named, AT_SYMLINK_NOFOLLOW) != 0) return sight;
    sight.Device = named.st_dev;
    sight.Inode = named.st_ino;
    if (!S_ISREG(named.st_mode)) {
        sight.Kind = TLockSight::NotAFile;
        return sight;
    }
    // Read-only and without waiting: a FIFO put there in between never
    // blocks the start (O_NOFOLLOW: nor does a link).
    const int fd = ::openat(FFolderHandle, LockName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // One this user may not read: nobody can be seen holding it; it is
        // taken over as a damaged one, once it stayed as it is.
        if (errno == EACCES) sight.Kind = TLockSight::Damaged;
        return sight;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != named.st_dev || st.st_ino != named.st_ino ||
        !S_ISREG(st.st_mode)) {
        ::close(fd);
        return sight; // changed while looking: looked at again
    }
    // Every living holder on this computer holds flock on its file.
    int writing = -1;
    const TFlock flock = TakeFlock(FFolderHandle, fd, &writing);
    const bool held = flock == TFlock::Busy;
    char buffer[4096];
    ssize_t n = 0;
    while (sight.Content.size() < 16384 && (n = ::read(fd, buffer, sizeof buffer)) > 0)
        sight.Content.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    if (writing >= 0) ::close(writing);
    if (sight.Content.empty()) {
        sight.Kind = held ? TLockSight::Held : TLockSight::Empty;
        return sight;
    }
    // As Qt writes it: pid, program, computer, the computer's id, the boot's
    // id, each line ended.
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t nl; lines.size() < 5 && (nl = sight.Content.find('\n', from)) != std::string::npos;
         from = nl + 1)
        lines.push_back(sight.Content.substr(from, nl - from));
    const bool pidOk =
        !lines.empty() && !lines[0].empty() && lines[0].size() <= 18 &&
        std::all_of(lines[0].begin(), lines[0].end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        std::stoll(lines[0]) > 0;
    if (!pidOk || lines.size() < 3) {
        sight.Kind = held ? TLockSight::Held : TLockSight::Damaged;
        return sight;
    }
    // The same computer by its id where both are known (two computers may
    // bear one name), else by its name.
    sight.Host = lines[2];
    bool sameHost = sight.Host.empty() || sight.Host == QSysInfo::machineHostName().toStdString();
    const QByteArray ourId = QSysInfo::machineUniqueId();
    if (lines.size() >= 4 && !lines[3].empty() && !ourId.isEmpty())
        sameHost = lines[3] == ourId.toStdString();
    if (sight.Host.empty() && lines.size() >= 4) sight.Host = lines[3];
    if (!sameHost) {
        sight.Kind = TLockSight::Foreign;
    } else if (flock == TFlock::Unknown) {
        // Without flock, only its pid is left to tell.
        const long long pid = std::stoll(lines[0]);
        const bool alive = pid <= INT_MAX && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
        sight.Kind = alive ? TLockSight::Held : TLockSight::Unheld;
    } else {
        sight.Kind = held ? TLockSight::Held : TLockSight::Unheld;
    }
    return sight;
}

TSingleInstance::TRemoval TSingleInstance::RemoveLock(const TLockSight& seen, bool evenIfHeld) const {
    // Two starts must not both remove: the later would remove the lock the
    // first has just made. One remover at a time holds flock on the folder,
    // and removes only what it looked at: a file it holds flock on itself
    // (no living copy holds it then, and nobody else removes it meanwhile),
    // still at the lock's name. A maker's new file is never removed: it has
    // another inode.
    const bool guarded = ::flock(FFolderHandle, LOCK_EX | LOCK_NB) == 0;
    if (!guarded && errno == EWOULDBLOCK) return TRemoval::Changed;
    struct TUnguard {
        int Fd;
        bool On;
        ~TUnguard() {
            if (On) ::flock(Fd, LOCK_UN);
        }
    } unguard{FFolderHandle, guarded};
    const auto sameFile = [&seen](const struct stat& st) {
        return st.st_dev == seen.Device && st.st_ino == seen.Inode;
    };
    struct stat named {};
    if (::fstatat(FFolderHandle, LockName, &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(named))
        return TRemoval::Changed;
    int flags = 0;
    int fd = -1;
    if (S_ISREG(named.st_mode)) {
        fd = ::openat(FFolderHandle, LockName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0 && errno != EACCES) return TRemoval::Changed;
    } else if (S_ISDIR(named.st_mode)) {
        flags = AT_REMOVEDIR; // an empty one; never what is in it
    }
    // A link, a FIFO and the like are removed by their name alone, never
    // followed or opened.
    int writing = -1;
    const auto done = [&fd, &writing](TRemoval r) {
        if (fd >= 0) ::close(fd);
        if (writing >= 0) ::close(writing);
        return r;
    };
    if (fd >= 0) {
        if (TakeFlock(FFolderHandle, fd, &writing) == TFlock::Busy && !evenIfHeld)
            return done(TRemoval::Changed);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !sameFile(st)) return done(TRemoval::Changed);
        if (::fstatat(FFolderHandle, LockName, &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(named))
            return done(TRemoval::Changed);
        std::string content;
        char buffer[4096];
        ssize_t n = 0;
        while (content.size() < 16384 && (n = ::read(fd, buffer, sizeof buffer)) > 0)
            content.append(buffer, static_cast<std::size_t>(n));
        if (content != seen.Content) return done(TRemoval::Changed);
    }
    if (::unlinkat(FFolderHandle, LockName, flags) == 0) return done(TRemoval::Removed);
    if (errno == ENOENT) return done(TRemoval::Changed);
    if (errno == EACCES || errno == EROFS) return done(TRemoval::ReadOnly);
    return done(TRemoval::Stuck);
}

void TSingleInstance::WatchLock() {
    // Without an event loop (a start on a thread of its own) nothing runs it.
    if (QAbstractEventDispatcher::instance() == nullptr) return;
    FLockWatch = std::make_unique<QTimer>();
    QObject::connect(FLockWatch.get(), &QTimer::timeout, FLockWatch.get(), [this] { CheckLock(); });
    FLockWatch->start(FTimings.LockCheck);
}

void TSingleInstance::CheckLock() {
    if (FLockHandle < 0) return;
    struct stat named {};
    if (::fstatat(FFolderHandle, LockName, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == FLockDevice &&
        named.st_ino == FLockInode)
        return;
    // Gone or replaced while this copy runs: without its lock a next start
    // would open a second window. What nobody holds is made room for; a
    // lock held by another (the user started there over this one) is left.
    const TLockSight sight = LookAtLock();
    switch (sight.Kind) {
    case TLockSight::NotAFile:
    case TLockSight::Unheld:
    case TLockSight::Empty:
    case TLockSight::Damaged:
        if (RemoveLock(sight, false) != TRemoval::Removed) return;
        break;
    case TLockSight::Gone:
        break;
    case TLockSight::Held:
    case TLockSight::Foreign:
        return;
    }
    MakeLock(std::chrono::milliseconds(0));
}

void TSingleInstance::FreeLock() {
    FLockWatch.reset();
    if (FLockHandle < 0) return;
    // Only the file this copy holds: one that took its place is another's.
    struct stat named {};
    if (::fstatat(FFolderHandle, LockName, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == FLockDevice &&
        named.st_ino == FLockInode)
        ::unlinkat(FFolderHandle, LockName, 0);
    ::close(FLockHandle);
    FLockHandle = -1;
}

TSingleInstance::THandOver TSingleInstance::HandOver(const std::string& path, TClock::time_point deadline) {
    QLocalSocket socket;
    socket.connectToServer(FromBytes(SocketName(FFolder)));
    if (!socket.waitForConnected(std::max(1, Remaining(deadline)))) return THandOver::NoServer;
    socket.write(Frame(path));
    socket.flush();
    while (socket.bytesAvailable() < 1) {
        if (socket.state() != QLocalSocket::ConnectedState) return THandOver::Dropped;
        const int left = Remaining(deadline);
        if (left == 0) return THandOver::Silent;
        if (!socket.waitForReadyRead(left) && socket.state() != QLocalSocket::ConnectedState &&
            socket.bytesAvailable() < 1)
            return THandOver::Dropped;
    }
    char answer = 0;
    socket.getChar(&answer);
    return answer == Ack ? THandOver::Taken : THandOver::Dropped;
}

void TSingleInstance::Listen() {
    const QString name = FromBytes(SocketName(FFolder));
    // The lock is this copy's: a socket file there is a crashed copy's.
    QLocalServer::removeServer(name);
    auto server = std::make_unique<QLocalServer>();
    // Only this user may connect (on top of the private folder).
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        // The lock still keeps a second writer out; a second start reports
        // that this copy does not answer.
        qWarning("Sylvenet: keine Annahme von Dateien an %s: %s", qPrintable(name),
                 qPrintable(server->errorString()));
        return;
    }
    QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [this] { Accept(); });
    FServer = std::move(server);
}

bool TSingleInstance::Listening() const {
    return FServer != nullptr && FServer->isListening();
}

void TSingleInstance::StopListening() {
    if (FServer) FServer->close();
    FServer.reset();
}

void TSingleInstance::Accept() {
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        // The socket is the server's child: it goes with the server at the latest.
        socket->setReadBufferSize(HeaderSize + static_cast<qint64>(MaxHandedPath) + 1);
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { Read(socket); });
        // A peer that connects and sends nothing is not kept.
        auto* limit = new QTimer(socket);
        limit->setSingleShot(true);
        QObject::connect(limit, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        limit->start(FTimings.PeerLimit);
    }
}

void TSingleInstance::Read(QLocalSocket* socket) {
    // After the one request, or after a refusal, the peer is heard no more.
    const auto done = [socket] { QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr); };
    const auto drop = [socket, done] {
        done();
        socket->abort();
        socket->deleteLater();
    };
    const qint64 available = socket->bytesAvailable();
    const QByteArray head = socket->peek(HeaderSize);
    const qsizetype magicSeen = std::min<qsizetype>(head.size(), sizeof Magic);
    if (head.left(magicSeen) != QByteArray(Magic, magicSeen)) return drop();
    if (head.size() < HeaderSize) return;
    quint32 length = 0;
    std::memcpy(&length, head.constData() + sizeof Magic, sizeof length);
    length = qFromBigEndian(length);
    if (length > MaxHandedPath) return drop();
    const qint64 total = HeaderSize + static_cast<qint64>(length);
    if (available < total) return;
    if (available > total) return drop(); // one request per connection
    const QByteArray path = socket->read(total).mid(HeaderSize);
    if (!ValidPath(path)) return drop();

    done();
    // Answered and handed on from the event loop, not from inside this
    // callback: a receiver that shows a box runs an event loop of its own.
    QMetaObject::invokeMethod(
        FContext.get(),
        [this, socket = QPointer<QLocalSocket>(socket), p = path.toStdString()] { Answer(socket, p); },
        Qt::QueuedConnection);
}

void TSingleInstance::Answer(QLocalSocket* socket, const std::string& path) {
    // Gone with the server: this copy stopped listening (its window is
    // closing) and its peers were dropped unanswered.
    if (socket == nullptr) return;
    // A file taken now would be lost with the window: unanswered, the second
    // start waits for the lock and opens it itself.
    if (!Listening()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Taken only when the answer reaches the peer: a second start that gave
    // up waiting has told its user so, and its file is not opened behind
    // its back.
    socket->write(&Ack, 1);
    if (!socket->flush() || socket->state() != QLocalSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->disconnectFromServer();
    // In the same step, so that nothing (a close of the window) comes
    // between the answer and the window taking the file. The receiver may
    // stop listening, which deletes the socket: it is not touched after.
    Deliver(path);
}

void TSingleInstance::Deliver(const std::string& path) {
    if (!FReceiver) {
        FWaiting.push_back(path);
        return;
    }
    try {
        FReceiver(path);
    } catch (...) {
        // nothing crosses the event loop
    }
}

void TSingleInstance::SetReceiver(std::function<void(const std::string&)> receiver) {
    FReceiver = std::move(receiver);
    if (!FServer) return; // nothing can have come
    while (!FWaiting.empty()) {
        QMetaObject::invokeMethod(
            FContext.get(), [this, p = std::move(FWaiting.front())] { Deliver(p); }, Qt::QueuedConnection);
        FWaiting.pop_front();
    }
}

} // namespace sylvenet
