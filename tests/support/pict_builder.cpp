/*
 * Builds picture streams by appending to one byte vector, with each method returning the builder
 * so that calls chain in stream order. Numbers of all sizes are split down to u8, high byte first.
 * The version calls set version_, which op and end depend on, so they must come before the first
 * opcode. The order of calls is left to the caller and nothing is checked, so a test can also
 * write damaged streams.
 */
#include "support/pict_builder.h"

#include <algorithm>
#include <random>

namespace zedtest {

PictBuilder &PictBuilder::u8(uint8_t v) {
    out_.push_back(v);
    return *this;
}
PictBuilder &PictBuilder::u16(uint16_t v) {
    return u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v));
}
PictBuilder &PictBuilder::u32(uint32_t v) {
    return u16(static_cast<uint16_t>(v >> 16)).u16(static_cast<uint16_t>(v));
}
PictBuilder &PictBuilder::rect(Rect r) {
    return u16(static_cast<uint16_t>(r.top))
        .u16(static_cast<uint16_t>(r.left))
        .u16(static_cast<uint16_t>(r.bottom))
        .u16(static_cast<uint16_t>(r.right));
}
PictBuilder &PictBuilder::raw(const Bytes &b) {
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
}
PictBuilder &PictBuilder::zeros(size_t n) {
    out_.insert(out_.end(), n, 0);
    return *this;
}

PictBuilder &PictBuilder::header(Rect frame, uint16_t picSize) {
    return zeros(512).u16(picSize).rect(frame);
}
PictBuilder &PictBuilder::version1() {
    version_ = 1;
    return u8(0x11).u8(0x01);
}
PictBuilder &PictBuilder::version2() {
    version_ = 2;
    return u16(0x0011).u16(0x02FF);
}
PictBuilder &PictBuilder::headerOp(Rect src, zed::Fixed hRes, zed::Fixed vRes) {
    return op(zed::kOpHeaderOp)
        .u16(0xFFFE)
        .u16(0)
        .u32(static_cast<uint32_t>(hRes))
        .u32(static_cast<uint32_t>(vRes))
        .rect(src)
        .u32(0);
}
PictBuilder &PictBuilder::op(uint16_t opcode) {
    return version_ == 1 ? u8(static_cast<uint8_t>(opcode)) : u16(opcode);
}
// The region's size counts its own word: 2 bytes and 8 of rectangle make 10.
PictBuilder &PictBuilder::clip(Rect r) {
    return op(zed::kOpClipRgn).u16(10).rect(r);
}
PictBuilder &PictBuilder::maskRegion(Rect r) {
    return u16(10).rect(r);
}

PictBuilder &PictBuilder::bitMapOp(uint16_t opcode, uint16_t rowBytes, Rect bounds, Rect src,
                                   Rect dst, uint16_t mode) {
    op(opcode).u16(rowBytes).rect(bounds).rect(src).rect(dst).u16(mode);
    // An odd opcode carries a mask region after the mode; here it covers just the destination
    // rectangle.
    if (opcode & 1) maskRegion(dst);
    return *this;
}

PictBuilder &PictBuilder::pixMapOp(uint16_t opcode, const zed::PixMap &pm,
                                   const std::vector<Rgb16> &palette, Rect src, Rect dst,
                                   uint16_t mode) {
    op(opcode);
    const bool direct = opcode == zed::kOpDirectBitsRect || opcode == zed::kOpDirectBitsRgn;
    if (direct) u32(0x000000FF);
    pixMapRecord(pm);
    if (!direct) {
        // The count field holds entries - 1, so 255 for 256 colours, and an indexed picture needs
        // at least one palette entry.
        u32(0).u16(0).u16(static_cast<uint16_t>(palette.size() - 1));
        for (size_t i = 0; i < palette.size(); ++i) {
            u16(static_cast<uint16_t>(i))
                .u16(palette[i].red)
                .u16(palette[i].green)
                .u16(palette[i].blue);
        }
    }
    rect(src).rect(dst).u16(mode);
    if (opcode & 1) maskRegion(dst);
    return *this;
}

PictBuilder &PictBuilder::pixMapRecord(const zed::PixMap &pm) {
    u16(pm.rowBytes).rect(pm.bounds).u16(static_cast<uint16_t>(pm.pmVersion)).u16(pm.packType);
    u32(static_cast<uint32_t>(pm.packSize)).u32(static_cast<uint32_t>(pm.hRes));
    u32(static_cast<uint32_t>(pm.vRes)).u16(static_cast<uint16_t>(pm.pixelType));
    u16(static_cast<uint16_t>(pm.pixelSize)).u16(static_cast<uint16_t>(pm.cmpCount));
    u16(static_cast<uint16_t>(pm.cmpSize)).u32(static_cast<uint32_t>(pm.planeBytes));
    return u32(static_cast<uint32_t>(pm.pmTable)).u32(static_cast<uint32_t>(pm.pmReserved));
}

PictBuilder &PictBuilder::ditherPat(uint16_t opcode, Rgb16 colour) {
    op(opcode).u16(2).u32(0xAA55AA55).u32(0xAA55AA55);
    return u16(colour.red).u16(colour.green).u16(colour.blue);
}

PictBuilder &PictBuilder::pixPat(uint16_t opcode, const zed::PixMap &pm,
                                 const std::vector<Rgb16> &palette,
                                 const std::vector<Bytes> &rows) {
    op(opcode).u16(1).u32(0xAA55AA55).u32(0xAA55AA55);
    pixMapRecord(pm);
    u32(0).u16(0).u16(static_cast<uint16_t>(palette.size() - 1));
    // The value word of each entry is 0 here, while pixMapOp writes the index.
    for (const Rgb16 &c : palette) u16(0).u16(c.red).u16(c.green).u16(c.blue);
    // makePixMap sets the top bit of rowBytes. It has to go before the size is compared, or no
    // such row would count as below 8.
    const uint16_t rowBytes = pm.rowBytes & 0x7FFF;
    return rowBytes < 8 ? rawRows(rows) : packedRows(rows, rowBytes);
}

PictBuilder &PictBuilder::rawRows(const std::vector<Bytes> &rows) {
    for (const Bytes &r : rows) raw(r);
    return *this;
}

static void prefixed(PictBuilder &b, const Bytes &packed, uint16_t packedRowBytes) {
    // The width of the prefix follows the unpacked row size, not the packed length. A row of 250
    // bytes packs into two literals, 252 bytes, and still fits the byte; rows longer than
    // packedRowBytes might not.
    if (packedRowBytes > 250) {
        b.u16(static_cast<uint16_t>(packed.size()));
    } else {
        b.u8(static_cast<uint8_t>(packed.size()));
    }
    b.raw(packed);
}

PictBuilder &PictBuilder::packedRows(const std::vector<Bytes> &rows, uint16_t packedRowBytes) {
    for (const Bytes &r : rows) prefixed(*this, literalPackBits(r, 1), packedRowBytes);
    return *this;
}

PictBuilder &PictBuilder::packedRowsByWord(const std::vector<Bytes> &rows,
                                           uint16_t packedRowBytes) {
    for (const Bytes &r : rows) prefixed(*this, literalPackBits(r, 2), packedRowBytes);
    return *this;
}

PictBuilder &PictBuilder::padEven() {
    if (out_.size() % 2) u8(0);
    return *this;
}

PictBuilder &PictBuilder::end() {
    // Version-2 opcodes start at even offsets, and packed rows can leave an odd size.
    if (version_ == 2) padEven();
    return op(zed::kOpEndPic);
}

Bytes literalPackBits(const Bytes &row, int unitSize) {
    Bytes out;
    // Bytes beyond the last whole unit are dropped. A row of 300 bytes with unitSize 1 becomes
    // literals of 128, 128 and 44 under the flags 127, 127 and 43, 303 bytes in all.
    const size_t units = row.size() / unitSize;
    for (size_t u = 0; u < units;) {
        const size_t n = std::min<size_t>(128, units - u);
        out.push_back(static_cast<uint8_t>(n - 1));
        out.insert(out.end(), row.begin() + u * unitSize, row.begin() + (u + n) * unitSize);
        u += n;
    }
    return out;
}

zed::PixMap makePixMap(int16_t pixelSize, int16_t width, int16_t height, uint16_t packType,
                       int16_t cmpCount, zed::Fixed res) {
    zed::PixMap pm{};
    const bool direct = pixelSize >= 16;
    int32_t rowBytes;
    if (direct) {
        rowBytes = width * (pixelSize / 8);
    } else {
        // Whole bytes, then up to an even count: 5 pixels of 4 bits need 3 bytes and get 4, while
        // 16 pixels of 8 bits stay at 16.
        rowBytes = ((width * pixelSize + 7) / 8 + 1) & ~1;
    }
    // The top bit tells a PixMap from a BitMap.
    pm.rowBytes = static_cast<uint16_t>(0x8000 | rowBytes);
    pm.bounds = {0, 0, height, width};
    pm.packType = packType;
    pm.hRes = res;
    pm.vRes = res;
    pm.pixelType = direct ? 16 : 0;
    pm.pixelSize = pixelSize;
    pm.cmpCount = direct ? cmpCount : 1;
    // A 16-bit pixel has components of 5 bits and a 32-bit one of 8; an indexed pixel is a single
    // component as wide as itself.
    pm.cmpSize = pixelSize == 16 ? 5 : direct ? 8 : pixelSize;
    return pm;
}

std::vector<Bytes> randomRows(int count, size_t bytesPerRow, uint32_t seed) {
    // The standard fixes the sequence of mt19937, so a seed gives the same rows on every platform.
    std::mt19937 rng(seed);
    std::vector<Bytes> rows(count, Bytes(bytesPerRow));
    for (Bytes &r : rows) {
        for (uint8_t &b : r) b = static_cast<uint8_t>(rng());
    }
    return rows;
}

// Rows are written as they come, so each must already have the even length makePixMap gives: 6
// bytes for a width of 5.
Bytes simpleIndexed8(int16_t width, int16_t height, const std::vector<Bytes> &rows) {
    const Rect frame{0, 0, height, width};
    zed::PixMap pm = makePixMap(8, width, height, 0);
    std::vector<Rgb16> palette(256);
    for (int i = 0; i < 256; ++i) {
        // Red alone tells the entries apart. Entry 40 is red 0x2800, green 0xD700 and blue 0x1800,
        // as 40 * 7 = 280 wraps to 24.
        palette[i] = {static_cast<uint16_t>(i << 8), static_cast<uint16_t>((255 - i) << 8),
                      static_cast<uint16_t>((i * 7 & 255) << 8)};
    }
    PictBuilder b;
    b.header(frame).version2().headerOp(frame).clip(frame);
    b.pixMapOp(zed::kOpPackBitsRect, pm, palette, frame, frame);
    const uint16_t packed = pm.rowBytes & 0x7FFF;
    if (packed < 8) {
        b.rawRows(rows);
    } else {
        b.packedRows(rows, packed);
    }
    return b.end().bytes();
}

}  // namespace zedtest
