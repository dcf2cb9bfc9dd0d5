// The one wrapper around PCRE2 (8-bit, UTF, no UCP: \d and \s stay ASCII).
// A TRegex is compiled once (typically as a function-local static) and may be
// matched from several threads at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sylvenet {

// Whether patterns are JIT-compiled: only when this PCRE2's JIT answers exactly
// as its interpreter does (probed once).
bool RegexUsesJit();

class TMatch {
public:
    // Whether group i took part in the match (group 0 is the whole match).
    bool Has(size_t i) const;
    // Text of group i; empty when it did not take part.
    std::string Group(size_t i) const;
    size_t Start(size_t i) const;
    size_t End(size_t i) const;
    size_t Count() const { return FSpans.size(); }

private:
    friend class TRegex;
    std::string_view FSubject;
    std::vector<std::pair<size_t, size_t>> FSpans; // npos start = unset
};

class TRegex {
public:
    explicit TRegex(std::string_view pattern, bool ignoreCase = false);
    ~TRegex();
    TRegex(const TRegex&) = delete;
    TRegex& operator=(const TRegex&) = delete;

    // Searches the subject (anchors as the pattern says); fills m when given.
    bool Match(std::string_view subject, TMatch* m = nullptr, size_t startOffset = 0) const;
    bool Match(std::string_view subject, TMatch& m) const { return Match(subject, &m); }
    // Replaces every match by the literal text.
    std::string ReplaceAll(std::string_view subject, std::string_view replacement) const;

private:
    void* FCode = nullptr;
};

} // namespace sylvenet
