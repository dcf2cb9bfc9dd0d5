/*
 * Implements the application settings dialog, with a connection tab and a display tab laid out in
 * absolute pixel positions. ExecuteSettingsForm keeps a fixed order: construct with the
 * environment callbacks, ApplyFormFill, Build, the modal run, then Collect into the caller's
 * settings, done only on acceptance. Build creates the edit, check box and combo fields through
 * BuildConnectionPage and BuildDisplayPage and only then loads the settings into them, so Collect
 * and the click handlers need Build to have run. Buttons reach member handlers through AddButton,
 * which turns a handler's std::exception into a message. OkClick checks a collected copy with
 * SettingsRefusal before it accepts.
 */
#include "ui/Dialogs.h"

#include "engine/Text.h"
#include "ui/AppTheme.h"
#include "ui/DialogServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <exception>
#include <filesystem>

namespace sylvenet {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string Std(const QString& s) {
    return s.toStdString();
}

// Fixed client size from which every position in Build and the page builders is computed.
constexpr int ClientWidth = 720;
constexpr int ClientHeight = 520;

// The group box becomes the coordinate origin for the controls placed inside it.
QGroupBox* AddGroup(QWidget* parent, const char* name, const char* title, int x, int y, int w, int h) {
    auto* g = new QGroupBox(QString::fromUtf8(title), parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(x, y, w, h);
    return g;
}

} // namespace

// Only stores the environment; no controls exist until Build.
TSettingsForm::TSettingsForm(QWidget* parent, TSettingsEnv env)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FEnv(std::move(env)) {
    setObjectName(QStringLiteral("TSettingsForm"));
}

// Fixed height of 26 px, the same as edits and buttons, so a row's controls line up.
QLabel* TSettingsForm::AddLabel(QWidget* parent, const std::string& text, int x, int y, int w) {
    auto* label = new QLabel(Q(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setGeometry(x, y, w, 26);
    return label;
}

// Wrapped, top-aligned and drawn in the skin's dim text colour; the caller gives the height the
// wrapped text may use.
QLabel* TSettingsForm::AddHint(QWidget* parent, const std::string& text, int x, int y, int w, int h) {
    auto* label = new QLabel(Q(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(x, y, w, h);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(SkinDimTextColor()));
    label->setPalette(pal);
    return label;
}

QLineEdit* TSettingsForm::AddEdit(QWidget* parent, int x, int y, int w) {
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(x, y, w, 26);
    return edit;
}

// A null click connects nothing, leaving the caller to wire the button itself, as Build does for
// Cancel.
QPushButton* TSettingsForm::AddButton(QWidget* parent, const std::string& caption, TClick click, int x, int y,
                                      int w) {
    auto* button = new QPushButton(Q(caption), parent);
    button->setGeometry(x, y, w, 26);
    // Return belongs to "OK" alone.
    button->setAutoDefault(false);
    if (click != nullptr) {
        // The form is given as context object, so Qt drops this connection when the form is
        // destroyed.
        connect(button, &QPushButton::clicked, this, [this, click] {
            // Nothing a handler raises may reach the event loop; the user
            // reads it as a refusal.
            try {
                (this->*click)();
            } catch (const std::exception& e) {
                // Only std::exception and types derived from it are turned into a message.
                DialogMessages().Message(this, e.what());
            }
        });
    }
    return button;
}

void TSettingsForm::Build(const TAppSettings& S, const std::string& IniFileName, TSettingsPage Page) {
    setWindowTitle(QStringLiteral("Einstellungen"));
    setFixedSize(ClientWidth, ClientHeight);
    const int cw = ClientWidth;
    const int ch = ClientHeight;

    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("Tabs"));
    // The tabs span 696 x 428 px, leaving 92 px below for the footer at y 446 and the button row
    // at y 476.
    tabs->setGeometry(12, 12, cw - 24, ch - 92);
    BuildConnectionPage(tabs);
    BuildDisplayPage(tabs);
    // Tab indices follow the order the pages were added in, connection 0 and display 1; any other
    // Page value opens the connection tab.
    tabs->setCurrentIndex(Page == spDisplay ? 1 : 0);

    // One line: a long path is shortened with an ellipsis.
    QLabel* footer = AddHint(this, std::string(), 16, ch - 74, cw - 32, 22);
    footer->setObjectName(QStringLiteral("lblIniFile"));
    footer->setWordWrap(false);
    footer->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Elided against the footer's 688 px width, taken after setGeometry in AddHint.
    footer->setText(QFontMetrics(footer->font())
                        .elidedText(Q("Gespeichert in: " + IniFileName), Qt::ElideRight, footer->width()));

    // OK spans x 484 to 594 and Cancel 604 to 704, ending 16 px short of the right edge.
    QPushButton* ok = AddButton(this, "OK", &TSettingsForm::OkClick, cw - 236, ch - 44, 110);
    ok->setObjectName(QStringLiteral("btnOk"));
    // OK is made the only default button; every other button had auto-default switched off in
    // AddButton.
    ok->setAutoDefault(true);
    ok->setDefault(true);
    QPushButton* cancel = AddButton(this, "Abbrechen", nullptr, cw - 116, ch - 44, 100);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // Escape and the close box reject the dialog as well.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // These fields exist only after the page builders above have run.
    FEdClient->setText(Q(S.SshClient));
    FEdSites->setText(Q(S.SitesDir));
    FCbSave->setChecked(S.SavePasswords);
    const int skin = static_cast<int>(S.Skin);
    // A skin value outside the combo's range shows no selection; Collect then leaves the caller's
    // skin unchanged.
    FCbSkin->setCurrentIndex(skin >= 0 && skin < AppSkinCount ? skin : -1);
}

void TSettingsForm::BuildConnectionPage(QTabWidget* tabs) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabConnection"));
    tabs->addTab(page, QStringLiteral("Verbindung"));
    // With w = 672 the SSH row runs edit 170 to 530, browse 532 to 566 and Standard 570 to 656.
    const int w = ClientWidth - 48;

    QGroupBox* ssh = AddGroup(page, "GroupSsh", "SSH", 12, 12, w, 100);
    AddLabel(ssh, "SSH-Programm:", 16, 28, 150);
    FEdClient = AddEdit(ssh, 170, 28, w - 312);
    FEdClient->setObjectName(QStringLiteral("FEdClient"));
    AddButton(ssh, "...", &TSettingsForm::BrowseSshClick, w - 140, 28, 34)
        ->setObjectName(QStringLiteral("btnBrowseSsh"));
    AddButton(ssh, "Standard", &TSettingsForm::DefaultSshClick, w - 102, 28, 86)
        ->setObjectName(QStringLiteral("btnDefaultSsh"));
    AddHint(ssh, "SSH-Port, Hostkey und Enable-Passwort werden je Stack eingestellt (Stack bearbeiten).", 170, 58,
            w - 186, 36);

    QGroupBox* sites = AddGroup(page, "GroupSites", "Standorte", 12, 124, w, 100);
    AddLabel(sites, "Ordner:", 16, 28, 150);
    // The sites edit ends at 616 and its browse button spans 622 to 656, aligned with the SSH
    // row's right end.
    FEdSites = AddEdit(sites, 170, 28, w - 226);
    FEdSites->setObjectName(QStringLiteral("FEdSites"));
    AddButton(sites, "...", &TSettingsForm::BrowseSitesClick, w - 50, 28, 34)
        ->setObjectName(QStringLiteral("btnBrowseSites"));
    AddHint(sites, "Jeder Standort ist eine Datei (*.snsite) in diesem Ordner. Auch ein Netzlaufwerk ist möglich.",
            170, 58, w - 186, 36);

    QGroupBox* passwords = AddGroup(page, "GroupPasswords", "Passwörter", 12, 236, w, 110);
    FCbSave = new QCheckBox(QStringLiteral("Passwort und Enable-Passwort speichern"), passwords);
    FCbSave->setObjectName(QStringLiteral("FCbSave"));
    FCbSave->setGeometry(16, 28, w - 32, 24);
    AddHint(passwords,
            "Gespeichert " + FEnv.KeychainDescription + ". Ohne Haken werden gespeicherte Passwörter gelöscht.", 40,
            56, w - 56, 40)
        ->setObjectName(QStringLiteral("lblKeychain"));
}

void TSettingsForm::BuildDisplayPage(QTabWidget* tabs) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabDisplay"));
    tabs->addTab(page, QStringLiteral("Darstellung"));
    QGroupBox* group = AddGroup(page, "GroupDisplay", "Darstellung", 12, 12, ClientWidth - 48, 80);
    AddLabel(group, "Skin:", 16, 30, 120);
    FCbSkin = new QComboBox(group);
    FCbSkin->setObjectName(QStringLiteral("FCbSkin"));
    FCbSkin->setGeometry(170, 30, 260, 26);
    // The order must match the TAppSkin values, because Build and Collect convert between combo
    // index and skin with static_cast.
    for (TAppSkin skin : {skLight, skDark, skDarkBlue, skDarkOrange})
        FCbSkin->addItem(Q(SkinDisplayName(skin)));
}

// Returns the first refusal in the order below, or an empty string when the settings may be
// stored; an empty SshClient is accepted here.
std::string SettingsRefusal(const TAppSettings& S) {
    if (Trim(S.SitesDir).empty()) return "Bitte einen Ordner für die Standort-Dateien angeben.";
    if (HasLineBreak(S.SitesDir))
        return "Der Ordner für die Standort-Dateien darf keinen Zeilenumbruch enthalten.";
    // A relative path such as "sites" is refused.
    if (!std::filesystem::path(S.SitesDir).is_absolute())
        return "Bitte den Ordner für die Standort-Dateien mit vollständigem Pfad angeben (beginnend mit "
               "„/“).";
    if (HasLineBreak(S.SshClient)) return "Der Pfad des SSH-Programms darf keinen Zeilenumbruch enthalten.";
    return {};
}

void TSettingsForm::OkClick() {
    // typed is a throwaway copy for checking; the caller's settings are filled later by
    // ExecuteSettingsForm.
    TAppSettings typed;
    Collect(typed);
    if (const std::string refusal = SettingsRefusal(typed); !refusal.empty()) {
        DialogMessages().Message(this, refusal);
        return;
    }
    // An SSH field that is empty or only spaces is replaced by the default path, so the Collect
    // after acceptance stores a real path.
    if (Trim(Std(FEdClient->text())).empty()) FEdClient->setText(Q(FEnv.DefaultSshPath));
    accept();
}

void TSettingsForm::BrowseSshClick() {
    // Without a file chooser in the environment the button does nothing.
    if (!FEnv.ChooseFile) return;
    // The search starts in /usr/bin unless the field names an existing regular file, in which case
    // its folder is used.
    std::string dir = "/usr/bin";
    const std::filesystem::path current(Std(FEdClient->text()));
    // The error_code overloads report failures in ec instead of throwing.
    std::error_code ec;
    if (!current.empty() && std::filesystem::is_regular_file(current, ec))
        dir = std::filesystem::absolute(current, ec).parent_path().string();
    // An empty optional from a cancelled chooser leaves the field as it is.
    if (std::optional<std::string> chosen = FEnv.ChooseFile(this, dir)) FEdClient->setText(Q(*chosen));
}

void TSettingsForm::DefaultSshClick() {
    FEdClient->setText(Q(FEnv.DefaultSshPath));
}

void TSettingsForm::BrowseSitesClick() {
    if (!FEnv.ChooseFolder) return;
    // The current field text is offered as the starting folder.
    if (std::optional<std::string> chosen =
            FEnv.ChooseFolder(this, "Ordner der Standort-Dateien", Std(FEdSites->text())))
        FEdSites->setText(Q(*chosen));
}

// Both paths are trimmed; the skin is written only for a valid combo index, so an empty selection
// keeps the caller's value.
void TSettingsForm::Collect(TAppSettings& S) const {
    S.SshClient = Trim(FEdClient->text().toStdString());
    S.SitesDir = Trim(FEdSites->text().toStdString());
    S.SavePasswords = FCbSave->isChecked();
    const int index = FCbSkin->currentIndex();
    if (index >= 0 && index < AppSkinCount) S.Skin = static_cast<TAppSkin>(index);
}

bool ExecuteSettingsForm(QWidget* parent, TAppSettings& S, const std::string& IniFileName, TSettingsPage Page,
                         const TSettingsEnv& Env) {
    TSettingsForm form(parent, Env);
    ApplyFormFill(&form);
    form.Build(S, IniFileName, Page);
    if (form.exec() != QDialog::Accepted) return false;
    form.Collect(S);
    return true;
}

} // namespace sylvenet
