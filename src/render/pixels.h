// Pixel opcodes (BitsRect, BitsRgn, PackBitsRect, PackBitsRgn, DirectBitsRect, DirectBitsRgn)
// in both the BitMap and the PixMap form: the header, and the stored rows decoded with the
// line module's PackBits decoder and sample widening into 32-bit colours.
#pragma once

#include <cstdint>
#include <vector>

#include "pict/types.h"
#include "render/cursor.h"

namespace zed::render {

struct PixelHeader {
    uint16_t opcode = 0;
    bool bitMap = false;            // a BitMap: 1-bit, 1 bits black (the foreground)
    PixMap pixMap{};                // for a BitMap the implied 1-bit map
    uint16_t rowBytes = 0;          // bytes of an unpacked stored row
    std::vector<uint32_t> palette;  // pixel value -> 0xFFRRGGBB, for depths up to 8
    Rect srcRect{}, dstRect{};
    uint16_t mode = 0;
    std::vector<uint8_t> mask;  // mask region bytes behind its size word; empty when none
    bool hasMask = false;
    [[nodiscard]] int32_t width() const { return pixMap.bounds.right - pixMap.bounds.left; }
    [[nodiscard]] int32_t height() const { return pixMap.bounds.bottom - pixMap.bounds.top; }
};

// Reads the header behind a pixel opcode. False when it cannot describe rows (the cursor is
// then failed or the layout is unknown).
[[nodiscard]] bool readPixelHeader(Cursor &c, int version, uint16_t opcode, PixelHeader &h);

// The stored rows of one pixel opcode, top to bottom.
class PixelRows {
  public:
    PixelRows(Cursor &c, const PixelHeader &h);
    // Decodes the next row into width() colours, and for one-bit sources also its bits (1
    // for a set bit) when `bits` is not null. False when the data ended.
    [[nodiscard]] bool next(uint32_t *colours, uint8_t *bits);
    // Passes over the next row.
    [[nodiscard]] bool skip();
    // Passes over every row left.
    [[nodiscard]] bool skipAll();
    [[nodiscard]] int32_t rowsLeft() const { return left_; }

  private:
    [[nodiscard]] bool load(bool decode);

    Cursor &c_;
    const PixelHeader &h_;
    int32_t left_;
    bool packed_;
    int unit_;
    bool wordPrefix_;
    uint32_t capacity_;
    std::vector<uint8_t> packedBytes_;
    std::vector<uint8_t> row_;
    std::vector<uint8_t> index_;
};

}  // namespace zed::render
