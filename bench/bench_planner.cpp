// Planning a large change (600 ports, 200 VLAN changes) on the large generated
// stack, against parsing the same configuration: applying parses and plans
// twice, so the plan should stay small beside the parse.
#include "../bench/LargeStack.h"
#include "engine/Core.h"
#include "engine/Text.h"

#include <cstdio>

using namespace sylvenet;
using namespace sylvenet::bench;

int main() {
    const std::string config = MakeLargeStackConfig();
    const auto state = ParseRunningConfig(config);

    // 200 VLAN changes: new VLANs in the free ids, renames, deletes.
    std::vector<TVlanSpec> vlanWishes;
    for (int v = 4001; v <= 4095; ++v)
        vlanWishes.push_back({v, Format("Neu %d", v), false});
    for (int v = 100; v < 160; ++v)
        vlanWishes.push_back({v, Format("Umbenannt %d", v), false});
    for (int v = 3900; v < 3945; ++v)
        vlanWishes.push_back({v, "", true});

    // 600 ports: every access port moves and gets tagged VLANs, every second
    // one a new name; 24 groups lose their tagged VLANs but two.
    std::vector<TDesiredPort> ports;
    int i = 0;
    for (int u = 1; u <= Units; ++u)
        for (int p = 1; p <= Module1Ports; ++p, ++i) {
            TDesiredPort d;
            d.Port = ParsePort(Format("%d/1/%d", u, p));
            d.Untagged = 200 + i % 300;
            d.Tagged = {2000 + i % 40, 2500 + i % 7, 4001 + i % 95};
            d.SetTagged = true;
            d.Name = Format("Raum %d Platz %d", u, p);
            d.SetName = i % 2 == 0;
            ports.push_back(d);
        }
    for (int g = 1; g <= 24; ++g) {
        TDesiredPort d;
        d.Port = LagBase + g;
        d.Tagged = {10, 20};
        d.SetTagged = true;
        ports.push_back(d);
    }

    TStringList commands, errors;
    size_t changes = 0;
    const double parse = BestSeconds([&] { ParseRunningConfig(config); });
    const double plan = BestSeconds([&] {
        errors.clear();
        changes = PlanChanges(*state, ports, vlanWishes, commands, errors).size();
    });
    if (!errors.empty()) {
        std::printf("unexpected plan errors, first: %s\n", errors.front().c_str());
        return 1;
    }
    std::printf("configuration: %.2f MB, %zu ports, %zu VLANs\n", config.size() / 1e6,
                state->AllPorts().size(), state->Vlans.size());
    std::printf("wishes: %zu ports, %zu VLAN changes -> %zu port changes, %zu commands\n", ports.size(),
                vlanWishes.size(), changes, commands.size());
    std::printf("parse:            %8.2f ms\n", parse * 1e3);
    std::printf("plan:             %8.2f ms\n", plan * 1e3);
    std::printf("ratio plan/parse: %8.3f\n", plan / parse);
    return 0;
}
