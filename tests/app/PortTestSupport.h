// What the tests of the port grid, the port dialog and the bulk edit share:
// reading the grid's lines, a real double-click on a line, and working the
// VLAN lists and combos of a modal dialog.
#pragma once

#include "RoadTestSupport.h"

#include "UiTestSupport.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QImage>
#include <QTableView>
#include <QtTest/QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace sylvenet {

// The fill the grid paints in the cell at index, seen at inset pixels from
// its right end (clear of the left-aligned text, inside the grid lines): the
// colour fill blended over the base within 2 in each channel.
inline void ExpectCellFill(QTableView* grid, const QModelIndex& index, uint32_t fillRgba, int inset) {
    const QColor base = grid->viewport()->palette().color(QPalette::Base);
    grid->scrollTo(index);
    const QRect cell = grid->visualRect(index);
    const QImage shot = grid->viewport()->grab().toImage();
    ASSERT_TRUE(shot.rect().contains(cell.center()));
    const QColor seen = shot.pixelColor(cell.right() - inset, cell.center().y());
    const QColor fill = QColor::fromRgba(fillRgba);
    const double a = fill.alphaF();
    auto expect = [&](int f, int b) { return static_cast<int>(std::lround(f * a + b * (1 - a))); };
    EXPECT_NEAR(seen.red(), expect(fill.red(), base.red()), 2);
    EXPECT_NEAR(seen.green(), expect(fill.green(), base.green()), 2);
    EXPECT_NEAR(seen.blue(), expect(fill.blue(), base.blue()), 2);
}

inline QAbstractItemModel* GridModel(TFormMainProbe p) {
    return p.Grid()->model();
}

inline std::string CellText(TFormMainProbe p, int row, int column) {
    return GridModel(p)->index(row, column).data().toString().toStdString();
}

// The ports of the grid's lines, top to bottom.
inline std::vector<std::string> GridPorts(TFormMainProbe p) {
    std::vector<std::string> out;
    for (int r = 0; r < GridModel(p)->rowCount(); ++r)
        out.push_back(CellText(p, r, 0));
    return out;
}

inline int GridRowOf(TFormMainProbe p, const std::string& port) {
    const auto ports = GridPorts(p);
    auto it = std::find(ports.begin(), ports.end(), port);
    return it == ports.end() ? -1 : static_cast<int>(it - ports.begin());
}

// A double-click in the middle of the line's first cell, as the mouse
// delivers it: press, release, double-click, release (the test library's
// double-click of a widget sends the third event alone).
inline void DoubleClickRow(TFormMainProbe p, int row) {
    QTableView* grid = p.Grid();
    const QModelIndex index = grid->model()->index(row, 0);
    grid->scrollTo(index);
    const QPoint at = grid->visualRect(index).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Ticks exactly the lines of a VLAN check list whose captions are given.
inline void TickOnly(QWidget& list, const std::vector<std::string>& captions) {
    auto* lines = Find<QListWidget>(list, "FList");
    ASSERT_NE(lines, nullptr);
    for (int i = 0; i < lines->count(); ++i) {
        const std::string caption = lines->item(i)->text().toStdString();
        const bool on = std::find(captions.begin(), captions.end(), caption) != captions.end();
        lines->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

inline void ChooseEntry(QWidget& dlg, const char* name, const std::string& text) {
    auto* combo = Find<QComboBox>(dlg, name);
    ASSERT_NE(combo, nullptr);
    const int i = combo->findText(QString::fromStdString(text));
    ASSERT_GE(i, 0) << text;
    combo->setCurrentIndex(i);
}

// Chooses the bulk edit's tagged VLANs in their dialog ("VLANs wählen ...").
inline void ChooseBulkTaggedVlans(TFormMain& form, const std::vector<std::string>& captions) {
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Tagged-VLANs für die Massenbearbeitung");
        QWidget* list = Find<QWidget>(dlg, "FChoice");
        ASSERT_NE(list, nullptr);
        TickOnly(*list, captions);
        Click(dlg, "btnOk");
    });
    Click(Find<QPushButton>(form, "btnBulkTagged"));
    EXPECT_TRUE(script.Finished());
}

// Fills the bulk-edit row as a user would: the port list, the untagged VLAN
// by its caption ("" for "(unverändert)"), the tagged action and the name.
inline void FillBulkRow(TFormMain& form, const std::string& ports, const std::string& untagged, int mode,
                        const std::string& name) {
    Find<QLineEdit>(form, "edBulkPorts")->setText(QString::fromStdString(ports));
    auto* combo = Find<QComboBox>(form, "cbBulkUntagged");
    const int item = untagged.empty() ? 0 : combo->findText(QString::fromStdString(untagged));
    ASSERT_GE(item, 0) << untagged;
    combo->setCurrentIndex(item);
    Find<QComboBox>(form, "cbBulkMode")->setCurrentIndex(mode);
    Find<QLineEdit>(form, "edBulkName")->setText(QString::fromStdString(name));
}

} // namespace sylvenet
