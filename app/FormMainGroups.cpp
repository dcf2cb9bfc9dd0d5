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

} // namespace sylvenet
