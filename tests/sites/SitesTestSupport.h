// Helpers of the sites tests: a scratch folder per test, whole-file I/O, and
// a fixed time zone so that local-time texts are the same on every machine.
#pragma once

#include "sites/Sites.h"

#include <string>

namespace sylvenet::test {

// Switches the process to the given zone (and tzset) until destroyed.
class TZoneGuard {
  public:
    explicit TZoneGuard(const char* zone);
    ~TZoneGuard();
    TZoneGuard(const TZoneGuard&) = delete;
    TZoneGuard& operator=(const TZoneGuard&) = delete;

  private:
    std::string FOld;
    bool FHadOld = false;
};

// A fresh folder, removed with everything in it when the object goes.
class TTempDir {
  public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::string& Path() const { return FPath; }
    std::string operator/(const std::string& name) const { return FPath + "/" + name; }

  private:
    std::string FPath;
};

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);

// The file text with the value of "saved" blanked, for comparing two saves.
std::string WithoutSaved(const std::string& text);

// Puts the calls of Ops() back as they were when the guard was made.
template <class TOps, TOps& (*Ops)()> class TOpsGuard {
  public:
    TOpsGuard() : FSaved(Ops()) {}
    ~TOpsGuard() { Ops() = FSaved; }

  private:
    TOps FSaved;
};
using TFileOpsGuard = TOpsGuard<TSiteFileOps, SiteFileOps>;
using TListOpsGuard = TOpsGuard<TSiteListOps, SiteListOps>;

} // namespace sylvenet::test
