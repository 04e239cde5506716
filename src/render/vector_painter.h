// The vector page's painter: the interpreter's drawing as a Cairo SVG or PDF page's paths,
// vector pattern tiles and embedded images, with what only the pixels beneath could tell
// reported as areas for the raster path.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "render/cairo_bridge.h"
#include "render/painter.h"
#include "render/vector.h"
#include "zedpict_render.h"

namespace zed::render {

// Pixels of the pixel data a document embeds: Cairo keeps every image of a page, uncompressed,
// until the page ends.
constexpr int64_t kMaxEmbeddedPixels = int64_t(32) << 20;
// Rectangles of the regions a document fills, for the same reason: a page keeps its drawing,
// some 40 bytes a rectangle, until it ends.
constexpr int64_t kMaxVectorSpans = int64_t(1) << 20;

// The vector page's painter: regions become paths, patterns vector tiles, pixel images are
// embedded at their own size, and what only the pixels beneath could tell is left to the
// raster pieces.
class VectorPainter final : public Painter {
  public:
    // Regions come at `factor` sub-pixels per output pixel along each axis (1: the output's
    // own pixels, QuickDraw's hard edges; more: the smoothing's finer edges).
    VectorPainter(cairo_t *cr, const VectorPage &page, std::vector<PixelRect> &areas,
                  int32_t factor)
        : cr_(cr), page_(page), areas_(areas), factor_(factor) {}

    // ZED_RENDER_ERR_TOO_LARGE once the pixel data would pass kMaxEmbeddedPixels (the
    // document keeps every image until it ends), else OK.
    [[nodiscard]] int status() const { return status_; }

    [[nodiscard]] RowWindow window() const override { return {0, page_.height * factor_}; }
    [[nodiscard]] int32_t width() const override { return page_.width * factor_; }
    double text(const TextDraw &t) override {
        return drawTextRun(cr_, deviceScale(), t, ClipExtent::Whole);
    }
    void placedImage(const PlacedImage &p) override { drawPlacedImage(cr_, deviceScale(), p); }

    [[nodiscard]] bool stopped() const override { return status_ != ZED_RENDER_OK; }
    [[nodiscard]] bool tooManySpans() const { return spans_ > kMaxVectorSpans; }
    [[nodiscard]] bool admitsImage(uint64_t pixels) override;
    [[nodiscard]] bool admits(int64_t spans) override { return spans <= kMaxVectorSpans; }

    void fill(const Region &r, const Ink &ink) override;

    void invert(const Region &r) override {
        if (!r.empty()) rasterArea(r);
    }

    bool readsPixels(const Region &r) override {
        if (!r.empty()) rasterArea(r);
        return false;
    }

    void image(const ImageDraw &d) override;

  private:
    [[nodiscard]] double deviceScale() const { return 1.0 / factor_; }
    // The output pixels the region touches, for the raster pieces.
    void rasterArea(const Region &r);

    static int32_t floorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

    // The pattern an ink paints with, null when it paints nothing; false when the result
    // depends on the pixels beneath.
    static bool inkPattern(const Ink &ink, cairo_pattern_t *&pattern);
    // Draws the first `filled` rows of an image of the source's columns from sx0 and rows from
    // sy0, iw × ih, where they map onto the destination, through the clip.
    void placeImage(const ImageDraw &d, const Region &cl, cairo_surface_t *surface, int64_t sx0,
                    int64_t sy0, int32_t iw, int32_t ih, int32_t filled);

    cairo_t *cr_;
    VectorPage page_;
    std::vector<PixelRect> &areas_;
    int32_t factor_;
    int64_t embedded_ = 0;  // pixels of the images drawn so far
    int64_t spans_ = 0;     // rectangles of the regions filled so far
    int status_ = ZED_RENDER_OK;
};

}  // namespace zed::render
