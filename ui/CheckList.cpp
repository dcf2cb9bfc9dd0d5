/*
 * Implements a check list with a filter field, "Alle" and "Keine" buttons and a count label, plus
 * a VLAN variant whose rows stand for ids. SetCaptions builds the rows, stores each row's index in
 * the item and mirrors the tick states in FTicks. The list's itemChanged signal reaches
 * ItemChanged, which compares the item with FTicks, refreshes the count and calls OnToggle. The
 * filter only hides rows, and the buttons tick or untick the shown, enabled rows. TVlanCheckList
 * keeps FIds parallel to the rows, so row i carries FIds[i].
 */
#include "ui/Dialogs.h"

#include "engine/Text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace sylvenet {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QPushButton* SmallButton(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedWidth(60);
    // Return in a dialog means OK, also while one of these has the focus.
    b->setAutoDefault(false);
    return b;
}

// Disabled rows are skipped by the buttons and by Selected.
bool IsEnabledLine(const QListWidgetItem* item) {
    return (item->flags() & Qt::ItemIsEnabled) != 0;
}

} // namespace

// For example, id 10 with name "Büro" gives "10 - Büro"; with an empty name it gives "10".
std::string VlanCaption(int32_t id, const std::string& name) {
    return name.empty() ? std::to_string(id) : Format("%d - %s", id, name.c_str());
}

bool ContainsId(const TVlanIds& ids, int32_t value) {
    return std::find(ids.begin(), ids.end(), value) != ids.end();
}

// ------------------------------------------------------------------ TCheckList

TCheckList::TCheckList(QWidget* owner) : QWidget(owner) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("TopRow"));
    top->setFixedHeight(28);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    FFilter = new QLineEdit(top);
    FFilter->setObjectName(QStringLiteral("FFilter"));
    FFilter->setPlaceholderText(QStringLiteral("Filter"));
    auto* all = SmallButton(top, "btnAlle", "Alle");
    auto* none = SmallButton(top, "btnKeine", "Keine");
    topLayout->addWidget(FFilter, 1);
    topLayout->addSpacing(4);
    topLayout->addWidget(all);
    topLayout->addSpacing(4);
    topLayout->addWidget(none);
    outer->addWidget(top);

    outer->addSpacing(4);
    FList = new QListWidget(this);
    FList->setObjectName(QStringLiteral("FList"));
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    outer->addWidget(FList, 1);

    FCount = new QLabel(this);
    FCount->setObjectName(QStringLiteral("FCount"));
    FCount->setTextFormat(Qt::PlainText);
    FCount->setFixedHeight(20);
    outer->addWidget(FCount);

    connect(FFilter, &QLineEdit::textChanged, this, [this](const QString& t) { FilterChanged(t); });
    connect(all, &QPushButton::clicked, this, [this] { TickVisible(true); });
    connect(none, &QPushButton::clicked, this, [this] { TickVisible(false); });
    connect(FList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { ItemChanged(item); });
    // With no rows yet, the label reads "0 ausgewählt".
    RefreshCount();
}

void TCheckList::SetCaptions(const std::vector<std::string>& captions, const std::vector<bool>& checked) {
    // FBuilding keeps ItemChanged from calling OnToggle for rows that are being built; the count
    // is refreshed once at the end.
    FBuilding = true;
    FList->setUpdatesEnabled(false);
    FList->clear();
    // If checked is shorter than captions, the remaining rows start unticked: three captions with
    // checked {true} give true, false, false.
    FTicks.assign(captions.size(), false);
    for (size_t i = 0; i < captions.size(); ++i) {
        auto* item = new QListWidgetItem(Q(captions[i]));
        // The stored index lets ItemChanged find the FTicks entry for the item.
        item->setData(Qt::UserRole, static_cast<int>(i));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        FTicks[i] = i < checked.size() && checked[i];
        item->setCheckState(FTicks[i] ? Qt::Checked : Qt::Unchecked);
        FList->addItem(item);
    }
    FList->setUpdatesEnabled(true);
    FBuilding = false;
    RefreshCount();
}

int TCheckList::Count() const {
    return FList->count();
}

bool TCheckList::Checked(int i) const {
    const QListWidgetItem* item = FList->item(i);
    return item != nullptr && item->checkState() == Qt::Checked;
}

void TCheckList::SetChecked(int i, bool value) {
    if (QListWidgetItem* item = FList->item(i)) item->setCheckState(value ? Qt::Checked : Qt::Unchecked);
}

void TCheckList::SetItemEnabled(int i, bool value) {
    QListWidgetItem* item = FList->item(i);
    if (item == nullptr) return;
    Qt::ItemFlags flags = item->flags();
    item->setFlags(value ? flags | Qt::ItemIsEnabled : flags & ~Qt::ItemIsEnabled);
}

int TCheckList::CheckedCount() const {
    int n = 0;
    for (int i = 0; i < FList->count(); ++i)
        if (FList->item(i)->checkState() == Qt::Checked) ++n;
    return n;
}

void TCheckList::SetFilterPlaceholder(const std::string& text) {
    FFilter->setPlaceholderText(Q(text));
}

void TCheckList::RefreshCount() {
    FCount->setText(Q(Format("%d ausgewählt", CheckedCount())));
}

// The filter text is trimmed, then upper-cased with the current locale and matched as a substring,
// so " 10 " shows both "10 - Büro" and "110". An empty filter shows every row.
void TCheckList::FilterChanged(const QString& text) {
    const QLocale locale;
    const QString f = locale.toUpper(Q(Trim(text.toStdString())));
    FList->setUpdatesEnabled(false);
    for (int i = 0; i < FList->count(); ++i) {
        QListWidgetItem* item = FList->item(i);
        item->setHidden(!f.isEmpty() && !locale.toUpper(item->text()).contains(f));
    }
    FList->setUpdatesEnabled(true);
}

// Each setCheckState emits itemChanged, so OnToggle may be called once per row that changes;
// hidden rows keep their state.
void TCheckList::TickVisible(bool value) {
    for (int i = 0; i < FList->count(); ++i) {
        QListWidgetItem* item = FList->item(i);
        if (!item->isHidden() && IsEnabledLine(item))
            item->setCheckState(value ? Qt::Checked : Qt::Unchecked);
    }
    RefreshCount();
}

void TCheckList::ItemChanged(QListWidgetItem* item) {
    if (FBuilding) return;
    const int i = item->data(Qt::UserRole).toInt();
    // An index outside FTicks is ignored.
    if (i < 0 || static_cast<size_t>(i) >= FTicks.size()) return;
    const bool ticked = item->checkState() == Qt::Checked;
    // itemChanged also fires when flags change (SetItemEnabled) and on other item changes, so only
    // a real change of the tick against FTicks counts.
    if (FTicks[i] == ticked) return;
    FTicks[i] = ticked;
    RefreshCount();
    if (OnToggle) OnToggle(i);
}

// -------------------------------------------------------------- TVlanCheckList

TVlanCheckList::TVlanCheckList(QWidget* owner) : TCheckList(owner) {
    SetFilterPlaceholder("Filter: Nummer oder Name");
}

// Each item becomes one row in order, so duplicate ids get separate rows.
void TVlanCheckList::SetItems(const TVlanItems& items, const TVlanIds& selected) {
    FIds.clear();
    std::vector<std::string> captions;
    std::vector<bool> checked;
    for (const TVlanItem& item : items) {
        FIds.push_back(item.Id);
        captions.push_back(VlanCaption(item.Id, item.Name));
        checked.push_back(ContainsId(selected, item.Id));
    }
    SetCaptions(captions, checked);
}

// Only rows that are both ticked and enabled are returned, sorted ascending; rows beyond FIds are
// never read.
TVlanIds TVlanCheckList::Selected() const {
    TVlanIds ids;
    for (int i = 0; i < FList->count() && static_cast<size_t>(i) < FIds.size(); ++i) {
        const QListWidgetItem* item = FList->item(i);
        if (item->checkState() == Qt::Checked && IsEnabledLine(item)) ids.push_back(FIds[i]);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Every row with this id is disabled and unticked, and every other row is enabled again, so only
// the id from the latest call stays disabled. Unticking goes through ItemChanged and may call
// OnToggle.
void TVlanCheckList::SetDisabled(int32_t vid) {
    for (int i = 0; i < FList->count() && static_cast<size_t>(i) < FIds.size(); ++i) {
        if (FIds[i] == vid) {
            SetItemEnabled(i, false);
            SetChecked(i, false);
        } else {
            SetItemEnabled(i, true);
        }
    }
    RefreshCount();
}

} // namespace sylvenet
