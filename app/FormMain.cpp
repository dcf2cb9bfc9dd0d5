#include "app/FormMain.h"

#include "app/Platform.h"
#include "engine/Text.h"
#include "ui/Dialogs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <filesystem>

namespace sylvenet {

TFormMain::TFormMain(TServices services, std::vector<std::string> args, QWidget* parent)
    : QMainWindow(parent), FServices(std::move(services)), FArgs(std::move(args)) {
    setObjectName(QStringLiteral("FormMain"));
    FQueue = std::make_shared<TJobShared>();
    FQueue->Life = std::make_shared<TWindowLife>();
    FQueue->Receiver = QCoreApplication::instance();
    FQueue->AppendLog = [this](const std::string& line) { AppendLogLine(line, true); };
    FQueue->ReportError = [this](const std::exception_ptr& e) { ReportException(e); };
    // The dialogs' refusals and questions go through the window's boxes.
    SetDialogMessages(FServices.Dialogs);
    FormCreate();
}

TFormMain::~TFormMain() {
    FormDestroy();
    if (&DialogMessages() == FServices.Dialogs.get()) SetDialogMessages(nullptr);
}

void TFormMain::FormCreate() {
    // 1-2: the skin comes first, before any control exists.
    ApplySkin(ReadSkinSetting());
    ApplyFormFill(this);
    // 3-4
    FColMenuItems.clear();
    FSortCol = {-1, -1};
    FSortDesc = {false, false};
    FUnitFilter = -1;
    // 5-7
    BuildMainMenu();
    setWindowTitle(QString::fromUtf8(FormCaption));
    resize(PlannedWidth, PlannedHeight);
    // A smaller screen gets a smaller window, all of it on the screen.
    FitToScreen(this, true);
    // 8: the owned containers start empty as members.
    // 9
    FSaveTimer = new QTimer(this);
    FSaveTimer->setObjectName(QStringLiteral("FSaveTimer"));
    FSaveTimer->setInterval(1500);
    FSaveTimer->setSingleShot(false);
    connect(FSaveTimer, &QTimer::timeout, this, [this] { Guard([this] { SaveTimerTick(); }); });
    // The writer reports a failed save back to the window's thread, where it
    // is logged as a save of the window's own.
    FSiteWriter =
        std::make_unique<TSiteWriter>([this, queue = FQueue](const std::string&, const std::string& msg) {
            QueueToWindow(queue, [this, msg] { Log("FEHLER beim Speichern des Standorts: " + msg); });
        });
    // 10-11
    BuildLayout();
    CreateLogo();
    // 12: a settings file that cannot be read leaves the defaults; the log
    // says why.
    try {
        LoadSettings();
    } catch (const std::exception& e) {
        Log(std::string("FEHLER: ") + e.what() + " Es gelten die Standardeinstellungen.");
    }
    Guard([this] { RetryKeychainDeletions(); });
    // 13-14
    Guard([this] { OpenStartSite(); });
    Guard([this] {
        RefreshUnitList();
        RefreshSwitchFace();
        SyncColumnMenuChecks();
        UpdateColumnHeaders();
        FillBulkCombo();
    });
    // 15
    Log(WorkflowHint);
    // 16
    if (!FArgs.empty()) OpenCommandLineFile(FArgs.front());
}

void TFormMain::OpenCommandLineFile(const std::string& path) {
    if (path.empty()) return;
    // A name that finds no file is told in the log, as a file that cannot be
    // read is: a moved file or a typo would otherwise open the window alone,
    // without a word (and so would a file that a running copy could not take
    // and this start opens itself).
    std::error_code ec;
    const std::filesystem::path p(path);
    if (!std::filesystem::exists(p, ec) || std::filesystem::is_directory(p, ec)) {
        Log("FEHLER: " + NotOpenedText(path) + " " + NoFileReason(path));
        return;
    }
    if (SameText(p.extension().string(), SiteExtension)) {
        Guard([&] { ImportSiteFile(path); });
        return;
    }
    if (FStack != nullptr) LoadStartupConfig(path);
}

void TFormMain::LoadStartupConfig(const std::string& path) {
    std::string text;
    std::unique_ptr<TSwitchState> state;
    try {
        text = ReadTextFile(path);
        state = ParseRunningConfig(text);
        RequireConfiguration(*state, path);
    } catch (const std::exception& e) {
        Log(std::string("FEHLER: ") + e.what());
        return;
    }
    Guard([&] { AdoptStartupConfig(path, std::move(text), std::move(state)); });
}

void TFormMain::FormDestroy() {
    if (FDestroyed) return;
    FDestroyed = true;
    DetachFromJobs();
    FSaveTimer->stop();
    // Saving reports its own failure in the log; the settings are written all
    // the same. A failure of the settings file is shown: it is the last chance
    // to tell the user.
    try {
        SaveSite();
    } catch (...) {
    }
    FSiteWriter.reset();
    std::vector<std::string> warnings;
    try {
        // The last chance for what the keychain refused so far.
        SaveSettings(TKeychainRetry::Refused);
    } catch (const std::exception& e) {
        std::string msg = e.what();
        warnings.push_back(msg.empty() ? "Unbekannter Fehler" : msg);
    } catch (...) {
        warnings.push_back("Unbekannter Fehler");
    }
    // Passwords never go to a file: one the keychain would not take is gone
    // with the window, and the next login would fail without a word. A
    // deletion that neither the keychain nor settings.ini took would let a
    // removed password come back.
    try {
        for (std::string text : {UnstoredPasswordsWarning(), UnkeptDeletionsWarning()})
            if (!text.empty()) warnings.push_back(std::move(text));
    } catch (...) {
    }
    if (!warnings.empty()) FServices.Dialogs->Warning(nullptr, Join(warnings, "\n\n"));
    // The owned objects go with their members.
}

void TFormMain::DetachFromJobs() {
    FQueue->Life->Alive.store(false);
    if (FJobSlot) FJobSlot->Abort();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // The window does not wait for a running job: its SSH client is ended
    // (so the program does not wait out a long read before it exits), and
    // nothing the job queues from now on reaches the window.
    DetachFromJobs();
    event->accept();
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FRoot && event->type() == QEvent::Resize) PlaceLogo();
    return QMainWindow::eventFilter(watched, event);
}

void TFormMain::ReportException(const std::exception_ptr& error) noexcept {
    std::string msg;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // EConfigError, ESiteError, ESshError, EFileError and the runtime's
        // own errors alike: their message is the text to show.
        msg = e.what();
    } catch (...) {
    }
    if (msg.empty()) msg = "Unbekannter Fehler";
    try {
        FServices.Dialogs->Warning(this, msg);
    } catch (...) {
    }
}

void TFormMain::CheckNotBusy() {
    if (FBusy) throw EConfigError(BusyMessage);
}

} // namespace sylvenet
