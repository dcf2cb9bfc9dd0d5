// The steps that take a switch's answers over into the window and the site
// file, as the window's thread lives them, on the stack of the field report:
// 12 units, 632 ports, about 2,500 VLANs (one with 600 members), about 1 MB of
// configuration, 6,525 MACs, 3,500 ARP entries and 108 LLDP neighbours; once
// with the stack alone and once in a site of about 12 MB (ten backups).
// Reported: the time the window's thread spends on taking over a read's
// result, on taking over a status result, on the click on "Status + Geräte
// abfragen" (up to the job's start) and on the autosave; and building the
// site file's text against writing its bytes raw. Milliseconds and ratios to
// one parse of the configuration, all measured in one run. Runs offscreen in
// a temporary home folder; the click's job is refused by a closed port on
// 127.0.0.1.
#include "app/FormMain.h"
#include "bench/LargeStack.h"
#include "engine/Text.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QLineEdit>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace sylvenet {

// The window's private parts, for this program only.
struct TFormMainProbe {
    TFormMain& F;

    TSite* Site() const { return F.FSite.get(); }
    TSiteStack* Stack() const { return F.FStack; }
    QLineEdit* Host() const { return F.edHost; }
    QLineEdit* Password() const { return F.edPassword; }
    bool Busy() const { return F.FBusy; }
    void SetState(std::unique_ptr<TSwitchState> s) { F.SetState(std::move(s), "Bench", false); }
    void AdoptRead(const TSshParams& p, TReadResult& r) const { F.AdoptRead(p, r); }
    void AdoptRefresh(TRefreshResult& r) const { F.AdoptRefresh(r); }
    void DoRefreshStatus() const { F.DoRefreshStatus(); }
    void SaveTimerTick() const { F.SaveTimerTick(); }
    void SaveSettings() const { F.SaveSettings(); }
    void SaveSite() const { F.SaveSite(); }
    void RestartSaveTimer() const { F.RestartSaveTimer(); }
    // Waits until every site write the window started has ended.
    void Flush() const { F.SaveSite(); }
};

} // namespace sylvenet

using namespace sylvenet;
using namespace sylvenet::bench;

namespace {

constexpr int BenchUnits = 12;
constexpr int AccessPorts = 48; // module 1
constexpr int UplinkPorts = 4;  // module 2
constexpr int Lags = 8;
constexpr int BenchVlans = 2500;
constexpr int BigVlan = 600; // its members: every access port and two uplinks per unit
constexpr int Macs = 6525;
constexpr int ArpEntries = 3500;
constexpr int LldpNeighbours = 108;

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
        if (v == BigVlan) {
            c += " tagged";
            for (int u = 1; u <= BenchUnits; ++u)
                c += Format(" ethe %d/1/1 to %d/1/%d ethe %d/2/3 to %d/2/4", u, u, AccessPorts, u, u);
            c += "\n";
        } else {
            c += Format(" tagged ethe %d/2/1 to %d/2/2 lag %d\n", u1, u1, v % Lags + 1);
            (void)u2;
        }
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
                s += Format("%d/%d/%-6d %-7s Forward Full %-5s None  No  1    0   609c.9fc7.%04x  Raum\n", u,
                            m, p, p % 5 ? "Up" : "Down", m == 1 ? "1G" : "10G", (u * 100 + p) & 0xffff);
    return s;
}

// The port of the i-th device: access ports of every unit in turn.
std::string DevicePort(int i) {
    return Format("%d/1/%d", i % BenchUnits + 1, (i / BenchUnits) % AccessPorts + 1);
}
std::string DeviceMac(int i) {
    return Format("00%02x.%04x.%04x", i % 251, (i * 7919) & 0xffff, i & 0xffff);
}

std::string MakeMacTable() {
    std::string s = "Total active entries from all ports = " + std::to_string(Macs) +
                    "\nMAC-Address     Port                Type          Index  VLAN\n";
    for (int i = 0; i < Macs; ++i)
        s += Format("%s  %-19s Dynamic       %-6d %d\n", DeviceMac(i).c_str(), DevicePort(i).c_str(),
                    i % 4096, 2 + i % 300);
    return s;
}

std::string MakeArpTable() {
    std::string s = "Total number of ARP entries: " + std::to_string(ArpEntries) +
                    "\nIP Address      MAC Address    Type     Age  Port          Status    VLAN\n";
    for (int i = 0; i < ArpEntries; ++i)
        s += Format("10.%d.%d.%-5d %s Dynamic  %-4d %-13s Valid     %d\n", i / 65536, i / 256 % 256, i % 256,
                    DeviceMac(i).c_str(), i % 20, DevicePort(i).c_str(), 2 + i % 300);
    return s;
}

std::string MakeLldpTable() {
    std::string s;
    for (int i = 0; i < LldpNeighbours; ++i) {
        const std::string mac = Format("7c5a.1c%02x.%04x", i % 256, i);
        s += Format("Local port: %d/2/%d\n  Neighbor: %s, TTL 111 seconds\n"
                    "    + Chassis ID (MAC address): %s\n    + Port ID (MAC address): %s\n"
                    "    + Time to live: 120 seconds\n    + System name         : \"sw-etage-%d\"\n"
                    "    + Port description    : \"GigabitEthernet0/%d\"\n"
                    "    + Management address (IPv4): 10.1.%d.%d\n\n",
                    i % BenchUnits + 1, i / BenchUnits % UplinkPorts + 1, mac.c_str(), mac.c_str(),
                    mac.c_str(), i, i, i / 256, i % 256);
    }
    return s;
}

void Row(const char* what, double seconds, double parse) {
    std::printf("%-44s %9.2f ms   ratio %7.3f\n", what, seconds * 1e3, seconds / parse);
}

// Best of several runs of step, each after its own unmeasured setup.
template <class Setup, class Step> double BestOf(Setup&& setup, Step&& step, int runs = 5) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        setup();
        const auto t0 = std::chrono::steady_clock::now();
        step();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// The bytes written as the site file writes them (a new file, fsync, rename),
// without any JSON work.
void RawWrite(const std::string& path, const std::string& bytes) {
    const std::string tmp = path + ".tmp";
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("open");
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("write");
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) throw std::runtime_error("fsync");
    if (std::rename(tmp.c_str(), path.c_str()) != 0) throw std::runtime_error("rename");
}

class TQuietDialogs : public TDialogService {
  public:
    void Message(QWidget*, const std::string&) override {}
    void Information(QWidget*, const std::string&) override {}
    void Warning(QWidget*, const std::string&) override {}
    bool Confirm(QWidget*, const std::string&) override { return false; }
};

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string home = (std::filesystem::temp_directory_path() / "sylvenet-bench-XXXXXX").string();
    if (::mkdtemp(home.data()) == nullptr) return 1;
    ::setenv("HOME", home.c_str(), 1);
    {
        QApplication app(argc, argv);
        const std::string config = MakeConfig();
        const std::string status = MakeStatus();
        const std::string mac = MakeMacTable(), arp = MakeArpTable(), lldp = MakeLldpTable();
        const double parse = BestSeconds([&] { ParseRunningConfig(config); });

        TServices services;
        services.Dialogs = std::make_shared<TQuietDialogs>();
        TFormMain form(services, {});
        form.show();
        QApplication::processEvents();
        TFormMainProbe p{form};
        {
            auto state = ParseRunningConfig(config);
            ApplyPortStatus(*state, status);
            p.Stack()->ConfigText = config;
            p.Stack()->StatusText = status;
            p.SetState(std::move(state));
        }
        QApplication::processEvents();
        const TDeviceMap devices = ParseDevices(mac, arp, lldp);
        size_t macs = 0;
        for (const auto& [port, d] : devices)
            macs += d.Devices.size();
        std::printf("configuration: %.2f MB, %zu VLANs; %zu device entries at %zu ports\n",
                    config.size() / 1e6, ParseRunningConfig(config)->Vlans.size(), macs, devices.size());
        std::printf("%-44s %9.2f ms\n", "parse (the unit of the ratios)", parse * 1e3);

        TSshParams params;
        params.Host = "127.0.0.1";
        // What the worker hands over: everything it parses, parsed.
        TReadResult read;
        auto prepareRead = [&] {
            p.Flush();
            read = TReadResult();
            read.Cfg = config;
            read.Brief = status;
            read.MacT = mac;
            read.ArpT = arp;
            read.LldpT = lldp;
            read.State = ParseRunningConfig(config);
            ApplyPortStatus(*read.State, status);
            ParseDeviceTables(mac, arp, lldp, read.Devices, read.DevicesError);
        };
        TRefreshResult refresh;
        auto prepareRefresh = [&] {
            p.Flush();
            refresh = TRefreshResult();
            refresh.Brief = status;
            refresh.MacT = mac;
            refresh.ArpT = arp;
            refresh.LldpT = lldp;
            refresh.St = ParsePortStatus(status);
            ParseDeviceTables(mac, arp, lldp, refresh.Devices, refresh.DevicesError);
        };
        auto siteBytes = [&] { return std::filesystem::file_size(p.Site()->FileName) / 1e6; };

        auto steps = [&](const char* title) {
            p.SaveSite();
            std::printf("\n%s (site file %.2f MB):\n", title, siteBytes());
            Row("take over a read's result", BestOf(prepareRead, [&] { p.AdoptRead(params, read); }), parse);
            Row("take over a status result", BestOf(prepareRefresh, [&] { p.AdoptRefresh(refresh); }), parse);
            Row("autosave", BestOf([&] { p.Flush(); }, [&] { p.SaveTimerTick(); }), parse);
        };
        steps("the stack alone");

        // The click: the connection data are taken (settings and site saved)
        // and the job starts; it fails at once on a closed port.
        p.Host()->setText("127.0.0.1");
        p.Stack()->SshPort = 1;
        p.Password()->setText("geheim");
        auto waitIdle = [&] {
            while (p.Busy())
                QApplication::processEvents(QEventLoop::AllEvents, 50);
        };
        auto click = [&] {
            Row("click \"Status + Geräte abfragen\"",
                BestOf(
                    [&] {
                        waitIdle();
                        p.Flush();
                    },
                    [&] { p.DoRefreshStatus(); }),
                parse);
            waitIdle();
        };
        click();
        Row("  of it: settings save", BestOf([] {}, [&] { p.SaveSettings(); }), parse);

        // The same stack in a site of about 12 MB: ten backups of its
        // configuration.
        for (int b = 0; b < 10; ++b)
            p.Stack()->Backups.push_back(
                TConfigBackup{Now() - b * 60000, config + "! backup " + std::to_string(b)});
        p.Flush();
        steps("the stack in a site with ten backups");
        click();

        const std::string file = p.Site()->FileName;
        const std::string bytes = ReadRegularFile(file);
        const std::string raw = home + "/raw.snsite";
        std::printf("\nthe site file of %.2f MB:\n", bytes.size() / 1e6);
        Row("build its text as a document", BestSeconds([&] { SiteJsonText(SiteToJson(*p.Site())); }), parse);
        Row("build its text straight", BestSeconds([&] { SiteFileText(*p.Site(), Now()); }), parse);
        Row("copy the site into fresh memory", BestSeconds([&] { CopySite(*p.Site()); }), parse);
        {
            const std::unique_ptr<TSite> used = CopySite(*p.Site());
            Row("copy the site into a used copy", BestSeconds([&] { CopySiteInto(*used, *p.Site()); }),
                parse);
        }
        Row("save it (text, write, fsync, rename)", BestSeconds([&] { p.Site()->SaveToFile(file); }, 5),
            parse);
        Row("write its bytes raw (write, fsync, rename)", BestSeconds([&] { RawWrite(raw, bytes); }, 5),
            parse);
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
