// Test-side model of a FastIron switch configuration: it takes configuration
// commands the way the switch does and prints "show running-config" text.
// Used by the planner's round-trip tests and by the switch simulator.
#pragma once

#include <string>

namespace sylvenet::test {

class TFastIronConfig {
public:
    // Takes a running-configuration text as the switch prints it.
    explicit TFastIronConfig(const std::string& runningConfig);
    ~TFastIronConfig();
    TFastIronConfig(const TFastIronConfig&);
    TFastIronConfig& operator=(const TFastIronConfig&);

    // Runs one line typed in configuration mode. Returns the switch's answer
    // ("" when the switch takes the line silently; an answer holding "Error"
    // or "Invalid input" when it refuses it). "exit" leaves a VLAN or
    // interface sub-mode, and configuration mode at its top level; "end"
    // leaves configuration mode from anywhere.
    std::string Execute(const std::string& line);

    void EnterConfigMode();
    bool InConfigMode() const;
    // The mode part of the prompt: "config", "config-vlan-10",
    // "config-if-e1000-1/1/1", "config-lag-if-lag-3"; "" outside configuration mode.
    std::string ModeName() const;

    // The configuration printed the way "show running-config" prints it.
    std::string RunningConfig() const;

private:
    struct TImpl;
    TImpl* FImpl;
};

} // namespace sylvenet::test
