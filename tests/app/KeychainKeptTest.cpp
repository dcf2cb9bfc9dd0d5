// Deletions the keychain refused are kept in settings.ini until a later run
// carries them out. What the file lists must name the very account, and must
// never remove a password stored after it. Runs only against the private
// Secret Service of with-keyring.sh.
// GLib before Qt: Qt's "signals" keyword would rename a field of GDBus.
#include "KeyringSupport.h"

#include "AppTestSupport.h"
#include "UiTestSupport.h"

#include "app/IniFile.h"
#include "session/Secrets.h"
#include "sites/Sites.h"

#include <QHeaderView>
#include <QTableView>

#include <gtest/gtest.h>

#include <filesystem>

namespace sylvenet {
namespace {

// A home whose one site holds one stack of that id, with its passwords in
// the keychain; settings.ini remembers the site.
std::string PrepareStack(TWindowFixture& w, const std::string& id) {
    KeychainDeleteAll();
    TSite site;
    site.Name = "Alpha";
    site.AddStack("Eins")->Id = id;
    MakeStartSite(w.Home, site);
    KeychainSave("pw_" + id, "Eins-Login");
    KeychainSave("en_" + id, "Eins-Enable");
    return id;
}

// Blanks at the ends, "=", brackets, umlauts and a byte that is no UTF-8
// elsewhere in the file: each account name comes back from settings.ini as
// it went in, and the next start deletes that very item.
TEST(KeychainSettings, KeptDeletionsNameTheirAccountsByteForByte) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    struct TCase {
        const char* Name;
        std::string Id;
        std::string Edit; // added to settings.ini by hand between the runs
    };
    const std::vector<TCase> cases = {
        {"blank in front", " vorn", ""},
        {"blank at the end", "hinten ", ""},
        {"blanks around", "  beide  ", ""},
        {"equals sign", "a=b", ""},
        {"brackets", "[stack]", ""},
        {"percent", "100%", ""},
        {"umlauts", "Köln-Kern", ""},
        {"a Latin-1 byte elsewhere in the file", "Köln-Kern", "[notizen]\ntext=Gr\xFC\xDF" "e\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWindowFixture w;
        const std::string id = PrepareStack(w, c.Id);
        {
            testing::TLockedKeyring keyring;
            ASSERT_TRUE(keyring.Locked());
            w.Create();
            TFormMainProbe p = w.Probe();
            ASSERT_NE(p.Stack(), nullptr);
            ASSERT_EQ(p.Stack()->Id, id);
            Type(*w.Form, "edPassword", "x");
            Type(*w.Form, "edPassword", "");
            p.EnablePws()[id] = "";
            w.Form.reset();
            keyring.Unlock();
        }
        ASSERT_EQ(KeychainRead("pw_" + id), "Eins-Login");
        ASSERT_EQ(KeychainRead("en_" + id), "Eins-Enable");
        WriteFile(w.Home.SettingsFile(), ReadFile(w.Home.SettingsFile()) + c.Edit);

        w.Create();
        EXPECT_TRUE(testing::StoredItems().empty());
        w.Form.reset();
        const std::string settings = ReadFile(w.Home.SettingsFile());
        EXPECT_EQ(settings.find("remove1"), std::string::npos) << settings;
    }
    KeychainDeleteAll();
}

// settings.ini lists a deletion an earlier run left; the user types a new
// password, but the file cannot drop the deletion. The new password must not
// reach the keychain, where the next start would delete it without a word:
// closing names the stack instead.
TEST(KeychainSettings, AKeptDeletionNeverRemovesAPasswordStoredAfterIt) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    TWindowFixture w;
    const std::string id = PrepareStack(w, NewId());
    WriteFile(w.Home.SettingsFile(), ReadFile(w.Home.SettingsFile()) + "[keychain]\nremove1=pw_" + id + "\n");
    {
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        w.Create(); // the start's deletion is refused, and stays listed
        keyring.Unlock();
    }
    const std::string name = w.Probe().Stack()->DisplayName();
    {
        TBlockedSettings blocked(w.Home.SettingsFile());
        Type(*w.Form, "edPassword", "Neu-Login");
        w.Form.reset();
    }
    EXPECT_EQ(KeychainRead("pw_" + id), "Eins-Login");
    const std::vector<std::string> warnings = w.Dialogs->Texts("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(w.Home.SettingsFile()), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("\"" + name + "\""), std::string::npos) << warnings[0];

    // The next start carries the deletion out; nothing typed later is lost
    // with it.
    w.Create();
    EXPECT_EQ(KeychainRead("pw_" + id), "");
    EXPECT_EQ(w.Probe().Password()->text().toStdString(), "");
    // Once the file has dropped the deletion, a password typed now stays.
    Type(*w.Form, "edPassword", "Neu-Login");
    w.Form.reset();
    EXPECT_EQ(KeychainRead("pw_" + id), "Neu-Login");
    w.Create();
    EXPECT_EQ(w.Probe().Password()->text().toStdString(), "Neu-Login");
    w.Form.reset();
    KeychainDeleteAll();
}

// The keychain refuses a deletion and settings.ini cannot keep it: closing
// names the stack whose password stays, or says that saving passwords off
// could not delete them.
TEST(KeychainSettings, ADeletionNeitherDoneNorKeptIsNamedAtClosing) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    for (const bool savingOff : {false, true}) {
        SCOPED_TRACE(savingOff ? "saving switched off" : "password emptied");
        TWindowFixture w;
        const std::string id = PrepareStack(w, NewId());
        w.Create();
        TFormMainProbe p = w.Probe();
        ASSERT_EQ(p.Password()->text().toStdString(), "Eins-Login");
        const std::string name = p.Stack()->DisplayName();
        {
            testing::TLockedKeyring keyring;
            ASSERT_TRUE(keyring.Locked());
            TBlockedSettings blocked(w.Home.SettingsFile());
            if (savingOff) {
                SwitchSavingPasswords(*w.Form, false);
            } else {
                Type(*w.Form, "edPassword", "");
            }
            w.Dialogs->Calls.clear();
            w.Form.reset();
            keyring.Unlock();
        }
        ASSERT_EQ(KeychainRead("pw_" + id), "Eins-Login");
        const std::vector<std::string> warnings = w.Dialogs->Texts("warning");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(w.Home.SettingsFile()), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("weder im Schlüsselbund gelöscht noch"), std::string::npos) << warnings[0];
        if (!savingOff) {
            EXPECT_NE(warnings[0].find("\"" + name + "\""), std::string::npos) << warnings[0];
        }
    }
    KeychainDeleteAll();
}

// A save that only records the view, as a sort click makes it.
void SortClick(TFormMainProbe p) {
    emit p.Grid()->horizontalHeader()->sectionClicked(1);
}

// What closing says of a password held back for settings.ini, and of one the
// keychain refused.
constexpr const char* HeldReason = "weil settings.ini ihre frühere Löschung noch vormerkt";
constexpr const char* RefusedReason = "konnten nicht im Schlüsselbund gespeichert werden";

// settings.ini lists a deletion of the stack's login password that the locked
// start could not carry out, and cannot be written when the user types a new
// one: it is held back. Closing while the file is still blocked names the
// stack for that reason, not as refused by the keychain. Once the file can be
// written again, the next save, one that only records the view, stores it as
// the log promised.
TEST(KeychainSettings, AHeldPasswordIsToldAsHeldAndStoredAtTheNextSave) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    for (const bool closedBlocked : {true, false}) {
        SCOPED_TRACE(closedBlocked ? "closed while blocked" : "saved once writable");
        TWindowFixture w;
        const std::string id = PrepareStack(w, NewId());
        WriteFile(w.Home.SettingsFile(), ReadFile(w.Home.SettingsFile()) + "[keychain]\nremove1=pw_" + id + "\n");
        {
            testing::TLockedKeyring keyring;
            ASSERT_TRUE(keyring.Locked());
            w.Create();
            keyring.Unlock();
        }
        TFormMainProbe p = w.Probe();
        const std::string name = p.Stack()->DisplayName();
        {
            TBlockedSettings blocked(w.Home.SettingsFile());
            Type(*w.Form, "edPassword", "Neu-Login");
            SortClick(p);
            ASSERT_EQ(KeychainRead("pw_" + id), "Eins-Login");
            int promises = 0;
            for (const std::string& line : LogLines(p.Memo()))
                if (line.find("Neuer Versuch bei jedem Speichern der Einstellungen") != std::string::npos) ++promises;
            ASSERT_EQ(promises, 1);
            if (closedBlocked) {
                w.Dialogs->Calls.clear();
                w.Form.reset();
            }
        }
        if (closedBlocked) {
            EXPECT_EQ(KeychainRead("pw_" + id), "Eins-Login");
            const std::vector<std::string> warnings = w.Dialogs->Texts("warning");
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find(HeldReason), std::string::npos) << warnings[0];
            EXPECT_NE(warnings[0].find("\"" + name + "\""), std::string::npos) << warnings[0];
            EXPECT_EQ(warnings[0].find(RefusedReason), std::string::npos) << warnings[0];
            continue;
        }
        SortClick(p);
        EXPECT_EQ(KeychainRead("pw_" + id), "Neu-Login");
        EXPECT_EQ(ReadFile(w.Home.SettingsFile()).find("pw_" + id), std::string::npos);
        w.Dialogs->Calls.clear();
        w.Form.reset();
        EXPECT_TRUE(w.Dialogs->Texts("warning").empty());
        w.Create();
        EXPECT_EQ(w.Probe().Password()->text().toStdString(), "Neu-Login");
        w.Form.reset();
        EXPECT_EQ(KeychainRead("pw_" + id), "Neu-Login");
    }
    KeychainDeleteAll();
}

// Saving passwords switched off while the keyring is locked: settings.ini
// keeps a deletion of all, which lists every account. Switched on again while
// the file cannot be written, a password typed then must not reach the
// keychain, where the next start would delete it with all the others: it is
// held back, and closing names its stack for that reason.
TEST(KeychainSettings, AKeptDeletionOfAllHoldsBackEveryNewPassword) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    TWindowFixture w;
    const std::string id = PrepareStack(w, NewId());
    w.Create();
    TFormMainProbe p = w.Probe();
    ASSERT_EQ(p.Password()->text().toStdString(), "Eins-Login");
    const std::string name = p.Stack()->DisplayName();
    {
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        SwitchSavingPasswords(*w.Form, false);
        ASSERT_TRUE(TIniFile(w.Home.SettingsFile()).ReadBool("keychain", "deleteall", false));
        keyring.Unlock();
    }
    {
        TBlockedSettings blocked(w.Home.SettingsFile());
        SwitchSavingPasswords(*w.Form, true);
        Type(*w.Form, "edPassword", "Neu-Login");
        SortClick(p);
        EXPECT_EQ(KeychainRead("pw_" + id), "Eins-Login");
        w.Dialogs->Calls.clear();
        w.Form.reset();
    }
    EXPECT_EQ(KeychainRead("pw_" + id), "Eins-Login");
    const std::vector<std::string> warnings = w.Dialogs->Texts("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(HeldReason), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("\"" + name + "\""), std::string::npos) << warnings[0];

    // The file still says what it said: the deletion of all is carried out.
    w.Create();
    EXPECT_TRUE(testing::StoredItems().empty());
    w.Form.reset();
}

// The previous version listed its deletions as "deleteN", names as they
// stand. The start carries them out, the file drops those keys at its next
// write, and passwords stored afterwards survive the following starts.
TEST(KeychainSettings, ThePreviousVersionsDeletionsAreDoneOnceAndDropped) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    TWindowFixture w;
    const std::string id = PrepareStack(w, NewId());
    WriteFile(w.Home.SettingsFile(), ReadFile(w.Home.SettingsFile()) + "[keychain]\ndelete1=pw_" + id +
                                         "\ndelete2=en_" + id + "\n");
    w.Create();
    TFormMainProbe p = w.Probe();
    EXPECT_EQ(KeychainRead("pw_" + id), "");
    EXPECT_EQ(KeychainRead("en_" + id), "");
    EXPECT_EQ(p.Password()->text().toStdString(), "");
    Type(*w.Form, "edPassword", "Neu-Login");
    p.EnablePws()[id] = "Neu-Enable";
    w.Form.reset();
    const TIniFile ini(w.Home.SettingsFile());
    for (const char* key : {"delete1", "delete2", "remove1"})
        EXPECT_FALSE(ini.ValueExists("keychain", key)) << key;
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        w.Create();
        EXPECT_EQ(w.Probe().Password()->text().toStdString(), "Neu-Login");
        w.Form.reset();
        EXPECT_EQ(KeychainRead("pw_" + id), "Neu-Login");
        EXPECT_EQ(KeychainRead("en_" + id), "Neu-Enable");
    }
    KeychainDeleteAll();
}

} // namespace
} // namespace sylvenet
