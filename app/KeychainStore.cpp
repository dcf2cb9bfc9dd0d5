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
    std::optional<std::string> value = KeychainRead(account);
    // A read the keychain did not answer says nothing about the item: taking
    // it as "none stored" would skip the delete when the password is emptied
    // later, and the item would stay for good.
    if (value) FKnown[account] = *value;
    return value;
}

void TKeychainStore::Save(const std::string& account, const std::string& value) {
    if (Known(account) == value) return;
    ++FWrites;
    // A refused write (keychain locked or not running yet) leaves the account
    // unknown, so the next save of the settings tries again.
    FKnown[account] = KeychainSave(account, value) ? std::optional(value) : std::nullopt;
}

void TKeychainStore::DeleteAll() {
    bool anyStored = !FNoneElse;
    for (const auto& [account, value] : FKnown)
        anyStored = anyStored || value != "";
    if (!anyStored) return;
    ++FWrites;
    if (KeychainDeleteAll()) {
        FKnown.clear();
        FNoneElse = true;
        return;
    }
    // Some items may be gone now and others not; the next save deletes again.
    // A deletion adds nothing, so what was known to hold nothing still does.
    for (auto& [account, value] : FKnown)
        if (value != "") value = std::nullopt;
}

} // namespace sylvenet
