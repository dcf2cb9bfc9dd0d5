// What the window tests share: a home folder of their own, scripted message
// boxes, a look at the window's private state, and waiting for the event loop.
#pragma once

#include "app/FormMain.h"
#include "app/Services.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sylvenet {

// The window's private parts, for the tests only.
struct TFormMainProbe {
    TFormMain& F;

    QPlainTextEdit* Memo() const { return F.Memo; }
    QTableView* Grid() const { return F.Grid; }
    QTableView* VlanGrid() const { return F.VlanGrid; }
    QTableView* GroupGrid() const { return F.GroupGrid; }
    QCheckBox* WriteMem() const { return F.cbWriteMem; }
    QLineEdit* Host() const { return F.edHost; }
    QComboBox* SiteCombo() const { return F.cbSite; }
    QComboBox* StackCombo() const { return F.cbStack; }
    QLabel* Logo() const { return F.FLogo; }
    QWidget* Root() const { return F.FRoot; }
    const std::vector<QPushButton*>& Buttons() const { return F.FButtons; }
    std::array<int, 2>& SortCol() const { return F.FSortCol; }
    std::array<bool, 2>& SortDesc() const { return F.FSortDesc; }
    TAppSettings& Settings() const { return F.FSettings; }
    bool Busy() const { return F.FBusy; }
    std::map<std::string, std::string>& Passwords() const { return F.FPasswords; }
    std::map<std::string, std::string>& EnablePws() const { return F.FEnablePws; }
    std::array<QAction*, AppSkinCount>& SkinItems() const { return F.FMiSkin; }
    QTimer* SaveTimer() const { return F.FSaveTimer; }

    // Opens a site as the site workflows will: the window owns it.
    TSiteStack* OpenSite(std::unique_ptr<TSite> site, TSiteStack* stack) const {
        F.FSite = std::move(site);
        F.FStack = stack;
        return stack;
    }
    TSite* Site() const { return F.FSite.get(); }
    TSiteStack* Stack() const { return F.FStack; }

    void SaveSettings() const { F.SaveSettings(); }
    void OpenCommandLineFile(const std::string& path) const { F.OpenCommandLineFile(path); }
    template <class Fn> void Guard(Fn&& fn) const { F.Guard(std::forward<Fn>(fn)); }
};

// Every box the window asked for, and the answers it gets.
class TScriptedDialogs : public TDialogService {
  public:
    struct TCall {
        std::string Kind; // "message", "information", "warning", "confirm", "confirm3"
        std::string Text;
    };
    std::vector<TCall> Calls;
    std::deque<bool> ConfirmAnswers; // the next Confirm answers; No when none is left
    std::function<void()> OnBox;     // runs inside every box, e.g. to look at the window then

    void Message(QWidget*, const std::string& text) override { Record("message", text); }
    void Information(QWidget*, const std::string& text) override { Record("information", text); }
    void Warning(QWidget*, const std::string& text) override { Record("warning", text); }
    bool Confirm(QWidget*, const std::string& text) override {
        Record("confirm", text);
        if (ConfirmAnswers.empty()) return false;
        bool yes = ConfirmAnswers.front();
        ConfirmAnswers.pop_front();
        return yes;
    }
    TAnswer ConfirmYesNoCancel(QWidget*, const std::string& text) override {
        Record("confirm3", text);
        return TAnswer::Cancel;
    }
    std::optional<std::string> OpenFile(QWidget*, const std::string&, const std::string&) override {
        Record("openfile", "");
        return std::nullopt;
    }
    std::optional<std::string> SaveFile(QWidget*, const std::string&, const std::string&,
                                        const std::string&) override {
        Record("savefile", "");
        return std::nullopt;
    }
    std::optional<std::string> ChooseFolder(QWidget*, const std::string&, const std::string&) override {
        Record("folder", "");
        return std::nullopt;
    }

  private:
    void Record(const char* kind, const std::string& text) {
        Calls.push_back({kind, text});
        if (OnBox) OnBox();
    }
};

// HOME points at a fresh temporary folder while the object lives.
class TTempHome {
  public:
    TTempHome();
    ~TTempHome();
    const std::string& Path() const { return FPath; }
    std::string ConfigDir() const { return FPath + "/SylvenetConfig"; }
    std::string SettingsFile() const { return ConfigDir() + "/settings.ini"; }

  private:
    std::string FPath;
    std::string FOldHome;
    bool FHadHome = false;
};

// A window with scripted boxes in a temporary home.
struct TWindowFixture {
    TTempHome Home;
    std::shared_ptr<TScriptedDialogs> Dialogs = std::make_shared<TScriptedDialogs>();
    std::unique_ptr<TFormMain> Form;

    TFormMain& Create(std::vector<std::string> args = {}) {
        TServices services;
        services.Dialogs = Dialogs;
        Form = std::make_unique<TFormMain>(services, std::move(args));
        return *Form;
    }
    TFormMainProbe Probe() { return TFormMainProbe{*Form}; }
};

std::vector<std::string> LogLines(QPlainTextEdit* memo);
// Triggers the menu item of that caption (an item of a top-level menu); fails
// the test when there is none.
void TriggerMenuItem(TFormMain& form, const char* caption);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// Runs the event loop until pred holds or the time is up; returns pred().
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000);

} // namespace sylvenet
