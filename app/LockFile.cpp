#include "app/LockFile.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <thread>
#include <vector>

namespace sylvenet {

namespace {

constexpr const char* LockName = "sylvenet.lock";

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

// The head of an open lock file: no lock is longer.
std::string ReadHead(int fd) {
    std::string content;
    char buffer[4096];
    ssize_t n = 0;
    while (content.size() < 16384 && (n = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<std::size_t>(n));
    return content;
}

} // namespace

TLockFile::TLockFile() = default;

TLockFile::~TLockFile() {
    Free();
    if (FFolder >= 0) ::close(FFolder);
}

std::string TLockFile::FileName(const std::string& folder) {
    return (std::filesystem::path(folder) / LockName).string();
}

bool TLockFile::Open(const std::string& folder) {
    if (FFolder >= 0) ::close(FFolder);
    FFolder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return FFolder >= 0;
}

TLockFile::TMade TLockFile::Make(std::chrono::milliseconds stall) {
    const int fd = ::openat(FFolder, LockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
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
    if (::fstat(fd, &own) != 0 || ::fstatat(FFolder, LockName, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        own.st_dev != named.st_dev || own.st_ino != named.st_ino) {
        ::close(fd);
        return TMade::Lost;
    }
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
            ::unlinkat(FFolder, LockName, 0);
            ::close(fd);
            return TMade::ReadOnly;
        }
        written += n;
    }
    if (FHandle >= 0) ::close(FHandle);
    FHandle = fd;
    FDevice = own.st_dev;
    FInode = own.st_ino;
    return TMade::Made;
}

TLockFile::TSight TLockFile::Look() const {
    TSight sight;
    struct stat named {};
    if (::fstatat(FFolder, LockName, &named, AT_SYMLINK_NOFOLLOW) != 0) return sight;
    sight.Device = named.st_dev;
    sight.Inode = named.st_ino;
    if (!S_ISREG(named.st_mode)) {
        sight.Kind = TSight::NotAFile;
        return sight;
    }
    // Read-only and without waiting: a FIFO put there in between never
    // blocks the start (O_NOFOLLOW: nor does a link).
    const int fd = ::openat(FFolder, LockName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // One this user may not read: nobody can be seen holding it; it is
        // taken over as a damaged one, once it stayed as it is.
        if (errno == EACCES) sight.Kind = TSight::Damaged;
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
    const TFlock flock = TakeFlock(FFolder, fd, &writing);
    const bool held = flock == TFlock::Busy;
    sight.Content = ReadHead(fd);
    ::close(fd);
    if (writing >= 0) ::close(writing);
    if (sight.Content.empty()) {
        sight.Kind = held ? TSight::Held : TSight::Empty;
        return sight;
    }
    // As Make writes it; a file cut short is damaged.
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
        sight.Kind = held ? TSight::Held : TSight::Damaged;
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
        sight.Kind = TSight::Foreign;
    } else if (flock == TFlock::Unknown) {
        // Without flock, only its pid is left to tell.
        const long long pid = std::stoll(lines[0]);
        const bool alive = pid <= INT_MAX && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
        sight.Kind = alive ? TSight::Held : TSight::Unheld;
    } else {
        sight.Kind = held ? TSight::Held : TSight::Unheld;
    }
    return sight;
}

TLockFile::TRemoval TLockFile::Remove(const TSight& seen, bool evenIfHeld,
                                      const std::function<void()>& pause) const {
    // Two starts must not both remove: the later would remove the lock the
    // first has just made. One remover at a time holds flock on the folder,
    // and removes only what it looked at: a file it holds flock on itself
    // (no living copy holds it then, and nobody else removes it meanwhile),
    // still at the lock's name. A maker's new file is never removed: it has
    // another inode.
    const bool guarded = ::flock(FFolder, LOCK_EX | LOCK_NB) == 0;
    if (!guarded && errno == EWOULDBLOCK) return TRemoval::Changed;
    struct TUnguard {
        int Fd;
        bool On;
        ~TUnguard() {
            if (On) ::flock(Fd, LOCK_UN);
        }
    } unguard{FFolder, guarded};
    const auto sameFile = [&seen](const struct stat& st) {
        return st.st_dev == seen.Device && st.st_ino == seen.Inode;
    };
    struct stat named {};
    if (::fstatat(FFolder, LockName, &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(named))
        return TRemoval::Changed;
    int flags = 0;
    int fd = -1;
    if (S_ISREG(named.st_mode)) {
        fd = ::openat(FFolder, LockName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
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
        if (TakeFlock(FFolder, fd, &writing) == TFlock::Busy && !evenIfHeld) return done(TRemoval::Changed);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !sameFile(st)) return done(TRemoval::Changed);
        if (::fstatat(FFolder, LockName, &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(named))
            return done(TRemoval::Changed);
        if (ReadHead(fd) != seen.Content) return done(TRemoval::Changed);
    }
    if (pause) pause();
    if (::unlinkat(FFolder, LockName, flags) == 0) return done(TRemoval::Removed);
    if (errno == ENOENT) return done(TRemoval::Changed);
    if (errno == EACCES || errno == EROFS) return done(TRemoval::ReadOnly);
    return done(TRemoval::Stuck);
}

void TLockFile::Watch(std::chrono::milliseconds interval) {
    // Without an event loop (a start on a thread of its own) nothing runs it.
    if (QAbstractEventDispatcher::instance() == nullptr) return;
    FWatch = std::make_unique<QTimer>();
    QObject::connect(FWatch.get(), &QTimer::timeout, FWatch.get(), [this] { Check(); });
    FWatch->start(interval);
}

void TLockFile::Check() {
    if (FHandle < 0) return;
    struct stat named {};
    if (::fstatat(FFolder, LockName, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == FDevice &&
        named.st_ino == FInode)
        return;
    // Gone or replaced while this copy runs: without its lock a next start
    // would open a second window. What nobody holds is made room for; a
    // lock held by another (the user started there over this one) is left.
    const TSight sight = Look();
    switch (sight.Kind) {
    case TSight::NotAFile:
    case TSight::Unheld:
    case TSight::Empty:
    case TSight::Damaged:
        if (Remove(sight, false) != TRemoval::Removed) return;
        break;
    case TSight::Gone:
        break;
    case TSight::Held:
    case TSight::Foreign:
        return;
    }
    Make(std::chrono::milliseconds(0));
}

void TLockFile::Free() {
    FWatch.reset();
    if (FHandle < 0) return;
    // Only the file this copy holds: one that took its place is another's.
    struct stat named {};
    if (::fstatat(FFolder, LockName, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == FDevice &&
        named.st_ino == FInode)
        ::unlinkat(FFolder, LockName, 0);
    ::close(FHandle);
    FHandle = -1;
}

} // namespace sylvenet
