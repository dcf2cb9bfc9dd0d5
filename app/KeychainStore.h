// The window's way to the keychain. Every keychain call is several D-Bus round
// trips, and with the keyring locked each one asks the desktop to unlock it, so
// saving the settings hands over only what differs from what the keychain last
// confirmed to this window, by a write or a read: a save that changes no
// password (a sort click, a column or skin change) does not reach it at all.
//
// What the keychain refused or left unanswered is not taken as known. A
// refused write stays outstanding: a save that only records the view leaves it
// alone unless its value changes; a switch action, closing and the start try
// it again (TKeychainRetry::Refused). Outstanding deletions outlive the run
// through settings.ini (account names only), since no later run could find
// the items of a removed stack otherwise.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sylvenet {

// Whether a save may repeat a write the keychain refused with the same value.
enum class TKeychainRetry {
    Changed, // no: only a changed value goes out again (saves that record the view)
    Refused, // yes (a switch action, closing, the start)
};

// What a save or deletion came to.
enum class TKeychainOutcome {
    Nothing,      // the keychain was not asked
    Taken,        // the keychain holds the new state
    Refused,      // refused again, as before
    FirstRefusal, // newly refused: the one time to tell the user
};

class TKeychainStore {
  public:
    // The stored password, "" when there is none, or nothing when the keychain
    // did not answer (read from the keychain every time). An account with an
    // outstanding write gives the value that write wants, without a read: the
    // keychain still holds what the user replaced or removed.
    std::optional<std::string> Load(const std::string& account);
    // Writes unless the keychain is known to hold this value already, or (with
    // Changed) it refused this very value before; an empty value deletes the
    // item.
    TKeychainOutcome Save(const std::string& account, const std::string& value,
                          TKeychainRetry retry = TKeychainRetry::Changed);
    // Whether Save with these arguments would hand a write to the keychain.
    bool Asks(const std::string& account, const std::string& value,
              TKeychainRetry retry = TKeychainRetry::Changed) const;
    // Deletes every item of the program, unless none can be left since the
    // last such deletion, or (with Changed) the last one was refused.
    TKeychainOutcome DeleteAll(TKeychainRetry retry = TKeychainRetry::Changed);
    // Saving passwords is on again: a refused deletion of all is no longer
    // wanted.
    void DropDeleteAll() { FDeleteAllRefused = false; }

    // Whether a write to the account is outstanding (refused or held).
    bool Outstanding(const std::string& account) const { return FRefused.count(account) != 0; }
    // Accounts whose password the keychain refused to store.
    std::vector<std::string> Unstored() const;
    // Accounts whose item the keychain refused to delete.
    std::vector<std::string> Undeleted() const;
    bool DeleteAllRefused() const { return FDeleteAllRefused; }
    // Deletions a former run could not carry out, to be tried again.
    void AddUndeleted(const std::string& account);
    void AddDeleteAll() { FDeleteAllRefused = true; }
    // A write that must not reach the keychain yet (settings.ini still lists
    // the account for deletion and cannot drop it): outstanding, as if the
    // keychain had refused it, without asking the keychain.
    void Hold(const std::string& account, const std::string& value);

    // Writes and deletions handed to the keychain so far, refused ones too.
    int Writes() const { return FWrites; }

    // A read went unanswered (a locked keyring whose unlock prompt came to
    // nothing, or a service that stays silent) and no call was answered
    // since. Another read would most likely ask the desktop to unlock again,
    // or wait out the silent service once more.
    bool Unanswered() const { return FUnanswered; }

  private:
    std::optional<std::string> Known(const std::string& account) const;

    // account -> value the keychain confirmed last; nothing when a write to
    // it was refused, so that its state is unknown whatever FNoneElse says
    std::map<std::string, std::optional<std::string>> FKnown;
    // account -> value of the write the keychain refused last ("" a deletion)
    std::map<std::string, std::string> FRefused;
    bool FNoneElse = false;         // accounts missing in FKnown hold nothing (after DeleteAll)
    bool FDeleteAllRefused = false; // the last DeleteAll was refused
    bool FUnanswered = false;
    int FWrites = 0;
};

} // namespace sylvenet
