/*
 * Reads pixel opcode headers and pattern pixel maps, and turns their stored rows into opaque
 * colours. A header is filled first, then PixelRows decodes from it row by row through the band
 * reader. That reader keeps its own position, so the shared cursor is moved to match after each
 * row, decoded or skipped.
 */
#include "render/pixels.h"

#include <cstring>

#include "pict/colortable.h"
#include "pict/fields.h"

namespace zed::render {

bool readPixelHeader(Cursor &c, int version, uint16_t opcode, PixelHeader &h) {
    h = PixelHeader{};
    if (!c.ok()) return false;
    const BandBytes bytes = bandBytes(c.source());
    if (readBandHeader(bytes, c.pos(), version, opcode, h.band) != ZED_OK) return false;
    if (h.band.maskSize != 0) {
        // Ten bytes hold a region's size word and bounding rectangle; the size word is left out,
        // so a 10-byte mask stores 8.
        if (h.band.maskSize < 10) return false;
        h.hasMask = true;
        c.seek(h.band.maskOffset + 2);
        h.mask.resize(h.band.maskSize - 2u);
        c.bytes(h.mask.data(), h.mask.size());
    }
    c.seek(h.band.rowsOffset);
    return c.ok() && h.width() > 0 && h.height() > 0;
}

bool readPatternPixels(Cursor &c, int32_t &width, int32_t &height, std::vector<uint32_t> &pixels) {
    // A PixMap record, a colour table, then rows stored as a PackBitsRect stores them.
    PixelHeader h;
    BandHeader &b = h.band;
    b.opcode = kOpPackBitsRect;
    b.version = 2;
    uint8_t rec[kPixMapRecordBytes];
    c.bytes(rec, sizeof rec);
    decodePixMapRecord(rec, b.pixMap);
    uint8_t head[kColorTableHeadBytes] = {};
    c.bytes(head, sizeof head);
    const ColorTableHead table = decodeColorTableHead(head);
    b.ctSeed = table.seed;
    b.ctFlags = table.flags;
    b.ctSize = table.size;
    // The table's size is its last index: 255 means 256 colours, and anything larger is refused
    // before the loop stores entries.
    if (!c.ok() || b.ctSize > 255) return false;
    b.colorCount = b.ctSize + 1;
    for (int i = 0; i < b.colorCount; ++i) {
        uint8_t entry[kColorSpecBytes] = {};
        c.bytes(entry, sizeof entry);
        b.colors[i] = decodeColorSpec(entry);
    }
    // The top bit is a flag, not part of the length: 0x8008 means 8 bytes a row.
    b.packedRowBytes = static_cast<uint16_t>(b.pixMap.rowBytes & 0x7FFF);
    b.rowsOffset = c.pos();
    width = b.width();
    height = b.height();
    if (!c.ok() || width <= 0 || height <= 0 || width > 64 || height > 64 || b.packedRowBytes == 0)
        return false;
    // A row must hold its whole width: 64 pixels of 8 bits need 512 bits, so at least 64 bytes.
    if (uint32_t(width) * uint32_t(b.pixMap.pixelSize) > uint32_t(b.packedRowBytes) * 8u)
        return false;
    pixels.assign(static_cast<size_t>(width) * height, 0xFFFFFFFFu);
    PixelRows rows(c, h);
    for (int32_t y = 0; y < height; ++y)
        if (!rows.next(pixels.data() + static_cast<size_t>(y) * width, nullptr)) return false;
    return c.ok();
}

// Keeps references to the cursor and header, so both must outlive this object.
PixelRows::PixelRows(Cursor &c, const PixelHeader &h)
    : c_(c),
      h_(h),
      bytes_(bandBytes(c.source())),
      rows_(std::make_unique<BandRows>(bytes_, h.band)),
      line_(static_cast<size_t>(h.width()) * 4) {}

bool PixelRows::next(uint32_t *colours, uint8_t *bits) {
    const int32_t w = h_.width();
    bool ok;
    if (h_.bitMap()) {
        ok = rows_->nextRowIndex(line_.data()) == ZED_OK;
        for (int32_t x = 0; x < w; ++x) colours[x] = line_[x] ? 0xFF000000u : 0xFFFFFFFFu;
        if (bits) std::memcpy(bits, line_.data(), static_cast<size_t>(w));
    } else {
        // Each pixel takes four bytes, of which the first three are red, green and blue; `bits` is
        // left untouched here.
        ok = rows_->nextRow(line_.data()) == ZED_OK;
        const uint8_t *p = line_.data();
        for (int32_t x = 0; x < w; ++x, p += 4)
            colours[x] = 0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    c_.seek(rows_->position());
    return ok && c_.ok();
}

bool PixelRows::skip() {
    const bool ok = rows_->skipRow() == ZED_OK;
    c_.seek(rows_->position());
    return ok && c_.ok();
}

bool PixelRows::skipAll() {
    while (rows_->rowsLeft() > 0)
        if (!skip()) return false;
    // Places the cursor behind the rows even when none were left to skip.
    c_.seek(rows_->position());
    return c_.ok();
}

}  // namespace zed::render
