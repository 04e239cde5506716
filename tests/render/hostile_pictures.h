// Pictures that ask a renderer for far more than their size suggests: huge frames, huge
// QuickTime scales, polygons of the largest point count, QuickTime images that inflate to
// tens of millions of pixels, floods of opcodes, and a long opcode length that runs past the
// end. The renderer's tests draw small forms of them; `zedpict_make_hostile DIR` writes the
// full forms for bench/hostile.sh, which runs every host on each under /usr/bin/time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zedtest {

using HostileBytes = std::vector<uint8_t>;

struct HostilePicture {
    std::string name;
    HostileBytes bytes;
};

// A version-2 picture of side x side with a few shapes filling it.
HostileBytes hostileFrame(int16_t side);
// A small uncompressed QuickTime image drawn through a matrix that scales it by `scale`
// onto a side x side frame.
HostileBytes hostileQuickTimeScale(int16_t side, int32_t scale);
// `count` polygons of `points` points (at most 16381), zigzagging from the frame's top to its
// bottom across its width, each painted.
HostileBytes hostilePolygons(int16_t side, int count, int points);
// `images` QuickTime PNG images of side x side pixels of one colour (a deflate stream a
// thousandth of the pixels' size) on a side x side frame.
HostileBytes hostileQuickTimePng(int16_t side, int images);
// `count` rectangles on a side x side frame, each filled with a checked pattern (verb 4) or,
// with frames, framed.
HostileBytes hostileRectangles(int16_t side, int count, bool frames);
// A painted rectangle, a long comment of 60000 bytes, then an opcode whose long length runs
// far past the end of the data (10000 bytes behind it).
HostileBytes hostileLongLength(uint32_t length);

// The full forms: what bench/hostile.sh measures. Every one is under 1 MiB.
std::vector<HostilePicture> hostilePictures();

}  // namespace zedtest
