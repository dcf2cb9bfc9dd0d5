// How the dark skins are made: the dark style description (a tree of style
// objects with typed properties, read from the program's resources), the
// darkening and accent passes over that tree, and the mapping of the finished
// tree onto the toolkit's Fusion style as a palette and a small style sheet.
// ui/AppTheme.cpp applies the result; the tests look at each step.
// User-interface thread only.
#pragma once

#include "ui/AppTheme.h"

#include <QImage>
#include <QPalette>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace sylvenet {

struct TStylePersistent;

// What a property holds. A property of class type (Object) may hold nothing,
// another persistent object, or a style object of the tree (which the walks
// never follow).
enum class TPropType { Color, Object, Bitmap, MultiBitmap, Collection, Other };

struct TStyleProp {
    std::string Name;
    TPropType Type = TPropType::Other;
    bool Writable = true;
    TAlphaColor Color = 0;
    std::shared_ptr<TStylePersistent> Object;
    QImage Bitmap;                                        // ARGB32, not premultiplied
    std::vector<QImage> Bitmaps;                          // the items of a multi-resolution bitmap
    std::vector<std::shared_ptr<TStylePersistent>> Items; // a collection
    std::string Text;                                     // any other value, as written
};

// Brushes, strokes, fonts, text settings and the like: properties only.
struct TStylePersistent {
    virtual ~TStylePersistent() = default;
    std::string ClassName;
    std::vector<TStyleProp> Props;

    // The first property of that name (ASCII case ignored), or nullptr.
    TStyleProp* Prop(const std::string& name);
};

enum class TStyleKind { Control, Shape, BrushObject, Text };

// An object of the style tree: it has a style name and may have children.
struct TStyleObject : TStylePersistent {
    std::string StyleName;
    TStyleKind Kind = TStyleKind::Control;
    std::vector<std::shared_ptr<TStyleObject>> Children;
};

// Reads a style description; throws std::runtime_error when the text is no
// description. Bitmaps come unpacked into images.
std::shared_ptr<TStyleObject> ReadStyleDescription(const std::string& text);

// The target hue of the accent pass; 0.36 at program start.
extern float AccentHue;

struct THsl {
    float H = 0, S = 0, L = 0;
};
THsl ColorToHsl(TAlphaColor c);
// Alpha is 255.
TAlphaColor HslToColor(float h, float s, float l);

float GreyFactor(float x);
// Darkens a neutral grey in place; true when it changed.
bool DarkenGrey(TAlphaColor& c);
TAlphaColor DarkenGreyColor(TAlphaColor c);
void DarkenBitmap(QImage& bitmap);
bool IsStateColorName(const std::string& name);
void DarkenProps(TStylePersistent* object, int level);
void DarkenTree(TStyleObject* object);

bool IsAccentColor(TAlphaColor c, THsl& hsl);
TAlphaColor RecolorAccent(TAlphaColor c);
void RecolorBitmapAccent(QImage& bitmap);
void RecolorAccentProps(TStylePersistent* object, int level);
void RecolorAccentTree(TStyleObject* object);

// The dark style of the skin, both passes run; nullptr when the description
// cannot be loaded. Throws when it is broken.
std::shared_ptr<TStyleObject> LoadSkinStyle(TAppSkin skin);

// What the toolkit is given for a dark skin.
struct TSkinLook {
    QPalette Palette;
    QString StyleSheet;
};
// Throws std::runtime_error when the tree lacks an element the look needs.
TSkinLook SkinLookFromStyle(TStyleObject& root);

// The object of that style name (ASCII case ignored), depth first, or nullptr.
TStyleObject* FindStyle(TStyleObject& root, const std::string& styleName);

// Where the dark style description is read from: a resource name or a file
// path. Tests point it elsewhere to see what a broken description does.
void SetSkinStyleSource(const QString& source);
QString SkinStyleSource();

} // namespace sylvenet
