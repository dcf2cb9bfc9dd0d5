// One running program per settings folder. Two copies would each write
// settings.ini and the open site from their own memory, the later save
// winning; so the first start holds a lock file in the settings folder and
// takes requests on a local socket, and a second start hands its command-line
// file to it and ends.
//
// A start asks the socket first: a copy that answers there takes the file,
// whether or not a lock file lies at the lock's name. A socket file is taken
// over (removed and listened on) only when nobody answers on it, even by a
// start that has just made its lock: a copy's socket is never taken from it,
// so that no second window starts and no copy's end removes another's socket.
//
// The protocol, one request per connection: "SYL1", the length of the path
// as 4 bytes big-endian, the path's bytes (an absolute path, or none: only
// bring the window to the front). The running copy answers one byte 'K' once
// it took the request. It reads without blocking, drops a peer that sends
// anything else, more, or too slowly, and answers and hands each request to
// its receiver from the event loop, never from inside the socket's callback.
// Once it stops listening (its window is closing) a request read before is
// dropped unanswered: the second start then waits for the lock and opens the
// file itself.
//
// A lock that no running copy holds never keeps a start out. Every living
// copy on this computer holds the system's lock (flock) on its lock file from
// its first moment on, so whatever lies at the lock's name that nobody holds
// (a crashed copy's file, whatever its pid, owner or mode says; an empty or
// damaged one after a power cut; a link, a FIFO, an empty folder) is removed
// when nobody answers on the socket, and the start takes the lock. A lock of
// another computer (a home shared over the network, where flock may not
// reach) is left to the user (ForeignLock); so is something at the lock's
// name that cannot be removed (Blocked). A start runs without the lock only
// where the folder cannot be written (a read-only home), or at the user's
// word after Blocked.
//
// The running copy keeps its lock: it looks every few seconds whether the
// file at the lock's name is still the one it locked, and makes its lock
// again when it is gone (another computer's copy that the user started over
// removes "its" lock by name when it ends).
#pragma once

#include "app/LockFile.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;
class QObject;

namespace sylvenet {

// What a start is to do.
enum class TInstanceRole {
    First,        // holds the lock and takes requests: open the window
    HandedOver,   // the running copy took the file: end without a window
    NotAnswering, // a running copy holds the lock but does not answer
    Unprotected,  // no lock to be had (a read-only home): open the window
    ForeignLock,  // another computer's copy holds the lock, or held it: ask
                  // the user, then StartAnyway or end
    Blocked,      // something at the lock's name cannot be removed (a folder
                  // that is not empty): ask the user, then StartAnyway
                  // (Unprotected) or end
};

struct TSingleInstanceTimings {
    // How long a second start tries to reach the running copy, in all: the
    // lock holder may still be starting (no server yet), or shutting down
    // (the lock is freed once its settings are written). A start that has
    // made its lock, or found its file taken over, has it afresh.
    std::chrono::milliseconds Patience{8000};
    // The pause between two tries.
    std::chrono::milliseconds RetryPause{100};
    // How long the running copy waits for a connected peer's request.
    std::chrono::milliseconds PeerLimit{5000};
    // How long an empty or damaged lock file must stay as it is, with nobody
    // answering, before it is taken over (see Run in SingleInstance.cpp).
    std::chrono::milliseconds Settle{1000};
    // How often the running copy looks whether its lock file is still there.
    std::chrono::milliseconds LockCheck{3000};
    // A pause between making the lock file and locking it, as a loaded
    // machine may take (for the tests; none in the program).
    std::chrono::milliseconds StallAfterCreate{0};
    // A pause between finding a lock nobody holds and removing it, likewise.
    std::chrono::milliseconds StallBeforeRemoval{0};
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

    // For a start with file ("" for none): hands the file, made absolute, to
    // the copy that answers on the socket, or takes the lock and listens.
    // Blocks for at most Patience (see there; a second start has no window
    // to block).
    TInstanceRole Start(const std::string& file);

    // After ForeignLock: the computer named in the lock.
    const std::string& LockHost() const { return FLockHost; }
    // After ForeignLock, at the user's word: removes that lock (unless it has
    // changed meanwhile, and even while that computer still holds it) and
    // starts as Start does, with the same file. After Blocked: Unprotected.
    TInstanceRole StartAnyway();

    // Where the first copy's requests go: the path handed over, or "" to only
    // bring the window to the front. Called from the event loop of the thread
    // that called Start; requests that came before are kept and delivered
    // (queued) from here on. Exceptions of the receiver are swallowed.
    void SetReceiver(std::function<void(const std::string&)> receiver);

    // Takes no more requests, and answers none read before (the window is
    // closing; it must not take files while it saves). The lock is kept until
    // the object goes, so that no second copy starts before the settings are
    // written.
    void StopListening();

    // Whether Start listens (First and the server is up).
    bool Listening() const;

    // The lock file and the local socket of a settings folder. The socket lies
    // in the folder itself while the path fits a socket address, else in the
    // user's runtime folder under a name derived from the folder (also when
    // the folder's name is no UTF-8, which the toolkit cannot name); without
    // a usable runtime folder, in a private folder of this user's in the
    // temporary folder, made and checked here. "" when there is none.
    static std::string LockFileName(const std::string& folder) { return TLockFile::FileName(folder); }
    std::string LockFile() const { return LockFileName(FFolder); }
    static std::string SocketName(const std::string& folder);
    // The longest socket path the toolkit binds (found by trying: the address
    // holds 108 bytes, and Qt keeps two of them for its own use).
    static constexpr std::size_t MaxSocketPath = 106;

  private:
    enum class THandOver { Taken, NoServer, Dropped, Silent };
    TInstanceRole Run();
    THandOver HandOver(const std::string& path, std::chrono::steady_clock::time_point deadline);
    void Listen();
    void Accept();
    void Read(QLocalSocket* socket);
    void Answer(QLocalSocket* socket, const std::string& path);
    void Deliver(const std::string& path);

    std::string FFolder;
    TSingleInstanceTimings FTimings;
    std::string FPath;     // the handed path of this start
    TLockFile FLock;       // open once Start got to the folder
    std::string FLockHost; // after ForeignLock
    std::unique_ptr<TLockFile::TSight> FForeign;
    bool FBlocked = false;             // after Blocked
    std::unique_ptr<QObject> FContext; // the queued steps' context: lives as long as this
    std::unique_ptr<QLocalServer> FServer;
    std::function<void(const std::string&)> FReceiver;
    std::deque<std::string> FWaiting; // requests before the receiver was set
};

} // namespace sylvenet
