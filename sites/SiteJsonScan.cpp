// The scan of a site file's root members that the site list reads: the
// grammar and the checks of the load's parser, without building what it
// skips.
#include "sites/SiteJson.h"

#include <nlohmann/json.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <bitset>
#include <optional>

namespace sylvenet {

namespace {

// How a piece of the text read.
enum class TLex : uint8_t {
    Ok,
    Cut,    // the text ends where the piece needs more: a head of the file, which more bytes may go on
    Damage, // a byte the parser refuses there, or a value nested too deep: more bytes mend nothing
};

inline bool IsJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

inline bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline int HexValue(char c) {
    return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

// A byte that ends a run of characters a string holds as they are: the
// closing quote, an escape, a control character (which the parser refuses)
// or a byte above 127 (whose sequence is checked).
inline bool StopsString(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '"' || u == '\\' || u < 0x20 || u >= 0x80;
}

// The letters of the escapes that stand for one character.
inline bool IsShortEscape(char c) {
    switch (c) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
        return true;
    default:
        return false;
    }
}

// Passes, from p on, the characters a string holds as they are and its
// short escapes; stops at any other byte that StopsString, or where the text
// has less than a step left, for the caller to go on byte by byte. The texts
// of a site file are long runs of plain ASCII with an escape for every line
// break, passed here 16 bytes at a step.
const char* PassPlain(const char* p, const char* end, bool& escapes) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i blank = _mm_set1_epi8(' ');
    // 17: the letter of an escape in a step's last byte is read as well.
    while (end - p >= 17) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Compared as signed bytes, those above 127 are below ' ' as well.
        const __m128i stop = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, blank));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
        int step = 16;
        while (mask != 0) {
            const int at = std::countr_zero(mask);
            if (p[at] != '\\' || !IsShortEscape(p[at + 1])) return p + at;
            escapes = true;
            // Past the escape and its letter, which may be a quote or a
            // backslash itself.
            mask &= ~((2u << (at + 1)) - 1u);
            step = std::max(step, at + 2);
        }
        p += step;
    }
#else
    (void)end;
    (void)escapes;
#endif
    return p;
}

// Reads the root object's own members from the bytes of a site file by the
// grammar and the checks of the load's parser, and keeps the first occurrence
// of each wanted one as the load's document keeps it: a scalar as the parser
// makes it, an object or an array as an empty one (the load reads either as
// "" and as no id, so their content does not matter). Every other value is
// checked, not built: the texts of the stacks pass by uncopied, so that a
// file of hundreds of megabytes costs the list little more than reading it.
// Nested values are followed by a loop with one bit per open level, never by
// recursion, so no depth of the input reaches the stack; a level beyond
// SiteJsonMaxDepth is damage there, as the load refuses it. Ends as soon as
// nothing more can change what it found.
class TRootScanner {
  public:
    TRootScanner(std::string_view text, std::initializer_list<std::string_view> wanted)
        : FPos(text.data()), FEnd(text.data() + text.size()), FWanted(wanted) {}

    TRootMembers Run() {
        FResult.Complete = Root();
        return std::move(FResult);
    }

  private:
    const char* FPos;
    const char* const FEnd;
    std::initializer_list<std::string_view> FWanted;
    TRootMembers FResult;

    // Whether the text settled what it holds: the error of a cut text is
    // open, any other (damage) is final.
    static bool Settles(TLex r) { return r != TLex::Cut; }

    bool Root() {
        // The parser skips one byte-order mark of its own; the reader has
        // skipped it already, and another one, or a part of one, is no JSON.
        if (FPos != FEnd && static_cast<unsigned char>(*FPos) == 0xEF) {
            const std::string_view rest(FPos, static_cast<size_t>(FEnd - FPos));
            return !(rest.size() < 3 && std::string_view("\xEF\xBB\xBF").starts_with(rest));
        }
        SkipSpace();
        if (FPos == FEnd) return false;
        if (*FPos == '[') return true;                  // a root array is no site file
        if (*FPos != '{') return Settles(SkipScalar()); // nor is a root scalar, once it is one
        ++FPos;
        SkipSpace();
        if (FPos == FEnd) return false;
        if (*FPos == '}') return true; // the root's end: a member not seen is missing
        for (;;) {
            std::string_view key;
            bool escaped = false;
            if (TLex r = Key(&key, &escaped); r != TLex::Ok) return Settles(r);
            const std::optional<std::string> wanted = WantedKey(key, escaped);
            if (!wanted) {
                if (TLex r = SkipValue(1); r != TLex::Ok) return Settles(r);
            } else if (FPos == FEnd) {
                return false;
            } else if (*FPos == '{' || *FPos == '[') {
                // Taken as the parser hands it to the load, at the opening
                // bracket, before its content shows; that is still checked.
                if (Take(*wanted, *FPos == '{' ? TJson::object() : TJson::array())) return true;
                if (TLex r = SkipValue(1); r != TLex::Ok) return Settles(r);
            } else {
                const char* start = FPos;
                bool valueEscaped = false;
                if (TLex r = SkipScalar(&valueEscaped); r != TLex::Ok) return Settles(r);
                std::optional<TJson> value = ScalarValue(start, valueEscaped);
                if (!value) return true;
                // A number that runs to the end of a head may go on in the
                // bytes after it: it is taken, as a text that ends there
                // holds it, but settles nothing.
                const bool open = FPos == FEnd && (IsDigit(*start) || *start == '-');
                if (Take(*wanted, std::move(*value)) && !open) return true;
            }
            SkipSpace();
            if (FPos == FEnd) return false;
            const char c = *FPos++;
            if (c == '}') return true;
            if (c != ',') return true; // damage
            SkipSpace();
        }
    }

    // The name of a root member, from its key as written (quotes included),
    // as the parser reads it, when it is wanted and not found before.
    std::optional<std::string> WantedKey(std::string_view key, bool escaped) const {
        std::string name;
        if (escaped) {
            const TJson parsed = TJson::parse(key.data(), key.data() + key.size(), nullptr, false);
            if (!parsed.is_string()) return std::nullopt; // cannot be: Key checked it
            name = parsed.get<std::string>();
        } else {
            name = key.substr(1, key.size() - 2);
        }
        if (std::find(FWanted.begin(), FWanted.end(), name) == FWanted.end()) return std::nullopt;
        if (FResult.Members.contains(name)) return std::nullopt; // the first occurrence counts
        return name;
    }

    // Keeps a wanted member's value; true once every wanted member is there.
    bool Take(const std::string& name, TJson value) {
        FResult.Members[name] = std::move(value);
        return FResult.Members.size() == FWanted.size();
    }

    // The value of the scalar from start to FPos as the parser makes it;
    // nothing when the parser refuses it.
    std::optional<TJson> ScalarValue(const char* start, bool escaped) const {
        if (*start == '"' && !escaped) // its bytes are its value: SkipScalar checked them as the parser does
            return TJson(std::string(start + 1, FPos - 1));
        TJson v = TJson::parse(start, FPos, nullptr, false);
        if (v.is_discarded()) return std::nullopt;
        return v;
    }

    void SkipSpace() {
        while (FPos != FEnd && IsJsonSpace(*FPos))
            ++FPos;
    }

    // A member's name, the colon and the white space after them; FPos on
    // the value then. literal (may be nullptr): the name as written.
    TLex Key(std::string_view* literal = nullptr, bool* escaped = nullptr) {
        if (FPos == FEnd) return TLex::Cut;
        if (*FPos != '"') return TLex::Damage;
        const char* start = FPos;
        if (TLex r = SkipString(escaped); r != TLex::Ok) return r;
        if (literal) *literal = std::string_view(start, static_cast<size_t>(FPos - start));
        SkipSpace();
        if (FPos == FEnd) return TLex::Cut;
        if (*FPos != ':') return TLex::Damage;
        ++FPos;
        SkipSpace();
        return TLex::Ok;
    }

    // The value at FPos with all it holds; level: how deep the containers
    // around it nest, the root object counting as 1.
    TLex SkipValue(const int level) {
        std::bitset<SiteJsonMaxDepth + 1> isObject; // per open level
        int depth = level;
        for (;;) {
            // A value starts at FPos.
            if (FPos == FEnd) return TLex::Cut;
            const char open = *FPos;
            if (open == '{' || open == '[') {
                if (depth == SiteJsonMaxDepth) return TLex::Damage;
                ++depth;
                isObject[static_cast<size_t>(depth)] = open == '{';
                ++FPos;
                SkipSpace();
                if (FPos == FEnd) return TLex::Cut;
                if (*FPos != (open == '{' ? '}' : ']')) {
                    if (open == '{') {
                        if (TLex r = Key(); r != TLex::Ok) return r;
                    }
                    continue; // to its first value
                }
                ++FPos; // an empty one
                --depth;
            } else if (TLex r = SkipScalar(); r != TLex::Ok) {
                return r;
            }
            // After a value: the next one of its container, or the end of
            // one container or more.
            for (;;) {
                if (depth == level) return TLex::Ok;
                SkipSpace();
                if (FPos == FEnd) return TLex::Cut;
                const char c = *FPos++;
                if (c == ',') {
                    SkipSpace();
                    if (isObject[static_cast<size_t>(depth)]) {
                        if (TLex r = Key(); r != TLex::Ok) return r;
                    }
                    break;
                }
                if (c != (isObject[static_cast<size_t>(depth)] ? '}' : ']')) return TLex::Damage;
                --depth;
            }
        }
    }

    // A string, a number or a literal at FPos. escaped (may be nullptr) is
    // set when a string holds an escape.
    TLex SkipScalar(bool* escaped = nullptr) {
        if (FPos == FEnd) return TLex::Cut;
        switch (*FPos) {
        case '"':
            return SkipString(escaped);
        case 't':
            return SkipWord("true");
        case 'f':
            return SkipWord("false");
        case 'n':
            return SkipWord("null");
        default:
            return IsDigit(*FPos) || *FPos == '-' ? SkipNumber() : TLex::Damage;
        }
    }

    TLex SkipWord(std::string_view word) {
        for (const char c : word) {
            if (FPos == FEnd) return TLex::Cut;
            if (*FPos != c) return TLex::Damage;
            ++FPos;
        }
        return TLex::Ok;
    }

    TLex SkipString(bool* escaped) {
        bool escapes = false;
        const TLex r = SkipStringBody(escapes);
        if (escaped && escapes) *escaped = true;
        return r;
    }

    TLex SkipStringBody(bool& escapes) {
        ++FPos; // the opening quote
        for (;;) {
            FPos = PassPlain(FPos, FEnd, escapes);
            while (FPos != FEnd && !StopsString(*FPos))
                ++FPos;
            if (FPos == FEnd) return TLex::Cut;
            const auto c = static_cast<unsigned char>(*FPos);
            if (c == '"') {
                ++FPos;
                return TLex::Ok;
            }
            TLex r;
            if (c == '\\') {
                escapes = true;
                r = SkipEscape();
            } else if (c < 0x20) {
                return TLex::Damage;
            } else {
                r = SkipSequence();
            }
            if (r != TLex::Ok) return r;
        }
    }

    // An escape; a \u escape of a surrogate must be a high one followed by
    // the escape of a low one.
    TLex SkipEscape() {
        ++FPos; // the backslash
        if (FPos == FEnd) return TLex::Cut;
        const char letter = *FPos++;
        if (IsShortEscape(letter)) return TLex::Ok;
        if (letter != 'u') return TLex::Damage;
        int unit = 0;
        if (TLex r = SkipHex4(unit); r != TLex::Ok) return r;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return TLex::Damage;
        if (unit < 0xD800 || unit > 0xDBFF) return TLex::Ok;
        if (TLex r = SkipWord("\\u"); r != TLex::Ok) return r;
        if (TLex r = SkipHex4(unit); r != TLex::Ok) return r;
        return unit >= 0xDC00 && unit <= 0xDFFF ? TLex::Ok : TLex::Damage;
    }

    TLex SkipHex4(int& unit) {
        unit = 0;
        for (int i = 0; i < 4; ++i, ++FPos) {
            if (FPos == FEnd) return TLex::Cut;
            if (!IsHexDigit(*FPos)) return TLex::Damage;
            unit = unit * 16 + HexValue(*FPos);
        }
        return TLex::Ok;
    }

    // A character of more than one byte in a string, in the bounds the
    // parser checks: no overlong form, no surrogate, nothing beyond U+10FFFF.
    TLex SkipSequence() {
        const auto lead = static_cast<unsigned char>(*FPos++);
        int more;
        unsigned char low = 0x80, high = 0xBF; // of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return TLex::Damage;
        }
        for (int i = 0; i < more; ++i, ++FPos) {
            if (FPos == FEnd) return TLex::Cut;
            const auto b = static_cast<unsigned char>(*FPos);
            if (b < low || b > high) return TLex::Damage;
            low = 0x80;
            high = 0xBF;
        }
        return TLex::Ok;
    }

    TLex SkipDigits() {
        if (FPos == FEnd) return TLex::Cut;
        if (!IsDigit(*FPos)) return TLex::Damage;
        while (FPos != FEnd && IsDigit(*FPos))
            ++FPos;
        return TLex::Ok;
    }

    // A number by the grammar of JSON. The parser refuses one whose double
    // is infinite: a number of more than 308 places before its point is, one
    // of fewer is not; one of just that many is left to the parser itself.
    TLex SkipNumber() {
        const char* start = FPos;
        if (*FPos == '-') ++FPos;
        if (FPos == FEnd) return TLex::Cut;
        const char* whole = FPos;
        if (*FPos == '0')
            ++FPos;
        else if (TLex r = SkipDigits(); r != TLex::Ok)
            return r;
        const char* point = FPos;
        if (FPos != FEnd && *FPos == '.') {
            ++FPos;
            if (TLex r = SkipDigits(); r != TLex::Ok) return r;
        }
        const char* fractionEnd = FPos;
        int64_t exponent = 0;
        if (FPos != FEnd && (*FPos == 'e' || *FPos == 'E')) {
            ++FPos;
            if (FPos == FEnd) return TLex::Cut;
            const bool negative = *FPos == '-';
            if (*FPos == '+' || *FPos == '-') ++FPos;
            const char* digits = FPos;
            if (TLex r = SkipDigits(); r != TLex::Ok) return r;
            // Held within a bound that no number of places in memory
            // reaches, so that the sum below cannot overflow.
            constexpr int64_t bound = int64_t(1) << 62;
            for (const char* d = digits; d != FPos; ++d) {
                if (exponent >= bound / 10) {
                    exponent = bound;
                    break;
                }
                exponent = exponent * 10 + (*d - '0');
            }
            if (negative) exponent = -exponent;
        }
        // The power of ten of the first digit that is not 0.
        int64_t power;
        if (*whole != '0') {
            power = point - whole - 1;
        } else {
            const char* d = point == fractionEnd ? point : point + 1;
            while (d != fractionEnd && *d == '0')
                ++d;
            if (d == fractionEnd) return TLex::Ok; // zero
            power = -(d - point);
        }
        const int64_t places = power + exponent;
        if (places < 308) return TLex::Ok;
        if (places > 308) return TLex::Damage;
        return TJson::parse(start, FPos, nullptr, false).is_discarded() ? TLex::Damage : TLex::Ok;
    }
};

std::string_view WithoutByteOrderMark(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

} // namespace

TRootMembers ScanRootMembers(std::string_view fileBytes, std::initializer_list<std::string_view> wanted) {
    return TRootScanner(WithoutByteOrderMark(fileBytes), wanted).Run();
}

std::optional<std::string> WrittenSiteId(std::string_view fileBytes) {
    TRootMembers root = ScanRootMembers(fileBytes, {"id"});
    const auto id = root.Members.find("id");
    if (id == root.Members.end() || !id->is_string()) return std::nullopt;
    return std::move(id->get_ref<std::string&>());
}

} // namespace sylvenet
