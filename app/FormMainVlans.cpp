// The tab "VLAN-Verwaltung": the VLAN grid with its order, texts and change
// tints, and the VLAN commands (new, edit name and members, delete and
// restore). Every edit changes the wanted-state model and ends with
// ModelChanged, which refills the grid.
#include "app/FormMain.h"

#include "app/GridView.h"
#include "engine/Text.h"
#include "ui/Dialogs.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>
#include <limits>
#include <numeric>

namespace sylvenet {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

constexpr int VlanColumns = 8;
// VLANs without members sort after every port.
constexpr TPortKey NoMember = std::numeric_limits<TPortKey>::max();

// One row of the VLAN grid, built anew by every refresh.
struct TVlanRowInfo {
    int32_t Vid = 0;
    int32_t Kind = 0; // 0 unchanged, 1 new, 2 rename, 3 delete, 4 member ports changed
    std::string Cells[VlanColumns];
    int32_t UCount = 0;
    int32_t TCount = 0;
    TPortKey FirstU = NoMember;
    TPortKey FirstT = NoMember;
};

// The members of one VLAN among the ports shown, in FRows order.
struct TVlanMembers {
    TPortKeys U, T;
    bool Changed = false; // some port's membership differs between Soll and Ist, shown or not
};

// Members of every VLAN, gathered in one pass over the rows, so that a
// refresh costs the number of memberships rather than VLANs times ports.
class TMemberTable {
  public:
    TVlanMembers& operator[](int32_t vid) {
        if (vid > 0 && static_cast<size_t>(vid) < FDirect.size()) return FDirect[static_cast<size_t>(vid)];
        return FOther[vid];
    }

  private:
    std::vector<TVlanMembers> FDirect = std::vector<TVlanMembers>(4096);
    std::map<int32_t, TVlanMembers> FOther; // ids outside 1..4095, from hand-edited files
};

// ASCII letters compared without case, every other byte by its value.
int CompareTextAscii(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

template <class T> int Sign(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// A total order for one sort column: equal values fall back to the ids, and
// Desc reverses the whole result.
int CompareVlanRows(const TVlanRowInfo& a, const TVlanRowInfo& b, int Col, bool Desc) {
    int r = 0;
    switch (Col) {
    case 1:
    case 2:
        r = CompareTextAscii(a.Cells[Col], b.Cells[Col]);
        break;
    case 3:
        // Pending changes first, then by their status text.
        r = Sign(a.Kind == 0 ? 1 : 0, b.Kind == 0 ? 1 : 0);
        if (r == 0) r = CompareTextAscii(a.Cells[3], b.Cells[3]);
        break;
    case 4:
        r = Sign(a.FirstU, b.FirstU);
        break;
    case 5:
        r = Sign(a.UCount, b.UCount);
        break;
    case 6:
        r = Sign(a.FirstT, b.FirstT);
        break;
    case 7:
        r = Sign(a.TCount, b.TCount);
        break;
    default:
        break;
    }
    if (r == 0) r = Sign(a.Vid, b.Vid);
    return Desc ? -r : r;
}

// Marks the VLANs of the ascending lists a and b that only one of them holds.
void MarkDifference(TMemberTable& table, const TVlanIds& a, const TVlanIds& b) {
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (j >= b.size() || (i < a.size() && a[i] < b[j])) {
            table[a[i++]].Changed = true;
        } else if (i >= a.size() || b[j] < a[i]) {
            table[b[j++]].Changed = true;
        } else {
            ++i;
            ++j;
        }
    }
}

TVlanIds Ascending(const TVlanIds& ids) {
    if (std::is_sorted(ids.begin(), ids.end())) return ids;
    TVlanIds sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace

// ------------------------------------------------------------------ grid

int32_t TFormMain::SelectedVlanRow() const {
    QItemSelectionModel* selection = VlanGrid != nullptr ? VlanGrid->selectionModel() : nullptr;
    if (selection == nullptr) return -1;
    const QModelIndexList cells = selection->selectedIndexes();
    return cells.isEmpty() ? -1 : cells.first().row();
}

void TFormMain::SelectVlanRow(int32_t Vid) {
    auto at = std::find(FVlanRowIds.begin(), FVlanRowIds.end(), Vid);
    if (at == FVlanRowIds.end()) return;
    const int row = static_cast<int>(at - FVlanRowIds.begin());
    if (SelectedVlanRow() == row) return;
    // Scrolled into view downwards or upwards, never sideways: the columns
    // stay where the user put them.
    const int hScroll = VlanGrid->horizontalScrollBar()->value();
    VlanGrid->selectRow(row);
    const int now = SelectedVlanRow();
    if (now >= 0 && now < FVlanModel->rowCount()) {
        VlanGrid->scrollTo(FVlanModel->index(now, std::max(VlanGrid->currentIndex().column(), 0)));
        VlanGrid->horizontalScrollBar()->setValue(hScroll);
    }
}

void TFormMain::RefreshVlanGrid() {
    if (FVlanModel == nullptr) return;
    const int selectedRow = SelectedVlanRow();
    TGridPlace place = SaveGridPlace(*VlanGrid);
    const int32_t remembered = selectedRow >= 0 && static_cast<size_t>(selectedRow) < FVlanRowIds.size()
                                   ? FVlanRowIds[static_cast<size_t>(selectedRow)]
                                   : -1;

    TMemberTable members;
    for (const TPortRow& r : FRows) {
        if (PortVisible(r.Port)) {
            members[r.SollU].U.push_back(r.Port);
            for (int32_t v : r.SollT)
                members[v].T.push_back(r.Port);
        }
        // Every row counts here, also those the unit filter hides.
        if (r.SollU != r.IstU) {
            members[r.SollU].Changed = true;
            members[r.IstU].Changed = true;
        }
        if (!IntArraysEqual(r.SollT, r.IstT)) MarkDifference(members, Ascending(r.SollT), Ascending(r.IstT));
    }

    const int32_t defaultVlan = FState ? FState->DefaultVlan : -1;
    std::vector<TVlanRowInfo> infos;
    infos.reserve(FVlans.size());
    int pendingVlans = 0;
    for (const auto& [vid, plan] : FVlans) {
        TVlanMembers& m = members[vid];
        const std::string status = plan.Status();
        if (!status.empty()) ++pendingVlans;
        TVlanRowInfo info;
        info.Vid = vid;
        if (plan.Delete)
            info.Kind = 3;
        else if (!plan.Exists)
            info.Kind = 1;
        else if (plan.Name != plan.IstName)
            info.Kind = 2;
        else
            info.Kind = m.Changed ? 4 : 0;
        info.UCount = static_cast<int32_t>(m.U.size());
        info.TCount = static_cast<int32_t>(m.T.size());
        if (!m.U.empty()) info.FirstU = m.U.front();
        if (!m.T.empty()) info.FirstT = m.T.front();
        info.Cells[0] = std::to_string(vid);
        info.Cells[1] = vid == defaultVlan ? plan.IstName + "  [Default]" : plan.IstName;
        info.Cells[2] = plan.Name;
        info.Cells[3] = status.empty() && m.Changed ? "Ports geändert" : status;
        info.Cells[4] = PortsToText(m.U);
        info.Cells[5] = std::to_string(info.UCount);
        info.Cells[6] = PortsToText(m.T);
        info.Cells[7] = std::to_string(info.TCount);
        infos.push_back(std::move(info));
    }

    std::vector<size_t> order(infos.size());
    std::iota(order.begin(), order.end(), size_t{0});
    const int col = FSortCol[1];
    const bool desc = FSortDesc[1];
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return CompareVlanRows(infos[a], infos[b], col, desc) < 0;
    });

    FVlanRowIds.clear();
    FVlanRowKind.clear();
    FVlanModel->BeginUpdate();
    try {
        FVlanModel->SetRowCount(static_cast<int>(order.size()));
        for (size_t row = 0; row < order.size(); ++row) {
            const TVlanRowInfo& info = infos[order[row]];
            FVlanRowIds.push_back(info.Vid);
            FVlanRowKind.push_back(info.Kind);
            for (int c = 0; c < VlanColumns; ++c)
                FVlanModel->SetCell(static_cast<int>(row), c, Q(info.Cells[c]));
        }
    } catch (...) {
        FVlanModel->EndUpdate();
        throw;
    }
    FVlanModel->EndUpdate();

    // The user keeps the place (selected VLAN, current column, both scroll
    // offsets); only when the selected VLAN moved to another row does the
    // selection follow it into view. A VLAN that is gone leaves no row
    // selected, so that no command hits its neighbour.
    const auto at = std::find(FVlanRowIds.begin(), FVlanRowIds.end(), remembered);
    const int rowNow =
        remembered >= 0 && at != FVlanRowIds.end() ? static_cast<int>(at - FVlanRowIds.begin()) : -1;
    place.Row = rowNow == selectedRow ? rowNow : -1;
    RestoreGridPlace(*VlanGrid, place);
    if (rowNow >= 0) SelectVlanRow(remembered);
    VlanGrid->viewport()->update();

    Tabs->setTabText(Tabs->indexOf(TabVlans), Q(Format("VLAN-Verwaltung (%d)", static_cast<int>(infos.size()))));
    std::string info =
        pendingVlans == 0
            ? std::string("Portspalten zeigen den Soll-Zustand (inkl. vorgemerkter Port-Änderungen).")
            : Format("%d VLAN-Änderung(en) vorgemerkt. Portspalten zeigen den Soll-Zustand.", pendingVlans);
    if (FUnitFilter != -1) info += "  Portspalten nur für: " + UnitCaption(FUnitFilter) + ".";
    lblVlanInfo->setText(Q(info));
}

void TFormMain::DrawVlanCell(QPainter* Canvas, const QStyleOptionViewItem& Option, const QModelIndex& Index) {
    const int r = Index.row();
    if (r < 0 || static_cast<size_t>(r) >= FVlanRowKind.size()) return;
    const int32_t k = FVlanRowKind[static_cast<size_t>(r)];
    const int tag = Index.column();
    bool emphasised;
    if (k == 2)
        emphasised = tag == 2 || tag == 3;
    else if (k == 4)
        emphasised = tag >= 4 && tag <= 7;
    else
        emphasised = tag == 3;
    FillCell(Canvas, Option.rect, KindColor(k, emphasised));
}

// -------------------------------------------------------------- queries

int32_t TFormMain::SelectedVlanId() const {
    RequireState();
    const int row = SelectedVlanRow();
    if (row < 0 || static_cast<size_t>(row) >= FVlanRowIds.size())
        throw EConfigError("Bitte zuerst ein VLAN in der Liste markieren.");
    return FVlanRowIds[static_cast<size_t>(row)];
}

bool TFormMain::EnsureVlan(int32_t Vid, const std::string& Source) {
    auto it = FVlans.find(Vid);
    if (it != FVlans.end()) {
        if (it->second.Delete)
            throw EConfigError(Format("%s: VLAN %d ist zum Löschen vorgemerkt.", Source.c_str(), Vid));
        return false;
    }
    TVlanPlan plan;
    plan.Vid = Vid;
    FVlans[Vid] = plan;
    Log(Format("%s: VLAN %d existiert nicht - als neues VLAN vorgemerkt (Name in der VLAN-Verwaltung setzen).",
               Source.c_str(), Vid));
    return true;
}

// ------------------------------------------------------------- commands

// Every VLAN command changes the model that a running job's result is about
// to replace, or that the apply was planned from: refused while busy.

void TFormMain::VlanGridDblClick() {
    CheckNotBusy();
    EditVlanMembers(SelectedVlanId());
}

void TFormMain::EditSelectedVlan() {
    CheckNotBusy();
    EditVlanMembers(SelectedVlanId());
}

void TFormMain::NewVlan() {
    CheckNotBusy();
    RequireState();
    TVlanIds used;
    for (const auto& [vid, plan] : FVlans)
        if (!plan.Delete) used.push_back(vid);
    int32_t v = 0;
    std::string name;
    if (!ExecuteVlanDialog(this, "Neues VLAN", true, used, v, name)) return;
    RequireState();

    auto it = FVlans.find(v);
    if (it != FVlans.end()) {
        // Only a VLAN marked for deletion can have a plan here: it comes back.
        TVlanPlan& plan = it->second;
        plan.Delete = false;
        // An empty name keeps the switch's one; otherwise the row would read
        // "umbenennen" while nothing is sent for it.
        plan.Name = name.empty() ? plan.IstName : name;
        plan.ForGroup = false;
    } else {
        TVlanPlan plan;
        plan.Vid = v;
        plan.Name = name;
        FVlans[v] = plan;
    }
    ModelChanged();
    Log(Format("VLAN %s vorgemerkt.", VlanLabel(v).c_str()));
    SelectVlanRow(v);
    EditVlanMembers(v);
}

void TFormMain::ToggleVlanDelete() {
    CheckNotBusy();
    const int32_t v = SelectedVlanId();
    auto it = FVlans.find(v);
    if (it == FVlans.end()) return;
    if (v == FState->DefaultVlan) throw EConfigError("Das Default-VLAN kann nicht gelöscht werden.");

    if (it->second.Delete) {
        it->second.Delete = false;
        ModelChanged();
        Log(Format("Löschen von VLAN %d zurückgenommen (Port-Zuordnungen bitte prüfen).", v));
        return;
    }

    if (FSite && FStack != nullptr)
        for (const auto& group : FSite->Groups) {
            if (!group->Configured() || group->PortsOn(FStack->Id).empty()) continue;
            if (group->Untagged == v || IntArrayContains(group->Tagged, v))
                throw EConfigError(Format("VLAN %d wird von der Gruppe „%s“ verwendet (Ports auf diesem Stack). "
                                          "Bitte zuerst die VLANs der Gruppe ändern.",
                                          v, group->Name.c_str()));
        }

    int count = 0;
    for (const TPortRow& r : FRows)
        if (r.SollU == v || IntArrayContains(r.SollT, v)) ++count;
    if (!FServices.Dialogs->Confirm(
            this, Format("VLAN %s löschen?\n\n%d Port(s) verwenden es. Untagged-Ports fallen ins Default-VLAN %d "
                         "zurück, Tagged-Zuordnungen entfallen.",
                         VlanLabel(v).c_str(), count, FState->DefaultVlan)))
        return;
    // The box ran the event loop: the model is looked at afresh.
    RequireState();
    it = FVlans.find(v);
    if (it == FVlans.end()) return;

    const int32_t def = FState->DefaultVlan;
    for (TPortRow& r : FRows) {
        if (r.SollU == v) r.SollU = def;
        r.SollT = IntArrayMinus(r.SollT, {v, r.SollU});
    }
    if (it->second.Exists) {
        it->second.Delete = true;
        Log(Format("VLAN %d zum Löschen vorgemerkt.", v));
    } else {
        FVlans.erase(it);
        Log(Format("Neues VLAN %d verworfen.", v));
    }
    ModelChanged();
}

void TFormMain::EditVlanMembers(int32_t Vid) {
    CheckNotBusy();
    RequireState();
    auto it = FVlans.find(Vid);
    if (it == FVlans.end()) return;
    if (it->second.Delete) throw EConfigError("Das VLAN ist zum Löschen vorgemerkt.");
    const int32_t def = FState->DefaultVlan;

    std::vector<TVlanPortItem> items;
    TPortKeys ports; // the port of each item: rows are found again by it afterwards
    items.reserve(FRows.size());
    ports.reserve(FRows.size());
    for (const TPortRow& r : FRows) {
        TVlanPortItem item;
        item.Port = PortToStr(r.Port);
        item.PortName = r.SollName;
        item.Untagged = r.SollU == Vid;
        item.Tagged = IntArrayContains(r.SollT, Vid);
        if (r.SollU != Vid) item.OtherUntagged = VlanLabel(r.SollU);
        if (const TSiteGroup* g = ConfiguredGroupOfPort(r.Port)) item.Group = g->Name;
        // The dialog refuses a port the stack lacks while the user can still
        // correct the ticks.
        item.Key = r.Port;
        item.OnStack = PortKnown(FState.get(), r.Port);
        items.push_back(std::move(item));
        ports.push_back(r.Port);
    }
    const bool nameRequired = it->second.Exists && !it->second.IstName.empty();
    std::string name = it->second.Name;
    if (!ExecuteVlanMembersDialog(this, Vid, def, nameRequired, name, items)) return;

    // The dialog ran the event loop: the model is looked at afresh, and each
    // row is found by its port, never by its place before the dialog.
    RequireState();
    it = FVlans.find(Vid);
    if (it == FVlans.end()) return;
    const int32_t defNow = FState->DefaultVlan;

    // The stack may have been read anew while the dialog was open.
    TPortKeys joining; // ports that become members: they must be on the stack
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].Group.empty()) continue;
        auto at = FRowIndex.find(ports[i]);
        if (at == FRowIndex.end()) continue;
        const TPortRow& r = FRows[static_cast<size_t>(at->second)];
        if ((items[i].Untagged && r.SollU != Vid) || (items[i].Tagged && !IntArrayContains(r.SollT, Vid)))
            joining.push_back(ports[i]);
    }
    RequirePortsOnStack(joining);

    int added = 0, reset = 0, tagAdded = 0, tagRemoved = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const TVlanPortItem& item = items[i];
        // The lines of locked ports are the group's.
        if (!item.Group.empty()) continue;
        auto at = FRowIndex.find(ports[i]);
        if (at == FRowIndex.end()) continue;
        TPortRow& r = FRows[static_cast<size_t>(at->second)];
        if (item.Untagged && r.SollU != Vid) {
            r.SollU = Vid;
            ++added;
        } else if (!item.Untagged && r.SollU == Vid && Vid != defNow) {
            // A port needs an untagged VLAN, so none leaves the default VLAN this way.
            r.SollU = defNow;
            ++reset;
        }
        if (item.Tagged && !IntArrayContains(r.SollT, Vid)) {
            r.SollT = MergeVlanLists(r.SollT, {Vid});
            ++tagAdded;
        } else if (!item.Tagged && IntArrayContains(r.SollT, Vid)) {
            r.SollT = IntArrayMinus(r.SollT, {Vid});
            ++tagRemoved;
        }
        r.SollT = IntArrayMinus(r.SollT, {r.SollU});
    }
    it->second.Name = name;
    // A VLAN planned for a group becomes an ordinary pending new VLAN once
    // edited here.
    it->second.ForGroup = false;

    ModelChanged();
    if (added + reset + tagAdded + tagRemoved > 0)
        Log(Format("VLAN %s: %d Port(s) untagged hinzugefügt, %d ins Default-VLAN %d zurückgesetzt, %d tagged "
                   "hinzugefügt, %d tagged entfernt (vorgemerkt).",
                   VlanLabel(Vid).c_str(), added, reset, defNow, tagAdded, tagRemoved));
}

} // namespace sylvenet
