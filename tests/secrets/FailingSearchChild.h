// The part of the failing-search test that runs in a copy of the test program,
// on the bus of the refusing Secret Service (GDBus keeps the first bus
// connection of a process).
#pragma once

namespace sylvenet::testing {

inline constexpr const char* FailingSearchChildArgument = "--failing-search-child";

// Runs each keychain step of the test after a marker call to the service and
// prints one line "STEP=RESULT" per step; 0 unless the markers could not be
// sent.
int RunFailingSearchChild();

} // namespace sylvenet::testing
