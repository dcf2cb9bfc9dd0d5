// What the benchmarks of the window share: the 12-unit stack of the field
// report (12 × (48 + 4) ports and 8 LAGs = 632 ports, about 2,500 VLANs,
// about 1 MB of configuration) with its port status, a look at the window's
// private parts, a temporary home folder for the window's files and the rows
// of the report.
#pragma once

#include "app/FormMain.h"
#include "bench/LargeStack.h"
#include "engine/Text.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace sylvenet {

// Message boxes that answer at once: a box would wait for a click that never
// comes (the shutdown's warning on passwords no keychain took, say).
class TQuietDialogs : public TDialogService {
  public:
    void Message(QWidget*, const std::string&) override {}
    void Information(QWidget*, const std::string&) override {}
    void Warning(QWidget*, const std::string&) override {}
    bool Confirm(QWidget*, const std::string&) override { return false; }
};

// The window's private parts, for the benchmarks only.
struct TFormMainProbe {
    TFormMain& F;

    void SetState(std::unique_ptr<TSwitchState> s, bool keep = false) {
        F.SetState(std::move(s), "Bench", keep);
    }
    TSwitchState& State() const { return *F.FState; }
    TSite* Site() const { return F.FSite.get(); }
    TSiteStack* Stack() const { return F.FStack; }
    std::vector<TPortRow>& Rows() const { return F.FRows; }
    std::map<int32_t, TVlanPlan>& Vlans() const { return F.FVlans; }
    TPortRow& Row(TPortKey port) const { return F.FRows[static_cast<size_t>(F.RowIndexOf(port))]; }
    QLineEdit* Host() const { return F.edHost; }
    QLineEdit* Password() const { return F.edPassword; }
    bool Busy() const { return F.FBusy; }

    void AdoptRead(const TSshParams& p, TReadResult& r) const { F.AdoptRead(p, r); }
    void AdoptRefresh(TRefreshResult& r) const { F.AdoptRefresh(r); }
    void RunAsync(const std::string& title, TJobProc proc, const std::string& host) const {
        F.RunAsync(title, std::move(proc), host);
    }
    void DoRefreshStatus() const { F.DoRefreshStatus(); }

    void ModelChanged() const { F.ModelChanged(); }
    void ApplyGroupOverrides() const { F.ApplyGroupOverrides(); }
    void RefreshUnitList() const { F.RefreshUnitList(); }
    void RefreshPortGrid() const { F.RefreshPortGrid(); }
    void RefreshVlanGrid() const { F.RefreshVlanGrid(); }
    void RefreshSwitchFace() const { F.RefreshSwitchFace(); }
    void FillBulkCombo() const { F.FillBulkCombo(); }
    void RefreshGroupGrid() const { F.RefreshGroupGrid(); }
    void Sort(int grid, int col) const {
        F.FSortCol[static_cast<size_t>(grid)] = col;
        F.FSortDesc[static_cast<size_t>(grid)] = false;
    }
    void HeaderClick(int grid, int column) const {
        if (grid == 0)
            F.PortGridHeaderClick(column);
        else
            F.VlanGridHeaderClick(column);
    }

    void Preview() const { F.Preview(); }
    const std::vector<std::string>& Pending() const { return F.FPending; }
    int LogBlocks() const { return F.Memo->document()->blockCount(); }
    void AppendLogLine(const std::string& line) const { F.AppendLogLine(line, true); }

    std::map<std::string, std::string>& Passwords() const { return F.FPasswords; }
    std::map<std::string, std::string>& EnablePws() const { return F.FEnablePws; }
    int KeychainWrites() const { return F.FKeychain.Writes(); }

    void SaveSettings() const { F.SaveSettings(); }
    void SaveSite() const { F.SaveSite(); }
    void SaveTimerTick() const { F.SaveTimerTick(); }
    void SaveSiteInBackground() const { F.SaveSiteInBackground(); }
    // Waits for the site writer alone, without a save of the window's own.
    void FlushSiteWrites() const { F.FlushSiteWrites(); }
    // Waits until every site write the window started has ended.
    void Flush() const { F.SaveSite(); }
};

} // namespace sylvenet

namespace sylvenet::bench {

inline constexpr int StackUnits = 12;
inline constexpr int AccessPorts = 48; // module 1
inline constexpr int UplinkPorts = 4;  // module 2
inline constexpr int Lags = 8;

// VLAN 1 and VLANs 2 to lastVlan, each with the tagged lines tagged(v) gives,
// the first ones with the access ports untagged in runs of four; emptyVlan,
// unless 0, is one more VLAN without members; every port has a name.
inline std::string MakeFieldStackConfig(int lastVlan, const std::function<std::string(int)>& tagged,
                                        int emptyVlan = 0) {
    std::string c = "Current configuration:\n!\nver 08.0.95hT213\n!\n";
    for (int u = 1; u <= StackUnits; ++u)
        c += Format("stack unit %d\n  module 1 icx7450-48p-poe-management-module\n"
                    "  module 2 icx7400-xgf-4port-40g-module\n  priority 128\n!\n",
                    u);
    c += "vlan 1 name DEFAULT-VLAN by port\n!\n";
    int access = 0;
    for (int v = 2; v <= lastVlan; ++v) {
        c += Format("vlan %d name \"Netz %d Gebaeude Nord Etage %d\" by port\n", v, v, v % 7);
        c += tagged(v);
        if (access < StackUnits * AccessPorts) {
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
    if (emptyVlan != 0) c += Format("vlan %d name leer by port\n!\n", emptyVlan);
    for (int u = 1; u <= StackUnits; ++u)
        for (int m = 1; m <= 2; ++m)
            for (int p = 1; p <= (m == 1 ? AccessPorts : UplinkPorts); ++p)
                c += Format("interface ethernet %d/%d/%d\n port-name \"Raum %d.%02d Dose %d\"\n"
                            " spanning-tree 802-1w admin-edge-port\n!\n",
                            u, m, p, u, m, p);
    c += "end\n";
    return c;
}

// The tagged line of most VLANs: three uplinks of one unit, two of another
// and a LAG.
inline std::string UplinksTagged(int v) {
    const int u1 = v % StackUnits + 1, u2 = (v / StackUnits) % StackUnits + 1;
    return Format(" tagged ethe %d/2/1 to %d/2/3 ethe %d/2/1 to %d/2/2 lag %d\n", u1, u1, u2, u2, v % Lags + 1);
}

inline std::string MakeFieldStackStatus() {
    std::string s = "Port       Link    State   Dupl Speed Trunk Tag Pvid Pri MAC             Name\n";
    for (int u = 1; u <= StackUnits; ++u)
        for (int m = 1; m <= 2; ++m)
            for (int p = 1; p <= (m == 1 ? AccessPorts : UplinkPorts); ++p)
                s += Format("%d/%d/%-6d %-7s Forward Full %-5s None  No  1    0   609c.9fc7.%04x  Raum\n", u, m, p,
                            p % 5 ? "Up" : "Down", m == 1 ? "1G" : "10G", (u * 100 + p) & 0xffff);
    return s;
}

// The state a read hands over: the configuration parsed, the port status on it.
inline std::unique_ptr<TSwitchState> ParsedStack(const std::string& config, const std::string& status) {
    auto state = ParseRunningConfig(config);
    ApplyPortStatus(*state, status);
    return state;
}

// Shows the window, hands it the stack as a read does and lets it paint.
inline void ShowWithStack(TFormMain& form, const std::string& config, const std::string& status,
                          std::unique_ptr<TSwitchState> state) {
    form.show();
    QApplication::processEvents();
    TFormMainProbe p{form};
    p.Stack()->ConfigText = config;
    p.Stack()->StatusText = status;
    p.SetState(std::move(state));
    QApplication::processEvents();
}

// The window's files go to a temporary home folder, removed at the end, so
// the user's own settings and sites are never touched; the window draws
// offscreen unless the caller chose a platform.
class TBenchHome {
  public:
    TBenchHome() {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::string dir = (std::filesystem::temp_directory_path() / "sylvenet-bench-XXXXXX").string();
        if (::mkdtemp(dir.data()) == nullptr) return;
        FPath = dir;
        ::setenv("HOME", FPath.c_str(), 1);
    }
    ~TBenchHome() {
        std::error_code ec;
        if (!FPath.empty()) std::filesystem::remove_all(FPath, ec);
    }
    TBenchHome(const TBenchHome&) = delete;
    TBenchHome& operator=(const TBenchHome&) = delete;

    // Empty when no folder could be made.
    const std::string& Path() const { return FPath; }

  private:
    std::string FPath;
};

// One row of the report: milliseconds and the ratio to one parse.
inline void Row(const char* what, double seconds, double parse) {
    std::printf("%-44s %9.2f ms   ratio %7.3f\n", what, seconds * 1e3, seconds / parse);
}

} // namespace sylvenet::bench
