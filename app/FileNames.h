// File names made from the names users give sites and stacks, and the file
// steps of the site and stack commands: every failure raises EFileError with
// the system's reason, nothing is reported as done that was not.
#pragma once

#include <string>
#include <string_view>

namespace sylvenet {

// Every character that a file system or a shell treats specially (the double
// quote, * / : < > ? \ |), every control character and every byte that is no
// valid UTF-8 becomes "_"; so do dots and blanks at the start, so that the
// name never climbs out of its folder ("..") or hides itself. Nothing is
// trimmed. The result is cut to at most SafeNameBytes bytes at a character
// boundary, leaving room for the suffixes callers add. An empty result
// becomes "Stack".
inline constexpr size_t SafeNameBytes = 200;
std::string SafeFileName(const std::string& Text);

// folder + "/" + name (no second separator when folder ends in one).
std::string PathInFolder(const std::string& folder, const std::string& name);
// The last part of a path.
std::string PathFileName(const std::string& path);

// Creates the folder and its missing parents.
void CreateFolders(const std::string& path);

// Starts the text files written for other programs, so that spreadsheets and
// editors on Windows read them as UTF-8.
inline constexpr const char* Utf8Bom = "\xEF\xBB\xBF";

// Writes the file through a new temporary file beside it, which is renamed
// over path once complete (as CopyFileReplacing does): a link named path is
// replaced, never followed. A new file gets mode (less the umask), a regular
// file replaced keeps its own.
void WriteFileReplacing(const std::string& path, std::string_view data, unsigned mode = 0666);

// Writes a new file into folder under name, never over anything there: it is
// created exclusively and not through a link; when name is taken (by a file,
// a folder or a link), " (2)", " (3)", ... go before its extension. A new file
// gets mode (less the umask). Returns the full path written.
std::string WriteNewFile(const std::string& folder, const std::string& name, std::string_view data,
                         unsigned mode = 0666);

// Copies source over target through a new temporary file beside target,
// which is renamed over it once complete: target is either the old or the
// whole new file at every moment. Refuses the same file (SameFile).
void CopyFileReplacing(const std::string& source, const std::string& target);

// Moves (or copies) the file into folder under name; when name is taken
// there, " (2)", " (3)", ... go before its extension. A file already in the
// folder is never overwritten. Returns the new full path.
std::string MoveIntoFolder(const std::string& file, const std::string& folder, const std::string& name);
std::string CopyIntoFolder(const std::string& file, const std::string& folder, const std::string& name);

} // namespace sylvenet
