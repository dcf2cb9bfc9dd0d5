// The VLAN members dialog: one VLAN's name and, for every port of the stack,
// whether it is an untagged or a tagged member, as two check lists side by
// side that keep each other consistent while the user ticks.
#include "ui/Dialogs.h"

#include "engine/Text.h"
#include "ui/AppTheme.h"
#include "ui/DialogServices.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QVBoxLayout>

namespace sylvenet {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The width also sizes the left list column in AddListColumn, so changing it moves the split
// between the two lists.
constexpr int DialogWidth = 1000;
constexpr int DialogHeight = 720;

} // namespace

// Builds one list line: the port, then its name, then, for the untagged list only, the VLAN the
// port is untagged in now, then its group; an item with port "1/1/5", name "Drucker" and
// OtherUntagged "20" gives "1/1/5  Drucker   (jetzt untagged: 20)" in the untagged list and "1/1/5
// Drucker" in the tagged one.
std::string MemberCaption(const TVlanPortItem& Item, bool ForUntagged) {
    std::string caption = Item.Port;
    if (!Item.PortName.empty()) caption += "  " + Item.PortName;
    if (ForUntagged && !Item.OtherUntagged.empty()) caption += "   (jetzt untagged: " + Item.OtherUntagged + ")";
    if (!Item.Group.empty()) caption += "   [Gruppe „" + Item.Group + "“]";
    return caption;
}

std::string PortsNotOnStackText(const TPortKeys& Ports) {
    return "Diese Ports gibt es auf dem Stack nicht: " + PortsToText(Ports);
}

// Returns true when the trimmed name has no control character; otherwise shows the message and
// returns false, so callers can stop at the first failed check.
bool CheckNameControlChars(QWidget* parent, const std::string& name) {
    if (!HasControlChar(Trim(name))) return true;
    DialogMessages().Message(parent, "Der Name darf keine Steuerzeichen enthalten.");
    return false;
}

// Builds the name field, a hint, and two check lists with one line per item in Items order, so a
// line index in either list is also the index into Items, FLocked and FGroupLocked.
TVlanMembersDialog::TVlanMembersDialog(QWidget* parent, int32_t Vid, int32_t DefaultVlan, bool NameRequired,
                                       const std::string& Name, const std::vector<TVlanPortItem>& Items)
    : TBaseDialog(parent, Format("VLAN %d bearbeiten", Vid), DialogWidth, DialogHeight), FVid(Vid),
      FDefault(DefaultVlan), FNameRequired(NameRequired), FItems(Items) {
    setObjectName(QStringLiteral("TVlanMembersDialog"));
    const bool editsDefault = Vid == DefaultVlan;

    AddHeading(Format("VLAN %d", Vid) + (editsDefault ? "  (Default-VLAN)" : ""));

    AddFieldLabel("Name (max. 32 Zeichen):");
    FName = AddFieldEdit(Name, 32);
    FName->setObjectName(QStringLiteral("FName"));

    // The default VLAN gets its own hint because a port can leave it only by being assigned
    // elsewhere; other VLANs send unticked ports back to the default VLAN.
    std::string hintText =
        editsDefault
            ? std::string("Ein Port ist immer in genau einem VLAN untagged. Haken setzen holt den Port in dieses "
                          "VLAN. Untagged-Ports des Default-VLANs lassen sich nur entfernen, indem man sie einem "
                          "anderen VLAN zuordnet.")
            : Format("Ein Port ist immer in genau einem VLAN untagged. Haken setzen holt den Port aus seinem "
                     "bisherigen VLAN hierher, Haken entfernen setzt ihn ins Default-VLAN %d zurück. Ein Port "
                     "kann nicht gleichzeitig untagged und tagged im selben VLAN sein.",
                     DefaultVlan);
    hintText += " Ports einer Gruppe [Gruppe …] sind gesperrt – ihre VLANs legt die Gruppe fest.";
    auto* hint = new QLabel(Q(hintText));
    hint->setObjectName(QStringLiteral("lblHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    QPalette pal = hint->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(SkinDimTextColor()));
    hint->setPalette(pal);
    AddRow(hint, 52, 8);

    auto* columns = new QWidget;
    columns->setObjectName(QStringLiteral("Columns"));
    auto* columnsLayout = new QHBoxLayout(columns);
    columnsLayout->setContentsMargins(0, 0, 0, 0);
    columnsLayout->setSpacing(0);
    AddFill(columns, 8, 0);

    std::vector<std::string> untaggedCaptions, taggedCaptions;
    std::vector<bool> untaggedTicks, taggedTicks;
    for (const TVlanPortItem& item : Items) {
        untaggedCaptions.push_back(MemberCaption(item, true));
        taggedCaptions.push_back(MemberCaption(item, false));
        untaggedTicks.push_back(item.Untagged);
        // A port cannot be both in one VLAN: untagged wins.
        taggedTicks.push_back(item.Tagged && !item.Untagged);
        // In the default VLAN a port that is already untagged stays locked, so its untagged tick
        // cannot be removed here.
        FLocked.push_back(editsDefault && item.Untagged);
        FGroupLocked.push_back(!item.Group.empty());
    }

    QWidget* left = AddListColumn(columns, "Untagged-Ports (native VLAN des Ports)", true);
    left->setObjectName(QStringLiteral("colUntagged"));
    FUntagged = new TCheckList(left);
    FUntagged->setObjectName(QStringLiteral("FUntagged"));
    FUntagged->SetFilterPlaceholder("Filter: Port, Name oder VLAN");
    left->layout()->addWidget(FUntagged);
    FUntagged->SetCaptions(untaggedCaptions, untaggedTicks);

    QWidget* right = AddListColumn(columns, "Tagged-Ports", false);
    right->setObjectName(QStringLiteral("colTagged"));
    FTagged = new TCheckList(right);
    FTagged->setObjectName(QStringLiteral("FTagged"));
    FTagged->SetFilterPlaceholder("Filter: Port oder Name");
    right->layout()->addWidget(FTagged);
    FTagged->SetCaptions(taggedCaptions, taggedTicks);

    // Sets each line's enabled state from the initial ticks before any toggle handler exists.
    for (int i = 0; i < static_cast<int>(Items.size()); ++i)
        UpdateMemberLocks(i);

    // Set last, so that building the lists reports nothing.
    FUntagged->OnToggle = [this](int i) { UntaggedToggled(i); };
    // The tagged list needs no cross-unticking: while a line is tagged its untagged box is
    // disabled, so only the enabled states change.
    FTagged->OnToggle = [this](int i) { UpdateMemberLocks(i); };
}

// Expects Columns to carry a QHBoxLayout. The left column gets a fixed width of (1000 - 24) / 2 -
// 6 = 482 pixels and 12 pixels of spacing after it, and the right column takes the rest through
// stretch 1; call it for the left column first.
QWidget* TVlanMembersDialog::AddListColumn(QWidget* Columns, const std::string& Caption, bool Left) {
    auto* column = new QWidget(Columns);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* heading = new QLabel(Q(Caption), column);
    heading->setObjectName(Left ? QStringLiteral("lblUntagged") : QStringLiteral("lblTagged"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFixedHeight(22);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto* row = static_cast<QHBoxLayout*>(Columns->layout());
    if (Left) {
        column->setFixedWidth((DialogWidth - 24) / 2 - 6);
        row->addWidget(column);
        row->addSpacing(12);
    } else {
        row->addWidget(column, 1);
    }
    return column;
}

// An index outside the lists is ignored. A group line is disabled in both lists. The tagged box is
// disabled while the line is untagged, and the untagged box is disabled while the line is tagged
// or locked, so the user can never tick both at once.
void TVlanMembersDialog::UpdateMemberLocks(int I) {
    if (I < 0 || static_cast<size_t>(I) >= FGroupLocked.size()) return;
    const bool group = FGroupLocked[static_cast<size_t>(I)];
    FTagged->SetItemEnabled(I, !group && !FUntagged->Checked(I));
    FUntagged->SetItemEnabled(I, !group && !FLocked[static_cast<size_t>(I)] && !FTagged->Checked(I));
}

// Restores the rule that untagged wins before the enabled states are recalculated.
void TVlanMembersDialog::UntaggedToggled(int I) {
    if (FUntagged->Checked(I) && FTagged->Checked(I)) FTagged->SetChecked(I, false);
    UpdateMemberLocks(I);
}

// On the first failed check the user sees a message and the dialog stays open.
bool TVlanMembersDialog::Validate() {
    // Before the name, whose check may end with a question.
    if (!CheckJoiningPorts()) return false;
    const std::string typed = FName->text().toStdString();
    // A blank name is refused only when the VLAN already has one; otherwise an empty name passes
    // on to the later checks.
    if (FNameRequired && Trim(typed).empty()) {
        DialogMessages().Message(this, "Ein vorhandener VLAN-Name kann nicht gelöscht, nur geändert werden.");
        return false;
    }
    if (!CheckNameControlChars(this, typed)) return false;
    return CheckVlanName(this, typed);
}

// Only a port that joins needs to be on the stack: a membership it already
// has may stay or go.
bool TVlanMembersDialog::CheckJoiningPorts() {
    // Skips lines that are on the stack or fixed by a group. A line counts as joining when it is
    // newly untagged, or newly tagged while not untagged; an off-stack port that was tagged and is
    // now ticked untagged is reported. All such ports appear in one message.
    TPortKeys missing;
    for (size_t i = 0; i < FItems.size(); ++i) {
        const TVlanPortItem& item = FItems[i];
        if (item.OnStack || FGroupLocked[i]) continue;
        const int line = static_cast<int>(i);
        const bool untagged = FUntagged->Checked(line);
        const bool tagged = FTagged->Checked(line) && !untagged;
        if ((untagged && !item.Untagged) || (tagged && !item.Tagged)) missing.push_back(item.Key);
    }
    if (!missing.empty()) {
        DialogMessages().Message(this, PortsNotOnStackText(missing));
        return false;
    }
    return true;
}

// Returns false and leaves Name and Items untouched when the dialog is cancelled. On accept it
// writes the name back through EditedText and sets every item's flags from the two lists, clearing
// Tagged wherever Untagged is set.
bool ExecuteVlanMembersDialog(QWidget* parent, int32_t Vid, int32_t DefaultVlan, bool NameRequired,
                              std::string& Name, std::vector<TVlanPortItem>& Items) {
    TVlanMembersDialog dlg(parent, Vid, DefaultVlan, NameRequired, Name, Items);
    if (dlg.exec() != QDialog::Accepted) return false;
    Name = EditedText(dlg.FName, Name);
    for (size_t i = 0; i < Items.size(); ++i) {
        const int line = static_cast<int>(i);
        const bool untagged = dlg.FUntagged->Checked(line);
        Items[i].Untagged = untagged;
        Items[i].Tagged = dlg.FTagged->Checked(line) && !untagged;
    }
    return true;
}

} // namespace sylvenet
