/*
 * Decides what a start does before any window exists: end quietly, end with a warning, or open the
 * window. It calls Start once, and while the result is ForeignLock or Blocked it asks the user the
 * matching question and, on Yes, calls StartAnyway; No ends with exit code 0. HandedOver ends with
 * 0, NotAnswering warns and ends with 1, and First or Unprotected open the window.
 */
#include "app/StartDecision.h"

#include "app/Services.h"
#include "app/SingleInstance.h"

namespace sylvenet {

std::string ForeignLockQuestion(const std::string& host, const std::string& lockFile) {
    return "Die Einstellungen sind vom Rechner „" + host +
           "“ gesperrt: Dort läuft Sylvenet womöglich noch mit denselben Einstellungen "
           "(Sperrdatei „" +
           lockFile +
           "“).\n\nLaufen beide Programme weiter, überschreibt eines die Einstellungen des anderen. "
           "Sylvenet trotzdem starten?";
}

std::string BlockedLockQuestion(const std::string& lockFile) {
    return "An der Stelle der Sperrdatei „" + lockFile +
           "“ liegt etwas, das Sylvenet nicht entfernen kann (etwa ein Ordner, der nicht leer ist). "
           "Ohne Sperrdatei bemerkt ein weiterer Start nicht, dass Sylvenet bereits läuft.\n\n"
           "Laufen zwei Programme mit denselben Einstellungen, überschreibt eines die Einstellungen des "
           "anderen. Sylvenet trotzdem starten?";
}

TStartDecision DecideStart(TSingleInstance& instance, const std::string& file, TDialogService& dialogs) {
    TInstanceRole role = instance.Start(file);
    // A loop, not a single question: StartAnyway after ForeignLock starts as Start does, so it may
    // meet another foreign lock or Blocked and ask again.
    while (role == TInstanceRole::ForeignLock || role == TInstanceRole::Blocked) {
        const std::string question = role == TInstanceRole::ForeignLock
                                         ? ForeignLockQuestion(instance.LockHost(), instance.LockFile())
                                         : BlockedLockQuestion(instance.LockFile());
        // No parent window is passed, since none exists yet.
        if (!dialogs.Confirm(nullptr, question)) return {false, 0};
        role = instance.StartAnyway();
    }
    switch (role) {
    case TInstanceRole::HandedOver:
        return {false, 0};
    case TInstanceRole::NotAnswering:
        dialogs.Warning(nullptr, NotAnsweringMessage);
        return {false, 1};
    case TInstanceRole::First:
    case TInstanceRole::Unprotected:
    // The loop above means these two never get here; they are listed so the switch names every
    // role.
    case TInstanceRole::ForeignLock:
    case TInstanceRole::Blocked:
        break;
    }
    return {true, 0};
}

} // namespace sylvenet
