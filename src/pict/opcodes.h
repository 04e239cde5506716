// The PICT opcode table: for every opcode value, how its data is laid out for a reader that
// passes over it, and its published name. The scanner and the renderer's interpreter both
// walk the stream by it, so that they always agree on where the next opcode starts.
#pragma once

#include <cstdint>

namespace zed {

// How the data behind an opcode is passed over.
enum class OpData : uint8_t {
    FixedBytes,   // `bytes` bytes
    SizeWord,     // a size word that counts its own two bytes, then size - 2 bytes (16-bit)
    LengthWord,   // a length word, then that many bytes
    Long32,       // a signed 32-bit length, then that many bytes when it is not negative
    CountByte,    // `bytes` bytes, then a count byte and that many bytes (text)
    LongComment,  // a kind word, a length word, then that many bytes
    PixPat,       // a pixel pattern of variable length
    Stop,         // a pixel, QuickTime or end opcode: the reader's caller handles its data
};

struct OpcodeRule {
    OpData data;
    uint16_t bytes;  // FixedBytes: the data's size; CountByte: the bytes in front of the count
};

// The rule of an opcode; one table serves both versions (version 1 meets only 0x00 to 0xFF).
[[nodiscard]] OpcodeRule opcodeRule(uint16_t op);

// The opcode's published name ("PackBitsRect", "HeaderOp"), or "reserved".
[[nodiscard]] const char *opcodeName(uint16_t op);

}  // namespace zed
