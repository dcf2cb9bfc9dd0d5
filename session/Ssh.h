// One interactive command-line session with a switch stack through the
// outside SSH client program running under a pseudo-terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace sylvenet {

struct TSshParams {
    std::string PlinkPath; // full path of the SSH client; never looked up in PATH
    std::string Host;
    int32_t Port = 22;
    std::string User;
    std::string Password;       // typed at a password prompt only
    std::string EnablePassword; // empty: Password is used
    std::string HostKey;        // trusted "SHA256:..." fingerprint, empty when none
};

using TLogProc = std::function<void(const std::string&)>;

// Every failure the session detects; the message is the German text to show.
class ESshError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The switch offered a host key that is not trusted yet, or that differs from
// the trusted one.
class EHostKeyUnknown : public ESshError {
public:
    EHostKeyUnknown(const std::string& message, std::string fingerprint, bool changed, std::string expected)
        : ESshError(message), Fingerprint(std::move(fingerprint)), Changed(changed),
          Expected(std::move(expected)) {}
    std::string Fingerprint;
    bool Changed = false;
    std::string Expected;
};

std::string DefaultSshPath();
std::string LastLine(const std::string& text);

} // namespace sylvenet
