// The raster canvas: one horizontal strip of the output in Cairo's 32-bit pixels, and
// QuickDraw's transfer modes applied to it through regions.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/modes.h"
#include "render/region.h"

namespace zed::render {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    [[nodiscard]] uint32_t pixel() const {
        return 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
    }
    bool operator==(const Rgb &) const = default;
};
inline Rgb rgbOf(uint32_t p) {
    return {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
}

// A pixel pattern's own colours, tiled from the local origin.
struct PixPattern {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xFFRRGGBB
};

// The highlight colour of the hilite mode until a picture sets its own. QuickDraw takes it from
// the user's setting; pictures are drawn with a fixed yellow, as a highlighter pen marks.
inline constexpr Rgb kDefaultHilite{255, 255, 0};

// What a shape is drawn with: an 8 x 8 bit pattern in fg and bk colours, or a pixel
// pattern, in a transfer mode. Pattern pixels are scale device pixels wide and tall and tile
// from the device point (orgX, orgY).
struct Ink {
    uint8_t bits[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const PixPattern *pix = nullptr;
    Rgb fg{0, 0, 0};
    Rgb bk{255, 255, 255};
    Rgb hilite = kDefaultHilite;  // the hilite mode's highlight colour
    int mode = kPatCopy;
    double scaleX = 1, scaleY = 1;
    double orgX = 0, orgY = 0;
};

// The colours an ink's mode combines with.
inline ModeColours modeColours(Rgb fg, Rgb bk, Rgb hilite) {
    return {fg.pixel(), bk.pixel(), hilite.pixel()};
}

class Canvas {
  public:
    // A strip of rows [top, top + rows) of a canvas `width` pixels wide, all white.
    Canvas(int32_t width, int32_t top, int32_t rows);
    ~Canvas();
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    [[nodiscard]] int32_t width() const { return width_; }
    [[nodiscard]] int32_t top() const { return top_; }
    [[nodiscard]] int32_t rows() const { return rows_; }
    [[nodiscard]] RowWindow window() const { return {top_, top_ + rows_}; }
    [[nodiscard]] uint32_t *row(int32_t y) {
        return data_.data() + static_cast<size_t>(y - top_) * stride();
    }
    [[nodiscard]] const uint32_t *row(int32_t y) const {
        return data_.data() + static_cast<size_t>(y - top_) * stride();
    }
    [[nodiscard]] size_t stride() const { return static_cast<size_t>(width_); }  // in pixels
    // The strip's pixels, with everything outside [0, width) and the strip's rows cut off.
    [[nodiscard]] Region clipToStrip(const Region &r) const;

    void fill(const Region &r, const Ink &ink);
    void invert(const Region &r);
    void clear();

    // A Cairo context over the strip, its device origin at canvas row `top` (so device
    // coordinates are canvas coordinates). The canvas owns it; call flush() after drawing.
    cairo_t *cairo();
    void flush();

  private:
    int32_t width_, top_, rows_;
    std::vector<uint32_t> data_;
    cairo_surface_t *surface_ = nullptr;
    cairo_t *cr_ = nullptr;
};

}  // namespace zed::render
