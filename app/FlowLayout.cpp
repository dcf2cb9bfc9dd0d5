/*
 * TFlowLayout keeps its items with Gap and Fill flags and places them in wrapping lines. The one
 * routine DoLayout both measures (for heightForWidth) and places (for setGeometry). After placing,
 * setGeometry raises the parent widget's minimum height to the height the current width needs.
 * TElidedLabel keeps its whole text and only paints the part that fits.
 */
#include "app/FlowLayout.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>

namespace sylvenet {

TFlowLayout::TFlowLayout(QWidget* parent, int lineHeight) : QLayout(parent), FLineHeight(lineHeight) {}

// The layout owns its QLayoutItem objects, so each one is taken out and deleted here.
TFlowLayout::~TFlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TFlowLayout::AddGap(QWidget* gap) {
    addWidget(gap);
    // This relies on addWidget passing a new item through addItem, which puts it at the back of
    // FItems.
    FItems.back().Gap = true;
}

void TFlowLayout::AddFill(QWidget* fill) {
    addWidget(fill);
    FItems.back().Fill = true;
}

void TFlowLayout::addItem(QLayoutItem* item) { FItems.push_back({item}); }

int TFlowLayout::count() const { return static_cast<int>(FItems.size()); }

QLayoutItem* TFlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? FItems[static_cast<size_t>(index)].Item : nullptr;
}

QLayoutItem* TFlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = FItems[static_cast<size_t>(index)].Item;
    FItems.erase(FItems.begin() + index);
    return item;
}

Qt::Orientations TFlowLayout::expandingDirections() const { return {}; }

bool TFlowLayout::hasHeightForWidth() const { return true; }

// The height passed in is unused; DoLayout with place false only measures the lines.
int TFlowLayout::heightForWidth(int width) const { return DoLayout(QRect(0, 0, width, 0), false); }

QSize TFlowLayout::minimumSize() const {
    // As narrow as the widest single child: everything else wraps.
    int width = 0;
    // Gaps are left out. A fill counts with its minimum width, since it stretches to whatever is
    // left of its line.
    for (const TItem& i : FItems)
        if (!i.Gap && !i.Item->isEmpty())
            width = std::max(width, i.Fill ? i.Item->minimumSize().width() : i.Item->sizeHint().width());
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), FLineHeight + m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const {
    int width = 0;
    // This is the width on a single line: every visible item's hint plus one spacing each, the
    // last one included.
    for (const TItem& i : FItems)
        if (!i.Item->isEmpty()) width += i.Item->sizeHint().width() + spacing();
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), FLineHeight + m.top() + m.bottom());
}

void TFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    DoLayout(rect, true);
    // The lines this width needs become the row's least height, so that the
    // layouts above make room for them (a smaller grid or log) rather than
    // squeezing the row onto its neighbours.
    if (QWidget* row = parentWidget()) {
        const int needed = heightForWidth(rect.width());
        if (row->minimumHeight() != needed) row->setMinimumHeight(needed);
    }
}

int TFlowLayout::DoLayout(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    // spacing() may be negative (style default), so it is clamped to 0. The same value is also
    // used as the vertical gap between lines.
    const int gapX = std::max(spacing(), 0);
    struct TPlaced {
        QLayoutItem* Item;
        int X, Width;
    };
    std::vector<TPlaced> line;
    int y = area.y();
    int lines = 0;
    auto flush = [&] {
        // A line is as high as its tallest child, but at least FLineHeight. A 20-pixel child in a
        // 24-pixel line is placed 2 pixels down.
        int height = FLineHeight;
        for (const TPlaced& p : line)
            height = std::max(height, p.Item->sizeHint().height());
        if (place)
            for (const TPlaced& p : line) {
                const int h = std::min(p.Item->sizeHint().height(), height);
                p.Item->setGeometry(QRect(p.X, y + (height - h) / 2, p.Width, h));
            }
        y += height + gapX;
        ++lines;
        line.clear();
    };
    int x = area.x();
    for (const TItem& i : FItems) {
        if (i.Item->isEmpty()) continue;
        int width = i.Item->sizeHint().width();
        // A gap at the start of a line is given an empty rectangle, so it takes no room and shows
        // nothing.
        if (i.Gap && line.empty()) {
            // Room between neighbours means nothing at the start of a line.
            if (place) i.Item->setGeometry(QRect(x, y, 0, 0));
            continue;
        }
        if (i.Fill) {
            // The minimum is capped at the area width, so a fill wider than the row still fits on
            // a line of its own.
            const int least = std::min(i.Item->minimumSize().width(), area.width());
            if (!line.empty() && x + least > area.right() + 1) {
                flush();
                x = area.x();
            }
            // The fill takes the rest of the line, at least its minimum. Its x then runs past the
            // right edge, so the next item always wraps.
            width = std::max(area.right() + 1 - x, least);
        } else if (!line.empty() && x + width > area.right() + 1) {
            flush();
            x = area.x();
            // A gap that would start the new line is dropped there, like one at any line start.
            if (i.Gap) {
                if (place) i.Item->setGeometry(QRect(x, y, 0, 0));
                continue;
            }
        }
        line.push_back({i.Item, x, width});
        x += width + gapX;
    }
    // An empty layout still flushes once, so it keeps one line of FLineHeight.
    if (!line.empty() || lines == 0) flush();
    const QMargins m = contentsMargins();
    // The last line's trailing gap is taken off. For example, two 24-pixel lines with a gap of 6
    // end y at 60 and return 54 plus the margins.
    return y - gapX - area.y() + m.top() + m.bottom();
}

// ----------------------------------------------------------------- label

QSize TElidedLabel::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    // The minimum width is capped at about six wide letters and an ellipsis, so the label can
    // shrink below its text width.
    return QSize(std::min(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("MMMMMM…"))),
                 hint.height());
}

void TElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    // Only the painted text is elided to the content width; text() still holds the whole string.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), option.palette, isEnabled(), shown,
                          foregroundRole());
}

} // namespace sylvenet
