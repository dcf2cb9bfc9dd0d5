// The log, the busy state and the background runner with its completion and
// the two host-key questions.
#include "app/FormMain.h"

#include "engine/Text.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QThreadPool>

namespace sylvenet {

void TFormMain::Log(const std::string& Msg) {
    if (QThread::currentThread() == thread()) {
        AppendLogLine(Msg, true);
        return;
    }
    auto queue = FQueue;
    QueueToWindow(queue, [queue, Msg] { queue->AppendLog(Msg); });
}

void TFormMain::LogLines(const TStringList& Lines) {
    if (QThread::currentThread() == thread()) {
        AppendLogLines(Lines);
        return;
    }
    for (const std::string& line : Lines)
        Log(line);
}

void TFormMain::AppendLogLines(const TStringList& lines, bool scroll) {
    if (lines.empty()) return;
    // One edit block: the view lays out and scrolls once for all of them, not
    // once per line.
    QTextCursor cursor(Memo->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const std::string& line : lines) {
        if (FLogHasLines) cursor.insertBlock();
        cursor.insertText(QString::fromStdString(line));
        FLogHasLines = true;
    }
    cursor.endEditBlock();
    if (scroll) {
        Memo->setTextCursor(cursor);
        Memo->ensureCursorVisible();
        // In view means the new line, from its start.
        Memo->horizontalScrollBar()->setValue(0);
    }
}

void TFormMain::AppendLogLine(const std::string& line, bool scroll) {
    AppendLogLines({line}, scroll);
}

void TFormMain::SetBusy(bool Value) {
    FBusy = Value;
    for (QPushButton* b : FButtons)
        b->setEnabled(!Value);
    // The job took its connection data when it started; edits now would only
    // mislead about what it talks to.
    for (QLineEdit* e : {edHost, edUser, edPassword})
        e->setEnabled(!Value);
    cbSite->setEnabled(!Value);
    cbStack->setEnabled(!Value);
    if (Value)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void TFormMain::RunAsync(const std::string& Title, TJobProc Proc, const std::string& Host) {
    SetBusy(true);
    Log("");
    Log("=== " + Title + " ===");
    auto shared = std::make_shared<TJobShared>(*FQueue);
    shared->Slot = std::make_shared<TSessionSlot>();
    FJobSlot = shared->Slot;
    QThreadPool::globalInstance()->start([this, shared, Proc, Host]() mutable {
        TJobOutcome outcome;
        outcome.Host = Host;
        try {
            TJobContext context(shared);
            Proc(context);
        } catch (const EHostKeyUnknown& e) {
            outcome.HostKeyErr = true;
            outcome.FP = e.Fingerprint;
            outcome.KeyChanged = e.Changed;
            outcome.Expected = e.Expected;
            outcome.Msg = e.what();
        } catch (const std::exception& e) {
            outcome.Msg = e.what();
        } catch (...) {
            outcome.Msg = "Unbekannter Fehler";
        }
        // The job's captured state lives until its completion has run (or was
        // dropped because the window is gone); `this` is used only there,
        // where the window's life is checked first.
        QueueToWindow(shared, [this, outcome, keep = std::move(Proc)] { JobCompleted(outcome); });
    });
}

void TFormMain::JobCompleted(const TJobOutcome& outcome) {
    SetBusy(false);
    if (!outcome.Msg.empty()) AppendLogLine("FEHLER: " + outcome.Msg, true);
    if (outcome.HostKeyErr && outcome.KeyChanged)
        AskChangedHostKey(outcome);
    else if (outcome.HostKeyErr && !outcome.FP.empty())
        AskUnknownHostKey(outcome);
    else if (!outcome.Msg.empty())
        FServices.Dialogs->Message(this, outcome.Msg);
}

// The key was offered by the host the job connected to; the host edit may
// hold another address by the time the question is answered.
std::string TFormMain::TrustedHost(const TJobOutcome& outcome) const {
    return outcome.Host.empty() ? Trim(edHost->text().toStdString()) : outcome.Host;
}

void TFormMain::AskChangedHostKey(const TJobOutcome& outcome) {
    const bool reported = !outcome.FP.empty();
    std::string stored = outcome.Expected.empty() ? "(keiner)" : outcome.Expected;
    std::string shown =
        reported ? outcome.FP : "(nicht ermittelbar – wird beim nächsten Verbinden angezeigt)";
    std::string question =
        reported
            ? "Den gemeldeten Schlüssel für diesen Stack übernehmen?"
            : "Den hinterlegten Schlüssel löschen (beim nächsten Verbinden wird der neue zur Bestätigung "
              "angezeigt)?";
    std::string text =
        outcome.Msg + "\n\n" + "Hinterlegt: " + stored + "\n" + "Gemeldet:   " + shown + "\n\n" +
        "Mögliche Ursachen: andere Switch-IP eingetragen, Switch getauscht oder neuer Active "
        "Controller, " +
        "SSH-Schlüssel auf dem Switch neu erzeugt (z.B. nach Firmware-Update) – oder ein Angriff " +
        "(fremdes Gerät gibt sich als Switch aus)." + "\n\n" +
        "Bitte den Fingerprint am Switch prüfen (Konsole: \"show ip ssh\" bzw. Fingerprint im "
        "Webinterface). " +
        question;
    if (!FServices.Dialogs->Confirm(this, text)) return;
    if (FStack != nullptr) {
        FStack->HostKey = outcome.FP;
        FStack->HostKeyHost = reported ? TrustedHost(outcome) : std::string();
    }
    SaveSite();
    AppendLogLine(std::string(reported ? "Neuer Hostkey übernommen" : "Hostkey gelöscht") +
                      " - Aktion bitte erneut ausführen.",
                  false);
}

void TFormMain::AskUnknownHostKey(const TJobOutcome& outcome) {
    std::string text = outcome.Msg + "\n\n" + "Fingerprint: " + outcome.FP + "\n\n" +
                       "Bitte mit dem Fingerprint des Switches vergleichen (show ip ssh / Konsole). " +
                       "Diesem Schlüssel vertrauen?";
    if (!FServices.Dialogs->Confirm(this, text)) return;
    if (FStack != nullptr) {
        FStack->HostKey = outcome.FP;
        FStack->HostKeyHost = TrustedHost(outcome);
    }
    SaveSite();
    AppendLogLine("Hostkey übernommen - Aktion bitte erneut ausführen.", false);
}

} // namespace sylvenet
