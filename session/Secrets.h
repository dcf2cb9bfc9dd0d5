// Login and enable passwords of the stacks in the session's keychain (the
// Secret Service), one item per account of the service "Sylvenet-Konfiguration".
// Nothing here raises and nothing is logged.
#pragma once

#include <optional>
#include <string>

namespace sylvenet {

inline constexpr const char* KeychainService = "Sylvenet-Konfiguration";

// The stored password, or "" when there is none or the keychain refuses.
std::string KeychainLoad(const std::string& account);
// The same, but a keychain that did not answer (unreachable, or the item
// stayed locked) gives nothing rather than "", so that a caller can tell
// "no password stored" from "not known".
std::optional<std::string> KeychainRead(const std::string& account);
// An empty value deletes the item; saving the stored value again writes nothing.
// True when the keychain holds the value (or no item, for "") afterwards.
bool KeychainSave(const std::string& account, const std::string& value);
// Deletes every item of the service, also those of stacks this program no
// longer knows (used when saving passwords is switched off). True when the
// keychain deleted them all.
bool KeychainDeleteAll();
// Where the passwords are kept, for the settings dialog.
std::string KeychainDescription();

} // namespace sylvenet
