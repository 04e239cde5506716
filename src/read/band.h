// One pixel opcode's header and rows, read from bytes that another part of the library holds
// (the renderer's picture), with the same header readers, row decoding and line conversion
// as the line module's own reading.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pict/types.h"
#include "zedpict.h"

namespace zed {

// Random access to the bytes of a picture that another part of the library holds: readAt
// reads up to n bytes at pos and answers the count read (fewer only at the end of the data),
// or -1 when the bytes cannot be had.
struct BandBytes {
    void *user;
    int64_t (*readAt)(void *user, int64_t pos, void *buf, size_t n);
};

// The line module's reading state over a band's bytes (read/band.cpp).
struct BandReading;

// The header between a pixel opcode and its rows.
struct BandHeader {
    uint16_t opcode;  // 0x90, 0x91, 0x98, 0x99, 0x9A or 0x9B
    int version;      // of the picture: 1 or 2
    // A BitMap header: always in version 1; in version 2 when the rowBytes' top bit is clear.
    // One bit per pixel, 1 black, no colour table.
    bool bitMap;
    // As read; for a BitMap the pixel map it implies (1-bit, unpacked, 72 dpi) with its bounds.
    PixMap pixMap;
    uint16_t packedRowBytes;  // bytes of one unpacked stored row
    int32_t ctSeed;
    uint16_t ctFlags;
    uint16_t ctSize;  // entries - 1, as in the file
    // Entries in file order, entry i at position i; colorCount of them (at most 256), the rest
    // zero. None for BitMaps and direct pixels.
    ColorSpec colors[256];
    int colorCount;
    Rect srcRect;
    Rect dstRect;
    uint16_t mode;
    // The mask region of the odd opcodes: its offset and its size word's value (which counts
    // the word itself); 0 when there is none.
    int64_t maskOffset;
    uint16_t maskSize;
    int64_t rowsOffset;  // the first stored row

    // Pixels and rows the stored rows hold: the bounds' width and height.
    [[nodiscard]] int width() const { return pixMap.bounds.right - pixMap.bounds.left; }
    [[nodiscard]] int height() const { return pixMap.bounds.bottom - pixMap.bounds.top; }
    // True for depths of 1 to 8 bits with sample values (colour table indices, or BitMap bits).
    [[nodiscard]] bool indexed() const { return pixMap.pixelSize <= 8; }
};

// Reads the header of the pixel opcode `opcode` whose data starts at pos (the byte behind the
// opcode: behind its word in version 2). Returns 0; ZED_ERR_UNSUPPORTED for a packType above
// 4, a pixel size without a line layout, an empty or too large pixel map;
// ZED_ERR_SHORT_READ when the bytes end (or fail) inside the header.
[[nodiscard]] ErrorCode readBandHeader(const BandBytes &bytes, int64_t pos, int version,
                                       uint16_t opcode, BandHeader &out);

// The stored rows of a band, decoded one at a time from the top, height() of them. The
// object holds its reading state and two 64 KiB row buffers; it is used by one thread at a
// time.
class BandRows {
  public:
    BandRows(const BandBytes &bytes, const BandHeader &header);
    ~BandRows();
    BandRows(const BandRows &) = delete;
    BandRows &operator=(const BandRows &) = delete;

    // The next row as width() RGBA pixels, 4 bytes each: indexed pixels through the colour
    // table (the high byte of each word), BitMap and table-less pixels 0 white and 1 black
    // (greys between for 2 and 4 bits, as the line module's palette); 16-bit pixels with each
    // 5-bit component widened to 8 bits by repeating its top bits; 32-bit pixels as stored,
    // alpha from the alpha plane of four-component pixels and 255 otherwise.
    // Returns 0, ZED_ERR_SHORT_READ when the row's data ended early (the missing part is
    // zero; later rows fail as well), ZED_ERR_NO_MEMORY when the buffers could not be had.
    [[nodiscard]] ErrorCode nextRow(uint8_t *rgba);
    // The next row as width() sample values, one byte each (indexed() bands only; others give
    // ZED_ERR_UNSUPPORTED and consume nothing).
    [[nodiscard]] ErrorCode nextRowIndex(uint8_t *index);
    // The next row as one host line in the line module's lineMode (ZED_LINE_*), lineBytes()
    // of them: what ZEDGETLINE delivers for a picture that is this band alone. Results as
    // nextRow's; ZED_ERR_UNSUPPORTED when the pixel size has no line layout.
    [[nodiscard]] ErrorCode nextLine(int16_t lineMode, uint8_t *line);
    // Bytes of one host line in lineMode.
    [[nodiscard]] uint32_t lineBytes(int16_t lineMode) const;
    // Passes over the next row without decoding it.
    [[nodiscard]] ErrorCode skipRow();

    // Position behind the rows consumed so far: after the last row, the byte behind the band
    // (version 2 pads opcodes to even offsets: the caller aligns).
    [[nodiscard]] int64_t position() const;
    [[nodiscard]] int rowsLeft() const { return rowsLeft_; }
    // False when the buffers could not be had: every row then fails with ZED_ERR_NO_MEMORY
    // and writes nothing.
    [[nodiscard]] bool ready() const;

  private:
    [[nodiscard]] ErrorCode decode(int16_t lineMode, uint8_t *dst);

    BandReading *reading_ = nullptr;
    BandHeader header_;
    uint8_t *line_ = nullptr;  // one converted line
    int rowsLeft_ = 0;
};

// The band's palette as the line module's palette query gives it in line mode ZED_LINE_INDEX:
// red, green, blue bytes for each of the 2^cmpSize sample values (at most 256), from the
// colour table, or greys from white to black without one.
void bandPalette(const BandHeader &header, uint8_t *rgb);

}  // namespace zed
