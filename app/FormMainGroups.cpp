// Port groups: the overrides of configured groups, the group grid and the group commands.
#include "app/FormMain.h"

#include "engine/Text.h"

namespace sylvenet {

// The group overrides (locked ports take their group's VLANs, ForGroup plans
// for the VLANs the groups need) join with the group workflows. Until then
// the model keeps the user's own values for every port.
void TFormMain::ApplyGroupOverrides() {}

// The group grid is filled by the group workflows.
void TFormMain::RefreshGroupGrid() {}

void TFormMain::GroupGridDblClick() {
    CheckNotBusy();
}

void TFormMain::NewGroup() {
    CheckNotBusy();
    NotAvailable("Neue Gruppe");
}

void TFormMain::EditSelectedGroup() {
    CheckNotBusy();
    NotAvailable("Gruppe bearbeiten");
}

void TFormMain::DeleteGroup() {
    CheckNotBusy();
    NotAvailable("Gruppe löschen");
}

void TFormMain::DoAssignGroup() {
    CheckNotBusy();
    NotAvailable("Ports einer Gruppe zuordnen");
}

// ------------------------------------------------------------- VLAN names

void TFormMain::AddVlanName(TVlanNameMap& Map, int32_t Vid, const std::string& Name) {
    if (Vid < 1 || Vid > 4095) return;
    auto [it, added] = Map.emplace(Vid, Name);
    if (!added && it->second.empty() && !Name.empty()) it->second = Name;
}

// A VLAN that a group needs on a stack is created there under the name the
// site already knows it by, so the stacks do not drift apart in naming.
TFormMain::TVlanNameMap TFormMain::CrossStackVlanNames() {
    TVlanNameMap names;
    if (!FSite) return names;
    for (const auto& stack : FSite->Stacks) {
        if (stack.get() == FStack) continue;
        const TSwitchState* state = StateOfStack(*stack);
        if (state == nullptr) continue;
        for (const auto& [vid, info] : state->Vlans)
            if (!info.Name.empty()) AddVlanName(names, vid, info.Name);
    }
    // What the user wants the open stack's VLANs called wins.
    for (const auto& [vid, plan] : FVlans)
        if (!plan.Name.empty() && !plan.Delete) names[vid] = plan.Name;
    return names;
}

bool TFormMain::PortKnown(const TSwitchState* State, TPortKey Port) {
    if (State == nullptr || State->PortStatus.empty()) return true;
    return State->KnownPorts.Has(Port) || State->PortNames.count(Port) > 0;
}

} // namespace sylvenet
