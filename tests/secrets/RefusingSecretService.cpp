// A Secret Service for the tests that lets a client connect and open a session
// but refuses every search, and writes down each call it gets. With --silent
// it takes every call and answers none: a service that hangs.
//
//   sylvenet_refusing_secret_service [--silent] BUS_ADDRESS CALL_LOG
//
// It owns org.freedesktop.secrets on the bus at BUS_ADDRESS, prints "ready"
// once it does, and appends one line per call to CALL_LOG before answering:
// "write INTERFACE.MEMBER PATH" for calls that change what is stored, "call ..."
// for the others and "unknown ..." for calls it does not know. Writes are
// answered as done, so that a client which goes on to write after a failed
// search believes it stored something and the test sees that it tried. It
// ends on SIGTERM or SIGINT, or when the bus goes away.
#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* ServiceName = "org.freedesktop.secrets";
constexpr const char* ServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* CollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* ItemInterface = "org.freedesktop.Secret.Item";
constexpr const char* SessionInterface = "org.freedesktop.Secret.Session";
constexpr const char* PropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* CollectionPath = "/org/freedesktop/secrets/collection/login";
constexpr const char* NewItemPath = "/org/freedesktop/secrets/collection/login/1";
constexpr const char* SessionPath = "/org/freedesktop/secrets/session/1";
constexpr const char* NoPrompt = "/";

struct TState {
  FILE* Log = nullptr;
  bool Silent = false;
};

GVariant* Collections() {
  const gchar* paths[] = {CollectionPath, nullptr};
  return g_variant_new_objv(paths, -1);
}

bool Takes(GDBusMessage* call, const char* signature) {
  GVariant* body = g_dbus_message_get_body(call);
  return body ? g_variant_is_of_type(body, G_VARIANT_TYPE(signature)) : std::strcmp(signature, "()") == 0;
}

GDBusMessage* Reply(GDBusMessage* call, GVariant* body) {
  GDBusMessage* reply = g_dbus_message_new_method_reply(call);
  if (body)
    g_dbus_message_set_body(reply, body);
  return reply;
}

GDBusMessage* Error(GDBusMessage* call, const char* name, const char* text) {
  return g_dbus_message_new_method_error_literal(call, name, text);
}

// The answer to one call; write tells whether the call changes what is
// stored, known whether this service knows the call at all.
GDBusMessage* Answer(GDBusMessage* call, bool& write, bool& known) {
  const std::string interface = g_dbus_message_get_interface(call) ? g_dbus_message_get_interface(call) : "";
  const std::string member = g_dbus_message_get_member(call) ? g_dbus_message_get_member(call) : "";
  GVariant* body = g_dbus_message_get_body(call);
  write = false;
  known = true;

  if (interface == PropertiesInterface) {
    if (member == "Get" && Takes(call, "(ss)")) {
      const gchar* owner = nullptr;
      const gchar* name = nullptr;
      g_variant_get(body, "(&s&s)", &owner, &name);
      if (std::strcmp(owner, ServiceInterface) == 0 && std::strcmp(name, "Collections") == 0)
        return Reply(call, g_variant_new("(v)", Collections()));
      return Error(call, "org.freedesktop.DBus.Error.InvalidArgs", "no such property");
    }
    if (member == "GetAll" && Takes(call, "(s)")) {
      const gchar* owner = nullptr;
      g_variant_get(body, "(&s)", &owner);
      GVariantBuilder properties;
      g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
      if (std::strcmp(owner, ServiceInterface) == 0)
        g_variant_builder_add(&properties, "{sv}", "Collections", Collections());
      return Reply(call, g_variant_new("(a{sv})", &properties));
    }
    if (member == "Set") {
      write = true;
      return Reply(call, nullptr);
    }
  } else if (interface == "org.freedesktop.DBus.Peer" && member == "Ping") {
    // Also the tests' markers between the steps of a client.
    return Reply(call, nullptr);
  } else if (interface == ServiceInterface) {
    if (member == "OpenSession" && Takes(call, "(sv)")) {
      const gchar* algorithm = nullptr;
      GVariant* input = nullptr;
      g_variant_get(body, "(&sv)", &algorithm, &input);
      g_variant_unref(input);
      // libsecret asks for an encrypted session first and takes "plain" when
      // that is not supported.
      if (std::strcmp(algorithm, "plain") != 0)
        return Error(call, "org.freedesktop.DBus.Error.NotSupported", "only plain sessions here");
      return Reply(call, g_variant_new("(vo)", g_variant_new_string(""), SessionPath));
    }
    if (member == "SearchItems")
      return Error(call, "org.freedesktop.DBus.Error.Failed", "this service refuses every search");
    if (member == "ReadAlias")
      return Reply(call, g_variant_new("(o)", CollectionPath));
    if ((member == "Unlock" || member == "Lock") && Takes(call, "(ao)")) {
      GVariant* objects = g_variant_get_child_value(body, 0);
      GDBusMessage* reply = Reply(call, g_variant_new("(@aoo)", objects, NoPrompt));
      g_variant_unref(objects);
      return reply;
    }
    if (member == "GetSecrets")
      return Reply(call, g_variant_new("(@a{o(oayays)})", g_variant_new_array(G_VARIANT_TYPE("{o(oayays)}"),
                                                                              nullptr, 0)));
    if (member == "CreateCollection") {
      write = true;
      return Reply(call, g_variant_new("(oo)", CollectionPath, NoPrompt));
    }
    if (member == "SetAlias") {
      write = true;
      return Reply(call, nullptr);
    }
  } else if (interface == CollectionInterface) {
    if (member == "SearchItems")
      return Error(call, "org.freedesktop.DBus.Error.Failed", "this service refuses every search");
    if (member == "CreateItem") {
      write = true;
      return Reply(call, g_variant_new("(oo)", NewItemPath, NoPrompt));
    }
    if (member == "Delete") {
      write = true;
      return Reply(call, g_variant_new("(o)", NoPrompt));
    }
  } else if (interface == ItemInterface) {
    if (member == "Delete") {
      write = true;
      return Reply(call, g_variant_new("(o)", NoPrompt));
    }
    if (member == "SetSecret") {
      write = true;
      return Reply(call, nullptr);
    }
    if (member == "GetSecret")
      return Error(call, "org.freedesktop.Secret.Error.NoSuchObject", "no items here");
  } else if (interface == SessionInterface && member == "Close") {
    return Reply(call, nullptr);
  }
  known = false;
  return Error(call, "org.freedesktop.DBus.Error.UnknownMethod", "not offered by this service");
}

// Runs on GDBus's worker thread, one message after the other, so the log
// keeps the order the calls came in.
GDBusMessage* OnMessage(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer data) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
    return message;
  auto* state = static_cast<TState*>(data);
  bool write = false;
  bool known = true;
  GDBusMessage* reply = Answer(message, write, known);
  const char* interface = g_dbus_message_get_interface(message);
  // Written before the answer: once a client has its answer, the call is in
  // the log.
  std::fprintf(state->Log, "%s %s.%s %s\n", write ? "write" : known ? "call" : "unknown",
               interface ? interface : "-", g_dbus_message_get_member(message),
               g_dbus_message_get_path(message));
  std::fflush(state->Log);
  if (!state->Silent)
    g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(reply);
  g_object_unref(message);
  return nullptr;
}

gboolean Quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

void OnClosed(GDBusConnection*, gboolean, GError*, gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

} // namespace

int main(int argc, char** argv) {
  TState state;
  if (argc == 4 && std::strcmp(argv[1], "--silent") == 0) {
    state.Silent = true;
    --argc;
    ++argv;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s [--silent] BUS_ADDRESS CALL_LOG\n", argv[0]);
    return 2;
  }
  state.Log = std::fopen(argv[2], "w");
  if (!state.Log) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 2;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      argv[1],
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no bus: %s\n", error->message);
    return 1;
  }
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  guint filter = g_dbus_connection_add_filter(bus, OnMessage, &state, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", ServiceName, 4u /* do not queue */),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  guint32 result = 0;
  if (owned) {
    g_variant_get(owned, "(u)", &result);
    g_variant_unref(owned);
  }
  if (result != 1 /* primary owner */) {
    std::fprintf(stderr, "%s not owned: %s\n", ServiceName, error ? error->message : "taken");
    return 1;
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(bus, "closed", G_CALLBACK(OnClosed), loop);
  g_unix_signal_add(SIGTERM, Quit, loop);
  g_unix_signal_add(SIGINT, Quit, loop);
  std::printf("ready\n");
  std::fflush(stdout);
  g_main_loop_run(loop);

  g_dbus_connection_remove_filter(bus, filter);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  g_main_loop_unref(loop);
  std::fclose(state.Log);
  return 0;
}
