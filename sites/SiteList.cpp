// The site list of the sites folder and the names of new site files.
#include "sites/SiteListScan.h"

#include "engine/Regex.h"
#include "engine/Text.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace sylvenet {

namespace {

// An empty folder gives the bare name. A slash is added only when the folder does not already end
// in one.
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Compares the last bytes of the name with SiteExtension through SameText. Names shorter than the
// extension never match.
bool HasSiteExtension(const std::string& name) {
    const size_t n = std::char_traits<char>::length(SiteExtension);
    return name.size() >= n && SameText(std::string_view(name).substr(name.size() - n), SiteExtension);
}

// Cuts at the last dot, so "a.b.site" becomes "a.b". A name with no dot stays unchanged.
std::string WithoutExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Valid UTF-8 whatever the bytes: a broken sequence becomes U+FFFD.
std::string DecodeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t start = pos;
        // A step of one byte over a byte of 0x80 or above means no well-formed sequence started
        // there.
        NextCodePoint(bytes, pos);
        if (pos - start == 1 && static_cast<unsigned char>(bytes[start]) >= 0x80)
            AppendUtf8(out, 0xFFFD); // a byte that starts no well-formed sequence
        else
            out.append(bytes.data() + start, pos - start);
    }
    return out;
}

// The member pattern for one key, compiled once per key.
const TRegex& FieldPattern(std::string_view key) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<TRegex>, std::less<>> cache;
    std::lock_guard<std::mutex> guard(lock);
    auto it = cache.find(key);
    if (it == cache.end()) {
        // Matches the quoted key, optional whitespace, a colon, more optional whitespace, and then
        // a JSON string literal, escapes allowed. That literal, quotes included, is captured as
        // group 1.
        const std::string pattern = "\"" + std::string(key) + "\"\\s*:\\s*(\"(?:[^\"\\\\]|\\\\.)*\")";
        it = cache.emplace(std::string(key), std::make_unique<TRegex>(pattern)).first;
    }
    return *it->second;
}

// The bytes as text, a sequence cut at the end dropped.
std::string HeadText(std::string_view bytes) {
    // Utf8CompleteLength gives the length up to the last complete sequence. This ensures that a
    // character the read limit split is dropped rather than turned into U+FFFD.
    const int32_t complete =
        Utf8CompleteLength(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return DecodeUtf8(bytes.substr(0, static_cast<size_t>(complete)));
}

} // namespace

// Reads at most SiteHeadBytes bytes of the file.
std::string ReadFileHead(const std::string& fileName) {
    return HeadText(ReadRegularFile(fileName, SiteHeadBytes));
}

// Takes the first place in text where the key is followed by a string, at any depth. It parses
// that literal without exceptions and gives "" when the key is missing or the parse yields no
// string.
std::string JsonStringField(std::string_view text, std::string_view key) {
    TMatch m;
    if (!FieldPattern(key).Match(text, &m)) return {};
    const nlohmann::json value = nlohmann::json::parse(m.Group(1), nullptr, false);
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::vector<TSiteEntry> ListSites(const std::string& folder) {
    std::vector<TSiteEntry> entries;
    std::error_code ec;
    // A folder that is missing or is not a directory gives an empty list. An error while iterating
    // stops the loop but keeps the entries found so far.
    if (!std::filesystem::is_directory(folder, ec)) return entries;
    std::filesystem::directory_iterator it(folder, ec), end;
    std::vector<char> buffer;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!HasSiteExtension(name)) continue;
        // A file that cannot be read, vanished meanwhile or is no site file
        // is simply not listed.
        try {
            TSiteEntry e;
            if (!ListedSite(JoinPath(folder, name), buffer, e)) continue;
            // A site without a name is listed under its file name minus the extension.
            if (e.Name.empty()) e.Name = WithoutExtension(name);
            entries.push_back(std::move(e));
        } catch (...) {
            continue;
        }
    }
    // The sort is stable, so names that NaturalCompare finds equal keep their directory order.
    std::stable_sort(entries.begin(), entries.end(), [](const TSiteEntry& a, const TSiteEntry& b) {
        return NaturalCompare(a.Name, b.Name) < 0;
    });
    return entries;
}

// Empty paths never match, and equal strings match without calling stat. Otherwise the device and
// inode decide, so hard links and different spellings of one path count as the same file. A failed
// stat gives false.
bool SameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string UniqueSiteFileName(const std::string& folder, const std::string& name,
                               const std::string& keepFile) {
    std::string base = Trim(name);
    for (char& c : base) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
    }
    const auto stripEnds = [](std::string& s) {
        size_t b = 0, e = s.size();
        while (b < e && (s[b] == ' ' || s[b] == '.'))
            ++b;
        while (e > b && (s[e - 1] == ' ' || s[e - 1] == '.'))
            --e;
        s = s.substr(b, e - b);
    };
    stripEnds(base);
    // A name made only of spaces, dots or nothing falls back to "Standort".
    if (base.empty()) base = "Standort";
    // File systems allow 255 bytes per name; leave room for " (N)" and the
    // extension, and never cut a character in two.
    constexpr size_t maxBaseBytes = 200;
    if (base.size() > maxBaseBytes) {
        size_t cut = maxBaseBytes;
        // Backs off while the byte at cut is a continuation byte. If a two-byte character fills
        // bytes 199 and 200, the cut moves to 199 and the whole character goes.
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.resize(cut);
        stripEnds(base);
    }

    const auto taken = [&](const std::string& path) {
        struct stat st {};
        // lstat makes any existing entry count as taken, even a dangling link. The one exception
        // is keepFile itself, so a site renamed to its own name keeps its file.
        return ::lstat(path.c_str(), &st) == 0 && (keepFile.empty() || !SameFile(path, keepFile));
    };
    std::string candidate = JoinPath(folder, base + SiteExtension);
    // Tries "name (2)", then "name (3)", and so on until a free name turns up.
    for (int n = 2; taken(candidate); ++n)
        candidate = JoinPath(folder, Format("%s (%d)%s", base.c_str(), n, SiteExtension));
    return candidate;
}

} // namespace sylvenet
