// The program ends on SIGTERM, SIGHUP and SIGINT (a logout without a session
// manager, `kill`, Ctrl+C in a terminal) as it ends when its window is
// closed: the event loop is left, the window writes the site and settings.ini
// on its way out, and the lock of the settings folder is freed after that.
#pragma once

#include <QObject>

#include <string>

class QSocketNotifier;

namespace sylvenet {

class TSignalEnd : public QObject {
  public:
    // From here on the three signals no longer end the process at once. The
    // handler only writes the signal's number into a pipe; the event loop
    // reads it. The first one closes every open modal dialog without an
    // answer, turns the boxes off (EndBoxes, app/Services.h) and leaves the
    // event loop, a nested one of a dialog included. Later ones are ignored:
    // they must not break off the saving (SIGKILL still ends the program).
    // Needs the application object; one object at a time.
    TSignalEnd();
    ~TSignalEnd() override;
    TSignalEnd(const TSignalEnd&) = delete;
    TSignalEnd& operator=(const TSignalEnd&) = delete;

    // The signal that ends the program; 0 while none came.
    int Signal() const { return FSignal; }

    // Ends the process with the signal's own default action, so that a shell
    // or session sees it ended by that signal. Call it last, after the window
    // and the lock are gone; returns only when no signal came.
    void EndAsSignalled() const;

    // The signal's name ("SIGTERM").
    static std::string SignalName(int signal);

  private:
    void Take();

    int FSignal = 0;
    QSocketNotifier* FNotifier = nullptr;
};

} // namespace sylvenet
