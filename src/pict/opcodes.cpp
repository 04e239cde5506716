#include "pict/opcodes.h"

#include "pict/types.h"

namespace zed {

namespace {

constexpr OpcodeRule fixed(uint16_t n) {
    return {OpData::FixedBytes, n};
}
constexpr OpcodeRule rule(OpData d, uint16_t n = 0) {
    return {d, n};
}

// The drawing opcodes 0x30 to 0x8F come in six groups of sixteen, one per shape: the verbs
// frame, paint, erase, invert and fill at offsets 0 to 4 with the shape's data, the same verbs
// on the last shape of the kind at offsets 8 to 12, and reserved opcodes between.
constexpr const char *kShapeNames[6][2][5] = {
    {{"frameRect", "paintRect", "eraseRect", "invertRect", "fillRect"},
     {"frameSameRect", "paintSameRect", "eraseSameRect", "invertSameRect", "fillSameRect"}},
    {{"frameRRect", "paintRRect", "eraseRRect", "invertRRect", "fillRRect"},
     {"frameSameRRect", "paintSameRRect", "eraseSameRRect", "invertSameRRect", "fillSameRRect"}},
    {{"frameOval", "paintOval", "eraseOval", "invertOval", "fillOval"},
     {"frameSameOval", "paintSameOval", "eraseSameOval", "invertSameOval", "fillSameOval"}},
    {{"frameArc", "paintArc", "eraseArc", "invertArc", "fillArc"},
     {"frameSameArc", "paintSameArc", "eraseSameArc", "invertSameArc", "fillSameArc"}},
    {{"framePoly", "paintPoly", "erasePoly", "invertPoly", "fillPoly"},
     {"frameSamePoly", "paintSamePoly", "eraseSamePoly", "invertSamePoly", "fillSamePoly"}},
    {{"frameRgn", "paintRgn", "eraseRgn", "invertRgn", "fillRgn"},
     {"frameSameRgn", "paintSameRgn", "eraseSameRgn", "invertSameRgn", "fillSameRgn"}},
};

// Names of the opcodes 0x00 to 0x2F, in order.
constexpr const char *kStateNames[0x30] = {
    "NOP",       "Clip",     "BkPat",      "TxFont",      "TxFace",     "TxMode",
    "SpExtra",   "PnSize",   "PnMode",     "PnPat",       "FillPat",    "OvSize",
    "Origin",    "TxSize",   "FgColor",    "BkColor",     "TxRatio",    "VersionOp",
    "BkPixPat",  "PnPixPat", "FillPixPat", "PnLocHFrac",  "ChExtra",    "reserved",
    "reserved",  "reserved", "RGBFgCol",   "RGBBkCol",    "HiliteMode", "HiliteColor",
    "DefHilite", "OpColor",  "Line",       "LineFrom",    "ShortLine",  "ShortLineFrom",
    "reserved",  "reserved", "reserved",   "reserved",    "LongText",   "DHText",
    "DVText",    "DHDVText", "FontName",   "LineJustify", "GlyphState", "reserved",
};

// Rules of the single-byte opcodes 0x00 to 0xFF.
OpcodeRule byteOpcodeRule(uint16_t op) {
    if (op >= 0x30 && op <= 0x8F) {
        // The second half of each group of sixteen reuses the last shape (arcs still give
        // their two angles).
        const bool sameShape = (op & 0x08) != 0;
        switch (op >> 4) {
            case 0x3:
            case 0x4:
            case 0x5:
                return fixed(sameShape ? 0 : 8);
            case 0x6:
                return fixed(sameShape ? 4 : 12);
            default:  // polygons 0x70, regions 0x80
                return sameShape ? fixed(0) : rule(OpData::SizeWord);
        }
    }
    if (op >= 0x92 && op <= 0xAF) {
        if (op == kOpShortComment) return fixed(2);
        if (op == kOpLongComment) return rule(OpData::LongComment);
        if (op >= kOpPackBitsRect && op <= kOpDirectBitsRgn) return rule(OpData::Stop);
        return rule(OpData::LengthWord);
    }
    if (op >= 0xB0 && op <= 0xCF) return fixed(0);
    if (op >= 0xD0 && op <= 0xFE) return rule(OpData::Long32);
    switch (op) {
        case kOpNop:
            return fixed(0);
        case kOpClipRgn:
            return rule(OpData::SizeWord);
        case 0x02:
            return fixed(8);
        case 0x03:
            return fixed(2);
        case 0x04:
            return fixed(1);
        case 0x05:
            return fixed(2);
        case 0x06:
        case 0x07:
            return fixed(4);
        case 0x08:
            return fixed(2);
        case 0x09:
        case 0x0A:
            return fixed(8);
        case 0x0B:
        case 0x0C:
            return fixed(4);
        case 0x0D:
            return fixed(2);
        case 0x0E:
        case 0x0F:
            return fixed(4);
        case 0x10:
            return fixed(8);
        case kOpVersion:
            return fixed(1);
        case kOpBkPixPat:
        case kOpPnPixPat:
        case kOpFillPixPat:
            return rule(OpData::PixPat);
        case 0x15:
        case 0x16:
            return fixed(2);
        case 0x17:
        case 0x18:
        case 0x19:
            return fixed(0);
        case 0x1A:
        case 0x1B:
            return fixed(6);
        case 0x1C:
            return fixed(0);
        case 0x1D:
            return fixed(6);
        case 0x1E:
            return fixed(0);
        case 0x1F:
            return fixed(6);
        case 0x20:
            return fixed(8);
        case 0x21:
            return fixed(4);
        case 0x22:
            return fixed(6);
        case 0x23:
            return fixed(2);
        case 0x24:
        case 0x25:
        case 0x26:
        case 0x27:
            return rule(OpData::LengthWord);
        case 0x28:
            return rule(OpData::CountByte, 4);
        case 0x29:
        case 0x2A:
            return rule(OpData::CountByte, 1);
        case 0x2B:
            return rule(OpData::CountByte, 2);
        case 0x2C:
        case 0x2D:
        case 0x2E:
        case 0x2F:
            // FontName, LineJustify, GlyphState and the reserved 0x2F: a length word in front
            // of the data, which a well-formed file keeps below 256 (a FontName of a long name
            // reaches past it).
            return rule(OpData::LengthWord);
        case kOpBitsRect:
        case kOpBitsRgn:
        case kOpEndPic:
            return rule(OpData::Stop);
        default:
            return fixed(0);  // not reached: every byte value is covered above
    }
}

}  // namespace

OpcodeRule opcodeRule(uint16_t op) {
    if (op <= 0x00FF) return byteOpcodeRule(op);
    // The reserved two-byte opcodes 0xnnXX carry 2 * nn bytes, HeaderOp (0x0C00) among them.
    if (op <= 0x7FFF) return fixed(static_cast<uint16_t>((op >> 8) * 2));
    if (op <= 0x80FF) return fixed(0);
    if (op == kOpCompressedQuickTime || op == kOpUncompressedQuickTime) return rule(OpData::Stop);
    return rule(OpData::Long32);
}

const char *opcodeName(uint16_t op) {
    if (op < 0x30) return kStateNames[op];
    if (op <= 0x8F) {
        const unsigned verb = op & 0x07;
        if (verb > 4) return "reserved";
        return kShapeNames[(op - 0x30) >> 4][(op & 0x08) ? 1 : 0][verb];
    }
    switch (op) {
        case kOpBitsRect:
            return "BitsRect";
        case kOpBitsRgn:
            return "BitsRgn";
        case kOpPackBitsRect:
            return "PackBitsRect";
        case kOpPackBitsRgn:
            return "PackBitsRgn";
        case kOpDirectBitsRect:
            return "DirectBitsRect";
        case kOpDirectBitsRgn:
            return "DirectBitsRgn";
        case kOpShortComment:
            return "ShortComment";
        case kOpLongComment:
            return "LongComment";
        case kOpEndPic:
            return "OpEndPic";
        case 0x02FF:
            return "Version";
        case kOpHeaderOp:
            return "HeaderOp";
        case kOpCompressedQuickTime:
            return "CompressedQuickTime";
        case kOpUncompressedQuickTime:
            return "UncompressedQuickTime";
        default:
            return "reserved";
    }
}

}  // namespace zed
