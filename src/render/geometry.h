// QuickDraw's shapes as regions of device pixels: rectangles, ovals, rounded rectangles, arc
// wedges, polygons, the pen's sweep along a line, and picture regions with their inversion
// points. Each is built only for the rows of a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/region.h"

namespace zed::render {

struct DevRect {
    int32_t left, top, right, bottom;
    [[nodiscard]] bool empty() const { return left >= right || top >= bottom; }
};

struct DevPoint {
    double x, y;
};

// Picture coordinates to device pixels: dev = (p - origin) * scale, edges rounded.
struct Transform {
    double sx = 1, sy = 1;
    double ox = 0, oy = 0;
    [[nodiscard]] int32_t x(double h) const;
    [[nodiscard]] int32_t y(double v) const;
    [[nodiscard]] double fx(double h) const { return (h - ox) * sx; }
    [[nodiscard]] double fy(double v) const { return (v - oy) * sy; }
};

[[nodiscard]] Region ovalRegion(DevRect r, RowWindow w);
// Corner oval ovalW x ovalH in device pixels.
[[nodiscard]] Region roundRectRegion(DevRect r, int32_t ovalW, int32_t ovalH, RowWindow w);
// The pixels of `area` whose centres lie in the wedge of r from startAngle, turning
// arcAngle degrees clockwise from 12 o'clock, angles taken relative to the rectangle.
[[nodiscard]] Region wedgeOf(const Region &area, DevRect r, int startAngle, int arcAngle);
// Pixels whose centres lie inside the closed outline, even-odd. With `width`, a row that many
// edges cross keeps only its spans within the columns 0 to `width`.
[[nodiscard]] Region polygonRegion(const std::vector<DevPoint> &pts, RowWindow w,
                                   int32_t width = 0);
// Pixels the pen (penW x penH, hanging below right of its location) covers as its corner
// moves from (x0, y0) to (x1, y1), both ends included.
[[nodiscard]] Region penLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t penW,
                             int32_t penH, RowWindow w);
// The pen's sweep along each segment of a polyline, joined in one pass (time linear in the
// segments' rows, however many segments there are), within the columns 0 to `width`: spans
// wholly outside them may be left out, so that segments far outside cost only where they pass.
[[nodiscard]] Region penPolyline(const std::vector<DevPoint> &corners, int32_t penW, int32_t penH,
                                 int32_t width, RowWindow w);
// A picture region's bytes from its bounding rectangle on (size word already read):
// `data` holds size - 2 bytes. False when the scan lines are malformed (the bounds are then
// used alone).
[[nodiscard]] Region pictureRegion(const uint8_t *data, size_t n, const Transform &t, RowWindow w,
                                   bool *wellFormed = nullptr);

}  // namespace zed::render
