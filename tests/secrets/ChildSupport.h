// For the keychain tests that run copies of the test program, each with a
// session bus of its own (GDBus keeps the first bus connection of a process,
// so one process can meet only one bus): a throwaway folder, a private bus
// daemon, and starting and reaping the copies.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sylvenet::testing {

// A folder of its own under the system's temporary folder, removed with all
// it holds at the end.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

std::string ReadFile(const std::filesystem::path& path);
// Files below a folder, as paths relative to it.
std::vector<std::string> FilesBelow(const std::filesystem::path& dir);

// A session bus of its own without any activatable service; its socket and
// log lie in dir. The daemon is ended with the object.
class TPrivateBus {
 public:
  explicit TPrivateBus(const std::filesystem::path& dir);
  ~TPrivateBus();
  TPrivateBus(const TPrivateBus&) = delete;
  TPrivateBus& operator=(const TPrivateBus&) = delete;
  const std::string& Address() const { return FAddress; }

 private:
  pid_t FPid = -1;
  std::string FAddress;
};

struct TChild {
  std::string Name;
  std::filesystem::path Dir; // its home and runtime folders, stdout in "out", stderr in "err"
  pid_t Pid = -1;
  int Status = -1;
  bool Killed = false;
};

// Starts this program with the single argument in child.Dir, with the session
// bus at busAddress (none: no address at all). Its home, data and runtime
// folders are fresh folders there, and libsecret is told to use its file
// store, so that a password that ended up in a file would be found below
// child.Dir / "home".
void StartChild(TChild& child, const std::optional<std::string>& busAddress, const std::string& argument);
// Waits for every child, killing those still running after the limit.
void WaitChildren(std::vector<TChild>& children, std::chrono::seconds limit);

} // namespace sylvenet::testing
