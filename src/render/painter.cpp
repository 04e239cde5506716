/*
 * Draws images, text runs and placed images on one canvas strip. Images are cut to the strip, then
 * each destination pixel is mapped back to a source pixel and merged with the pixel beneath by a
 * combiner picked once per image. Text and placed images go through the canvas's Cairo context,
 * with a canvas flush after each.
 */
#include "render/painter.h"

#include "render/cairo_bridge.h"

namespace zed::render {

void CanvasPainter::image(const ImageDraw &d) {
    const Region cl = c_.clipToStrip(*d.clip);
    if (cl.empty()) return;
    const int64_t dw = d.dst.right - d.dst.left, dh = d.dst.bottom - d.dst.top;
    if (dw <= 0 || dh <= 0) return;
    // Destination pixel to source pixel, as CopyBits stretches: nearest by pixel centres.
    int32_t lastIndex = -1;
    const uint32_t *colours = nullptr;
    const uint8_t *bits = nullptr;
    const TransferMode &m = transferMode(d.mode);
    const Combiner combine = d.isBit ? m.bit : m.colour;
    const ModeColours inks = modeColours(d.fg, d.bk, d.hilite);
    for (int32_t y = cl.top(); y < cl.bottom(); ++y) {
        const Region::Spans s = cl.row(y);
        if (s.begin == s.end) continue;
        // Two source rows on four destination rows give (0*2+1)/4, (1*2+1)/4, (2*2+1)/4 and
        // (3*2+1)/4: rows 0, 0, 1, 1.
        const int64_t sy =
            d.srcTop + ((int64_t{y} - d.dst.top) * d.srcRectHeight + d.srcRectHeight / 2) / dh;
        if (sy < 0 || sy >= d.srcHeight) continue;
        // A stretched row reuses the pointers already fetched; a step backwards is skipped, since
        // rows can only be fetched in ascending order.
        if (sy != lastIndex) {
            if (sy < lastIndex) continue;
            if (!d.row(static_cast<int32_t>(sy), colours, bits)) return;
            lastIndex = static_cast<int32_t>(sy);
        }
        uint32_t *line = c_.row(y);
        for (const int32_t *p = s.begin; p != s.end; p += 2) {
            for (int32_t x = p[0]; x < p[1]; ++x) {
                const int64_t sx =
                    d.srcLeft +
                    ((int64_t{x} - d.dst.left) * d.srcRectWidth + d.srcRectWidth / 2) / dw;
                if (sx < 0 || sx >= d.srcWidth) continue;
                line[x] = combine(line[x], d.isBit ? uint32_t{bits[sx] != 0} : colours[sx], inks);
            }
        }
    }
}

double CanvasPainter::text(const TextDraw &t) {
    const double advance = drawTextRun(c_.cairo(), 1, t, clip_);
    c_.flush();
    return advance;
}

void CanvasPainter::placedImage(const PlacedImage &p) {
    drawPlacedImage(c_.cairo(), 1, p, clip_);
    c_.flush();
}

}  // namespace zed::render
