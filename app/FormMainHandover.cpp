// A file handed over by a second start of the program: the one running
// window takes it (app/SingleInstance.h keeps a second copy from writing the
// same settings).
#include "app/FormMain.h"

#include "engine/Text.h"

#include <QApplication>

#include <filesystem>

namespace sylvenet {

void TFormMain::TakeHandedFile(const std::string& path) noexcept {
    if (FDestroyed) return;
    Guard([this] { BringToFront(); });
    if (path.empty()) return;
    Guard([&] {
        // The menu commands' first check: nothing changes under a running job.
        CheckNotBusy();
        // A dialog open over the window works on what an import or a loaded
        // configuration would replace under it.
        if (QApplication::activeModalWidget() != nullptr) throw EConfigError(DialogOpenMessage);
        // As at start-up, a name that is no file opens nothing.
        std::error_code ec;
        const std::filesystem::path p(path);
        if (!std::filesystem::exists(p, ec) || std::filesystem::is_directory(p, ec)) return;
        if (SameText(p.extension().string(), SiteExtension)) {
            ImportSiteFile(path);
            return;
        }
        RequireSiteStack();
        LoadConfigFrom(path);
    });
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
