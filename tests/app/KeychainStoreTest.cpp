// The window's keychain store remembers only what the keychain confirmed: what
// a locked keyring or a missing Secret Service refused is tried again at the
// next save, and what the keychain holds already stays away from it. The
// KeychainStore tests run against the private Secret Service of
// with-keyring.sh; KeychainStoreNoService runs where no session bus exists.
// GLib before Qt: Qt's "signals" keyword would rename a field of GDBus.
#include "KeyringSupport.h"

#include "AppTestSupport.h"

#include "app/KeychainStore.h"
#include "session/Secrets.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sylvenet {
namespace {

const std::string Service = KeychainService;

size_t ItemCount(const std::string& account) {
    return testing::StoredItems(&Service, &account).size();
}

class KeychainStore : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
        testing::DeleteAllItems();
    }
    void TearDown() override { testing::DeleteAllItems(); }
};

// A new item, new data for an item and a deletion: refused while the keyring
// is locked, so each save tries again; taken once it is unlocked, after which
// the same save stays away from the keychain.
TEST_F(KeychainStore, RefusedSaveIsTriedAgainUntilTheKeychainTakesIt) {
    struct TCase {
        std::string Account;
        std::optional<std::string> Before; // the item before, none when empty
        std::string Value;
    };
    const std::vector<TCase> cases = {
        {"pw_neu", std::nullopt, "eins"},
        {"pw_alt", "alt", "neu"},
        {"en_weg", "alt", ""},
    };
    TKeychainStore store;
    for (const TCase& c : cases) {
        if (c.Before) KeychainSave(c.Account, *c.Before);
        // What this run read from the keychain is known to it.
        EXPECT_EQ(store.Load(c.Account), c.Before.value_or("")) << c.Account;
    }
    int writes = store.Writes();
    {
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        for (const TCase& c : cases) {
            store.Save(c.Account, c.Value);
            store.Save(c.Account, c.Value);
            writes += 2;
            EXPECT_EQ(store.Writes(), writes) << c.Account << ": the refused save was not tried again";
        }
        keyring.Unlock();
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Account);
        EXPECT_EQ(KeychainRead(c.Account), c.Before.value_or(""));
        store.Save(c.Account, c.Value);
        EXPECT_EQ(store.Writes(), ++writes);
        EXPECT_EQ(KeychainRead(c.Account), c.Value);
        EXPECT_EQ(ItemCount(c.Account), c.Value.empty() ? 0u : 1u);
        store.Save(c.Account, c.Value);
        EXPECT_EQ(store.Writes(), writes);
    }
}

// A read the locked keyring left unanswered is not "no password": emptying the
// password later deletes the item. An answer that there is none is taken.
TEST_F(KeychainStore, UnansweredReadIsNotTakenAsNoPassword) {
    KeychainSave("pw_da", "gespeichert");
    TKeychainStore store;
    {
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        EXPECT_EQ(store.Load("pw_da"), std::nullopt);
        EXPECT_EQ(store.Load("pw_nie"), "");
        keyring.Unlock();
    }
    store.Save("pw_nie", "");
    EXPECT_EQ(store.Writes(), 0);
    store.Save("pw_da", "");
    EXPECT_EQ(store.Writes(), 1);
    EXPECT_EQ(ItemCount("pw_da"), 0u);
}

// Deleting all is refused while one item stays locked, although an unlocked
// one went: each later call deletes again until every item is gone, and the
// one that went is written anew when saved again.
TEST_F(KeychainStore, RefusedDeleteAllIsRepeatedUntilEveryItemIsGone) {
    KeychainSave("pw_a", "eins");
    KeychainSave("en_a", "zwei");
    testing::StoreItem(Service, "pw_sitzung", "drei", SECRET_COLLECTION_SESSION);
    TKeychainStore store;
    EXPECT_EQ(store.Load("pw_sitzung"), "drei");
    {
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        store.DeleteAll();
        store.DeleteAll();
        EXPECT_EQ(store.Writes(), 2);
        keyring.Unlock();
    }
    EXPECT_EQ(ItemCount("pw_a"), 1u);
    EXPECT_EQ(ItemCount("en_a"), 1u);
    EXPECT_EQ(ItemCount("pw_sitzung"), 0u);

    store.Save("pw_sitzung", "drei");
    EXPECT_EQ(store.Writes(), 3);
    EXPECT_EQ(KeychainRead("pw_sitzung"), "drei");

    store.DeleteAll();
    EXPECT_EQ(store.Writes(), 4);
    EXPECT_TRUE(testing::StoredItems(&Service).empty());
    store.DeleteAll();
    store.Save("pw_a", "");
    EXPECT_EQ(store.Writes(), 4);
}

// A Secret Service that is not running yet answers nothing and takes nothing:
// every save and deletion goes out again, so the first one after it has
// started reaches it.
TEST(KeychainStoreNoService, NothingIsTakenAsKnownWhileNoServiceAnswers) {
    if (KeychainRead("pw_probe")) GTEST_SKIP() << "a Secret Service answers here";
    TKeychainStore store;
    EXPECT_EQ(store.Load("pw_a"), std::nullopt);
    store.Save("pw_a", "");
    EXPECT_EQ(store.Writes(), 1);
    store.Save("pw_b", "geheim");
    store.Save("pw_b", "geheim");
    EXPECT_EQ(store.Writes(), 3);
    store.DeleteAll();
    store.DeleteAll();
    EXPECT_EQ(store.Writes(), 5);
}

} // namespace
} // namespace sylvenet
