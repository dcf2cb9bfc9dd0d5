#include "ui/AppTheme.h"

#include "engine/Text.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>
#include <QWidget>

#include <array>

namespace sylvenet {

namespace {

const std::array<const char*, AppSkinCount> SkinNames = {"Hell", "Dunkel", "Dunkel-Blau", "Dunkel-Orange"};
const std::array<const char*, AppSkinCount> SkinDisplayNames = {"Hell (macOS)", "Dunkel \u2013 grüne Akzente",
                                                                "Dunkel \u2013 blaue Akzente",
                                                                "Dunkel \u2013 orange Akzente"};

constexpr TAlphaColor DarkWindowFill = 0xFF000000;

TAppSkin AppliedSkin = skLight;

int Index(TAppSkin skin) {
    int i = static_cast<int>(skin);
    return i >= 0 && i < AppSkinCount ? i : 0;
}

// The dark skins are made from a dark style resource that this build does not
// carry yet, so there is no style to make: ApplySkin falls back to the light
// skin exactly as it does when the resource is missing or broken.
bool LoadSkinStyle(TAppSkin /*skin*/) {
    return false;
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
    bool made = false;
    if (skin != skLight) {
        try {
            made = LoadSkinStyle(skin);
        } catch (...) {
            made = false;
        }
    }
    // The light skin is the platform's own style and palette, which the
    // program never replaces while no dark skin has been made.
    AppliedSkin = made ? skin : skLight;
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
