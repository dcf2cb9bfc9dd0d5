// The window's toolbar rows: children placed left to right in the order
// added, continued on a next line when the row is too narrow, so the row grows
// in height instead of letting controls overlap or be cut.
// User-interface thread only.
#pragma once

#include <QLabel>
#include <QLayout>

#include <vector>

namespace sylvenet {

class TFlowLayout : public QLayout {
  public:
    // lineHeight: the least height of every line; children are centred in it.
    explicit TFlowLayout(QWidget* parent, int lineHeight);
    ~TFlowLayout() override;

    // A widget that only makes room between its neighbours: dropped at the
    // start of a line.
    void AddGap(QWidget* gap);
    // A widget that takes the rest of its line (at least its minimum width,
    // else it starts the next line).
    void AddFill(QWidget* fill);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

  private:
    struct TItem {
        QLayoutItem* Item = nullptr;
        bool Gap = false;
        bool Fill = false;
    };
    // Places the items within rect (only measures when place is false);
    // returns the height used.
    int DoLayout(const QRect& rect, bool place) const;

    std::vector<TItem> FItems;
    int FLineHeight;
};

// A one-line label that shows as much of its text as fits, ending in an
// ellipsis; text() keeps the whole text.
class TElidedLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace sylvenet
