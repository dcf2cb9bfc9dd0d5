#include "app/SignalEnd.h"

#include "app/Services.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace sylvenet {

namespace {

constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The pipe's write end, for the handler; -1 while no object is installed.
volatile sig_atomic_t WriteEnd = -1;
int ReadEnd = -1;

extern "C" void OnEndingSignal(int signal) {
    // Async-signal-safe: one write, errno kept for the interrupted code. A
    // full pipe (signals piling up while the program saves) drops the byte.
    const int saved = errno;
    const int fd = WriteEnd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

TSignalEnd::TSignalEnd() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
    ReadEnd = fds[0];
    WriteEnd = fds[1];
    FNotifier = new QSocketNotifier(static_cast<qintptr>(ReadEnd), QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Take(); });
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (int s : EndingSignals)
        sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (int s : EndingSignals)
        ::sigaction(s, &action, nullptr);
}

TSignalEnd::~TSignalEnd() {
    // The program destroys it last, after the window and the lock.
    for (int s : EndingSignals)
        ::signal(s, SIG_DFL);
    delete FNotifier;
    FNotifier = nullptr;
    const int fd = WriteEnd;
    WriteEnd = -1;
    ::close(fd);
    ::close(ReadEnd);
    ReadEnd = -1;
}

void TSignalEnd::Take() {
    unsigned char bytes[64];
    ssize_t n = 0;
    unsigned char first = 0;
    while ((n = ::read(ReadEnd, bytes, sizeof bytes)) > 0)
        if (first == 0) first = bytes[0];
    if (FSignal != 0 || first == 0) return;
    FSignal = first;
    // No box may wait for a user from here on: the window's closing warnings
    // and any question asked on the way out go to the standard error output.
    EndBoxes();
    std::fprintf(stderr, "Sylvenet endet auf %s wie beim Schließen des Fensters.\n", SignalName(FSignal).c_str());
    // The dialogs on top first; each rejected as its Escape would, so the code
    // that opened it goes on as after a cancel.
    for (int guard = 0; guard < 64; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) break;
        std::string text;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) text = box->text().toStdString();
        if (text.empty()) text = modal->windowTitle().toStdString();
        std::fprintf(stderr, "Ohne Antwort geschlossen: %s\n", text.c_str());
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal) modal->hide();
    }
    std::fflush(stderr);
    // Every event loop, a dialog's nested one too; one started later returns
    // at once.
    QCoreApplication::exit(0);
}

void TSignalEnd::EndAsSignalled() const {
    if (FSignal == 0) return;
    std::fflush(nullptr);
    ::signal(FSignal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, FSignal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(FSignal);
}

std::string TSignalEnd::SignalName(int signal) {
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    default:
        return "Signal " + std::to_string(signal);
    }
}

} // namespace sylvenet
