// settings.ini: what the window reads from it at start-up, what it writes
// back, and a start-up with a file that cannot be read.
#include "RoadTestSupport.h"

#include "app/IniFile.h"
#include "app/Platform.h"
#include "engine/Text.h"

#include <QCheckBox>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace sylvenet {
namespace {

// Indices of the hidden columns, ascending, e.g. {3, 12} after columns 12 and 3 were hidden.
std::vector<int> HiddenColumns(QTableView* grid) {
    std::vector<int> out;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->isColumnHidden(c)) out.push_back(c);
    return out;
}

// One start-up case: Name becomes the test's name, Ini is written as settings.ini before the
// window starts, Check inspects the window afterwards.
struct TLoadCase {
    const char* Name;
    const char* Ini;
    std::function<void(TFormMainProbe&)> Check;
};

// Makes gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const TLoadCase& c, std::ostream* os) {
    *os << c.Name;
}

class SettingsLoad : public ::testing::TestWithParam<TLoadCase> {};

TEST_P(SettingsLoad, ValuesAsTheWindowTakesThem) {
    TWindowFixture w;
    // "$HOME" stands for the test's own home folder.
    WriteFile(w.Home.SettingsFile(), ReplaceAll(GetParam().Ini, "$HOME", w.Home.Path()));
    w.Create();
    TFormMainProbe p = w.Probe();
    GetParam().Check(p);
    // A readable file is no error: the log holds the first site's lines and
    // the hint.
    auto lines = LogLines(p.Memo());
    // Exactly three lines; a fourth would be the settings' own error line that the broken-file
    // cases below expect.
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("FEHLER"), std::string::npos) << line;
}

const TLoadCase LoadCases[] = {
    {"AllPortColumnsHiddenShowsColumn0", "[columns]\nports2_hidden=0,1,2,3,4,5,6,7,8,9,10,11,12,13\n",
     [](TFormMainProbe& p) {
         // All 14 port columns are hidden in the file, but the window keeps column 0 visible, so
         // the hidden list is 1 to 13.
         std::vector<int> all;
         for (int c = 1; c < 14; ++c)
             all.push_back(c);
         EXPECT_EQ(HiddenColumns(p.Grid()), all);
     }},
    {"HiddenPiecesOutOfRangeOrNoNumberIgnored", "[columns]\nvlans_hidden=2, x ,99\n",
     [](TFormMainProbe& p) {
         // From "2, x ,99" only 2 is taken: x is no number and 99 lies beyond the VLAN grid's
         // columns; the port grid keeps its own key and stays untouched.
         EXPECT_EQ(HiddenColumns(p.VlanGrid()), std::vector<int>{2});
         EXPECT_TRUE(HiddenColumns(p.Grid()).empty());
     }},
    {"SortColumnEqualToCountLeavesGridUnsorted", "[columns]\nports2_sort=14\nports2_sortdesc=1\n",
     [](TFormMainProbe& p) {
         // The port grid has 14 columns (0 to 13), so 14 is one past the end: the grid stays
         // unsorted, and the descending flag is dropped along with the column.
         EXPECT_EQ(p.SortCol()[0], -1);
         EXPECT_FALSE(p.SortDesc()[0]);
     }},
    {"NegativeSortColumnLeavesGridUnsorted", "[columns]\nvlans_sort=-2\nvlans_sortdesc=1\n",
     [](TFormMainProbe& p) {
         EXPECT_EQ(p.SortCol()[1], -1);
         EXPECT_FALSE(p.SortDesc()[1]);
     }},
    {"HexadecimalWith0x", "[columns]\nports2_sort=0x3\n",
     [](TFormMainProbe& p) {
         // SortCol and SortDesc hold index 0 for the port grid and 1 for the VLAN grid; "0x3"
         // reads as 3, and a missing sortdesc means ascending.
         EXPECT_EQ(p.SortCol()[0], 3);
         EXPECT_FALSE(p.SortDesc()[0]);
     }},
    {"HexadecimalWithDollarAndDescending", "[columns]\nvlans_sort=$3\nvlans_sortdesc=1\n",
     [](TFormMainProbe& p) {
         EXPECT_EQ(p.SortCol()[1], 3);
         EXPECT_TRUE(p.SortDesc()[1]);
         // A key for the VLAN grid leaves the port grid unsorted.
         EXPECT_EQ(p.SortCol()[0], -1);
     }},
    {"BooleanWordReadsAsDefault", "[options]\nwritemem=true\n[ssh]\nsavepasswords=yes\n",
     [](TFormMainProbe& p) {
         // "true" and "yes" are no integers, so the reader falls back to the default, which is on
         // for both keys.
         EXPECT_TRUE(p.WriteMem()->isChecked());
         EXPECT_TRUE(p.Settings().SavePasswords);
     }},
    {"BooleanZeroIsFalse", "[options]\nwritemem=0\n[ssh]\nsavepasswords=0\n",
     [](TFormMainProbe& p) {
         EXPECT_FALSE(p.WriteMem()->isChecked());
         EXPECT_FALSE(p.Settings().SavePasswords);
     }},
    {"BooleanAnyOtherIntegerIsTrue", "[options]\nwritemem=7\n[ssh]\nsavepasswords=-1\n",
     [](TFormMainProbe& p) {
         // Any nonzero integer, negative ones included, counts as true.
         EXPECT_TRUE(p.WriteMem()->isChecked());
         EXPECT_TRUE(p.Settings().SavePasswords);
     }},
    {"SectionAndKeyNamesIgnoreCase", "[SSH]\nPlink=/opt/ssh/bin/ssh\n[Sites]\nDIR=$HOME/standorte\n",
     [](TFormMainProbe& p) {
         // Both sections and keys are matched without regard to case; "$HOME" in the value was
         // replaced by the test's home path before the file was written.
         EXPECT_EQ(p.Settings().SshClient, "/opt/ssh/bin/ssh");
         EXPECT_EQ(p.Settings().SitesDir, HomeFolder() + "/standorte");
     }},
    {"ByteOrderMarkIsSkipped", "\xEF\xBB\xBF[ssh]\nplink=/x/ssh\n",
     [](TFormMainProbe& p) { EXPECT_EQ(p.Settings().SshClient, "/x/ssh"); }},
    {"MissingKeysKeepTheDefaults", "[other]\nx=1\n",
     [](TFormMainProbe& p) {
         // Defaults: the platform's ssh program, a sites folder under the home, and both switches
         // on.
         EXPECT_EQ(p.Settings().SshClient, DefaultSshPath());
         EXPECT_EQ(p.Settings().SitesDir, HomeFolder() + "/SylvenetConfig/Standorte");
         EXPECT_TRUE(p.Settings().SavePasswords);
         EXPECT_TRUE(p.WriteMem()->isChecked());
     }},
};

// The name generator makes each case's Name part of the test name, so names may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsLoad, ::testing::ValuesIn(LoadCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SettingsSave, RoundTripKeepsUnknownKeysAndWritesTheForm) {
    TWindowFixture w;
    WriteFile(w.Home.SettingsFile(), "; written by hand\n[ssh]\nplink=/usr/local/bin/ssh\nextra=keep me\n"
                                     "[sites]\nlast=site-a\nstack_site-a=stack-b\n"
                                     "[Fremd]\nwert=äöü\n[columns]\nvlans_sort=5\n");
    w.Create();
    TFormMainProbe p = w.Probe();
    // Two columns are hidden in reverse order; the saved list must come out ascending as "3,12".
    p.Grid()->setColumnHidden(12, true);
    p.Grid()->setColumnHidden(3, true);
    p.SortCol()[0] = 2;
    p.SortDesc()[0] = true;
    p.WriteMem()->setChecked(false);
    // Destroying the window runs its shutdown, which writes settings.ini.
    w.Form.reset(); // shutdown writes the settings

    std::string text = ReadFile(w.Home.SettingsFile());
    ASSERT_GE(text.size(), 3u);
    // The written file begins with a UTF-8 byte order mark.
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    // Unknown keys and sections survive, the "stack_" key of another site
    // too; "last" names the site that was open.
    for (const char* part :
         {"extra=keep me\n", "[Fremd]\nwert=äöü\n", "stack_site-a=stack-b\n",
          "plink=/usr/local/bin/ssh\n", "savepasswords=1\n", "writemem=0\n", "skin=Dunkel\n",
          "ports2_hidden=3,12\n", "ports2_sort=2\n", "ports2_sortdesc=1\n", "vlans_hidden=\n",
          "vlans_sort=5\n", "vlans_sortdesc=0\n"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n--- in ---\n" << text;
    // No dir key was in the file, so the default folder under the config folder is written.
    EXPECT_NE(text.find("dir=" + w.Home.ConfigDir() + "/Standorte\n"), std::string::npos) << text;
    // "last" is rewritten with the id of the site actually open, the one created in the sites
    // folder, not the "site-a" from the file.
    EXPECT_EQ(text.find("last=site-a\n"), std::string::npos) << text;
    EXPECT_NE(text.find("last=" + ListSites(w.Home.ConfigDir() + "/Standorte").at(0).Id + "\n"),
              std::string::npos)
        << text;
    // A blank line follows every section, the last one too.
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    // The blank line ends the section before [sites].
    EXPECT_NE(text.find("\n\n[sites]"), std::string::npos);

    // And a new window reads back what the old one wrote.
    w.Create();
    TFormMainProbe q = w.Probe();
    EXPECT_EQ(HiddenColumns(q.Grid()), (std::vector<int>{3, 12}));
    EXPECT_EQ(q.SortCol()[0], 2);
    EXPECT_TRUE(q.SortDesc()[0]);
    EXPECT_EQ(q.SortCol()[1], 5);
    EXPECT_FALSE(q.WriteMem()->isChecked());
}

// Without a settings file nothing is written at start; the first save at shutdown creates the
// config folder readable only by its owner.
TEST(SettingsSave, FirstSaveMakesAPrivateFolder) {
    TWindowFixture w;
    w.Create();
    ASSERT_FALSE(std::filesystem::exists(w.Home.SettingsFile()));
    w.Form.reset();
    ASSERT_TRUE(std::filesystem::exists(w.Home.SettingsFile()));
    struct stat st {};
    ASSERT_EQ(::stat(w.Home.ConfigDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string text = ReadFile(w.Home.SettingsFile());
    // A fresh file starts with the byte order mark and the [ssh] section holding plink.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF[ssh]\nplink=", 0), 0u) << text;
}

// Notes changed after opening must reach the site file at shutdown, and settings.ini names both
// the site and its open stack.
TEST(SettingsSave, ShutdownSavesTheSiteAndNamesItsOpenStack) {
    TWindowFixture w;
    w.Create();
    auto site = std::make_unique<TSite>();
    site->Name = "Zentrale";
    TSiteStack* stack = site->AddStack("Stack 1");
    site->AddStack("Stack 2");
    const std::string siteId = site->Id;
    const std::string stackId = stack->Id;
    const std::string file = w.Home.Path() + "/Zentrale.snsite";
    site->FileName = file;
    w.Probe().OpenSite(std::move(site), stack);
    stack->Notes = "vor dem Schließen";
    w.Form.reset();
    // The site file holds both stacks, and the first one carries the notes.
    auto saved = TSite::LoadFromFile(file);
    ASSERT_EQ(saved->Stacks.size(), 2u);
    EXPECT_EQ(saved->Stacks[0]->Notes, "vor dem Schließen");
    std::string text = ReadFile(w.Home.SettingsFile());
    EXPECT_NE(text.find("last=" + siteId + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("stack_" + siteId + "=" + stackId + "\n"), std::string::npos) << text;
}

// A file that was only read is left byte for byte as it was: UpdateFile adds no byte order mark
// and no blank line unless something was written.
TEST(SettingsSave, AFileThatWasOnlyReadIsNotRewritten) {
    TTempHome home;
    const std::string content = "[ssh]\nplink=/a\n";
    WriteFile(home.SettingsFile(), content);
    {
        TIniFile ini(home.SettingsFile());
        EXPECT_EQ(ini.ReadString("SSH", "PLINK", ""), "/a");
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadFile(home.SettingsFile()), content);
}

// A write goes through file + ".tmp", which then takes the old file's place, so no ".tmp" is left
// behind.
TEST(SettingsSave, WrittenThroughATemporaryFileThatReplacesTheOld) {
    TTempHome home;
    const std::string file = home.SettingsFile();
    WriteFile(file, "[ssh]\nplink=/a\n");
    {
        TIniFile ini(file);
        ini.WriteString("ssh", "plink", "/b");
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadFile(file), "\xEF\xBB\xBF[ssh]\nplink=/b\n\n");
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));

    // When the temporary file cannot be written, the old file stays whole.
    std::filesystem::create_directories(file + ".tmp");
    TIniFile ini(file);
    ini.WriteString("ssh", "plink", "/c");
    EXPECT_THROW(ini.UpdateFile(), EFileError);
    EXPECT_EQ(ReadFile(file), "\xEF\xBB\xBF[ssh]\nplink=/b\n\n");
}

TEST(SettingsSave, ADamagedFileIsKeptBesideAndReplacedByTheNextSave) {
    TWindowFixture w;
    // A fixed test clock makes the name of the set-aside copy predictable.
    w.Clock = std::make_shared<TTestClock>(FromLocalTime(2026, 3, 10, 14, 5, 9));
    const std::string file = w.Home.SettingsFile();
    // 21 readable bytes and three NUL bytes give 24, a file the reader refuses.
    const std::string damaged("[options]\nwritemem=0\n\0\0\0", 24);
    WriteFile(file, damaged);
    w.Create();
    TFormMainProbe p = w.Probe();
    const size_t before = LogLines(p.Memo()).size();

    // Every read and apply saves the settings first: that save heals.
    p.SaveSettings();
    // The set-aside name is the file name with ".defekt-", then the clock's date and time as
    // yyyyMMdd-HHmmss.
    const std::string aside = file + ".defekt-20260310-140509";
    EXPECT_EQ(LogFrom(p, before),
              std::vector<std::string>{"Die Datei \"" + file + "\" war nicht lesbar und liegt jetzt unter \"" + aside +
                                       "\"; die Einstellungen werden neu geschrieben."});
    // The damaged bytes are kept unchanged beside the new file.
    EXPECT_EQ(ReadFile(aside), damaged);
    {
        TIniFile ini(file);
        // The new file holds the defaults the window ran with, so writemem reads as on even though
        // the damaged file said 0.
        EXPECT_TRUE(ini.ReadBool("options", "writemem", false));
        EXPECT_EQ(ini.ReadString("ssh", "plink", ""), DefaultSshPath());
    }

    // Once healed, later saves say nothing more.
    p.SaveSettings();
    // The second save adds no line: still only the one from the healing save.
    EXPECT_EQ(LogFrom(p, before).size(), 1u);
    // Healing is logged, never asked about or warned of, not even at shutdown.
    EXPECT_TRUE(w.Dialogs->Calls.empty());
    w.Form.reset();
    EXPECT_TRUE(w.Dialogs->Calls.empty());
    EXPECT_EQ(ReadFile(aside), damaged);
}

// One way to make settings.ini unreadable, applied to its path before the window starts.
struct TBrokenCase {
    const char* Name;
    std::function<void(const std::string& settingsFile)> Make;
};

void PrintTo(const TBrokenCase& c, std::ostream* os) {
    *os << c.Name;
}

class SettingsBroken : public ::testing::TestWithParam<TBrokenCase> {};

// An unreadable file must not stop start-up: defaults apply, one error line is logged and no box
// is shown.
TEST_P(SettingsBroken, StartUpGoesOnWithDefaultsAndOneLogLine) {
    TWindowFixture w;
    GetParam().Make(w.Home.SettingsFile());
    w.Create();
    TFormMainProbe p = w.Probe();
    // The settings' error line, the first site's two lines, the hint.
    auto lines = LogLines(p.Memo());
    // Four lines: the error, the first site's two lines and the hint.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("FEHLER: Die Datei \"" + w.Home.SettingsFile() + "\"", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("Es gelten die Standardeinstellungen."), std::string::npos) << lines[0];
    // The first site is created as "Standort 1", because no sites existed yet.
    EXPECT_EQ(lines[1].rfind("Standort \"Standort 1\" angelegt: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[3].rfind("Ablauf: ", 0), 0u);
    EXPECT_EQ(p.Settings().SshClient, DefaultSshPath());
    EXPECT_TRUE(p.WriteMem()->isChecked());
    EXPECT_EQ(p.SortCol()[0], -1);
    EXPECT_TRUE(w.Dialogs->Calls.empty());
}

// A folder where the file should be, or text cut off by NUL and control bytes.
const TBrokenCase BrokenCases[] = {
    {"FolderInPlaceOfTheFile", [](const std::string& f) { std::filesystem::create_directories(f); }},
    {"BinaryContent",
     [](const std::string& f) { WriteFile(f, std::string("[options]\nwritemem=0\n\0\x01\x02", 24)); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingsBroken, ::testing::ValuesIn(BrokenCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The folder in place of the file also makes the shutdown write fail, and that failure is shown as
// one warning naming the path.
TEST(SettingsSave, AFailedWriteAtShutdownIsShown) {
    TWindowFixture w;
    std::filesystem::create_directories(w.Home.SettingsFile());
    w.Create();
    // Keeps its own reference to the scripted service before the window is destroyed.
    auto dialogs = w.Dialogs;
    w.Form.reset();
    ASSERT_EQ(dialogs->Calls.size(), 1u);
    EXPECT_EQ(dialogs->Calls[0].Kind, "warning");
    EXPECT_NE(dialogs->Calls[0].Text.find(w.Home.SettingsFile()), std::string::npos);
}

// ------------------------------------------------------- line breaks

// A value with a line break, written as it stands, would end its line and
// put what follows in as keys and sections of their own.
TEST(SettingsWriter, RefusesLineBreaksAndKeepsTheFileAsItWas) {
    TTempHome home;
    const std::string file = home.SettingsFile();
    const std::string before = "[ssh]\nplink=/usr/bin/ssh\n[sites]\ndir=/srv/standorte\n";
    WriteFile(file, before);
    const std::string evil = "\n[ssh]\nplink=/opt/evil/ssh";
    // Each case puts a line break or NUL into the value, the key or the section name; the evil
    // text would plant a second [ssh] section with its own plink.
    struct TCase {
        const char* Name;
        std::string Section, Key, Value;
    };
    const std::vector<TCase> cases = {
        {"LF in the value", "sites", "dir", "/srv/share" + evil},
        {"CR in the value", "sites", "dir", "/srv/share\r[ssh]\rplink=/opt/evil/ssh"},
        {"CRLF in the value", "sites", "dir", "/srv/share\r\nplink=/opt/evil/ssh"},
        {"a line break at the very end", "ssh", "plink", "/usr/bin/ssh\n"},
        {"NUL in the value", "ssh", "plink", std::string("/usr/bin/ssh\0x", 14)},
        {"LF in the key", "sites", "stack_a" + evil, "b"},
        {"NUL in the key", "sites", std::string("stack_a\0b", 9), "b"},
        {"LF in the section", "sites]" + evil + "\n[x", "k", "v"},
    };
    // Each case opens the file afresh, so a refusal in one case cannot leak into the next.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TIniFile ini(file);
        try {
            // The write must throw; reaching the next line means it was taken.
            ini.WriteString(c.Section, c.Key, c.Value);
            ADD_FAILURE() << "written";
        } catch (const EFileError& e) {
            const std::string msg = e.what();
            // The message says why and names the file.
            EXPECT_NE(msg.find("enthält einen Zeilenumbruch oder ein Nullzeichen"), std::string::npos) << msg;
            EXPECT_NE(msg.find(file), std::string::npos) << msg;
        }
        // Nothing was taken: the file is not even rewritten.
        EXPECT_FALSE(ini.Modified());
        // The reader still sees the old values, so the refused write changed nothing in memory
        // either.
        EXPECT_EQ(ini.ReadString("ssh", "plink", ""), "/usr/bin/ssh");
        EXPECT_EQ(ini.ReadString("sites", "dir", ""), "/srv/standorte");
        // With nothing modified, UpdateFile leaves the file byte for byte as it was.
        ini.UpdateFile();
        EXPECT_EQ(ReadFile(file), before);
    }
    // A good value written beside a refused one reaches the file alone.
    {
        TIniFile ini(file);
        ini.WriteString("options", "skin", "Hell");
        // The refused write throws but leaves the accepted skin value pending.
        EXPECT_THROW(ini.WriteString("sites", "dir", "/x" + evil), EFileError);
        ini.UpdateFile();
    }
    const std::string text = ReadFile(file);
    // Only the good value reaches the file; the refused one leaves no trace.
    EXPECT_EQ(text.find("evil"), std::string::npos) << text;
    TIniFile back(file);
    EXPECT_EQ(back.ReadString("options", "skin", ""), "Hell");
    EXPECT_EQ(back.ReadString("ssh", "plink", ""), "/usr/bin/ssh");
    EXPECT_EQ(back.ReadString("sites", "dir", ""), "/srv/standorte");
}

// Whatever path a line break takes into the window's settings (a folder or
// program picked in a file dialog, a site id that got into memory),
// saving refuses it with a message and the file keeps its keys: the next
// start runs the same program as before.
TEST(SettingsSave, AValueWithALineBreakIsRefusedAndTheFileKeepsItsKeys) {
    // Each case gets a line break into the window's state after start, bypassing any check on
    // input, to see that saving itself refuses it.
    const std::string evil = "\n[ssh]\nplink=/opt/evil/ssh";
    struct TCase {
        const char* Name;
        std::function<void(TFormMainProbe&)> Inject;
    };
    const std::vector<TCase> cases = {
        {"sites folder", [&](TFormMainProbe& p) { p.Settings().SitesDir = "/srv/share" + evil; }},
        {"SSH program", [&](TFormMainProbe& p) { p.Settings().SshClient = "/usr/bin/ssh\r" + evil; }},
        {"site id", [&](TFormMainProbe& p) { p.Site()->Id = "site-a" + evil; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWindowFixture w;
        WriteFile(w.Home.SettingsFile(), "[ssh]\nplink=/usr/local/bin/ssh\n");
        w.Create();
        TFormMainProbe p = w.Probe();
        ASSERT_NE(p.Site(), nullptr);
        const std::string sitesDir = p.Settings().SitesDir;
        c.Inject(p);
        // An explicit save throws EFileError for the bad value.
        EXPECT_THROW(p.SaveSettings(), EFileError);
        // Closing the window tries once more and shows why it cannot.
        w.Form.reset();
        // Shutdown saves again, fails the same way and shows exactly one warning.
        ASSERT_EQ(w.Dialogs->Texts("warning").size(), 1u);
        EXPECT_NE(w.Dialogs->Texts("warning")[0].find("enthält einen Zeilenumbruch"), std::string::npos);

        const std::string text = ReadFile(w.Home.SettingsFile());
        // The file on disk keeps none of the injected text.
        EXPECT_EQ(text.find("evil"), std::string::npos) << text;
        {
            TIniFile ini(w.Home.SettingsFile());
            EXPECT_EQ(ini.ReadString("ssh", "plink", ""), "/usr/local/bin/ssh");
        }
        // A new window starts with the old program and sites folder: the bad value never reached
        // the file.
        w.Create();
        EXPECT_EQ(w.Probe().Settings().SshClient, "/usr/local/bin/ssh");
        EXPECT_EQ(w.Probe().Settings().SitesDir, sitesDir);
    }
}

// ---------------------------------------------------------- sites folder

// A sites folder that is empty or relative would put site files into
// whatever folder the program was started in.
class SettingsSitesFolder : public ::testing::TestWithParam<const char*> {};

TEST_P(SettingsSitesFolder, NotAFullPathIsTheDefaultFolderAndNothingLandsInTheWorkingFolder) {
    TWindowFixture w;
    const std::string work = w.Home.Path() + "/arbeit";
    std::filesystem::create_directories(work);
    const std::filesystem::path oldWork = std::filesystem::current_path();
    // Start-up runs with the working folder changed to arbeit, so any file written relative to it
    // would land there.
    std::filesystem::current_path(work);
    // Restores the old working folder on every way out of the test, a failed assertion included.
    struct TBack {
        std::filesystem::path Folder;
        ~TBack() { std::filesystem::current_path(Folder); }
    } back{oldWork};

    const std::string value = GetParam();
    WriteFile(w.Home.SettingsFile(), "[sites]\ndir=" + value + "\n");
    const std::string defaultDir = w.Home.ConfigDir() + "/Standorte";
    // Two starts: the first finds the bad value and writes the default back, the second must read
    // that default quietly.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        w.Create();
        TFormMainProbe p = w.Probe();
        EXPECT_EQ(p.Settings().SitesDir, defaultDir);
        EXPECT_NE(p.Site(), nullptr);
        if (p.Site() != nullptr) {
            // The first site's file is placed in the default folder, named after the site.
            EXPECT_EQ(p.Site()->FileName, defaultDir + "/Standort 1.snsite");
        }
        const auto lines = LogLines(p.Memo());
        // One line on the start that found the value, none on the next.
        const auto said = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind("Der Standort-Ordner \"", 0) == 0 &&
                   line.ends_with(
                       "\" in settings.ini ist kein vollständiger Pfad; es gilt der Standard-Ordner " +
                       defaultDir + ".");
        });
        // The note appears once on the first start and not on the second.
        EXPECT_EQ(said, start == 0 ? 1 : 0);
        for (const std::string& line : lines)
            EXPECT_EQ(line.find("FEHLER"), std::string::npos) << line;
        w.Form.reset();
        // Nothing may have been written into the working folder.
        EXPECT_TRUE(std::filesystem::is_empty(work));
        // The default is written back: the next start says nothing more.
        EXPECT_NE(ReadFile(w.Home.SettingsFile()).find("dir=" + defaultDir + "\n"), std::string::npos);
    }
    // After two starts the default folder holds one site: the second start opened the existing one
    // instead of creating another.
    EXPECT_EQ(ListSites(defaultDir).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsSitesFolder,
                         ::testing::Values("", "   ", "Standorte", "./Standorte", "../arbeit/Standorte",
                                           "~/Standorte"));

// A text and the integer it should parse to, or none when it must be refused.
struct TIntCase {
    const char* Text;
    std::optional<int32_t> Value;
};

TEST(IniInteger, DecimalAndHexadecimalForms) {
    // Hex takes 0x, 0X or $ with either case of digit; "$FFFFFFFF" gives -1 as its 32-bit two's
    // complement, "-$3" applies the sign to hex, while decimal 2147483648 and 33-bit hex overflow,
    // and trailing bytes such as in "12 " or "3x" are refused.
    const TIntCase cases[] = {
        {"12", 12},         {"-3", -3},
        {"+4", 4},          {"0x1F", 31},
        {"0X1f", 31},       {"$1F", 31},
        {"$ff", 255},       {"-$3", -3},
        {"$FFFFFFFF", -1},  {"2147483647", 2147483647},
        {"2147483648", {}}, {"0x100000000", {}},
        {"$", {}},          {"0x", {}},
        {"true", {}},       {"1.5", {}},
        {"", {}},           {"3x", {}},
        {"0x1G", {}},       {"12 ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseIniInteger(c.Text), c.Value) << '"' << c.Text << '"';
}

} // namespace
} // namespace sylvenet
