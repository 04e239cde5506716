#include "render/cairo_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace zed::render {

size_t appendRegionPath(cairo_t *cr, const Region &r, RegionPath form) {
    size_t rectangles = 0;
    int32_t y = r.top();
    while (y < r.bottom()) {
        const Region::Spans s = r.row(y);
        // The run of rows below with exactly these spans.
        int32_t end = y + 1;
        const size_t n = size_t(s.end - s.begin);
        while (form == RegionPath::Runs && end < r.bottom()) {
            const Region::Spans t = r.row(end);
            if (size_t(t.end - t.begin) != n || !std::equal(s.begin, s.end, t.begin)) break;
            end++;
        }
        if (cr) {
            for (const int32_t *p = s.begin; p != s.end; p += 2)
                cairo_rectangle(cr, p[0], y, p[1] - p[0], end - y);
        }
        rectangles += n / 2;
        y = end;
    }
    return rectangles;
}

void deviceSpace(cairo_t *cr, double deviceScale) {
    cairo_identity_matrix(cr);
    if (deviceScale != 1) cairo_scale(cr, deviceScale, deviceScale);
}

void clipToRegion(cairo_t *cr, const Region &r, RegionPath form) {
    cairo_new_path(cr);
    appendRegionPath(cr, r, form);
    cairo_clip(cr);
}

namespace {

// From device pixels to picture units.
void pictureSpace(cairo_t *cr, const Transform &t) {
    cairo_scale(cr, t.sx, t.sy);
    cairo_translate(cr, -t.ox, -t.oy);
}

// A rectangle of region pixels, [left, right) x [top, bottom).
struct Box {
    int32_t left, top, right, bottom;
};

// A finite box edge as region pixels, far inside int32_t's range.
int32_t clampedEdge(double v) {
    constexpr double kFar = 1 << 30;
    return static_cast<int32_t>(std::clamp(v, -kFar, kFar));
}

int32_t floorTo(int32_t v, int32_t step) {
    return (v >= 0 ? v / step : -((-v + step - 1) / step)) * step;
}

// Region pixels a Cairo device pixel: 1 / deviceScale.
int32_t deviceStep(double deviceScale) {
    return std::max<int32_t>(1, static_cast<int32_t>(std::lround(1 / deviceScale)));
}

// The box of region pixels that holds the extent [x0, x1] x [y0, y1] (region pixels, x0 <= x1,
// y0 <= y1), grown out to whole Cairo device pixels and by one device pixel more on every side,
// for the edge Cairo's antialiasing may touch. An extent that is not finite (a corner that is
// not a number) gives a box that holds everything.
Box deviceBox(double deviceScale, double x0, double y0, double x1, double y1) {
    if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1)))
        x0 = y0 = -HUGE_VAL, x1 = y1 = HUGE_VAL;
    const int32_t step = deviceStep(deviceScale);
    const int32_t left = clampedEdge(std::floor(x0)), top = clampedEdge(std::floor(y0));
    const int32_t right = clampedEdge(std::ceil(x1)), bottom = clampedEdge(std::ceil(y1));
    return {floorTo(left, step) - step, floorTo(top, step) - step,
            floorTo(right + step - 1, step) + step, floorTo(bottom + step - 1, step) + step};
}

// Clips cr (in device pixels scaled by deviceScale) to the part of the region (or, whole, of
// its bounding rectangle) inside the box, for drawing that leaves every pixel outside the box
// as it is. The box's edges lie on whole device pixels and rows are cut whole, so every pixel
// inside the box is covered by exactly the rectangles that covered it before, and Cairo's
// masks for the clip span the box instead of the region. Cairo composites through a clip of
// whole device pixels (a region) by other means than through one with fractions, and through
// one rectangle otherwise than through several: the cut keeps the clip of the kind it was.
void clipToRegionIn(cairo_t *cr, const Region &r, bool whole, const Box &b, int32_t step) {
    int32_t l, t, rt, bt;
    r.bounds(l, t, rt, bt);
    const bool inside = l >= b.left && t >= b.top && rt <= b.right && bt <= b.bottom;
    if (whole) {
        const bool aligned = l % step == 0 && t % step == 0 && rt % step == 0 && bt % step == 0;
        if (aligned && !inside) {
            l = std::max(l, b.left);
            t = std::max(t, b.top);
            rt = std::min(rt, b.right);
            bt = std::min(bt, b.bottom);
        }
        cairo_new_path(cr);
        if (l < rt && t < bt) cairo_rectangle(cr, l, t, rt - l, bt - t);
        cairo_clip(cr);
        return;
    }
    if (inside) {
        clipToRegion(cr, r, RegionPath::Rows);
        return;
    }
    const Region cut = r.clippedTo(b.left, b.top, b.right, b.bottom);
    clipToRegion(cr, cut.spanCount() == 1 && step > 1 ? r : cut, RegionPath::Rows);
}

}  // namespace

double drawTextRun(cairo_t *cr, double deviceScale, const TextDraw &t, ClipExtent extent) {
    cairo_save(cr);
    deviceSpace(cr, deviceScale);
    if (extent == ClipExtent::Ink) {
        // The text is composited with operators that leave the pixels outside its ink as they
        // are (OVER and DIFFERENCE), and its ink lies inside its bounds.
        const TextBounds &k = t.bounds;
        const double x0 = t.space.fx(k.left), x1 = t.space.fx(k.right);
        const double y0 = t.space.fy(k.top), y1 = t.space.fy(k.bottom);
        clipToRegionIn(cr, *t.clip, t.wholeClip,
                       deviceBox(deviceScale, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1),
                                 std::max(y0, y1)),
                       deviceStep(deviceScale));
    } else if (t.wholeClip) {
        int32_t l, top, r, b;
        t.clip->bounds(l, top, r, b);
        cairo_new_path(cr);
        cairo_rectangle(cr, l, top, r - l, b - top);
        cairo_clip(cr);
    } else {
        clipToRegion(cr, *t.clip, RegionPath::Rows);
    }
    pictureSpace(cr, t.space);
    TextPaint paint = t.paint;
    paint.tightGroups = extent == ClipExtent::Ink;
    const double advance = drawText(cr, t.style, t.x, t.y, t.bytes, paint);
    cairo_restore(cr);
    return advance;
}

void drawPlacedImage(cairo_t *cr, double deviceScale, const PlacedImage &p, ClipExtent extent) {
    cairo_save(cr);
    deviceSpace(cr, deviceScale);
    const Rect &sa = p.sourceArea;
    if (extent == ClipExtent::Ink) {
        // The image is painted OVER, within its source area's corners as the matrix and the
        // picture's transform place them.
        double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
        for (const auto &[u, v] : {std::pair<double, double>{sa.left, sa.top},
                                   {sa.right, sa.top},
                                   {sa.left, sa.bottom},
                                   {sa.right, sa.bottom}}) {
            const double h = p.space.fx(p.matrix[0] * u + p.matrix[2] * v + p.matrix[4]);
            const double w = p.space.fy(p.matrix[1] * u + p.matrix[3] * v + p.matrix[5]);
            if (!std::isfinite(h) || !std::isfinite(w)) {
                x0 = y0 = NAN;
                break;
            }
            x0 = std::min(x0, h);
            x1 = std::max(x1, h);
            y0 = std::min(y0, w);
            y1 = std::max(y1, w);
        }
        clipToRegionIn(cr, *p.clip, false, deviceBox(deviceScale, x0, y0, x1, y1),
                       deviceStep(deviceScale));
    } else {
        clipToRegion(cr, *p.clip, RegionPath::Rows);
    }
    pictureSpace(cr, p.space);
    cairo_matrix_t m;
    cairo_matrix_init(&m, p.matrix[0], p.matrix[1], p.matrix[2], p.matrix[3], p.matrix[4],
                      p.matrix[5]);
    cairo_transform(cr, &m);
    shortenImage(cr, p.width, p.height);
    // Only the image's source rectangle is drawn.
    cairo_rectangle(cr, sa.left, sa.top, sa.right - sa.left, sa.bottom - sa.top);
    cairo_clip(cr);
    cairo_set_source_surface(cr, p.surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Poppler's rasteriser rounds the right and bottom edges of an image outwards to the next whole
// pixel (and its top and left edges down, after arithmetic that may land a hair below the
// integer), so an image placed exactly on pixel bounds comes out a pixel larger, resampled. On
// PDF pages images are drawn a hundredth of a pixel smaller, a two-hundredth inside each edge
// (and inside their clip): such readers then copy them pixel for pixel, and no reader can see
// the difference.
void shortenImage(cairo_t *cr, double width, double height) {
    constexpr double kShort = 0.01;  // output pixels
    if (cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_PDF) return;
    double wx = width, wy = 0, hx = 0, hy = height;
    cairo_user_to_device_distance(cr, &wx, &wy);
    cairo_user_to_device_distance(cr, &hx, &hy);
    const double w = std::hypot(wx, wy), h = std::hypot(hx, hy);
    if (w <= 2 * kShort || h <= 2 * kShort) return;
    cairo_translate(cr, width * kShort / 2 / w, height * kShort / 2 / h);
    cairo_scale(cr, 1 - kShort / w, 1 - kShort / h);
}

SurfacePtr shareSurface(cairo_surface_t *s) {
    return SurfacePtr(s ? cairo_surface_reference(s) : nullptr);
}

SurfacePtr imageSurface(int32_t width, int32_t height, std::vector<uint8_t> &rgba) {
    static cairo_user_data_key_t pixelsKey;
    auto *pixels = new (std::nothrow) std::vector<uint8_t>(std::move(rgba));
    if (!pixels) return nullptr;
    const size_t count = static_cast<size_t>(width) * height;
    uint8_t *p = pixels->data();
    for (size_t i = 0; i < count; ++i, p += 4) {
        const uint32_t a = p[3];
        const uint32_t px =
            (a << 24) | ((p[0] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[2] * a / 255);
        std::memcpy(p, &px, 4);
    }
    // Four bytes a pixel is always a stride Cairo takes for ARGB32.
    cairo_surface_t *s = cairo_image_surface_create_for_data(pixels->data(), CAIRO_FORMAT_ARGB32,
                                                             width, height, width * 4);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(s, &pixelsKey, pixels, [](void *d) {
            delete static_cast<std::vector<uint8_t> *>(d);
        }) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        delete pixels;
        return nullptr;
    }
    return SurfacePtr(s);
}

}  // namespace zed::render
