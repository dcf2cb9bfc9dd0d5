/*
 * Builds the port editor, a plain VLAN multi-choice and the VLAN create/edit dialog, and checks
 * VLAN names. Each Execute function builds its dialog from the caller's values and runs it
 * modally. It writes results back through its reference parameters only on acceptance; on cancel
 * they keep their values. In the port dialog the combo box and FIds are filled in step, so a combo
 * index maps to a VLAN id, and the untagged choice decides which id the tagged list disables. A
 * non-empty lock text shows a notice, disables and dims both VLAN controls, and keeps their values
 * from being written back.
 */
#include "ui/Dialogs.h"

#include "engine/Text.h"
#include "ui/DialogServices.h"

#include <QComboBox>
#include <QFont>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace sylvenet {

namespace {

// Goes through Qt's UTF-8 decoding, so names with umlauts keep their characters on the way between
// std::string and QString.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// ARGB value handed to QColor::fromRgba for the text of the lock notice.
constexpr uint32_t LockTextColor = 0xFFE09010;

// Drawn at half strength, so that a locked control reads as locked.
void Dim(QWidget* w) {
    // The effect is created with the widget as parent, and setGraphicsEffect makes the widget its
    // owner, so the caller deletes nothing.
    auto* effect = new QGraphicsOpacityEffect(w);
    effect->setOpacity(0.5);
    w->setGraphicsEffect(effect);
}

} // namespace

// ----------------------------------------------------------------- port dialog

TPortDialog::TPortDialog(QWidget* parent, const std::string& portCaption, const TVlanItems& items,
                         int32_t untagged, const TVlanIds& tagged, const std::string& portName,
                         const std::string& vlanLock)
    : TBaseDialog(parent, "Port " + portCaption + " bearbeiten", 520, 640) {
    setObjectName(QStringLiteral("TPortDialog"));

    AddHeading("Port " + portCaption);

    AddFieldLabel("Portname:");
    FName = AddFieldEdit(portName, 255);
    FName->setObjectName(QStringLiteral("FName"));

    // The lock notice sits between the name field and the VLAN controls it locks.
    if (!vlanLock.empty()) {
        auto* lock = new QLabel(Q(vlanLock));
        lock->setObjectName(QStringLiteral("lblLock"));
        // It names a group, as a user or a site file wrote it: never markup.
        lock->setTextFormat(Qt::PlainText);
        lock->setWordWrap(true);
        QFont bold = lock->font();
        bold.setBold(true);
        lock->setFont(bold);
        QPalette pal = lock->palette();
        pal.setColor(QPalette::WindowText, QColor::fromRgba(LockTextColor));
        lock->setPalette(pal);
        AddRow(lock, 40, 10);
    }

    AddFieldLabel("Untagged-VLAN (native):");
    FUntagged = AddRow(new QComboBox, 26, 2);
    FUntagged->setObjectName(QStringLiteral("FUntagged"));
    // chosen stays -1 when the untagged id is missing from items; setCurrentIndex(-1) then leaves
    // the combo without selection and UntaggedVid reports 0. With duplicate ids the first match
    // wins, e.g. items 1, 10, 20 with untagged 10 give chosen 1.
    int chosen = -1;
    for (const TVlanItem& item : items) {
        if (item.Id == untagged && chosen < 0) chosen = static_cast<int>(FIds.size());
        // FIds grows in step with the combo entries, so FIds[i] is the VLAN id of entry i.
        FIds.push_back(item.Id);
        FUntagged->addItem(Q(VlanCaption(item.Id, item.Name)));
    }
    FUntagged->setCurrentIndex(chosen);

    AddFieldLabel("Tagged-VLANs:");
    FTagged = AddFill(new TVlanCheckList, 2, 0);
    FTagged->setObjectName(QStringLiteral("FTagged"));
    FTagged->SetItems(items, tagged);

    // The starting index was set before this connection, so no signal fired for it; the direct
    // call below applies the tagged-list restriction for the initial untagged VLAN.
    connect(FUntagged, &QComboBox::currentIndexChanged, this, [this] { UntaggedChange(); });
    UntaggedChange();

    // Disabling comes after filling, so locked controls still show the current assignment.
    if (!vlanLock.empty()) {
        FUntagged->setEnabled(false);
        FTagged->setEnabled(false);
        Dim(FUntagged);
        Dim(FTagged);
    }
}

// Any index outside FIds, including -1 for no selection, yields 0.
int32_t TPortDialog::UntaggedVid() const {
    const int i = FUntagged->currentIndex();
    return i >= 0 && static_cast<size_t>(i) < FIds.size() ? FIds[i] : 0;
}

bool PortNameHasQuote(const std::string& name) { return name.find('"') != std::string::npos; }

bool TPortDialog::Validate() {
    // Only the port name is checked here.
    if (PortNameHasQuote(FName->text().toStdString())) {
        DialogMessages().Message(this, PortNameQuoteRefusal);
        return false;
    }
    return true;
}

// The untagged VLAN of a port cannot be tagged on it as well.
void TPortDialog::UntaggedChange() { FTagged->SetDisabled(UntaggedVid()); }

bool ExecutePortDialog(QWidget* parent, const std::string& portCaption, const TVlanItems& items,
                       int32_t& untagged, TVlanIds& tagged, std::string& portName,
                       const std::string& vlanLock) {
    TPortDialog dlg(parent, portCaption, items, untagged, tagged, portName, vlanLock);
    if (dlg.exec() != QDialog::Accepted) return false;
    // With a lock the caller's untagged and tagged values stay as passed; only the port name is
    // taken over.
    if (vlanLock.empty()) {
        const int32_t chosen = dlg.UntaggedVid();
        // A 0 from an empty combo keeps the previous untagged VLAN rather than clearing it.
        if (chosen > 0) untagged = chosen;
        tagged = dlg.FTagged->Selected();
    }
    portName = EditedText(dlg.FName, portName);
    return true;
}

// ------------------------------------------------------------- VLAN choice

bool ExecuteVlanChoice(QWidget* parent, const std::string& title, const TVlanItems& items,
                       TVlanIds& selected) {
    TBaseDialog dlg(parent, title, 440, 560);
    dlg.setObjectName(QStringLiteral("VlanChoice"));
    // The check list fills the whole dialog; the caller's selection is preselected and replaced
    // only on OK.
    auto* list = dlg.AddFill(new TVlanCheckList, 0, 0);
    list->setObjectName(QStringLiteral("FChoice"));
    list->SetItems(items, selected);
    if (dlg.exec() != QDialog::Accepted) return false;
    selected = list->Selected();
    return true;
}

// ------------------------------------------------------------- new-VLAN dialog

TVlanDialog::TVlanDialog(QWidget* parent, const std::string& title, bool isNew, const TVlanIds& usedIds,
                         int32_t vid, const std::string& name)
    : TBaseDialog(parent, title, 400, 260), FUsed(usedIds), FIsNew(isNew) {
    setObjectName(QStringLiteral("TVlanDialog"));

    AddFieldLabel("VLAN-ID (1-4095):");
    // A zero or negative vid shows an empty field for the user to fill.
    FId = AddFieldEdit(vid > 0 ? std::to_string(vid) : std::string(), 4);
    FId->setObjectName(QStringLiteral("FId"));
    // The pattern admits at most four digits, so values such as 5000 or an empty field can be
    // typed and are turned away by Validate instead.
    FId->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), FId));

    AddFieldLabel("Name (max. 32 Zeichen):");
    FName = AddFieldEdit(name, 32);
    FName->setObjectName(QStringLiteral("FName"));

    auto* hint = new QLabel(QString::fromUtf8(
        "Die Änderung wird vorgemerkt und mit \"Vorschau\" / \"Anwenden\" übertragen."));
    hint->setObjectName(QStringLiteral("lblHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    AddRow(hint, 36, 10);
}

// Empty or unparsable text gives 0, which fails the range check in Validate.
int32_t TVlanDialog::EnteredId() const { return TryStrToInt(FId->text().toStdString()).value_or(0); }

bool TVlanDialog::Validate() {
    // Checks run in order range, duplicate id, control characters, then quotes and non-ASCII in
    // the name; the first failure ends the check.
    const int32_t v = EnteredId();
    if (v < 1 || v > 4095) {
        DialogMessages().Message(this, "Die VLAN-ID muss zwischen 1 und 4095 liegen.");
        return false;
    }
    // When editing, the VLAN's own id is in FUsed, so the duplicate test applies to new VLANs
    // only.
    if (FIsNew && ContainsId(FUsed, v)) {
        DialogMessages().Message(this, Format("VLAN %d existiert bereits.", v));
        return false;
    }
    if (!CheckNameControlChars(this, FName->text().toStdString())) return false;
    return CheckVlanName(this, FName->text().toStdString());
}

bool ExecuteVlanDialog(QWidget* parent, const std::string& title, bool isNew, const TVlanIds& usedIds,
                       int32_t& vid, std::string& name) {
    TVlanDialog dlg(parent, title, isNew, usedIds, vid, name);
    if (dlg.exec() != QDialog::Accepted) return false;
    vid = dlg.EnteredId();
    name = EditedText(dlg.FName, name);
    return true;
}

// -------------------------------------------------------------- VLAN names

bool CheckVlanName(QWidget* parent, const std::string& name) {
    // The outcome is decided by the first byte of 127 or more, where the user's answer to Confirm
    // becomes the result; e.g. "Küche" asks, because ü is encoded in bytes above 127.
    if (name.find('"') != std::string::npos) {
        DialogMessages().Message(parent, "Der Name darf keine Anführungszeichen enthalten.");
        return false;
    }
    // Bytes from 128 up only occur in characters from 128 up; DEL asks too.
    for (unsigned char c : name)
        if (c >= 127)
            return DialogMessages().Confirm(
                parent, "Der Name enthält Umlaute/Sonderzeichen. Nicht jede FastIron-Version speichert diese "
                        "korrekt. Trotzdem verwenden?");
    // Reached only for names made of bytes below 127 with no quote.
    return true;
}

} // namespace sylvenet
