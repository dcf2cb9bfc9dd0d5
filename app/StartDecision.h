// What a start of the program does before its window: it holds the settings
// folder's lock, hands its file to the running copy, or ends with a word to
// the user (app/SingleInstance.h). Apart from main, so that the tests answer
// its boxes.
#pragma once

#include <string>

namespace sylvenet {

class TDialogService;
class TSingleInstance;

struct TStartDecision {
    bool OpenWindow = false; // else end at once with ExitCode
    int ExitCode = 0;
};

// The boxes of a start that cannot simply go on.
inline constexpr const char* NotAnsweringMessage =
    "Sylvenet läuft bereits, reagiert aber nicht. Bitte das laufende Programm beenden und "
    "Sylvenet dann erneut starten.";
// The question when the settings folder's lock names another computer.
std::string ForeignLockQuestion(const std::string& host, const std::string& lockFile);
// The question when something at the lock's name cannot be removed.
std::string BlockedLockQuestion(const std::string& lockFile);

// Starts the instance with the file of the command line ("" for none) and
// says what is to follow. A lock of another computer is left to the user:
// Yes takes it over and starts, No ends (exit code 0); so is something at the
// lock's name that cannot be removed: Yes starts without the lock, No ends.
// A running copy that does not answer is reported, and the start ends with
// exit code 1.
TStartDecision DecideStart(TSingleInstance& instance, const std::string& file, TDialogService& dialogs);

} // namespace sylvenet
