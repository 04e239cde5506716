#include "render/canvas.h"

#include <algorithm>
#include <cmath>

namespace zed::render {

Canvas::Canvas(int32_t width, int32_t top, int32_t rows)
    : width_(width),
      top_(top),
      rows_(rows),
      data_(static_cast<size_t>(width) * static_cast<size_t>(rows), 0xFFFFFFFFu) {}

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
    const Region r = clipToStrip(area);
    if (r.empty()) return;
    const bool solidFg =
        !ink.pix && std::all_of(ink.bits, ink.bits + 8, [](uint8_t b) { return b == 0xFF; });
    const bool solidBk =
        !ink.pix && std::all_of(ink.bits, ink.bits + 8, [](uint8_t b) { return b == 0; });
    // The mode's combiner, chosen once for the fill.
    const TransferMode &m = transferMode(ink.mode);
    const ModeColours colours = modeColours(ink.fg, ink.bk, ink.hilite);
    const bool copies = m.boolean && m.source == kSrcCopy && !m.inverted;
    for (int32_t y = r.top(); y < r.bottom(); ++y) {
        const Region::Spans s = r.row(y);
        if (s.begin == s.end) continue;
        uint32_t *line = row(y);
        const int32_t py = static_cast<int32_t>(std::floor((y - ink.orgY) / ink.scaleY));
        for (const int32_t *p = s.begin; p != s.end; p += 2) {
            if (solidFg || solidBk) {
                const uint32_t bit = solidFg ? 1 : 0;
                if (copies) {
                    std::fill(line + p[0], line + p[1], bit ? ink.fg.pixel() : ink.bk.pixel());
                    continue;
                }
                for (int32_t x = p[0]; x < p[1]; ++x) line[x] = m.bit(line[x], bit, colours);
                continue;
            }
            for (int32_t x = p[0]; x < p[1]; ++x) {
                const int32_t px = static_cast<int32_t>(std::floor((x - ink.orgX) / ink.scaleX));
                if (ink.pix) {
                    const int32_t w = ink.pix->width, h = ink.pix->height;
                    const int32_t ix = ((px % w) + w) % w, iy = ((py % h) + h) % h;
                    const uint32_t c = ink.pix->pixels[static_cast<size_t>(iy) * w + ix];
                    line[x] = m.colour(line[x], c, colours);
                } else {
                    const uint32_t bit = (ink.bits[py & 7] >> (7 - (px & 7))) & 1;
                    line[x] = m.bit(line[x], bit, colours);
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
        cairo_surface_set_device_offset(surface_, 0, -top_);
        cr_ = cairo_create(surface_);
    }
    cairo_surface_mark_dirty(surface_);  // the canvas's own drawing went around Cairo
    return cr_;
}

void Canvas::flush() {
    if (!surface_) return;
    // Cairo's RGB24 leaves the top byte undefined: readers of the canvas mask it.
    cairo_surface_flush(surface_);
}

}  // namespace zed::render
