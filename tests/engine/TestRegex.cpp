// The regex wrapper must answer as PCRE2's interpreter does, whether or not the
// library's JIT is used: some JIT builds disagree on \S, \D and \W for
// characters above U+007F.
#include "engine/Regex.h"

#include <pcre2.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sylvenet {
namespace {

// The interpreter's answer: match or not, and every group's span.
struct TRef {
    bool Matched = false;
    std::vector<std::pair<size_t, size_t>> Spans;
};

TRef Interpret(const std::string& pattern, bool ignoreCase, const std::string& subject) {
    uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (ignoreCase) options |= PCRE2_CASELESS;
    pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(ctx, PCRE2_NEWLINE_LF);
    int err = 0;
    PCRE2_SIZE errOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &err,
                                     &errOffset, ctx);
    pcre2_compile_context_free(ctx);
    EXPECT_NE(code, nullptr) << pattern;
    TRef ref;
    if (!code) return ref;
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, PCRE2_NO_JIT,
                               md, nullptr);
    if (rc >= 0) {
        ref.Matched = true;
        uint32_t groups = 0;
        pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        for (uint32_t i = 0; i <= groups; ++i) {
            if (i < static_cast<uint32_t>(rc) && ov[2 * i] != PCRE2_UNSET)
                ref.Spans.emplace_back(ov[2 * i], ov[2 * i + 1]);
            else
                ref.Spans.emplace_back(std::string::npos, std::string::npos);
        }
    }
    pcre2_match_data_free(md);
    pcre2_code_free(code);
    return ref;
}

struct TPatternCase {
    const char* Pattern;
    bool IgnoreCase;
};

TEST(Regex, AnswersAsTheInterpreterOnNonAsciiAndInvalidText) {
    const TPatternCase patterns[] = {
        {"\\S", false},
        {"\\D", false},
        {"\\W", false},
        {"^\\S+$", false},
        {"^\\D+$", false},
        {"^\\W+$", false},
        {"\\S+", true},
        {"\\W\\D", true},
        {"[\\S]+", false},
        {"[^\\s\\d]", false},
        // the shapes the engine's parsers use
        {"^\\s*([0-9a-fA-F]{4}\\.[0-9a-fA-F]{4}\\.[0-9a-fA-F]{4})\\s+(\\S+)\\s+(\\S+)", false},
        {"^Local port\\s*:\\s*(\\S+)", true},
        {"^port-name\\s+(\\D\\S*)\\s*(\\W*)$", true},
        {"x(\\S)y(\\D)z(\\W)", true},
    };
    const std::string subjects[] = {
        "",
        "abc 123",
        "\xC3\xBF",                 // ÿ, two bytes
        "\xC3\xA4\xC3\xB6\xC3\xBC", // äöü
        "\xE2\x82\xAC",             // €, three bytes
        "\xF0\x9F\x98\x80",         // emoji, four bytes
        "\xFF",                     // invalid byte
        "a\xFF" "b",
        "\xC3",                     // cut sequence
        "\xED\xA0\x80",             // surrogate, invalid
        "184b.0d22.d780  1/1/5   \xC3\xBF   Dynamic  5",
        "000f.7c0f.f387  2/1/11  Dynami\xC2\x8F  3",
        "Local port: \xE2\x82\xAC" "1",
        "port-name Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80",
        "X\xC3\xA4Y\xE2\x82\xACZ\xF0\x9F\x98\x80",
        "x\xC3\x84y\xC3\xA9z\xC2\xA0",
        "12 \xC3\xBF 34",
    };
    for (const TPatternCase& p : patterns) {
        const TRegex re(p.Pattern, p.IgnoreCase);
        for (const std::string& subject : subjects) {
            SCOPED_TRACE(std::string(p.Pattern) + (p.IgnoreCase ? " (ignore case)" : "") + " on \"" + subject + "\"");
            const TRef ref = Interpret(p.Pattern, p.IgnoreCase, subject);
            TMatch m;
            const bool matched = re.Match(subject, m);
            ASSERT_EQ(matched, ref.Matched);
            if (!matched) continue;
            ASSERT_EQ(m.Count(), ref.Spans.size());
            for (size_t i = 0; i < ref.Spans.size(); ++i) {
                EXPECT_EQ(m.Start(i), ref.Spans[i].first) << "group " << i;
                EXPECT_EQ(m.End(i), ref.Spans[i].second) << "group " << i;
            }
        }
    }
}

TEST(Regex, NonAsciiCharactersAreNonSpaceNonDigitNonWord) {
    // What a user sees in a name: every one of these is a character that \S,
    // \D and \W take (no Unicode properties: \w stays ASCII).
    const char* const chars[] = {"\xC3\xBF", "\xC3\xBC", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    static const TRegex s("^\\S$"), d("^\\D$"), w("^\\W$"), wi("^\\W$", true);
    for (const char* c : chars) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(s.Match(c));
        EXPECT_TRUE(d.Match(c));
        EXPECT_TRUE(w.Match(c));
        EXPECT_TRUE(wi.Match(c));
    }
}

} // namespace
} // namespace sylvenet
