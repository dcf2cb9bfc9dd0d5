// The VLAN grid and the VLAN commands: new, edit, members, delete and restore.
#include "app/FormMain.h"

#include "engine/Text.h"

#include <QStandardItemModel>
#include <QTableView>

namespace sylvenet {

namespace {

QStandardItem* Cell(const std::string& text) {
    auto* item = new QStandardItem(QString::fromStdString(text));
    item->setEditable(false);
    return item;
}

} // namespace

// A plain listing of the plans, ascending by id, with the wanted members of
// the ports shown. Sorting, tints and the tab's counts come with the VLAN
// grid's own workflow.
void TFormMain::RefreshVlanGrid() {
    auto* model = qobject_cast<QStandardItemModel*>(VlanGrid->model());
    if (model == nullptr) return;
    FVlanRowIds.clear();
    model->setRowCount(static_cast<int>(FVlans.size()));
    int row = 0;
    for (const auto& [vid, plan] : FVlans) {
        TPortKeys untagged, tagged;
        for (const TPortRow& r : FRows) {
            if (!PortVisible(r.Port)) continue;
            if (r.SollU == vid) untagged.push_back(r.Port);
            if (IntArrayContains(r.SollT, vid)) tagged.push_back(r.Port);
        }
        std::string ist = plan.IstName;
        if (FState && vid == FState->DefaultVlan) ist += "  [Default]";
        const std::string texts[8] = {std::to_string(vid),
                                      ist,
                                      plan.Name,
                                      plan.Status(),
                                      PortsToText(untagged),
                                      std::to_string(untagged.size()),
                                      PortsToText(tagged),
                                      std::to_string(tagged.size())};
        for (int c = 0; c < 8; ++c)
            model->setItem(row, c, Cell(texts[c]));
        FVlanRowIds.push_back(vid);
        ++row;
    }
}

// An edit from a grid changes the model a running job's result is about to
// replace or the apply was planned from: refused while busy, as the menu
// commands are.
void TFormMain::VlanGridDblClick() {
    CheckNotBusy();
    NotAvailable("VLAN bearbeiten");
}

void TFormMain::NewVlan() {
    NotAvailable("Neues VLAN");
}

void TFormMain::EditSelectedVlan() {
    NotAvailable("VLAN bearbeiten");
}

void TFormMain::ToggleVlanDelete() {
    NotAvailable("Löschen / Wiederherstellen");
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

} // namespace sylvenet
