#include "engine/Regex.h"

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace sylvenet {

namespace {
// Match data is per thread, so one compiled pattern serves any thread.
struct TMatchData {
    pcre2_match_data* Data = pcre2_match_data_create(64, nullptr);
    ~TMatchData() { pcre2_match_data_free(Data); }
};
pcre2_match_data* ThreadMatchData() {
    thread_local TMatchData md;
    return md.Data;
}

constexpr uint32_t CompileOptions = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;

// Some PCRE2 releases (10.42 among them) have a JIT whose \S, \D and \W never
// match a character above U+007F when invalid UTF is allowed, while the
// interpreter does. Rather than trusting a version number, the library is
// asked once: the JIT is used only when it answers these probes exactly as the
// interpreter does, so every pattern gives the same result either way.
bool ProbeJitAgrees() {
    static const char* const patterns[] = {"\\S", "\\D", "\\W", "^\\S+$", "\\s", "\\d", "\\w"};
    static const char* const subjects[] = {"\xC3\xBF", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "a", "\xFF"};
    pcre2_match_data* md = pcre2_match_data_create(4, nullptr);
    bool agrees = true;
    for (const char* pattern : patterns) {
        int err = 0;
        PCRE2_SIZE errOffset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                         CompileOptions, &err, &errOffset, nullptr);
        if (!code) continue;
        if (pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0) {
            for (const char* subject : subjects) {
                const auto data = reinterpret_cast<PCRE2_SPTR>(subject);
                const size_t len = std::strlen(subject);
                const int jit = pcre2_match(code, data, len, 0, 0, md, nullptr);
                const int interpreted = pcre2_match(code, data, len, 0, PCRE2_NO_JIT, md, nullptr);
                if ((jit >= 0) != (interpreted >= 0)) agrees = false;
            }
        }
        pcre2_code_free(code);
    }
    pcre2_match_data_free(md);
    return agrees;
}
} // namespace

bool RegexUsesJit() {
    static const bool agrees = ProbeJitAgrees();
    return agrees;
}

bool TMatch::Has(size_t i) const { return i < FSpans.size() && FSpans[i].first != std::string::npos; }

std::string TMatch::Group(size_t i) const {
    if (!Has(i)) return {};
    return std::string(FSubject.substr(FSpans[i].first, FSpans[i].second - FSpans[i].first));
}

size_t TMatch::Start(size_t i) const { return Has(i) ? FSpans[i].first : std::string::npos; }
size_t TMatch::End(size_t i) const { return Has(i) ? FSpans[i].second : std::string::npos; }

TRegex::TRegex(std::string_view pattern, bool ignoreCase) {
    uint32_t options = CompileOptions;
    if (ignoreCase) options |= PCRE2_CASELESS;
    pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
    // Only the line feed ends a line: "$" matches before a final line feed and
    // "." takes every other character (vertical tabs, form feeds and Unicode
    // line separators in a name stay part of it).
    pcre2_set_newline(ctx, PCRE2_NEWLINE_LF);
    int err = 0;
    PCRE2_SIZE errOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &err,
                                     &errOffset, ctx);
    pcre2_compile_context_free(ctx);
    if (!code) {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(err, buf, sizeof buf);
        throw std::logic_error("regex \"" + std::string(pattern) + "\": " + reinterpret_cast<char*>(buf));
    }
    // Without the JIT (missing, or faulty as probed) the interpreter matches.
    if (RegexUsesJit()) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    FCode = code;
}

TRegex::~TRegex() { pcre2_code_free(static_cast<pcre2_code*>(FCode)); }

bool TRegex::Match(std::string_view subject, TMatch* m, size_t startOffset) const {
    pcre2_match_data* md = ThreadMatchData();
    const auto code = static_cast<pcre2_code*>(FCode);
    const auto data = reinterpret_cast<PCRE2_SPTR>(subject.data());
    int rc = pcre2_match(code, data, subject.size(), startOffset, 0, md, nullptr);
    // The JIT's small stack runs out on a long repeated group (a JSON string
    // literal of a few thousand characters); the interpreter keeps its frames
    // on the heap and finds the match.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(code, data, subject.size(), startOffset, PCRE2_NO_JIT, md, nullptr);
    // No match, or another resource limit: no match rather than a failed parse.
    if (rc < 0) return false;
    if (m) {
        m->FSubject = subject;
        uint32_t pairs = pcre2_get_ovector_count(md);
        uint32_t groups = 0;
        pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        m->FSpans.assign(groups + 1, {std::string::npos, std::string::npos});
        for (uint32_t i = 0; i <= groups && i < pairs; ++i) {
            if (i < static_cast<uint32_t>(rc) && ov[2 * i] != PCRE2_UNSET)
                m->FSpans[i] = {ov[2 * i], ov[2 * i + 1]};
        }
    }
    return true;
}

std::string TRegex::ReplaceAll(std::string_view subject, std::string_view replacement) const {
    std::string out;
    size_t pos = 0;
    TMatch m;
    while (pos <= subject.size() && Match(subject, &m, pos)) {
        size_t s = m.Start(0), e = m.End(0);
        out.append(subject.substr(pos, s - pos));
        out.append(replacement);
        if (e == s) {
            if (s < subject.size()) out.push_back(subject[s]);
            pos = s + 1;
        } else {
            pos = e;
        }
    }
    if (pos < subject.size()) out.append(subject.substr(pos));
    return out;
}

} // namespace sylvenet
