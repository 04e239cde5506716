// Hosts that fill their bitmaps bottom-up: ZEDSEEK backwards goes straight to rows passed
// before, so reading every line from the bottom costs about what reading from the top does,
// and gives the same lines.
#include <gtest/gtest.h>

#include <vector>

#include "support/mem_io.h"
#include "support/pict_builder.h"
#include "zedpict.h"

using namespace zed;
using namespace zedtest;

namespace {

constexpr int16_t kWidth = 40;
constexpr int16_t kHeight = 60;

// Version 2, 8-bit, in bands of `bandRows` rows (the last one shorter).
Bytes bandedPicture(int16_t bandRows, bool stretchY) {
    const Rect frame{0, 0, kHeight, kWidth};
    const PixMap pm = makePixMap(8, kWidth, kHeight, 0);
    std::vector<Rgb16> palette(256, Rgb16{0, 0, 0});
    PictBuilder b;
    b.header(frame).version2().headerOp(frame);
    uint32_t seed = 1;
    for (int16_t top = 0; top < kHeight; top = static_cast<int16_t>(top + bandRows)) {
        const int16_t bottom = static_cast<int16_t>(std::min<int>(top + bandRows, kHeight));
        const Rect src{top, 0, bottom, kWidth};
        // A destination twice as high makes each line take two stored rows.
        const Rect dst{top, 0, static_cast<int16_t>(stretchY ? bottom + (bottom - top) : bottom),
                       kWidth};
        PixMap band = pm;
        band.bounds = src;
        b.pixMapOp(kOpPackBitsRgn, band, palette, src, dst);
        const int rows = (bottom - top) * (stretchY ? 2 : 1);
        b.packedRows(randomRows(rows, pm.rowBytes & 0x7FFF, seed++), pm.rowBytes & 0x7FFF);
        b.padEven();
    }
    b.end();
    return b.bytes();
}

Bytes topDown(MemFile &f) {
    ImageInfo info{};
    const int16_t h = f.openForReading(info);
    EXPECT_GE(h, 0);
    Bytes lines(size_t(kWidth) * kHeight);
    EXPECT_EQ(ZEDGETLINE(h, kHeight, lines.data(), 0), 0);
    EXPECT_EQ(ZEDCLOSE(h), 0);
    return lines;
}

Bytes bottomUp(MemFile &f) {
    ImageInfo info{};
    const int16_t h = f.openForReading(info);
    EXPECT_GE(h, 0);
    Bytes lines(size_t(kWidth) * kHeight);
    for (int16_t y = kHeight - 1; y >= 0; --y) {
        EXPECT_EQ(ZEDSEEK(h, y), 0);
        EXPECT_EQ(ZEDGETLINE(h, 1, lines.data() + size_t(y) * kWidth, 0), 0);
    }
    // And down again in jumps of seven, forwards over lines passed before.
    Bytes line(kWidth);
    for (int16_t y = 3; y < kHeight; y = static_cast<int16_t>(y + 7)) {
        EXPECT_EQ(ZEDSEEK(h, y), 0);
        EXPECT_EQ(ZEDGETLINE(h, 1, line.data(), 0), 0);
        EXPECT_EQ(line, Bytes(lines.begin() + y * kWidth, lines.begin() + (y + 1) * kWidth));
    }
    EXPECT_EQ(ZEDCLOSE(h), 0);
    return lines;
}

TEST(BottomUp, LinesEqualTopDownAndTheCallsStayLinear) {
    struct Case {
        const char *name;
        int16_t bandRows;
        bool stretchY;
    };
    for (const Case &c : {Case{"one band", kHeight, false}, Case{"bands of 7", 7, false},
                          Case{"one row a band", 1, false}, Case{"stretched bands", 9, true}}) {
        SCOPED_TRACE(c.name);
        const Bytes pict = bandedPicture(c.bandRows, c.stretchY);
        MemFile down(pict), up(pict);
        EXPECT_EQ(bottomUp(up), topDown(down));
        // Passing over every row once, then one jump and one row per line: no pass over the
        // rows above for each line, which would take height^2 / 2 calls.
        EXPECT_LT(up.calls(), 4 * down.calls() + 8 * kHeight);
    }
}

// One row a band; behind the first, every band's srcRect is empty at the top, so each line
// passes a band change before its row, which a move straight to the row must not make again.
Bytes emptyRectBands() {
    const Rect frame{0, 0, kHeight, kWidth};
    const PixMap pm = makePixMap(8, kWidth, kHeight, 0);
    std::vector<Rgb16> palette(256, Rgb16{0, 0, 0});
    PictBuilder b;
    b.header(frame).version2().headerOp(frame);
    const Rect empty{0, 0, 0, kWidth};
    for (int16_t y = 0; y < kHeight; ++y) {
        PixMap band = pm;
        band.bounds = Rect{y, 0, static_cast<int16_t>(y + 1), kWidth};
        const Rect src = y == 0 ? Rect{0, 0, 1, kWidth} : empty;
        b.pixMapOp(kOpPackBitsRect, band, palette, src, src);
        b.packedRows(randomRows(1, pm.rowBytes & 0x7FFF, uint32_t(y + 1)), pm.rowBytes & 0x7FFF);
        b.padEven();
    }
    b.end();
    return b.bytes();
}

TEST(BottomUp, BandsThatEndBeforeTheirRowsReadTheSameUpwards) {
    const Bytes pict = emptyRectBands();
    MemFile down(pict), up(pict);
    const Bytes lines = topDown(down);
    // Each line its own row.
    EXPECT_NE(Bytes(lines.begin(), lines.begin() + kWidth),
              Bytes(lines.begin() + kWidth, lines.begin() + 2 * kWidth));
    EXPECT_EQ(bottomUp(up), lines);
}

TEST(BottomUp, HostsWithoutPositionsStillReadBottomUp) {
    // A host whose seeks answer 0 gives no positions to note; lines come out right all the
    // same, by starting again at the top.
    const Bytes pict = bandedPicture(7, false);
    MemFile down(pict), up(pict);
    up.seekReportsZero = true;
    down.seekReportsZero = true;
    EXPECT_EQ(bottomUp(up), topDown(down));
}

}  // namespace
