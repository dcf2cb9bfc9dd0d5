// What the window tests share: a home folder of their own, scripted message
// boxes, a look at the window's private state, and waiting for the event loop.
#pragma once

#include "app/FormMain.h"
#include "app/Services.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <atomic>
#include <cerrno>
#include <deque>
#include <filesystem>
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
    int KeychainWrites() const { return F.FKeychain.Writes(); }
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

    // Preview and apply for all stacks.
    std::map<std::string, std::string>& MultiPending() const { return F.FMultiPending; }
    TSwitchState* StateOfStack(const TSiteStack& stack) const { return F.StateOfStack(stack); }
    std::map<int32_t, std::string> CrossStackVlanNames() const { return F.CrossStackVlanNames(); }
    static void AddVlanName(std::map<int32_t, std::string>& map, int32_t vid, const std::string& name) {
        TFormMain::AddVlanName(map, vid, name);
    }
    static bool PortKnown(const TSwitchState* state, TPortKey port) { return TFormMain::PortKnown(state, port); }

    // The port groups and their tab.
    QTabWidget* Tabs() const { return F.Tabs; }
    QWidget* TabPorts() const { return F.TabPorts; }
    QWidget* TabGroups() const { return F.TabGroups; }
    std::string GroupInfo() const { return F.lblGroupInfo->text().toStdString(); }
    std::vector<std::string>& GroupRowIds() const { return F.FGroupRowIds; }
    std::vector<int>& GroupRowDiff() const { return F.FGroupRowDiff; }
    void RefreshGroupGrid() const { F.RefreshGroupGrid(); }
    void DrawGroupCell(QPainter* canvas, const QStyleOptionViewItem& option, const QModelIndex& index) const {
        F.DrawGroupCell(canvas, option, index);
    }

    // The wanted-state model and what it shows.
    TSwitchState* State() const { return F.FState.get(); }
    std::vector<TPortRow>& Rows() const { return F.FRows; }
    std::map<TPortKey, int32_t>& RowIndex() const { return F.FRowIndex; }
    std::map<int32_t, TVlanPlan>& Vlans() const { return F.FVlans; }
    std::vector<std::string>& Pending() const { return F.FPending; }
    TDeviceMap& Devices() const { return F.FDevices; }
    TDateTime StatusTime() const { return F.FStatusTime; }
    const std::string& Source() const { return F.FSource; }
    std::string StatusLine() const { return F.lblSource->text().toStdString(); }
    QLineEdit* User() const { return F.edUser; }
    QLineEdit* Password() const { return F.edPassword; }
    // A row found by its port; created when missing (as every edit does).
    TPortRow& Row(TPortKey port) const { return F.FRows[static_cast<size_t>(F.RowIndexOf(port))]; }
    int32_t RowIndexOf(TPortKey port) const { return F.RowIndexOf(port); }
    void ModelChanged() const { F.ModelChanged(); }
    void UpdateStatusLine() const { F.UpdateStatusLine(); }
    void SetState(std::unique_ptr<TSwitchState> s, const std::string& source, bool keep) const {
        F.SetState(std::move(s), source, keep);
    }
    int32_t CollectPending(std::vector<TPendingPort>& ports, std::vector<TPendingVlan>& vlans) const {
        return F.CollectPending(ports, vlans);
    }
    int32_t ApplyPending(const std::vector<TPendingPort>& ports,
                         const std::vector<TPendingVlan>& vlans) const {
        return F.ApplyPending(ports, vlans);
    }
    std::vector<TDesiredPort> BuildDesired() const { return F.BuildDesired(); }
    std::vector<TVlanSpec> BuildSpecs() const { return F.BuildSpecs(); }
    void PortChangeListing(const std::vector<TPortChange>& changes, const TSwitchState* state) const {
        F.PortChangeListing(changes, state);
    }
    TSshParams GetSshParams() const { return F.GetSshParams(); }
    std::string StackEnablePassword(const TSiteStack& stack) const { return F.StackEnablePassword(stack); }
    std::string BackupFolder() const { return F.BackupFolder(); }
    std::vector<TSiteEntry>& SiteEntries() const { return F.FSiteEntries; }
    void SaveSite() const { F.SaveSite(); }
    // The autosave's step, as its timer runs it; FlushSiteWrites waits for it.
    void SaveTimerTick() const { F.SaveTimerTick(); }
    void FlushSiteWrites() const { F.FlushSiteWrites(); }
    void LoadStack(TSiteStack* stack) const { F.LoadStack(stack); }
    TSessionTimings& SessionTimings() const { return F.FSessionTimings; }
    TCommandTimeouts& CommandTimeouts() const { return F.FCommandTimeouts; }
    // A double-click on a row of the port grid, with the handlers' error
    // display.
    void PortGridDblClick(int row = 0) const {
        F.Guard([this, row] { F.PortGridDblClick(0, row); });
    }
    // The port grid and the bulk edit.
    void RefreshPortGrid() const { F.RefreshPortGrid(); }
    void EditPort(int32_t rowIndex) const {
        F.Guard([this, rowIndex] { F.EditPort(rowIndex); });
    }
    std::vector<int32_t>& PortOrder() const { return F.FPortOrder; }
    int32_t GridRowToRowIndex(int32_t row) const { return F.GridRowToRowIndex(row); }
    int32_t SelectedGridRow() const { return F.SelectedGridRow(); }
    TVlanIds& BulkTagged() const { return F.FBulkTagged; }
    std::vector<int32_t>& BulkIds() const { return F.FBulkIds; }
    int& UnitFilter() const { return F.FUnitFilter; }
    std::string PortsTabCaption() const;
    // Starts a job as the switch workflows do.
    void RunAsync(const std::string& title, TJobProc proc) const { F.RunAsync(title, std::move(proc)); }
    // Clicks the button of that caption (the first one, in creation order);
    // fails the test when there is none.
    void Click(const char* caption) const;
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
    std::deque<std::optional<std::string>> OpenFileAnswers; // the next file-open answers; cancel when none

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
    std::optional<std::string> OpenFile(QWidget*, const std::string& filter, const std::string&) override {
        Record("openfile", filter);
        if (OpenFileAnswers.empty()) return std::nullopt;
        std::optional<std::string> answer = OpenFileAnswers.front();
        OpenFileAnswers.pop_front();
        return answer;
    }
    // The texts of the boxes of one kind, in order.
    std::vector<std::string> Texts(const std::string& kind) const {
        std::vector<std::string> out;
        for (const TCall& c : Calls)
            if (c.Kind == kind) out.push_back(c.Text);
        return out;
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
// A clock that shows what the test sets; any thread may read it.
class TTestClock : public TClock {
  public:
    explicit TTestClock(TDateTime t) : FTime(t) {}
    TDateTime Now() const override { return FTime.load(); }
    void Set(TDateTime t) { FTime.store(t); }

  private:
    std::atomic<TDateTime> FTime;
};

struct TWindowFixture {
    TTempHome Home;
    std::shared_ptr<TScriptedDialogs> Dialogs = std::make_shared<TScriptedDialogs>();
    std::shared_ptr<TClock> Clock; // the system clock when empty
    std::unique_ptr<TFormMain> Form;

    TFormMain& Create(std::vector<std::string> args = {}) {
        TServices services;
        services.Dialogs = Dialogs;
        if (Clock) services.Clock = Clock;
        Form = std::make_unique<TFormMain>(services, std::move(args));
        return *Form;
    }
    TFormMainProbe Probe() { return TFormMainProbe{*Form}; }
};

std::vector<std::string> LogLines(QPlainTextEdit* memo);
// Triggers the menu item of that caption (an item of a top-level menu); fails
// the test when there is none.
void TriggerMenuItem(TFormMain& form, const char* caption);
// "Einstellungen ..." answered with OK and saving passwords switched on or off.
void SwitchSavingPasswords(TFormMain& form, bool save);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// Saves the site into the home's sites folder as "<name>.snsite" and writes
// settings.ini naming it the start site, followed by moreSettings (lines of
// the section [sites], then any other sections).
void MakeStartSite(const TTempHome& home, TSite& site, const std::string& moreSettings = {});
// Writes a site of that name with one stack to path (its folder made), as
// another machine would export it; returns the site's id.
std::string WriteOneStackSite(const std::string& path, const std::string& name);

// Makes every site file write fail as a read-only folder does (the tests run
// as root, which a folder's mode does not stop), and puts the system calls
// back when it goes.
class TFailingSiteWrites {
  public:
    TFailingSiteWrites() : FOld(SiteFileOps()) {
        SiteFileOps().Write = [](int, const void*, size_t) -> ssize_t {
            errno = EROFS;
            return -1;
        };
    }
    ~TFailingSiteWrites() { SiteFileOps() = FOld; }
    TFailingSiteWrites(const TFailingSiteWrites&) = delete;
    TFailingSiteWrites& operator=(const TFailingSiteWrites&) = delete;

  private:
    TSiteFileOps FOld;
};

// Makes every write of settings.ini fail while it lives, as a full disk or a
// read-only home does: the file is written beside itself first.
class TBlockedSettings {
  public:
    explicit TBlockedSettings(const std::string& settingsFile) : FBlocker(settingsFile + ".tmp") {
        std::filesystem::create_directories(FBlocker + "/x");
    }
    ~TBlockedSettings() { std::filesystem::remove_all(FBlocker); }
    TBlockedSettings(const TBlockedSettings&) = delete;
    TBlockedSettings& operator=(const TBlockedSettings&) = delete;

  private:
    std::string FBlocker;
};

// Whether the test runs against the private Secret Service of
// tests/secrets/with-keyring.sh; the keychain tests skip everywhere else.
bool InPrivateKeyring();

// Runs the event loop until pred holds or the time is up; returns pred().
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000);

} // namespace sylvenet
