/*
 * Turns a JSON style description into a dark skin in three steps. ReadStyleDescription builds a
 * tree of TStyleObject nodes, whose nested property values are plain TStylePersistent objects, and
 * links "ref" properties once the whole tree is read. DarkenTree then darkens neutral greys, and
 * RecolorAccentTree moves colours of one hue band onto AccentHue. SkinLookFromStyle finally reads
 * fixed named styles into a QPalette and a style sheet. LoadSkinStyle runs the steps in that
 * order, and it sets the shared AccentHue before the accent pass reads it.
 */
#include "ui/SkinStyle.h"

#include "engine/Text.h"

#include <QColor>
#include <QFile>

#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

namespace sylvenet {

// Read by RecolorAccent on every call. Only LoadSkinStyle assigns it, and a dark-blue load leaves
// the value the previous load set, so direct callers see whatever hue was last chosen.
float AccentHue = 0.36f;

namespace {

// Object keys keep the order they are written in, as the walks see them.
using TJson = nlohmann::ordered_json;

// A colour counts as grey when its channel spread is at most this fraction of its alpha; at alpha
// 255 that is a spread of up to 38.
constexpr float GreyLimit = 0.15f;
// The three steps and two factors make up the table of GreyFactor; brightness is measured as the
// largest channel divided by alpha.
constexpr float BrightStep1 = 0.86f;
constexpr float BrightStep2 = 0.56f;
constexpr float BrightStep3 = 0.47f;
constexpr float FactorMid = 0.3f;
constexpr float FactorDark = 0.42f;
// Hue and saturation are in 0..1, as ColorToHsl gives them; a colour is an accent only inside this
// band and above this saturation.
constexpr float AccentMinSaturation = 0.3f;
constexpr float AccentHueLow = 0.5f;
constexpr float AccentHueHigh = 0.695f;
constexpr float GreenHue = 0.36f;
constexpr float OrangeHue = 0.078f;
// The style object itself is level 0, so property objects nested up to four deep are visited and
// deeper ones are left as they are.
constexpr int NestingLimit = 3;
// Fixed fills written by DarkenTree into the background and grid line styles in place of darkening
// them.
constexpr TAlphaColor BackgroundFill = 0xFF000000;
constexpr TAlphaColor LineFill = 0xFF2A2A2A;

// The darkening pass leaves colours with these names alone; the accent pass does not consult this
// list.
const char* const StateColorNames[] = {"FontColor",    "NormalColor", "HotColor",
                                       "PressedColor", "FocusedColor", "ActiveColor"};

// The function-local static is created on first use; SetSkinStyleSource and SkinStyleSource share
// it. A ":/" name makes QFile read from the Qt resource system.
QString& StyleSource() {
    static QString source = QStringLiteral(":/styles/DARKSTYLE_MAC");
    return source;
}

// Every read and lookup error goes through here, so callers only ever see std::runtime_error, with
// the detail appended to the message.
[[noreturn]] void Broken(const std::string& what) {
    throw std::runtime_error("Stilbeschreibung fehlerhaft: " + what);
}

// Channel extraction for a 0xAARRGGBB word.
uint32_t Alpha(TAlphaColor c) { return c >> 24; }
uint32_t Red(TAlphaColor c) { return (c >> 16) & 0xFF; }
uint32_t Green(TAlphaColor c) { return (c >> 8) & 0xFF; }
uint32_t Blue(TAlphaColor c) { return c & 0xFF; }

// "#AARRGGBB" (also the words of a bitmap row without "#").
bool ParseHexColor(std::string_view s, TAlphaColor& out) {
    // Exactly eight digits, alpha first, in either case. For example "80FF0000" gives 0x80FF0000,
    // while six-digit forms are rejected. On failure out is left untouched.
    if (s.size() != 8) return false;
    TAlphaColor v = 0;
    for (char ch : s) {
        int d = ch >= '0' && ch <= '9'   ? ch - '0'
                : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                         : -1;
        if (d < 0) return false;
        v = (v << 4) | static_cast<TAlphaColor>(d);
    }
    out = v;
    return true;
}

// The description keeps its bitmaps packed as rows of hexadecimal pixel
// words; the passes need them unpacked into images.
QImage ReadBitmap(const TJson& b) {
    // Expects {"width", "height", "pixels"}, where pixels holds one string per row.
    if (!b.is_object()) Broken("Bitmap ohne Angaben");
    int w = b.value("width", 0);
    int h = b.value("height", 0);
    const TJson& rows = b.contains("pixels") ? b["pixels"] : TJson();
    if (w < 0 || h < 0 || w > 4096 || h > 4096) Broken("Bitmap-Größe");
    // A zero dimension gives a null QImage, and then any pixels entry is not looked at.
    if (w == 0 || h == 0) return {};
    if (!rows.is_array() || static_cast<int>(rows.size()) != h) Broken("Bitmap-Zeilen");
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        if (!rows[static_cast<size_t>(y)].is_string()) Broken("Bitmap-Zeile");
        std::string row = rows[static_cast<size_t>(y)].get<std::string>();
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        int x = 0;
        size_t pos = 0;
        // Words are split on runs of spaces, and leading or trailing spaces are ignored; with
        // width 2, "FF000000  FFFFFFFF " gives two pixels.
        while (pos < row.size()) {
            while (pos < row.size() && row[pos] == ' ')
                ++pos;
            if (pos >= row.size()) break;
            size_t end = row.find(' ', pos);
            if (end == std::string::npos) end = row.size();
            TAlphaColor px = 0;
            // The width check comes before the write, so a row with too many words throws instead
            // of writing past the scan line.
            if (x >= w || !ParseHexColor(std::string_view(row).substr(pos, end - pos), px)) Broken("Bitmap-Pixel");
            line[x++] = px;
            pos = end;
        }
        // A row with too few words throws as well, so every row is exactly width pixels long.
        if (x != w) Broken("Bitmap-Zeilenlänge");
    }
    return img;
}

// A reference is remembered by owner and index, not by a TStyleProp pointer, because the owner's
// Props vector still grows and may reallocate while the rest is read. The owner itself is
// heap-allocated through make_shared and does not move.
struct TPendingRef {
    TStylePersistent* Owner;
    size_t Index;
    std::string StyleName;
};

// Declared ahead because ReadProp and ReadPersistent call each other for arrays and nested
// objects.
std::shared_ptr<TStylePersistent> ReadPersistent(const TJson& v, std::vector<TPendingRef>& refs);

// Maps JSON kinds to property types. A string starting with '#' is a Color and any other string is
// Text, leaving the type Other. An array is a Collection, and an object is tried for "color",
// "bitmap", "multibitmap" and "ref" in that order, else it becomes a nested object. For example
// {"color":"#FF202020","readonly":true} gives a Color that is not writable, which both passes
// skip.
TStyleProp ReadProp(const std::string& name, const TJson& v, TStylePersistent* owner, size_t index,
                    std::vector<TPendingRef>& refs) {
    TStyleProp p;
    p.Name = name;
    if (v.is_null()) {
        p.Type = TPropType::Object; // a class property holding nothing
    } else if (v.is_string()) {
        std::string s = v.get<std::string>();
        if (!s.empty() && s[0] == '#') {
            // A string starting with '#' must be a valid colour; "#abc" throws instead of being
            // kept as text.
            if (!ParseHexColor(std::string_view(s).substr(1), p.Color)) Broken("Farbe " + s);
            p.Type = TPropType::Color;
        } else {
            p.Text = s;
        }
    } else if (v.is_array()) {
        p.Type = TPropType::Collection;
        for (const TJson& item : v)
            p.Items.push_back(ReadPersistent(item, refs));
    } else if (v.is_object()) {
        if (v.contains("color")) {
            if (!v["color"].is_string()) Broken("Farbe von " + name);
            std::string s = v["color"].get<std::string>();
            if (s.empty() || s[0] != '#' || !ParseHexColor(std::string_view(s).substr(1), p.Color))
                Broken("Farbe " + s);
            p.Type = TPropType::Color;
            p.Writable = !v.value("readonly", false);
        } else if (v.contains("bitmap")) {
            p.Type = TPropType::Bitmap;
            p.Bitmap = ReadBitmap(v["bitmap"]);
        } else if (v.contains("multibitmap")) {
            p.Type = TPropType::MultiBitmap;
            if (!v["multibitmap"].is_array()) Broken("Bitmap-Liste von " + name);
            for (const TJson& item : v["multibitmap"])
                p.Bitmaps.push_back(ReadBitmap(item.is_object() && item.contains("bitmap") ? item["bitmap"] : item));
        } else if (v.contains("ref")) {
            p.Type = TPropType::Object;
            if (!v["ref"].is_string()) Broken("Verweis von " + name);
            // Object stays null here until ReadStyleDescription resolves the name; a name that is
            // never found leaves it null.
            refs.push_back({owner, index, v["ref"].get<std::string>()});
        } else {
            p.Type = TPropType::Object;
            p.Object = ReadPersistent(v, refs);
        }
    } else {
        // Numbers and booleans are kept as their JSON text, with type Other.
        p.Text = v.dump();
    }
    return p;
}

void ReadProps(const TJson& v, TStylePersistent& into, std::vector<TPendingRef>& refs) {
    // A missing "class" gives an empty class name, and a missing "props" gives an object without
    // properties.
    into.ClassName = v.value("class", std::string());
    if (!v.contains("props")) return;
    const TJson& props = v["props"];
    if (!props.is_object()) Broken("Eigenschaften von " + into.ClassName);
    for (auto it = props.begin(); it != props.end(); ++it) {
        // Taken before push_back, so it is the position the new property will have; a pending
        // reference in the value relies on it.
        size_t index = into.Props.size();
        into.Props.push_back(ReadProp(it.key(), it.value(), &into, index, refs));
    }
}

// Collection items and nested values become plain TStylePersistent objects, so a "style" or
// "children" key inside them is ignored.
std::shared_ptr<TStylePersistent> ReadPersistent(const TJson& v, std::vector<TPendingRef>& refs) {
    if (!v.is_object()) Broken("Objekt erwartet");
    auto p = std::make_shared<TStylePersistent>();
    ReadProps(v, *p, refs);
    return p;
}

std::shared_ptr<TStyleObject> ReadObject(const TJson& v, std::vector<TPendingRef>& refs) {
    if (!v.is_object()) Broken("Stilobjekt erwartet");
    auto o = std::make_shared<TStyleObject>();
    ReadProps(v, *o, refs);
    o->StyleName = v.value("style", std::string());
    // "kind" defaults to control, is matched with SameText, and an unknown word throws; the comma
    // expression only gives the never-reached branch its type.
    std::string kind = v.value("kind", std::string("control"));
    o->Kind = SameText(kind, "shape")         ? TStyleKind::Shape
              : SameText(kind, "brushobject") ? TStyleKind::BrushObject
              : SameText(kind, "text")        ? TStyleKind::Text
              : SameText(kind, "control")     ? TStyleKind::Control
                                              : (Broken("Art " + kind), TStyleKind::Control);
    if (v.contains("children")) {
        if (!v["children"].is_array()) Broken("Kinder von " + o->StyleName);
        for (const TJson& child : v["children"])
            o->Children.push_back(ReadObject(child, refs));
    }
    return o;
}

// Walks one class-typed property: style objects are left to the tree walks.
template <class BitmapFn, class PropsFn>
void WalkClassProp(TStyleProp& p, int level, BitmapFn bitmapFn, PropsFn propsFn) {
    // Nested objects and collection items are visited one level deeper.
    switch (p.Type) {
    case TPropType::Object:
        if (!p.Object) return;
        // A resolved reference points at a TStyleObject that the tree walk reaches on its own.
        // Following it here would change it twice, and darkening twice is not a no-op: 192 becomes
        // 58, then 24. It could also loop through an ancestor.
        if (dynamic_cast<TStyleObject*>(p.Object.get()) != nullptr) return;
        propsFn(p.Object.get(), level + 1);
        return;
    case TPropType::Bitmap:
        bitmapFn(p.Bitmap);
        return;
    case TPropType::MultiBitmap:
        for (QImage& item : p.Bitmaps)
            bitmapFn(item);
        return;
    case TPropType::Collection:
        for (auto& item : p.Items)
            propsFn(item.get(), level + 1);
        return;
    default:
        return;
    }
}

// Exactly the types that WalkClassProp descends into.
bool IsClassType(TPropType t) {
    return t == TPropType::Object || t == TPropType::Bitmap || t == TPropType::MultiBitmap ||
           t == TPropType::Collection;
}

// The pixels of a bitmap as $AARRGGBB words, changed in place.
template <class Fn> void MapPixels(QImage& bitmap, Fn fn) {
    // Null or empty images are skipped. Any other format is converted in place first, so the image
    // keeps the ARGB32 format afterwards and each pixel reads as a 0xAARRGGBB word.
    if (bitmap.isNull() || bitmap.width() == 0 || bitmap.height() == 0) return;
    if (bitmap.format() != QImage::Format_ARGB32) bitmap.convertTo(QImage::Format_ARGB32);
    for (int y = 0; y < bitmap.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
        for (int x = 0; x < bitmap.width(); ++x)
            fn(line[x]);
    }
}

// A pre-order search that ignores case: the node itself is checked before its children, so with
// duplicate names the first one in depth-first order wins.
TStyleObject* FindIn(TStyleObject& o, const std::string& name) {
    if (SameText(o.StyleName, name)) return &o;
    for (auto& c : o.Children)
        if (TStyleObject* f = FindIn(*c, name)) return f;
    return nullptr;
}

// The same search as FindIn, but it returns the shared pointer that reference resolution needs.
std::shared_ptr<TStyleObject> FindShared(const std::shared_ptr<TStyleObject>& o, const std::string& name) {
    if (SameText(o->StyleName, name)) return o;
    for (auto& c : o->Children)
        if (auto f = FindShared(c, name)) return f;
    return nullptr;
}

// The fill or brush colour of a fixed fill; the brush is made when missing.
void SetBrushColor(TStylePersistent& o, const char* brushProp, TAlphaColor color) {
    // A missing property is appended as an empty Object, a missing brush as a TBrush, and a
    // missing Color property as a Color. If the property exists with another type, or its Color is
    // not of Color type, nothing changes.
    TStyleProp* brush = o.Prop(brushProp);
    if (brush == nullptr) {
        o.Props.push_back(TStyleProp{});
        brush = &o.Props.back();
        brush->Name = brushProp;
        brush->Type = TPropType::Object;
    }
    if (brush->Type != TPropType::Object) return;
    if (!brush->Object) {
        brush->Object = std::make_shared<TStylePersistent>();
        brush->Object->ClassName = "TBrush";
    }
    TStyleProp* c = brush->Object->Prop("Color");
    if (c == nullptr) {
        brush->Object->Props.push_back(TStyleProp{});
        c = &brush->Object->Props.back();
        c->Name = "Color";
        c->Type = TPropType::Color;
    }
    if (c->Type == TPropType::Color) c->Color = color;
}

} // namespace

// A linear search: of properties whose names differ only in case, the first one is returned.
TStyleProp* TStylePersistent::Prop(const std::string& name) {
    for (TStyleProp& p : Props)
        if (SameText(p.Name, name)) return &p;
    return nullptr;
}

std::shared_ptr<TStyleObject> ReadStyleDescription(const std::string& text) {
    TJson doc;
    try {
        // Parse errors are rethrown through Broken, so the caller sees the same exception type as
        // for structural errors.
        doc = TJson::parse(text);
    } catch (const std::exception& e) {
        Broken(e.what());
    }
    std::vector<TPendingRef> refs;
    auto root = ReadObject(doc, refs);
    // References are resolved only after the whole tree exists, so they may name later siblings or
    // the root. Each name is searched from the root, and the first match wins.
    for (const TPendingRef& r : refs) {
        // A reference shares the tree's objects without owning them: the
        // tree owns its objects, so a reference to an ancestor makes no cycle.
        auto target = FindShared(root, r.StyleName);
        if (target) r.Owner->Props[r.Index].Object = std::shared_ptr<TStylePersistent>(std::shared_ptr<void>(), target.get());
    }
    return root;
}

// A standard RGB to HSL conversion that ignores alpha, with H in [0,1). For example 0xFF0000FF has
// max b = 1 and min 0, so L = 0.5, S = 1 and h = (0 - 0) / 1 + 4 = 4, which gives H = 4/6 ≈ 0.667.
// Greys return H = S = 0.
THsl ColorToHsl(TAlphaColor c) {
    float r = static_cast<float>(Red(c)) / 255.0f;
    float g = static_cast<float>(Green(c)) / 255.0f;
    float b = static_cast<float>(Blue(c)) / 255.0f;
    float mx = std::max({r, g, b});
    float mn = std::min({r, g, b});
    THsl out;
    out.L = (mx + mn) / 2.0f;
    if (mx == mn) return out; // grey: no hue, no saturation
    float d = mx - mn;
    out.S = out.L <= 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
    float h;
    if (r == mx)
        h = (g - b) / d;
    else if (g == mx)
        h = (b - r) / d + 2.0f;
    else
        h = (r - g) / d + 4.0f;
    h /= 6.0f;
    if (h < 0) h += 1.0f;
    out.H = h;
    return out;
}

// The inverse of ColorToHsl. For h 0.36, s 1 and l 0.5, q = 1 and p = 0: red has t ≈ 0.693 and
// gives 0, green has t = 0.36 and gives 1, and blue has t ≈ 0.027 and gives 0.16, which rounds to
// 41. The result is 0xFF00FF29.
TAlphaColor HslToColor(float h, float s, float l) {
    auto channel = [](float p, float q, float t) {
        if (t < 0) t += 1.0f;
        if (t > 1) t -= 1.0f;
        if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
        if (t < 0.5f) return q;
        if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
        return p;
    };
    float r, g, b;
    if (s == 0) {
        r = g = b = l;
    } else {
        float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
        float p = 2.0f * l - q;
        r = channel(p, q, h + 1.0f / 3.0f);
        g = channel(p, q, h);
        b = channel(p, q, h - 1.0f / 3.0f);
    }
    auto byte = [](float v) {
        // The result is clamped to 0..255, so inputs a little out of range still give valid bytes.
        long x = std::lround(v * 255.0f);
        return static_cast<TAlphaColor>(std::clamp(x, 0L, 255L));
    };
    return 0xFF000000u | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// x is the brightness in 0..1. From 0.86 up the grey is kept; above 0.56 it is scaled by 0.3; from
// 0.47 to 0.56 it is scaled by 0, which gives black; below 0.47 it is scaled by 0.42.
float GreyFactor(float x) {
    if (x >= BrightStep1) return 1.0f;
    if (x > BrightStep2) return FactorMid;
    if (x >= BrightStep3) return 0.0f;
    return FactorDark;
}

bool DarkenGrey(TAlphaColor& c) {
    uint32_t a = Alpha(c);
    // Fully transparent colours are left as they are.
    if (a == 0) return false;
    uint32_t r = Red(c), g = Green(c), b = Blue(c);
    uint32_t mx = std::max({r, g, b});
    uint32_t mn = std::min({r, g, b});
    // For 0xFFC0C0C0 the spread is 0, within 38. The brightness is 192/255 ≈ 0.75, so the factor
    // is 0.3, and 192 × 0.3 rounds to 58, giving 0xFF3A3A3A. Alpha is kept.
    if (static_cast<float>(mx - mn) > GreyLimit * static_cast<float>(a)) return false;
    float f = GreyFactor(static_cast<float>(mx) / static_cast<float>(a));
    // With factor 1, c is not written and false is returned.
    if (f >= 1.0f) return false;
    auto scale = [f](uint32_t v) { return static_cast<uint32_t>(std::lround(static_cast<float>(v) * f)); };
    c = (a << 24) | (scale(r) << 16) | (scale(g) << 8) | scale(b);
    return true;
}

TAlphaColor DarkenGreyColor(TAlphaColor c) {
    TAlphaColor d = c;
    return DarkenGrey(d) ? d : c;
}

// QRgb has the same 0xAARRGGBB layout, so pixels pass straight through DarkenGrey.
void DarkenBitmap(QImage& bitmap) {
    MapPixels(bitmap, [](QRgb& px) {
        TAlphaColor c = px;
        if (DarkenGrey(c)) px = c;
    });
}

bool IsStateColorName(const std::string& name) {
    for (const char* n : StateColorNames)
        if (SameText(name, n)) return true;
    return false;
}

void DarkenProps(TStylePersistent* object, int level) {
    // level counts nesting below the style object.
    if (object == nullptr || level > NestingLimit) return;
    for (TStyleProp& p : object->Props) {
        // One property that cannot be handled does not end the walk.
        try {
            if (p.Type == TPropType::Color) {
                // Read-only colours and the state colours named in StateColorNames keep their
                // value.
                if (!p.Writable || IsStateColorName(p.Name)) continue;
                TAlphaColor mapped = DarkenGreyColor(p.Color);
                if (mapped != p.Color) p.Color = mapped;
            } else if (IsClassType(p.Type)) {
                // Text colours keep their value: they are made to be read on
                // the dark fills as they stand.
                if (SameText(p.Name, "TextSettings") || SameText(p.Name, "Font")) continue;
                WalkClassProp(p, level, DarkenBitmap, DarkenProps);
            }
        } catch (...) {
        }
    }
}

void DarkenTree(TStyleObject* object) {
    if (object == nullptr) return;
    // The two named styles get fixed fills instead of the darkening pass, so their other
    // properties, such as a Stroke, are not darkened. Text objects skip only their own properties;
    // their children are still walked.
    if (SameText(object->StyleName, "backgroundstyle") && object->Kind == TStyleKind::Shape)
        SetBrushColor(*object, "Fill", BackgroundFill);
    else if (SameText(object->StyleName, "linefill") && object->Kind == TStyleKind::BrushObject)
        SetBrushColor(*object, "Brush", LineFill);
    else if (object->Kind != TStyleKind::Text)
        DarkenProps(object, 0);
    for (auto& child : object->Children)
        DarkenTree(child.get());
}

bool IsAccentColor(TAlphaColor c, THsl& hsl) {
    // hsl is filled even when the result is false.
    hsl = ColorToHsl(c);
    return hsl.S > AccentMinSaturation && hsl.H >= AccentHueLow && hsl.H <= AccentHueHigh;
}

TAlphaColor RecolorAccent(TAlphaColor c) {
    THsl hsl;
    // Only the hue is replaced; saturation, lightness and the original alpha are kept. With
    // AccentHue 0.36, 0xFF0000FF becomes 0xFF00FF29.
    if (Alpha(c) == 0 || !IsAccentColor(c, hsl)) return c;
    return (HslToColor(AccentHue, hsl.S, hsl.L) & 0x00FFFFFFu) | (c & 0xFF000000u);
}

void RecolorBitmapAccent(QImage& bitmap) {
    MapPixels(bitmap, [](QRgb& px) {
        if (Alpha(px) == 0) return;
        TAlphaColor c = RecolorAccent(px);
        if (c != px) px = c;
    });
}

// Unlike darkening, this pass also changes state colours and the colours inside TextSettings and
// Font; only read-only colours are skipped.
void RecolorAccentProps(TStylePersistent* object, int level) {
    if (object == nullptr || level > NestingLimit) return;
    for (TStyleProp& p : object->Props) {
        try {
            if (p.Type == TPropType::Color) {
                if (!p.Writable) continue;
                TAlphaColor mapped = RecolorAccent(p.Color);
                if (mapped != p.Color) p.Color = mapped;
            } else if (IsClassType(p.Type)) {
                WalkClassProp(p, level, RecolorBitmapAccent, RecolorAccentProps);
            }
        } catch (...) {
        }
    }
}

// Every object is visited, including Text objects.
void RecolorAccentTree(TStyleObject* object) {
    if (object == nullptr) return;
    RecolorAccentProps(object, 0);
    for (auto& child : object->Children)
        RecolorAccentTree(child.get());
}

// An unreadable or empty source gives nullptr, while a broken description throws. Darkening always
// runs. The accent pass is skipped for skDarkBlue, uses OrangeHue for skDarkOrange and GreenHue
// for any other skin.
std::shared_ptr<TStyleObject> LoadSkinStyle(TAppSkin skin) {
    QFile file(StyleSource());
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    QByteArray data = file.readAll();
    if (data.isEmpty()) return nullptr;
    auto root = ReadStyleDescription(data.toStdString());
    DarkenTree(root.get());
    if (skin != skDarkBlue) {
        AccentHue = skin == skDarkOrange ? OrangeHue : GreenHue;
        RecolorAccentTree(root.get());
    }
    return root;
}

TStyleObject* FindStyle(TStyleObject& root, const std::string& styleName) {
    return FindIn(root, styleName);
}

namespace {

// The property at the end of a path of class properties below a style object.
TStyleProp& PropAt(TStyleObject& root, const std::string& style, std::initializer_list<const char*> path) {
    // Each name on the path except the last must be an Object property that holds an object; the
    // last may have any type. Errors carry the dotted path, such as "buttonface.Fill.Bitmap".
    TStyleObject* o = FindStyle(root, style);
    if (o == nullptr) Broken("kein Stil " + style);
    TStylePersistent* at = o;
    std::string where = style;
    size_t i = 0;
    for (const char* name : path) {
        where += std::string(".") + name;
        TStyleProp* p = at->Prop(name);
        if (p == nullptr) Broken("keine Eigenschaft " + where);
        if (++i == path.size()) return *p;
        if (p->Type != TPropType::Object || !p->Object) Broken("kein Objekt " + where);
        at = p->Object.get();
    }
    // Reached only with an empty path, since the loop returns on its last name.
    Broken("leerer Pfad bei " + style);
}

QColor ColorAt(TStyleObject& root, const std::string& style, std::initializer_list<const char*> path) {
    TStyleProp& p = PropAt(root, style, path);
    if (p.Type != TPropType::Color) Broken("keine Farbe bei " + style);
    return QColor::fromRgba(p.Color);
}

// A pixel of the first column of a bitmap (of the first item of a
// multi-resolution bitmap), row given as a fraction of the height.
QColor BitmapColorAt(TStyleObject& root, const std::string& style, std::initializer_list<const char*> path,
                     double row) {
    TStyleProp& p = PropAt(root, style, path);
    const QImage* img = p.Type == TPropType::Bitmap                              ? &p.Bitmap
                        : p.Type == TPropType::MultiBitmap && !p.Bitmaps.empty() ? &p.Bitmaps.front()
                                                                                 : nullptr;
    if (img == nullptr || img->isNull()) Broken("kein Bitmap bei " + style);
    // The row is row × height, truncated and clamped; with height 22, row 0.25 gives 5 and 0.5
    // gives 11.
    int y = std::clamp(static_cast<int>(row * img->height()), 0, img->height() - 1);
    return QColor::fromRgba(img->pixel(0, y));
}

// Selected rows of every grid, list and menu show the selection text on the
// selection colour. The style's white reads on its own blue, not on the
// bright green or orange the accent pass makes of it: then the one of black
// and white that contrasts more.
QColor SelectedTextOn(const QColor& described, const QColor& selection) {
    return ContrastRatio(described, selection) >= ReadableContrast ? described : BlackOrWhiteOn(selection);
}

// All four values are integers from 0 to 255, alpha included.
QString Css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace

TSkinLook SkinLookFromStyle(TStyleObject& root) {
    // Every colour is read before the palette is built, so a missing style, path or type throws
    // and no partial look is returned.
    const QColor window = ColorAt(root, "backgroundstyle", {"Fill", "Color"});
    const QColor shadow = ColorAt(root, "backgroundstyle", {"Stroke", "Color"});
    const QColor windowText = ColorAt(root, "labelstyle", {"TextSettings", "FontColor"});
    const QColor base = ColorAt(root, "editbackground", {"Fill", "Color"});
    const QColor text = ColorAt(root, "edittext", {"TextSettings", "FontColor"});
    const QColor prompt = ColorAt(root, "prompttext", {"TextSettings", "FontColor"});
    const QColor alternate = ColorAt(root, "alternaterow", {"Fill", "Color"});
    const QColor buttonText = ColorAt(root, "buttonstyle", {"FontColor"});
    // Light, midlight and button come from one gradient bitmap, sampled at its top, at a quarter
    // of its height and at its middle.
    const QColor light = BitmapColorAt(root, "buttonface", {"Fill", "Bitmap"}, 0.0);
    const QColor midlight = BitmapColorAt(root, "buttonface", {"Fill", "Bitmap"}, 0.25);
    const QColor button = BitmapColorAt(root, "buttonface", {"Fill", "Bitmap"}, 0.5);
    const QColor dark = ColorAt(root, "buttonface", {"Stroke", "Color"});
    const QColor mid = ColorAt(root, "scrollthumb", {"Fill", "Color"});
    const QColor highlight = BitmapColorAt(root, "selection", {"Fill", "Bitmap"}, 0.0);
    const QColor highlightText = ColorAt(root, "selectiontext", {"TextSettings", "FontColor"});
    const QColor hintBack = ColorAt(root, "hintbackground", {"Fill", "Color"});
    const QColor hintFrame = ColorAt(root, "hintbackground", {"Stroke", "Color"});
    const QColor hintText = ColorAt(root, "hinttext", {"TextSettings", "FontColor"});
    const QColor disabledText = ColorAt(root, "disabledtext", {"TextSettings", "FontColor"});
    const QColor link = ColorAt(root, "linktext", {"TextSettings", "FontColor"});
    const QColor gridLine = ColorAt(root, "linefill", {"Brush", "Color"});

    TSkinLook look;
    QPalette& pal = look.Palette;
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        {QPalette::Window, window},
        {QPalette::WindowText, windowText},
        {QPalette::Base, base},
        {QPalette::AlternateBase, alternate},
        {QPalette::Text, text},
        {QPalette::PlaceholderText, prompt},
        {QPalette::Button, button},
        {QPalette::ButtonText, buttonText},
        {QPalette::Light, light},
        {QPalette::Midlight, midlight},
        {QPalette::Mid, mid},
        {QPalette::Dark, dark},
        {QPalette::Shadow, shadow},
        {QPalette::BrightText, highlightText},
        {QPalette::Highlight, highlight},
        {QPalette::HighlightedText, SelectedTextOn(highlightText, highlight)},
        {QPalette::ToolTipBase, hintBack},
        {QPalette::ToolTipText, hintText},
        {QPalette::Link, link},
        {QPalette::LinkVisited, link},
    };
    // All groups are set first and then the disabled group is overridden for four text roles; the
    // reverse order would overwrite the disabled text colour.
    for (const auto& [role, colour] : roles)
        pal.setColor(QPalette::All, role, colour);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                     QPalette::PlaceholderText})
        pal.setColor(QPalette::Disabled, role, disabledText);

    // The grid line colour and the tooltip colours and frame are passed as a style sheet, in
    // rgba() form.
    look.StyleSheet = QStringLiteral("QTableView { gridline-color: %1; }\n"
                                     "QToolTip { color: %2; background-color: %3; border: 1px solid %4; }\n")
                          .arg(Css(gridLine), Css(hintText), Css(hintBack), Css(hintFrame));
    return look;
}

void SetSkinStyleSource(const QString& source) {
    StyleSource() = source;
}

QString SkinStyleSource() {
    return StyleSource();
}

} // namespace sylvenet
