/*
 * Gives the keychain tests direct access to the Secret Service through libsecret and raw D-Bus:
 * listing every stored item of the keychain schema with its attributes and secret, writing and
 * deleting items past the code under test, and naming the default collection. The helpers share
 * one process-wide SecretService from Service(); any failure becomes a gtest failure, and the
 * helper returns an empty result instead of throwing. TLockedKeyring locks the default collection
 * when built and unlocks it on destruction through gnome-keyring's master-password call.
 * TWriteWatch turns a private session-bus connection into a monitor and counts method calls;
 * Writes() and Calls() first send a marker Ping over the shared connection and wait until the
 * monitor has seen it.
 */
#include "KeyringSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace sylvenet::testing {

namespace {

// The static is set only on the first call, so if that call fails, every later call also gets null
// and reports a failure; later reports show "?" because only the first call fills error.
SecretService* Service() {
  GError* error = nullptr;
  // The singleton stays for the whole program; the reference is kept.
  static SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) {
    ADD_FAILURE() << "no Secret Service: " << (error ? error->message : "?");
    g_clear_error(&error);
  }
  return service;
}

// An absent attribute and an empty one both come back as "", so callers cannot tell them apart.
std::string Attribute(GHashTable* attributes, const char* name) {
  auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
  return value ? value : "";
}

// The table owns copies of keys and values and frees both on unref. A null argument leaves that
// attribute out, so a search matches any value of it; with both null, the empty table matches
// every item of the schema.
GHashTable* Attributes(const std::string* service, const std::string* account) {
  GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  if (service)
    g_hash_table_insert(attributes, g_strdup("service"), g_strdup(service->c_str()));
  if (account)
    g_hash_table_insert(attributes, g_strdup("account"), g_strdup(account->c_str()));
  return attributes;
}

} // namespace

// With SECRET_SCHEMA_NONE libsecret stores the schema name as the xdg:schema attribute and matches
// on it in searches, so only items of this name are found. The entry with a null name ends the
// attribute list.
const SecretSchema* KeychainSchema() {
  static const SecretSchema schema = {
      "de.sylvenet.Password",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Only the exact value "1" counts; unset, "true" or "0" all give false.
bool InPrivateKeyring() {
  const char* flag = std::getenv("SYLVENET_TEST_KEYRING");
  return flag && std::string(flag) == "1";
}

std::vector<TStoredItem> StoredItems(const std::string* service, const std::string* account) {
  std::vector<TStoredItem> result;
  SecretService* secrets = Service();
  if (!secrets)
    return result;
  GHashTable* attributes = Attributes(service, account);
  GError* error = nullptr;
  // SECRET_SEARCH_ALL returns every match rather than the first, UNLOCK asks to unlock locked
  // items, and LOAD_SECRETS fetches the secrets so secret_item_get_secret below has a value. On
  // error the list is empty and the loop adds nothing.
  GList* items = secret_service_search_sync(
      secrets, KeychainSchema(), attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
      nullptr, &error);
  g_hash_table_unref(attributes);
  if (error) {
    ADD_FAILURE() << "search failed: " << error->message;
    g_clear_error(&error);
  }
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    TStoredItem stored;
    // The path belongs to the proxy and is copied into the string before the list is freed.
    stored.Path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    gchar* label = secret_item_get_label(item);
    stored.Label = label ? label : "";
    g_free(label);
    GHashTable* found = secret_item_get_attributes(item);
    stored.Service = Attribute(found, "service");
    stored.Account = Attribute(found, "account");
    stored.Schema = Attribute(found, "xdg:schema");
    g_hash_table_unref(found);
    // Without a loaded secret, such as for an item that stayed locked, this is null and Secret and
    // ContentType stay empty.
    if (SecretValue* value = secret_item_get_secret(item)) {
      gsize length = 0;
      const gchar* bytes = secret_value_get(value, &length);
      stored.Secret.assign(bytes, length);
      stored.ContentType = secret_value_get_content_type(value);
      secret_value_unref(value);
    }
    result.push_back(stored);
  }
  g_list_free_full(items, g_object_unref);
  return result;
}

std::string DefaultCollectionPath() {
  SecretService* secrets = Service();
  if (!secrets)
    return {};
  GError* error = nullptr;
  SecretCollection* collection =
      secret_collection_for_alias_sync(secrets, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  if (error) {
    ADD_FAILURE() << "alias not read: " << error->message;
    g_clear_error(&error);
  }
  std::string result = collection ? g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)) : "";
  if (collection)
    g_object_unref(collection);
  return result;
}

void StoreItem(const std::string& service, const std::string& account, const std::string& secret,
               const char* collection) {
  SecretService* secrets = Service();
  if (!secrets)
    return;
  GHashTable* attributes = Attributes(&service, &account);
  // The explicit length keeps every byte of the secret, including embedded zeros.
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  GError* error = nullptr;
  // The label joins service and account with a space, e.g. service "mail" and account "bob" give
  // "mail bob". collection is an alias, not an object path.
  secret_service_store_sync(secrets, KeychainSchema(), attributes, collection, (service + " " + account).c_str(),
                            value, nullptr, &error);
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  if (error) {
    ADD_FAILURE() << "store failed: " << error->message;
    g_clear_error(&error);
  }
}

void DeleteAllItems() {
  SecretService* secrets = Service();
  if (!secrets)
    return;
  GHashTable* attributes = Attributes(nullptr, nullptr);
  GError* error = nullptr;
  // Secrets are not loaded here, since deleting an item needs none.
  GList* items = secret_service_search_sync(
      secrets, KeychainSchema(), attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &error);
  g_hash_table_unref(attributes);
  // A failed search is dropped without a report; it leaves an empty list, so nothing is deleted.
  g_clear_error(&error);
  for (GList* l = items; l; l = l->next) {
    // error is cleared after each failing item, because GLib requires a null GError before the
    // next call can fill it.
    secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, &error);
    if (error) {
      ADD_FAILURE() << "delete failed: " << error->message;
      g_clear_error(&error);
    }
  }
  g_list_free_full(items, g_object_unref);
}

// Without a service, FCollection stays null, and Locked(), Unlock() and the destructor then do
// nothing but report.
TLockedKeyring::TLockedKeyring() {
  SecretService* secrets = Service();
  if (!secrets)
    return;
  GError* error = nullptr;
  FCollection =
      secret_collection_for_alias_sync(secrets, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  if (FCollection) {
    // The list only borrows the collection; g_list_free frees the nodes, not the collection.
    GList* objects = g_list_append(nullptr, FCollection);
    secret_service_lock_sync(secrets, objects, nullptr, nullptr, &error);
    g_list_free(objects);
  }
  if (error) {
    ADD_FAILURE() << "not locked: " << error->message;
    g_clear_error(&error);
  }
}

// Unlocking before release keeps later tests from meeting a keyring this object left locked.
TLockedKeyring::~TLockedKeyring() {
  if (!FCollection)
    return;
  if (Locked())
    Unlock();
  g_object_unref(FCollection);
}

bool TLockedKeyring::Locked() const {
  if (!FCollection)
    return false;
  // Ask the service, not libsecret's cached property.
  GError* error = nullptr;
  // g_bus_get_sync returns the shared connection with an added reference, released below.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GVariant* reply = bus ? g_dbus_connection_call_sync(
                              bus, "org.freedesktop.secrets", g_dbus_proxy_get_object_path(G_DBUS_PROXY(FCollection)),
                              "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                              G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error)
                        : nullptr;
  bool locked = false;
  if (reply) {
    GVariant* value = nullptr;
    // The reply is a tuple holding a variant that wraps the boolean; "(v)" hands out a new
    // reference to the inner value.
    g_variant_get(reply, "(v)", &value);
    locked = g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  if (bus)
    g_object_unref(bus);
  if (error) {
    ADD_FAILURE() << "lock state not read: " << error->message;
    g_clear_error(&error);
  }
  return locked;
}

void TLockedKeyring::Unlock() {
  // gnome-keyring's own interface takes the password without a prompt; a
  // session of the "plain" algorithm passes it as it is.
  const char* password = std::getenv("SYLVENET_TEST_KEYRING_PASSWORD");
  // Unlocking needs the keyring password from the environment; without it, nothing is sent.
  if (!FCollection || !password) {
    ADD_FAILURE() << "no collection or no keyring password to unlock with";
    return;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GVariant* opened =
      bus ? g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                        "org.freedesktop.Secret.Service", "OpenSession",
                                        g_variant_new("(sv)", "plain", g_variant_new_string("")),
                                        G_VARIANT_TYPE("(vo)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error)
          : nullptr;
  if (opened) {
    GVariant* output = nullptr;
    const gchar* session = nullptr;
    // "&o" borrows the session path from opened, which is why opened is released only after
    // UnlockWithMasterPassword returns. The output of the plain algorithm is empty and unused.
    g_variant_get(opened, "(v&o)", &output, &session);
    GVariant* secret = g_variant_new(
        "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::strlen(password), 1), "text/plain");
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
        g_variant_new("(o@(oayays))", g_dbus_proxy_get_object_path(G_DBUS_PROXY(FCollection)), secret), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply)
      g_variant_unref(reply);
    g_variant_unref(output);
    g_variant_unref(opened);
  }
  if (bus)
    g_object_unref(bus);
  if (error) {
    ADD_FAILURE() << "not unlocked: " << error->message;
    g_clear_error(&error);
  }
}

// A connection that has become a monitor can no longer make ordinary calls, hence a private
// connection rather than the shared one.
TWriteWatch::TWriteWatch() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address)
    FConnection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  g_free(address);
  if (FConnection) {
    g_dbus_connection_set_exit_on_close(FConnection, FALSE);
    // The filter is added before BecomeMonitor so no call slips by between the two steps; it gets
    // this, so the connection must be closed before the object dies.
    g_dbus_connection_add_filter(FConnection, &TWriteWatch::OnMessage, this, nullptr);
    // Flags 0 and the single rule "type='method_call'" match every method call on the bus.
    const gchar* rules[] = {"type='method_call'", nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        FConnection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
        "BecomeMonitor", g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        &error);
    if (reply)
      g_variant_unref(reply);
  }
  if (error) {
    ADD_FAILURE() << "write watch: " << error->message;
    g_clear_error(&error);
  }
}

TWriteWatch::~TWriteWatch() {
  if (FConnection) {
    g_dbus_connection_close_sync(FConnection, nullptr, nullptr);
    g_object_unref(FConnection);
  }
}

// GDBus runs filters on its worker thread, so all counters are touched under FMutex. Outgoing
// messages and replies or signals pass on unchanged.
GDBusMessage* TWriteWatch::OnMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
    return message;
  auto* watch = static_cast<TWriteWatch*>(self);
  const std::string member = g_dbus_message_get_member(message) ? g_dbus_message_get_member(message) : "";
  const std::string path = g_dbus_message_get_path(message) ? g_dbus_message_get_path(message) : "";
  const char* interface = g_dbus_message_get_interface(message);
  {
    std::lock_guard lock(watch->FMutex);
    // The key joins interface and member, e.g. "org.freedesktop.Secret.Service.Unlock"; a call
    // without an interface counts as ".Unlock".
    ++watch->FCalls[std::string(interface ? interface : "") + "." + member];
    // Marker pings are recorded but not counted as writes; "Set" covers property changes made
    // through org.freedesktop.DBus.Properties.
    if (member == "Ping" && path.rfind("/de/sylvenet/marker/", 0) == 0)
      watch->FMarkers.push_back(path);
    else if (member == "CreateItem" || member == "SetSecret" || member == "Delete" || member == "Set")
      ++watch->FWrites;
  }
  watch->FSeen.notify_all();
  // A monitor only listens; nothing may be answered.
  g_object_unref(message);
  return nullptr;
}

// -1 tells a watch that never connected apart from one that saw zero writes.
int TWriteWatch::Writes() {
  if (!FConnection)
    return -1;
  CatchUp();
  std::lock_guard lock(FMutex);
  return FWrites;
}

int TWriteWatch::Calls(const std::string& member) {
  if (!FConnection)
    return -1;
  CatchUp();
  std::lock_guard lock(FMutex);
  auto it = FCalls.find(member);
  return it != FCalls.end() ? it->second : 0;
}

void TWriteWatch::CatchUp() {
  // The bus passes one connection's messages on in the order they were sent.
  // A marker sent over the shared connection (the one the keychain uses) is
  // therefore seen after every call the keychain made before.
  const std::string marker = "/de/sylvenet/marker/" + std::to_string(++FMarkerCount);
  GError* error = nullptr;
  GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (shared) {
    GVariant* reply = g_dbus_connection_call_sync(shared, "org.freedesktop.secrets", marker.c_str(),
                                                  "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply)
      g_variant_unref(reply);
    g_object_unref(shared);
  }
  if (error) {
    ADD_FAILURE() << "marker not sent: " << error->message;
    g_clear_error(&error);
  }
  std::unique_lock lock(FMutex);
  // The predicate is checked under the lock before the first wait, so a marker the filter recorded
  // before this point ends the wait at once; the limit is 5 seconds.
  bool seen = FSeen.wait_for(lock, std::chrono::seconds(5), [&] {
    return std::find(FMarkers.begin(), FMarkers.end(), marker) != FMarkers.end();
  });
  if (!seen)
    ADD_FAILURE() << "the monitor did not see the marker";
}

} // namespace sylvenet::testing
