#include "app/IniFile.h"

#include "engine/Core.h"
#include "engine/Text.h"

// Only the narrow (UTF-8) interface is used: no wide-character conversion.
// The packaged header keeps the template bodies behind SI_IMPLEMENTATION;
// this is the one unit that instantiates them.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace sylvenet {

std::optional<int32_t> ParseIniInteger(std::string_view text) {
    std::string_view s = text;
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
    } else if (!s.empty() && s[0] == '$') {
        s.remove_prefix(1);
    } else {
        return TryStrToInt(text);
    }
    if (s.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + d;
        // A hexadecimal value may use all 32 bits ($FFFFFFFF is -1), as the
        // usual readers of such files take it.
        if (value > 0xFFFFFFFFLL) return std::nullopt;
    }
    if (!negative && value > std::numeric_limits<int32_t>::max()) value -= 0x100000000LL;
    if (negative) value = -value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

struct TIniFile::TData {
    CSimpleIniA Ini{true, false, false}; // section and key names without regard to case
};

namespace {

EFileError ReadError(const std::string& path, int err) {
    return EFileError(
        Format("Die Datei \"%s\" kann nicht gelesen werden: %s", path.c_str(), std::strerror(err)));
}

EFileError WriteError(const std::string& path, int err) {
    return EFileError(
        Format("Die Datei \"%s\" kann nicht geschrieben werden: %s", path.c_str(), std::strerror(err)));
}

// The whole file, or nothing when it does not exist.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw ReadError(path, errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : (errno != 0 ? errno : EINVAL);
        ::close(fd);
        throw ReadError(path, err);
    }
    std::string data;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            throw ReadError(path, err);
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

} // namespace

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)), FData(std::make_unique<TData>()) {
    FData->Ini.SetSpaces(false);
    auto bytes = ReadWholeFile(FFileName);
    if (!bytes) return;
    // Text that is no valid UTF-8 (a file edited by hand in another encoding)
    // is taken as Windows-1252, as every other text file of the program.
    std::string text = BytesToText(*bytes);
    if (text.find('\0') != std::string::npos || FData->Ini.LoadData(text) < 0)
        throw EFileError(Format("Die Datei \"%s\" ist keine gültige INI-Datei.", FFileName.c_str()));
}

TIniFile::~TIniFile() = default;

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
    const char* v = FData->Ini.GetValue(section.c_str(), key.c_str(), nullptr);
    return v != nullptr ? std::string(v) : def;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t def) const {
    const char* v = FData->Ini.GetValue(section.c_str(), key.c_str(), nullptr);
    if (v == nullptr) return def;
    return ParseIniInteger(Trim(v)).value_or(def);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    return FData->Ini.GetValue(section.c_str(), key.c_str(), nullptr) != nullptr;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    // The file has one line per key and no way to continue a value on the next.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        throw EFileError(Format("Der Wert von \"%s\" im Abschnitt [%s] enthält einen Zeilenumbruch oder ein "
                                "Nullzeichen und wird nicht in \"%s\" geschrieben.",
                                key.c_str(), section.c_str(), FFileName.c_str()));
    FData->Ini.SetValue(section.c_str(), key.c_str(), value.c_str());
    FModified = true;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    FData->Ini.Delete(section.c_str(), key.c_str(), true);
    FModified = true;
}

void TIniFile::UpdateFile() {
    if (!FModified) return;
    std::string out;
    if (FData->Ini.Save(out, true) < 0) throw WriteError(FFileName, EINVAL);
    // Every section, the last one too, is followed by a blank line.
    if (out.size() > 3 && out.back() == '\n' && out[out.size() - 2] != '\n') out += '\n';
    // Written beside the file, synced and renamed over it: a crash while
    // writing leaves the old file whole rather than a torn one that no later
    // start could read.
    const std::string temp = FFileName + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw WriteError(FFileName, errno);
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        return WriteError(FFileName, err);
    };
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw fail(errno);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) throw fail(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw WriteError(FFileName, err);
    }
    if (::rename(temp.c_str(), FFileName.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw WriteError(FFileName, err);
    }
    FModified = false;
}

} // namespace sylvenet
