// The window's side of the skins and of the settings dialog: a chosen skin
// survives a restart, a dark style that cannot be made ticks and stores the
// light skin, and the program's own settings dialog edits the window's
// settings, a new sites folder included.
#include "AppTestSupport.h"
#include "UiTestSupport.h"

#include "session/Secrets.h"
#include "ui/SkinStyle.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>

#include <gtest/gtest.h>

#include <filesystem>

namespace sylvenet {
namespace {

std::vector<bool> Ticks(TFormMainProbe p) {
    std::vector<bool> out;
    for (QAction* a : p.SkinItems())
        out.push_back(a->isChecked());
    return out; // indexed by skin
}

std::vector<bool> Only(TAppSkin skin) {
    std::vector<bool> out(AppSkinCount, false);
    out[static_cast<size_t>(skin)] = true;
    return out;
}

TEST(SkinWindow, TheChosenSkinSurvivesARestart) {
    TWindowFixture w;
    w.Create();
    EXPECT_EQ(CurrentSkin(), skDark); // no settings file yet
    for (TAppSkin skin : {skDarkOrange, skLight, skDarkBlue, skDark}) {
        w.Probe().SkinItems()[skin]->trigger();
        EXPECT_EQ(CurrentSkin(), skin);
        std::string text = ReadFile(w.Home.SettingsFile());
        EXPECT_NE(text.find("skin=" + SkinName(skin) + "\n"), std::string::npos) << text;
        // A new start with what the file says.
        w.Form.reset();
        ApplySkin(skin == skLight ? skDark : skLight); // whatever the last run left behind
        w.Create();
        EXPECT_EQ(CurrentSkin(), skin) << SkinName(skin);
        EXPECT_EQ(Ticks(w.Probe()), Only(skin)) << SkinName(skin);
        EXPECT_EQ(w.Form->autoFillBackground(), skin != skLight);
    }
}

// After a change of skin while the window is open, the window takes the new
// colours, and each grid shows its selection, with and without the focus, in
// the highlight of the skin in force.
TEST(SkinWindow, GridSelectionFollowsTheSkin) {
    TWindowFixture w;
    w.Create();
    for (TAppSkin skin : {skDarkOrange, skLight, skDarkBlue}) {
        w.Probe().SkinItems()[skin]->trigger();
        ASSERT_EQ(CurrentSkin(), skin);
        const QColor wanted = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
        for (QPalette::ColorRole role : {QPalette::Base, QPalette::Text, QPalette::Button, QPalette::Highlight})
            EXPECT_EQ(w.Form->palette().color(QPalette::Active, role).name().toStdString(),
                      QApplication::palette().color(QPalette::Active, role).name().toStdString())
                << SkinName(skin) << " role " << role;
        for (QTableView* grid : {w.Probe().Grid(), w.Probe().VlanGrid(), w.Probe().GroupGrid()}) {
            const QPalette pal = grid->palette();
            EXPECT_EQ(pal.color(QPalette::Active, QPalette::Highlight), wanted) << SkinName(skin);
            EXPECT_EQ(pal.color(QPalette::Inactive, QPalette::Highlight), wanted) << SkinName(skin);
        }
    }
}

TEST(SkinWindow, ADarkStyleThatCannotBeMadeTicksAndStoresTheLightSkin) {
    const QString builtIn = SkinStyleSource();
    TWindowFixture w;
    WriteFile(w.Home.SettingsFile(), "[options]\nskin=Dunkel-Orange\n");
    SetSkinStyleSource(QString::fromStdString(w.Home.Path() + "/kein-stil.json"));
    // At start-up: the file names a dark skin, the light one is applied.
    w.Create();
    EXPECT_EQ(CurrentSkin(), skLight);
    EXPECT_EQ(Ticks(w.Probe()), Only(skLight));
    // Chosen from the menu: the tick moves to "&Hell" and "Hell" is stored.
    w.Probe().SkinItems()[skDarkBlue]->trigger();
    EXPECT_EQ(CurrentSkin(), skLight);
    EXPECT_EQ(Ticks(w.Probe()), Only(skLight));
    std::string text = ReadFile(w.Home.SettingsFile());
    EXPECT_NE(text.find("skin=Hell\n"), std::string::npos) << text;
    EXPECT_TRUE(w.Dialogs->Calls.empty());
    // Once the style is there again, the same item makes the skin.
    SetSkinStyleSource(builtIn);
    w.Probe().SkinItems()[skDarkBlue]->trigger();
    EXPECT_EQ(CurrentSkin(), skDarkBlue);
    EXPECT_EQ(Ticks(w.Probe()), Only(skDarkBlue));
}

class SettingsFromTheWindow : public ::testing::Test {
  protected:
    TWindowFixture W;
    TSiteStack* Stack = nullptr;
    std::string OldDir;
    std::string SiteFile;

    void SetUp() override {
        W.Create();
        OldDir = W.Probe().Settings().SitesDir;
        auto site = std::make_unique<TSite>();
        site->Name = "Alt";
        Stack = site->AddStack("Stack 1");
        SiteFile = OldDir + "/Alt.snsite";
        site->FileName = SiteFile;
        W.Probe().OpenSite(std::move(site), Stack);
    }
};

TEST_F(SettingsFromTheWindow, TheDialogShowsTheWindowsSettingsAndStoresWhatOkGives) {
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(TextOf(dlg, "FEdClient"), DefaultSshPath());
        EXPECT_EQ(TextOf(dlg, "FEdSites"), OldDir);
        EXPECT_EQ(Find<QComboBox>(dlg, "FCbSkin")->currentIndex(), static_cast<int>(skDark));
        EXPECT_EQ(Find<QLabel>(dlg, "lblKeychain")->text().toStdString(),
                  "Gespeichert " + KeychainDescription() + ". Ohne Haken werden gespeicherte Passwörter gelöscht.");
        EXPECT_EQ(Find<QLabel>(dlg, "lblIniFile")->text().toStdString(),
                  "Gespeichert in: " + W.Home.SettingsFile());
        Type(dlg, "FEdClient", "");
        Find<QComboBox>(dlg, "FCbSkin")->setCurrentIndex(static_cast<int>(skDarkOrange));
        Click(dlg, "btnOk");
    });
    // The button of the top row opens it as the menu item does.
    W.Probe().Click("Einstellungen ...");
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(W.Probe().Settings().SshClient, DefaultSshPath());
    EXPECT_EQ(CurrentSkin(), skDarkOrange);
    EXPECT_EQ(Ticks(W.Probe()), Only(skDarkOrange));
    std::string text = ReadFile(W.Home.SettingsFile());
    EXPECT_NE(text.find("skin=Dunkel-Orange\n"), std::string::npos) << text;
    EXPECT_NE(text.find("plink=" + DefaultSshPath() + "\n"), std::string::npos) << text;
    EXPECT_EQ(W.Probe().Site()->FileName, SiteFile); // same folder: the site stays open
}

TEST_F(SettingsFromTheWindow, ANewSitesFolderSavesTheOpenSiteFirstAndLogsTheFolder) {
    // Another folder, and the same one in other letter case, which on this
    // system is another folder too.
    const std::string parent = std::filesystem::path(OldDir).parent_path().string();
    for (const std::string& folder : {W.Home.Path() + "/Neu/Standorte", parent + "/STANDORTE"}) {
        const std::string note = "Notiz vor dem Wechsel nach " + folder;
        W.Probe().Site()->Notes = note;
        const std::string oldFile = W.Probe().Site()->FileName;
        TModalScript script;
        script.Then([&](QWidget& dlg) {
            Type(dlg, "FEdSites", folder);
            Click(dlg, "btnOk");
        });
        TriggerMenuItem(*W.Form, "Einstellungen ...");
        EXPECT_TRUE(script.Finished());
        // Saved into the old folder before the switch.
        EXPECT_NE(ReadFile(oldFile).find(note), std::string::npos) << oldFile;
        ASSERT_NE(W.Probe().Site(), nullptr);
        EXPECT_EQ(W.Probe().Site()->FileName, folder + "/Standort 1.snsite");
        EXPECT_TRUE(std::filesystem::exists(folder + "/Standort 1.snsite"));
        EXPECT_EQ(LogLines(W.Probe().Memo()).back(), "Standort-Ordner: " + folder);
        EXPECT_EQ(W.Probe().Settings().SitesDir, folder);
        EXPECT_NE(ReadFile(W.Home.SettingsFile()).find("dir=" + folder + "\n"), std::string::npos);
    }
}

} // namespace
} // namespace sylvenet
