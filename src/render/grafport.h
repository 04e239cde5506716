// The drawing state of a QuickDraw port as a picture's opcodes set it: the pen, the patterns,
// the colours, the text state, the origin and the clip.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render/canvas.h"
#include "render/modes.h"
#include "render/region.h"
#include "render/text.h"

namespace zed::render {

// A point in the picture's local coordinates.
struct Point {
    int32_t h = 0, v = 0;
};

// An 8 × 8 bit pattern, with a pixel pattern's colours when it has them.
struct Pattern {
    uint8_t bits[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::shared_ptr<PixPattern> pix;  // a pixel pattern's colours, or null

    // An old-style pattern alone: its pixel pattern, if any, goes.
    void setBits(const uint8_t from[8]) {
        std::copy(from, from + 8, bits);
        pix.reset();
    }
};

struct GrafPort {
    // The pen: its location, size (pnW wide, pnH tall), mode and pattern.
    Point pnLoc{0, 0};
    int16_t pnW = 1, pnH = 1;
    int pnMode = kPatCopy;
    Pattern pnPat{}, fillPat{};
    Pattern bkPat{{0, 0, 0, 0, 0, 0, 0, 0}, nullptr};
    Point ovSize{0, 0};  // the corner oval of rounded rectangles
    // Colours.
    Rgb fg{0, 0, 0}, bk{255, 255, 255};
    Rgb hilite = kDefaultHilite;
    // HiliteMode was given: the next drawing operation, when it inverts, highlights instead.
    bool hiliteNext = false;
    // Text: the style, the text location, and the names FontName gave font numbers.
    TextStyle txt;
    Point txLoc{0, 0};
    std::vector<std::pair<int16_t, std::string>> fontNames;
    // The origin, as Origin moved it, and the clip in device pixels.
    int32_t originH = 0, originV = 0;
    bool clipAll = true;  // no clip region set yet: the whole canvas
    Region clip;
    bool clipSmallerThanFrame = false;

    // The mode a drawing in `mode` takes: an inverting mode turns into the hilite mode after
    // HiliteMode.
    [[nodiscard]] int highlighted(int mode) const {
        const bool inverts = mode == kSrcXor || mode == kSrcXor + kPatCopy;
        return hiliteNext && inverts ? kHilite : mode;
    }
};

}  // namespace zed::render
