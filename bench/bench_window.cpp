// One change of the wanted state on a large stack, as the window lives it:
// 12 units, 632 ports, 2,522 VLANs, about 1 MB of configuration. A bulk change
// of 144 ports goes through the model, then ModelChanged refreshes every grid,
// combo box and label and schedules the autosave. Reported: the time of the
// whole step, of each of its parts, of the autosave's write, and of each grid's
// refill sorted by each of its columns, as milliseconds and as ratios to one
// parse of the configuration. Runs offscreen in a temporary home folder.
#include "app/FormMain.h"
#include "bench/LargeStack.h"
#include "engine/Text.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace sylvenet {

// The window's private parts, for this program only.
struct TFormMainProbe {
    TFormMain& F;

    void SetState(std::unique_ptr<TSwitchState> s) { F.SetState(std::move(s), "Bench", false); }
    TSiteStack* Stack() const { return F.FStack; }
    TPortRow& Row(TPortKey port) const { return F.FRows[static_cast<size_t>(F.RowIndexOf(port))]; }
    size_t Rows() const { return F.FRows.size(); }
    size_t Vlans() const { return F.FVlans.size(); }
    void ModelChanged() const { F.ModelChanged(); }
    void RefreshPortGrid() const { F.RefreshPortGrid(); }
    void RefreshVlanGrid() const { F.RefreshVlanGrid(); }
    void FillBulkCombo() const { F.FillBulkCombo(); }
    void ApplyGroupOverrides() const { F.ApplyGroupOverrides(); }
    void RefreshUnitList() const { F.RefreshUnitList(); }
    void RefreshSwitchFace() const { F.RefreshSwitchFace(); }
    void RefreshGroupGrid() const { F.RefreshGroupGrid(); }
    void SaveSite() const { F.SaveSite(); }
    void Sort(int grid, int col) const {
        F.FSortCol[static_cast<size_t>(grid)] = col;
        F.FSortDesc[static_cast<size_t>(grid)] = false;
    }
};

} // namespace sylvenet

using namespace sylvenet;
using namespace sylvenet::bench;

namespace {

constexpr int BenchUnits = 12;
constexpr int AccessPorts = 48; // module 1
constexpr int UplinkPorts = 4;  // module 2
constexpr int Lags = 8;
constexpr int BenchVlans = 2522;

// The stack of the field report: 12 × (48 + 4) ports and 8 LAGs = 632 ports;
// VLAN 1 and 2,521 more, each tagged on uplinks of two units and a LAG, the
// first ones with the access ports untagged in runs of four.
std::string MakeConfig() {
    std::string c = "Current configuration:\n!\nver 08.0.95hT213\n!\n";
    for (int u = 1; u <= BenchUnits; ++u)
        c += Format("stack unit %d\n  module 1 icx7450-48p-poe-management-module\n"
                    "  module 2 icx7400-xgf-4port-40g-module\n  priority 128\n!\n",
                    u);
    c += "vlan 1 name DEFAULT-VLAN by port\n!\n";
    int access = 0;
    for (int v = 2; v <= BenchVlans; ++v) {
        const int u1 = v % BenchUnits + 1, u2 = (v / BenchUnits) % BenchUnits + 1;
        c += Format("vlan %d name \"Netz %d Gebaeude Nord Etage %d\" by port\n", v, v, v % 7);
        c += Format(" tagged ethe %d/2/1 to %d/2/3 ethe %d/2/1 to %d/2/2 lag %d\n", u1, u1, u2, u2, v % Lags + 1);
        if (access < BenchUnits * AccessPorts) {
            const int u = access / AccessPorts + 1, p = access % AccessPorts + 1;
            c += Format(" untagged ethe %d/1/%d to %d/1/%d\n", u, p, u, p + 3);
            access += 4;
        }
        c += " spanning-tree 802-1w\n spanning-tree 802-1w priority 4096\n multicast passive\n"
             " multicast version 3\n ip igmp snooping\n ip igmp snooping querier address 10.0.0.1\n"
             " spanning-tree 802-1w hello-time 2 forward-delay 15 max-age 20\n"
             " loop-detection shutdown-disable\n router-interface ve " +
             std::to_string(v) + "\n!\n";
    }
    for (int u = 1; u <= BenchUnits; ++u)
        for (int m = 1; m <= 2; ++m)
            for (int p = 1; p <= (m == 1 ? AccessPorts : UplinkPorts); ++p)
                c += Format("interface ethernet %d/%d/%d\n port-name \"Raum %d.%02d Dose %d\"\n"
                            " spanning-tree 802-1w admin-edge-port\n!\n",
                            u, m, p, u, m, p);
    c += "end\n";
    return c;
}

std::string MakeStatus() {
    std::string s = "Port       Link    State   Dupl Speed Trunk Tag Pvid Pri MAC             Name\n";
    for (int u = 1; u <= BenchUnits; ++u)
        for (int m = 1; m <= 2; ++m)
            for (int p = 1; p <= (m == 1 ? AccessPorts : UplinkPorts); ++p)
                s += Format("%d/%d/%-6d %-7s Forward Full %-5s None  No  1    0   609c.9fc7.%04x  Raum\n", u, m, p,
                            p % 5 ? "Up" : "Down", m == 1 ? "1G" : "10G", (u * 100 + p) & 0xffff);
    return s;
}

void Row(const char* what, double seconds, double parse) {
    std::printf("%-34s %9.2f ms   ratio %6.3f\n", what, seconds * 1e3, seconds / parse);
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string home = (std::filesystem::temp_directory_path() / "sylvenet-bench-XXXXXX").string();
    if (::mkdtemp(home.data()) == nullptr) return 1;
    ::setenv("HOME", home.c_str(), 1);
    int result = 0;
    {
        QApplication app(argc, argv);
        const std::string config = MakeConfig();
        const std::string status = MakeStatus();
        const double parse = BestSeconds([&] { ParseRunningConfig(config); });

        TFormMain form(TServices{}, {});
        form.show();
        QApplication::processEvents();
        TFormMainProbe p{form};
        auto state = ParseRunningConfig(config);
        ApplyPortStatus(*state, status);
        p.Stack()->ConfigText = config;
        p.Stack()->StatusText = status;
        p.SetState(std::move(state));
        QApplication::processEvents();

        std::printf("configuration: %.2f MB, %zu ports, %zu VLANs\n", config.size() / 1e6, p.Rows(), p.Vlans());
        std::printf("%-34s %9.2f ms\n", "parse (the unit of the ratios)", parse * 1e3);

        // 144 access ports (units 1 to 3) move between two VLANs and gain or
        // lose two tagged VLANs, as a bulk edit does; and 12 ports alike.
        TPortKeys bulk, twelve;
        for (int u = 1; u <= 3; ++u)
            for (int port = 1; port <= AccessPorts; ++port)
                bulk.push_back(ParsePort(Format("%d/1/%d", u, port)));
        twelve.assign(bulk.begin(), bulk.begin() + 12);
        int round = 0;
        auto change = [&](const TPortKeys& ports) {
            const bool odd = ++round % 2 == 1;
            for (TPortKey port : ports) {
                TPortRow& r = p.Row(port);
                r.SollU = odd ? 300 : 301;
                r.SollT = odd ? TVlanIds{400, 401} : TVlanIds{};
            }
        };

        std::printf("\none model change:\n");
        Row("ModelChanged, 144 ports", BestSeconds([&] {
                change(bulk);
                p.ModelChanged();
            }),
            parse);
        Row("ModelChanged and paint, 144 ports", BestSeconds([&] {
                change(bulk);
                p.ModelChanged();
                QApplication::processEvents();
            }),
            parse);
        Row("ModelChanged, 12 ports", BestSeconds([&] {
                change(twelve);
                p.ModelChanged();
            }),
            parse);
        Row("  ApplyGroupOverrides", BestSeconds([&] { p.ApplyGroupOverrides(); }), parse);
        Row("  RefreshUnitList", BestSeconds([&] { p.RefreshUnitList(); }), parse);
        Row("  RefreshPortGrid", BestSeconds([&] { p.RefreshPortGrid(); }), parse);
        Row("  RefreshVlanGrid", BestSeconds([&] { p.RefreshVlanGrid(); }), parse);
        Row("  RefreshSwitchFace", BestSeconds([&] { p.RefreshSwitchFace(); }), parse);
        Row("  FillBulkCombo", BestSeconds([&] { p.FillBulkCombo(); }), parse);
        Row("  RefreshGroupGrid", BestSeconds([&] { p.RefreshGroupGrid(); }), parse);
        Row("autosave (site file write)", BestSeconds([&] { p.SaveSite(); }, 3), parse);

        std::printf("\nport grid refill by sort column:\n");
        for (int col = -1; col < 14; ++col) {
            p.Sort(0, col);
            Row(Format("  column %d", col).c_str(), BestSeconds([&] { p.RefreshPortGrid(); }), parse);
        }
        p.Sort(0, -1);
        std::printf("\nVLAN grid refill by sort column:\n");
        for (int col = -1; col < 8; ++col) {
            p.Sort(1, col);
            Row(Format("  column %d", col).c_str(), BestSeconds([&] { p.RefreshVlanGrid(); }), parse);
        }
        p.Sort(1, -1);
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return result;
}
