// Switch model and command-line engine: port keys, port and VLAN lists, the
// switch state parsed from a running configuration, port status, the change
// planner, the command-output check and text decoding. No Qt, no sessions.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sylvenet {

// ---------------------------------------------------------------- port keys

// unit * 1000000 + slot * 1000 + port for a front-panel port; LagBase + N for
// link-aggregation group N. Numerical order is display order everywhere.
using TPortKey = int64_t;
inline constexpr TPortKey LagBase = 1000000000000LL;

inline bool IsLag(TPortKey key) { return key >= LagBase; }
inline int32_t UnitOf(TPortKey key) { return IsLag(key) ? 0 : static_cast<int32_t>(key / 1000000); }
inline int64_t ModuleKey(TPortKey key) { return IsLag(key) ? -1 : key / 1000; }

// Invalid user input, configuration text or change request; the message is
// the German text shown to the user.
class EConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be read or written; the message names file and reason.
class EFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A set of port keys; every ordered use goes through Sorted.
class TKeySet {
public:
    void Include(TPortKey key) { FKeys.insert(key); }
    void IncludeAll(const TKeySet& other) { FKeys.insert(other.FKeys.begin(), other.FKeys.end()); }
    bool Has(TPortKey key) const { return FKeys.count(key) != 0; }
    void Exclude(TPortKey key) { FKeys.erase(key); }
    std::vector<TPortKey> Sorted() const { return {FKeys.begin(), FKeys.end()}; }
    size_t Count() const { return FKeys.size(); }
    bool Empty() const { return FKeys.empty(); }
    void Clear() { FKeys.clear(); }
    auto begin() const { return FKeys.begin(); }
    auto end() const { return FKeys.end(); }
    bool operator==(const TKeySet&) const = default;

private:
    std::set<TPortKey> FKeys;
};

using TVlanIds = std::vector<int32_t>;
using TPortKeys = std::vector<TPortKey>;
using TStringList = std::vector<std::string>;

TPortKey ParsePort(std::string_view text);
std::string PortToStr(TPortKey key);
TPortKeys ParsePortList(std::string_view text);
std::string PortsToText(const TPortKeys& keys);
std::string PortRangeCli(TPortKey first, TPortKey last);
TStringList PortsToCliChunks(const TPortKeys& keys, int runsPerText);
TVlanIds ParseVlanList(std::string_view text);
TVlanIds MergeVlanLists(const TVlanIds& a, const TVlanIds& b);
std::string VlanListText(const TVlanIds& ids);

// ------------------------------------------------------------- switch state

// One row of "show interfaces brief".
struct TPortStatus {
    std::string Link;
    std::string State;
    std::string Duplex;
    std::string Speed;
    std::string Trunk;

    bool IsUp() const;
    bool IsDisabled() const;
    bool IsError() const;
    std::string SpeedText() const;
    bool operator==(const TPortStatus&) const = default;
};

using TPortStatusMap = std::map<TPortKey, TPortStatus>;

struct TVlanInfo {
    std::string Name;
    TKeySet Tagged;
    TKeySet Untagged;
};

// The VLANs of one port, as UntaggedOf and TaggedOf answer for it.
struct TPortVlans {
    int32_t Untagged = 0;
    TVlanIds Tagged; // ascending
};

class TSwitchState {
public:
    int32_t DefaultVlan = 1;
    std::map<int32_t, TVlanInfo> Vlans;
    std::map<TPortKey, std::string> PortNames;
    TKeySet KnownPorts;
    TPortStatusMap PortStatus;
    std::map<int32_t, std::string> UnitModels;

    int32_t UntaggedOf(TPortKey port) const;
    TVlanIds TaggedOf(TPortKey port) const;
    std::string PortName(TPortKey port) const;
    std::string VlanName(int32_t vid) const;
    TPortKeys AllPorts() const;
    TVlanIds VlanIds() const;
    TPortKeys UntaggedMembers(int32_t vid) const;
    TPortKeys TaggedMembers(int32_t vid) const;
    // UntaggedOf and TaggedOf of every port that is a member of some VLAN, in
    // one pass over the memberships; a port missing here has the default VLAN
    // untagged and no tagged VLANs.
    std::map<TPortKey, TPortVlans> PortVlans() const;
};

// Raises EConfigError on bad input; the caller owns the result.
std::unique_ptr<TSwitchState> ParseRunningConfig(std::string_view text);
TPortKeys ParseMemberPorts(std::string_view memberText);

// "Unquoted": "a""b" -> a"b; a text that is not wrapped in quotes stays as it is.
std::string Unquote(std::string_view text);

TPortStatusMap ParsePortStatus(std::string_view text);
void ApplyPortStatus(TSwitchState& state, std::string_view text);
std::string FieldOrEmpty(const TStringList& fields, size_t index);

// ------------------------------------------------------------------ planner

struct TVlanSpec {
    int32_t Vid = 0;
    std::string Name;
    bool Delete = false;
    bool operator==(const TVlanSpec&) const = default;
};

struct TDesiredPort {
    TPortKey Port = 0;
    int32_t Untagged = 0; // below 1: keep the current one
    TVlanIds Tagged;      // used only with SetTagged
    bool SetTagged = false;
    std::string Name; // used only with SetName
    bool SetName = false;
    bool operator==(const TDesiredPort&) const = default;
};

struct TPortChange {
    TPortKey Port = 0;
    int32_t OldUntagged = 0;
    int32_t NewUntagged = 0;
    TVlanIds OldTagged;
    TVlanIds NewTagged;
    std::string OldName;
    std::string NewName;
    bool NameChanged = false;
    bool operator==(const TPortChange&) const = default;
};

// Empties commands and fills it only when errors holds no line afterwards;
// appends messages to errors. The state is only read.
std::vector<TPortChange> PlanChanges(const TSwitchState& state, const std::vector<TDesiredPort>& ports,
                                     const std::vector<TVlanSpec>& specs, TStringList& commands,
                                     TStringList& errors);

// Removes every double quote and wraps the rest in quotes when it holds a blank.
std::string CliQuote(std::string_view name);

// ------------------------------------------------ output check and decoding

bool IsValidUtf8(const unsigned char* bytes, size_t length);
inline bool IsValidUtf8(std::string_view s) {
    return IsValidUtf8(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}
int32_t Utf8CompleteLength(const unsigned char* bytes, size_t length);
// UTF-8 (after an optional byte-order mark) when well-formed, else all bytes as
// Windows-1252. The result is always valid UTF-8.
std::string BytesToText(const unsigned char* bytes, size_t length);
inline std::string BytesToText(std::string_view bytes) {
    return BytesToText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}
// Raises EFileError when the file cannot be read.
std::string ReadTextFile(const std::string& path);
// True when a line reports an error; each such line, trimmed, is appended to
// errors when given.
bool FindCliErrors(std::string_view output, TStringList* errors);

} // namespace sylvenet
