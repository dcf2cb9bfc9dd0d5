// Sites and stacks in the window: the first site of a fresh installation and
// the takeover of older single-switch settings, which site and stack open,
// the two selectors, stored pending changes and the autosave.
#include "RoadTestSupport.h"

#include "app/IniFile.h"

#include <QComboBox>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

namespace sylvenet {
namespace {

// Every test derives site paths from this folder under the fixture's config folder. Tests that set
// a [sites] dir in the settings build their folder themselves.
std::string SitesDir(const TWindowFixture& w) {
    return w.Home.ConfigDir() + "/Standorte";
}

// A site file in the sites folder; returns the site as written.
std::unique_ptr<TSite> MakeSite(const std::string& folder, const std::string& name, int stacks,
                                const std::string& fileName = {}) {
    auto site = std::make_unique<TSite>();
    site->Name = name;
    // Stacks are named "Stack 1" to "Stack N". With stacks set to 0 the site is saved with no
    // stack at all, which ASiteWithoutStacksShowsStack1 relies on.
    for (int i = 1; i <= stacks; ++i)
        site->AddStack("Stack " + std::to_string(i));
    // A fresh fixture home has no sites folder yet, so it is created before the save needs it.
    std::filesystem::create_directories(folder);
    // An empty fileName names the file after the site, so "Alpha" gives "Alpha.snsite". SitePaths
    // passes its own names that differ only in letter case.
    site->SaveToFile(folder + "/" + (fileName.empty() ? name + ".snsite" : fileName));
    // Callers read the returned site's Id and stack Ids to write settings that point at it.
    return site;
}

// With no settings file and no sites folder, the window creates a site by itself. The test checks
// its name, its file path, the defaults of its single stack, the selectors and the user field.
TEST(FirstStart, WithoutSettingsMakesStandort1WithStack1) {
    TWindowFixture w;
    w.Create();
    TFormMainProbe p = w.Probe();
    ASSERT_NE(p.Site(), nullptr);
    EXPECT_EQ(p.Site()->Name, "Standort 1");
    EXPECT_EQ(p.Site()->FileName, SitesDir(w) + "/Standort 1.snsite");
    ASSERT_NE(p.Stack(), nullptr);
    EXPECT_EQ(p.Stack()->Name, "Stack 1");
    EXPECT_EQ(p.Stack()->User, "super");
    EXPECT_EQ(p.Stack()->SshPort, 22);
    EXPECT_EQ(p.Stack()->Host, "");
    // Reading the file back shows the first site is written when it is created, with the same
    // stack id the window holds.
    auto saved = TSite::LoadFromFile(p.Site()->FileName);
    ASSERT_EQ(saved->Stacks.size(), 1u);
    EXPECT_EQ(saved->Stacks[0]->Id, p.Stack()->Id);
    EXPECT_EQ(p.SiteCombo()->count(), 1);
    EXPECT_EQ(p.SiteCombo()->currentText().toStdString(), "Standort 1");
    EXPECT_EQ(p.StackCombo()->currentText().toStdString(), "Stack 1");
    EXPECT_EQ(p.User()->text().toStdString(), "super");
    // The settings folder holds the sites and the backups: owner only.
    struct stat st {};
    // stat must succeed, or the mode check below would compare an empty struct.
    ASSERT_EQ(::stat(w.Home.ConfigDir().c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits, so 0700 means full access for the owner
    // and none for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// One row of the takeover table: the port text written into the old [ssh] section and the port the
// taken-over stack must end up with.
struct TTakeoverCase {
    const char* Port;
    int32_t Expected;
};

TEST(FirstStart, TakesOverOlderSingleSwitchSettings) {
    // The cases show clamping and a fallback. 70000 is above 65535 and becomes 65535, 0 and -5
    // become 1, 2222 is kept, and "abc" is no number and gives 22.
    const TTakeoverCase cases[] = {{"70000", 65535}, {"0", 1}, {"-5", 1}, {"2222", 2222}, {"abc", 22}};
    for (const TTakeoverCase& c : cases) {
        // Each case gets a fresh fixture, so every start sees only its own settings file and no
        // site left by an earlier case.
        TWindowFixture w;
        WriteFile(w.Home.SettingsFile(),
                  std::string("[ssh]\nplink=/usr/bin/ssh\nhost=10.1.1.1\nuser=admin\nport=") + c.Port +
                      "\nhostkey=SHA256:alt\nsavepasswords=1\n");
        w.Create();
        TFormMainProbe p = w.Probe();
        ASSERT_NE(p.Stack(), nullptr);
        EXPECT_EQ(p.Stack()->SshPort, c.Expected) << c.Port;
        // The taken-over stack is named after the old host.
        EXPECT_EQ(p.Stack()->Name, "10.1.1.1");
        EXPECT_EQ(p.Stack()->Host, "10.1.1.1");
        EXPECT_EQ(p.Stack()->User, "admin");
        EXPECT_EQ(p.Stack()->HostKey, "SHA256:alt");
        EXPECT_EQ(p.Host()->text().toStdString(), "10.1.1.1");
        // The takeover is written into the first site's file at once, not only at shutdown.
        auto saved = TSite::LoadFromFile(SitesDir(w) + "/Standort 1.snsite");
        EXPECT_EQ(saved->Stacks.at(0)->Host, "10.1.1.1");
        EXPECT_EQ(saved->Stacks.at(0)->SshPort, c.Expected);
        // No keychain answers here: the four keys stay, with the stack that
        // takes over the old passwords once it does; the others stay too.
        TIniFile ini(w.Home.SettingsFile());
        for (const char* key : {"host", "user", "port", "hostkey"})
            EXPECT_TRUE(ini.ValueExists("ssh", key)) << key;
        // The "takeover" key ties the kept [ssh] values to the id of the new stack.
        EXPECT_EQ(ini.ReadString("ssh", "takeover", ""), p.Stack()->Id);
        EXPECT_EQ(ini.ReadString("ssh", "plink", ""), "/usr/bin/ssh");
        EXPECT_TRUE(ini.ValueExists("ssh", "savepasswords"));
        // The first log line names the created site and its file path.
        EXPECT_EQ(LogLines(p.Memo()).at(0),
                  "Standort \"Standort 1\" angelegt: " + SitesDir(w) + "/Standort 1.snsite");
    }
}

// When the first site cannot be saved, nothing is taken over. The window has no site, and the
// settings file is left exactly as written.
TEST(FirstStart, OlderSettingsStayWhenTheFirstSiteCannotBeSaved) {
    TWindowFixture w;
    // A plain file named "blocker" means no folder can be created below it, because that path
    // component is not a directory.
    WriteFile(w.Home.Path() + "/blocker", "");
    const std::string folder = w.Home.Path() + "/blocker/Standorte";
    // The [sites] dir key points the sites folder below that file.
    const std::string ini =
        "[ssh]\nhost=10.1.1.1\nuser=admin\nport=22\nhostkey=SHA256:alt\n[sites]\ndir=" + folder + "\n";
    WriteFile(w.Home.SettingsFile(), ini);
    w.Create();
    TFormMainProbe p = w.Probe();
    EXPECT_EQ(p.Site(), nullptr);
    EXPECT_EQ(p.Stack(), nullptr);
    // Byte for byte as written: the old [ssh] values are neither removed nor joined by a
    // "takeover" key.
    EXPECT_EQ(ReadFile(w.Home.SettingsFile()), ini);
    auto lines = LogLines(p.Memo());
    ASSERT_GE(lines.size(), 3u);
    // rfind(prefix, 0) can only match at position 0, so comparing with 0 is a starts-with check.
    // The rest of the line carries a system error text that is not compared.
    EXPECT_EQ(lines[0].rfind("Standort-Ordner nicht verfügbar: " + folder + " - ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("FEHLER: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "FEHLER: Im Standort-Ordner kann nicht gespeichert werden: " + folder +
                            " (Einstellungen → Standorte → Ordner).");
    EXPECT_EQ(p.StatusLine(), "Noch keine Konfiguration – \"Vom Switch lesen\" oder \"Config-Datei laden\".");
    // With no stack open, the stack selector is empty.
    EXPECT_EQ(p.StackCombo()->count(), 0);
    // Commands that need a stack refuse.
    p.Click("Vom Switch lesen");
    // "Vom Switch lesen" needs an open stack. Its only effect is this single warning.
    EXPECT_EQ(w.Dialogs->Texts("warning"),
              std::vector<std::string>{"Kein Standort/Stack geöffnet (Menü \"Standort\")."});
}

// "last" names the site to open, and "stack_" followed by a site id names that site's last stack.
// Here that is the third stack of Beta.
TEST(OpenStart, TheLastSiteAndItsLastStack) {
    TWindowFixture w;
    auto alpha = MakeSite(SitesDir(w), "Alpha", 2);
    auto beta = MakeSite(SitesDir(w), "Beta", 3);
    WriteFile(w.Home.SettingsFile(),
              "[sites]\nlast=" + beta->Id + "\nstack_" + beta->Id + "=" + beta->Stacks[2]->Id + "\n");
    w.Create();
    TFormMainProbe p = w.Probe();
    ASSERT_NE(p.Site(), nullptr);
    EXPECT_EQ(p.Site()->Id, beta->Id);
    EXPECT_EQ(p.Stack()->Id, beta->Stacks[2]->Id);
    // Both site files are listed in the selector, not only the open one.
    EXPECT_EQ(p.SiteCombo()->count(), 2);
    EXPECT_EQ(p.SiteCombo()->currentText().toStdString(), "Beta");
    // Index 2 is the third stack, the one the settings remembered.
    EXPECT_EQ(p.StackCombo()->currentIndex(), 2);
    EXPECT_EQ(LogLines(p.Memo()).at(0), "Standort \"Beta\" geöffnet: 3 Stack(s).");
}

// A remembered id that matches nothing falls back to the first entry, not to an error.
TEST(OpenStart, AnUnknownSiteOrStackOpensTheFirst) {
    TWindowFixture w;
    auto alpha = MakeSite(SitesDir(w), "Alpha", 2);
    auto beta = MakeSite(SitesDir(w), "Beta", 1);
    // Neither "gibt-es-nicht" nor "entfernt" exists, so the window opens the first listed site and
    // its first stack. The test expects Alpha to be that site.
    WriteFile(w.Home.SettingsFile(), "[sites]\nlast=gibt-es-nicht\nstack_" + alpha->Id + "=entfernt\n");
    w.Create();
    TFormMainProbe p = w.Probe();
    EXPECT_EQ(p.Site()->Id, alpha->Id);
    EXPECT_EQ(p.Stack()->Id, alpha->Stacks[0]->Id);
}

TEST(OpenStart, ASiteWithoutStacksShowsStack1) {
    TWindowFixture w;
    // A site saved with zero stacks gets one stack named "Stack 1" on opening, so the window has a
    // stack to show.
    MakeSite(SitesDir(w), "Leer", 0);
    w.Create();
    TFormMainProbe p = w.Probe();
    ASSERT_EQ(p.Site()->Stacks.size(), 1u);
    EXPECT_EQ(p.Stack()->Name, "Stack 1");
    EXPECT_EQ(p.StackCombo()->currentText().toStdString(), "Stack 1");
}

// A stored configuration that fails to parse does not block the site. The stack opens empty, and
// its pending changes are kept and saved back.
TEST(OpenStart, ADamagedStoredConfigurationOpensEmptyAndKeepsItsPendingChanges) {
    TWindowFixture w;
    auto site = std::make_unique<TSite>();
    site->Name = "Kaputt";
    TSiteStack* s = site->AddStack("Stack 1");
    // The VLAN number here is far too large, so the stored configuration text cannot be read on
    // opening.
    s->ConfigText = "vlan 99999999999 name Zu-gross by port\n";
    // The pending port is stored apart from the configuration text and must survive although the
    // text fails.
    s->PendingPorts = {{P112, true, 20, {}, false, ""}};
    site->SaveToFile(SitesDir(w) + "/Kaputt.snsite");
    w.Create();
    TFormMainProbe p = w.Probe();
    // No state and no rows: the stack is opened empty instead of the site being refused.
    EXPECT_EQ(p.State(), nullptr);
    EXPECT_TRUE(p.Rows().empty());
    auto lines = LogLines(p.Memo());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Gespeicherte Konfiguration des Stacks nicht lesbar: ", 0), 0u) << lines[0];
    // Saving after the failed read must write back the same pending ports, not an empty list.
    p.SaveSite();
    EXPECT_EQ(TSite::LoadFromFile(SitesDir(w) + "/Kaputt.snsite")->Stacks[0]->PendingPorts, s->PendingPorts);
}

// A site file from elsewhere whose ids hold line breaks: the ids name
// settings keys and keychain accounts, so the window works with fresh ones,
// and reading the switch, saving the settings and closing go on as usual.
TEST(OpenStart, IdsWithLineBreaksFromAForeignFileAreRenewedAndSwitchActionsGoOn) {
    TWindowFixture w;
    auto site = std::make_unique<TSite>();
    // After the line break the site id holds a section header and a key. Written unchanged as a
    // settings key, it would add lines of its own to the settings file.
    site->Id = "fremd\n[ssh]\nplink=/opt/evil/ssh";
    site->Name = "Fremd";
    TSiteStack* stack = site->AddStack("Stack 1");
    // A CR LF inside the stack id.
    stack->Id = "stack\r\n1";
    TSiteGroup* group = site->AddGroup("Drucker");
    // The group member refers to the stack by its old id; after renewal it must follow the new
    // one.
    group->Members = {{stack->Id, P112}};
    std::filesystem::create_directories(SitesDir(w));
    site->SaveToFile(SitesDir(w) + "/Fremd.snsite");

    w.Create();
    TFormMainProbe p = w.Probe();
    ASSERT_NE(p.Site(), nullptr);
    ASSERT_NE(p.Stack(), nullptr);
    const std::string siteId = p.Site()->Id, stackId = p.Stack()->Id;
    // Both ids come back renewed, each 36 characters long, unlike the foreign ones.
    EXPECT_EQ(siteId.size(), 36u);
    EXPECT_EQ(stackId.size(), 36u);
    ASSERT_EQ(p.Site()->Groups.size(), 1u);
    // The member now carries the renewed stack id, so the group still holds the same stack.
    EXPECT_EQ(p.Site()->Groups[0]->Members, (std::vector<TGroupMember>{{stackId, P112}}));

    // What every switch action does first: the settings and the site saved.
    p.Host()->setText("127.0.0.1");
    // GetSshParams saves the settings and the site first. With the renewed ids it must not throw,
    // and it must still return the typed password.
    p.Password()->setText("geheim");
    TSshParams params;
    ASSERT_NO_THROW(params = p.GetSshParams());
    EXPECT_EQ(params.Password, "geheim");
    const std::string text = ReadFile(w.Home.SettingsFile());
    // The settings name the site and the stack by their renewed ids, each key on a line of its
    // own.
    EXPECT_NE(text.find("last=" + siteId + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("stack_" + siteId + "=" + stackId + "\n"), std::string::npos) << text;
    // No part of the foreign site id reached the settings file.
    EXPECT_EQ(text.find("evil"), std::string::npos) << text;

    // Destroying the window runs the shutdown, which saves and may warn.
    w.Form.reset();
    // No save failed; without a Secret Service only the password is not
    // stored, and the shutdown says so.
    const std::vector<std::string> warnings = w.Dialogs->Texts("warning");
    // Exactly one warning, about the keychain; no save failure was reported.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Die Passwörter dieser Stacks konnten nicht im Schlüsselbund gespeichert", 0),
              0u)
        << warnings[0];
    // The next start opens the same site and stack under their new ids.
    w.Create();
    // The second start finds the site and stack under the ids the first start gave them, so the
    // renewed ids reached the site file.
    EXPECT_EQ(w.Probe().Site()->Id, siteId);
    EXPECT_EQ(w.Probe().Stack()->Id, stackId);
    // The host typed before shutdown comes back with the stack.
    EXPECT_EQ(w.Probe().Host()->text().toStdString(), "127.0.0.1");
}

// A foreign site file whose ids a load must renew: a damaged site id, a
// damaged, an empty and a kept stack id, and a group member on the damaged
// stack.
std::unique_ptr<TSite> MakeDamagedSite(const std::string& folder) {
    auto site = std::make_unique<TSite>();
    site->Id = "fremd\n1";
    site->Name = "Fremd";
    TSiteStack* damaged = site->AddStack("Kern");
    damaged->Id = "stack\r\n1";
    damaged->Host = "10.0.0.1";
    // An empty id counts as missing and is renewed too.
    site->AddStack("Etage")->Id = "";
    // "keller" holds no line break and keeps its id.
    site->AddStack("Keller")->Id = "keller";
    // The member uses the damaged id as it is before SaveToFile.
    site->AddGroup("Drucker")->Members = {{damaged->Id, P112}};
    std::filesystem::create_directories(folder);
    // The file holds the ids exactly as set here, for the load to renew.
    site->SaveToFile(folder + "/Fremd.snsite");
    return site;
}

// Stack ids in stack order, for comparing a site in memory with one loaded from disk.
std::vector<std::string> StackIds(const TSite& site) {
    std::vector<std::string> ids;
    for (const auto& s : site.Stacks)
        ids.push_back(s->Id);
    return ids;
}

// Settings and the keychain get written under the renewed ids from the
// start on: the file holds them before any other save can come.
TEST(OpenStart, RenewedIdsAreInTheFileBeforeAnyOtherSave) {
    TWindowFixture w;
    MakeDamagedSite(SitesDir(w));
    w.Create();
    TFormMainProbe p = w.Probe();
    ASSERT_NE(p.Site(), nullptr);
    ASSERT_EQ(p.Site()->Name, "Fremd");
    const std::vector<std::string> ids = StackIds(*p.Site());
    ASSERT_EQ(ids.size(), 3u);
    // The third stack kept its id; the first two got new ones.
    EXPECT_EQ(ids[2], "keller");

    const std::string file = SitesDir(w) + "/Fremd.snsite";
    // R"(\r\n)" is the escaped form the file text uses for a CR LF. Its absence shows the damaged
    // id was replaced on disk.
    EXPECT_EQ(ReadFile(file).find(R"(\r\n)"), std::string::npos);
    const auto onDisk = TSite::LoadFromFile(file);
    // Loading the rewritten file renews nothing further, so the file already holds the ids the
    // window uses.
    EXPECT_FALSE(onDisk->IdsRenewed);
    EXPECT_EQ(onDisk->Id, p.Site()->Id);
    EXPECT_EQ(StackIds(*onDisk), ids);
    ASSERT_EQ(onDisk->Groups.size(), 1u);
    // The rewritten group member points at the renewed first stack.
    EXPECT_EQ(onDisk->Groups[0]->Members, (std::vector<TGroupMember>{{ids[0], P112}}));
    // Renewal leaves the stack's other fields as they were.
    EXPECT_EQ(onDisk->Stacks[0]->Host, "10.0.0.1");
    for (const std::string& line : LogLines(p.Memo()))
        EXPECT_EQ(line.find("FEHLER"), std::string::npos) << line;
    // The list names the site by the id it is open under.
    ASSERT_EQ(p.SiteEntries().size(), 1u);
    // The selector entry carries the renewed id, so choosing it finds the open site.
    EXPECT_EQ(p.SiteEntries()[0].Id, p.Site()->Id);
}

// The site file of MakeDamagedSite without its site id.
void MakeSiteWithoutId(const std::string& folder) {
    MakeDamagedSite(folder);
    const std::string file = folder + "/Fremd.snsite";
    const std::string text = ReadFile(file);
    // The saved file starts with exactly this text. The ASSERT stops the test if the layout
    // differs, before any cutting.
    const std::string id = R"({"id":"fremd\n1",)";
    ASSERT_EQ(text.rfind(id, 0), 0u) << text.substr(0, 100);
    // Dropping the id field and its comma leaves the rest of the object as saved.
    WriteFile(file, "{" + text.substr(id.size()));
}

// The site file of MakeDamagedSite with blanks alone for the site id and
// for the id of the stack "Etage": ids that count as missing.
void MakeSiteWithBlankIds(const std::string& folder) {
    MakeDamagedSite(folder);
    const std::string file = folder + "/Fremd.snsite";
    std::string text = ReadFile(file);
    // Two exact pieces of the saved text: the file start with the site id, and the "Etage" stack
    // with its empty id.
    const std::string siteId = R"({"id":"fremd\n1",)", stackId = R"({"id":"","name":"Etage")";
    ASSERT_EQ(text.rfind(siteId, 0), 0u) << text.substr(0, 100);
    const size_t stack = text.find(stackId);
    ASSERT_NE(stack, std::string::npos);
    // The empty "Etage" id becomes a single space.
    text.replace(stack, stackId.size(), R"({"id":" ","name":"Etage")");
    // The site id becomes a no-break space and a space, written as an escape. Both ids are blanks
    // alone.
    WriteFile(file, R"({"id":"\u00A0 ",)" + text.substr(siteId.size()));
}

// A site file that cannot be written (a read-only share): every start comes
// to the same ids, so the remembered site and stack are found again. So it
// does when the file holds no site id at all, or blanks alone.
TEST(OpenStart, ASiteFileThatCannotBeWrittenOpensUnderTheSameIdsAtEveryStart) {
    // Each case names itself for the trace and writes Fremd.snsite into the given folder.
    struct TCase {
        const char* What;
        void (*Make)(const std::string& folder);
    };
    const TCase cases[] = {
        {"damaged ids", [](const std::string& folder) { MakeDamagedSite(folder); }},
        {"no site id", MakeSiteWithoutId},
        {"blank ids", MakeSiteWithBlankIds},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TWindowFixture w;
        MakeSite(SitesDir(w), "Alpha", 1); // listed first: the start opens it while nothing is remembered
        c.Make(SitesDir(w));
        const std::string file = SitesDir(w) + "/Fremd.snsite";
        // The file's bytes before the start, to show at the end that no write reached it.
        const std::string before = ReadFile(file);
        // While this object lives, site writes fail; the expected log line gives EROFS as their
        // error.
        TFailingSiteWrites failing;

        w.Create();
        TFormMainProbe p = w.Probe();
        ASSERT_EQ(p.Site()->Name, "Alpha");
        ASSERT_EQ(p.SiteCombo()->count(), 2);
        // Choosing Fremd opens it. The load renews its ids, and the attempt to write them fails.
        p.SiteCombo()->setCurrentIndex(1);
        ASSERT_EQ(p.Site()->Name, "Fremd");
        // The failed save was aimed at a ".tmp" file beside the site file, and the log names that
        // file and the error text.
        const std::string failed = "FEHLER beim Speichern des Standorts: Die Datei \"" + file +
                                   ".tmp\" kann nicht geschrieben werden: " + std::strerror(EROFS);
        const std::vector<std::string> lines = LogLines(p.Memo());
        EXPECT_NE(std::find(lines.begin(), lines.end(), failed), lines.end()) << Join(lines, "\n");
        // Index 1 is "Etage", whose id was empty or blank.
        p.StackCombo()->setCurrentIndex(1);
        ASSERT_EQ(p.Stack()->Name, "Etage");
        const std::string siteId = p.Site()->Id, stackId = p.Stack()->Id;
        const std::vector<std::string> ids = StackIds(*p.Site());
        const std::string settings = ReadFile(w.Home.SettingsFile());
        // The settings hold the renewed ids, although the site file still holds the old ones.
        EXPECT_NE(settings.find("last=" + siteId + "\n"), std::string::npos) << settings;
        EXPECT_NE(settings.find("stack_" + siteId + "=" + stackId + "\n"), std::string::npos) << settings;
        w.Form.reset();
        ASSERT_EQ(ReadFile(file), before); // the window went on without writing it

        // On the second start the same unchanged file must give the same ids, or the remembered
        // site and stack would not be found.
        w.Create();
        TFormMainProbe again = w.Probe();
        ASSERT_EQ(again.Site()->Name, "Fremd");
        EXPECT_EQ(again.Site()->Id, siteId);
        EXPECT_EQ(StackIds(*again.Site()), ids);
        EXPECT_EQ(again.Stack()->Id, stackId);
        // The group member follows the renewed first stack on the second start too.
        EXPECT_EQ(again.Site()->Groups.at(0)->Members, (std::vector<TGroupMember>{{ids[0], P112}}));
        w.Form.reset();
        // After the second shutdown the settings still point at the same ids.
        const std::string settingsAgain = ReadFile(w.Home.SettingsFile());
        EXPECT_NE(settingsAgain.find("last=" + siteId + "\n"), std::string::npos) << settingsAgain;
        EXPECT_NE(settingsAgain.find("stack_" + siteId + "=" + stackId + "\n"), std::string::npos)
            << settingsAgain;
    }
}

TEST(OpenStart, StoredPendingChangesComeBackAndOnlyThoseThatApplyCount) {
    TWindowFixture w;
    auto site = std::make_unique<TSite>();
    site->Name = "Alpha";
    TSiteStack* s = site->AddStack("Kern");
    s->ConfigText = SmallStack;
    // The source text is shown as stored, not rebuilt.
    s->ConfigSource = "Switch 10.0.0.1, 01.03.2026 10:00";
    s->PendingPorts = {{P112, true, 20, {}, false, ""},
                       {P113, true, 10, {}, true, "Drucker"},
                       {P111, true, 10, {20}, false, ""}}; // what the switch has already
    // A pending VLAN that does not exist yet, shown with status "neu".
    s->PendingVlans = {{40, "Neu", false}};
    site->SaveToFile(SitesDir(w) + "/Alpha.snsite");
    w.Create();
    TFormMainProbe p = w.Probe();
    ASSERT_NE(p.State(), nullptr);
    EXPECT_EQ(p.Row(P112).SollU, 20);
    EXPECT_EQ(p.Row(P113).SollName, "Drucker");
    EXPECT_EQ(p.Vlans().at(40).Status(), "neu");
    EXPECT_EQ(p.Source(), "Switch 10.0.0.1, 01.03.2026 10:00");
    auto lines = LogLines(p.Memo());
    ASSERT_GE(lines.size(), 2u);
    // The count of 3 is P112, P113 and VLAN 40. The P111 entry already matches the switch and is
    // not counted. This line comes before the site-opened line.
    EXPECT_EQ(lines[0], "Stack \"Kern\": 3 vorgemerkte Änderung(en) aus dem Standort übernommen.");
    EXPECT_EQ(lines[1], "Standort \"Alpha\" geöffnet: 1 Stack(s).");
    // Opening saved nothing: no timer runs.
    EXPECT_FALSE(p.SaveTimer()->isActive());
}

// Alpha has "Eins", which holds a configuration, and "Zwei"; Beta has one stack. The settings
// remember Alpha, so each test starts on Alpha and "Eins".
class Selectors : public ::testing::Test {
  protected:
    TWindowFixture W;
    std::unique_ptr<TSite> Alpha, Beta;
    // A fresh probe on each call, because a test may reset and recreate the window.
    TFormMainProbe P() { return W.Probe(); }

    void SetUp() override {
        Alpha = std::make_unique<TSite>();
        Alpha->Name = "Alpha";
        Alpha->AddStack("Eins")->ConfigText = SmallStack;
        Alpha->AddStack("Zwei");
        // Alpha is built by hand because MakeSite cannot give a stack configuration text.
        Alpha->SaveToFile(SitesDir(W) + "/Alpha.snsite");
        Beta = MakeSite(SitesDir(W), "Beta", 1);
        WriteFile(W.Home.SettingsFile(), "[sites]\nlast=" + Alpha->Id + "\n");
        W.Create();
        // An ASSERT in SetUp ends the test if Alpha did not open.
        ASSERT_EQ(P().Site()->Id, Alpha->Id);
    }
    // Returns the index of the entry with this id, or -1. Tests look entries up instead of
    // assuming the window's list order.
    int EntryOf(const std::string& id) {
        for (size_t i = 0; i < P().SiteEntries().size(); ++i)
            if (P().SiteEntries()[i].Id == id) return static_cast<int>(i);
        return -1;
    }
};

TEST_F(Selectors, SwitchingTheStackSavesAtOnceAndComesBackWithItsChanges) {
    P().Row(P112).SollU = 20;
    // Marks the edit, which would start the autosave timer.
    P().ModelChanged();
    P().StackCombo()->setCurrentIndex(1);
    EXPECT_EQ(P().Stack()->Name, "Zwei");
    // "Zwei" holds no configuration, so no state is loaded.
    EXPECT_EQ(P().State(), nullptr);
    // The switch saved at once, so no autosave is left pending.
    EXPECT_FALSE(P().SaveTimer()->isActive());
    auto saved = TSite::LoadFromFile(Alpha->FileName);
    EXPECT_EQ(saved->Stacks[0]->PendingPorts, (std::vector<TPendingPort>{{P112, true, 20, {}, false, ""}}));
    // The settings remember "Zwei" as Alpha's stack right away.
    EXPECT_NE(ReadFile(W.Home.SettingsFile()).find("stack_" + Alpha->Id + "=" + Alpha->Stacks[1]->Id + "\n"),
              std::string::npos);
    P().StackCombo()->setCurrentIndex(0);
    // Switching back reloads the pending change from the saved site.
    EXPECT_EQ(P().Row(P112).SollU, 20);
    EXPECT_EQ(LogLines(P().Memo()).back(),
              "Stack \"Eins\": 1 vorgemerkte Änderung(en) aus dem Standort übernommen.");
}

TEST_F(Selectors, SwitchingTheSiteSavesTheOldOneAndTheSameSiteDoesNothing) {
    P().Row(P113).SollName = "Neu";
    P().ModelChanged();
    const size_t before = LogLines(P().Memo()).size();
    // Choosing the site already open neither reopens it nor logs anything.
    P().SiteCombo()->setCurrentIndex(EntryOf(Alpha->Id)); // already open
    EXPECT_EQ(LogLines(P().Memo()).size(), before);
    P().SiteCombo()->setCurrentIndex(EntryOf(Beta->Id));
    EXPECT_EQ(P().Site()->Id, Beta->Id);
    EXPECT_EQ(LogLines(P().Memo()).back(), "Standort \"Beta\" geöffnet: 1 Stack(s).");
    // The edit to Alpha was saved before Beta opened.
    EXPECT_EQ(TSite::LoadFromFile(Alpha->FileName)->Stacks[0]->PendingPorts.size(), 1u);
    // Beta is now remembered as the last site.
    EXPECT_NE(ReadFile(W.Home.SettingsFile()).find("last=" + Beta->Id + "\n"), std::string::npos);
}

TEST_F(Selectors, ABrokenSiteFileLeavesTheOpenSiteSelected) {
    // The text stops after a comma, so it cannot be parsed as a site, yet the list still has an
    // entry named "Crash".
    WriteFile(SitesDir(W) + "/Crash.snsite",
              "{\"format\":\"sylvenet-site\",\"version\":1,\"name\":\"Crash\",");
    // The list is read at the start.
    W.Form.reset();
    // Recreating the window makes it read the folder again, now with the broken file.
    W.Create();
    // The entry is found by name, since the broken file gives no id to look up.
    const int crash = [&] {
        for (size_t i = 0; i < P().SiteEntries().size(); ++i)
            if (P().SiteEntries()[i].Name == "Crash") return static_cast<int>(i);
        return -1;
    }();
    ASSERT_GE(crash, 0);
    P().SiteCombo()->setCurrentIndex(crash);
    // The open site stays Alpha, and the selector moves back to it; one warning says why.
    EXPECT_EQ(P().Site()->Id, Alpha->Id);
    EXPECT_EQ(P().SiteCombo()->currentIndex(), EntryOf(Alpha->Id));
    ASSERT_EQ(W.Dialogs->Texts("warning").size(), 1u);
    EXPECT_EQ(W.Dialogs->Texts("warning")[0].rfind("Standort kann nicht geöffnet werden: ", 0), 0u);
}

TEST_F(Selectors, WhileBusyAChoiceIsUndone) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The job waits on the future until the promise is set, keeping the window busy for the
    // selector changes below.
    W.Form->RunAsync("Lang", [released](TJobContext&) { released.wait(); });
    P().SiteCombo()->setCurrentIndex(EntryOf(Beta->Id));
    P().StackCombo()->setCurrentIndex(1);
    // While busy both choices are undone: the site and stack selectors return to what was open.
    EXPECT_EQ(P().Site()->Id, Alpha->Id);
    EXPECT_EQ(P().SiteCombo()->currentIndex(), EntryOf(Alpha->Id));
    EXPECT_EQ(P().Stack()->Name, "Eins");
    EXPECT_EQ(P().StackCombo()->currentIndex(), 0);
    // The job is released, and the test waits until the window is no longer busy, so teardown does
    // not meet a running job.
    release.set_value();
    ASSERT_TRUE(WaitFor([&] { return !P().Busy(); }));
}

TEST(SitePaths, FileNamesThatDifferInLetterCaseAreTwoSites) {
    TWindowFixture w;
    // Two files whose names differ only in letter case, each holding its own site; both must be
    // listed.
    auto lower = MakeSite(SitesDir(w), "klein", 1, "standort.snsite");
    auto upper = MakeSite(SitesDir(w), "Gross", 1, "Standort.snsite");
    WriteFile(w.Home.SettingsFile(), "[sites]\nlast=" + lower->Id + "\n");
    w.Create();
    TFormMainProbe p = w.Probe();
    ASSERT_EQ(p.SiteEntries().size(), 2u);
    EXPECT_EQ(p.Site()->Id, lower->Id);
    EXPECT_EQ(p.SiteCombo()->currentText().toStdString(), "klein");
    // Index of the other site's entry, whichever order the list has.
    int other = p.SiteEntries()[0].Id == upper->Id ? 0 : 1;
    p.SiteCombo()->setCurrentIndex(other);
    EXPECT_EQ(p.Site()->Id, upper->Id);
    EXPECT_EQ(p.SiteCombo()->currentText().toStdString(), "Gross");
}

TEST(Autosave, ABurstOfEditsIsWrittenOnceAfterTheLast) {
    TWindowFixture w;
    w.Create();
    TFormMainProbe p = w.Probe();
    // Gives the stack a configuration, so rows exist to edit.
    LoadConfigText(w, SmallStack);
    const std::string file = p.Site()->FileName;
    const std::string before = ReadFile(file);
    auto last = std::chrono::steady_clock::now();
    // Ten edits about 30 ms apart. A condition that is never true makes WaitFor simply let the
    // event loop run for that time.
    for (int i = 0; i < 10; ++i) {
        p.Row(P112).SollName = "Name " + std::to_string(i);
        p.ModelChanged();
        last = std::chrono::steady_clock::now();
        WaitFor([] { return false; }, 30);
    }
    // Nothing is written during the burst.
    EXPECT_EQ(ReadFile(file), before);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(file) != before; }, 5000));
    const auto waited = std::chrono::steady_clock::now() - last;
    // The save came at least 1400 ms after the last edit, so every edit pushed the save back and
    // the delay counts from the last one.
    EXPECT_GE(waited, std::chrono::milliseconds(1400));
    EXPECT_FALSE(p.SaveTimer()->isActive());
    // The single save holds the last edit.
    EXPECT_EQ(TSite::LoadFromFile(file)->Stacks[0]->PendingPorts.at(0).Name, "Name 9");
}

// The site writer's file system calls take their time: a background save is
// still being written while the window goes on.
class TSlowSiteWrites {
  public:
    // Keeps the current file operations and swaps in an fsync that sleeps 300 ms first, so a
    // background save is still running while the test acts.
    TSlowSiteWrites() : FOld(SiteFileOps()) {
        SiteFileOps().Fsync = [](int fd) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return ::fsync(fd);
        };
    }
    // Restores the kept operations for whatever runs next.
    ~TSlowSiteWrites() { SiteFileOps() = FOld; }

  private:
    TSiteFileOps FOld;
};

// The name of the first pending port of the first stack in a site file.
std::string PendingName(const std::string& file) {
    return TSite::LoadFromFile(file)->Stacks.at(0)->PendingPorts.at(0).Name;
}

TEST(Autosave, AFailedBackgroundSaveIsLogged) {
    TWindowFixture w;
    w.Create();
    TFormMainProbe p = w.Probe();
    LoadConfigText(w, SmallStack);
    const std::string before = ReadFile(p.Site()->FileName);
    // Kept so the failing write can be undone once the save has run.
    TSiteFileOps old = SiteFileOps();
    // Every write fails with ENOSPC.
    SiteFileOps().Write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    p.Row(P112).SollName = "Voll";
    p.ModelChanged();
    // Fires the autosave now instead of waiting for the timer.
    p.SaveTimerTick();
    // Waits for the background write to end before the file operations are restored.
    p.FlushSiteWrites();
    SiteFileOps() = old;
    const std::string expected = "FEHLER beim Speichern des Standorts: Die Datei \"" + p.Site()->FileName +
                                 ".tmp\" kann nicht geschrieben werden: " + std::strerror(ENOSPC);
    // The log line may arrive after the save ends, so the test waits for it.
    ASSERT_TRUE(WaitFor([&] { return !LogLines(p.Memo()).empty() && LogLines(p.Memo()).back() == expected; }))
        << LogLines(p.Memo()).back();
    // The site file is unchanged, because the failed write went to the .tmp file.
    EXPECT_EQ(ReadFile(p.Site()->FileName), before);
}

// What reads or replaces the site file waits for the save in the background:
// an export right after an edit holds the edit, and the two saves never cross.
TEST(Autosave, AnExportWhileABackgroundSaveRunsHoldsTheLatestEdit) {
    // Dialogs that answer the export's save dialog with a fixed target file.
    struct TExportDialogs : TScriptedDialogs {
        std::string Target;
        std::optional<std::string> SaveFile(QWidget*, const std::string&, const std::string&,
                                            const std::string&) override {
            return Target;
        }
    };
    auto dialogs = std::make_shared<TExportDialogs>();
    TWindowFixture w;
    dialogs->Target = w.Home.Path() + "/Export.snsite";
    w.Dialogs = dialogs;
    w.Create();
    TFormMainProbe p = w.Probe();
    LoadConfigText(w, SmallStack);
    const std::string file = p.Site()->FileName;
    {
        // Slow fsync only inside this block; leaving it restores normal writes.
        TSlowSiteWrites slow;
        p.Row(P112).SollName = "Alt";
        p.ModelChanged();
        p.SaveTimerTick(); // written in the background, slowly
        p.Row(P112).SollName = "Neu";
        p.ModelChanged();
        // The export waits for the slow save of "Alt", then writes the latest state.
        TriggerMenuItem(*w.Form, "Standort &weitergeben (exportieren) ...");
        // Both files hold "Neu". "Alt" in the site file would mean the slow save had overwritten
        // the newer one.
        EXPECT_EQ(PendingName(dialogs->Target), "Neu");
        EXPECT_EQ(PendingName(file), "Neu");
        p.FlushSiteWrites();
    }
    // Gives any late write time to land before the final check.
    WaitFor([] { return false; }, 50);
    EXPECT_EQ(PendingName(file), "Neu");
    for (const std::string& line : LogLines(p.Memo()))
        EXPECT_EQ(line.find("FEHLER"), std::string::npos) << line;
}

TEST(Restart, ShutdownWritesTheLastStateAfterABackgroundSave) {
    TWindowFixture w;
    w.Create();
    LoadConfigText(w, SmallStack);
    TFormMainProbe p = w.Probe();
    const std::string file = p.Site()->FileName;
    {
        TSlowSiteWrites slow;
        p.Row(P112).SollName = "Zuerst";
        p.ModelChanged();
        p.SaveTimerTick();
        p.Row(P112).SollName = "Zuletzt";
        p.ModelChanged();
        // The window closes while the slow save of "Zuerst" runs. The shutdown save must follow
        // it, so "Zuletzt" is what stays.
        w.Form.reset();
    }
    EXPECT_EQ(PendingName(file), "Zuletzt");
}

TEST(Restart, PendingChangesSurviveANewWindow) {
    TWindowFixture w;
    w.Create();
    LoadConfigText(w, SmallStack);
    w.Probe().Row(P112).SollU = 20;
    w.Probe().Vlans()[30].Name = "Gäste";
    w.Probe().ModelChanged();
    w.Form.reset(); // shutdown saves
    w.Create();
    TFormMainProbe p = w.Probe();
    ASSERT_NE(p.State(), nullptr);
    EXPECT_EQ(p.Row(P112).SollU, 20);
    EXPECT_EQ(p.Vlans().at(30).Name, "Gäste");
    // Two changes are counted: the port and the VLAN name.
    EXPECT_EQ(LogLines(p.Memo()).at(0),
              "Stack \"Stack 1\": 2 vorgemerkte Änderung(en) aus dem Standort übernommen.");
}

} // namespace
} // namespace sylvenet
