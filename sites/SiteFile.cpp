// The JSON site file: writer, reader with its defaults and checks, and the
// safe replacement of the file on disk.
#include "sites/Sites.h"

#include "engine/Text.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <bitset>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <unordered_set>

namespace sylvenet {

// ------------------------------------------------------------ time texts

std::string DateToText(TDateTime time) {
    return time == 0 ? std::string() : IsoDateTimeText(time);
}

TDateTime TextToDate(std::string_view text) {
    if (text.empty()) return 0;
    return ParseIsoDateTime(text).value_or(0);
}

// ------------------------------------------------------------- JSON text

namespace {

const char HexDigits[] = "0123456789ABCDEF";

void AppendU(std::string& out, uint32_t unit) {
    char buf[6] = {'\\',
                   'u',
                   HexDigits[(unit >> 12) & 15],
                   HexDigits[(unit >> 8) & 15],
                   HexDigits[(unit >> 4) & 15],
                   HexDigits[unit & 15]};
    out.append(buf, 6);
}

// Printable ASCII that goes out as it is.
inline bool IsPlain(unsigned char c) {
    return c >= 0x20 && c <= 0x7F && c != '"' && c != '\\';
}

// One byte or sequence that is not plain, from s[i] on: a short escape, or
// \u units (a pair above the BMP); i moves past it.
void AppendEscaped(std::string& out, std::string_view s, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        char letter = 0;
        switch (c) {
        case '"':
            letter = '"';
            break;
        case '\\':
            letter = '\\';
            break;
        case 8:
            letter = 'b';
            break;
        case 9:
            letter = 't';
            break;
        case 10:
            letter = 'n';
            break;
        case 12:
            letter = 'f';
            break;
        case 13:
            letter = 'r';
            break;
        }
        if (letter) {
            const char pair[2] = {'\\', letter};
            out.append(pair, 2);
        } else {
            AppendU(out, c);
        }
        return;
    }
    char32_t cp = NextCodePoint(s, i);
    if (cp >= 0x10000) {
        cp -= 0x10000;
        AppendU(out, 0xD800 + (cp >> 10));
        AppendU(out, 0xDC00 + (cp & 0x3FF));
    } else {
        AppendU(out, cp);
    }
}

void AppendString(std::string& out, std::string_view s) {
    out.push_back('"');
    size_t i = 0;
    while (i < s.size()) {
        size_t j = i;
        while (j < s.size() && IsPlain(static_cast<unsigned char>(s[j])))
            ++j;
        out.append(s.data() + i, j - i);
        i = j;
        if (i < s.size()) AppendEscaped(out, s, i);
    }
    out.push_back('"');
}

void AppendJson(std::string& out, const TJson& v) {
    switch (v.type()) {
    case TJson::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, value] : v.get_ref<const TJson::object_t&>()) {
            if (!first) out.push_back(',');
            first = false;
            AppendString(out, key);
            out.push_back(':');
            AppendJson(out, value);
        }
        out.push_back('}');
        break;
    }
    case TJson::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const TJson& e : v.get_ref<const TJson::array_t&>()) {
            if (!first) out.push_back(',');
            first = false;
            AppendJson(out, e);
        }
        out.push_back(']');
        break;
    }
    case TJson::value_t::string:
        AppendString(out, v.get_ref<const std::string&>());
        break;
    case TJson::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    case TJson::value_t::number_integer:
        out += std::to_string(v.get<int64_t>());
        break;
    case TJson::value_t::number_unsigned:
        out += std::to_string(v.get<uint64_t>());
        break;
    case TJson::value_t::number_float:
        out += v.dump();
        break;
    default:
        out += "null";
        break;
    }
}

// Roughly the size of the text, so that a site of many megabytes is not
// copied again and again while its text grows.
size_t TextSizeHint(const TJson& v) {
    switch (v.type()) {
    case TJson::value_t::object: {
        size_t n = 2;
        for (const auto& [key, value] : v.get_ref<const TJson::object_t&>())
            n += key.size() + 4 + TextSizeHint(value);
        return n;
    }
    case TJson::value_t::array: {
        size_t n = 2;
        for (const TJson& e : v.get_ref<const TJson::array_t&>())
            n += 1 + TextSizeHint(e);
        return n;
    }
    case TJson::value_t::string: {
        const size_t n = v.get_ref<const std::string&>().size();
        return n + n / 16 + 2;
    }
    default:
        return 8;
    }
}

// The value types the parser's events come with.
struct TJsonEvents {
    using number_integer_t = TJson::number_integer_t;
    using number_unsigned_t = TJson::number_unsigned_t;
    using number_float_t = TJson::number_float_t;
    using string_t = TJson::string_t;
    using binary_t = TJson::binary_t;
};

// Builds the document from the parser's events. Unlike the library's own
// builder it keeps the first of two members with one name, and it appends
// members without a search, so a huge object cannot make the load quadratic.
// It ends the parse as a syntax error would where arrays and objects nest
// deeper than SiteJsonMaxDepth, skipped values too: the document is copied
// (a growing object copies its members), compared and written as text
// recursively, and a planted file must not take the stack with it.
class TFirstWinsBuilder : public TJsonEvents {
  public:
    TJson Root;

    bool null() { return Put(TJson(nullptr)); }
    bool boolean(bool v) { return Put(TJson(v)); }
    bool number_integer(number_integer_t v) { return Put(TJson(v)); }
    bool number_unsigned(number_unsigned_t v) { return Put(TJson(v)); }
    bool number_float(number_float_t v, const string_t&) { return Put(TJson(v)); }
    bool string(string_t& v) { return Put(TJson(std::move(v))); }
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t) { return Open(TJson::object()); }
    bool start_array(std::size_t) { return Open(TJson::array()); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }

    bool key(string_t& k) {
        if (FSkipDepth > 0) return true;
        TFrame& f = FStack.back();
        if (!f.Keys.insert(k).second) {
            FSkipNext = true; // a repeated name: its value is dropped
            return true;
        }
        auto& members = static_cast<TJson::object_t::Container&>(f.Value->get_ref<TJson::object_t&>());
        members.emplace_back(std::move(k), nullptr);
        FTarget = &members.back().second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  private:
    struct TFrame {
        TJson* Value;
        std::unordered_set<std::string> Keys;
    };
    std::vector<TFrame> FStack;
    TJson* FTarget = nullptr; // slot of the member named by the last key
    bool FSkipNext = false;
    int FSkipDepth = 0;

    // Places a value; nullptr when it is being skipped.
    TJson* Place(TJson&& v) {
        if (FStack.empty()) {
            Root = std::move(v);
            return &Root;
        }
        TJson& top = *FStack.back().Value;
        if (top.is_array()) {
            auto& elems = top.get_ref<TJson::array_t&>();
            elems.push_back(std::move(v));
            return &elems.back();
        }
        *FTarget = std::move(v);
        return FTarget;
    }
    bool Put(TJson&& v) {
        if (FSkipDepth > 0) return true;
        if (FSkipNext) {
            FSkipNext = false;
            return true;
        }
        Place(std::move(v));
        return true;
    }
    bool Open(TJson&& v) {
        const size_t depth = FStack.size() + static_cast<size_t>(FSkipDepth) + 1; // of the value it opens
        if (depth > static_cast<size_t>(SiteJsonMaxDepth)) return false;
        if (FSkipDepth > 0) {
            ++FSkipDepth;
            return true;
        }
        if (FSkipNext) {
            FSkipNext = false;
            FSkipDepth = 1;
            return true;
        }
        FStack.push_back(TFrame{Place(std::move(v)), {}});
        return true;
    }
    bool Close() {
        if (FSkipDepth > 0) {
            --FSkipDepth;
            return true;
        }
        FStack.pop_back();
        return true;
    }
};

} // namespace

std::string SiteJsonText(const TJson& value) {
    std::string out;
    out.reserve(TextSizeHint(value));
    AppendJson(out, value);
    return out;
}

bool ParseSiteJson(std::string_view text, TJson& out) {
    out = TJson();
    // The library would skip a byte-order mark; the file reader skips one
    // already, and a second is no JSON.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return false;
    TFirstWinsBuilder builder;
    const bool ok = TJson::sax_parse(text.data(), text.data() + text.size(), &builder);
    if (ok) out = std::move(builder.Root);
    return ok;
}

namespace {

// The root members a scan found. Complete: the text showed every wanted
// member, or the end of the root object, or that it holds no JSON object; the
// bytes that follow cannot change what was found.
struct TRootMembers {
    TJson Members = TJson::object();
    bool Complete = false;
};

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

// The name of the file without its folder.
std::string_view FileNameOnly(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

TRootMembers ScanRootMembers(std::string_view fileBytes, std::initializer_list<std::string_view> wanted) {
    return TRootScanner(WithoutByteOrderMark(fileBytes), wanted).Run();
}

} // namespace

std::optional<std::string> WrittenSiteId(std::string_view fileBytes) {
    TRootMembers root = ScanRootMembers(fileBytes, {"id"});
    const auto id = root.Members.find("id");
    if (id == root.Members.end() || !id->is_string()) return std::nullopt;
    return std::move(id->get_ref<std::string&>());
}

// --------------------------------------------------------- member getters

namespace {

const TJson* Member(const TJson& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// Text of a present, non-null value.
std::string ValueText(const TJson& v) {
    switch (v.type()) {
    case TJson::value_t::string:
        return v.get<std::string>();
    case TJson::value_t::number_integer:
        return std::to_string(v.get<int64_t>());
    case TJson::value_t::number_unsigned:
        return std::to_string(v.get<uint64_t>());
    case TJson::value_t::number_float:
        return v.dump();
    case TJson::value_t::boolean:
        return v.get<bool>() ? "true" : "false";
    default:
        return {};
    }
}

// A JSON number as a 32-bit integer; a fraction, an exponent or a value
// beyond 32 bits fails the load rather than being cut or wrapped.
int32_t NumberToInt(const TJson& v, const char* key) {
    auto fail = [&]() {
        return ESiteNumberError(
            Format("Ungültige Ganzzahl im Feld \"%s\": %s", key, SiteJsonText(v).c_str()));
    };
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) throw fail();
        return static_cast<int32_t>(u);
    }
    if (v.is_number_integer()) {
        const int64_t i = v.get<int64_t>();
        if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max()) throw fail();
        return static_cast<int32_t>(i);
    }
    throw fail();
}

} // namespace

std::string JsonStr(const TJson& obj, const char* key, const std::string& def) {
    const TJson* v = Member(obj, key);
    if (!v || v->is_null()) return def;
    return ValueText(*v);
}

int32_t JsonInt(const TJson& obj, const char* key, int32_t def) {
    const TJson* v = Member(obj, key);
    if (!v || v->is_null()) return def;
    if (v->is_number()) return NumberToInt(*v, key);
    return TryStrToInt(ValueText(*v)).value_or(def);
}

bool JsonBool(const TJson& obj, const char* key) {
    const TJson* v = Member(obj, key);
    return v && v->is_boolean() && v->get<bool>();
}

const TJson* JsonObj(const TJson& obj, const char* key) {
    const TJson* v = Member(obj, key);
    return v && v->is_object() ? v : nullptr;
}

const TJson* JsonArr(const TJson& obj, const char* key) {
    const TJson* v = Member(obj, key);
    return v && v->is_array() ? v : nullptr;
}

TJson IntsToJson(const TVlanIds& values) {
    TJson a = TJson::array();
    for (int32_t v : values)
        a.push_back(v);
    return a;
}

TVlanIds JsonToInts(const TJson* array) {
    TVlanIds out;
    if (!array || !array->is_array()) return out;
    for (const TJson& e : *array)
        if (e.is_number()) out.push_back(NumberToInt(e, "tagged"));
    return out;
}

// ------------------------------------------------------------------ writer

namespace {

bool NeedsVersion2(const TSite& site) {
    if (!site.Groups.empty()) return true;
    for (const auto& s : site.Stacks)
        for (const TPendingPort& p : s->PendingPorts)
            if (!p.HasVlans) return true;
    return false;
}

TJson StackToJson(const TSiteStack& s) {
    TJson j = TJson::object();
    j["id"] = s.Id;
    j["name"] = s.Name;
    j["host"] = s.Host;
    j["sshport"] = s.SshPort;
    j["user"] = s.User;
    j["hostkey"] = s.HostKey;
    j["hostkeyhost"] = s.HostKeyHost;
    j["notes"] = s.Notes;
    TJson config = TJson::object();
    config["time"] = DateToText(s.ConfigTime);
    config["source"] = s.ConfigSource;
    config["text"] = s.ConfigText.Str();
    j["config"] = std::move(config);
    TJson status = TJson::object();
    status["time"] = DateToText(s.StatusTime);
    status["text"] = s.StatusText.Str();
    j["status"] = std::move(status);
    TJson devices = TJson::object();
    devices["time"] = DateToText(s.DevicesTime);
    devices["mac"] = s.MacText.Str();
    devices["arp"] = s.ArpText.Str();
    devices["lldp"] = s.LldpText.Str();
    j["devices"] = std::move(devices);

    TJson ports = TJson::array();
    for (const TPendingPort& p : s.PendingPorts) {
        TJson e = TJson::object();
        e["port"] = PortToStr(p.Port);
        if (p.HasVlans) {
            e["untagged"] = p.Untagged;
            e["tagged"] = IntsToJson(p.Tagged);
        } else {
            e["novlans"] = true;
        }
        if (p.HasName) e["name"] = p.Name;
        ports.push_back(std::move(e));
    }
    TJson vlans = TJson::array();
    for (const TPendingVlan& v : s.PendingVlans) {
        TJson e = TJson::object();
        e["vid"] = v.Vid;
        e["name"] = v.Name;
        e["delete"] = v.Delete;
        vlans.push_back(std::move(e));
    }
    TJson pending = TJson::object();
    pending["ports"] = std::move(ports);
    pending["vlans"] = std::move(vlans);
    j["pending"] = std::move(pending);

    TJson backups = TJson::array();
    for (const TConfigBackup& b : s.Backups) {
        TJson e = TJson::object();
        e["time"] = DateToText(b.Time);
        e["text"] = b.Text.Str();
        backups.push_back(std::move(e));
    }
    j["backups"] = std::move(backups);
    return j;
}

TJson GroupToJson(const TSiteGroup& g) {
    TJson j = TJson::object();
    j["id"] = g.Id;
    j["name"] = g.Name;
    j["notes"] = g.Notes;
    j["untagged"] = g.Untagged;
    j["tagged"] = IntsToJson(g.Tagged);
    TJson members = TJson::array();
    for (const TGroupMember& m : g.Members) {
        TJson e = TJson::object();
        e["stack"] = m.StackId;
        e["port"] = PortToStr(m.Port);
        members.push_back(std::move(e));
    }
    j["members"] = std::move(members);
    return j;
}

// The site file's text written straight from the site: the same bytes as
// SiteJsonText(SiteToJson(site)), without a document that copies every text
// of the site and without testing byte by byte what is plain.
//
// With a sink, the text goes out in pieces of about a megabyte through one
// buffer: a site of a hundred megabytes then needs no fresh memory of that
// size, whose first touch costs more than building the text.
class TSiteTextWriter {
  public:
    using TSink = std::function<void(std::string_view)>;
    static constexpr size_t Piece = 1 << 20;

    TSiteTextWriter(size_t hint, TSink sink) : FSink(std::move(sink)) {
        FOut.reserve(FSink ? Piece + Piece / 2 : hint);
    }
    std::string Take() { return std::move(FOut); }
    void Finish() {
        if (FSink && !FOut.empty()) FSink(FOut);
        FOut.clear();
    }

    void Key(std::string_view key) {
        Separate();
        Quoted(key);
        FOut.push_back(':');
        FValue = true; // the value follows without a comma
    }
    void Open(char c) {
        Separate();
        FOut.push_back(c);
        FFirst = true;
    }
    void Close(char c) {
        FOut.push_back(c);
        FFirst = false;
    }
    void Str(std::string_view s) {
        Separate();
        Quoted(s);
    }
    void Quoted(std::string_view s) {
        FOut.push_back('"');
        size_t i = 0;
        while (i < s.size()) {
            const size_t j = PlainRunEnd(s, i);
            FOut.append(s.data() + i, j - i);
            if (FSink && FOut.size() >= Piece) {
                FSink(FOut);
                FOut.clear();
            }
            i = j;
            if (i < s.size()) EscapeOne(s, i);
        }
        FOut.push_back('"');
    }
    void Int(int64_t v) {
        Separate();
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        FOut.append(buf, r.ptr);
    }
    void Bool(bool v) {
        Separate();
        FOut += v ? "true" : "false";
    }
    // Members, as the document's writer puts them.
    void Member(std::string_view key, std::string_view value) {
        Key(key);
        Str(value);
    }
    void Member(std::string_view key, int64_t value) {
        Key(key);
        Int(value);
    }
    void Ints(std::string_view key, const TVlanIds& values) {
        Key(key);
        Open('[');
        for (int32_t v : values)
            Int(v);
        Close(']');
    }

  private:
    TSink FSink;
    std::string FOut;
    bool FFirst = true;  // nothing written yet in the open object or array
    bool FValue = false; // a member's name was just written

    void Separate() {
        if (FValue) {
            FValue = false;
            return;
        }
        if (!FFirst) FOut.push_back(',');
        FFirst = false;
    }

    // The end of the run of plain bytes from i on. Eight bytes at a time: a
    // word is plain when no byte is below 0x20, above 0x7F, a quote or a
    // backslash.
    static size_t PlainRunEnd(std::string_view s, size_t i) {
        constexpr uint64_t Ones = 0x0101010101010101ULL, Highs = 0x8080808080808080ULL;
        const auto hasZero = [](uint64_t v) { return (v - Ones) & ~v & Highs; };
        while (i + 8 <= s.size()) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            const uint64_t special = ((w - Ones * 0x20) & ~w & Highs) | (w & Highs) |
                                     hasZero(w ^ (Ones * '"')) | hasZero(w ^ (Ones * '\\'));
            if (special != 0) break;
            i += 8;
        }
        while (i < s.size() && IsPlain(static_cast<unsigned char>(s[i])))
            ++i;
        return i;
    }

    // One byte or sequence that is not plain, as AppendString writes it.
    void EscapeOne(std::string_view s, size_t& i) { AppendEscaped(FOut, s, i); }
};

void StackText(TSiteTextWriter& w, const TSiteStack& s) {
    w.Open('{');
    w.Member("id", s.Id);
    w.Member("name", s.Name);
    w.Member("host", s.Host);
    w.Member("sshport", s.SshPort);
    w.Member("user", s.User);
    w.Member("hostkey", s.HostKey);
    w.Member("hostkeyhost", s.HostKeyHost);
    w.Member("notes", s.Notes);
    w.Key("config");
    w.Open('{');
    w.Member("time", DateToText(s.ConfigTime));
    w.Member("source", s.ConfigSource);
    w.Member("text", s.ConfigText.Str());
    w.Close('}');
    w.Key("status");
    w.Open('{');
    w.Member("time", DateToText(s.StatusTime));
    w.Member("text", s.StatusText.Str());
    w.Close('}');
    w.Key("devices");
    w.Open('{');
    w.Member("time", DateToText(s.DevicesTime));
    w.Member("mac", s.MacText.Str());
    w.Member("arp", s.ArpText.Str());
    w.Member("lldp", s.LldpText.Str());
    w.Close('}');

    w.Key("pending");
    w.Open('{');
    w.Key("ports");
    w.Open('[');
    for (const TPendingPort& p : s.PendingPorts) {
        w.Open('{');
        w.Member("port", PortToStr(p.Port));
        if (p.HasVlans) {
            w.Member("untagged", p.Untagged);
            w.Ints("tagged", p.Tagged);
        } else {
            w.Key("novlans");
            w.Bool(true);
        }
        if (p.HasName) w.Member("name", p.Name);
        w.Close('}');
    }
    w.Close(']');
    w.Key("vlans");
    w.Open('[');
    for (const TPendingVlan& v : s.PendingVlans) {
        w.Open('{');
        w.Member("vid", v.Vid);
        w.Member("name", v.Name);
        w.Key("delete");
        w.Bool(v.Delete);
        w.Close('}');
    }
    w.Close(']');
    w.Close('}');

    w.Key("backups");
    w.Open('[');
    for (const TConfigBackup& b : s.Backups) {
        w.Open('{');
        w.Member("time", DateToText(b.Time));
        w.Member("text", b.Text.Str());
        w.Close('}');
    }
    w.Close(']');
    w.Close('}');
}

void GroupText(TSiteTextWriter& w, const TSiteGroup& g) {
    w.Open('{');
    w.Member("id", g.Id);
    w.Member("name", g.Name);
    w.Member("notes", g.Notes);
    w.Member("untagged", g.Untagged);
    w.Ints("tagged", g.Tagged);
    w.Key("members");
    w.Open('[');
    for (const TGroupMember& m : g.Members) {
        w.Open('{');
        w.Member("stack", m.StackId);
        w.Member("port", PortToStr(m.Port));
        w.Close('}');
    }
    w.Close(']');
    w.Close('}');
}

// The texts of the site, plus room for escapes and the frame around them.
// Generous: pages of the reserve that are never written cost nothing, while
// growing a text of many megabytes copies it all and touches twice the
// memory.
size_t SiteTextHint(const TSite& site) {
    size_t n = 4096 + site.Notes.size() + site.Name.size();
    for (const auto& s : site.Stacks) {
        size_t texts = s->ConfigText.size() + s->StatusText.size() + s->MacText.size() + s->ArpText.size() +
                       s->LldpText.size() + s->Notes.size() + 1024 + s->PendingPorts.size() * 64 +
                       s->PendingVlans.size() * 64;
        for (const TConfigBackup& b : s->Backups)
            texts += b.Text.size() + 64;
        n += texts + texts / 2;
    }
    for (const auto& g : site.Groups)
        n += 256 + g->Notes.size() + g->Members.size() * 64;
    return n;
}

void WriteSiteText(TSiteTextWriter& w, const TSite& site, TDateTime saved) {
    w.Open('{');
    w.Member("id", site.Id);
    w.Member("name", site.Name);
    w.Member("format", SiteFormat);
    w.Member("version", NeedsVersion2(site) ? 2 : 1);
    w.Member("saved", DateToText(saved));
    w.Member("notes", site.Notes);
    w.Key("stacks");
    w.Open('[');
    for (const auto& s : site.Stacks)
        StackText(w, *s);
    w.Close(']');
    w.Key("groups");
    w.Open('[');
    for (const auto& g : site.Groups)
        GroupText(w, *g);
    w.Close(']');
    w.Close('}');
}

} // namespace

std::string SiteFileText(const TSite& site, TDateTime saved) {
    TSiteTextWriter w(SiteTextHint(site), nullptr);
    WriteSiteText(w, site, saved);
    return w.Take();
}

TJson SiteToJson(const TSite& site) {
    TJson j = TJson::object();
    j["id"] = site.Id;
    j["name"] = site.Name;
    j["format"] = SiteFormat;
    j["version"] = NeedsVersion2(site) ? 2 : 1;
    j["saved"] = DateToText(Now());
    j["notes"] = site.Notes;
    TJson stacks = TJson::array();
    for (const auto& s : site.Stacks)
        stacks.push_back(StackToJson(*s));
    j["stacks"] = std::move(stacks);
    TJson groups = TJson::array();
    for (const auto& g : site.Groups)
        groups.push_back(GroupToJson(*g));
    j["groups"] = std::move(groups);
    return j;
}

// ------------------------------------------------------------------ reader

namespace {

// A port text of the file; nothing when it does not parse.
bool TryParsePort(const std::string& text, TPortKey& port) {
    try {
        port = ParsePort(text);
        return true;
    } catch (const EConfigError&) {
        return false;
    }
}

// Members of a document that is either only read (const) or consumed by
// the reader, which then moves the large texts out instead of copying them.
template <class J> J* ObjOf(J& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_object() ? &*it : nullptr;
}
template <class J> J* ArrOf(J& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_array() ? &*it : nullptr;
}
template <class J> std::string Text(J& obj, const char* key) {
    if constexpr (!std::is_const_v<J>) {
        auto it = obj.find(key);
        if (it != obj.end() && it->is_string()) return std::move(it->template get_ref<std::string&>());
    }
    return JsonStr(obj, key);
}

// A stack whose damaged id was renewed, so that the group members naming it
// follow it to its new id.
using TRenewedIds = std::map<std::string, std::string>;

// The stack ids of one file as the load makes them fit.
struct TStackIds {
    std::set<std::string, std::less<>> Written; // every stack id as the file holds it
    std::map<std::string, int> Seen;            // the ids as written of the stacks read so far
    TRenewedIds Renewed;
};

template <class J> void ReadStack(TSite& site, TSiteStack& s, J& o, TStackIds& ids) {
    // Stored passwords are keyed by stack id, so a missing, empty, blank or
    // damaged id, or one that an earlier stack of the file already uses,
    // must not stay. Ids name settings keys and keychain accounts, which are
    // single lines: one holding a control character (only a hand-edited or
    // foreign file can have it) is a damaged value, not a name to keep.
    std::string written = JsonStr(o, "id");
    const int occurrence = ids.Seen[written]++;
    // Blanks alone count as missing (SiteIdStays), but the members that
    // name such a value follow its stack, as those of a damaged one do.
    const bool damaged = !written.empty() && !SiteIdStays(written);
    bool renew = written.empty() || damaged;
    for (const auto& other : site.Stacks)
        if (other.get() != &s && other->Id == written) renew = true;
    if (!renew) {
        s.Id = std::move(written);
    } else {
        // Derived from what the file holds, the site and the place among
        // its kind: settings and the keychain get written under the new id
        // before the file can be, and a load after a failed or missed save
        // must find them again. Never one the file already gives a stack.
        const auto taken = [&](const std::string& id) {
            if (ids.Written.count(id) != 0) return true;
            for (const auto& other : site.Stacks)
                if (other.get() != &s && other->Id == id) return true;
            return false;
        };
        const std::string place = std::to_string(occurrence);
        s.Id = DerivedId({"stack", site.Id, written, place});
        for (int round = 1; taken(s.Id); ++round)
            s.Id = DerivedId({"stack", site.Id, written, place, std::to_string(round)});
        if (damaged) ids.Renewed.emplace(written, s.Id); // the first stack of that id keeps its members
        site.IdsRenewed = true;
    }

    s.Name = JsonStr(o, "name");
    s.Host = JsonStr(o, "host");
    s.SshPort = JsonInt(o, "sshport", 22);
    s.User = JsonStr(o, "user", "super");
    s.HostKey = JsonStr(o, "hostkey");
    s.HostKeyHost = JsonStr(o, "hostkeyhost", s.Host);
    s.Notes = JsonStr(o, "notes");
    if (J* c = ObjOf(o, "config")) {
        s.ConfigTime = TextToDate(JsonStr(*c, "time"));
        s.ConfigSource = JsonStr(*c, "source");
        s.ConfigText = Text(*c, "text");
    }
    if (J* c = ObjOf(o, "status")) {
        s.StatusTime = TextToDate(JsonStr(*c, "time"));
        s.StatusText = Text(*c, "text");
    }
    if (J* c = ObjOf(o, "devices")) {
        s.DevicesTime = TextToDate(JsonStr(*c, "time"));
        s.MacText = Text(*c, "mac");
        s.ArpText = Text(*c, "arp");
        s.LldpText = Text(*c, "lldp");
    }
    if (const TJson* pending = JsonObj(o, "pending")) {
        if (const TJson* ports = JsonArr(*pending, "ports")) {
            for (const TJson& e : *ports) {
                if (!e.is_object()) continue;
                TPendingPort p;
                if (!TryParsePort(JsonStr(e, "port"), p.Port)) continue;
                p.Untagged = JsonInt(e, "untagged", 0);
                p.Tagged = JsonToInts(JsonArr(e, "tagged"));
                p.HasVlans = !JsonBool(e, "novlans");
                p.HasName = e.contains("name");
                p.Name = JsonStr(e, "name");
                s.PendingPorts.push_back(std::move(p));
            }
        }
        if (const TJson* vlans = JsonArr(*pending, "vlans")) {
            for (const TJson& e : *vlans) {
                if (!e.is_object()) continue;
                TPendingVlan v;
                v.Vid = JsonInt(e, "vid", 0);
                v.Name = JsonStr(e, "name");
                v.Delete = JsonBool(e, "delete");
                if (v.Vid < 1 || v.Vid > 4095) continue;
                s.PendingVlans.push_back(std::move(v));
            }
        }
    }
    if (J* backups = ArrOf(o, "backups")) {
        for (J& e : *backups) {
            if (!e.is_object()) continue;
            s.Backups.push_back(TConfigBackup{TextToDate(JsonStr(e, "time")), Text(e, "text")});
        }
    }
}

void ReadGroup(TSite& site, TSiteGroup& g, const TJson& o, const TRenewedIds& renewed) {
    g.Id = JsonStr(o, "id", g.Id);
    g.Name = JsonStr(o, "name");
    g.Notes = JsonStr(o, "notes");
    g.Untagged = JsonInt(o, "untagged", 0);
    if (g.Untagged < 0 || g.Untagged > 4095) g.Untagged = 0;
    g.Tagged = JsonToInts(JsonArr(o, "tagged"));
    if (const TJson* members = JsonArr(o, "members")) {
        for (const TJson& e : *members) {
            if (!e.is_object()) continue;
            TGroupMember m;
            m.StackId = JsonStr(e, "stack");
            if (auto it = renewed.find(m.StackId); it != renewed.end()) m.StackId = it->second;
            if (!TryParsePort(JsonStr(e, "port"), m.Port)) continue;
            // A port belongs to one group at most; GroupOf also sees this
            // group, so a repeated member is dropped as well.
            if (!site.StackById(m.StackId) || site.GroupOf(m.StackId, m.Port)) continue;
            g.Members.push_back(std::move(m));
        }
    }
}

// The rules by which the root object's own members name a site file and
// make it one. The load applies them to the whole document, the site list
// (SiteHeadline) to those members alone as a scan of the bytes found them:
// one rule, so the selector shows every file as it opens.

// The root's "id" member when it is a string, else nullptr.
const std::string* WrittenIdMember(const TJson& root) {
    const TJson* id = Member(root, "id");
    return id && id->is_string() ? &id->get_ref<const std::string&>() : nullptr;
}

// Whether the load takes the file for a site file; the version is not asked.
bool HasSiteFormat(const TJson& root) {
    return JsonStr(root, "format") == SiteFormat;
}

std::string SiteNameMember(const TJson& root) {
    return JsonStr(root, "name");
}

// siteId: LoadedSiteId of the file (or document) that object was read from.
template <class J> void ReadSite(TSite& site, J& object, std::string siteId) {
    if (!HasSiteFormat(object)) throw ESiteError("Die Datei ist keine Standort-Datei von TALVIRE.");
    if (JsonInt(object, "version", 0) >= 3)
        throw ESiteError(
            "Die Standort-Datei stammt von einer neueren Programmversion. Bitte das Programm aktualisieren.");
    // The stack ids derived below depend on the site id, so it comes first.
    const std::string* written = WrittenIdMember(object);
    if (!written || *written != siteId) site.IdsRenewed = true;
    site.Id = std::move(siteId);
    site.Name = SiteNameMember(object);
    site.Notes = JsonStr(object, "notes");
    TStackIds ids;
    if (J* stacks = ArrOf(object, "stacks")) {
        for (const J& e : *stacks)
            if (e.is_object()) ids.Written.insert(JsonStr(e, "id"));
        for (J& e : *stacks) {
            if (!e.is_object()) continue;
            site.Stacks.push_back(std::make_unique<TSiteStack>());
            ReadStack(site, *site.Stacks.back(), e, ids);
        }
    }
    if (const TJson* groups = JsonArr(object, "groups")) {
        for (const TJson& e : *groups) {
            if (!e.is_object()) continue;
            site.Groups.push_back(std::make_unique<TSiteGroup>());
            ReadGroup(site, *site.Groups.back(), e, ids.Renewed);
        }
    }
}

} // namespace

void SiteFromJson(TSite& site, const TJson& object) {
    // No file: the document's own text stands in for its bytes.
    std::string id = LoadedSiteId(WrittenIdMember(object), "", SiteJsonText(object));
    ReadSite(site, object, std::move(id));
}

TSiteHeadline SiteHeadline(std::string_view fileBytes) {
    const TRootMembers root = ScanRootMembers(fileBytes, {"id", "name", "format"});
    TSiteHeadline h;
    h.Settled = root.Complete;
    h.IsSite = HasSiteFormat(root.Members);
    h.Name = SiteNameMember(root.Members);
    if (const std::string* id = WrittenIdMember(root.Members)) h.WrittenId = *id;
    return h;
}

namespace {

// A character that shows as nothing but room: Unicode's white space (the
// blank, the no-break space, the em space, the ideographic space and their
// kind) and the characters of no width.
bool IsBlankCodePoint(char32_t c) {
    switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x2060:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c <= 0x20 || (c >= 0x2000 && c <= 0x200D);
    }
}

bool BlanksOnly(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size())
        if (!IsBlankCodePoint(NextCodePoint(text, pos))) return false;
    return true;
}

} // namespace

bool SiteIdStays(std::string_view id) {
    // An id of blanks alone is no more an id than an empty one: a hand-made
    // file puts it where it has none, and two such files would share it and
    // with it the derived ids of their stacks, and so their keychain
    // accounts. Blanks around other characters are part of the id.
    return !id.empty() && !HasControlChar(id) && !BlanksOnly(id);
}

std::string LoadedSiteId(const std::string* written, std::string_view fileName, std::string_view fileBytes) {
    if (written && SiteIdStays(*written)) return *written;
    // Derived from what tells one site file from another: its name and all
    // its bytes. Not from the written value alone: two files with an empty
    // site id (or none) would come to one site id, their stacks with empty
    // ids to one stack id, and two stacks of two sites to one keychain
    // account. Not at random either: where the file cannot take the id (a
    // read-only share), every load must come to the same one, and it does,
    // since the bytes of such a file do not change.
    // The name without the folder: the site list and a load see the same
    // file under the same name, but the folder may be spelt otherwise (a
    // trailing slash, a link, a share mounted elsewhere on another machine).
    // Two files of one name with the same bytes in two folders are copies of
    // one site and get one id, as copies with a written id do. A file that
    // is renamed before it could take its id gets another one.
    return DerivedId({"site", FileNameOnly(fileName), fileBytes});
}

// -------------------------------------------------------------------- disk

namespace {

EFileError ReadError(const std::string& path, const char* reason) {
    return EFileError(Format("Die Datei \"%s\" kann nicht gelesen werden: %s", path.c_str(), reason));
}

EFileError WriteError(const std::string& path, int err) {
    return EFileError(
        Format("Die Datei \"%s\" kann nicht geschrieben werden: %s", path.c_str(), std::strerror(err)));
}

// Writes a new file that nobody else can have planted: a stale file of that
// name (or a link) is removed first and the new one is created exclusively,
// without following links. The data is on disk when this returns; on any
// failure the partial file is removed and EFileError raised.
// produce hands the bytes to the function it gets, in pieces and in order.
void WriteNewFile(const std::string& path,
                  const std::function<void(const std::function<void(std::string_view)>&)>& produce) {
    TSiteFileOps& ops = SiteFileOps();
    ::unlink(path.c_str()); // a failure shows in the exclusive create below
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw WriteError(path, errno);
    try {
        produce([&](std::string_view data) {
            size_t done = 0;
            while (done < data.size()) {
                const ssize_t n = ops.Write(fd, data.data() + done, data.size() - done);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    throw WriteError(path, errno);
                }
                if (n == 0) throw WriteError(path, ENOSPC); // no progress: the medium takes no more
                done += static_cast<size_t>(n);
            }
        });
        if (ops.Fsync(fd) != 0) throw WriteError(path, errno);
        const int closed = ops.Close(fd);
        fd = -1;
        if (closed != 0) throw WriteError(path, errno);
    } catch (...) {
        if (fd >= 0) ops.Close(fd);
        ::unlink(path.c_str());
        throw;
    }
}

// Makes the rename itself durable. Some network file systems refuse to sync
// a folder; the data is already on disk then, so that is not an error.
void SyncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

TSiteFileOps& SiteFileOps() {
    static TSiteFileOps ops{
        [](int fd, const void* data, size_t size) { return ::write(fd, data, size); },
        [](int fd) { return ::fsync(fd); },
        [](int fd) { return ::close(fd); },
        [](const char* from, const char* to) { return ::rename(from, to); },
    };
    return ops;
}

std::string ReadRegularFile(const std::string& fileName, size_t maxBytes) {
    int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw ReadError(fileName, std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw ReadError(fileName, std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw ReadError(fileName, "keine gewöhnliche Datei");
    }
    // One byte more than the size, so that the end shows without growing.
    const size_t size = static_cast<size_t>(st.st_size);
    std::string data(size < maxBytes ? std::min(maxBytes, size + 1) : maxBytes, '\0');
    size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            if (got >= maxBytes) break;
            data.resize(std::min(maxBytes, got + std::max<size_t>(got / 2, 65536)));
        }
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            throw ReadError(fileName, std::strerror(err));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    data.resize(got);
    return data;
}

void TSite::SaveToFile(const std::string& fileName) {
    const TDateTime saved = Now();
    std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);

    const std::string tmp = fileName + ".tmp";
    WriteNewFile(tmp, [&](const std::function<void(std::string_view)>& put) {
        TSiteTextWriter w(0, put);
        WriteSiteText(w, *this, saved);
        w.Finish();
    });
    // rename() swaps the file in one step: at every moment either the old or
    // the new site is complete under the name. On failure both stay.
    if (SiteFileOps().Rename(tmp.c_str(), fileName.c_str()) != 0)
        throw ESiteError(
            Format("Die Standort-Datei \"%s\" kann nicht ersetzt werden (geöffnet?).", fileName.c_str()));
    SyncFolder(folder.string());
    FileName = fileName;
}

std::unique_ptr<TSite> TSite::LoadFromFile(const std::string& fileName) {
    std::string bytes = ReadRegularFile(fileName);
    std::string_view text = bytes;
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const auto invalid = [&]() {
        return ESiteError(
            Format("\"%s\" ist keine gültige Standort-Datei.", std::string(FileNameOnly(fileName)).c_str()));
    };
    TJson root;
    if (!ParseSiteJson(text, root) || !root.is_object()) throw invalid();
    // From the bytes the site list hashes too, the byte-order mark included.
    std::string siteId = LoadedSiteId(WrittenIdMember(root), fileName, bytes);
    std::string().swap(bytes);

    auto site = std::make_unique<TSite>();
    try {
        ReadSite(*site, root, std::move(siteId)); // consumes the document
    } catch (const ESiteNumberError&) {
        throw invalid();
    }
    site->FileName = fileName;
    return site;
}

} // namespace sylvenet
