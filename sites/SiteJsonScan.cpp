// The scan of a site file's root members that the site list reads: the
// grammar and the checks of the load's parser, without building what it
// skips, or a quick look at the long values among them.
#include "sites/SiteJson.h"

#include <nlohmann/json.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <bitset>
#include <cstring>
#include <optional>
#include <vector>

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

#if defined(__SSE2__)
// The bytes of a block of 64 as bit masks, bit i for byte i; each group
// worked out only where it is needed.
struct TBlockMasks {
    uint64_t Quote = 0, Backslash = 0;
    uint64_t LowOrHigh = 0;       // below 0x20 or above 127
    uint64_t Open = 0, Close = 0; // brackets and braces
    uint64_t Low = 0;             // below 0x20
    uint64_t LowNotBlank = 0;     // below 0x20 but tab, line feed and carriage return
    uint64_t High = 0;            // above 127
};

// The bits of a compared part of a block, in their place in the block.
inline uint64_t PartBits(__m128i x, int part) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(x))) << (16 * part);
}

inline __m128i BlockPart(const char* p, int part) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + part);
}

// The quotes and backslashes, which tell the strings.
TBlockMasks StringMasks(const char* p) {
    TBlockMasks m;
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), low = _mm_set1_epi8(0x20);
#pragma GCC unroll 4
    for (int part = 0; part < 4; ++part) {
        const __m128i v = BlockPart(p, part);
        m.Quote |= PartBits(_mm_cmpeq_epi8(v, quote), part);
        m.Backslash |= PartBits(_mm_cmpeq_epi8(v, backslash), part);
        // Compared as signed bytes, those above 127 are below 0x20 as well.
        m.LowOrHigh |= PartBits(_mm_cmplt_epi8(v, low), part);
    }
    return m;
}

void BracketMasks(const char* p, TBlockMasks& m) {
    // With 0x20 set, '[' reads as '{' and ']' as '}', and nothing else does.
    const __m128i fold = _mm_set1_epi8(0x20), open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}');
#pragma GCC unroll 4
    for (int part = 0; part < 4; ++part) {
        const __m128i folded = _mm_or_si128(BlockPart(p, part), fold);
        m.Open |= PartBits(_mm_cmpeq_epi8(folded, open), part);
        m.Close |= PartBits(_mm_cmpeq_epi8(folded, close), part);
    }
}

// For a block that holds bytes below 0x20 or above 127, which of them.
void RareMasks(const char* p, TBlockMasks& m) {
    uint64_t blank = 0;
#pragma GCC unroll 4
    for (int part = 0; part < 4; ++part) {
        const __m128i v = BlockPart(p, part);
        m.High |= PartBits(v, part);
        blank |= PartBits(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))),
                          part);
    }
    m.Low = m.LowOrHigh & ~m.High;
    m.LowNotBlank = m.Low & ~blank;
}

// Bit i set where an odd number of the bits 0 to i are.
inline uint64_t PrefixXor(uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// The bytes that a backslash escapes: each that follows a run of
// backslashes of odd length (of the backslashes, only those that escape
// none are told). carry: bit 0, the block's first byte is escaped by a run
// at the end of the block before; set for the next block likewise.
inline uint64_t EscapedBytes(uint64_t backslashes, uint64_t& carry) {
    constexpr uint64_t even = 0x5555555555555555u;
    const uint64_t first = carry;
    const uint64_t runs = backslashes & ~first; // an escaped backslash escapes nothing
    const uint64_t starts = runs & ~(runs << 1);
    // Adding a run's first bit ripples through it to the byte after it; that
    // byte lies on the other parity than the start when the run is odd.
    const uint64_t afterEvenStart = (runs + (starts & even)) & ~runs;
    const uint64_t afterOddStart = (runs + (starts & ~even)) & ~runs;
    carry = (runs >> 63) != 0 && (std::countl_one(runs) & 1) != 0 ? 1 : 0;
    return (afterEvenStart & ~even) | (afterOddStart & even) | first;
}

// The number of bits set, without the library call that a build for any
// x86-64 makes of std::popcount.
inline int CountBits(uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((x * 0x0101010101010101u) >> 56);
}
#endif

// Where a scan of the root object stopped.
enum class TStop : uint8_t {
    Found,    // at every wanted member; the rest not looked at yet
    RootEnd,  // at the root object's end
    NoObject, // the text holds no JSON object: a root array or scalar
    Damage,   // at a byte the parser refuses, or a value nested too deep
    Cut,      // at the end of the text, before any of these
};

TStop StopAt(TLex r) {
    return r == TLex::Cut ? TStop::Cut : TStop::Damage;
}

// The most significant digits of a number a scan keeps for the parser's own
// judgement. The number from which on a double is infinite, half a step
// above the largest one, has 309; a number that agrees with it in more than
// that many is not smaller, and infinite as well, whatever digits follow.
constexpr size_t KeptDigits = 400;

} // namespace

// Reads the root object's own members by the grammar and the checks of the
// load's parser, and keeps the first occurrence of each wanted one as the
// load's document keeps it: a scalar as the parser makes it, an object or an
// array as an empty one (the load reads either as "" and as no id, so their
// content does not matter). Every other value is checked, not built: the
// texts of the stacks pass by uncopied, so that a file of hundreds of
// megabytes costs the list little more than reading it. Nested values are
// followed by a loop with one bit per open level, never by recursion, so no
// depth of the input reaches the stack; a level beyond SiteJsonMaxDepth is
// damage there, as the load refuses it. A quick scan passes the arrays and
// objects among the root's members with a quick look instead, and tells
// where it did (TRootMembers::UncheckedAfter).
//
// The text lies in a window that a source may move on (More): no pointer
// into it is held across a read but FPos and FKeep, which a move carries
// along. What must stay readable after more has come, a wanted member's key
// and scalar value, is held by FKeep; everything else lets go of the text
// behind it.
class TRootScan::TScanner {
  public:
    TScanner(const char* begin, const char* end, TScanText* source,
             std::initializer_list<std::string_view> wanted, bool quick)
        : FPos(begin), FEnd(end), FSource(source), FWanted(wanted), FQuick(quick) {
        // A wanted name spelt with an escape for every character.
        for (const std::string_view name : wanted)
            FKeyLimit = std::max(FKeyLimit, 6 * name.size() + 2);
    }

    TRootMembers Result;

    void Run() {
        FStop = Root();
        Result.Complete = FStop != TStop::Cut;
        Result.Damaged = FStop == TStop::Damage;
    }

    bool CheckRest() {
        FQuick = false;
        if (FStop == TStop::Found) {
            if (FValuePending) {
                FValuePending = false;
                if (TLex r = SkipValue(1); r != TLex::Ok) FStop = StopAt(r);
            }
            if (FStop == TStop::Found) {
                const std::optional<TStop> next = AfterMember();
                FStop = next ? *next : Members(false);
            }
        }
        if (FStop == TStop::RootEnd) {
            SkipSpace();
            if (!AtEnd()) FStop = TStop::Damage; // the parser takes nothing but white space after the value
        }
        Result.Damaged = FStop == TStop::Damage;
        return !Result.Damaged;
    }

  private:
    const char* FPos;
    const char* FEnd;
    TScanText* const FSource; // nullptr: the window is all of the text
    const std::vector<std::string_view> FWanted;
    bool FQuick; // containers among the root's members passed with the quick look
    size_t FKeyLimit = 0;
    TStop FStop = TStop::Cut;
    bool FValuePending = false; // stopped at a wanted container, before its content

    // The start of text that a move of the window must keep (nullptr: none);
    // beyond FKeepLimit bytes it is let go, and FKeepLost tells.
    const char* FKeep = nullptr;
    size_t FKeepLimit = SIZE_MAX;
    bool FKeepLost = false;

    // The significant digits of the number read last, as far as kept.
    std::string FDigits;

    // More text after FEnd; false when the text has ended.
    bool More() {
        if (!FSource) return false;
        if (FKeep && static_cast<size_t>(FPos - FKeep) > FKeepLimit) {
            FKeep = nullptr;
            FKeepLost = true;
        }
        const char* from = FKeep ? FKeep : FPos;
        const size_t pos = static_cast<size_t>(FPos - from);
        const char* begin;
        const bool more = FSource->More(from, begin, FEnd);
        FPos = begin + pos;
        if (FKeep) FKeep = begin;
        return more;
    }

    bool AtEnd() { return FPos == FEnd && !More(); }

    // At least n bytes from FPos on, unless the text ends before.
    void Fill(size_t n) {
        while (static_cast<size_t>(FEnd - FPos) < n && More()) {
        }
    }

    TStop Root() {
        Fill(3);
        if (std::string_view(FPos, static_cast<size_t>(FEnd - FPos)).starts_with("\xEF\xBB\xBF")) FPos += 3;
        // The parser skips one byte-order mark of its own; the reader has
        // skipped it already, and another one, or a part of one, is no JSON.
        Fill(3);
        if (FPos != FEnd && static_cast<unsigned char>(*FPos) == 0xEF) {
            const std::string_view rest(FPos, static_cast<size_t>(FEnd - FPos));
            return rest.size() < 3 && std::string_view("\xEF\xBB\xBF").starts_with(rest) ? TStop::Cut
                                                                                         : TStop::NoObject;
        }
        SkipSpace();
        if (AtEnd()) return TStop::Cut;
        if (*FPos == '[') return TStop::NoObject; // a root array is no site file
        if (*FPos != '{') {                       // nor is a root scalar, once it is one
            const TLex r = SkipScalar();
            return r == TLex::Ok ? TStop::NoObject : StopAt(r);
        }
        ++FPos;
        SkipSpace();
        if (AtEnd()) return TStop::Cut;
        if (*FPos == '}') { // the root's end: a member not seen is missing
            ++FPos;
            return TStop::RootEnd;
        }
        return Members(true);
    }

    // The root's members from the key at FPos on; with stopWhenFound, only
    // until every wanted one is there.
    TStop Members(bool stopWhenFound) {
        for (;;) {
            bool escaped = false;
            size_t keyLength = 0;
            FKeep = FPos;
            FKeepLimit = FKeyLimit; // a longer key cannot be a wanted name
            FKeepLost = false;
            const TLex key = Key(&escaped, &keyLength);
            std::optional<std::string> wanted;
            if (key == TLex::Ok && !FKeepLost)
                wanted = WantedKey(std::string_view(FKeep, keyLength), escaped);
            FKeep = nullptr;
            if (key != TLex::Ok) return StopAt(key);
            if (!wanted) {
                if (TLex r = SkipMemberValue(); r != TLex::Ok) return StopAt(r);
            } else if (AtEnd()) {
                return TStop::Cut;
            } else if (*FPos == '{' || *FPos == '[') {
                // Taken as the parser hands it to the load, at the opening
                // bracket, before its content shows; that is still checked.
                if (Take(*wanted, *FPos == '{' ? TJson::object() : TJson::array()) && stopWhenFound) {
                    FValuePending = true;
                    return TStop::Found;
                }
                if (TLex r = SkipMemberValue(); r != TLex::Ok) return StopAt(r);
            } else {
                FKeep = FPos;
                FKeepLimit = SIZE_MAX;
                bool valueEscaped = false;
                const TLex r = SkipScalar(&valueEscaped);
                const char* start = FKeep;
                FKeep = nullptr;
                if (r != TLex::Ok) return StopAt(r);
                std::optional<TJson> value = ScalarValue(start, valueEscaped);
                if (!value) return TStop::Damage;
                // A number that runs to the end of a head may go on in the
                // bytes after it: it is taken, as a text that ends there
                // holds it, but settles nothing.
                const bool open = FPos == FEnd && (IsDigit(*start) || *start == '-');
                if (Take(*wanted, std::move(*value)) && !open && stopWhenFound) return TStop::Found;
            }
            if (const std::optional<TStop> stop = AfterMember()) return *stop;
        }
    }

    // Past a member's value to the next member's key; where the root's
    // members end there, how.
    std::optional<TStop> AfterMember() {
        SkipSpace();
        if (AtEnd()) return TStop::Cut;
        const char c = *FPos++;
        if (c == '}') return TStop::RootEnd;
        if (c != ',') return TStop::Damage;
        SkipSpace();
        return std::nullopt;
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
        if (Result.Members.contains(name)) return std::nullopt; // the first occurrence counts
        return name;
    }

    // Keeps a wanted member's value; true once every wanted member is there.
    bool Take(const std::string& name, TJson value) {
        Result.Members[name] = std::move(value);
        return Result.Members.size() == FWanted.size();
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
        for (;;) {
            while (FPos != FEnd && IsJsonSpace(*FPos))
                ++FPos;
            if (FPos != FEnd || !More()) return;
        }
    }

    // A member's name, the colon and the white space after them; FPos on
    // the value then. length (may be nullptr): of the name as written, from
    // FKeep on.
    TLex Key(bool* escaped = nullptr, size_t* length = nullptr) {
        if (AtEnd()) return TLex::Cut;
        if (*FPos != '"') return TLex::Damage;
        if (TLex r = SkipString(escaped); r != TLex::Ok) return r;
        if (length && FKeep) *length = static_cast<size_t>(FPos - FKeep);
        SkipSpace();
        if (AtEnd()) return TLex::Cut;
        if (*FPos != ':') return TLex::Damage;
        ++FPos;
        SkipSpace();
        return TLex::Ok;
    }

    // The value of a root member at FPos.
    TLex SkipMemberValue() {
        if (!FQuick || AtEnd() || (*FPos != '{' && *FPos != '[')) return SkipValue(1);
        Result.UncheckedAfter |= 1u << Result.Members.size();
        return SkipContainerQuick();
    }

    // The quick look at the array or object at FPos: its end found by its
    // strings, escapes and brackets alone, 64 bytes at a step, and only the
    // bytes checked that JSON allows nowhere there (a control byte in a
    // string or outside one but white space; a byte above 127 or a backslash
    // outside a string). Damage of any other kind passes unseen, and what
    // follows it may be read wrongly. Ends past the closing bracket.
    TLex SkipContainerQuick() {
#if defined(__SSE2__)
        int64_t depth = 0;         // of brackets open within the value
        bool inString = false;     // at the start of the block
        uint64_t escapedCarry = 0; // bit 0: the first byte of the block is escaped
        for (;;) {
            const size_t available = static_cast<size_t>(FEnd - FPos);
            if (available < 64 && More()) continue;
            const char* block = FPos;
            char last[64]; // the text's last bytes, padded with blanks
            if (available < 64) {
                if (available == 0) return TLex::Cut;
                std::memset(last, ' ', sizeof last);
                std::memcpy(last, FPos, available);
                block = last;
            }
            TBlockMasks m = StringMasks(block);
            const uint64_t valid = available < 64 ? (uint64_t(1) << available) - 1 : ~uint64_t(0);
            if (m.LowOrHigh != 0) RareMasks(block, m);
            const uint64_t escaped = EscapedBytes(m.Backslash, escapedCarry);
            const uint64_t quotes = m.Quote & ~escaped;
            if (inString && quotes == 0) { // all of the block lies in a string
                if ((m.Low & valid) != 0) {
                    FPos += std::countr_zero(m.Low & valid);
                    return TLex::Damage;
                }
                if (available < 64) {
                    FPos = FEnd;
                    return TLex::Cut;
                }
                FPos += 64;
                continue;
            }
            BracketMasks(block, m);
            // Bit set from an opening quote on to the byte before the
            // closing one.
            const uint64_t strings = PrefixXor(quotes) ^ (inString ? ~uint64_t(0) : 0);
            const uint64_t damage =
                ((m.Low & strings) | ((m.LowNotBlank | m.High | m.Backslash) & ~strings)) & valid;
            const uint64_t before = damage != 0 ? (damage & (0 - damage)) - 1 : valid;
            const uint64_t opens = m.Open & ~strings & before, closes = m.Close & ~strings & before;
            if (closes == 0) {
                if (opens != 0) depth += CountBits(opens);
            } else if (depth > CountBits(closes)) { // its end lies beyond the block
                depth += CountBits(opens) - CountBits(closes);
            } else {
                for (uint64_t b = opens | closes; b != 0; b &= b - 1) {
                    const int at = std::countr_zero(b);
                    depth += ((opens >> at) & 1) != 0 ? 1 : -1;
                    if (depth == 0) {
                        FPos += at + 1;
                        return TLex::Ok;
                    }
                }
            }
            if (damage != 0) {
                FPos += std::countr_zero(damage);
                return TLex::Damage;
            }
            if (available < 64) {
                FPos = FEnd;
                return TLex::Cut;
            }
            inString = (strings >> 63) != 0;
            FPos += 64;
        }
#else
        return SkipValue(1);
#endif
    }

    // The value at FPos with all it holds; level: how deep the containers
    // around it nest, the root object counting as 1.
    TLex SkipValue(const int level) {
        std::bitset<SiteJsonMaxDepth + 1> isObject; // per open level
        int depth = level;
        for (;;) {
            // A value starts at FPos.
            if (AtEnd()) return TLex::Cut;
            const char open = *FPos;
            if (open == '{' || open == '[') {
                if (depth == SiteJsonMaxDepth) return TLex::Damage;
                ++depth;
                isObject[static_cast<size_t>(depth)] = open == '{';
                ++FPos;
                SkipSpace();
                if (AtEnd()) return TLex::Cut;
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
                if (AtEnd()) return TLex::Cut;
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
        if (AtEnd()) return TLex::Cut;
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
            if (AtEnd()) return TLex::Cut;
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
            if (FPos == FEnd) {
                if (!More()) return TLex::Cut;
                continue;
            }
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
        if (AtEnd()) return TLex::Cut;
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
            if (AtEnd()) return TLex::Cut;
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
            if (AtEnd()) return TLex::Cut;
            const auto b = static_cast<unsigned char>(*FPos);
            if (b < low || b > high) return TLex::Damage;
            low = 0x80;
            high = 0xBF;
        }
        return TLex::Ok;
    }

    // A digit of the number's significant ones, counting from the first
    // that is not 0.
    void Significant(char digit) {
        if (FDigits.size() < KeptDigits) FDigits.push_back(digit);
    }

    // A number by the grammar of JSON. The parser refuses one whose double
    // is infinite: a number of more than 308 places before its point is, one
    // of fewer is not; one of just that many is left to the parser itself,
    // from the digits that decide it. Read digit by digit, as a number may
    // run on from one piece of the text into the next.
    TLex SkipNumber() {
        FDigits.clear();
        if (*FPos == '-') ++FPos;
        if (AtEnd()) return TLex::Cut;
        int64_t power = 0; // of ten, of the first digit that is not 0
        bool zero = true;  // no such digit so far
        if (*FPos == '0') {
            ++FPos;
        } else {
            if (!IsDigit(*FPos)) return TLex::Damage;
            int64_t places = 0;
            while (!AtEnd() && IsDigit(*FPos)) {
                Significant(*FPos++);
                ++places;
            }
            power = places - 1;
            zero = false;
        }
        if (!AtEnd() && *FPos == '.') {
            ++FPos;
            if (AtEnd()) return TLex::Cut;
            if (!IsDigit(*FPos)) return TLex::Damage;
            int64_t zeros = 0;
            while (!AtEnd() && IsDigit(*FPos)) {
                const char digit = *FPos++;
                if (zero) {
                    if (digit == '0') {
                        ++zeros;
                        continue;
                    }
                    zero = false;
                    power = -(zeros + 1);
                }
                Significant(digit);
            }
        }
        int64_t exponent = 0;
        if (!AtEnd() && (*FPos == 'e' || *FPos == 'E')) {
            ++FPos;
            if (AtEnd()) return TLex::Cut;
            const bool negative = *FPos == '-';
            if (*FPos == '+' || *FPos == '-') ++FPos;
            if (AtEnd()) return TLex::Cut;
            if (!IsDigit(*FPos)) return TLex::Damage;
            // Held within a bound that no number of places in memory
            // reaches, so that the sum below cannot overflow.
            constexpr int64_t bound = int64_t(1) << 62;
            while (!AtEnd() && IsDigit(*FPos)) {
                exponent = exponent < bound / 10 ? exponent * 10 + (*FPos - '0') : bound;
                ++FPos;
            }
            if (negative) exponent = -exponent;
        }
        if (zero) return TLex::Ok;
        const int64_t places = power + exponent;
        if (places < 308) return TLex::Ok;
        if (places > 308) return TLex::Damage;
        std::string number = FDigits.substr(0, 1);
        if (FDigits.size() > 1) number += "." + FDigits.substr(1);
        number += "e308";
        return TJson::parse(number, nullptr, false).is_discarded() ? TLex::Damage : TLex::Ok;
    }
};

TRootScan::TRootScan(std::string_view text, std::initializer_list<std::string_view> wanted)
    : F(std::make_unique<TScanner>(text.data(), text.data() + text.size(), nullptr, wanted, false)) {}

TRootScan::TRootScan(TScanText& source, std::initializer_list<std::string_view> wanted,
                     TRootScanChecks checks)
    : F(std::make_unique<TScanner>(nullptr, nullptr, &source, wanted, checks == TRootScanChecks::Quick)) {}

TRootScan::~TRootScan() = default;

const TRootMembers& TRootScan::Run() {
    F->Run();
    return F->Result;
}

bool TRootScan::CheckRest() {
    return F->CheckRest();
}

TRootMembers ScanRootMembers(std::string_view fileBytes, std::initializer_list<std::string_view> wanted) {
    return TRootScan(fileBytes, wanted).Run();
}

std::optional<std::string> WrittenSiteId(std::string_view fileBytes) {
    TRootMembers root = ScanRootMembers(fileBytes, {"id"});
    const auto id = root.Members.find("id");
    if (id == root.Members.end() || !id->is_string()) return std::nullopt;
    return std::move(id->get_ref<std::string&>());
}

} // namespace sylvenet
