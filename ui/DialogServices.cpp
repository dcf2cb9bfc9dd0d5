#include "ui/DialogServices.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace sylvenet {

namespace {

std::shared_ptr<TDialogMessages>& Installed() {
    static std::shared_ptr<TDialogMessages> service;
    return service;
}

// Button texts are set here and not left to a translation file, so the boxes
// are German whatever translations are installed.
QPushButton* AddButton(QMessageBox& box, QMessageBox::StandardButton which, const char* text) {
    QPushButton* b = box.addButton(which);
    b->setText(QString::fromUtf8(text));
    return b;
}

void PrepareBox(QMessageBox& box, QWidget* parent, QMessageBox::Icon icon, const std::string& text) {
    box.setIcon(icon);
    // Names typed by users end up in these texts: never rich text.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text));
    box.setWindowTitle(parent != nullptr ? parent->window()->windowTitle() : QString());
}

} // namespace

void TDialogMessages::Message(QWidget* parent, const std::string& text) {
    QMessageBox box(parent);
    PrepareBox(box, parent, QMessageBox::NoIcon, text);
    QPushButton* ok = AddButton(box, QMessageBox::Ok, "OK");
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

bool TDialogMessages::Confirm(QWidget* parent, const std::string& text) {
    QMessageBox box(parent);
    PrepareBox(box, parent, QMessageBox::Warning, text);
    QPushButton* yes = AddButton(box, QMessageBox::Yes, "Ja");
    QPushButton* no = AddButton(box, QMessageBox::No, "Nein");
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

TDialogMessages& DialogMessages() {
    static TDialogMessages fallback;
    auto& installed = Installed();
    return installed ? *installed : fallback;
}

void SetDialogMessages(std::shared_ptr<TDialogMessages> service) {
    Installed() = std::move(service);
}

} // namespace sylvenet
