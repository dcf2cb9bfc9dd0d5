// One running program per settings folder. Two copies would each write
// settings.ini and the open site from their own memory, the later save
// winning; so the first start holds a lock file in the settings folder and
// takes requests on a local socket, and a second start hands its command-line
// file to it and ends.
//
// The protocol, one request per connection: "SYL1", the length of the path
// as 4 bytes big-endian, the path's bytes (an absolute path, or none: only
// bring the window to the front). The running copy answers one byte 'K' once
// it took the request. It reads without blocking, drops a peer that sends
// anything else, more, or too slowly, and hands each request to its receiver
// from the event loop, never from inside the socket's callback.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace sylvenet {

// What a start is to do.
enum class TInstanceRole {
    First,        // holds the lock and takes requests: open the window
    HandedOver,   // the running copy took the file: end without a window
    NotAnswering, // a running copy holds the lock but does not answer
    Unprotected,  // no lock to be had (a read-only home): open the window
};

struct TSingleInstanceTimings {
    // How long a second start tries to reach the running copy, in all: the
    // lock holder may still be starting (no server yet), or shutting down
    // (the lock is freed once its settings are written).
    std::chrono::milliseconds Patience{8000};
    // The pause between two tries.
    std::chrono::milliseconds RetryPause{100};
    // How long the running copy waits for a connected peer's request.
    std::chrono::milliseconds PeerLimit{5000};
};

// The most bytes of a handed path; no longer path can name a file (PATH_MAX).
inline constexpr std::size_t MaxHandedPath = 4096;

class TSingleInstance {
  public:
    // folder: the settings folder (created private when missing).
    explicit TSingleInstance(std::string folder, TSingleInstanceTimings timings = {});
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // For a start with file ("" for none): takes the lock and listens, or
    // hands the file, made absolute, to the copy that holds the lock. Blocks
    // for at most Patience (and a second start has no window to block).
    TInstanceRole Start(const std::string& file);

    // Where the first copy's requests go: the path handed over, or "" to only
    // bring the window to the front. Called from the event loop of the thread
    // that called Start; requests that came before are kept and delivered
    // (queued) from here on. Exceptions of the receiver are swallowed.
    void SetReceiver(std::function<void(const std::string&)> receiver);

    // Takes no more requests (the program is ending; the window must not take
    // files while it saves). The lock is kept until the object goes, so that
    // no second copy starts before the settings are written.
    void StopListening();

    // Whether Start listens (First and the server is up).
    bool Listening() const;

    // The lock file and the local socket of a settings folder. The socket lies
    // in the folder itself while the path fits a socket address, else in the
    // user's runtime folder under a name derived from the folder.
    static std::string LockFileName(const std::string& folder);
    static std::string SocketName(const std::string& folder);

  private:
    enum class THandOver { Taken, NoServer, Dropped, Silent };
    THandOver HandOver(const std::string& path, std::chrono::steady_clock::time_point deadline);
    void Listen();
    void Accept();
    void Read(QLocalSocket* socket);
    void Deliver(const std::string& path);

    std::string FFolder;
    TSingleInstanceTimings FTimings;
    std::unique_ptr<QLockFile> FLock;
    std::unique_ptr<QLocalServer> FServer;
    std::function<void(const std::string&)> FReceiver;
    std::deque<std::string> FWaiting; // requests before the receiver was set
};

} // namespace sylvenet
