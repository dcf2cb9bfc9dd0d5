// What the window's grids are made of: a table model of plain cell texts that
// is refilled as a whole, a delegate that lets the window fill a cell before
// its text is drawn, and the change colours all grids share.
// User-interface thread only.
#pragma once

#include "ui/AppTheme.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStyledItemDelegate>

#include <cstdint>
#include <functional>
#include <vector>

class QPainter;
class QRect;
class QTableView;

namespace sylvenet {

// The colour of a change kind: 0 none (no colour), 1 new (green), 3 delete
// (red), every other kind amber. Emphasised for the cells that carry the
// change, the rest of the line lighter.
TAlphaColor KindColor(int32_t Kind, bool Emphasised);

// Fills the cell's rectangle with the colour (its own alpha over what lies
// below); colour 0 leaves the cell alone.
void FillCell(QPainter* Canvas, const QRect& Rect, TAlphaColor Colour);

// Where the user is in a grid: the selected row, the current column and both
// scroll offsets. A refill resets the model, which loses all of them; the
// grids keep them as a grid of cells would.
struct TGridPlace {
    int Row = -1;
    int Column = 0;
    int HScroll = 0;
    int VScroll = 0;
};
TGridPlace SaveGridPlace(const QTableView& grid);
// After a refill: the same grid row selected again while the grid still has
// it (no row otherwise), and the scroll offsets as they were.
void RestoreGridPlace(QTableView& grid, const TGridPlace& place);

// Read-only cell texts under fixed column headers. A refill runs between
// BeginUpdate and EndUpdate, which the view sees as one reset.
class TGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    TGridModel(const std::vector<QString>& captions, QObject* parent = nullptr);

    void BeginUpdate();
    void EndUpdate();
    // New rows are empty; outside an update the view is told at once.
    void SetRowCount(int rows);
    void SetCell(int row, int column, const QString& text);
    QString Cell(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    std::vector<QString> FCaptions;
    std::vector<std::vector<QString>> FCells; // [row][column]
    int FUpdating = 0;
};

// Draws a cell the standard way after OnDrawCell has painted below it.
class TGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    std::function<void(QPainter* Canvas, const QStyleOptionViewItem& Option, const QModelIndex& Index)>
        OnDrawCell;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

} // namespace sylvenet
