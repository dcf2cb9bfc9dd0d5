// The colour skins of every window of the program: the skin type, its names,
// applying a skin to the whole application, the window background and the two
// text colours of the program's own drawing. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class QColor;
class QWidget;

namespace sylvenet {

// Files keep the short name, never the ordinal; the ordinal is the tag of the
// skin's menu item.
enum TAppSkin : int { skLight = 0, skDark = 1, skDarkBlue = 2, skDarkOrange = 3 };
inline constexpr int AppSkinCount = 4;

// $AARRGGBB.
using TAlphaColor = uint32_t;

std::string SkinName(TAppSkin skin);
// Trimmed, compared without regard to ASCII case with the short names in
// order; a text that names no skin gives skLight.
TAppSkin SkinFromName(std::string_view name);
std::string SkinDisplayName(TAppSkin skin);

TAppSkin CurrentSkin();
bool IsDarkSkin();

// Makes the skin the style of the whole application. A dark skin whose style
// cannot be made leaves the light skin applied; CurrentSkin tells the caller.
void ApplySkin(TAppSkin skin);

// The background of a window for the current skin; does nothing for a widget
// that is no window.
void ApplyFormFill(QWidget* form);

TAlphaColor SkinTextColor();
TAlphaColor SkinDimTextColor();

// Text reads well on a background from this contrast ratio on.
inline constexpr double ReadableContrast = 4.5;

// The contrast ratio of two opaque colours, from their relative luminance
// in the sRGB model: 1 (the same) to 21 (black and white).
double ContrastRatio(const QColor& a, const QColor& b);

// Black or white, whichever contrasts more with the background.
QColor BlackOrWhiteOn(const QColor& background);

// A text colour that reads on the background: the colour itself when it does;
// else the colour of its hue and saturation whose lightness, nearest to its
// own, reaches ReadableContrast; where no lightness does, black or white,
// whichever contrasts more.
QColor ReadableOn(const QColor& colour, const QColor& background);

} // namespace sylvenet
