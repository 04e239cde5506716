// QuickDraw's transfer modes, by value and as one table: for each mode, how the raster canvas
// combines a source pixel with the pixel beneath (a combiner chosen once for a whole fill),
// what a Boolean mode does in its source form, the Cairo operator a vector page or a text run
// draws it with (or the nearest there is), and whether its result depends on the pixels
// beneath.
#pragma once

#include <cairo.h>

#include <cstdint>

namespace zed::render {

enum : int {
    kSrcCopy = 0,
    kSrcOr = 1,
    kSrcXor = 2,
    kSrcBic = 3,
    kNotSrcCopy = 4,
    kNotSrcOr = 5,
    kNotSrcXor = 6,
    kNotSrcBic = 7,
    kPatCopy = 8,
    kNotPatBic = 15,
    kBlend = 32,
    kAddPin = 33,
    kAddOver = 34,
    kSubPin = 35,
    kTransparent = 36,
    kAddMax = 37,
    kSubOver = 38,
    kAdMin = 39,
    kGrayishTextOr = 49,
    kHilite = 50,
    kDitherCopy = 64
};

// The colours a mode combines with, as 0xFFRRGGBB pixels: the port's foreground, background
// and highlight colours.
struct ModeColours {
    uint32_t fg = 0xFF000000u, bk = 0xFFFFFFFFu, hilite = 0xFFFFFF00u;
};

// The Boolean modes on one-bit sources: a 1 bit is the foreground colour, a 0 bit the
// background (the inverted modes invert the bit first); Source is kSrcCopy, kSrcOr, kSrcXor or
// kSrcBic.
template <int Source, bool Inverted>
constexpr uint32_t booleanBit(uint32_t dst, uint32_t src, const ModeColours &c) {
    const bool b = Inverted ? src == 0 : src != 0;
    switch (Source) {
        case kSrcCopy:
            return b ? c.fg : c.bk;
        case kSrcOr:
            return b ? c.fg : dst;
        case kSrcXor:
            return b ? (dst ^ 0x00FFFFFFu) : dst;
        default:  // srcBic
            return b ? c.bk : dst;
    }
}

// The new pixel for the pixel beneath `dst` and a source. A one-bit source (patterns and
// BitMaps, which take fg and bk) passes its bit as 0 or 1, a colour source its 0xFFRRGGBB
// colour.
using Combiner = uint32_t (*)(uint32_t dst, uint32_t src, const ModeColours &c);

struct TransferMode {
    Combiner bit;     // for one-bit sources
    Combiner colour;  // for colour sources
    // The Boolean modes (source modes 0-7 and their pattern forms 8-15) by their source form:
    // boolean, then source (kSrcCopy, kSrcOr, kSrcXor or kSrcBic) and whether the source is
    // inverted first.
    bool boolean;
    int source;
    bool inverted;
    // The result combines source and destination colours arithmetically, or swaps colours
    // beneath: a vector page cannot express it and leaves it to the raster path.
    bool readsBeneath;
    // The operator a solid source in this mode is drawn with on Cairo: the Xor modes invert
    // (DIFFERENCE with white), and so does hilite where the pixels beneath cannot be read (what
    // it is on a black and white screen); every other mode draws OVER, as a copy or its
    // nearest.
    cairo_operator_t cairo;
    // The mode a text run draws as: pattern modes their source modes, ditherCopy srcCopy,
    // hilite itself, the rest srcOr (grayishTextOr with a dimmed foreground).
    int text;
};

// The mode's row of the table; values with no mode of their own copy.
[[nodiscard]] const TransferMode &transferMode(int mode);

}  // namespace zed::render
