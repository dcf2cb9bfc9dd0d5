// The window's keychain store remembers only what the keychain confirmed: what
// a locked keyring or a missing Secret Service refused stays outstanding and is
// tried again when its value changes or a retry is asked for, and what the
// keychain holds already stays away from it. The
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

// A new item, new data for an item and a deletion, refused while the keyring
// is locked: a save that only records the view does not ask again for the same
// value, a changed value or a save that retries refused writes does. Once the
// keyring is unlocked a retry takes it, after which no save reaches the
// keychain for it.
TEST_F(KeychainStore, RefusedSaveIsTriedAgainWhenChangedOrRetried) {
    struct TCase {
        std::string Account;
        std::optional<std::string> Before; // the item before, none when empty
        std::string Value;
        std::string Changed; // a second value typed while locked
    };
    const std::vector<TCase> cases = {
        {"pw_neu", std::nullopt, "eins", "eins!"},
        {"pw_alt", "alt", "neu", "neuer"},
        {"en_weg", "alt", "", "x"},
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
            SCOPED_TRACE(c.Account);
            EXPECT_EQ(store.Save(c.Account, c.Value), TKeychainOutcome::FirstRefusal);
            EXPECT_EQ(store.Save(c.Account, c.Value), TKeychainOutcome::Nothing);
            EXPECT_EQ(store.Writes(), ++writes);
            // What is asked for goes on being the password, not what the
            // keychain still holds.
            EXPECT_EQ(store.Load(c.Account), c.Value);
            EXPECT_EQ(store.Save(c.Account, c.Changed), c.Value.empty() != c.Changed.empty()
                                                            ? TKeychainOutcome::FirstRefusal
                                                            : TKeychainOutcome::Refused);
            EXPECT_EQ(store.Save(c.Account, c.Value), c.Value.empty() != c.Changed.empty()
                                                          ? TKeychainOutcome::FirstRefusal
                                                          : TKeychainOutcome::Refused);
            EXPECT_EQ(store.Save(c.Account, c.Value, TKeychainRetry::Refused), TKeychainOutcome::Refused);
            writes += 3;
            EXPECT_EQ(store.Writes(), writes);
        }
        keyring.Unlock();
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Account);
        EXPECT_EQ(KeychainRead(c.Account), c.Before.value_or(""));
        EXPECT_EQ(store.Save(c.Account, c.Value), TKeychainOutcome::Nothing);
        EXPECT_EQ(store.Save(c.Account, c.Value, TKeychainRetry::Refused), TKeychainOutcome::Taken);
        EXPECT_EQ(store.Writes(), ++writes);
        EXPECT_EQ(KeychainRead(c.Account), c.Value);
        EXPECT_EQ(ItemCount(c.Account), c.Value.empty() ? 0u : 1u);
        EXPECT_EQ(store.Save(c.Account, c.Value, TKeychainRetry::Refused), TKeychainOutcome::Nothing);
        EXPECT_EQ(store.Writes(), writes);
    }
    EXPECT_TRUE(store.Unstored().empty());
    EXPECT_TRUE(store.Undeleted().empty());
}

// What the store still owes the keychain: refused stores and refused
// deletions apart, and deletions of an earlier run taken over by name.
TEST_F(KeychainStore, OutstandingWritesAreListedByKind) {
    KeychainSave("pw_weg", "alt");
    TKeychainStore store;
    {
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        store.Save("pw_neu", "eins");
        store.Save("pw_weg", "");
        keyring.Unlock();
    }
    EXPECT_EQ(store.Unstored(), std::vector<std::string>{"pw_neu"});
    EXPECT_EQ(store.Undeleted(), std::vector<std::string>{"pw_weg"});

    KeychainSave("en_frueher", "alt");
    TKeychainStore next;
    next.AddUndeleted("en_frueher");
    EXPECT_EQ(next.Load("en_frueher"), "");
    EXPECT_EQ(next.Save("en_frueher", "", TKeychainRetry::Refused), TKeychainOutcome::Taken);
    EXPECT_EQ(ItemCount("en_frueher"), 0u);
    EXPECT_TRUE(next.Undeleted().empty());
}

// A value the keychain holds already counts as stored: the save is taken and
// no later retry writes it again.
TEST_F(KeychainStore, AValueTheKeychainHoldsAlreadyIsTaken) {
    testing::StoreItem(Service, "pw_da", "gleich");
    TKeychainStore store;
    EXPECT_EQ(store.Save("pw_da", "gleich"), TKeychainOutcome::Taken);
    EXPECT_EQ(store.Save("pw_nie", ""), TKeychainOutcome::Taken);
    EXPECT_EQ(store.Writes(), 2);
    EXPECT_EQ(store.Save("pw_da", "gleich", TKeychainRetry::Refused), TKeychainOutcome::Nothing);
    EXPECT_EQ(store.Save("pw_nie", "", TKeychainRetry::Refused), TKeychainOutcome::Nothing);
    EXPECT_EQ(store.Writes(), 2);
    EXPECT_TRUE(store.Unstored().empty());
    EXPECT_TRUE(store.Undeleted().empty());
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

// A read the locked keyring left unanswered is remembered until the keychain
// answers a call again: a refused write leaves it, an answered read, a write
// taken or a deletion of all taken clears it.
TEST_F(KeychainStore, AnUnansweredReadIsRememberedUntilACallIsAnswered) {
    struct TCase {
        const char* Name;
        void (*Answered)(TKeychainStore&);
    };
    const TCase cases[] = {
        {"read", [](TKeychainStore& s) { EXPECT_EQ(s.Load("pw_da"), "gespeichert"); }},
        {"write", [](TKeychainStore& s) { EXPECT_EQ(s.Save("pw_neu", "neu", TKeychainRetry::Refused),
                                                    TKeychainOutcome::Taken); }},
        {"delete all", [](TKeychainStore& s) { EXPECT_EQ(s.DeleteAll(), TKeychainOutcome::Taken); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        KeychainSave("pw_da", "gespeichert");
        TKeychainStore store;
        EXPECT_FALSE(store.Unanswered());
        {
            testing::TLockedKeyring keyring;
            ASSERT_TRUE(keyring.Locked());
            EXPECT_EQ(store.Load("pw_da"), std::nullopt);
            EXPECT_TRUE(store.Unanswered());
            EXPECT_EQ(store.Save("pw_neu", "neu"), TKeychainOutcome::FirstRefusal);
            EXPECT_TRUE(store.Unanswered());
            keyring.Unlock();
        }
        EXPECT_TRUE(store.Unanswered());
        c.Answered(store);
        EXPECT_FALSE(store.Unanswered());
    }
}

// Deleting all is refused while one item stays locked, although an unlocked
// one went: a save that records the view does not ask again, a retry deletes
// again until every item is gone, and the one that went is written anew when
// saved again.
TEST_F(KeychainStore, RefusedDeleteAllIsRepeatedUntilEveryItemIsGone) {
    KeychainSave("pw_a", "eins");
    KeychainSave("en_a", "zwei");
    testing::StoreItem(Service, "pw_sitzung", "drei", SECRET_COLLECTION_SESSION);
    TKeychainStore store;
    EXPECT_EQ(store.Load("pw_sitzung"), "drei");
    {
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        EXPECT_EQ(store.DeleteAll(), TKeychainOutcome::FirstRefusal);
        EXPECT_EQ(store.DeleteAll(), TKeychainOutcome::Nothing);
        EXPECT_EQ(store.Writes(), 1);
        EXPECT_EQ(store.DeleteAll(TKeychainRetry::Refused), TKeychainOutcome::Refused);
        EXPECT_EQ(store.Writes(), 2);
        EXPECT_TRUE(store.DeleteAllRefused());
        keyring.Unlock();
    }
    EXPECT_EQ(ItemCount("pw_a"), 1u);
    EXPECT_EQ(ItemCount("en_a"), 1u);
    EXPECT_EQ(ItemCount("pw_sitzung"), 0u);

    store.Save("pw_sitzung", "drei");
    EXPECT_EQ(store.Writes(), 3);
    EXPECT_EQ(KeychainRead("pw_sitzung"), "drei");

    EXPECT_EQ(store.DeleteAll(TKeychainRetry::Refused), TKeychainOutcome::Taken);
    EXPECT_EQ(store.Writes(), 4);
    EXPECT_FALSE(store.DeleteAllRefused());
    EXPECT_TRUE(testing::StoredItems(&Service).empty());
    store.DeleteAll(TKeychainRetry::Refused);
    store.Save("pw_a", "");
    EXPECT_EQ(store.Writes(), 4);
}

// After a deletion of all was taken, an account whose save was refused may
// hold an item all the same (the write can reach the keyring after our side
// gave up): deleting all again must not count it as empty.
TEST_F(KeychainStore, AnAccountOfUnknownStateIsDeletedWithAll) {
    KeychainSave("pw_a", "alt");
    TKeychainStore store;
    EXPECT_EQ(store.DeleteAll(), TKeychainOutcome::Taken);
    {
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        EXPECT_EQ(store.Save("pw_a", "geheim"), TKeychainOutcome::FirstRefusal);
        keyring.Unlock();
    }
    testing::StoreItem(Service, "pw_a", "geheim"); // the write that came through late
    const int writes = store.Writes();
    EXPECT_EQ(store.DeleteAll(), TKeychainOutcome::Taken);
    EXPECT_EQ(store.Writes(), writes + 1);
    EXPECT_EQ(ItemCount("pw_a"), 0u);
}

// A deletion of all that the keychain took leaves nothing outstanding: no
// refused write is named at closing or held back from the next save.
TEST_F(KeychainStore, ADeleteAllTakenLeavesNoWriteOutstanding) {
    KeychainSave("pw_b", "alt");
    TKeychainStore store;
    store.AddUndeleted("pw_b");
    {
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        EXPECT_EQ(store.Save("pw_a", "eins"), TKeychainOutcome::FirstRefusal);
        keyring.Unlock();
    }
    ASSERT_EQ(store.Unstored(), std::vector<std::string>{"pw_a"});
    EXPECT_EQ(store.DeleteAll(), TKeychainOutcome::Taken);
    EXPECT_TRUE(store.Unstored().empty());
    EXPECT_TRUE(store.Undeleted().empty());
    EXPECT_FALSE(store.Outstanding("pw_a"));
    EXPECT_EQ(ItemCount("pw_b"), 0u);
    // Saving passwords is on again: the same password goes out at an
    // ordinary save.
    EXPECT_EQ(store.Save("pw_a", "eins"), TKeychainOutcome::Taken);
    EXPECT_EQ(KeychainRead("pw_a"), "eins");
}

// A Secret Service that is not running yet answers nothing and takes nothing:
// every save and deletion goes out again, so the first one after it has
// started reaches it.
TEST(KeychainStoreNoService, NothingIsTakenAsKnownWhileNoServiceAnswers) {
    if (KeychainRead("pw_probe")) GTEST_SKIP() << "a Secret Service answers here";
    TKeychainStore store;
    EXPECT_EQ(store.Load("pw_a"), std::nullopt);
    EXPECT_EQ(store.Save("pw_a", ""), TKeychainOutcome::FirstRefusal);
    EXPECT_EQ(store.Writes(), 1);
    store.Save("pw_b", "geheim");
    store.Save("pw_b", "geheim");
    EXPECT_EQ(store.Writes(), 2);
    store.Save("pw_b", "geheim", TKeychainRetry::Refused);
    EXPECT_EQ(store.Writes(), 3);
    store.DeleteAll();
    store.DeleteAll();
    EXPECT_EQ(store.Writes(), 4);
    store.DeleteAll(TKeychainRetry::Refused);
    EXPECT_EQ(store.Writes(), 5);
    EXPECT_EQ(store.Unstored(), std::vector<std::string>{"pw_b"});
}

} // namespace
} // namespace sylvenet
