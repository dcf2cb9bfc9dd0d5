// Sites store: the in-memory site with its stacks, port groups, pending
// changes and backups; the JSON site file and its safe replacement; the list
// of sites in the sites folder and new site file names; the desired state of
// one stack built from its pending changes and the site's groups. No Qt; used
// on the user-interface thread only, without locks, except for the site
// writer, which saves copies of sites on a thread of its own.
#pragma once

#include "engine/Core.h"
#include "engine/Time.h"

#include <nlohmann/json_fwd.hpp>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sylvenet {

// A site file that cannot be read, replaced or recognised, or a refused model
// change; the message is the German text to show.
class ESiteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An integer member of a site file holds a number with a fraction or an
// exponent, or one that does not fit 32 bits. LoadFromFile turns it into the
// ESiteError for an invalid file.
class ESiteNumberError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// ------------------------------------------------------------------- model

// A fresh random identifier: 36 characters, lower-case hex in 8-4-4-4-12.
std::string NewId();
// An identifier of the same form worked out from the parts alone: the same
// parts give the same id in every run and every build, other parts (all but
// surely) another one. What a load puts in place of a damaged id, so that
// every load of the same file puts the same one.
std::string DerivedId(std::initializer_list<std::string_view> parts);
// DerivedId worked out piece by piece, for a part too large to hold at once:
// each part either whole through Part, or announced with its size through
// Begin and then given in pieces through Feed, exactly that many bytes in
// order. Id gives what DerivedId gives for the same parts.
class TDerivedIdHash {
  public:
    void Part(std::string_view part) {
        Begin(part.size());
        Feed(part);
    }
    void Begin(uint64_t size);
    void Feed(std::string_view bytes);
    std::string Id() const;

  private:
    uint64_t FA = 0xcbf29ce484222325ULL, FB = 0x84222325cbf29ce4ULL;
};

// Natural text order: runs of digits compare by value ("Stack 2" before
// "Stack 10", "a7" equals "a007"), other characters by UTF-16 code unit with
// only a-z folded to upper case. Negative, 0 or positive.
int NaturalCompare(std::string_view a, std::string_view b);

struct TPendingPort {
    TPortKey Port = 0;
    bool HasVlans = false; // the change sets the VLANs
    int32_t Untagged = 0;
    TVlanIds Tagged;
    bool HasName = false; // the change sets the port name
    std::string Name;
    bool operator==(const TPendingPort&) const = default;
};

struct TPendingVlan {
    int32_t Vid = 0;
    std::string Name;
    bool Delete = false; // false: create or rename
    bool operator==(const TPendingVlan&) const = default;
};

// A text that never changes once made, shared by every copy of it: a copy
// costs a reference count, not the characters. The large texts of a stack
// (configurations, status and device tables, backups) are of this kind, so
// that the copy of a site handed to the site writer does not copy megabytes
// on the window's thread, and a text the window replaces later is a new text,
// never a change under the writer. Copies may live on different threads; one
// object is used by one thread at a time. It stands in for a const
// std::string where the site's texts are read.
class TSharedText {
  public:
    TSharedText() = default;
    TSharedText(std::string text)
        : FText(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    TSharedText(const char* text) : TSharedText(std::string(text)) {}

    const std::string& Str() const { return FText ? *FText : Empty(); }
    operator const std::string&() const { return Str(); }
    operator std::string_view() const { return Str(); }
    bool empty() const { return FText == nullptr; }
    size_t size() const { return FText ? FText->size() : 0; }
    void clear() { FText.reset(); }

    friend bool operator==(const TSharedText& a, const TSharedText& b) {
        return a.FText == b.FText || a.Str() == b.Str();
    }
    friend bool operator==(const TSharedText& a, const std::string& b) { return a.Str() == b; }
    friend bool operator==(const TSharedText& a, const char* b) { return a.Str() == b; }

  private:
    static const std::string& Empty();
    std::shared_ptr<const std::string> FText; // null for the empty text
};

std::ostream& operator<<(std::ostream& out, const TSharedText& text);

struct TConfigBackup {
    TDateTime Time = 0;
    TSharedText Text; // a running configuration
    bool operator==(const TConfigBackup&) const = default;
};

struct TGroupMember {
    std::string StackId;
    TPortKey Port = 0;
    bool operator==(const TGroupMember&) const = default;
};

inline constexpr size_t MaxBackups = 10;

class TSiteStack {
  public:
    TSiteStack(); // fresh id, port 22, user "super"

    std::string Id;
    std::string Name;
    std::string Host;
    std::string User;
    std::string HostKey; // trusted fingerprint, empty when none yet
    std::string Notes;
    std::string HostKeyHost; // the host for which HostKey was confirmed
    int32_t SshPort = 22;
    TSharedText ConfigText;
    std::string ConfigSource;
    TDateTime ConfigTime = 0;
    TSharedText StatusText;
    TDateTime StatusTime = 0;
    TSharedText MacText;
    TSharedText ArpText;
    TSharedText LldpText;
    TDateTime DevicesTime = 0;
    std::vector<TPendingPort> PendingPorts; // in the order they were collected
    std::vector<TPendingVlan> PendingVlans;
    std::vector<TConfigBackup> Backups; // newest first

    // Puts a backup in front and keeps the ten newest.
    void AddBackup(TDateTime time, std::string text);
    // Name, else Host, else "(ohne Namen)".
    std::string DisplayName() const;
};

class TSiteGroup {
  public:
    TSiteGroup(); // fresh id, not configured

    std::string Id;
    std::string Name;
    std::string Notes;
    int32_t Untagged = 0; // 0: the group's VLANs are not configured
    TVlanIds Tagged;
    std::vector<TGroupMember> Members;

    bool Configured() const { return Untagged > 0; }
    // Index of the member, -1 when none.
    int IndexOf(std::string_view stackId, TPortKey port) const;
    // The member ports on that stack, ascending, duplicates kept.
    TPortKeys PortsOn(std::string_view stackId) const;
    // "untagged 10, tagged 20-22 30", or "VLANs nicht festgelegt".
    std::string VlanText() const;
};

class TSite {
  public:
    TSite(); // fresh id, no stacks, no groups
    TSite(const TSite&) = delete;
    TSite& operator=(const TSite&) = delete;

    std::string Id;
    std::string Name;
    std::string Notes;
    std::string FileName; // full path; never written into the file
    // Set by the load when the site or a stack id it gives differs from
    // what the file holds (the id missing, no string, empty, of blanks
    // alone, damaged, or a stack id repeated): the site carries other ids
    // than the file until it is saved. Never written, never copied.
    bool IdsRenewed = false;
    std::vector<std::unique_ptr<TSiteStack>> Stacks;
    std::vector<std::unique_ptr<TSiteGroup>> Groups; // destroyed before Stacks

    TSiteStack* AddStack(const std::string& name);
    // Look-ups give nullptr instead of failing; ids compare exactly.
    TSiteStack* StackById(std::string_view id) const;
    TSiteGroup* GroupById(std::string_view id) const;
    TSiteGroup* GroupOf(std::string_view stackId, TPortKey port) const;
    TSiteGroup* ConfiguredGroupOf(std::string_view stackId, TPortKey port) const;
    // Raises ESiteError for an empty or already used name.
    TSiteGroup* AddGroup(std::string_view name);
    // Trimmed, ASCII case ignored; skip may be nullptr.
    bool GroupNameUsed(std::string_view name, const TSiteGroup* skip) const;
    // Moves the port into group (nullptr: out of every group). Joining a
    // configured group drops the port's pending VLAN changes on that stack.
    void SetPortGroup(const std::string& stackId, TPortKey port, TSiteGroup* group);
    // Sets the group's VLANs (untagged 0: not configured). Configured, the
    // group drops the pending VLAN changes of all its members on every stack.
    void SetGroupVlans(TSiteGroup* group, int32_t untagged, const TVlanIds& tagged);
    void RemoveStackMembers(std::string_view stackId);
    // New random ids for the site, every stack and every group, as a copy
    // of a site needs them; members follow their stacks.
    void RenewIds();

    // Writes the site file through a ".tmp" beside it, then sets FileName.
    // Raises ESiteError when the old file cannot be replaced, EFileError
    // when writing fails.
    void SaveToFile(const std::string& fileName);
    // Raises EFileError when the file cannot be read, ESiteError when it is
    // no valid or no supported site file. Never hands out a partial site.
    // The site id is LoadedSiteId of the file. A stack id that does not
    // stay (SiteIdStays: missing, empty, of blanks alone, damaged) or that
    // an earlier stack repeats is replaced by DerivedId of the site id, the
    // value as written and its place among the stacks; group members naming
    // a blank or damaged value follow its first stack. So every load of the
    // same file gives the same ids, also where the file cannot take them.
    // IdsRenewed tells.
    static std::unique_ptr<TSite> LoadFromFile(const std::string& fileName);

  private:
    // The port's pending VLAN changes on that stack go; a pending rename stays.
    void DropPendingVlans(const std::string& stackId, TPortKey port);
};

// --------------------------------------------------------------- site file

using TJson = nlohmann::ordered_json;

inline constexpr const char* SiteFormat = "sylvenet-site";
inline constexpr const char* SiteExtension = ".snsite";

// Site ids. Settings remember a site by its id ([sites] last, stack_<id>),
// and stack ids derived by a load depend on it, so a file must give the same
// site id at every load and in the site list, also when it cannot be written
// back; and two files that differ in name or bytes never come to the same
// derived id.
//
// Whether an id written as a JSON string stays as written, the site's and
// likewise a stack's: any text but an empty one, one of blanks alone (white
// space of any kind, the no-break space among it, and characters of no
// width), or one with a control character (ids name settings keys and
// keychain accounts, which are single lines). Blanks at the edges of other
// characters, "=", brackets and letters outside ASCII stay.
bool SiteIdStays(std::string_view id);
// The one rule for the id a site file gives, the load's and the site list's:
// written is the root object's "id" member when that is a string (nullptr
// when it is missing or of another kind: null, a number, an object, an
// array). A written id that stays is the id; any other case gives
// DerivedId({"site", file name without its folder, all bytes of the file as
// read, a byte-order mark included}), a version 8 UUID. fileBytes are looked
// at only then. The name without the folder, because the list and the load
// see the same file by the same name while its folder may be spelt otherwise
// (a link, a share mounted elsewhere). A file that is saved takes the id and
// keeps it from then on; one that cannot be saved derives the same id again,
// as long as its name and bytes stay.
std::string LoadedSiteId(const std::string* written, std::string_view fileName, std::string_view fileBytes);
// The derivation of LoadedSiteId for a file of size bytes whose bytes are
// still to come, through Feed, for a reader that never holds them all.
TDerivedIdHash SiteIdHash(std::string_view fileName, uint64_t size);
// The id the site list gives a file whose damage its scan found (the load
// refuses such a file) before a site id that stays: derived from the name
// without the folder alone, not from the bytes, so that the list reads and
// hashes nothing beyond the damage.
std::string DamagedSiteId(std::string_view fileName);
// The value of the root object's first "id" member in the bytes of a site
// file (a byte-order mark at the start skipped), as the load's parser reads
// it, when the bytes show it as a string; nothing when the member is
// missing or of another kind, when the bytes end before it (a head of the
// file), or when they hold no JSON object. A member of the same name in a
// stack or group is never taken for it.
std::optional<std::string> WrittenSiteId(std::string_view fileBytes);

// What the load makes of a site file's root object, from the root's own
// "format", "name" and "id" members alone (the first of each, as the load
// takes it; a member of that name in a stack or group never counts), so
// that the site list shows and names every file as it opens.
struct TSiteHeadline {
    // The bytes showed all three members, or the end of the root object, or
    // that they hold no JSON object: what follows them changes nothing.
    bool Settled = false;
    bool IsSite = false; // "format" reads as "sylvenet-site": the load takes it for a site file
    std::string Name;    // the site name the load gives, "" when there is none
    std::optional<std::string> WrittenId; // as WrittenSiteId
};
// fileBytes: all of a site file or its head (a byte-order mark at the start
// skipped). The version is not asked: a file of a newer version is a site
// file, which the load refuses with the request to update.
TSiteHeadline SiteHeadline(std::string_view fileBytes);

// The whole site as a JSON object, members in file order.
TJson SiteToJson(const TSite& site);
// Fills an empty site (as the constructor makes it). Raises ESiteError for
// a file of another format or a newer version, ESiteNumberError for a broken
// integer member. Without a file, a site id that does not stay is derived
// from the document's SiteJsonText and no name.
void SiteFromJson(TSite& site, const TJson& object);
// The site file's text with "saved" set to that time: the same bytes as
// SiteJsonText of SiteToJson, built straight from the site.
std::string SiteFileText(const TSite& site, TDateTime saved);
// Compact, pure ASCII text: characters above 127 and control characters as
// \u escapes (UTF-16), invalid UTF-8 as U+FFFD. Recursive: meant for the
// shallow documents that SiteToJson builds.
std::string SiteJsonText(const TJson& value);
// How deep arrays and objects of a site file may nest, the root object
// counting as 1. A site this program writes nests a few levels; a deeper
// value is damage (or a planted file), and the document, its copies and its
// text are walked recursively, so such a file is refused as damaged and a
// scan of one stops there as at a syntax error.
inline constexpr int SiteJsonMaxDepth = 512;
// Strict JSON (no byte-order mark, nothing but white space after the value);
// when a member name repeats in one object, its first occurrence counts.
// False on a syntax error or on nesting deeper than SiteJsonMaxDepth, and out
// is left empty then.
bool ParseSiteJson(std::string_view text, TJson& out);

// "" for 0, else ISO 8601 with milliseconds and the local offset.
std::string DateToText(TDateTime time);
// 0 for an empty text and for a text that is no ISO 8601 time.
TDateTime TextToDate(std::string_view text);

// Member getters of the reader. A missing or null member gives the default.
// Text: strings as they are, numbers as written, true/false as words,
// objects and arrays as "". Integer: a number must be a whole number within
// 32 bits (else ESiteNumberError); other values go through their text, with
// the default when that is no integer. Bool: true only for the literal true.
std::string JsonStr(const TJson& obj, const char* key, const std::string& def = {});
int32_t JsonInt(const TJson& obj, const char* key, int32_t def);
bool JsonBool(const TJson& obj, const char* key);
const TJson* JsonObj(const TJson& obj, const char* key); // nullptr unless an object
const TJson* JsonArr(const TJson& obj, const char* key); // nullptr unless an array
TJson IntsToJson(const TVlanIds& values);
// The number elements in order (whole numbers within 32 bits, else
// ESiteNumberError); other elements skipped; nullptr gives none.
TVlanIds JsonToInts(const TJson* array);

// The system calls through which SaveToFile writes, flushes, closes and
// replaces; POSIX by default. Only tests swap one to simulate a full disk or
// a file that cannot be replaced, and put the old one back afterwards.
struct TSiteFileOps {
    std::function<ssize_t(int fd, const void* data, size_t size)> Write;
    std::function<int(int fd)> Fsync;
    std::function<int(int fd)> Close;
    std::function<int(const char* from, const char* to)> Rename;
};
TSiteFileOps& SiteFileOps();

// A copy of the site with all its stacks and groups, ids and file name; the
// large texts are shared with the site, not copied.
std::unique_ptr<TSite> CopySite(const TSite& site);
// The same copy made in target, whose small texts keep their memory where it
// is large enough.
void CopySiteInto(TSite& target, const TSite& site);

// Saves copies of sites on a thread of its own, strictly one after another,
// so that the thread that edits the site only hands over a copy. Two writes
// of one file never overlap, and a queued save that has not started yet is
// dropped when a newer copy of the same file comes: that one holds all of it.
// Queue and Flush are for one thread (the one that owns the sites).
class TSiteWriter {
  public:
    // failed runs on the writer's thread for every queued save that fails,
    // with the file name and the message (as SaveToFile raises it).
    using TFailed = std::function<void(const std::string& fileName, const std::string& message)>;
    explicit TSiteWriter(TFailed failed);
    // Ends only after every queued save.
    ~TSiteWriter();
    TSiteWriter(const TSiteWriter&) = delete;
    TSiteWriter& operator=(const TSiteWriter&) = delete;

    // Copies the site on the calling thread, into a copy the writer is done
    // with when there is one: memory the process has touched before is far
    // cheaper to fill than fresh memory.
    void Queue(const TSite& site, const std::string& fileName);
    // Returns once every save queued before has ended: after it, the files
    // on disk hold what was queued, and a save of the caller's own cannot
    // cross one of the writer's.
    void Flush();

  private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Reads at most maxBytes from the start of a regular file. Opens without
// blocking, so a FIFO or device of that name raises EFileError instead of
// stalling the program; so does any other read failure.
std::string ReadRegularFile(const std::string& fileName, size_t maxBytes = SIZE_MAX);

// --------------------------------------------------------------- site list

struct TSiteEntry {
    std::string Id;       // the id the load gives (LoadedSiteId), else DamagedSiteId; never empty
    std::string Name;     // the name the load gives, else the file name without extension
    std::string FileName; // full path
    bool operator==(const TSiteEntry&) const = default;
};

inline constexpr size_t SiteHeadBytes = 16384;

// The site files directly in folder, by NaturalCompare of their names: every
// file the load takes for a site file (SiteHeadline), named and with the id
// as the load gives them. Each file is read through one buffer that the
// listing reuses, its head first (SiteHeadBytes), and on only as far as the
// scan of its root object needs: until the root's "format", "name" and "id"
// show (one of them may follow stacks or groups that fill the head, or be
// missing, so that the root's end is read), and, where they show no site id
// that stays (SiteIdStays), to the file's end, from all of whose bytes the id
// is derived. A file whose damage the scan finds before that is read no
// further: the load refuses it, and the list gives it the DamagedSiteId. The
// scan passes the arrays and objects among the root's members with a quick
// look that finds their ends and checks only for bytes JSON allows nowhere
// there (a NUL, as the holes of a sparse file read, among them); where
// damage of another kind in them could change the entry, the file is read
// once more with every check.
// Bytes that start no well-formed UTF-8 sequence are read as U+FFFD (a
// sequence of the proper shape but a forbidden value is damage, as for the
// load's parser): such a file, which the load refuses, is still listed where
// its members show, so that opening it tells why it cannot be opened.
// A file that changes while it is read (its size or times differ after
// reading from before) is read again, up to three times, so that an entry
// shows the file as one reading saw it from start to end, never a mix of two
// versions; one that changes under every reading is left out this time, as
// one that cannot be read. A missing folder gives an empty list.
std::vector<TSiteEntry> ListSites(const std::string& folder);
// The calls through which ListSites reads a file. Only tests swap one, to
// change or cut a file while it is being read, or to count what is read, and
// put the old one back afterwards.
struct TSiteListOps {
    // After a file is opened, before its first byte is read; may be empty.
    std::function<void(const std::string& fileName)> Opened;
    // pread(2).
    std::function<ssize_t(int fd, void* data, size_t size, off_t offset)> Read;
};
TSiteListOps& SiteListOps();
// The first SiteHeadBytes bytes as text, a sequence cut at the end dropped.
std::string ReadFileHead(const std::string& fileName);
// Value of the first member key with a string value in raw JSON text, or "",
// wherever in the text it is. Not the site list's rule: that takes the root
// object's own members only.
std::string JsonStringField(std::string_view text, std::string_view key);
// Whether two paths name the same file: the same text, or, when both exist,
// one file on the disk (also through a link or another spelling of the
// folder). Letter case alone never makes two names the same: on this system
// "Zentrale.snsite" and "zentrale.snsite" are two files.
bool SameFile(const std::string& a, const std::string& b);
// A full path in folder ending in ".snsite" that no other file uses yet;
// keepFile (may be empty) is the site's own current file, which may be reused
// (SameFile decides).
std::string UniqueSiteFileName(const std::string& folder, const std::string& name,
                               const std::string& keepFile);

// ----------------------------------------------------------- desired state

// A tagged list as the planner and every comparison take it: without the
// untagged VLAN and invalid ids, ascending, each id once. A site file may hold
// a group's or a pending port's list in any order.
TVlanIds PlannerTagged(const TVlanIds& values, int32_t untagged);

// The planner's inputs for one stack from what the site stores: its pending
// changes, overridden by the VLANs of configured groups, and a create spec for
// every VLAN a group needs that the stack lacks. vlanNames may be nullptr.
// Both outputs are replaced.
void BuildStackPlan(const TSite& site, const TSiteStack& stack, const TSwitchState& state,
                    const std::map<int32_t, std::string>* vlanNames, std::vector<TDesiredPort>& desired,
                    std::vector<TVlanSpec>& specs);

} // namespace sylvenet
