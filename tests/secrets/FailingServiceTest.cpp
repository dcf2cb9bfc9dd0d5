// A Secret Service that lets the keychain connect and open a session but fails
// every search. A failed search is no answer, not "nothing stored": read gives
// nothing, save and delete-all give false, and nothing is written (a save that
// took the failure for "no item" would add a second item beside the real
// one). The window's keychain store takes nothing it met there as known. The
// keychain runs in a copy of this program on the service's own bus.
#include "ChildSupport.h"
#include "FailingSearchChild.h"
#include "session/Secrets.h"
#ifdef SYLVENET_TEST_KEYCHAIN_STORE
#include "app/KeychainStore.h"
#endif

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace sylvenet::testing {

namespace {

namespace fs = std::filesystem;

// The service answers at once, so the child is done in well under a second;
// one still running after this hangs.
constexpr auto ChildLimit = std::chrono::seconds(60);
constexpr const char* MarkerPrefix = "/de/sylvenet/step/";

std::string Shown(const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "none"; }
std::string Shown(bool value) { return value ? "true" : "false"; }

struct TStep {
  const char* Name;
  std::string (*Run)();
  const char* Expected;
};

// Every step meets the refused search; each one's calls are told apart in the
// service's log by the marker the child sends before it.
const std::vector<TStep>& Steps() {
  static const std::vector<TStep> steps = {
      {"read", [] { return Shown(KeychainRead("pw_x")); }, "none"},
      {"load", [] { return Shown(std::optional(KeychainLoad("pw_x"))); }, "\"\""},
      {"save", [] { return Shown(KeychainSave("pw_x", "geheim")); }, "false"},
      {"save empty", [] { return Shown(KeychainSave("pw_x", "")); }, "false"},
      {"delete all", [] { return Shown(KeychainDeleteAll()); }, "false"},
#ifdef SYLVENET_TEST_KEYCHAIN_STORE
      // What the store could not learn stays unknown and the refused write
      // outstanding, so a retry reaches the keychain again instead of being
      // skipped.
      {"store load", [] { return Shown(TKeychainStore().Load("pw_x")); }, "none"},
      {"store empties after a load",
       [] {
         TKeychainStore store;
         store.Load("pw_x");
         store.Save("pw_x", "");
         store.Save("pw_x", "", TKeychainRetry::Refused);
         return "writes=" + std::to_string(store.Writes()) + " undeleted=" +
                std::to_string(store.Undeleted().size());
       },
       "writes=2 undeleted=1"},
      {"store saves twice",
       [] {
         TKeychainStore store;
         store.Save("pw_x", "geheim");
         store.Save("pw_x", "geheim", TKeychainRetry::Refused);
         return "writes=" + std::to_string(store.Writes()) + " unstored=" +
                std::to_string(store.Unstored().size());
       },
       "writes=2 unstored=1"},
      {"store deletes all twice",
       [] {
         TKeychainStore store;
         store.DeleteAll();
         store.DeleteAll(TKeychainRetry::Refused);
         return "writes=" + std::to_string(store.Writes()) + " refused=" + Shown(store.DeleteAllRefused());
       },
       "writes=2 refused=true"},
#endif
  };
  return steps;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The refusing Secret Service in a process of its own; its call log is written
// to log. Ended (SIGTERM, SIGKILL when it lingers) with the object.
class TRefusingService {
 public:
  TRefusingService(const std::string& busAddress, const fs::path& log, const fs::path& errors) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = SYLVENET_REFUSING_SECRET_SERVICE;
    std::string address = busAddress;
    std::string logPath = log.string();
    char* argv[] = {program.data(), address.data(), logPath.data(), nullptr};
    int rc = posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      throw std::runtime_error("refusing service not started: " + program);
    }
    // It says "ready" once it owns the name.
    std::string said;
    char c;
    pollfd fd{out[0], POLLIN, 0};
    while (poll(&fd, 1, 10000) > 0 && read(out[0], &c, 1) == 1 && c != '\n')
      said += c;
    close(out[0]);
    if (said != "ready") {
      Stop();
      throw std::runtime_error("refusing service not ready: " + ReadFile(errors));
    }
  }
  ~TRefusingService() { Stop(); }
  TRefusingService(const TRefusingService&) = delete;
  TRefusingService& operator=(const TRefusingService&) = delete;

 private:
  void Stop() {
    if (FPid < 0)
      return;
    kill(FPid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(FPid, nullptr, WNOHANG) != FPid) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FPid = -1;
  }

  pid_t FPid = -1;
};

} // namespace

int RunFailingSearchChild() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no bus: %s\n", error->message);
    g_clear_error(&error);
    return 4;
  }
  for (size_t i = 0; i < Steps().size(); ++i) {
    // The keychain shares this connection, so the service gets the marker
    // before the step's own calls and after those of the step before.
    const std::string marker = MarkerPrefix + std::to_string(i);
    GVariant* pong = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", marker.c_str(),
                                                 "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!pong) {
      std::fprintf(stderr, "marker not sent: %s\n", error->message);
      g_clear_error(&error);
      g_object_unref(bus);
      return 4;
    }
    g_variant_unref(pong);
    std::printf("%s=%s\n", Steps()[i].Name, Steps()[i].Run().c_str());
    std::fflush(stdout);
  }
  g_object_unref(bus);
  return 0;
}

namespace {

TEST(FailingSearch, KeychainTakesItAsNoAnswerAndWritesNothing) {
  TTempDir tmp;
  TPrivateBus bus(tmp.Path() / "bus");
  const fs::path log = tmp.Path() / "calls.log";
  TRefusingService service(bus.Address(), log, tmp.Path() / "service.err");

  std::vector<TChild> children(1);
  children[0].Name = "keychain on the refusing service";
  children[0].Dir = tmp.Path() / "child";
  fs::create_directories(children[0].Dir);
  StartChild(children[0], bus.Address(), FailingSearchChildArgument);
  WaitChildren(children, ChildLimit);
  const TChild& child = children[0];
  ASSERT_GE(child.Pid, 0) << "not started";

  const std::string out = ReadFile(child.Dir / "out");
  const std::string err = ReadFile(child.Dir / "err");
  const std::vector<std::string> calls = Lines(ReadFile(log));
  // Once, however many checks fail.
  struct TShowCallsOnFailure {
    const std::vector<std::string>& Calls;
    ~TShowCallsOnFailure() {
      if (!::testing::Test::HasFailure())
        return;
      std::printf("calls the service got:\n");
      for (const auto& call : Calls)
        std::printf("  %s\n", call.c_str());
    }
  } showCalls{calls};
  ASSERT_FALSE(child.Killed) << "still running after the limit; output: " << out;
  ASSERT_TRUE(WIFEXITED(child.Status) && WEXITSTATUS(child.Status) == 0)
      << "status " << child.Status << "; output: " << out << err;
  EXPECT_EQ(err, "") << "something was logged";
  EXPECT_EQ(FilesBelow(child.Dir / "home"), std::vector<std::string>{}) << "a file was written";

  // The service answered everything but the search: the keychain failed
  // there, not on the way to it.
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
    return StartsWith(call, "call org.freedesktop.Secret.Service.OpenSession ");
  })) << "no session was opened";
  for (const auto& call : calls)
    EXPECT_FALSE(StartsWith(call, "unknown ")) << call;

  std::map<std::string, std::string> results;
  for (const auto& line : Lines(out)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos)
      results[line.substr(0, eq)] = line.substr(eq + 1);
  }
  // Each step's calls lie between its marker and the next one.
  std::vector<std::vector<std::string>> byStep(Steps().size());
  std::vector<std::string> beforeAnyStep;
  std::vector<std::string>* current = &beforeAnyStep;
  const std::string markerCall = std::string("call org.freedesktop.DBus.Peer.Ping ") + MarkerPrefix;
  for (const auto& call : calls) {
    if (StartsWith(call, markerCall)) {
      const size_t step = std::stoul(call.substr(markerCall.size()));
      ASSERT_LT(step, byStep.size()) << call;
      current = &byStep[step];
    } else {
      current->push_back(call);
    }
  }
  EXPECT_EQ(beforeAnyStep, std::vector<std::string>{});

  for (size_t i = 0; i < Steps().size(); ++i) {
    const TStep& step = Steps()[i];
    SCOPED_TRACE(step.Name);
    ASSERT_TRUE(results.count(step.Name)) << "no result in: " << out;
    EXPECT_EQ(results[step.Name], step.Expected);
    const auto& stepCalls = byStep[i];
    EXPECT_TRUE(std::any_of(stepCalls.begin(), stepCalls.end(),
                            [](const std::string& call) { return call.find(".SearchItems ") != std::string::npos; }))
        << "the step never met the failing search";
    std::vector<std::string> writes;
    std::copy_if(stepCalls.begin(), stepCalls.end(), std::back_inserter(writes),
                 [](const std::string& call) { return StartsWith(call, "write "); });
    EXPECT_EQ(writes, std::vector<std::string>{}) << "the keychain wrote after a failed search";
  }
}

} // namespace
} // namespace sylvenet::testing
