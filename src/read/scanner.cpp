// The opcode scanner: passes over every opcode by its length rule until a pixel opcode, a
// QuickTime opcode or the end of the picture, and the version detection in front of it.
#include "read/scanner.h"

#include <cstring>

#include "pict/fields.h"
#include "pict/opcodes.h"
#include "pict/rowformat.h"
#include "pict/types.h"

namespace zed {

namespace {

// Walks the stream while keeping the file position it expects, from the position the file
// reported at the start; only its parity and its 32-bit limit matter. Skips are gathered and
// made with one relative seek before the next read, so an opcode with fixed data costs one
// seek. Any short read or failed seek marks the cursor broken; the scan then ends as at the
// end of the picture. Since every skip moves forward and every opcode consumes at least its
// own bytes, the scan always reaches an end.
class ScanCursor {
  public:
    explicit ScanCursor(FileContext &ctx) : ctx_(ctx) {
        const int32_t at = filePosition(ctx);
        if (at < 0) {
            broken_ = true;
        } else {
            pos_ = at;
        }
    }

    bool ok() const { return !broken_; }
    int64_t position() const { return pos_ + pending_; }
    // Whether every seek so far answered the position expected: hosts whose seeks answer
    // something else (0, say) are read all the same, but their positions are not known.
    bool positionConfirmed() const { return confirmed_; }

    void skip(int64_t n) { pending_ += n; }

    void flush() {
        if (broken_) return;
        const int64_t target = pos_ + pending_;
        if (target > INT32_MAX) {
            broken_ = true;
            return;
        }
        const int32_t result = skipBytes(ctx_, static_cast<int32_t>(pending_));
        if (result < 0) {
            broken_ = true;
            return;
        }
        if (result != target) confirmed_ = false;
        pos_ = target;
        pending_ = 0;
    }

    uint8_t byte() {
        before(1);
        return broken_ ? 0 : after(readByte(ctx_));
    }
    uint16_t word() {
        before(2);
        return broken_ ? 0 : after(readWord(ctx_));
    }
    uint32_t dword() {
        before(4);
        return broken_ ? 0 : after(readLong(ctx_));
    }
    // The 46-byte PixMap record of a pixel pattern, in either version of the picture.
    void pixMapRecord(PixMap &pm) {
        uint8_t record[kPixMapRecordBytes] = {};
        before(kPixMapRecordBytes);
        if (!broken_) {
            if (readExactly(ctx_, record, kPixMapRecordBytes) != kPixMapRecordBytes) {
                std::memset(record, 0, sizeof record);
            }
            after(0);
        }
        decodePixMapRecord(record, pm);
    }

  private:
    void before(int32_t n) {
        flush();
        ctx_.source.ended = false;
        reading_ = n;
    }
    template <typename T>
    T after(T value) {
        if (ctx_.source.ended) {
            broken_ = true;
            return 0;
        }
        pos_ += reading_;
        return value;
    }

    FileContext &ctx_;
    int64_t pos_ = 0;
    int64_t pending_ = 0;
    int32_t reading_ = 0;
    bool broken_ = false;
    bool confirmed_ = true;
};

// Pattern data behind 0x12 to 0x14: patType, an 8-byte old-style pattern, then an RGB colour
// for a dither pattern (patType 2) or a PixMap, its colour table and its rows otherwise.
void passOverPixPat(ScanCursor &cur) {
    constexpr uint16_t kDitherPat = 2;
    const uint16_t patType = cur.word();
    cur.skip(8);
    if (patType == kDitherPat) {
        cur.skip(6);
        return;
    }
    PixMap pm{};
    cur.pixMapRecord(pm);
    cur.skip(6);  // ctSeed, ctFlags
    const uint16_t ctSize = cur.word();
    cur.skip((int64_t{ctSize} + 1) * 8);
    const int32_t rows = int32_t{pm.bounds.bottom} - pm.bounds.top;
    const uint16_t rowBytes = pm.rowBytes & 0x7FFF;
    if (rows <= 0) return;
    // A pattern's rows take the form its size gives (its packType is not consulted): short
    // rows unpacked, longer ones with a length prefix.
    if (rowForm(rowBytes, 0) == RowForm::Unpacked) {
        cur.skip(int64_t{rowBytes} * rows);
        return;
    }
    const bool wordPrefix = wordLengthPrefix(rowBytes);
    for (int32_t r = 0; r < rows && cur.ok(); ++r) {
        const uint16_t count = wordPrefix ? cur.word() : cur.byte();
        cur.skip(count);
    }
}

// Opcodes that draw nothing and leave the copy of a pixel image alone: no-ops, comments, and
// the settings of patterns, pens and text, which only shapes and text use. (Colours, the
// origin and the highlight do change a copy; clip regions are weighed by their shape.)
bool inertOpcode(uint16_t op) {
    switch (op) {
        case kOpNop:
        case 0x02:  // BkPat
        case 0x03:  // TxFont
        case 0x04:  // TxFace
        case 0x05:  // TxMode
        case 0x06:  // SpExtra
        case 0x07:  // PnSize
        case 0x08:  // PnMode
        case 0x09:  // PnPat
        case 0x0A:  // FillPat
        case 0x0B:  // OvSize
        case 0x0D:  // TxSize
        case 0x10:  // TxRatio
        case 0x15:  // PnLocHFrac
        case 0x16:  // ChExtra
        case 0x1E:  // DefHilite
        case 0x2C:  // FontName
        case 0x2D:  // LineJustify
        case 0x2E:  // GlyphState
        case kOpShortComment:
        case kOpLongComment:
            return true;
        default:
            return false;
    }
}

Rect readScanRect(ScanCursor &cur) {
    Rect r;
    r.top = static_cast<int16_t>(cur.word());
    r.left = static_cast<int16_t>(cur.word());
    r.bottom = static_cast<int16_t>(cur.word());
    r.right = static_cast<int16_t>(cur.word());
    return r;
}

// Notes what the opcode is in `watch`; true when it read the opcode's data itself (the
// HeaderOp behind the version, a clip region), false when the data is still to be passed over.
bool watchOpcode(ScanCursor &cur, uint16_t op, bool atStreamStart, StreamWatch &watch) {
    constexpr uint16_t kHeaderOpBytes = 24;
    constexpr uint16_t kExtendedHeader = 0xFFFE;  // version -2
    constexpr uint16_t kRectRegionSize = 10;
    if (op == kOpHeaderOp && atStreamStart) {
        if (cur.word() != kExtendedHeader) {
            cur.skip(kHeaderOpBytes - 2);
            return true;
        }
        cur.skip(2);  // reserved
        const auto hRes = static_cast<Fixed>(cur.dword());
        const auto vRes = static_cast<Fixed>(cur.dword());
        const Rect frame = readScanRect(cur);
        cur.skip(4);  // reserved
        if (hRes > 0 && vRes > 0 && frame.right > frame.left && frame.bottom > frame.top) {
            watch.extended = true;
            watch.hRes = hRes;
            watch.vRes = vRes;
            watch.headerRect = frame;
        }
        return true;
    }
    if (op == kOpClipRgn) {
        const uint16_t size = cur.word();
        if (size == kRectRegionSize && watch.clipCount < StreamWatch::kMostClips) {
            watch.clips[watch.clipCount++] = readScanRect(cur);
        } else {
            watch.inert = false;
            cur.skip(static_cast<uint16_t>(size - 2));
        }
        return true;
    }
    if (!inertOpcode(op)) watch.inert = false;
    return false;
}

}  // namespace

uint16_t scanOpcodes(FileContext &ctx, StreamWatch *watch) {
    const bool earlierShort = ctx.source.ended;
    ScanCursor cur(ctx);
    const bool v2 = ctx.pictVersion == 2;
    // A version-2 opcode always starts on an even offset; odd-length data carries a pad byte.
    if (v2 && (cur.position() & 1)) cur.skip(1);
    // The first scan of a picture notes where its stream starts (see streamStart).
    const bool notesStart = ctx.streamStart < 0;
    if (notesStart && cur.ok()) ctx.streamStart = static_cast<int32_t>(cur.position());

    uint16_t result = kScanEnd;
    while (cur.ok()) {
        const int64_t opStart = cur.position();
        const uint16_t op = v2 ? cur.word() : cur.byte();
        if (!cur.ok()) break;
        const OpcodeRule r = opcodeRule(op);
        if (r.data == OpData::Stop) {
            result = op;
            break;
        }
        const int64_t start = cur.position();
        const bool watched = watch && watchOpcode(cur, op, opStart == ctx.streamStart, *watch);
        switch (watched ? OpData::Stop : r.data) {
            case OpData::FixedBytes:
                cur.skip(r.bytes);
                break;
            case OpData::SizeWord: {
                // The size counts its own two bytes; the subtraction wraps in 16 bits.
                const uint16_t size = cur.word();
                cur.skip(static_cast<uint16_t>(size - 2));
                break;
            }
            case OpData::LengthWord:
                cur.skip(cur.word());
                break;
            case OpData::Long32: {
                const auto length = static_cast<int32_t>(cur.dword());
                if (length > 0) cur.skip(length);
                break;
            }
            case OpData::CountByte:
                cur.skip(r.bytes);
                cur.skip(cur.byte());
                break;
            case OpData::LongComment:
                (void)cur.word();  // the comment's kind
                cur.skip(cur.word());
                break;
            case OpData::PixPat:
                passOverPixPat(cur);
                break;
            case OpData::Stop:
                break;
        }
        if (v2 && ((cur.position() - start) & 1)) cur.skip(1);
        cur.flush();
        if (op == kOpHeaderOp && opStart == ctx.streamStart && cur.ok()) {
            ctx.streamStart = static_cast<int32_t>(cur.position());
        }
    }
    // Without confirmed positions the start stays unknown (0).
    if (notesStart && !cur.positionConfirmed()) ctx.streamStart = 0;
    // A broken cursor means the data ended (or the file failed) before the picture did; that
    // stays visible to the caller even when the last field tried was never read.
    ctx.source.ended = !cur.ok() || earlierShort;
    return result;
}

namespace {
// The version could not be read: the file ended or failed in front of it.
int shortVersion(FileContext &ctx) {
    ctx.source.ended = true;
    return -1;
}
}  // namespace

int detectVersion(FileContext &ctx) {
    const bool earlierShort = ctx.source.ended;
    ctx.source.ended = false;
    // Zero bytes may stand before the version opcode: one in a version-2 picture, seldom more.
    // The first few are read one at a time, so that a picture reads only its fields; a longer
    // run is read a block at a time, and behind its first nonzero byte the file goes back to
    // the byte after it. No real picture holds 64 KiB of zeros, so an endless stream of them
    // (a device, say) ends there as no picture.
    constexpr uint32_t kSingleZeros = 16;
    constexpr uint32_t kZeroBound = 64 * 1024;
    uint8_t b = 0;
    uint32_t zeros = 0;
    while (zeros < kSingleZeros) {
        b = readByte(ctx);
        if (ctx.source.ended) return shortVersion(ctx);
        if (b != 0) break;
        ++zeros;
    }
    uint8_t block[4096];
    while (b == 0) {
        if (zeros >= kZeroBound) {
            ctx.source.ended = earlierShort;
            return -1;
        }
        const uint16_t got = sourceRead(ctx, block, sizeof block);
        // Nothing read, or more than asked (a failed host read): the file ended or failed.
        if (got == 0 || got > sizeof block) return shortVersion(ctx);
        uint16_t i = 0;
        while (i < got && block[i] == 0) ++i;
        zeros += i;
        if (i == got) continue;
        b = block[i];
        const int32_t behind = got - i - 1;
        if (behind > 0 && skipBytes(ctx, -behind) < 0) return shortVersion(ctx);
    }
    int version = -1;
    if (b == kOpVersion) {
        const uint8_t number = readByte(ctx);
        if (!ctx.source.ended) {
            if (number == 1) {
                version = 1;
            } else if (number == 2) {
                (void)readByte(ctx);  // 0xFF in a well-formed file; not examined
                version = 2;
            }
        }
    }
    ctx.source.ended = ctx.source.ended || earlierShort;
    return version;
}

}  // namespace zed
