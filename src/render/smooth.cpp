#include "render/smooth.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "render/cairo_bridge.h"

namespace zed::render {

namespace {

constexpr int32_t K = kSmoothFactor;

int32_t floorDiv(int32_t a, int32_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// a + (b - a) * share / (K * K), per channel.
uint32_t mix(uint32_t a, uint32_t b, int32_t share) {
    uint32_t out = 0xFF000000u;
    for (int s = 0; s <= 16; s += 8) {
        const int32_t x = (a >> s) & 0xFF, y = (b >> s) & 0xFF;
        out |= static_cast<uint32_t>(x + ((y - x) * share + (K * K) / 2) / (K * K)) << s;
    }
    return out;
}

template <int Source, bool Inverted>
struct BooleanBit {
    uint32_t operator()(uint32_t dst, uint32_t src, const ModeColours &c) const {
        return booleanBit<Source, Inverted>(dst, src, c);
    }
};

}  // namespace

SmoothPainter::SmoothPainter(Canvas &c, ClipExtent clip)
    : c_(c),
      clip_(clip),
      cov_(static_cast<size_t>(c.width()) + 1, 0),
      steps_(static_cast<size_t>(c.width()) + 1, 0) {}

RowWindow SmoothPainter::window() const {
    return {c_.top() * K, (c_.top() + c_.rows()) * K};
}

// Text and placed images are drawn by Cairo at the canvas's own resolution, its antialiasing
// giving their smooth edges.
double SmoothPainter::text(const TextDraw &t) {
    const double advance = drawTextRun(c_.cairo(), 1.0 / K, t, clip_);
    c_.flush();
    return advance;
}

void SmoothPainter::placedImage(const PlacedImage &p) {
    drawPlacedImage(c_.cairo(), 1.0 / K, p, clip_);
    c_.flush();
}

bool SmoothPainter::coverage(const Region &r, int32_t y, int32_t &lo, int32_t &hi) {
    const int32_t w = c_.width();
    lo = w;
    hi = 0;
    for (int32_t sy = y * K; sy < (y + 1) * K; ++sy) {
        const Region::Spans s = r.row(sy);
        for (const int32_t *p = s.begin; p != s.end; p += 2) {
            const int32_t x0 = std::max(p[0], 0), x1 = std::min(p[1], w * K);
            if (x0 >= x1) continue;
            const int32_t first = x0 / K, last = (x1 - 1) / K;
            if (first == last) {
                cov_[first] += x1 - x0;
            } else {
                // The pixels between the ends are covered across: K each, from first + 1 up
                // to last, kept as the steps of a running sum.
                cov_[first] += (first + 1) * K - x0;
                steps_[first + 1] += K;
                steps_[last] -= K;
                cov_[last] += x1 - last * K;
            }
            lo = std::min(lo, first);
            hi = std::max(hi, last + 1);
        }
    }
    return lo < hi;
}

template <typename F>
void SmoothPainter::blend(const Region &r, F result) {
    if (r.empty()) return;
    const int32_t top = std::max(c_.top(), floorDiv(r.top(), K));
    const int32_t bottom = std::min(c_.top() + c_.rows(), floorDiv(r.bottom() + K - 1, K));
    for (int32_t y = top; y < bottom; ++y) {
        int32_t lo, hi;
        if (!coverage(r, y, lo, hi)) continue;
        uint32_t *line = c_.row(y);
        int32_t across = 0;
        for (int32_t x = lo; x < hi; ++x) {
            across += steps_[x];
            steps_[x] = 0;
            const int32_t share = std::min(cov_[x] + across, K * K);
            cov_[x] = 0;
            if (share == 0) continue;
            // (A result that ignores the pixel beneath need not read it where it covers all.)
            if (share == K * K) {
                line[x] = result(line[x] | 0xFF000000u, x, y);
                continue;
            }
            const uint32_t old = line[x] | 0xFF000000u;
            line[x] = mix(old, result(old, x, y), share);
        }
    }
}

void SmoothPainter::fill(const Region &r, const Ink &ink) {
    if (r.empty()) return;
    // The ink's pattern is laid out at the sub-pixel resolution: back to pixels.
    Ink k = ink;
    k.scaleX /= K;
    k.scaleY /= K;
    k.orgX /= K;
    k.orgY /= K;
    const bool solid =
        !k.pix && std::all_of(k.bits, k.bits + 8, [](uint8_t b) { return b == 0xFF; });
    const TransferMode &m = transferMode(k.mode);
    const ModeColours colours = modeColours(k.fg, k.bk, k.hilite);
    if (solid) {
        // A solid ink's 1 bits: the copies, srcOr and srcBic give one colour whatever lies
        // beneath.
        if (m.boolean && (m.source == kSrcCopy ||
                          (!m.inverted && (m.source == kSrcOr || m.source == kSrcBic)))) {
            const uint32_t now = m.bit(0xFF000000u, 1, colours);
            blend(r, [now](uint32_t, int32_t, int32_t) { return now; });
            return;
        }
        blend(r, [&](uint32_t old, int32_t, int32_t) { return m.bit(old, 1, colours); });
        return;
    }
    // The pattern's column for each pixel column the region can reach, and its row for the
    // pixel row being blended: the same floors as per pixel, taken once per column and row.
    int32_t left, top, right, bottom;
    r.bounds(left, top, right, bottom);
    const int32_t x0 = std::max(0, floorDiv(left, K));
    const int32_t x1 = std::min(c_.width(), floorDiv(right + K - 1, K));
    if (x0 >= x1) return;
    const int32_t w = k.pix ? k.pix->width : 8, h = k.pix ? k.pix->height : 8;
    columns_.resize(static_cast<size_t>(x1 - x0));
    for (int32_t x = x0; x < x1; ++x) {
        const auto px = static_cast<int32_t>(std::floor((x - k.orgX) / k.scaleX));
        columns_[static_cast<size_t>(x - x0)] = ((px % w) + w) % w;
    }
    int32_t rowOf = INT32_MIN, py = 0;
    auto patternRow = [&](int32_t y) {
        if (y != rowOf) {
            rowOf = y;
            const auto v = static_cast<int32_t>(std::floor((y - k.orgY) / k.scaleY));
            py = ((v % h) + h) % h;
        }
        return py;
    };
    if (k.pix) {
        const uint32_t *pixels = k.pix->pixels.data();
        blend(r, [&](uint32_t old, int32_t x, int32_t y) {
            const uint32_t c = pixels[static_cast<size_t>(patternRow(y)) * w +
                                      columns_[static_cast<size_t>(x - x0)]];
            return m.colour(old, c, colours);
        });
        return;
    }
    auto bitsWith = [&](auto combine) {
        blend(r, [&](uint32_t old, int32_t x, int32_t y) {
            const uint32_t bit =
                (k.bits[patternRow(y)] >> (7 - columns_[static_cast<size_t>(x - x0)])) & 1;
            return combine(old, bit, colours);
        });
    };
    // The Boolean modes' combiners by name, so that each pixel's is not a call through the
    // table.
    if (m.boolean) {
        switch (m.source + (m.inverted ? 4 : 0)) {
            case kSrcCopy:
                return bitsWith(BooleanBit<kSrcCopy, false>{});
            case kSrcOr:
                return bitsWith(BooleanBit<kSrcOr, false>{});
            case kSrcXor:
                return bitsWith(BooleanBit<kSrcXor, false>{});
            case kSrcBic:
                return bitsWith(BooleanBit<kSrcBic, false>{});
            case kNotSrcCopy:
                return bitsWith(BooleanBit<kSrcCopy, true>{});
            case kNotSrcOr:
                return bitsWith(BooleanBit<kSrcOr, true>{});
            case kNotSrcXor:
                return bitsWith(BooleanBit<kSrcXor, true>{});
            default:
                return bitsWith(BooleanBit<kSrcBic, true>{});
        }
    }
    bitsWith(m.bit);
}

void SmoothPainter::invert(const Region &r) {
    blend(r, [](uint32_t old, int32_t, int32_t) { return old ^ 0x00FFFFFFu; });
}

Region SmoothPainter::centres(const Region &r) const {
    if (r.empty()) return {};
    const int32_t top = floorDiv(r.top(), K), bottom = floorDiv(r.bottom() + K - 1, K);
    Region::Builder b(top);
    for (int32_t y = top; y < bottom; ++y) {
        const Region::Spans s = r.row(y * K + K / 2);
        for (const int32_t *p = s.begin; p != s.end; p += 2)
            b.addSpan(floorDiv(p[0] - K / 2 + K - 1, K), floorDiv(p[1] - K / 2 + K - 1, K));
        b.endRow();
    }
    return b.finish();
}

void SmoothPainter::image(const ImageDraw &d) {
    // Pixel data keeps its pixels: it is placed at the canvas's resolution, through the
    // pixels whose centres the clip holds.
    ImageDraw e = d;
    const Region cl = centres(*d.clip);
    e.clip = &cl;
    e.dst = {floorDiv(d.dst.left + K / 2, K), floorDiv(d.dst.top + K / 2, K),
             floorDiv(d.dst.right + K / 2, K), floorDiv(d.dst.bottom + K / 2, K)};
    CanvasPainter(c_).image(e);
}

}  // namespace zed::render
