// The front view and the unit list: the units of the open stack with their
// port counts at the left, the chosen unit's ports drawn above the tabs, and
// the panel's click (select the port in the grid) and double-click (edit it).
#include "app/FormMain.h"

#include "app/PortGrid.h"
#include "engine/Text.h"
#include "ui/SwitchFace.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>

#include <map>

namespace sylvenet {

namespace {

// Converts an engine string to the QString the Qt calls take.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The detail line of a unit list item, below its caption.
constexpr int DetailRole = Qt::UserRole + 1;
// The fixed item height has room for both the caption and the smaller detail line below it.
constexpr int UnitItemHeight = 40;
// Foreground of the units with changes, which the delegate keeps readable on the selection.
constexpr uint32_t ChangedUnitColor = 0xFFE09010;

// The selection fill the style draws under a selected item: the active or
// inactive highlight of the item's palette, as the window has the focus.
QColor SelectionColor(const QStyleOptionViewItem& opt) {
    // A disabled item uses the Disabled group. An enabled item in a window without the focus uses
    // Inactive, so the colour matches the selection fill the style actually drew.
    QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active)) group = QPalette::Inactive;
    return opt.palette.color(group, QPalette::Highlight);
}

// A caption with a smaller detail line under it. An item's own font and
// colour (a unit with changes) take the place of the list's.
class TUnitItemDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The item takes the width of the view and the fixed height, whatever its text.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const override {
        return QSize(option.rect.width(), UnitItemHeight);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        // The caption is taken out and cleared before the style draws the item. The style then
        // paints only the background, selection and focus, and the two text lines are drawn below
        // by hand.
        initStyleOption(&opt, index);
        const QString caption = opt.text;
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        const bool selected = (opt.state & QStyle::State_Selected) != 0;
        // Only units with changes carry a ForegroundRole (see RefreshUnitList). All others use the
        // palette's text or highlighted-text colour.
        const QVariant own = index.data(Qt::ForegroundRole);
        QColor text = selected ? opt.palette.color(QPalette::HighlightedText) : opt.palette.color(QPalette::Text);
        if (own.isValid()) {
            text = own.value<QBrush>().color();
            // The marker of a unit with changes stays readable on the
            // selection: its own hue, lighter or darker as the selection needs.
            if (selected) text = ReadableOn(text, SelectionColor(opt));
        }
        // On a selected item, the detail line takes the caption's colour so it stays readable on
        // the fill. Otherwise it uses the dim skin colour.
        const QColor dim = selected ? text : QColor::fromRgba(SkinDimTextColor());

        // The text area is inset from the item rectangle. With an item 40 px high, the inset
        // leaves 36 px.
        const QRect r = opt.rect.adjusted(6, 2, -4, -2);
        painter->save();
        QFont captionFont = opt.font;
        painter->setFont(captionFont);
        painter->setPen(text);
        // The caption gets the upper 11/20 of the area, aligned to its bottom; with 36 px that is
        // 19 px. The detail line fills the rest, aligned to its top, so the two lines meet near
        // the middle.
        painter->drawText(QRect(r.left(), r.top(), r.width(), r.height() * 11 / 20),
                          Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, caption);
        QFont detailFont = opt.font;
        detailFont.setBold(false);
        // The detail line always uses 11 px, not bold, even when the item's font is bold for a
        // unit with changes.
        detailFont.setPixelSize(11);
        painter->setFont(detailFont);
        painter->setPen(dim);
        const int top = r.top() + r.height() * 11 / 20;
        painter->drawText(QRect(r.left(), top, r.width(), r.bottom() - top),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, index.data(DetailRole).toString());
        painter->restore();
    }
};

// Ends a refill of the unit list also when it fails half-way.
class TUnitListUpdate {
  public:
    // Raises the shared flag and stops repainting for the whole refill. The destructor undoes
    // both, also when the refill throws. It cannot be copied, since a copy would undo them twice.
    TUnitListUpdate(QListWidget* list, bool& updating) : FList(list), FUpdating(updating) {
        FUpdating = true;
        FList->setUpdatesEnabled(false);
    }
    ~TUnitListUpdate() {
        FList->setUpdatesEnabled(true);
        FUpdating = false;
    }
    TUnitListUpdate(const TUnitListUpdate&) = delete;
    TUnitListUpdate& operator=(const TUnitListUpdate&) = delete;

  private:
    QListWidget* FList;
    bool& FUpdating;
};

// The highest port number per module of one unit; LAGs and other units'
// ports do not count.
void NoteMaxPort(std::map<int32_t, int32_t>& MaxPorts, int32_t Unit, TPortKey Key) {
    // A key holds unit * 1000000 + module * 1000 + port, the same layout RefreshSwitchFace builds.
    // For example, 1002024 is unit 1, module 2, port 24.
    if (IsLag(Key) || UnitOf(Key) != Unit) return;
    const auto module = static_cast<int32_t>((Key / 1000) % 1000);
    const auto number = static_cast<int32_t>(Key % 1000);
    auto it = MaxPorts.find(module);
    if (it == MaxPorts.end())
        MaxPorts[module] = number;
    else if (number > it->second)
        it->second = number;
}

} // namespace

void TFormMain::PrepareUnitList() {
    // The delegate gets the list as its parent, so it lives as long as the list does.
    lbUnits->setItemDelegate(new TUnitItemDelegate(lbUnits));
}

// ------------------------------------------------------------- unit list

void TFormMain::RefreshUnitList() {
    // Can be called before the list widget exists. In that case there is nothing to fill.
    if (lbUnits == nullptr) return;
    TUnitListUpdate update(lbUnits, FUpdatingUnits);

    TUnitCountMap counts;
    // Each row is counted twice: once under its own unit, with LAGs under 0, and once under -1,
    // the entry for all units.
    for (const TPortRow& row : FRows) {
        const int32_t unit = IsLag(row.Port) ? 0 : UnitOf(row.Port);
        CountUnitRow(counts, unit, row);
        CountUnitRow(counts, -1, row);
    }
    // Units named in the state's unit models get an entry even with no rows, and then show zero
    // counts. Unit numbers of 0 or below from that source are skipped.
    if (FState)
        for (const auto& [unit, model] : FState->UnitModels)
            if (unit > 0) counts.try_emplace(unit);
    counts.try_emplace(-1);

    // The list order is -1 first, then the units in ascending order from the map, then 0 last. The
    // LAG entry appears only when some LAG row was counted.
    std::vector<int32_t> ids{-1};
    for (const auto& [unit, c] : counts)
        if (unit > 0) ids.push_back(unit);
    if (counts.count(0) != 0) ids.push_back(0);
    FUnitIds = ids;

    // The up count is shown only when the state has port status.
    const bool withUp = FState && !FState->PortStatus.empty();
    lbUnits->clear();
    // If the current filter's unit is no longer listed, the choice falls back to index 0, the
    // all-units entry, and FUnitFilter is corrected to match.
    size_t chosen = 0;
    for (size_t i = 0; i < FUnitIds.size(); ++i) {
        const int32_t unit = FUnitIds[i];
        const TUnitCounts& c = counts[unit];
        std::string detail = withUp ? Format("%d Ports, %d up", c.Ports, c.Up) : Format("%d Ports", c.Ports);
        if (c.Chg > 0) detail += Format(", %d geändert", c.Chg);
        auto* item = new QListWidgetItem(Q(UnitCaption(unit)));
        item->setData(DetailRole, Q(detail));
        if (c.Chg > 0) {
            QFont f = lbUnits->font();
            f.setBold(true);
            item->setFont(f);
            item->setForeground(QColor::fromRgba(ChangedUnitColor));
        }
        lbUnits->addItem(item);
        if (unit == FUnitFilter) chosen = i;
    }
    FUnitFilter = FUnitIds[chosen];
    lbUnits->setCurrentRow(static_cast<int>(chosen));
}

void TFormMain::UnitListChange() {
    // Changes made by RefreshUnitList or SelectPort are ignored here. Those callers refresh the
    // views themselves.
    if (FUpdatingUnits) return;
    const int i = lbUnits->currentRow();
    if (i < 0 || static_cast<size_t>(i) >= FUnitIds.size()) return;
    // Clicking the unit that is already chosen does not rebuild the views.
    if (FUnitIds[static_cast<size_t>(i)] == FUnitFilter) return;
    FUnitFilter = FUnitIds[static_cast<size_t>(i)];
    RefreshPortGrid();
    RefreshVlanGrid();
    RefreshSwitchFace();
}

// ------------------------------------------------------------ front view

void TFormMain::RefreshSwitchFace() {
    // The front view may not exist; then there is nothing to draw.
    if (FFace == nullptr) return;
    if (!FState) {
        FFace->ShowSwitch("", "", "", false, {}, "Keine Konfiguration geladen.");
        return;
    }
    const bool hasStatus = !FState->PortStatus.empty();
    if (FUnitFilter < 0) {
        // Counts the real units, leaving out the -1 and 0 entries. For ids {-1, 1, 2, 0}, this
        // gives 4 - 1 - 1 = 2 switches.
        int units = static_cast<int>(FUnitIds.size()) - 1;
        for (int32_t id : FUnitIds)
            if (id == 0) --units;
        FFace->ShowSwitch("Stack", Format("%d Switche", std::max(units, 0)), "", hasStatus, {},
                          "Links einen Switch wählen, um seine Ports mit Status zu sehen.");
        return;
    }
    if (FUnitFilter == 0) {
        FFace->ShowSwitch("LAGs", "", "", hasStatus, {}, "LAGs haben keine Frontansicht.");
        return;
    }

    const int32_t unit = FUnitFilter;
    std::map<TPortKey, int32_t> rowOf;
    std::map<int32_t, int32_t> maxPorts; // module -> highest port number
    // Only rows visible under the filter are drawn. rowOf maps each key to its index in FRows.
    for (size_t i = 0; i < FRows.size(); ++i) {
        const TPortKey port = FRows[i].Port;
        if (!PortVisible(port)) continue;
        rowOf[port] = static_cast<int32_t>(i);
        NoteMaxPort(maxPorts, unit, port);
    }
    // Ports known only from the status also widen the module, so they show up as placeholders
    // instead of being cut off.
    for (const auto& [port, status] : FState->PortStatus)
        NoteMaxPort(maxPorts, unit, port);

    std::string model;
    if (auto it = FState->UnitModels.find(unit); it != FState->UnitModels.end()) model = it->second;
    // The front shows at least the ports the model name promises; a count
    // outside what a module can hold promises nothing.
    if (const int32_t n = ModelPortCount(model); n > 0) {
        // Only module 1 is raised to the model's count. For example, a model promising 48 ports
        // with rows only up to 24 draws ports 1 to 48, with the missing ones as placeholders.
        auto it = maxPorts.find(1);
        if (it == maxPorts.end())
            maxPorts[1] = n;
        else if (it->second < n)
            it->second = n;
    }

    const std::string sep = "  \u00B7  ";
    std::vector<TFacePort> ports;
    // Every module runs from port 1 to its highest number without gaps. Numbers that have no
    // visible row become placeholders with no link, info or pending mark.
    for (const auto& [module, highest] : maxPorts) {
        for (int32_t j = 1; j <= highest; ++j) {
            TFacePort fp;
            fp.Key = TPortKey(unit) * 1000000 + TPortKey(module) * 1000 + j;
            fp.Module = module;
            fp.Number = j;
            auto rowIt = rowOf.find(fp.Key);
            if (rowIt == rowOf.end()) {
                fp.Placeholder = true;
                ports.push_back(std::move(fp));
                continue;
            }
            const TPortRow& row = FRows[static_cast<size_t>(rowIt->second)];
            std::string info = PortToStr(fp.Key);
            if (!row.IstName.empty()) info += "  \u201E" + row.IstName + "\u201C";
            // The first matching link state wins, in this order: up, error, disabled. Anything
            // else counts as down. A port without status keeps the TFacePort default link.
            if (auto st = FState->PortStatus.find(fp.Key); st != FState->PortStatus.end()) {
                const TPortStatus& s = st->second;
                if (s.IsUp()) {
                    fp.Link = flUp;
                    fp.SpeedMbit = ParseSpeedMbit(s);
                    info += sep + "aktiv " + s.SpeedText();
                } else if (s.IsError()) {
                    fp.Link = flError;
                    info += sep + "Fehler (" + s.Link + ")";
                } else if (s.IsDisabled()) {
                    fp.Link = flDisabled;
                    info += sep + "deaktiviert";
                } else {
                    fp.Link = flDown;
                    info += sep + "inaktiv";
                }
                // A trunk of "None", in any letter case, means the port is in no LAG.
                if (!s.Trunk.empty() && !SameText(s.Trunk, "None")) info += sep + "LAG " + s.Trunk;
            }
            info += sep + "untagged " + VlanLabel(row.IstU);
            if (!row.IstT.empty()) info += sep + "tagged " + VlanListText(row.IstT);
            // The wanted values are added only for a changed row, and the name only when it
            // differs from the current one.
            if (row.Changed()) {
                info += sep + "Soll: untagged " + VlanLabel(row.SollU);
                if (!row.SollT.empty()) info += ", tagged " + VlanListText(row.SollT);
                if (row.SollName != row.IstName) info += ", Name \u201E" + row.SollName + "\u201C";
            }
            if (const TSiteGroup* g = GroupOfPort(fp.Key)) info += sep + "Gruppe \u201E" + g->Name + "\u201C";
            TPortDevices devices;
            if (PortDevicesOf(fp.Key, devices)) info += sep + "Gerät: " + devices.InfoText();
            fp.Info = std::move(info);
            // Tagged and Pending follow the wanted values, while Link follows the switch's status.
            fp.Tagged = !row.SollT.empty();
            fp.Pending = row.Changed();
            ports.push_back(std::move(fp));
        }
    }

    const std::string status = hasStatus ? "Status " + TimeOfDayText(FStatusTime) : "kein Status";
    FFace->ShowSwitch(Format("Switch %d", unit), model, status, hasStatus, std::move(ports), "");
    // Called last, after ShowSwitch has the new ports, so the grid's selection handler runs
    // against the redrawn panel.
    PortGridSelChange();
}

void TFormMain::FacePortClick(QObject* /*Sender*/, TPortKey Port) {
    Tabs->setCurrentWidget(TabPorts);
    int row = -1;
    // Grid row i shows FRows[FPortOrder[i]]; the loop looks for the grid row of Port. A port the
    // grid does not show gives no row, and the click does nothing beyond the tab switch.
    for (size_t i = 0; i < FPortOrder.size(); ++i) {
        const auto index = static_cast<size_t>(FPortOrder[i]);
        if (index < FRows.size() && FRows[index].Port == Port) {
            row = static_cast<int>(i);
            break;
        }
    }
    if (row < 0) return;
    QAbstractItemModel* model = Grid->model();
    // A row that is already selected is not selected again. The row read back after selectRow is
    // what gets scrolled into view.
    if (row != SelectedGridRow()) {
        Grid->selectRow(row);
        const int now = SelectedGridRow();
        if (now >= 0 && now < model->rowCount()) Grid->scrollTo(model->index(now, 0));
    }
    const QModelIndex current = Grid->currentIndex();
    if (current.isValid()) Grid->scrollTo(current);
}

void TFormMain::FacePortDblClick(QObject* /*Sender*/, TPortKey Port) {
    auto it = FRowIndex.find(Port);
    // A key with no row, such as a placeholder, opens no editor.
    if (it == FRowIndex.end()) return;
    EditPort(it->second);
}

} // namespace sylvenet
