#include "engine/Regex.h"

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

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
} // namespace

bool TMatch::Has(size_t i) const { return i < FSpans.size() && FSpans[i].first != std::string::npos; }

std::string TMatch::Group(size_t i) const {
    if (!Has(i)) return {};
    return std::string(FSubject.substr(FSpans[i].first, FSpans[i].second - FSpans[i].first));
}

size_t TMatch::Start(size_t i) const { return Has(i) ? FSpans[i].first : std::string::npos; }
size_t TMatch::End(size_t i) const { return Has(i) ? FSpans[i].second : std::string::npos; }

TRegex::TRegex(std::string_view pattern, bool ignoreCase) {
    uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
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
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE); // falls back to the interpreter when JIT is missing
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
