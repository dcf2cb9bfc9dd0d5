// Site and stack commands: new, edit and delete sites and stacks, backups as files, export and import of site files, the sites folder.
#include "app/FormMain.h"

#include "engine/Text.h"

namespace sylvenet {

void TFormMain::ImportSiteFile(const std::string& /*path*/) {
    NotAvailable("Standort importieren");
}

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

} // namespace sylvenet
