// A first start takes the passwords that older versions kept under two fixed
// keychain accounts over into the first stack's accounts, and removes the
// old items only once the first site file is written. Runs only against the
// private Secret Service of with-keyring.sh.
// GLib before Qt: Qt's "signals" keyword would rename a field of GDBus.
#include "KeyringSupport.h"

#include "RoadTestSupport.h"
#include "UiTestSupport.h"

#include "app/IniFile.h"
#include "session/Secrets.h"

#include <QHeaderView>
#include <QTableView>

#include <map>
#include <optional>

namespace sylvenet {
namespace {

TEST(KeychainSettings, TakeoverMovesTheOldPasswordsAfterTheFirstSiteIsSaved) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    KeychainDeleteAll();
    KeychainSave("password", "Alt-Login");
    KeychainSave("enablepassword", "Alt-Enable");
    TWindowFixture w;
    // Saving passwords is off: the takeover runs all the same.
    WriteFile(w.Home.SettingsFile(), "[ssh]\nhost=10.1.1.1\nport=70000\nsavepasswords=0\n");
    w.Create();
    TFormMainProbe p = w.Probe();
    ASSERT_NE(p.Stack(), nullptr);
    const std::string id = p.Stack()->Id;
    EXPECT_EQ(KeychainLoad("pw_" + id), "Alt-Login");
    EXPECT_EQ(KeychainLoad("en_" + id), "Alt-Enable");
    EXPECT_EQ(KeychainLoad("password"), "");
    EXPECT_EQ(KeychainLoad("enablepassword"), "");
    EXPECT_EQ(p.Passwords().at(id), "Alt-Login");
    EXPECT_EQ(p.EnablePws().at(id), "Alt-Enable");
    EXPECT_EQ(p.Password()->text().toStdString(), "Alt-Login");
    EXPECT_EQ(p.Stack()->Name, "10.1.1.1");
    EXPECT_EQ(p.Stack()->SshPort, 65535);
    EXPECT_FALSE(TIniFile(w.Home.SettingsFile()).ValueExists("ssh", "host"));
    // Neither password went into a file.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(w.Home.Path()))
        if (entry.is_regular_file()) {
            const std::string text = ReadFile(entry.path().string());
            EXPECT_EQ(text.find("Alt-Login"), std::string::npos) << entry.path();
            EXPECT_EQ(text.find("Alt-Enable"), std::string::npos) << entry.path();
        }
    w.Form.reset();
    KeychainDeleteAll();
}

TEST(KeychainSettings, TakeoverLeavesTheOldItemsWhenTheFirstSiteCannotBeSaved) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    KeychainDeleteAll();
    KeychainSave("password", "Alt-Login");
    TWindowFixture w;
    WriteFile(w.Home.Path() + "/blocker", "");
    WriteFile(w.Home.SettingsFile(),
              "[ssh]\nhost=10.1.1.1\n[sites]\ndir=" + w.Home.Path() + "/blocker/Standorte\n");
    w.Create();
    EXPECT_EQ(w.Probe().Site(), nullptr);
    EXPECT_EQ(KeychainLoad("password"), "Alt-Login");
    EXPECT_TRUE(w.Probe().Passwords().empty());
    EXPECT_TRUE(TIniFile(w.Home.SettingsFile()).ValueExists("ssh", "host"));
    w.Form.reset();
    KeychainDeleteAll();
}

// A first start that finds the keychain locked creates the site but leaves
// the old keys and items; the next start that finds it answering moves them
// into the stack's accounts.
TEST(KeychainSettings, TakeoverWaitsForAKeychainThatAnswers) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    KeychainDeleteAll();
    KeychainSave("password", "Alt-Login");
    KeychainSave("enablepassword", "Alt-Enable");
    TWindowFixture w;
    WriteFile(w.Home.SettingsFile(),
              "[ssh]\nplink=/usr/bin/ssh\nhost=10.1.1.1\nuser=admin\nport=2222\nhostkey=SHA256:alt\n");
    std::string id;
    {
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        w.Create();
        TFormMainProbe p = w.Probe();
        ASSERT_NE(p.Stack(), nullptr);
        id = p.Stack()->Id;
        EXPECT_EQ(p.Stack()->Host, "10.1.1.1");
        EXPECT_EQ(p.Password()->text().toStdString(), "");
        w.Form.reset();
        keyring.Unlock();
    }
    EXPECT_EQ(KeychainRead("password"), "Alt-Login");
    EXPECT_EQ(KeychainRead("enablepassword"), "Alt-Enable");
    EXPECT_EQ(KeychainRead("pw_" + id), "");
    EXPECT_TRUE(TIniFile(w.Home.SettingsFile()).ValueExists("ssh", "host"));

    w.Create();
    TFormMainProbe p = w.Probe();
    ASSERT_NE(p.Stack(), nullptr);
    ASSERT_EQ(p.Stack()->Id, id);
    EXPECT_EQ(p.Site()->Stacks.size(), 1u);
    EXPECT_EQ(p.Password()->text().toStdString(), "Alt-Login");
    EXPECT_EQ(KeychainRead("pw_" + id), "Alt-Login");
    EXPECT_EQ(KeychainRead("en_" + id), "Alt-Enable");
    EXPECT_EQ(KeychainRead("password"), "");
    EXPECT_EQ(KeychainRead("enablepassword"), "");
    EXPECT_EQ(p.GetSshParams().EnablePassword, "Alt-Enable");
    w.Form.reset();
    const TIniFile ini(w.Home.SettingsFile());
    for (const char* key : {"host", "user", "port", "hostkey", "takeover"})
        EXPECT_FALSE(ini.ValueExists("ssh", key)) << key;
    EXPECT_EQ(ini.ReadString("ssh", "plink", ""), "/usr/bin/ssh");

    // Done once: a third start finds nothing left to take over.
    KeychainSave("password", "später");
    w.Create();
    EXPECT_EQ(w.Probe().Password()->text().toStdString(), "Alt-Login");
    w.Form.reset();
    EXPECT_EQ(KeychainRead("password"), "später");
    KeychainDeleteAll();
}

// The keys of the old single-switch settings, and those of their takeover.
bool AnyOldKeyLeft(const std::string& settingsFile) {
    const TIniFile ini(settingsFile);
    for (const char* key :
         {"host", "user", "port", "hostkey", "takeover", "takeover_pw_written", "takeover_en_written"})
        if (ini.ValueExists("ssh", key)) return true;
    return false;
}

int WaitingLines(TFormMainProbe p) {
    int n = 0;
    for (const std::string& line : LogLines(p.Memo()))
        if (line.find("noch nicht übernommen") != std::string::npos) ++n;
    return n;
}

constexpr const char* OldLogin = "Alt-Login";
constexpr const char* OldEnable = "Alt-Enable";

// The older version's passwords in the keychain and its settings in the
// file; a first start while the keyring is locked leaves the takeover
// waiting. id: the stack that waits for them. The keyring is unlocked after.
void StartWhileTheTakeoverWaits(TWindowFixture& w, std::string& id) {
    KeychainDeleteAll();
    KeychainSave("password", OldLogin);
    KeychainSave("enablepassword", OldEnable);
    WriteFile(w.Home.SettingsFile(), "[ssh]\nhost=10.1.1.1\n");
    testing::TLockedKeyring keyring;
    ASSERT_TRUE(keyring.Locked());
    w.Create();
    ASSERT_NE(w.Probe().Stack(), nullptr);
    id = w.Probe().Stack()->Id;
    ASSERT_EQ(WaitingLines(w.Probe()), 1);
    keyring.Unlock();
}

// The takeover waited at a locked start; meanwhile the user typed the
// switch's current password and it was stored. The next start must not put
// the old one back over it: the old item only goes. The enable password
// account the keychain answered empty takes the old one.
TEST(KeychainSettings, TakeoverNeverReplacesAPasswordStoredWhileItWaited) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    TWindowFixture w;
    std::string id;
    ASSERT_NO_FATAL_FAILURE(StartWhileTheTakeoverWaits(w, id));
    Type(*w.Form, "edPassword", "Neu-Login");
    EXPECT_EQ(w.Probe().GetSshParams().Password, "Neu-Login");
    w.Form.reset();
    ASSERT_EQ(KeychainRead("pw_" + id), "Neu-Login");
    ASSERT_EQ(KeychainRead("password"), "Alt-Login");

    w.Create();
    TFormMainProbe p = w.Probe();
    EXPECT_EQ(p.Password()->text().toStdString(), "Neu-Login");
    EXPECT_EQ(KeychainRead("pw_" + id), "Neu-Login");
    EXPECT_EQ(KeychainRead("en_" + id), "Alt-Enable");
    EXPECT_EQ(KeychainRead("password"), "");
    EXPECT_EQ(KeychainRead("enablepassword"), "");
    w.Form.reset();
    EXPECT_FALSE(AnyOldKeyLeft(w.Home.SettingsFile()));
    EXPECT_EQ(KeychainRead("pw_" + id), "Neu-Login");
    KeychainDeleteAll();
}

// Sets the open stack's login password as typed into the field, or its
// enable password through "Stack bearbeiten", and saves the settings.
void SetStackPassword(TWindowFixture& w, bool login, const std::string& password) {
    TFormMainProbe p = w.Probe();
    if (login) {
        Type(*w.Form, "edPassword", password);
        emit p.Grid()->horizontalHeader()->sectionClicked(1);
        return;
    }
    TModalScript script;
    script.Then([&password](QWidget& dlg) {
        Type(dlg, "FEnablePassword", password);
        Click(dlg, "btnOk");
    });
    TriggerMenuItem(*w.Form, "Stack b&earbeiten ...");
    EXPECT_TRUE(script.Finished());
}

// The takeover waited at a locked start. Meanwhile the user stored a
// password for the stack and emptied it again: with the keychain answering,
// while it was locked (the deletion kept and carried out at the next start),
// or while settings.ini could not be written. Or the file lists a deletion
// of the account that it kept before it recorded such writes. The next start
// leaves the account empty and only removes the old item; the other account,
// untouched, still takes its old password.
TEST(KeychainSettings, TakeoverLeavesAnAccountEmptiedWhileItWaitedEmpty) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    enum TWhen { Answering, Locked, FileBlocked, KeptByHand };
    struct TCase {
        const char* Name;
        bool Login;
        TWhen When;
    };
    const std::vector<TCase> cases = {
        {"login password, keychain answering", true, Answering},
        {"enable password, keychain answering", false, Answering},
        {"login password, keychain locked", true, Locked},
        {"enable password, keychain locked", false, Locked},
        {"login password, settings.ini not writable", true, FileBlocked},
        {"enable password, settings.ini not writable", false, FileBlocked},
        {"login password, a kept deletion without a record", true, KeptByHand},
    };
    const std::map<bool, std::string> oldPasswords = {{true, OldLogin}, {false, OldEnable}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWindowFixture w;
        std::string id;
        ASSERT_NO_FATAL_FAILURE(StartWhileTheTakeoverWaits(w, id));
        const std::string account = (c.Login ? "pw_" : "en_") + id;
        const std::string other = (c.Login ? "en_" : "pw_") + id;
        const std::string typed = c.Login ? "Neu-Login" : "Neu-Enable";
        if (c.When == KeptByHand) {
            w.Form.reset();
            KeychainSave(account, typed);
            WriteFile(w.Home.SettingsFile(),
                      ReadFile(w.Home.SettingsFile()) + "[keychain]\nremove1=" + account + "\n");
        } else {
            std::optional<TBlockedSettings> blocked;
            if (c.When == FileBlocked) blocked.emplace(w.Home.SettingsFile());
            SetStackPassword(w, c.Login, typed);
            ASSERT_EQ(KeychainRead(account), typed);
            std::optional<testing::TLockedKeyring> keyring;
            if (c.When == Locked) {
                keyring.emplace();
                ASSERT_TRUE(keyring->Locked());
            }
            SetStackPassword(w, c.Login, "");
            w.Form.reset();
        }
        ASSERT_EQ(KeychainRead(account), c.When == Locked || c.When == KeptByHand ? typed : "");

        w.Create();
        TFormMainProbe p = w.Probe();
        ASSERT_NE(p.Stack(), nullptr);
        ASSERT_EQ(p.Stack()->Id, id);
        EXPECT_EQ(KeychainRead(account), "");
        EXPECT_EQ(KeychainRead(other), oldPasswords.at(!c.Login));
        EXPECT_EQ(KeychainRead("password"), "");
        EXPECT_EQ(KeychainRead("enablepassword"), "");
        EXPECT_EQ(p.Password()->text().toStdString(), c.Login ? "" : oldPasswords.at(true));
        EXPECT_EQ(p.StackEnablePassword(*p.Stack()), c.Login ? oldPasswords.at(false) : "");
        // The takeover is done: its record goes with the old keys.
        EXPECT_FALSE(AnyOldKeyLeft(w.Home.SettingsFile()));
        w.Form.reset();
        EXPECT_FALSE(AnyOldKeyLeft(w.Home.SettingsFile()));
        EXPECT_EQ(KeychainRead(account), "");
    }
    KeychainDeleteAll();
}

// Locked, the old login password cannot be read while the search for the
// (absent) enable password is answered: one answer is not enough, the old
// item and keys stay. Each start says once that the takeover waits, however
// often the stack is opened.
TEST(KeychainSettings, TakeoverWaitsForBothAnswersAndSaysSoOncePerStart) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    KeychainDeleteAll();
    KeychainSave("password", "Alt-Login");
    TWindowFixture w;
    WriteFile(w.Home.SettingsFile(), "[ssh]\nhost=10.1.1.1\n");
    testing::TLockedKeyring keyring;
    ASSERT_TRUE(keyring.Locked());
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        w.Create();
        TFormMainProbe p = w.Probe();
        ASSERT_NE(p.Stack(), nullptr);
        p.LoadStack(p.Stack());
        p.LoadStack(p.Stack());
        EXPECT_EQ(WaitingLines(p), 1);
        w.Form.reset();
        EXPECT_TRUE(AnyOldKeyLeft(w.Home.SettingsFile()));
    }
    keyring.Unlock();
    EXPECT_EQ(KeychainRead("password"), "Alt-Login");
    KeychainDeleteAll();
}

// The old items are readable (in the session's collection) while the default
// collection, where the new ones go, stays locked: the move is refused, and
// only a password the keychain gives back counts as moved, so the old item
// and keys stay for a later start.
TEST(KeychainSettings, TakeoverKeepsTheOldItemWhenTheNewOneIsNotStored) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    KeychainDeleteAll();
    testing::StoreItem(KeychainService, "password", "Alt-Login", SECRET_COLLECTION_SESSION);
    testing::StoreItem(KeychainService, "enablepassword", "Alt-Enable", SECRET_COLLECTION_SESSION);
    TWindowFixture w;
    WriteFile(w.Home.SettingsFile(), "[ssh]\nhost=10.1.1.1\n");
    {
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        w.Create();
        EXPECT_EQ(WaitingLines(w.Probe()), 1);
        EXPECT_EQ(KeychainRead("password"), "Alt-Login");
        EXPECT_EQ(KeychainRead("enablepassword"), "Alt-Enable");
        keyring.Unlock();
    }
    EXPECT_TRUE(AnyOldKeyLeft(w.Home.SettingsFile()));
    w.Form.reset();
    KeychainDeleteAll();
}

} // namespace
} // namespace sylvenet
