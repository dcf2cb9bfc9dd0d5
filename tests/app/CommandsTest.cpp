// The skins and their menu, "Einstellungen ...", the error display of the
// handlers, the file named on the command line, and handing a path to the
// desktop's "open" command.
#include "AppTestSupport.h"
#include "UiTestSupport.h"

#include "app/Platform.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace sylvenet {
namespace {

// Checks the stored name and the display name of each of the four skins, then how SkinFromName
// reads text back: blanks and tabs around the name are dropped and letter case is ignored, while
// an English name, an empty string or "Dunkel Blau" with a space instead of the hyphen all fall
// back to skLight.
TEST(Skins, NamesAndTheLightSkin) {
    EXPECT_EQ(SkinName(skLight), "Hell");
    EXPECT_EQ(SkinName(skDark), "Dunkel");
    EXPECT_EQ(SkinName(skDarkBlue), "Dunkel-Blau");
    EXPECT_EQ(SkinName(skDarkOrange), "Dunkel-Orange");
    EXPECT_EQ(SkinDisplayName(skLight), "Hell (System)");
    EXPECT_EQ(SkinDisplayName(skDark), "Dunkel – grüne Akzente");
    EXPECT_EQ(SkinDisplayName(skDarkBlue), "Dunkel – blaue Akzente");
    EXPECT_EQ(SkinDisplayName(skDarkOrange), "Dunkel – orange Akzente");
    const std::pair<const char*, TAppSkin> names[] = {{" dunkel-orange\t", skDarkOrange},
                                                      {"DUNKEL", skDark},
                                                      {"Dunkel-Blau", skDarkBlue},
                                                      {"hell", skLight},
                                                      {"Dark", skLight},
                                                      {"", skLight},
                                                      {"Dunkel Blau", skLight}};
    for (const auto& [text, skin] : names)
        EXPECT_EQ(SkinFromName(text), skin) << '"' << text << '"';

    // ApplySkin changes the skin that CurrentSkin, IsDarkSkin and both text-colour functions
    // report, so the light and the dark orange skin are each applied and then read back through
    // all four.
    ApplySkin(skLight);
    EXPECT_EQ(CurrentSkin(), skLight);
    EXPECT_FALSE(IsDarkSkin());
    EXPECT_EQ(SkinTextColor(), 0xFF202020u);
    EXPECT_EQ(SkinDimTextColor(), 0xFF707070u);
    ApplySkin(skDarkOrange);
    EXPECT_EQ(CurrentSkin(), skDarkOrange);
    EXPECT_TRUE(IsDarkSkin());
    EXPECT_EQ(SkinTextColor(), 0xFFEDEDEDu);
    EXPECT_EQ(SkinDimTextColor(), 0xFF9A9A9Au);
}

// Triggering the "Dunkel-Blau" item applies that skin and ticks only its item among the three
// checked. It writes the short name from SkinName, not the display name, to settings.ini, so
// SkinFromName can read it back, and it opens no dialog.
TEST(Skins, ChoosingASkinTicksTheAppliedOneAndStoresIt) {
    TWindowFixture w;
    w.Create();
    TFormMainProbe p = w.Probe();
    p.SkinItems()[skDarkBlue]->trigger();
    EXPECT_EQ(CurrentSkin(), skDarkBlue);
    EXPECT_TRUE(p.SkinItems()[skDarkBlue]->isChecked());
    EXPECT_FALSE(p.SkinItems()[skDark]->isChecked());
    EXPECT_FALSE(p.SkinItems()[skLight]->isChecked());
    std::string text = ReadFile(w.Home.SettingsFile());
    EXPECT_NE(text.find("skin=Dunkel-Blau\n"), std::string::npos) << text;
    EXPECT_TRUE(w.Dialogs->Calls.empty());
}

// Without SetSettingsDialog the menu item opens the program's own TSettingsForm. The script types
// another SSH path into FEdClient and cancels, so the default path stays, no log line is added and
// settings.ini is never created.
TEST(ShowSettings, TheProgramsOwnDialogCancelledChangesNothing) {
    TWindowFixture w;
    w.Create();
    const size_t before = LogLines(w.Probe().Memo()).size();
    // TModalScript runs its step on the modal dialog once it opens; the Finished check shows the
    // step really ran, so the other checks cannot pass just because no dialog appeared.
    TModalScript script;
    bool seen = false;
    script.Then([&](QWidget& dlg) {
        seen = dlg.objectName() == QStringLiteral("TSettingsForm");
        Type(dlg, "FEdClient", "/anders");
        Click(dlg, "btnCancel");
    });
    TriggerMenuItem(*w.Form, "Einstellungen ...");
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(seen);
    EXPECT_EQ(w.Probe().Settings().SshClient, DefaultSshPath());
    EXPECT_EQ(LogLines(w.Probe().Memo()).size(), before);
    EXPECT_FALSE(std::filesystem::exists(w.Home.SettingsFile()));
}

// Fixture that replaces the settings dialog with a lambda. The lambda counts its calls, keeps a
// copy of the settings it was handed, checks that it got the path of settings.ini and the
// connection page, and returns whatever Answer decides after Answer has edited the settings. SetUp
// also opens a site "Alt" with one stack, filed under alt/Alt.snsite, so the tests can see whether
// the site stays open or is saved and replaced.
class ShowSettingsDialog : public ::testing::Test {
  protected:
    TWindowFixture W;
    int Shown = 0;
    TAppSettings Seen;
    std::function<bool(TAppSettings&)> Answer;
    TSiteStack* Stack = nullptr;
    std::string SiteFile;

    void SetUp() override {
        W.Create();
        W.Form->SetSettingsDialog(
            [this](QWidget*, TAppSettings& s, const std::string& ini, TSettingsPage page) {
                ++Shown;
                // Seen is copied before Answer edits s, so it holds the values the window offered
                // rather than the edited ones.
                Seen = s;
                EXPECT_EQ(ini, W.Home.SettingsFile());
                EXPECT_EQ(page, spConnection);
                return Answer(s);
            });
        auto site = std::make_unique<TSite>();
        site->Name = "Alt";
        Stack = site->AddStack("Stack 1");
        SiteFile = W.Home.Path() + "/alt/Alt.snsite";
        // The alt folder is created here, so the site can later be saved there as Alt.snsite.
        std::filesystem::create_directories(W.Home.Path() + "/alt");
        site->FileName = SiteFile;
        W.Probe().OpenSite(std::move(site), Stack);
    }
    // Each test sets Answer first; Run then triggers the menu item that calls the lambda.
    void Run() { TriggerMenuItem(*W.Form, "Einstellungen ..."); }
};

// Answer edits the SSH path but returns false, so the edit must be dropped. Seen.Skin equal to
// CurrentSkin shows the dialog was handed the skin in use.
TEST_F(ShowSettingsDialog, CancelChangesNothing) {
    Answer = [](TAppSettings& s) {
        s.SshClient = "/anders";
        return false;
    };
    Run();
    EXPECT_EQ(Shown, 1);
    EXPECT_EQ(Seen.Skin, CurrentSkin());
    EXPECT_EQ(W.Probe().Settings().SshClient, DefaultSshPath());
    EXPECT_FALSE(std::filesystem::exists(W.Home.SettingsFile()));
    EXPECT_NE(W.Probe().Site(), nullptr);
}

// Returning true takes over every edited field. The SSH path is stored under the key plink, the
// skin is applied at once and stored by its short name, and because the site stayed open, its id
// and its stack's id are written too.
TEST_F(ShowSettingsDialog, OkStoresTheRecordAndTheAppliedSkin) {
    Answer = [](TAppSettings& s) {
        s.SshClient = "/opt/ssh";
        s.SavePasswords = true;
        s.Skin = skDarkOrange;
        return true;
    };
    Run();
    EXPECT_EQ(W.Probe().Settings().SshClient, "/opt/ssh");
    EXPECT_EQ(CurrentSkin(), skDarkOrange);
    std::string text = ReadFile(W.Home.SettingsFile());
    EXPECT_NE(text.find("plink=/opt/ssh\n"), std::string::npos) << text;
    EXPECT_NE(text.find("skin=Dunkel-Orange\n"), std::string::npos) << text;
    // The site stayed open, so the file names it.
    EXPECT_NE(text.find("last=" + W.Probe().Site()->Id + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("stack_" + W.Probe().Site()->Id + "=" + Stack->Id + "\n"), std::string::npos) << text;
}

// A path that differs from the current folder only by a trailing "/" counts as the same folder:
// the site and its stack stay and nothing is logged.
TEST_F(ShowSettingsDialog, SameFolderWithTrailingSeparatorIsNoChange) {
    std::string dir = W.Probe().Settings().SitesDir;
    Answer = [dir](TAppSettings& s) {
        s.SitesDir = dir + "/";
        return true;
    };
    const size_t before = LogLines(W.Probe().Memo()).size();
    Run();
    EXPECT_NE(W.Probe().Site(), nullptr);
    EXPECT_EQ(W.Probe().Stack(), Stack);
    EXPECT_EQ(LogLines(W.Probe().Memo()).size(), before);
}

// After the switch the window holds a new site "Standort 1" with a stack "Stack 1" in the new
// folder, logs the folder as its last line and stores it in settings.ini under dir=.
TEST_F(ShowSettingsDialog, AnotherFolderSavesAndClosesTheSite) {
    std::string dir = W.Probe().Settings().SitesDir;
    std::string other = dir.substr(0, dir.size() - 1) + "E"; // ".../Standorte" -> ".../StandortE"
    Answer = [other](TAppSettings& s) {
        s.SitesDir = other;
        return true;
    };
    Run();
    // Letter case makes another folder here: the open site was saved into
    // the old folder first, and the new folder got a first site of its own.
    EXPECT_TRUE(std::filesystem::exists(SiteFile));
    ASSERT_NE(W.Probe().Site(), nullptr);
    EXPECT_EQ(W.Probe().Site()->FileName, other + "/Standort 1.snsite");
    ASSERT_NE(W.Probe().Stack(), nullptr);
    EXPECT_EQ(W.Probe().Stack()->Name, "Stack 1");
    EXPECT_EQ(LogLines(W.Probe().Memo()).back(), "Standort-Ordner: " + other);
    EXPECT_NE(ReadFile(W.Home.SettingsFile()).find("dir=" + other + "\n"), std::string::npos);
}

// Whatever dialog answers, a sites folder with a line break or one that is
// not a full path is refused before anything changes: no folder is made,
// the site stays open and settings.ini does not get it.
TEST_F(ShowSettingsDialog, AFolderWithALineBreakOrNotAFullPathIsRefused) {
    const std::string dir = W.Probe().Settings().SitesDir;
    const std::pair<std::string, std::string> cases[] = {
        {W.Home.Path() + "/share\n[ssh]\nplink=/opt/evil/ssh",
         "Der Ordner für die Standort-Dateien darf keinen Zeilenumbruch enthalten."},
        {W.Home.Path() + "/share\r",
         "Der Ordner für die Standort-Dateien darf keinen Zeilenumbruch enthalten."},
        {"Standorte",
         "Bitte den Ordner für die Standort-Dateien mit vollständigem Pfad angeben (beginnend mit „/“)."},
    };
    // The settings-menu flow is repeated for each refused folder: each run must show exactly its
    // one warning and leave SitesDir and the open stack as they were.
    for (const auto& [folder, message] : cases) {
        SCOPED_TRACE(folder);
        W.Dialogs->Calls.clear();
        // The init-capture copies the structured binding, because C++17 lambdas cannot capture
        // structured bindings directly.
        Answer = [folder = folder](TAppSettings& s) {
            s.SitesDir = folder;
            return true;
        };
        Run();
        EXPECT_EQ(W.Dialogs->Texts("warning"), std::vector<std::string>{message});
        EXPECT_EQ(W.Probe().Settings().SitesDir, dir);
        EXPECT_EQ(W.Probe().Stack(), Stack);
        // The share folder must not exist after any case, which shows the check runs before any
        // folder is created.
        EXPECT_FALSE(std::filesystem::exists(W.Home.Path() + "/share"));
    }
    // A line break in the SSH program path is refused with its own warning; the default path stays
    // and settings.ini is still not written.
    Answer = [](TAppSettings& s) {
        s.SshClient = "/usr/bin/ssh\n[sites]\ndir=/tmp";
        return true;
    };
    W.Dialogs->Calls.clear();
    Run();
    EXPECT_EQ(W.Dialogs->Texts("warning"),
              std::vector<std::string>{"Der Pfad des SSH-Programms darf keinen Zeilenumbruch enthalten."});
    EXPECT_EQ(W.Probe().Settings().SshClient, DefaultSshPath());
    EXPECT_FALSE(std::filesystem::exists(W.Home.SettingsFile()));
}

// Guard runs a handler and turns whatever it throws into one warning box. ESiteError and ESshError
// show their message. A runtime_error with an empty message and a thrown int both show
// "Unbekannter Fehler", so four throws give exactly four warnings.
TEST(ErrorDisplay, EveryExceptionOfAHandlerBecomesAWarning) {
    TWindowFixture w;
    w.Create();
    TFormMainProbe p = w.Probe();
    p.Guard([] { throw ESiteError("Die Datei ist keine Standort-Datei von TALVIRE."); });
    p.Guard([] { throw ESshError("Verbindung abgelehnt"); });
    p.Guard([] { throw std::runtime_error(""); });
    p.Guard([] { throw 42; });
    ASSERT_EQ(w.Dialogs->Calls.size(), 4u);
    for (const auto& c : w.Dialogs->Calls)
        EXPECT_EQ(c.Kind, "warning");
    EXPECT_EQ(w.Dialogs->Calls[0].Text, "Die Datei ist keine Standort-Datei von TALVIRE.");
    EXPECT_EQ(w.Dialogs->Calls[1].Text, "Verbindung abgelehnt");
    EXPECT_EQ(w.Dialogs->Calls[2].Text, "Unbekannter Fehler");
    EXPECT_EQ(w.Dialogs->Calls[3].Text, "Unbekannter Fehler");
}

// Fixture that opens a site whose one stack holds the configuration text "vorher", so each test
// can check that a failed command-line file left the stack as it was.
class CommandLine : public ::testing::Test {
  protected:
    TWindowFixture W;
    TSiteStack* Stack = nullptr;
    void SetUp() override {
        W.Create();
        auto site = std::make_unique<TSite>();
        Stack = site->AddStack("Stack 1");
        Stack->ConfigText = "vorher";
        site->FileName = W.Home.Path() + "/S.snsite";
        W.Probe().OpenSite(std::move(site), Stack);
    }
};

TEST_F(CommandLine, AnUnreadableFileLeavesTheStackAndLogsOneLine) {
    std::string fifo = W.Home.Path() + "/switch.cfg";
    // A named pipe exists but cannot be read like a regular file. Opening it must not wait for a
    // writer, or the test would hang; it logs exactly one FEHLER line with the system's error text
    // and shows no box.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const size_t before = LogLines(W.Probe().Memo()).size();
    W.Probe().OpenCommandLineFile(fifo);
    auto lines = LogLines(W.Probe().Memo());
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), "FEHLER: Die Datei \"" + fifo + "\" kann nicht gelesen werden: Invalid argument");
    EXPECT_EQ(Stack->ConfigText, "vorher");
    EXPECT_TRUE(W.Dialogs->Calls.empty());
}

TEST_F(CommandLine, AFileWithoutAnyConfigurationLeavesTheStack) {
    const std::string file = W.Home.Path() + "/liesmich.txt";
    WriteFile(file, "Bitte zuerst das Handbuch lesen.\n");
    const size_t before = LogLines(W.Probe().Memo()).size();
    W.Probe().OpenCommandLineFile(file);
    // At start-up, as for a file that cannot be read: one log line, no box.
    const auto lines = LogLines(W.Probe().Memo());
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), "FEHLER: In der Datei \"" + file +
                                "\" steht keine Switch-Konfiguration (kein VLAN, keine Schnittstelle, keine "
                                "Stack-Unit). Der bisherige Stand bleibt.");
    EXPECT_TRUE(W.Dialogs->Calls.empty());
    EXPECT_EQ(Stack->ConfigText, "vorher");
    EXPECT_EQ(W.Probe().State(), nullptr);
}

// The program started with a file that is gone, or with a folder, opens the
// window and says in the log that the file was not opened; no box.
TEST_F(CommandLine, MissingFilesAndFoldersAreNamedInTheLog) {
    // Three inputs give three log lines in order: a missing configuration file, a missing site
    // file in a missing folder, and the home folder itself, which is reported as a folder rather
    // than a file.
    const size_t before = LogLines(W.Probe().Memo()).size();
    const std::string missing = W.Home.Path() + "/gibt-es-nicht.cfg";
    const std::string missingSite = W.Home.Path() + "/weg/Lager.snsite";
    W.Probe().OpenCommandLineFile(missing);
    W.Probe().OpenCommandLineFile(missingSite);
    W.Probe().OpenCommandLineFile(W.Home.Path());
    const auto lines = LogLines(W.Probe().Memo());
    ASSERT_EQ(lines.size(), before + 3);
    EXPECT_EQ(lines[before], "FEHLER: Die Datei \"" + missing + "\" wurde nicht geöffnet. Sie ist nicht vorhanden.");
    EXPECT_EQ(lines[before + 1],
              "FEHLER: Die Datei \"" + missingSite + "\" wurde nicht geöffnet. Sie ist nicht vorhanden.");
    EXPECT_EQ(lines[before + 2], "FEHLER: Die Datei \"" + W.Home.Path() +
                                     "\" wurde nicht geöffnet. Der Name bezeichnet einen Ordner, keine Datei.");
    EXPECT_TRUE(W.Dialogs->Calls.empty());
    EXPECT_EQ(Stack->ConfigText, "vorher");
}

// The extension ".SNSITE" in upper case still routes the file to the site import. Its content "{}"
// is refused there with a warning, and the stack's configuration is untouched.
TEST_F(CommandLine, SiteFileExtensionIgnoresLetterCase) {
    std::string file = W.Home.Path() + "/Zentrale.SNSITE";
    WriteFile(file, "{}");
    W.Probe().OpenCommandLineFile(file);
    // Taken for a site file: the import refuses it as one, and nothing is
    // loaded as a configuration.
    EXPECT_EQ(W.Dialogs->Texts("warning"),
              std::vector<std::string>{"Die Datei ist keine Standort-Datei von TALVIRE."});
    EXPECT_EQ(Stack->ConfigText, "vorher");
}

// settings.ini points the sites folder below a plain file, so no site and no stack can open. The
// configuration named at start is then dropped: no log line says it was loaded, no box appears,
// and the last line is the "Ablauf: " one.
TEST(CommandLineAtStart, AConfigurationWithoutOpenStackIsIgnored) {
    TWindowFixture w;
    std::string file = w.Home.Path() + "/switch.cfg";
    WriteFile(file, "vlan 10 name Test by port\n");
    // A sites folder that cannot exist (a file stands in its path): no site
    // and no stack can be opened.
    WriteFile(w.Home.Path() + "/blocker", "");
    WriteFile(w.Home.SettingsFile(), "[sites]\ndir=" + w.Home.Path() + "/blocker/Standorte\n");
    w.Create({file});
    EXPECT_EQ(w.Probe().Stack(), nullptr);
    auto lines = LogLines(w.Probe().Memo());
    ASSERT_FALSE(lines.empty());
    // rfind with start position 0 can only match at index 0, so this tests that the line starts
    // with "Ablauf: ".
    EXPECT_EQ(lines.back().rfind("Ablauf: ", 0), 0u) << lines.back();
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("Config-Datei geladen"), std::string::npos) << line;
    EXPECT_TRUE(w.Dialogs->Calls.empty());
}

// A stand-in for the desktop's "open" command that writes down how it was
// called.
class OpenCommand : public ::testing::Test {
  protected:
    // Fixture that puts a shell script named xdg-open first on PATH. The script writes its
    // argument count and then each argument in brackets to a temporary file, and renames that file
    // to "called" only when it is complete. TearDown restores the old PATH.
    TTempHome Home;
    std::string Out;
    std::string OldPath;

    void SetUp() override {
        std::string bin = Home.Path() + "/bin";
        Out = Home.Path() + "/called";
        WriteFile(
            bin + "/xdg-open",
            "#!/bin/sh\n{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"" +
                Out + ".tmp\" && mv \"" + Out + ".tmp\" \"" + Out + "\"\n");
        std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
        // getenv returns null when PATH is unset; the empty fallback keeps the string construction
        // and the later restore valid.
        OldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        ::setenv("PATH", (bin + ":" + OldPath).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", OldPath.c_str(), 1); }

    // The command runs as its own process, so Called waits up to 5000 ms for the file. It then
    // deletes the file, so a second call in the same test waits for fresh output.
    std::string Called() {
        EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(Out); }, 5000));
        std::string s = ReadFile(Out);
        std::filesystem::remove(Out);
        return s;
    }
};

// The folder name holds quotes, $(...), backticks and &. Output "1" followed by the whole name
// shows it arrived as exactly one argument, and the missing file x shows that $(touch x) was never
// run by a shell.
TEST_F(OpenCommand, PathReachesTheCommandWholeAsItsOneArgument) {
    std::string folder = Home.Path() + "/Kunde's \"Büro\" $(touch x); `id` & more";
    std::filesystem::create_directories(folder);
    OpenPath(folder);
    EXPECT_EQ(Called(), "1\n[" + folder + "]\n");
    EXPECT_FALSE(std::filesystem::exists(Home.Path() + "/x"));
}

// "-n" reaches the command as cwd + "/-n" and so cannot be taken for an option. A URL with a space
// passes unchanged as one argument.
TEST_F(OpenCommand, RelativePathIsMadeAbsoluteSoItIsNoOption) {
    std::string cwd = std::filesystem::current_path().string();
    OpenPath("-n");
    EXPECT_EQ(Called(), "1\n[" + cwd + "/-n]\n");
    OpenPath("https://example.invalid/a b");
    EXPECT_EQ(Called(), "1\n[https://example.invalid/a b]\n");
}

// A TFormMain built directly from services with scripted dialogs shows a clickable logo with a
// tooltip; clicking it hands README.md from the program's own folder to the open command.
TEST_F(OpenCommand, LogoClickOpensTheReadmeBesideTheProgram) {
    auto dialogs = std::make_shared<TScriptedDialogs>();
    TServices services;
    services.Dialogs = dialogs;
    TFormMain form(services, {});
    form.show();
    QLabel* logo = TFormMainProbe{form}.Logo();
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(logo->toolTip().isEmpty());
    QTest::mouseClick(logo, Qt::LeftButton);
    EXPECT_EQ(Called(), "1\n[" + QCoreApplication::applicationDirPath().toStdString() + "/README.md]\n");
    form.close();
}

} // namespace
} // namespace sylvenet
