// The wanted-state model of the open stack: rows and VLAN plans rebuilt from a
// switch state, the pending changes collected for the site file and applied
// again from it, the one step every edit ends with, "Alles zurücksetzen" and
// the status line above the tabs.
#include "app/FormMain.h"

#include "engine/Text.h"
#include "ui/Dialogs.h"

#include <QLabel>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QThreadPool>
#include <QTableView>
#include <QTimer>

namespace sylvenet {

// ------------------------------------------------------------------ model

void TFormMain::SetState(std::unique_ptr<TSwitchState> NewState, const std::string& Source,
                         bool KeepPending) {
    // Pending edits are read from the outgoing model before it is moved away, so they can be laid
    // over the new state; with no current state there is nothing to collect and both lists stay
    // empty.
    std::vector<TPendingPort> ports;
    std::vector<TPendingVlan> vlans;
    if (KeepPending && FState) CollectPending(ports, vlans);

    // The old model is tens of thousands of small blocks on a large stack;
    // freeing them is left to a worker once the new one is shown (nothing
    // refers to them any more).
    TDroppedModel dropped{std::move(FState), std::move(FRows), std::move(FRowIndex), std::move(FVlans)};
    // From here on every member describes only the new state; the old one lives solely in dropped.
    FState = std::move(NewState);
    FRows.clear();
    FRowIndex.clear();
    FVlans.clear();
    // Each VLAN starts with Name equal to IstName and Exists set, so CollectPending sees it as
    // unchanged; the end hint is cheap when the ids arrive in ascending order.
    for (int32_t id : FState->VlanIds()) {
        TVlanPlan plan;
        plan.Vid = id;
        plan.IstName = plan.Name = FState->VlanName(id);
        plan.Exists = true;
        FVlans.emplace_hint(FVlans.end(), id, std::move(plan));
    }
    // Every port's VLANs from one pass over the memberships, not one pass
    // over all VLANs per port.
    std::map<TPortKey, TPortVlans> memberships = FState->PortVlans();
    const TPortKeys allPorts = FState->AllPorts();
    FRows.reserve(allPorts.size());
    // A port with no membership entry gets the state's default VLAN untagged and no tagged VLANs;
    // otherwise its tagged list is moved out of the map, which is not read again.
    for (TPortKey port : allPorts) {
        auto it = memberships.find(port);
        if (it == memberships.end())
            AddRow(port, FState->DefaultVlan, {});
        else
            AddRow(port, it->second.Untagged, std::move(it->second.Tagged));
    }
    // Applied only after every row and plan exists, so each pending port finds its row and each
    // pending VLAN finds its plan; n is the number that still differ from the new state.
    const int32_t n = ApplyPending(ports, vlans);

    FSource = Source;
    // Zero marks that no port status was polled; UpdateStatusLine then shows no time.
    FStatusTime = FState->PortStatus.empty() ? 0 : NowTime();
    UpdateStatusLine();
    ModelChanged();
    if (n > 0) Log(Format("%d vorgemerkte Änderung(en) beibehalten (Verwerfen: \"Alles zurücksetzen\").", n));
    // Runs last, so the old model is handed off only after the new one has been built and shown.
    ReleaseLater(std::move(dropped));
}

// Returns the existing row, or appends one whose wanted VLANs equal the state's current ones;
// without a state the new row has untagged VLAN 0 and no tagged VLANs.
int32_t TFormMain::RowIndexOf(TPortKey Port) {
    auto it = FRowIndex.find(Port);
    if (it != FRowIndex.end()) return it->second;
    if (!FState) return AddRow(Port, 0, {});
    return AddRow(Port, FState->UntaggedOf(Port), FState->TaggedOf(Port));
}

// Wanted values are copies of the current ones, so a new row starts unchanged; its index is the
// vector size before the push.
int32_t TFormMain::AddRow(TPortKey Port, int32_t IstU, TVlanIds IstT) {
    TPortRow row;
    row.Port = Port;
    row.IstU = IstU;
    row.IstT = std::move(IstT);
    if (FState) row.IstName = FState->PortName(Port);
    row.SollU = row.IstU;
    row.SollT = row.IstT;
    row.SollName = row.IstName;
    const auto index = static_cast<int32_t>(FRows.size());
    FRows.push_back(std::move(row));
    FRowIndex.emplace(Port, index);
    return index;
}

// Nothing to free means no task is queued; the shared_ptr makes the captured block copyable for
// the thread pool task.
void TFormMain::ReleaseLater(TDroppedModel Dropped) {
    if (!Dropped.State && Dropped.Rows.empty() && Dropped.Vlans.empty()) return;
    auto held = std::make_shared<TDroppedModel>(std::move(Dropped));
    QThreadPool::globalInstance()->start([held]() mutable { held.reset(); });
}

// Gathers only what differs from the switch: VLANs that are new, renamed or marked for deletion,
// and changed ports. VLANs planned for a group are left out. Returns the total number of entries.
int32_t TFormMain::CollectPending(std::vector<TPendingPort>& Ports, std::vector<TPendingVlan>& Vlans) const {
    Ports.clear();
    Vlans.clear();
    for (const auto& [vid, plan] : FVlans) {
        if (plan.ForGroup) continue;
        if (!plan.Delete && plan.Exists && plan.Name == plan.IstName) continue;
        Vlans.push_back({plan.Vid, plan.Name, plan.Delete});
    }
    for (const TPortRow& row : FRows) {
        if (!row.Changed()) continue;
        TPendingPort p;
        p.Port = row.Port;
        // The VLANs of a port in a configured group are the group's to decide.
        p.HasVlans = ConfiguredGroupOfPort(row.Port) == nullptr;
        p.Untagged = row.SollU;
        p.Tagged = row.SollT;
        p.HasName = row.SollName != row.IstName;
        p.Name = row.SollName;
        // A port in a configured group whose name is unchanged yields nothing, since its VLANs are
        // not recorded.
        if (p.HasVlans || p.HasName) Ports.push_back(std::move(p));
    }
    return static_cast<int32_t>(Ports.size() + Vlans.size());
}

int32_t TFormMain::ApplyPending(const std::vector<TPendingPort>& Ports,
                                const std::vector<TPendingVlan>& Vlans) {
    // Without a state nothing is applied and the count is 0.
    if (!FState) return 0;
    int32_t count = 0;
    for (const TPendingVlan& v : Vlans) {
        auto it = FVlans.find(v.Vid);
        if (it != FVlans.end()) {
            TVlanPlan& plan = it->second;
            // Deleting only marks the plan; the VLAN stays in FVlans.
            if (v.Delete) {
                // The default VLAN is never deleted.
                if (v.Vid == FState->DefaultVlan) continue;
                plan.Delete = true;
            } else {
                plan.Name = v.Name;
            }
            // Counted only if the plan still reports a status, so a rename back to the current
            // name adds nothing.
            if (!plan.Status().empty()) ++count;
        } else {
            // A VLAN neither on the switch nor in the plans has nothing to delete; otherwise a
            // plan for it is created and counted.
            if (v.Delete) continue; // nothing to delete
            TVlanPlan plan;
            plan.Vid = v.Vid;
            plan.Name = v.Name;
            FVlans[v.Vid] = plan;
            ++count;
        }
    }
    for (const TPendingPort& p : Ports) {
        TPortRow& row = FRows[static_cast<size_t>(RowIndexOf(p.Port))];
        if (p.HasVlans) {
            // An untagged value of 0 or less keeps the row's current untagged VLAN; the tagged
            // list is then built without that untagged VLAN.
            if (p.Untagged > 0) row.SollU = p.Untagged;
            row.SollT = IntArrayMinus(p.Tagged, {row.SollU});
        }
        if (p.HasName) row.SollName = p.Name;
        // Counted after the update, so an entry that matches the new switch state does not count.
        if (row.Changed()) ++count;
    }
    return count;
}

void TFormMain::ModelChanged() {
    // Group overrides run first so that every refresh below already shows the VLANs the groups
    // impose.
    ApplyGroupOverrides();
    FPending.clear();
    FMultiPending.clear();
    FMultiSkipped.clear();
    RefreshUnitList();
    RefreshPortGrid();
    RefreshVlanGrid();
    RefreshSwitchFace();
    FillBulkCombo();
    RefreshGroupGrid();
    RestartSaveTimer();
}

// Drops the state and everything derived from it, then refreshes the views so they show the empty
// model.
void TFormMain::ClearState() {
    FState.reset();
    FRows.clear();
    FRowIndex.clear();
    FVlans.clear();
    FSource.clear();
    FStatusTime = 0;
    FPending.clear();
    UpdateStatusLine();
    ModelChanged();
}

void TFormMain::RequireState() const {
    if (!FState)
        throw EConfigError("Zuerst die Konfiguration vom Switch lesen oder eine Config-Datei laden.");
}

// All unknown ports are collected first so the error names them together.
void TFormMain::RequirePortsOnStack(const TPortKeys& Ports) const {
    TPortKeys missing;
    for (TPortKey port : Ports)
        if (!PortKnown(FState.get(), port)) missing.push_back(port);
    if (!missing.empty()) throw EConfigError(PortsNotOnStackText(missing));
}

void TFormMain::DiscardChanges() {
    if (!FState) return;
    if (!FServices.Dialogs->Confirm(this,
                                    "Alle vorgemerkten Port- und VLAN-Änderungen dieses Stacks verwerfen?\n\n"
                                    "Gruppen bleiben bestehen – die VLANs ihrer Ports gelten weiter (Reiter "
                                    "\"Gruppen\")."))
        return;
    // Detached, so that SetState collects nothing from it.
    std::unique_ptr<TSwitchState> state = std::move(FState);
    const TDateTime statusTime = FStatusTime;
    const std::string source = FSource;
    SetState(std::move(state), source, false);
    FStatusTime = statusTime;
    UpdateStatusLine();
    Log("Alle Änderungen verworfen.");
}

void TFormMain::UpdateStatusLine() {
    const std::string prefix = FStack != nullptr ? "Stack " + FStack->DisplayName() + "  |  " : std::string();
    if (!FState) {
        lblSource->setText(QString::fromStdString(
            prefix + "Noch keine Konfiguration – \"Vom Switch lesen\" oder \"Config-Datei laden\"."));
        return;
    }
    const TDateTime now = NowTime();
    // Times from the current day show only the time of day; older ones show date and time.
    auto timeText = [now](TDateTime t) { return SameLocalDay(t, now) ? TimeOfDayText(t) : DateTimeText(t); };

    int up = 0, down = 0, disabled = 0, errors = 0;
    // The checks run in order: an up port counts as up, then error, then disabled, and anything
    // else counts as down.
    for (const auto& [port, status] : FState->PortStatus) {
        if (status.IsUp())
            ++up;
        else if (status.IsError())
            ++errors;
        else if (status.IsDisabled())
            ++disabled;
        else
            ++down;
    }
    std::string status;
    if (FState->PortStatus.empty()) {
        status = "Port-Status: nicht abgefragt";
    } else {
        status = Format("Port-Status %s: %d up, %d down, %d deaktiviert", timeText(FStatusTime).c_str(), up,
                        down, disabled);
        if (errors > 0) status += Format(", %d Fehler (err-disabled)", errors);
    }
    // The device count appears only once devices have been read for this stack.
    if (FStack != nullptr && FStack->DevicesTime > 0)
        status += Format("  |  Geräte %s: %d MAC(s)", timeText(FStack->DevicesTime).c_str(), MacCount());
    lblSource->setText(
        QString::fromStdString(Format("%sQuelle: %s  |  %d Ports, %d VLANs, Default-VLAN %d  |  %s",
                                      prefix.c_str(), FSource.c_str(), static_cast<int>(FRows.size()),
                                      static_cast<int>(FVlans.size()), FState->DefaultVlan, status.c_str())));
}

// ------------------------------------------------------------ small queries

TSiteGroup* TFormMain::ConfiguredGroupOfPort(TPortKey Port) const {
    // Without a site or a stack no port belongs to a configured group.
    if (!FSite || FStack == nullptr) return nullptr;
    return FSite->ConfiguredGroupOf(FStack->Id, Port);
}

// Sums the devices recorded for each port.
int32_t TFormMain::MacCount() const {
    size_t n = 0;
    for (const auto& [port, devices] : FDevices)
        n += devices.Devices.size();
    return static_cast<int32_t>(n);
}

bool TFormMain::PortVisible(TPortKey Port) const {
    // -1 shows every port, 0 only LAGs, and any other value the non-LAG ports of that unit.
    if (FUnitFilter == -1) return true;
    if (FUnitFilter == 0) return IsLag(Port);
    return !IsLag(Port) && UnitOf(Port) == FUnitFilter;
}

// Uses the same filter values as PortVisible; a unit's model name is appended when the state knows
// a non-empty one.
std::string TFormMain::UnitCaption(int32_t Unit) const {
    if (Unit == -1) return "Alle Switche";
    if (Unit == 0) return "LAGs";
    std::string text = Format("Switch %d", Unit);
    if (FState) {
        auto it = FState->UnitModels.find(Unit);
        if (it != FState->UnitModels.end() && !it->second.empty()) text += "  " + it->second;
    }
    return text;
}

void TFormMain::CountUnitRow(TUnitCountMap& Counts, int32_t Unit, const TPortRow& Row) const {
    TUnitCounts& c = Counts[Unit];
    ++c.Ports;
    // A port counts as up only if its status was polled and reports up.
    if (FState) {
        auto it = FState->PortStatus.find(Row.Port);
        if (it != FState->PortStatus.end() && it->second.IsUp()) ++c.Up;
    }
    if (Row.Changed()) ++c.Chg;
}

// Gives "Vid (Name)" when the plan has a name, otherwise the bare number.
std::string TFormMain::VlanLabel(int32_t Vid) const {
    auto it = FVlans.find(Vid);
    if (it != FVlans.end() && !it->second.Name.empty())
        return Format("%d (%s)", Vid, it->second.Name.c_str());
    return std::to_string(Vid);
}

} // namespace sylvenet
