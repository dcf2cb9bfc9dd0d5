// Saving the settings writes the passwords held in memory to the keychain, or,
// with saving passwords switched off, deletes every stored one. Runs only
// against the private Secret Service of with-keyring.sh.
#include "AppTestSupport.h"
#include "UiTestSupport.h"

#include "session/Secrets.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>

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

// A save that changes no password does not reach the keychain: an item changed
// behind the window's back stays as it is, and the window counts no write.
// A changed password is the one write of its save.
TEST(KeychainSettings, OnlyAChangedPasswordIsWritten) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    KeychainDeleteAll();
    TWindowFixture w;
    w.Create();
    w.Form->show();
    TFormMainProbe p = w.Probe();
    p.Passwords()["stack-a"] = "eins";
    p.EnablePws()["stack-a"] = "zwei";
    p.Passwords()["stack-b"] = "drei";
    int writes = p.KeychainWrites();
    p.SaveSettings();
    EXPECT_EQ(p.KeychainWrites(), writes + 3);
    ASSERT_EQ(KeychainLoad("pw_stack-b"), "drei");
    KeychainSave("pw_stack-a", "von außen");

    writes = p.KeychainWrites();
    const std::string settings = ReadFile(w.Home.SettingsFile());
    emit p.Grid()->horizontalHeader()->sectionClicked(2);
    emit p.VlanGrid()->horizontalHeader()->sectionClicked(1);
    QMenu* columns = p.Grid()->findChild<QMenu*>(QStringLiteral("ColumnPopup"));
    ASSERT_NE(columns, nullptr);
    for (QAction* a : columns->actions())
        if (a->text() == QStringLiteral("Speed")) a->trigger();
    p.SkinItems()[skDarkBlue]->trigger();
    EXPECT_NE(ReadFile(w.Home.SettingsFile()), settings); // the settings were saved
    EXPECT_EQ(p.KeychainWrites(), writes);
    EXPECT_EQ(KeychainLoad("pw_stack-a"), "von außen");

    p.Passwords()["stack-b"] = "vier";
    p.SaveSettings();
    EXPECT_EQ(p.KeychainWrites(), writes + 1);
    EXPECT_EQ(KeychainLoad("pw_stack-b"), "vier");
    EXPECT_EQ(KeychainLoad("en_stack-a"), "zwei");
    EXPECT_EQ(KeychainLoad("pw_stack-a"), "von außen");
    KeychainDeleteAll();
}

// With saving passwords off, the first save deletes every stored one and the
// saves after it leave the keychain alone; switched on again, the passwords in
// memory are written once more.
TEST(KeychainSettings, SavingSwitchedOffDeletesOnceAndOnWritesAgain) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    KeychainDeleteAll();
    TWindowFixture w;
    w.Create();
    TFormMainProbe p = w.Probe();
    p.Passwords()["stack-a"] = "eins";
    p.EnablePws()["stack-a"] = "";
    p.SaveSettings();
    bool save = false;
    w.Form->SetSettingsDialog([&save](QWidget*, TAppSettings& s, const std::string&, TSettingsPage) {
        s.SavePasswords = save;
        return true;
    });
    int writes = p.KeychainWrites();
    TriggerMenuItem(*w.Form, "Einstellungen ...");
    EXPECT_EQ(p.KeychainWrites(), writes + 1);
    EXPECT_EQ(KeychainLoad("pw_stack-a"), "");

    KeychainSave("pw_stack-x", "von außen");
    emit p.Grid()->horizontalHeader()->sectionClicked(0);
    TriggerMenuItem(*w.Form, "Einstellungen ...");
    EXPECT_EQ(p.KeychainWrites(), writes + 1);
    EXPECT_EQ(KeychainLoad("pw_stack-x"), "von außen");

    save = true;
    TriggerMenuItem(*w.Form, "Einstellungen ...");
    EXPECT_EQ(p.KeychainWrites(), writes + 2); // the empty enable password has nothing to delete
    EXPECT_EQ(KeychainLoad("pw_stack-a"), "eins");
    KeychainDeleteAll();
}

} // namespace
} // namespace sylvenet
