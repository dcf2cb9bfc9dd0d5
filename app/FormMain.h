// The main window: start-up and shutdown, settings.ini, the menu and the
// layout built in code, the background jobs and the log. The switch workflows,
// the grids' contents and the site commands join it as methods of the same
// class, each in a source file of its own concern:
//   FormMain.cpp        creation steps, shutdown, command line, error display
//   FormMainLayout.cpp  main menu, controls, grids, logo, skin menu
//   FormMainJobs.cpp    log, busy state, RunAsync, host-key questions
//   Settings.cpp        settings.ini and the keychain items, "Einstellungen ..."
//   FormMainModel.cpp   the wanted-state model of the open stack, status line
//   FormMainSites.cpp   sites and stacks, autosave, connection data, passwords
//   FormMainSwitch.cpp  reading a stack, preview, applying to one stack
//   FormMainPorts.cpp   the port grid, the port dialog and the bulk edit
//   FormMainVlans.cpp   the VLAN grid and the VLAN commands
//   FormMainColumns.cpp grid columns and sorting
//   FormMainSiteCommands.cpp  site and stack commands
//   FormMainAllStacks.cpp     preview and apply for all stacks
//   FormMainGroups.cpp  port groups: overrides, group grid, shared helpers
//   FormMainGroupCommands.cpp  the group commands
//   FormMainDevices.cpp devices at a port, device search and export
//   FormMainFace.cpp    the front view and the unit list
//   FormMainCsv.cpp     CSV import and export
//   FormMainHandover.cpp  a file handed over by a second start
#pragma once

#include "app/Jobs.h"
#include "app/KeychainStore.h"
#include "app/Services.h"
#include "app/SwitchJobs.h"
#include "app/WantedState.h"
#include "engine/Core.h"
#include "engine/Devices.h"
#include "engine/Time.h"
#include "session/Ssh.h"
#include "sites/Sites.h"
#include "ui/AppSettings.h"
#include "ui/AppTheme.h"

#include <QMainWindow>
#include <QMargins>

#include <array>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAbstractItemModel;
class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QModelIndex;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;
class QStyleOptionViewItem;
class QTabWidget;
class QTableView;
class QTimer;

namespace sylvenet {

class TGridModel;
class TSwitchFace;
struct TVlanItem;

struct TSettingsEnv;
class TIniFile;

// The settings dialog as the window calls it: edits the record in place and
// returns true on OK. Empty: the program's own settings dialog.
using TSettingsDialogProc = std::function<bool(QWidget* parent, TAppSettings& settings,
                                               const std::string& iniFileName, TSettingsPage page)>;

class TFormMain : public QMainWindow {
  public:
    // args: the program's arguments after the program name; the first one,
    // when given, names a site file to import or a configuration to load.
    TFormMain(TServices services, std::vector<std::string> args, QWidget* parent = nullptr);
    ~TFormMain() override;

    // One line at the end of the log, shown at once. From another thread it
    // only queues the line; that needs the window alive, so a job logs
    // through its TJobContext, which outlives the window safely.
    void Log(const std::string& Msg);
    // Lines at the end of the log in one step: one append and one scroll,
    // however many there are. The same lines as one Log call each.
    void LogLines(const TStringList& Lines);

    // Starts Proc as the one background job; user-interface thread only.
    // Host names the switch the job connects to: a host key the user trusts
    // after the job is bound to it (empty: the host edit's text).
    void RunAsync(const std::string& Title, TJobProc Proc, const std::string& Host = {});

    // Raises EConfigError with the busy message while a job runs.
    void CheckNotBusy();

    std::string GetSettingsPath() const;

    // The dialog that "Einstellungen ..." opens (see TSettingsDialogProc).
    void SetSettingsDialog(TSettingsDialogProc dialog) { FSettingsDialog = std::move(dialog); }

    // A file that a second start of the program handed over (app/SingleInstance.h);
    // "" for none. The window comes to the front, then takes the file as a
    // start with it would, through the menu command's checks: a site file is
    // imported and opened ("Standort importieren ..."), any other file is
    // loaded as the open stack's configuration ("Config-Datei laden"). A file
    // that is not opened (none there, a folder, unreadable, refused while a
    // job runs or a dialog is open, or by the command's own checks) is named
    // in one box that says so and why. Throws nothing; call it from the event
    // loop.
    void TakeHandedFile(const std::string& path) noexcept;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend struct TFormMainProbe; // the window's tests look at its private state

    // ---- creation and destruction (FormMain.cpp)
    void FormCreate();
    void FormDestroy();
    // Step 16 of the creation: a site file is imported, any other file loaded
    // as the open stack's configuration; a name that finds no file or a
    // folder is logged as not opened.
    void OpenCommandLineFile(const std::string& path);
    // Reads and parses the file first, so that a file that cannot be read or
    // parsed leaves the stack as it was (one log line).
    void LoadStartupConfig(const std::string& path);
    void AdoptStartupConfig(const std::string& path, std::string text, std::unique_ptr<TSwitchState> state);
    void StoreStatusTexts(std::string brief, std::string mac, std::string arp, std::string lldp,
                          TDateTime time);
    // Raises EConfigError when the parser found nothing of a configuration in
    // the file: it passes over every line it does not know, so any text parses.
    static void RequireConfiguration(const TSwitchState& state, const std::string& path);
    void AdoptFileConfig(const std::string& path, std::string text, std::unique_ptr<TSwitchState> state,
                         const std::string& sourceSuffix);
    // Ends the running job's SSH client and stops every closure it queues.
    void DetachFromJobs();

    // Runs a command handler so that no exception leaves it: every one is
    // shown in a warning box.
    template <class F> void Guard(F&& f) noexcept {
        try {
            f();
        } catch (...) {
            ReportException(std::current_exception());
        }
    }
    void ReportException(const std::exception_ptr& error) noexcept;
    void Bind(QAction* action, void (TFormMain::*handler)());
    void Bind(QPushButton* button, void (TFormMain::*handler)());

    // ---- menu and layout (FormMainLayout.cpp)
    void BuildMainMenu();
    QAction* AddMenuItem(QMenu* parent, const char* text, void (TFormMain::*onClick)());
    QMenu* AddSubMenu(QMenu* parent, const char* text);
    void BuildLayout();
    void CreateLogo();
    void PlaceLogo();
    void SkinMenuClick(QAction* sender);
    void SyncSkinMenuChecks();
    void SetSkin(TAppSkin Skin);
    void KeepSelectionVisible(QTableView* grid);
    void LogoClick();

    // Layout routines
    QWidget* AddToolbarRow(QWidget* parent, int height, QMargins margins = QMargins(8, 4, 8, 0));
    QLabel* AddLabel(QWidget* row, const char* text, bool wide);
    void AddSpacer(QWidget* row, int width);
    QLineEdit* AddLabeledEdit(QWidget* row, const char* caption, const char* text, bool password, int width);
    QComboBox* AddLabeledCombo(QWidget* row, const char* caption, int width);
    QPushButton* AddButton(QWidget* row, const char* caption, void (TFormMain::*onClick)(), int width);
    // model: the grid's own model, or nullptr for a plain item model.
    QTableView* AddGrid(QWidget* parent, const char* name, const std::vector<const char*>& captions,
                        const std::vector<int>& widths, QAbstractItemModel* model = nullptr);
    void PlaceInPanel(QWidget* control, int height, int gap);
    void AddPanelLabel(const char* text);
    void AddPanelComboRow(void (TFormMain::*newHandler)(), void (TFormMain::*editHandler)());

    // ---- jobs and log (FormMainJobs.cpp)
    void AppendLogLine(const std::string& line, bool scroll);
    void AppendLogLines(const TStringList& lines, bool scroll = true);
    void SetBusy(bool Value);
    void JobCompleted(const TJobOutcome& outcome);
    void AskChangedHostKey(const TJobOutcome& outcome);
    void AskUnknownHostKey(const TJobOutcome& outcome);
    std::string TrustedHost(const TJobOutcome& outcome) const;

    // ---- settings (Settings.cpp)
    void LoadSettings();
    // Writes settings.ini and brings the keychain in line with the passwords
    // in memory. Saves that only record the view leave the writes the
    // keychain refused alone; switch actions and closing try them again.
    void SaveSettings(TKeychainRetry Retry = TKeychainRetry::Changed);
    void SyncKeychain(TKeychainRetry Retry);
    // Deletions settings.ini lists, which the next start carries out: as the
    // file was last read or written.
    struct TKeptDeletions {
        std::set<std::string> Accounts;
        bool DeleteAll = false;
        // The accounts of the waiting takeover's stack the file records as
        // written by this program (FTakeoverWritten).
        std::set<std::string> TakeoverWritten;
    };
    // Whether the next start would delete the account's item.
    bool DeletionKept(const std::string& Account) const;
    // Rewrites settings.ini's list of deletions without these accounts; false
    // when the file cannot be written.
    bool UnkeepDeletions(const std::set<std::string>& Accounts);
    // A password kept from the keychain until settings.ini no longer lists its
    // account for deletion.
    void HoldForSettingsFile(const std::string& Account, const std::string& Password);
    // Whether the account is one of the stack that waits for the old
    // single-switch passwords.
    bool TakeoverAccount(const std::string& Account) const;
    // Records in settings.ini, before the keychain's first write to them,
    // that these accounts of the waiting takeover's stack are written by this
    // program from now on; false when the file cannot be written.
    bool RecordTakeoverWrites(const std::set<std::string>& Accounts);
    void WriteTakeoverWritten(TIniFile& Ini, const std::set<std::string>& Accounts) const;
    // Logs a refusal the first time the keychain refuses an account ("" for
    // the deletion of all).
    void ReportKeychain(TKeychainOutcome Outcome, const std::string& Account, bool Deletion);
    std::string KeychainAccountLabel(const std::string& Account) const;
    // The display name of a stack of the open site or of one seen earlier in
    // this run; the id itself when none is known.
    std::string StackLabel(const std::string& StackId) const;
    // Writes the deletions still to do, less those named in Except, into the
    // file's keychain section, and the takeover's written accounts; returns
    // what it wrote.
    TKeptDeletions WriteKeychainPending(TIniFile& Ini, const std::set<std::string>& Except = {}) const;
    // At the start, before any stack is opened: deletions an earlier run
    // could not carry out.
    void RetryKeychainDeletions();
    // The shutdown warning's text on passwords the keychain would not store;
    // "" when every one is stored.
    std::string UnstoredPasswordsWarning() const;
    // The shutdown warning's text on deletions neither carried out nor kept
    // in settings.ini; "" when there is none.
    std::string UnkeptDeletionsWarning() const;
    // The stacks of these accounts, each quoted once, in the accounts' order.
    std::string QuotedStackNames(const std::vector<std::string>& Accounts) const;
    void ShowSettings();
    TAppSkin ReadSkinSetting() const;
    // What the settings dialog gets from the window: defaults, keychain
    // wording and the window's file and folder choosers.
    TSettingsEnv SettingsDialogEnv();

    // ---- wanted-state model of the open stack (FormMainModel.cpp)
    // Adopts a freshly parsed state and rebuilds rows and plans with
    // Soll = Ist; KeepPending re-applies the changes pending so far.
    void SetState(std::unique_ptr<TSwitchState> NewState, const std::string& Source, bool KeepPending);
    // Index of the port's row in FRows, appended when missing.
    int32_t RowIndexOf(TPortKey Port);
    // Appends the row of a port with what the switch has (Soll = Ist).
    int32_t AddRow(TPortKey Port, int32_t IstU, TVlanIds IstT);
    // A model that SetState replaced, freed on a worker.
    struct TDroppedModel {
        std::unique_ptr<TSwitchState> State;
        std::vector<TPortRow> Rows;
        std::map<TPortKey, int32_t> RowIndex;
        std::map<int32_t, TVlanPlan> Vlans;
    };
    static void ReleaseLater(TDroppedModel Dropped);
    // The model's pending changes as the site keeps them; returns their count.
    int32_t CollectPending(std::vector<TPendingPort>& Ports, std::vector<TPendingVlan>& Vlans) const;
    // Stored pending changes into the model (no model-changed step); returns
    // how many of them take effect.
    int32_t ApplyPending(const std::vector<TPendingPort>& Ports, const std::vector<TPendingVlan>& Vlans);
    // The step every change of the wanted state ends with.
    void ModelChanged();
    void UpdateStatusLine();
    void ClearState();
    void RequireState() const;
    // Refuses, naming them, the ports the open stack does not have: every
    // place that takes port lists from the user or a file asks this first.
    // Only a read interfaces table tells which ports exist; without one
    // (a configuration loaded offline) every port is accepted.
    void RequirePortsOnStack(const TPortKeys& Ports) const;
    TSiteGroup* ConfiguredGroupOfPort(TPortKey Port) const;
    int32_t MacCount() const;
    bool PortVisible(TPortKey Port) const;
    std::string UnitCaption(int32_t Unit) const;
    void CountUnitRow(TUnitCountMap& Counts, int32_t Unit, const TPortRow& Row) const;
    // "%d (%s)" with the wanted name of the VLAN's plan, else the bare id.
    std::string VlanLabel(int32_t Vid) const;
    TDateTime NowTime() const { return FServices.Clock->Now(); }

    // ---- sites and stacks, connection data (FormMainSites.cpp)
    std::string GetSitesDir() const { return FSettings.SitesDir; }
    void OpenStartSite();
    void CreateDefaultSite();
    // Moves the passwords older versions kept under two fixed accounts to the
    // stack's; finished only once the keychain answered both reads.
    void TakeOverOldPasswords(const std::string& StackId);
    void RefreshSiteEntries();
    void FillSiteCombo();
    void FillStackCombo();
    void OpenSite(const std::string& FileName);
    void LoadStack(TSiteStack* Stack);
    // Logs a failure and returns false (with its message in Error, when
    // given), so that callers that need the file current can stop.
    // Waits for the site writer first, so that it never crosses one of its
    // saves and every later reader of the file finds the latest.
    bool SaveSite(std::string* Error = nullptr);
    // The same save for steps that need no answer: the window's thread only
    // copies the site, the writer builds and writes the file; a failure is
    // logged as SaveSite logs it, when the writer reports it.
    void SaveSiteInBackground();
    // Returns once the writer has saved everything handed to it.
    void FlushSiteWrites();
    void SaveTimerTick();
    void RestartSaveTimer();
    void StorePendingChanges(); // CollectPending into the open stack
    TSshParams GetSshParams();
    void RequireSiteStack() const;
    std::string StackEnablePassword(const TSiteStack& Stack);
    // Who reads a password: a selection of a stack or a site may do without
    // it, a switch action (or a command that shows it) may not.
    enum class TSecretRead { Selection, Action };
    // The login password of a stack from memory, else from the keychain; one
    // read there is kept in memory unless empty.
    std::string StoredPassword(const TSiteStack& Stack, TSecretRead Read);
    // The login password an action uses: the open stack's field, else
    // StoredPassword, which the open stack's field then shows.
    std::string ActionPassword(const TSiteStack& Stack);
    // "" when saving passwords is off; nothing when the keychain did not
    // answer, or a selection's read was left out after an unanswered one.
    std::optional<std::string> LoadSecret(const std::string& Key, TSecretRead Read) const;

    // ---- reading, preview and apply (FormMainSwitch.cpp)
    // Names one stack of one site across a job; resolved again on the
    // user-interface thread, never kept as a pointer.
    struct TStackRef {
        std::string SiteId, SiteFile, StackId;
    };
    TStackRef RefOf(const TSiteStack* Stack) const;
    TSiteStack* ResolveStack(const TStackRef& Ref) const;
    void LoadDeviceTables();
    // The device map a job parsed from the stack's tables (LoadDeviceTables
    // without the parse); a non-empty Error is logged as it logs one.
    void TakeDeviceTables(TDeviceMap Devices, const std::string& Error);
    std::vector<TDesiredPort> BuildDesired() const;
    std::vector<TVlanSpec> BuildSpecs() const;
    void PortChangeListing(const std::vector<TPortChange>& Changes, const TSwitchState* State);
    TStringList PortChangeLines(const std::vector<TPortChange>& Changes, const TSwitchState* State) const;
    std::string ListingVlanLabel(int32_t Vid, const TSwitchState* State) const;
    std::string BackupFolder() const;
    // The result handling of the jobs, on the user-interface thread while
    // the window is still busy.
    void AdoptRead(const TSshParams& P, TReadResult& R);
    void AdoptRefresh(TRefreshResult& R);
    void AdoptApply(const TSshParams& P, const TStackRef& Ref, TApplyResult& R);

    // ---- port grid, port dialog and bulk edit (FormMainPorts.cpp)
    // Refills Grid in the sort order, FPortOrder and the caption of TabPorts.
    void RefreshPortGrid();
    void FillPortRow(int32_t GridRow, int32_t RowIndex);
    // The port grid's cell drawing: the fill below the cell's text.
    void DrawPortCell(QPainter* Canvas, const QStyleOptionViewItem& Option, const QModelIndex& Index);
    void PortGridDblClick(int Column, int Row);
    void PortGridSelChange();
    void EditSelectedPort();
    // The port dialog for one row of FRows; nothing for an index outside.
    void EditPort(int32_t RowIndex);
    void FillBulkCombo();
    void ChooseBulkTagged();
    void ApplyBulkEdit();
    // The FRows index of a grid row, -1 outside the grid.
    int32_t GridRowToRowIndex(int32_t Row) const;
    // The grid row that is selected, -1 when none.
    int32_t SelectedGridRow() const;
    // Every VLAN plan not marked for deletion, ascending by id.
    std::vector<TVlanItem> VlanItems() const;
    bool VlanSelectable(int32_t Vid) const;
    // The port's group on the open stack, configured or not; nullptr when none.
    TSiteGroup* GroupOfPort(TPortKey Port) const;

    // ---- connection edits and selectors (FormMainSites.cpp)
    void ConnectionEditChange(QObject* Sender);
    void SiteComboChange();
    void StackComboChange();

    // ---- VLAN grid and VLAN commands (FormMainVlans.cpp)
    // Refills VlanGrid in the sort order, FVlanRowIds, FVlanRowKind, the
    // caption of TabVlans and lblVlanInfo.
    void RefreshVlanGrid();
    // The VLAN grid's cell drawing: the fill below the cell's text.
    void DrawVlanCell(QPainter* Canvas, const QStyleOptionViewItem& Option, const QModelIndex& Index);
    void VlanGridDblClick();
    void NewVlan();
    void EditSelectedVlan();
    void ToggleVlanDelete();
    // The members dialog for one VLAN; the ticks become wanted port changes.
    void EditVlanMembers(int32_t Vid);
    // The VLAN of the selected grid row; refuses when none is selected.
    int32_t SelectedVlanId() const;
    // The VLAN grid row that is selected, -1 when none.
    int32_t SelectedVlanRow() const;
    // Selects the VLAN's grid row and scrolls it into view; nothing when the
    // grid does not show it.
    void SelectVlanRow(int32_t Vid);
    // A plan for a VLAN that a row is about to use (CSV import): false when
    // one exists; a VLAN marked for deletion is refused with Source named.
    bool EnsureVlan(int32_t Vid, const std::string& Source);
    TGridModel* FVlanModel = nullptr;     // VlanGrid's model
    std::vector<int32_t> FVlanRowKind;    // VLAN grid row -> change kind, for the cell drawing
    // ---- end of VLAN grid and VLAN commands

    // ---- grid columns and sorting (FormMainColumns.cpp)
    // 0 the port grid, 1 the VLAN grid.
    QTableView* GridByIndex(int32_t Index) const;
    void SyncColumnMenuChecks();
    // The header captions of both grids, with the arrow on a sorted column.
    void UpdateColumnHeaders();
    // Fills one column menu (main menu or a grid's context menu).
    void BuildColumnMenu(QMenu* Parent, int32_t GridIndex);
    void ToggleColumn(QAction* Sender);
    void ShowAllColumns(QAction* Sender);
    void ResetSort(QAction* Sender);
    // Ascending, descending, unsorted; another column starts ascending.
    void CycleSort(int32_t GridIndex, int32_t Column);
    // After the order of grid g (0 or 1) changed: heads, rows and settings follow it.
    void SortChanged(int g);
    void PortGridHeaderClick(int column);
    void VlanGridHeaderClick(int column);
    std::array<std::vector<QString>, 2> FHeaderCaptions; // the plain header captions of both grids
    QMenu* FColPopups[2] = {nullptr, nullptr};            // the grids' context menus
    // ---- end of grid columns and sorting

    // ---- site and stack commands (FormMainSiteCommands.cpp)
    void ImportSiteFile(const std::string& path);
    void NewSite();
    void EditSite();
    void DeleteSite();
    void NewStack();
    void EditStack();
    void RemoveStack();
    void SaveStackBackups();
    void ExportSite();
    void ImportSite();
    void OpenSiteFolder();
    void ReloadSites();
    // ---- end of site and stack commands

    // ---- preview and apply for all stacks (FormMainAllStacks.cpp)
    void PreviewAllStacks();
    void DoApplyAll();
    // One stack of an apply to all stacks, as the confirmation took it. The
    // stack is named by reference and resolved again on the user-interface
    // thread when its result comes back.
    struct TApplyJob {
        TStackRef Stack;
        std::string Name; // display name
        TSshParams P;
        std::vector<TDesiredPort> Desired;
        std::vector<TVlanSpec> Specs;
        std::string Cmds; // the admitted command text, each command followed by a line feed
    };
    // The parsed state of any stack of the open site (the caller does not own
    // it); nullptr when the stack was never read, its stored configuration
    // does not parse, or its id does not name it alone.
    TSwitchState* StateOfStack(const TSiteStack& Stack);
    TSshParams StackParams(const TSiteStack& Stack);
    // True when the stack can be applied without the user; else Reason says why.
    bool StackReady(const TSiteStack& Stack, std::string& Reason);
    // Whether the stack's id is not empty and no other stack of the site has it.
    bool StackIdUnique(const TSiteStack& Stack) const;
    // The planner input of a stack from what the site stores; group members
    // on ports the stack does not have are left out (logged when LogSkips).
    void PlanStack(const TSiteStack& Stack, const TSwitchState& State, const std::map<int32_t, std::string>& Names,
                   bool LogSkips, std::vector<TDesiredPort>& Desired, std::vector<TVlanSpec>& Specs);
    // Worker: applies one stack and queues its result handling; raises on failure.
    void ApplyJob(const TApplyJob& Job, bool WriteMem, const std::string& Folder, const TJobContext& Ctx,
                  const TSwitchJobEnv& Env);
    void AdoptStackApply(const TApplyJob& Job, TApplyResult& R);
    // ---- end of preview and apply for all stacks

    // ---- port groups (FormMainGroups.cpp)
    void ApplyGroupOverrides();
    void RefreshGroupGrid();
    void GroupGridDblClick();
    void NewGroup();
    void EditSelectedGroup();
    void DeleteGroup();
    void DoAssignGroup();
    // A dictionary from VLAN id to name, as the group routines pass it around.
    using TVlanNameMap = std::map<int32_t, std::string>;
    // The VLAN names of the site: the other stacks' last read states (the
    // first stack in site order that names a VLAN wins), overridden by the
    // wanted names of the open stack.
    TVlanNameMap CrossStackVlanNames();
    // Adds Vid (1 to 4095) with Name; an empty entry takes a later name, a
    // non-empty name is never replaced.
    static void AddVlanName(TVlanNameMap& Map, int32_t Vid, const std::string& Name);
    // Whether a port is taken to be present on a stack of that state; true
    // when the stack was never read or no interfaces table was.
    static bool PortKnown(const TSwitchState* State, TPortKey Port);
    // The ports of a configured group on Stack that a plan may give the
    // group's VLANs: those the stack has (PortKnown with State); a line for
    // each of the others is logged when LogSkips, or added to SkipLines.
    TPortKeys GroupPortsToPlan(const TSiteGroup& G, const TSiteStack& Stack, const TSwitchState* State,
                               bool LogSkips, TStringList* SkipLines = nullptr);
    // The site's groups in the order the grid and the assignment list show.
    std::vector<TSiteGroup*> SortedGroups() const;
    static std::string NamedVlanLabel(const TVlanNameMap& Map, int32_t Vid);
    // The wanted VLANs of these ports back to what the switch has.
    void ResetPortVlans(const TPortKeys& Ports);
    // The open stack's ports that a configured group holds.
    TKeySet PortsInConfiguredGroups() const;
    // Resets the ports of Before that no configured group holds any more.
    void ReleasePorts(const TKeySet& Before);
    void SelectGroupRow(int Row);
    void DrawGroupCell(QPainter* Canvas, const QStyleOptionViewItem& Option, const QModelIndex& Index);
    TSiteGroup* SelectedGroup();
    void EditGroup(TSiteGroup* G);
    std::vector<TVlanItem> GroupVlanItems(const TSiteGroup* G);
    TGridModel* FGroupModel = nullptr; // GroupGrid's model
    // ---- end of port groups

    // ---- devices (FormMainDevices.cpp)
    // True when the device map holds a non-empty entry for the port.
    bool PortDevicesOf(TPortKey Port, TPortDevices& Devices) const;
    void SearchTextChange();
    void SearchKeyDown();
    void ShowPortDevices();
    void FocusDeviceSearch();
    void ExportDeviceCsv();
    // Goes on from FSearchFrom to the next port whose devices, neighbours or
    // name answer the text, wrapping after the last port.
    void SearchDevice(const std::string& Text);
    // Makes the port visible (switching the unit filter when it hides the
    // port) and selects its row in the port grid.
    void SelectPort(TPortKey Port);
    // ---- end of devices

    // ---- front view and unit list (FormMainFace.cpp)
    // Refills lbUnits and FUnitIds; keeps FUnitFilter when its entry is still
    // there, else falls back to all units. Refreshes no grid and no panel.
    void RefreshUnitList();
    // The front panel for FUnitFilter, its selection taken from the port grid.
    void RefreshSwitchFace();
    void UnitListChange();
    // The panel's port events: select the port's grid row, edit the port.
    void FacePortClick(QObject* Sender, TPortKey Port);
    void FacePortDblClick(QObject* Sender, TPortKey Port);
    // The unit list's items: a caption with a smaller detail line under it.
    void PrepareUnitList();
    // ---- end of front view and unit list

    // ---- CSV import and export (FormMainCsv.cpp)
    void ImportPortCsv();
    void ExportPortCsv();
    void ImportVlanCsv();
    void ExportVlanList();
    // The file the user picks, read whole into rows and Header; nullopt when
    // the user cancels.
    std::optional<std::vector<std::vector<std::string>>> ReadCsvToImport(std::vector<std::string>& Header);
    // Asks for the file (Proposed as its name), then writes the text made by
    // MakeText and logs LogText with the path.
    void ExportCsv(const std::string& Proposed, const std::string& LogText,
                   const std::function<std::string()>& MakeText);
    // ---- end of CSV import and export

    // ---- the one-stack workflows' commands (FormMainSwitch.cpp, FormMainModel.cpp)
    void DoRefreshStatus();
    void DoReadSwitch();
    void LoadConfigFile();
    // The command's steps after the file dialog.
    void LoadConfigFrom(const std::string& path);
    void DiscardChanges();
    void Preview();
    void DoApply();

    // ---- a file handed over by a second start (FormMainHandover.cpp)
    // Shows the window un-minimized, raised and active (with the dialog that
    // is open over it, if any).
    void BringToFront();
    // The menu command's steps for a handed file: a site file is imported, any
    // other loaded as the open stack's configuration.
    void OpenHandedFile(const std::string& path);
    // "Die Datei "path" wurde nicht geöffnet.": the first sentence of every
    // message about a file named on the command line or handed over that was
    // not opened.
    static std::string NotOpenedText(const std::string& path);
    // Why path names nothing that can be read as a file (gone, a folder, a
    // FIFO or device, a path that cannot be looked up); empty for a regular
    // file.
    static std::string NoFileReason(const std::string& path);

    // ---- fields, in the order the window's description gives them
    QLineEdit* edHost = nullptr;
    QLineEdit* edUser = nullptr;
    QLineEdit* edPassword = nullptr;
    TAppSettings FSettings;
    QLineEdit* edBulkPorts = nullptr;
    QLineEdit* edBulkName = nullptr;
    QComboBox* cbBulkUntagged = nullptr;
    QComboBox* cbBulkMode = nullptr;
    QPushButton* btnBulkTagged = nullptr;
    std::vector<int32_t> FBulkIds; // VLAN id of item i + 1 of cbBulkUntagged at index i
    TVlanIds FBulkTagged;          // the tagged VLANs chosen for the bulk edit, ascending
    QCheckBox* cbWriteMem = nullptr;
    QLabel* lblSource = nullptr;
    QLabel* lblVlanInfo = nullptr;
    QTabWidget* Tabs = nullptr;
    QWidget* TabPorts = nullptr;
    QWidget* TabVlans = nullptr;
    QTableView* Grid = nullptr;
    TGridModel* FPortModel = nullptr; // Grid's model
    QTableView* VlanGrid = nullptr;
    QPlainTextEdit* Memo = nullptr;
    std::vector<QPushButton*> FButtons; // every button of the layout, in creation order
    std::unique_ptr<TSwitchState> FState;
    std::vector<TPortRow> FRows;           // in creation order; only appended to
    std::map<TPortKey, int32_t> FRowIndex; // port -> index in FRows
    std::map<int32_t, TVlanPlan> FVlans;   // VLAN id -> plan
    std::vector<int32_t> FPortOrder;       // grid row -> index in FRows
    std::vector<int32_t> FVlanRowIds;      // VLAN grid row -> VLAN id
    std::vector<std::string> FPending;     // command list of the last preview
    std::array<QAction*, AppSkinCount> FMiSkin{};
    QLabel* FLogo = nullptr;
    std::array<int, 2> FSortCol{-1, -1};
    std::array<bool, 2> FSortDesc{false, false};
    std::vector<QAction*> FColMenuItems;
    QListWidget* lbUnits = nullptr;
    std::vector<int32_t> FUnitIds; // unit list entry -> -1 all units, 0 LAGs, n stack unit n
    int FUnitFilter = -1;
    bool FUpdatingUnits = false;
    std::string FSource;
    TDateTime FStatusTime = 0;
    TSwitchFace* FFace = nullptr; // the front view
    std::unique_ptr<TSite> FSite;
    TSiteStack* FStack = nullptr; // owned by FSite
    std::vector<TSiteEntry> FSiteEntries;
    QComboBox* cbSite = nullptr;
    QComboBox* cbStack = nullptr;
    bool FUpdatingSites = false;
    bool FLoadingStack = false;
    bool FBusy = false;
    std::map<std::string, std::string> FPasswords;  // stack id -> login password
    std::map<std::string, std::string> FEnablePws;  // stack id -> enable password
    mutable TKeychainStore FKeychain;               // reading a password records what the keychain holds
    std::map<std::string, std::string> FStackNames; // stack id -> display name, of every stack seen
    TKeptDeletions FKept;                           // what settings.ini lists for deletion
    std::set<std::string> FHeld;                    // accounts held back by FKept (HoldForSettingsFile)
    // The stack that takes over the old single-switch passwords, while the
    // keychain has not answered for them; tried once a run.
    std::string FTakeoverStackId;
    bool FTakeoverTried = false;
    // Accounts of that stack this settings folder has stored or deleted (the
    // keychain took it, or refused and it was kept) since the takeover waits:
    // what the user did there is newer than the old passwords, which then
    // only go. settings.ini records them (FKept.TakeoverWritten) before the
    // keychain sees the write.
    std::set<std::string> FTakeoverWritten;
    QTimer* FSaveTimer = nullptr;
    std::unique_ptr<TSiteWriter> FSiteWriter; // saves the open site in the background
    TDeviceMap FDevices;
    QLineEdit* edDevSearch = nullptr;
    int FSearchFrom = 0;
    QWidget* TabGroups = nullptr;
    QTableView* GroupGrid = nullptr;
    QLabel* lblGroupInfo = nullptr;
    std::vector<std::string> FGroupRowIds;
    std::vector<int> FGroupRowDiff;
    std::map<std::string, std::unique_ptr<TSwitchState>> FStackStates;
    std::map<std::string, TDateTime> FStackStateTimes;
    std::map<std::string, std::string> FMultiPending;
    // The stacks the last "Vorschau – alle Stacks" left out, each as
    // "Stack "name": reason"; emptied with FMultiPending's admissions.
    std::vector<std::string> FMultiSkipped;

    // ---- the frame's own state
    TServices FServices;
    std::vector<std::string> FArgs;
    TSettingsDialogProc FSettingsDialog;
    QWidget* FRoot = nullptr;      // the central widget; the logo is placed in it
    QWidget* FSidePanel = nullptr; // PlaceInPanel fills it from the top
    QMenu* FColMenus[2] = {nullptr, nullptr};
    // Shared with the job closures: the window's life and how they reach it.
    std::shared_ptr<TJobShared> FQueue;
    std::shared_ptr<TSessionSlot> FJobSlot; // the running (or last) job's session
    TSessionTimings FSessionTimings;        // the waits of the jobs' sessions; tests shorten them
    TCommandTimeouts FCommandTimeouts;      // the jobs' command time-outs; tests shorten them
    bool FDestroyed = false;
    bool FLogHasLines = false; // the log's first line fills its first (empty) paragraph
};

// The folder of settings.ini: "SylvenetConfig" in the home folder. It holds
// the sites and backups too, and one running program at a time
// (app/SingleInstance.h).
std::string SettingsFolder();

// The key of settings.ini's section "ssh" that names the stack taking over the
// passwords of older versions, while the keychain has not given them.
inline constexpr const char* TakeoverKey = "takeover";
// The prefixes of that stack's accounts, login and enable password, and the
// old accounts whose passwords move into them.
inline constexpr const char* TakeoverPrefixes[2] = {"pw_", "en_"};
inline constexpr const char* TakeoverOldAccounts[2] = {"password", "enablepassword"};
// The key of the section "ssh" that records that this program has written the
// account of that prefix since the takeover waits; gone with TakeoverKey.
inline std::string TakeoverWrittenKey(const std::string& prefix) {
    return "takeover_" + prefix + "written";
}

// The window's texts that more than one place uses.
inline constexpr const char* BusyMessage = "Bitte warten, bis die laufende Switch-Aktion beendet ist.";
inline constexpr const char* DialogOpenMessage =
    "Bitte zuerst das offene Dialogfenster schließen und die Datei dann erneut öffnen.";
inline constexpr const char* FormCaption =
    "TALVIRE - VLAN-Verwaltung und Port-Konfiguration für Ruckus ICX Stacks";
inline constexpr const char* WorkflowHint =
    "Ablauf: 1) \"Vom Switch lesen\" (oder Config-Datei laden)  2) VLANs verwalten / Ports per Doppelklick "
    "oder Massenbearbeitung ändern  3) \"Vorschau\"  4) \"Anwenden\".";

// The window's size where the screen has room for it; a smaller screen gets a
// smaller window. The log keeps at least LogMinHeight.
inline constexpr int PlannedWidth = 1300;
inline constexpr int PlannedHeight = 860;
inline constexpr int LogMinHeight = 64;

} // namespace sylvenet
