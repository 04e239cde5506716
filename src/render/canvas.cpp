/*
 * Combines source and destination pixels and writes the results over the spans of a region, in
 * memory shared with Cairo. A fill cuts its region to the strip, picks a pattern bit or pattern
 * colour for each pixel and passes it to transfer, except where a solid copy can be written
 * straight. Inverting flips the colour bits without transfer. The Cairo context is made on first
 * request over the same memory, so order matters: ask for the context again after direct drawing,
 * and flush it before touching the pixels directly.
 */
#include "render/canvas.h"

#include <algorithm>
#include <cmath>

namespace zed::render {

namespace {

uint8_t ch(uint32_t p, int shift) {
    return static_cast<uint8_t>(p >> shift);
}

// Applies f to the three colour channels.
template <typename F>
uint32_t perChannel(uint32_t d, uint32_t s, F f) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        // f works on plain ints, so its result may leave the byte range; the clamp is what pins
        // addPin (200 + 100 gives 255) and subPin (50 - 80 gives 0).
        const int v = std::clamp(f(int{ch(d, shift)}, int{ch(s, shift)}), 0, 255);
        out |= uint32_t(v) << shift;
    }
    return out;
}

}  // namespace

uint32_t transfer(uint32_t dst, uint32_t src, bool isBit, bool bit, int mode, Rgb fg, Rgb bk,
                  Rgb hilite) {
    // Pattern modes act as the source modes eight below them, so one set of cases serves both.
    if (mode >= kPatCopy && mode < kPatCopy + 8) mode -= kPatCopy;
    if (mode >= 0 && mode < 8) {
        // The upper four of these eight modes are the lower four with the source inverted, which
        // is why the switches look at mode & 3 alone.
        const bool inverted = mode >= kNotSrcCopy;
        if (isBit) {
            // One-bit sources: a 1 bit is the foreground colour, a 0 bit the background.
            const bool b = inverted ? !bit : bit;
            switch (mode & 3) {
                case kSrcCopy:
                    return b ? fg.pixel() : bk.pixel();
                case kSrcOr:
                    return b ? fg.pixel() : dst;
                case kSrcXor:
                    return b ? (dst ^ 0x00FFFFFFu) : dst;
                default:  // srcBic
                    return b ? bk.pixel() : dst;
            }
        }
        // Colour sources: white is where a one-bit source would hold 0 bits.
        const uint32_t s = inverted ? (src ^ 0x00FFFFFFu) : src;
        // A white source pixel leaves the destination as it is in the last three cases; a black
        // one gives black for Or, inverts for Xor and gives white for Bic.
        switch (mode & 3) {
            case kSrcCopy:
                return s | 0xFF000000u;
            case kSrcOr:
                return (dst & s) | 0xFF000000u;
            case kSrcXor:
                return (dst ^ (~s & 0x00FFFFFFu)) | 0xFF000000u;
            default:
                return (dst | (~s & 0x00FFFFFFu)) | 0xFF000000u;
        }
    }
    // From here a one-bit source counts as a colour, so its 0 bits take part in the arithmetic as
    // bk.
    const uint32_t s = isBit ? (bit ? fg.pixel() : bk.pixel()) : src;
    switch (mode) {
        case kBlend:
            // The added 1 rounds halves up: 0 and 255 blend to 128.
            return perChannel(dst, s, [](int d, int v) { return (d + v + 1) / 2; });
        case kAddPin:
            return perChannel(dst, s, [](int d, int v) { return d + v; });
        case kAddOver:
            // The mask wraps the sum before perChannel can clamp it: 200 + 100 gives 44.
            return perChannel(dst, s, [](int d, int v) { return (d + v) & 0xFF; });
        case kSubPin:
            return perChannel(dst, s, [](int d, int v) { return d - v; });
        case kTransparent:
            // Only the colour bits are compared, since the top byte carries no colour.
            return (s & 0x00FFFFFFu) == (bk.pixel() & 0x00FFFFFFu) ? dst : (s | 0xFF000000u);
        case kAddMax:
            return perChannel(dst, s, [](int d, int v) { return std::max(d, v); });
        case kSubOver:
            // Wraps below zero as well: 50 - 80 gives 226.
            return perChannel(dst, s, [](int d, int v) { return (d - v) & 0xFF; });
        case kAdMin:
            return perChannel(dst, s, [](int d, int v) { return std::min(d, v); });
        case kGrayishTextOr:
            return (dst & s) | 0xFF000000u;
        case kHilite: {
            // Inside the source's ink the background colour and the highlight colour trade
            // places; every other colour stays.
            const bool ink = isBit ? bit : (s & 0x00FFFFFFu) != (bk.pixel() & 0x00FFFFFFu);
            if (!ink) return dst;
            const uint32_t d = dst & 0x00FFFFFFu;
            if (d == (bk.pixel() & 0x00FFFFFFu)) return hilite.pixel();
            if (d == (hilite.pixel() & 0x00FFFFFFu)) return bk.pixel();
            return dst;
        }
        default:  // ditherCopy and the rest copy
            return s | 0xFF000000u;
    }
}

Canvas::Canvas(int32_t width, int32_t top, int32_t rows)
    : width_(width),
      top_(top),
      rows_(rows),
      data_(static_cast<size_t>(width) * static_cast<size_t>(rows), 0xFFFFFFFFu) {}

// The surface draws into data_ without owning it, so both Cairo objects go here, before the
// members are destroyed.
Canvas::~Canvas() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

void Canvas::clear() {
    std::fill(data_.begin(), data_.end(), 0xFFFFFFFFu);
}

Region Canvas::clipToStrip(const Region &r) const {
    return r.clippedTo(0, top_, width_, top_ + rows_);
}

void Canvas::fill(const Region &area, const Ink &ink) {
    // row() checks no bounds, so this cut is what keeps the writes below inside data_.
    const Region r = clipToStrip(area);
    if (r.empty()) return;
    const bool solidFg =
        !ink.pix && std::all_of(ink.bits, ink.bits + 8, [](uint8_t b) { return b == 0xFF; });
    const bool solidBk =
        !ink.pix && std::all_of(ink.bits, ink.bits + 8, [](uint8_t b) { return b == 0; });
    for (int32_t y = r.top(); y < r.bottom(); ++y) {
        const Region::Spans s = r.row(y);
        if (s.begin == s.end) continue;
        uint32_t *line = row(y);
        // Floor, not truncation, keeps the tiling even across the origin: at scale 2, one row
        // above orgY is pattern row -1, not a second row 0.
        const int32_t py = static_cast<int32_t>(std::floor((y - ink.orgY) / ink.scaleY));
        for (const int32_t *p = s.begin; p != s.end; p += 2) {
            if (solidFg || solidBk) {
                const bool bit = solidFg;
                // Clearing 8 folds patCopy onto srcCopy; a copy ignores the destination, so the
                // span needs no transfer for each pixel.
                if ((ink.mode & ~8) == kSrcCopy && ink.mode < 16) {
                    std::fill(line + p[0], line + p[1], bit ? ink.fg.pixel() : ink.bk.pixel());
                    continue;
                }
                for (int32_t x = p[0]; x < p[1]; ++x)
                    line[x] = transfer(line[x], 0, true, bit, ink.mode, ink.fg, ink.bk, ink.hilite);
                continue;
            }
            for (int32_t x = p[0]; x < p[1]; ++x) {
                const int32_t px = static_cast<int32_t>(std::floor((x - ink.orgX) / ink.scaleX));
                if (ink.pix) {
                    const int32_t w = ink.pix->width, h = ink.pix->height;
                    // C++'s remainder keeps the sign of px, so w is added and reduced again: px -1
                    // with w 5 gives -1, then 4. Width and height must not be zero.
                    const int32_t ix = ((px % w) + w) % w, iy = ((py % h) + h) % h;
                    const uint32_t c = ink.pix->pixels[static_cast<size_t>(iy) * w + ix];
                    line[x] =
                        transfer(line[x], c, false, false, ink.mode, ink.fg, ink.bk, ink.hilite);
                } else {
                    // The leftmost pattern pixel is the high bit. The & 7 also wraps negative
                    // positions, -1 becoming 7.
                    const bool bit = (ink.bits[py & 7] >> (7 - (px & 7))) & 1;
                    line[x] = transfer(line[x], 0, true, bit, ink.mode, ink.fg, ink.bk, ink.hilite);
                }
            }
        }
    }
}

void Canvas::invert(const Region &area) {
    const Region r = clipToStrip(area);
    for (int32_t y = r.top(); y < r.bottom(); ++y) {
        const Region::Spans s = r.row(y);
        uint32_t *line = row(y);
        for (const int32_t *p = s.begin; p != s.end; p += 2)
            for (int32_t x = p[0]; x < p[1]; ++x) line[x] ^= 0x00FFFFFFu;
    }
}

cairo_t *Canvas::cairo() {
    if (!cr_) {
        surface_ = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char *>(data_.data()), CAIRO_FORMAT_RGB24, width_, rows_,
            static_cast<int>(stride() * 4));
        // Shifts canvas rows to surface rows: with top_ at 100, canvas row 130 lands on surface
        // row 30.
        cairo_surface_set_device_offset(surface_, 0, -top_);
        cr_ = cairo_create(surface_);
    }
    cairo_surface_mark_dirty(surface_);  // the canvas's own drawing went around Cairo
    return cr_;
}

void Canvas::flush() {
    // Without a surface Cairo has drawn nothing, so nothing can be pending.
    if (!surface_) return;
    // Cairo's RGB24 leaves the top byte undefined: readers of the canvas mask it.
    cairo_surface_flush(surface_);
}

}  // namespace zed::render
