/*
 * Implements the grid pieces: the change-kind colours and cell fill, saving and restoring the
 * user's place across a model reset, a table model that keeps its texts as rows of per-column
 * strings, and a delegate that runs a hook before standard painting. A refill runs BeginUpdate,
 * SetRowCount, SetCell for each cell, then EndUpdate. While FUpdating is above zero, size changes
 * and cell writes send no row or cell signals, and the outermost EndUpdate's reset tells the view
 * once. SaveGridPlace belongs before the refill and RestoreGridPlace after EndUpdate.
 */
#include "app/GridView.h"

#include <QColor>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

namespace sylvenet {

TAlphaColor KindColor(int32_t Kind, bool Emphasised) {
    if (Kind == 0) return 0;
    // For example, Kind 3 emphasised gives alpha 0x90 above 0xE5534B, that is 0x90E5534B, the ARGB
    // layout QColor::fromRgba reads; kinds 2, 4 and any unknown nonzero kind all get the amber.
    const TAlphaColor rgb = Kind == 1 ? 0x2EA043u : Kind == 3 ? 0xE5534Bu : 0xF0A020u;
    const TAlphaColor alpha = Emphasised ? 0x90u : 0x45u;
    return (alpha << 24) | rgb;
}

void FillCell(QPainter* Canvas, const QRect& Rect, TAlphaColor Colour) {
    if (Colour == 0 || Canvas == nullptr) return;
    Canvas->save();
    // Full opacity lets the colour's own alpha alone decide the blend, and save/restore hands the
    // painter back unchanged for the standard paint that follows.
    Canvas->setOpacity(1.0);
    Canvas->fillRect(Rect, QColor::fromRgba(Colour));
    Canvas->restore();
}

// ------------------------------------------------------------------ place

TGridPlace SaveGridPlace(const QTableView& grid) {
    TGridPlace place;
    if (const QItemSelectionModel* selection = grid.selectionModel()) {
        const QModelIndexList rows = selection->selectedRows();
        // Only the first selected row is kept; Column stays 0 when there is no current index.
        if (!rows.isEmpty()) place.Row = rows.first().row();
        if (selection->currentIndex().isValid()) place.Column = selection->currentIndex().column();
    }
    place.HScroll = grid.horizontalScrollBar()->value();
    place.VScroll = grid.verticalScrollBar()->value();
    return place;
}

void RestoreGridPlace(QTableView& grid, const TGridPlace& place) {
    QAbstractItemModel* model = grid.model();
    QItemSelectionModel* selection = grid.selectionModel();
    if (model == nullptr || selection == nullptr) return;
    // The scroll ranges follow the new rows only after a layout pass.
    grid.doItemsLayout();
    // A row past the new end selects nothing, so the reset leaves the grid with no selection.
    if (place.Row >= 0 && place.Row < model->rowCount() && model->columnCount() > 0) {
        // The column is clamped into range, so Column 9 in an 8-column grid becomes 7.
        const QModelIndex cell = model->index(place.Row, std::clamp(place.Column, 0, model->columnCount() - 1));
        selection->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Offsets are set after the selection so that they win over any scrolling the new current cell
    // caused.
    grid.horizontalScrollBar()->setValue(place.HScroll);
    grid.verticalScrollBar()->setValue(place.VScroll);
}

// ------------------------------------------------------------------ model

TGridModel::TGridModel(const std::vector<QString>& captions, QObject* parent)
    : QAbstractTableModel(parent), FCaptions(captions) {}

void TGridModel::BeginUpdate() {
    // Calls nest: Begin, Begin, End, End makes a single reset, begun by the first and ended by the
    // last.
    if (FUpdating++ == 0) beginResetModel();
}

void TGridModel::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate is ignored rather than driving the count
    // negative.
    if (FUpdating > 0 && --FUpdating == 0) endResetModel();
}

void TGridModel::SetRowCount(int rows) {
    rows = std::max(rows, 0);
    const int old = static_cast<int>(FCells.size());
    if (rows == old) return;
    // Inside an update only the storage changes; the pending reset covers the new size, so no
    // insert or remove signals are sent.
    if (FUpdating > 0) {
        FCells.resize(static_cast<size_t>(rows), std::vector<QString>(FCaptions.size()));
        return;
    }
    if (rows > old) {
        beginInsertRows(QModelIndex(), old, rows - 1);
        FCells.resize(static_cast<size_t>(rows), std::vector<QString>(FCaptions.size()));
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), rows, old - 1);
        FCells.resize(static_cast<size_t>(rows));
        endRemoveRows();
    }
}

void TGridModel::SetCell(int row, int column, const QString& text) {
    if (row < 0 || column < 0 || row >= static_cast<int>(FCells.size()) ||
        column >= static_cast<int>(FCaptions.size()))
        return;
    QString& cell = FCells[static_cast<size_t>(row)][static_cast<size_t>(column)];
    // Writing the same text again emits nothing.
    if (cell == text) return;
    cell = text;
    if (FUpdating == 0) {
        const QModelIndex i = index(row, column);
        emit dataChanged(i, i, {Qt::DisplayRole});
    }
}

QString TGridModel::Cell(int row, int column) const {
    if (row < 0 || column < 0 || row >= static_cast<int>(FCells.size()) ||
        column >= static_cast<int>(FCaptions.size()))
        return {};
    return FCells[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

int TGridModel::rowCount(const QModelIndex& parent) const {
    // A flat table: no index has children.
    return parent.isValid() ? 0 : static_cast<int>(FCells.size());
}

int TGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(FCaptions.size());
}

QVariant TGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return Cell(index.row(), index.column());
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < static_cast<int>(FCaptions.size()))
        return FCaptions[static_cast<size_t>(section)];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool TGridModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) || section < 0 ||
        section >= static_cast<int>(FCaptions.size()))
        return false;
    FCaptions[static_cast<size_t>(section)] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags TGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Without ItemIsEditable the cells can be selected but never edited in the view.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// --------------------------------------------------------------- delegate

void TGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    // The hook paints the background first, then the standard paint draws the text on top; with no
    // hook set only the standard paint runs.
    if (OnDrawCell) OnDrawCell(painter, option, index);
    QStyledItemDelegate::paint(painter, option, index);
}

} // namespace sylvenet
