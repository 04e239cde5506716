// Pictures out as SVG and PDF: the interpreter draws on a Cairo SVG or PDF surface whose page is
// the picture at its own size in points, so shapes stay paths, text stays text and pixel data is
// embedded at its own resolution. What a vector surface cannot express (transfer modes that
// read the pixels beneath) the interpreter leaves out and reports as areas; those areas are then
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

// Draws the whole picture on cr, whose user space is the output's pixels with (0, 0) at its
// top left. On a vector surface rasterAreas is non-null: operations the surface cannot express
// are not drawn but their output-pixel bounds appended to it. On an image surface rasterAreas
// is null and everything is drawn; cr may then be translated and clipped to part of the
// output, and the pixels must equal those of the raster render there. Returns a
// ZedRenderStatus.
using VectorDrawFn = std::function<int(cairo_t *cr, std::vector<PixelRect> *rasterAreas)>;

struct VectorLimits {
    // Pixels of one embedded image for the raster areas; taller areas are cut into strips.
    int64_t maxImagePixels = int64_t(4) << 20;
    // Past this many separate raster areas, their bounding box is drawn as one instead.
    int maxAreas = 64;
};

// Writes the document (format ZED_RENDER_SVG or ZED_RENDER_PDF) to write. Returns a
// ZedRenderStatus; on failure message says what failed. A failure after output began leaves
// the bytes written so far, which are not a whole document.
[[nodiscard]] int writeVectorDocument(int format, const VectorPage &page, const VectorDrawFn &draw,
                                      ZedRenderWriteFn write, void *user, std::string &message,
                                      const VectorLimits &limits = {});

// The same into a file, which is removed again when writing fails.
[[nodiscard]] int writeVectorDocumentFile(int format, const VectorPage &page,
                                          const VectorDrawFn &draw, const char *path,
                                          std::string &message, const VectorLimits &limits = {});

// The areas to draw as images: the union of the reported areas within the page, as disjoint
// rectangles (or their bounding box past limits.maxAreas), each cut into strips of at most
// limits.maxImagePixels pixels.
[[nodiscard]] std::vector<PixelRect> rasterStrips(const std::vector<PixelRect> &areas,
                                                  const VectorPage &page,
                                                  const VectorLimits &limits);

// An 8 × 8 bit pattern (a 1 bit is fg) as a repeating pattern of filled squares rather than
// an image, so that SVG and PDF keep it as vector art. Solid patterns are plain colours. Its
// matrix puts the tile's top-left at the user-space origin; the caller owns the pattern.
[[nodiscard]] cairo_pattern_t *vectorBitPattern(const uint8_t bits[8], const double fg[3],
                                                const double bg[3]);

}  // namespace zed::render
