// A file handed over by a second start of the program: the one running
// window takes it (app/SingleInstance.h keeps a second copy from writing the
// same settings).
#include "app/FormMain.h"

#include "engine/Text.h"

#include <QApplication>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace sylvenet {

std::string TFormMain::NotOpenedText(const std::string& path) {
    return Format("Die Datei \"%s\" wurde nicht geöffnet.", path.c_str());
}

std::string TFormMain::NoFileReason(const std::string& path) {
    // Followed through links: a link whose target is gone names no file.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) return "Sie ist nicht vorhanden.";
        return Format("Sie kann nicht gelesen werden: %s", std::strerror(err));
    }
    if (S_ISDIR(st.st_mode)) return "Der Name bezeichnet einen Ordner, keine Datei.";
    // A FIFO or a device would never end a read.
    if (!S_ISREG(st.st_mode)) return "Der Name bezeichnet keine gewöhnliche Datei.";
    return {};
}

void TFormMain::TakeHandedFile(const std::string& path) noexcept {
    if (FDestroyed) return;
    Guard([this] { BringToFront(); });
    // A start without a file asks for the window only: nothing to refuse.
    if (path.empty()) return;
    // The second start has ended with success already: whatever keeps the
    // file from being opened is told here, with the file's name, or never.
    std::string reason;
    try {
        // The menu commands' first check: nothing changes under a running job.
        CheckNotBusy();
        // A dialog open over the window works on what an import or a loaded
        // configuration would replace under it.
        if (QApplication::activeModalWidget() != nullptr) throw EConfigError(DialogOpenMessage);
        reason = NoFileReason(path);
        if (reason.empty()) OpenHandedFile(path);
    } catch (const std::exception& e) {
        reason = e.what();
        if (reason.empty()) reason = "Unbekannter Fehler";
    } catch (...) {
        reason = "Unbekannter Fehler";
    }
    if (reason.empty()) return;
    try {
        FServices.Dialogs->Warning(this, NotOpenedText(path) + "\n\n" + reason);
    } catch (...) {
    }
}

void TFormMain::OpenHandedFile(const std::string& path) {
    if (SameText(std::filesystem::path(path).extension().string(), SiteExtension)) {
        ImportSiteFile(path);
        return;
    }
    RequireSiteStack();
    LoadConfigFrom(path);
}

void TFormMain::BringToFront() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    // A dialog open over the window stays on top of it.
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != this) {
        modal->raise();
        modal->activateWindow();
    }
}

} // namespace sylvenet
