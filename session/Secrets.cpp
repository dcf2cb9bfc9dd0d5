// The password store on the Secret Service (org.freedesktop.secrets: GNOME
// Keyring, KWallet, KeePassXC) through libsecret.
//
// Items use the schema "de.sylvenet.Password" with the string attributes
// "service" and "account"; libsecret adds "xdg:schema" and matches on it, so
// only items written by this program are found or deleted. Items go to the
// default collection (normally the login keyring). The secret is the UTF-8
// text itself, content type "text/plain".
//
// The lower layer speaks to the SecretService object directly rather than
// through secret_password_*(): those may pick libsecret's file backend (inside
// a sandbox or with SECRET_BACKEND=file), and passwords never go into a file.
#include "session/Secrets.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace sylvenet {

namespace {

// How long reaching the service may take before the keychain counts as
// unavailable. It covers connecting to the session bus, starting the service
// by bus activation and its first answer. Once the service has answered, the
// operations themselves are not cut short: an unlock prompt waits for the user.
constexpr std::chrono::milliseconds ReachLimit{3000};

const SecretSchema* PasswordSchema() {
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

struct TGObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <typename T>
using TGObject = std::unique_ptr<T, TGObjectUnref>;

struct THashUnref {
  void operator()(GHashTable* p) const { g_hash_table_unref(p); }
};
using TAttributes = std::unique_ptr<GHashTable, THashUnref>;

struct TValueUnref {
  void operator()(SecretValue* p) const { secret_value_unref(p); }
};
using TSecretValue = std::unique_ptr<SecretValue, TValueUnref>;

struct TItemsUnref {
  void operator()(GList* p) const { g_list_free_full(p, g_object_unref); }
};
using TItemList = std::unique_ptr<GList, TItemsUnref>;

// Errors only say "not available" here; their text goes nowhere.
class TErrorSink {
 public:
  TErrorSink() = default;
  ~TErrorSink() { g_clear_error(&FError); }
  TErrorSink(const TErrorSink&) = delete;
  TErrorSink& operator=(const TErrorSink&) = delete;
  GError** Out() {
    g_clear_error(&FError);
    return &FError;
  }
  // A search gives the same empty list for "no match" and for a failure; only
  // the error tells them apart.
  bool Failed() const { return FError != nullptr; }

 private:
  GError* FError = nullptr;
};

// A cancellable that fires after a time limit. GDBus has no time-out of its
// own for connecting and authenticating, so a bus that accepts the socket and
// then stays silent would otherwise block for good.
class TDeadline {
 public:
  explicit TDeadline(std::chrono::milliseconds limit)
      : FCancel(g_cancellable_new()), FEnd(std::chrono::steady_clock::now() + limit) {
    FWatch = std::thread([this] {
      std::unique_lock lock(FMutex);
      if (!FWake.wait_until(lock, FEnd, [this] { return FDone; }))
        g_cancellable_cancel(FCancel.get());
    });
  }
  ~TDeadline() {
    {
      std::lock_guard lock(FMutex);
      FDone = true;
    }
    FWake.notify_one();
    FWatch.join();
  }
  TDeadline(const TDeadline&) = delete;
  TDeadline& operator=(const TDeadline&) = delete;

  GCancellable* Cancellable() const { return FCancel.get(); }
  // Milliseconds left, for a D-Bus call's own time-out; at least 1.
  int RemainingMs() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FEnd - std::chrono::steady_clock::now());
    return left.count() < 1 ? 1 : static_cast<int>(left.count());
  }

 private:
  TGObject<GCancellable> FCancel;
  std::chrono::steady_clock::time_point FEnd;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FDone = false;
  std::thread FWatch;
};

bool ValidText(const std::string& s) {
  return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

// Generic passwords by service and account: find, add, modify, delete.
class TGenericPasswords {
 public:
  // The Secret Service of the session, or nothing when none answers in time.
  static std::optional<TGenericPasswords> Open() {
    TDeadline deadline(ReachLimit);
    TErrorSink error;
    TGObject<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.Cancellable(), error.Out()));
    if (!bus)
      return std::nullopt;
    // Ask the service something every implementation answers; this also starts
    // it by bus activation, and a silent one shows here within the limit.
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"), nullptr,
        G_DBUS_CALL_FLAGS_NONE, deadline.RemainingMs(), deadline.Cancellable(), error.Out());
    if (!reply)
      return std::nullopt;
    g_variant_unref(reply);
    TGObject<SecretService> service(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.Cancellable(), error.Out()));
    if (!service)
      return std::nullopt;
    return TGenericPasswords(std::move(service));
  }

  // What a search for one account gave. Answered is false when the search
  // failed or the first matching item stayed locked (an unlock prompt that was
  // dismissed or could not show): its secret is unknown, and so is whether the
  // account holds one.
  struct TLookup {
    bool Answered = false;
    TGObject<SecretItem> Item; // null when the account has no item
    std::string Data;
  };

  // Find with data: the first matching item, unlocked on the way when needed.
  TLookup Find(const std::string& service, const std::string& account) {
    TLookup lookup;
    std::optional<TItemList> items = Search(service, &account, SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    if (!items)
      return lookup;
    if (!*items) {
      lookup.Answered = true;
      return lookup;
    }
    auto* item = static_cast<SecretItem*>(items->get()->data);
    TSecretValue value(secret_item_get_secret(item));
    if (!value)
      return lookup;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    lookup.Answered = true;
    lookup.Item.reset(SECRET_ITEM(g_object_ref(item)));
    lookup.Data.assign(bytes, length);
    return lookup;
  }

  // Add to the default collection. The service replaces an item with the same
  // attributes there instead of adding a second one.
  bool Add(const std::string& service, const std::string& account, const std::string& data) {
    TAttributes attributes = Attributes(service, &account);
    TSecretValue value = Value(data);
    const std::string label = service + ": " + account;
    TErrorSink error;
    return secret_service_store_sync(FService.get(), PasswordSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                     label.c_str(), value.get(), nullptr, error.Out()) &&
           !error.Failed();
  }

  // New data for an item found before; the item itself stays.
  bool Modify(SecretItem* item, const std::string& data) {
    TSecretValue value = Value(data);
    TErrorSink error;
    return secret_item_set_secret_sync(item, value.get(), nullptr, error.Out()) && !error.Failed();
  }

  // Delete every item of the account, or of the whole service when account is
  // null, locked ones included (after unlocking). True when each was deleted;
  // a locked item refuses.
  bool Delete(const std::string& service, const std::string* account) {
    std::optional<TItemList> items = Search(service, account, SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    if (!items)
      return false;
    bool all = true;
    for (GList* l = items->get(); l; l = l->next) {
      TErrorSink error;
      if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, error.Out()) || error.Failed())
        all = false;
    }
    return all;
  }

 private:
  explicit TGenericPasswords(TGObject<SecretService> service) : FService(std::move(service)) {}

  static TAttributes Attributes(const std::string& service, const std::string* account) {
    TAttributes attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attributes.get(), g_strdup("service"), g_strdup(service.c_str()));
    if (account)
      g_hash_table_insert(attributes.get(), g_strdup("account"), g_strdup(account->c_str()));
    return attributes;
  }

  static TSecretValue Value(const std::string& data) {
    return TSecretValue(secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain"));
  }

  // The matching items (an empty list when there are none), or nothing when
  // the search failed.
  std::optional<TItemList> Search(const std::string& service, const std::string* account, int flags) {
    TAttributes attributes = Attributes(service, account);
    TErrorSink error;
    TItemList items(secret_service_search_sync(FService.get(), PasswordSchema(), attributes.get(),
                                               static_cast<SecretSearchFlags>(flags), nullptr, error.Out()));
    if (error.Failed())
      return std::nullopt;
    return items;
  }

  TGObject<SecretService> FService;
};

} // namespace

std::string KeychainLoad(const std::string& account) {
  return KeychainRead(account).value_or(std::string());
}

std::optional<std::string> KeychainRead(const std::string& account) {
  // D-Bus strings must be UTF-8; anything else cannot name an item.
  if (!ValidText(account))
    return std::string();
  auto store = TGenericPasswords::Open();
  if (!store)
    return std::nullopt;
  auto lookup = store->Find(KeychainService, account);
  if (!lookup.Answered)
    return std::nullopt;
  return lookup.Data;
}

bool KeychainSave(const std::string& account, const std::string& value) {
  // No item can be named by such an account, so none holds anything else.
  if (!ValidText(account))
    return value.empty();
  auto store = TGenericPasswords::Open();
  if (!store)
    return false;
  auto lookup = store->Find(KeychainService, account);
  // Without knowing what is there, a write could add a second item beside a
  // locked one; the caller tries again later.
  if (!lookup.Answered)
    return false;
  if (lookup.Item) {
    if (lookup.Data == value)
      return true;
    if (value.empty())
      return store->Delete(KeychainService, &account);
    return store->Modify(lookup.Item.get(), value);
  }
  if (value.empty())
    return true;
  return store->Add(KeychainService, account, value);
}

bool KeychainDeleteAll() {
  auto store = TGenericPasswords::Open();
  return store && store->Delete(KeychainService, nullptr);
}

std::string KeychainDescription() {
  return "im Schlüsselbund der Sitzung (Secret Service, Eintrag „Sylvenet-Konfiguration“)";
}

} // namespace sylvenet
