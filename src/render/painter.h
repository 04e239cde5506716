// Where the interpreter's drawing goes: one Painter interface, given regions of device pixels
// to fill or invert, pixel images to place through a clip, text runs and placed (QuickTime)
// images, with a painter for the raster canvas and one that draws nothing. The smooth and
// vector painters are in smooth.h and vector.cpp; all of them reach Cairo through the bridge
// (cairo_bridge.h).
#pragma once

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string_view>

#include "pict/types.h"
#include "render/canvas.h"
#include "render/geometry.h"
#include "render/region.h"
#include "render/text.h"

namespace zed::render {

// A pixel image to place: rows of a source delivered top to bottom through `row`, its
// source rectangle mapped onto dst (device pixels), through clip, in mode.
struct ImageDraw {
    int32_t srcWidth = 0, srcHeight = 0;  // rows stored, pixels a row
    int32_t srcLeft = 0, srcTop = 0;      // srcRect's corner, relative to the stored rows
    int32_t srcRectWidth = 0, srcRectHeight = 0;
    DevRect dst{};
    const Region *clip = nullptr;
    bool isBit = false;  // one-bit source: takes fg and bk
    int mode = 0;
    Rgb fg, bk;
    Rgb hilite = kDefaultHilite;
    // Fetches stored row `index` (ascending calls only); false when the data ended.
    std::function<bool(int32_t index, const uint32_t *&colours, const uint8_t *&bits)> row;
};

// A run of text with its baseline's left end at (x, y) in picture units, drawn through the
// clip (device pixels; wholeClip when no clip region was set, so that only its box counts).
// `space` maps picture units to device pixels; `bounds` is textBounds of the run, in picture
// units (unbounded until given: the whole clip counts).
struct TextDraw {
    TextStyle style;
    double x = 0, y = 0;
    std::string_view bytes;
    TextBounds bounds{-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL};
    TextPaint paint;
    const Region *clip = nullptr;
    bool wholeClip = false;
    Transform space;
};

// A decoded image placed by a matrix: its pixels (premultiplied ARGB, width × height) mapped
// into picture units by `matrix`, only its source area drawn, through the clip in device
// pixels; `space` maps picture units to device pixels.
struct PlacedImage {
    cairo_surface_t *surface = nullptr;
    int32_t width = 0, height = 0;
    double matrix[6] = {1, 0, 0, 1, 0, 0};  // xx, yx, xy, yy, x0, y0
    Rect sourceArea{};
    const Region *clip = nullptr;
    Transform space;
};

// How much of its clip a text run or placed image hands Cairo on a raster canvas: the part
// around its ink (the pixels drawn are the same either way, and Cairo's masks for the clip cover
// only that part), or the whole clip, so that the Cairo surfaces made while drawing are the same
// as ever (a document numbers its images by every surface the process made before them).
enum class ClipExtent { Ink, Whole };

class Painter {
  public:
    virtual ~Painter() = default;
    // Rows regions are built for; an empty window draws nothing (checking pass).
    [[nodiscard]] virtual RowWindow window() const = 0;
    [[nodiscard]] virtual int32_t width() const = 0;
    virtual void fill(const Region &r, const Ink &ink) = 0;
    virtual void invert(const Region &r) = 0;
    virtual void image(const ImageDraw &d) = 0;
    // Draws the run; returns the width the text location advances by (measureText's).
    virtual double text(const TextDraw &t) = 0;
    virtual void placedImage(const PlacedImage &p) = 0;
    // True once the painter takes nothing more (its output is full): the run ends.
    [[nodiscard]] virtual bool stopped() const { return false; }
    // Whether a region of up to `spans` spans may be built for the painter at once; false has
    // it built in slices of rows. A strip's painter takes any: its window bounds the region.
    [[nodiscard]] virtual bool admits(int64_t spans) {
        (void)spans;
        return true;
    }
    // Whether a QuickTime image of `pixels` may be decoded and drawn; false stops the painter.
    // A document keeps every image it is given until it ends; a strip lets each go.
    [[nodiscard]] virtual bool admitsImage(uint64_t pixels) {
        (void)pixels;
        return true;
    }
    // Whether drawing that reads the pixels beneath it (text in the hilite mode) within `area`
    // is drawn by the painter: a raster painter holds the pixels; a document's painter leaves
    // the area to the raster render and draws nothing there itself.
    virtual bool readsPixels(const Region &area) {
        (void)area;
        return true;
    }
};

// A painter over a raster canvas strip.
class CanvasPainter final : public Painter {
  public:
    explicit CanvasPainter(Canvas &c, ClipExtent clip = ClipExtent::Ink) : c_(c), clip_(clip) {}
    [[nodiscard]] RowWindow window() const override { return c_.window(); }
    [[nodiscard]] int32_t width() const override { return c_.width(); }
    void fill(const Region &r, const Ink &ink) override { c_.fill(r, ink); }
    void invert(const Region &r) override { c_.invert(r); }
    void image(const ImageDraw &d) override;
    double text(const TextDraw &t) override;
    void placedImage(const PlacedImage &p) override;

  private:
    Canvas &c_;
    ClipExtent clip_;
};

// A painter that draws nothing: the checking pass.
class NullPainter final : public Painter {
  public:
    explicit NullPainter(int32_t width) : width_(width) {}
    [[nodiscard]] RowWindow window() const override { return {0, 0}; }
    [[nodiscard]] int32_t width() const override { return width_; }
    void fill(const Region &, const Ink &) override {}
    void invert(const Region &) override {}
    void image(const ImageDraw &) override {}
    double text(const TextDraw &t) override { return measureText(t.style, t.bytes); }
    void placedImage(const PlacedImage &) override {}

  private:
    int32_t width_;
};

}  // namespace zed::render
