// Site model: stacks, groups, pending changes and backups, and the rules the
// model keeps on its own (ten backups, one group per port, ids).
#include "sites/Sites.h"

#include "engine/Text.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <ostream>

namespace sylvenet {

std::string NewId() {
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return std::string(text, 36);
}

namespace {

// MurmurHash3's last step: every input bit reaches every output bit, which
// the multiplications of FNV alone leave undone for the high bits.
uint64_t Mix64(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb93fe53a6c63ULL;
    h ^= h >> 33;
    return h;
}

} // namespace

// A fixed hash of our own: std::hash may change with the library, and a
// derived id must stay what earlier runs wrote into settings and the
// keychain. Two FNV-1a lanes with different starts and byte forms give the
// 128 bits; each part goes in behind its length, so that "ab","c" and
// "a","bc" differ.
void TDerivedIdHash::Begin(uint64_t size) {
    uint64_t n = size;
    char length[8];
    for (char& c : length) {
        c = static_cast<char>(static_cast<unsigned char>(n));
        n >>= 8;
    }
    Feed(std::string_view(length, 8));
}

void TDerivedIdHash::Feed(std::string_view bytes) {
    constexpr uint64_t prime = 0x100000001b3ULL;
    uint64_t a = FA, b = FB;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        a = (a ^ byte) * prime;
        b = (b ^ static_cast<unsigned char>(byte ^ 0xA5)) * prime;
        b = (b << 23) | (b >> 41);
    }
    FA = a;
    FB = b;
}

std::string TDerivedIdHash::Id() const {
    const uint64_t hi = Mix64(FA ^ Mix64(FB)), lo = Mix64(FB ^ hi);
    uuid_t id;
    for (int i = 0; i < 8; ++i) {
        id[i] = static_cast<unsigned char>(hi >> (56 - 8 * i));
        id[8 + i] = static_cast<unsigned char>(lo >> (56 - 8 * i));
    }
    // Marked as a UUID of version 8 (made by the program's own rule), so
    // that it never passes for a random one.
    id[6] = static_cast<unsigned char>((id[6] & 0x0F) | 0x80);
    id[8] = static_cast<unsigned char>((id[8] & 0x3F) | 0x80);
    char text[37];
    uuid_unparse_lower(id, text);
    return std::string(text, 36);
}

std::string DerivedId(std::initializer_list<std::string_view> parts) {
    TDerivedIdHash hash;
    for (std::string_view part : parts)
        hash.Part(part);
    return hash.Id();
}

namespace {

// Sites sort the same way on every machine, including names outside the
// basic plane, so the comparison works on UTF-16 code units.
std::u16string ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t pos = 0;
    while (pos < s.size()) {
        char32_t cp = NextCodePoint(s, pos);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
char16_t UpperUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

// Value of the digit run at i (its first 18 digits; more would overflow);
// moves i past the whole run.
int64_t DigitRunValue(const std::u16string& s, size_t& i) {
    int64_t v = 0;
    int digits = 0;
    while (i < s.size() && IsDigit(s[i])) {
        if (digits < 18) v = v * 10 + (s[i] - u'0');
        ++digits;
        ++i;
    }
    return v;
}

} // namespace

int NaturalCompare(std::string_view a, std::string_view b) {
    const std::u16string A = ToUtf16(a), B = ToUtf16(b);
    size_t i = 0, j = 0;
    while (i < A.size() && j < B.size()) {
        if (IsDigit(A[i]) && IsDigit(B[j])) {
            const int64_t va = DigitRunValue(A, i);
            const int64_t vb = DigitRunValue(B, j);
            if (va != vb) return va < vb ? -1 : 1;
            continue;
        }
        const int ca = UpperUnit(A[i]), cb = UpperUnit(B[j]);
        if (ca != cb) return ca - cb;
        ++i;
        ++j;
    }
    const size_t restA = A.size() - i, restB = B.size() - j;
    return restA < restB ? -1 : restA > restB ? 1 : 0;
}

// ------------------------------------------------------------ shared text

const std::string& TSharedText::Empty() {
    static const std::string empty;
    return empty;
}

std::ostream& operator<<(std::ostream& out, const TSharedText& text) {
    return out << text.Str();
}

// ------------------------------------------------------------------ stack

TSiteStack::TSiteStack() : Id(NewId()), User("super") {}

void TSiteStack::AddBackup(TDateTime time, std::string text) {
    Backups.insert(Backups.begin(), TConfigBackup{time, std::move(text)});
    if (Backups.size() > MaxBackups) Backups.resize(MaxBackups);
}

std::string TSiteStack::DisplayName() const {
    if (!Name.empty()) return Name;
    if (!Host.empty()) return Host;
    return "(ohne Namen)";
}

// ------------------------------------------------------------------ group

TSiteGroup::TSiteGroup() : Id(NewId()) {}

int TSiteGroup::IndexOf(std::string_view stackId, TPortKey port) const {
    for (size_t i = 0; i < Members.size(); ++i)
        if (Members[i].Port == port && Members[i].StackId == stackId) return static_cast<int>(i);
    return -1;
}

TPortKeys TSiteGroup::PortsOn(std::string_view stackId) const {
    TPortKeys ports;
    for (const TGroupMember& m : Members)
        if (m.StackId == stackId) ports.push_back(m.Port);
    std::sort(ports.begin(), ports.end());
    return ports;
}

std::string TSiteGroup::VlanText() const {
    if (!Configured()) return "VLANs nicht festgelegt";
    std::string s = Format("untagged %d", Untagged);
    // A site file may hold the list in any order and with repeats.
    const TVlanIds tagged = PlannerTagged(Tagged, 0);
    if (!tagged.empty()) s += ", tagged " + VlanListText(tagged);
    return s;
}

// ------------------------------------------------------------------- site

TSite::TSite() : Id(NewId()) {}

TSiteStack* TSite::AddStack(const std::string& name) {
    auto stack = std::make_unique<TSiteStack>();
    stack->Name = name;
    Stacks.push_back(std::move(stack));
    return Stacks.back().get();
}

TSiteStack* TSite::StackById(std::string_view id) const {
    for (const auto& s : Stacks)
        if (s->Id == id) return s.get();
    return nullptr;
}

TSiteGroup* TSite::GroupById(std::string_view id) const {
    for (const auto& g : Groups)
        if (g->Id == id) return g.get();
    return nullptr;
}

TSiteGroup* TSite::GroupOf(std::string_view stackId, TPortKey port) const {
    for (const auto& g : Groups)
        if (g->IndexOf(stackId, port) != -1) return g.get();
    return nullptr;
}

TSiteGroup* TSite::ConfiguredGroupOf(std::string_view stackId, TPortKey port) const {
    TSiteGroup* g = GroupOf(stackId, port);
    return g && g->Configured() ? g : nullptr;
}

bool TSite::GroupNameUsed(std::string_view name, const TSiteGroup* skip) const {
    const std::string wanted = Trim(name);
    for (const auto& g : Groups)
        if (g.get() != skip && SameText(Trim(g->Name), wanted)) return true;
    return false;
}

TSiteGroup* TSite::AddGroup(std::string_view name) {
    const std::string trimmed = Trim(name);
    if (trimmed.empty()) throw ESiteError("Bitte einen Namen für die Gruppe eingeben.");
    if (GroupNameUsed(name, nullptr))
        throw ESiteError(Format("Eine Gruppe \"%s\" gibt es an diesem Standort bereits.", trimmed.c_str()));
    auto group = std::make_unique<TSiteGroup>();
    group->Name = trimmed;
    Groups.push_back(std::move(group));
    return Groups.back().get();
}

// A configured group decides the port's VLANs from now on; a pending rename
// survives.
void TSite::DropPendingVlans(const std::string& stackId, TPortKey port) {
    TSiteStack* stack = StackById(stackId);
    if (!stack) return;
    auto& pending = stack->PendingPorts;
    for (size_t k = pending.size(); k-- > 0;) {
        if (pending[k].Port != port) continue;
        if (pending[k].HasName)
            pending[k].HasVlans = false;
        else
            pending.erase(pending.begin() + static_cast<ptrdiff_t>(k));
    }
}

void TSite::SetPortGroup(const std::string& stackId, TPortKey port, TSiteGroup* group) {
    for (const auto& g : Groups) {
        if (g.get() == group) continue;
        const int i = g->IndexOf(stackId, port);
        if (i != -1) g->Members.erase(g->Members.begin() + i);
    }
    if (!group || group->IndexOf(stackId, port) != -1) return;
    group->Members.push_back(TGroupMember{stackId, port});
    if (group->Configured()) DropPendingVlans(stackId, port);
}

void TSite::SetGroupVlans(TSiteGroup* group, int32_t untagged, const TVlanIds& tagged) {
    if (!group) return;
    group->Untagged = untagged;
    group->Tagged = tagged;
    // The same rule as for a port that joins: a wish that the group would
    // only hide must not come back when the group is unconfigured.
    if (group->Configured())
        for (const TGroupMember& m : group->Members)
            DropPendingVlans(m.StackId, m.Port);
}

void TSite::RemoveStackMembers(std::string_view stackId) {
    for (const auto& g : Groups)
        std::erase_if(g->Members, [&](const TGroupMember& m) { return m.StackId == stackId; });
}

void TSite::RenewIds() {
    Id = NewId();
    std::map<std::string, std::string> renamed;
    for (const auto& s : Stacks) {
        std::string fresh = NewId();
        renamed[s->Id] = fresh;
        s->Id = std::move(fresh);
    }
    for (const auto& g : Groups) {
        g->Id = NewId();
        for (TGroupMember& m : g->Members) {
            auto it = renamed.find(m.StackId);
            if (it != renamed.end()) m.StackId = it->second;
        }
    }
}

} // namespace sylvenet
