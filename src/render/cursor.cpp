/*
 * Turns blocks of up to 64 KiB from a ByteSource into big-endian integers and rectangles.
 * Multi-byte reads go through bytes(), which calls fill() whenever pos_ lies outside the buffered
 * range. A failure clears ok_ and nothing here sets it again, so every later read yields zeros.
 */
#include "render/cursor.h"

#include <algorithm>
#include <cstring>

namespace zed::render {

namespace {
constexpr size_t kBufferBytes = 64 * 1024;
}

Cursor::Cursor(ByteSource &src, int64_t start, int64_t end)
    : src_(src), pos_(start), end_(end), buf_(kBufferBytes) {}

bool Cursor::fill(int64_t at) {
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(buf_.size()), end_ - at);
    if (want <= 0) return false;
    const int64_t got = src_.readAt(at, buf_.data(), static_cast<size_t>(want));
    if (got < 0) {
        ioFailed_ = true;
        // An empty range keeps later reads from taking the buffer's contents as valid.
        bufStart_ = bufEnd_ = 0;
        return false;
    }
    bufStart_ = at;
    bufEnd_ = at + got;
    if (got < want) end_ = bufEnd_;  // the source ended early: that is the end of the data
    return got > 0;
}

void Cursor::bytes(void *out, size_t n) {
    auto *p = static_cast<uint8_t *>(out);
    if (!ok_ || static_cast<int64_t>(n) > end_ - pos_) {
        std::memset(p, 0, n);
        ok_ = false;
        pos_ = end_;
        return;
    }
    while (n > 0) {
        if (pos_ < bufStart_ || pos_ >= bufEnd_) {
            if (!fill(pos_)) {
                // p and n have advanced with each copy, so only the part not yet delivered is
                // zeroed.
                std::memset(p, 0, n);
                ok_ = false;
                pos_ = end_;
                return;
            }
        }
        const size_t take = std::min<size_t>(n, static_cast<size_t>(bufEnd_ - pos_));
        std::memcpy(p, buf_.data() + (pos_ - bufStart_), take);
        p += take;
        pos_ += static_cast<int64_t>(take);
        n -= take;
    }
}

uint8_t Cursor::u8() {
    // ok_ is tested because fail() leaves pos_ inside the buffer, where real bytes would still be
    // served.
    if (ok_ && pos_ >= bufStart_ && pos_ < bufEnd_)
        return buf_[static_cast<size_t>(pos_++ - bufStart_)];
    uint8_t b;
    bytes(&b, 1);
    return b;
}

uint16_t Cursor::u16() {
    uint8_t b[2];
    bytes(b, 2);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

uint32_t Cursor::u32() {
    uint8_t b[4];
    bytes(b, 4);
    // Widening first keeps a top byte of 0x80 or more from shifting into the sign bit of an int.
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

Rect Cursor::rect() {
    Rect r;
    r.top = s16();
    r.left = s16();
    r.bottom = s16();
    r.right = s16();
    return r;
}

void Cursor::skip(int64_t n) {
    if (!ok_) return;
    if (n < 0 || n > end_ - pos_) {
        ok_ = false;
        pos_ = end_;
        return;
    }
    // The end is learnt from the source only when a read reaches it: a length that runs past
    // it is found here, by the last byte it passes over, not at the next opcode.
    if (n > 0 && pos_ + n > bufEnd_ && !(pos_ + n - 1 >= bufStart_ && pos_ + n - 1 < bufEnd_)) {
        // Skipping 100000 from 0 loads from 99999, so the next read, at 100000, continues inside
        // that block.
        if (!fill(pos_ + n - 1)) {
            ok_ = false;
            pos_ = end_;
            return;
        }
    }
    pos_ += n;
}

void Cursor::seek(int64_t p) {
    if (p < 0 || p > end_) {
        ok_ = false;
        pos_ = end_;
        return;
    }
    // The buffer is kept: a move within it costs no read, and one outside refills at the next
    // read.
    pos_ = p;
}

}  // namespace zed::render
