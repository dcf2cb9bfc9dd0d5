#include "app/SingleInstance.h"

#include "app/Platform.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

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
    : FFolder(std::move(folder)), FTimings(timings) {}

TSingleInstance::~TSingleInstance() {
    // The server (and its socket file) goes first, then the lock.
    FServer.reset();
    FLock.reset();
}

std::string TSingleInstance::LockFileName(const std::string& folder) {
    return (std::filesystem::path(folder) / "sylvenet.lock").string();
}

std::string TSingleInstance::SocketName(const std::string& folder) {
    // Both sides must name the same socket however the folder was written.
    const QFileInfo info(FromBytes(folder));
    QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty()) canonical = info.absoluteFilePath();
    const std::string inFolder = ToBytes(canonical + QStringLiteral("/sylvenet.socket"));
    // The address holds the path and its terminating zero. Qt binds in a
    // private folder beside it first ("XXXXXX/s", no longer than the name).
    if (inFolder.size() < sizeof(sockaddr_un::sun_path)) return inFolder;
    // A deep home: the runtime folder, which only its user can enter, under
    // a name that tells the settings folders apart.
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(canonical), QCryptographicHash::Sha256).toHex().left(32);
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return ToBytes(runtime + QStringLiteral("/sylvenet-") + QString::fromLatin1(hash) +
                   QStringLiteral(".socket"));
}

TInstanceRole TSingleInstance::Start(const std::string& file) {
    // A settings folder that cannot be created, or a lock file that cannot be
    // written in it (a read-only home), leaves nothing to protect: this copy
    // cannot write settings.ini or the default sites folder either. It starts
    // as the only one.
    try {
        CreatePrivateFolder(FFolder);
    } catch (const std::exception&) {
        return TInstanceRole::Unprotected;
    }
    FLock = std::make_unique<QLockFile>(FromBytes(LockFileName(FFolder)));
    // Held as long as the program runs: stale only when its holder is gone
    // (a crashed copy), never by its age.
    FLock->setStaleLockTime(0);

    const std::string path = HandedPath(file);
    const TClock::time_point deadline = TClock::now() + FTimings.Patience;
    for (;;) {
        if (FLock->tryLock(0)) {
            Listen();
            return TInstanceRole::First;
        }
        if (FLock->error() != QLockFile::LockFailedError) {
            FLock.reset();
            return TInstanceRole::Unprotected;
        }
        // A running copy holds the lock. Without a server it is still
        // starting or already ending (it frees the lock once its settings are
        // written): try again, lock first.
        const THandOver result = HandOver(path, deadline);
        if (result == THandOver::Taken) return TInstanceRole::HandedOver;
        // A copy that got the request and keeps silent is not asked again: if
        // it wakes up, it takes the file once.
        if (result == THandOver::Silent || Remaining(deadline) == 0) return TInstanceRole::NotAnswering;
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

    // Taken only when the answer reaches the peer: a second start that gave
    // up waiting has told its user so, and its file is not opened behind
    // its back.
    socket->write(&Ack, 1);
    if (!socket->flush() || socket->state() != QLocalSocket::ConnectedState) return drop();
    done();
    socket->disconnectFromServer();
    // The window takes it from the event loop, not from inside this callback.
    QMetaObject::invokeMethod(
        FServer.get(), [this, p = path.toStdString()] { Deliver(p); }, Qt::QueuedConnection);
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
            FServer.get(), [this, p = std::move(FWaiting.front())] { Deliver(p); }, Qt::QueuedConnection);
        FWaiting.pop_front();
    }
}

} // namespace sylvenet
