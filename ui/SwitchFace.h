// The drawn front view of one stack unit: one cell per port, coloured by link
// state and speed, with marks for tagged VLANs, pending changes and the
// selected port, a header box at the left and a strip below the panel that
// shows the hovered port's description or a colour legend. It knows nothing of
// switches, sites or grids: the caller hands it prepared port records and
// hears from it through a click and a double-click on a port.
// User-interface thread only.
#pragma once

#include "engine/Core.h"

#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sylvenet {

enum TFaceLink : int { flUnknown, flUp, flDown, flDisabled, flError };

// One port cell of the panel.
struct TFacePort {
    TPortKey Key = 0;
    int32_t Module = 0; // consecutive entries with the same module form one block
    int32_t Number = 0; // the number printed in the cell
    TFaceLink Link = flUnknown;
    double SpeedMbit = 0; // 0 when unknown; counts only for flUp
    bool Tagged = false;
    bool Pending = false;
    bool Placeholder = false; // on the front but unknown to the model: outlined, not clickable
    std::string Info;         // the strip's line while the mouse is over the port
};

// A click or double-click on a port: the panel and the port's key.
using TFacePortEvent = std::function<void(QObject* Sender, TPortKey Port)>;

// One laid-out cell: its rectangle in the panel's coordinates and the index
// of its port in the port list.
struct TFaceCell {
    QRectF R;
    int32_t Index = -1;
};

// $AARRGGBB of an up port's cell: blue from 2500 Mbit/s, amber below 1000,
// green for 1000 to 2499 and for an unknown speed (0).
uint32_t FaceSpeedColor(double SpeedMbit);

// The cells of the ports laid out in the ports area: blocks of equal
// consecutive modules, one row up to 12 ports in all and two rows above,
// numbers running top to bottom within a column. One cell per port, in port
// order; a cell never has a negative width or height.
std::vector<TFaceCell> LayoutFaceCells(const std::vector<TFacePort>& Ports, const QRectF& Area);

// The index of the first cell that contains the point (left and top edges
// inside, right and bottom outside) and whose port is no placeholder; -1 for
// none. A cell whose index lies outside Ports never hits.
int32_t FaceCellAt(const std::vector<TFaceCell>& Cells, const std::vector<TFacePort>& Ports, QPointF P);

// The number of front ports that a model text names ("ICX7150-48P" 48,
// "ICX7150-C12P" 12); 0 when it names none or one outside 1 to 999, so that a
// crafted model text never makes more cells than a module can have.
int32_t ModelPortCount(std::string_view Model);

class TSwitchFace : public QWidget {
  public:
    using TCell = TFaceCell;

    explicit TSwitchFace(QWidget* AOwner = nullptr);

    // Hint: the text shown instead of ports when Ports is empty. The
    // selection stays; the hover only while the same port keeps its place.
    void ShowSwitch(const std::string& Title, const std::string& Model, const std::string& Status,
                    bool HasStatus, std::vector<TFacePort> Ports, const std::string& Hint);
    // -1 clears the selection; an unchanged key does not repaint.
    void SetSelected(TPortKey Port);
    const std::string& Title() const { return FTitle; }
    const std::string& Model() const { return FModel; }
    const std::string& Status() const { return FStatus; }
    const std::string& Hint() const { return FHint; }
    bool HasStatus() const { return FHasStatus; }
    TPortKey Selected() const { return FSelected; }
    int32_t Hover() const { return FHover; }
    const std::vector<TFacePort>& Ports() const { return FPorts; }
    // The cells of the last paint; empty before the first paint after
    // ShowSwitch.
    const std::vector<TCell>& Cells() const { return FCells; }
    int32_t CellAt(QPointF P) const { return FaceCellAt(FCells, FPorts, P); }

    TFacePortEvent OnPortClick;
    TFacePortEvent OnPortDblClick;

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void Paint(QPainter& Canvas);
    void PaintPort(QPainter& Canvas, const QRectF& C, int32_t Index);
    void PaintLegend(QPainter& Canvas, const QRectF& S);

    std::string FTitle, FModel, FStatus, FHint;
    bool FHasStatus = false;
    std::vector<TFacePort> FPorts;
    std::vector<TCell> FCells;
    TPortKey FSelected = -1;
    int32_t FHover = -1;
};

} // namespace sylvenet
