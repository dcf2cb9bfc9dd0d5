#include "app/SingleInstance.h"

#include "app/Platform.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    FLock.Free();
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
    if (!FLock.Open(FFolder)) return TInstanceRole::Unprotected;
    return Run();
}

TInstanceRole TSingleInstance::StartAnyway() {
    if (!FLock.IsOpen()) return Run();
    if (FBlocked) {
        // The user starts without the lock.
        FBlocked = false;
        return TInstanceRole::Unprotected;
    }
    if (!FForeign) return Run();
    const TLockFile::TSight foreign = *FForeign;
    FForeign.reset();
    // The user was told that the other computer's copy may still run: its
    // lock goes even while that computer holds it.
    switch (FLock.Remove(foreign, true)) {
    case TLockFile::TRemoval::ReadOnly:
        return TInstanceRole::Unprotected;
    case TLockFile::TRemoval::Stuck:
        FBlocked = true;
        return TInstanceRole::Blocked;
    case TLockFile::TRemoval::Removed:
    case TLockFile::TRemoval::Changed:
        break;
    }
    return Run();
}

TInstanceRole TSingleInstance::Run() {
    TClock::time_point deadline = TClock::now() + FTimings.Patience;
    // An empty or damaged lock file as first seen unchanged, and since when.
    std::optional<std::pair<TLockFile::TSight, TClock::time_point>> unheld;
    for (;;) {
        // The socket first: a copy that answers there takes the file, whether
        // or not a lock lies at the lock's name (it may have been removed
        // under the running copy, which makes it again only at its next
        // look). And once this start has made its lock, the socket once more
        // before it listens: a copy may have come up meanwhile, and its
        // socket is never taken from it.
        const THandOver asked = HandOver(FPath, deadline);
        if (asked == THandOver::Taken || asked == THandOver::Silent) {
            FLock.Free();
            // A copy that got the request and keeps silent is not asked
            // again: if it wakes up, it takes the file once.
            return asked == THandOver::Taken ? TInstanceRole::HandedOver : TInstanceRole::NotAnswering;
        }
        if (FLock.Holds()) {
            // Nobody answers (or a copy that is closing dropped the request
            // and let go of its socket): the lock is this copy's.
            if (asked == THandOver::NoServer || Remaining(deadline) == 0) {
                Listen();
                FLock.Watch(FTimings.LockCheck);
                return TInstanceRole::First;
            }
        } else if (asked == THandOver::NoServer) {
            const TLockFile::TMade made = FLock.Make(FTimings.StallAfterCreate);
            if (made == TLockFile::TMade::ReadOnly) return TInstanceRole::Unprotected;
            // A copy that came up while the lock was made has the patience
            // to answer; and so has one that took over the file of a start
            // that stalled for longer than its patience (SIGSTOP, swapping).
            if (made != TLockFile::TMade::Exists) deadline = TClock::now() + FTimings.Patience;
            if (made == TLockFile::TMade::Made) continue;
            // Another file lies at the lock's name (or took this start's
            // place), and nobody answers: is it anybody's?
            TLockFile::TSight sight = FLock.Look();
            std::optional<TLockFile::TSight> unwanted; // nobody's: to be removed
            switch (sight.Kind) {
            case TLockFile::TSight::Foreign:
                FLockHost = sight.Host;
                FForeign = std::make_unique<TLockFile::TSight>(std::move(sight));
                return TInstanceRole::ForeignLock;
            case TLockFile::TSight::NotAFile:
            case TLockFile::TSight::Unheld:
                // Nobody holds it, and it is complete (or no lock of a
                // living copy at all): its pid, owner and mode tell nothing.
                unheld.reset();
                unwanted = std::move(sight);
                break;
            case TLockFile::TSight::Empty:
            case TLockFile::TSight::Damaged:
                // A starting copy creates the lock file, takes flock on it,
                // and then writes its content, system calls apart: a lock
                // file being made can look empty or cut off and not yet be
                // held. So one is taken over only when (1) it stayed exactly
                // as it was (same file, same bytes) for the settling time
                // while nobody answered, and (2) nobody holds flock on it
                // (TLockFile::Remove), which every living holder on this computer
                // does from then on. A maker stalled for longer finds its
                // file gone and is a second start (TLockFile::Make).
                if (!unheld || !unheld->first.Same(sight)) {
                    unheld.emplace(std::move(sight), TClock::now());
                } else if (TClock::now() - unheld->second >= FTimings.Settle) {
                    unwanted = std::move(unheld->first);
                    unheld.reset();
                }
                break;
            case TLockFile::TSight::Gone:
                unheld.reset();
                // Nothing there any more: the lock is made again at once.
                // (Something that changed while it was looked at waits.)
                if (sight.Inode == 0 && Remaining(deadline) > 0) continue;
                break;
            case TLockFile::TSight::Held:
                unheld.reset();
                break;
            }
            std::optional<TLockFile::TRemoval> removal;
            if (unwanted) {
                if (FTimings.StallBeforeRemoval.count() > 0)
                    std::this_thread::sleep_for(FTimings.StallBeforeRemoval);
                removal = FLock.Remove(*unwanted, false);
            }
            if (removal == TLockFile::TRemoval::Removed) continue; // the lock at once
            // A folder that cannot be written: nothing to protect (see Start).
            if (removal == TLockFile::TRemoval::ReadOnly) return TInstanceRole::Unprotected;
            if (removal == TLockFile::TRemoval::Stuck) {
                FBlocked = true;
                return TInstanceRole::Blocked;
            }
        }
        if (Remaining(deadline) == 0 && !FLock.Holds()) return TInstanceRole::NotAnswering;
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
            FTimings.RetryPause, std::chrono::milliseconds(Remaining(deadline))));
    }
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
    // Nobody answered there just now (Run), and the lock is this copy's: a
    // socket file there is a crashed copy's.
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
