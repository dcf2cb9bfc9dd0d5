/*
 * Creates a throwaway folder, starts a private D-Bus session daemon from a generated config, and
 * spawns copies of the running test program with a scrubbed environment, then reaps them against
 * one deadline. TTempDir owns the tree that TPrivateBus and StartChild write into. The bus must
 * exist before StartChild is given its address. WaitChildren must follow StartChild so that each
 * child's Pid, Status and Killed are final; a child whose spawn failed carries Pid -1 and is
 * skipped.
 */
#include "ChildSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace sylvenet::testing {

namespace fs = std::filesystem;

TTempDir::TTempDir() {
  // mkdtemp rewrites the XXXXXX in place through pattern.data(), so pattern afterwards holds the
  // created folder's path.
  std::string pattern = (fs::temp_directory_path() / "sylvenet-secrets.XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

TTempDir::~TTempDir() {
  std::error_code ignored;
  // Uses the error_code overload so the destructor never throws; a folder that cannot be removed
  // is left behind without notice.
  fs::remove_all(FPath, ignored);
}

// Reads the whole file as bytes; a missing file yields an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Directories are left out, so an empty folder tree gives an empty vector; the order is the
// iterator's and is unspecified.
std::vector<std::string> FilesBelow(const fs::path& dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (!entry.is_directory())
      files.push_back(fs::relative(entry.path(), dir).string());
  return files;
}

TPrivateBus::TPrivateBus(const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path config = dir / "bus.conf";
  // The daemon listens on a socket inside dir, authenticates with EXTERNAL, and its policy lets
  // any client own any name, send anywhere and eavesdrop.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n"
                           "  <type>session</type>\n"
                           "  <listen>unix:dir="
                        << dir.string()
                        << "</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n";
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With --print-address=1 the daemon writes its address to fd 1, which is the pipe; its stderr
  // goes to bus.log for the error message below.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, (dir / "bus.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string configArg = "--config-file=" + config.string();
  char* argv[] = {const_cast<char*>("dbus-daemon"), configArg.data(), const_cast<char*>("--nofork"),
                  const_cast<char*>("--print-address=1"), nullptr};
  int rc = posix_spawnp(&FPid, "dbus-daemon", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write end lets read see EOF if the daemon exits; O_CLOEXEC keeps both
  // pipe ends out of the daemon apart from the dup'd fd 1.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("dbus-daemon not started");
  }
  // The daemon prints its address once it listens.
  char c;
  pollfd fd{out[0], POLLIN, 0};
  // Collects one byte at a time up to the first newline, EOF or a 10-second silence.
  while (poll(&fd, 1, 10000) > 0 && read(out[0], &c, 1) == 1 && c != '\n')
    FAddress += c;
  close(out[0]);
  // An empty address means the daemon exited or stayed silent; it is killed and reaped so no
  // zombie remains.
  if (FAddress.empty()) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    throw std::runtime_error("dbus-daemon gave no address: " + ReadFile(dir / "bus.log"));
  }
}

TPrivateBus::~TPrivateBus() {
  kill(FPid, SIGTERM);
  waitpid(FPid, nullptr, 0);
}

void StartChild(TChild& child, const std::optional<std::string>& busAddress, const std::string& argument) {
  const fs::path home = child.Dir / "home";
  const fs::path runtime = child.Dir / "run";
  fs::create_directories(home);
  fs::create_directories(runtime);
  // Mode becomes exactly 0700.
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);

  // Each variable here could lead the child to the caller's own bus, display, keyring or file
  // store; they are removed, and those needed are set afresh below.
  static const char* const dropped[] = {
      "DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE", "DISPLAY",
      "WAYLAND_DISPLAY",          "XDG_RUNTIME_DIR",      "HOME",                  "XDG_DATA_HOME",
      "XDG_CONFIG_HOME",          "SECRET_BACKEND",       "SECRET_FILE_TEST_PATH", "SECRET_FILE_TEST_PASSWORD",
      "SYLVENET_TEST_KEYRING",    "GNOME_KEYRING_CONTROL"};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // An entry without '=' is compared as a whole.
    std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const char* d : dropped)
      drop = drop || name == d;
    if (!drop)
      env.push_back(entry);
  }
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_DATA_HOME=" + (home / "data").string());
  env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  // Would a password land in libsecret's own file store, it lands here.
  env.push_back("SECRET_BACKEND=file");
  env.push_back("SECRET_FILE_TEST_PATH=" + (home / "file-store.keyring").string());
  env.push_back("SECRET_FILE_TEST_PASSWORD=wegwerf");
  if (busAddress)
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + *busAddress);
  // envp points into env's strings, so env must stay unchanged until posix_spawn returns.
  std::vector<char*> envp;
  for (auto& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::string arg = argument;
  char* argv[] = {exe.data(), arg.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (child.Dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (child.Dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Pid -1 marks a failed start; WaitChildren skips it and the test asserts on it.
  if (posix_spawn(&child.Pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0)
    child.Pid = -1;
  posix_spawn_file_actions_destroy(&actions);
}

void WaitChildren(std::vector<TChild>& children, std::chrono::seconds limit) {
  // One deadline covers all children, so limit bounds the whole wait, not each child.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (auto& child : children) {
    if (child.Pid < 0)
      continue;
    for (;;) {
      if (waitpid(child.Pid, &child.Status, WNOHANG) == child.Pid)
        break;
      if (std::chrono::steady_clock::now() > deadline) {
        // The blocking waitpid after SIGKILL fills Status and leaves no zombie.
        kill(child.Pid, SIGKILL);
        waitpid(child.Pid, &child.Status, 0);
        child.Killed = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

} // namespace sylvenet::testing
