/*
 * Helpers for ASCII case, trimming, splitting and replacing, plus UTF-8 counting, cutting,
 * encoding and decoding, each returning a new value. The case-insensitive tests all go through
 * SameText, which folds only A-Z. One integer-parsing template serves both the 32- and the 64-bit
 * entry point. The UTF-8 helpers tell lead bytes from continuation bytes by their top two bits,
 * and only NextCodePoint checks that a sequence is well-formed.
 */
#include "engine/Text.h"

#include <cstdarg>
#include <cstdio>
#include <limits>

namespace sylvenet {

// The first vsnprintf has a null buffer and only measures. The copy ap2 is needed because that
// first pass used up ap. The buffer is one byte larger for the terminating NUL, which the last
// resize drops. A negative or zero result gives an empty string.
std::string Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, ap2);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return out;
}

// The cast keeps UTF-8 bytes (128 and up, negative where char is signed) from counting as blanks.
static inline bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsTrimmed(s[b])) ++b;
    while (e > b && IsTrimmed(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string TrimRight(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && IsTrimmed(s[e - 1])) --e;
    return std::string(s.substr(0, e));
}

// Bytes outside A-Z, such as those of umlauts, pass unchanged and so compare exactly.
static inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
static inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string LowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = Lower(c);
    return r;
}

std::string UpperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = Upper(c);
    return r;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool StartsWithText(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

// Each start position is tried in turn: "PORT" in "GigabitPORT" matches at offset 7.
bool ContainsText(std::string_view s, std::string_view part) {
    if (part.empty()) return true;
    if (part.size() > s.size()) return false;
    for (size_t i = 0; i + part.size() <= s.size(); ++i)
        if (SameText(s.substr(i, part.size()), part)) return true;
    return false;
}

template <typename T> static std::optional<T> ParseInt(std::string_view s) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    if (i >= s.size()) return std::nullopt;
    // Accumulate negatively so that the lowest value fits as well.
    T v = 0;
    const T lo = std::numeric_limits<T>::min();
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c < '0' || c > '9') return std::nullopt;
        T d = static_cast<T>(c - '0');
        // This tests whether v * 10 - d would fall below lo. For int32_t and "-2147483648", v is
        // -214748364 when the 8 comes, and (lo + 8) / 10 is also -214748364, so v ends exactly at
        // lo.
        if (v < (lo + d) / 10) return std::nullopt;
        v = static_cast<T>(v * 10 - d);
    }
    if (!neg) {
        // The lowest value has no positive counterpart of the same type.
        if (v == lo) return std::nullopt;
        v = static_cast<T>(-v);
    }
    return v;
}

std::optional<int32_t> TryStrToInt(std::string_view s) { return ParseInt<int32_t>(s); }
std::optional<int64_t> TryStrToInt64(std::string_view s) { return ParseInt<int64_t>(s); }

// "a\r\nb\n" gives "a", "b" and "", and empty text gives one empty piece.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            lines.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    lines.push_back(std::move(cur));
    return lines;
}

std::vector<std::string> SplitAny(std::string_view text, std::string_view separators) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Running one past the end lets the end close the last piece: ",a,,b," split at "," gives "a"
    // and "b".
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
            if (i > start) parts.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string r;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) r += sep;
        r += parts[i];
    }
    return r;
}

std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
    if (from.empty()) return s;
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // Searching on after the inserted text keeps it from matching again, so replacing "a" by
        // "aa" ends.
        pos += to.size();
    }
    return s;
}

size_t Utf8Length(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool HasLineBreak(std::string_view s) {
    // The explicit length 3 keeps the NUL in the set.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool HasControlChar(std::string_view s) {
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b == 127) return true;
    }
    return false;
}

// When the count already equals the limit at a lead byte, the cut falls before it: "äb" with limit
// 1 gives "ä", and limit 0 gives "".
std::string Utf8Left(std::string_view s, size_t maxCodePoints) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == maxCodePoints) return std::string(s.substr(0, i));
            ++n;
        }
    }
    return std::string(s);
}

// U+00E9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// pos must be below s.size().
char32_t NextCodePoint(std::string_view s, size_t& pos) {
    const unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
        ++pos;
        return c;
    }
    size_t len = 0;
    char32_t cp = 0;
    // 0xC0, 0xC1, bytes from 0xF5 up and stray continuation bytes leave len at 0.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    }
    if (len == 0 || pos + len > s.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (size_t k = 1; k < len; ++k) {
        const unsigned char b = static_cast<unsigned char>(s[pos + k]);
        // Moving by one byte lets the next call restart at the byte that broke the sequence.
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, and is refused as overlong.
    static constexpr char32_t minForLen[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minForLen[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        ++pos;
        return 0xFFFD;
    }
    pos += len;
    return cp;
}

} // namespace sylvenet
