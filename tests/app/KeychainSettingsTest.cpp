// Saving the settings writes the passwords held in memory to the keychain, or,
// with saving passwords switched off, deletes every stored one. Runs only
// against the private Secret Service of with-keyring.sh.
// GLib before Qt: Qt's "signals" keyword would rename a field of GDBus.
#include "KeyringSupport.h"

#include "AppTestSupport.h"
#include "UiTestSupport.h"

#include "session/Secrets.h"
#include "sites/Sites.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>

#include <gtest/gtest.h>

#include <filesystem>

namespace sylvenet {
namespace {

// A new window on an empty keychain; the keychain account of its open stack
// with that prefix ("" when no stack opened).
std::string OpenOnEmptyKeychain(TWindowFixture& w, const std::string& prefix) {
    KeychainDeleteAll();
    w.Create();
    const TSiteStack* stack = w.Probe().Stack();
    return stack != nullptr ? prefix + stack->Id : std::string();
}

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
    SwitchSavingPasswords(*w.Form, false);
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
    int writes = p.KeychainWrites();
    SwitchSavingPasswords(*w.Form, false);
    EXPECT_EQ(p.KeychainWrites(), writes + 1);
    EXPECT_EQ(KeychainLoad("pw_stack-a"), "");

    KeychainSave("pw_stack-x", "von außen");
    emit p.Grid()->horizontalHeader()->sectionClicked(0);
    SwitchSavingPasswords(*w.Form, false);
    EXPECT_EQ(p.KeychainWrites(), writes + 1);
    EXPECT_EQ(KeychainLoad("pw_stack-x"), "von außen");

    SwitchSavingPasswords(*w.Form, true);
    EXPECT_EQ(p.KeychainWrites(), writes + 2); // the empty enable password has nothing to delete
    EXPECT_EQ(KeychainLoad("pw_stack-a"), "eins");
    KeychainDeleteAll();
}

// A password typed while the keyring is locked (an unlock prompt dismissed)
// is not taken by the save of a switch action; a sort click after unlocking
// does not ask the keychain again, the next switch action stores it, sort
// clicks after that do not reach the keychain, and the next start shows it.
TEST(KeychainSettings, PasswordTypedWhileLockedIsStoredOnceUnlocked) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    TWindowFixture w;
    const std::string account = OpenOnEmptyKeychain(w, "pw_");
    ASSERT_FALSE(account.empty());
    TFormMainProbe p = w.Probe();
    {
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        Type(*w.Form, "edHost", "10.0.0.1");
        Type(*w.Form, "edPassword", "Geheim 1");
        EXPECT_EQ(p.GetSshParams().Password, "Geheim 1"); // saves the settings as a switch action does
        keyring.Unlock();
    }
    EXPECT_EQ(KeychainRead(account), "");

    emit p.Grid()->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(KeychainRead(account), "");
    EXPECT_EQ(p.GetSshParams().Password, "Geheim 1");
    EXPECT_EQ(KeychainRead(account), "Geheim 1");
    const int writes = p.KeychainWrites();
    emit p.Grid()->horizontalHeader()->sectionClicked(2);
    EXPECT_EQ(p.KeychainWrites(), writes);

    w.Form.reset();
    EXPECT_TRUE(w.Dialogs->Texts("warning").empty());
    w.Create();
    EXPECT_EQ(w.Probe().Password()->text().toStdString(), "Geheim 1");
    w.Form.reset();
    KeychainDeleteAll();
}

// While the keyring stays locked, a login and an enable password the keychain
// refused are asked for once each, not at every sort click, and the log says
// so once each; closing after the unlock stores both.
TEST(KeychainSettings, RefusedPasswordsAreNotAskedForAtEveryClick) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    TWindowFixture w;
    const std::string login = OpenOnEmptyKeychain(w, "pw_");
    ASSERT_FALSE(login.empty());
    TFormMainProbe p = w.Probe();
    const std::string enable = "en_" + p.Stack()->Id;
    const size_t linesBefore = LogLines(p.Memo()).size();
    {
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        const int writes = p.KeychainWrites();
        Type(*w.Form, "edPassword", "Login gesperrt");
        p.EnablePws()[p.Stack()->Id] = "Enable gesperrt";
        for (int i = 0; i < 5; ++i)
            emit p.Grid()->horizontalHeader()->sectionClicked(i % 3);
        EXPECT_LE(p.KeychainWrites() - writes, 2);
        std::vector<std::string> lines = LogLines(p.Memo());
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(linesBefore));
        int refusals = 0;
        for (const std::string& line : lines)
            if (line.find("nicht gespeichert") != std::string::npos) ++refusals;
        EXPECT_EQ(refusals, 2) << ::testing::PrintToString(lines);
        keyring.Unlock();
    }
    emit p.Grid()->horizontalHeader()->sectionClicked(0);
    EXPECT_EQ(KeychainRead(login), "");
    w.Form.reset();
    EXPECT_TRUE(w.Dialogs->Texts("warning").empty());
    EXPECT_EQ(KeychainRead(login), "Login gesperrt");
    EXPECT_EQ(KeychainRead(enable), "Enable gesperrt");
    KeychainDeleteAll();
}

// A password typed and used while the keychain refuses is tried once more at
// closing; still refused, the shutdown warning names the stack. It never goes
// into a file.
TEST(KeychainSettings, APasswordStillRefusedAtClosingIsNamedInTheWarning) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    TWindowFixture w;
    const std::string account = OpenOnEmptyKeychain(w, "pw_");
    ASSERT_FALSE(account.empty());
    KeychainSave(account, "Alt");
    TFormMainProbe p = w.Probe();
    const std::string name = p.Stack()->DisplayName();
    testing::TLockedKeyring keyring;
    ASSERT_TRUE(keyring.Locked());
    Type(*w.Form, "edHost", "10.0.0.1");
    Type(*w.Form, "edPassword", "Neu und ungespeichert");
    EXPECT_EQ(p.GetSshParams().Password, "Neu und ungespeichert");
    w.Form.reset();
    const std::vector<std::string> warnings = w.Dialogs->Texts("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"" + name + "\""), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("nicht im Schlüsselbund gespeichert"), std::string::npos) << warnings[0];
    keyring.Unlock();
    EXPECT_EQ(KeychainRead(account), "Alt");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(w.Home.Path())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(ReadFile(entry.path().string()).find("ungespeichert"), std::string::npos)
                << entry.path();
        }
    }
    KeychainDeleteAll();
}

// Saving passwords switched off while the keyring is locked deletes nothing
// then, nor at a sort click after unlocking; closing deletes every item.
TEST(KeychainSettings, SavingSwitchedOffWhileLockedDeletesOnceUnlocked) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    KeychainDeleteAll();
    KeychainSave("pw_stack-a", "eins");
    KeychainSave("en_stack-a", "zwei");
    KeychainSave("pw_anderer-stack", "drei");
    const std::string service = KeychainService;
    TWindowFixture w;
    w.Create();
    TFormMainProbe p = w.Probe();
    {
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        SwitchSavingPasswords(*w.Form, false);
        EXPECT_FALSE(p.Settings().SavePasswords);
        keyring.Unlock();
    }
    EXPECT_EQ(testing::StoredItems(&service).size(), 3u);

    const int writes = p.KeychainWrites();
    emit p.Grid()->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(p.KeychainWrites(), writes);
    EXPECT_EQ(testing::StoredItems(&service).size(), 3u);
    w.Form.reset();
    EXPECT_TRUE(testing::StoredItems(&service).empty());
}

// What the keychain would not delete before closing (a removed stack, an
// emptied password, saving switched off) is deleted at the next start that
// finds the keychain answering: settings.ini keeps the account names (never a
// secret) until then, and forgets them afterwards.
TEST(KeychainSettings, DeletionsRefusedUntilClosingAreDoneAtTheNextStart) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    enum TWay { Removed, Emptied, SavingOff };
    for (const TWay way : {Removed, Emptied, SavingOff}) {
        SCOPED_TRACE(way == Removed ? "removed" : way == Emptied ? "emptied" : "saving off");
        KeychainDeleteAll();
        TWindowFixture w;
        TSite site;
        site.Name = "Alpha";
        site.AddStack("Eins");
        TSiteStack* zwei = site.AddStack("Zwei");
        zwei->Host = "10.0.0.2";
        const std::string id = zwei->Id;
        MakeStartSite(w.Home, site, "stack_" + site.Id + "=" + id + "\n");
        KeychainSave("pw_" + id, "Zwei-Login");
        KeychainSave("en_" + id, "Zwei-Enable");
        w.Create();
        TFormMainProbe p = w.Probe();
        ASSERT_EQ(p.Stack()->Id, id);
        ASSERT_EQ(p.Password()->text().toStdString(), "Zwei-Login");
        ASSERT_EQ(p.GetSshParams().EnablePassword, "Zwei-Enable");
        {
            testing::TLockedKeyring keyring;
            ASSERT_TRUE(keyring.Locked());
            if (way == Removed) {
                w.Dialogs->ConfirmAnswers = {true};
                TriggerMenuItem(*w.Form, "Stack &entfernen ...");
                ASSERT_EQ(p.Site()->Stacks.size(), 1u);
            } else if (way == Emptied) {
                Type(*w.Form, "edPassword", "");
                p.EnablePws()[id] = "";
                emit p.Grid()->horizontalHeader()->sectionClicked(1);
            } else {
                SwitchSavingPasswords(*w.Form, false);
            }
            w.Form.reset();
            keyring.Unlock();
        }
        EXPECT_TRUE(w.Dialogs->Texts("warning").empty());
        ASSERT_EQ(KeychainRead("pw_" + id), "Zwei-Login");
        ASSERT_EQ(KeychainRead("en_" + id), "Zwei-Enable");
        const std::string settings = ReadFile(w.Home.SettingsFile());
        EXPECT_EQ(settings.find("Zwei-"), std::string::npos) << settings;
        if (way != SavingOff) {
            EXPECT_NE(settings.find("pw_" + id), std::string::npos) << settings;
            EXPECT_NE(settings.find("en_" + id), std::string::npos) << settings;
        }

        w.Create();
        EXPECT_TRUE(testing::StoredItems().empty());
        EXPECT_EQ(w.Probe().Password()->text().toStdString(), "");
        w.Form.reset();
        EXPECT_EQ(ReadFile(w.Home.SettingsFile()).find("_" + id), std::string::npos);
        EXPECT_EQ(ReadFile(w.Home.SettingsFile()).find("deleteall"), std::string::npos);
    }
}

// An enable password the locked keyring did not give is not taken as empty:
// the saves after unlocking keep its item, and the next switch action finds it.
TEST(KeychainSettings, EnablePasswordUnreadWhileLockedIsKeptAndFoundLater) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    TWindowFixture w;
    const std::string account = OpenOnEmptyKeychain(w, "en_");
    ASSERT_FALSE(account.empty());
    TFormMainProbe p = w.Probe();
    KeychainSave(account, "Enable 1");
    Type(*w.Form, "edHost", "10.0.0.1");
    Type(*w.Form, "edPassword", "Login 1");
    {
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        EXPECT_EQ(p.GetSshParams().EnablePassword, "");
        keyring.Unlock();
    }
    emit p.Grid()->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(KeychainRead(account), "Enable 1");
    EXPECT_EQ(p.GetSshParams().EnablePassword, "Enable 1");
    EXPECT_EQ(KeychainRead(account), "Enable 1");
    KeychainDeleteAll();
}

// "Stack bearbeiten" while the keyring is locked shows an empty enable
// password; confirmed untouched, the stored one stays, while one typed there
// is stored once the keyring is unlocked.
TEST(KeychainSettings, StackEditWhileLockedKeepsTheEnablePasswordUnlessTyped) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed" : "untouched");
        TWindowFixture w;
        const std::string account = OpenOnEmptyKeychain(w, "en_");
        ASSERT_FALSE(account.empty());
        TFormMainProbe p = w.Probe();
        KeychainSave(account, "Enable alt");
        {
            testing::TLockedKeyring keyring;
            ASSERT_TRUE(keyring.Locked());
            TModalScript script;
            script.Then([typed](QWidget& dlg) {
                EXPECT_EQ(TextOf(dlg, "FEnablePassword"), "");
                if (typed) Type(dlg, "FEnablePassword", "Enable neu");
                Click(dlg, "btnOk");
            });
            TriggerMenuItem(*w.Form, "Stack b&earbeiten ...");
            EXPECT_TRUE(script.Finished());
            keyring.Unlock();
        }
        emit p.Grid()->horizontalHeader()->sectionClicked(1); // a later save of the settings
        w.Form.reset();
        EXPECT_EQ(KeychainRead(account), typed ? "Enable neu" : "Enable alt");
    }
    KeychainDeleteAll();
}

// A stack opened while the keyring is locked shows no password; removing it
// after unlocking still deletes its items, which no later run could find.
TEST(KeychainSettings, StackOpenedWhileLockedLosesItsItemsWhenRemoved) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    KeychainDeleteAll();
    TWindowFixture w;
    TSite site;
    site.Name = "Alpha";
    site.AddStack("Eins");
    const std::string id = site.AddStack("Zwei")->Id;
    MakeStartSite(w.Home, site);
    KeychainSave("pw_" + id, "Zwei-Login");
    KeychainSave("en_" + id, "Zwei-Enable");
    w.Create();
    TFormMainProbe p = w.Probe();
    ASSERT_NE(p.Site(), nullptr);
    ASSERT_EQ(p.Site()->Stacks.size(), 2u);
    {
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        p.StackCombo()->setCurrentIndex(1);
        ASSERT_EQ(p.Stack()->Id, id);
        EXPECT_EQ(p.Password()->text().toStdString(), "");
        keyring.Unlock();
    }
    w.Dialogs->ConfirmAnswers = {true};
    TriggerMenuItem(*w.Form, "Stack &entfernen ...");
    ASSERT_EQ(p.Site()->Stacks.size(), 1u);
    EXPECT_EQ(KeychainRead("pw_" + id), "");
    EXPECT_EQ(KeychainRead("en_" + id), "");
    EXPECT_TRUE(testing::StoredItems().empty());
}

} // namespace
} // namespace sylvenet
