// Records of the PICT format as the module keeps them in memory, in host byte order.
#pragma once

#include <cstdint>

namespace zed {

// top, left, bottom, right: the same order in memory and in the file.
struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

inline constexpr bool sameRect(const Rect &a, const Rect &b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Signed 16.16 fixed point; 72.0 is 0x00480000.
using Fixed = int32_t;
inline constexpr Fixed kFixed72 = 0x00480000;

// Whole dots per inch of a Fixed resolution (its integer part, as an unsigned number), and the
// resolution of whole dots per inch.
inline constexpr uint16_t dotsPerInch(Fixed res) {
    return static_cast<uint16_t>(static_cast<uint32_t>(res) >> 16);
}
inline constexpr Fixed fixedFromDpi(uint16_t dpi) {
    return static_cast<Fixed>(uint32_t{dpi} << 16);
}

// A QuickDraw pixel map without its leading baseAddr: 14 fields, 46 bytes in the file.
struct PixMap {
    uint16_t rowBytes;  // top bit 0x8000 marks a pixel map and is kept as read
    Rect bounds;
    int16_t pmVersion;
    uint16_t packType;
    int32_t packSize;
    Fixed hRes;
    Fixed vRes;
    int16_t pixelType;
    int16_t pixelSize;
    int16_t cmpCount;
    int16_t cmpSize;
    int32_t planeBytes;
    int32_t pmTable;
    int32_t pmReserved;
};

inline constexpr uint16_t kPixMapRecordBytes = 46;
inline constexpr uint16_t kRowBytesFlag = 0x8000;

// The pixel map a version-1 picture implies, as it stores none: one 1-bit component in rows
// of `rowBytes` bytes, unpacked, at 72 dpi. The bounds are left empty.
inline PixMap version1PixMap(uint16_t rowBytes) {
    PixMap pm{};
    pm.rowBytes = rowBytes;
    pm.pixelSize = 1;
    pm.cmpCount = 1;
    pm.cmpSize = 1;
    pm.packType = 0;
    pm.hRes = kFixed72;
    pm.vRes = kFixed72;
    return pm;
}

// One colour table entry: four 16-bit words in host order.
struct ColorSpec {
    uint16_t value;
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};
static_assert(sizeof(ColorSpec) == 8);

// Opcodes the module acts on. Every other opcode is passed over by its length rule.
inline constexpr uint16_t kOpNop = 0x00;
inline constexpr uint16_t kOpClipRgn = 0x01;
inline constexpr uint16_t kOpVersion = 0x11;
inline constexpr uint16_t kOpBkPixPat = 0x12;
inline constexpr uint16_t kOpPnPixPat = 0x13;
inline constexpr uint16_t kOpFillPixPat = 0x14;
inline constexpr uint16_t kOpBitsRect = 0x90;
inline constexpr uint16_t kOpBitsRgn = 0x91;
inline constexpr uint16_t kOpPackBitsRect = 0x98;
inline constexpr uint16_t kOpPackBitsRgn = 0x99;
inline constexpr uint16_t kOpDirectBitsRect = 0x9A;
inline constexpr uint16_t kOpDirectBitsRgn = 0x9B;
inline constexpr uint16_t kOpShortComment = 0xA0;
inline constexpr uint16_t kOpLongComment = 0xA1;
inline constexpr uint16_t kOpEndPic = 0xFF;
inline constexpr uint16_t kOpHeaderOp = 0x0C00;
inline constexpr uint16_t kOpCompressedQuickTime = 0x8200;
inline constexpr uint16_t kOpUncompressedQuickTime = 0x8201;

// DirectBitsRect and DirectBitsRgn: a baseAddr before the PixMap, no colour table.
inline constexpr bool isDirectBitsOpcode(uint16_t op) {
    return op == kOpDirectBitsRect || op == kOpDirectBitsRgn;
}
inline constexpr bool isPixelOpcode(uint16_t op) {
    return op == kOpBitsRect || op == kOpBitsRgn || op == kOpPackBitsRect || op == kOpPackBitsRgn ||
           isDirectBitsOpcode(op);
}

// Fixed offsets of a picture file laid out without extra zero bytes.
inline constexpr int32_t kPicSizeOffset = 512;
inline constexpr int32_t kVersion1StreamOffset = 524;  // first opcode of a version-1 picture
inline constexpr int32_t kHeaderOpResOffset = 532;     // hRes, vRes inside the HeaderOp
inline constexpr int32_t kVersion2StreamOffset = 552;  // opcode behind the HeaderOp

}  // namespace zed
