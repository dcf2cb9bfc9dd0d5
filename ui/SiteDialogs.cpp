// The name dialog of a site, the stack dialog and the group-assignment
// dialog. None of them touches the model: they hand back what was entered.
#include "ui/Dialogs.h"

#include "engine/Text.h"
#include "ui/AppTheme.h"
#include "ui/DialogServices.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace sylvenet {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Shared with TStackDialog, whose Validate reuses TNameDialog::Validate.
constexpr const char* NameRefusal = "Bitte einen Namen eingeben.";

// Names and texts typed by users or read from site files: never markup.
QLabel* PlainLabel(const std::string& text, const char* name) {
    // Created without a parent; it is reparented when handed to a row or a layout.
    auto* label = new QLabel(Q(text));
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// ----------------------------------------------------------------- name dialog

TNameDialog::TNameDialog(QWidget* parent, const std::string& title, int w, int h)
    : TBaseDialog(parent, title, w, h) {}

// Site-name form; FNameEdit and FNotes are the fields Validate and ExecuteNameDialog read.
TNameDialog::TNameDialog(QWidget* parent, const std::string& title, const std::string& name,
                         const std::string& notes)
    : TBaseDialog(parent, title, 520, 420) {
    setObjectName(QStringLiteral("TNameDialog"));
    AddFieldLabel("Name des Standorts:");
    FNameEdit = AddFieldEdit(name, 80);
    FNameEdit->setObjectName(QStringLiteral("FNameEdit"));
    AddFieldLabel("Notizen (Adresse, Ansprechpartner, Hinweise):");
    FNotes = AddFieldMemo(notes);
}

bool TNameDialog::Validate() {
    // A name made only of spaces is refused; notes may stay empty.
    if (Trim(FNameEdit->text().toStdString()).empty()) {
        DialogMessages().Message(this, NameRefusal);
        return false;
    }
    return true;
}

bool ExecuteNameDialog(QWidget* parent, const std::string& ATitle, std::string& Name, std::string& Notes) {
    TNameDialog dlg(parent, ATitle, Name, Notes);
    if (dlg.exec() != QDialog::Accepted) return false;
    Name = EditedText(dlg.FNameEdit, Name);
    // Notes are taken as typed, untrimmed and with their line breaks.
    Notes = dlg.FNotes->toPlainText().toStdString();
    return true;
}

// ---------------------------------------------------------------- stack dialog

TStackDialog::TStackDialog(QWidget* parent, const std::string& title, const TStackEdit& S)
    : TNameDialog(parent, title, 560, 640) {
    // Built on the size-only base constructor, so no site-name fields exist; it creates its own
    // FNameEdit, which the inherited Validate checks.
    setObjectName(QStringLiteral("TStackDialog"));

    AddFieldLabel("Name (z.B. \"Hauptgebäude Keller\"):");
    FNameEdit = AddFieldEdit(S.Name, 80);
    FNameEdit->setObjectName(QStringLiteral("FNameEdit"));

    AddFieldLabel("IP-Adresse / Hostname (Active Controller):");
    FHost = AddFieldEdit(S.Host, 0);
    FHost->setObjectName(QStringLiteral("FHost"));

    AddFieldLabel("SSH-Port:");
    // The stored port is shown as a number; a stored 0 appears as "0" and fails the range check
    // until changed.
    FPort = AddFieldEdit(std::to_string(S.SshPort), 5);
    FPort->setObjectName(QStringLiteral("FPort"));
    // Digits only, at most five: the toolkit's validator takes the place of
    // the length limit, which it covers as well.
    FPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), FPort));

    AddFieldLabel("Benutzer:");
    FUser = AddFieldEdit(S.User, 0);
    FUser->setObjectName(QStringLiteral("FUser"));

    AddFieldLabel("Hostkey (Fingerprint, wird beim ersten Verbinden nach Rückfrage übernommen):");
    FHostKey = AddFieldEdit(S.HostKey, 0);
    FHostKey->setObjectName(QStringLiteral("FHostKey"));
    FHostKey->setPlaceholderText(Q("SHA256:...  (leer = beim nächsten Verbinden neu bestätigen)"));

    AddFieldLabel("Enable-Passwort (optional, leer = Login-Passwort):");
    FEnablePassword = AddFieldEdit(S.EnablePassword, 0);
    FEnablePassword->setObjectName(QStringLiteral("FEnablePassword"));
    // The enable password is masked while typed.
    FEnablePassword->setEchoMode(QLineEdit::Password);

    QLabel* hint = PlainLabel("Passwörter werden nur lokal gespeichert und nicht mit dem Standort weitergegeben.",
                              "lblPasswordHint");
    hint->setWordWrap(true);
    AddRow(hint, 20, 2);

    AddFieldLabel("Notizen:");
    FNotes = AddFieldMemo(S.Notes);
}

int32_t TStackDialog::EnteredPort() const {
    // Surrounding spaces are trimmed and empty text gives 0; e.g. "22" gives 22, while "99999"
    // passes the validator but fails the range check.
    return TryStrToInt(Trim(FPort->text().toStdString())).value_or(0);
}

bool TStackDialog::Validate() {
    // The name is checked before the port, so an empty name is reported first.
    if (!TNameDialog::Validate()) return false;
    const int32_t port = EnteredPort();
    if (port < 1 || port > 65535) {
        DialogMessages().Message(this, "Der SSH-Port muss zwischen 1 und 65535 liegen.");
        return false;
    }
    return true;
}

bool ExecuteStackDialog(QWidget* parent, const std::string& ATitle, TStackEdit& S) {
    TStackDialog dlg(parent, ATitle, S);
    if (dlg.exec() != QDialog::Accepted) return false;
    S.Name = EditedText(dlg.FNameEdit, S.Name);
    // Host, user and host key are trimmed before they go back to the caller.
    S.Host = Trim(dlg.FHost->text().toStdString());
    S.SshPort = dlg.EnteredPort();
    S.User = Trim(dlg.FUser->text().toStdString());
    S.HostKey = Trim(dlg.FHostKey->text().toStdString());
    // Unlike the other single-line fields, the enable password is not trimmed, so leading or
    // trailing spaces are kept.
    S.EnablePassword = dlg.FEnablePassword->text().toStdString();
    S.Notes = dlg.FNotes->toPlainText().toStdString();
    return true;
}

// ------------------------------------------------------ group-assignment dialog

TAssignDialog::TAssignDialog(QWidget* parent, const std::vector<std::string>& GroupNames, int CurrentIndex,
                             const std::string& Spec)
    : TBaseDialog(parent, "Portgruppe zuordnen", 620, 600) {
    setObjectName(QStringLiteral("TAssignDialog"));

    AddFieldLabel("Ports dieses Stacks (z.B. 1/1/5 oder 1/1/1-24, 2/1/1-24):");
    FSpec = AddFieldEdit(Spec, 0);
    FSpec->setObjectName(QStringLiteral("FSpec"));
    AddFieldLabel("Gruppe:");

    FList = AddFill(new QListWidget, 2, 0);
    FList->setObjectName(QStringLiteral("FList"));
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Row 0 is the no-group entry, so group i of GroupNames sits in row i + 1.
    std::vector<std::string> lines{"(keine Gruppe – Ports einzeln verwalten)"};
    lines.insert(lines.end(), GroupNames.begin(), GroupNames.end());
    for (const std::string& line : lines) {
        auto* item = new QListWidgetItem(Q(line), FList);
        item->setSizeHint(QSize(0, 26));
    }
    // A CurrentIndex of -1 preselects row 0; an index past the last group preselects nothing.
    const int preselect = CurrentIndex + 1;
    if (preselect >= 0 && preselect < FList->count()) FList->setCurrentRow(preselect);

    // Below the list: the name of a new group and what a group means.
    auto* bottom = new QWidget;
    bottom->setObjectName(QStringLiteral("BottomPanel"));
    auto* layout = new QVBoxLayout(bottom);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The fixed parts take 8 + 22 + 26 + 6 = 62 px, and the hint's stretch factor 1 gives it
    // whatever the panel has left.
    layout->addSpacing(8);
    QLabel* newLabel = PlainLabel("Oder neue Gruppe anlegen (Name):", "lblNew");
    newLabel->setFixedHeight(22);
    layout->addWidget(newLabel);
    FNew = new QLineEdit;
    FNew->setObjectName(QStringLiteral("FNew"));
    FNew->setFixedHeight(26);
    SetCharLimit(FNew, 80);
    layout->addWidget(FNew);
    layout->addSpacing(6);
    QLabel* hint = PlainLabel("Sind die VLANs der Gruppe festgelegt, erhalten die Ports beim nächsten Anwenden "
                              "genau diese VLANs (Vorrang vor Einzeländerungen). „Keine Gruppe“: die Ports "
                              "behalten ihre VLANs auf dem Switch.",
                              "lblHint");
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette pal = hint->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(SkinDimTextColor()));
    hint->setPalette(pal);
    layout->addWidget(hint, 1);
    AddRow(bottom, 112, 0);
}

bool TAssignDialog::Validate() {
    // A malformed port raises EConfigError; OkClick shows its message.
    if (ParsePortList(FSpec->text().toStdString()).empty()) {
        DialogMessages().Message(this, "Bitte Ports angeben, z.B. 1/1/5 oder 1/1/1-24, 2/1/1-24.");
        return false;
    }
    // A new group name takes precedence over the list, so no list selection is needed then.
    if (!Trim(FNew->text().toStdString()).empty()) return true;
    // Both a current row and a selected item are required, since a current row alone does not mean
    // a row is selected.
    if (FList->currentRow() < 0 || FList->selectedItems().isEmpty()) {
        DialogMessages().Message(this, "Bitte eine Gruppe wählen oder einen Namen für eine neue Gruppe eingeben.");
        return false;
    }
    return true;
}

bool ExecuteAssignDialog(QWidget* parent, const std::vector<std::string>& GroupNames, int CurrentIndex,
                         std::string& Spec, int& GroupIndex, std::string& NewName) {
    // The outputs are reset first, so a cancelled dialog leaves GroupIndex -1 and NewName empty
    // while Spec keeps its value.
    GroupIndex = -1;
    NewName.clear();
    TAssignDialog dlg(parent, GroupNames, CurrentIndex, Spec);
    if (dlg.exec() != QDialog::Accepted) return false;
    Spec = Trim(dlg.FSpec->text().toStdString());
    NewName = Trim(dlg.FNew->text().toStdString());
    // Subtracting one maps the row back to a GroupNames index: row 0 gives -1 for no group, row 3
    // gives 2. With a new name GroupIndex stays -1.
    if (NewName.empty()) GroupIndex = dlg.FList->currentRow() - 1;
    return true;
}

} // namespace sylvenet
