// The tab "Ports": the port grid with its order, texts and change tints, the
// port dialog behind a double-click or "Port bearbeiten ...", and the bulk
// edit row above the grid. Every edit changes the rows of the wanted-state
// model and ends with ModelChanged, which refills the grid.
#include "app/FormMain.h"

#include "app/GridView.h"
#include "app/PortGrid.h"
#include "engine/Text.h"
#include "ui/Dialogs.h"
#include "ui/SwitchFace.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>

namespace sylvenet {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Ends the grid's update also when filling it fails half-way, so that the
// view is never left inside a reset.
class TGridUpdate {
  public:
    explicit TGridUpdate(TGridModel& model) : FModel(model) { FModel.BeginUpdate(); }
    ~TGridUpdate() { FModel.EndUpdate(); }
    // Copying is refused because each copy's destructor would call EndUpdate once more than
    // BeginUpdate was called.
    TGridUpdate(const TGridUpdate&) = delete;
    TGridUpdate& operator=(const TGridUpdate&) = delete;

  private:
    TGridModel& FModel;
};

} // namespace

// --------------------------------------------------------------- queries

int32_t TFormMain::GridRowToRowIndex(int32_t Row) const {
    // Maps a visible grid row to its index in FRows through FPortOrder, which holds only the
    // indices of visible ports in display order; for example with FPortOrder {3, 0, 7} grid row 1
    // gives 0. Negative rows, such as the -1 from SelectedGridRow, and rows past the end give -1.
    if (Row < 0 || static_cast<size_t>(Row) >= FPortOrder.size()) return -1;
    return FPortOrder[static_cast<size_t>(Row)];
}

int32_t TFormMain::SelectedGridRow() const {
    QItemSelectionModel* selection = Grid != nullptr ? Grid->selectionModel() : nullptr;
    if (selection == nullptr) return -1;
    const QModelIndexList cells = selection->selectedIndexes();
    // With several cells selected, the row of the first cell the selection model reports is taken.
    return cells.isEmpty() ? -1 : cells.first().row();
}

std::vector<TVlanItem> TFormMain::VlanItems() const {
    std::vector<TVlanItem> items;
    // VLANs planned for deletion are left out, so no dialog or combo offers them.
    for (const auto& [vid, plan] : FVlans)
        if (!plan.Delete) items.push_back({vid, plan.Name});
    return items;
}

bool TFormMain::VlanSelectable(int32_t Vid) const {
    auto it = FVlans.find(Vid);
    // Same rule as VlanItems: known and not planned for deletion.
    return it != FVlans.end() && !it->second.Delete;
}

TSiteGroup* TFormMain::GroupOfPort(TPortKey Port) const {
    // Without a loaded site or stack no port belongs to a group.
    if (!FSite || FStack == nullptr) return nullptr;
    return FSite->GroupOf(FStack->Id, Port);
}


// ------------------------------------------------------------ port grid

void TFormMain::RefreshPortGrid() {
    if (FPortModel == nullptr) return;
    // The selection is kept as an FRows index, not a grid row, because the refill below can
    // reorder and filter the rows.
    const int32_t selected = GridRowToRowIndex(SelectedGridRow());

    FPortOrder.clear();
    int changed = 0; // over every port of the stack, filtered or not
    for (size_t i = 0; i < FRows.size(); ++i) {
        if (FRows[i].Changed()) ++changed;
        // Hidden ports still count as changed, but only visible ones get a place in the grid.
        if (PortVisible(FRows[i].Port)) FPortOrder.push_back(static_cast<int32_t>(i));
    }

    TPortSortState sort;
    // A negative sort column falls back to column 0, so FSortCol[0] == -1 sorts by port.
    sort.Col = FSortCol[0] < 0 ? 0 : FSortCol[0];
    sort.Desc = FSortDesc[0];
    sort.Rows = &FRows;
    sort.State = FState.get();
    sort.Devs = &FDevices;
    // Column 13 is the group column of FillPortRow; ports without a group keep an empty name in
    // GNames, which is indexed by FRows index like the rows.
    if (sort.Col == 13) {
        // Looked up once here rather than in every comparison.
        sort.GNames.resize(FRows.size());
        for (size_t i = 0; i < FRows.size(); ++i)
            if (const TSiteGroup* g = GroupOfPort(FRows[i].Port)) sort.GNames[i] = g->Name;
    }
    std::sort(FPortOrder.begin(), FPortOrder.end(),
              [&sort](int32_t a, int32_t b) { return ComparePortRows(sort, a, b) < 0; });

    {
        // Scoped so that EndUpdate runs before the selection is restored below, also when
        // FillPortRow throws.
        TGridUpdate update(*FPortModel);
        FPortModel->SetRowCount(static_cast<int>(FPortOrder.size()));
        for (size_t g = 0; g < FPortOrder.size(); ++g)
            FillPortRow(static_cast<int32_t>(g), FPortOrder[g]);
    }

    // The selection follows its port to the port's new place.
    if (selected >= 0) {
        // A port that the filter now hides has no place, and the selection is left as the grid
        // keeps it.
        auto at = std::find(FPortOrder.begin(), FPortOrder.end(), selected);
        if (at != FPortOrder.end()) {
            const int row = static_cast<int>(at - FPortOrder.begin());
            // Reselects and scrolls only when the port's grid row differs from the one already
            // selected.
            if (SelectedGridRow() != row) {
                Grid->selectRow(row);
                const int now = SelectedGridRow();
                // Scrolls to the row actually selected after selectRow, checked against the
                // model's row count.
                if (now >= 0 && now < FPortModel->rowCount()) Grid->scrollTo(FPortModel->index(now, 0));
            }
        }
    }

    std::string caption = "Ports";
    if (FUnitFilter != -1) caption += " – " + UnitCaption(FUnitFilter);
    // With a unit filter and 3 changed ports the caption reads "Ports – <unit> (3 geändert
    // gesamt)", since the count covers the whole stack, not just the visible rows.
    if (changed > 0) caption += Format(" (%d geändert%s)", changed, FUnitFilter != -1 ? " gesamt" : "");
    Tabs->setTabText(Tabs->indexOf(TabPorts), Q(caption));
    Grid->viewport()->update();
}

void TFormMain::FillPortRow(int32_t GridRow, int32_t RowIndex) {
    // Indices outside FRows leave the grid row unfilled.
    if (RowIndex < 0 || static_cast<size_t>(RowIndex) >= FRows.size()) return;
    const TPortRow& r = FRows[static_cast<size_t>(RowIndex)];
    // Without a state, link and speed stay empty and the actual untagged VLAN is shown as its bare
    // number.
    std::string link, speed, istU = std::to_string(r.IstU);
    if (FState) {
        auto it = FState->PortStatus.find(r.Port);
        if (it != FState->PortStatus.end()) {
            link = it->second.Link;
            speed = it->second.SpeedText();
        }
        const std::string name = FState->VlanName(r.IstU);
        // An actual untagged VLAN 10 named "Mgmt" is shown as "10 (Mgmt)".
        if (!name.empty()) istU = Format("%d (%s)", r.IstU, name.c_str());
    }
    TPortDevices devices;
    const bool hasDevices = PortDevicesOf(r.Port, devices);
    std::string group;
    if (const TSiteGroup* g = GroupOfPort(r.Port))
        group = g->Configured() ? g->Name : g->Name + " (ohne VLANs)";

    // The column order here is what DrawPortCell's tags 1 and 6 to 9 and the sort's group column
    // 13 rely on; column 9 holds the change mark.
    const std::string texts[14] = {PortToStr(r.Port),
                                   link,
                                   speed,
                                   istU,
                                   VlanListText(r.IstT),
                                   r.IstName,
                                   VlanLabel(r.SollU),
                                   VlanListText(r.SollT),
                                   r.SollName,
                                   r.Changed() ? "*" : "",
                                   hasDevices ? devices.NameText() : std::string(),
                                   hasDevices ? devices.IpText() : std::string(),
                                   hasDevices ? devices.MacText() : std::string(),
                                   group};
    for (int c = 0; c < 14; ++c)
        FPortModel->SetCell(GridRow, c, Q(texts[c]));
}

void TFormMain::DrawPortCell(QPainter* Canvas, const QStyleOptionViewItem& Option, const QModelIndex& Index) {
    const int32_t i = GridRowToRowIndex(Index.row());
    if (i < 0 || static_cast<size_t>(i) >= FRows.size()) return;
    const TPortRow& r = FRows[static_cast<size_t>(i)];
    const int tag = Index.column();
    // The link column is tinted by port status alone: KindColor(1) for a link that is up,
    // KindColor(3) for an error, no tint otherwise or when the port has no status.
    if (tag == 1) {
        // The link column shows the link, never the change tint.
        if (!FState) return;
        auto it = FState->PortStatus.find(r.Port);
        if (it == FState->PortStatus.end()) return;
        if (it->second.IsUp())
            FillCell(Canvas, Option.rect, KindColor(1, true));
        else if (it->second.IsError())
            FillCell(Canvas, Option.rect, KindColor(3, true));
        return;
    }
    // Rows without a pending change get no tint; changed rows tint every other column with
    // KindColor(2), emphasised only in the wanted column that differs from its actual value and
    // always in the change-mark column 9.
    if (!r.Changed()) return;
    bool emphasised = false;
    switch (tag) {
    case 6:
        emphasised = r.SollU != r.IstU;
        break;
    case 7:
        emphasised = !IntArraysEqual(r.SollT, r.IstT);
        break;
    case 8:
        emphasised = r.SollName != r.IstName;
        break;
    case 9:
        emphasised = true;
        break;
    default:
        break;
    }
    FillCell(Canvas, Option.rect, KindColor(2, emphasised));
}

void TFormMain::PortGridDblClick(int /*Column*/, int Row) {
    // A row that maps to -1 fails EditPort's range check, so nothing opens.
    EditPort(GridRowToRowIndex(Row));
}

// The grid reports a new current row before it selects it, so the current
// row, not the selection, names the port the panel marks.
void TFormMain::PortGridSelChange() {
    if (FFace == nullptr) return;
    const QModelIndex current = Grid->currentIndex();
    const int32_t i = current.isValid() ? GridRowToRowIndex(current.row()) : -1;
    // TPortKey(-1) clears the panel's mark when no valid row is current.
    FFace->SetSelected(i >= 0 && static_cast<size_t>(i) < FRows.size() ? FRows[static_cast<size_t>(i)].Port
                                                                        : TPortKey(-1));
}

// ------------------------------------------------------------ port dialog

void TFormMain::EditSelectedPort() {
    CheckNotBusy();
    RequireState();
    const int32_t row = SelectedGridRow();
    // The checks before this one can also throw, so a busy form or missing state is reported
    // before a missing selection.
    if (row < 0) throw EConfigError("Bitte zuerst einen Port in der Liste markieren.");
    EditPort(GridRowToRowIndex(row));
}

void TFormMain::EditPort(int32_t RowIndex) {
    if (RowIndex < 0 || static_cast<size_t>(RowIndex) >= FRows.size()) return;
    // A running job's result is about to replace the model, or the apply
    // was planned from it.
    CheckNotBusy();
    const TPortRow& before = FRows[static_cast<size_t>(RowIndex)];
    const TPortKey port = before.Port;
    // The wanted values and the port are copied out, because the dialog can rebuild FRows and with
    // it the row that `before` refers to.
    int32_t untagged = before.SollU;
    TVlanIds tagged = before.SollT;
    std::string name = before.SollName;
    std::string lock;
    // The lock text is non-empty only for ports of a configured group and is handed to the dialog
    // as it stands.
    if (const TSiteGroup* g = ConfiguredGroupOfPort(port))
        lock = Format("Der Port gehört zur Gruppe „%s“ – seine VLANs legt die Gruppe fest (%s). Hier ist nur "
                      "der Portname änderbar.",
                      g->Name.c_str(), g->VlanText().c_str());

    // A cancelled dialog leaves the model untouched; otherwise untagged, tagged and name hold the
    // user's values.
    if (!ExecutePortDialog(this, PortToStr(port), VlanItems(), untagged, tagged, name, lock)) return;

    // The dialog ran the event loop, so the rows may have been rebuilt
    // meanwhile: the row is found again by its port. A port that has no row
    // any more belongs to a model the edit was not made for.
    auto it = FRowIndex.find(port);
    if (it == FRowIndex.end()) return;
    TPortRow& row = FRows[static_cast<size_t>(it->second)];
    row.SollU = untagged;
    // A VLAN is never both untagged and tagged on a port: with untagged 10 and tagged {10, 20} the
    // tagged list becomes {20}.
    row.SollT = IntArrayMinus(tagged, {row.SollU});
    row.SollName = name;
    ModelChanged();
}

// -------------------------------------------------------------- bulk edit

void TFormMain::FillBulkCombo() {
    // Combo index 0 is "(unverändert)" and index i stands for FBulkIds[i - 1]; the VLAN id, not
    // the index, is remembered so the choice survives a changed list.
    const int current = cbBulkUntagged->currentIndex();
    int32_t remembered = 0;
    if (current > 0 && static_cast<size_t>(current - 1) < FBulkIds.size())
        remembered = FBulkIds[static_cast<size_t>(current - 1)];

    const std::vector<TVlanItem> items = VlanItems();
    FBulkIds.clear();
    {
        // Signals are blocked while the combo is refilled, so the clear and the new items report
        // no changes.
        const QSignalBlocker block(cbBulkUntagged);
        cbBulkUntagged->setUpdatesEnabled(false);
        cbBulkUntagged->clear();
        cbBulkUntagged->addItem(QStringLiteral("(unverändert)"));
        for (const TVlanItem& item : items) {
            FBulkIds.push_back(item.Id);
            cbBulkUntagged->addItem(Q(VlanCaption(item.Id, item.Name)));
        }
        int choice = 0;
        for (size_t i = 0; i < FBulkIds.size(); ++i)
            if (remembered != 0 && FBulkIds[i] == remembered) choice = static_cast<int>(i) + 1;
        cbBulkUntagged->setCurrentIndex(choice);
        cbBulkUntagged->setUpdatesEnabled(true);
    }

    // Tagged VLANs that were deleted or are planned for deletion are dropped from the bulk choice.
    std::erase_if(FBulkTagged, [this](int32_t vid) { return !VlanSelectable(vid); });
    btnBulkTagged->setText(FBulkTagged.empty() ? QStringLiteral("VLANs wählen ...")
                                               : Q(VlanListText(FBulkTagged) + " ..."));
}

void TFormMain::ChooseBulkTagged() {
    CheckNotBusy();
    RequireState();
    TVlanIds chosen = FBulkTagged;
    if (!ExecuteVlanChoice(this, "Tagged-VLANs für die Massenbearbeitung", VlanItems(), chosen)) return;
    FBulkTagged = chosen;
    // Mode 0 means no tagged action; choosing VLANs switches it to 1, which replaces each port's
    // tagged list, while 2 adds and 3 removes.
    if (cbBulkMode->currentIndex() == 0) cbBulkMode->setCurrentIndex(1);
    FillBulkCombo();
}

void TFormMain::ApplyBulkEdit() {
    CheckNotBusy();
    RequireState();
    // U stays 0, leaving the untagged VLAN unchanged, when "(unverändert)" is chosen.
    int32_t U = 0;
    const int item = cbBulkUntagged->currentIndex();
    if (item > 0 && static_cast<size_t>(item - 1) < FBulkIds.size())
        U = FBulkIds[static_cast<size_t>(item - 1)];
    const int M = cbBulkMode->currentIndex();
    const std::string N = Trim(edBulkName->text().toStdString());

    if (U == 0 && M <= 0 && N.empty())
        throw EConfigError("Nichts ausgewählt: Untagged-VLAN, Tagged-Aktion oder Name angeben.");
    if ((M == 2 || M == 3) && FBulkTagged.empty())
        throw EConfigError("Bitte zuerst die Tagged-VLANs wählen.");
    // Replacing with an empty list removes all tagged VLANs of the ports, so it must be confirmed.
    if (M == 1 && FBulkTagged.empty() &&
        !FServices.Dialogs->Confirm(this,
                                    "Keine Tagged-VLANs gewählt - alle Tagged-VLANs der Ports entfernen?"))
        return;

    // The whole list is parsed before any row is touched.
    const TPortKeys ports = ParsePortList(edBulkPorts->text().toStdString());
    // RowIndexOf is used below as an unchecked index into FRows, so this check runs before the
    // loop changes any row.
    RequirePortsOnStack(ports);
    int changed = 0, locked = 0;
    for (TPortKey port : ports) {
        // Counted only for the closing note; the row's wanted values are still set below.
        if (ConfiguredGroupOfPort(port) != nullptr && (U > 0 || M > 0)) ++locked;
        TPortRow& row = FRows[static_cast<size_t>(RowIndexOf(port))];
        if (U > 0) row.SollU = U;
        if (M == 1)
            row.SollT = FBulkTagged;
        else if (M == 2)
            row.SollT = MergeVlanLists(row.SollT, FBulkTagged);
        else if (M == 3)
            row.SollT = IntArrayMinus(row.SollT, FBulkTagged);
        // Applied after every mode, so with untagged 10 a merge of {10, 30} into {20} leaves 20
        // and 30 but not 10.
        row.SollT = IntArrayMinus(row.SollT, {row.SollU});
        if (!N.empty()) row.SollName = N;
        ++changed;
    }
    // Each parsed port counts as changed, so this is reached only when the list names no port.
    if (changed == 0) throw EConfigError("Bitte Ports angeben, z.B. 1/1/1-24, 2/1/1-24");

    // Called once after all rows are set, so the grid is refilled a single time.
    ModelChanged();
    Log(Format("Massenbearbeitung: %d Ports geändert.", changed));
    if (locked > 0)
        Log(Format(
            "Hinweis: %d dieser Port(s) gehören zu einer Gruppe – ihre VLANs legt die Gruppe fest, die "
            "VLAN-Änderung wurde dort nicht übernommen.",
            locked));
}

} // namespace sylvenet
