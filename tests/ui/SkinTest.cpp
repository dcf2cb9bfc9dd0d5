// The colour rules of the dark skins, the passes over a style tree, the dark
// style compiled into the program, and applying the skins to the whole
// application: every dark skin, the light one back exactly, and the light one
// whenever the dark style cannot be made.
#include "ui/AppTheme.h"
#include "ui/SkinStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QListWidget>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

namespace sylvenet {
namespace {

// Formats a colour as "$" plus eight upper-case hex digits, alpha first, so 0xFF2E9BE6 gives
// "$FF2E9BE6". Comparing these strings makes a failing expectation print readable colours. The
// buffer holds the nine characters and the terminator.
std::string Hex(TAlphaColor c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%08X", c);
    return buf;
}

// Each pair is an input lightness and its expected factor. Lightness 0.86 and above gives 1.0,
// which keeps the grey. Above 0.56 and below 0.86 gives 0.3, and 0.47 to 0.56 inclusive gives 0,
// which is black. Below 0.47 gives 0.42. The pairs straddle each boundary by 0.0001.
TEST(SkinRules, GreyFactorThresholds) {
    const std::pair<float, float> cases[] = {{1.2f, 1.0f},  {1.0f, 1.0f},     {0.86f, 1.0f}, {0.8599f, 0.3f},
                                             {0.6f, 0.3f},  {0.5601f, 0.3f},  {0.56f, 0.0f}, {0.5f, 0.0f},
                                             {0.47f, 0.0f}, {0.4699f, 0.42f}, {0.1f, 0.42f}, {0.0f, 0.42f}};
    for (const auto& [x, f] : cases)
        EXPECT_FLOAT_EQ(GreyFactor(x), f) << x;
}

// Each pair is an input and the result expected from both DarkenGrey, which changes its argument
// in place and reports a change, and DarkenGreyColor, which returns the result. Grey channels are
// scaled by one factor with alpha kept. For example, 0xDB is 219, and 219/255 = 0.8588 lies below
// 0.86, so 219 x 0.3 = 65.7 rounds to 0x42. Likewise 0x77 is 119, about 0.467, so 119 x 0.42 =
// 49.98 rounds to 0x32.
TEST(SkinRules, DarkenGreyOnGreysColoursAndTransparency) {
    const std::pair<TAlphaColor, TAlphaColor> cases[] = {
        {0xFFFFFFFF, 0xFFFFFFFF}, {0xFFF0F0F0, 0xFFF0F0F0}, {0xFFDCDCDC, 0xFFDCDCDC}, {0xFFDBDBDB, 0xFF424242},
        {0xFFC0C0C0, 0xFF3A3A3A}, {0xFF8F8F8F, 0xFF2B2B2B}, {0xFF808080, 0xFF000000}, {0xFF787878, 0xFF000000},
        {0xFF777777, 0xFF323232}, {0xFF404040, 0xFF1B1B1B}, {0xFF2E9BE6, 0xFF2E9BE6}, {0x00FFFFFF, 0x00FFFFFF},
        {0x80404040, 0x80000000},
        // Near-grey within the limit (0.15 x 255 = 38.25) is a grey; beyond it a colour.
        {0xFF605050, 0xFF282222}, {0xFF806050, 0xFF806050}};
    for (const auto& [in, out] : cases) {
        TAlphaColor c = in;
        bool changed = DarkenGrey(c);
        EXPECT_EQ(Hex(c), Hex(out)) << Hex(in);
        // The reported change must match whether the value differs, so a grey that is already
        // light enough reports false.
        EXPECT_EQ(changed, in != out) << Hex(in);
        EXPECT_EQ(Hex(DarkenGreyColor(in)), Hex(out)) << Hex(in);
    }
}

TEST(SkinRules, HueSaturationLightness) {
    // H, S and L are fractions from 0 to 1. For 0xFF007AFF blue is the maximum, so H = (4 + (0 -
    // 122)/255)/6 = 0.587, with L = 0.5 and S = 1.
    THsl hsl = ColorToHsl(0xFF007AFF);
    EXPECT_NEAR(hsl.H, 0.587f, 0.001f);
    EXPECT_FLOAT_EQ(hsl.S, 1.0f);
    EXPECT_FLOAT_EQ(hsl.L, 0.5f);
    // Red wins a tie with green; then green with blue.
    EXPECT_FLOAT_EQ(ColorToHsl(0xFFFFFF00).H, 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(ColorToHsl(0xFF00FFFF).H, 0.5f);
    EXPECT_FLOAT_EQ(ColorToHsl(0xFF808080).S, 0.0f);
    // For 0xFFFF0080 red is the maximum, and (0 - 128)/255 gives -0.0837 after dividing by 6.
    // Adding 1 wraps it to 0.9163.
    EXPECT_NEAR(ColorToHsl(0xFFFF0080).H, 0.9163f, 0.001f); // negative before the wrap
    // Converting to HSL and back must reproduce each of these colours exactly.
    for (TAlphaColor c : {0xFF123456u, 0xFFABCDEFu, 0xFF0A64D2u, 0xFFE5534Bu})
        EXPECT_EQ(Hex(HslToColor(ColorToHsl(c).H, ColorToHsl(c).S, ColorToHsl(c).L)), Hex(c));
}

// Recolouring replaces an accent's hue with AccentHue and keeps alpha, saturation and lightness,
// so 0xFF007AFF becomes 0xFF00FF29 at hue 0.36 and 0xFFFF7700 at 0.078. Greys, fully transparent
// colours, hues outside the band and weak saturations are returned unchanged.
TEST(SkinRules, AccentBandAndRecolouring) {
    struct TCase {
        TAlphaColor In;
        float Hue;
        TAlphaColor Out;
    } cases[] = {
        {0xFF007AFF, 0.36f, 0xFF00FF29},  {0xFF007AFF, 0.078f, 0xFFFF7700}, {0x80007AFF, 0.36f, 0x8000FF29},
        {0xFF808080, 0.36f, 0xFF808080},  {0x00007AFF, 0.36f, 0x00007AFF},  // grey; transparent
        {0xFF00FFFF, 0.36f, 0xFF00FF29},  // hue 0.5: the band's lower end
        {0xFF00FF80, 0.36f, 0xFF00FF80},  // hue 0.416: green, outside the band
        {0xFF8000FF, 0.36f, 0xFF8000FF},  // hue 0.75: violet, outside
        {0xFF8C9AA6, 0.36f, 0xFF8C9AA6},  // saturation 0.13: too grey for an accent
    };
    // AccentHue is a global that the recolouring reads, so it is saved here and put back after the
    // loop, and other tests see the value they started with.
    const float before = AccentHue;
    for (const TCase& c : cases) {
        AccentHue = c.Hue;
        EXPECT_EQ(Hex(RecolorAccent(c.In)), Hex(c.Out)) << Hex(c.In) << " hue " << c.Hue;
    }
    AccentHue = before;
    THsl hsl;
    // 0xFF0A64D2, the blue skin's highlight, counts as an accent; the red 0xFFE5534B does not.
    EXPECT_TRUE(IsAccentColor(0xFF0A64D2, hsl));
    EXPECT_FALSE(IsAccentColor(0xFFE5534B, hsl));
}

TEST(SkinRules, StateColourNames) {
    // The names match regardless of case. The spelling "Colour", the plain "Color",
    // "DisabledColor" and the empty name do not match.
    for (const char* n : {"FontColor", "normalcolor", "HOTCOLOR", "PressedColor", "FocusedColor", "ActiveColor"})
        EXPECT_TRUE(IsStateColorName(n)) << n;
    for (const char* n : {"Color", "FontColour", "DisabledColor", ""})
        EXPECT_FALSE(IsStateColorName(n)) << n;
}

// A tree that holds every case the passes tell apart.
const char* const TestTree = R"({
  "style": "root",
  "props": {"Color": "#FF909090"},
  "children": [
    {"kind": "shape", "style": "BackgroundStyle",
     "props": {"Fill": {"props": {"Color": "#FFC0C0C0"}}, "Stroke": {"props": {"Color": "#FFC0C0C0"}}}},
    {"kind": "control", "style": "backgroundstyle",
     "props": {"Fill": {"props": {"Color": "#FFC0C0C0"}}}},
    {"kind": "brushobject", "style": "linefill", "props": {"Brush": {"props": {"Color": "#FF707070"}}}},
    {"kind": "shape", "style": "linefill", "props": {"Brush": {"props": {"Color": "#FF707070"}}}},
    {"kind": "text", "style": "caption",
     "props": {"Color": "#FF404040", "Accent": "#FF007AFF",
               "TextSettings": {"props": {"FontColor": "#FF404040"}}}},
    {"style": "states",
     "props": {"FontColor": "#FF404040", "hotcolor": "#FF404040", "Color": "#FF404040",
               "Fixed": {"color": "#FF404040", "readonly": true},
               "Accent": "#FF007AFF", "Kind": "Solid", "Size": 13,
               "TextSettings": {"props": {"Color": "#FF404040", "Font": {"props": {"Color": "#FF404040"}}}},
               "font": {"props": {"Color": "#FF404040"}},
               "Fill": {"props": {"Color": "#FF404040",
                          "L2": {"props": {"Color": "#FF404040",
                            "L3": {"props": {"Color": "#FF404040",
                              "L4": {"props": {"Color": "#FF404040"}}}}}}}},
               "Nothing": null,
               "Items": [{"props": {"Color": "#FF404040"}}, {"props": {"Color": "#FF007AFF"}}],
               "Lookup": {"ref": "caption"},
               "Face": {"bitmap": {"width": 3, "height": 2,
                                   "pixels": ["FF404040 00404040 FF007AFF", "FFFFFFFF 80404040 FF2E9BE6"]}},
               "Faces": {"multibitmap": [{"scale": 1, "bitmap": {"width": 1, "height": 1, "pixels": ["FF404040"]}},
                                         {"scale": 2, "bitmap": {"width": 1, "height": 1, "pixels": ["FF007AFF"]}}]}}}
  ]
})";

// Finds the nth direct child of root that has the given style name, counting only children of that
// name, then follows path. The first name is looked up on that child, and each further name on the
// object held by the property found before it. Any missing step throws, so a wrong path fails the
// test instead of dereferencing null.
TStyleProp& PropOf(TStyleObject& root, const char* style, const std::vector<const char*>& path,
                   int nth = 0) {
    TStyleObject* o = nullptr;
    int seen = 0;
    for (auto& c : root.Children)
        if (c->StyleName == style && seen++ == nth) o = c.get();
    if (o == nullptr) throw std::runtime_error(std::string("no ") + style);
    TStylePersistent* at = o;
    TStyleProp* p = nullptr;
    for (const char* name : path) {
        // From the second name on, the lookup moves into the nested object of the property found
        // last.
        if (p != nullptr) at = p->Object.get();
        p = at->Prop(name);
        if (p == nullptr) throw std::runtime_error(std::string("no prop ") + name);
    }
    return *p;
}

// The colour of the property at path, as Hex text.
std::string ColorOf(TStyleObject& root, const char* style, const std::vector<const char*>& path, int nth = 0) {
    return Hex(PropOf(root, style, path, nth).Color);
}

TEST(SkinPasses, DarkeningWalksTheTreeWithItsExceptions) {
    // Read fresh from the text in each test, since the passes change the tree in place.
    auto root = ReadStyleDescription(TestTree);
    DarkenTree(root.get());
    TStyleObject& r = *root;
    EXPECT_EQ(Hex(r.Prop("Color")->Color), "$FF2B2B2B"); // the root itself
    // A shape named backgroundstyle (any case) is filled black, nothing else of it changes.
    EXPECT_EQ(ColorOf(r, "BackgroundStyle", {"Fill", "Color"}), "$FF000000");
    EXPECT_EQ(ColorOf(r, "BackgroundStyle", {"Stroke", "Color"}), "$FFC0C0C0");
    // Not a shape: darkened by the general walk instead.
    EXPECT_EQ(ColorOf(r, "backgroundstyle", {"Fill", "Color"}), "$FF3A3A3A");
    // The brush object's brush gets its own result, $2A. The general walk would give $2F, as 112 x
    // 0.42 = 47.04, and the second linefill, a shape, shows that value.
    EXPECT_EQ(ColorOf(r, "linefill", {"Brush", "Color"}, 0), "$FF2A2A2A");
    EXPECT_EQ(ColorOf(r, "linefill", {"Brush", "Color"}, 1), "$FF2F2F2F"); // no brush object: the walk
    // Text objects keep every colour.
    EXPECT_EQ(ColorOf(r, "caption", {"Color"}), "$FF404040");
    EXPECT_EQ(ColorOf(r, "caption", {"TextSettings", "FontColor"}), "$FF404040");

    // Paths into the "states" child with the colour expected after darkening. $404040 is 64, about
    // 0.25 of 255, so where it is darkened it becomes 64 x 0.42 = 26.88, rounded to $1B.
    const std::pair<std::vector<const char*>, const char*> states[] = {
        {{"FontColor"}, "$FF404040"},                 // state colour names are text colours
        {{"hotcolor"}, "$FF404040"},                  //
        {{"Color"}, "$FF1B1B1B"},                     //
        {{"Fixed"}, "$FF404040"},                     // read-only
        {{"Accent"}, "$FF007AFF"},                    // coloured
        {{"TextSettings", "Color"}, "$FF404040"},     // text settings are skipped
        {{"TextSettings", "Font", "Color"}, "$FF404040"},
        {{"font", "Color"}, "$FF404040"},             // so are fonts, any case
        {{"Fill", "Color"}, "$FF1B1B1B"},             // level 1
        {{"Fill", "L2", "Color"}, "$FF1B1B1B"},       // level 2
        {{"Fill", "L2", "L3", "Color"}, "$FF1B1B1B"}, // level 3, the deepest walked
        {{"Fill", "L2", "L3", "L4", "Color"}, "$FF404040"},
    };
    for (const auto& [path, want] : states)
        EXPECT_EQ(ColorOf(r, "states", path), want) << path.front() << " .. " << path.back();
    // Objects inside a list are walked like other nested objects, and the coloured second entry is
    // kept.
    TStyleProp& items = PropOf(r, "states", {"Items"});
    EXPECT_EQ(Hex(items.Items[0]->Prop("Color")->Color), "$FF1B1B1B");
    EXPECT_EQ(Hex(items.Items[1]->Prop("Color")->Color), "$FF007AFF");
    // A null property value stays null, and a text property keeps its text.
    EXPECT_EQ(PropOf(r, "states", {"Nothing"}).Object, nullptr);
    EXPECT_EQ(PropOf(r, "states", {"Kind"}).Text, "Solid");

    // Bitmap pixels follow the same grey rule one by one. Opaque greys are darkened, full
    // transparency, white and the coloured pixels are kept, and the half-transparent grey ends
    // black.
    const QImage& face = PropOf(r, "states", {"Face"}).Bitmap;
    EXPECT_EQ(Hex(face.pixel(0, 0)), "$FF1B1B1B");
    EXPECT_EQ(Hex(face.pixel(1, 0)), "$00404040"); // transparent
    EXPECT_EQ(Hex(face.pixel(2, 0)), "$FF007AFF");
    EXPECT_EQ(Hex(face.pixel(0, 1)), "$FFFFFFFF");
    EXPECT_EQ(Hex(face.pixel(1, 1)), "$80000000");
    EXPECT_EQ(Hex(face.pixel(2, 1)), "$FF2E9BE6");
    // Each image of a multi-scale bitmap is darkened too, in the order of the description.
    const auto& faces = PropOf(r, "states", {"Faces"}).Bitmaps;
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(Hex(faces[0].pixel(0, 0)), "$FF1B1B1B");
    EXPECT_EQ(Hex(faces[1].pixel(0, 0)), "$FF007AFF");
}

TEST(SkinPasses, AccentPassReachesTextsButNeverFollowsStyleObjects) {
    auto root = ReadStyleDescription(TestTree);
    const float before = AccentHue;
    // Set only for the pass and restored before any expectation, so a failing check cannot leave
    // the global changed.
    AccentHue = 0.36f;
    RecolorAccentTree(root.get());
    AccentHue = before;
    TStyleObject& r = *root;
    // The referenced text object is recoloured once, by the tree walk: a
    // second visit through the reference would give another colour.
    EXPECT_EQ(ColorOf(r, "caption", {"Accent"}), "$FF00FF29");
    ASSERT_NE(PropOf(r, "states", {"Lookup"}).Object, nullptr);
    // The Lookup property points at the same object that FindStyle returns for "caption", compared
    // by address.
    EXPECT_EQ(PropOf(r, "states", {"Lookup"}).Object.get(), static_cast<TStylePersistent*>(FindStyle(r, "caption")));
    EXPECT_EQ(ColorOf(r, "states", {"Accent"}), "$FF00FF29");
    // This pass also leaves state colour names and read-only properties alone.
    EXPECT_EQ(ColorOf(r, "states", {"FontColor"}), "$FF404040");
    EXPECT_EQ(ColorOf(r, "states", {"Fixed"}), "$FF404040");
    EXPECT_EQ(Hex(PropOf(r, "states", {"Items"}).Items[1]->Prop("Color")->Color), "$FF00FF29");
    // Only the coloured pixel moves to the new hue; the grey one is neither darkened nor
    // recoloured.
    const QImage& face = PropOf(r, "states", {"Face"}).Bitmap;
    EXPECT_EQ(Hex(face.pixel(2, 0)), "$FF00FF29");
    EXPECT_EQ(Hex(face.pixel(0, 0)), "$FF404040");
    EXPECT_EQ(Hex(PropOf(r, "states", {"Faces"}).Bitmaps[1].pixel(0, 0)), "$FF00FF29");
    // No fixed fills in this pass.
    EXPECT_EQ(ColorOf(r, "BackgroundStyle", {"Fill", "Color"}), "$FFC0C0C0");
}

// Each text must make ReadStyleDescription throw std::runtime_error. The texts are broken JSON, a
// top-level array, a colour with non-hex digits, a colour with only six digits, an unknown kind,
// children given as an object, and bitmaps whose pixel rows do not fill the stated width or
// height.
TEST(SkinPasses, BrokenDescriptionsAreRefused) {
    const char* cases[] = {
        "{ nicht json",
        "[]",
        R"({"props": {"Color": "#FFGG0000"}})",
        R"({"props": {"Color": "#FF0000"}})",
        R"({"kind": "kreis"})",
        R"({"children": {}})",
        R"({"props": {"B": {"bitmap": {"width": 2, "height": 1, "pixels": ["FF000000"]}}}})",
        R"({"props": {"B": {"bitmap": {"width": 1, "height": 2, "pixels": ["FF000000"]}}}})",
    };
    for (const char* text : cases)
        EXPECT_THROW(ReadStyleDescription(text), std::runtime_error) << text;
}

// The dark style compiled into the program, through both passes.
TEST(SkinStyle, TheCompiledInStyleMakesEveryDarkSkin) {
    // The accepted hue range of each skin's highlight and link colours, as fractions of a full
    // turn.
    struct TCase {
        TAppSkin Skin;
        float HueLow, HueHigh;
    } cases[] = {{skDark, 0.355f, 0.365f}, {skDarkBlue, 0.5f, 0.695f}, {skDarkOrange, 0.073f, 0.083f}};
    for (const TCase& c : cases) {
        // The ASSERT stops the case before any dereference if no style was made.
        auto root = LoadSkinStyle(c.Skin);
        ASSERT_NE(root, nullptr);
        TSkinLook look = SkinLookFromStyle(*root);
        const QPalette& p = look.Palette;
        EXPECT_EQ(p.color(QPalette::Window), QColor(0, 0, 0));
        // hslHueF gives the hue as a fraction from 0 to 1, the same scale as the bounds.
        float h = p.color(QPalette::Highlight).hslHueF();
        EXPECT_GE(h, c.HueLow) << SkinName(c.Skin);
        EXPECT_LE(h, c.HueHigh) << SkinName(c.Skin);
        EXPECT_GE(p.color(QPalette::Link).hslHueF(), c.HueLow) << SkinName(c.Skin);
        EXPECT_LE(p.color(QPalette::Link).hslHueF(), c.HueHigh) << SkinName(c.Skin);
        // Text colours, also the disabled and the placeholder ones, kept as
        // the style describes them; the fills darkened.
        EXPECT_EQ(Hex(p.color(QPalette::Active, QPalette::WindowText).rgba()), "$FFDFDFDF");
        EXPECT_EQ(Hex(p.color(QPalette::Active, QPalette::ButtonText).rgba()), "$FFDFDFDF");
        EXPECT_EQ(Hex(p.color(QPalette::Active, QPalette::PlaceholderText).rgba()), "$FF8C8C8C");
        EXPECT_EQ(Hex(p.color(QPalette::Disabled, QPalette::WindowText).rgba()), "$FF7F7F7F");
        EXPECT_EQ(Hex(p.color(QPalette::Disabled, QPalette::Text).rgba()), "$FF7F7F7F");
        EXPECT_EQ(Hex(p.color(QPalette::Base).rgba()), "$FF0D0D0D");        // $1E1E1E x 0.42
        EXPECT_EQ(Hex(p.color(QPalette::Button).rgba()), "$FF2B2B2B");      // $666666 x 0.42
        EXPECT_EQ(Hex(p.color(QPalette::Mid).rgba()), "$FF323232");         // $A8A8A8 x 0.3
        EXPECT_TRUE(look.StyleSheet.contains(QStringLiteral("gridline-color: rgba(42, 42, 42, 255)")))
            << look.StyleSheet.toStdString();
    }
}

// Every palette role a dark skin sets, as the skin installs it, and the
// text on its field readable in each.
TEST(SkinStyle, EveryDarkSkinSetsEachRoleAndItsTextsRead) {
    // Each row gives the colour a role must have in each dark skin, the same in the active,
    // inactive and disabled groups unless Disabled names a separate disabled colour.
    struct TRole {
        QPalette::ColorRole Role;
        const char* Dark;
        const char* Blue;
        const char* Orange;
        const char* Disabled; // nullptr: as the other groups
    } roles[] = {
        {QPalette::Window, "$FF000000", "$FF000000", "$FF000000", nullptr},
        {QPalette::WindowText, "$FFDFDFDF", "$FFDFDFDF", "$FFDFDFDF", "$FF7F7F7F"},
        {QPalette::Base, "$FF0D0D0D", "$FF0D0D0D", "$FF0D0D0D", nullptr},
        {QPalette::AlternateBase, "$FF101010", "$FF101010", "$FF101010", nullptr},
        {QPalette::Text, "$FFDFDFDF", "$FFDFDFDF", "$FFDFDFDF", "$FF7F7F7F"},
        {QPalette::PlaceholderText, "$FF8C8C8C", "$FF8C8C8C", "$FF8C8C8C", "$FF7F7F7F"},
        {QPalette::Button, "$FF2B2B2B", "$FF2B2B2B", "$FF2B2B2B", nullptr},
        {QPalette::ButtonText, "$FFDFDFDF", "$FFDFDFDF", "$FFDFDFDF", "$FF7F7F7F"},
        {QPalette::Light, "$FF313131", "$FF313131", "$FF313131", nullptr},
        {QPalette::Midlight, "$FF2E2E2E", "$FF2E2E2E", "$FF2E2E2E", nullptr},
        {QPalette::Mid, "$FF323232", "$FF323232", "$FF323232", nullptr},
        {QPalette::Dark, "$FF1F1F1F", "$FF1F1F1F", "$FF1F1F1F", nullptr},
        {QPalette::Shadow, "$FF1C1C1C", "$FF1C1C1C", "$FF1C1C1C", nullptr},
        {QPalette::BrightText, "$FFFFFFFF", "$FFFFFFFF", "$FFFFFFFF", nullptr},
        {QPalette::Highlight, "$FF0AD22A", "$FF0A64D2", "$FFD2680A", nullptr},
        // White reads on the style's blue only; black on green and orange.
        {QPalette::HighlightedText, "$FF000000", "$FFFFFFFF", "$FF000000", nullptr},
        {QPalette::ToolTipBase, "$FF222222", "$FF222222", "$FF222222", nullptr},
        {QPalette::ToolTipText, "$FFDFDFDF", "$FFDFDFDF", "$FFDFDFDF", nullptr},
        {QPalette::Link, "$FF40FF5F", "$FF409CFF", "$FFFF9940", nullptr},
        {QPalette::LinkVisited, "$FF40FF5F", "$FF409CFF", "$FFFF9940", nullptr},
    };
    // Text and field pairs that must reach a contrast ratio of at least 4.5 in the active and
    // inactive groups; the disabled group is not checked.
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> readable[] = {
        {QPalette::Text, QPalette::Base},
        {QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::WindowText, QPalette::Window},
        {QPalette::ButtonText, QPalette::Button},
    };
    for (TAppSkin skin : {skDark, skDarkBlue, skDarkOrange}) {
        // ApplySkin installs the application palette, which is read back below exactly as the skin
        // set it.
        ApplySkin(skin);
        ASSERT_EQ(CurrentSkin(), skin);
        const QPalette p = QApplication::palette();
        for (const TRole& r : roles) {
            // Picks the column for the current skin; the loop covers only the three dark skins.
            const char* want = skin == skDark ? r.Dark : skin == skDarkBlue ? r.Blue : r.Orange;
            for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                EXPECT_EQ(Hex(p.color(g, r.Role).rgba()), g == QPalette::Disabled && r.Disabled ? r.Disabled : want)
                    << SkinName(skin) << " group " << g << " role " << r.Role;
        }
        for (const auto& [text, field] : readable)
            for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
                EXPECT_GE(ContrastRatio(p.color(g, text), p.color(g, field)), 4.5)
                    << SkinName(skin) << " group " << g << " role " << text << " on " << field;
    }
    // Returns the application to the light skin, which the ApplySkin tests below assert as their
    // starting state.
    ApplySkin(skLight);
}

TEST(SkinContrast, RatiosOfTheRelativeLuminance) {
    // The ratio is (lighter + 0.05)/(darker + 0.05) of the relative luminances, so black and white
    // give 1.05/0.05 = 21 in either order and equal colours give 1. $767676 and $777777 lie just
    // either side of 4.5.
    const struct {
        QRgb A, B;
        double Ratio;
    } cases[] = {
        {0x000000, 0xFFFFFF, 21.0}, {0xFFFFFF, 0x000000, 21.0}, {0x808080, 0x808080, 1.0},
        {0xFFFFFF, 0x767676, 4.54}, {0xFFFFFF, 0x777777, 4.48}, {0xFFFFFF, 0x0AD22A, 2.05},
        {0xE09010, 0x0AD22A, 1.26}, {0x000000, 0xFF0000, 5.25},
    };
    // A QColor built from a QRgb is opaque, so only the three channels count.
    for (const auto& c : cases)
        EXPECT_NEAR(ContrastRatio(QColor(c.A), QColor(c.B)), c.Ratio, 0.01) << Hex(c.A) << " on " << Hex(c.B);
}

// A colour that does not read on its background keeps its hue and moves its
// lightness no further than needed.
TEST(SkinContrast, ReadableOnKeepsTheHueAndMovesTheLightnessLeast) {
    // One orange is tried on green, orange, blue, black, white and mid-grey backgrounds. Where it
    // already reads, it must come back unchanged.
    const QRgb orange = 0xFFE09010;
    const QRgb backs[] = {0xFF0AD22A, 0xFFD2680A, 0xFF0A64D2, 0xFF308CC6, 0xFF000000, 0xFFFFFFFF, 0xFF767676};
    for (QRgb back : backs) {
        const QColor b = QColor::fromRgba(back);
        const QColor got = ReadableOn(QColor::fromRgba(orange), b);
        EXPECT_GE(ContrastRatio(got, b), 4.5) << Hex(back);
        const QColor mine = QColor::fromRgba(orange);
        if (ContrastRatio(mine, b) >= 4.5) {
            EXPECT_EQ(Hex(got.rgba()), Hex(orange)) << Hex(back);
            continue;
        }
        EXPECT_NEAR(got.hslHueF(), mine.hslHueF(), 0.02) << Hex(back);
        // One step less of the change would not read.
        const float step = (got.lightnessF() < mine.lightnessF() ? 1.0f : -1.0f) * 2.0f / 255.0f;
        // The same hue and saturation at this slightly smaller change must fall below 4.5. The
        // lightness chosen is therefore, within one step, the least change that reads.
        const QColor less = QColor::fromHslF(mine.hslHueF(), mine.hslSaturationF(), got.lightnessF() + step);
        EXPECT_LT(ContrastRatio(less, b), 4.5) << Hex(back) << " got " << Hex(got.rgba());
    }
}

// The check boxes of the lists and of the dialogs show their frame on the
// dark fields: the pixels around the indicator that stand out from the
// field.
int FramePixels(QWidget& w, const QRect& indicator, const QColor& field) {
    // Scans the grabbed widget inside the indicator rectangle grown by one pixel on each side and
    // clipped to the image. It counts the pixels whose contrast with the field colour is at least
    // 3.
    const QImage img = w.grab().toImage();
    int n = 0;
    // Growing the rectangle by one pixel catches a frame drawn just outside the area the style
    // reports. The intersection keeps the loop inside the image.
    const QRect r = indicator.adjusted(-1, -1, 1, 1) & img.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (ContrastRatio(QColor(img.pixel(x, y)), field) >= 3.0) ++n;
    return n;
}

TEST(SkinStyle, CheckBoxFramesShowInTheDarkSkins) {
    for (TAppSkin skin : {skDark, skDarkBlue, skDarkOrange}) {
        ApplySkin(skin);
        ASSERT_EQ(CurrentSkin(), skin);
        QListWidget list;
        list.resize(200, 80);
        // Passing the list as parent adds the item to it, and the list deletes it.
        auto* item = new QListWidgetItem(QStringLiteral("10 - Buero"), &list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        // The option is filled as a view would fill it for this item, so the style reports the
        // indicator where it would paint it.
        QStyleOptionViewItem opt;
        opt.initFrom(list.viewport());
        opt.rect = list.visualItemRect(item);
        opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        opt.text = item->text();
        // The indicator's place in viewport coordinates, the same coordinates as the grab of the
        // viewport.
        const QRect inList = list.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, &list);
        ASSERT_FALSE(inList.isEmpty());
        // Four sides of at least ten pixels each.
        EXPECT_GE(FramePixels(*list.viewport(), inList, QApplication::palette().color(QPalette::Base)), 40)
            << SkinName(skin);

        QWidget window;
        // In a dark skin ApplyFormFill gives this top-level window the black window fill, which is
        // the field the box's frame is measured against.
        ApplyFormFill(&window);
        window.resize(200, 40);
        auto* box = new QCheckBox(QStringLiteral("write memory"), &window);
        box->setGeometry(10, 10, 150, 20);
        QStyleOptionButton bopt;
        bopt.initFrom(box);
        bopt.text = box->text();
        const QRect inBox = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &bopt, box);
        ASSERT_FALSE(inBox.isEmpty());
        EXPECT_GE(FramePixels(*box, inBox, QColor(0, 0, 0)), 40) << SkinName(skin);
    }
    // Back to the light skin, which the later ApplySkin tests start from.
    ApplySkin(skLight);
}

// The application's look as far as the skins touch it.
struct TAppLook {
    // Lower-case name of the style beneath any style sheet wrapper and one proxy layer.
    QString Style;
    QString Sheet;
    QPalette Palette;
};

// With a style sheet the application's style is the sheet's wrapper; the
// style below it shows once the sheet is gone.
QString BaseStyleName() {
    // The sheet is saved and cleared so that style() returns the underlying style, then set back
    // before returning, so the caller finds the sheet as it was.
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(QString());
    // The dark skins draw a few parts themselves over the style they build on.
    QStyle* style = QApplication::style();
    // Only one proxy layer is unwrapped.
    if (auto* proxy = qobject_cast<QProxyStyle*>(style)) style = proxy->baseStyle();
    QString name = style->name().toLower();
    qApp->setStyleSheet(sheet);
    return name;
}

// Holds the palette by value, so later skin changes do not alter this snapshot.
TAppLook CurrentLook() {
    return {BaseStyleName(), qApp->styleSheet(), QApplication::palette()};
}

// Compares every colour group and role, including roles no skin sets, as Hex text so a failure
// names the colour. where labels the failing comparison.
void ExpectSamePalette(const QPalette& a, const QPalette& b, const std::string& where) {
    for (int g = 0; g < QPalette::NColorGroups; ++g)
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            auto group = static_cast<QPalette::ColorGroup>(g);
            auto role = static_cast<QPalette::ColorRole>(r);
            EXPECT_EQ(Hex(a.color(group, role).rgba()), Hex(b.color(group, role).rgba()))
                << where << ": group " << g << " role " << r;
        }
}

TEST(ApplySkin, EverySkinAndBackToTheStartLookExactly) {
    // Taken before any skin is applied; the light skin must restore exactly this.
    const TAppLook start = CurrentLook();
    ASSERT_EQ(CurrentSkin(), skLight);
    // The order mixes switches between dark skins, a repeat of one skin and a return to light in
    // between, so each change has to work from the skin before it.
    for (TAppSkin skin : {skDark, skDarkBlue, skDarkOrange, skDark, skLight, skDarkOrange}) {
        ApplySkin(skin);
        EXPECT_EQ(CurrentSkin(), skin);
        EXPECT_EQ(IsDarkSkin(), skin != skLight);
        if (skin != skLight) {
            // The base style beneath each dark skin's sheet and proxy is Fusion.
            EXPECT_EQ(BaseStyleName(), QStringLiteral("fusion"));
            EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0, 0, 0));
            EXPECT_FALSE(qApp->styleSheet().isEmpty());
        }
    }
    ApplySkin(skLight);
    EXPECT_EQ(CurrentSkin(), skLight);
    const TAppLook back = CurrentLook();
    EXPECT_EQ(back.Style, start.Style);
    EXPECT_EQ(back.Sheet, start.Sheet);
    // The style name, sheet and palette must all match the start, so the light skin keeps nothing
    // of a dark one.
    ExpectSamePalette(back.Palette, start.Palette, "after Hell");
}

TEST(ApplySkin, TheWindowFillFollowsTheSkin) {
    // The window has no parent, so it is a top-level window; child is not.
    QWidget window;
    QWidget child(&window);
    ApplySkin(skDarkBlue);
    ApplyFormFill(&window);
    EXPECT_TRUE(window.autoFillBackground());
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(0, 0, 0));
    ApplyFormFill(&child); // not a window: untouched
    EXPECT_FALSE(child.autoFillBackground());
    ApplySkin(skLight);
    // In the light skin the fill is switched off again, and the window's palette follows the
    // application's.
    ApplyFormFill(&window);
    EXPECT_FALSE(window.autoFillBackground());
    EXPECT_EQ(window.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
}

// A dark style that cannot be made leaves the light skin, also after a
// dark one was applied.
TEST(ApplySkin, AStyleThatCannotBeMadeGivesTheLightSkin) {
    // The temporary directory is removed with its files when the test ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Writes the text byte for byte. The unnamed stream closes at the end of its statement, so the
    // file is complete before the path is returned.
    auto write = [&](const char* name, const std::string& text) {
        QString path = dir.filePath(QString::fromLatin1(name));
        std::ofstream(path.toStdString(), std::ios::binary) << text;
        return path;
    };
    // A missing file, an empty file, truncated JSON, and a readable description that lacks the
    // elements the look is made of. Each must leave the light skin.
    const QString sources[] = {
        dir.filePath(QStringLiteral("fehlt.json")),
        write("leer.json", ""),
        write("kaputt.json", "{ \"style\": "),
        // Readable, but without the elements the look is made of.
        write("unvollstaendig.json", R"({"children": [{"kind": "shape", "style": "backgroundstyle"}]})"),
    };
    const TAppLook start = CurrentLook();
    const QString builtIn = SkinStyleSource();
    for (const QString& source : sources) {
        // A dark skin is applied first, so the fallback also has to undo a dark look.
        ApplySkin(skDarkOrange);
        ASSERT_EQ(CurrentSkin(), skDarkOrange);
        // From here on, ApplySkin reads the dark style from this source instead of the compiled-in
        // one.
        SetSkinStyleSource(source);
        ApplySkin(skDark);
        // The requested dark skin is not installed. The light one is, with the start's palette and
        // sheet.
        EXPECT_EQ(CurrentSkin(), skLight) << source.toStdString();
        EXPECT_FALSE(IsDarkSkin());
        EXPECT_EQ(SkinTextColor(), 0xFF202020u);
        ExpectSamePalette(QApplication::palette(), start.Palette, source.toStdString());
        EXPECT_EQ(qApp->styleSheet(), start.Sheet);
        // The compiled-in source is restored in each round, and the next round's
        // ApplySkin(skDarkOrange) and its ASSERT depend on it.
        SetSkinStyleSource(builtIn);
    }
}

} // namespace
} // namespace sylvenet
