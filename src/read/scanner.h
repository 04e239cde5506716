// Passing over the opcode stream to the next pixel opcode.
#pragma once

#include <cstdint>

#include "api/context.h"
#include "pict/types.h"

namespace zed {

// Result when the stream ends: OpEndPic, or the end of the file.
inline constexpr uint16_t kScanEnd = 0xFF;

// What a scan passed over, for a reader that asks whether the picture draws anything besides
// its pixel data: set only by a scan given one.
struct StreamWatch {
    // Every opcode passed over draws nothing and leaves a pixel image's copy alone: no-ops,
    // comments, the header, text and pen settings, and clip regions that are rectangles.
    bool inert = true;
    // The picture's own resolution and its frame there, from an extended HeaderOp (version
    // -2) right behind the version.
    bool extended = false;
    Fixed hRes = kFixed72, vRes = kFixed72;
    Rect headerRect{};
    // The rectangles of the clip regions passed over, in order of their opcodes (only the
    // first few; more of them make the stream not inert).
    static constexpr int kMostClips = 4;
    Rect clips[kMostClips]{};
    int clipCount = 0;
};

// Returns the opcode that stopped the scan (a pixel opcode, a QuickTime opcode, or kScanEnd)
// and leaves the file just behind it. Always terminates. With `watch`, also notes in it what
// was passed over (reading the HeaderOp's and clip regions' data it otherwise passes over).
[[nodiscard]] uint16_t scanOpcodes(FileContext &ctx, StreamWatch *watch = nullptr);

// Version detection behind picFrame: 1, 2 or -1.
[[nodiscard]] int detectVersion(FileContext &ctx);

}  // namespace zed
