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

TStartDecision DecideStart(TSingleInstance& instance, const std::string& file, TDialogService& dialogs) {
    TInstanceRole role = instance.Start(file);
    while (role == TInstanceRole::ForeignLock) {
        if (!dialogs.Confirm(nullptr, ForeignLockQuestion(instance.LockHost(), instance.LockFile())))
            return {false, 0};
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
    case TInstanceRole::ForeignLock:
        break;
    }
    return {true, 0};
}

} // namespace sylvenet
