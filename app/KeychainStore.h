// The window's way to the keychain. Every keychain call is several D-Bus round
// trips, so saving the settings hands over only what differs from what this
// window last wrote to or read from the keychain: a save that changes no
// password (a sort click, a column or skin change) does not reach it at all.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace sylvenet {

class TKeychainStore {
  public:
    // The stored password, or "" (read from the keychain every time).
    std::string Load(const std::string& account);
    // Writes unless the keychain is known to hold this value already; an empty
    // value deletes the item.
    void Save(const std::string& account, const std::string& value);
    // Deletes every item of the program, unless no item was written since the
    // last such deletion.
    void DeleteAll();
    // Writes and deletions that reached the keychain so far.
    int Writes() const { return FWrites; }

  private:
    std::optional<std::string> Known(const std::string& account) const;

    std::map<std::string, std::string> FKnown; // account -> value last written or read
    bool FNoneElse = false; // accounts missing in FKnown hold nothing (after DeleteAll)
    int FWrites = 0;
};

} // namespace sylvenet
