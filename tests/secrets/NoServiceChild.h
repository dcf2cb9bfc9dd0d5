// The part of the unreachable-service tests that runs in a copy of the test
// program, so that each case meets the session bus with an environment of its
// own (GDBus keeps the first bus connection of a process).
#pragma once

namespace sylvenet::testing {

inline constexpr const char* KeychainChildArgument = "--keychain-child";

// Loads, saves, loads again and deletes all; prints the milliseconds of each
// step as "load=.. save=.. reload=.. deleteall=.." and what the calls reported,
// and returns 0 when no load gave a text and no call said the keychain
// answered or took it.
int RunKeychainChild();

} // namespace sylvenet::testing
