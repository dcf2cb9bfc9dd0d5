/*
 * Carries a worker job's log lines and results to the user-interface thread and lets the window
 * abort the job's SSH session. TSessionSlot keeps one session pointer and an abort flag under a
 * mutex; TSessionHold attaches a session when built and detaches it when destroyed. Every closure
 * goes through QueueToWindow, which checks the window's life on the receiver's thread first and
 * hands anything raised to ReportError.
 */
#include "app/Jobs.h"

#include <QMetaObject>
#include <QObject>

namespace sylvenet {

void TSessionSlot::Attach(TPlinkSession* session) {
    std::lock_guard<std::mutex> lock(FLock);
    FSession = session;
    // An abort that came before the session was attached still ends it here.
    if (FAborted && session != nullptr) session->Abort();
}

void TSessionSlot::Detach(TPlinkSession* session) {
    std::lock_guard<std::mutex> lock(FLock);
    if (FSession == session) FSession = nullptr;
}

void TSessionSlot::Abort() {
    std::lock_guard<std::mutex> lock(FLock);
    FAborted = true;
    if (FSession != nullptr) FSession->Abort();
}

bool TSessionSlot::Aborted() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FAborted;
}

void QueueToWindow(const std::shared_ptr<TJobShared>& shared, std::function<void()> fn) {
    QMetaObject::invokeMethod(
        shared->Receiver,
        [shared, fn = std::move(fn)] {
            if (!shared->Life->Alive.load()) return;
            try {
                fn();
            } catch (...) {
                if (shared->Life->Alive.load() && shared->ReportError)
                    shared->ReportError(std::current_exception());
            }
        },
        Qt::QueuedConnection);
}

void TJobContext::Log(const std::string& msg) const {
    auto shared = FShared;
    QueueToWindow(shared, [shared, msg] { shared->AppendLog(msg); });
}

TLogProc TJobContext::LogProc() const {
    // The callback keeps a copy of the context, so it holds the shared frame after this context is
    // gone.
    auto self = *this;
    return [self](const std::string& msg) { self.Log(msg); };
}

void TJobContext::Queue(std::function<void()> fn) const {
    QueueToWindow(FShared, std::move(fn));
}

bool TJobContext::Aborted() const {
    return FShared->Slot->Aborted();
}

TJobContext::TSessionHold::TSessionHold(std::shared_ptr<TSessionSlot> slot, TPlinkSession* session)
    : FSlot(std::move(slot)), FSession(session) {
    FSlot->Attach(FSession);
}

TJobContext::TSessionHold::~TSessionHold() {
    FSlot->Detach(FSession);
}

std::unique_ptr<TJobContext::TSessionHold> TJobContext::Hold(TPlinkSession& session) const {
    return std::make_unique<TSessionHold>(FShared->Slot, &session);
}

} // namespace sylvenet
