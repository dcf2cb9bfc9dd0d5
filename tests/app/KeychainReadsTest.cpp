// Selecting stacks while the keychain leaves reads unanswered: once a read went
// unanswered, a selection does not ask again (no unlock request of a locked
// keyring, no wait for a silent Secret Service), takes nothing as the
// password, and closing deletes nothing. A switch action still reads, and an
// answer it gets lets the selections read again.
//
// The KeychainSettings tests run against the private Secret Service of
// with-keyring.sh, the SilentKeychain tests against the service of
// with-silent-service.sh that never answers.
// GLib before Qt: Qt's "signals" keyword would rename a field of GDBus.
#include "KeyringSupport.h"

#include "AppTestSupport.h"

#include "session/Secrets.h"
#include "sites/Sites.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace sylvenet {
namespace {

constexpr const char* UnlockCall = "org.freedesktop.Secret.Service.Unlock";
constexpr const char* PromptCall = "org.freedesktop.Secret.Prompt.Prompt";
constexpr const char* SearchCall = "org.freedesktop.Secret.Service.SearchItems";

// A site "Alpha" with the stacks "Eins" (opened at the start) and "Zwei",
// each with a host; their ids.
struct TTwoStacks {
    std::string One;
    std::string Two;
};

TTwoStacks WriteTwoStackSite(const TTempHome& home) {
    TSite site;
    site.Name = "Alpha";
    TSiteStack* one = site.AddStack("Eins");
    one->Host = "10.0.0.1";
    TSiteStack* two = site.AddStack("Zwei");
    two->Host = "10.0.0.2";
    MakeStartSite(home, site, "stack_" + site.Id + "=" + one->Id + "\n");
    return {one->Id, two->Id};
}

// The same site in a keychain that holds nothing but the login passwords
// "Eins-Login" and "Zwei-Login" of its stacks.
TTwoStacks StoreTwoPasswords(const TTempHome& home) {
    KeychainDeleteAll();
    const TTwoStacks ids = WriteTwoStackSite(home);
    KeychainSave("pw_" + ids.One, "Eins-Login");
    KeychainSave("pw_" + ids.Two, "Zwei-Login");
    return ids;
}

// Starts the window on the site while the keychain leaves reads unanswered:
// it opens the first stack and shows no password.
void StartUnanswered(TWindowFixture& w, const TTwoStacks& ids) {
    w.Create();
    TFormMainProbe p = w.Probe();
    ASSERT_EQ(p.Stack()->Id, ids.One);
    ASSERT_EQ(p.Password()->text().toStdString(), "");
}

// Selects the stack at that place of the stack selector, as the user does.
void SelectStack(TFormMainProbe& p, int index, const std::string& id) {
    p.StackCombo()->setCurrentIndex(index);
    ASSERT_EQ(p.Stack()->Id, id);
}

int CountOf(const std::string& text, const std::string& piece) {
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++n;
    return n;
}

// The start meets the locked keyring and shows no password. Three selections
// after it ask the keyring for no unlock; they leave the field empty and keep
// nothing as the password. Unlocked, a switch action reads the password of the
// open stack once and goes on with it, and selections read again. Closed while
// still locked, the window deletes nothing it did not read: the next start
// shows the password.
TEST(KeychainSettings, SelectionsAfterAnUnansweredReadLeaveTheLockedKeyringAlone) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    for (const bool closedLocked : {false, true}) {
        SCOPED_TRACE(closedLocked ? "closed while locked" : "switch action after unlocking");
        TWindowFixture w;
        const TTwoStacks ids = StoreTwoPasswords(w.Home);
        {
            testing::TLockedKeyring keyring;
            ASSERT_TRUE(keyring.Locked());
            ASSERT_NO_FATAL_FAILURE(StartUnanswered(w, ids));
            TFormMainProbe p = w.Probe();

            testing::TWriteWatch watch;
            const int unlocks = watch.Calls(UnlockCall);
            const int prompts = watch.Calls(PromptCall);
            const std::pair<int, std::string> selections[] = {{1, ids.Two}, {0, ids.One}, {1, ids.Two}};
            for (const auto& [index, id] : selections) {
                SelectStack(p, index, id);
                EXPECT_EQ(p.Password()->text().toStdString(), "") << id;
                EXPECT_EQ(p.Passwords().count(id), 0u) << id;
            }
            EXPECT_LE(watch.Calls(UnlockCall) - unlocks, 1);
            EXPECT_LE(watch.Calls(PromptCall) - prompts, 1);
            if (closedLocked) w.Form.reset();
            keyring.Unlock();

            if (!closedLocked) {
                // The login and the enable password, one search each.
                const int searches = watch.Calls(SearchCall);
                TSshParams params;
                EXPECT_NO_THROW(params = p.GetSshParams());
                EXPECT_EQ(params.Password, "Zwei-Login");
                EXPECT_EQ(watch.Calls(SearchCall) - searches, 2);
                EXPECT_EQ(p.Password()->text().toStdString(), "Zwei-Login");
                EXPECT_EQ(p.Passwords()[ids.Two], "Zwei-Login");

                SelectStack(p, 0, ids.One);
                EXPECT_EQ(p.Password()->text().toStdString(), "Eins-Login");
                SelectStack(p, 1, ids.Two);
                EXPECT_EQ(p.Password()->text().toStdString(), "Zwei-Login");
                w.Form.reset();
            }
        }
        EXPECT_TRUE(w.Dialogs->Texts("warning").empty());
        if (closedLocked) {
            EXPECT_EQ(ReadFile(w.Home.SettingsFile()).find("pw_"), std::string::npos);
            w.Create(); // on the stack selected last
            EXPECT_EQ(w.Probe().Password()->text().toStdString(), "Zwei-Login");
            w.Form.reset();
        }
        EXPECT_EQ(KeychainRead("pw_" + ids.One), "Eins-Login");
        EXPECT_EQ(KeychainRead("pw_" + ids.Two), "Zwei-Login");
        KeychainDeleteAll();
    }
}

// The start waits out the silent service once; the selections after it do not
// wait again, leave the field empty and keep nothing as the password. A switch
// action asks the service once and refuses for want of a password. Closing
// asks the service nothing, so it deletes nothing.
TEST(SilentKeychain, SelectionsAfterAnUnansweredReadDoNotWait) {
    const char* log = std::getenv("SYLVENET_TEST_SILENT_SERVICE_LOG");
    if (log == nullptr) GTEST_SKIP() << "needs the silent Secret Service of with-silent-service.sh";
    TWindowFixture w;
    const TTwoStacks ids = WriteTwoStackSite(w.Home);
    ASSERT_NO_FATAL_FAILURE(StartUnanswered(w, ids));
    TFormMainProbe p = w.Probe();
    // The start's read reached the service, which never answered.
    const std::string atStart = ReadFile(log);
    ASSERT_GE(CountOf(atStart, "org.freedesktop.DBus.Properties.Get "), 1) << atStart;

    const std::pair<int, std::string> selections[] = {{1, ids.Two}, {0, ids.One}};
    for (const auto& [index, id] : selections) {
        const auto start = std::chrono::steady_clock::now();
        SelectStack(p, index, id);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << id;
        EXPECT_EQ(p.Password()->text().toStdString(), "") << id;
        EXPECT_EQ(p.Passwords().count(id), 0u) << id;
    }
    const std::string beforeAction = ReadFile(log);
    EXPECT_EQ(beforeAction, atStart);

    EXPECT_THROW(p.GetSshParams(), EConfigError);
    const std::string afterAction = ReadFile(log);
    EXPECT_EQ(CountOf(afterAction, "org.freedesktop.DBus.Properties.Get ") -
                  CountOf(beforeAction, "org.freedesktop.DBus.Properties.Get "),
              1)
        << afterAction;
    EXPECT_EQ(p.Passwords().count(ids.One), 0u);

    // A deletion would not get past the service's first silence: any call
    // at all would be one.
    w.Form.reset();
    EXPECT_EQ(ReadFile(log), afterAction);
    EXPECT_TRUE(w.Dialogs->Texts("warning").empty());
}

} // namespace
} // namespace sylvenet
