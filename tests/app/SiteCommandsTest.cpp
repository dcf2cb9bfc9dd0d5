// The "Standort" menu: new, edit and delete sites, new, edit and remove
// stacks, backups as files, export and import of site files, the sites
// folder; run through the window's own menu with scripted boxes and real
// dialogs, on real files in a temporary home.
#include "RoadTestSupport.h"
#include "UiTestSupport.h"

#include "app/FileNames.h"
#include "app/IniFile.h"

#include <QComboBox>
#include <QPlainTextEdit>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>

namespace sylvenet {
namespace {

// The boxes of TScriptedDialogs, with answers for the three-way question,
// the save dialog and the folder choice.
class TSiteDialogs : public TScriptedDialogs {
  public:
    // Each ConfirmYesNoCancel call takes the front answer. An empty queue answers Cancel, so a
    // test that queues nothing sees the three-way question cancelled.
    std::deque<TAnswer> ThreeWay;
    // Each SaveFile call takes one entry. An empty queue, like a queued std::nullopt, hands back
    // no path, which the window gets as a cancelled save dialog.
    std::deque<std::optional<std::string>> SaveAnswers;
    // Each ChooseFolder call takes one entry. With nothing queued the folder choice counts as
    // cancelled, which the backup test uses to check that nothing is written.
    std::deque<std::optional<std::string>> FolderAnswers;
    // Holds the arguments of one SaveFile call so that the export tests can check the filter, the
    // default extension and the proposed file name.
    struct TSaveCall {
        std::string Filter, Ext, Proposed;
    };
    // One entry per SaveFile call, in call order. ExportFailuresAreShownNotReportedAsDone reads it
    // to prove that no save dialog came up.
    std::vector<TSaveCall> SaveCalls;
    std::vector<std::string> OpenFilters;

    // The base call runs first, so whatever the base records about the question stays readable
    // through Texts; only the answer comes from ThreeWay.
    TAnswer ConfirmYesNoCancel(QWidget* parent, const std::string& text) override {
        TScriptedDialogs::ConfirmYesNoCancel(parent, text);
        return Pop(ThreeWay, TAnswer::Cancel);
    }
    // Same pattern as ConfirmYesNoCancel: the base call keeps its record, SaveCalls keeps the
    // arguments, and the queued answer decides the path.
    std::optional<std::string> SaveFile(QWidget* parent, const std::string& filter, const std::string& ext,
                                        const std::string& proposed) override {
        TScriptedDialogs::SaveFile(parent, filter, ext, proposed);
        SaveCalls.push_back({filter, ext, proposed});
        return Pop(SaveAnswers, std::optional<std::string>());
    }
    std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& caption,
                                            const std::string& start) override {
        TScriptedDialogs::ChooseFolder(parent, caption, start);
        return Pop(FolderAnswers, std::optional<std::string>());
    }

  private:
    // Answers are used first in, first out: queuing {Yes, No} answers the first question with Yes
    // and the second with No. Once the queue is used up, every later call gets the fallback.
    template <class T> static T Pop(std::deque<T>& q, T fallback) {
        if (q.empty()) return fallback;
        T v = q.front();
        q.pop_front();
        return v;
    }
};

// The fixed time of the test clock. Every time stamp the window reads from that clock in these
// tests is this moment, so the names of deleted files are known in advance.
const TDateTime At = FromLocalTime(2024, 5, 3, 14, 7, 9);
// At written as year, month and day, a dash, then hour, minute and second. It is the prefix that
// files moved into Gelöscht are expected to carry.
const std::string Stamp = "20240503-140709";

// Each test gets one window built in a temporary home, with the scripted boxes D and the fixed
// clock. SetUp hands both to the fixture before a test calls Create, so the form is built with
// them.
class SiteCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        W.Dialogs = D;
        W.Clock = Clock;
    }
    // The arguments act as the program's command line. ASiteFileOnTheCommandLineIsImported passes
    // a site file path here.
    TFormMain& Create(std::vector<std::string> args = {}) { return W.Create(std::move(args)); }
    // Builds a new probe on each call, so tests always read the window's current site, stack and
    // widgets, even after these have been replaced.
    TFormMainProbe P() { return W.Probe(); }
    // The sites folder the tests expect the window to use, below the home's config folder. The
    // tests create files there before Create and check what the window writes there.
    std::string SitesDir() const { return W.Home.ConfigDir() + "/Standorte"; }
    std::string Deleted() const { return SitesDir() + "/Gelöscht"; }
    // The caption must match the menu text exactly, including the & accelerator marker, for
    // example "Standort &löschen ...".
    void Menu(const char* caption) { TriggerMenuItem(*W.Form, caption); }
    std::vector<std::string> Log() { return LogLines(P().Memo()); }
    // Opens the site of that file as a user would, through the selector.
    void Choose(const std::string& fileName) {
        // The match is an exact string comparison on FileName, so the path must be built the same
        // way the window builds it. A missing entry records a failure and the test goes on.
        auto& entries = P().SiteEntries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].FileName == fileName) {
                P().SiteCombo()->setCurrentIndex(static_cast<int>(i));
                return;
            }
        ADD_FAILURE() << "not listed: " << fileName;
    }

    // W owns the temporary home, the settings file and the form. D and Clock are shared with it so
    // that tests can queue answers and read calls after Create.
    TWindowFixture W;
    std::shared_ptr<TSiteDialogs> D = std::make_shared<TSiteDialogs>();
    std::shared_ptr<TTestClock> Clock = std::make_shared<TTestClock>(At);
};

// A site file; returns the site as written.
std::unique_ptr<TSite> MakeSite(const std::string& path, const std::string& name, int stacks) {
    // Builds a site with stacks named "Stack 1" up to "Stack n", creates any missing parent
    // folders and saves it. The returned object lets tests compare ids with what the window later
    // reads from the file.
    auto site = std::make_unique<TSite>();
    site->Name = name;
    for (int i = 1; i <= stacks; ++i)
        site->AddStack("Stack " + std::to_string(i));
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    site->SaveToFile(path);
    return site;
}

// Returns the sorted entry names of a folder, subfolders included, which is why "Gelöscht" shows
// up in some lists. The error_code overload makes a missing folder give an empty list instead of
// an exception.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// lstat does not follow links: a symbolic link counts as existing even when it dangles, and a path
// counts as missing only when nothing at all is there.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// ------------------------------------------------------------------- sites

TEST_F(SiteCommands, NewSiteWritesItsFileOpensItAndAsksForTheStack) {
    // The loop runs twice with the same name. The first round writes "Zentrale.snsite"; in the
    // second that file exists, so the new site has to take "Zentrale (2).snsite" instead of
    // overwriting it.
    Create();
    for (const std::string expected : {"Zentrale.snsite", "Zentrale (2).snsite"}) {
        SCOPED_TRACE(expected);
        // Two modal dialogs are expected in order: first the site name, then the editor of the new
        // stack with its defaults filled in. Cancelling the stack editor still leaves the site
        // saved with its one default stack, as the checks below show.
        TModalScript script;
        script.Then([](QWidget& dlg) {
            EXPECT_EQ(dlg.windowTitle().toStdString(), "Neuer Standort");
            EXPECT_EQ(TextOf(dlg, "FNameEdit"), "");
            Type(dlg, "FNameEdit", "Zentrale");
            Click(dlg, "btnOk");
        });
        script.Then([](QWidget& dlg) {
            EXPECT_EQ(dlg.windowTitle().toStdString(), "Stack bearbeiten");
            EXPECT_EQ(TextOf(dlg, "FNameEdit"), "Stack 1");
            EXPECT_EQ(TextOf(dlg, "FUser"), "super");
            EXPECT_EQ(TextOf(dlg, "FPort"), "22");
            Click(dlg, "btnCancel");
        });
        Menu("&Neuer Standort ...");
        EXPECT_TRUE(script.Finished());
        const std::string file = SitesDir() + "/" + expected;
        ASSERT_NE(P().Site(), nullptr);
        EXPECT_EQ(P().Site()->FileName, file);
        EXPECT_EQ(P().Site()->Name, "Zentrale");
        auto saved = TSite::LoadFromFile(file);
        ASSERT_EQ(saved->Stacks.size(), 1u);
        EXPECT_EQ(saved->Stacks[0]->Name, "Stack 1");
        EXPECT_EQ(saved->Stacks[0]->User, "super");
        EXPECT_EQ(saved->Stacks[0]->SshPort, 22);
        EXPECT_EQ(P().SiteCombo()->currentText().toStdString(), "Zentrale");
        EXPECT_TRUE(HasLine(Log(), "Standort \"Zentrale\" angelegt. Jetzt die Verbindungsdaten des Stacks eintragen."));
        // The settings file remembers the new site's id as the last one opened, so the next start
        // reopens it.
        EXPECT_EQ(TIniFile(W.Home.SettingsFile()).ReadString("sites", "last", ""), saved->Id);
    }
    EXPECT_TRUE(D->Texts("warning").empty());
}

// Two edits in a row. Changing only the notes keeps the file name; changing the name moves the
// file to the new name and keeps the site id.
TEST_F(SiteCommands, EditSiteRenamesTheFileOrKeepsIt) {
    auto site = MakeSite(SitesDir() + "/Zentrale.snsite", "Zentrale", 1);
    Create();
    TModalScript script;
    script.Then([](QWidget& dlg) {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Standort bearbeiten");
        EXPECT_EQ(TextOf(dlg, "FNameEdit"), "Zentrale");
        Find<QPlainTextEdit>(dlg, "FMemo")->setPlainText(QStringLiteral("Hof 3"));
        Click(dlg, "btnOk");
    });
    Menu("Standort &bearbeiten ...");
    EXPECT_TRUE(script.Finished());
    // Only one file is listed, so saving the notes made no second file and no backup copy in the
    // folder.
    EXPECT_EQ(FilesIn(SitesDir()), std::vector<std::string>{"Zentrale.snsite"});
    EXPECT_EQ(TSite::LoadFromFile(SitesDir() + "/Zentrale.snsite")->Notes, "Hof 3");

    TModalScript rename;
    rename.Then([](QWidget& dlg) {
        Type(dlg, "FNameEdit", "Zentrale Nord");
        Click(dlg, "btnOk");
    });
    Menu("Standort &bearbeiten ...");
    EXPECT_TRUE(rename.Finished());
    // The old file is gone, so the rename moved the file and did not copy it.
    EXPECT_EQ(FilesIn(SitesDir()), std::vector<std::string>{"Zentrale Nord.snsite"});
    EXPECT_EQ(P().Site()->FileName, SitesDir() + "/Zentrale Nord.snsite");
    auto saved = TSite::LoadFromFile(SitesDir() + "/Zentrale Nord.snsite");
    EXPECT_EQ(saved->Name, "Zentrale Nord");
    EXPECT_EQ(saved->Id, site->Id);
    EXPECT_EQ(P().SiteCombo()->currentText().toStdString(), "Zentrale Nord");
}

// Names longer than the dialogs let anyone type, as a site file can carry
// them: an edit of the notes alone keeps the names and the file.
TEST_F(SiteCommands, EditingOnlyTheNotesKeepsLongNamesAndTheFile) {
    // Builds a 90-character site name by repeating a phrase and cutting it off. The stack name
    // adds another six characters at the front.
    std::string siteName, stackName;
    while (siteName.size() < 90)
        siteName += "Zentrale Nord Gebaeude ";
    siteName.resize(90);
    stackName = "Stack " + siteName;
    const std::string file = SitesDir() + "/" + siteName + ".snsite";
    // The site is saved with no stacks, then the long-named stack is added and the file saved
    // again, so the stack's name comes only from the file and never from a dialog.
    auto site = MakeSite(file, siteName, 0);
    site->AddStack(stackName);
    site->SaveToFile(file);
    Create();
    ASSERT_EQ(P().Site()->Name, siteName);

    TModalScript script;
    // The name field must show the full long name. Pressing OK with it unchanged must not shorten
    // the name or rename the file.
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(TextOf(dlg, "FNameEdit"), siteName);
        Find<QPlainTextEdit>(dlg, "FMemo")->setPlainText(QStringLiteral("Hof 3"));
        Click(dlg, "btnOk");
    });
    Menu("Standort &bearbeiten ...");
    EXPECT_TRUE(script.Finished());
    TModalScript stackScript;
    stackScript.Then([&](QWidget& dlg) {
        EXPECT_EQ(TextOf(dlg, "FNameEdit"), stackName);
        Find<QPlainTextEdit>(dlg, "FMemo")->setPlainText(QStringLiteral("Keller"));
        Click(dlg, "btnOk");
    });
    Menu("Stack b&earbeiten ...");
    EXPECT_TRUE(stackScript.Finished());

    // After both edits the folder still holds just the original file, under its long name.
    EXPECT_EQ(FilesIn(SitesDir()), std::vector<std::string>{siteName + ".snsite"});
    EXPECT_EQ(P().Site()->FileName, file);
    auto saved = TSite::LoadFromFile(file);
    EXPECT_EQ(saved->Name, siteName);
    EXPECT_EQ(saved->Notes, "Hof 3");
    ASSERT_EQ(saved->Stacks.size(), 1u);
    EXPECT_EQ(saved->Stacks[0]->Name, stackName);
    EXPECT_EQ(saved->Stacks[0]->Notes, "Keller");
}

// Two files whose names differ only in letter case. The open site "zentrale" is renamed to
// "Zentrale", whose file name belongs to the other site, so it must take "Zentrale (2)" and leave
// the other file byte for byte as it was.
TEST_F(SiteCommands, RenameToACaseVariantNeverTakesAnotherSitesFile) {
    auto other = MakeSite(SitesDir() + "/Zentrale.snsite", "Zentrale", 1);
    auto own = MakeSite(SitesDir() + "/zentrale.snsite", "zentrale", 1);
    // The settings file points "last" at the lower-case site, so the window opens that one and not
    // the other.
    WriteFile(W.Home.SettingsFile(), "[sites]\nlast=" + own->Id + "\n");
    Create();
    ASSERT_EQ(P().Site()->Id, own->Id);
    const std::string otherBytes = ReadFile(SitesDir() + "/Zentrale.snsite");
    TModalScript script;
    script.Then([](QWidget& dlg) {
        Type(dlg, "FNameEdit", "Zentrale");
        Click(dlg, "btnOk");
    });
    Menu("Standort &bearbeiten ...");
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(ReadFile(SitesDir() + "/Zentrale.snsite"), otherBytes);
    EXPECT_EQ(P().Site()->FileName, SitesDir() + "/Zentrale (2).snsite");
    EXPECT_EQ(TSite::LoadFromFile(SitesDir() + "/Zentrale (2).snsite")->Id, own->Id);
    // The old lower-case file is removed, so the rename moved the file and did not leave a
    // duplicate site behind.
    EXPECT_FALSE(Exists(SitesDir() + "/zentrale.snsite"));
}

TEST_F(SiteCommands, RenameWhoseNewFileCannotBeWrittenKeepsTheOldFile) {
    MakeSite(SitesDir() + "/Zentrale.snsite", "Zentrale", 1);
    Create();
    const std::string before = ReadFile(SitesDir() + "/Zentrale.snsite");
    TModalScript script;
    script.Then([](QWidget& dlg) {
        Type(dlg, "FNameEdit", "Nord");
        Click(dlg, "btnOk");
    });
    {
        // The write failure applies only inside this block. After the block, writes work again, so
        // the checks below can read the files.
        TFailingSiteWrites failing;
        Menu("Standort &bearbeiten ...");
    }
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(P().Site()->FileName, SitesDir() + "/Zentrale.snsite");
    EXPECT_EQ(ReadFile(SitesDir() + "/Zentrale.snsite"), before);
    EXPECT_EQ(FilesIn(SitesDir()), std::vector<std::string>{"Zentrale.snsite"});
    const auto lines = Log();
    ASSERT_FALSE(lines.empty());
    // rfind with start position 0 equal to 0 checks that the last log line begins with the error
    // prefix; any message may follow it.
    EXPECT_EQ(lines.back().rfind("FEHLER beim Speichern des Standorts: ", 0), 0u) << lines.back();
}

// Three deletions in a row: a first one answered No, then the open site with an unsaved change,
// then a second file of the same name within the same clock second, and finally the last site
// left.
TEST_F(SiteCommands, DeleteMovesTheLastSavedStateToGeloeschtAndNeverOverwrites) {
    auto alpha = MakeSite(SitesDir() + "/Alpha.snsite", "Alpha", 1);
    auto zentrale = MakeSite(SitesDir() + "/Zentrale.snsite", "Zentrale", 1);
    WriteFile(W.Home.SettingsFile(), "[sites]\nlast=" + zentrale->Id + "\n");
    Create();
    ASSERT_EQ(P().Site()->Id, zentrale->Id);

    // No: nothing happens.
    Menu("Standort &löschen ...");
    // With no answer queued the confirmation counts as No, so only the question is recorded and
    // neither the file nor Gelöscht changes.
    EXPECT_EQ(D->Texts("confirm"),
              std::vector<std::string>{"Standort \"Zentrale\" löschen?\n\nDie Datei wird in den Unterordner "
                                       "\"Gelöscht\" des Standort-Ordners verschoben und kann von dort wieder "
                                       "importiert werden."});
    EXPECT_TRUE(Exists(SitesDir() + "/Zentrale.snsite"));
    EXPECT_FALSE(Exists(Deleted()));

    // A change not yet saved goes with the file.
    P().Host()->setText(QStringLiteral("10.9.9.9"));
    // The queued answer is Yes. The moved file must then carry the host typed just above, so the
    // window saves before it moves the file.
    D->ConfirmAnswers = {true};
    Menu("Standort &löschen ...");
    // Deleted files go to Gelöscht as Stamp, an underscore and the old file name, for example
    // "20240503-140709_Zentrale.snsite".
    const std::string moved = Deleted() + "/" + Stamp + "_Zentrale.snsite";
    ASSERT_TRUE(Exists(moved));
    EXPECT_FALSE(Exists(SitesDir() + "/Zentrale.snsite"));
    auto kept = TSite::LoadFromFile(moved);
    EXPECT_EQ(kept->Id, zentrale->Id);
    EXPECT_EQ(kept->Stacks[0]->Host, "10.9.9.9");
    EXPECT_TRUE(HasLine(Log(), "Standort \"Zentrale\" gelöscht (verschoben nach " + moved + ")."));
    ASSERT_NE(P().Site(), nullptr);
    // After the deletion the window opens the remaining site, Alpha.
    EXPECT_EQ(P().Site()->Id, alpha->Id);
    const std::string firstBytes = ReadFile(moved);

    // A second file of that name deleted within the same second.
    MakeSite(SitesDir() + "/Zentrale.snsite", "Zentrale", 2);
    // Reloading the list makes the new file selectable before Choose looks for it.
    Menu("Standortliste neu &laden");
    Choose(SitesDir() + "/Zentrale.snsite");
    ASSERT_EQ(P().Site()->Name, "Zentrale");
    D->ConfirmAnswers = {true};
    Menu("Standort &löschen ...");
    EXPECT_EQ(ReadFile(moved), firstBytes);
    EXPECT_EQ(TSite::LoadFromFile(Deleted() + "/" + Stamp + "_Zentrale (2).snsite")->Stacks.size(), 2u);

    // Deleting the last site makes a fresh "Standort 1".
    ASSERT_EQ(P().Site()->Id, alpha->Id);
    D->ConfirmAnswers = {true};
    Menu("Standort &löschen ...");
    EXPECT_TRUE(Exists(Deleted() + "/" + Stamp + "_Alpha.snsite"));
    ASSERT_NE(P().Site(), nullptr);
    EXPECT_EQ(P().Site()->Name, "Standort 1");
    EXPECT_EQ(P().Site()->FileName, SitesDir() + "/Standort 1.snsite");
    EXPECT_EQ(P().Stack()->Name, "Stack 1");
    EXPECT_EQ(FilesIn(SitesDir()), (std::vector<std::string>{"Gelöscht", "Standort 1.snsite"}));
    EXPECT_TRUE(D->Texts("warning").empty());
}

// If the save before the move fails, the deletion is cancelled with a warning. The same site
// object stays open and nothing is moved or created.
TEST_F(SiteCommands, DeleteStopsWhenTheSiteCannotBeSaved) {
    MakeSite(SitesDir() + "/Zentrale.snsite", "Zentrale", 1);
    Create();
    const TSite* open = P().Site();
    D->ConfirmAnswers = {true};
    {
        TFailingSiteWrites failing;
        Menu("Standort &löschen ...");
    }
    ASSERT_EQ(D->Texts("warning").size(), 1u);
    EXPECT_EQ(D->Texts("warning")[0].rfind("Der Standort wird nicht gelöscht, weil er nicht gespeichert werden kann: ",
                                           0),
              0u);
    EXPECT_EQ(P().Site(), open);
    EXPECT_TRUE(Exists(SitesDir() + "/Zentrale.snsite"));
    EXPECT_FALSE(Exists(Deleted()));
}

// ------------------------------------------------------------------ stacks

TEST_F(SiteCommands, NewStackIsProposedAfterTheLastAndOpened) {
    // With two stacks in the site, the new stack dialog proposes "Stack 3" and the defaults user
    // "super", port 22 and an empty host.
    MakeSite(SitesDir() + "/Zentrale.snsite", "Zentrale", 2);
    Create();
    TModalScript script;
    script.Then([](QWidget& dlg) {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Neuer Stack");
        EXPECT_EQ(TextOf(dlg, "FNameEdit"), "Stack 3");
        EXPECT_EQ(TextOf(dlg, "FUser"), "super");
        EXPECT_EQ(TextOf(dlg, "FPort"), "22");
        EXPECT_EQ(TextOf(dlg, "FHost"), "");
        Type(dlg, "FNameEdit", "Keller");
        Type(dlg, "FHost", "10.3.3.3");
        Type(dlg, "FPort", "2222");
        Type(dlg, "FHostKey", "SHA256:k");
        // The enable password is typed with a trailing space, and the check below expects it kept
        // as typed, space included.
        Type(dlg, "FEnablePassword", "en ");
        Click(dlg, "btnOk");
    });
    Menu("Neuer &Stack ...");
    EXPECT_TRUE(script.Finished());
    ASSERT_EQ(P().Site()->Stacks.size(), 3u);
    TSiteStack* s = P().Stack();
    ASSERT_EQ(s, P().Site()->Stacks[2].get());
    EXPECT_EQ(s->Name, "Keller");
    EXPECT_EQ(s->Host, "10.3.3.3");
    EXPECT_EQ(s->SshPort, 2222);
    EXPECT_EQ(s->HostKey, "SHA256:k");
    // The test expects no host to be bound to the fingerprint typed for a new stack.
    EXPECT_EQ(s->HostKeyHost, "");
    // Enable passwords are held by the window, keyed by stack id, and not in the stack object.
    EXPECT_EQ(P().EnablePws()[s->Id], "en ");
    EXPECT_EQ(P().Host()->text().toStdString(), "10.3.3.3");
    EXPECT_EQ(P().StackCombo()->currentText().toStdString(), "Keller");
    EXPECT_EQ(TSite::LoadFromFile(SitesDir() + "/Zentrale.snsite")->Stacks.size(), 3u);
    EXPECT_EQ(Log().back(), "Stack \"Keller\" angelegt.");
    // The settings remember the stack last used for each site under the key "stack_" followed by
    // the site id.
    EXPECT_EQ(TIniFile(W.Home.SettingsFile()).ReadString("sites", "stack_" + P().Site()->Id, ""), s->Id);
}

// Each case builds its own window fixture, so the stack changes of one case cannot carry over into
// the next.
TEST_F(SiteCommands, EditStackTrustsATypedFingerprintForTheTypedHost) {
    struct TCase {
        std::string HostKey; // typed; empty: left as it is
        std::string Host;
        std::string HostKeyHost;
    };
    // The key is "SHA256:alt", confirmed for 10.1.1.1. Not touching the key keeps that
    // confirmation; typing a new key confirms it for the host typed with it; typing the same key
    // again counts as no change, so the old host stays even though the host field changed.
    const std::vector<TCase> cases = {
        {"", "10.2.2.2", "10.1.1.1"},              // only other fields: the confirmation stays
        {"SHA256:neu", "10.2.2.2", "10.2.2.2"},    // typed: confirmed for the typed host
        {"SHA256:alt", "10.5.5.5", "10.1.1.1"},    // typed the same key again: nothing changed
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.HostKey);
        TWindowFixture w;
        w.Create();
        TFormMainProbe p = w.Probe();
        TSiteStack* s = p.Stack();
        s->HostKey = "SHA256:alt";
        s->HostKeyHost = "10.1.1.1";
        // The surrounding spaces show that the dialog is filled from the host field's trimmed
        // text, not from the stack object.
        p.Host()->setText(QStringLiteral(" 10.1.1.1 "));
        p.EnablePws()[s->Id] = "vorher";
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            EXPECT_EQ(TextOf(dlg, "FHost"), "10.1.1.1"); // the edit's text, trimmed
            EXPECT_EQ(TextOf(dlg, "FEnablePassword"), "vorher");
            if (!c.HostKey.empty()) Type(dlg, "FHostKey", c.HostKey);
            Type(dlg, "FHost", c.Host);
            Type(dlg, "FNameEdit", "Kern");
            Find<QPlainTextEdit>(dlg, "FMemo")->setPlainText(QStringLiteral("Notiz"));
            Click(dlg, "btnOk");
        });
        TriggerMenuItem(*w.Form, "Stack b&earbeiten ...");
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(s->HostKeyHost, c.HostKeyHost);
        EXPECT_EQ(s->Host, c.Host);
        EXPECT_EQ(s->Name, "Kern");
        EXPECT_EQ(s->Notes, "Notiz");
        EXPECT_EQ(p.Host()->text().toStdString(), c.Host);
        EXPECT_EQ(p.StackCombo()->currentText().toStdString(), "Kern");
        auto saved = TSite::LoadFromFile(p.Site()->FileName);
        EXPECT_EQ(saved->Stacks[0]->Name, "Kern");
        EXPECT_EQ(saved->Stacks[0]->HostKeyHost, c.HostKeyHost);
    }
}

// With only one stack, removing is refused with a warning before any confirmation is asked.
TEST_F(SiteCommands, RemoveStackTakesItOutOfGroupsAndForgetsItsPasswords) {
    Create();
    D->ConfirmAnswers = {true};
    Menu("Stack &entfernen ...");
    EXPECT_EQ(D->Texts("warning"),
              std::vector<std::string>{"Der letzte Stack eines Standorts kann nicht entfernt werden."});
    EXPECT_TRUE(D->Texts("confirm").empty());

    TSite* site = P().Site();
    TSiteStack* first = site->Stacks[0].get();
    TSiteStack* second = site->AddStack("Keller");
    TSiteGroup* g = site->AddGroup("Kameras");
    // The group lists the first stack once and the second stack twice, so removing the second
    // stack must drop both of its entries.
    g->Members = {{first->Id, P111}, {second->Id, P112}, {second->Id, P113}};
    // Makes the second stack the current one, since the menu removes the current stack.
    P().LoadStack(second);
    const std::string id = second->Id;
    P().Passwords()[id] = "pw";
    P().EnablePws()[id] = "en";

    // Clearing the recorded calls makes Texts("confirm")[0] the question of the No run below; the
    // Yes run asks the same text.
    D->Calls.clear();
    D->ConfirmAnswers = {false};
    Menu("Stack &entfernen ...");
    ASSERT_EQ(site->Stacks.size(), 2u);
    D->ConfirmAnswers = {true};
    Menu("Stack &entfernen ...");
    EXPECT_EQ(D->Texts("confirm")[0],
              "Stack \"Keller\" aus dem Standort entfernen?\n\nGespeicherte Konfiguration, vorgemerkte Änderungen "
              "und Backups des Stacks gehen verloren, seine Ports werden aus den Gruppen genommen.");
    ASSERT_EQ(site->Stacks.size(), 1u);
    EXPECT_EQ(P().Stack(), site->Stacks[0].get());
    EXPECT_EQ(g->Members, (std::vector<TGroupMember>{{first->Id, P111}}));
    // operator[] gives an empty string for a missing key as well, so these checks hold whether the
    // passwords are erased or set to empty.
    EXPECT_EQ(P().Passwords()[id], "");
    EXPECT_EQ(P().EnablePws()[id], "");
    EXPECT_EQ(Log().back(), "Stack entfernt.");
    auto saved = TSite::LoadFromFile(site->FileName);
    ASSERT_EQ(saved->Stacks.size(), 1u);
    EXPECT_EQ(saved->Groups[0]->Members.size(), 1u);
}

// ----------------------------------------------------------------- backups

TEST_F(SiteCommands, BackupsAreWrittenAsFilesNamedAfterTheStack) {
    // A new stack has no backups and no config read, so the first run only warns.
    Create();
    TSiteStack* s = P().Stack();
    D->Calls.clear();
    Menu("Backups des Stacks speichern ...");
    EXPECT_EQ(D->Texts("warning"), std::vector<std::string>{"Für diesen Stack sind keine Konfigurationen "
                                                            "gespeichert (Backups entstehen bei \"Anwenden\")."});

    const TDateTime t1 = FromLocalTime(2024, 4, 1, 9, 0, 0);
    const TDateTime t2 = FromLocalTime(2024, 4, 2, 10, 30, 5);
    // The slash in the stack name becomes an underscore in the file names below.
    s->Name = "Keller/Ost";
    s->AddBackup(t1, "alt");
    // t2 + 400 and t2 + 900 still fall in the same second as t2, as the single file name for that
    // second shows. The two names collide and the first text written is kept, so four
    // configurations make three files, while the log below still counts four.
    s->AddBackup(t2 + 400, "neuer, aber älter");
    s->AddBackup(t2 + 900, "neuester");
    s->ConfigText = "gelesen";
    s->ConfigTime = FromLocalTime(2024, 4, 3, 8, 1, 2);
    const std::string folder = W.Home.Path() + "/out";
    std::filesystem::create_directories(folder);
    D->FolderAnswers = {folder};
    Menu("Backups des Stacks speichern ...");
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"Keller_Ost_vor-Anwenden_20240401-090000.cfg",
                                                         "Keller_Ost_vor-Anwenden_20240402-103005.cfg",
                                                         "Keller_Ost_zuletzt-gelesen_20240403-080102.cfg"}));
    // Every written file starts with the UTF-8 byte-order mark, followed by the text.
    EXPECT_EQ(ReadFile(folder + "/Keller_Ost_vor-Anwenden_20240401-090000.cfg"), "\xEF\xBB\xBF" "alt");
    // Two backups within one second: the older one's text stays.
    EXPECT_EQ(ReadFile(folder + "/Keller_Ost_vor-Anwenden_20240402-103005.cfg"), "\xEF\xBB\xBF" "neuer, aber älter");
    EXPECT_EQ(ReadFile(folder + "/Keller_Ost_zuletzt-gelesen_20240403-080102.cfg"), "\xEF\xBB\xBF" "gelesen");
    EXPECT_EQ(Log().back(), "4 Konfiguration(en) gespeichert in " + folder);

    // A stack without name and host; cancelling the folder choice writes nothing.
    s->Name.clear();
    s->Host.clear();
    s->Backups.clear();
    Menu("Backups des Stacks speichern ...");
    const std::string other = W.Home.Path() + "/out2";
    std::filesystem::create_directories(other);
    D->FolderAnswers = {other};
    Menu("Backups des Stacks speichern ...");
    EXPECT_EQ(FilesIn(other), std::vector<std::string>{"(ohne Namen)_zuletzt-gelesen_20240403-080102.cfg"});
}

// For each name, the folder above the backup folder must end up holding only that folder. Both
// files must be regular files whose names have no slash, do not start with a dot or a space, and
// are at most 255 bytes long.
TEST_F(SiteCommands, HostileStackNamesStayInsideTheBackupFolder) {
    const std::vector<std::string> names = {
        "../../Ausbruch", "/etc/passwd", "..", ".", " .versteckt", "a\nb\tc", "Keller\\Ost", "C:Lager",
        std::string(300, 'x'), std::string(150, '\xC3') + std::string(150, '\xA4'), "\x7F\xC2\x85" "x",
        "\xFF\xFE/..", "Haus*?<>|\"",
    };
    Create();
    TSiteStack* s = P().Stack();
    s->ConfigText = "cfg";
    s->ConfigTime = At;
    s->AddBackup(At, "b");
    const std::string top = W.Home.Path() + "/frei";
    const std::string folder = top + "/backups";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Each round starts with an empty backup folder, so the file checks see only that name's
        // output.
        std::filesystem::remove_all(top);
        std::filesystem::create_directories(folder);
        s->Name = name;
        D->FolderAnswers = {folder};
        D->Calls.clear();
        Menu("Backups des Stacks speichern ...");
        // gtest evaluates a streamed message only when the expectation fails, so front() is only
        // called when a warning exists.
        EXPECT_TRUE(D->Texts("warning").empty()) << D->Texts("warning").front();
        EXPECT_EQ(FilesIn(top), std::vector<std::string>{"backups"});
        const auto files = FilesIn(folder);
        ASSERT_EQ(files.size(), 2u);
        for (const std::string& f : files) {
            EXPECT_NE(f[0], '.');
            EXPECT_NE(f[0], ' ');
            EXPECT_LE(f.size(), 255u);
            EXPECT_EQ(f.find('/'), std::string::npos);
            EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + f));
        }
    }
}

// ----------------------------------------------------------------- export

TEST_F(SiteCommands, ExportCopiesTheSavedSiteFile) {
    // The host change is not saved yet. The export saves first, so the copy equals the site file
    // and carries the new host; an existing file at the target is overwritten.
    Create();
    const std::string siteFile = P().Site()->FileName;
    P().Host()->setText(QStringLiteral("10.4.4.4")); // not yet saved
    const std::string target = W.Home.Path() + "/weiter/Standort 1.snsite";
    WriteFile(target, "alter Inhalt");
    D->SaveAnswers = {target};
    Menu("Standort &weitergeben (exportieren) ...");
    ASSERT_EQ(D->SaveCalls.size(), 1u);
    // The proposed name is the site file's own name, and the filter is converted to Qt's ";;" form
    // before the comparison.
    EXPECT_EQ(QtFileFilter(D->SaveCalls[0].Filter), "Standort (*.snsite);;Alle Dateien (*)");
    EXPECT_EQ(D->SaveCalls[0].Ext, "snsite");
    EXPECT_EQ(D->SaveCalls[0].Proposed, "Standort 1.snsite");
    EXPECT_EQ(ReadFile(target), ReadFile(siteFile));
    EXPECT_EQ(TSite::LoadFromFile(target)->Stacks[0]->Host, "10.4.4.4");
    EXPECT_EQ(FilesIn(W.Home.Path() + "/weiter"), std::vector<std::string>{"Standort 1.snsite"});
    EXPECT_EQ(Log().back(), "Standort exportiert: " + target);
    EXPECT_EQ(D->Texts("information"),
              std::vector<std::string>{"Standort \"Standort 1\" gespeichert:\n" + target +
                                       "\n\nEnthalten: 1 Stack(s) mit Verbindungsdaten, letzter Konfiguration, "
                                       "Port-Status, vorgemerkten Änderungen und Backups.\n\nPasswörter sind NICHT "
                                       "enthalten. Der Empfänger öffnet die Datei mit \"Standort → Standort "
                                       "importieren ...\"."});
}

// Three ways to name the site file itself: its own path, a symbolic link to it, and its path
// through a linked folder. Each export must do nothing: no message, no new file, and the link
// stays a link.
TEST_F(SiteCommands, ExportOntoTheSiteFileItselfDoesNothing) {
    Create();
    const std::string siteFile = P().Site()->FileName;
    const std::string link = W.Home.Path() + "/verweis.snsite";
    ASSERT_EQ(::symlink(siteFile.c_str(), link.c_str()), 0);
    const std::string folderLink = W.Home.Path() + "/ordner";
    ASSERT_EQ(::symlink(SitesDir().c_str(), folderLink.c_str()), 0);
    const std::string siteId = P().Site()->Id;
    for (const std::string& target : {siteFile, link, folderLink + "/Standort 1.snsite"}) {
        SCOPED_TRACE(target);
        D->Calls.clear();
        D->SaveAnswers = {target};
        Menu("Standort &weitergeben (exportieren) ...");
        // Saved before the dialog, then left alone: the file is whole.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(siteFile)));
        EXPECT_EQ(TSite::LoadFromFile(siteFile)->Id, siteId);
        EXPECT_EQ(std::filesystem::read_symlink(link).string(), siteFile);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_TRUE(D->Texts("information").empty());
        EXPECT_TRUE(D->Texts("warning").empty());
        EXPECT_EQ(FilesIn(SitesDir()), std::vector<std::string>{"Standort 1.snsite"});
    }
}

// A copy in the sites folder would be a second listed site with the same
// site and stack ids (shared stored passwords): refused, nothing written,
// whatever name it would get there and however the folder is reached.
TEST_F(SiteCommands, ExportIntoTheSitesFolderIsRefusedAndWritesNothing) {
    // The three targets reach the sites folder under a new name, over an existing other site file,
    // and through a linked folder. Each gets the same refusal and leaves the folder's files as
    // they were.
    Create();
    const std::string siteFile = P().Site()->FileName;
    MakeSite(SitesDir() + "/Andere.snsite", "Andere", 1);
    const std::string other = ReadFile(SitesDir() + "/Andere.snsite");
    const std::string folderLink = W.Home.Path() + "/ordner";
    ASSERT_EQ(::symlink(SitesDir().c_str(), folderLink.c_str()), 0);
    const std::string refusal = "In den Standort-Ordner wird nicht exportiert: Die Kopie wäre dort ein zweiter "
                                "Standort mit denselben Kennungen und denselben gespeicherten Passwörtern. Bitte "
                                "einen anderen Ordner wählen.";
    for (const std::string& target :
         {SitesDir() + "/Kopie.snsite", SitesDir() + "/Andere.snsite", folderLink + "/Kopie.snsite"}) {
        SCOPED_TRACE(target);
        D->Calls.clear();
        D->SaveAnswers = {target};
        Menu("Standort &weitergeben (exportieren) ...");
        EXPECT_EQ(D->Texts("warning"), std::vector<std::string>{refusal});
        EXPECT_TRUE(D->Texts("information").empty());
        EXPECT_EQ(FilesIn(SitesDir()), (std::vector<std::string>{"Andere.snsite", "Standort 1.snsite"}));
        EXPECT_EQ(ReadFile(SitesDir() + "/Andere.snsite"), other);
        // The last log line must not begin with the success text.
        EXPECT_NE(Log().back().rfind("Standort exportiert", 0), 0u);
    }
    EXPECT_EQ(P().Site()->FileName, siteFile);
}

// Two failures: the save before the copy, and a target folder that does not exist. Both end in
// exactly one warning and no success.
TEST_F(SiteCommands, ExportFailuresAreShownNotReportedAsDone) {
    Create();
    // The save before the copy fails: no file dialog, no copy.
    {
        TFailingSiteWrites failing;
        Menu("Standort &weitergeben (exportieren) ...");
    }
    EXPECT_TRUE(D->SaveCalls.empty());
    ASSERT_EQ(D->Texts("warning").size(), 1u);
    EXPECT_EQ(D->Texts("warning")[0].rfind(
                  "Der Standort wird nicht exportiert, weil er nicht gespeichert werden kann: ", 0),
              0u);

    // A target in a folder that does not exist.
    D->Calls.clear();
    const std::string target = W.Home.Path() + "/fehlt/x.snsite";
    D->SaveAnswers = {target};
    Menu("Standort &weitergeben (exportieren) ...");
    ASSERT_EQ(D->Texts("warning").size(), 1u);
    // The warning carries the system's error text; the expectation matches the English message for
    // a missing file or folder.
    EXPECT_NE(D->Texts("warning")[0].find("No such file or directory"), std::string::npos) << D->Texts("warning")[0];
    EXPECT_TRUE(D->Texts("information").empty());
    EXPECT_NE(Log().back().rfind("Standort exportiert", 0), 0u);
}

// ----------------------------------------------------------------- import

// A site file outside the sites folder with two stacks and a group over both.
std::unique_ptr<TSite> ImportFile(const std::string& path, const std::string& name, const std::string& id) {
    // The site gets the given id. Stack A has a host and a read configuration, stack B is empty,
    // and a group spans one port of each, so imports can be checked for remapped ids.
    auto site = std::make_unique<TSite>();
    site->Id = id;
    site->Name = name;
    TSiteStack* a = site->AddStack("A");
    a->Host = "10.7.7.7";
    a->ConfigText = SmallStack;
    TSiteStack* b = site->AddStack("B");
    TSiteGroup* g = site->AddGroup("Kameras");
    g->Members = {{a->Id, P111}, {b->Id, P112}};
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    site->SaveToFile(path);
    return site;
}

// The site id is unknown locally, so no three-way question comes. The file is written into the
// sites folder under the site's name with all ids kept, and becomes the last opened site.
TEST_F(SiteCommands, ImportOfANewSiteWritesItIntoTheFolderAndOpensIt) {
    Create();
    const std::string file = W.Home.Path() + "/in/Lager.snsite";
    auto site = ImportFile(file, "Lager", NewId());
    D->OpenFileAnswers = {file};
    Menu("Standort &importieren ...");
    // The open dialog's filter is recorded in its pipe-separated form.
    EXPECT_EQ(D->Texts("openfile"), std::vector<std::string>{"Standort (*.snsite)|*.snsite|Alle Dateien|*.*"});
    EXPECT_TRUE(D->Texts("confirm3").empty());
    ASSERT_NE(P().Site(), nullptr);
    EXPECT_EQ(P().Site()->FileName, SitesDir() + "/Lager.snsite");
    EXPECT_EQ(P().Site()->Id, site->Id);
    EXPECT_EQ(P().Site()->Stacks[0]->Id, site->Stacks[0]->Id);
    EXPECT_EQ(Log().back(), "Standort importiert: " + file);
    EXPECT_EQ(TIniFile(W.Home.SettingsFile()).ReadString("sites", "last", ""), site->Id);
}

// The imported file has the id of the open site, so the window asks whether to replace it. Yes
// writes the import over the open site's file name and shows the imported host and configuration
// at once.
TEST_F(SiteCommands, ImportWithYesReplacesTheOpenSiteAndShowsItAtOnce) {
    Create();
    TSite* open = P().Site();
    const std::string siteFile = open->FileName;
    const std::string siteId = open->Id;
    P().Host()->setText(QStringLiteral("10.1.1.1")); // the open state, not yet saved
    const std::string file = W.Home.Path() + "/in/neu.snsite";
    ImportFile(file, "Standort 1 neu", siteId);
    D->ThreeWay = {TAnswer::Yes};
    D->OpenFileAnswers = {file};
    Menu("Standort &importieren ...");
    EXPECT_EQ(D->Texts("confirm3"),
              std::vector<std::string>{"Der Standort \"Standort 1 neu\" ist bereits vorhanden (als \"Standort "
                                       "1\").\n\nJa = vorhandenen Standort durch die importierte Datei ersetzen\nNein "
                                       "= als Kopie importieren"});
    ASSERT_NE(P().Site(), nullptr);
    EXPECT_EQ(P().Site()->FileName, siteFile);
    EXPECT_EQ(P().Site()->Name, "Standort 1 neu");
    EXPECT_EQ(P().Host()->text().toStdString(), "10.7.7.7");
    EXPECT_NE(P().State(), nullptr); // the imported configuration is shown
    EXPECT_EQ(P().SiteCombo()->currentText().toStdString(), "Standort 1 neu");
    // The replaced file, with the state it had, waits in "Gelöscht".
    const std::string kept = Deleted() + "/" + Stamp + "_Standort 1.snsite";
    ASSERT_TRUE(Exists(kept));
    EXPECT_EQ(TSite::LoadFromFile(kept)->Stacks[0]->Host, "10.1.1.1");
    // Nothing of the old state is saved over the import later.
    QElapsedTimer t;
    t.start();
    // Runs the event loop for 1.7 seconds so that any delayed save of the old state would have
    // happened; the file must still hold the import afterwards.
    while (t.elapsed() < 1700)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    auto saved = TSite::LoadFromFile(siteFile);
    EXPECT_EQ(saved->Name, "Standort 1 neu");
    EXPECT_EQ(saved->Stacks[0]->Host, "10.7.7.7");
    EXPECT_EQ(FilesIn(SitesDir()), (std::vector<std::string>{"Gelöscht", "Standort 1.snsite"}));
}

// The same file is copied into the sites folder first, so a local site with the same id exists and
// the import asks.
TEST_F(SiteCommands, ImportWithNoMakesACopyWithNewIds) {
    Create();
    const std::string file = W.Home.Path() + "/in/neu.snsite";
    auto original = ImportFile(file, "Lager", NewId());
    const std::string local = SitesDir() + "/Lager.snsite";
    std::filesystem::copy_file(file, local);
    const std::string localBytes = ReadFile(local);
    Menu("Standortliste neu &laden");

    // Cancel: nothing.
    D->OpenFileAnswers = {file};
    // ThreeWay is empty, so the question is answered with Cancel and the folder keeps its two
    // files.
    Menu("Standort &importieren ...");
    EXPECT_EQ(D->Texts("confirm3").size(), 1u);
    EXPECT_EQ(FilesIn(SitesDir()), (std::vector<std::string>{"Lager.snsite", "Standort 1.snsite"}));

    D->ThreeWay = {TAnswer::No};
    D->OpenFileAnswers = {file};
    Menu("Standort &importieren ...");
    // No imports a copy named with " (Kopie)". The site, stacks and group all get ids unused by
    // the original, and the group members follow the new stack ids.
    const std::string copy = SitesDir() + "/Lager (Kopie).snsite";
    ASSERT_EQ(P().Site()->FileName, copy);
    auto saved = TSite::LoadFromFile(copy);
    EXPECT_EQ(saved->Name, "Lager (Kopie)");
    EXPECT_NE(saved->Id, original->Id);
    ASSERT_EQ(saved->Stacks.size(), 2u);
    std::set<std::string> oldIds = {original->Id, original->Stacks[0]->Id, original->Stacks[1]->Id,
                                    original->Groups[0]->Id};
    for (const auto& s : saved->Stacks)
        EXPECT_EQ(oldIds.count(s->Id), 0u);
    EXPECT_EQ(oldIds.count(saved->Groups[0]->Id), 0u);
    EXPECT_EQ(saved->Groups[0]->Members, (std::vector<TGroupMember>{{saved->Stacks[0]->Id, P111},
                                                                    {saved->Stacks[1]->Id, P112}}));
    EXPECT_EQ(ReadFile(local), localBytes);
    EXPECT_FALSE(Exists(Deleted()));
}

// Both files have an empty site id, which must not count as the same site. The imported stack
// shares the local stack's id and must get a new one, and its group member must follow the new id.
TEST_F(SiteCommands, ImportGuardsIdsThatWouldMixUpSites) {
    // Two files without a site id: neither names the other.
    TSite blank;
    blank.Id = "";
    blank.Name = "Ohne";
    blank.AddStack("S");
    std::filesystem::create_directories(SitesDir());
    blank.SaveToFile(SitesDir() + "/Ohne.snsite");
    Create();
    const std::string file = W.Home.Path() + "/in/leer.snsite";
    TSite empty;
    empty.Id = "";
    empty.Name = "Leer";
    // Its stack shares the id of the local site's stack: the imported one
    // must get another, or the local stack's password would go to it.
    TSiteStack* s = empty.AddStack("Fremd");
    s->Id = blank.Stacks[0]->Id;
    TSiteGroup* g = empty.AddGroup("G");
    g->Members = {{s->Id, P111}};
    std::filesystem::create_directories(W.Home.Path() + "/in");
    empty.SaveToFile(file);

    D->OpenFileAnswers = {file};
    Menu("Standort &importieren ...");
    EXPECT_TRUE(D->Texts("confirm3").empty());
    ASSERT_EQ(P().Site()->FileName, SitesDir() + "/Leer.snsite");
    auto saved = TSite::LoadFromFile(SitesDir() + "/Leer.snsite");
    EXPECT_FALSE(saved->Id.empty());
    ASSERT_EQ(saved->Stacks.size(), 1u);
    EXPECT_NE(saved->Stacks[0]->Id, s->Id);
    EXPECT_EQ(saved->Groups[0]->Members, (std::vector<TGroupMember>{{saved->Stacks[0]->Id, P111}}));
}

// Stored passwords are keyed by stack id: an imported stack never keeps an
// id that a stack of another local site file has, open or not; only the
// file that the import replaces lends its ids back.
TEST_F(SiteCommands, ImportRenewsStackIdsThatAnyOtherLocalSiteFileUses) {
    auto anna = MakeSite(SitesDir() + "/Anna.snsite", "Anna", 1);
    auto berta = MakeSite(SitesDir() + "/Berta.snsite", "Berta", 1);
    Create();
    struct TCase {
        std::string Name;
        std::string SiteId;  // of the imported file
        std::string StackId; // of its one stack
        TAnswer Answer;      // to the question whether to replace
        bool Renewed;
    };
    // Only the last case has the open site's id and thus a question; the Cancel queued in the
    // others is replaced each round, since ThreeWay is reassigned, not appended to.
    const std::vector<TCase> cases = {
        {"id of a stack in a file not open", NewId(), berta->Stacks[0]->Id, TAnswer::Cancel, true},
        {"id of a stack of the open site", NewId(), anna->Stacks[0]->Id, TAnswer::Cancel, true},
        {"id of no local stack", NewId(), NewId(), TAnswer::Cancel, false},
        {"id of the stack in the file it replaces", berta->Id, berta->Stacks[0]->Id, TAnswer::Yes, false},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Choose(SitesDir() + "/Anna.snsite");
        ASSERT_EQ(P().Site()->Name, "Anna");
        // The replace case needs the name Berta so that the target is Berta's own file. The other
        // cases get "Import 1" to "Import 3", so each writes a new file.
        const std::string name = c.Answer == TAnswer::Yes ? std::string("Berta") : "Import " + std::to_string(++n);
        TSite import;
        import.Id = c.SiteId;
        import.Name = name;
        import.AddStack("S")->Id = c.StackId;
        const std::string file = W.Home.Path() + "/in/" + name + ".snsite";
        std::filesystem::create_directories(W.Home.Path() + "/in");
        import.SaveToFile(file);

        D->ThreeWay = {c.Answer};
        D->OpenFileAnswers = {file};
        Menu("Standort &importieren ...");
        const std::string target = SitesDir() + "/" + name + ".snsite";
        ASSERT_EQ(P().Site()->FileName, target);
        auto saved = TSite::LoadFromFile(target);
        ASSERT_EQ(saved->Stacks.size(), 1u);
        // The stack id must differ from the file's exactly when the case expects it renewed.
        EXPECT_EQ(saved->Stacks[0]->Id != c.StackId, c.Renewed);
        EXPECT_FALSE(saved->Stacks[0]->Id.empty());
        // The local files keep theirs.
        EXPECT_EQ(TSite::LoadFromFile(SitesDir() + "/Anna.snsite")->Stacks[0]->Id, anna->Stacks[0]->Id);
    }
    // After the replacement, Berta's file still holds the stack id it had, as the import kept that
    // id.
    EXPECT_EQ(TSite::LoadFromFile(SitesDir() + "/Berta.snsite")->Stacks[0]->Id, berta->Stacks[0]->Id);
}

// Both branches, replacing the open site with Yes and importing a new site, meet a sites folder
// that cannot be written. Each must warn once and leave the open site, its file and the site list
// unchanged.
TEST_F(SiteCommands, ImportIntoAReadOnlySitesFolderLeavesTheOpenSite) {
    for (const TAnswer answer : {TAnswer::Yes, TAnswer::Cancel}) {
        SCOPED_TRACE(answer == TAnswer::Yes ? "same site, Ja" : "new site");
        TWindowFixture w;
        auto dialogs = std::make_shared<TSiteDialogs>();
        w.Dialogs = dialogs;
        w.Create();
        TFormMainProbe p = w.Probe();
        TSite* open = p.Site();
        const std::string siteFile = open->FileName;
        const std::string before = ReadFile(siteFile);
        const std::string file = w.Home.Path() + "/in/x.snsite";
        ImportFile(file, "Fremd", answer == TAnswer::Yes ? open->Id : NewId());
        const std::string folder = w.Home.ConfigDir() + "/Standorte";
        // The folder's rights are set back to 0755 right after the menu call, before any ASSERT
        // can end the test early and leave the folder unwritable.
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
        dialogs->ThreeWay = {answer};
        dialogs->OpenFileAnswers = {file};
        {
            // chmod does not bind the superuser: the writes fail as they
            // would in a read-only folder.
            std::unique_ptr<TFailingSiteWrites> failing;
            if (::geteuid() == 0) failing = std::make_unique<TFailingSiteWrites>();
            TriggerMenuItem(*w.Form, "Standort &importieren ...");
        }
        ::chmod(folder.c_str(), 0755);
        ASSERT_EQ(dialogs->Texts("warning").size(), 1u);
        EXPECT_EQ(p.Site(), open);
        EXPECT_EQ(p.Site()->Name, "Standort 1");
        EXPECT_EQ(ReadFile(siteFile), before);
        EXPECT_EQ(p.SiteEntries().size(), 1u);
        EXPECT_EQ(p.SiteCombo()->currentText().toStdString(), "Standort 1");
        EXPECT_FALSE(Exists(folder + "/Fremd.snsite"));
    }
}

// Each round imports a site named as given, the empty name included. The file must land directly
// in the sites folder, be a regular file with a name of at most 255 bytes, and the config folder
// must hold nothing but the sites folder and the settings file.
TEST_F(SiteCommands, HostileSiteNamesFromFilesStayInsideTheSitesFolder) {
    const std::vector<std::string> names = {
        "../../Ausbruch", "/etc/passwd", "..", " .versteckt", "a\nb\tc", "Keller\\Ost", std::string(300, 'y'),
        std::string(120, '\xC3') + std::string(1, '\xA4'), "\xFF/..", "",
    };
    Create();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string file = W.Home.Path() + "/in/site.snsite";
        std::filesystem::remove_all(W.Home.Path() + "/in");
        auto site = ImportFile(file, name, NewId());
        D->Calls.clear();
        D->OpenFileAnswers = {file};
        Menu("Standort &importieren ...");
        EXPECT_TRUE(D->Texts("warning").empty()) << D->Texts("warning").front();
        ASSERT_EQ(P().Site()->Id, site->Id);
        const std::filesystem::path written(P().Site()->FileName);
        EXPECT_EQ(written.parent_path().string(), SitesDir());
        EXPECT_LE(written.filename().string().size(), 255u);
        EXPECT_TRUE(std::filesystem::is_regular_file(written));
        EXPECT_EQ(FilesIn(W.Home.ConfigDir()), (std::vector<std::string>{"Standorte", "settings.ini"}));
    }
}

// A site file on the command line, here with an upper-case extension, is copied into the sites
// folder under the site's name. A file already in the sites folder is only opened: no new file and
// no question.
TEST_F(SiteCommands, ASiteFileOnTheCommandLineIsImported) {
    const std::string file = W.Home.Path() + "/mitgebracht.SNSITE";
    auto site = ImportFile(file, "Mitgebracht", NewId());
    Create({file});
    ASSERT_NE(P().Site(), nullptr);
    EXPECT_EQ(P().Site()->Id, site->Id);
    EXPECT_EQ(P().Site()->FileName, SitesDir() + "/Mitgebracht.snsite");
    EXPECT_TRUE(HasLine(Log(), "Standort importiert: " + file));
    // A file of the sites folder itself is only opened.
    const size_t files = FilesIn(SitesDir()).size();
    P().OpenCommandLineFile(SitesDir() + "/Standort 1.snsite");
    EXPECT_EQ(P().Site()->FileName, SitesDir() + "/Standort 1.snsite");
    EXPECT_EQ(FilesIn(SitesDir()).size(), files);
    EXPECT_TRUE(D->Texts("confirm3").empty());
}

// ------------------------------------------------------------ sites folder

TEST_F(SiteCommands, ReloadAndOpenTheSitesFolder) {
    // The log reports the number of sites found in the folder: the one from Create plus Beta.
    Create();
    MakeSite(SitesDir() + "/Beta.snsite", "Beta", 1);
    Menu("Standortliste neu &laden");
    EXPECT_EQ(Log().back(), "2 Standort(e) in " + SitesDir());
    EXPECT_EQ(P().SiteCombo()->count(), 2);

    // "Ordner öffnen" hands the folder to xdg-open as its one argument.
    const std::string bin = W.Home.Path() + "/bin";
    const std::string record = W.Home.Path() + "/geoeffnet.txt";
    std::filesystem::create_directories(bin);
    WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record + "'\n");
    ASSERT_EQ(::chmod((bin + "/xdg-open").c_str(), 0755), 0);
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath != nullptr ? oldPath : "";
    ::setenv("PATH", (bin + ":" + saved).c_str(), 1);
    // A sites folder that is missing is created first.
    const std::string missing = W.Home.Path() + "/neu/Standorte";
    const std::string before = P().Settings().SitesDir;
    // The sites folder setting is swapped for a missing folder only for this menu call and set
    // back at once, together with PATH.
    P().Settings().SitesDir = missing;
    Menu("Standort-&Ordner öffnen");
    P().Settings().SitesDir = before;
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_TRUE(std::filesystem::is_directory(missing));
    // The opener runs as its own process, so the test waits for the bar to appear before reading
    // the record.
    ASSERT_TRUE(WaitFor([&] { return ReadFile(record).find('|') != std::string::npos; }));
    EXPECT_EQ(ReadFile(record), "1|" + missing);
    EXPECT_TRUE(D->Texts("warning").empty());
}

} // namespace
} // namespace sylvenet
