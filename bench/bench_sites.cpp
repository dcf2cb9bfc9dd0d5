// Saving and loading a large site against writing and reading the same bytes
// raw. The site has 8 stacks, each with a 1 MB configuration and ten 1 MB
// backups (about 88 MB of text). The raw figures use the same system calls
// the site file uses (write, fsync, rename; one read), so the ratio is the
// cost of building, escaping, parsing and checking the JSON.
// Listing a folder of big files against reading the same bytes as cat does
// (one reused buffer, from the page cache), in the same run: the ratio is
// the cost of looking through them. One folder holds two files the list must
// read to their end, the other a sparse file of 1 GiB that the list can tell
// from its first bytes.
#include "sites/Sites.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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

void WriteFile(const std::string& path, const std::string& text) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0)
        throw std::runtime_error("write " + path);
}

// A folder of its own in the temporary folder, made when first asked for and
// removed when main ends.
std::string BigFolder;

const std::string& BigFolderPath() {
    if (BigFolder.empty()) {
        std::string f = (std::filesystem::temp_directory_path() / "sylvenet-bench-XXXXXX").string();
        if (!::mkdtemp(f.data())) throw std::runtime_error("mkdtemp");
        BigFolder = f;
    }
    return BigFolder;
}

// Two files of about 100 MB in which the list finds no end to its search
// before the last byte:
// - the export of another program (records of hosts with short texts,
//   numbers, nested objects and escapes) whose "format" is its last member
//   and names no site file;
// - a site file without "name", format and id at its start, its stacks full
//   of configurations and backups (the large site above).
const std::vector<std::string>& BigFiles() {
    static const std::vector<std::string> files = [] {
        constexpr size_t size = 100u * 1024 * 1024;
        std::string other = R"({"exported":"2026-01-01T00:00:00Z","source":"Inventar","records":[)";
        other.reserve(size + 1024);
        for (int i = 0; other.size() < size; ++i) {
            const std::string n = std::to_string(i);
            if (i) other += ',';
            other += R"({"host":"sw-)" + n + R"(","ip":"10.)" + std::to_string(i % 250) + "." +
                     std::to_string(i / 250 % 250) + R"(.1","ports":[1,2,3,48],"vlan":)" +
                     std::to_string(i % 4000 + 1) +
                     R"(,"up":true,"weight":0.75,"location":{"building":"Haus )" + n +
                     R"(","room":null},"notes":"Patchfeld \"A\" \u00fcber Raum )" + n +
                     R"(, Uplink zum Verteiler im Keller"})";
        }
        other += R"(],"format":"inventory-export"})";
        const std::string otherFile = BigFolderPath() + "/export" + SiteExtension;
        WriteFile(otherFile, other);

        TJson site = SiteToJson(LargeSite());
        site.erase("name");
        std::string text = SiteJsonText(site);
        const std::string siteFile = BigFolderPath() + "/unnamed" + SiteExtension;
        WriteFile(siteFile, text);
        return std::vector<std::string>{otherFile, siteFile};
    }();
    return files;
}

// A sparse site file of 1 GiB without a site id, in a folder of its own: its
// head opens a stack's notes, and the rest are holes, which read as NUL
// bytes. The load refuses it at the first of them.
const std::string& SparseFolder() {
    static const std::string folder = [] {
        const std::string f = BigFolderPath() + "/sparse";
        std::filesystem::create_directories(f);
        const std::string file = f + "/sparse" + SiteExtension;
        WriteFile(file, R"({"format":"sylvenet-site","name":"S","stacks":[{"notes":")");
        if (::truncate(file.c_str(), off_t(1) << 30) != 0) throw std::runtime_error("truncate " + file);
        return f;
    }();
    return folder;
}

// The bytes of every file in the folder read as cat reads them: through one
// buffer of 128 KiB, from the page cache once a first round has been there.
size_t CatFolder(const std::string& folder, std::vector<char>& buffer) {
    size_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("open " + entry.path().string());
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0) {
                ::close(fd);
                throw std::runtime_error("read " + entry.path().string());
            }
            if (n == 0) break;
            total += static_cast<size_t>(n);
        }
        ::close(fd);
    }
    return total;
}

// Each round reads the folder's files as cat does, then lists the folder;
// the time is the list's, the counters give both and their ratio. expected:
// the one name the list must show.
void ListAgainstCat(benchmark::State& state, const std::string& folder, const char* expected) {
    using Clock = std::chrono::steady_clock;
    std::vector<char> buffer(128 * 1024);
    double cat = 0, list = 0;
    size_t bytes = 0;
    std::vector<TSiteEntry> listed;
    CatFolder(folder, buffer); // into the page cache
    for (auto _ : state) {
        const auto t0 = Clock::now();
        bytes = CatFolder(folder, buffer);
        const auto t1 = Clock::now();
        listed = ListSites(folder);
        const auto t2 = Clock::now();
        const double l = std::chrono::duration<double>(t2 - t1).count();
        cat += std::chrono::duration<double>(t1 - t0).count();
        list += l;
        state.SetIterationTime(l);
    }
    if (listed.size() != 1 || listed[0].Name != expected) state.SkipWithError("unexpected list");
    const double n = static_cast<double>(state.iterations());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["cat_ms"] = cat / n * 1e3;
    state.counters["list_ms"] = list / n * 1e3;
    state.counters["list/cat"] = list / cat;
}

// Only the site without a name is listed, under the name of its file: the
// list went through to the end of both.
void BM_ListSitesBigFiles(benchmark::State& state) {
    BigFiles();
    ListAgainstCat(state, BigFolderPath(), "unnamed");
}

void BM_ListSitesSparseFile(benchmark::State& state) {
    ListAgainstCat(state, SparseFolder(), "S");
}

} // namespace

BENCHMARK(BM_SaveSite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadSite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListSitesHead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListSitesFolder)->Unit(benchmark::kMicrosecond);
// A fixed number of rounds: each reads all bytes as cat does, which may take
// far longer than the list.
BENCHMARK(BM_ListSitesBigFiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_ListSitesSparseFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Files of 100 MB and more: not worth keeping.
    std::error_code ignored;
    std::filesystem::remove_all(BenchFolder(), ignored);
    if (!BigFolder.empty()) std::filesystem::remove_all(BigFolder, ignored);
    return 0;
}
