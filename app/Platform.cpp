/*
 * Carries out the operating-system helpers: the home folder from HOME or the user database, a
 * folder made with mode 0700, a path or address handed to xdg-open, and the logo target beside the
 * executable. None keeps state, and each call stands alone.
 */
#include "app/Platform.h"

#include "engine/Core.h"
#include "engine/Regex.h"
#include "engine/Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sylvenet {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    struct passwd* pw = ::getpwuid(::getuid());
    if (pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return {};
}

void CreatePrivateFolder(const std::string& path) {
    std::filesystem::path p(path);
    std::error_code ec;
    // A folder that is already there returns without its permissions being touched; an error while
    // looking counts as no folder and goes on to create it.
    if (std::filesystem::is_directory(p, ec)) return;
    if (p.has_parent_path()) {
        std::filesystem::create_directories(p.parent_path(), ec);
        if (ec)
            throw EFileError(Format("Der Ordner \"%s\" kann nicht angelegt werden: %s",
                                    p.parent_path().c_str(), ec.message().c_str()));
    }
    // EEXIST raises nothing, so a folder made by someone else between the look above and here
    // passes; the mode may be narrowed further by the umask.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw EFileError(
            Format("Der Ordner \"%s\" kann nicht angelegt werden: %s", path.c_str(), std::strerror(errno)));
}

void OpenPath(const std::string& path) {
    static const TRegex url("^[A-Za-z][A-Za-z0-9+.-]*://");
    QString target = QString::fromStdString(path);
    if (!url.Match(path)) target = QFileInfo(target).absoluteFilePath();
    QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{target});
}

std::string LogoTargetPath() {
    // applicationDirPath is the executable's own folder, so the name resolves beside the program
    // and not in the working folder.
    QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromUtf8(LogoTarget));
    return beside.toStdString();
}

} // namespace sylvenet
