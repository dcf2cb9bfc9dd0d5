// Text decoding shared by files and the switch's terminal output, and the
// check of a configuration command's answer for errors.
#include "engine/Core.h"
#include "engine/Regex.h"
#include "engine/Text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sylvenet {

namespace {

// A continuation byte has the form 10xxxxxx.
inline bool IsCont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Windows-1252 for 80..9F; the five bytes it leaves unassigned keep their
// Latin-1 code points so that nothing is lost.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Each byte maps to exactly one code point, so this decoding never fails. Bytes A0..FF keep their
// Latin-1 code points.
std::string DecodeCp1252(const unsigned char* p, size_t n) {
    std::string out;
    // A byte of 80 or above grows to two or three UTF-8 bytes, so the reserve is only a guess.
    out.reserve(n + n / 4);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = p[i];
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else if (c < 0xA0)
            AppendUtf8(out, Cp1252High[c - 0x80]);
        else
            AppendUtf8(out, c);
    }
    return out;
}

// Input has passed IsValidUtf8; sequences that are structurally fine but not
// valid UTF-8 (overlong forms, surrogates, beyond U+10FFFF) become U+FFFD so
// that the result is always valid UTF-8.
std::string DecodeUtf8(const unsigned char* p, size_t n) {
    std::string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            // A run of ASCII bytes is copied with a single append.
            size_t j = i;
            while (j < n && p[j] < 0x80) ++j;
            out.append(reinterpret_cast<const char*>(p + i), j - i);
            i = j;
            continue;
        }
        // IsValidUtf8 has already checked the lead byte and its continuation bytes, so reading p[i
        // + 1] to p[i + len - 1] stays in range.
        size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        char32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
        static constexpr char32_t minForLen[5] = {0, 0, 0x80, 0x800, 0x10000};
        // For example, C0 80 gives 0, which is below 0x80. ED A0 80 gives D800, a surrogate. F4 90
        // 80 80 gives 110000. Each of these becomes U+FFFD.
        if (cp < minForLen[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            AppendUtf8(out, 0xFFFD);
        else
            out.append(reinterpret_cast<const char*>(p + i), len);
        i += len;
    }
    return out;
}

} // namespace

// Checks only the structure: each lead byte must be followed by its number of continuation bytes.
// A stray continuation byte or a lead byte of F8..FF fails.
bool IsValidUtf8(const unsigned char* bytes, size_t length) {
    size_t i = 0;
    while (i < length) {
        unsigned char c = bytes[i];
        size_t len;
        if (c < 0x80)
            len = 1;
        else if ((c & 0xE0) == 0xC0)
            len = 2;
        else if ((c & 0xF0) == 0xE0)
            len = 3;
        else if ((c & 0xF8) == 0xF0)
            len = 4;
        else
            return false;
        // A sequence cut short at the end of the buffer fails.
        if (i + len > length) return false;
        for (size_t k = 1; k < len; ++k)
            if (!IsCont(bytes[i + k])) return false;
        i += len;
    }
    return true;
}

// Returns the length of the prefix that ends on a complete sequence, so that a chunk boundary does
// not split a character. Only the last four bytes are examined. For example, 41 E2 82: at i = 1,
// E2 needs 3 bytes but only 2 remain, so the result is 1.
int32_t Utf8CompleteLength(const unsigned char* bytes, size_t length) {
    const int32_t L = static_cast<int32_t>(length);
    for (int32_t i = L - 1; i >= 0 && i >= L - 4; --i) {
        unsigned char c = bytes[i];
        if (IsCont(c)) continue;
        // An ASCII byte ends the text on a complete character.
        if (c < 0xC0) return L;
        int32_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        return (L - i < need) ? i : L;
    }
    return L;
}

std::string BytesToText(const unsigned char* bytes, size_t length) {
    if (length == 0) return {};
    // A UTF-8 byte order mark is dropped only on the UTF-8 path. The Windows-1252 fallback decodes
    // every byte from the start.
    size_t skip = (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) ? 3 : 0;
    if (IsValidUtf8(bytes + skip, length - skip)) return DecodeUtf8(bytes + skip, length - skip);
    return DecodeCp1252(bytes, length);
}

std::string ReadTextFile(const std::string& path) {
    auto fail = [&](int err) {
        return EFileError(Format("Die Datei \"%s\" kann nicht gelesen werden: %s", path.c_str(), std::strerror(err)));
    };
    // Non-blocking open and regular files only: a FIFO or device named like a
    // configuration file must not stall the program.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw fail(errno);
    struct stat st {};
    // A directory is reported as EISDIR. A failed fstat or any other non-regular file is reported
    // as EINVAL.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        throw fail(err);
    }
    std::string bytes;
    // The size is only a hint for the reserve, because the loop reads until it reaches end of
    // file.
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            throw fail(err);
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // The whole file is decoded at once, so the choice of encoding is made over all of its bytes.
    return BytesToText(bytes);
}

bool FindCliErrors(std::string_view output, TStringList* errors) {
    // The pattern is not anchored, so it matches anywhere in a line.
    static const TRegex reError("(error|invalid input|incomplete command|ambiguous|not allowed|failed)", true);
    bool found = false;
    for (const std::string& line : SplitLines(output)) {
        if (!reError.Match(line)) continue;
        found = true;
        // A null errors pointer only asks whether any line matched. Otherwise every matching line
        // is collected, trimmed.
        if (errors) errors->push_back(Trim(line));
    }
    return found;
}

} // namespace sylvenet
