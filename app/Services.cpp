/*
 * Puts the dialog service on QMessageBox and QFileDialog, and gives the clock and the filter
 * translation. Every box goes through RunBox, which adds German-captioned buttons, runs the box
 * modally and maps the clicked button back to a standard button. A process-wide flag set by
 * EndBoxes turns each box into a line on stderr that returns the box's escape answer, and each
 * file dialog into a cancel. QtFileFilter rewrites the bar-separated filter form into the
 * toolkit's ";;" form.
 */
#include "app/Services.h"

#include "engine/Text.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <atomic>
#include <cstdio>

namespace sylvenet {

namespace {

// Atomic, so the flag may be set from a thread other than the one showing the boxes.
std::atomic<bool> NoBoxes{false};

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The button texts are set here and not left to a translation file, so the
// boxes are German whatever the installed translations are.
QPushButton* AddButton(QMessageBox& box, QMessageBox::StandardButton which, const char* text) {
    QPushButton* b = box.addButton(which);
    b->setText(QString::fromUtf8(text));
    return b;
}

QMessageBox::StandardButton RunBox(QWidget* parent, QMessageBox::Icon icon, const std::string& text,
                                   std::initializer_list<QMessageBox::StandardButton> buttons,
                                   QMessageBox::StandardButton defaultButton,
                                   QMessageBox::StandardButton escapeButton) {
    if (NoBoxes.load()) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        // The escape answer is Ok for the plain boxes, No for Confirm and Cancel for the three-way
        // question.
        return escapeButton;
    }
    QMessageBox box(parent);
    box.setIcon(icon);
    // Messages carry text from switches, files and users: never rich text.
    box.setTextFormat(Qt::PlainText);
    box.setText(Q(text));
    // The box takes its title from the parent window; with no parent the title is empty.
    box.setWindowTitle(parent != nullptr ? parent->windowTitle() : QString());
    for (auto b : buttons) {
        // Any button other than Yes, No or Cancel is captioned "OK"; only Ok reaches that branch
        // from the callers here.
        const char* caption = b == QMessageBox::Yes      ? "Ja"
                              : b == QMessageBox::No     ? "Nein"
                              : b == QMessageBox::Cancel ? "Abbrechen"
                                                         : "OK";
        QPushButton* pb = AddButton(box, b, caption);
        if (b == defaultButton) box.setDefaultButton(pb);
        if (b == escapeButton) box.setEscapeButton(pb);
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // No clicked button means the box was closed some other way, which counts as the escape
    // answer.
    if (clicked == nullptr) return escapeButton;
    return box.standardButton(clicked);
}

} // namespace

void TDialogService::Message(QWidget* parent, const std::string& text) {
    RunBox(parent, QMessageBox::NoIcon, text, {QMessageBox::Ok}, QMessageBox::Ok, QMessageBox::Ok);
}

void TDialogService::Information(QWidget* parent, const std::string& text) {
    RunBox(parent, QMessageBox::Information, text, {QMessageBox::Ok}, QMessageBox::Ok, QMessageBox::Ok);
}

void TDialogService::Warning(QWidget* parent, const std::string& text) {
    RunBox(parent, QMessageBox::Warning, text, {QMessageBox::Ok}, QMessageBox::Ok, QMessageBox::Ok);
}

bool TDialogService::Confirm(QWidget* parent, const std::string& text) {
    return RunBox(parent, QMessageBox::Warning, text, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::No,
                  QMessageBox::No) == QMessageBox::Yes;
}

TAnswer TDialogService::ConfirmYesNoCancel(QWidget* parent, const std::string& text) {
    auto r =
        RunBox(parent, QMessageBox::Question, text, {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel},
               QMessageBox::Cancel, QMessageBox::Cancel);
    // Any other result, including the escape answer, maps to Cancel.
    return r == QMessageBox::Yes ? TAnswer::Yes : r == QMessageBox::No ? TAnswer::No : TAnswer::Cancel;
}

std::optional<std::string> TDialogService::OpenFile(QWidget* parent, const std::string& filter,
                                                    const std::string& initialDir) {
    if (NoBoxes.load()) return std::nullopt;
    QString name = QFileDialog::getOpenFileName(parent, QString(), Q(initialDir), Q(QtFileFilter(filter)));
    // Cancelling returns an empty name from the dialog.
    if (name.isEmpty()) return std::nullopt;
    // A chosen name is made absolute, so callers always get a full path.
    return QFileInfo(name).absoluteFilePath().toStdString();
}

std::optional<std::string> TDialogService::SaveFile(QWidget* parent, const std::string& filter,
                                                    const std::string& defaultExt,
                                                    const std::string& proposedName) {
    if (NoBoxes.load()) return std::nullopt;
    QFileDialog dlg(parent, QString(), QString(), Q(QtFileFilter(filter)));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    if (!defaultExt.empty()) dlg.setDefaultSuffix(Q(defaultExt));
    if (!proposedName.empty()) dlg.selectFile(Q(proposedName));
    // An accepted dialog with no selected file also counts as cancelled.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    return QFileInfo(dlg.selectedFiles().first()).absoluteFilePath().toStdString();
}

std::optional<std::string> TDialogService::ChooseFolder(QWidget* parent, const std::string& caption,
                                                        const std::string& startDir) {
    if (NoBoxes.load()) return std::nullopt;
    QString dir = QFileDialog::getExistingDirectory(parent, Q(caption), Q(startDir));
    if (dir.isEmpty()) return std::nullopt;
    return QFileInfo(dir).absoluteFilePath().toStdString();
}

void EndBoxes() {
    NoBoxes.store(true);
}

bool BoxesEnded() {
    return NoBoxes.load();
}

TDateTime TClock::Now() const {
    return sylvenet::Now();
}

std::string QtFileFilter(const std::string& filter) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t bar = filter.find('|', start);
        // The last piece runs to the end: "A|*.a|" splits into "A", "*.a" and "".
        parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    std::vector<std::string> out;
    // Only whole pairs are read; a trailing text without patterns, as in "A|*.a|B", is dropped.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string text = Trim(parts[i]);
        // "Konfiguration (*.cfg;*.txt)" shows its patterns already; the
        // toolkit reads the patterns from the last pair of parentheses.
        size_t open = text.rfind(" (");
        // rfind finds the last " (", so "Konfiguration (*.cfg;*.txt)" keeps only "Konfiguration"
        // and the patterns are not shown twice.
        if (open != std::string::npos && !text.empty() && text.back() == ')') text = text.substr(0, open);
        std::vector<std::string> patterns;
        for (const std::string& p : SplitAny(parts[i + 1], ";"))
            patterns.push_back(p == "*.*" ? "*" : Trim(p));
        // "Text" with "*.a;*.b" gives "Text (*.a *.b)".
        out.push_back(text + " (" + Join(patterns, " ") + ")");
    }
    // The pairs are joined by ";;"; an empty filter yields an empty result.
    return Join(out, ";;");
}

} // namespace sylvenet
