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
#include "bench/WindowBench.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

using namespace sylvenet;
using namespace sylvenet::bench;

namespace {

constexpr int BenchVlans = 2500;
constexpr int BigVlan = 600; // its members: every access port and two uplinks per unit
constexpr int Macs = 6525;
constexpr int ArpEntries = 3500;
constexpr int LldpNeighbours = 108;

std::string MakeConfig() {
    return MakeFieldStackConfig(BenchVlans, [](int v) {
        if (v != BigVlan) {
            const int u = v % StackUnits + 1;
            return Format(" tagged ethe %d/2/1 to %d/2/2 lag %d\n", u, u, v % Lags + 1);
        }
        std::string t = " tagged";
        for (int u = 1; u <= StackUnits; ++u)
            t += Format(" ethe %d/1/1 to %d/1/%d ethe %d/2/3 to %d/2/4", u, u, AccessPorts, u, u);
        return t + "\n";
    });
}

// The port of the i-th device: access ports of every unit in turn.
std::string DevicePort(int i) {
    return Format("%d/1/%d", i % StackUnits + 1, (i / StackUnits) % AccessPorts + 1);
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
                    i % StackUnits + 1, i / StackUnits % UplinkPorts + 1, mac.c_str(), mac.c_str(),
                    mac.c_str(), i, i, i / 256, i % 256);
    }
    return s;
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
    const TBenchHome home;
    if (home.Path().empty()) return 1;
    {
        QApplication app(argc, argv);
        const std::string config = MakeConfig();
        const std::string status = MakeFieldStackStatus();
        const std::string mac = MakeMacTable(), arp = MakeArpTable(), lldp = MakeLldpTable();
        const double parse = BestSeconds([&] { ParseRunningConfig(config); });

        TServices services;
        services.Dialogs = std::make_shared<TQuietDialogs>();
        TFormMain form(services, {});
        ShowWithStack(form, config, status, ParsedStack(config, status));
        TFormMainProbe p{form};
        const TDeviceMap devices = ParseDevices(mac, arp, lldp);
        size_t macs = 0;
        for (const auto& [port, d] : devices)
            macs += d.Devices.size();
        std::printf("configuration: %.2f MB, %zu VLANs; %zu device entries at %zu ports\n",
                    config.size() / 1e6, ParseRunningConfig(config)->Vlans.size(), macs, devices.size());
        std::printf("%-44s %9.2f ms\n", "parse (the unit of the ratios)", parse * 1e3);

        TSshParams params;
        params.Host = "127.0.0.1";
        // What the worker hands over: everything it parses, parsed; the
        // status and device tables alike for a read and a status refresh.
        auto tables = [&](auto& result) {
            result.Brief = status;
            result.MacT = mac;
            result.ArpT = arp;
            result.LldpT = lldp;
            ParseDeviceTables(mac, arp, lldp, result.Devices, result.DevicesError);
        };
        TReadResult read;
        auto prepareRead = [&] {
            p.Flush();
            read = TReadResult();
            read.Cfg = config;
            read.State = ParsedStack(config, status);
            tables(read);
        };
        TRefreshResult refresh;
        auto prepareRefresh = [&] {
            p.Flush();
            refresh = TRefreshResult();
            refresh.St = ParsePortStatus(status);
            tables(refresh);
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
        const std::string raw = home.Path() + "/raw.snsite";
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
    return 0;
}
