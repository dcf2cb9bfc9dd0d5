// With no Secret Service to reach, the keychain loads nothing, saves nothing,
// writes no file, logs nothing and gives up within a bounded time. Each case
// runs in a copy of this program with the environment of that case.
#include "ChildSupport.h"
#include "NoServiceChild.h"
#include "session/Secrets.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sylvenet::testing {

int RunKeychainChild() {
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::time_point a, Clock::time_point b) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
  };
  auto t0 = Clock::now();
  std::optional<std::string> first = KeychainRead("pw_kind");
  auto t1 = Clock::now();
  bool saved = KeychainSave("pw_kind", "geheim");
  auto t2 = Clock::now();
  std::string second = KeychainLoad("pw_kind");
  auto t3 = Clock::now();
  bool deleted = KeychainDeleteAll();
  auto t4 = Clock::now();
  std::printf("load=%lld save=%lld reload=%lld deleteall=%lld answered=%d saved=%d deleted=%d\n", ms(t0, t1),
              ms(t1, t2), ms(t2, t3), ms(t3, t4), first.has_value(), saved, deleted);
  // Nothing answered, so nothing may count as read, stored or deleted.
  return !first && !saved && second.empty() && !deleted ? 0 : 3;
}

namespace {

namespace fs = std::filesystem;

// Each step has to end well before 25 s, the D-Bus default time-out that an
// unguarded call waits for an answer which never comes (on a silent bus it
// would wait for good).
constexpr long long StepLimitMs = 10000;
// A child still running after this is killed and counts as hanging.
constexpr auto ChildLimit = std::chrono::seconds(90);

// A Unix socket that accepts connections and then never says a word: a
// session bus that hangs.
class TSilentListener {
 public:
  explicit TSilentListener(const fs::path& socketPath) {
    FListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(FListen, 16) != 0 || pipe2(FStop, O_CLOEXEC) != 0)
      throw std::runtime_error("silent listener not set up");
    FThread = std::thread([this] { Serve(); });
  }
  ~TSilentListener() {
    (void)!write(FStop[1], "x", 1);
    FThread.join();
    for (int fd : FClients)
      close(fd);
    close(FListen);
    close(FStop[0]);
    close(FStop[1]);
  }
  int Accepted() const { return FAccepted; }

 private:
  void Serve() {
    for (;;) {
      pollfd fds[2] = {{FListen, POLLIN, 0}, {FStop[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0)
        continue;
      if (fds[1].revents)
        return;
      int client = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        FClients.push_back(client);
        ++FAccepted;
      }
    }
  }

  int FListen = -1;
  int FStop[2] = {-1, -1};
  std::vector<int> FClients;
  std::atomic<int> FAccepted{0};
  std::thread FThread;
};

// Owns the Secret Service's name on a bus and drops every call to it.
class TSilentSecretService {
 public:
  explicit TSilentSecretService(const std::string& address) {
    GError* error = nullptr;
    FConnection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!FConnection) {
      std::string message = error ? error->message : "?";
      g_clear_error(&error);
      throw std::runtime_error("no connection to the private bus: " + message);
    }
    g_dbus_connection_set_exit_on_close(FConnection, FALSE);
    FFilter = g_dbus_connection_add_filter(FConnection, &TSilentSecretService::Drop, this, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        FConnection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    guint32 result = 0;
    if (reply) {
      g_variant_get(reply, "(u)", &result);
      g_variant_unref(reply);
    }
    g_clear_error(&error);
    if (result != 1 /* primary owner */)
      throw std::runtime_error("name org.freedesktop.secrets not owned");
  }
  ~TSilentSecretService() {
    g_dbus_connection_remove_filter(FConnection, FFilter);
    g_dbus_connection_close_sync(FConnection, nullptr, nullptr);
    g_object_unref(FConnection);
  }
  int CallsDropped() const { return FDropped; }

 private:
  static GDBusMessage* Drop(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      ++static_cast<TSilentSecretService*>(self)->FDropped;
      g_object_unref(message);
      return nullptr;
    }
    return message;
  }

  GDBusConnection* FConnection = nullptr;
  guint FFilter = 0;
  std::atomic<int> FDropped{0};
};

std::map<std::string, long long> StepTimes(const std::string& out) {
  std::map<std::string, long long> times;
  std::istringstream words(out);
  std::string word;
  while (words >> word) {
    auto eq = word.find('=');
    if (eq != std::string::npos)
      times[word.substr(0, eq)] = std::atoll(word.c_str() + eq + 1);
  }
  return times;
}

TEST(NoSecretService, LoadGivesEmptyAndSaveGivesUpInBoundedTime) {
  TTempDir tmp;
  TSilentListener silentBus(tmp.Path() / "silent-bus");
  TPrivateBus emptyBus(tmp.Path() / "empty-bus");
  TPrivateBus silentServiceBus(tmp.Path() / "silent-service-bus");
  TSilentSecretService silentService(silentServiceBus.Address());

  struct TCase {
    const char* Name;
    std::optional<std::string> Address;
  };
  const std::vector<TCase> cases = {
      {"no session bus address", std::nullopt},
      {"bus address of a socket that does not exist", "unix:path=" + (tmp.Path() / "gone").string()},
      {"bus that accepts and never answers", "unix:path=" + (tmp.Path() / "silent-bus").string()},
      {"bus without a Secret Service", emptyBus.Address()},
      {"Secret Service that never answers", silentServiceBus.Address()},
  };

  // All at once: the silent cases each wait for the guard's limit.
  std::vector<TChild> children;
  for (size_t i = 0; i < cases.size(); ++i) {
    TChild child;
    child.Name = cases[i].Name;
    child.Dir = tmp.Path() / ("case" + std::to_string(i));
    fs::create_directories(child.Dir);
    children.push_back(child);
  }
  for (size_t i = 0; i < cases.size(); ++i)
    StartChild(children[i], cases[i].Address, KeychainChildArgument);
  WaitChildren(children, ChildLimit);

  for (const auto& child : children) {
    SCOPED_TRACE(child.Name);
    ASSERT_GE(child.Pid, 0) << "not started";
    const std::string out = ReadFile(child.Dir / "out");
    const std::string err = ReadFile(child.Dir / "err");
    std::printf("  %s: %s", child.Name.c_str(), out.c_str());
    EXPECT_FALSE(child.Killed) << "still running after the limit; output: " << out;
    EXPECT_TRUE(WIFEXITED(child.Status) && WEXITSTATUS(child.Status) == 0)
        << "status " << child.Status << "; output: " << out << err;
    auto times = StepTimes(out);
    for (const char* step : {"load", "save", "reload", "deleteall"}) {
      ASSERT_TRUE(times.count(step)) << step << " missing in: " << out;
      EXPECT_LT(times[step], StepLimitMs) << step;
    }
    EXPECT_EQ(err, "") << "something was logged";
    EXPECT_EQ(FilesBelow(child.Dir / "home"), std::vector<std::string>{}) << "a file was written";
  }
  // The silent cases really met silence.
  EXPECT_GT(silentBus.Accepted(), 0);
  EXPECT_GT(silentService.CallsDropped(), 0);
}

} // namespace
} // namespace sylvenet::testing
