// Saving the settings writes the passwords held in memory to the keychain, or,
// with saving passwords switched off, deletes every stored one. Runs only
// against the private Secret Service of with-keyring.sh.
#include "AppTestSupport.h"
#include "UiTestSupport.h"

#include "session/Secrets.h"

#include <gtest/gtest.h>

namespace sylvenet {
namespace {

TEST(KeychainSettings, PasswordsInMemoryAreSavedOthersStay) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    KeychainSave("pw_fremd", "bleibt");
    TWindowFixture w;
    w.Create();
    TFormMainProbe p = w.Probe();
    p.Passwords()["stack-a"] = "Pässwort 1";
    p.EnablePws()["stack-a"] = "enable 1";
    p.Passwords()["stack-b"] = ""; // an emptied password deletes its item
    KeychainSave("pw_stack-b", "alt");
    p.SaveSettings();
    EXPECT_EQ(KeychainLoad("pw_stack-a"), "Pässwort 1");
    EXPECT_EQ(KeychainLoad("en_stack-a"), "enable 1");
    EXPECT_EQ(KeychainLoad("pw_stack-b"), "");
    EXPECT_EQ(KeychainLoad("pw_fremd"), "bleibt");
    // The passwords never go into the settings file.
    std::string text = ReadFile(w.Home.SettingsFile());
    EXPECT_EQ(text.find("Pässwort"), std::string::npos);
    EXPECT_EQ(text.find("enable 1"), std::string::npos);
    KeychainDeleteAll();
}

TEST(KeychainSettings, SwitchingSavingOffDeletesEveryStoredPassword) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    KeychainSave("pw_stack-a", "eins");
    KeychainSave("en_stack-a", "zwei");
    KeychainSave("pw_anderer-stack", "drei"); // a stack whose passwords this run never saw
    TWindowFixture w;
    w.Create();
    TFormMainProbe p = w.Probe();
    p.Passwords()["stack-a"] = "eins";
    w.Form->SetSettingsDialog([](QWidget*, TAppSettings& s, const std::string&, TSettingsPage) {
        s.SavePasswords = false;
        return true;
    });
    TriggerMenuItem(*w.Form, "Einstellungen ...");
    EXPECT_FALSE(p.Settings().SavePasswords);
    EXPECT_EQ(KeychainLoad("pw_stack-a"), "");
    EXPECT_EQ(KeychainLoad("en_stack-a"), "");
    EXPECT_EQ(KeychainLoad("pw_anderer-stack"), "");
    // In memory the password stays for this run.
    EXPECT_EQ(p.Passwords()["stack-a"], "eins");
    EXPECT_NE(ReadFile(w.Home.SettingsFile()).find("savepasswords=0\n"), std::string::npos);
}

// "Stack bearbeiten" stores a changed enable password in the keychain at
// once, not only at the next save of the settings.
TEST(KeychainSettings, StackEditStoresAChangedEnablePassword) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    TWindowFixture w;
    w.Create();
    TFormMainProbe p = w.Probe();
    const std::string id = p.Stack()->Id;
    KeychainSave("en_" + id, "alt-enable");
    TModalScript script;
    script.Then([](QWidget& dlg) {
        EXPECT_EQ(TextOf(dlg, "FEnablePassword"), "alt-enable");
        Type(dlg, "FEnablePassword", "neu-enable");
        Click(dlg, "btnOk");
    });
    TriggerMenuItem(*w.Form, "Stack b&earbeiten ...");
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(KeychainLoad("en_" + id), "neu-enable");
    EXPECT_EQ(ReadFile(w.Home.SettingsFile()).find("neu-enable"), std::string::npos);
    EXPECT_EQ(ReadFile(p.Site()->FileName).find("neu-enable"), std::string::npos);
    KeychainDeleteAll();
}

} // namespace
} // namespace sylvenet
