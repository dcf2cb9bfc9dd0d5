/*
 * Sets German local time once for the whole test program, then provides the helpers the sites
 * tests share. TZoneGuard switches TZ and later restores the earlier value, or unsets it if there
 * was none. TTempDir creates a unique folder and deletes it recursively when destroyed. The free
 * functions read and write whole files in binary, test whether a path exists, and blank the
 * "saved" value so that two saves can be compared.
 */
#include "SitesTestSupport.h"

#include "engine/Regex.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sylvenet::test {

namespace {
// Every test of this program sees German local time unless it switches; the
// rule is spelled out so that no time zone database is needed.
const bool BerlinTime = [] {
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    // The lambda runs once, during static initialization; the bool only exists to trigger that
    // call.
    return true;
}();
} // namespace

TZoneGuard::TZoneGuard(const char* zone) {
    (void)BerlinTime;
    // Records whether TZ was set at all, so the destructor can unset it rather than leave it set
    // to an empty value.
    if (const char* old = std::getenv("TZ")) {
        FOld = old;
        FHadOld = true;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
}

// tzset must follow every change to TZ, or the C library keeps using the old zone.
TZoneGuard::~TZoneGuard() {
    if (FHadOld)
        ::setenv("TZ", FOld.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TTempDir::TTempDir() {
    // mkdtemp replaces the trailing X characters in place; std::string::data() is writable from
    // C++17 on.
    std::string tmpl = (std::filesystem::temp_directory_path() / "sylvenet-sites-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    FPath = tmpl;
}

TTempDir::~TTempDir() {
    std::error_code ec;
    // This overload reports errors through ec instead of throwing, so the destructor never throws.
    std::filesystem::remove_all(FPath, ec);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream failed, so this one check covers both opening and
    // writing.
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symlink still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string WithoutSaved(const std::string& text) {
    // The value may not contain a quote, so an escaped quote ends the match early; ReplaceAll
    // blanks every occurrence.
    static const TRegex saved("\"saved\":\"[^\"]*\"");
    return saved.ReplaceAll(text, "\"saved\":\"\"");
}

} // namespace sylvenet::test
