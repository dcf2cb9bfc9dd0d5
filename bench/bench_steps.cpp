// Single steps of the window on the 12-unit stack of the field report: 632
// ports, 2,500 VLANs (one of them with 600 members), about 1 MB of running
// configuration. Reported, each as milliseconds and as a ratio to one parse of
// the configuration measured in the same run:
//   - taking over a read's state (SetState, without device tables and site
//     file), with its parts and what the old way cost;
//   - "Vorschau" of 489 commands, with the log it writes;
//   - a click on a grid's column head, median and slowest tenth, and how many
//     keychain writes the clicks caused (must be 0).
// Runs offscreen in a temporary home folder. Under tests/secrets/with-keyring.sh
// the keychain is a private one; otherwise the program has no session bus at
// all, so the user's keychain is never touched either way.
#include "bench/WindowBench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace sylvenet;
using namespace sylvenet::bench;

namespace {

constexpr int StackVlans = 2500;
constexpr int WideVlan = 2000;   // the VLAN with 600 members
constexpr int EmptyVlan = 4000;  // a VLAN without members, beyond the 2,500
constexpr int CommandGoal = 489; // the preview of the field report

// Each VLAN tagged on uplinks of two units and a LAG; VLAN 2000 tagged on all
// 576 access ports and 24 uplinks (600 members).
std::string MakeConfig() {
    return MakeFieldStackConfig(
        StackVlans,
        [](int v) {
            if (v != WideVlan) return UplinksTagged(v);
            std::string t;
            for (int u = 1; u <= StackUnits; ++u)
                t += Format(" tagged ethe %d/1/1 to %d/1/%d ethe %d/2/1 to %d/2/2\n", u, u, AccessPorts, u, u);
            return t;
        },
        EmptyVlan);
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The median and the value at nine tenths of a sample.
std::pair<double, double> MedianAndTenth(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() * 9 / 10]};
}

} // namespace

int main(int argc, char** argv) {
    const bool privateKeyring = std::getenv("SYLVENET_TEST_KEYRING") != nullptr &&
                                std::string(std::getenv("SYLVENET_TEST_KEYRING")) == "1";
    if (!privateKeyring) ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/sylvenet-bench-bus", 1);
    const TBenchHome home;
    if (home.Path().empty()) return 1;
    {
        QApplication app(argc, argv);
        const std::string config = MakeConfig();
        const std::string status = MakeFieldStackStatus();
        const double parse = BestSeconds([&] { ParseRunningConfig(config); });
        // Parsed on a thread of its own, as the read job does.
        auto parsed = [&] {
            std::unique_ptr<TSwitchState> s;
            std::thread job([&] { s = ParsedStack(config, status); });
            job.join();
            return s;
        };

        TServices services;
        services.Dialogs = std::make_shared<TQuietDialogs>();
        TFormMain form(services, {});
        ShowWithStack(form, config, status, parsed());
        TFormMainProbe p{form};

        size_t widest = 0;
        for (const auto& [vid, info] : p.State().Vlans)
            widest = std::max(widest, info.Tagged.Count() + info.Untagged.Count());
        std::printf("configuration: %.2f MB, %zu ports, %zu VLANs, widest VLAN %zu members\n", config.size() / 1e6,
                    p.Rows().size(), p.State().Vlans.size(), widest);
        std::printf("%-44s %9.2f ms\n", "parse (the unit of the ratios)", parse * 1e3);

        // ---------------------------------------------------------- takeover
        std::printf("\ntaking over a read's state (SetState, then the window paints):\n");
        {
            std::vector<double> takes;
            for (int i = 0; i < 7; ++i) {
                auto state = parsed();
                const auto t0 = std::chrono::steady_clock::now();
                p.SetState(std::move(state), true);
                takes.push_back(Seconds(t0));
                QApplication::processEvents();
            }
            Row("SetState, best of 7", *std::min_element(takes.begin(), takes.end()), parse);
            Row("SetState, median of 7", MedianAndTenth(takes).first, parse);
        }
        const TSwitchState& state = p.State();
        const TPortKeys ports = state.AllPorts();
        Row("  each port's VLANs, one pass (now)", BestSeconds([&] { (void)state.PortVlans(); }), parse);
        Row("  each port's VLANs, every VLAN per port", BestSeconds([&] {
                for (TPortKey port : ports) {
                    (void)state.UntaggedOf(port);
                    (void)state.TaggedOf(port);
                }
            }),
            parse);
        Row("  ModelChanged", BestSeconds([&] { p.ModelChanged(); }), parse);
        {
            double best = 1e300;
            for (int i = 0; i < 7; ++i) {
                auto old = parsed();
                std::vector<TPortRow> rows = p.Rows();
                std::map<int32_t, TVlanPlan> vlans = p.Vlans();
                const auto t0 = std::chrono::steady_clock::now();
                old.reset();
                rows = {};
                vlans = {};
                best = std::min(best, Seconds(t0));
            }
            Row("  freeing the old model (now on a worker)", best, parse);
        }

        // ----------------------------------------------------------- preview
        // 144 access ports (units 1 to 3) each move to another untagged VLAN
        // (two ports per VLAN) and gain two tagged ones; VLANs without
        // untagged members are deleted (and left by their ports) and others
        // renamed until the plan holds 489 commands.
        std::printf("\n\"Vorschau\":\n");
        for (int u = 1; u <= 3; ++u)
            for (int port = 1; port <= AccessPorts; ++port) {
                const int i = (u - 1) * AccessPorts + port - 1;
                TPortRow& r = p.Row(ParsePort(Format("%d/1/%d", u, port)));
                r.SollU = 1000 + i / 2;
                r.SollT = MergeVlanLists(r.IstT, {1400, 1401});
            }
        const TVlanIds deleted{2300, 2301, 2302, 2303, 2304, 2305};
        for (int32_t vid : deleted) {
            p.Vlans()[vid].Delete = true;
            for (TPortRow& r : p.Rows()) {
                auto it = std::find(r.SollT.begin(), r.SollT.end(), vid);
                if (it != r.SollT.end()) r.SollT.erase(it);
            }
        }
        {
            p.Preview();
            const int planned = static_cast<int>(p.Pending().size());
            int renames = std::max(0, (CommandGoal - planned) / 2);
            if ((CommandGoal - planned) % 2 != 0) p.Vlans()[EmptyVlan].Delete = true;
            for (int vid = 2400; renames > 0; ++vid, --renames) p.Vlans()[vid].Name = Format("Umbenannt %d", vid);
        }
        {
            std::vector<double> takes;
            int lines = 0;
            for (int i = 0; i < 7; ++i) {
                const int before = p.LogBlocks();
                const auto t0 = std::chrono::steady_clock::now();
                p.Preview();
                takes.push_back(Seconds(t0));
                lines = p.LogBlocks() - before;
                QApplication::processEvents();
            }
            std::printf("%zu commands, %d log lines\n", p.Pending().size(), lines);
            Row("Vorschau with its log, best of 7", *std::min_element(takes.begin(), takes.end()), parse);
            Row("Vorschau with its log, median of 7", MedianAndTenth(takes).first, parse);
        }
        TStringList commands, errors;
        const std::vector<TDesiredPort> desired = [&] {
            std::vector<TDesiredPort> out;
            for (const TPortRow& r : p.Rows())
                out.push_back({r.Port, r.SollU, r.SollT, true, r.SollName, r.SollName != r.IstName});
            return out;
        }();
        std::vector<TVlanSpec> specs;
        for (const auto& [vid, plan] : p.Vlans())
            if (plan.Delete || !plan.Exists || plan.Name != plan.IstName) specs.push_back({vid, plan.Name, plan.Delete});
        Row("  PlanChanges", BestSeconds([&] { PlanChanges(p.State(), desired, specs, commands, errors); }), parse);
        const int logLines = static_cast<int>(commands.size()) + 150;
        Row(Format("  %d lines logged one at a time", logLines).c_str(), BestSeconds([&] {
                for (int i = 0; i < logLines; ++i) p.AppendLogLine("  vlan 1234");
            }),
            parse);

        // ------------------------------------------------------- sort click
        std::printf("\na click on a grid's column head (40 clicks per grid):\n");
        for (const char* id : {"stack-a", "stack-b", "stack-c"}) {
            p.Passwords()[id] = std::string("Login ") + id;
            p.EnablePws()[id] = std::string("Enable ") + id;
        }
        p.SaveSettings(); // the passwords are stored once, as the first job does
        QApplication::processEvents();
        for (int grid = 0; grid < 2; ++grid) {
            const int writes = p.KeychainWrites();
            std::vector<double> clicks;
            for (int i = 0; i < 40; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                p.HeaderClick(grid, (i / 3) % 5);
                clicks.push_back(Seconds(t0));
                QApplication::processEvents();
            }
            const auto [median, tenth] = MedianAndTenth(clicks);
            Row(grid == 0 ? "port grid, median" : "VLAN grid, median", median, parse);
            Row(grid == 0 ? "port grid, slowest tenth from" : "VLAN grid, slowest tenth from", tenth, parse);
            std::printf("%-44s %9d\n", "  keychain writes of the 40 clicks", p.KeychainWrites() - writes);
        }
        std::printf("%-44s %s\n", "keychain", privateKeyring ? "private (with-keyring.sh)" : "none reachable");
    }
    return 0;
}
