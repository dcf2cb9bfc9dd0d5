// Grid columns and sorting of the port and VLAN grids: a click on a column
// head cycles its order, the column menus (main menu and context menus) hide
// and show columns, and every change is kept in settings.ini at once.
#include "app/FormMain.h"

#include "engine/Text.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QMenu>
#include <QTableView>

#include <algorithm>

namespace sylvenet {

namespace {

// The menus name some columns more fully than their narrow heads do.
const std::vector<const char*> PortMenuCaptions = {
    "Port",        "Link (Status)", "Speed",        "Ist untagged",      "Ist tagged",
    "Ist Name",    "Soll untagged", "Soll tagged",  "Soll Name",         "Änderung (*)",
    "Gerät (LLDP-Name)", "IP-Adresse", "MAC-Adresse", "Portgruppe"};
// Eight captions, one per VLAN grid column in order; an entry's position here becomes the column
// index stored in its menu item.
const std::vector<const char*> VlanMenuCaptions = {"VLAN",           "Name (Ist)",      "Name (Soll)",
                                                   "Status",         "Untagged Ports",  "Anzahl untagged",
                                                   "Tagged Ports",   "Anzahl tagged"};

// Zero when there is no grid or no model yet, so the loops and bound checks that use it then do
// nothing.
int ColumnCount(const QTableView* grid) {
    return grid != nullptr && grid->model() != nullptr ? grid->model()->columnCount() : 0;
}

int VisibleColumns(const QTableView* grid) {
    int n = 0;
    for (int c = 0; c < ColumnCount(grid); ++c)
        if (!grid->isColumnHidden(c)) ++n;
    return n;
}

} // namespace

// Index 1 is the VLAN grid; any other value, 0 included, gives the port grid.
QTableView* TFormMain::GridByIndex(int32_t Index) const {
    return Index == 1 ? VlanGrid : Grid;
}

void TFormMain::UpdateColumnHeaders() {
    for (int g = 0; g < 2; ++g) {
        QTableView* grid = GridByIndex(g);
        if (grid == nullptr || grid->model() == nullptr) continue;
        QAbstractItemModel* model = grid->model();
        // Per grid, the captions without arrows; they are taken only once, so an arrow already
        // shown never becomes part of a base caption.
        std::vector<QString>& plain = FHeaderCaptions[static_cast<size_t>(g)];
        // Taken before the first arrow is ever added: the layout's captions.
        if (plain.empty())
            for (int c = 0; c < model->columnCount(); ++c)
                plain.push_back(model->headerData(c, Qt::Horizontal).toString());
        // Also bounded by the stored captions, since a column added to the model after they were
        // taken has none.
        for (int c = 0; c < model->columnCount() && static_cast<size_t>(c) < plain.size(); ++c) {
            QString caption = plain[static_cast<size_t>(c)];
            // Only the sorted column gets an arrow; with FSortCol at -1 no column matches and
            // every head stays plain.
            if (c == FSortCol[g]) caption += FSortDesc[g] ? QStringLiteral(" ▼") : QStringLiteral(" ▲");
            model->setHeaderData(c, Qt::Horizontal, caption);
        }
    }
}

void TFormMain::SyncColumnMenuChecks() {
    for (QAction* item : FColMenuItems) {
        // The tag packs grid and column as grid*100+column, e.g. 103 is column 3 of the VLAN grid;
        // this decodes correctly only while a grid has fewer than 100 columns.
        const int tag = item->data().toInt();
        QTableView* grid = GridByIndex(tag / 100);
        const int j = tag % 100;
        // An item for a column the model lacks keeps its current check mark.
        if (j < ColumnCount(grid)) item->setChecked(!grid->isColumnHidden(j));
    }
}

void TFormMain::BuildColumnMenu(QMenu* Parent, int32_t GridIndex) {
    const std::vector<const char*>& captions = GridIndex == 1 ? VlanMenuCaptions : PortMenuCaptions;
    for (size_t i = 0; i < captions.size(); ++i) {
        QAction* item = Parent->addAction(QString::fromUtf8(captions[i]));
        item->setCheckable(true);
        item->setChecked(true);
        // The same grid*100+column tag that ToggleColumn and SyncColumnMenuChecks decode.
        item->setData(GridIndex * 100 + static_cast<int>(i));
        connect(item, &QAction::triggered, this, [this, item] { Guard([&] { ToggleColumn(item); }); });
        FColMenuItems.push_back(item);
    }
    Parent->addSeparator();
    QAction* all = Parent->addAction(QStringLiteral("Alle Spalten einblenden"));
    // Here the data is the bare grid index, not a packed tag, because ShowAllColumns and ResetSort
    // read it as such.
    all->setData(GridIndex);
    connect(all, &QAction::triggered, this, [this, all] { Guard([&] { ShowAllColumns(all); }); });
    QAction* reset = Parent->addAction(QStringLiteral("Sortierung zurücksetzen"));
    reset->setData(GridIndex);
    connect(reset, &QAction::triggered, this, [this, reset] { Guard([&] { ResetSort(reset); }); });
}

void TFormMain::ToggleColumn(QAction* Sender) {
    const int tag = Sender->data().toInt();
    QTableView* grid = GridByIndex(tag / 100);
    const int j = tag % 100;
    // A menu entry beyond the model's columns does nothing.
    if (j >= ColumnCount(grid)) return;
    const bool visible = !grid->isColumnHidden(j);
    // The last visible column cannot be hidden: with fewer than two visible, hiding one is
    // refused.
    if (visible && VisibleColumns(grid) < 2) {
        // The menu has already taken the check mark off: it goes back on.
        SyncColumnMenuChecks();
        return;
    }
    // Hides a visible column and shows a hidden one; settings are saved at once so the layout is
    // kept.
    grid->setColumnHidden(j, visible);
    SyncColumnMenuChecks();
    SaveSettings();
}

void TFormMain::ShowAllColumns(QAction* Sender) {
    QTableView* grid = GridByIndex(Sender->data().toInt());
    for (int c = 0; c < ColumnCount(grid); ++c)
        grid->setColumnHidden(c, false);
    SyncColumnMenuChecks();
    SaveSettings();
}

void TFormMain::ResetSort(QAction* Sender) {
    // Clamped to 0 or 1, the only grid indexes the sort state is read with.
    const int g = std::clamp(Sender->data().toInt(), 0, 1);
    FSortCol[g] = -1;
    FSortDesc[g] = false;
    SortChanged(g);
}

// Repeated clicks on one head cycle ascending, descending, unsorted: clicking column 2 three times
// gives 2 ascending, 2 descending, then -1; a click on another column always starts it ascending.
void TFormMain::CycleSort(int32_t GridIndex, int32_t Column) {
    const int g = std::clamp(GridIndex, 0, 1);
    if (Column != FSortCol[g]) {
        FSortCol[g] = Column;
        FSortDesc[g] = false;
    } else if (FSortDesc[g]) {
        FSortCol[g] = -1;
        FSortDesc[g] = false;
    } else {
        FSortDesc[g] = true;
    }
    SortChanged(g);
}

void TFormMain::SortChanged(int g) {
    // Heads are updated first so the arrow matches the new order; then only the affected grid is
    // refreshed.
    UpdateColumnHeaders();
    if (g == 0)
        RefreshPortGrid();
    else
        RefreshVlanGrid();
    SaveSettings();
}

// The port grid is index 0 and the VLAN grid index 1 throughout.
void TFormMain::PortGridHeaderClick(int column) {
    CycleSort(0, column);
}

void TFormMain::VlanGridHeaderClick(int column) {
    CycleSort(1, column);
}

} // namespace sylvenet
