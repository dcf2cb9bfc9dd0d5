// The program's modal dialogs and the controls they share: the dialog frame
// with its rows and its OK/"Abbrechen" bar, the filterable check lists, and
// the port, VLAN-choice and new-VLAN dialogs, the name, stack and
// group-assignment dialogs and the text view.
//
// Every entry point builds its dialog on the stack with the given parent (the
// main window), runs it modally, copies the values out only when it was
// closed with OK, and returns true exactly then. Refusals and confirmations go
// through DialogMessages() (ui/DialogServices.h). Every control carries an
// object name, so that callers and tests can find it.
// User-interface thread only.
#pragma once

#include "engine/Core.h"

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace sylvenet {

// One VLAN a dialog offers. Callers pass them in ascending id order; the
// dialogs keep the order they are given.
struct TVlanItem {
    int32_t Id = 0;
    std::string Name;
};
using TVlanItems = std::vector<TVlanItem>;

// "10 - Server", or "10" when the VLAN has no name.
std::string VlanCaption(int32_t id, const std::string& name);
bool ContainsId(const TVlanIds& ids, int32_t value);

// ------------------------------------------------------------- check lists

// A list of check boxes with a filter field, "Alle"/"Keine" and a count line.
// Children: "FFilter" (edit), "btnAlle", "btnKeine", "FList" (list widget;
// line i carries i as Qt::UserRole), "FCount" (label).
class TCheckList : public QWidget {
    Q_OBJECT
  public:
    explicit TCheckList(QWidget* owner = nullptr);

    // Replaces all lines; line i is ticked when checked has a true value at i.
    // The filter text is not applied to the new lines until it next changes.
    void SetCaptions(const std::vector<std::string>& captions, const std::vector<bool>& checked);
    int Count() const;
    // Whether line i is ticked, hidden or disabled or not.
    bool Checked(int i) const;
    void SetChecked(int i, bool value);
    // A disabled line keeps its tick and cannot be changed by the user.
    void SetItemEnabled(int i, bool value);
    // Ticked lines, hidden and disabled ones included.
    int CheckedCount() const;
    void SetFilterPlaceholder(const std::string& text);

    // Called with a line's index after its tick really changed (by the user,
    // "Alle"/"Keine", SetChecked or a disabling), once the count shows it.
    std::function<void(int)> OnToggle;

  protected:
    QLineEdit* FFilter = nullptr;
    QListWidget* FList = nullptr;
    QLabel* FCount = nullptr;

    void RefreshCount();

  private:
    void FilterChanged(const QString& text);
    void TickVisible(bool value);
    void ItemChanged(QListWidgetItem* item);

    // The tick of each line as last seen, so that a change of a line's text or
    // flags is not taken for a tick change.
    std::vector<bool> FTicks;
    bool FBuilding = false;
};

// A check list of VLANs that knows the id of each line.
class TVlanCheckList : public TCheckList {
    Q_OBJECT
  public:
    explicit TVlanCheckList(QWidget* owner = nullptr);

    // One line per item, ticked when its id is in selected.
    void SetItems(const TVlanItems& items, const TVlanIds& selected);
    // Ids of the lines that are ticked and enabled, ascending.
    TVlanIds Selected() const;
    // The line of vid becomes disabled and unticked, every other line enabled
    // with its tick kept; 0 enables every line.
    void SetDisabled(int32_t vid);

  private:
    TVlanIds FIds;
};

// ------------------------------------------------------------- dialog frame

// Fits a window, frame included, into the available area of its screen (the
// screen of its parent's window, else the primary one): a size the area
// cannot hold shrinks to it, never below the window's minimum size. A window
// that shrank, and any with Centre, is placed in the middle of the area; else
// its place is left to the toolkit (a dialog centres itself over its parent
// on showing). Before the window was ever shown its frame is taken from a
// shown window of the program, else guessed as the toolkit does.
void FitToScreen(QWidget* window, bool centre);

// The frame of every dialog: title, size, skin background, the body in which
// rows stack from the top, and the button bar with "OK" ("btnOk", default
// button, runs Validate) and "Abbrechen" ("btnCancel", also Escape and the
// close box, never validates). The body is "Body"; field labels and edits are
// "lblField1", "edField1", ... in the order added, the memo "FMemo".
class TBaseDialog : public QDialog {
    Q_OBJECT
  public:
    // w and h are the outer size, title bar included.
    TBaseDialog(QWidget* parent, const std::string& title, int w, int h);

    // Asked by OK; true lets the dialog close with OK. An override shows its
    // own refusal before it returns false.
    virtual bool Validate();

    QWidget* Body() const { return FBody; }

    // Places the control as the next row of Body: h high, gap above it.
    template <class T> T* AddRow(T* control, int h, int gap) {
        PlaceRow(control, h, gap);
        return control;
    }
    // Lets the control take all of Body below the rows; added last.
    template <class T> T* AddFill(T* control, int topMargin, int bottomMargin) {
        PlaceFill(control, topMargin, bottomMargin);
        return control;
    }
    // The dialog's title line above its fields, named "lblHeading".
    QLabel* AddHeading(const std::string& text);
    QLabel* AddFieldLabel(const std::string& text);
    // maxLength in characters (code points) limits typing; 0: no limit.
    QLineEdit* AddFieldEdit(const std::string& text, int maxLength);
    // A memo with word wrap that fills the rest of Body.
    QPlainTextEdit* AddFieldMemo(const std::string& text);

    void OkClick();

  private:
    void PlaceRow(QWidget* control, int h, int gap);
    void PlaceFill(QWidget* control, int topMargin, int bottomMargin);

    QWidget* FBody = nullptr;
    QVBoxLayout* FBodyLayout = nullptr;
    bool FFilled = false;
    int FFieldLabels = 0;
    int FFieldEdits = 0;
};

// ------------------------------------------------------- port and VLAN dialogs

// Name, untagged VLAN and tagged VLANs of one port. A non-empty vlanLock says
// why the VLANs may not be changed here: they are shown but locked, and OK
// returns only the name. On OK: untagged becomes the chosen VLAN when one is
// chosen, tagged the ticked enabled VLANs ascending, portName the trimmed name.
bool ExecutePortDialog(QWidget* parent, const std::string& portCaption, const TVlanItems& items,
                       int32_t& untagged, TVlanIds& tagged, std::string& portName,
                       const std::string& vlanLock);

// One VLAN check list; on OK selected becomes the ticked VLANs ascending.
// Object names: the dialog "VlanChoice", its list "FChoice".
bool ExecuteVlanChoice(QWidget* parent, const std::string& title, const TVlanItems& items,
                       TVlanIds& selected);

// Id and name of a VLAN; an id of usedIds is refused when isNew. On OK vid is
// the entered id and name the trimmed name.
bool ExecuteVlanDialog(QWidget* parent, const std::string& title, bool isNew, const TVlanIds& usedIds,
                       int32_t& vid, std::string& name);

// Whether a VLAN name may be used: a double quote is refused, a character from
// code 127 up needs the user's consent. Boxes are parented to parent.
bool CheckVlanName(QWidget* parent, const std::string& name);

// The switch cannot store a double quote in a port name: it would silently
// drop it. Where a port name is typed, such a name is refused with this text.
inline constexpr const char* PortNameQuoteRefusal = "Der Portname darf keine Anführungszeichen (\") enthalten.";
bool PortNameHasQuote(const std::string& name);

// A read-only text in a fixed-width font without line wrapping, shown
// modally; "OK", "Abbrechen" and the close box all just close it. Object
// names: the dialog "TextView", its memo "FMemo".
void ShowTextView(QWidget* parent, const std::string& ATitle, const std::string& Caption,
                  const std::string& Text);

// Object names: the dialog "TPortDialog"; "lblHeading", "FName", "lblLock"
// (only with a lock text), "FUntagged" (combo), "FTagged" (TVlanCheckList).
class TPortDialog : public TBaseDialog {
    Q_OBJECT
  public:
    TPortDialog(QWidget* parent, const std::string& portCaption, const TVlanItems& items, int32_t untagged,
                const TVlanIds& tagged, const std::string& portName, const std::string& vlanLock);

    // The id of the chosen combo entry; 0 when none is chosen.
    int32_t UntaggedVid() const;

    // A double quote in the name is refused.
    bool Validate() override;

  private:
    void UntaggedChange();

    QLineEdit* FName = nullptr;
    QComboBox* FUntagged = nullptr;
    TVlanCheckList* FTagged = nullptr;
    TVlanIds FIds;

    friend bool ExecutePortDialog(QWidget*, const std::string&, const TVlanItems&, int32_t&, TVlanIds&,
                                  std::string&, const std::string&);
};

// Object names: the dialog "TVlanDialog"; "FId", "FName", "lblHint".
class TVlanDialog : public TBaseDialog {
    Q_OBJECT
  public:
    TVlanDialog(QWidget* parent, const std::string& title, bool isNew, const TVlanIds& usedIds, int32_t vid,
                const std::string& name);

    bool Validate() override;

  private:
    int32_t EnteredId() const;

    QLineEdit* FId = nullptr;
    QLineEdit* FName = nullptr;
    TVlanIds FUsed;
    bool FIsNew = false;

    friend bool ExecuteVlanDialog(QWidget*, const std::string&, bool, const TVlanIds&, int32_t&,
                                  std::string&);
};

// ------------------------------------- name, stack and group-assignment dialogs

// The editable data of one stack; the login password is not part of it.
struct TStackEdit {
    std::string Name;
    std::string Host;
    std::string User;
    std::string HostKey;        // empty: confirmed again at the next connection
    std::string Notes;
    std::string EnablePassword; // empty: the login password serves for "enable"
    int32_t SshPort = 22;
};

// Limits typing into an edit to maxLength characters (code points), as
// AddFieldEdit does; a longer text already in the edit is kept whole.
void SetCharLimit(QLineEdit* edit, int maxLength);
// What an OK hands back for an edit that was filled with given: given itself,
// byte for byte, when the edit still shows it; else the edit's text trimmed.
std::string EditedText(const QLineEdit* edit, const std::string& given);

// Name and notes of a site. On OK: name becomes the trimmed name, notes the
// memo's text as it stands. Object names: the dialog "TNameDialog", its edit
// "FNameEdit", the memo "FMemo".
bool ExecuteNameDialog(QWidget* parent, const std::string& ATitle, std::string& Name, std::string& Notes);

// Connection data and notes of one stack. On OK: name, host, user and host
// key trimmed, the port read from its text, the enable password exactly as
// typed, the notes as they stand. Object names: the dialog "TStackDialog";
// "FNameEdit", "FHost", "FPort", "FUser", "FHostKey", "FEnablePassword",
// "lblPasswordHint", "FMemo".
bool ExecuteStackDialog(QWidget* parent, const std::string& ATitle, TStackEdit& S);

// Ports of the open stack into an existing group (GroupNames, by index), a
// new group (NewName) or no group. GroupIndex and NewName are -1 and empty
// whenever the result is false. On OK: Spec is the trimmed port list text,
// NewName the trimmed new-group name; with an empty NewName GroupIndex is the
// chosen group, -1 for the first line (no group); with a NewName it stays -1.
// Object names: the dialog "TAssignDialog"; "FSpec", "FList" (line 0: no
// group), "FNew", "lblNew", "lblHint".
bool ExecuteAssignDialog(QWidget* parent, const std::vector<std::string>& GroupNames, int CurrentIndex,
                         std::string& Spec, int& GroupIndex, std::string& NewName);

class TNameDialog : public TBaseDialog {
    Q_OBJECT
  public:
    TNameDialog(QWidget* parent, const std::string& title, const std::string& name, const std::string& notes);

    bool Validate() override;

  protected:
    // The frame only; the stack dialog adds rows of its own.
    TNameDialog(QWidget* parent, const std::string& title, int w, int h);

    QLineEdit* FNameEdit = nullptr;
    QPlainTextEdit* FNotes = nullptr;

    friend bool ExecuteNameDialog(QWidget*, const std::string&, std::string&, std::string&);
};

class TStackDialog : public TNameDialog {
    Q_OBJECT
  public:
    TStackDialog(QWidget* parent, const std::string& title, const TStackEdit& S);

    bool Validate() override;

  private:
    // The trimmed port text as a decimal number; 0 when it is none.
    int32_t EnteredPort() const;

    QLineEdit* FPort = nullptr;
    QLineEdit* FHost = nullptr;
    QLineEdit* FUser = nullptr;
    QLineEdit* FHostKey = nullptr;
    QLineEdit* FEnablePassword = nullptr;

    friend bool ExecuteStackDialog(QWidget*, const std::string&, TStackEdit&);
};

class TAssignDialog : public TBaseDialog {
    Q_OBJECT
  public:
    TAssignDialog(QWidget* parent, const std::vector<std::string>& GroupNames, int CurrentIndex,
                  const std::string& Spec);

    bool Validate() override;

  private:
    QLineEdit* FSpec = nullptr;
    QLineEdit* FNew = nullptr;
    QListWidget* FList = nullptr;

    friend bool ExecuteAssignDialog(QWidget*, const std::vector<std::string>&, int, std::string&, int&,
                                    std::string&);
};

// -------------------------------------------------------------- group dialog

// One member port of a group: the index of its stack in the stack names the
// dialog was given, and the port.
struct TGroupMemberItem {
    int32_t Stack = 0;
    TPortKey Port = 0;
    bool operator==(const TGroupMemberItem&) const = default;
};

// The editable data of one port group. Untagged 0: the group leaves its
// ports' VLANs alone (Tagged is then empty on the way out).
struct TGroupEdit {
    std::string Name;
    std::string Notes;
    int32_t Untagged = 0;
    TVlanIds Tagged;
    std::vector<TGroupMemberItem> Members;
};

// An extra text for a member's line (stack index, port), or empty.
using TDescribePort = std::function<std::string(int32_t stack, TPortKey port)>;

// Name, note, VLANs and members of a group. On OK g gets the trimmed name and
// note, the chosen VLANs and the ticked members sorted by stack, then port.
bool ExecuteGroupDialog(QWidget* parent, const std::string& ATitle, const TVlanItems& items,
                        const std::vector<std::string>& stackNames, int currentStack,
                        const std::vector<std::string>& usedNames, TDescribePort describe, TGroupEdit& g);

// Object names: the dialog "TGroupDialog"; "FNameEdit", "FUntagged", "FTagged"
// (TVlanCheckList), "FNotes", "lblHint", "FStackCombo", "FSpec", "btnAdd",
// "FMembers" (TCheckList).
class TGroupDialog : public TBaseDialog {
    Q_OBJECT
  public:
    TGroupDialog(QWidget* parent, const std::string& title, const TVlanItems& items,
                 const std::vector<std::string>& stackNames, int currentStack,
                 const std::vector<std::string>& usedNames, TDescribePort describe, const TGroupEdit& g);

    bool Validate() override;
    // 0 when the first entry (not fixed) or none is chosen.
    int32_t SelectedUntagged() const;

  private:
    void UntaggedChange();
    std::vector<bool> MemberChecks() const;
    void FillMembers(const std::vector<bool>& checks);
    bool AddSpecPorts();
    void AddClick();

    QLineEdit* FNameEdit = nullptr;
    QLineEdit* FNotes = nullptr;
    QLineEdit* FSpec = nullptr;
    QComboBox* FUntagged = nullptr;
    QComboBox* FStackCombo = nullptr;
    TVlanCheckList* FTagged = nullptr;
    TVlanIds FIds;
    TCheckList* FMembers = nullptr;
    std::vector<TGroupMemberItem> FItems;
    std::vector<std::string> FStackNames;
    std::vector<std::string> FUsed;
    TDescribePort FDescribe;

    friend bool ExecuteGroupDialog(QWidget*, const std::string&, const TVlanItems&,
                                   const std::vector<std::string>&, int, const std::vector<std::string>&,
                                   TDescribePort, TGroupEdit&);
};

} // namespace sylvenet

// ------------------------------------------------------------- settings dialog

#include "ui/AppSettings.h"

#include <optional>

class QCheckBox;
class QTabWidget;

namespace sylvenet {

// What the settings dialog gets from the main window: the dialogs do not ask
// the session library themselves, and file and folder choosers are the
// window's, so that tests can answer them.
struct TSettingsEnv {
    std::string DefaultSshPath;
    // Where saved passwords are kept, as it reads after "Gespeichert ".
    std::string KeychainDescription;
    // An open-file dialog starting in initialDir; nothing when cancelled.
    std::function<std::optional<std::string>(QWidget* parent, const std::string& initialDir)> ChooseFile;
    // A folder choice; nothing when cancelled.
    std::function<std::optional<std::string>(QWidget* parent, const std::string& caption,
                                              const std::string& startDir)>
        ChooseFolder;
};

// The settings: SSH client, sites folder, saving passwords, skin. On OK S gets
// the values; IniFileName is only shown. Object names: the dialog
// "TSettingsForm"; "Tabs", "FEdClient", "btnBrowseSsh", "btnDefaultSsh",
// "FEdSites", "btnBrowseSites", "FCbSave", "lblKeychain", "FCbSkin",
// "lblIniFile", "btnOk", "btnCancel".
bool ExecuteSettingsForm(QWidget* parent, TAppSettings& S, const std::string& IniFileName, TSettingsPage Page,
                         const TSettingsEnv& Env);

// Why the dialog would refuse OK with these paths (as it collects them, before
// an empty SSH client becomes the default); empty when it takes them. settings.ini
// keeps one value per line, and a sites folder given relative to the working
// folder would write the sites wherever the program happens to start.
std::string SettingsRefusal(const TAppSettings& S);

class TSettingsForm : public QDialog {
    Q_OBJECT
  public:
    TSettingsForm(QWidget* parent, TSettingsEnv env);

    void Build(const TAppSettings& S, const std::string& IniFileName, TSettingsPage Page);
    void Collect(TAppSettings& S) const;

    void OkClick();
    void BrowseSshClick();
    void DefaultSshClick();
    void BrowseSitesClick();

  private:
    using TClick = void (TSettingsForm::*)();

    QLabel* AddLabel(QWidget* parent, const std::string& text, int x, int y, int w);
    QLabel* AddHint(QWidget* parent, const std::string& text, int x, int y, int w, int h);
    QLineEdit* AddEdit(QWidget* parent, int x, int y, int w);
    QPushButton* AddButton(QWidget* parent, const std::string& caption, TClick click, int x, int y, int w);
    void BuildConnectionPage(QTabWidget* tabs);
    void BuildDisplayPage(QTabWidget* tabs);

    TSettingsEnv FEnv;
    QLineEdit* FEdClient = nullptr;
    QLineEdit* FEdSites = nullptr;
    QCheckBox* FCbSave = nullptr;
    QComboBox* FCbSkin = nullptr;
};

} // namespace sylvenet

// ------------------------------------------------------- VLAN members dialog

namespace sylvenet {

// One port line of the VLAN members dialog, built by the caller in the order
// to show. Untagged and Tagged are the port's memberships of the edited VLAN
// on the way in and the ticks on the way out.
struct TVlanPortItem {
    std::string Port;          // display form, e.g. 1/1/5 or lag2
    std::string PortName;      // the wanted name; may be empty
    std::string OtherUntagged; // the VLAN the port is untagged in now, when another one
    bool Untagged = false;
    bool Tagged = false;
    std::string Group; // the group that fixes the port's VLANs, else empty
    // The port itself, and whether the stack has it (as its interfaces table
    // says): a port it lacks cannot become a member, and OK is refused while
    // such a port is newly ticked.
    TPortKey Key = 0;
    bool OnStack = true;
};

// The refusal of ports that the stack does not have, naming them: the same
// text wherever a port list from the user or a file meets the stack.
std::string PortsNotOnStackText(const TPortKeys& Ports);

// The text of a port line: port, name, the VLAN it would leave (untagged list
// only) and its group, so that the filter finds any of them.
std::string MemberCaption(const TVlanPortItem& Item, bool ForUntagged);

// Refuses a name with a control character (codes below the blank and DEL)
// inside it: the switch would take it for the end of the command line.
// Leading and trailing ones go with the trimming. True when the name passes.
bool CheckNameControlChars(QWidget* parent, const std::string& name);

// The name and the members of one VLAN. NameRequired: the VLAN has a name on
// the switch that may be changed but not emptied. On OK Name becomes the
// trimmed name and each item the ticks of its line (never tagged where it is
// untagged); otherwise nothing changes. A newly ticked port that is not on
// the stack is refused inside, with every tick and the name kept.
bool ExecuteVlanMembersDialog(QWidget* parent, int32_t Vid, int32_t DefaultVlan, bool NameRequired,
                              std::string& Name, std::vector<TVlanPortItem>& Items);

// Object names: the dialog "TVlanMembersDialog"; "lblHeading", "FName",
// "lblHint", the two columns "colUntagged" and "colTagged" with their headings
// "lblUntagged" and "lblTagged", and the check lists "FUntagged" and "FTagged".
class TVlanMembersDialog : public TBaseDialog {
    Q_OBJECT
  public:
    TVlanMembersDialog(QWidget* parent, int32_t Vid, int32_t DefaultVlan, bool NameRequired,
                       const std::string& Name, const std::vector<TVlanPortItem>& Items);

    bool Validate() override;
    // Which of the two boxes of line I the user may change now.
    void UpdateMemberLocks(int I);

  private:
    void UntaggedToggled(int I);
    // Refuses, naming them, the newly ticked ports that the stack lacks.
    bool CheckJoiningPorts();
    QWidget* AddListColumn(QWidget* Columns, const std::string& Caption, bool Left);

    int32_t FVid = 0;
    int32_t FDefault = 0;
    bool FNameRequired = false;
    QLineEdit* FName = nullptr;
    TCheckList* FUntagged = nullptr;
    TCheckList* FTagged = nullptr;
    std::vector<bool> FLocked;      // untagged in the default VLAN while that is edited
    std::vector<bool> FGroupLocked; // the port's group fixes both memberships
    std::vector<TVlanPortItem> FItems; // the lines as they came in

    friend bool ExecuteVlanMembersDialog(QWidget*, int32_t, int32_t, bool, std::string&,
                                         std::vector<TVlanPortItem>&);
};

} // namespace sylvenet
