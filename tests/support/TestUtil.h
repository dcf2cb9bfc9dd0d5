// Small helpers shared by the test programs.
#pragma once

#include "engine/Core.h"
#include "tests/support/TestData.h"

#include <functional>
#include <string>

namespace sylvenet::test {

inline TPortKey P(int unit, int slot, int port) {
    return static_cast<TPortKey>(unit) * 1000000 + static_cast<TPortKey>(slot) * 1000 + port;
}
inline TPortKey Lag(int n) { return LagBase + n; }

// The message of the EConfigError that f raises, or "<no error>".
inline std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EConfigError& e) {
        return e.what();
    }
    return "<no error>";
}

// A file of the real switch outputs, read in place (after
// SYLVENET_NEED_REAL_OUTPUTS).
inline std::string RealOutput(const std::string& name) {
    return ReadTextFile(RealOutputPath(name));
}

} // namespace sylvenet::test
