// The commands and view refreshes whose workflows join the window later. A
// command that is not there yet says so in the log and changes nothing; the
// commands that must not run during a switch job refuse first, as they will.
#include "app/FormMain.h"

#include "engine/Text.h"

#include <QTimer>

namespace sylvenet {

void TFormMain::NotAvailable(const char* command) {
    Log(Format("„%s“ ist in dieser Version noch nicht verfügbar.", ReplaceAll(command, "&", "").c_str()));
}

// ------------------------------------------------------- sites and stacks

void TFormMain::ImportSiteFile(const std::string& /*path*/) {
    NotAvailable("Standort importieren");
}

// ------------------------------------------------------------ view refresh

void TFormMain::RefreshUnitList() {}
void TFormMain::RefreshSwitchFace() {}
void TFormMain::SyncColumnMenuChecks() {}
void TFormMain::UpdateColumnHeaders() {}

// ---------------------------------------------------------- change events

// The unit list and the group grid stay empty until their workflows come,
// so their events have nothing to act on.
void TFormMain::UnitListChange() {}
// The hints above the grids offer sorting by a click on a column head and the
// VLAN editing by a double-click: until those exist, the gesture says so.
void TFormMain::PortGridHeaderClick(int /*column*/) {
    NotAvailable("Sortieren nach Spalte");
}
// An edit from a grid changes the model a running job's result is about to
// replace or the apply was planned from: refused while busy, as the menu
// commands are.
void TFormMain::VlanGridDblClick() {
    CheckNotBusy();
    NotAvailable("VLAN bearbeiten");
}
void TFormMain::VlanGridHeaderClick(int /*column*/) {
    NotAvailable("Sortieren nach Spalte");
}
void TFormMain::GroupGridDblClick() {
    CheckNotBusy();
}
// Typing in the search field only prepares a search; Return starts it.
void TFormMain::SearchTextChange() {}
void TFormMain::SearchKeyDown() {
    NotAvailable("Gerät suchen");
}

// --------------------------------------------------------------- commands

void TFormMain::NewSite() {
    CheckNotBusy();
    NotAvailable("Neuer Standort");
}
void TFormMain::EditSite() {
    CheckNotBusy();
    NotAvailable("Standort bearbeiten");
}
void TFormMain::DeleteSite() {
    CheckNotBusy();
    NotAvailable("Standort löschen");
}
void TFormMain::NewStack() {
    CheckNotBusy();
    NotAvailable("Neuer Stack");
}
void TFormMain::EditStack() {
    CheckNotBusy();
    NotAvailable("Stack bearbeiten");
}
void TFormMain::RemoveStack() {
    CheckNotBusy();
    NotAvailable("Stack entfernen");
}
void TFormMain::SaveStackBackups() {
    NotAvailable("Backups des Stacks speichern");
}
void TFormMain::ExportSite() {
    CheckNotBusy();
    NotAvailable("Standort weitergeben (exportieren)");
}
void TFormMain::ImportSite() {
    CheckNotBusy();
    NotAvailable("Standort importieren");
}
void TFormMain::OpenSiteFolder() {
    NotAvailable("Standort-Ordner öffnen");
}
void TFormMain::ReloadSites() {
    CheckNotBusy();
    NotAvailable("Standortliste neu laden");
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
void TFormMain::PreviewAllStacks() {
    CheckNotBusy();
    NotAvailable("Vorschau – alle Stacks");
}
void TFormMain::DoApplyAll() {
    CheckNotBusy();
    NotAvailable("Anwenden – alle Stacks");
}
void TFormMain::ShowPortDevices() {
    NotAvailable("Geräte am gewählten Port");
}
void TFormMain::FocusDeviceSearch() {
    NotAvailable("Gerät suchen");
}
void TFormMain::ExportDeviceCsv() {
    NotAvailable("Geräteliste exportieren (CSV)");
}
void TFormMain::ImportPortCsv() {
    NotAvailable("CSV importieren");
}
void TFormMain::ExportPortCsv() {
    NotAvailable("CSV exportieren");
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
void TFormMain::ImportVlanCsv() {
    NotAvailable("VLAN-CSV importieren");
}
void TFormMain::ExportVlanList() {
    NotAvailable("VLAN-Liste exportieren");
}

} // namespace sylvenet
