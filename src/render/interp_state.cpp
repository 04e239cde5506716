// The opcodes that set the port's state: the clip, patterns, the pen, the origin, colours and
// the text state.
#include <cstring>

#include "render/interpreter.h"

namespace zed::render {

namespace {

// The eight colours of the old colour model (fgColor, bkColor), by their QuickDraw values.
Rgb oldColor(uint32_t c) {
    // Values outside the list fall through to black rather than failing the opcode.
    switch (c) {
        case 33:
            return {0, 0, 0};
        case 30:
            return {255, 255, 255};
        case 205:
            return {255, 0, 0};  // redColor
        case 341:
            return {0, 255, 0};
        case 409:
            return {0, 0, 255};
        case 273:
            return {0, 255, 255};
        case 137:
            return {255, 0, 255};
        case 69:
            return {255, 255, 0};
        default:
            return {0, 0, 0};
    }
}

// An RGBColor: three 16-bit channels, of which the high bytes are kept.
Rgb rgbWords(Cursor &c) {
    // The channels are read in separate declarators because these run in order, so the cursor
    // yields red, green, then blue. A channel of 0x80FF keeps 0x80.
    const uint16_t r = c.u16(), g = c.u16(), b = c.u16();
    return {static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(g >> 8),
            static_cast<uint8_t>(b >> 8)};
}

}  // namespace

// Gathers the port's current colours and the scale into one value for a draw. The pixel pattern is
// passed as a bare pointer that the Pattern still owns, so the Ink must not outlive that pattern's
// pixels.
Ink Interpreter::inkOf(const Pattern &pat, int mode) const {
    Ink k;
    std::memcpy(k.bits, pat.bits, 8);
    k.pix = pat.pix.get();
    k.fg = port_.fg;
    k.bk = port_.bk;
    k.hilite = port_.hilite;
    k.mode = mode;
    k.scaleX = o_.scaleX;
    k.scaleY = o_.scaleY;
    // Device position of coordinate 0, which moves when Origin changes the transform.
    k.orgX = t_.fx(0);
    k.orgY = t_.fy(0);
    return k;
}

// The data begins with the bounding box as top, left, bottom, right. With fewer than 8 bytes there
// is no box to compare, and clipSmallerThanFrame keeps its earlier value.
bool Interpreter::opClipRgn(uint16_t, int64_t) {
    std::vector<uint8_t> data;
    if (!readSized(data)) return false;
    if (data.size() >= 8) {
        const Rect b{static_cast<int16_t>(loadBE16(data.data())),
                     static_cast<int16_t>(loadBE16(data.data() + 2)),
                     static_cast<int16_t>(loadBE16(data.data() + 4)),
                     static_cast<int16_t>(loadBE16(data.data() + 6))};
        // Measured in the coordinates before any Origin change, against the frame.
        const Rect &f = h_.space();
        // With originH at 10 and a frame left of 0, a clip left of 10 becomes 0 and still covers
        // that edge.
        const int32_t dh = port_.originH, dv = port_.originV;
        // More than 8 bytes means the region has a shape beyond its box, so it counts as smaller
        // even if the box covers the frame.
        port_.clipSmallerThanFrame = data.size() > 8 || b.top - dv > f.top ||
                                     b.left - dh > f.left || b.bottom - dv < f.bottom ||
                                     b.right - dh < f.right;
    }
    port_.clipAll = false;
    // Built with the transform of this moment, in device pixels, so a later Origin does not move
    // it. With no rows to build, parsing the region is skipped.
    port_.clip = building() ? pictureRegion(data.data(), data.size(), t_, win_) : Region{};
    return true;
}

bool Interpreter::opBitPattern(uint16_t op, int64_t) {
    uint8_t bits[8];
    c_.bytes(bits, 8);
    Pattern &pat = op == kOpBkPat ? port_.bkPat : op == kOpPnPat ? port_.pnPat : port_.fillPat;
    pat.setBits(bits);
    return true;
}

bool Interpreter::opPixPattern(uint16_t op, int64_t) {
    return pixPat(op == kOpBkPixPat   ? port_.bkPat
                  : op == kOpPnPixPat ? port_.pnPat
                                      : port_.fillPat);
}

bool Interpreter::pixPat(Pattern &pat) {
    const uint16_t patType = c_.u16();
    c_.bytes(pat.bits, 8);
    // Dropped before the checks below, so a plain pattern or a failed read cannot leave the
    // previous pixels over the new bits.
    pat.pix.reset();
    if (!c_.ok()) return false;
    if (patType == 2) {
        // A dither pattern: the RGB colour it stands for.
        const Rgb col = rgbWords(c_);
        auto pp = std::make_shared<PixPattern>();
        // One pixel is enough for a solid colour.
        pp->width = pp->height = 1;
        pp->pixels = {col.pixel()};
        pat.pix = pp;
        return c_.ok();
    }
    if (patType != 1) return true;  // an old-style pattern alone
    auto pp = std::make_shared<PixPattern>();
    // Pixels are read into a fresh object and attached only on success, so a failure leaves the
    // pattern without pixels, not with half of them.
    if (!readPatternPixels(c_, pp->width, pp->height, pp->pixels)) return false;
    pat.pix = pp;
    return true;
}

bool Interpreter::opPen(uint16_t op, int64_t) {
    if (op == kOpPnSize) {
        // Height comes first in the data.
        port_.pnH = c_.s16();
        port_.pnW = c_.s16();
    } else if (op == kOpPnMode) {
        port_.pnMode = c_.u16();
    } else {  // OvSize
        port_.ovSize.v = c_.s16();
        port_.ovSize.h = c_.s16();
    }
    return true;
}

bool Interpreter::opOrigin(uint16_t, int64_t) {
    // Horizontal comes first here, unlike in the pen opcodes.
    const int16_t dh = c_.s16(), dv = c_.s16();
    // Later coordinates are in the moved system; the pen stays where it was.
    port_.originH += dh;
    port_.originV += dv;
    // Moving the origin from 0 to 10 takes a pen at 5 to 15, so its distance from the origin stays
    // 5.
    port_.pnLoc.h += dh;
    port_.pnLoc.v += dv;
    // Must follow both origin changes, since it computes the offsets from them.
    updateTransform();
    return true;
}

bool Interpreter::opColour(uint16_t op, int64_t) {
    switch (op) {
        case kOpFgColor:
            port_.fg = oldColor(c_.u32());
            break;
        case kOpBkColor:
            port_.bk = oldColor(c_.u32());
            break;
        case kOpRGBFgCol:
            port_.fg = rgbWords(c_);
            break;
        case kOpRGBBkCol:
            port_.bk = rgbWords(c_);
            break;
        case kOpHiliteMode:
            port_.hiliteNext = true;
            break;
        case kOpHiliteColor:
            port_.hilite = rgbWords(c_);
            break;
        default:  // DefHilite
            port_.hilite = kDefaultHilite;
            break;
    }
    return true;
}

bool Interpreter::opTextState(uint16_t op, int64_t) {
    TextStyle &txt = port_.txt;
    switch (op) {
        case kOpTxFont:
            txt.fontId = c_.s16();
            break;
        case kOpTxFace:
            txt.face = c_.u8();
            break;
        case kOpTxMode:
            txt.mode = c_.s16();
            break;
        case kOpSpExtra:
            // A 16.16 fixed-point number: 98304 becomes 1.5.
            txt.spaceExtra = c_.s32() / 65536.0;
            break;
        case kOpTxSize:
            txt.size = c_.s16();
            break;
        case kOpChExtra:
            txt.charExtra = c_.s16();
            break;
        default: {  // TxRatio
            const int16_t nv = c_.s16(), nh = c_.s16(), dv = c_.s16(), dh = c_.s16();
            // Numerators precede denominators, vertical first in each pair. Dividing as double
            // keeps 1 over 2 at 0.5, and a zero denominator gives 1.
            txt.ratioH = dh ? double(nh) / dh : 1;
            txt.ratioV = dv ? double(nv) / dv : 1;
            break;
        }
    }
    return true;
}

bool Interpreter::opFontName(uint16_t, int64_t) {
    const uint16_t len = c_.u16();
    // The length counts what follows it: a six-letter name needs 2 + 1 + 6 = 9 bytes.
    const int64_t endAt = c_.pos() + len;
    const int16_t id = c_.s16();
    const uint8_t n = c_.u8();
    std::string name(n, '\0');
    c_.bytes(name.data(), n);
    // A name running past the declared end is damage; a shorter one is accepted, and the seek
    // skips what is left. The font list is untouched until this passes.
    if (!c_.ok() || c_.pos() > endAt) return false;
    c_.seek(endAt);
    // Removing the old entry first keeps one name for each id, the latest.
    std::erase_if(port_.fontNames, [&](const auto &e) { return e.first == id; });
    port_.fontNames.emplace_back(id, std::move(name));
    return true;
}

}  // namespace zed::render
