// One change of the wanted state on a large stack, as the window lives it:
// 12 units, 632 ports, 2,522 VLANs, about 1 MB of configuration. A bulk change
// of 144 ports goes through the model, then ModelChanged refreshes every grid,
// combo box and label and schedules the autosave. Reported: the time of the
// whole step, of each of its parts, of the autosave's write, and of each grid's
// refill sorted by each of its columns, as milliseconds and as ratios to one
// parse of the configuration. Runs offscreen in a temporary home folder.
#include "bench/WindowBench.h"

#include <cstdio>

using namespace sylvenet;
using namespace sylvenet::bench;

namespace {

// Each VLAN tagged on uplinks of two units and a LAG.
constexpr int BenchVlans = 2522;

} // namespace

int main(int argc, char** argv) {
    const TBenchHome home;
    if (home.Path().empty()) return 1;
    int result = 0;
    {
        QApplication app(argc, argv);
        const std::string config = MakeFieldStackConfig(BenchVlans, UplinksTagged);
        const std::string status = MakeFieldStackStatus();
        const double parse = BestSeconds([&] { ParseRunningConfig(config); });

        TFormMain form(TServices{}, {});
        ShowWithStack(form, config, status, ParsedStack(config, status));
        TFormMainProbe p{form};

        std::printf("configuration: %.2f MB, %zu ports, %zu VLANs\n", config.size() / 1e6, p.Rows().size(),
                    p.Vlans().size());
        std::printf("%-44s %9.2f ms\n", "parse (the unit of the ratios)", parse * 1e3);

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
    return result;
}
