// Parsing a large running configuration plus its interfaces table, against a
// plain pass that only splits the same text into lines.
#include "../bench/LargeStack.h"
#include "engine/Core.h"
#include "engine/Text.h"

#include <cstdio>

using namespace sylvenet;
using namespace sylvenet::bench;

int main() {
    const std::string config = MakeLargeStackConfig();
    const std::string status = MakeLargeStackStatus();
    // The combined size of both texts in millions of bytes; each throughput below is this figure
    // divided by the best time.
    const double mb = static_cast<double>(config.size() + status.size()) / 1e6;

    // The line counts add up in sink, so the split work has a result that is used. The exit code
    // is 1 when no lines were counted.
    size_t sink = 0;
    double split = BestSeconds([&] { sink += SplitLines(config).size() + SplitLines(status).size(); });
    size_t ports = 0, vlans = 0;
    double parse = BestSeconds([&] {
        auto state = ParseRunningConfig(config);
        ApplyPortStatus(*state, status);
        // The counts are overwritten on every run, and the printed figures come from the last one.
        ports = state->AllPorts().size();
        vlans = state->Vlans.size();
    });
    std::printf("input: %.2f MB (%zu ports, %zu VLANs)\n", mb, ports, vlans);
    std::printf("line split:           %8.2f ms  %8.1f MB/s\n", split * 1e3, mb / split);
    std::printf("parse + status merge: %8.2f ms  %8.1f MB/s\n", parse * 1e3, mb / parse);
    std::printf("ratio parse/split:    %8.2f\n", parse / split);
    return sink == 0 ? 1 : 0;
}
