// settings.ini as the program reads and writes it: section and key names
// compared without regard to ASCII case; Booleans written 1 and 0 and read as
// integers; integers read in decimal or, after "0x" or "$", in hexadecimal;
// keys and sections the program does not know kept; the whole file written
// as UTF-8 with a byte-order mark, and only after a value was written or
// deleted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sylvenet {

// "12", "-3", "0x1F", "0X1f", "$1F"; nothing for anything else or for a value
// outside 32 bits.
std::optional<int32_t> ParseIniInteger(std::string_view text);

class TIniFile {
  public:
    // Reads the whole file; a missing file counts as empty. Raises EFileError
    // when the file exists but cannot be read.
    explicit TIniFile(std::string fileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return FFileName; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
    // An integer; true when it is not 0.
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    bool ValueExists(const std::string& section, const std::string& key) const;

    // A line break or NUL in the section, key or value would end the line
    // early and turn the rest into keys of their own: such a write raises
    // EFileError and changes nothing.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    void WriteBool(const std::string& section, const std::string& key, bool value);
    void DeleteKey(const std::string& section, const std::string& key);

    // True after a write or delete: UpdateFile then rewrites the file.
    bool Modified() const { return FModified; }
    // Writes the whole file when something was written or deleted, through a
    // synced ".tmp" file renamed over it; raises EFileError when that fails
    // (the old file then stays as it was). The folder must exist.
    void UpdateFile();

  private:
    struct TData;
    std::string FFileName;
    std::unique_ptr<TData> FData;
    bool FModified = false;
};

} // namespace sylvenet
