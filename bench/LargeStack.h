// A generated large stack for the benchmarks: 12 units with 48 + 8 ports each,
// 4000 VLANs with tagged and untagged member ranges and a name on every port,
// about 1 MB of running configuration.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace sylvenet::bench {

// Each unit gets 48 + 8 = 56 ports, so the interfaces table has 12 × 56 = 672 port rows.
inline constexpr int Units = 12;
inline constexpr int Module1Ports = 48;
inline constexpr int Module2Ports = 8;
inline constexpr int VlanCount = 4000;

inline std::string MakeLargeStackConfig() {
    std::string c = "Current configuration:\n!\nver 08.0.95hT213\n!\n";
    char buf[256];
    for (int u = 1; u <= Units; ++u) {
        std::snprintf(buf, sizeof buf, "stack unit %d\n  module 1 icx7450-48p-poe-management-module\n"
                                       "  module 2 icx7400-xgf-4port-40g-module\n  priority 128\n!\n", u);
        c += buf;
    }
    c += "vlan 1 name DEFAULT-VLAN by port\n!\n";
    // Every access port is untagged in one of the first VLANs, in runs of four.
    int accessPort = 0;
    // The bound 2 + 4000 - 1 gives VLANs 2 to 4000, which together with VLAN 1 makes 4000 VLANs.
    for (int v = 2; v < 2 + VlanCount - 1; ++v) {
        std::snprintf(buf, sizeof buf, "vlan %d name \"Netz %d Gebaeude Nord\" by port\n", v, v);
        c += buf;
        // The two tagged units are spread over the stack: VLAN 25 gives u1 = 25 % 12 + 1 = 2 and
        // u2 = (25 / 12) % 12 + 1 = 3. Its LAG is 25 % 64 + 1 = 26.
        int u1 = v % Units + 1, u2 = (v / Units) % Units + 1;
        std::snprintf(buf, sizeof buf, " tagged ethe %d/2/1 to %d/2/%d ethe %d/2/1 to %d/2/4 lag %d\n", u1, u1,
                      Module2Ports, u2, u2, v % 64 + 1);
        c += buf;
        // There are 12 × 48 = 576 access ports, handed out in runs of four, so only the first 144
        // VLANs (2 to 145) get an untagged line.
        if (accessPort < Units * Module1Ports) {
            // For example, accessPort 52 gives unit 2 and port 5, which is the line "untagged ethe
            // 2/1/5 to 2/1/8".
            int u = accessPort / Module1Ports + 1, p = accessPort % Module1Ports + 1;
            std::snprintf(buf, sizeof buf, " untagged ethe %d/1/%d to %d/1/%d\n", u, p, u, p + 3);
            c += buf;
            accessPort += 4;
        }
        std::snprintf(buf, sizeof buf, " spanning-tree 802-1w\n spanning-tree 802-1w priority 4096\n"
                                       " multicast passive\n multicast version 3\n!\n");
        c += buf;
    }
    for (int u = 1; u <= Units; ++u)
        for (int m = 1; m <= 2; ++m)
            for (int p = 1; p <= (m == 1 ? Module1Ports : Module2Ports); ++p) {
                std::snprintf(buf, sizeof buf, "interface ethernet %d/%d/%d\n port-name \"Raum %d.%02d Dose %d\"\n"
                                               " spanning-tree 802-1w admin-edge-port\n!\n",
                              u, m, p, u, m, p);
                c += buf;
            }
    c += "end\n";
    return c;
}

// The rows follow the same unit, module and port order as the interfaces of the configuration, so
// every port gets a status.
inline std::string MakeLargeStackStatus() {
    std::string s = "Port       Link    State   Dupl Speed Trunk Tag Pvid Pri MAC             Name\n";
    char buf[256];
    for (int u = 1; u <= Units; ++u)
        for (int m = 1; m <= 2; ++m)
            for (int p = 1; p <= (m == 1 ? Module1Ports : Module2Ports); ++p) {
                // Every fifth port is Down. The last MAC group is u * 100 + p in hex, so unit 3,
                // port 7 gives 307 = 0133.
                std::snprintf(buf, sizeof buf, "%d/%d/%-6d %-7s Forward Full %-5s None  No  1    0   609c.9fc7.%04x  Raum\n", u,
                              m, p, p % 5 ? "Up" : "Down", m == 1 ? "1G" : "10G", (u * 100 + p) & 0xffff);
                s += buf;
            }
    return s;
}

// Best of several runs, in seconds: the figure least disturbed by the machine.
template <typename F> double BestSeconds(F&& f, int runs = 7) {
    // Starting at 1e300 lets the first run's time replace it. With runs ≤ 0 the function returns
    // 1e300.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
    }
    return best;
}

} // namespace sylvenet::bench
