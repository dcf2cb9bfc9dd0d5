// The main menu, every control of the window, the three grids with their
// columns, the logo and the skin menu; all built in code at window creation.
#include "app/FormMain.h"

#include "app/FlowLayout.h"
#include "app/GridView.h"
#include "app/Platform.h"
#include "ui/SwitchFace.h"

#include <QAction>
#include <QApplication>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sylvenet {

namespace {

// Every caption in this file is a narrow literal with umlauts or dashes, so it is read as UTF-8
// and keeps those characters intact.
QString Q(const char* s) {
    return QString::fromUtf8(s);
}

// The logo: an image that answers a click.
class TLogoLabel : public QLabel {
  public:
    using QLabel::QLabel;
    // Left empty, a click does nothing: the release handler calls it only when it is set.
    std::function<void()> OnClick;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A press that is dragged off the logo and released outside its rectangle does not count
        // as a click; the base handler runs either way.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
            OnClick();
        QLabel::mouseReleaseEvent(event);
    }
};

// Precondition: the row was made by AddToolbarRow, whose layout is a TFlowLayout; any other layout
// would be reinterpreted wrongly.
TFlowLayout* RowLayout(QWidget* row) { return static_cast<TFlowLayout*>(row->layout()); }

void AddToRow(QWidget* row, QWidget* w) { RowLayout(row)->addWidget(w); }

QLabel* MakeLabel(QWidget* parent, const char* text, bool wide) {
    // Plain text keeps a caption from being read as rich text; the height of 24 matches the edits,
    // combos and spacers, so items on one line align.
    QLabel* label = wide ? new TElidedLabel(parent) : new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setText(QString::fromUtf8(text));
    label->setFixedHeight(24);
    return label;
}

// A caption and its control move to a next line together, never apart.
void AddCaptioned(QWidget* row, const char* caption, QWidget* control) {
    // With a null or empty caption the control goes into the row on its own, as for the bulk port
    // edit, which takes its caption from the label before it.
    if (caption == nullptr || *caption == '\0') {
        AddToRow(row, control);
        return;
    }
    // The flow layout sees the caption and its control as a single item, which is what keeps them
    // on one line; the control is reparented from the row to this pair.
    auto* pair = new QWidget(row);
    auto* layout = new QHBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(MakeLabel(pair, caption, false), 0, Qt::AlignVCenter);
    control->setParent(pair);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    AddToRow(row, pair);
}

// Captions and widths are parallel lists of equal length: 14 entries for ports, 8 for VLANs and 7
// for groups. AddGrid sets widths by index, so a column added to one list needs its entry in the
// other.
const std::vector<const char*> PortCaptions = {
    "Port",        "Link",      "Speed", "Ist untagged", "Ist tagged", "Ist Name", "Soll untagged",
    "Soll tagged", "Soll Name", "Änd.",  "Gerät",        "IP",         "MAC",      "Gruppe"};
const std::vector<int> PortWidths = {75, 70, 60, 150, 170, 140, 150, 190, 150, 45, 160, 120, 160, 140};

const std::vector<const char*> VlanCaptions = {"VLAN",           "Name (Ist)", "Name (Soll)",  "Status",
                                               "Untagged Ports", "Anz.",       "Tagged Ports", "Anz."};
const std::vector<int> VlanWidths = {60, 170, 170, 100, 330, 45, 330, 45};

// Index 5, "Abweichend", is the column DrawGroupCell paints more strongly. The order here must
// match the seven cells RefreshGroupGrid writes per row.
const std::vector<const char*> GroupCaptions = {"Gruppe",         "Untagged",   "Tagged", "Ports",
                                                "Stacks (Ports)", "Abweichend", "Notiz"};
const std::vector<int> GroupWidths = {180, 170, 220, 55, 260, 90, 220};

// Logical pixel height of the logo; its width follows from the image's aspect ratio in CreateLogo.
constexpr int LogoHeight = 84;

} // namespace

// ------------------------------------------------------------------ menu

QAction* TFormMain::AddMenuItem(QMenu* parent, const char* text, void (TFormMain::*onClick)()) {
    // A "-" text yields a separator and ignores the handler.
    if (std::string_view(text) == "-") return parent->addSeparator();
    QAction* item = parent->addAction(Q(text));
    // Without a handler the item is added but triggers nothing.
    if (onClick != nullptr) Bind(item, onClick);
    return item;
}

QMenu* TFormMain::AddSubMenu(QMenu* parent, const char* text) {
    return parent->addMenu(Q(text));
}

// Menu actions are not added to FButtons, so SetBusy leaves them enabled while a job runs; the
// commands are reached through the same handlers as the toolbar buttons.
void TFormMain::BuildMainMenu() {
    QMenuBar* bar = menuBar();

    QMenu* m = bar->addMenu(Q("Einstellungen"));
    AddMenuItem(m, "Einstellungen ...", &TFormMain::ShowSettings);

    m = bar->addMenu(Q("S&tandort"));
    AddMenuItem(m, "&Neuer Standort ...", &TFormMain::NewSite);
    AddMenuItem(m, "Standort &bearbeiten ...", &TFormMain::EditSite);
    AddMenuItem(m, "Standort &löschen ...", &TFormMain::DeleteSite);
    AddMenuItem(m, "-", nullptr);
    AddMenuItem(m, "Neuer &Stack ...", &TFormMain::NewStack);
    AddMenuItem(m, "Stack b&earbeiten ...", &TFormMain::EditStack);
    AddMenuItem(m, "Stack &entfernen ...", &TFormMain::RemoveStack);
    AddMenuItem(m, "Backups des Stacks speichern ...", &TFormMain::SaveStackBackups);
    AddMenuItem(m, "-", nullptr);
    AddMenuItem(m, "Standort &weitergeben (exportieren) ...", &TFormMain::ExportSite);
    AddMenuItem(m, "Standort &importieren ...", &TFormMain::ImportSite);
    AddMenuItem(m, "-", nullptr);
    AddMenuItem(m, "Standort-&Ordner öffnen", &TFormMain::OpenSiteFolder);
    AddMenuItem(m, "Standortliste neu &laden", &TFormMain::ReloadSites);

    m = bar->addMenu(Q("G&ruppen"));
    AddMenuItem(m, "&Neue Gruppe ...", &TFormMain::NewGroup);
    AddMenuItem(m, "Gruppe &bearbeiten ...", &TFormMain::EditSelectedGroup);
    AddMenuItem(m, "Gruppe &löschen ...", &TFormMain::DeleteGroup);
    AddMenuItem(m, "Ports einer Gruppe &zuordnen ...", &TFormMain::DoAssignGroup);
    AddMenuItem(m, "-", nullptr);
    AddMenuItem(m, "&Vorschau – alle Stacks", &TFormMain::PreviewAllStacks);
    AddMenuItem(m, "&Anwenden – alle Stacks ...", &TFormMain::DoApplyAll);

    m = bar->addMenu(Q("&Geräte"));
    AddMenuItem(m, "Port-Status und Geräte &abfragen", &TFormMain::DoRefreshStatus);
    AddMenuItem(m, "Geräte am gewählten &Port ...", &TFormMain::ShowPortDevices);
    AddMenuItem(m, "Gerät &suchen (MAC, IP, Name)", &TFormMain::FocusDeviceSearch);
    AddMenuItem(m, "-", nullptr);
    AddMenuItem(m, "Geräteliste &exportieren (CSV) ...", &TFormMain::ExportDeviceCsv);

    m = bar->addMenu(Q("&Ansicht"));
    QMenu* skins = AddSubMenu(m, "&Darstellung");
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    // Each action stores its skin as an int in its data, which SkinMenuClick reads back; the
    // exclusive group keeps exactly one item checked.
    const std::pair<TAppSkin, const char*> skinItems[] = {{skDark, "Dunkel – &grüne Akzente"},
                                                          {skDarkBlue, "Dunkel – &blaue Akzente"},
                                                          {skDarkOrange, "Dunkel – &orange Akzente"},
                                                          {skLight, "&Hell"}};
    for (const auto& [skin, caption] : skinItems) {
        QAction* item = skins->addAction(Q(caption));
        item->setCheckable(true);
        item->setActionGroup(group);
        item->setData(static_cast<int>(skin));
        // Guard catches what the handler throws, so no exception reaches the signal dispatch.
        connect(item, &QAction::triggered, this, [this, item] { Guard([&] { SkinMenuClick(item); }); });
        // FMiSkin is indexed by the skin enum, which lets SyncSkinMenuChecks compare indexes with
        // CurrentSkin directly.
        FMiSkin[skin] = item;
    }
    AddMenuItem(m, "-", nullptr);
    // Index 0 stands for the port grid and 1 for the VLAN grid; BuildLayout uses the same indexes
    // for the right-click popups in FColPopups.
    FColMenus[0] = AddSubMenu(m, "&Spalten – Ports");
    FColMenus[1] = AddSubMenu(m, "S&palten – VLAN-Verwaltung");
    BuildColumnMenu(FColMenus[0], 0);
    BuildColumnMenu(FColMenus[1], 1);

    // The check marks start out at the skin already in force.
    SyncSkinMenuChecks();
}

void TFormMain::SkinMenuClick(QAction* sender) {
    // Clamping maps any unexpected value onto a valid skin: with AppSkinCount 4, a stored 7
    // becomes 3 and a -1 becomes 0.
    int tag = std::clamp(sender->data().toInt(), 0, AppSkinCount - 1);
    SetSkin(static_cast<TAppSkin>(tag));
}

void TFormMain::SyncSkinMenuChecks() {
    // Entries never filled stay null and are skipped.
    for (int i = 0; i < AppSkinCount; ++i)
        if (FMiSkin[i] != nullptr) FMiSkin[i]->setChecked(i == CurrentSkin());
}

void TFormMain::SetSkin(TAppSkin Skin) {
    // Only a real change reapplies the skin, but the form fill, grid highlights, check marks and
    // saved settings are renewed every time, even when the current skin is chosen again.
    if (Skin != CurrentSkin()) ApplySkin(Skin);
    ApplyFormFill(this);
    // The grids hold the highlight of the skin they were made with.
    for (QTableView* grid : {Grid, VlanGrid, GroupGrid})
        if (grid != nullptr) KeepSelectionVisible(grid);
    SyncSkinMenuChecks();
    SaveSettings();
}

// ---------------------------------------------------------------- layout

// The selection stays visible when the grid loses the focus: the inactive
// highlight is the active one of the skin in force.
void TFormMain::KeepSelectionVisible(QTableView* grid) {
    // Only the highlight roles are the grid's own, and they are set anew at
    // each change of skin; a copy of its whole palette would pin every other
    // colour to the skin it was made with.
    const QPalette skin = QApplication::palette(grid);
    QPalette pal;
    // A default-constructed palette has no roles set; setPalette resolves the unset roles from the
    // application, so only these four entries are pinned to the grid.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
            pal.setColor(group, role, skin.color(QPalette::Active, role));
    // Both colour groups receive the active colours: a grid without focus still shows its
    // selection in the full highlight colour, not a dimmed one.
    grid->setPalette(pal);
}

// The object name is what CreateLogo searches for to keep the top rows clear of the logo. The
// parent must already have a layout, since the row is appended to it.
QWidget* TFormMain::AddToolbarRow(QWidget* parent, int height, QMargins margins) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("ToolbarRow"));
    auto* layout = new TFlowLayout(row, height);
    layout->setContentsMargins(margins);
    layout->setSpacing(4);
    // The row never widens the window: what does not fit continues on a next
    // line, and the row grows in height.
    row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    parent->layout()->addWidget(row);
    return row;
}

QLabel* TFormMain::AddLabel(QWidget* row, const char* text, bool wide) {
    // A wide label takes the rest of its line and shows what fits of its text
    // (the status line and the hints); any other label is as wide as its text.
    QLabel* label = MakeLabel(row, text, wide);
    // The wide label goes in as a fill item of the flow layout and takes the rest of its line; a
    // narrow label is an ordinary item sized to its text.
    if (wide)
        RowLayout(row)->AddFill(label);
    else
        AddToRow(row, label);
    return label;
}

void TFormMain::AddSpacer(QWidget* row, int width) {
    // A fixed-size empty widget added as a gap, 24 high like the other items.
    auto* spacer = new QWidget(row);
    spacer->setFixedSize(width, 24);
    RowLayout(row)->AddGap(spacer);
}

QLineEdit* TFormMain::AddLabeledEdit(QWidget* row, const char* caption, const char* text, bool password,
                                     int width) {
    auto* edit = new QLineEdit(row);
    // Every edit is 24 high; the width is fixed, so the flow layout never stretches it.
    edit->setFixedSize(width, 24);
    edit->setText(Q(text));
    if (password) edit->setEchoMode(QLineEdit::Password);
    AddCaptioned(row, caption, edit);
    // Each labelled edit and combo leaves 10 px after itself, so consecutive calls come out evenly
    // spaced without extra spacers.
    AddSpacer(row, 10);
    return edit;
}

QComboBox* TFormMain::AddLabeledCombo(QWidget* row, const char* caption, int width) {
    auto* combo = new QComboBox(row);
    // Fixed size, like the edits; the items are filled in by the callers.
    combo->setFixedSize(width, 24);
    AddCaptioned(row, caption, combo);
    AddSpacer(row, 10);
    return combo;
}

QPushButton* TFormMain::AddButton(QWidget* row, const char* caption, void (TFormMain::*onClick)(),
                                  int width) {
    auto* button = new QPushButton(Q(caption), row);
    button->setFixedSize(width, 26);
    // The button is kept from becoming a default button that Enter in an edit would press.
    button->setAutoDefault(false);
    Bind(button, onClick);
    AddToRow(row, button);
    // FButtons is the list SetBusy disables, so every toolbar button made here is greyed out while
    // a job runs.
    FButtons.push_back(button);
    return button;
}

QTableView* TFormMain::AddGrid(QWidget* parent, const char* name, const std::vector<const char*>& captions,
                               const std::vector<int>& widths, QAbstractItemModel* model) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(Q(name));
    // Without a model of its own the grid gets a standard item model with one column per caption;
    // a given model is reparented to the grid, which then owns it.
    if (model == nullptr) {
        auto* items = new QStandardItemModel(0, static_cast<int>(captions.size()), grid);
        for (size_t i = 0; i < captions.size(); ++i)
            items->setHorizontalHeaderItem(static_cast<int>(i), new QStandardItem(Q(captions[i])));
        model = items;
    } else {
        model->setParent(grid);
    }
    grid->setModel(model);
    // Widths are applied by index; a missing width leaves its column at the default.
    for (size_t i = 0; i < widths.size(); ++i)
        grid->setColumnWidth(static_cast<int>(i), widths[i]);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->horizontalHeader()->setSectionsMovable(false);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The view's own sorting stays off; header clicks still emit sectionClicked, which BuildLayout
    // connects to its own sort handlers.
    grid->horizontalHeader()->setSectionsClickable(true);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->verticalHeader()->setVisible(false);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setSortingEnabled(false);
    // One line per cell: a long text is cut with an ellipsis rather than
    // wrapped into a second line that the row height clips; the cell keeps the
    // whole text.
    grid->setWordWrap(false);
    grid->setTextElideMode(Qt::ElideRight);
    KeepSelectionVisible(grid);
    // Precondition: the parent's layout is a QVBoxLayout, which the tab pages from makeTab have.
    // The stretch of 1 gives the grid all height left under the toolbar rows.
    auto* layout = static_cast<QVBoxLayout*>(parent->layout());
    layout->addSpacing(4);
    layout->addWidget(grid, 1);
    return grid;
}

void TFormMain::PlaceInPanel(QWidget* control, int height, int gap) {
    // Each control takes the gap above it, its fixed height and 1 px below, in that order; a panel
    // label, for example, costs 6 + 22 + 1 = 29 px.
    auto* layout = static_cast<QVBoxLayout*>(FSidePanel->layout());
    layout->addSpacing(gap);
    control->setFixedHeight(height);
    layout->addWidget(control);
    layout->addSpacing(1);
}

void TFormMain::AddPanelLabel(const char* text) {
    auto* label = new QLabel(FSidePanel);
    label->setTextFormat(Qt::PlainText);
    label->setText(Q(text));
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    PlaceInPanel(label, 22, 6);
}

void TFormMain::AddPanelComboRow(void (TFormMain::*newHandler)(), void (TFormMain::*editHandler)()) {
    auto* row = new QWidget(FSidePanel);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The New button has a fixed width; Edit takes what is left. At the panel's minimum width of
    // 128, less the 8 px left margin, that leaves 120 - 100 - 4 = 16 px, which Edit accepts
    // because its Ignored policy lets it shrink.
    auto* btnNew = new QPushButton(Q("Neu ..."), row);
    btnNew->setFixedSize(100, 26);
    btnNew->setAutoDefault(false);
    Bind(btnNew, newHandler);
    auto* btnEdit = new QPushButton(Q("Bearbeiten ..."), row);
    btnEdit->setFixedHeight(26);
    btnEdit->setMinimumWidth(0);
    btnEdit->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    btnEdit->setAutoDefault(false);
    Bind(btnEdit, editHandler);
    layout->addWidget(btnNew);
    layout->addWidget(btnEdit, 1);
    // Both buttons are disabled with the toolbar buttons while a job runs.
    FButtons.push_back(btnNew);
    FButtons.push_back(btnEdit);
    PlaceInPanel(row, 26, 4);
}

void TFormMain::BuildLayout() {
    FRoot = new QWidget(this);
    FRoot->setObjectName(QStringLiteral("Root"));
    auto* rootLayout = new QVBoxLayout(FRoot);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    setCentralWidget(FRoot);
    FRoot->installEventFilter(this);

    // 1. Connection row
    QWidget* row = AddToolbarRow(FRoot, 30);
    // The three connection edits are kept in fields and are disabled by SetBusy during a job.
    edHost = AddLabeledEdit(row, "Stack-IP:", "", false, 130);
    edUser = AddLabeledEdit(row, "Benutzer:", "super", false, 100);
    edPassword = AddLabeledEdit(row, "Passwort:", "", true, 140);
    for (QLineEdit* e : {edHost, edUser, edPassword})
        connect(e, &QLineEdit::textChanged, this, [this, e] { Guard([this, e] { ConnectionEditChange(e); }); });
    AddSpacer(row, 6);
    AddButton(row, "Einstellungen ...", &TFormMain::ShowSettings, 120);

    // 2. Switch actions
    row = AddToolbarRow(FRoot, 34);
    AddButton(row, "Vom Switch lesen", &TFormMain::DoReadSwitch, 130);
    AddButton(row, "Config-Datei laden", &TFormMain::LoadConfigFile, 130);
    AddSpacer(row, 16);
    AddButton(row, "Alles zurücksetzen", &TFormMain::DiscardChanges, 130);
    AddButton(row, "Vorschau", &TFormMain::Preview, 100);
    AddButton(row, "Anwenden", &TFormMain::DoApply, 100);
    // The checkbox is not added to FButtons and stays usable while a job runs; it starts out
    // checked.
    cbWriteMem = new QCheckBox(Q("write memory"), row);
    cbWriteMem->setFixedWidth(110);
    cbWriteMem->setChecked(true);
    AddToRow(row, cbWriteMem);

    // 3. Status line
    row = AddToolbarRow(FRoot, 22);
    // The status line is a wide label and shows what fits of its text.
    lblSource = AddLabel(row, "Keine Konfiguration geladen.", true);

    // 4-5. The log below a splitter; above it the side panel and the right area.
    auto* vsplit = new QSplitter(Qt::Vertical, FRoot);
    // The upper pane holds the panel splitter and the lower one the log; stretch factors of 1 and
    // 0 give any change in height to the upper pane.
    vsplit->setObjectName(QStringLiteral("LogSplitter"));
    vsplit->setHandleWidth(5);
    vsplit->setChildrenCollapsible(false);
    rootLayout->addWidget(vsplit, 1);

    auto* hsplit = new QSplitter(Qt::Horizontal, vsplit);
    hsplit->setObjectName(QStringLiteral("PanelSplitter"));
    hsplit->setHandleWidth(5);
    hsplit->setChildrenCollapsible(false);

    auto* logBox = new QWidget(vsplit);
    auto* logLayout = new QVBoxLayout(logBox);
    logLayout->setContentsMargins(8, 0, 8, 8);
    Memo = new QPlainTextEdit(logBox);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    Memo->setFont(mono);
    logLayout->addWidget(Memo);
    vsplit->addWidget(hsplit);
    vsplit->addWidget(logBox);
    vsplit->setStretchFactor(0, 1);
    vsplit->setStretchFactor(1, 0);
    // A window made lower than planned for a small screen takes the lack from
    // the log first, down to a few lines, so that the grids keep their rows.
    const int lack = std::max(0, PlannedHeight - height());
    // Example: the window comes out 100 px lower than PlannedHeight, so lack is 100 and the log
    // gets 170 + 8 - 100 = 78 px, or LogMinHeight if that is larger; the 8 is the log box's bottom
    // margin.
    vsplit->setSizes({600, std::max(LogMinHeight, 170 + 8 - lack)});

    // 6. Side panel
    FSidePanel = new QWidget(hsplit);
    FSidePanel->setObjectName(QStringLiteral("SidePanel"));
    auto* panelLayout = new QVBoxLayout(FSidePanel);
    panelLayout->setContentsMargins(8, 4, 0, 0);
    panelLayout->setSpacing(0);
    // 120 px of content plus the 8 px left margin, the same figures the panel buttons are sized
    // against.
    FSidePanel->setMinimumWidth(120 + 8);
    AddPanelLabel("Standort");
    cbSite = new QComboBox(FSidePanel);
    cbSite->setObjectName(QStringLiteral("cbSite"));
    PlaceInPanel(cbSite, 26, 2);
    // currentIndexChanged also fires when the list is filled or set from code, so the handler runs
    // for those changes as well.
    connect(cbSite, &QComboBox::currentIndexChanged, this, [this] { Guard([this] { SiteComboChange(); }); });
    AddPanelComboRow(&TFormMain::NewSite, &TFormMain::EditSite);
    AddPanelLabel("Stack");
    cbStack = new QComboBox(FSidePanel);
    cbStack->setObjectName(QStringLiteral("cbStack"));
    PlaceInPanel(cbStack, 26, 2);
    connect(cbStack, &QComboBox::currentIndexChanged, this,
            [this] { Guard([this] { StackComboChange(); }); });
    AddPanelComboRow(&TFormMain::NewStack, &TFormMain::EditStack);
    AddPanelLabel("Switche im Stack");
    lbUnits = new QListWidget(FSidePanel);
    lbUnits->setObjectName(QStringLiteral("lbUnits"));
    lbUnits->setUniformItemSizes(true); // the unit list gives each item 40 of height
    PrepareUnitList();
    // With stretch 1 the unit list takes all the panel height that the fixed rows above leave.
    panelLayout->addWidget(lbUnits, 1);
    connect(lbUnits, &QListWidget::currentRowChanged, this, [this] { Guard([this] { UnitListChange(); }); });

    // 8. Right area: front view and the tabs
    auto* right = new QWidget(hsplit);
    right->setObjectName(QStringLiteral("RightArea"));
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 4, 8, 0);
    rightLayout->setSpacing(0);
    FFace = new TSwitchFace(right);
    FFace->setObjectName(QStringLiteral("FFace"));
    FFace->setFixedHeight(148);
    // The front view's callbacks go through Guard like every other handler.
    FFace->OnPortClick = [this](QObject* sender, TPortKey port) { Guard([&] { FacePortClick(sender, port); }); };
    FFace->OnPortDblClick = [this](QObject* sender, TPortKey port) {
        Guard([&] { FacePortDblClick(sender, port); });
    };
    rightLayout->addWidget(FFace);
    rightLayout->addSpacing(4);
    Tabs = new QTabWidget(right);
    Tabs->setObjectName(QStringLiteral("Tabs"));
    rightLayout->addWidget(Tabs, 1);
    hsplit->addWidget(FSidePanel);
    hsplit->addWidget(right);
    hsplit->setStretchFactor(0, 0);
    hsplit->setStretchFactor(1, 1);
    // 218 px for the panel and 1300 - 218 - 5 = 1077 px for the right area, where 5 is the handle
    // width; the stretch factors give later width changes to the right area only.
    hsplit->setSizes({210 + 8, 1300 - 210 - 8 - 5});

    // Every page gets a margin-free QVBoxLayout, which AddToolbarRow and AddGrid rely on when they
    // add to it.
    auto makeTab = [this](const char* caption, const char* name) {
        auto* page = new QWidget(Tabs);
        page->setObjectName(Q(name));
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        Tabs->addTab(page, Q(caption));
        return page;
    };
    TabPorts = makeTab("Ports", "TabPorts");
    TabVlans = makeTab("VLAN-Verwaltung", "TabVlans");
    // RefreshGroupGrid finds this page through Tabs->indexOf to put the group count into its tab
    // title.
    TabGroups = makeTab("Gruppen", "TabGroups");

    // 9. Tab "Ports"
    row = AddToolbarRow(TabPorts, 32, QMargins(0, 6, 0, 0));
    AddButton(row, "Port bearbeiten ...", &TFormMain::EditSelectedPort, 130);
    AddButton(row, "CSV importieren", &TFormMain::ImportPortCsv, 115);
    AddButton(row, "CSV exportieren", &TFormMain::ExportPortCsv, 115);
    AddButton(row, "Status + Geräte abfragen", &TFormMain::DoRefreshStatus, 170);
    AddButton(row, "Geräte am Port ...", &TFormMain::ShowPortDevices, 125);
    edDevSearch = AddLabeledEdit(row, "Suchen:", "", false, 150);
    edDevSearch->setPlaceholderText(Q("MAC, IP oder Name"));
    connect(edDevSearch, &QLineEdit::returnPressed, this, [this] { Guard([this] { SearchKeyDown(); }); });
    connect(edDevSearch, &QLineEdit::textChanged, this, [this] { Guard([this] { SearchTextChange(); }); });

    row = AddToolbarRow(TabPorts, 32, QMargins(0, 4, 0, 0));
    AddLabel(row, "Massenbearbeitung - Ports:", false);
    // A null caption adds the edit alone, right after the "Massenbearbeitung - Ports:" label.
    edBulkPorts = AddLabeledEdit(row, nullptr, "", false, 150);
    edBulkPorts->setPlaceholderText(Q("1/1/1-24, 2/1/1-24"));
    cbBulkUntagged = AddLabeledCombo(row, "Untagged:", 180);
    cbBulkMode = AddLabeledCombo(row, "Tagged:", 140);
    // The items are added in this order, so their indexes 0 to 3 are fixed by it; index 0,
    // "unverändert", is the starting choice.
    for (const char* item : {"unverändert", "ersetzen durch", "hinzufügen", "entfernen"})
        cbBulkMode->addItem(Q(item));
    cbBulkMode->setCurrentIndex(0);
    btnBulkTagged = AddButton(row, "VLANs wählen ...", &TFormMain::ChooseBulkTagged, 150);

    row = AddToolbarRow(TabPorts, 30, QMargins(0, 0, 0, 0));
    edBulkName = AddLabeledEdit(row, "Port-Name (Massenbearbeitung):", "", false, 150);
    AddButton(row, "Übernehmen", &TFormMain::ApplyBulkEdit, 100);
    AddSpacer(row, 16);
    AddButton(row, "Gruppe zuordnen ...", &TFormMain::DoAssignGroup, 135);
    AddSpacer(row, 16);
    AddLabel(row, "Spaltenkopf: sortieren · Rechtsklick: Spalten · Gelb = Änderung vorgemerkt", false);

    std::vector<QString> portHeaders;
    for (const char* caption : PortCaptions)
        portHeaders.push_back(Q(caption));
    // The model is created without a parent; AddGrid reparents it to the grid.
    FPortModel = new TGridModel(portHeaders);
    Grid = AddGrid(TabPorts, "Grid", PortCaptions, PortWidths, FPortModel);
    auto* portDelegate = new TGridDelegate(Grid);
    portDelegate->OnDrawCell = [this](QPainter* canvas, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
        // Painting must not throw into the toolkit.
        try {
            // The catch directly around this call keeps any exception from the paint code away
            // from the toolkit.
            DrawPortCell(canvas, option, index);
        } catch (...) {
        }
    };
    Grid->setItemDelegate(portDelegate);
    connect(Grid, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // The handler receives column and row, so a double click can act on the cell that was hit.
        Guard([&] { PortGridDblClick(index.column(), index.row()); });
    });
    // The selection model exists only once AddGrid has set the model, which is why this connection
    // has to come after it.
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { Guard([this] { PortGridSelChange(); }); });
    // With view sorting off, sorting on a header click is left entirely to the handler.
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int col) { Guard([&] { PortGridHeaderClick(col); }); });

    // 10. Tab "VLAN-Verwaltung"
    row = AddToolbarRow(TabVlans, 32, QMargins(0, 6, 0, 0));
    AddButton(row, "Neues VLAN ...", &TFormMain::NewVlan, 120);
    AddButton(row, "Bearbeiten ...", &TFormMain::EditSelectedVlan, 120);
    AddButton(row, "Löschen / Wiederherstellen", &TFormMain::ToggleVlanDelete, 180);
    AddSpacer(row, 16);
    AddButton(row, "VLAN-CSV importieren", &TFormMain::ImportVlanCsv, 150);
    AddButton(row, "VLAN-Liste exportieren", &TFormMain::ExportVlanList, 150);
    row = AddToolbarRow(TabVlans, 22, QMargins(0, 2, 0, 0));
    lblVlanInfo =
        AddLabel(row, "Portspalten zeigen den Soll-Zustand (inkl. vorgemerkter Port-Änderungen).", true);
    row = AddToolbarRow(TabVlans, 22, QMargins(0, 0, 0, 0));
    AddLabel(row,
             "Farben: grün = neu, rot = wird gelöscht, gelb = Umbenennung / geänderte Port-Zuordnung.  "
             "Spaltenkopf: sortieren, Rechtsklick: Spalten ein-/ausblenden.",
             true);
    std::vector<QString> vlanHeaders;
    for (const char* caption : VlanCaptions)
        vlanHeaders.push_back(Q(caption));
    FVlanModel = new TGridModel(vlanHeaders);
    VlanGrid = AddGrid(TabVlans, "VlanGrid", VlanCaptions, VlanWidths, FVlanModel);
    auto* vlanDelegate = new TGridDelegate(VlanGrid);
    vlanDelegate->OnDrawCell = [this](QPainter* canvas, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
        // Painting must not throw into the toolkit.
        try {
            DrawVlanCell(canvas, option, index);
        } catch (...) {
        }
    };
    VlanGrid->setItemDelegate(vlanDelegate);
    connect(VlanGrid, &QTableView::doubleClicked, this, [this] { Guard([this] { VlanGridDblClick(); }); });
    connect(VlanGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int col) { Guard([&] { VlanGridHeaderClick(col); }); });

    // The column menus of the port and VLAN grids also open on a right click,
    // each grid with a menu of its own.
    for (int i = 0; i < 2; ++i) {
        // Index 0 is the port grid and 1 the VLAN grid, the same as in FColMenus; the group grid
        // gets no column popup.
        QTableView* grid = i == 0 ? Grid : VlanGrid;
        FColPopups[i] = new QMenu(grid);
        FColPopups[i]->setObjectName(QStringLiteral("ColumnPopup"));
        BuildColumnMenu(FColPopups[i], i);
        auto popup = [this, i](QWidget* source, const QPoint& pos) {
            // The position arrives in the viewport's coordinates and is mapped to the screen from
            // the viewport's origin.
            FColPopups[i]->exec(source->mapToGlobal(pos));
        };
        // A scroll area takes the right click of its viewport itself and
        // reports it in the viewport's coordinates: the policy belongs on the
        // grid and on its header, not on their viewports.
        for (QAbstractScrollArea* area : {static_cast<QAbstractScrollArea*>(grid),
                                          static_cast<QAbstractScrollArea*>(grid->horizontalHeader())}) {
            // A header view is itself a scroll area, so the grid and its header take the same
            // treatment; each request opens the popup belonging to its own grid.
            area->setContextMenuPolicy(Qt::CustomContextMenu);
            QWidget* view = area->viewport();
            connect(area, &QWidget::customContextMenuRequested, this,
                    [this, view, popup](const QPoint& pos) { Guard([&] { popup(view, pos); }); });
        }
    }

    // 11. Tab "Gruppen"
    row = AddToolbarRow(TabGroups, 32, QMargins(0, 6, 0, 0));
    AddButton(row, "Neue Gruppe ...", &TFormMain::NewGroup, 120);
    AddButton(row, "Bearbeiten ...", &TFormMain::EditSelectedGroup, 110);
    AddButton(row, "Löschen ...", &TFormMain::DeleteGroup, 100);
    AddSpacer(row, 16);
    AddButton(row, "Vorschau – alle Stacks", &TFormMain::PreviewAllStacks, 170);
    AddButton(row, "Anwenden – alle Stacks ...", &TFormMain::DoApplyAll, 190);
    row = AddToolbarRow(TabGroups, 22, QMargins(0, 2, 0, 0));
    // Empty at first; RefreshGroupGrid writes the count and the hint later.
    lblGroupInfo = AddLabel(row, "", true);
    row = AddToolbarRow(TabGroups, 22, QMargins(0, 0, 0, 0));
    AddLabel(row,
             "Die VLANs einer Gruppe haben Vorrang vor Einzeländerungen ihrer Ports. Eine Gruppe kann Ports "
             "mehrerer Stacks dieses Standorts enthalten. Doppelklick: bearbeiten.",
             true);
    std::vector<QString> groupHeaders;
    for (const char* caption : GroupCaptions)
        groupHeaders.push_back(Q(caption));
    // The group model is filled by RefreshGroupGrid, which also keeps FGroupRowIds and
    // FGroupRowDiff aligned with its rows for selection and painting.
    FGroupModel = new TGridModel(groupHeaders);
    GroupGrid = AddGrid(TabGroups, "GroupGrid", GroupCaptions, GroupWidths, FGroupModel);
    auto* groupDelegate = new TGridDelegate(GroupGrid);
    groupDelegate->OnDrawCell = [this](QPainter* canvas, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
        // The same guard as for the other grids: painting must not throw into the toolkit.
        try {
            DrawGroupCell(canvas, option, index);
        } catch (...) {
        }
    };
    GroupGrid->setItemDelegate(groupDelegate);
    // A double click edits the group, as the hint label above says.
    connect(GroupGrid, &QTableView::doubleClicked, this, [this] { Guard([this] { GroupGridDblClick(); }); });

    // Names for the controls kept in fields, so that tests and tools find them.
    edHost->setObjectName(QStringLiteral("edHost"));
    edUser->setObjectName(QStringLiteral("edUser"));
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edBulkPorts->setObjectName(QStringLiteral("edBulkPorts"));
    edBulkName->setObjectName(QStringLiteral("edBulkName"));
    cbBulkUntagged->setObjectName(QStringLiteral("cbBulkUntagged"));
    cbBulkMode->setObjectName(QStringLiteral("cbBulkMode"));
    btnBulkTagged->setObjectName(QStringLiteral("btnBulkTagged"));
    cbWriteMem->setObjectName(QStringLiteral("cbWriteMem"));
    lblSource->setObjectName(QStringLiteral("lblSource"));
    lblVlanInfo->setObjectName(QStringLiteral("lblVlanInfo"));
    lblGroupInfo->setObjectName(QStringLiteral("lblGroupInfo"));
    edDevSearch->setObjectName(QStringLiteral("edDevSearch"));
}

// ------------------------------------------------------------------ logo

void TFormMain::CreateLogo() {
    QPixmap bitmap;
    // If the resource does not load, FLogo stays null and PlaceLogo does nothing; the toolbar rows
    // then keep their full width.
    if (!bitmap.load(QStringLiteral(":/QUARNLOGO")) || bitmap.isNull()) {
        FLogo = nullptr;
        return;
    }
    // The floor of 1 avoids a division by zero on a zero-height image.
    int bh = std::max(1, bitmap.height());
    // Example: a 300 × 120 image gives 300 × 84 / 120 = 210 px of logical width.
    double w = bitmap.width() * double(LogoHeight) / bh;
    auto* logo = new TLogoLabel(FRoot);
    logo->setObjectName(QStringLiteral("FLogo"));
    qreal dpr = devicePixelRatioF();
    // The image is scaled to device pixels and then tagged with the ratio, so at a ratio of 2 a
    // 420 × 168 pixmap is drawn sharply at 210 × 84 logical pixels.
    QPixmap scaled = bitmap.scaled(QSize(int(std::ceil(w * dpr)), int(std::ceil(LogoHeight * dpr))),
                                   Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
    logo->setPixmap(scaled);
    logo->setAlignment(Qt::AlignCenter);
    // Rounding up keeps the label from cutting off the last column of the scaled image.
    logo->setFixedSize(int(std::ceil(w)), LogoHeight);
    logo->setCursor(Qt::PointingHandCursor);
    logo->setToolTip(Q("Beschreibung von Sylvenet öffnen (README)"));
    logo->OnClick = [this] { Guard([this] { LogoClick(); }); };
    FLogo = logo;
    // The rows beside the logo end before it, so that no control and no
    // status text runs under it.
    for (QWidget* row : FRoot->findChildren<QWidget*>(QStringLiteral("ToolbarRow"), Qt::FindDirectChildrenOnly)) {
        // Only direct children of the root are found, that is the three rows at the top; tab rows
        // lie below the logo and keep their margins. With a 210 px logo each row ends 230 px
        // before the right edge.
        QMargins margins = row->layout()->contentsMargins();
        margins.setRight(logo->width() + 20);
        row->layout()->setContentsMargins(margins);
    }
    PlaceLogo();
    // The logo is a child of the root outside any layout, so it has to be raised above the rows it
    // overlaps.
    logo->raise();
}

void TFormMain::PlaceLogo() {
    // The position depends on the root's width, so this has to run again whenever the root changes
    // size.
    if (FLogo == nullptr || FRoot == nullptr) return;
    // The right edge is kept 10 px from the root's edge and the top 1 px below it.
    FLogo->move(FRoot->width() - FLogo->width() - 10, 1);
    FLogo->raise();
}

void TFormMain::LogoClick() {
    // The path comes from LogoTargetPath and is handed to OpenPath.
    OpenPath(LogoTargetPath());
}

// -------------------------------------------------------------- handlers

void TFormMain::Bind(QAction* action, void (TFormMain::*handler)()) {
    // The member pointer is captured by value, and Guard wraps the call, so an exception from a
    // command never reaches the signal dispatch.
    connect(action, &QAction::triggered, this, [this, handler] { Guard([&] { (this->*handler)(); }); });
}

void TFormMain::Bind(QPushButton* button, void (TFormMain::*handler)()) {
    // Buttons bind through clicked rather than triggered, with the same guard as menu actions.
    connect(button, &QPushButton::clicked, this, [this, handler] { Guard([&] { (this->*handler)(); }); });
}

} // namespace sylvenet
