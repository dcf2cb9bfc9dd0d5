// The site file: the site's mapping to and from its JSON document and text,
// the ids a load gives, and the safe replacement of the file on disk.
#include "sites/SiteJson.h"

#include "engine/Text.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <type_traits>

namespace sylvenet {

// ------------------------------------------------------------ time texts

std::string DateToText(TDateTime time) {
    return time == 0 ? std::string() : IsoDateTimeText(time);
}

TDateTime TextToDate(std::string_view text) {
    if (text.empty()) return 0;
    return ParseIsoDateTime(text).value_or(0);
}

// --------------------------------------------------------- member getters

namespace {

// The name of the file without its folder.
std::string_view FileNameOnly(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

const TJson* Member(const TJson& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// Text of a present, non-null value.
std::string ValueText(const TJson& v) {
    switch (v.type()) {
    case TJson::value_t::string:
        return v.get<std::string>();
    case TJson::value_t::number_integer:
        return std::to_string(v.get<int64_t>());
    case TJson::value_t::number_unsigned:
        return std::to_string(v.get<uint64_t>());
    case TJson::value_t::number_float:
        return v.dump();
    case TJson::value_t::boolean:
        return v.get<bool>() ? "true" : "false";
    default:
        return {};
    }
}

// A JSON number as a 32-bit integer; a fraction, an exponent or a value
// beyond 32 bits fails the load rather than being cut or wrapped.
int32_t NumberToInt(const TJson& v, const char* key) {
    auto fail = [&]() {
        return ESiteNumberError(
            Format("Ungültige Ganzzahl im Feld \"%s\": %s", key, SiteJsonText(v).c_str()));
    };
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) throw fail();
        return static_cast<int32_t>(u);
    }
    if (v.is_number_integer()) {
        const int64_t i = v.get<int64_t>();
        if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max()) throw fail();
        return static_cast<int32_t>(i);
    }
    throw fail();
}

} // namespace

std::string JsonStr(const TJson& obj, const char* key, const std::string& def) {
    const TJson* v = Member(obj, key);
    if (!v || v->is_null()) return def;
    return ValueText(*v);
}

int32_t JsonInt(const TJson& obj, const char* key, int32_t def) {
    const TJson* v = Member(obj, key);
    if (!v || v->is_null()) return def;
    if (v->is_number()) return NumberToInt(*v, key);
    return TryStrToInt(ValueText(*v)).value_or(def);
}

bool JsonBool(const TJson& obj, const char* key) {
    const TJson* v = Member(obj, key);
    return v && v->is_boolean() && v->get<bool>();
}

const TJson* JsonObj(const TJson& obj, const char* key) {
    const TJson* v = Member(obj, key);
    return v && v->is_object() ? v : nullptr;
}

const TJson* JsonArr(const TJson& obj, const char* key) {
    const TJson* v = Member(obj, key);
    return v && v->is_array() ? v : nullptr;
}

TJson IntsToJson(const TVlanIds& values) {
    TJson a = TJson::array();
    for (int32_t v : values)
        a.push_back(v);
    return a;
}

TVlanIds JsonToInts(const TJson* array) {
    TVlanIds out;
    if (!array || !array->is_array()) return out;
    for (const TJson& e : *array)
        if (e.is_number()) out.push_back(NumberToInt(e, "tagged"));
    return out;
}

// ------------------------------------------------------------------ writer

namespace {

bool NeedsVersion2(const TSite& site) {
    if (!site.Groups.empty()) return true;
    for (const auto& s : site.Stacks)
        for (const TPendingPort& p : s->PendingPorts)
            if (!p.HasVlans) return true;
    return false;
}

TJson StackToJson(const TSiteStack& s) {
    TJson j = TJson::object();
    j["id"] = s.Id;
    j["name"] = s.Name;
    j["host"] = s.Host;
    j["sshport"] = s.SshPort;
    j["user"] = s.User;
    j["hostkey"] = s.HostKey;
    j["hostkeyhost"] = s.HostKeyHost;
    j["notes"] = s.Notes;
    TJson config = TJson::object();
    config["time"] = DateToText(s.ConfigTime);
    config["source"] = s.ConfigSource;
    config["text"] = s.ConfigText.Str();
    j["config"] = std::move(config);
    TJson status = TJson::object();
    status["time"] = DateToText(s.StatusTime);
    status["text"] = s.StatusText.Str();
    j["status"] = std::move(status);
    TJson devices = TJson::object();
    devices["time"] = DateToText(s.DevicesTime);
    devices["mac"] = s.MacText.Str();
    devices["arp"] = s.ArpText.Str();
    devices["lldp"] = s.LldpText.Str();
    j["devices"] = std::move(devices);

    TJson ports = TJson::array();
    for (const TPendingPort& p : s.PendingPorts) {
        TJson e = TJson::object();
        e["port"] = PortToStr(p.Port);
        if (p.HasVlans) {
            e["untagged"] = p.Untagged;
            e["tagged"] = IntsToJson(p.Tagged);
        } else {
            e["novlans"] = true;
        }
        if (p.HasName) e["name"] = p.Name;
        ports.push_back(std::move(e));
    }
    TJson vlans = TJson::array();
    for (const TPendingVlan& v : s.PendingVlans) {
        TJson e = TJson::object();
        e["vid"] = v.Vid;
        e["name"] = v.Name;
        e["delete"] = v.Delete;
        vlans.push_back(std::move(e));
    }
    TJson pending = TJson::object();
    pending["ports"] = std::move(ports);
    pending["vlans"] = std::move(vlans);
    j["pending"] = std::move(pending);

    TJson backups = TJson::array();
    for (const TConfigBackup& b : s.Backups) {
        TJson e = TJson::object();
        e["time"] = DateToText(b.Time);
        e["text"] = b.Text.Str();
        backups.push_back(std::move(e));
    }
    j["backups"] = std::move(backups);
    return j;
}

TJson GroupToJson(const TSiteGroup& g) {
    TJson j = TJson::object();
    j["id"] = g.Id;
    j["name"] = g.Name;
    j["notes"] = g.Notes;
    j["untagged"] = g.Untagged;
    j["tagged"] = IntsToJson(g.Tagged);
    TJson members = TJson::array();
    for (const TGroupMember& m : g.Members) {
        TJson e = TJson::object();
        e["stack"] = m.StackId;
        e["port"] = PortToStr(m.Port);
        members.push_back(std::move(e));
    }
    j["members"] = std::move(members);
    return j;
}

void StackText(TSiteTextWriter& w, const TSiteStack& s) {
    w.Open('{');
    w.Member("id", s.Id);
    w.Member("name", s.Name);
    w.Member("host", s.Host);
    w.Member("sshport", s.SshPort);
    w.Member("user", s.User);
    w.Member("hostkey", s.HostKey);
    w.Member("hostkeyhost", s.HostKeyHost);
    w.Member("notes", s.Notes);
    w.Key("config");
    w.Open('{');
    w.Member("time", DateToText(s.ConfigTime));
    w.Member("source", s.ConfigSource);
    w.Member("text", s.ConfigText.Str());
    w.Close('}');
    w.Key("status");
    w.Open('{');
    w.Member("time", DateToText(s.StatusTime));
    w.Member("text", s.StatusText.Str());
    w.Close('}');
    w.Key("devices");
    w.Open('{');
    w.Member("time", DateToText(s.DevicesTime));
    w.Member("mac", s.MacText.Str());
    w.Member("arp", s.ArpText.Str());
    w.Member("lldp", s.LldpText.Str());
    w.Close('}');

    w.Key("pending");
    w.Open('{');
    w.Key("ports");
    w.Open('[');
    for (const TPendingPort& p : s.PendingPorts) {
        w.Open('{');
        w.Member("port", PortToStr(p.Port));
        if (p.HasVlans) {
            w.Member("untagged", p.Untagged);
            w.Ints("tagged", p.Tagged);
        } else {
            w.Key("novlans");
            w.Bool(true);
        }
        if (p.HasName) w.Member("name", p.Name);
        w.Close('}');
    }
    w.Close(']');
    w.Key("vlans");
    w.Open('[');
    for (const TPendingVlan& v : s.PendingVlans) {
        w.Open('{');
        w.Member("vid", v.Vid);
        w.Member("name", v.Name);
        w.Key("delete");
        w.Bool(v.Delete);
        w.Close('}');
    }
    w.Close(']');
    w.Close('}');

    w.Key("backups");
    w.Open('[');
    for (const TConfigBackup& b : s.Backups) {
        w.Open('{');
        w.Member("time", DateToText(b.Time));
        w.Member("text", b.Text.Str());
        w.Close('}');
    }
    w.Close(']');
    w.Close('}');
}

void GroupText(TSiteTextWriter& w, const TSiteGroup& g) {
    w.Open('{');
    w.Member("id", g.Id);
    w.Member("name", g.Name);
    w.Member("notes", g.Notes);
    w.Member("untagged", g.Untagged);
    w.Ints("tagged", g.Tagged);
    w.Key("members");
    w.Open('[');
    for (const TGroupMember& m : g.Members) {
        w.Open('{');
        w.Member("stack", m.StackId);
        w.Member("port", PortToStr(m.Port));
        w.Close('}');
    }
    w.Close(']');
    w.Close('}');
}

// The texts of the site, plus room for escapes and the frame around them.
// Generous: pages of the reserve that are never written cost nothing, while
// growing a text of many megabytes copies it all and touches twice the
// memory.
size_t SiteTextHint(const TSite& site) {
    size_t n = 4096 + site.Notes.size() + site.Name.size();
    for (const auto& s : site.Stacks) {
        size_t texts = s->ConfigText.size() + s->StatusText.size() + s->MacText.size() + s->ArpText.size() +
                       s->LldpText.size() + s->Notes.size() + 1024 + s->PendingPorts.size() * 64 +
                       s->PendingVlans.size() * 64;
        for (const TConfigBackup& b : s->Backups)
            texts += b.Text.size() + 64;
        n += texts + texts / 2;
    }
    for (const auto& g : site.Groups)
        n += 256 + g->Notes.size() + g->Members.size() * 64;
    return n;
}

void WriteSiteText(TSiteTextWriter& w, const TSite& site, TDateTime saved) {
    w.Open('{');
    w.Member("id", site.Id);
    w.Member("name", site.Name);
    w.Member("format", SiteFormat);
    w.Member("version", NeedsVersion2(site) ? 2 : 1);
    w.Member("saved", DateToText(saved));
    w.Member("notes", site.Notes);
    w.Key("stacks");
    w.Open('[');
    for (const auto& s : site.Stacks)
        StackText(w, *s);
    w.Close(']');
    w.Key("groups");
    w.Open('[');
    for (const auto& g : site.Groups)
        GroupText(w, *g);
    w.Close(']');
    w.Close('}');
}

} // namespace

std::string SiteFileText(const TSite& site, TDateTime saved) {
    TSiteTextWriter w(SiteTextHint(site), nullptr);
    WriteSiteText(w, site, saved);
    return w.Take();
}

TJson SiteToJson(const TSite& site) {
    TJson j = TJson::object();
    j["id"] = site.Id;
    j["name"] = site.Name;
    j["format"] = SiteFormat;
    j["version"] = NeedsVersion2(site) ? 2 : 1;
    j["saved"] = DateToText(Now());
    j["notes"] = site.Notes;
    TJson stacks = TJson::array();
    for (const auto& s : site.Stacks)
        stacks.push_back(StackToJson(*s));
    j["stacks"] = std::move(stacks);
    TJson groups = TJson::array();
    for (const auto& g : site.Groups)
        groups.push_back(GroupToJson(*g));
    j["groups"] = std::move(groups);
    return j;
}

// ------------------------------------------------------------------ reader

namespace {

// A port text of the file; nothing when it does not parse.
bool TryParsePort(const std::string& text, TPortKey& port) {
    try {
        port = ParsePort(text);
        return true;
    } catch (const EConfigError&) {
        return false;
    }
}

// Members of a document that is either only read (const) or consumed by
// the reader, which then moves the large texts out instead of copying them.
template <class J> J* ObjOf(J& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_object() ? &*it : nullptr;
}
template <class J> J* ArrOf(J& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_array() ? &*it : nullptr;
}
template <class J> std::string Text(J& obj, const char* key) {
    if constexpr (!std::is_const_v<J>) {
        auto it = obj.find(key);
        if (it != obj.end() && it->is_string()) return std::move(it->template get_ref<std::string&>());
    }
    return JsonStr(obj, key);
}

// A stack whose damaged id was renewed, so that the group members naming it
// follow it to its new id.
using TRenewedIds = std::map<std::string, std::string>;

// The stack ids of one file as the load makes them fit.
struct TStackIds {
    std::set<std::string, std::less<>> Written; // every stack id as the file holds it
    std::map<std::string, int> Seen;            // the ids as written of the stacks read so far
    TRenewedIds Renewed;
};

template <class J> void ReadStack(TSite& site, TSiteStack& s, J& o, TStackIds& ids) {
    // Stored passwords are keyed by stack id, so a missing, empty, blank or
    // damaged id, or one that an earlier stack of the file already uses,
    // must not stay. Ids name settings keys and keychain accounts, which are
    // single lines: one holding a control character (only a hand-edited or
    // foreign file can have it) is a damaged value, not a name to keep.
    std::string written = JsonStr(o, "id");
    const int occurrence = ids.Seen[written]++;
    // Blanks alone count as missing (SiteIdStays), but the members that
    // name such a value follow its stack, as those of a damaged one do.
    const bool damaged = !written.empty() && !SiteIdStays(written);
    bool renew = written.empty() || damaged;
    for (const auto& other : site.Stacks)
        if (other.get() != &s && other->Id == written) renew = true;
    if (!renew) {
        s.Id = std::move(written);
    } else {
        // Derived from what the file holds, the site and the place among
        // its kind: settings and the keychain get written under the new id
        // before the file can be, and a load after a failed or missed save
        // must find them again. Never one the file already gives a stack.
        const auto taken = [&](const std::string& id) {
            if (ids.Written.count(id) != 0) return true;
            for (const auto& other : site.Stacks)
                if (other.get() != &s && other->Id == id) return true;
            return false;
        };
        const std::string place = std::to_string(occurrence);
        s.Id = DerivedId({"stack", site.Id, written, place});
        for (int round = 1; taken(s.Id); ++round)
            s.Id = DerivedId({"stack", site.Id, written, place, std::to_string(round)});
        if (damaged) ids.Renewed.emplace(written, s.Id); // the first stack of that id keeps its members
        site.IdsRenewed = true;
    }

    s.Name = JsonStr(o, "name");
    s.Host = JsonStr(o, "host");
    s.SshPort = JsonInt(o, "sshport", 22);
    s.User = JsonStr(o, "user", "super");
    s.HostKey = JsonStr(o, "hostkey");
    s.HostKeyHost = JsonStr(o, "hostkeyhost", s.Host);
    s.Notes = JsonStr(o, "notes");
    if (J* c = ObjOf(o, "config")) {
        s.ConfigTime = TextToDate(JsonStr(*c, "time"));
        s.ConfigSource = JsonStr(*c, "source");
        s.ConfigText = Text(*c, "text");
    }
    if (J* c = ObjOf(o, "status")) {
        s.StatusTime = TextToDate(JsonStr(*c, "time"));
        s.StatusText = Text(*c, "text");
    }
    if (J* c = ObjOf(o, "devices")) {
        s.DevicesTime = TextToDate(JsonStr(*c, "time"));
        s.MacText = Text(*c, "mac");
        s.ArpText = Text(*c, "arp");
        s.LldpText = Text(*c, "lldp");
    }
    if (const TJson* pending = JsonObj(o, "pending")) {
        if (const TJson* ports = JsonArr(*pending, "ports")) {
            for (const TJson& e : *ports) {
                if (!e.is_object()) continue;
                TPendingPort p;
                if (!TryParsePort(JsonStr(e, "port"), p.Port)) continue;
                p.Untagged = JsonInt(e, "untagged", 0);
                p.Tagged = JsonToInts(JsonArr(e, "tagged"));
                p.HasVlans = !JsonBool(e, "novlans");
                p.HasName = e.contains("name");
                p.Name = JsonStr(e, "name");
                s.PendingPorts.push_back(std::move(p));
            }
        }
        if (const TJson* vlans = JsonArr(*pending, "vlans")) {
            for (const TJson& e : *vlans) {
                if (!e.is_object()) continue;
                TPendingVlan v;
                v.Vid = JsonInt(e, "vid", 0);
                v.Name = JsonStr(e, "name");
                v.Delete = JsonBool(e, "delete");
                if (v.Vid < 1 || v.Vid > 4095) continue;
                s.PendingVlans.push_back(std::move(v));
            }
        }
    }
    if (J* backups = ArrOf(o, "backups")) {
        for (J& e : *backups) {
            if (!e.is_object()) continue;
            s.Backups.push_back(TConfigBackup{TextToDate(JsonStr(e, "time")), Text(e, "text")});
        }
    }
}

void ReadGroup(TSite& site, TSiteGroup& g, const TJson& o, const TRenewedIds& renewed) {
    g.Id = JsonStr(o, "id", g.Id);
    g.Name = JsonStr(o, "name");
    g.Notes = JsonStr(o, "notes");
    g.Untagged = JsonInt(o, "untagged", 0);
    if (g.Untagged < 0 || g.Untagged > 4095) g.Untagged = 0;
    g.Tagged = JsonToInts(JsonArr(o, "tagged"));
    if (const TJson* members = JsonArr(o, "members")) {
        for (const TJson& e : *members) {
            if (!e.is_object()) continue;
            TGroupMember m;
            m.StackId = JsonStr(e, "stack");
            if (auto it = renewed.find(m.StackId); it != renewed.end()) m.StackId = it->second;
            if (!TryParsePort(JsonStr(e, "port"), m.Port)) continue;
            // A port belongs to one group at most; GroupOf also sees this
            // group, so a repeated member is dropped as well.
            if (!site.StackById(m.StackId) || site.GroupOf(m.StackId, m.Port)) continue;
            g.Members.push_back(std::move(m));
        }
    }
}

// The rules by which the root object's own members name a site file and
// make it one. The load applies them to the whole document, the site list
// (SiteHeadline) to those members alone as a scan of the bytes found them:
// one rule, so the selector shows every file as it opens.

// The root's "id" member when it is a string, else nullptr.
const std::string* WrittenIdMember(const TJson& root) {
    const TJson* id = Member(root, "id");
    return id && id->is_string() ? &id->get_ref<const std::string&>() : nullptr;
}

// Whether the load takes the file for a site file; the version is not asked.
bool HasSiteFormat(const TJson& root) {
    return JsonStr(root, "format") == SiteFormat;
}

std::string SiteNameMember(const TJson& root) {
    return JsonStr(root, "name");
}

// siteId: LoadedSiteId of the file (or document) that object was read from.
template <class J> void ReadSite(TSite& site, J& object, std::string siteId) {
    if (!HasSiteFormat(object)) throw ESiteError("Die Datei ist keine Standort-Datei von TALVIRE.");
    if (JsonInt(object, "version", 0) >= 3)
        throw ESiteError(
            "Die Standort-Datei stammt von einer neueren Programmversion. Bitte das Programm aktualisieren.");
    // The stack ids derived below depend on the site id, so it comes first.
    const std::string* written = WrittenIdMember(object);
    if (!written || *written != siteId) site.IdsRenewed = true;
    site.Id = std::move(siteId);
    site.Name = SiteNameMember(object);
    site.Notes = JsonStr(object, "notes");
    TStackIds ids;
    if (J* stacks = ArrOf(object, "stacks")) {
        for (const J& e : *stacks)
            if (e.is_object()) ids.Written.insert(JsonStr(e, "id"));
        for (J& e : *stacks) {
            if (!e.is_object()) continue;
            site.Stacks.push_back(std::make_unique<TSiteStack>());
            ReadStack(site, *site.Stacks.back(), e, ids);
        }
    }
    if (const TJson* groups = JsonArr(object, "groups")) {
        for (const TJson& e : *groups) {
            if (!e.is_object()) continue;
            site.Groups.push_back(std::make_unique<TSiteGroup>());
            ReadGroup(site, *site.Groups.back(), e, ids.Renewed);
        }
    }
}

} // namespace

void SiteFromJson(TSite& site, const TJson& object) {
    // No file: the document's own text stands in for its bytes.
    std::string id = LoadedSiteId(WrittenIdMember(object), "", SiteJsonText(object));
    ReadSite(site, object, std::move(id));
}

TSiteHeadline SiteHeadline(std::string_view fileBytes) {
    return SiteHeadlineOf(ScanRootMembers(fileBytes, SiteHeadMembers));
}

TSiteHeadline SiteHeadlineOf(const TRootMembers& root) {
    TSiteHeadline h;
    h.Settled = root.Complete;
    h.IsSite = HasSiteFormat(root.Members);
    h.Name = SiteNameMember(root.Members);
    if (const std::string* id = WrittenIdMember(root.Members)) h.WrittenId = *id;
    return h;
}

namespace {

// A character that shows as nothing but room: Unicode's white space (the
// blank, the no-break space, the em space, the ideographic space and their
// kind) and the characters of no width.
bool IsBlankCodePoint(char32_t c) {
    switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x2060:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c <= 0x20 || (c >= 0x2000 && c <= 0x200D);
    }
}

bool BlanksOnly(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size())
        if (!IsBlankCodePoint(NextCodePoint(text, pos))) return false;
    return true;
}

} // namespace

bool SiteIdStays(std::string_view id) {
    // An id of blanks alone is no more an id than an empty one: a hand-made
    // file puts it where it has none, and two such files would share it and
    // with it the derived ids of their stacks, and so their keychain
    // accounts. Blanks around other characters are part of the id.
    return !id.empty() && !HasControlChar(id) && !BlanksOnly(id);
}

std::string LoadedSiteId(const std::string* written, std::string_view fileName, std::string_view fileBytes) {
    if (written && SiteIdStays(*written)) return *written;
    // Derived from what tells one site file from another: its name and all
    // its bytes. Not from the written value alone: two files with an empty
    // site id (or none) would come to one site id, their stacks with empty
    // ids to one stack id, and two stacks of two sites to one keychain
    // account. Not at random either: where the file cannot take the id (a
    // read-only share), every load must come to the same one, and it does,
    // since the bytes of such a file do not change.
    // The name without the folder: the site list and a load see the same
    // file under the same name, but the folder may be spelt otherwise (a
    // trailing slash, a link, a share mounted elsewhere on another machine).
    // Two files of one name with the same bytes in two folders are copies of
    // one site and get one id, as copies with a written id do. A file that
    // is renamed before it could take its id gets another one.
    TDerivedIdHash hash = SiteIdHash(fileName, fileBytes.size());
    hash.Feed(fileBytes);
    return hash.Id();
}

TDerivedIdHash SiteIdHash(std::string_view fileName, uint64_t size) {
    TDerivedIdHash hash;
    hash.Part("site");
    hash.Part(FileNameOnly(fileName));
    hash.Begin(size);
    return hash;
}

std::string DamagedSiteId(std::string_view fileName) {
    return DerivedId({"damaged site", FileNameOnly(fileName)});
}

// -------------------------------------------------------------------- disk

namespace {

EFileError ReadError(const std::string& path, const char* reason) {
    return EFileError(Format("Die Datei \"%s\" kann nicht gelesen werden: %s", path.c_str(), reason));
}

EFileError WriteError(const std::string& path, int err) {
    return EFileError(
        Format("Die Datei \"%s\" kann nicht geschrieben werden: %s", path.c_str(), std::strerror(err)));
}

// Writes a new file that nobody else can have planted: a stale file of that
// name (or a link) is removed first and the new one is created exclusively,
// without following links. The data is on disk when this returns; on any
// failure the partial file is removed and EFileError raised.
// produce hands the bytes to the function it gets, in pieces and in order.
void WriteNewFile(const std::string& path,
                  const std::function<void(const std::function<void(std::string_view)>&)>& produce) {
    TSiteFileOps& ops = SiteFileOps();
    ::unlink(path.c_str()); // a failure shows in the exclusive create below
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw WriteError(path, errno);
    try {
        produce([&](std::string_view data) {
            size_t done = 0;
            while (done < data.size()) {
                const ssize_t n = ops.Write(fd, data.data() + done, data.size() - done);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    throw WriteError(path, errno);
                }
                if (n == 0) throw WriteError(path, ENOSPC); // no progress: the medium takes no more
                done += static_cast<size_t>(n);
            }
        });
        if (ops.Fsync(fd) != 0) throw WriteError(path, errno);
        const int closed = ops.Close(fd);
        fd = -1;
        if (closed != 0) throw WriteError(path, errno);
    } catch (...) {
        if (fd >= 0) ops.Close(fd);
        ::unlink(path.c_str());
        throw;
    }
}

// Makes the rename itself durable. Some network file systems refuse to sync
// a folder; the data is already on disk then, so that is not an error.
void SyncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

TSiteFileOps& SiteFileOps() {
    static TSiteFileOps ops{
        [](int fd, const void* data, size_t size) { return ::write(fd, data, size); },
        [](int fd) { return ::fsync(fd); },
        [](int fd) { return ::close(fd); },
        [](const char* from, const char* to) { return ::rename(from, to); },
    };
    return ops;
}

std::string ReadRegularFile(const std::string& fileName, size_t maxBytes) {
    int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw ReadError(fileName, std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw ReadError(fileName, std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw ReadError(fileName, "keine gewöhnliche Datei");
    }
    // One byte more than the size, so that the end shows without growing.
    const size_t size = static_cast<size_t>(st.st_size);
    std::string data(size < maxBytes ? std::min(maxBytes, size + 1) : maxBytes, '\0');
    size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            if (got >= maxBytes) break;
            data.resize(std::min(maxBytes, got + std::max<size_t>(got / 2, 65536)));
        }
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            throw ReadError(fileName, std::strerror(err));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    data.resize(got);
    return data;
}

void TSite::SaveToFile(const std::string& fileName) {
    const TDateTime saved = Now();
    std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);

    const std::string tmp = fileName + ".tmp";
    WriteNewFile(tmp, [&](const std::function<void(std::string_view)>& put) {
        TSiteTextWriter w(0, put);
        WriteSiteText(w, *this, saved);
        w.Finish();
    });
    // rename() swaps the file in one step: at every moment either the old or
    // the new site is complete under the name. On failure both stay.
    if (SiteFileOps().Rename(tmp.c_str(), fileName.c_str()) != 0)
        throw ESiteError(
            Format("Die Standort-Datei \"%s\" kann nicht ersetzt werden (geöffnet?).", fileName.c_str()));
    SyncFolder(folder.string());
    FileName = fileName;
}

std::unique_ptr<TSite> TSite::LoadFromFile(const std::string& fileName) {
    std::string bytes = ReadRegularFile(fileName);
    std::string_view text = bytes;
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const auto invalid = [&]() {
        return ESiteError(
            Format("\"%s\" ist keine gültige Standort-Datei.", std::string(FileNameOnly(fileName)).c_str()));
    };
    TJson root;
    if (!ParseSiteJson(text, root) || !root.is_object()) throw invalid();
    // From the bytes the site list hashes too, the byte-order mark included.
    std::string siteId = LoadedSiteId(WrittenIdMember(root), fileName, bytes);
    std::string().swap(bytes);

    auto site = std::make_unique<TSite>();
    try {
        ReadSite(*site, root, std::move(siteId)); // consumes the document
    } catch (const ESiteNumberError&) {
        throw invalid();
    }
    site->FileName = fileName;
    return site;
}

} // namespace sylvenet
