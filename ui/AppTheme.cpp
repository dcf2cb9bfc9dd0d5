#include "ui/AppTheme.h"

#include "engine/Text.h"
#include "ui/SkinStyle.h"

#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <array>
#include <cmath>
#include <optional>

namespace sylvenet {

namespace {

const std::array<const char*, AppSkinCount> SkinNames = {"Hell", "Dunkel", "Dunkel-Blau", "Dunkel-Orange"};
const std::array<const char*, AppSkinCount> SkinDisplayNames = {"Hell (System)", "Dunkel \u2013 grüne Akzente",
                                                                "Dunkel \u2013 blaue Akzente",
                                                                "Dunkel \u2013 orange Akzente"};

constexpr TAlphaColor DarkWindowFill = 0xFF000000;

TAppSkin AppliedSkin = skLight;

int Index(TAppSkin skin) {
    int i = static_cast<int>(skin);
    return i >= 0 && i < AppSkinCount ? i : 0;
}

// The light skin is the look the program started with: the platform's
// style, palette and style sheet, kept when a dark skin first replaces them.
struct TStartLook {
    bool Saved = false;
    QString Style;
    QPalette Palette;
    QString StyleSheet;
};

TStartLook& StartLook() {
    static TStartLook look;
    return look;
}

void SaveStartLook() {
    TStartLook& s = StartLook();
    if (s.Saved) return;
    s.StyleSheet = qApp->styleSheet();
    // Under a style sheet the application's style is the sheet's wrapper,
    // which has no name of its own: ask the style below it.
    if (!s.StyleSheet.isEmpty()) qApp->setStyleSheet(QString());
    s.Style = QApplication::style()->name();
    s.Palette = QApplication::palette();
    if (!s.StyleSheet.isEmpty()) qApp->setStyleSheet(s.StyleSheet);
    s.Saved = true;
}

void SetStyleByName(const QString& name) {
    if (QApplication::style()->name().compare(name, Qt::CaseInsensitive) == 0) return;
    if (QStyle* style = QStyleFactory::create(name)) QApplication::setStyle(style);
}

void RestoreStartLook() {
    const TStartLook& s = StartLook();
    if (!s.Saved) return; // nothing was ever replaced
    qApp->setStyleSheet(QString());
    SetStyleByName(s.Style);
    QApplication::setPalette(s.Palette);
    if (!s.StyleSheet.isEmpty()) qApp->setStyleSheet(s.StyleSheet);
}

// Fusion outlines a check box in a shade of the window colour, which is
// black in the dark skins: the frame vanishes on the dark fields. The dark
// skins draw it again in the dim text colour of the palette.
class TDarkSkinStyle : public QProxyStyle {
  public:
    explicit TDarkSkinStyle(QStyle* fusion) : QProxyStyle(fusion) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorCheckBox || option == nullptr || painter == nullptr) return;
        // A focus frame the keyboard moved to keeps the style's own colour.
        if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->translate(0.5, 0.5);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(option->palette.color(QPalette::PlaceholderText), 1));
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

void InstallLook(const TSkinLook& look) {
    SaveStartLook();
    // The sheet goes first, so that the style asked for is the plain one.
    qApp->setStyleSheet(QString());
    if (dynamic_cast<TDarkSkinStyle*>(QApplication::style()) == nullptr)
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(new TDarkSkinStyle(fusion));
    QApplication::setPalette(look.Palette);
    qApp->setStyleSheet(look.StyleSheet);
}

} // namespace

std::string SkinName(TAppSkin skin) {
    return SkinNames[Index(skin)];
}

TAppSkin SkinFromName(std::string_view name) {
    std::string t = Trim(name);
    for (int i = 0; i < AppSkinCount; ++i)
        if (SameText(t, SkinNames[i])) return static_cast<TAppSkin>(i);
    return skLight;
}

std::string SkinDisplayName(TAppSkin skin) {
    return SkinDisplayNames[Index(skin)];
}

TAppSkin CurrentSkin() {
    return AppliedSkin;
}

bool IsDarkSkin() {
    return AppliedSkin != skLight;
}

void ApplySkin(TAppSkin skin) {
    std::optional<TSkinLook> look;
    if (skin != skLight) {
        // A style that cannot be made, for whatever reason, leaves the light
        // skin: the caller learns it from CurrentSkin.
        try {
            std::shared_ptr<TStyleObject> root = LoadSkinStyle(skin);
            if (root) look = SkinLookFromStyle(*root);
        } catch (...) {
            look.reset();
        }
    }
    if (look) {
        InstallLook(*look);
        AppliedSkin = skin;
    } else {
        RestoreStartLook();
        AppliedSkin = skLight;
    }
}

void ApplyFormFill(QWidget* form) {
    if (form == nullptr || !form->isWindow()) return;
    QPalette pal = form->palette();
    if (IsDarkSkin()) {
        pal.setColor(QPalette::Window, QColor::fromRgba(DarkWindowFill));
        form->setPalette(pal);
        form->setAutoFillBackground(true);
    } else {
        // No fill of our own: the window shows the style's background.
        pal.setColor(QPalette::Window, QApplication::palette(form).color(QPalette::Window));
        form->setPalette(pal);
        form->setAutoFillBackground(false);
    }
}

TAlphaColor SkinTextColor() {
    return IsDarkSkin() ? 0xFFEDEDED : 0xFF202020;
}

TAlphaColor SkinDimTextColor() {
    return IsDarkSkin() ? 0xFF9A9A9A : 0xFF707070;
}

namespace {

double Linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
    const QColor rgb = c.toRgb();
    return 0.2126 * Linear(rgb.red()) + 0.7152 * Linear(rgb.green()) + 0.0722 * Linear(rgb.blue());
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor BlackOrWhiteOn(const QColor& background) {
    const QColor black(0, 0, 0), white(255, 255, 255);
    return ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
}

QColor ReadableOn(const QColor& colour, const QColor& background) {
    if (ContrastRatio(colour, background) >= ReadableContrast) return colour;
    float h = 0, s = 0, l = 0, a = 1;
    colour.toHsl().getHslF(&h, &s, &l, &a);
    if (h < 0) h = 0; // a grey has no hue
    for (int step = 1; step <= 255; ++step) {
        const float d = static_cast<float>(step) / 255.0f;
        for (float lightness : {l - d, l + d}) {
            if (lightness < 0.0f || lightness > 1.0f) continue;
            const QColor c = QColor::fromHslF(h, s, lightness, a).toRgb();
            if (ContrastRatio(c, background) >= ReadableContrast) return c;
        }
    }
    return BlackOrWhiteOn(background);
}

} // namespace sylvenet
