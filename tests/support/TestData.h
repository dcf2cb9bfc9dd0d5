// The switch texts the tests read from files: the project's own outputs in
// tests/fixtures/, always there, and the real outputs of real switches in a
// folder outside the project, which a clone does not have. The conformance
// tests over the real outputs run where that folder is found; elsewhere they
// are skipped, except on CI (CI=true), where a missing folder fails them so
// that they are never lost without notice.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace sylvenet::test {

inline std::string ReadFixtureBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read test file " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A switch output written for these tests, byte for byte.
inline std::string FixtureText(const std::string& name) {
    return ReadFixtureBytes(std::string(SYLVENET_SOURCE_DIR) + "/tests/fixtures/" + name);
}

inline std::string RealOutputsDir() {
    return SYLVENET_REAL_OUTPUTS;
}

inline std::string RealOutputPath(const std::string& name) {
    return RealOutputsDir() + "/" + name;
}

// Empty when the folder of real outputs is there; else the one line that says
// where it belongs.
inline std::string RealOutputsMissing() {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(RealOutputsDir(), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".txt") return "";
    return "No real switch outputs in \"" + RealOutputsDir() +
           "\": put that folder beside the project as ../shared/real-outputs, or configure with "
           "-DSYLVENET_REAL_OUTPUTS=<folder>.";
}

inline bool RealOutputsRequired() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

} // namespace sylvenet::test

// First statement of a test (or of its SetUp) that reads the real outputs:
// skips it when they are missing, or fails it on CI.
#define SYLVENET_NEED_REAL_OUTPUTS()                                                          \
    do {                                                                                      \
        const std::string sylvenetMissing_ = ::sylvenet::test::RealOutputsMissing();          \
        if (!sylvenetMissing_.empty()) {                                                      \
            if (::sylvenet::test::RealOutputsRequired()) FAIL() << sylvenetMissing_;          \
            GTEST_SKIP() << sylvenetMissing_;                                                 \
        }                                                                                     \
    } while (false)
