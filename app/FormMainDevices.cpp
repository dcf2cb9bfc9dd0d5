// Devices in the main window: the devices at a port, the device search and the device list export.
#include "app/FormMain.h"

#include "engine/Text.h"

namespace sylvenet {

bool TFormMain::PortDevicesOf(TPortKey Port, TPortDevices& Devices) const {
    Devices = TPortDevices();
    auto it = FDevices.find(Port);
    if (it == FDevices.end()) return false;
    Devices = it->second;
    return !Devices.IsEmpty();
}

// Typing in the search field only prepares a search; Return starts it.
void TFormMain::SearchTextChange() {}

void TFormMain::SearchKeyDown() {
    NotAvailable("Gerät suchen");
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

} // namespace sylvenet
