// The site file: exact text, round trip, refusals, malformed input, value
// coercion and the safe replacement on disk.
#include "SitesTestSupport.h"

#include "tests/support/DeepSiteFiles.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

namespace sylvenet {
namespace {

using test::Exists;
using test::ReadBytes;
using test::TTempDir;
using test::WithoutSaved;
using test::WriteBytes;

// Two instants in milliseconds (the backups below step back 86400000 per day) whose text forms
// carry different UTC offsets, so time writing and reading is checked on both sides of a
// daylight-saving change.
constexpr TDateTime Summer = 1714738029120; // 2024-05-03T14:07:09.120+02:00
constexpr TDateTime Winter = 1705302309007; // 2024-01-15T08:05:09.007+01:00
// SmallSiteText shows P5 written as "1/1/5", and the coercion cases parse "1/1/6" to P6; Lag3 is
// written as "lag3" and is read back from " LAG 3 " as well.
constexpr TPortKey P5 = 1001005;
constexpr TPortKey P6 = 1001006;
constexpr TPortKey Lag3 = LagBase + 3;

// Builds the invalid-file message for a bare file name; LoadMessage always loads "t.snsite", so
// the expected text never holds the temporary folder's path.
const std::string InvalidMessage(const char* name) {
    return std::string("\"") + name + "\" ist keine gültige Standort-Datei.";
}
// Expected message when "format" is missing or is not exactly the format string, whatever the
// version says.
const char* const NotASiteMessage = "Die Datei ist keine Standort-Datei von TALVIRE.";
// Expected message when the version is above 2, also when it comes as the string "3".
const char* const NewerMessage =
    "Die Standort-Datei stammt von einer neueren Programmversion. Bitte das Programm aktualisieren.";

// Fills every field of a TPendingPort in one call, because the cases compare whole vectors of
// pending ports with operator== and a field left at its default would hide a difference.
TPendingPort Pending(TPortKey port, bool hasVlans, int32_t untagged, TVlanIds tagged, bool hasName,
                     const char* name) {
    TPendingPort p;
    p.Port = port;
    p.HasVlans = hasVlans;
    p.Untagged = untagged;
    p.Tagged = std::move(tagged);
    p.HasName = hasName;
    p.Name = name;
    return p;
}

// ------------------------------------------------------------ exact text

std::unique_ptr<TSite> SmallSite() {
    // Fixed ids make the output fully predictable, so the result can be compared with
    // SmallSiteText byte for byte.
    auto site = std::make_unique<TSite>();
    site->Id = "11111111-1111-4111-8111-111111111111";
    site->Name = "Zürich \xF0\x9F\x98\x80";
    site->Notes = "a/b\x7F\x01\x1F\"\\\b\t\n\f\r";
    TSiteStack* s = site->AddStack("Core/1");
    s->Id = "22222222-2222-4222-8222-222222222222";
    s->Host = "10.0.0.1";
    s->SshPort = 2222;
    s->User = "admin";
    s->HostKey = "SHA256:abc+/=";
    s->HostKeyHost = "10.0.0.1";
    // CRLF line ends and a quoted name inside the config text must survive as \r\n and \" escapes.
    s->ConfigText = "hostname Zürich\r\nvlan 10 name \"Büro\" by port\r\n";
    s->ConfigSource = "Switch 10.0.0.1, 03.05.2024 14:07";
    s->ConfigTime = Summer;
    s->DevicesTime = Winter;
    // The first port has VLANs and a name; the second has a name but no VLANs and is written as
    // "novlans":true, which by VersionRule forces version 2.
    s->PendingPorts = {Pending(P5, true, 10, {20, 30}, true, "Drucker ä"),
                       Pending(Lag3, false, 0, {}, true, "Uplink")};
    // One pending VLAN, written as an object with vid, name and a delete flag.
    s->PendingVlans = {TPendingVlan{300, "Gäste", false}};
    s->Backups = {TConfigBackup{Winter, "x\ny"}};
    TSiteGroup* g = site->AddGroup("Drucker");
    g->Id = "33333333-3333-4333-8333-333333333333";
    g->Untagged = 10;
    g->Tagged = {20};
    // The member names the stack by its id and the port by its key; the file writes the port as
    // text ("1/1/5").
    g->Members = {{s->Id, P5}};
    return site;
}

const std::string SmallSiteText =
    R"({"id":"11111111-1111-4111-8111-111111111111","name":"Z\u00FCrich \uD83D\uDE00","format":"sylvenet-site",)"
    R"("version":2,"saved":"","notes":"a/b)"
    "\x7F"
    R"(\u0001\u001F\"\\\b\t\n\f\r","stacks":[{"id":"22222222-2222-4222-8222-222222222222","name":"Core/1",)"
    R"("host":"10.0.0.1","sshport":2222,"user":"admin","hostkey":"SHA256:abc+/=","hostkeyhost":"10.0.0.1",)"
    R"("notes":"","config":{"time":"2024-05-03T14:07:09.120+02:00","source":"Switch 10.0.0.1, 03.05.2024 14:07",)"
    R"("text":"hostname Z\u00FCrich\r\nvlan 10 name \"B\u00FCro\" by port\r\n"},"status":{"time":"","text":""},)"
    R"("devices":{"time":"2024-01-15T08:05:09.007+01:00","mac":"","arp":"","lldp":""},"pending":{"ports":[)"
    R"({"port":"1/1/5","untagged":10,"tagged":[20,30],"name":"Drucker \u00E4"},)"
    R"({"port":"lag3","novlans":true,"name":"Uplink"}],"vlans":[{"vid":300,"name":"G\u00E4ste","delete":false}]},)"
    R"("backups":[{"time":"2024-01-15T08:05:09.007+01:00","text":"x\ny"}]}],"groups":[)"
    R"({"id":"33333333-3333-4333-8333-333333333333","name":"Drucker","notes":"","untagged":10,"tagged":[20],)"
    R"("members":[{"stack":"22222222-2222-4222-8222-222222222222","port":"1/1/5"}]}]})";

// Checks both paths to the text: SiteToJson followed by SiteJsonText, and SaveToFile followed by
// reading the file.
TEST(SiteFile, ExactTextOfASmallSite) {
    auto site = SmallSite();
    TJson j = SiteToJson(*site);
    // SiteToJson stamps "saved" with the current time; a difference of up to 5000 ms allows for a
    // slow run.
    const TDateTime saved = TextToDate(j["saved"].get<std::string>());
    EXPECT_LE(std::abs(saved - Now()), 5000);
    // The stamp is blanked so the rest of the document can be compared with the fixed text.
    j["saved"] = "";
    EXPECT_EQ(SiteJsonText(j), SmallSiteText);

    TTempDir dir;
    // The non-ASCII file name checks that saving does not depend on an ASCII path.
    site->SaveToFile(dir / "Zürich.snsite");
    EXPECT_EQ(WithoutSaved(ReadBytes(dir / "Zürich.snsite")), SmallSiteText);
    // A successful save records the path it wrote to.
    EXPECT_EQ(site->FileName, dir / "Zürich.snsite");
    // The temporary file the save writes first must be gone once it is renamed into place.
    EXPECT_FALSE(Exists(dir / "Zürich.snsite.tmp"));
}

TEST(SiteFile, StringEscapes) {
    struct TCase {
        const char* Text;
        const char* Json;
    };
    // Each row pairs raw bytes with the exact JSON string the writer must give. Bytes that start
    // no valid UTF-8 sequence each become one U+FFFD: a lone 0xFF, a cut-off 0xC3, the over-long
    // C0 AF (two replacements) and an encoded surrogate ED A0 80 (three). A real U+FFFD stays one
    // escape.
    const TCase cases[] = {
        {"Zürich", R"("Z\u00FCrich")"},
        {"\xE2\x82\xAC", R"("\u20AC")"},
        {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
        {"\xF4\x8F\xBF\xBF", R"("\uDBFF\uDFFF")"},
        {"a/b", R"("a/b")"},
        {"\x7F", "\"\x7F\""},
        {"\x01\x1F", R"("\u0001\u001F")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"\x0B", R"("\u000B")"},
        {"\"\\", R"("\"\\")"},
        // Not UTF-8: each byte that starts no valid sequence is one U+FFFD.
        {"\xFF", R"("\uFFFD")"},
        {"a\xC3", R"("a\uFFFD")"},
        {"\xC0\xAF", R"("\uFFFD\uFFFD")"},
        {"\xED\xA0\x80", R"("\uFFFD\uFFFD\uFFFD")"},
        {"\xEF\xBF\xBD", R"("\uFFFD")"},
    };
    for (const TCase& c : cases) {
        // Names the failing row in the report, since the loop gives no line of its own per case.
        SCOPED_TRACE(c.Json);
        EXPECT_EQ(SiteJsonText(TJson(std::string(c.Text))), c.Json);
    }
    std::string zero("a\0b", 3);
    EXPECT_EQ(SiteJsonText(TJson(zero)), R"("a\u0000b")");
}

// The writer uses upper-case hex, but files from other tools may use lower case; both must decode
// to the same UTF-8, including a surrogate pair.
TEST(SiteFile, ReaderAcceptsEitherHexCase) {
    TJson j;
    ASSERT_TRUE(ParseSiteJson(R"({"a":"Z\u00fcrich \ud83d\ude00","b":"Z\u00FCrich"})", j));
    EXPECT_EQ(j["a"], "Zürich \xF0\x9F\x98\x80");
    EXPECT_EQ(j["b"], "Zürich");
}

// The version written is 1 until the site holds something that needs version 2: as the steps show,
// a pending port without VLANs raises it, taking that port out lowers it again, and any group
// raises it as well.
TEST(SiteFile, VersionRule) {
    TSite site;
    TSiteStack* s = site.AddStack("S");
    // A site with one empty stack needs nothing of version 2.
    EXPECT_EQ(SiteToJson(site)["version"], 1);
    s->PendingPorts.push_back(Pending(P5, true, 10, {}, true, "mit VLANs"));
    EXPECT_EQ(SiteToJson(site)["version"], 1);
    s->PendingPorts.push_back(Pending(P6, false, 0, {}, true, "nur Name"));
    EXPECT_EQ(SiteToJson(site)["version"], 2);
    s->PendingPorts.pop_back();
    site.AddGroup("G");
    EXPECT_EQ(SiteToJson(site)["version"], 2);
}

// ------------------------------------------------------------- round trip

std::unique_ptr<TSite> FullSite() {
    // Fills every field that ExpectSameSite compares, so a round trip that drops or changes any of
    // them shows up.
    auto site = std::make_unique<TSite>();
    site->Name = "Lager Süd";
    site->Notes = "Ansprechpartner: Frau Möller\nTel. 0123";
    TSiteStack* s1 = site->AddStack("Kern");
    s1->Host = "core.example";
    s1->User = "admin";
    // Not the default of 22, so a reader that falls back to the default would be caught.
    s1->SshPort = 2022;
    s1->HostKey = "SHA256:Zm9vYmFy";
    s1->HostKeyHost = "10.1.1.1";
    s1->Notes = "Rack 3";
    s1->ConfigText = "ver 08.0.95\r\nhostname kern\r\n!\r\nvlan 10 name Büro by port\r\n";
    s1->ConfigSource = "Switch core.example, 03.05.2024 14:07";
    s1->ConfigTime = Summer;
    s1->StatusText = "Port Link State\n1/1/1 Up Forward\n";
    s1->StatusTime = Winter;
    s1->MacText = "mac";
    s1->ArpText = "arp";
    s1->LldpText = "lldp";
    // One millisecond after the config time, so swapped or merged times would show.
    s1->DevicesTime = Summer + 1;
    // Tagged VLANs given out of order ({30, 20}) must come back in that order, since the
    // comparison is of whole vectors.
    s1->PendingPorts = {Pending(P5, true, 10, {30, 20}, false, ""),
                        Pending(P6, true, 20, {}, true, "Drucker"),
                        Pending(Lag3, false, 0, {}, true, "Uplink \xF0\x9F\x98\x80")};
    // A VLAN marked for deletion with an empty name, next to two with names.
    s1->PendingVlans = {TPendingVlan{300, "Gäste", false}, TPendingVlan{10, "Büro neu", false},
                        TPendingVlan{99, "", true}};
    // Twelve backups, more than the ten that AddBackup keeps (see the coercion case with fifteen),
    // each one day older than the one before, and the last with time 0; a load must keep all
    // twelve.
    for (int i = 0; i < 12; ++i)
        s1->Backups.push_back(
            TConfigBackup{i == 11 ? 0 : Summer - i * 86400000LL, "backup " + std::to_string(i)});
    // A stack with an empty name and only a host, so defaults are written out and read back.
    TSiteStack* s2 = site->AddStack("");
    s2->Host = "10.2.2.2";
    s2->HostKeyHost = "";
    TSiteGroup* g1 = site->AddGroup("Drucker");
    g1->Untagged = 10;
    g1->Tagged = {30, 20};
    g1->Notes = "alle Etagen";
    // Members across both stacks, including the same port on two stacks and a LAG, which the load
    // must keep because none of them collides with another group.
    g1->Members = {{s1->Id, P5}, {s2->Id, P5}, {s2->Id, Lag3}};
    TSiteGroup* g2 = site->AddGroup("Ohne VLANs");
    g2->Members = {{s2->Id, P6}};
    // An empty group, so an empty member list also makes the round trip.
    site->AddGroup("Leer");
    return site;
}

// Compares field by field so a failure names the field that differs; the sizes are asserted first
// because the loops index both sides.
void ExpectSameSite(const TSite& a, const TSite& b) {
    EXPECT_EQ(a.Id, b.Id);
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.Notes, b.Notes);
    ASSERT_EQ(a.Stacks.size(), b.Stacks.size());
    for (size_t i = 0; i < a.Stacks.size(); ++i) {
        const TSiteStack &x = *a.Stacks[i], &y = *b.Stacks[i];
        EXPECT_EQ(x.Id, y.Id);
        EXPECT_EQ(x.Name, y.Name);
        EXPECT_EQ(x.Host, y.Host);
        EXPECT_EQ(x.User, y.User);
        EXPECT_EQ(x.HostKey, y.HostKey);
        EXPECT_EQ(x.Notes, y.Notes);
        EXPECT_EQ(x.HostKeyHost, y.HostKeyHost);
        EXPECT_EQ(x.SshPort, y.SshPort);
        EXPECT_EQ(x.ConfigText, y.ConfigText);
        EXPECT_EQ(x.ConfigSource, y.ConfigSource);
        EXPECT_EQ(x.ConfigTime, y.ConfigTime);
        EXPECT_EQ(x.StatusText, y.StatusText);
        EXPECT_EQ(x.StatusTime, y.StatusTime);
        EXPECT_EQ(x.MacText, y.MacText);
        EXPECT_EQ(x.ArpText, y.ArpText);
        EXPECT_EQ(x.LldpText, y.LldpText);
        EXPECT_EQ(x.DevicesTime, y.DevicesTime);
        EXPECT_EQ(x.PendingPorts, y.PendingPorts);
        EXPECT_EQ(x.PendingVlans, y.PendingVlans);
        EXPECT_EQ(x.Backups, y.Backups);
    }
    ASSERT_EQ(a.Groups.size(), b.Groups.size());
    for (size_t i = 0; i < a.Groups.size(); ++i) {
        const TSiteGroup &x = *a.Groups[i], &y = *b.Groups[i];
        EXPECT_EQ(x.Id, y.Id);
        EXPECT_EQ(x.Name, y.Name);
        EXPECT_EQ(x.Notes, y.Notes);
        EXPECT_EQ(x.Untagged, y.Untagged);
        EXPECT_EQ(x.Tagged, y.Tagged);
        EXPECT_EQ(x.Members, y.Members);
    }
}

// Save, load, save again: the second file must equal the first apart from the "saved" stamp.
TEST(SiteFile, SaveLoadSaveGivesTheSameBytes) {
    TTempDir dir;
    auto site = FullSite();
    // The file keeps an empty HostKeyHost as it is (the host is only the
    // default for a missing member).
    site->SaveToFile(dir / "a.snsite");
    const std::string first = ReadBytes(dir / "a.snsite");
    // Every non-ASCII character is escaped, so no byte of the file may be 128 or above.
    for (unsigned char c : first)
        ASSERT_LT(c, 128) << "byte above 127 in the file";
    // FullSite holds a port without VLANs and groups, so the file must be version 2.
    EXPECT_NE(first.find("\"version\":2"), std::string::npos);

    // LoadFromFile records the path it read, as SaveToFile does.
    auto loaded = TSite::LoadFromFile(dir / "a.snsite");
    EXPECT_EQ(loaded->FileName, dir / "a.snsite");
    ExpectSameSite(*site, *loaded);
    // All twelve backups come back; a load does not trim them to ten.
    EXPECT_EQ(loaded->Stacks[0]->Backups.size(), 12u);

    loaded->SaveToFile(dir / "b.snsite");
    const std::string second = ReadBytes(dir / "b.snsite");
    // Both files carry a different "saved" stamp, so it is blanked on both sides before comparing.
    EXPECT_EQ(WithoutSaved(second), WithoutSaved(first));
    // Guards the comparison above: if WithoutSaved changed nothing, the two files would be
    // compared stamps and all.
    EXPECT_NE(WithoutSaved(first), first); // "saved" was there to blank
}

// Every byte that needs care, at every place within eight bytes of plain
// text around it, and long plain runs between: the file's text built straight
// from the site must be the document's text byte for byte.
std::string EveryEscapeAtEveryOffset() {
    // Bytes that need an escape, plain printable bytes at the edges (space and "~"), valid
    // multibyte characters, and bytes that start no valid sequence, so a writer that handles runs
    // of plain bytes in blocks meets each kind at every position.
    const char* specials[] = {"\"",   "\\",   "\b",          "\t",           "\n",
                              "\f",   "\r",   "\x01",        "\x1F",         "\x7F",
                              " ",    "\x7E", "\xC3\xBC",    "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                              "\xFF", "\xC3", "\xED\xA0\x80"};
    std::string text;
    // Before each special go 0 to 16 copies of one letter, so the special falls at every offset
    // from a block edge; for example, when before is 3, "ddd" is added and then the special.
    for (const char* special : specials)
        for (int before = 0; before < 17; ++before) {
            // 'a' + before % 26 gives each run its own letter, so a misplaced byte in the output
            // can be traced to its run.
            text.append(static_cast<size_t>(before), 'a' + before % 26);
            text += special;
        }
    // The explicit length keeps the NUL inside "zero\0byte", nine bytes in all.
    text += std::string("zero\0byte", 9);
    // A long plain tail, so the text also ends on a run with nothing to escape.
    text += std::string(100, 'x');
    return text;
}

// SiteFileText writes the file text straight from the site; it must equal the text of the JSON
// document with the same "saved" value, for many sites and three stamps.
TEST(SiteFile, FileTextIsTheDocumentTextByteForByte) {
    std::vector<std::unique_ptr<TSite>> sites;
    sites.push_back(SmallSite());
    sites.push_back(FullSite());
    // An empty site: no stacks, no groups, version 1.
    sites.push_back(std::make_unique<TSite>()); // no stacks, no groups: version 1
    auto rich = FullSite();
    const std::string tricky = EveryEscapeAtEveryOffset();
    // The tricky text and slices of it starting at different offsets go into every text field, so
    // the specials fall at other positions in each field.
    rich->Name = tricky;
    rich->Notes = tricky + tricky.substr(3);
    for (const auto& st : rich->Stacks) {
        // The tricky text goes in front of the existing config text rather than replacing it.
        st->ConfigText = tricky.substr(1) + st->ConfigText.Str();
        st->StatusText = tricky.substr(2);
        st->MacText = tricky.substr(5);
        st->ArpText = tricky.substr(7);
        st->LldpText = tricky.substr(8);
        st->Notes = tricky.substr(9);
        // The lowest 32-bit value, written as a sum because the literal 2147483648 does not fit an
        // int and would make the negation a long.
        st->SshPort = -2147483647 - 1;
        // VLAN 4095 with delete set and the tricky text as its name.
        st->PendingVlans.push_back(TPendingVlan{4095, tricky, true});
        st->Backups.push_back(TConfigBackup{Winter, tricky.substr(4)});
    }
    rich->Groups.front()->Notes = tricky;
    sites.push_back(std::move(rich));
    // SmallSite without its groups and without its port lacking VLANs needs nothing of version 2;
    // the check after the loop expects "version":1.
    auto version1 = SmallSite();
    version1->Groups.clear();
    version1->Stacks[0]->PendingPorts.pop_back(); // the one without VLANs
    sites.push_back(std::move(version1));

    // A zero stamp and two real ones; the writer must form "saved" exactly as DateToText does.
    for (TDateTime saved : {TDateTime(0), Summer, Winter}) {
        for (size_t i = 0; i < sites.size(); ++i) {
            SCOPED_TRACE(i);
            TJson j = SiteToJson(*sites[i]);
            // The stamp is set on the JSON document so both sides carry the same "saved".
            j["saved"] = DateToText(saved);
            EXPECT_EQ(SiteFileText(*sites[i], saved), SiteJsonText(j));
        }
    }
    // Index 4 is the version1 site pushed last.
    EXPECT_NE(SiteFileText(*sites[4], 0).find("\"version\":1"), std::string::npos);
}

// CopySite gives a site that saves to the same bytes and shares nothing with the original.
TEST(SiteFile, ACopyOfASiteSavesTheSameBytes) {
    auto site = FullSite();
    site->FileName = "/nirgends/a.snsite";
    const std::unique_ptr<TSite> copy = CopySite(*site);
    // The copy keeps the file name, so a save of it goes to the original's file.
    EXPECT_EQ(copy->FileName, site->FileName);
    EXPECT_EQ(SiteFileText(*copy, Summer), SiteFileText(*site, Summer));
    // The copy stands alone: the original may change while it is written.
    site->Stacks[0]->ConfigText = "anders";
    site->Groups[0]->Members.clear();
    EXPECT_NE(SiteFileText(*copy, Summer), SiteFileText(*site, Summer));
    ASSERT_EQ(copy->Groups[0]->Members.size(), 3u);
    // The copy's members still name its own stack's id, which equals the id of the original stack.
    EXPECT_EQ(copy->Groups[0]->Members[0].StackId, copy->Stacks[0]->Id);
    // Into an older copy with more of everything: nothing of it stays.
    CopySiteInto(*copy, *SmallSite());
    EXPECT_EQ(SiteFileText(*copy, Summer), SiteFileText(*SmallSite(), Summer));
}

// ------------------------------------------------------------- site writer

// Holds every fsync of the writer until released (or let through one by
// one), so that a test can queue saves while one is still being written.
struct TGate {
    // Guards Waiting, Allowed and Open; Changed wakes both the writer in Fsync and the test in
    // AwaitWriter.
    std::mutex Lock;
    std::condition_variable Changed;
    // Once Release sets this, every fsync passes at once.
    bool Open = false;
    int Waiting = 0; // fsyncs that came to the gate so far
    int Allowed = 0; // the first fsyncs that may pass while it is closed
    // Counts completed renames, one for each save that reached its end; atomic because the writer
    // thread adds to it and the test reads it.
    std::atomic<int> Renames{0};

    // Replaces the writer's fsync and rename with wrapped versions; the test's TFileOpsGuard is
    // declared before the gate so the operations are put back after the gate's lambdas are no
    // longer used.
    void Install() {
        // Each fsync takes a turn number, tells AwaitWriter it has arrived, then blocks until the
        // gate opens or its turn is among the first Allowed; for example, after Allow(1) the fsync
        // with turn 0 goes on while turn 1 waits.
        SiteFileOps().Fsync = [this](int fd) {
            std::unique_lock<std::mutex> lock(Lock);
            const int turn = Waiting++;
            Changed.notify_all();
            Changed.wait(lock, [&] { return Open || turn < Allowed; });
            // The real fsync runs only after the gate lets the call through, so the file stays
            // unrenamed while the writer is held.
            return ::fsync(fd);
        };
        SiteFileOps().Rename = [this](const char* from, const char* to) {
            ++Renames;
            return ::rename(from, to);
        };
    }
    // Blocks the test until at least this many fsyncs have reached the gate, that is, until the
    // writer is inside that save.
    void AwaitWriter(int fsyncs = 1) {
        std::unique_lock<std::mutex> lock(Lock);
        Changed.wait(lock, [&] { return Waiting >= fsyncs; });
    }
    // Lets the first fsyncs through without opening the gate for all.
    void Allow(int fsyncs) {
        std::lock_guard<std::mutex> lock(Lock);
        Allowed = fsyncs;
        Changed.notify_all();
    }
    void Release() {
        std::lock_guard<std::mutex> lock(Lock);
        Open = true;
        Changed.notify_all();
    }
};

// One stack with a 200000-byte config text, so each save writes a sizeable file; the notes tell
// the saves apart.
std::unique_ptr<TSite> NamedSite(const std::string& notes) {
    auto site = std::make_unique<TSite>();
    site->Name = "Writer";
    site->Notes = notes;
    site->AddStack("Stack 1")->ConfigText = std::string(200000, 'c');
    return site;
}

// The writer runs saves in order, and a queued save for a file not yet started is replaced by a
// later save for the same file.
TEST(SiteWriter, SavesInOrderAndTheLatestQueuedCopyWins) {
    TTempDir dir;
    test::TFileOpsGuard guard;
    TGate gate;
    gate.Install();
    const std::string file = dir / "w.snsite", other = dir / "x.snsite";
    std::vector<std::string> failures;
    {
        // The callback collects each failure as "file: message"; none is expected here.
        TSiteWriter writer(
            [&](const std::string& f, const std::string& m) { failures.push_back(f + ": " + m); });
        writer.Queue(*NamedSite("erster"), file);
        // The writer is now held in the first save's fsync.
        gate.AwaitWriter(); // the first save is being written
        writer.Queue(*NamedSite("zweiter"), file);
        writer.Queue(*NamedSite("andere Datei"), other);
        // The "zweiter" save has not started, so "dritter" takes its place; the "andere Datei"
        // save keeps its place in the queue.
        writer.Queue(*NamedSite("dritter"), file); // the second has not started: it goes
        gate.Release();
        writer.Flush();
        // Three renames, not four: the first save, the other file, and the third save; the second
        // never ran.
        EXPECT_EQ(gate.Renames.load(), 3);
        EXPECT_EQ(TSite::LoadFromFile(file)->Notes, "dritter");
        EXPECT_EQ(TSite::LoadFromFile(other)->Notes, "andere Datei");
        // Whatever is queued before the writer goes is still written.
        writer.Queue(*NamedSite("zuletzt"), file);
    }
    EXPECT_EQ(TSite::LoadFromFile(file)->Notes, "zuletzt");
    EXPECT_TRUE(failures.empty());
    // No temporary file is left next to the site file.
    EXPECT_FALSE(Exists(file + ".tmp"));
}

// What the window may do to the site while a copy of it waits for the writer.
struct TLaterChange {
    const char* What;
    std::function<void(TSite&)> Change;
};

// Each change alters something the writer's copy holds, texts, backups or stacks, so a copy that
// shared data with the site would show the change in the written file.
const TLaterChange LaterChanges[] = {
    {"a read replaces the stack's texts",
     [](TSite& site) {
         TSiteStack& s = *site.Stacks[0];
         s.ConfigText = "neu gelesen\r\nvlan 20 name Neu by port\r\n";
         s.StatusText = "Port Link State\n1/1/1 Down Forward\n";
         s.MacText = "neue MACs";
         s.ArpText.clear();
         // The length-taking constructor keeps the NUL inside the text.
         s.LldpText = std::string("mit\0Null", 8);
     }},
    {"a backup goes in front, the oldest ones go",
     [](TSite& site) { site.Stacks[0]->AddBackup(Winter, "vor dem Anwenden"); }},
    {"the backups are removed", [](TSite& site) { site.Stacks[0]->Backups.clear(); }},
    {"one backup is taken out",
     [](TSite& site) {
         auto& b = site.Stacks[0]->Backups;
         // Takes out the third of FullSite's twelve backups.
         b.erase(b.begin() + 2);
     }},
    {"a backup's text is replaced", [](TSite& site) { site.Stacks[0]->Backups[0].Text = "anders"; }},
    {"a stack is removed",
     [](TSite& site) {
         // The second stack's members are taken out of the groups before the stack goes, so no
         // group names a stack that is gone.
         site.RemoveStackMembers(site.Stacks[1]->Id);
         site.Stacks.erase(site.Stacks.begin() + 1);
     }},
};

// A queued copy is written as the site stood when it was queued, whether it
// was made in fresh memory or in a copy the writer was done with; nothing
// the site gains, loses or replaces afterwards reaches that save.
TEST(SiteWriter, AQueuedCopyIsWrittenAsTheSiteWasWhenQueued) {
    // With intoSpare, the queued copy is built in memory the writer has finished with, rather than
    // in a new site, so copying into used memory must also leave nothing of the old copy behind.
    for (const bool intoSpare : {false, true})
        for (const TLaterChange& later : LaterChanges) {
            SCOPED_TRACE(std::string(later.What) +
                         (intoSpare ? ", into a used copy" : ", into fresh memory"));
            TTempDir dir;
            test::TFileOpsGuard guard;
            TGate gate;
            gate.Install();
            std::vector<std::string> failures;
            TSiteWriter writer(
                [&](const std::string& f, const std::string& m) { failures.push_back(f + m); });
            // This first save holds the writer at its first fsync.
            writer.Queue(*NamedSite("davor"), dir / "z.snsite");
            gate.AwaitWriter(1);
            if (intoSpare) {
                // The first save ends and leaves its copy; the writer is held
                // in the next one.
                writer.Queue(*NamedSite("dazwischen"), dir / "y.snsite");
                gate.Allow(1);
                gate.AwaitWriter(2);
            }
            auto site = FullSite();
            const std::string file = dir / "w.snsite";
            // The text the file must hold: the site as it stands before being queued.
            const std::string queued = SiteFileText(*site, 0);
            writer.Queue(*site, file);
            // Changes the site while its copy still waits, because the gate is closed.
            later.Change(*site);
            // Makes sure the change alters the text, or the check below would prove nothing.
            ASSERT_NE(SiteFileText(*site, 0), queued);
            gate.Release();
            writer.Flush();
            // The file holds the site as it was when queued.
            EXPECT_EQ(WithoutSaved(ReadBytes(file)), queued);
            EXPECT_TRUE(failures.empty());
            // The next save holds the change, and nothing of the copy before.
            writer.Queue(*site, file);
            writer.Flush();
            EXPECT_EQ(WithoutSaved(ReadBytes(file)), SiteFileText(*site, 0));
        }
}

TEST(SiteWriter, AFailedSaveIsReportedAndTheOldFileStays) {
    TTempDir dir;
    test::TFileOpsGuard guard;
    const std::string file = dir / "w.snsite";
    // The old file, saved directly with no faults injected yet.
    NamedSite("alt")->SaveToFile(file);
    // Every write fails with "no space left", so the save cannot write its temporary file.
    SiteFileOps().Write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    std::vector<std::pair<std::string, std::string>> failures;
    // The callback keeps the file name and the message apart, so each can be checked on its own.
    TSiteWriter writer([&](const std::string& f, const std::string& m) { failures.emplace_back(f, m); });
    writer.Queue(*NamedSite("neu"), file);
    writer.Flush();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, file);
    // The message names the temporary file, not the site file, and ends with the system's text for
    // ENOSPC.
    EXPECT_EQ(failures[0].second,
              "Die Datei \"" + file + ".tmp\" kann nicht geschrieben werden: " + std::strerror(ENOSPC));
    // The failed save leaves the old file as it was.
    EXPECT_EQ(TSite::LoadFromFile(file)->Notes, "alt");
}

TEST(SiteFile, LoadsAFileWithAByteOrderMark) {
    TTempDir dir;
    auto site = SmallSite();
    site->SaveToFile(dir / "x.snsite");
    // Puts the three-byte UTF-8 byte-order mark in front of a saved file; a load skips it, while
    // two marks make the file invalid (see the malformed cases).
    WriteBytes(dir / "bom.snsite", "\xEF\xBB\xBF" + ReadBytes(dir / "x.snsite"));
    auto loaded = TSite::LoadFromFile(dir / "bom.snsite");
    ExpectSameSite(*site, *loaded);
}

// ----------------------------------------------- refusals and bad files

// Loads text as a file named "t.snsite"; returns the error message, or ""
// when the load worked.
std::string LoadMessage(const std::string& bytes, std::unique_ptr<TSite>* out = nullptr) {
    TTempDir dir;
    WriteBytes(dir / "t.snsite", bytes);
    try {
        auto site = TSite::LoadFromFile(dir / "t.snsite");
        if (out) *out = std::move(site);
        return "";
    } catch (const ESiteError& e) {
        return e.what();
    }
}

TEST(SiteFile, VersionAndFormatRefusals) {
    struct TCase {
        std::string Text;
        std::string Message; // "" = loads
    };
    // Rows read top down: a missing version loads, as do unknown members, "stacks" and "groups" of
    // the wrong type and a negative version. Any version above 2 is refused as newer, also as the
    // string "3", while a string that is no number loads. The format must match exactly in case,
    // spacing and type, and is checked before the version. Of repeated members the first counts.
    // Numbers with a fraction or exponent, or beyond 32 bits (4294967297 is 2^32 + 1, -2147483649
    // is one below the lowest 32-bit value, 18446744073709551616 is 2^64), make the file invalid.
    const TCase cases[] = {
        {R"({"format":"sylvenet-site","version":1})", ""},
        {R"({"format":"sylvenet-site"})", ""},
        {R"({"format":"sylvenet-site","version":2,"extra":{"x":[1,2.5,null]},"stacks":{},"groups":"x"})", ""},
        {R"({"format":"sylvenet-site","version":-7})", ""},
        {R"({"format":"sylvenet-site","version":3})", NewerMessage},
        {R"({"format":"sylvenet-site","version":99})", NewerMessage},
        {R"({"format":"sylvenet-site","version":"3"})", NewerMessage},
        {R"({"format":"sylvenet-site","version":"drei"})", ""},
        {R"({"version":1})", NotASiteMessage},
        {R"({"format":"Sylvenet-Site","version":1})", NotASiteMessage},
        {R"({"format":"sylvenet-site ","version":1})", NotASiteMessage},
        {R"({"format":null,"version":1})", NotASiteMessage},
        {R"({"format":1,"version":1})", NotASiteMessage},
        // The format is checked before the version.
        {R"({"format":"x","version":3})", NotASiteMessage},
        // The first of two members with one name counts.
        {R"({"format":"sylvenet-site","format":"x","version":1})", ""},
        {R"({"format":"x","format":"sylvenet-site","version":1})", NotASiteMessage},
        {R"({"format":"sylvenet-site","version":1,"version":3})", ""},
        // Integers that do not fit or are no whole numbers end the load.
        {R"({"format":"sylvenet-site","version":1.0})", InvalidMessage("t.snsite")},
        {R"({"format":"sylvenet-site","version":2e0})", InvalidMessage("t.snsite")},
        {R"({"format":"sylvenet-site","version":4294967297})", InvalidMessage("t.snsite")},
        {R"({"format":"sylvenet-site","version":-2147483649})", InvalidMessage("t.snsite")},
        {R"({"format":"sylvenet-site","version":18446744073709551616})", InvalidMessage("t.snsite")},
    };
    // An empty expected message means the load must work.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(LoadMessage(c.Text), c.Message);
    }
}

TEST(SiteFile, MalformedFilesGiveTheInvalidFileMessage) {
    const std::string valid = R"({"format":"sylvenet-site","version":1,"name":"Ok"})";
    // 100000 opening brackets; deepClosed closes them all, so it is well formed and fails only
    // because of its depth.
    const std::string deepOpen(100000, '[');
    const std::string deepClosed = deepOpen + std::string(100000, ']');
    struct TCase {
        const char* What;
        std::string Bytes;
    };
    // Each row is refused with the same invalid-file message: nothing to parse, text cut off, more
    // than one value, bytes that are not UTF-8 inside or outside strings, an unpaired surrogate
    // escape, a raw line feed inside a string, comments and single quotes, any top-level value
    // that is not an object, and nesting too deep to read.
    const TCase cases[] = {
        {"empty", ""},
        {"byte-order mark only", "\xEF\xBB\xBF"},
        {"white space only", " \r\n\t"},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + valid},
        {"cut off mid-string", R"({"format":"sylvenet-site","version":1,"name":"Lag)"},
        {"cut off after a member", R"({"format":"sylvenet-site","version":1,)"},
        {"trailing garbage", valid + "x"},
        {"a second value", valid + valid},
        {"invalid UTF-8 in a string", R"({"format":"sylvenet-site","version":1,"name":"Z)"
                                      "\xFC"
                                      R"(rich"})"},
        {"invalid UTF-8 outside strings", "\xFF" + valid},
        {"a lone surrogate escape", R"({"format":"sylvenet-site","version":1,"name":"\uD800"})"},
        {"raw control character in a string", "{\"format\":\"sylvenet-site\",\"name\":\"a\nb\"}"},
        {"comment", R"({"format":"sylvenet-site" /* x */})"},
        {"single quotes", R"({'format':'sylvenet-site'})"},
        {"deep nesting, unclosed", deepOpen},
        {"deep nesting, an array", deepClosed},
        {"an array", R"([{"format":"sylvenet-site","version":1}])"},
        {"a string", R"("sylvenet-site")"},
        {"a number", "42"},
        {"null", "null"},
        {"NUL bytes", std::string(16, '\0')},
    };
    // The message names the file but not the reason, so every kind of damage gives the same text.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(LoadMessage(c.Bytes), InvalidMessage("t.snsite"));
    }
    // Deep nesting inside an unknown member of a real site is damage too.
    EXPECT_EQ(LoadMessage(R"({"format":"sylvenet-site","version":1,"name":"Tief","x":)" + deepClosed + "}"),
              InvalidMessage("t.snsite"));
}

// A value nested deeper than a site file may be is refused as damage,
// wherever it sits and however deep it goes (a crash fails the whole
// program); one level less still loads.
TEST(SiteFile, NestingBeyondTheLimitIsRefusedAsDamage) {
    using test::EDeepPlace;
    struct TCase {
        const char* Where;
        EDeepPlace Place;
        size_t Depth;
        bool Loads;
    };
    std::vector<TCase> cases;
    // For each of four places in the file, a value exactly SiteJsonMaxDepth deep loads and one a
    // level deeper is refused.
    for (const auto& [where, place] :
         {std::pair{"a stack member", EDeepPlace::StackMember}, std::pair{"a stack id", EDeepPlace::StackId},
          std::pair{"a member of the root object", EDeepPlace::RootMember},
          std::pair{"a repeated member", EDeepPlace::Repeated}}) {
        cases.push_back({where, place, SiteJsonMaxDepth, true});
        cases.push_back({where, place, SiteJsonMaxDepth + 1, false});
    }
    // Further rows from the support data are all deeper than the limit and all expected to be
    // refused.
    for (const test::TDeepSiteRow& r : test::DeepSiteRows)
        cases.push_back({r.Where, r.Place, r.Depth, false});
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Where) + ", " + std::to_string(c.Depth) + " levels");
        std::unique_ptr<TSite> site;
        const std::string message = LoadMessage(test::DeepSiteText(c.Place, c.Depth), &site);
        // A refusal hands out no site at all.
        if (!c.Loads) {
            EXPECT_EQ(message, InvalidMessage("t.snsite"));
            EXPECT_FALSE(site);
            continue;
        }
        EXPECT_EQ(message, "");
        // Stops here when the load gave no site, so the checks below cannot dereference a null
        // pointer after a failed expectation.
        if (!site) continue;
        EXPECT_EQ(site->Id, test::DeepSiteId);
        EXPECT_EQ(site->Name, test::DeepSiteName);
        ASSERT_EQ(site->Stacks.size(), 1u);
        EXPECT_EQ(site->Stacks[0]->Name, "Kern");
        // A deep id is no id: the stack gets one derived from the file.
        EXPECT_FALSE(site->Stacks[0]->Id.empty());
        // In the other places the deep value does not touch the id, so the stack keeps its written
        // id "kern-1"; in the id itself the deep value counts as no id and the stack gets another.
        EXPECT_EQ(site->Stacks[0]->Id == "kern-1", c.Place != EDeepPlace::StackId);
        EXPECT_EQ(site->Stacks[0]->Notes, "");
    }
}

TEST(SiteFile, FilesThatCannotBeReadRaiseAFileError) {
    TTempDir dir;
    // A missing file and a folder both raise EFileError, not the invalid-file ESiteError.
    EXPECT_THROW(TSite::LoadFromFile(dir / "missing.snsite"), EFileError);
    std::filesystem::create_directory(dir / "folder.snsite");
    EXPECT_THROW(TSite::LoadFromFile(dir / "folder.snsite"), EFileError);
    // A FIFO must not block the program; the alarm ends a hang as a failure.
    ASSERT_EQ(::mkfifo((dir / "fifo.snsite").c_str(), 0600), 0);
    ::alarm(20);
    EXPECT_THROW(TSite::LoadFromFile(dir / "fifo.snsite"), EFileError);
    ::alarm(0);
}

// ------------------------------------------------------- value coercion

using TSiteCheck = std::function<void(const TSite&)>;

// Rows: the inside of "stacks" and of "groups", and a check of the loaded
// site; a row without a check expects the invalid-file refusal.
struct TCoercionCase {
    // Stacks and Groups are the texts placed between the brackets of "stacks" and "groups"; a null
    // Check means the file must be refused.
    const char* What;
    std::string Stacks;
    std::string Groups;
    TSiteCheck Check;
};

// at(0) throws when the load gave no stacks, so a case fails instead of reading past the end.
const TSiteStack& First(const TSite& s) {
    return *s.Stacks.at(0);
}

TEST(SiteFile, ValueCoercion) {
    // Two stacks with known ids, "s1" and "s2", for the group cases that name them.
    const std::string twoStacks = R"({"id":"s1"},{"id":"s2"})";
    // The rows cover stack defaults and how each kind of JSON value is turned into a field. A port
    // given as an integer or a string holding one is used; any other value falls back to 22, but a
    // number beyond 32 bits or with a fraction or exponent makes the file invalid. Text fields
    // take numbers and true or false as text; objects, arrays and null leave them empty. Elements
    // that are not objects, and entries whose port or VID does not parse, are dropped.
    const TCoercionCase cases[] = {
        {"stack defaults", "{}", "",
         [](const TSite& s) {
             const TSiteStack& t = First(s);
             // Without a "user" member the user is "super"; an empty string given in the file
             // stays empty, as a later row shows.
             EXPECT_EQ(t.User, "super");
             EXPECT_EQ(t.SshPort, 22);
             EXPECT_EQ(t.HostKeyHost, "");
             // A stack without an id gets a fresh 36-character one.
             EXPECT_EQ(t.Id.size(), 36u);
             EXPECT_EQ(t.ConfigTime, 0);
             EXPECT_TRUE(t.PendingPorts.empty());
         }},
        {"hostkeyhost defaults to the host", R"({"host":"h1"})", "",
         [](const TSite& s) { EXPECT_EQ(First(s).HostKeyHost, "h1"); }},
        {"hostkeyhost given", R"({"host":"h1","hostkeyhost":"h0"})", "",
         [](const TSite& s) { EXPECT_EQ(First(s).HostKeyHost, "h0"); }},
        {"sshport as a string", R"({"sshport":"2022"})", "",
         [](const TSite& s) { EXPECT_EQ(First(s).SshPort, 2022); }},
        {"sshport as a number", R"({"sshport":2222})", "",
         [](const TSite& s) { EXPECT_EQ(First(s).SshPort, 2222); }},
        {"sshport not range-checked", R"({"sshport":-5})", "",
         [](const TSite& s) { EXPECT_EQ(First(s).SshPort, -5); }},
        {"sshport null", R"({"sshport":null})", "", [](const TSite& s) { EXPECT_EQ(First(s).SshPort, 22); }},
        {"sshport no integer text", R"({"sshport":"22a"})", "",
         [](const TSite& s) { EXPECT_EQ(First(s).SshPort, 22); }},
        {"sshport text beyond 32 bits", R"({"sshport":"99999999999"})", "",
         [](const TSite& s) { EXPECT_EQ(First(s).SshPort, 22); }},
        {"sshport true", R"({"sshport":true})", "", [](const TSite& s) { EXPECT_EQ(First(s).SshPort, 22); }},
        {"sshport object", R"({"sshport":{}})", "", [](const TSite& s) { EXPECT_EQ(First(s).SshPort, 22); }},
        {"sshport beyond 32 bits", R"({"sshport":99999999999})", "", nullptr},
        {"sshport with a fraction", R"({"sshport":22.0})", "", nullptr},
        {"sshport with an exponent", R"({"sshport":2e1})", "", nullptr},
        {"text from a number", R"({"name":12,"host":-3,"notes":1.5})", "",
         [](const TSite& s) {
             EXPECT_EQ(First(s).Name, "12");
             EXPECT_EQ(First(s).Host, "-3");
             EXPECT_EQ(First(s).Notes, "1.5");
         }},
        {"text from true and false", R"({"name":true,"host":false})", "",
         [](const TSite& s) {
             EXPECT_EQ(First(s).Name, "true");
             EXPECT_EQ(First(s).Host, "false");
         }},
        {"text from object, array, null", R"({"name":{"a":1},"host":[1],"user":null,"notes":null})", "",
         [](const TSite& s) {
             EXPECT_EQ(First(s).Name, "");
             EXPECT_EQ(First(s).Host, "");
             // A null user falls back to "super", while null for name and notes gives empty text.
             EXPECT_EQ(First(s).User, "super");
         }},
        {"empty user stays empty", R"({"user":""})", "",
         [](const TSite& s) { EXPECT_EQ(First(s).User, ""); }},
        {"first of two members", R"({"name":"a","name":"b","sshport":23,"sshport":1.5})", "",
         [](const TSite& s) {
             EXPECT_EQ(First(s).Name, "a");
             EXPECT_EQ(First(s).SshPort, 23);
         }},
        {"config that is no object", R"({"config":"text","status":[],"devices":null})", "",
         [](const TSite& s) { EXPECT_EQ(First(s).ConfigText, ""); }},
        {"config members default", R"({"config":{"text":"t"},"status":{"time":"garbage","text":"st"}})", "",
         [](const TSite& s) {
             EXPECT_EQ(First(s).ConfigText, "t");
             EXPECT_EQ(First(s).ConfigSource, "");
             EXPECT_EQ(First(s).ConfigTime, 0);
             EXPECT_EQ(First(s).StatusTime, 0);
             EXPECT_EQ(First(s).StatusText, "st");
         }},
        {"time from another machine", R"({"config":{"time":"2024-05-03T12:07:09.120Z"}})", "",
         [](const TSite& s) { EXPECT_EQ(First(s).ConfigTime, Summer); }},
        {"elements that are no objects", R"(1,"x",null,[],{"name":"real"})", "",
         [](const TSite& s) {
             ASSERT_EQ(s.Stacks.size(), 1u);
             EXPECT_EQ(First(s).Name, "real");
         }},
        {"pending port that does not parse is dropped",
         R"({"pending":{"ports":[{"port":"9/9/9/9"},{"port":"1/1/5","untagged":10,"tagged":[20,"x",true,30]},{"port":5},{},{"port":"1/1/0"}]}})",
         "",
         [](const TSite& s) {
             EXPECT_EQ(First(s).PendingPorts,
                       (std::vector<TPendingPort>{Pending(P5, true, 10, {20, 30}, false, "")}));
         }},
        {"pending port kinds",
         R"({"pending":{"ports":[{"port":"1/1/5","novlans":true,"name":null},{"port":" LAG 3 "},{"port":"1/1/6","novlans":"true","name":7}]}})",
         "",
         [](const TSite& s) {
             EXPECT_EQ(First(s).PendingPorts,
                       (std::vector<TPendingPort>{Pending(P5, false, 0, {}, true, ""),
                                                  Pending(Lag3, true, 0, {}, false, ""),
                                                  Pending(P6, true, 0, {}, true, "7")}));
         }},
        {"pending tagged with a fraction", R"({"pending":{"ports":[{"port":"1/1/5","tagged":[1.5]}]}})", "",
         nullptr},
        {"pending tagged beyond 32 bits", R"({"pending":{"ports":[{"port":"1/1/5","tagged":[4294967296]}]}})",
         "", nullptr},
        {"pending arrays only inside an object", R"({"pending":[{"ports":[{"port":"1/1/5"}]}]})", "",
         [](const TSite& s) { EXPECT_TRUE(First(s).PendingPorts.empty()); }},
        {"pending VLANs",
         R"({"pending":{"vlans":[{"vid":0},{"vid":4096},{"vid":"10","name":"a","delete":"true"},{"vid":4095,"delete":true},{"name":"x"}]}})",
         "",
         [](const TSite& s) {
             EXPECT_EQ(First(s).PendingVlans, (std::vector<TPendingVlan>{TPendingVlan{10, "a", false},
                                                                         TPendingVlan{4095, "", true}}));
         }},
        {"fifteen backups are all kept",
         [] {
             std::string b;
             for (int i = 0; i < 15; ++i)
                 b += std::string(i ? "," : "") + R"({"text":")" + std::to_string(i) + "\"}";
             return R"({"backups":[)" + b + R"(,"no object"]})";
         }(),
         "",
         [](const TSite& s) {
             TSiteStack& t = *s.Stacks[0];
             ASSERT_EQ(t.Backups.size(), 15u);
             EXPECT_EQ(t.Backups[14].Text, "14");
             t.AddBackup(1, "new");
             EXPECT_EQ(t.Backups.size(), 10u);
         }},
        {"empty stack id gets a fresh one", R"({"id":""},{"id":"x"})", "",
         [](const TSite& s) {
             EXPECT_EQ(s.Stacks[0]->Id.size(), 36u);
             EXPECT_EQ(s.Stacks[1]->Id, "x");
         }},
        {"repeated stack id gets a fresh one", R"({"id":"x","name":"a"},{"id":"x","name":"b"},{"name":"c"})",
         R"({"untagged":10,"members":[{"stack":"x","port":"1/1/5"}]})",
         [](const TSite& s) {
             EXPECT_EQ(s.Stacks[0]->Id, "x");
             EXPECT_NE(s.Stacks[1]->Id, "x");
             EXPECT_EQ(s.Stacks[1]->Id.size(), 36u);
             EXPECT_NE(s.Stacks[2]->Id, s.Stacks[1]->Id);
             EXPECT_EQ(s.Groups[0]->Members, (std::vector<TGroupMember>{{"x", P5}}));
         }},
        {"group values", twoStacks,
         R"({"id":"","name":" Drucker ","untagged":5000,"tagged":[30,5000,10]},{"untagged":-1},{"untagged":4095},{"untagged":"7"},{})",
         [](const TSite& s) {
             ASSERT_EQ(s.Groups.size(), 5u);
             EXPECT_EQ(s.Groups[0]->Id, "");
             EXPECT_EQ(s.Groups[0]->Name, " Drucker ");
             EXPECT_EQ(s.Groups[0]->Untagged, 0);
             EXPECT_FALSE(s.Groups[0]->Configured());
             EXPECT_EQ(s.Groups[0]->Tagged, (TVlanIds{30, 5000, 10}));
             EXPECT_EQ(s.Groups[1]->Untagged, 0);
             EXPECT_EQ(s.Groups[2]->Untagged, 4095);
             EXPECT_EQ(s.Groups[3]->Untagged, 7);
             EXPECT_EQ(s.Groups[4]->Id.size(), 36u);
         }},
        {"group members", twoStacks,
         R"({"name":"A","members":[{"stack":"s1","port":"1/1/5"},{"stack":"s1","port":"1/1/5"},{"stack":"gone","port":"1/1/6"},{"stack":"s2","port":"bad"},{"stack":"S1","port":"1/1/6"},"x",{"stack":"s2","port":"lag3"}]},)"
         R"({"name":"B","members":[{"stack":"s1","port":"1/1/5"},{"stack":"s2","port":"1/1/5"}]})",
         [](const TSite& s) {
             EXPECT_EQ(s.Groups[0]->Members, (std::vector<TGroupMember>{{"s1", P5}, {"s2", Lag3}}));
             EXPECT_EQ(s.Groups[1]->Members, (std::vector<TGroupMember>{{"s2", P5}}));
         }},
        {"group untagged with a fraction", twoStacks, R"({"untagged":1.5})", nullptr},
    };
    for (const TCoercionCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case's stacks and groups go into a version 2 site file whose empty id must be
        // derived.
        const std::string text = R"({"id":"","format":"sylvenet-site","version":2,"stacks":[)" + c.Stacks +
                                 R"(],"groups":[)" + c.Groups + "]}";
        std::unique_ptr<TSite> site;
        const std::string message = LoadMessage(text, &site);
        if (!c.Check) {
            EXPECT_EQ(message, InvalidMessage("t.snsite"));
            continue;
        }
        ASSERT_EQ(message, "");
        // The site id is "" in every case and must come out as a 36-character derived id.
        EXPECT_EQ(site->Id.size(), 36u); // an empty site id is derived
        c.Check(*site);
    }
}

// A document without a file: its text stands in for the file's bytes.
TEST(SiteFile, AMissingSiteIdOfADocumentIsDerivedFromItsText) {
    // The same text gives the same derived id in two loads; a text with one more member gives
    // another.
    TSite a, b, c;
    TJson j, k;
    ASSERT_TRUE(ParseSiteJson(R"({"format":"sylvenet-site"})", j));
    ASSERT_TRUE(ParseSiteJson(R"({"format":"sylvenet-site","name":"B"})", k));
    SiteFromJson(a, j);
    SiteFromJson(b, j);
    SiteFromJson(c, k);
    EXPECT_EQ(a.Id.size(), 36u);
    EXPECT_EQ(a.Id, b.Id);
    EXPECT_NE(a.Id, c.Id);
    // A document parsed from text holds no file name, so the derived id comes from its text alone.
    EXPECT_TRUE(a.IdsRenewed); // the file has yet to take it
}

// Ids become settings keys and keychain accounts, both single lines: a file
// from elsewhere whose ids hold a control character gets fresh ones, and the
// group members of such a stack move with it.
TEST(SiteFile, IdsWithAControlCharacterAreRenewedAndMembersFollow) {
    struct TCase {
        const char* What;
        const char* JsonId; // as written inside the JSON string
        bool Renewed;
    };
    // Ids with a line feed, carriage return, NUL, tab or DEL are renewed; letters outside ASCII
    // are kept.
    const std::vector<TCase> cases = {
        {"line feed", R"(a\nb)", true},
        {"carriage return", R"(a\rb)", true},
        {"NUL", R"(a\u0000b)", true},
        {"tab", R"(\ta)", true},
        {"delete", R"(a\u007f)", true},
        {"plain", "s-1", false},
        {"letters outside ASCII", R"(st\u00e4ck)", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string id = std::string("\"") + c.JsonId + "\"";
        // Three stacks: the first and third share the id under test, and the middle one is
        // "other". The group has one member on that id and one on "other".
        const std::string text = R"({"format":"sylvenet-site","version":2,"id":)" + id +
                                 R"(,"stacks":[{"id":)" + id + R"(,"name":"A"},{"id":"other"},{"id":)" + id +
                                 R"(,"name":"B"}],"groups":[{"name":"G","members":[{"stack":)" + id +
                                 R"(,"port":"1/1/5"},{"stack":"other","port":"1/1/5"}]}]})";
        std::unique_ptr<TSite> site;
        ASSERT_EQ(LoadMessage(text, &site), "");
        ASSERT_EQ(site->Stacks.size(), 3u);
        TSiteStack& a = *site->Stacks[0];
        TSiteStack& b = *site->Stacks[2];
        // True when no byte is below 32 or equal to 127, the control characters the ids must not
        // hold.
        const auto clean = [](const std::string& s) {
            return std::none_of(s.begin(), s.end(), [](char ch) {
                const auto u = static_cast<unsigned char>(ch);
                return u < 32 || u == 127;
            });
        };
        EXPECT_TRUE(clean(site->Id));
        EXPECT_TRUE(clean(a.Id));
        EXPECT_TRUE(clean(b.Id));
        // The two stacks that shared an id come out with different ids, in the plain case too,
        // where the third stack's repeated id is replaced.
        EXPECT_NE(a.Id, b.Id);
        EXPECT_EQ(site->Stacks[1]->Id, "other");
        if (c.Renewed) {
            EXPECT_EQ(site->Id.size(), 36u);
            EXPECT_EQ(a.Id.size(), 36u);
        } else {
            // The site and the first stack were written with the same plain id and both keep it.
            EXPECT_EQ(site->Id, a.Id); // kept as written
        }
        // The member of the first stack with that id stays with that stack.
        ASSERT_EQ(site->Groups.size(), 1u);
        EXPECT_EQ(site->Groups[0]->Members, (std::vector<TGroupMember>{{a.Id, P5}, {"other", P5}}));
        // Saved again, the file holds the clean ids and still reads the same.
        TTempDir dir;
        // Saving and loading again gives the same ids and members, so the renewed ids now stand in
        // the file.
        site->SaveToFile(dir.Path() + "/s.snsite");
        auto again = TSite::LoadFromFile(dir.Path() + "/s.snsite");
        EXPECT_EQ(again->Id, site->Id);
        EXPECT_EQ(again->Stacks[0]->Id, a.Id);
        EXPECT_EQ(again->Groups[0]->Members, site->Groups[0]->Members);
    }
}

// True only for 36 characters with dashes at offsets 8, 13, 18 and 23 and lower-case hex digits
// elsewhere; an upper-case digit fails.
bool IsUuidText(const std::string& id) {
    if (id.size() != 36) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = id[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A site file with one group whose members name the stacks' ids as written,
// one port each. No value: the member is left out (site id, stack id).
std::string IdsFileText(const std::optional<std::string>& siteId,
                        const std::vector<std::optional<std::string>>& stackIds) {
    // ordered_json keeps members in the order they are added, so "format" and "version" come first
    // in the text.
    nlohmann::ordered_json j = {{"format", "sylvenet-site"}, {"version", 2}};
    if (siteId) j["id"] = *siteId;
    nlohmann::ordered_json stacks = nlohmann::ordered_json::array(),
                           members = nlohmann::ordered_json::array();
    // Stack i is named "S" + i; a stack with an id, even an empty one, also adds a member on port
    // 1/1/(10 + i), so the port tells which stack's member it was.
    for (size_t i = 0; i < stackIds.size(); ++i) {
        nlohmann::ordered_json stack = {{"name", "S" + std::to_string(i)}};
        if (stackIds[i]) stack["id"] = *stackIds[i];
        stacks.push_back(stack);
        if (stackIds[i])
            members.push_back({{"stack", *stackIds[i]}, {"port", "1/1/" + std::to_string(10 + i)}});
    }
    j["stacks"] = stacks;
    j["groups"] = nlohmann::ordered_json::array({{{"name", "G"}, {"members", members}}});
    return j.dump();
}

// Settings and the keychain get written under a renewed id before the file
// can hold it: a load after a failed or missed save must come to the same
// ids, and the site list must name the site by the id its load gives.
TEST(SiteFile, RenewedIdsAreTheSameAtEveryLoadOfTheSameFile) {
    using TIds = std::vector<std::optional<std::string>>;
    // Each row gives the written ids, whether the site id and each stack id must be renewed, and
    // the stack each member that survives the load ends up on.
    struct TCase {
        const char* What;
        std::string SiteId;
        TIds StackIds;
        bool SiteRenewed;
        std::vector<bool> Renewed;     // per stack
        std::vector<int> MemberStacks; // the stack each member that stays is on after the load
    };
    const std::string nul("a\0b", 3);
    // For example "repeated": ids k, k, x, k; the second and fourth stacks get new ids, and their
    // members, which name "k", stay with the first stack, so MemberStacks is {0, 0, 2, 0}. With
    // "empty stack ids" the members naming "" are dropped and only k2's remains, giving {1}.
    const std::vector<TCase> cases = {
        {"damaged site id", "s\n1", {"k1", "k2"}, true, {false, false}, {0, 1}},
        {"line feed in a stack id", "site-1", {"a\nb", "k2"}, false, {true, false}, {0, 1}},
        {"carriage return", "site-1", {"a\rb", "k2"}, false, {true, false}, {0, 1}},
        {"NUL", "site-1", {nul, "k2"}, false, {true, false}, {0, 1}},
        {"DEL", "site-1", {"k1", "a\x7f"}, false, {false, true}, {0, 1}},
        {"empty stack ids", "site-1", {"", "k2", ""}, false, {true, false, true}, {1}},
        {"missing stack id", "site-1", {std::nullopt, "k2"}, false, {true, false}, {1}},
        {"repeated", "site-1", {"k", "k", "x", "k"}, false, {false, true, false, true}, {0, 0, 2, 0}},
        {"one damaged id twice", "s\r", {"a\nb", "x", "a\nb"}, true, {true, false, true}, {0, 1, 0}},
        // Blanks alone count as missing: a space, a no-break space, an em
        // space, the ideographic space and a space of no width. Their
        // members follow them, as those of a damaged id do.
        {"blank site id", " ", {"k1", "k2"}, true, {false, false}, {0, 1}},
        {"no-break space as the site id", "\xC2\xA0", {"k1", "k2"}, true, {false, false}, {0, 1}},
        {"blank stack ids",
         "site-1",
         {" ", "\xC2\xA0", "k2", "  ", "\xE2\x80\x83\xE3\x80\x80\xE2\x80\x8B"},
         false,
         {true, true, false, true, true},
         {0, 1, 2, 3, 4}},
        {"one blank id twice", "site-1", {" ", "k", " "}, false, {true, false, true}, {0, 1, 0}},
        {"blanks around other characters stay",
         "\xC2\xA0s ",
         {" k1", "k\xC2\xA0"},
         false,
         {false, false},
         {0, 1}},
        {"nothing damaged",
         "st\xC3\xA4tte",
         {"k1", "b\xC3\xBCro", " k3 "},
         false,
         {false, false, false},
         {0, 1, 2}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        WriteBytes(dir / "t.snsite", IdsFileText(c.SiteId, c.StackIds));
        // Two loads of the same unchanged file must come to the same ids, since nothing was saved
        // in between.
        const auto first = TSite::LoadFromFile(dir / "t.snsite");
        const auto second = TSite::LoadFromFile(dir / "t.snsite");
        ASSERT_EQ(first->Stacks.size(), c.StackIds.size());
        ASSERT_EQ(second->Stacks.size(), c.StackIds.size());

        // IdsRenewed is set when the site id or any stack id was renewed.
        const bool any = c.SiteRenewed || std::find(c.Renewed.begin(), c.Renewed.end(), true) != c.Renewed.end();
        EXPECT_EQ(first->IdsRenewed, any);
        EXPECT_EQ(second->Id, first->Id);
        // A kept site id must match the written bytes exactly, blanks and non-ASCII included.
        if (c.SiteRenewed)
            EXPECT_TRUE(IsUuidText(first->Id)) << first->Id;
        else
            EXPECT_EQ(first->Id, c.SiteId); // byte for byte
        std::set<std::string> distinct;
        for (size_t i = 0; i < c.StackIds.size(); ++i) {
            SCOPED_TRACE(i);
            const std::string& id = first->Stacks[i]->Id;
            EXPECT_EQ(second->Stacks[i]->Id, id);
            if (c.Renewed[i])
                EXPECT_TRUE(IsUuidText(id)) << id;
            else
                EXPECT_EQ(id, *c.StackIds[i]);
            distinct.insert(id);
        }
        // No two stacks of the file share an id after the load.
        EXPECT_EQ(distinct.size(), c.StackIds.size());

        std::vector<TGroupMember> members;
        // m counts only the members IdsFileText wrote with a non-empty stack id, and follows
        // MemberStacks in that order.
        for (size_t i = 0, m = 0; i < c.StackIds.size(); ++i)
            if (c.StackIds[i] && !c.StackIds[i]->empty()) // a member naming no stack goes
                members.push_back({first->Stacks.at(static_cast<size_t>(c.MemberStacks.at(m++)))->Id,
                                   ParsePort("1/1/" + std::to_string(10 + i))});
        ASSERT_EQ(first->Groups.size(), 1u);
        EXPECT_EQ(first->Groups[0]->Members, members);
        EXPECT_EQ(second->Groups[0]->Members, members);

        // The site list must give the site the same id that a full load gives.
        const std::vector<TSiteEntry> list = ListSites(dir.Path());
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].Id, first->Id);
    }
}

// The site id of every site file is the same at every load and in the site
// list, also where the file cannot take a renewed id (a read-only share):
// settings remember the site by it, and the stack ids derived by the load
// depend on it. A site id that is missing, no string, empty or damaged is
// derived; one that stays is kept as written wherever in the file it is.
TEST(SiteFile, EverySiteFileGivesOneSiteIdAtEveryLoadAndInTheSiteList) {
    struct TCase {
        const char* What;
        std::string Text;                // $S: the stacks, $G: the groups
        std::optional<std::string> Kept; // the id as written, nothing: derived
    };
    // Stacks whose ids all stay, and stacks whose ids the load renews (an
    // empty, a missing and a damaged one, the last with a group member).
    struct TStacks {
        const char* What;
        std::string Stacks, Groups;
        bool Renewed;
    };
    // Replaces $P in the first stack's notes, so everything after the stacks starts more than
    // SiteHeadBytes bytes into the file.
    const std::string pad(SiteHeadBytes, 'x'); // a stack that fills the head
    // In each set the group's member names the last stack's written id, so after the load the
    // member must be on the last stack's id, kept or renewed.
    const std::vector<TStacks> stackSets = {
        {"stack ids that stay", R"([{"id":"k1","name":"A","notes":"$P"},{"id":"k2","name":"B"}])",
         R"([{"id":"g-1","name":"G","members":[{"stack":"k2","port":"1/1/5"}]}])", false},
        {"stack ids to renew", R"([{"id":"","name":"A","notes":"$P"},{"name":"B"},{"id":"k\n1","name":"C"}])",
         R"([{"id":"g-1","name":"G","members":[{"stack":"k\n1","port":"1/1/5"}]}])", true},
        {"blank stack ids",
         R"([{"id":" ","name":"A","notes":"$P"},{"id":"\u00a0","name":"B"},{"id":"\u2003 ","name":"C"}])",
         R"([{"id":"g-1","name":"G","members":[{"stack":"\u2003 ","port":"1/1/5"}]}])", true},
    };
    const std::string rest = R"("format":"sylvenet-site","version":2,"name":"N")";
    // The site id in many forms and places: missing, of the wrong type, empty, damaged, blank,
    // repeated, after the stacks or the groups, and after a padded first stack. Kept is the id a
    // load must keep; nothing means it must be derived.
    const std::vector<TCase> cases = {
        {"missing", "{" + rest + R"(,"stacks":$S,"groups":$G})", std::nullopt},
        {"null", R"({"id":null,)" + rest + R"(,"stacks":$S,"groups":$G})", std::nullopt},
        {"number", R"({"id":42,)" + rest + R"(,"stacks":$S,"groups":$G})", std::nullopt},
        {"empty", R"({"id":"",)" + rest + R"(,"stacks":$S,"groups":$G})", std::nullopt},
        {"object", R"({"id":{},)" + rest + R"(,"stacks":$S,"groups":$G})", std::nullopt},
        {"array", R"({"id":[],)" + rest + R"(,"stacks":$S,"groups":$G})", std::nullopt},
        {"after the stacks", "{" + rest + R"(,"stacks":$S,"id":"site-1","groups":$G})", "site-1"},
        // As a writer that sorts its keys puts it.
        {"after the groups",
         R"({"format":"sylvenet-site","groups":$G,"id":"site-1","name":"N","stacks":$S,"version":2})",
         "site-1"},
        {"a number after the groups",
         R"({"format":"sylvenet-site","groups":$G,"id":42,"name":"N","stacks":$S,"version":2})",
         std::nullopt},
        {"after the stacks, beyond the head", "{" + rest + R"(,"stacks":$S$P,"id":"site-1","groups":$G})",
         "site-1"},
        {"missing, stacks beyond the head", "{" + rest + R"(,"stacks":$S$P,"groups":$G})", std::nullopt},
        {"damaged", R"({"id":"s\n1",)" + rest + R"(,"stacks":$S,"groups":$G})", std::nullopt},
        {"damaged, after the stacks", "{" + rest + R"(,"stacks":$S,"id":"s\r1","groups":$G})", std::nullopt},
        {"kept as written", R"({"id":" B\u00fcro = [1] ",)" + rest + R"(,"stacks":$S,"groups":$G})",
         " B\xC3\xBCro = [1] "},
        {"repeated: the first counts",
         R"({"id":"erst",)" + rest + R"(,"stacks":$S,"groups":$G,"id":"zweit"})", "erst"},
        {"repeated, the first empty", R"({"id":"",)" + rest + R"(,"stacks":$S,"groups":$G,"id":"zweit"})",
         std::nullopt},
        {"missing, with a byte-order mark", "\xEF\xBB\xBF{" + rest + R"(,"stacks":$S,"groups":$G})",
         std::nullopt},
        // Blanks alone are no id: they count as missing.
        {"a blank", R"({"id":" ",)" + rest + R"(,"stacks":$S,"groups":$G})", std::nullopt},
        {"three blanks", R"({"id":"   ",)" + rest + R"(,"stacks":$S,"groups":$G})", std::nullopt},
        {"a no-break space", R"({"id":"\u00a0",)" + rest + R"(,"stacks":$S,"groups":$G})", std::nullopt},
        {"Unicode spaces and one of no width",
         R"({"id":" \u2003\u3000\u202f\u200b\ufeff",)" + rest + R"(,"stacks":$S,"groups":$G})", std::nullopt},
        {"blank, after the stacks, beyond the head",
         "{" + rest + R"(,"stacks":$S$P,"id":"\u00a0 ","groups":$G})", std::nullopt},
        {"a no-break space between letters", R"({"id":"a\u00a0b",)" + rest + R"(,"stacks":$S,"groups":$G})",
         "a\xC2\xA0" "b"},
    };
    // Replaces every occurrence of mark, going on searching after the inserted value, so a value
    // holding the mark is not rewritten again.
    const auto fill = [](std::string text, const std::string& mark, const std::string& value) {
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
        return text;
    };
    for (const TCase& c : cases) {
        for (const TStacks& set : stackSets) {
            SCOPED_TRACE(std::string(c.What) + ", " + set.What);
            // "$S$P": the first stack fills the head; "$S": it does not.
            const bool padded = c.Text.find("$S$P") != std::string::npos;
            // "$S$P" must be reduced to "$S" before "$S" is filled in; done the other way round,
            // "$P" would stay after the stacks' closing bracket and the pad would land outside the
            // array.
            std::string text = fill(fill(c.Text, "$S$P", "$S"), "$S", set.Stacks);
            // $P appears only in the first stack's notes, so the pad fills it or is removed.
            text = fill(fill(text, "$G", set.Groups), "$P", padded ? pad : "");
            TTempDir dir;
            const std::string file = dir / "t.snsite";
            WriteBytes(file, text);

            const auto first = TSite::LoadFromFile(file);
            const auto second = TSite::LoadFromFile(file);
            EXPECT_FALSE(first->Id.empty());
            EXPECT_EQ(second->Id, first->Id);
            if (c.Kept)
                EXPECT_EQ(first->Id, *c.Kept);
            else
                EXPECT_TRUE(IsUuidText(first->Id)) << first->Id;
            // The load reports renewed ids when the site id is derived or the stack set has ids to
            // renew.
            EXPECT_EQ(first->IdsRenewed, !c.Kept || set.Renewed);
            const std::vector<std::string> ids = [&] {
                std::vector<std::string> v;
                for (const auto& st : first->Stacks)
                    v.push_back(st->Id);
                return v;
            }();
            ASSERT_EQ(second->Stacks.size(), ids.size());
            for (size_t i = 0; i < ids.size(); ++i)
                EXPECT_EQ(second->Stacks[i]->Id, ids[i]) << i;
            EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
            ASSERT_EQ(first->Groups.size(), 1u);
            const std::vector<TGroupMember> members = {{ids.back(), P5}};
            EXPECT_EQ(first->Groups[0]->Members, members);
            EXPECT_EQ(second->Groups[0]->Members, members);

            std::vector<TSiteEntry> list = ListSites(dir.Path());
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].Id, first->Id);

            // Written back, the file holds the ids from then on.
            first->SaveToFile(file);
            const auto saved = TSite::LoadFromFile(file);
            EXPECT_FALSE(saved->IdsRenewed);
            EXPECT_EQ(saved->Id, first->Id);
            ASSERT_EQ(saved->Stacks.size(), ids.size());
            for (size_t i = 0; i < ids.size(); ++i)
                EXPECT_EQ(saved->Stacks[i]->Id, ids[i]) << i;
            list = ListSites(dir.Path());
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].Id, first->Id);
        }
    }
}

// Two site files that hold the same (or no) empty site id and empty stack
// ids must not come to one site id, nor two of their stacks to one stack id:
// that would be one keychain account for two stacks of two sites.
TEST(SiteFile, TwoFilesWithoutAUsableSiteIdNeverShareAnId) {
    // Every value here counts as no usable site id: missing, empty, null, object, array, a number,
    // a line feed, or blanks alone.
    const std::vector<std::string> idMembers = {
        "",
        R"("id":"",)",
        R"("id":null,)",
        R"("id":{},)",
        R"("id":[],)",
        R"("id":0,)",
        R"("id":"\n",)",
        R"("id":" ",)",
        R"("id":"  ",)",
        R"("id":"\u00a0",)",
        R"("id":"\u3000 ",)",
    };
    // The first stack's id: empty, or blanks that count as missing.
    const std::vector<std::string> firstStackIds = {"", " ", R"(\u00a0)"};
    for (const std::string& idMember : idMembers) {
        for (const std::string& stackId : firstStackIds) {
            SCOPED_TRACE(idMember + " / " + stackId);
            // Two stacks: the first with an empty or blank id, the second with none.
            const std::string text = "{" + idMember +
                                     R"("format":"sylvenet-site","version":2,"stacks":[{"id":")" + stackId +
                                     R"(","name":"A"},{"name":"B"}]})";
            TTempDir dir;
            // The same bytes under two names, and another file of one of those
            // names in another folder.
            WriteBytes(dir / "a.snsite", text);
            WriteBytes(dir / "b.snsite", text);
            std::filesystem::create_directory(dir / "other");
            WriteBytes(dir / "other/a.snsite",
                       "{" + idMember + R"("format":"sylvenet-site","version":2,"stacks":[{"id":")" +
                           stackId + R"(","name":"C"},{"name":"B"}]})");
            std::set<std::string> siteIds, stackIds;
            for (const char* name : {"a.snsite", "b.snsite", "other/a.snsite"}) {
                const auto site = TSite::LoadFromFile(dir / name);
                EXPECT_FALSE(site->Id.empty()) << name;
                siteIds.insert(site->Id);
                for (const auto& s : site->Stacks)
                    stackIds.insert(s->Id);
            }
            // Three files give three site ids, and their two stacks each give six stack ids.
            EXPECT_EQ(siteIds.size(), 3u);
            EXPECT_EQ(stackIds.size(), 6u);
            // Only the two files directly in the folder are listed, in this order, each under the
            // id its load gives.
            const std::vector<TSiteEntry> list = ListSites(dir.Path());
            ASSERT_EQ(list.size(), 2u);
            EXPECT_EQ(list[0].Id, TSite::LoadFromFile(dir / "a.snsite")->Id);
            EXPECT_EQ(list[1].Id, TSite::LoadFromFile(dir / "b.snsite")->Id);
        }
    }
}

// A derived site id comes from the file's name, never from its folder: a
// sites folder reached through a link, or copied to another home or
// machine, must open its sites under the ids that settings and the keychain
// know them by. The stack ids derived from it follow it.
TEST(SiteFile, DerivedIdsDoNotDependOnTheFolder) {
    TTempDir dir;
    const std::string text =
        R"({"format":"sylvenet-site","version":2,"name":"N","stacks":[{"id":"","name":"A"},{"name":"B"},)"
        R"({"id":" ","name":"C"},{"id":"k\n1","name":"D"}]})";
    std::filesystem::create_directories(dir / "home/Standorte");
    std::filesystem::create_directories(dir / "elsewhere/copied/Standorte");
    WriteBytes(dir / "home/Standorte/t.snsite", text);
    WriteBytes(dir / "elsewhere/copied/Standorte/t.snsite", text);
    // A link to the home folder; together with "./" and a trailing slash, the same file is reached
    // by different paths.
    ASSERT_EQ(::symlink((dir / "home/Standorte").c_str(), (dir / "linked").c_str()), 0);
    const std::vector<std::string> folders = {dir / "home/Standorte", dir / "elsewhere/copied/Standorte",
                                              dir / "linked", dir / "home/./Standorte/"};

    const auto original = TSite::LoadFromFile(dir / "home/Standorte/t.snsite");
    ASSERT_TRUE(IsUuidText(original->Id)) << original->Id;
    ASSERT_EQ(original->Stacks.size(), 4u);
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        // Adds a slash only when the folder does not end in one.
        const std::string file = folder + (folder.back() == '/' ? "" : "/") + "t.snsite";
        const auto site = TSite::LoadFromFile(file);
        // The same bytes under the same name give the same ids in every folder, reached by link or
        // by copy.
        EXPECT_EQ(site->Id, original->Id);
        ASSERT_EQ(site->Stacks.size(), original->Stacks.size());
        for (size_t i = 0; i < site->Stacks.size(); ++i)
            EXPECT_EQ(site->Stacks[i]->Id, original->Stacks[i]->Id) << i;
        const std::vector<TSiteEntry> list = ListSites(folder);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].Id, original->Id);
    }
}

TEST(SiteFile, DifferentDamagedValuesGiveDifferentIds) {
    struct TFile {
        const char* SiteId;
        std::vector<std::optional<std::string>> StackIds;
    };
    // The same damaged stack value in another site must not take that
    // site's id: stack ids name keychain items of every site at once.
    const std::vector<TFile> files = {
        {"p", {"s\n1", "s\n2", "s\r1", ""}},
        {"q", {"s\n1", ""}},
        {"a\nb", {"s\n1"}},
        {"a\rb", {"s\n1"}},
        {"a\x01", {"s\n1"}},
    };
    std::set<std::string> ids;
    size_t renewed = 0;
    for (const TFile& f : files) {
        TTempDir dir;
        WriteBytes(dir / "t.snsite", IdsFileText(f.SiteId, f.StackIds));
        const auto site = TSite::LoadFromFile(dir / "t.snsite");
        // A site id that differs from the written one was renewed and counts as a new id.
        if (site->Id != f.SiteId) {
            ids.insert(site->Id);
            ++renewed;
        }
        // Every stack id in these files is damaged or empty, so each stack counts as renewed.
        for (const auto& s : site->Stacks) {
            ids.insert(s->Id);
            ++renewed;
        }
    }
    EXPECT_EQ(renewed, 12u);
    // Twelve distinct ids: the same damaged stack value "s\n1" in different sites gives different
    // ids.
    EXPECT_EQ(ids.size(), renewed);
}

// The id a damaged one would be derived to is already the written id of
// another stack of the file: that stack keeps it, the damaged one is
// derived again, and again the same at every load.
TEST(SiteFile, ARenewedIdNeverTakesAnIdTheFileGivesAnotherStack) {
    TTempDir dir;
    // First finds the ids that the empty and the damaged stack id of site "p" are derived to at
    // positions 0 and 1.
    WriteBytes(dir / "a.snsite", IdsFileText("p", {"", "x\n"}));
    const auto plain = TSite::LoadFromFile(dir / "a.snsite");
    const std::string emptyTo = plain->Stacks[0]->Id, damagedTo = plain->Stacks[1]->Id;

    // The same prefix, with those derived ids written as the ids of two further stacks, so each
    // first derivation would collide with an id the file gives.
    WriteBytes(dir / "b.snsite", IdsFileText("p", {"", "x\n", damagedTo, emptyTo}));
    const auto first = TSite::LoadFromFile(dir / "b.snsite");
    const auto second = TSite::LoadFromFile(dir / "b.snsite");
    ASSERT_EQ(first->Stacks.size(), 4u);
    // The stacks written with those ids keep them.
    EXPECT_EQ(first->Stacks[2]->Id, damagedTo);
    EXPECT_EQ(first->Stacks[3]->Id, emptyTo);
    for (size_t i : {0u, 1u}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(IsUuidText(first->Stacks[i]->Id));
        EXPECT_NE(first->Stacks[i]->Id, emptyTo);
        EXPECT_NE(first->Stacks[i]->Id, damagedTo);
        // The second derivation is the same at every load.
        EXPECT_EQ(second->Stacks[i]->Id, first->Stacks[i]->Id);
    }
    EXPECT_NE(first->Stacks[0]->Id, first->Stacks[1]->Id);
    // The member of the damaged stack stays with it, not with the stack
    // whose written id its first derivation would have been.
    EXPECT_EQ(first->Groups[0]->Members,
              (std::vector<TGroupMember>{{first->Stacks[1]->Id, ParsePort("1/1/11")},
                                         {damagedTo, ParsePort("1/1/12")},
                                         {emptyTo, ParsePort("1/1/13")}}));
}

TEST(SiteFile, DerivedIdsDependOnEveryPartAndStayAcrossBuilds) {
    // The parts are given as a list; the result is UUID text.
    const std::string id = DerivedId({"stack", "p", "x\n", "0"});
    EXPECT_TRUE(IsUuidText(id)) << id;
    EXPECT_EQ(id[14], '8'); // a version 8 UUID: made by a rule, not at random
    // The variant character at offset 19 is one of 8, 9, a or b, as the UUID layout requires.
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    // The same parts give the same id every time, with no randomness.
    EXPECT_EQ(DerivedId({"stack", "p", "x\n", "0"}), id);
    EXPECT_NE(DerivedId({"stack", "p", "x\r", "0"}), id);
    EXPECT_NE(DerivedId({"stack", "p", "x\n", "1"}), id);
    EXPECT_NE(DerivedId({"stack", "q", "x\n", "0"}), id);
    EXPECT_NE(DerivedId({"stack", "p", "x\n", "0", "1"}), id);
    // The split between parts counts, not just their joined text: "ab","c" and "a","bc" differ, as
    // do "","a" and "a","".
    EXPECT_NE(DerivedId({"ab", "c"}), DerivedId({"a", "bc"}));
    EXPECT_NE(DerivedId({"", "a"}), DerivedId({"a", ""}));
    // What earlier runs derived is stored in settings and the keychain of
    // users: the rule must give the same id in every later build.
    EXPECT_EQ(DerivedId({"site", "a\nb"}), "fe80ec1b-4633-8ec1-b6ee-5af3a1a8ba91");
}

// -------------------------------------------------------- safe replacement

TEST(SiteFile, SaveCreatesMissingFolders) {
    TTempDir dir;
    auto site = SmallSite();
    // Missing folders on the way to the file are created.
    site->SaveToFile(dir / "a/b/c/x.snsite");
    EXPECT_EQ(WithoutSaved(ReadBytes(dir / "a/b/c/x.snsite")), SmallSiteText);
}

TEST(SiteFile, SaveRemovesAPlantedTmpInsteadOfWritingThroughIt) {
    TTempDir dir;
    WriteBytes(dir / "victim", "precious");
    // A link named like the temporary file points at another file.
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "x.snsite.tmp").c_str()), 0);
    auto site = SmallSite();
    site->SaveToFile(dir / "x.snsite");
    // The save does not write through the link: the target keeps its content, the site file holds
    // the new text, and the link is gone.
    EXPECT_EQ(ReadBytes(dir / "victim"), "precious");
    EXPECT_EQ(WithoutSaved(ReadBytes(dir / "x.snsite")), SmallSiteText);
    EXPECT_FALSE(Exists(dir / "x.snsite.tmp"));

    // A stale ".tmp" left by an earlier failure is replaced as well.
    WriteBytes(dir / "x.snsite.tmp", "stale");
    site->Name = "Neu";
    site->SaveToFile(dir / "x.snsite");
    EXPECT_EQ(TSite::LoadFromFile(dir / "x.snsite")->Name, "Neu");
    EXPECT_FALSE(Exists(dir / "x.snsite.tmp"));
}

TEST(SiteFile, SaveOverAFolderRaisesTheReplaceMessage) {
    TTempDir dir;
    // A non-empty folder stands where the file should be, so the rename onto it fails.
    std::filesystem::create_directories(dir / "x.snsite/inner");
    auto site = SmallSite();
    site->FileName = "before";
    try {
        site->SaveToFile(dir / "x.snsite");
        FAIL() << "saved over a folder";
    } catch (const ESiteError& e) {
        // A failed rename gives the replace message with the full path.
        EXPECT_EQ(std::string(e.what()),
                  "Die Standort-Datei \"" + (dir / "x.snsite") + "\" kann nicht ersetzt werden (geöffnet?).");
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "x.snsite/inner"));
    // The temporary file stays, holding the complete new text.
    EXPECT_EQ(WithoutSaved(ReadBytes(dir / "x.snsite.tmp")), SmallSiteText);
    // A failed save leaves the recorded file name unchanged.
    EXPECT_EQ(site->FileName, "before");
}

// Which exception, if any, the injected fault must cause, and whether the temporary file must be
// left behind.
struct TFaultCase {
    const char* What;
    std::function<void(TSiteFileOps&)> Inject;
    enum { Saved, FileError, ReplaceError } Outcome;
    bool TmpLeft;
};

TEST(SiteFile, SafeReplacementUnderInjectedFaults) {
    // A refused rename leaves the complete temporary file and raises ESiteError. Failing writes,
    // fsyncs and closes raise EFileError and remove the temporary file. Short writes and EINTR are
    // handled and the save completes.
    const TFaultCase cases[] = {
        {"rename refused",
         [](TSiteFileOps& o) {
             o.Rename = [](const char*, const char*) {
                 errno = EBUSY;
                 return -1;
             };
         },
         TFaultCase::ReplaceError, true},
        {"short write, then disk full",
         [](TSiteFileOps& o) {
             // The first call writes half and succeeds; the second fails, so a short write is
             // followed up and the error after it ends the save.
             o.Write = [calls = 0](int fd, const void* d, size_t n) mutable -> ssize_t {
                 if (++calls == 1) return ::write(fd, d, n / 2);
                 errno = ENOSPC;
                 return -1;
             };
         },
         TFaultCase::FileError, false},
        {"write makes no progress",
         [](TSiteFileOps& o) { o.Write = [](int, const void*, size_t) -> ssize_t { return 0; }; },
         TFaultCase::FileError, false},
        {"share gone",
         [](TSiteFileOps& o) {
             o.Write = [](int, const void*, size_t) -> ssize_t {
                 errno = EIO;
                 return -1;
             };
         },
         TFaultCase::FileError, false},
        {"flush fails",
         [](TSiteFileOps& o) {
             o.Fsync = [](int fd) {
                 ::fsync(fd);
                 errno = EIO;
                 return -1;
             };
         },
         TFaultCase::FileError, false},
        {"close fails",
         [](TSiteFileOps& o) {
             o.Close = [](int fd) {
                 ::close(fd);
                 errno = EIO;
                 return -1;
             };
         },
         TFaultCase::FileError, false},
        // Partial writes and interrupted calls are normal and go on.
        {"seven bytes per write",
         [](TSiteFileOps& o) {
             // At most seven bytes per call, so writing the 300000-byte config takes many calls.
             o.Write = [](int fd, const void* d, size_t n) { return ::write(fd, d, std::min<size_t>(n, 7)); };
         },
         TFaultCase::Saved, false},
        {"interrupted once",
         [](TSiteFileOps& o) {
             // The first call is interrupted; the write is tried again.
             o.Write = [calls = 0](int fd, const void* d, size_t n) mutable -> ssize_t {
                 if (++calls == 1) {
                     errno = EINTR;
                     return -1;
                 }
                 return ::write(fd, d, n);
             };
         },
         TFaultCase::Saved, false},
    };
    for (const TFaultCase& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        const std::string file = dir / "x.snsite";
        auto site = SmallSite();
        site->Name = "Alt";
        // The old file is saved before any fault is injected, so it is complete.
        site->SaveToFile(file);
        const std::string old = ReadBytes(file);

        site->Name = "Neu";
        // A large config text, so the new file needs many writes.
        site->Stacks[0]->ConfigText = std::string(300000, 'c');
        std::string message;
        {
            // The guard restores the file operations at the end of this block, before the file is
            // read for the checks.
            test::TFileOpsGuard guard;
            c.Inject(SiteFileOps());
            try {
                site->SaveToFile(dir / "x.snsite");
            } catch (const ESiteError& e) {
                EXPECT_EQ(c.Outcome, TFaultCase::ReplaceError) << e.what();
                message = e.what();
            } catch (const EFileError& e) {
                EXPECT_EQ(c.Outcome, TFaultCase::FileError) << e.what();
                message = e.what();
            }
        }
        EXPECT_EQ(Exists(file + ".tmp"), c.TmpLeft);
        if (c.Outcome == TFaultCase::Saved) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(TSite::LoadFromFile(file)->Name, "Neu");
            continue;
        }
        // A failed save changes no byte of the old file.
        EXPECT_EQ(ReadBytes(file), old); // the old site is untouched
        // FileName is the path of the first save, so it proves nothing changes on failure only
        // because both paths are the same.
        EXPECT_EQ(site->FileName, file); // from the first save only
        if (c.Outcome == TFaultCase::ReplaceError) {
            EXPECT_EQ(message, "Die Standort-Datei \"" + file + "\" kann nicht ersetzt werden (geöffnet?).");
            // The ".tmp" holds the newest state, complete.
            auto newest = TSite::LoadFromFile(file + ".tmp");
            EXPECT_EQ(newest->Name, "Neu");
            EXPECT_EQ(newest->Stacks[0]->ConfigText.size(), 300000u);
        } else {
            // A file error names the temporary file, where the write failed.
            EXPECT_NE(message.find(file + ".tmp"), std::string::npos) << message;
        }
    }
}

} // namespace
} // namespace sylvenet
