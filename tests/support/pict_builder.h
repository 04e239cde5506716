// Assembles PICT byte streams for tests, a field at a time:
//   PictBuilder().header(frame).version2().headerOp().clip(frame)
//       .pixMapOp(kOpPackBitsRect, pm, palette, src, dst).packedRows(rows).end().bytes()
// Numbers are written big-endian. Opcodes are one byte in version 1 and one word in version 2,
// following the last version call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pict/types.h"

namespace zedtest {

using Bytes = std::vector<uint8_t>;
using zed::Rect;

struct Rgb16 {
    uint16_t red, green, blue;
};

class PictBuilder {
  public:
    PictBuilder() = default;
    // Opcodes of the given version's width without writing the version itself: for streams
    // that start inside the opcode list.
    explicit PictBuilder(int opcodeVersion) : version_(opcodeVersion) {}

    // 512 zero bytes, picSize and picFrame.
    PictBuilder &header(Rect frame, uint16_t picSize = 0);
    PictBuilder &version1();  // 0x11 0x01
    PictBuilder &version2();  // 0x00 0x11 0x02 0xFF
    // HeaderOp 0x0C00: 0xFFFE, 0, hRes, vRes, source rect, reserved long.
    PictBuilder &headerOp(Rect src, zed::Fixed hRes = zed::kFixed72,
                          zed::Fixed vRes = zed::kFixed72);
    PictBuilder &op(uint16_t opcode);
    PictBuilder &clip(Rect r);  // clip region opcode with a rectangular region
    // Version-1 BitMap header: rowBytes, bounds, srcRect, dstRect, mode.
    PictBuilder &bitMapOp(uint16_t opcode, uint16_t rowBytes, Rect bounds, Rect src, Rect dst,
                          uint16_t mode = 0);
    // Version-2 pixel opcode with PixMap; palette entries for 0x90/0x91/0x98/0x99 (ctSize is
    // entries - 1), baseAddr for 0x9A/0x9B. A mask region is added for odd opcodes.
    PictBuilder &pixMapOp(uint16_t opcode, const zed::PixMap &pm, const std::vector<Rgb16> &palette,
                          Rect src, Rect dst, uint16_t mode = 0);
    PictBuilder &maskRegion(Rect r);  // size word 10 and the bounds
    // The 46-byte PixMap record, without baseAddr.
    PictBuilder &pixMapRecord(const zed::PixMap &pm);
    // Pixel pattern opcodes 0x12 to 0x14. A dither pattern: patType 2, an 8-byte old-style
    // pattern and an RGB colour. A full pattern: patType 1, the old-style pattern, a PixMap
    // record, a colour table and the pattern's rows for the bounds' height (unpacked when the
    // row size is below 8, else packed with a count byte, or word above 250 bytes).
    PictBuilder &ditherPat(uint16_t opcode, Rgb16 colour);
    PictBuilder &pixPat(uint16_t opcode, const zed::PixMap &pm, const std::vector<Rgb16> &palette,
                        const std::vector<Bytes> &rows);
    // Stored rows: unpacked, or each a length prefix (byte when packedRowBytes <= 250, else
    // word) and PackBits literals covering the row.
    PictBuilder &rawRows(const std::vector<Bytes> &rows);
    PictBuilder &packedRows(const std::vector<Bytes> &rows, uint16_t packedRowBytes);
    PictBuilder &packedRowsByWord(const std::vector<Bytes> &rows, uint16_t packedRowBytes);
    PictBuilder &padEven();  // a zero byte when the size is odd
    PictBuilder &end();      // OpEndPic

    PictBuilder &u8(uint8_t v);
    PictBuilder &u16(uint16_t v);
    PictBuilder &u32(uint32_t v);
    PictBuilder &rect(Rect r);
    PictBuilder &raw(const Bytes &b);
    PictBuilder &zeros(size_t n);

    const Bytes &bytes() const { return out_; }
    size_t size() const { return out_.size(); }

  private:
    Bytes out_;
    int version_ = 2;
};

// PackBits literals only (no repeats): an encoding independent of the library's encoder.
Bytes literalPackBits(const Bytes &row, int unitSize = 1);

// A PixMap as a writer would fill it for the given depth and size.
zed::PixMap makePixMap(int16_t pixelSize, int16_t width, int16_t height, uint16_t packType,
                       int16_t cmpCount = 1, zed::Fixed res = zed::kFixed72);

// Rows of pseudo-random bytes, deterministic for a seed.
std::vector<Bytes> randomRows(int count, size_t bytesPerRow, uint32_t seed);

// A 1-band version-2 8-bit indexed picture (unpacked when packedRowBytes < 8).
Bytes simpleIndexed8(int16_t width, int16_t height, const std::vector<Bytes> &rows);

}  // namespace zedtest
