// The one bridge from the painters to Cairo: regions as paths and clips, text runs and placed
// images drawn through a clip, and the decoded images themselves as Cairo surfaces. A
// painter's `deviceScale` is its Cairo device pixels per region pixel (1, or the inverse of
// the smoothing's factor where regions are built at sub-pixels).
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/painter.h"
#include "render/region.h"

namespace zed::render {

// How a region becomes rectangles: one for each span of each run of rows whose spans are the
// same, or one for each span of each row (as text and placed images clip, so that their
// document paths stay as they are).
enum class RegionPath { Runs, Rows };

// Appends a region to cr's path in device pixels as rectangles: a fill or clip of the region
// covers exactly its pixels. Returns the rectangles appended; with a null cr, only counts
// them.
size_t appendRegionPath(cairo_t *cr, const Region &r, RegionPath form = RegionPath::Runs);

// Sets cr's matrix to a painter's device pixels: the identity scaled by deviceScale.
void deviceSpace(cairo_t *cr, double deviceScale);

// Clips cr to the region (a new path), in the current user space.
void clipToRegion(cairo_t *cr, const Region &r, RegionPath form = RegionPath::Runs);

// Draws a text run through its clip (with ClipExtent::Ink, only the part around the run's
// bounds); returns drawText's advance. cr's state is kept.
double drawTextRun(cairo_t *cr, double deviceScale, const TextDraw &t,
                   ClipExtent extent = ClipExtent::Ink);

// Draws a placed image through its clip (with ClipExtent::Ink, only the part around the
// image's source area), nearest pixel, only its source area. cr's state is kept.
void drawPlacedImage(cairo_t *cr, double deviceScale, const PlacedImage &p,
                     ClipExtent extent = ClipExtent::Ink);

// Before an image is drawn whose pixels fill (0, 0) to (width, height) of cr's user space: on
// PDF pages, draws it a hundredth of an output pixel smaller, a two-hundredth inside each edge,
// so that readers that round an image's edges outwards (Poppler's rasteriser) copy it pixel for
// pixel instead of stretching it a pixel and resampling. Nothing on other surfaces.
void shortenImage(cairo_t *cr, double width, double height);

struct SurfaceFree {
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceFree>;

// A new reference to s (null stays null).
[[nodiscard]] SurfacePtr shareSurface(cairo_surface_t *s);

// Decoded RGBA pixels (width × height, straight alpha) as a Cairo surface, premultiplied in
// place: the surface takes the pixels over and lets them go when it is destroyed. Null when
// memory cannot be had.
[[nodiscard]] SurfacePtr imageSurface(int32_t width, int32_t height, std::vector<uint8_t> &rgba);

}  // namespace zed::render
