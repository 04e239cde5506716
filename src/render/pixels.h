// Pixel opcodes (BitsRect, BitsRgn, PackBitsRect, PackBitsRgn, DirectBitsRect, DirectBitsRgn)
// and the pixel maps of pixel patterns, read through the line module's band reader: its
// header readers, row decoding and line conversion, on the renderer's byte source.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "read/band.h"
#include "render/cursor.h"

namespace zed::render {

struct PixelHeader {
    BandHeader band{};
    std::vector<uint8_t> mask;  // mask region bytes behind its size word
    bool hasMask = false;
    [[nodiscard]] bool bitMap() const { return band.bitMap; }
    [[nodiscard]] int32_t width() const { return band.width(); }
    [[nodiscard]] int32_t height() const { return band.height(); }
    [[nodiscard]] const PixMap &pixMap() const { return band.pixMap; }
};

// Reads the header behind a pixel opcode at the cursor, and moves the cursor to its first
// row. False when it cannot describe rows.
[[nodiscard]] bool readPixelHeader(Cursor &c, int version, uint16_t opcode, PixelHeader &h);

// A pixel pattern's pixel map, colour table and rows at the cursor (behind its patType and
// 8-byte pattern), decoded to colours; the cursor moves behind them. False when malformed.
[[nodiscard]] bool readPatternPixels(Cursor &c, int32_t &width, int32_t &height,
                                     std::vector<uint32_t> &pixels);

// The stored rows of one pixel opcode, top to bottom, as 0xFFRRGGBB colours. The cursor is
// moved behind the rows as they are used.
class PixelRows {
  public:
    PixelRows(Cursor &c, const PixelHeader &h);
    // Decodes the next row into width() colours, and for BitMaps also its bits (1 for a set
    // bit) when `bits` is not null. False when the data ended.
    [[nodiscard]] bool next(uint32_t *colours, uint8_t *bits);
    [[nodiscard]] bool skip();
    // Passes over every row left; false when the data ended first.
    [[nodiscard]] bool skipAll();

  private:
    Cursor &c_;
    const PixelHeader &h_;
    BandBytes bytes_;
    std::unique_ptr<BandRows> rows_;
    std::vector<uint8_t> line_;
};

}  // namespace zed::render
