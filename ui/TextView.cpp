#include "ui/Dialogs.h"

#include <QFontDatabase>
#include <QPlainTextEdit>

namespace sylvenet {

void ShowTextView(QWidget* parent, const std::string& ATitle, const std::string& Caption,
                  const std::string& Text) {
    TBaseDialog dialog(parent, ATitle, 760, 520);
    dialog.setObjectName(QStringLiteral("TextView"));
    dialog.AddFieldLabel(Caption);
    QPlainTextEdit* memo = dialog.AddFieldMemo(Text);
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Columns of switch output only line up in a font whose characters are
    // all equally wide; the skin's font is not. Menlo where it is installed,
    // else the system's fixed-width font.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setFamilies({QStringLiteral("Menlo"), mono.family()});
    mono.setStyleHint(QFont::Monospace);
    mono.setFixedPitch(true);
    mono.setPixelSize(12);
    memo->setFont(mono);
    dialog.exec();
}

} // namespace sylvenet
