#include "app/KeychainStore.h"

#include "session/Secrets.h"

namespace sylvenet {

std::optional<std::string> TKeychainStore::Known(const std::string& account) const {
    auto it = FKnown.find(account);
    if (it != FKnown.end()) return it->second;
    if (FNoneElse) return std::string();
    return std::nullopt;
}

std::string TKeychainStore::Load(const std::string& account) {
    std::string value = KeychainLoad(account);
    FKnown[account] = value;
    return value;
}

void TKeychainStore::Save(const std::string& account, const std::string& value) {
    if (Known(account) == value) return;
    // A write the keychain refused is not tried again at every later save;
    // the password stays in memory for this run and goes out with its next
    // change.
    KeychainSave(account, value);
    ++FWrites;
    FKnown[account] = value;
}

void TKeychainStore::DeleteAll() {
    bool anyStored = !FNoneElse;
    for (const auto& [account, value] : FKnown)
        anyStored = anyStored || !value.empty();
    if (!anyStored) return;
    KeychainDeleteAll();
    ++FWrites;
    FKnown.clear();
    FNoneElse = true;
}

} // namespace sylvenet
