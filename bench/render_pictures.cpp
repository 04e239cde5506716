// The renderer's benchmark pictures, assembled opcode by opcode.
#include "render_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "support/pict_builder.h"

namespace zedbench {

namespace {

using zed::Rect;
using zedtest::Bytes;
using zedtest::PictBuilder;

// A version-2 picture of the frame with its clip, ready for opcodes.
PictBuilder start(int16_t width, int16_t height) {
    // Rect lists top, left, bottom, right, so height comes before width here.
    const Rect frame{0, 0, height, width};
    PictBuilder b;
    b.header(frame).version2().headerOp(frame).clip(frame);
    return b;
}

// A deterministic stream of numbers.
struct Numbers {
    uint32_t s;
    explicit Numbers(uint32_t seed) : s(seed * 2654435761u + 1) {}
    // Gives 0 to n - 1, so n must be positive. The low eight bits are dropped because in a
    // generator that wraps at a power of two they repeat after short cycles.
    int below(int n) {
        s = s * 1103515245u + 12345u;
        return static_cast<int>((s >> 8) % static_cast<uint32_t>(n));
    }
};

Rect box(int top, int left, int h, int w) {
    return {int16_t(top), int16_t(left), int16_t(top + h), int16_t(left + w)};
}

// Points are (v, h) pairs. The size word counts itself, the 8-byte bounding box and 4 bytes a
// point, so a 12-point star writes 10 + 48 = 58.
void polygon(PictBuilder &b, const std::vector<std::pair<int, int>> &points) {
    int top = 32767, left = 32767, bottom = -32768, right = -32768;
    for (auto [v, h] : points) {
        top = std::min(top, v), bottom = std::max(bottom, v);
        left = std::min(left, h), right = std::max(right, h);
    }
    b.u16(uint16_t(10 + 4 * points.size()));
    b.rect({int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)});
    for (auto [v, h] : points) b.u16(uint16_t(v)).u16(uint16_t(h));
}

// Spaces n points evenly round the centre, even ones at the outer radius and odd ones at the
// inner. With n = 12 and radii 20 and 8, point 0 is (cv, ch + 20) and point 1, at 30 degrees, is
// (cv + 4, ch + 7).
std::vector<std::pair<int, int>> star(int n, int cv, int ch, int outer, int inner) {
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * i / n;
        const int r = i % 2 ? inner : outer;
        points.push_back(
            {cv + int(std::lround(r * std::sin(a))), ch + int(std::lround(r * std::cos(a)))});
    }
    return points;
}

// A region from the rows' toggle masks: each row of `rows` gives the intervals whose pixels
// change state at that row; a last row clears what is left.
void region(PictBuilder &b, int width, const std::vector<std::pair<int, std::vector<int>>> &rows,
            Rect bounds) {
    // Tracks which pixels are inside after the rows so far, because the closing row must toggle
    // exactly those off again.
    std::vector<char> state(size_t(width) + 1, 0);
    PictBuilder body(2);
    int lastV = bounds.top;
    for (const auto &[v, points] : rows) {
        body.u16(uint16_t(v));
        for (int x : points) body.u16(uint16_t(x));
        body.u16(0x7FFF);
        // Points pair up as half-open intervals: {2, 4} flips pixels 2 and 3.
        for (size_t i = 0; i + 1 < points.size(); i += 2) {
            for (int x = points[i]; x < points[i + 1]; ++x) state[size_t(x)] ^= 1;
        }
        lastV = v;
    }
    // The closing row must lie below the last row given, and it reaches down to the bottom of the
    // bounds when that is lower.
    body.u16(uint16_t(std::max<int>(lastV + 1, bounds.bottom)));
    for (int x = 0; x < width; ++x) {
        // An inversion point belongs wherever a pixel differs from its left neighbour; pixels 2
        // and 3 alone being set gives points 2 and 4. A run that touches the right edge has no
        // such change, so width is added after the loop.
        if (state[size_t(x)] != (x > 0 ? state[size_t(x) - 1] : 0)) body.u16(uint16_t(x));
    }
    if (state[size_t(width) - 1]) body.u16(uint16_t(width));
    // The first marker ends the closing row, the second ends the region.
    body.u16(0x7FFF).u16(0x7FFF);
    // The size word comes first but depends on the rows, which is why they are built apart. The 10
    // covers the size word and the bounds.
    b.u16(uint16_t(10 + body.size())).rect(bounds).raw(body.bytes());
}

// The length is a single byte, so s may hold at most 255 characters. The padding keeps the next
// version-2 opcode on an even offset.
void text(PictBuilder &b, int v, int h, const std::string &s) {
    b.op(0x28).u16(uint16_t(v)).u16(uint16_t(h)).u8(uint8_t(s.size()));
    for (char c : s) b.u8(uint8_t(c));
    b.padEven();
}

}  // namespace

Picture drawingHeavyPicture() {
    constexpr int W = 800, H = 600;
    PictBuilder b = start(W, H);
    Numbers r(7);
    static constexpr uint64_t kPatterns[] = {0xAA55AA55AA55AA55ull, 0x8822882288228822ull,
                                             0xFF000000FF000000ull, 0x0102040810204080ull,
                                             0xFFFFFFFFFFFFFFFFull, 0xF0F0F0F00F0F0F0Full};
    auto pattern = [&](uint16_t op, uint64_t bits) {
        b.op(op);
        // Most significant byte first, so a constant reads as the pattern's eight rows from top to
        // bottom.
        for (int i = 7; i >= 0; --i) b.u8(uint8_t(bits >> (8 * i)));
    };
    b.op(0x0B).u16(16).u16(24);  // OvSize
    for (int i = 0; i < 3000; ++i) {
        if (i % 40 == 0) {
            // The fill pattern runs three entries ahead of the pen's, so the two always differ:
            // shape 0 takes entries 0 and 3, shape 120 takes 3 and 0.
            pattern(0x09, kPatterns[(i / 40) % 6]);
            pattern(0x0A, kPatterns[(i / 40 + 3) % 6]);
            b.op(0x07).u16(uint16_t(1 + i % 4)).u16(uint16_t(1 + i % 3));  // PnSize
            b.op(0x08).u16(uint16_t(8 + (i / 40) % 8));                    // PnMode
        }
        if (i % 5 == 0) {
            b.op(0x1A).u16(uint16_t(r.below(65536))).u16(uint16_t(r.below(65536)));
            b.u16(uint16_t(r.below(65536)));
        }
        // A size of 10 means a plain rectangle with no rows. Shapes 1000 to 1999 are cut to it,
        // then the full frame returns.
        if (i == 1000) b.op(0x01).u16(10).rect(box(40, 40, 520, 720));  // a clip change
        if (i == 2000) b.op(0x01).u16(10).rect(box(0, 0, H, W));
        const int family = r.below(6), verb = r.below(5);
        // The ranges keep each box in the frame: the bottom is at most 559 + 39 = 598 and the
        // right at most 739 + 59 = 798.
        const Rect rc = box(r.below(H - 40), r.below(W - 60), 4 + r.below(36), 4 + r.below(56));
        switch (family) {
            case 0:
            case 1:
            case 2:
                // Family picks rectangle, round rectangle or oval and verb picks frame, paint,
                // erase, invert or fill; family 1 with verb 3 gives 0x43, an inverted round
                // rectangle.
                b.op(uint16_t(0x30 + 0x10 * family + verb)).rect(rc);
                break;
            case 3:
                b.op(uint16_t(0x60 + verb)).rect(rc).u16(uint16_t(r.below(360)));
                // The arc's extent runs from -270 to 269; the cast writes negative angles as two's
                // complement words.
                b.u16(uint16_t(r.below(540) - 270));
                break;
            case 4:
                b.op(uint16_t(0x70 + verb));
                polygon(b, star(12, rc.top + 20, rc.left + 28, 20, 8));
                break;
            default:
                b.op(uint16_t(0x80 + verb));
                // The second row switches two columns off from the third line down. The box is at
                // least 4 wide, so left + 4 never passes its right edge.
                region(b, W,
                       {{rc.top, {rc.left, rc.right}}, {rc.top + 2, {rc.left + 2, rc.left + 4}}},
                       rc);
                break;
        }
    }
    // The shapes leave their last pen behind, so mode, size and pattern are reset before the
    // lines.
    b.op(0x08).u16(8).op(0x07).u16(1).u16(1);
    pattern(0x09, ~0ull);
    for (int i = 0; i < 1000; ++i) {
        b.op(0x20).u16(uint16_t(r.below(H))).u16(uint16_t(r.below(W)));
        b.u16(uint16_t(r.below(H))).u16(uint16_t(r.below(W)));
    }
    static constexpr int16_t kFonts[] = {0, 3, 20, 21, 22};
    for (int i = 0; i < 300; ++i) {
        b.op(0x03).u16(uint16_t(kFonts[i % 5]));
        b.op(0x0D).u16(uint16_t(9 + i % 16));
        b.op(0x04).u8(uint8_t(i % 8)).padEven();
        text(b, 20 + r.below(H - 20), r.below(W - 100), "QuickDraw text " + std::to_string(i));
    }
    // Pixel data: an 8-bit image scaled up, a 32-bit one at twice its size.
    zed::PixMap pm = zedtest::makePixMap(8, 64, 64, 0);
    std::vector<zedtest::Rgb16> palette(256);
    for (int i = 0; i < 256; ++i) {
        // The cast wraps blue, which climbs about five times across the palette: entry 51 gives
        // 0xFF00 and entry 52 gives 0x0400.
        palette[size_t(i)] = {uint16_t(i << 8), uint16_t((255 - i) << 8), uint16_t((i * 5) << 8)};
    }
    b.pixMapOp(0x98, pm, palette, box(0, 0, 64, 64), box(300, 20, 200, 200), 0);
    // The top bit of rowBytes is a flag that marks a pixel map, so it is masked off to get the
    // byte count.
    b.packedRows(zedtest::randomRows(64, pm.rowBytes & 0x7FFF, 3), pm.rowBytes & 0x7FFF);
    b.padEven();
    pm = zedtest::makePixMap(32, 100, 80, 4, 3);
    b.pixMapOp(0x9A, pm, {}, box(0, 0, 80, 100), box(100, 500, 160, 200), 0);
    // Each row stores three component planes of 100 bytes, 300 in all, although rowBytes counts
    // four bytes a pixel, 400.
    b.packedRows(zedtest::randomRows(80, 300, 4), 400);
    return b.end().bytes();
}

Picture tinyOpcodesPicture(int n, int side) {
    PictBuilder b = start(int16_t(side), int16_t(side));
    Numbers r(11);
    for (int i = 0; i < n; ++i) {
        // Needs side to be at least 3, since below takes side - 2. Boxes then end inside the
        // frame.
        const Rect rc = box(r.below(side - 2), r.below(side - 2), 1 + r.below(2), 1 + r.below(2));
        switch (i % 4) {
            case 0:
                b.op(0x31).rect(rc);
                break;
            case 1:
                b.op(0x33).rect(rc);
                break;
            case 2:
                b.op(0x51).rect(rc);
                break;
            default:
                // A short line starts where the pen stands, so these join into one wandering path
                // with steps of -2 to 2 each way.
                b.op(0x23).u8(uint8_t(r.below(5) - 2)).u8(uint8_t(r.below(5) - 2)).padEven();
                break;
        }
    }
    return b.end().bytes();
}

Picture hugePolygonPicture(int n) {
    PictBuilder b = start(1000, 1000);
    b.op(0x71);  // PaintPoly
    // With 16381 points the size word is 65534; one more would make 65538 and wrap to 2.
    polygon(b, star(std::min(n, 16381), 500, 500, 490, 120));
    return b.end().bytes();
}

Picture regionPicture(int n) {
    constexpr int W = 1000;
    PictBuilder b = start(W, 1000);
    // Rows of 2-pixel intervals every 8 pixels, shifted from row to row: 250 points a row.
    const int rows = std::clamp(n / 250, 1, 120);
    std::vector<std::pair<int, std::vector<int>>> lines;
    for (int j = 0; j < rows; ++j) {
        std::vector<int> points;
        // Rows toggle what the earlier ones left, so four of them fill the width a quarter at a
        // time and the next four empty it again.
        for (int x = (j % 4) * 2; x + 2 <= W; x += 8) {
            points.push_back(x);
            points.push_back(x + 2);
        }
        lines.push_back({8 * j, points});
    }
    PictBuilder rgn(2);
    region(rgn, W, lines, box(0, 0, 8 * rows + 1, W));
    b.op(0x81).raw(rgn.bytes());  // PaintRgn
    b.op(0x01).raw(rgn.bytes());  // the same region as the clip
    b.op(0x07).u16(3).u16(3).op(0x50).rect(box(10, 10, 980, 980));
    return b.end().bytes();
}

Picture hugeFramePicture(int side) {
    const int16_t s = int16_t(side);
    PictBuilder b = start(s, s);
    b.op(0x07).u16(4).u16(4);
    b.op(0x50).rect({0, 0, s, s});  // FrameOval
    // The middle half of the frame: a side of 1000 gives 250 to 750. The product is computed as
    // int, so 3 * s cannot overflow 16 bits.
    b.op(0x30).rect({int16_t(s / 4), int16_t(s / 4), int16_t(3 * s / 4), int16_t(3 * s / 4)});
    b.op(0x20).u16(0).u16(0).u16(uint16_t(s - 1)).u16(uint16_t(s - 1));
    b.op(0x61).rect({0, 0, s, s}).u16(30).u16(60);  // PaintArc
    b.op(0x1A).u16(0xFFFF).u16(0).u16(0);
    text(b, s / 2, s / 2, "a huge frame");
    return b.end().bytes();
}

Picture renderPictureByName(const std::string &name) {
    const size_t colon = name.find(':');
    const std::string kind = name.substr(0, colon);
    // Text that is not a number gives 0, which is turned away below; "heavy" is matched before
    // that test because it carries no number.
    const int n = colon == std::string::npos ? 0 : std::atoi(name.c_str() + colon + 1);
    if (kind == "heavy") return drawingHeavyPicture();
    if (n <= 0) return {};
    if (kind == "tiny") return tinyOpcodesPicture(n);
    if (kind == "tinyframe") return tinyOpcodesPicture(n, 16384);
    if (kind == "poly") return hugePolygonPicture(n);
    if (kind == "region") return regionPicture(n);
    // Coordinates are signed 16-bit words, so a larger side yields the empty picture.
    if (kind == "frame" && n <= 32767) return hugeFramePicture(n);
    return {};
}

}  // namespace zedbench
