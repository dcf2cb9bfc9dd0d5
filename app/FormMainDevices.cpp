// Devices in the main window: the devices at a port, the device search and the device list export.
#include "app/FormMain.h"

#include "app/DeviceList.h"
#include "app/FileNames.h"
#include "engine/Text.h"
#include "ui/Dialogs.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

#include <algorithm>

namespace sylvenet {

namespace {

constexpr const char* NoDeviceDataYet =
    "Noch keine Geräte-Daten – \"Status + Geräte abfragen\" (oder \"Vom Switch lesen\").";

} // namespace

// Devices is reset first, so a caller never keeps a previous port's devices. The result is true
// only when FDevices has an entry for the port and that entry is not empty. An empty entry is
// still copied, so Devices ends up empty either way.
bool TFormMain::PortDevicesOf(TPortKey Port, TPortDevices& Devices) const {
    Devices = TPortDevices();
    auto it = FDevices.find(Port);
    if (it == FDevices.end()) return false;
    Devices = it->second;
    return !Devices.IsEmpty();
}

// ----------------------------------------------------------- devices at a port

void TFormMain::ShowPortDevices() {
    RequireState();
    // The grid row is mapped back to an index into FRows. No selection, or a row that is no longer
    // there, gives an index outside FRows, which the check below refuses.
    const int32_t index = GridRowToRowIndex(SelectedGridRow());
    if (index < 0 || static_cast<size_t>(index) >= FRows.size())
        throw EConfigError("Bitte zuerst einen Port in der Tabelle (oder in der Frontansicht) wählen.");
    const TPortRow& row = FRows[static_cast<size_t>(index)];
    const std::string port = PortToStr(row.Port);
    std::string title = "Port " + port;
    if (!row.IstName.empty()) title += "  „" + row.IstName + "“";
    // Checked after the selection, so a missing port choice is reported before missing device
    // data. No open stack counts as no data.
    if (FStack == nullptr || FStack->DevicesTime == 0) throw EConfigError(NoDeviceDataYet);

    TPortDevices devices;
    // With device data present, a port that has no entry or an empty one gets a short information
    // box instead of an empty text view.
    if (PortDevicesOf(row.Port, devices)) {
        ShowTextView(this, "Geräte an " + port, title + "  –  Stand " + DateTimeText(FStack->DevicesTime),
                     devices.Details() +
                         "\n\nHinweis: Die IP kommt aus der ARP-Tabelle des Switches. Sie ist nur für Netze "
                         "bekannt, in denen\nder Switch selbst eine Adresse hat (Management-VLAN bzw. VEs "
                         "auf einem Layer-3-Switch).");
    } else {
        FServices.Dialogs->Information(
            this, title + ":\n\nDer Switch kennt an diesem Port keine MAC-Adresse und keinen LLDP-Nachbarn.");
    }
}

// ------------------------------------------------------------------ search

void TFormMain::FocusDeviceSearch() {
    // The Ports tab is made current first, so that the edit is visible when it takes the focus.
    // Selecting all its text lets a new query simply be typed over the old one.
    Tabs->setCurrentWidget(TabPorts);
    edDevSearch->setFocus();
    edDevSearch->selectAll();
}

// A changed query starts again at the first port.
void TFormMain::SearchTextChange() {
    // FSearchFrom is the position just after the last hit in the sorted port list. Zero makes the
    // next search begin with the first port.
    FSearchFrom = 0;
}

// Connected to the edit's Return; other keys never reach it.
void TFormMain::SearchKeyDown() {
    SearchDevice(edDevSearch->text().toStdString());
}

void TFormMain::SearchDevice(const std::string& Text) {
    RequireState();
    const TDeviceQuery query = ClassifyDeviceQuery(Text);
    // A query that ClassifyDeviceQuery leaves empty does nothing, not even a log line.
    if (query.Q.empty()) return;

    // Every port of the state, also those the unit filter hides: a hit there
    // switches the filter.
    std::vector<TPortKey> ports;
    ports.reserve(FRows.size());
    for (const TPortRow& row : FRows)
        ports.push_back(row.Port);
    // Ports are sorted by key, not in the grid's order, so that pressing Return again steps
    // through the hits in a fixed order whatever the grid's sorting.
    std::sort(ports.begin(), ports.end());
    if (ports.empty()) return;

    const size_t n = ports.size();
    // The search starts at FSearchFrom and wraps around. The modulo keeps a stale FSearchFrom in
    // range: with n = 5 and FSearchFrom = 7, the ports are checked at 2, 3, 4, 0 and 1.
    const size_t from = FSearchFrom > 0 ? static_cast<size_t>(FSearchFrom) : 0;
    for (size_t j = 0; j < n; ++j) {
        const size_t i = (from + j) % n;
        const TPortKey port = ports[i];
        auto entry = FDevices.find(port);
        // The state's port name goes along with the device entry, so the query can match a port
        // name even where there is no device data, with a null entry.
        const std::string name = FState->PortName(port);
        std::string hit;
        if (DevicePortMatches(query, entry != FDevices.end() ? &entry->second : nullptr, &name, hit)) {
            // The next search resumes after this hit. A hit on the last port stores n, which the
            // modulo turns back into 0.
            FSearchFrom = static_cast<int>(i + 1);
            SelectPort(port);
            Log(Format("Gefunden: %s an Port %s", hit.c_str(), PortToStr(port).c_str()));
            return;
        }
    }

    // A full round without a hit resets the start, so the next Return searches from the first port
    // again.
    FSearchFrom = 0;
    const std::string typed = Trim(Text);
    // The log line tells apart a query that matched nothing in existing device data from one made
    // before any device data was fetched.
    if (FStack != nullptr && FStack->DevicesTime != 0)
        Log(Format("\"%s\" an keinem Port gefunden (Stand %s).", typed.c_str(),
                   DateTimeText(FStack->DevicesTime).c_str()));
    else
        Log(Format("\"%s\" nicht gefunden – Geräte-Daten fehlen noch (\"Status + Geräte abfragen\").",
                   typed.c_str()));
}

void TFormMain::SelectPort(TPortKey Port) {
    // Only a port hidden by the unit filter changes the filter. LAGs are listed under unit 0 and
    // other ports under their own unit. If that unit has no entry, the all-units entry -1 is taken
    // instead, and with neither, the filter stays as it is.
    if (!PortVisible(Port)) {
        const int32_t unit = IsLag(Port) ? 0 : UnitOf(Port);
        auto entry = std::find(FUnitIds.begin(), FUnitIds.end(), unit);
        if (entry == FUnitIds.end()) entry = std::find(FUnitIds.begin(), FUnitIds.end(), -1);
        if (entry != FUnitIds.end()) {
            const int item = static_cast<int>(entry - FUnitIds.begin());
            FUnitFilter = *entry;
            // The list's own change handler would refresh a second time.
            FUpdatingUnits = true;
            try {
                lbUnits->setCurrentRow(item);
            } catch (...) {
                // The flag is also cleared on failure, or every later list change would be
                // ignored.
                FUpdatingUnits = false;
                throw;
            }
            FUpdatingUnits = false;
            // The list's own change handler was silenced, so the three views are refreshed here
            // for the new filter.
            RefreshPortGrid();
            RefreshVlanGrid();
            RefreshSwitchFace();
        }
    }

    // Whether or not the filter changed, the port is selected the same way a click on the front
    // view selects it.
    FacePortClick(this, Port);
}

// ------------------------------------------------------------------ export

void TFormMain::ExportDeviceCsv() {
    // The stack is needed both for the proposed file name and as the source of the device data.
    RequireSiteStack();
    if (FDevices.empty()) throw EConfigError("Keine Geräte-Daten – zuerst \"Status + Geräte abfragen\".");
    const std::optional<std::string> path = FServices.Dialogs->SaveFile(
        this, "CSV (*.csv)|*.csv", "csv", SafeFileName(FStack->DisplayName()) + "_geraete.csv");
    if (!path) return;
    WriteFileReplacing(*path, DeviceCsvText(FDevices, FState.get()));
    Log("Geräteliste exportiert: " + *path);
}

} // namespace sylvenet
