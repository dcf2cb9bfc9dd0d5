/*
 * Draws a switch's front panel: an info box with title, model and status, port cells in blocks per
 * module, and a bottom strip that shows the hovered port's info or a colour legend. ShowSwitch
 * replaces the data and clears the cells. Each paint lays them out again with LayoutFaceCells, and
 * the mouse handlers use them to map a position to a port index. Clicks raise OnPortClick or
 * OnPortDblClick with the port's key. FHover and FSelected decide how cells are highlighted, so
 * the cells match the shown ports only after the paint that follows ShowSwitch.
 */
#include "ui/SwitchFace.h"

#include "engine/Regex.h"
#include "engine/Text.h"
#include "ui/AppTheme.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace sylvenet {

namespace {

// RowGap is the vertical gap between the two port rows, and StripHeight is the height of the
// bottom strip kept free of the panel.
constexpr double RowGap = 7;
constexpr double StripHeight = 24;

QColor Argb(uint32_t c) {
    return QColor::fromRgba(c);
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A radius of 0 draws a plain rectangle. The opacity stays on the painter, so each helper sets its
// own.
void FillRound(QPainter& c, const QRectF& r, double radius, uint32_t colour, double opacity) {
    c.setOpacity(opacity);
    c.setPen(Qt::NoPen);
    c.setBrush(Argb(colour));
    if (radius > 0)
        c.drawRoundedRect(r, radius, radius);
    else
        c.drawRect(r);
}

void StrokeRound(QPainter& c, const QRectF& r, double radius, uint32_t colour, double width,
                 Qt::PenStyle style, double opacity) {
    c.setOpacity(opacity);
    QPen pen(Argb(colour), width, style);
    c.setPen(pen);
    c.setBrush(Qt::NoBrush);
    c.drawRoundedRect(r, radius, radius);
}

// The pixel size is at least 1.
void SetFont(QPainter& c, int pixelSize, bool bold) {
    QFont f = c.font();
    f.setPixelSize(std::max(1, pixelSize));
    f.setBold(bold);
    c.setFont(f);
}

// Outside texts (port names, LLDP) are drawn as they are: drawText knows no
// markup.
void Text(QPainter& c, const QRectF& r, const QString& text, uint32_t colour, int pixelSize, bool bold,
          Qt::Alignment align) {
    // Opacity is reset to 1, so text is not dimmed by a fill drawn before it.
    c.setOpacity(1);
    SetFont(c, pixelSize, bold);
    c.setPen(Argb(colour));
    c.drawText(r, static_cast<int>(align) | Qt::TextSingleLine, text);
}

// These colours must match the entries of PaintLegend; a port that is up takes its colour from its
// speed.
uint32_t BodyColor(const TFacePort& p) {
    switch (p.Link) {
    case flUp:
        return FaceSpeedColor(p.SpeedMbit);
    case flDown:
        return 0xFF4B5157;
    case flDisabled:
        return 0xFF7A2E2E;
    case flError:
        return 0xFFE04848;
    case flUnknown:
    default:
        return 0xFF3A3F45;
    }
}

} // namespace

// ------------------------------------------------------- plain functions

uint32_t FaceSpeedColor(double SpeedMbit) {
    // Speeds of at least 2500 get one colour and speeds above 0 but below 1000 another. Everything
    // else gets the colour of the "1 Gbit" legend entry: 0 or an unknown speed, negative values
    // and 1000 to 2499. For example 100 gives the second colour and 0 the third.
    if (SpeedMbit >= 2500) return 0xFF2E9BE6;
    if (SpeedMbit > 0 && SpeedMbit < 1000) return 0xFFE3A21A;
    return 0xFF3DBE4F;
}

// Returns one cell per port, in port order, with Index equal to the port's position; zero ports
// give an empty vector.
std::vector<TFaceCell> LayoutFaceCells(const std::vector<TFacePort>& Ports, const QRectF& Area) {
    const size_t n = Ports.size();
    std::vector<TFaceCell> cells(n);
    if (n == 0) return cells;

    // Runs of equal modules, in port order: (first index, count).
    std::vector<std::pair<size_t, size_t>> blocks;
    for (size_t i = 0; i < n; ++i) {
        if (i == 0 || Ports[i].Module != Ports[i - 1].Module)
            blocks.emplace_back(i, 1);
        else
            ++blocks.back().second;
    }
    // With more than 12 ports there are two rows, and each block fills its columns top then
    // bottom: k = 0 is the top of column 0 and k = 1 its bottom.
    const size_t rows = n > 12 ? 2 : 1;
    size_t sumCols = 0, sumGaps = 0;
    for (const auto& [first, count] : blocks) {
        const size_t cols = (count + rows - 1) / rows;
        sumCols += cols;
        sumGaps += (cols - 1) / 6;
    }
    // Each column takes 1.2 cell widths, each full group of six columns within a block adds half a
    // cell, and blocks are 1.2 cells apart. For 24 ports in one module, 12 columns and one group
    // break give 0.5 + 14.4 = 14.9 units, so a width of 596 gives cells of 40.
    const double units = 0.5 * double(sumGaps) + 1.2 * double(sumCols) + 1.2 * double(blocks.size() - 1);
    // An area narrower or lower than the panel's frame gives empty cells
    // rather than turned-over rectangles.
    const double cw = std::max(0.0, std::min(Area.width() / units, 40.0));
    // The cell height is at most 0.95 of the width and at most what the rows and gaps leave of the
    // height.
    const double ch =
        std::max(0.0, std::min(0.95 * cw, (Area.height() - RowGap * double(rows - 1)) / double(rows)));
    // The rows are centred vertically in the area.
    const double y0 = Area.top() + (Area.height() - (double(rows) * ch + double(rows - 1) * RowGap)) / 2;

    double x = Area.left();
    for (const auto& [first, count] : blocks) {
        for (size_t k = 0; k < count; ++k) {
            const size_t col = k / rows, row = k % rows;
            const double left = x + double(col) * 1.2 * cw + double(col / 6) * 0.5 * cw;
            const double top = y0 + double(row) * (ch + RowGap);
            cells[first + k] = TFaceCell{QRectF(left, top, cw, ch), static_cast<int32_t>(first + k)};
        }
        const size_t cols = (count + rows - 1) / rows;
        // This advance uses the same terms as units, so the last block ends one inter-block gap
        // short of the area's right edge.
        x += double(cols) * 1.2 * cw + double((cols - 1) / 6) * 0.5 * cw + 1.2 * cw;
    }
    return cells;
}

// The hit test is half-open, so a point on a shared edge hits only one cell. Out-of-range indices
// and placeholders never hit, and -1 means no port.
int32_t FaceCellAt(const std::vector<TFaceCell>& Cells, const std::vector<TFacePort>& Ports, QPointF P) {
    for (const TFaceCell& c : Cells) {
        if (c.Index < 0 || static_cast<size_t>(c.Index) >= Ports.size()) continue;
        if (P.x() < c.R.left() || P.x() >= c.R.right() || P.y() < c.R.top() || P.y() >= c.R.bottom()) continue;
        if (Ports[static_cast<size_t>(c.Index)].Placeholder) continue;
        return c.Index;
    }
    return -1;
}

int32_t ModelPortCount(std::string_view Model) {
    // The static pattern is built once; a match outside 1..999, or no match, gives 0.
    static const TRegex re("-[A-Z]*(\\d+)");
    TMatch m;
    if (!re.Match(Model, m)) return 0;
    const std::optional<int32_t> n = TryStrToInt(m.Group(1));
    if (!n || *n < 1 || *n > 999) return 0;
    return *n;
}

// ------------------------------------------------------------- the panel

TSwitchFace::TSwitchFace(QWidget* AOwner) : QWidget(AOwner) {
    // Clicking a port does not take keyboard focus from other widgets.
    setFocusPolicy(Qt::NoFocus);
    // Hover follows the mouse without a pressed button.
    setMouseTracking(true);
}

void TSwitchFace::ShowSwitch(const std::string& Title, const std::string& Model, const std::string& Status,
                             bool HasStatus, std::vector<TFacePort> Ports, const std::string& Hint) {
    FTitle = Title;
    FModel = Model;
    FStatus = Status;
    FHasStatus = HasStatus;
    // The hover names the port under the mouse: when another port (another
    // unit) takes its place, the mouse is over nothing known until it moves.
    const bool samePort = FHover >= 0 && static_cast<size_t>(FHover) < Ports.size() &&
                          static_cast<size_t>(FHover) < FPorts.size() &&
                          Ports[static_cast<size_t>(FHover)].Key == FPorts[static_cast<size_t>(FHover)].Key;
    if (!samePort) FHover = -1;
    FPorts = std::move(Ports);
    FHint = Hint;
    // The cells of the last paint belong to the ports shown before: until the
    // next paint lays out the new ones, no press or hover may hit them.
    FCells.clear();
    // The repaint lays out the new cells.
    update();
}

void TSwitchFace::SetSelected(TPortKey Port) {
    // Setting the same key again does not repaint.
    if (Port == FSelected) return;
    FSelected = Port;
    update();
}

void TSwitchFace::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    // The press is accepted so it does not reach the parent. Non-left buttons and presses beside a
    // port still stop here.
    event->accept();
    const int32_t i = CellAt(event->position());
    if (event->button() != Qt::LeftButton || i < 0) return;
    const TPortKey key = FPorts[static_cast<size_t>(i)].Key;
    // The key is stored and a repaint scheduled before the handler runs.
    SetSelected(key);
    if (OnPortClick) OnPortClick(this, key);
}

// The toolkit's own double-click handling would deliver the second press as
// one more click; the first press has already selected the port and raised
// the click, so only the double-click is raised here. It acts on the port
// under the mouse now, as a press there would: the remembered hover may
// belong to what the panel showed before.
void TSwitchFace::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (!OnPortDblClick) return;
    const int32_t i = CellAt(event->position());
    if (i < 0) return;
    OnPortDblClick(this, FPorts[static_cast<size_t>(i)].Key);
}

void TSwitchFace::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    const int32_t i = CellAt(event->position());
    // A repaint happens only when the hovered index changes; over a port the cursor becomes a
    // hand.
    if (i == FHover) return;
    FHover = i;
    if (i >= 0)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

void TSwitchFace::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // Entering again over the frame must not keep the hand.
    unsetCursor();
    if (FHover < 0) return;
    FHover = -1;
    update();
}

void TSwitchFace::paintEvent(QPaintEvent* /*event*/) {
    QPainter canvas(this);
    canvas.setRenderHint(QPainter::Antialiasing, true);
    canvas.setRenderHint(QPainter::TextAntialiasing, true);
    // Painting never throws into the toolkit; a failed paint leaves no
    // cells to hit.
    try {
        Paint(canvas);
    } catch (...) {
        FCells.clear();
    }
}

void TSwitchFace::Paint(QPainter& Canvas) {
    // Cleared first, so a paint that throws halfway leaves no stale cells.
    FCells.clear();
    const double W = width(), H = height();
    // P is the panel above the strip. B, the info box, is 140 px wide on its left; A, to its
    // right, holds the ports; S is the bottom strip.
    const QRectF P(0, 0, W, H - StripHeight);

    QLinearGradient gradient(P.topLeft(), P.bottomLeft());
    gradient.setColorAt(0, Argb(0xFF2A2E33));
    gradient.setColorAt(1, Argb(0xFF1F2226));
    Canvas.setOpacity(1);
    Canvas.setPen(Qt::NoPen);
    Canvas.setBrush(gradient);
    Canvas.drawRoundedRect(P, 6, 6);
    StrokeRound(Canvas, P.adjusted(0.5, 0.5, -0.5, -0.5), 6, 0xFF4A5058, 1, Qt::SolidLine, 1);

    const QRectF B(QPointF(P.left() + 10, P.top() + 10), QPointF(P.left() + 150, P.bottom() - 10));
    FillRound(Canvas, B, 4, 0xFF363B41, 1);
    const auto leftMiddle = Qt::AlignLeft | Qt::AlignVCenter;
    Text(Canvas, QRectF(QPointF(B.left() + 10, B.top() + 4), QPointF(B.right() - 6, B.top() + 28)), Q(FTitle),
         0xFFFFFFFF, 15, true, leftMiddle);
    Text(Canvas, QRectF(QPointF(B.left() + 10, B.top() + 28), QPointF(B.right() - 6, B.top() + 46)), Q(FModel),
         0xFFB8BEC6, 12, false, leftMiddle);
    // The status dot and text appear only once a title is shown.
    if (!FTitle.empty()) {
        Canvas.setOpacity(0.9);
        Canvas.setPen(Qt::NoPen);
        Canvas.setBrush(Argb(FHasStatus ? 0xFF3DBE4F : 0xFF4B5157));
        Canvas.drawEllipse(QRectF(QPointF(B.left() + 10, B.bottom() - 18), QPointF(B.left() + 18, B.bottom() - 10)));
        Text(Canvas, QRectF(QPointF(B.left() + 23, B.bottom() - 23), QPointF(B.right() - 4, B.bottom() - 5)),
             Q(FStatus), 0xFFB8BEC6, 12, false, leftMiddle);
    }

    const QRectF A(QPointF(B.right() + 16, P.top() + 10), QPointF(P.right() - 14, P.bottom() - 10));
    if (FPorts.empty()) {
        Text(Canvas, A, Q(FHint), 0xFFB8BEC6, 13, false, Qt::AlignCenter);
    } else {
        FCells = LayoutFaceCells(FPorts, A);
        for (const TCell& cell : FCells)
            PaintPort(Canvas, cell.R, cell.Index);
    }

    const QRectF S(QPointF(4, H - StripHeight), QPointF(W - 4, H));
    // The hovered port's info replaces the legend; with no ports the strip stays empty.
    if (FHover >= 0 && static_cast<size_t>(FHover) < FPorts.size())
        Text(Canvas, S, Q(FPorts[static_cast<size_t>(FHover)].Info), SkinTextColor(), 12, false, leftMiddle);
    else if (!FPorts.empty())
        PaintLegend(Canvas, S);
}

void TSwitchFace::PaintPort(QPainter& Canvas, const QRectF& C, int32_t Index) {
    const TFacePort& port = FPorts[static_cast<size_t>(Index)];
    const double w = C.width(), h = C.height();
    // Cells that an area too small has made zero-sized are not drawn.
    if (w <= 0 || h <= 0) return;
    if (port.Placeholder) {
        StrokeRound(Canvas, C, 3, 0xFF4B5157, 1, Qt::SolidLine, 0.5);
        return;
    }
    // The hovered port is drawn at full opacity and the others at 0.92.
    FillRound(Canvas, C, 3, BodyColor(port), Index == FHover ? 1.0 : 0.92);

    // The jack and its tab are placed as fractions of the cell, so they scale with it.
    const QRectF J(QPointF(C.left() + 0.16 * w, C.top() + 0.42 * h), QPointF(C.right() - 0.16 * w, C.bottom() - 0.12 * h));
    FillRound(Canvas, J, 1.5, 0xFF000000, 0.45);
    FillRound(Canvas, QRectF(QPointF(J.left() + 0.3 * J.width(), J.bottom() - 1),
                             QPointF(J.right() - 0.3 * J.width(), J.bottom() + 0.08 * h)),
              0, 0xFF000000, 0.45);

    if (port.Link == flDisabled || port.Link == flError) {
        Canvas.setOpacity(0.8);
        Canvas.setPen(QPen(Argb(port.Link == flDisabled ? 0xFFFF8080 : 0xFFFFFFFF), 1.5, Qt::SolidLine));
        Canvas.drawLine(QPointF(C.left() + 4, C.bottom() - 4), QPointF(C.right() - 4, C.top() + 4));
    }

    // The number size is 0.4 of the cell width, clamped to 8..13; a width of 30 gives 12.
    const int numberSize = static_cast<int>(std::lround(std::clamp(0.4 * w, 8.0, 13.0)));
    Text(Canvas, QRectF(QPointF(C.left(), C.top() + 1), QPointF(C.right(), C.top() + 0.44 * h)),
         QString::number(port.Number), 0xFFFFFFFF, numberSize, true, Qt::AlignCenter);

    if (port.Tagged)
        FillRound(Canvas, QRectF(QPointF(C.left() + 3, C.bottom() - 3), QPointF(C.right() - 3, C.bottom() - 1)), 1,
                  0xFFB07CE8, 1);
    // The selection ring lies 2 px outside the cell and the dashed pending ring 4.5 px outside, so
    // both can show at once.
    if (port.Key == FSelected)
        StrokeRound(Canvas, C.adjusted(-2, -2, 2, 2), 4, 0xFFFFFFFF, 2.5, Qt::SolidLine, 1);
    if (port.Pending)
        StrokeRound(Canvas, C.adjusted(-4.5, -4.5, 4.5, 4.5), 5, 0xFFF0A020, 1.5, Qt::DashLine, 1);
}

void TSwitchFace::PaintLegend(QPainter& Canvas, const QRectF& S) {
    enum TKind { Swatch, Bar, Dashed };
    struct TEntry {
        uint32_t Colour;
        const char* Text;
        TKind Kind;
    };
    std::vector<TEntry> entries;
    // Each colour here must equal the one BodyColor, FaceSpeedColor or PaintPort uses for that
    // state; without status only the unknown swatch is listed.
    if (FHasStatus)
        entries = {{0xFF3DBE4F, "1 Gbit", Swatch},
                   {0xFFE3A21A, "10/100 Mbit", Swatch},
                   {0xFF2E9BE6, "2,5 Gbit und mehr", Swatch},
                   {0xFF4B5157, "inaktiv", Swatch},
                   {0xFF7A2E2E, "deaktiviert", Swatch},
                   {0xFFE04848, "Fehler (err-disabled)", Swatch}};
    else
        entries = {{0xFF3A3F45, "Status unbekannt – \"Port-Status abfragen\"", Swatch}};
    entries.push_back({0xFFB07CE8, "tagged VLANs", Bar});
    entries.push_back({0xFFF0A020, "vorgemerkt", Dashed});

    const uint32_t dim = SkinDimTextColor();
    const auto leftMiddle = Qt::AlignLeft | Qt::AlignVCenter;
    double x = S.left();
    for (const TEntry& e : entries) {
        switch (e.Kind) {
        case Swatch:
            FillRound(Canvas, QRectF(QPointF(x, S.top() + 6), QPointF(x + 12, S.top() + 18)), 2, e.Colour, 1);
            break;
        case Bar:
            FillRound(Canvas, QRectF(QPointF(x, S.top() + 14), QPointF(x + 12, S.top() + 17)), 1, e.Colour, 1);
            break;
        case Dashed:
            StrokeRound(Canvas, QRectF(QPointF(x, S.top() + 6), QPointF(x + 12, S.top() + 18)), 2, e.Colour, 1.5,
                        Qt::DashLine, 1);
            break;
        }
        const QString text = QString::fromUtf8(e.Text);
        // The font is set before measuring, so the width matches the 12 px regular text that Text
        // draws.
        SetFont(Canvas, 12, false);
        const double tw = QFontMetricsF(Canvas.font()).horizontalAdvance(text);
        Text(Canvas, QRectF(QPointF(x + 16, S.top()), QPointF(x + 16 + tw + 2, S.bottom())), text, dim, 12, false,
             leftMiddle);
        // The advance covers 16 px for the mark and its gap, the text, and 14 px before the next
        // entry.
        x += 16 + tw + 14;
    }
    // The hint takes whatever width is left after the last entry.
    Text(Canvas, QRectF(QPointF(x, S.top()), QPointF(S.right(), S.bottom())),
         QString::fromUtf8("Klick: Port wählen · Doppelklick: bearbeiten"), dim, 12, false, leftMiddle);
}

} // namespace sylvenet
