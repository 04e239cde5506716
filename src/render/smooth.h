// Smooth edges: a painter that has the interpreter build its regions at several times the
// canvas's resolution and lays each onto the canvas by the share of every pixel it covers.
#pragma once

#include <cstdint>
#include <vector>

#include "render/canvas.h"
#include "render/painter.h"

namespace zed::render {

// Sub-pixels per pixel along each axis.
inline constexpr int32_t kSmoothFactor = 4;

class SmoothPainter final : public Painter {
  public:
    explicit SmoothPainter(Canvas &c, ClipExtent clip = ClipExtent::Ink);
    [[nodiscard]] RowWindow window() const override;
    [[nodiscard]] int32_t width() const override { return c_.width() * kSmoothFactor; }
    void fill(const Region &r, const Ink &ink) override;
    void invert(const Region &r) override;
    void image(const ImageDraw &d) override;
    double text(const TextDraw &t) override;
    void placedImage(const PlacedImage &p) override;

  private:
    // Coverage of output row y by r, in sub-pixels (0 to kSmoothFactor squared) for columns
    // [lo, hi): cov_[x] plus the running sum of steps_ up to x; false when the row is
    // untouched.
    bool coverage(const Region &r, int32_t y, int32_t &lo, int32_t &hi);
    template <typename F>
    void blend(const Region &r, F result);
    // The pixels whose centre sub-pixel r holds, at the canvas's resolution.
    [[nodiscard]] Region centres(const Region &r) const;

    Canvas &c_;
    ClipExtent clip_;
    std::vector<int32_t> cov_;      // coverage of each pixel of the row at its span's ends
    std::vector<int32_t> steps_;    // and the steps of the coverage across spans' middles
    std::vector<int32_t> columns_;  // fill's pattern column for each pixel column
};

}  // namespace zed::render
