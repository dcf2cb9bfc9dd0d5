// A first start takes the passwords that older versions kept under two fixed
// keychain accounts over into the first stack's accounts, and removes the
// old items only once the first site file is written. Runs only against the
// private Secret Service of with-keyring.sh.
// GLib before Qt: Qt's "signals" keyword would rename a field of GDBus.
#include "KeyringSupport.h"

#include "RoadTestSupport.h"

#include "app/IniFile.h"
#include "session/Secrets.h"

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

} // namespace
} // namespace sylvenet
