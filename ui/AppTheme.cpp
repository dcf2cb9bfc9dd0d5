#include "ui/AppTheme.h"

#include "engine/Text.h"
#include "ui/SkinStyle.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <array>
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

void InstallLook(const TSkinLook& look) {
    SaveStartLook();
    // The sheet goes first, so that the style asked for is the plain one.
    qApp->setStyleSheet(QString());
    SetStyleByName(QStringLiteral("Fusion"));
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

} // namespace sylvenet
