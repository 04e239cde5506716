#include "render/interp.h"

#include <array>
#include <cstring>

#include "pict/opcodes.h"
#include "render/interpreter.h"
#include "render/smooth.h"

namespace zed::render {

Interpreter::Interpreter(ByteSource &src, const PictureHeader &h, Painter &p, const DrawOptions &o)
    : c_(src, h.streamStart, INT64_MAX), h_(h), p_(p), o_(o), win_(p.window()) {
    updateTransform();
    out_ = dev(h_.space());
    port_.clip = Region::rect(0, win_.top, p_.width(), win_.bottom, win_);
    if (o_.antialias) workScale_ = kSmoothFactor;
    // Every opcode is read again by each strip of a large output.
    strips_ = std::max<int64_t>(1, outputArea(out_) / (int64_t{4} << 20));
}

// The handlers of the one-byte opcodes; the two-byte ones are QuickTime images or passed
// over by their rule.
std::array<Interpreter::Handler, 0x100> Interpreter::byteHandlers() {
    using I = Interpreter;
    std::array<I::Handler, 0x100> t{};
    t.fill(&I::opSkip);
    t[kOpNop] = &I::opNop;
    t[kOpClipRgn] = &I::opClipRgn;
    for (uint16_t op : {kOpBkPat, kOpPnPat, kOpFillPat}) t[op] = &I::opBitPattern;
    for (uint16_t op : {kOpBkPixPat, kOpPnPixPat, kOpFillPixPat}) t[op] = &I::opPixPattern;
    for (uint16_t op : {kOpPnSize, kOpPnMode, kOpOvSize}) t[op] = &I::opPen;
    t[kOpOrigin] = &I::opOrigin;
    for (uint16_t op : {kOpFgColor, kOpBkColor, kOpRGBFgCol, kOpRGBBkCol, kOpHiliteMode,
                        kOpHiliteColor, kOpDefHilite})
        t[op] = &I::opColour;
    for (uint16_t op :
         {kOpTxFont, kOpTxFace, kOpTxMode, kOpSpExtra, kOpTxSize, kOpTxRatio, kOpChExtra})
        t[op] = &I::opTextState;
    t[kOpFontName] = &I::opFontName;
    for (uint16_t op = kOpLine; op <= kOpShortLineFrom; ++op) t[op] = &I::opLine;
    for (uint16_t op = kOpLongText; op <= kOpDHDVText; ++op) t[op] = &I::opText;
    for (uint16_t op = kOpFrameRect; op < kOpFrameRgn + 16; ++op) t[op] = &I::opShape;
    for (uint16_t op = 0; op < 0x100; ++op)
        if (isPixelOpcode(op)) t[op] = &I::opPixels;
    return t;
}

Interpreter::Handler Interpreter::handlerOf(uint16_t op) {
    static const std::array<Handler, 0x100> table = byteHandlers();
    if (op < 0x100) return table[op];
    if (op == kOpCompressedQuickTime || op == kOpUncompressedQuickTime)
        return &Interpreter::opQuickTime;
    return &Interpreter::opSkip;
}

DrawReport Interpreter::run() {
    const bool v2 = h_.version == 2;
    const int64_t base = h_.start.offset;
    while (true) {
        if (v2 && ((c_.pos() - base) & 1)) c_.skip(1);
        const int64_t at = c_.pos();
        const uint16_t op = v2 ? c_.u16() : c_.u8();
        if (!c_.ok()) {
            fail(at, "the picture ends before OpEndPic");
            break;
        }
        // The highlight lasts for one drawing operation, whichever it is.
        const int drawn = report_.drawingOpcodes + report_.pixelBands;
        if (drawn != drawnSeen_) {
            port_.hiliteNext = false;
            drawnSeen_ = drawn;
        }
        if (op == kOpEndPic) {
            report_.ended = true;
            break;
        }
        const bool good = (this->*handlerOf(op))(op, at);
        if (!good || !c_.ok()) {
            if (!report_.damaged) fail(at, "opcode data runs past the end");
            break;
        }
        if (report_.overWork || p_.stopped()) break;
    }
    if (qtFailed_ && !qtFallbackSeen_) report_.quickTimeFailed = true;
    report_.onlyBand =
        report_.pixelBands == 1 && report_.drawingOpcodes == 0 && report_.quickTimeImages == 0;
    return report_;
}

void Interpreter::fail(int64_t at, const char *what) {
    report_.damaged = true;
    report_.damageOffset = at;
    report_.message =
        std::string("damaged opcode stream at byte ") + std::to_string(at) + ": " + what;
}

bool Interpreter::readSized(std::vector<uint8_t> &out) {
    const uint16_t size = c_.u16();
    if (!c_.ok() || size < 10) return false;
    out.resize(size - 2u);
    c_.bytes(out.data(), out.size());
    return c_.ok();
}

bool Interpreter::opNop(uint16_t, int64_t) {
    return true;
}

bool Interpreter::opSkip(uint16_t op, int64_t) {
    const OpcodeRule r = opcodeRule(op);
    int64_t n = 0;
    switch (r.data) {
        case OpData::FixedBytes:
            n = r.bytes;
            break;
        case OpData::LengthWord:
            n = c_.u16();
            break;
        case OpData::Long32:
            n = c_.s32();
            break;
        case OpData::SizeWord:
            n = static_cast<uint16_t>(c_.u16() - 2u);
            break;
        case OpData::CountByte:
            c_.skip(r.bytes);
            n = c_.u8();
            break;
        case OpData::LongComment:
            c_.skip(2);
            n = c_.u16();
            break;
        case OpData::PixPat:
        case OpData::Stop:
            break;  // every such opcode has a handler of its own
    }
    // A negative 32-bit length cannot be a real picture's: the stream is damaged.
    if (n < 0) return false;
    c_.skip(n);
    return true;
}

bool readPictureHeader(ByteSource &src, const PictureStart &start, PictureHeader &h) {
    h = PictureHeader{};
    h.start = start;
    Cursor c(src, start.offset, INT64_MAX);
    c.skip(2);  // picSize: the low 16 bits of the size, not used
    h.frame = c.rect();
    uint8_t b = 0;
    for (int i = 0; i < 4096 && c.ok(); ++i) {
        b = c.u8();
        if (b != 0) break;
    }
    if (!c.ok() || b != kOpVersion) return false;
    const uint8_t v = c.u8();
    if (v == 1) {
        h.version = 1;
        h.streamStart = c.pos();
    } else if (v == 2) {
        h.version = 2;
        c.skip(1);
        h.streamStart = c.pos();
        // A HeaderOp right behind the version: the extended form gives the picture's own
        // resolution and its frame at that resolution.
        const int64_t base = start.offset;
        if ((c.pos() - base) & 1) c.skip(1);
        if (c.u16() == kOpHeaderOp) {
            const auto kind = static_cast<int16_t>(c.u16());
            c.skip(2);
            if (kind == -2) {
                const int32_t hr = c.s32(), vr = c.s32();
                const Rect sr = c.rect();
                if (c.ok() && hr > 0 && vr > 0 && sr.right > sr.left && sr.bottom > sr.top) {
                    h.extended = true;
                    h.hRes = hr / 65536.0;
                    h.vRes = vr / 65536.0;
                    h.srcRect = sr;
                }
            }
        }
    } else {
        return false;
    }
    return c.ok() && h.frame.right > h.frame.left && h.frame.bottom > h.frame.top;
}

DrawReport drawPicture(ByteSource &src, const PictureHeader &h, Painter &p, const DrawOptions &o) {
    Interpreter in(src, h, p, o);
    return in.run();
}

}  // namespace zed::render
