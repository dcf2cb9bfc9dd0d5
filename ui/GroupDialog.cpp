/*
 * Builds and runs the port-group dialog: a left column with name, untagged VLAN combo, tagged VLAN
 * list and note, and a right column where ports of any listed stack are added by typed port text
 * and shown as a ticked member list. FItems is kept parallel to the lines of FMembers, so line i
 * always describes FItems[i]. FillMembers re-sorts both by stack, then port, and carries each
 * item's tick across the re-sort. OK first checks the name, then adds any port text still waiting
 * in FSpec. Only after that does ExecuteGroupDialog copy the values out.
 */
#include "ui/Dialogs.h"

#include "engine/Text.h"
#include "ui/AppTheme.h"
#include "ui/DialogServices.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace sylvenet {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Each column stacks its rows from the top with a cursor of its own.
template <class T> T* AddGroupRow(QVBoxLayout* column, T* control, int h, int gap) {
    control->setFixedHeight(h);
    if (gap > 0) column->addSpacing(gap);
    column->addWidget(control);
    return control;
}

QLabel* AddGroupLabel(QVBoxLayout* column, const std::string& text, bool bold) {
    auto* label = new QLabel(Q(text));
    label->setTextFormat(Qt::PlainText);
    if (bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    // Every label row is 20 high with 8 above it.
    return AddGroupRow(column, label, 20, 8);
}

QVBoxLayout* Column(QWidget* w) {
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

TGroupDialog::TGroupDialog(QWidget* parent, const std::string& title, const TVlanItems& items,
                           const std::vector<std::string>& stackNames, int currentStack,
                           const std::vector<std::string>& usedNames, TDescribePort describe,
                           const TGroupEdit& g)
    : TBaseDialog(parent, title, 1120, 740), FStackNames(stackNames), FUsed(usedNames),
      FDescribe(std::move(describe)) {
    setObjectName(QStringLiteral("TGroupDialog"));

    // The two-column panel takes all of Body, since the frame adds no other rows.
    auto* columns = AddFill(new QWidget, 0, 0);
    auto* split = new QHBoxLayout(columns);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);

    // Left column: name, VLANs, note.
    auto* left = new QWidget;
    left->setFixedWidth(400);
    QVBoxLayout* lc = Column(left);
    split->addWidget(left);
    split->addSpacing(16);

    AddGroupLabel(lc, "Name der Gruppe:", false);
    FNameEdit = AddGroupRow(lc, new QLineEdit, 26, 2);
    FNameEdit->setObjectName(QStringLiteral("FNameEdit"));
    FNameEdit->setText(Q(g.Name));
    SetCharLimit(FNameEdit, 80);

    AddGroupLabel(lc, "Untagged-VLAN (native) der Ports:", false);
    FUntagged = AddGroupRow(lc, new QComboBox, 26, 2);
    FUntagged->setObjectName(QStringLiteral("FUntagged"));
    FUntagged->addItem(QStringLiteral("(nicht festgelegt – Ports bleiben unverändert)"));
    // Combo index 0 is the "nicht festgelegt" line, so the item at FIds position k sits at index
    // k+1. The first item whose id equals g.Untagged wins; 0 or an unknown id keeps index 0.
    int chosen = 0;
    for (const TVlanItem& item : items) {
        FIds.push_back(item.Id);
        FUntagged->addItem(Q(VlanCaption(item.Id, item.Name)));
        if (chosen == 0 && item.Id == g.Untagged) chosen = static_cast<int>(FIds.size());
    }
    FUntagged->setCurrentIndex(chosen);

    AddGroupLabel(lc, "Tagged-VLANs der Ports:", false);
    lc->addSpacing(2);
    FTagged = new TVlanCheckList;
    FTagged->setObjectName(QStringLiteral("FTagged"));
    // Stretch 1 lets the tagged list take whatever height the fixed rows leave in the left column.
    lc->addWidget(FTagged, 1);
    FTagged->SetItems(items, g.Tagged);

    auto* notePanel = new QWidget;
    // The label takes 22 and its gap 6, which leaves 28 of the 56 for the note edit.
    notePanel->setFixedHeight(56);
    QVBoxLayout* nc = Column(notePanel);
    AddGroupRow(nc, new QLabel(QStringLiteral("Notiz:")), 22, 6);
    FNotes = new QLineEdit(Q(g.Notes));
    FNotes->setObjectName(QStringLiteral("FNotes"));
    nc->addWidget(FNotes, 1);
    lc->addWidget(notePanel);

    connect(FUntagged, &QComboBox::currentIndexChanged, this, [this] { UntaggedChange(); });
    // Connected first and then called once, so the tagged list starts in the state that matches
    // the chosen untagged VLAN.
    UntaggedChange();

    // Right column: the members.
    auto* right = new QWidget;
    QVBoxLayout* rc = Column(right);
    split->addWidget(right, 1);

    AddGroupLabel(rc, "Ports der Gruppe", true);
    auto* hint = AddGroupRow(
        rc,
        new QLabel(QStringLiteral(
            "Die Ports können zu verschiedenen Stacks dieses Standorts gehören. Haken entfernen = Port aus "
            "der Gruppe nehmen (seine VLANs auf dem Switch bleiben). Ein Port gehört höchstens einer Gruppe "
            "an – ein Port einer anderen Gruppe wird hierher verschoben.")),
        50, 2);
    hint->setObjectName(QStringLiteral("lblHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    QPalette pal = hint->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(SkinDimTextColor()));
    hint->setPalette(pal);

    auto* addRow = AddGroupRow(rc, new QWidget, 28, 8);
    auto* ar = new QHBoxLayout(addRow);
    ar->setContentsMargins(0, 0, 0, 0);
    ar->setSpacing(0);
    FStackCombo = new QComboBox;
    FStackCombo->setObjectName(QStringLiteral("FStackCombo"));
    FStackCombo->setFixedWidth(190);
    for (const std::string& name : FStackNames)
        FStackCombo->addItem(Q(name));
    // An out-of-range currentStack falls back to the first stack. With no stack names the combo
    // gets -1, and AddSpecPorts then adds nothing.
    FStackCombo->setCurrentIndex(currentStack >= 0 && static_cast<size_t>(currentStack) < FStackNames.size()
                                     ? currentStack
                                     : (FStackNames.empty() ? -1 : 0));
    FSpec = new QLineEdit;
    FSpec->setObjectName(QStringLiteral("FSpec"));
    FSpec->setPlaceholderText(QStringLiteral("Ports, z.B. 1/1/1-24, 2/1/5"));
    auto* add = new QPushButton(QStringLiteral("Hinzufügen"));
    add->setObjectName(QStringLiteral("btnAdd"));
    add->setFixedWidth(110);
    // Return in the port text must not press OK behind the user's back.
    add->setAutoDefault(false);
    ar->addWidget(FStackCombo);
    ar->addSpacing(6);
    ar->addWidget(FSpec, 1);
    ar->addSpacing(6);
    ar->addWidget(add);
    // AddSpecPorts handles EConfigError itself. Any other std::exception thrown while adding is
    // shown here as a message instead of leaving the slot.
    connect(add, &QPushButton::clicked, this, [this] {
        try {
            AddClick();
        } catch (const std::exception& e) {
            DialogMessages().Message(this, e.what());
        }
    });

    rc->addSpacing(6);
    FMembers = new TCheckList;
    FMembers->setObjectName(QStringLiteral("FMembers"));
    FMembers->SetFilterPlaceholder("Filter: Stack, Port, Name oder VLAN");
    rc->addWidget(FMembers, 1);

    FItems = g.Members;
    // An empty checks vector ticks every member that came in.
    FillMembers({});
}

int32_t TGroupDialog::SelectedUntagged() const {
    const int i = FUntagged->currentIndex();
    // Maps the combo index back through the offset of the first line. Example: items 10 and 20
    // with index 2 give FIds[1] = 20; index 0 or -1 gives 0.
    return i >= 1 && static_cast<size_t>(i - 1) < FIds.size() ? FIds[static_cast<size_t>(i - 1)] : 0;
}

// Tagged VLANs only go with an untagged one, and never the untagged one itself.
void TGroupDialog::UntaggedChange() {
    const int32_t u = SelectedUntagged();
    // SetDisabled unticks and locks the untagged VLAN's own line, and 0 re-enables every line.
    // With no untagged VLAN the whole list is switched off.
    FTagged->SetDisabled(u);
    FTagged->setEnabled(u > 0);
}

std::vector<bool> TGroupDialog::MemberChecks() const {
    std::vector<bool> checks;
    for (int i = 0; i < FMembers->Count(); ++i)
        checks.push_back(FMembers->Checked(i));
    return checks;
}

void TGroupDialog::FillMembers(const std::vector<bool>& checks) {
    // The sort runs on indices so that checks, indexed by the old FItems positions, can still be
    // looked up after sorting. stable_sort keeps equal stack/port pairs in their old order.
    std::vector<size_t> order(FItems.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        if (FItems[a].Stack != FItems[b].Stack) return FItems[a].Stack < FItems[b].Stack;
        return FItems[a].Port < FItems[b].Port;
    });
    std::vector<TGroupMemberItem> sorted;
    std::vector<std::string> captions;
    std::vector<bool> ticks;
    for (size_t j : order) {
        const TGroupMemberItem& m = FItems[j];
        sorted.push_back(m);
        // Items beyond the given ticks, such as ones pushed after the checks were taken, default
        // to ticked.
        ticks.push_back(j >= checks.size() ? true : checks[j]);
        std::string caption;
        // A stack index outside FStackNames leaves the caption starting with the three blanks and
        // the port. The extra text goes at the end, so the filter can match it.
        if (m.Stack >= 0 && static_cast<size_t>(m.Stack) < FStackNames.size())
            caption = FStackNames[static_cast<size_t>(m.Stack)];
        caption += "   " + PortToStr(m.Port);
        if (FDescribe) {
            const std::string extra = FDescribe(m.Stack, m.Port);
            if (!extra.empty()) caption += "   " + extra;
        }
        captions.push_back(std::move(caption));
    }
    // After this, FItems order matches the new lines of FMembers again.
    FItems = std::move(sorted);
    FMembers->SetCaptions(captions, ticks);
}

bool TGroupDialog::AddSpecPorts() {
    TPortKeys ports;
    try {
        // A port text that does not parse is refused with the parser's message. The text stays in
        // FSpec for correction.
        ports = ParsePortList(FSpec->text().toStdString());
    } catch (const EConfigError& e) {
        DialogMessages().Message(this, e.what());
        return false;
    }
    const int stack = FStackCombo->currentIndex();
    if (stack < 0) return false;
    // checks has one entry per current line, so it is indexed the same way as FItems.
    std::vector<bool> checks = MemberChecks();
    for (TPortKey port : ports) {
        // A port already listed for this stack is not duplicated; it is only ticked again. New
        // ones are appended ticked and put in place by FillMembers.
        auto it = std::find(FItems.begin(), FItems.end(), TGroupMemberItem{stack, port});
        if (it != FItems.end()) {
            checks[static_cast<size_t>(it - FItems.begin())] = true;
        } else {
            FItems.push_back({stack, port});
            checks.push_back(true);
        }
    }
    FillMembers(checks);
    // Clearing the field after a successful add keeps Validate from adding the same ports a second
    // time.
    FSpec->clear();
    return true;
}

void TGroupDialog::AddClick() {
    // AddSpecPorts would parse an empty text as well. The button refuses that case first with a
    // hint showing the expected format.
    if (Trim(FSpec->text().toStdString()).empty()) {
        DialogMessages().Message(this, "Bitte Ports angeben, z.B. 1/1/1-24, 2/1/5.");
        return;
    }
    AddSpecPorts();
}

bool TGroupDialog::Validate() {
    const std::string name = Trim(FNameEdit->text().toStdString());
    if (name.empty()) {
        DialogMessages().Message(this, "Bitte einen Namen für die Gruppe eingeben.");
        return false;
    }
    for (const std::string& used : FUsed) {
        // Names of existing groups are compared trimmed, through SameText, against the trimmed new
        // name.
        if (SameText(Trim(used), name)) {
            DialogMessages().Message(this,
                                     Format("Eine Gruppe \"%s\" gibt es an diesem Standort bereits.", name.c_str()));
            return false;
        }
    }
    // Port text typed but never added with "Hinzufügen" is added on OK. If it fails to parse, the
    // dialog stays open.
    if (Trim(FSpec->text().toStdString()).empty()) return true;
    return AddSpecPorts();
}

bool ExecuteGroupDialog(QWidget* parent, const std::string& ATitle, const TVlanItems& items,
                        const std::vector<std::string>& stackNames, int currentStack,
                        const std::vector<std::string>& usedNames, TDescribePort describe, TGroupEdit& g) {
    TGroupDialog dlg(parent, ATitle, items, stackNames, currentStack, usedNames, std::move(describe), g);
    if (dlg.exec() != QDialog::Accepted) return false;
    // EditedText returns g.Name byte for byte when the edit was not changed, else the edit's
    // trimmed text.
    g.Name = EditedText(dlg.FNameEdit, g.Name);
    g.Notes = Trim(dlg.FNotes->text().toStdString());
    g.Untagged = dlg.SelectedUntagged();
    // Tagged VLANs are dropped when no untagged VLAN is set, matching the disabled list.
    g.Tagged = g.Untagged < 1 ? TVlanIds{} : dlg.FTagged->Selected();
    g.Members.clear();
    // Because FItems is parallel to the lines, the members come out already sorted by stack, then
    // port. Unticked lines are left out.
    for (size_t i = 0; i < dlg.FItems.size(); ++i)
        if (dlg.FMembers->Checked(static_cast<int>(i))) g.Members.push_back(dlg.FItems[i]);
    return true;
}

} // namespace sylvenet
