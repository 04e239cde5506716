// The renderer's fuzz driver and its seeds, shared by the libFuzzer target, the seed writer
// and the regression test that replays fuzz/regressions/render.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_drivers.h"

namespace zedfuzz {

// A rendering input is a picture followed by these many bytes of choices.
inline constexpr size_t kRenderChoiceBytes = 2;

struct RenderChoices {
    // 0x01 antialias, 0x02 strict, 0x04 RGBA lines (else RGB), 0x18 dpi (own, 36, 144, 101.5),
    // 0xE0 lines per call - 1.
    uint8_t options = 0;
    // 0x01 vector output (SVG, or PDF with 0x02), 0x04 its write fails at the second call,
    // 0x08 the picture through a stream, 0x10 its read fails after half the bytes,
    // 0x20 the lines again in a second context, in the other pixel format (in place of the
    // vector output), 0x40 (with 0x08) the stream's read or seek fails at call 1 + options
    // after the open's calls, once, or with 0x80 at every call from there on.
    uint8_t outputs = 0;
};

// Output pixels drawn per input at most, the renderer's own bound (zedRenderSetMaxPixels). A
// picture refused for it is drawn again at a resolution within it: its size is the host's
// time, not a fault.
inline constexpr int64_t kRenderPixelBudget = int64_t{1} << 19;
// Vector output only for pictures up to this many pixels.
inline constexpr int64_t kVectorPixelBudget = int64_t{1} << 18;

// Opens `data` (choices included) with the renderer, checks its description, reads every
// line, compares them with a second reading when asked, writes its vector form when asked.
// Empty when every promise held, else a description of the first one that did not.
std::string driveRender(const uint8_t *data, size_t size);

// A rendering input: the picture bytes and the choices behind them.
std::vector<uint8_t> renderInput(const std::vector<uint8_t> &picture, const RenderChoices &c);

// Pictures drawn by opcodes: lines, rectangles, rounded rectangles, ovals, arcs, polygons and
// regions in each verb, the same-shape opcodes, patterns and pixel patterns, pen and text
// state, text, origin and clip changes, and pixel opcodes placed, scaled and masked; in
// version 1 and 2.
std::vector<NamedPicture> drawingSeedPictures();

}  // namespace zedfuzz
