// QuickDraw text on Cairo: a run of MacRoman bytes drawn with the port's text font, size, face,
// mode and spacing, with its baseline at the text location, and the width the location then
// advances by.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zed::render {

// txFace bits.
enum : uint8_t {
    kFaceBold = 1,
    kFaceItalic = 2,
    kFaceUnderline = 4,
    kFaceOutline = 8,
    kFaceShadow = 16,
    kFaceCondense = 32,
    kFaceExtend = 64,
};

// The text fields of the port.
struct TextStyle {
    int16_t fontId = 0;     // txFont
    std::string fontName;   // the name a FontName opcode gave fontId; "" for its classic name
    int16_t size = 0;       // txSize in points, a unit of the picture each; 0 is the system size
    uint8_t face = 0;       // txFace bits
    int16_t mode = 1;       // txMode; srcOr until set
    double spaceExtra = 0;  // SpExtra: added to the width of each space
    double charExtra = 0;   // ChExtra: added to the width of every other character
    double ratioH = 1, ratioV = 1;  // TxRatio: numerator over denominator, per axis
};

// Colours as 0..1 RGB. antialias off draws glyphs as hard-edged bitmaps, as QuickDraw did.
struct TextPaint {
    double fg[3] = {0, 0, 0};
    double bg[3] = {1, 1, 1};
    double hilite[3] = {1, 1, 0};  // the hilite mode's highlight colour
    bool antialias = false;
    // Whether alpha groups may be cut to the rows their ink covers: the pixels are the same,
    // and Cairo makes fewer and smaller surfaces than for the whole text.
    bool tightGroups = false;
};

// The font size QuickDraw draws for txSize: 0 and negative sizes are the system size.
[[nodiscard]] double effectiveTextSize(int16_t size);

// The width QuickDraw advances the text location by for these bytes, in picture units: each
// character's width in the font (whole units, as QuickDraw measured them), plus spaceExtra for
// each space and charExtra for every other character, plus the face's extra width (bold,
// outline, shadow, extend widen each character by a unit or two, condense narrows it).
// Control characters take no room.
[[nodiscard]] double measureText(const TextStyle &style, std::string_view macRomanBytes);

// A box in picture units that holds everything drawText paints for these bytes at (x, y),
// for culling and for the areas a vector page must leave to the raster path.
struct TextBounds {
    double left = 0, top = 0, right = 0, bottom = 0;
};
[[nodiscard]] TextBounds textBounds(const TextStyle &style, double x, double y,
                                    std::string_view macRomanBytes);

// Whether text in this mode depends on the pixels beneath it (the Xor modes invert them, the
// hilite mode swaps two of their colours).
[[nodiscard]] bool textNeedsPixels(int16_t mode);

// Draws the bytes with the baseline's left end at (x, y) in cr's user space (its transform
// and clip apply) in the style's transfer mode: srcOr draws the glyphs in the foreground,
// srcBic in the background, srcXor inverts under them, srcCopy first fills the text's
// ascent-to-descent box with the background; the notSrc modes do the same to the box outside
// the glyphs. Pattern modes act as their source modes, grayishTextOr draws a dimmed
// foreground, hilite swaps the background and highlight colours under the glyphs (blended by
// the ink's coverage when smooth; only an image surface's pixels can be read, so elsewhere it
// inverts), the arithmetic modes draw as srcOr. On vector surfaces the glyphs stay text.
// cr's state is left as it was. Returns measureText's advance.
double drawText(cairo_t *cr, const TextStyle &style, double x, double y,
                std::string_view macRomanBytes, const TextPaint &paint);

}  // namespace zed::render
