// What the keychain refused is tried again where the log promises it, told
// under the right name, and named at closing only while passwords are saved.
// Runs only against the private Secret Service of with-keyring.sh.
// GLib before Qt: Qt's "signals" keyword would rename a field of GDBus.
#include "KeyringSupport.h"

#include "RoadTestSupport.h"
#include "UiTestSupport.h"

#include "app/IniFile.h"
#include "session/Secrets.h"

#include <QHeaderView>
#include <QTableView>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sylvenet {
namespace {

// A loopback port nobody listens on: a connection is refused at once.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        ADD_FAILURE() << "no free loopback port";
    ::close(fd);
    return ntohs(addr.sin_port);
}

std::vector<std::string> LinesWith(TFormMainProbe p, const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : LogLines(p.Memo()))
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

void SortClick(TFormMainProbe p) {
    emit p.Grid()->horizontalHeader()->sectionClicked(1);
}

bool DeleteAllKept(const std::string& settingsFile) {
    return TIniFile(settingsFile).ValueExists("keychain", "deleteall");
}

// A login password refused while the keyring was locked is stored by the
// apply to all stacks after its confirmation: a switch action, as the log
// line promised.
TEST(KeychainSettings, ApplyToAllStacksStoresARefusedPassword) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    KeychainDeleteAll();
    TWindowFixture w;
    TSite site;
    site.Name = "Nord";
    TSiteStack* s = site.AddStack("Stack A");
    s->Host = "127.0.0.1";
    s->SshPort = ClosedPort();
    s->HostKey = "SHA256:bestaetigt";
    s->HostKeyHost = "127.0.0.1";
    s->ConfigText = SmallStack;
    s->StatusText = SmallBrief;
    TPendingPort move;
    move.Port = P112;
    move.HasVlans = true;
    move.Untagged = 20;
    s->PendingPorts = {move};
    const std::string account = "pw_" + s->Id;
    MakeStartSite(w.Home, site);
    w.Create();
    TFormMainProbe p = w.Probe();
    p.SessionTimings() = FastTimings();
    {
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        Type(*w.Form, "edPassword", "Geheim A");
        SortClick(p);
        ASSERT_EQ(LinesWith(p, "bei der nächsten Switch-Aktion").size(), 1u);
        keyring.Unlock();
    }
    SortClick(p);
    ASSERT_EQ(KeychainRead(account), "");
    p.Click("Vorschau – alle Stacks");
    w.Dialogs->ConfirmAnswers = {true};
    p.Click("Anwenden – alle Stacks ...");
    ASSERT_EQ(w.Dialogs->Texts("confirm").size(), 1u);
    EXPECT_EQ(KeychainRead(account), "Geheim A");
    EXPECT_TRUE(WaitFor([&] { return !p.Busy(); }, 30000));
    w.Form.reset();
    KeychainDeleteAll();
}

// Saving passwords switched off and on again while the keyring is locked:
// the deletion of all is no longer wanted, and settings.ini must not keep it
// for the next start to carry out.
TEST(KeychainSettings, SavingSwitchedOffAndOnWhileLockedKeepsNoDeletionOfAll) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    KeychainDeleteAll();
    KeychainSave("pw_fremd", "bleibt");
    TWindowFixture w;
    w.Create();
    {
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        SwitchSavingPasswords(*w.Form, false);
        ASSERT_TRUE(DeleteAllKept(w.Home.SettingsFile()));
        SwitchSavingPasswords(*w.Form, true);
        EXPECT_FALSE(DeleteAllKept(w.Home.SettingsFile()));
        w.Form.reset();
        keyring.Unlock();
    }
    EXPECT_FALSE(DeleteAllKept(w.Home.SettingsFile()));
    w.Create();
    w.Form.reset();
    EXPECT_EQ(KeychainRead("pw_fremd"), "bleibt");
    KeychainDeleteAll();
}

// An enable password is told as one, and its account is checked against the
// enable passwords in memory: a kept deletion of it is carried out although
// the stack's login password is in memory.
TEST(KeychainSettings, EnablePasswordAccountsAreToldAndCheckedAsSuch) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    KeychainDeleteAll();
    TWindowFixture w;
    TSite site;
    site.Name = "Alpha";
    const std::string id = site.AddStack("Eins")->Id;
    MakeStartSite(w.Home, site, "[keychain]\nremove1=en_" + id + "\n");
    KeychainSave("en_" + id, "Enable alt");
    {
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        w.Create();
        TFormMainProbe p = w.Probe();
        ASSERT_EQ(p.Stack()->Id, id);
        p.EnablePws()["anderer"] = "Enable gesperrt";
        SortClick(p);
        const std::vector<std::string> lines = LinesWith(p, "nicht gespeichert");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("Das Enable-Passwort von Stack \"anderer\""), std::string::npos) << lines[0];
        p.EnablePws().erase("anderer");
        keyring.Unlock();
    }
    Type(*w.Form, "edPassword", "Login neu");
    w.Form.reset();
    EXPECT_EQ(KeychainRead("pw_" + id), "Login neu");
    EXPECT_EQ(KeychainRead("en_" + id), "");
    KeychainDeleteAll();
}

// Login and enable password of one stack refused until closing: the warning
// names the stack once. With saving passwords switched off meanwhile, the
// user wants none stored, and no warning is given.
TEST(KeychainSettings, TheShutdownWarningNamesEachStackOnceAndOnlyWhileSaving) {
    if (!InPrivateKeyring()) GTEST_SKIP() << "needs the private Secret Service of with-keyring.sh";
    for (const bool savingOff : {false, true}) {
        SCOPED_TRACE(savingOff ? "saving switched off" : "saving on");
        KeychainDeleteAll();
        KeychainSave("pw_fremd", "gesperrt"); // keeps the deletion of all refused while locked
        TWindowFixture w;
        w.Create();
        TFormMainProbe p = w.Probe();
        const std::string name = p.Stack()->DisplayName();
        testing::TLockedKeyring keyring;
        ASSERT_TRUE(keyring.Locked());
        Type(*w.Form, "edHost", "10.0.0.1");
        Type(*w.Form, "edPassword", "Login gesperrt");
        p.EnablePws()[p.Stack()->Id] = "Enable gesperrt";
        EXPECT_EQ(p.GetSshParams().EnablePassword, "Enable gesperrt");
        if (savingOff) {
            SwitchSavingPasswords(*w.Form, false);
        }
        w.Form.reset();
        const std::vector<std::string> warnings = w.Dialogs->Texts("warning");
        if (savingOff) {
            EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(Occurrences(warnings[0], "\"" + name + "\""), 1u) << warnings[0];
        }
        keyring.Unlock();
    }
    KeychainDeleteAll();
}

} // namespace
} // namespace sylvenet
