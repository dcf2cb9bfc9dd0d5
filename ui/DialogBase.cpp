#include "ui/Dialogs.h"

#include "engine/Text.h"
#include "ui/AppTheme.h"
#include "ui/DialogServices.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace sylvenet {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The toolkit's own length limit counts UTF-16 units; names are limited in
// characters, so a character outside the basic plane counts once here.
// The limit is on typing: a longer text that was there before (a name as a
// switch or a site file carries it) stays whole, may be shortened, and never
// grows again beyond the limit or its own shortest length so far.
class TCharLimit : public QValidator {
  public:
    TCharLimit(int max, qsizetype present, QObject* parent)
        : QValidator(parent), FMax(max), FCeiling(std::max<qsizetype>(max, present)) {}

    State validate(QString& input, int&) const override {
        const qsizetype n = input.toUcs4().size();
        if (n > FCeiling) return Invalid;
        FCeiling = std::max(FMax, n);
        return Acceptable;
    }
    // A paste that is too long is cut, as the toolkit's own limit does.
    void fixup(QString& input) const override {
        QList<uint> cps = input.toUcs4();
        if (cps.size() > FCeiling)
            input = QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), FCeiling);
    }

  private:
    qsizetype FMax;
    mutable qsizetype FCeiling;
};

QPushButton* BarButton(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedWidth(100);
    return b;
}

// The frame the window system puts around a window: the window's own once it
// is shown, else the one of another shown window, else the toolkit's own
// guess for a dialog (ten pixels of width, forty of height).
QMargins FrameOf(const QWidget* window) {
    auto frame = [](const QWidget* w) {
        const QRect outer = w->frameGeometry(), inner = w->geometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    };
    if (window->isVisible()) return frame(window);
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w != window && w->isVisible() && w->isWindow() && w->windowType() != Qt::Popup &&
            w->windowType() != Qt::ToolTip) {
            const QMargins m = frame(w);
            if (!m.isNull()) return m;
        }
    return QMargins(5, 35, 5, 5);
}

} // namespace

void FitToScreen(QWidget* window, bool centre) {
    if (window == nullptr || !window->isWindow()) return;
    // A dialog not yet shown knows its screen only through its parent.
    QScreen* screen = window->parentWidget() != nullptr ? window->parentWidget()->window()->screen() : window->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = FrameOf(window);
    const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
    const bool shrunk = size != window->size();
    if (shrunk) window->resize(size);
    // A window that fills the screen (nearly) has no room to be placed
    // anywhere but in the middle.
    if (!centre && !shrunk) return;
    // A window's position is the one of its frame.
    const QSize outer = size.grownBy(frame);
    QPoint at(area.left() + (area.width() - outer.width()) / 2, area.top() + (area.height() - outer.height()) / 2);
    at.setX(std::max(at.x(), area.left()));
    at.setY(std::max(at.y(), area.top()));
    window->move(at);
}

TBaseDialog::TBaseDialog(QWidget* parent, const std::string& title, int w, int h)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(Q(title));
    // The size given is the outer one; the toolkit sizes the inside.
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    resize(w, h > titleBar ? h - titleBar : h);
    FitToScreen(this, false);
    ApplyFormFill(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    FBody = new QWidget(this);
    FBody->setObjectName(QStringLiteral("Body"));
    FBodyLayout = new QVBoxLayout(FBody);
    FBodyLayout->setContentsMargins(12, 10, 12, 0);
    FBodyLayout->setSpacing(0);
    // Rows stack from the top; the stretch keeps them there until a control
    // takes the rest of the body.
    FBodyLayout->addStretch(1);
    outer->addWidget(FBody, 1);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ButtonBar"));
    bar->setFixedHeight(46);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 9, 12, 9);
    barLayout->setSpacing(0);
    auto* ok = BarButton(bar, "btnOk", "OK");
    auto* cancel = BarButton(bar, "btnCancel", "Abbrechen");
    barLayout->addStretch(1);
    barLayout->addWidget(ok);
    barLayout->addSpacing(8);
    barLayout->addWidget(cancel);
    outer->addWidget(bar);

    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { OkClick(); });
    // Escape and the close box reject the dialog as well; none validates.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TBaseDialog::Validate() {
    return true;
}

void TBaseDialog::OkClick() {
    bool valid = false;
    // A validation that calls a parser may raise; its message is the refusal,
    // and nothing may escape into the event loop.
    try {
        valid = Validate();
    } catch (const std::exception& e) {
        DialogMessages().Message(this, e.what());
        valid = false;
    }
    if (valid) accept();
}

void TBaseDialog::PlaceRow(QWidget* control, int h, int gap) {
    control->setParent(FBody);
    control->setFixedHeight(h);
    int at = FFilled ? FBodyLayout->count() : FBodyLayout->count() - 1;
    if (gap > 0) FBodyLayout->insertSpacing(at++, gap);
    FBodyLayout->insertWidget(at, control);
}

void TBaseDialog::PlaceFill(QWidget* control, int topMargin, int bottomMargin) {
    control->setParent(FBody);
    if (!FFilled) {
        delete FBodyLayout->takeAt(FBodyLayout->count() - 1);
        FFilled = true;
    }
    if (topMargin > 0) FBodyLayout->addSpacing(topMargin);
    FBodyLayout->addWidget(control, 1);
    if (bottomMargin > 0) FBodyLayout->addSpacing(bottomMargin);
}

QLabel* TBaseDialog::AddHeading(const std::string& text) {
    auto* heading = new QLabel(Q(text));
    heading->setObjectName(QStringLiteral("lblHeading"));
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font.setPixelSize(16);
    font.setBold(true);
    heading->setFont(font);
    return AddRow(heading, 26, 0);
}

QLabel* TBaseDialog::AddFieldLabel(const std::string& text) {
    auto* label = new QLabel(Q(text));
    label->setObjectName(QStringLiteral("lblField%1").arg(++FFieldLabels));
    label->setTextFormat(Qt::PlainText);
    return AddRow(label, 20, 8);
}

void SetCharLimit(QLineEdit* edit, int maxLength) {
    edit->setValidator(new TCharLimit(maxLength, edit->text().toUcs4().size(), edit));
}

std::string EditedText(const QLineEdit* edit, const std::string& given) {
    const QString text = edit->text();
    if (text == Q(given)) return given;
    return Trim(text.toStdString());
}

QLineEdit* TBaseDialog::AddFieldEdit(const std::string& text, int maxLength) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("edField%1").arg(++FFieldEdits));
    edit->setText(Q(text));
    if (maxLength > 0) SetCharLimit(edit, maxLength);
    return AddRow(edit, 26, 2);
}

QPlainTextEdit* TBaseDialog::AddFieldMemo(const std::string& text) {
    auto* memo = new QPlainTextEdit;
    memo->setObjectName(QStringLiteral("FMemo"));
    memo->setPlainText(Q(text));
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return AddFill(memo, 2, 4);
}

} // namespace sylvenet
