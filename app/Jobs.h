// The frame of the background jobs: what a job shares with the window while it
// runs on a worker of the thread pool, how it hands log lines and results back
// to the user-interface thread, and how closing the window ends the job's SSH
// client.
#pragma once

#include "session/Ssh.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QObject;

namespace sylvenet {

class TPlinkSession;

// Whether the window still takes closures from its jobs. Cleared on the
// user-interface thread when the window closes or is destroyed; every closure
// a job queues checks it there before it runs, so nothing a job queues after
// that can reach the window.
struct TWindowLife {
    std::atomic<bool> Alive{true};
};

// The session of the running job, reachable from the user-interface thread so
// that closing the window can end it. Thread-safe.
class TSessionSlot {
  public:
    // Registers the job's session. When the window has already asked to
    // abort, the session is aborted at once.
    void Attach(TPlinkSession* session);
    // After Detach returns, Abort no longer touches that session.
    void Detach(TPlinkSession* session);
    // Ends the registered session's client (and every one registered later).
    void Abort();
    bool Aborted() const;

  private:
    mutable std::mutex FLock;
    TPlinkSession* FSession = nullptr;
    bool FAborted = false;
};

// What a job's closures share: the window's life, the object whose thread
// runs them (the application object, which outlives the window and every
// job), and the job's session slot.
struct TJobShared {
    std::shared_ptr<TWindowLife> Life;
    QObject* Receiver = nullptr;
    std::shared_ptr<TSessionSlot> Slot;
    std::function<void(const std::string&)> AppendLog;          // runs on the user-interface thread
    std::function<void(const std::exception_ptr&)> ReportError; // same
};

// Queues fn to the user-interface thread; it runs there in order with every
// other queued closure, and not at all once the window is gone. Whatever fn
// raises is reported through ReportError and never leaves the closure.
void QueueToWindow(const std::shared_ptr<TJobShared>& shared, std::function<void()> fn);

// A job's view of its frame, handed to the job on the worker.
class TJobContext {
  public:
    explicit TJobContext(std::shared_ptr<TJobShared> shared) : FShared(std::move(shared)) {}

    // Appends a line to the window's log; returns at once, the line follows
    // everything queued before it.
    void Log(const std::string& msg) const;
    // A log callback for the session.
    TLogProc LogProc() const;
    // Queues result handling to the user-interface thread; it runs before the
    // job's completion, while the window is still busy.
    void Queue(std::function<void()> fn) const;
    // The window asked the job to end (it is closing).
    bool Aborted() const;

    // Keeps a session registered for the window's abort while it lives.
    class TSessionHold {
      public:
        TSessionHold(std::shared_ptr<TSessionSlot> slot, TPlinkSession* session);
        ~TSessionHold();
        TSessionHold(const TSessionHold&) = delete;
        TSessionHold& operator=(const TSessionHold&) = delete;

      private:
        std::shared_ptr<TSessionSlot> FSlot;
        TPlinkSession* FSession;
    };
    // Register the session right after creating it and keep the hold until
    // the session is freed.
    [[nodiscard]] std::unique_ptr<TSessionHold> Hold(TPlinkSession& session) const;

  private:
    std::shared_ptr<TJobShared> FShared;
};

// A background job: runs on a worker; everything it raises ends the job and is
// reported by the window.
using TJobProc = std::function<void(TJobContext&)>;

// How a job ended, handed to the completion.
struct TJobOutcome {
    std::string FP;       // fingerprint the switch reported
    std::string Expected; // the trusted fingerprint it was compared with
    bool KeyChanged = false;
    bool HostKeyErr = false;
    std::string Msg;  // empty when the job ended normally
    std::string Host; // the switch the job connected to; empty when it did not say
};

} // namespace sylvenet
