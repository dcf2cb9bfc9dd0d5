#include "app/KeychainStore.h"

#include "session/Secrets.h"

namespace sylvenet {

std::optional<std::string> TKeychainStore::Known(const std::string& account) const {
    auto it = FKnown.find(account);
    if (it != FKnown.end()) return it->second;
    if (FNoneElse) return std::string();
    return std::nullopt;
}

std::optional<std::string> TKeychainStore::Load(const std::string& account) {
    if (auto it = FRefused.find(account); it != FRefused.end()) return it->second;
    std::optional<std::string> value = KeychainRead(account);
    // A read the keychain did not answer says nothing about the item: taking
    // it as "none stored" would skip the delete when the password is emptied
    // later, and the item would stay for good.
    if (value) FKnown[account] = *value;
    FUnanswered = !value;
    return value;
}

bool TKeychainStore::Asks(const std::string& account, const std::string& value, TKeychainRetry retry) const {
    if (Known(account) == value) return false;
    // Asking again for what was just refused would ask the desktop to unlock
    // the keyring at every click, or wait out a silent service each time.
    auto refused = FRefused.find(account);
    return retry != TKeychainRetry::Changed || refused == FRefused.end() || refused->second != value;
}

TKeychainOutcome TKeychainStore::Save(const std::string& account, const std::string& value,
                                      TKeychainRetry retry) {
    if (!Asks(account, value, retry)) return TKeychainOutcome::Nothing;
    auto refused = FRefused.find(account);
    ++FWrites;
    if (KeychainSave(account, value)) {
        FUnanswered = false;
        FKnown[account] = value;
        if (refused != FRefused.end()) FRefused.erase(refused);
        return TKeychainOutcome::Taken;
    }
    // Refused (keychain locked or not running): the account's state is
    // unknown now, and the write stays outstanding.
    FKnown[account] = std::nullopt;
    // A store that turns into a deletion is news of its own.
    const bool first = refused == FRefused.end() || refused->second.empty() != value.empty();
    FRefused[account] = value;
    return first ? TKeychainOutcome::FirstRefusal : TKeychainOutcome::Refused;
}

TKeychainOutcome TKeychainStore::DeleteAll(TKeychainRetry retry) {
    // An account of unknown state may hold an item: only what the keychain
    // confirmed empty counts as nothing to delete.
    bool anyStored = !FNoneElse;
    for (const auto& [account, value] : FKnown)
        anyStored = anyStored || value != "";
    if (!anyStored) return TKeychainOutcome::Nothing;
    if (retry == TKeychainRetry::Changed && FDeleteAllRefused) return TKeychainOutcome::Nothing;
    ++FWrites;
    if (KeychainDeleteAll()) {
        FUnanswered = false;
        FKnown.clear();
        FRefused.clear();
        FNoneElse = true;
        FDeleteAllRefused = false;
        return TKeychainOutcome::Taken;
    }
    // Some items may be gone now and others not; a later try deletes again.
    // A deletion adds nothing, so what was known to hold nothing still does.
    for (auto& [account, value] : FKnown)
        if (value != "") value = std::nullopt;
    const bool first = !FDeleteAllRefused;
    FDeleteAllRefused = true;
    return first ? TKeychainOutcome::FirstRefusal : TKeychainOutcome::Refused;
}

std::vector<std::string> TKeychainStore::Unstored() const {
    std::vector<std::string> accounts;
    for (const auto& [account, value] : FRefused)
        if (!value.empty()) accounts.push_back(account);
    return accounts;
}

std::vector<std::string> TKeychainStore::Undeleted() const {
    std::vector<std::string> accounts;
    for (const auto& [account, value] : FRefused)
        if (value.empty()) accounts.push_back(account);
    return accounts;
}

void TKeychainStore::AddUndeleted(const std::string& account) {
    Hold(account, std::string());
}

void TKeychainStore::Hold(const std::string& account, const std::string& value) {
    FKnown[account] = std::nullopt;
    FRefused[account] = value;
}

} // namespace sylvenet
