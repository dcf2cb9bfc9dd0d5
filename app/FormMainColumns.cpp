// Grid columns and sorting: a click on a column head, the column menus, hiding and showing columns.
#include "app/FormMain.h"

#include "engine/Text.h"

namespace sylvenet {

// The hints above the grids offer sorting by a click on a column head and the
// VLAN editing by a double-click: until those exist, the gesture says so.
void TFormMain::PortGridHeaderClick(int /*column*/) {
    NotAvailable("Sortieren nach Spalte");
}

void TFormMain::VlanGridHeaderClick(int /*column*/) {
    NotAvailable("Sortieren nach Spalte");
}

void TFormMain::SyncColumnMenuChecks() {}

void TFormMain::UpdateColumnHeaders() {}

} // namespace sylvenet
