// Pictures out as SVG and PDF: the interpreter draws on a Cairo SVG or PDF surface whose page is
// the picture at its own size in points, so shapes stay paths, text stays text and pixel data is
// embedded at its own resolution. What a vector page cannot express (the transfer modes that
// read the pixels beneath) is left out of the page and reported as areas; those areas are then
// drawn by the raster path and embedded as images over the page, so the document looks like
// the PNG.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zedpict_render.h"

namespace zed::render {

class ByteSource;
class Region;
struct DrawOptions;
struct PictureHeader;

// An area of the output, in output pixels.
struct PixelRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// The output the picture is drawn at: its size in pixels and their resolution. The page is
// width × 72 / xDpi by height × 72 / yDpi points.
struct VectorPage {
    int32_t width = 0, height = 0;
    double xDpi = 72, yDpi = 72;
};

// The two ways a document's picture is drawn. vector draws on cr, whose user space (also
// after cairo_identity_matrix) is the output's pixels with (0, 0) at the top left; what it
// cannot express it leaves out and appends to areas. raster fills strip's pixels (0xFFRRGGBB,
// stride pixels from one row to the next) as the raster render draws them. Both return a
// ZedRenderStatus.
struct VectorDrawing {
    std::function<int(cairo_t *cr, std::vector<PixelRect> &areas)> vector;
    std::function<int(const PixelRect &strip, uint32_t *pixels, size_t stride)> raster;
};

struct VectorLimits {
    // Pixels of one band of the raster render, drawn the whole output wide and cut into the
    // strips that lie in it: taller areas are cut into several images.
    int64_t maxStripPixels = int64_t(4) << 20;
    // Past this many separate raster areas, each band draws the box around its part of them.
    int maxAreas = 64;
    // Pixels of all the strips of a document (Cairo keeps them until the page ends); more
    // fail it with ZED_RENDER_ERR_TOO_LARGE.
    int64_t maxEmbeddedPixels = int64_t(32) << 20;
};

// Writes the document (format ZED_RENDER_SVG or ZED_RENDER_PDF) to write. Returns a
// ZedRenderStatus; on failure message says what failed. A failure after output began leaves
// the bytes written so far, which are not a whole document.
[[nodiscard]] int writeVectorDocument(int format, const VectorPage &page,
                                      const VectorDrawing &drawing, ZedRenderWriteFn write,
                                      void *user, std::string &message,
                                      const VectorLimits &limits = {});

// The same into a file, which is removed again when writing fails.
[[nodiscard]] int writeVectorDocumentFile(int format, const VectorPage &page,
                                          const VectorDrawing &drawing, const char *path,
                                          std::string &message, const VectorLimits &limits = {});

// The two drawings of a picture from its source, as the raster render draws it with options o
// at page's size. They refer to their arguments, which must outlive them.
[[nodiscard]] VectorDrawing pictureDrawing(ByteSource &src, const PictureHeader &h,
                                           const DrawOptions &o, const VectorPage &page,
                                           std::string &message);

// The picture from its source, as the raster render draws it with options o at page's size.
// Warnings of a damaged stream are the open's to give; this returns ZED_RENDER_OK for them.
[[nodiscard]] int writeVector(ByteSource &src, const PictureHeader &h, const DrawOptions &o,
                              const VectorPage &page, int format, ZedRenderWriteFn write,
                              void *user, std::string &message);
[[nodiscard]] int writeVectorFile(ByteSource &src, const PictureHeader &h, const DrawOptions &o,
                                  const VectorPage &page, int format, const char *path,
                                  std::string &message);

// The areas to draw as images: the union of the reported areas within the page, as disjoint
// rectangles (past limits.maxAreas of them, the box around them in each band), cut into strips
// where bands of
// limits.maxStripPixels / page.width rows (at least one) meet, ordered by band. The raster
// render draws each band once, the whole output wide.
[[nodiscard]] std::vector<PixelRect> rasterStrips(const std::vector<PixelRect> &areas,
                                                  const VectorPage &page,
                                                  const VectorLimits &limits);

// Appends a region to cr's path in device pixels as rectangles, one for each span of each run
// of rows whose spans are the same: a fill or clip of the region covers exactly its pixels.
// Returns the rectangles appended; with a null cr, only counts them.
size_t appendRegionPath(cairo_t *cr, const Region &r);

// Before an image is drawn whose pixels fill (0, 0) to (width, height) of cr's user space: on
// PDF pages, draws it a hundredth of an output pixel smaller, a two-hundredth inside each edge,
// so that readers that round an image's edges outwards (Poppler's rasteriser) copy it pixel for
// pixel instead of stretching it a pixel and resampling. Nothing on other surfaces.
void shortenImage(cairo_t *cr, double width, double height);

// An 8 × 8 bit pattern (the high bit of a row is its left pixel) as a repeating pattern of
// squares rather than an image, so that SVG and PDF keep it as vector art: 1 bits in fg, 0 bits
// in bg, or left clear where that colour is null. Solid patterns are plain colours (or null
// when nothing would be drawn). The tile's top-left is at the pattern-space origin; the
// caller sets the pattern matrix and owns the pattern.
[[nodiscard]] cairo_pattern_t *vectorBitPattern(const uint8_t bits[8], const double *fg,
                                                const double *bg);

}  // namespace zed::render
