// Sequential big-endian reading of a picture's bytes from a ByteSource, buffered, with a hard
// end: nothing is read past `end`, and a read past it (or a failing source) marks the cursor
// as failed and delivers zeros, so parsing code checks `ok()` once per opcode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pict/types.h"
#include "render/source.h"

namespace zed::render {

class Cursor {
  public:
    Cursor(ByteSource &src, int64_t start, int64_t end);

    [[nodiscard]] int64_t pos() const { return pos_; }
    [[nodiscard]] int64_t end() const { return end_; }
    [[nodiscard]] int64_t remaining() const { return pos_ < end_ ? end_ - pos_ : 0; }
    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] bool ioFailed() const { return ioFailed_; }
    [[nodiscard]] ByteSource &source() const { return src_; }
    void fail() { ok_ = false; }

    uint8_t u8();
    uint16_t u16();
    int16_t s16() { return static_cast<int16_t>(u16()); }
    uint32_t u32();
    int32_t s32() { return static_cast<int32_t>(u32()); }
    Rect rect();
    // Copies n bytes; fails (and zero-fills) when fewer remain.
    void bytes(void *out, size_t n);
    // Moves n bytes forward; fails when fewer remain.
    void skip(int64_t n);
    // Moves to an absolute position inside [start, end].
    void seek(int64_t p);

  private:
    bool fill(int64_t at);

    ByteSource &src_;
    int64_t pos_;
    int64_t end_;
    bool ok_ = true;
    bool ioFailed_ = false;
    std::vector<uint8_t> buf_;
    int64_t bufStart_ = 0;
    int64_t bufEnd_ = 0;  // buffered bytes [bufStart_, bufEnd_)
};

}  // namespace zed::render
