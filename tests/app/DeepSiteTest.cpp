// A site file with one value nested far too deep: the window refuses it as a
// damaged site file and stays up, whether it comes as an import, as a file
// handed over by a second start, or as the last site of a start; the real
// program starting with it as its last site comes up and ends as usual. A
// file at the limit opens each way.
#include "AppTestSupport.h"
#include "ProgramStarts.h"

#include "app/IniFile.h"
#include "app/SingleInstance.h"
#include "sites/Sites.h"
#include "tests/support/DeepSiteFiles.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace sylvenet {
namespace {

namespace fs = std::filesystem;
using test::DeepSiteId;
using test::DeepSiteName;

const char* const FileName = "Tief.snsite";

struct TRow {
    const char* Where;
    test::EDeepPlace Place;
    size_t Depth;
    bool Opens;
};

// The files no load takes, and one just at the limit.
std::vector<TRow> Rows() {
    std::vector<TRow> rows;
    for (const test::TDeepSiteRow& r : test::DeepSiteRows)
        rows.push_back({r.Where, r.Place, r.Depth, false});
    rows.push_back(
        {"at the limit", test::EDeepPlace::StackMember, static_cast<size_t>(SiteJsonMaxDepth), true});
    return rows;
}

std::string Invalid() {
    return std::string("\"") + FileName + "\" ist keine gültige Standort-Datei.";
}

std::string WriteDeepFile(const std::string& folder, const TRow& row) {
    const std::string path = folder + "/" + FileName;
    WriteFile(path, test::DeepSiteText(row.Place, row.Depth));
    return path;
}

std::vector<std::string> SiteFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".snsite") names.push_back(e.path().filename().string());
    return names;
}

// The window with its first site, shown.
struct TOpenWindow {
    TWindowFixture W;
    TFormMain& Form = W.Create();
    std::string SitesDir = W.Home.ConfigDir() + "/Standorte";
    std::string OpenId;

    TOpenWindow() {
        Form.show();
        OpenId = W.Probe().Site() != nullptr ? W.Probe().Site()->Id : "";
    }
    // After a refusal: the box said it, the site open before is still open,
    // and the sites folder got nothing.
    void ExpectRefused(const std::string& box) {
        EXPECT_EQ(W.Dialogs->Texts("warning"), std::vector<std::string>{box});
        ASSERT_NE(W.Probe().Site(), nullptr);
        EXPECT_EQ(W.Probe().Site()->Id, OpenId);
        EXPECT_EQ(SiteFiles(SitesDir), std::vector<std::string>{"Standort 1.snsite"});
        EXPECT_TRUE(Form.isVisible());
    }
    void ExpectOpened() {
        EXPECT_EQ(W.Dialogs->Texts("warning"), std::vector<std::string>{});
        ASSERT_NE(W.Probe().Site(), nullptr);
        EXPECT_EQ(W.Probe().Site()->Id, DeepSiteId);
        EXPECT_EQ(W.Probe().Site()->Name, DeepSiteName);
        EXPECT_EQ(W.Probe().Stack()->Name, "Kern");
    }
};

TEST(DeepSiteWindow, AnImportIsRefusedAsADamagedFile) {
    for (const TRow& row : Rows()) {
        SCOPED_TRACE(row.Where);
        TOpenWindow w;
        ASSERT_FALSE(w.OpenId.empty());
        const std::string file = WriteDeepFile(w.W.Home.Path() + "/mitgebracht", row);
        w.W.Dialogs->OpenFileAnswers = {file};
        TriggerMenuItem(w.Form, "Standort &importieren ...");
        if (row.Opens)
            w.ExpectOpened();
        else
            w.ExpectRefused(Invalid());
    }
}

TEST(DeepSiteWindow, AHandedFileIsRefusedAsADamagedFile) {
    for (const TRow& row : Rows()) {
        SCOPED_TRACE(row.Where);
        TOpenWindow w;
        ASSERT_FALSE(w.OpenId.empty());
        const std::string file = WriteDeepFile(w.W.Home.Path() + "/mitgebracht", row);
        w.Form.TakeHandedFile(file);
        if (row.Opens)
            w.ExpectOpened();
        else
            w.ExpectRefused("Die Datei \"" + file + "\" wurde nicht geöffnet.\n\n" + Invalid());
    }
}

// As the last site, the file is listed (its head is a site's) but does not
// open: the window comes up without a site, and its log names the file.
TEST(DeepSiteWindow, AsTheLastSiteTheWindowComesUpAndNamesTheFile) {
    for (const TRow& row : Rows()) {
        SCOPED_TRACE(row.Where);
        TWindowFixture w;
        WriteDeepFile(w.Home.ConfigDir() + "/Standorte", row);
        WriteFile(w.Home.SettingsFile(), std::string("[sites]\nlast=") + DeepSiteId + "\n");
        TFormMain& form = w.Create();
        form.show();
        TFormMainProbe p = w.Probe();
        ASSERT_EQ(p.SiteEntries().size(), 1u);
        EXPECT_EQ(p.SiteEntries()[0].Id, DeepSiteId);
        if (row.Opens) {
            EXPECT_TRUE(w.Dialogs->Calls.empty()) << w.Dialogs->Calls.front().Text;
            ASSERT_NE(p.Site(), nullptr);
            EXPECT_EQ(p.Site()->Id, DeepSiteId);
            continue;
        }
        EXPECT_TRUE(w.Dialogs->Calls.empty()) << w.Dialogs->Calls.front().Text;
        const std::vector<std::string> log = LogLines(p.Memo());
        EXPECT_NE(std::find(log.begin(), log.end(), "FEHLER: Standort kann nicht geöffnet werden: " + Invalid()),
                  log.end());
        EXPECT_EQ(p.Site(), nullptr);
        EXPECT_TRUE(form.isVisible());
        // The window works: the command that needs a stack says so.
        p.Click("Vom Switch lesen");
        EXPECT_EQ(w.Dialogs->Texts("warning").back(), "Kein Standort/Stack geöffnet (Menü \"Standort\").");
        // Closing writes the settings, the last site still named.
        w.Form.reset();
        EXPECT_EQ(TIniFile(w.Home.SettingsFile()).ReadString("sites", "last", ""), DeepSiteId);
        EXPECT_TRUE(TIniFile(w.Home.SettingsFile()).ValueExists("options", "skin"));
    }
}

// ------------------------------------------------------------ the program

class DeepSiteProgram : public TProgramStarts {};

// The running copy answers a second start from its event loop, which it
// reaches only past the window's creation and with it the load of the last
// site; SIGTERM then ends it as closing its window does.
TEST_F(DeepSiteProgram, StartingWithItAsTheLastSiteComesUpAndEndsAsUsual) {
    for (const TRow& row : Rows()) {
        SCOPED_TRACE(row.Where);
        const std::string home = NewHome();
        const std::string config = home + "/SylvenetConfig";
        WriteDeepFile(config + "/Standorte", row);
        WriteFile(config + "/settings.ini", std::string("[sites]\nlast=") + DeepSiteId + "\n");
        QProcess& p = Launch(home);
        ASSERT_TRUE(HoldsLock(p)) << Output(p);
        QProcess& second = Launch(home);
        ExpectHandedOver(second);
        ASSERT_EQ(p.state(), QProcess::Running) << "ended (" << p.exitCode() << "): " << Output(p);
        ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
        ASSERT_TRUE(p.waitForFinished(15000)) << Output(p);
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(p.exitCode(), SIGTERM);
        EXPECT_TRUE(TIniFile(config + "/settings.ini").ValueExists("options", "skin")) << Output(p);
        EXPECT_EQ(TIniFile(config + "/settings.ini").ReadString("sites", "last", ""), DeepSiteId);
        EXPECT_FALSE(fs::exists(TSingleInstance::LockFileName(config)));
    }
}

} // namespace
} // namespace sylvenet
