// CSV import and export of ports and VLANs: the wanted values of the ports
// and the wanted VLANs of the open stack go to a file and come back from one
// (or from a spreadsheet). Imports change only the wanted side of the model,
// and each file is taken whole or not at all.
#include "app/FormMain.h"

#include "app/Csv.h"
#include "engine/Text.h"

#include <QAbstractItemModel>
#include <QTableView>

namespace sylvenet {

namespace {

constexpr const char* CsvOpenFilter = "CSV (*.csv)|*.csv|Alle Dateien|*.*";
constexpr const char* CsvSaveFilter = "CSV (*.csv)|*.csv";
constexpr size_t MaxPortNameLength = 255; // what the port dialog lets a user type

std::string WithoutQuotes(const std::string& text) {
    return ReplaceAll(text, "\"", "");
}

} // namespace

std::optional<TCsvRows> TFormMain::ReadCsvToImport(TCsvRow& Header) {
    // A running job's result is about to replace the model, or the apply
    // was planned from it.
    CheckNotBusy();
    RequireState();
    const auto file = FServices.Dialogs->OpenFile(this, CsvOpenFilter, "");
    if (!file) return std::nullopt;
    return ReadCsv(*file, Header);
}

void TFormMain::ExportCsv(const std::string& Proposed, const std::string& LogText,
                          const std::function<std::string()>& MakeText) {
    RequireState();
    const auto file = FServices.Dialogs->SaveFile(this, CsvSaveFilter, "csv", Proposed);
    if (!file) return;
    RequireState();
    WriteCsvFile(*file, MakeText());
    Log(LogText + *file);
}

void TFormMain::ImportPortCsv() {
    TCsvRow header;
    const std::optional<TCsvRows> read = ReadCsvToImport(header);
    if (!read) return;
    const TCsvRows& rows = *read;
    const int32_t colPort = FindCsvColumn(header, {"port", "ports", "interface", "schnittstelle"});
    const int32_t colUntagged = FindCsvColumn(header, {"untagged", "native", "access", "pvid"});
    const int32_t colTagged = FindCsvColumn(header, {"tagged", "trunk"});
    const int32_t colName =
        FindCsvColumn(header, {"name", "port-name", "portname", "beschreibung", "description"});
    if (colPort < 0)
        throw EConfigError("CSV: Spalte \"port\" fehlt. Erwartete Kopfzeile: port;untagged;tagged;name");
    RequireState(); // the file dialog ran the event loop

    // The rows are changed in place and put back whole when a data row is
    // refused. VLAN plans are only checked here and made once every row
    // passed, so that a refused file logs no VLAN as planned.
    const std::vector<TPortRow> savedRows = FRows;
    const std::map<TPortKey, int32_t> savedIndex = FRowIndex;
    const std::map<int32_t, TVlanPlan> savedVlans = FVlans;
    TVlanIds used; // the VLANs the rows give to unlocked ports, in order of first use
    auto use = [&](int32_t vid) {
        auto it = FVlans.find(vid);
        // EnsureVlan refuses a VLAN marked for deletion before it changes
        // anything, so the refusal is its own.
        if (it != FVlans.end() && it->second.Delete) EnsureVlan(vid, "CSV");
        if (!IntArrayContains(used, vid)) used.push_back(vid);
    };

    int32_t imported = 0, groupEntries = 0;
    auto importRow = [&](const TCsvRow& row) {
        const TPortKeys ports = ParsePortList(CsvCell(row, colPort));
        // The reader keeps only rows with some text: one that names no port
        // (a cell emptied by hand, or the rest of a line cut by a stray CR)
        // would drop that text without a word.
        if (ports.empty()) throw EConfigError("kein Port angegeben");
        RequirePortsOnStack(ports);
        const std::string untaggedCell = CsvCell(row, colUntagged);
        const std::string taggedCell = CsvCell(row, colTagged);
        const std::string name = CsvCell(row, colName);
        for (TPortKey port : ports) {
            // The VLANs of a locked port are its group's: its cells plan no
            // VLAN and cannot be refused for one.
            const bool locked = ConfiguredGroupOfPort(port) != nullptr;
            if (locked && (!untaggedCell.empty() || !taggedCell.empty())) ++groupEntries;
            TPortRow& r = FRows[static_cast<size_t>(RowIndexOf(port))];
            if (!untaggedCell.empty()) {
                const int32_t vid = TryStrToInt(untaggedCell).value_or(0);
                if (vid < 1 || vid > 4095)
                    throw EConfigError(Format("ungültiges Untagged-VLAN \"%s\"", untaggedCell.c_str()));
                if (!locked) {
                    use(vid);
                    r.SollU = vid;
                }
            }
            if (taggedCell == "-") {
                if (!locked) r.SollT.clear();
            } else if (!taggedCell.empty()) {
                const size_t first = taggedCell.find_first_not_of('+');
                const TVlanIds ids =
                    ParseVlanList(first == std::string::npos ? std::string() : taggedCell.substr(first));
                if (!locked) {
                    for (int32_t vid : ids)
                        use(vid);
                    r.SollT = first > 0 ? MergeVlanLists(r.SollT, ids) : ids;
                }
            }
            if (!locked) r.SollT = IntArrayMinus(r.SollT, {r.SollU});
            if (!name.empty()) {
                // Checked as the port dialog would take a typed name.
                if (HasControlChar(name))
                    throw EConfigError(
                        Format("%s: Der Portname enthält Steuerzeichen.", PortToStr(port).c_str()));
                if (Utf8Length(name) > MaxPortNameLength)
                    throw EConfigError(Format("%s: Der Portname ist länger als %d Zeichen.",
                                              PortToStr(port).c_str(), static_cast<int>(MaxPortNameLength)));
                r.SollName = name;
            }
            ++imported;
        }
    };

    try {
        for (size_t i = 0; i < rows.size(); ++i) {
            try {
                importRow(rows[i]);
            } catch (const EConfigError& e) {
                throw EConfigError(Format("CSV Datenzeile %d: %s", static_cast<int>(i + 1), e.what()));
            }
        }
        for (int32_t vid : used) {
            auto it = FVlans.find(vid);
            if (it != FVlans.end() && it->second.ForGroup) {
                if (it->second.Exists) {
                    it->second.ForGroup = false;
                    continue;
                }
                // A VLAN so far planned only for a group becomes a pending
                // VLAN of its own: an ordinary port uses it now, so it must
                // outlive a change of the group and reach the site file.
                const std::string groupName = it->second.Name;
                FVlans.erase(it);
                EnsureVlan(vid, "CSV");
                FVlans[vid].Name = groupName;
            } else {
                EnsureVlan(vid, "CSV");
            }
        }
    } catch (...) {
        FRows = savedRows;
        FRowIndex = savedIndex;
        FVlans = savedVlans;
        throw;
    }

    ModelChanged();
    Log(Format(
        "CSV importiert: %d Port-Einträge übernommen. Geänderte Zeilen sind farbig und mit * markiert.",
        imported));
    if (groupEntries > 0)
        Log(Format(
            "Hinweis: %d Port-Einträge betreffen Ports einer Gruppe – deren VLANs legt die Gruppe fest, "
            "die VLAN-Angaben der CSV wurden dort nicht übernommen.",
            groupEntries));
}

void TFormMain::ExportPortCsv() {
    ExportCsv("ports.csv", "Ports exportiert: ", [this] {
        std::string text = "port;untagged;tagged;name\n";
        for (const TPortRow& r : FRows)
            text += CsvLine({PortToStr(r.Port), std::to_string(r.SollU),
                             r.SollT.empty() ? "-" : VlanListText(r.SollT), r.SollName});
        return text;
    });
}

void TFormMain::ImportVlanCsv() {
    TCsvRow header;
    const std::optional<TCsvRows> read = ReadCsvToImport(header);
    if (!read) return;
    const TCsvRows& rows = *read;
    const int32_t colVlan = FindCsvColumn(header, {"vlan", "id", "vlan-id", "vid"});
    const int32_t colName = FindCsvColumn(header, {"name", "vlan-name", "bezeichnung"});
    // The VLAN list export writes it: a VLAN it lists as marked for deletion
    // stays marked when the list comes back.
    const int32_t colStatus = FindCsvColumn(header, {"status"});
    if (colVlan < 0) throw EConfigError("VLAN-CSV: Spalte \"vlan\" fehlt. Erwartete Kopfzeile: vlan;name");
    RequireState();

    // Worked on a copy: a refused row leaves the plans as they were.
    std::map<int32_t, TVlanPlan> plans = FVlans;
    int32_t added = 0, renamed = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TCsvRow& row = rows[i];
        const std::string cell = CsvCell(row, colVlan);
        // As in the port import: the reader kept the row for its other text.
        if (cell.empty())
            throw EConfigError(
                Format("VLAN-CSV Datenzeile %d: keine VLAN-ID angegeben", static_cast<int>(i + 1)));
        const int32_t vid = TryStrToInt(cell).value_or(0);
        if (vid < 1 || vid > 4095)
            throw EConfigError(Format("VLAN-CSV: ungültige VLAN-ID \"%s\"", cell.c_str()));
        const std::string name = Utf8Left(WithoutQuotes(CsvCell(row, colName)), 32);
        if (HasControlChar(name))
            throw EConfigError(Format("VLAN-CSV Datenzeile %d: VLAN %d: Der Name enthält Steuerzeichen.",
                                      static_cast<int>(i + 1), vid));
        const bool keepDeletion = CsvCell(row, colStatus) == "wird gelöscht";
        auto it = plans.find(vid);
        if (it != plans.end()) {
            TVlanPlan& plan = it->second;
            plan.Delete = plan.Delete && keepDeletion;
            plan.ForGroup = false;
            if (!name.empty() && name != plan.Name) {
                plan.Name = name;
                ++renamed;
            }
        } else {
            TVlanPlan plan;
            plan.Vid = vid;
            plan.Name = name;
            plans[vid] = plan;
            ++added;
        }
    }
    FVlans = std::move(plans);
    ModelChanged();
    Log(Format("VLAN-CSV importiert: %d neu, %d umbenannt.", added, renamed));
}

void TFormMain::ExportVlanList() {
    ExportCsv("vlans.csv", "VLAN-Liste exportiert: ", [this] {
        // The grid's own lines, as it shows them: its order and its unit filter.
        const QAbstractItemModel* grid = VlanGrid->model();
        std::string text = "vlan;name;status;untagged;anzahl_untagged;tagged;anzahl_tagged\n";
        for (int r = 0; r < grid->rowCount(); ++r) {
            std::vector<std::string> cells;
            for (int c : {0, 2, 3, 4, 5, 6, 7})
                cells.push_back(grid->index(r, c).data().toString().toStdString());
            text += CsvLine(cells);
        }
        return text;
    });
}

} // namespace sylvenet
