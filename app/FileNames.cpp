#include "app/FileNames.h"

#include "engine/Core.h"
#include "engine/Text.h"
#include "sites/Sites.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace sylvenet {

namespace {

bool IsUnsafe(char32_t cp) {
    return cp < 32 || cp == 127 || (cp >= 0x80 && cp <= 0x9F) ||
           (cp < 128 && std::strchr("\"*/:<>?\\|", static_cast<int>(cp)) != nullptr);
}

EFileError WriteError(const std::string& path, int err) {
    return EFileError(
        Format("Die Datei \"%s\" kann nicht geschrieben werden: %s", path.c_str(), std::strerror(err)));
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Writes all of data to an open file, then flushes it to the medium and
// closes it; on failure the descriptor is closed and errno returned.
int WriteAll(int fd, std::string_view data, bool sync) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return err;
        }
        if (n == 0) {
            ::close(fd);
            return ENOSPC; // no progress: the medium takes no more
        }
        done += static_cast<size_t>(n);
    }
    if (sync && ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    return ::close(fd) != 0 ? errno : 0;
}

// "name (n).ext" for n > 1; the extension is what follows the last dot.
std::string Numbered(const std::string& name, int n) {
    if (n <= 1) return name;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return Format("%s (%d)", name.c_str(), n);
    return Format("%s (%d)%s", name.substr(0, dot).c_str(), n, name.substr(dot).c_str());
}

// Tries the numbered names in turn; place(candidate) returns 0 when it put
// the file there, EEXIST when the name is taken, else the error.
template <class F> std::string PlaceUnique(const std::string& folder, const std::string& name, F place) {
    for (int n = 1; n < 10000; ++n) {
        const std::string candidate = PathInFolder(folder, Numbered(name, n));
        const int err = place(candidate);
        if (err == 0) return candidate;
        if (err != EEXIST) throw err;
    }
    throw EEXIST;
}

} // namespace

std::string SafeFileName(const std::string& Text) {
    std::string result;
    result.reserve(Text.size());
    bool leading = true;
    size_t pos = 0;
    while (pos < Text.size()) {
        const size_t start = pos;
        const char32_t cp = NextCodePoint(Text, pos);
        const bool invalid = cp == 0xFFFD && pos - start == 1 && static_cast<unsigned char>(Text[start]) >= 0x80;
        if (leading && (cp == '.' || cp == ' ')) {
            result += '_';
            continue;
        }
        leading = false;
        if (invalid || IsUnsafe(cp))
            result += '_';
        else
            result.append(Text, start, pos - start);
    }
    if (result.size() > SafeNameBytes) {
        size_t cut = SafeNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(result[cut]) & 0xC0) == 0x80)
            --cut;
        result.resize(cut);
    }
    return result.empty() ? "Stack" : result;
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string PathFileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

void CreateFolders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec)
        throw EFileError(
            Format("Der Ordner \"%s\" kann nicht angelegt werden: %s", path.c_str(), ec.message().c_str()));
}

namespace {

// Creates Path, which must not exist yet (a link there counts as existing and
// is left alone), with Data; 0 or the errno. EEXIST only ever means the name
// was taken, so a caller can go on to the next free name.
int CreateWith(const std::string& Path, std::string_view Data, unsigned Mode) {
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(Mode));
    if (fd < 0) return errno;
    const int err = WriteAll(fd, Data, true);
    if (err != 0) {
        ::unlink(Path.c_str());
        return err == EEXIST ? EIO : err;
    }
    return 0;
}

} // namespace

// The whole data goes into a new file beside target, created exclusively and
// never through a link, which is then renamed over target: a link of target's
// name is replaced, not followed, and target is either the old or the whole
// new file at every moment. A regular file replaced keeps its permissions.
void WriteFileReplacing(const std::string& target, std::string_view data, unsigned mode) {
    struct stat old {};
    const bool keepMode = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::string tmp;
    int fd = -1;
    for (int n = 0; fd < 0; ++n) {
        tmp = target + (n == 0 ? std::string(".tmp") : Format(".tmp%d", n));
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd < 0 && (errno != EEXIST || n >= 100)) throw WriteError(target, errno);
    }
    if (keepMode && ::fchmod(fd, old.st_mode & 07777) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        throw WriteError(target, err);
    }
    if (const int err = WriteAll(fd, data, true); err != 0) {
        ::unlink(tmp.c_str());
        throw WriteError(target, err);
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw WriteError(target, err);
    }
}

std::string WriteNewFile(const std::string& folder, const std::string& name, std::string_view data, unsigned mode) {
    std::string tried = PathInFolder(folder, name);
    try {
        return PlaceUnique(folder, name, [&](const std::string& candidate) -> int {
            tried = candidate;
            return CreateWith(candidate, data, mode);
        });
    } catch (int err) {
        throw WriteError(tried, err);
    }
}

void CopyFileReplacing(const std::string& source, const std::string& target) {
    if (SameFile(source, target))
        throw EFileError(Format("\"%s\" ist die Datei selbst und kann nicht überschrieben werden.", target.c_str()));
    WriteFileReplacing(target, ReadRegularFile(source), 0666);
}

std::string MoveIntoFolder(const std::string& file, const std::string& folder, const std::string& name) {
    try {
        return PlaceUnique(folder, name, [&](const std::string& candidate) -> int {
            // The kernel refuses to replace an existing name; a file system
            // that cannot say so falls back to a look before the move.
            if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0)
                return 0;
            if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
            if (Exists(candidate)) return EEXIST;
            return ::rename(file.c_str(), candidate.c_str()) == 0 ? 0 : errno;
        });
    } catch (int err) {
        throw EFileError(Format("Die Datei \"%s\" kann nicht nach \"%s\" verschoben werden: %s", file.c_str(),
                                folder.c_str(), std::strerror(err)));
    }
}

std::string CopyIntoFolder(const std::string& file, const std::string& folder, const std::string& name) {
    const std::string data = ReadRegularFile(file);
    try {
        return PlaceUnique(folder, name, [&](const std::string& candidate) -> int {
            return CreateWith(candidate, data, 0666);
        });
    } catch (int err) {
        throw EFileError(Format("Die Datei \"%s\" kann nicht nach \"%s\" kopiert werden: %s", file.c_str(),
                                folder.c_str(), std::strerror(err)));
    }
}

} // namespace sylvenet
