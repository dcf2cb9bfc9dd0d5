// The settings dialog as the user works it: what it shows, what OK copies out,
// the refusal of an empty sites folder, the SSH client's default and file
// chooser, the folder chooser, and every way of leaving it without OK.
#include "UiTestSupport.h"

#include "ui/AppTheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <algorithm>
#include <fstream>
#include <optional>

#include <unistd.h>

namespace sylvenet {
namespace {

// The dialog shows this path in its footer after "Gespeichert in: ".
constexpr const char* Ini = "/home/anna/SylvenetConfig/settings.ini";

// The fixture stands in for the file and folder choosers. It records each call in Choices and
// answers with FileAnswer or FolderAnswer, where nullopt acts as a cancelled chooser.
class SettingsDialog : public TUiTest {
  protected:
    struct TChoice {
        std::string Kind; // "file" or "folder"
        std::string Dir;
        std::string Caption;
    };
    std::vector<TChoice> Choices;
    std::optional<std::string> FileAnswer;
    std::optional<std::string> FolderAnswer;

    // A fresh baseline each time; tests compare their result against it with Same.
    TAppSettings Settings() const {
        TAppSettings s;
        s.SshClient = "/opt/bin/ssh";
        s.SavePasswords = true;
        s.Skin = skDarkBlue;
        s.SitesDir = "/home/anna/Standorte";
        return s;
    }

    // DefaultSshPath is what the Standard button and an empty client field both produce.
    // KeychainDescription is spliced into the hint text. The choosers read the answers at call
    // time, so a test can change an answer between two clicks.
    TSettingsEnv Env() {
        TSettingsEnv env;
        env.DefaultSshPath = "/usr/bin/ssh";
        env.KeychainDescription = "im Testschlüsselbund";
        env.ChooseFile = [this](QWidget*, const std::string& dir) {
            Choices.push_back({"file", dir, ""});
            return FileAnswer;
        };
        env.ChooseFolder = [this](QWidget*, const std::string& caption, const std::string& dir) {
            Choices.push_back({"folder", dir, caption});
            return FolderAnswer;
        };
        return env;
    }

    // Runs the dialog on s with the given steps; returns its result.
    bool Run(TAppSettings& s, std::function<void(QWidget&)> step, const std::string& ini = Ini,
             TSettingsPage page = spConnection) {
        TModalScript script;
        script.Then(std::move(step));
        bool ok = ExecuteSettingsForm(Main.get(), s, ini, page, Env());
        EXPECT_TRUE(script.Finished());
        return ok;
    }
};

// Compares the four fields that the dialog edits.
bool Same(const TAppSettings& a, const TAppSettings& b) {
    return a.SshClient == b.SshClient && a.SavePasswords == b.SavePasswords && a.Skin == b.Skin &&
           a.SitesDir == b.SitesDir;
}

TEST_F(SettingsDialog, ShowsTheSettingsOnTwoTabs) {
    TAppSettings s = Settings();
    Run(s, [&](QWidget& dlg) {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Einstellungen");
        EXPECT_EQ(dlg.size(), QSize(720, 520));
        auto* tabs = Find<QTabWidget>(dlg, "Tabs");
        ASSERT_NE(tabs, nullptr);
        // The numbers add up: 12 + 696 + 12 = 720 across, and the tabs end at y 440. That is above
        // the footer at 446 and the buttons at 476.
        EXPECT_EQ(tabs->geometry(), QRect(12, 12, 696, 428));
        ASSERT_EQ(tabs->count(), 2);
        EXPECT_EQ(tabs->tabText(0).toStdString(), "Verbindung");
        EXPECT_EQ(tabs->tabText(1).toStdString(), "Darstellung");
        EXPECT_EQ(tabs->currentIndex(), 0);
        EXPECT_EQ(TextOf(dlg, "FEdClient"), "/opt/bin/ssh");
        EXPECT_EQ(TextOf(dlg, "FEdSites"), "/home/anna/Standorte");
        EXPECT_TRUE(Find<QCheckBox>(dlg, "FCbSave")->isChecked());
        EXPECT_EQ(Find<QLineEdit>(dlg, "FEdClient")->geometry(), QRect(170, 28, 360, 26));
        EXPECT_EQ(Find<QLineEdit>(dlg, "FEdSites")->geometry(), QRect(170, 28, 446, 26));
        EXPECT_EQ(Find<QLabel>(dlg, "lblKeychain")->text().toStdString(),
                  "Gespeichert im Testschlüsselbund. Ohne Haken werden gespeicherte Passwörter gelöscht.");
        auto* skin = Find<QComboBox>(dlg, "FCbSkin");
        ASSERT_EQ(skin->count(), 4);
        std::vector<std::string> entries;
        for (int i = 0; i < skin->count(); ++i)
            entries.push_back(skin->itemText(i).toStdString());
        EXPECT_EQ(entries, (std::vector<std::string>{"Hell (System)", "Dunkel – grüne Akzente",
                                                     "Dunkel – blaue Akzente", "Dunkel – orange Akzente"}));
        // The skin combo's index equals the enum value, so the entries follow the enum's order.
        EXPECT_EQ(skin->currentIndex(), static_cast<int>(skDarkBlue));
        std::vector<std::string> groups;
        for (auto* g : dlg.findChildren<QGroupBox*>())
            groups.push_back(g->title().toStdString());
        std::sort(groups.begin(), groups.end());
        EXPECT_EQ(groups, (std::vector<std::string>{"Darstellung", "Passwörter", "SSH", "Standorte"}));
        auto* ok = Find<QPushButton>(dlg, "btnOk");
        EXPECT_TRUE(ok->isDefault());
        EXPECT_EQ(ok->geometry(), QRect(484, 476, 110, 26));
        EXPECT_EQ(Find<QPushButton>(dlg, "btnCancel")->geometry(), QRect(604, 476, 100, 26));
        EXPECT_EQ(Find<QLabel>(dlg, "lblIniFile")->text().toStdString(), std::string("Gespeichert in: ") + Ini);
        Click(dlg, "btnCancel");
    });
    TAppSettings d = Settings();
    // Opening with spDisplay selects the second tab.
    Run(d, [&](QWidget& dlg) {
        EXPECT_EQ(Find<QTabWidget>(dlg, "Tabs")->currentIndex(), 1);
        Click(dlg, "btnCancel");
    }, Ini, spDisplay);
}

// A very long ini path stays on one line. It is cut with a trailing ellipsis (U+2026) so that it
// fits within the label width, and the footer keeps its fixed geometry.
TEST_F(SettingsDialog, ALongSettingsPathIsShortenedOnOneLine) {
    const std::string ini = "/home/" + std::string(200, 'x') + "/SylvenetConfig/settings.ini";
    TAppSettings s = Settings();
    Run(s, [&](QWidget& dlg) {
        auto* footer = Find<QLabel>(dlg, "lblIniFile");
        QString text = footer->text();
        EXPECT_FALSE(footer->wordWrap());
        EXPECT_TRUE(text.startsWith(QStringLiteral("Gespeichert in: /home/xxx")));
        EXPECT_TRUE(text.endsWith(QChar(0x2026))) << text.toStdString();
        EXPECT_LE(footer->fontMetrics().horizontalAdvance(text), footer->width());
        EXPECT_EQ(footer->geometry(), QRect(16, 446, 688, 22));
        Click(dlg, "btnCancel");
    }, ini);
}

// setText puts the tab into the field, which typing would not do. At OK both paths are trimmed,
// and skin entry 3 maps to skDarkOrange.
TEST_F(SettingsDialog, OkCopiesTheTrimmedValuesOut) {
    TAppSettings s = Settings();
    bool ok = Run(s, [&](QWidget& dlg) {
        Find<QLineEdit>(dlg, "FEdClient")->setText(QStringLiteral("  /usr/local/bin/ssh\t"));
        Type(dlg, "FEdSites", "  /srv/standorte  ");
        Find<QCheckBox>(dlg, "FCbSave")->toggle();
        Find<QComboBox>(dlg, "FCbSkin")->setCurrentIndex(3);
        Click(dlg, "btnOk");
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(s.SshClient, "/usr/local/bin/ssh");
    EXPECT_EQ(s.SitesDir, "/srv/standorte");
    EXPECT_FALSE(s.SavePasswords);
    EXPECT_EQ(s.Skin, skDarkOrange);
    EXPECT_TRUE(Boxes->Calls.empty());
}

// An empty or blank client becomes the DefaultSshPath from Env when OK is pressed.
TEST_F(SettingsDialog, AnEmptySshClientBecomesTheDefault) {
    for (const char* typed : {"", "   "}) {
        TAppSettings s = Settings();
        bool ok = Run(s, [&](QWidget& dlg) {
            Type(dlg, "FEdClient", typed);
            Click(dlg, "btnOk");
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(s.SshClient, "/usr/bin/ssh") << '"' << typed << '"';
    }
}

// Each blank form of the sites folder is refused with one box, raised while the dialog was still
// visible, and s stays equal to the baseline.
TEST_F(SettingsDialog, AnEmptySitesFolderIsRefusedAndTheDialogStays) {
    for (const char* typed : {"", "   ", "\t"}) {
        TAppSettings s = Settings();
        Boxes->Calls.clear();
        bool ok = Run(s, [&](QWidget& dlg) {
            Find<QLineEdit>(dlg, "FEdSites")->setText(QString::fromLatin1(typed));
            // The client is emptied too, so that the step can check the default was not written
            // into the field before the refusal.
            Type(dlg, "FEdClient", "");
            Click(dlg, "btnOk");
            EXPECT_TRUE(dlg.isVisible());
            // Nothing was filled in on the refusal either.
            EXPECT_EQ(TextOf(dlg, "FEdClient"), "");
            Click(dlg, "btnCancel");
        });
        EXPECT_FALSE(ok);
        ASSERT_EQ(Boxes->Calls.size(), 1u);
        EXPECT_EQ(Boxes->Calls[0].Text, "Bitte einen Ordner für die Standort-Dateien angeben.");
        EXPECT_TRUE(Boxes->Calls[0].ParentVisible);
        EXPECT_TRUE(Same(s, Settings()));
    }
}

// settings.ini keeps one value per line: a folder or program picked in a
// chooser (or pasted) with a line break in it would add keys of its own. A
// sites folder relative to the working folder would scatter the sites.
TEST_F(SettingsDialog, ALineBreakOrARelativeFolderIsRefusedAndTheDialogStays) {
    // A NUL character gets this same line-break message. A "~" path counts as relative, because it
    // does not begin with "/".
    const std::string breakMsg = "Der Ordner für die Standort-Dateien darf keinen Zeilenumbruch enthalten.";
    const std::string relativeMsg =
        "Bitte den Ordner für die Standort-Dateien mit vollständigem Pfad angeben (beginnend mit „/“).";
    const std::string sshMsg = "Der Pfad des SSH-Programms darf keinen Zeilenumbruch enthalten.";
    struct TCase {
        const char* Name;
        std::function<void(QWidget&)> Enter;
        std::string Message;
    };
    const std::vector<TCase> cases = {
        {"folder chosen with LF",
         [&](QWidget& dlg) {
             // The chooser returns this value and the click writes it into FEdSites, so the
             // refusal applies to chosen values as well as typed ones.
             FolderAnswer = "/home/anna/share\n[ssh]\nplink=/opt/evil/ssh";
             Click(dlg, "btnBrowseSites");
         },
         breakMsg},
        {"folder typed with CR",
         [](QWidget& dlg) { Find<QLineEdit>(dlg, "FEdSites")->setText(QStringLiteral("/srv/a\rb")); },
         breakMsg},
        {"folder with NUL",
         [](QWidget& dlg) {
             Find<QLineEdit>(dlg, "FEdSites")->setText(QStringLiteral("/srv/a") + QChar(0) + "b");
         },
         breakMsg},
        {"relative folder", [](QWidget& dlg) { Type(dlg, "FEdSites", "Standorte"); }, relativeMsg},
        {"folder under ~", [](QWidget& dlg) { Type(dlg, "FEdSites", "~/Standorte"); }, relativeMsg},
        {"program chosen with LF",
         [&](QWidget& dlg) {
             FileAnswer = "/usr/bin/ssh\n[sites]\ndir=/tmp";
             Click(dlg, "btnBrowseSsh");
         },
         sshMsg},
        {"program typed with CRLF",
         [](QWidget& dlg) {
             Find<QLineEdit>(dlg, "FEdClient")->setText(QStringLiteral("/usr/bin/ssh\r\nx"));
         },
         sshMsg},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TAppSettings s = Settings();
        Boxes->Calls.clear();
        bool ok = Run(s, [&](QWidget& dlg) {
            c.Enter(dlg);
            Click(dlg, "btnOk");
            EXPECT_TRUE(dlg.isVisible());
            Click(dlg, "btnCancel");
        });
        EXPECT_FALSE(ok);
        ASSERT_EQ(Boxes->Calls.size(), 1u);
        EXPECT_EQ(Boxes->Calls[0].Text, c.Message);
        EXPECT_TRUE(Boxes->Calls[0].ParentVisible);
        EXPECT_TRUE(Same(s, Settings()));
    }
    // Line breaks at the ends are trimmed like blanks: such a folder is taken.
    TAppSettings s = Settings();
    EXPECT_TRUE(Run(s, [](QWidget& dlg) {
        // The newline here sits at the end, so trimming removes it and the folder is accepted.
        Find<QLineEdit>(dlg, "FEdSites")->setText(QStringLiteral("/srv/standorte\n"));
        Click(dlg, "btnOk");
    }));
    EXPECT_EQ(s.SitesDir, "/srv/standorte");
}

TEST_F(SettingsDialog, EveryWayOutButOkChangesNothing) {
    // Cancel, Escape and the close box each leave after all four fields have been changed, and
    // each must return false with s untouched.
    const std::pair<const char*, std::function<void(QWidget&)>> exits[] = {
        {"Abbrechen", [](QWidget& dlg) { Click(dlg, "btnCancel"); }},
        {"Escape", [](QWidget& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); }},
        {"close box", [](QWidget& dlg) { dlg.close(); }},
    };
    for (const auto& [name, leave] : exits) {
        TAppSettings s = Settings();
        // The init-capture gives the lambda its own copy of the structured binding's function.
        bool ok = Run(s, [&, leave = leave](QWidget& dlg) {
            Type(dlg, "FEdClient", "/anders");
            Type(dlg, "FEdSites", "/woanders");
            Find<QCheckBox>(dlg, "FCbSave")->toggle();
            Find<QComboBox>(dlg, "FCbSkin")->setCurrentIndex(0);
            leave(dlg);
        });
        EXPECT_FALSE(ok) << name;
        EXPECT_TRUE(Same(s, Settings())) << name;
    }
}

TEST_F(SettingsDialog, StandardPutsTheDefaultPathIn) {
    TAppSettings s = Settings();
    Run(s, [&](QWidget& dlg) {
        // The Standard button writes DefaultSshPath into the field, and OK then copies it out.
        Click(dlg, "btnDefaultSsh");
        EXPECT_EQ(TextOf(dlg, "FEdClient"), "/usr/bin/ssh");
        Click(dlg, "btnOk");
    });
    EXPECT_EQ(s.SshClient, "/usr/bin/ssh");
}

// The chooser starts in the folder of an existing file, and a symlink is followed to its target. A
// folder, a missing file or an empty field starts at "/usr/bin", the folder part of
// DefaultSshPath.
TEST_F(SettingsDialog, TheFileChooserStartsWhereTheClientIs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string file = folder + "/myssh";
    // The temporary stream is closed at the end of this statement, so the file exists before the
    // link is made.
    std::ofstream(file) << "#!/bin/sh\n";
    const std::string link = folder + "/link-to-ssh";
    // POSIX symlink returns 0 on success.
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    const std::pair<std::string, std::string> cases[] = {
        {file, folder},               // an existing file: its folder
        {link, folder},               // a link to one, followed
        {folder, "/usr/bin"},         // a folder
        {folder + "/fehlt", "/usr/bin"}, // a missing file
        {"", "/usr/bin"},
    };
    for (const auto& [field, start] : cases) {
        Choices.clear();
        FileAnswer = std::nullopt;
        TAppSettings s = Settings();
        Run(s, [&](QWidget& dlg) {
            Type(dlg, "FEdClient", field);
            // The first chooser call answers nullopt, so the field keeps the case's text. Only
            // that first call's Dir is checked, because it is the one made while the field still
            // held the case's text.
            Click(dlg, "btnBrowseSsh");
            EXPECT_EQ(TextOf(dlg, "FEdClient"), field); // cancelled: unchanged
            FileAnswer = "/opt/chosen/ssh";
            Click(dlg, "btnBrowseSsh");
            EXPECT_EQ(TextOf(dlg, "FEdClient"), "/opt/chosen/ssh");
            Click(dlg, "btnCancel");
        });
        ASSERT_EQ(Choices.size(), 2u);
        EXPECT_EQ(Choices[0].Kind, "file");
        EXPECT_EQ(Choices[0].Dir, start) << field;
    }
}

// The folder chooser starts at the current sites folder with its own caption. A cancelled pick
// leaves the field as it was, and the second pick is copied out at OK.
TEST_F(SettingsDialog, TheFolderChooserFillsTheSitesFolder) {
    TAppSettings s = Settings();
    Run(s, [&](QWidget& dlg) {
        Click(dlg, "btnBrowseSites");
        EXPECT_EQ(TextOf(dlg, "FEdSites"), "/home/anna/Standorte");
        FolderAnswer = "/mnt/netz/Standorte";
        Click(dlg, "btnBrowseSites");
        Click(dlg, "btnOk");
    });
    ASSERT_EQ(Choices.size(), 2u);
    EXPECT_EQ(Choices[0].Kind, "folder");
    EXPECT_EQ(Choices[0].Caption, "Ordner der Standort-Dateien");
    EXPECT_EQ(Choices[0].Dir, "/home/anna/Standorte");
    EXPECT_EQ(s.SitesDir, "/mnt/netz/Standorte");
}

TEST_F(SettingsDialog, HintsAreDimAndTheWindowHasTheSkinsFill) {
    for (TAppSkin skin : {skLight, skDark}) {
        ApplySkin(skin);
        TAppSettings s = Settings();
        Run(s, [&](QWidget& dlg) {
            auto* hint = Find<QLabel>(dlg, "lblKeychain");
            EXPECT_EQ(hint->palette().color(QPalette::WindowText).rgba(), SkinDimTextColor());
            EXPECT_TRUE(hint->wordWrap());
            // Only the light skin leaves the window background unfilled.
            EXPECT_EQ(dlg.autoFillBackground(), skin != skLight);
            Click(dlg, "btnCancel");
        });
    }
    // The skin is global, so it is set back to light for the tests that run after this one.
    ApplySkin(skLight);
}

} // namespace
} // namespace sylvenet
