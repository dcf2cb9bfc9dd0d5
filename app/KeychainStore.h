// The window's way to the keychain. Every keychain call is several D-Bus round
// trips, so saving the settings hands over only what differs from what the
// keychain last confirmed to this window, by a write or a read: a save that
// changes no password (a sort click, a column or skin change) does not reach it
// at all. What the keychain refused or left unanswered is not taken as known,
// so the next save tries again.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace sylvenet {

class TKeychainStore {
  public:
    // The stored password, "" when there is none, or nothing when the keychain
    // did not answer (read from the keychain every time).
    std::optional<std::string> Load(const std::string& account);
    // Writes unless the keychain is known to hold this value already; an empty
    // value deletes the item.
    void Save(const std::string& account, const std::string& value);
    // Deletes every item of the program, unless none can be left since the
    // last such deletion.
    void DeleteAll();
    // Writes and deletions handed to the keychain so far, refused ones too.
    int Writes() const { return FWrites; }

  private:
    std::optional<std::string> Known(const std::string& account) const;

    // account -> value the keychain confirmed last; nothing when a write to
    // it was refused, so that its state is unknown whatever FNoneElse says
    std::map<std::string, std::optional<std::string>> FKnown;
    bool FNoneElse = false; // accounts missing in FKnown hold nothing (after DeleteAll)
    int FWrites = 0;
};

} // namespace sylvenet
