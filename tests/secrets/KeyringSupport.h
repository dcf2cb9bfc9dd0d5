// Direct access to the Secret Service for the keychain tests: what is really
// stored, written by hand, and which changes the service announced.
#pragma once

#include <libsecret/secret.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sylvenet::testing {

// The item schema the keychain writes; repeated here on purpose, as items
// written by an earlier version must stay readable.
const SecretSchema* KeychainSchema();

// True inside with-keyring.sh (private bus, throwaway keyring).
bool InPrivateKeyring();

struct TStoredItem {
  std::string Path;
  std::string Label;
  std::string Service;
  std::string Account;
  std::string Schema;
  std::string Secret;
  std::string ContentType;
};

// Every item of the keychain schema, of one service and account when given,
// found without libsecret's "first match only" rule.
std::vector<TStoredItem> StoredItems(const std::string* service = nullptr,
                                     const std::string* account = nullptr);
// Object path of the collection the alias "default" names.
std::string DefaultCollectionPath();
// Writes an item of the keychain schema past the code under test, into the
// collection of that alias (the session collection stays unlocked when the
// default one is locked).
void StoreItem(const std::string& service, const std::string& account, const std::string& secret,
               const char* collection = SECRET_COLLECTION_DEFAULT);
// Deletes every item of the keychain schema.
void DeleteAllItems();

// Locks the default collection; no prompt can unlock it (with-keyring.sh
// leaves no display), so the keychain meets a keyring that stays locked.
// Unlock() and the destructor unlock it with the keyring's password.
class TLockedKeyring {
 public:
  TLockedKeyring();
  ~TLockedKeyring();
  TLockedKeyring(const TLockedKeyring&) = delete;
  TLockedKeyring& operator=(const TLockedKeyring&) = delete;

  bool Locked() const;
  void Unlock();

 private:
  SecretCollection* FCollection = nullptr;
};

// Watches the session bus (as a monitor) for calls that write to the Secret
// Service: CreateItem, SetSecret, Delete, property changes; and counts every
// call by its interface and member, e.g. each unlock request.
class TWriteWatch {
 public:
  TWriteWatch();
  ~TWriteWatch();
  TWriteWatch(const TWriteWatch&) = delete;
  TWriteWatch& operator=(const TWriteWatch&) = delete;

  // Write calls sent since the watch began, up to now.
  int Writes();
  // Calls of that member ("org.freedesktop.Secret.Service.Unlock") sent
  // since the watch began, up to now.
  int Calls(const std::string& member);

 private:
  // Waits until the monitor has seen every call sent before.
  void CatchUp();

  static GDBusMessage* OnMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self);

  GDBusConnection* FConnection = nullptr;
  std::mutex FMutex;
  std::condition_variable FSeen;
  std::vector<std::string> FMarkers;
  std::map<std::string, int> FCalls;
  int FWrites = 0;
  int FMarkerCount = 0;
};

} // namespace sylvenet::testing
