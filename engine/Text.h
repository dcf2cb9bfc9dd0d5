// Small text helpers shared by every subsystem. Strings are UTF-8; case rules
// are ASCII; "trimming" removes every code at or below the blank.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sylvenet {

// printf-style formatting for the German message texts ("%s", "%d").
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::string Trim(std::string_view s);
std::string TrimRight(std::string_view s);
std::string LowerAscii(std::string_view s);
std::string UpperAscii(std::string_view s);
bool SameText(std::string_view a, std::string_view b);           // ASCII, ignoring case
bool StartsWithText(std::string_view s, std::string_view prefix); // ASCII, ignoring case
bool ContainsText(std::string_view s, std::string_view part);     // ASCII, ignoring case

// Optional sign and decimal digits only; nothing else around them. A value that
// does not fit 32 (or 64) bits is a failure.
std::optional<int32_t> TryStrToInt(std::string_view s);
std::optional<int64_t> TryStrToInt64(std::string_view s);

// Splits at line feeds after every carriage return was removed; empty lines
// stay as pieces (a text ending in a line feed gives a last empty piece).
std::vector<std::string> SplitLines(std::string_view text);
// Splits at any of the separator characters; empty pieces are dropped.
std::vector<std::string> SplitAny(std::string_view text, std::string_view separators);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to);

// Whether the text holds a CR, an LF or a NUL: what a one-line value (an INI
// entry, a path) cannot carry.
bool HasLineBreak(std::string_view s);
// Whether the text holds a code below the blank or DEL: what would end a line
// on the switch's command line early, or a line of a settings file.
bool HasControlChar(std::string_view s);

// Number of code points of valid UTF-8 text (continuation bytes are not counted).
size_t Utf8Length(std::string_view s);
// The first max code points of s (never cuts inside a sequence).
std::string Utf8Left(std::string_view s, size_t maxCodePoints);
// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

// Decodes the code point that starts at byte pos and moves pos past it. A byte
// that does not start a well-formed sequence (cut, overlong, a surrogate,
// beyond U+10FFFF) gives U+FFFD and moves pos by one byte.
char32_t NextCodePoint(std::string_view s, size_t& pos);

} // namespace sylvenet
