// The steps that take a switch's answers over into the window and the site
// file, as the window's thread lives them, on the stack of the field report:
// 12 units, 632 ports, about 2,500 VLANs (one with 600 members), about 1 MB of
// configuration, 6,525 MACs, 3,500 ARP entries and 108 LLDP neighbours; once
// in a site of about 1.9 MB (the stack alone) and once in one of about 12 MB
// (ten backups).
//
// First part, as a user lives it: the window shown on an X screen and
// painting; the click's save still being written when the result comes; the
// result queued to the window's thread by a job of the window's own while the
// event loop runs; the old model freed by a worker at the same time. A thread
// of its own pings the window's thread every 4 ms; reported per step are the
// longest time a ping waited (the freeze as felt) and the time the takeover
// call itself took, min/median/max of several runs, and their ratios to the
// median of one parse of the configuration, measured in the same runs.
// Second part: the same calls made directly on a quiet window (writer idle,
// old model already freed), the click on "Status + Geräte abfragen" (up to
// the job's start; refused by a closed port on 127.0.0.1), the autosave, and
// building the site file's text against writing its bytes raw.
//
// Needs an X server; runs in a temporary home folder. By hand:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_takeover
// or with DISPLAY set to a running server. The tests never run it.
#include "bench/WindowBench.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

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

using TSteady = std::chrono::steady_clock;

double Since(TSteady::time_point t0) {
    return std::chrono::duration<double>(TSteady::now() - t0).count();
}

// Pings the window's thread every 4 ms from a thread of its own and keeps the
// longest time a ping sent while recording waited for it: what a user feels
// as a frozen window.
class TPinger {
  public:
    explicit TPinger(QObject* receiver) : FShared(std::make_shared<TShared>()) {
        FThread = std::thread([s = FShared, receiver] {
            while (!s->Stop.load()) {
                const auto sent = TSteady::now();
                QMetaObject::invokeMethod(
                    receiver, [s, sent] { s->Answered(sent); }, Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
        });
    }
    ~TPinger() {
        FShared->Stop = true;
        FThread.join();
    }
    TPinger(const TPinger&) = delete;
    TPinger& operator=(const TPinger&) = delete;

    void Start() {
        std::lock_guard<std::mutex> lock(FShared->Lock);
        FShared->From = TSteady::now();
        FShared->Recording = true;
        FShared->Longest = 0;
    }
    // The longest wait since Start, in seconds.
    double Stop() {
        std::lock_guard<std::mutex> lock(FShared->Lock);
        FShared->Recording = false;
        return FShared->Longest;
    }

  private:
    struct TShared {
        std::atomic<bool> Stop{false};
        std::mutex Lock;
        bool Recording = false;
        TSteady::time_point From;
        double Longest = 0;
        void Answered(TSteady::time_point sent) {
            const double waited = Since(sent);
            std::lock_guard<std::mutex> lock(Lock);
            if (Recording && sent >= From) Longest = std::max(Longest, waited);
        }
    };
    std::shared_ptr<TShared> FShared;
    std::thread FThread;
};

// Runs the event loop, as the application's own would, until done() holds,
// then settleMs longer (the repaints and whatever else follows).
void RunLoopUntil(const std::function<bool()>& done, int settleMs) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(1);
    loop.exec();
    poll.stop();
    if (settleMs > 0) {
        QTimer::singleShot(settleMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

struct TFigures {
    double Min = 0, Median = 0, Max = 0;
};

TFigures Spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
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

} // namespace

int main(int argc, char** argv) {
    // A real screen or nothing: offscreen the window paints nothing and the
    // figures would not be the window's.
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr,
                     "bench_takeover needs an X server: xvfb-run -a -s \"-screen 0 1920x1080x24\" %s\n",
                     argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The keychain is not measured here: with no session bus its calls fail
    // at once, where a bus started for the X display would wait for a
    // secret service that never answers.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/sylvenet-bench", 1);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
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
        RunLoopUntil([&] { return form.windowHandle() != nullptr && form.windowHandle()->isExposed(); }, 300);
        if (form.windowHandle() == nullptr || !form.windowHandle()->isExposed()) {
            std::fprintf(stderr, "the window was not shown on the screen\n");
            return 1;
        }
        const TDeviceMap devices = ParseDevices(mac, arp, lldp);
        size_t macs = 0;
        for (const auto& [port, d] : devices)
            macs += d.Devices.size();
        std::printf(
            "configuration: %.2f MB, %zu VLANs; %zu device entries at %zu ports; window %dx%d on %s\n",
            config.size() / 1e6, ParseRunningConfig(config)->Vlans.size(), macs, devices.size(), form.width(),
            form.height(), qPrintable(QGuiApplication::platformName()));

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
        auto siteBytes = [&] { return std::filesystem::file_size(p.Site()->FileName) / 1e6; };

        // ---- as a user lives it
        TPinger pinger(&app);
        std::vector<double> parses; // one per run, on the window's thread
        struct TStep {
            std::vector<double> Stall, InProgram;
        };
        // One takeover: the click saves the site in the background and starts
        // the job; the job queues its result at once, so that it comes while
        // the writer still writes the click's copy.
        auto takeOver = [&](bool read, TStep& step) {
            auto r = std::make_shared<TReadResult>();
            auto s = std::make_shared<TRefreshResult>();
            const auto t0 = TSteady::now();
            std::unique_ptr<TSwitchState> state = ParseRunningConfig(config);
            parses.push_back(Since(t0));
            if (read) {
                ApplyPortStatus(*state, status);
                r->Cfg = config;
                r->State = std::move(state);
                tables(*r);
            } else {
                s->St = ParsePortStatus(status);
                tables(*s);
            }
            // Nothing of the run before is left: no write, no release.
            p.FlushSiteWrites();
            QThreadPool::globalInstance()->waitForDone();
            RunLoopUntil([] { return true; }, 100);

            p.SaveSiteInBackground();
            pinger.Start();
            double inProgram = 0;
            p.RunAsync(
                read ? "Konfiguration lesen von 127.0.0.1" : "Port-Status abfragen von 127.0.0.1",
                [&, r, s, read](TJobContext& ctx) {
                    ctx.Queue([&, r, s, read] {
                        const auto a = TSteady::now();
                        if (read)
                            p.AdoptRead(params, *r);
                        else
                            p.AdoptRefresh(*s);
                        inProgram = Since(a);
                    });
                },
                params.Host);
            RunLoopUntil([&] { return !p.Busy(); }, 250);
            step.Stall.push_back(pinger.Stop());
            step.InProgram.push_back(inProgram);
        };
        constexpr int Runs = 15;
        struct TCase {
            std::string Title;
            TStep Read, Status;
        };
        std::vector<TCase> cases;
        auto liveSteps = [&](const std::string& title) {
            TCase c;
            for (int i = 0; i < Runs; ++i) {
                takeOver(true, c.Read);
                takeOver(false, c.Status);
            }
            p.FlushSiteWrites();
            c.Title = Format("%s, site file %.2f MB", title.c_str(), siteBytes());
            cases.push_back(std::move(c));
        };
        {
            // The site as a read leaves it: the device tables stored.
            TStep warm;
            takeOver(true, warm);
        }
        liveSteps("the stack alone");
        for (int b = 0; b < 10; ++b)
            p.Stack()->Backups.push_back(
                TConfigBackup{Now() - b * 60000, config + "! backup " + std::to_string(b)});
        p.Flush();
        liveSteps("the stack with ten backups");

        const TFigures unit = Spread(parses);
        std::printf("\nas a user lives it: %d runs each; parse of the configuration on the window's thread "
                    "%.2f / %.2f / %.2f ms (min / median / max),\nthe ratios are to its median\n",
                    Runs, unit.Min * 1e3, unit.Median * 1e3, unit.Max * 1e3);
        std::printf("%-34s %26s %26s %22s\n", "", "window frozen, ms", "takeover call, ms", "ratio frozen");
        std::printf("%-34s %26s %26s %22s\n", "", "min / median / max", "min / median / max",
                    "min / median / max");
        auto liveRow = [&](const char* what, const TStep& step) {
            const TFigures f = Spread(step.Stall), c = Spread(step.InProgram);
            std::printf("%-34s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %7.1f %7.1f %7.1f\n", what, f.Min * 1e3,
                        f.Median * 1e3, f.Max * 1e3, c.Min * 1e3, c.Median * 1e3, c.Max * 1e3,
                        f.Min / unit.Median, f.Median / unit.Median, f.Max / unit.Median);
        };
        for (const TCase& c : cases) {
            std::printf("%s:\n", c.Title.c_str());
            liveRow("  take over a read's result", c.Read);
            liveRow("  take over a status result", c.Status);
        }

        // ---- the calls alone, on a quiet window
        std::printf("\nthe calls alone, on a quiet window; ratios to the best parse, %.2f ms\n", parse * 1e3);
        TReadResult read;
        auto prepareRead = [&] {
            p.Flush();
            QThreadPool::globalInstance()->waitForDone();
            read = TReadResult();
            read.Cfg = config;
            read.State = ParsedStack(config, status);
            tables(read);
        };
        TRefreshResult refresh;
        auto prepareRefresh = [&] {
            p.Flush();
            QThreadPool::globalInstance()->waitForDone();
            refresh = TRefreshResult();
            refresh.St = ParsePortStatus(status);
            tables(refresh);
        };
        auto steps = [&](const char* title) {
            p.SaveSite();
            std::printf("%s (site file %.2f MB):\n", title, siteBytes());
            Row("take over a read's result", BestOf(prepareRead, [&] { p.AdoptRead(params, read); }), parse);
            Row("take over a status result", BestOf(prepareRefresh, [&] { p.AdoptRefresh(refresh); }), parse);
            Row("autosave", BestOf([&] { p.Flush(); }, [&] { p.SaveTimerTick(); }), parse);
        };
        // The click: the connection data are taken (settings and site saved)
        // and the job starts; it fails at once on a closed port.
        p.Host()->setText("127.0.0.1");
        p.Stack()->SshPort = 1;
        p.Password()->setText("geheim");
        auto waitIdle = [&] { RunLoopUntil([&] { return !p.Busy(); }, 0); };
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
        steps("the stack with ten backups");
        click();
        Row("  of it: settings save", BestOf([] {}, [&] { p.SaveSettings(); }), parse);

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
