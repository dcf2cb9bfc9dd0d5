// Saving and loading a large site against writing and reading the same bytes
// raw. The site has 8 stacks, each with a 1 MB configuration and ten 1 MB
// backups (about 88 MB of text). The raw figures use the same system calls
// the site file uses (write, fsync, rename; one read), so the ratio is the
// cost of building, escaping, parsing and checking the JSON.
#include "sites/Sites.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

using namespace sylvenet;

namespace {

std::string BenchFolder() {
    static const std::string folder = [] {
        std::string f = std::string(SYLVENET_BINARY_DIR) + "/bench-sites";
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

// About 1 MB of running configuration with a few non-ASCII port names, as
// real configurations have them.
std::string Configuration(int stack, int variant) {
    std::string text = "ver 08.0.95hT213\r\nstack unit 1\r\n";
    int port = 0;
    while (text.size() < 1024 * 1024) {
        ++port;
        text += "interface ethernet 1/1/" + std::to_string(port % 48 + 1) + "\r\n";
        text += " port-name \"B\xC3\xBCro " + std::to_string(stack) + "-" + std::to_string(variant) + "-" +
                std::to_string(port) + "\"\r\n";
        text += " dual-mode 10\r\n spanning-tree 802-1w admin-edge-port\r\n!\r\n";
    }
    return text;
}

TSite& LargeSite() {
    static const std::unique_ptr<TSite> site = [] {
        auto s = std::make_unique<TSite>();
        s->Name = "Benchmark";
        for (int i = 0; i < 8; ++i) {
            TSiteStack* st = s->AddStack("Stack " + std::to_string(i + 1));
            st->Host = "10.0.0." + std::to_string(i + 1);
            st->ConfigText = Configuration(i, 0);
            st->ConfigTime = Now();
            for (int b = 0; b < 10; ++b)
                st->Backups.push_back(TConfigBackup{Now() - b * 60000, Configuration(i, b + 1)});
        }
        return s;
    }();
    return *site;
}

const std::string& SiteFile() {
    static const std::string file = [] {
        std::string f = BenchFolder() + "/large.snsite";
        LargeSite().SaveToFile(f);
        return f;
    }();
    return file;
}

// The bytes of the site file, written and read without any JSON work.
void RawWrite(const std::string& path, const std::string& bytes) {
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("open");
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("write");
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) throw std::runtime_error("fsync");
    if (std::rename(tmp.c_str(), path.c_str()) != 0) throw std::runtime_error("rename");
}

void BM_SaveSite(benchmark::State& state) {
    const std::string file = BenchFolder() + "/save.snsite";
    TSite& site = LargeSite();
    for (auto _ : state)
        site.SaveToFile(file);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(file)));
}

void BM_RawWrite(benchmark::State& state) {
    const std::string bytes = ReadRegularFile(SiteFile());
    const std::string file = BenchFolder() + "/raw.snsite";
    for (auto _ : state)
        RawWrite(file, bytes);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_LoadSite(benchmark::State& state) {
    const std::string& file = SiteFile();
    for (auto _ : state) {
        auto site = TSite::LoadFromFile(file);
        benchmark::DoNotOptimize(site->Stacks.size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(file)));
}

void BM_RawRead(benchmark::State& state) {
    const std::string& file = SiteFile();
    for (auto _ : state) {
        std::string bytes = ReadRegularFile(file);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(file)));
}

void BM_ListSitesHead(benchmark::State& state) {
    const std::string& file = SiteFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(ListSites(BenchFolder()).size());
    (void)file;
}

// A sites folder as a start lists it: 40 sites with a stack of about 200 KB
// each. 30 as this program writes them, 5 written by a tool that sorts its
// keys (the groups come before the name), 5 without a site id, whose bytes
// the list must read whole to derive it.
const std::string& ListFolder() {
    static const std::string folder = [] {
        const std::string f = BenchFolder() + "/list";
        std::filesystem::create_directories(f);
        const std::string config = Configuration(0, 0).substr(0, 200 * 1024);
        for (int i = 0; i < 40; ++i) {
            TSite site;
            site.Name = "Standort " + std::to_string(i);
            TSiteStack* st = site.AddStack("Stack");
            st->ConfigText = config;
            site.AddGroup("Drucker")->Members = {{st->Id, 1001005}};
            const std::string file = f + "/s" + std::to_string(i) + SiteExtension;
            site.SaveToFile(file);
            if (i < 30) continue;
            TJson j;
            ParseSiteJson(ReadRegularFile(file), j);
            if (i < 35) {
                TJson sorted = TJson::object();
                for (const char* key : {"format", "groups", "id", "name", "notes", "saved", "stacks", "version"})
                    sorted[key] = j[key];
                j = std::move(sorted);
            } else {
                j.erase("id");
            }
            const std::string text = SiteJsonText(j);
            std::FILE* out = std::fopen(file.c_str(), "wb");
            if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0)
                throw std::runtime_error("write");
        }
        return f;
    }();
    return folder;
}

void BM_ListSitesFolder(benchmark::State& state) {
    const std::string& folder = ListFolder();
    for (auto _ : state)
        benchmark::DoNotOptimize(ListSites(folder).size());
}

} // namespace

BENCHMARK(BM_SaveSite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadSite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListSitesHead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListSitesFolder)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Three files of about 100 MB each: not worth keeping in the build tree.
    std::error_code ignored;
    std::filesystem::remove_all(BenchFolder(), ignored);
    return 0;
}
