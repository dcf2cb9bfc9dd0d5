// The keychain against a real Secret Service (gnome-keyring on a private bus,
// see with-keyring.sh), checked both through its own functions and by reading
// the service directly.
#include "KeyringSupport.h"
#include "session/Secrets.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sylvenet {
namespace {

using testing::StoredItems;
using testing::TWriteWatch;

const std::string Service = KeychainService;

class KeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::InPrivateKeyring())
      GTEST_SKIP() << "runs only inside with-keyring.sh, never against the user's keyring";
    testing::DeleteAllItems();
  }

  static std::vector<testing::TStoredItem> ItemsOf(const std::string& account) {
    return StoredItems(&Service, &account);
  }
};

TEST_F(KeychainTest, MissingAccountLoadsEmptyAndEmptySaveWritesNothing) {
  TWriteWatch watch;
  EXPECT_EQ(KeychainLoad("pw_nie-gespeichert"), "");
  KeychainSave("pw_nie-gespeichert", "");
  EXPECT_EQ(watch.Writes(), 0);
  EXPECT_TRUE(StoredItems().empty());
}

TEST_F(KeychainTest, SaveLoadReplaceAndDeleteByEmptyValue) {
  KeychainSave("pw_stack1", "erstes Passwort");
  EXPECT_EQ(KeychainLoad("pw_stack1"), "erstes Passwort");
  auto items = ItemsOf("pw_stack1");
  ASSERT_EQ(items.size(), 1u);
  const std::string path = items[0].Path;
  const std::string collection = testing::DefaultCollectionPath();
  ASSERT_FALSE(collection.empty());
  EXPECT_EQ(path.rfind(collection + "/", 0), 0u) << path << " is not in " << collection;
  EXPECT_EQ(items[0].Service, "Sylvenet-Konfiguration");
  EXPECT_EQ(items[0].Account, "pw_stack1");
  EXPECT_EQ(items[0].Schema, "de.sylvenet.Password");
  EXPECT_EQ(items[0].Secret, "erstes Passwort");
  EXPECT_EQ(items[0].ContentType, "text/plain");

  // A new value changes the item in place.
  KeychainSave("pw_stack1", "zweites");
  EXPECT_EQ(KeychainLoad("pw_stack1"), "zweites");
  items = ItemsOf("pw_stack1");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Path, path);
  EXPECT_EQ(items[0].Secret, "zweites");

  KeychainSave("pw_stack1", "");
  EXPECT_EQ(KeychainLoad("pw_stack1"), "");
  EXPECT_TRUE(ItemsOf("pw_stack1").empty());
}

TEST_F(KeychainTest, SavingTheStoredValueAgainWritesNothing) {
  KeychainSave("en_stack2", "gleich");
  TWriteWatch watch;
  // Nothing to write is no refusal: the keychain holds the value.
  EXPECT_TRUE(KeychainSave("en_stack2", "gleich"));
  EXPECT_EQ(watch.Writes(), 0);
  EXPECT_EQ(ItemsOf("en_stack2").size(), 1u);

  // The watch does see a real write.
  KeychainSave("en_stack2", "anders");
  EXPECT_GT(watch.Writes(), 0);
  EXPECT_EQ(ItemsOf("en_stack2").size(), 1u);
}

TEST_F(KeychainTest, AccountsAreSeparateItems) {
  KeychainSave("pw_a", "login");
  KeychainSave("en_a", "enable");
  KeychainSave("pw_A", "gross");
  EXPECT_EQ(KeychainLoad("pw_a"), "login");
  EXPECT_EQ(KeychainLoad("en_a"), "enable");
  EXPECT_EQ(KeychainLoad("pw_A"), "gross");
  EXPECT_EQ(StoredItems(&Service).size(), 3u);

  KeychainSave("pw_a", "");
  EXPECT_EQ(KeychainLoad("pw_a"), "");
  EXPECT_EQ(KeychainLoad("en_a"), "enable");
  EXPECT_EQ(KeychainLoad("pw_A"), "gross");
}

TEST_F(KeychainTest, PasswordsAreStoredAsTheirExactUtf8Bytes) {
  const std::vector<std::string> values = {
      "Pässwörter-ÄÖÜß",
      "€ und 🔑",
      "  Leerzeichen vorn und hinten  ",
      "\"quote' back\\slash; semi=colon",
      "zwei\nZeilen",
      std::string(3000, 'x') + "ä",
  };
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string account = "pw_wert" + std::to_string(i);
    KeychainSave(account, values[i]);
    EXPECT_EQ(KeychainLoad(account), values[i]) << "value " << i;
    auto items = ItemsOf(account);
    ASSERT_EQ(items.size(), 1u) << "value " << i;
    EXPECT_EQ(items[0].Secret, values[i]) << "value " << i;
    // Saving it again is recognised as the same value.
    TWriteWatch watch;
    EXPECT_TRUE(KeychainSave(account, values[i])) << "value " << i;
    EXPECT_EQ(watch.Writes(), 0) << "value " << i;
  }
}

TEST_F(KeychainTest, ItemWrittenByOthersOfTheSameSchemaIsReadAndReplaced) {
  testing::StoreItem(Service, "pw_alt", "von früher");
  EXPECT_EQ(KeychainLoad("pw_alt"), "von früher");
  KeychainSave("pw_alt", "neu");
  auto items = ItemsOf("pw_alt");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Secret, "neu");
}

TEST_F(KeychainTest, DeleteAllRemovesEveryItemOfTheServiceOnly) {
  KeychainSave("pw_s1", "a");
  KeychainSave("en_s1", "b");
  KeychainSave("password", "aus alten Einstellungen");
  testing::StoreItem("Andere-Anwendung", "pw_s1", "fremd");
  ASSERT_EQ(StoredItems(&Service).size(), 3u);

  KeychainDeleteAll();
  EXPECT_TRUE(StoredItems(&Service).empty());
  EXPECT_EQ(KeychainLoad("pw_s1"), "");
  const std::string other = "Andere-Anwendung";
  auto kept = StoredItems(&other);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Secret, "fremd");

  // With nothing left it is harmless.
  KeychainDeleteAll();
  EXPECT_EQ(StoredItems(&other).size(), 1u);
}

// A keyring that stays locked (the unlock prompt cannot show) refuses: load
// gives nothing, save and delete change nothing, and none of them hangs.
TEST_F(KeychainTest, LockedKeyringRefusesWithoutHarm) {
  KeychainSave("pw_gesperrt", "vorher");
  testing::TLockedKeyring keyring;
  ASSERT_TRUE(keyring.Locked());
  EXPECT_EQ(KeychainLoad("pw_gesperrt"), "");
  KeychainSave("pw_gesperrt", "nachher");
  KeychainSave("pw_neu", "neu");
  KeychainDeleteAll();
  keyring.Unlock();
  ASSERT_FALSE(keyring.Locked());
  EXPECT_EQ(KeychainLoad("pw_gesperrt"), "vorher");
  EXPECT_EQ(KeychainLoad("pw_neu"), "");
  EXPECT_EQ(StoredItems(&Service).size(), 1u);
}

// Each call says whether the keychain took it. A locked keyring refuses every
// change and gives no answer for a locked item; nothing to delete is no
// change. Once unlocked, the same calls are taken.
TEST_F(KeychainTest, CallsSayWhetherTheKeychainTookThem) {
  KeychainSave("pw_da", "alt");
  KeychainSave("pw_weg", "alt");
  struct TCase {
    std::string Account;
    std::string Value;
    std::optional<std::string> ReadWhileLocked;
    bool TakenWhileLocked;
  };
  const std::vector<TCase> cases = {
      {"pw_da", "neu", std::nullopt, false},  // new data for a locked item
      {"pw_weg", "", std::nullopt, false},    // deletion of a locked item
      {"pw_neu", "neu", "", false},           // new item in the locked collection
      {"pw_nie", "", "", true},               // no item, none wanted
  };
  testing::TLockedKeyring keyring;
  ASSERT_TRUE(keyring.Locked());
  for (const auto& c : cases) {
    EXPECT_EQ(KeychainRead(c.Account), c.ReadWhileLocked) << c.Account;
    EXPECT_EQ(KeychainSave(c.Account, c.Value), c.TakenWhileLocked) << c.Account;
  }
  EXPECT_FALSE(KeychainDeleteAll());
  keyring.Unlock();
  ASSERT_FALSE(keyring.Locked());
  EXPECT_EQ(KeychainRead("pw_da"), "alt");
  EXPECT_EQ(KeychainRead("pw_weg"), "alt");
  EXPECT_EQ(StoredItems(&Service).size(), 2u);

  for (const auto& c : cases) {
    EXPECT_TRUE(KeychainSave(c.Account, c.Value)) << c.Account;
    EXPECT_EQ(KeychainRead(c.Account), c.Value) << c.Account;
    EXPECT_EQ(ItemsOf(c.Account).size(), c.Value.empty() ? 0u : 1u) << c.Account;
  }
  EXPECT_TRUE(KeychainDeleteAll());
  EXPECT_TRUE(StoredItems(&Service).empty());
  EXPECT_TRUE(KeychainDeleteAll());
}

// A locked item in one collection keeps a deletion of all from being taken,
// although the unlocked items are gone.
TEST_F(KeychainTest, DeleteAllIsNotTakenWhileOneItemStaysLocked) {
  testing::StoreItem(Service, "pw_sitzung", "a", SECRET_COLLECTION_SESSION);
  KeychainSave("pw_dauer", "b");
  testing::TLockedKeyring keyring;
  ASSERT_TRUE(keyring.Locked());
  EXPECT_FALSE(KeychainDeleteAll());
  keyring.Unlock();
  EXPECT_TRUE(ItemsOf("pw_sitzung").empty());
  EXPECT_EQ(ItemsOf("pw_dauer").size(), 1u);
}

TEST_F(KeychainTest, AccountThatIsNoUtf8NamesNoItem) {
  const std::string broken = "pw_\xff\xfe";
  TWriteWatch watch;
  EXPECT_FALSE(KeychainSave(broken, "x"));
  EXPECT_EQ(KeychainLoad(broken), "");
  EXPECT_EQ(watch.Writes(), 0);
}

} // namespace
} // namespace sylvenet
