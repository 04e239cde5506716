#include "render/pixels.h"

#include <algorithm>
#include <cstring>

#include "pict/fields.h"
#include "pict/packbits.h"
#include "pict/rowformat.h"
#include "read/convert.h"
#include "zedpict.h"

namespace zed::render {

namespace {

// A colour table: seed, flags, size - 1, then value, red, green, blue words per entry. The
// pixel value is the entry's place in the table.
bool readColorTable(Cursor &c, std::vector<uint32_t> &palette) {
    c.skip(4 + 2);
    const uint16_t ctSize = c.u16();
    if (!c.ok() || ctSize > 0x7FFF) return false;
    const uint32_t entries = uint32_t{ctSize} + 1;
    palette.assign(256, 0xFF000000u);
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t e[8];
        c.bytes(e, 8);
        if (i < 256) {
            palette[i] = 0xFF000000u | (uint32_t{e[2]} << 16) | (uint32_t{e[4]} << 8) | e[6];
        }
    }
    return c.ok();
}

}  // namespace

bool readPixelHeader(Cursor &c, int version, uint16_t opcode, PixelHeader &h) {
    h = PixelHeader{};
    h.opcode = opcode;
    if (isDirectBitsOpcode(opcode)) {
        if (version != 2) return false;
        c.skip(4);  // baseAddr
        uint8_t rec[kPixMapRecordBytes];
        c.bytes(rec, sizeof rec);
        decodePixMapRecord(rec, h.pixMap);
    } else {
        const uint16_t rowBytes = c.u16();
        if (version == 2 && (rowBytes & kRowBytesFlag)) {
            uint8_t rec[kPixMapRecordBytes];
            storeBE16(rec, rowBytes);
            c.bytes(rec + 2, sizeof rec - 2);
            decodePixMapRecord(rec, h.pixMap);
            if (!readColorTable(c, h.palette)) return false;
        } else {
            // A BitMap: rowBytes and bounds, one bit a pixel, no colour table.
            h.bitMap = true;
            h.pixMap = version1PixMap(rowBytes);
            h.pixMap.bounds = c.rect();
            h.palette = {0xFFFFFFFFu, 0xFF000000u};
        }
    }
    h.srcRect = c.rect();
    h.dstRect = c.rect();
    h.mode = c.u16();
    if (opcode & 1) {
        const uint16_t size = c.u16();
        if (size < 10) return false;
        h.hasMask = true;
        h.mask.resize(size - 2u);
        c.bytes(h.mask.data(), h.mask.size());
    }
    if (!c.ok()) return false;
    const PixMap &pm = h.pixMap;
    h.rowBytes = storedRowBytes(pm.rowBytes, pm.packType);
    const int32_t w = h.width(), ht = h.height();
    if (w <= 0 || ht <= 0 || w > 32767 || ht > 32767) return false;
    switch (pm.pixelSize) {
        case 1:
        case 2:
        case 4:
        case 8:
            if (!h.bitMap && h.palette.empty()) return false;
            if (uint32_t(w) * uint32_t(pm.pixelSize) > uint32_t(h.rowBytes) * 8u) return false;
            break;
        case 16:
            if (uint32_t(w) * 2u > h.rowBytes) return false;
            break;
        case 32:
            if (pm.cmpCount < 3 || pm.cmpCount > 4) return false;
            break;
        default:
            return false;
    }
    return h.rowBytes > 0 && pm.packType <= 4;
}

PixelRows::PixelRows(Cursor &c, const PixelHeader &h) : c_(c), h_(h), left_(h.height()) {
    const PixMap &pm = h.pixMap;
    // BitsRect and BitsRgn rows are never packed.
    const bool unpackedOp = h.opcode == kOpBitsRect || h.opcode == kOpBitsRgn;
    const RowForm form = unpackedOp ? RowForm::Unpacked : rowForm(h.rowBytes, pm.packType);
    packed_ = form != RowForm::Unpacked;
    unit_ = form == RowForm::PackBitsWords ? 2 : 1;
    wordPrefix_ = wordLengthPrefix(h.rowBytes);
    capacity_ = std::max<uint32_t>(h.rowBytes, uint32_t(h.width()) * 4u);
    row_.assign(capacity_, 0);
    index_.assign(static_cast<size_t>(h.width()) + 8, 0);
}

bool PixelRows::load(bool decode) {
    if (left_ <= 0) return false;
    --left_;
    if (!packed_) {
        if (!decode) {
            c_.skip(h_.rowBytes);
        } else {
            c_.bytes(row_.data(), h_.rowBytes);
        }
        return c_.ok();
    }
    const uint32_t n = wordPrefix_ ? c_.u16() : c_.u8();
    if (!c_.ok()) return false;
    if (!decode) {
        c_.skip(n);
        return c_.ok();
    }
    packedBytes_.resize(n);
    c_.bytes(packedBytes_.data(), n);
    if (!c_.ok()) return false;
    std::fill(row_.begin(), row_.end(), 0);
    (void)unpackBits(row_.data(), capacity_, packedBytes_.data(), n, unit_);
    return true;
}

bool PixelRows::skip() {
    return load(false);
}

bool PixelRows::skipAll() {
    while (left_ > 0)
        if (!load(false)) return false;
    return true;
}

bool PixelRows::next(uint32_t *out, uint8_t *bits) {
    if (!load(true)) return false;
    const PixMap &pm = h_.pixMap;
    const int32_t w = h_.width();
    const uint8_t *r = row_.data();
    switch (pm.pixelSize) {
        case 1:
        case 2:
        case 4:
        case 8: {
            const uint8_t *idx = r;
            if (pm.pixelSize < 8) {
                expandSamples(index_.data(), r, uint32_t(w), pm.pixelSize, ZED_LINE_INDEX);
                idx = index_.data();
            }
            for (int32_t x = 0; x < w; ++x)
                out[x] = h_.palette[idx[x] < h_.palette.size() ? idx[x] : 0];
            if (bits && h_.bitMap) std::memcpy(bits, idx, static_cast<size_t>(w));
            break;
        }
        case 16:
            for (int32_t x = 0; x < w; ++x) {
                const uint16_t v = loadBE16(r + 2 * x);
                const uint32_t r5 = (v >> 10) & 31, g5 = (v >> 5) & 31, b5 = v & 31;
                out[x] = 0xFF000000u | (((r5 << 3) | (r5 >> 2)) << 16) |
                         (((g5 << 3) | (g5 >> 2)) << 8) | ((b5 << 3) | (b5 >> 2));
            }
            break;
        default: {  // 32
            if (!packed_ && pm.packType != 2) {
                for (int32_t x = 0; x < w; ++x)
                    out[x] = 0xFF000000u | (uint32_t{r[4 * x + 1]} << 16) |
                             (uint32_t{r[4 * x + 2]} << 8) | r[4 * x + 3];
            } else if (pm.packType == 2) {
                for (int32_t x = 0; x < w; ++x)
                    out[x] = 0xFF000000u | (uint32_t{r[3 * x]} << 16) |
                             (uint32_t{r[3 * x + 1]} << 8) | r[3 * x + 2];
            } else {
                // Component planes, width bytes apart; with four, the first is alpha.
                const size_t first = pm.cmpCount == 4 ? size_t(w) : 0;
                const uint8_t *pr = r + first, *pg = pr + w, *pb = pg + w;
                for (int32_t x = 0; x < w; ++x)
                    out[x] = 0xFF000000u | (uint32_t{pr[x]} << 16) | (uint32_t{pg[x]} << 8) | pb[x];
            }
            break;
        }
    }
    return true;
}

}  // namespace zed::render
