// CSV import and export of ports and VLANs.
#include "app/FormMain.h"

#include "engine/Text.h"

namespace sylvenet {

void TFormMain::ImportPortCsv() {
    NotAvailable("CSV importieren");
}

void TFormMain::ExportPortCsv() {
    NotAvailable("CSV exportieren");
}

void TFormMain::ImportVlanCsv() {
    NotAvailable("VLAN-CSV importieren");
}

void TFormMain::ExportVlanList() {
    NotAvailable("VLAN-Liste exportieren");
}

} // namespace sylvenet
