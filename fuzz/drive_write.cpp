// Writing driver: a picture described by untrusted bytes is written to memory, closed, read
// back and compared sample by sample with what was written.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/context.h"
#include "fuzz_drivers.h"
#include "support/mem_io.h"
#include "write/frame.h"
#include "zedpict.h"

namespace zedfuzz {

namespace {

using zedtest::MemFile;

// Host bytes written per input at most (one line of the widest picture still fits), so one
// input stays quick.
constexpr int64_t kHostByteBudget = 3 * 16383;

// The pixel formats a host can ask for, and how each reads back.
struct Format {
    int16_t bitsPerSample;
    int16_t colorType;     // as the host asks
    int16_t colorTypeAlt;  // another colorType that asks for the same format
    int pixelSize;         // bits per stored pixel
    int components;        // samples per pixel compared
    int16_t maxWidth;      // widest row the buffers and the rowBytes field hold
};

// The low three bits of the header's depth byte index this table, so the order of the rows is part
// of the input format. The widths keep a stored row below 0x8000 bytes: 2 * 16383 = 32766 for
// 16-bit pixels and 4 * 8191 = 32764 for 32-bit ones.
constexpr Format kFormats[] = {
    {1, 0, 2, 1, 1, 16383}, {2, 2, 0, 2, 1, 16383},  {4, 2, 5, 4, 1, 16383},
    {8, 2, 0, 8, 1, 16383}, {5, 3, 3, 16, 3, 16383}, {8, 3, 3, 32, 3, 8191},
};

// Requests that must be refused: bitsPerSample, colorType, compression, the code.
struct Refused {
    int16_t bitsPerSample, colorType, compression;
    // Negative, because create() gives a handle as a number from 0 up and an error as its negated
    // code.
    int16_t code;
};
// refusal() picks a row by the depth byte's upper five bits modulo the table's length, so a row
// added here is reached without further changes but shifts which row an existing input selects.
constexpr Refused kRefused[] = {
    {3, 2, 0, -ZED_ERR_UNSUPPORTED}, {5, 2, 2, -ZED_ERR_UNSUPPORTED},
    {4, 3, 1, -ZED_ERR_UNSUPPORTED}, {16, 3, 0, -ZED_ERR_UNSUPPORTED},
    {8, 2, 3, -ZED_ERR_BAD_HANDLE},  {8, 2, -1, -ZED_ERR_BAD_HANDLE},
    {3, 2, 7, -ZED_ERR_UNSUPPORTED},  // both wrong: the depth is reported
    {0, 0, 0, -ZED_ERR_UNSUPPORTED},
};

// Decoded line modes: the inversion flag and the layout it selects when reading.
struct ReadMode {
    bool invert;
    int mode;  // 0..3
};
// Splits a lineMode into the inversion flag and a layout. ZED_LINE_INVERT + ZED_LINE_HIGH gives
// {true, ZED_LINE_HIGH}; a negative lineMode gives {false, ZED_LINE_SCALED}.
ReadMode readModeOf(int16_t lineMode) {
    ReadMode m{lineMode >= ZED_LINE_INVERT,
               lineMode >= ZED_LINE_INVERT ? lineMode - ZED_LINE_INVERT : lineMode};
    if (m.mode < 0 || m.mode > 3) m.mode = ZED_LINE_SCALED;  // values outside convert as mode 3
    return m;
}

// The value a host byte carries for a sample of `bits` bits in a widened layout.
uint8_t widen(unsigned u, int bits, int mode) {
    // The largest sample value, 15 for 4 bits. With u = 7 at 4 bits the index layout gives 7, the
    // high layout 7 << 4 = 112 and the scaled one (7 * 255 + 7) / 15 = 119. The top four bits of
    // both 112 and 119 are 7 again, which is why samplesWritten() can undo either with one shift.
    const unsigned m = (1u << bits) - 1;
    switch (mode) {
        case ZED_LINE_INDEX:
            return static_cast<uint8_t>(u);
        case ZED_LINE_HIGH:
            return static_cast<uint8_t>((u << (8 - bits)) & 0xFF);
        default:
            return static_cast<uint8_t>((u * 255 + (m >> 1)) / m);
    }
}

// Sample i of a packed line, the leftmost in a byte's highest bits. It reads a single byte, so
// bits must divide 8, as the 1, 2 and 4 passed here do. For i = 5 at 2 bits: bit 10, so byte 1
// shifted right by 8 - 2 - 2 = 4.
unsigned packedSample(const uint8_t *line, int i, int bits) {
    const int bit = i * bits;
    return (line[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// Samples of one host line as the writer must store them: stored sample values, components
// in order red, green, blue for direct pixels (5 bits each for 16-bit pixels).
void samplesWritten(const Format &f, int16_t lineMode, const uint8_t *line, int width,
                    std::vector<uint16_t> &out) {
    // The size is set on each call, so a vector can be reused, and two lines of one picture
    // compare equal only sample by sample, never by differing lengths.
    out.resize(static_cast<size_t>(width) * f.components);
    uint16_t *o = out.data();
    const int bits = f.pixelSize;
    for (int i = 0; i < width; ++i) {
        if (bits < 8) {
            unsigned v;
            if (lineMode == ZED_LINE_PACKED) {
                v = packedSample(line, i, bits);
                // samplesRead() flips packed 1-bit samples as well, so both sides of the
                // comparison hold stored values and not host bits.
                if (bits == 1) v ^= 1;  // a host bit 1 is stored as 0
            } else if (lineMode == ZED_LINE_INDEX) {
                // Host bytes are arbitrary fuzz input, so bits above the sample must be dropped:
                // 0xB7 as a 4-bit index stores 7.
                v = line[i] & ((1u << bits) - 1);
            } else {
                // Any lineMode other than packed and index takes the top bits, inverted ones
                // included: inversion is applied when reading and not when writing. 0xB7 at 4 bits
                // stores 11.
                v = line[i] >> (8 - bits);
            }
            *o++ = static_cast<uint16_t>(v);
        } else if (bits == 8) {
            *o++ = line[i];
        } else if (bits == 16) {
            if (lineMode == ZED_LINE_PACKED) {
                // A big-endian word with five bits per component and an unused top bit: 0x7C1F
                // gives red 31, green 0, blue 31. The top bit is left out of the comparison
                // because the host may have set it.
                const unsigned p = (unsigned{line[2 * i]} << 8) | line[2 * i + 1];
                *o++ = static_cast<uint16_t>((p >> 10) & 31);
                *o++ = static_cast<uint16_t>((p >> 5) & 31);
                *o++ = static_cast<uint16_t>(p & 31);
            } else {
                // Eight bits are cut to five, so 0xFF and 0xF8 both store 31. The three lost bits
                // cannot come back, and samplesRead() insists that they are 0.
                for (int c = 0; c < 3; ++c) *o++ = static_cast<uint16_t>(line[3 * i + c] >> 3);
            }
        } else {
            for (int c = 0; c < 3; ++c) *o++ = line[3 * i + c];
        }
    }
}

// Samples of one line as read back in `lineMode`; an empty string when the line is a valid
// image of some samples, else what is wrong with it.
std::string samplesRead(const Format &f, int16_t lineMode, const uint8_t *line, int width,
                        std::vector<uint16_t> &out) {
    out.resize(static_cast<size_t>(width) * f.components);
    uint16_t *o = out.data();
    const int bits = f.pixelSize;
    const ReadMode rm = readModeOf(lineMode);
    // The sample each host byte stands for in a widened layout; 0x100 for none.
    uint16_t sampleOf[256];
    // Starting from 0x100, which is above the largest sample of any depth under 8 bits, makes a
    // host byte that no sample maps to fail the v > m test below instead of passing as sample 0.
    std::fill(sampleOf, sampleOf + 256, uint16_t{0x100});
    if (bits < 8) {
        // Built by running widen() forwards over the few possible samples. At 2 bits in the scaled
        // layout only bytes 0, 85, 170 and 255 get an entry, so a reader that is off by one in its
        // scaling is caught.
        for (unsigned u = 0; u < (1u << bits); ++u) sampleOf[widen(u, bits, rm.mode)] = uint16_t(u);
    }
    for (int i = 0; i < width; ++i) {
        if (bits < 8) {
            const unsigned m = (1u << bits) - 1;
            unsigned v;
            if (rm.mode == ZED_LINE_PACKED) {
                v = packedSample(line, i, bits);
                // Packed 1-bit rows are flipped once whether or not the inversion flag is set; the
                // two reasons do not cancel each other. Deeper packed samples are flipped for the
                // flag alone.
                if (bits == 1 || rm.invert) v = m - v;
            } else {
                const uint8_t host = line[i];
                v = sampleOf[host];
                if (v > m) {
                    return "host byte " + std::to_string(host) + " is no sample of " +
                           std::to_string(bits) + " bits in lineMode " + std::to_string(lineMode);
                }
                // Inversion is undone on the sample and not on the host byte, so the byte has
                // already been checked as one the layout can produce.
                if (rm.invert) v = m - v;
            }
            *o++ = static_cast<uint16_t>(v);
        } else if (bits == 8) {
            *o++ = line[i];
        } else {
            for (int c = 0; c < 3; ++c) {
                const uint8_t host = line[3 * i + c];
                // A five-bit value must arrive in the top bits with zeros below it: 31 reads back
                // as 0xF8. Without this check a reader that filled the low bits would go
                // unnoticed, since the shift drops them.
                if (bits == 16 && (host & 7) != 0) return "16-bit component with low bits set";
                *o++ = static_cast<uint16_t>(bits == 16 ? host >> 3 : host);
            }
        }
    }
    return {};
}

// What the reader must report for a picture this driver wrote.
int16_t compressionReported(const Format &f, int16_t compression, int width) {
    int rowBytes;  // the rowBytes field without its flag
    if (f.pixelSize == 16) {
        rowBytes = 2 * width;
    } else if (f.pixelSize == 32) {
        rowBytes = 4 * width;
    } else {
        // Bytes rounded up, then up to an even count. At 1 bit, 48 pixels take 6 bytes; 49 pixels
        // take 7, rounded to 8.
        rowBytes = (((width * f.pixelSize + 7) / 8) + 1) & ~1;
    }
    // Rows under 8 bytes are not packed, whatever was asked for. This comes before the other cases
    // because it overrides them: a 1-bit picture reports 0 at width 48 and 2 at width 49.
    if (rowBytes < 8) return 0;
    if (f.pixelSize == 1) return 2;  // version 1 always packs its rows
    // Compression 1 reads back as 0 for 32-bit pixels, while for the remaining depths both 1 and 2
    // read back as 2.
    if (f.pixelSize == 32) return compression == 2 ? 2 : 0;
    return compression == 0 ? 0 : 2;
}

// An endless supply of bytes for palettes and lines. It repeats the input's bytes in a circle, or,
// when there are none, produces a fixed pseudo-random sequence, so the same input gives the same
// picture on each run. It does not own the data, which must outlive it.
class Stream {
  public:
    Stream(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t next() {
        if (size_ == 0) {
            state_ = state_ * 1103515245u + 12345u;
            return static_cast<uint8_t>(state_ >> 16);
        }
        const uint8_t b = data_[at_];
        at_ = (at_ + 1) % size_;
        return b;
    }
    void fill(uint8_t *p, size_t n) {
        if (size_ == 0) {
            for (size_t i = 0; i < n; ++i) p[i] = next();
            return;
        }
        // Gives the same bytes as repeated next() calls, copied in runs up to the wrap. With 3
        // bytes, at_ = 2 and n = 5, the runs are 1, 3 and 1 long and at_ ends at 1.
        while (n > 0) {
            const size_t run = std::min(n, size_ - at_);
            std::memcpy(p, data_ + at_, run);
            p += run;
            n -= run;
            at_ = (at_ + run) % size_;
        }
    }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
    uint32_t state_ = 1;
};

// After the handle is gone: the file closed once for each open, nothing held, every slot free.
std::string checkReleased(const MemFile &f, int successfulOpens, const char *when) {
    const std::string e = zedtest::releasedState(f, successfulOpens);
    return e.empty() ? e : std::string(when) + ": " + e;
}

// The line size, an unsigned 16-bit word; -1 when the request is refused.
int32_t lineSizeOf(int16_t h) {
    uint16_t bytes = 0;
    if (ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &bytes) != ZED_OK) return -1;
    // Returned as 32 bits so that sizes above 32767 stay positive and differ from -1: 16383 pixels
    // at three bytes each make 49149.
    return bytes;
}

// One input's picture, from create to the final comparison. run() goes one of three ways: a create
// that must be refused, a write with a failing call, or a full round trip. In the last,
// writeLines() records the stored samples in expected_, and readBack() holds the file to them. An
// empty string means no fault was found.
class WriteRun {
  public:
    WriteRun(const WriteHeader &h, const uint8_t *rest, size_t restSize)
        : h_(h), stream_(rest, restSize) {}

    std::string run() {
        // Low bits 6 and 7 have no row in kFormats, so this test must come before the lookup.
        // Depth 14 has low bits 6 and selects refused row 14 >> 3 = 1; depth 9 is the 2-bit
        // format, asked for by its alternative colorType.
        if ((h_.depth & 7) >= 6) return refusal();
        f_ = kFormats[h_.depth & 7];
        pickSize();
        ImageInfo info{};
        // Marks in two fields the picture does not depend on: create() must leave the first alone
        // and clear the second to 0.
        std::memcpy(info.reserved, "host", 4);
        info.finalWord = 0x5555;
        info.width = width_;
        info.height = height_;
        info.colorType = (h_.depth & 8) ? f_.colorTypeAlt : f_.colorType;
        info.bitsPerSample = f_.bitsPerSample;
        info.compression = static_cast<int16_t>(h_.compression % 3);
        if (h_.flags & (kFaultAnyCall | kFaultWrite)) return faulted(info);
        const int16_t h = out_.create(info);
        // Both marks are checked before the handle, and the handle must be 0, the first slot. That
        // also shows that no earlier run left a slot taken.
        if (std::memcmp(info.reserved, "host", 4) != 0) return "ImageInfo lead written";
        if (info.finalWord != 0) return "ImageInfo final word not cleared";
        if (h != 0) return "create answered " + std::to_string(h);
        if (auto e = controls(h); !e.empty()) return e;
        if (auto e = writeLines(h); !e.empty()) return e;
        const int16_t closed = ZEDCLOSE(h);
        if (closed != ZED_OK)
            return "ZEDCLOSE of the written picture answered " + std::to_string(closed);
        if (auto e = checkReleased(out_, 1, "after writing"); !e.empty()) return e;
        // Version-2 opcodes start on even offsets, so such a file has an even length. 1-bit
        // pictures are written as version 1, which has no such rule.
        if (out_.data.size() % 2 != 0 && f_.pixelSize != 1) return "version-2 file of odd length";
        return readBack(info.compression);
    }

  private:
    // One IoVector call fails: every entry point answers a documented code, the file is closed
    // once, nothing is held, and whatever reached the file reads or fails cleanly.
    std::string faulted(ImageInfo &info) {
        // Set before any line is written. It lets ZEDPUTLINE answer ZED_ERR_PUT_LINE and turns off
        // the extra-line test. controls() does not look at it, so its answers must be the same as
        // without a failing call.
        lenient_ = true;
        // From 1 to 256. A number beyond the calls the picture needs means nothing fails, so the
        // success codes have to be accepted below too.
        const int nth = 1 + h_.readMode2;
        switch (h_.flags & (kFaultAnyCall | kFaultWrite)) {
            case kFaultAnyCall:
                out_.failAnyCallAt(nth);
                break;
            case kFaultWrite:
                out_.failWriteAt(nth, 1);
                break;
            // Reached when both fault flags are set, as run() comes here only with at least one of
            // them.
            default:
                out_.failSeekAt(nth);
                break;
        }
        const int16_t h = out_.create(info);
        if (h < 0) {
            if (h != -ZED_ERR_OPEN && h != -ZED_ERR_SHORT_WRITE) {
                return "create with a failing call answered " + std::to_string(h);
            }
            // If the open itself was the failing call there is nothing to close, so the expected
            // number of closes is 0; if it succeeded, create() must have closed the file before
            // giving up.
            const int opened = out_.count(zedtest::IoOp::Open) > 0 && out_.log[0].result >= 0;
            return checkReleased(out_, opened, "after a failed create");
        }
        if (auto e = controls(h); !e.empty()) return e;
        if (auto e = writeLines(h); !e.empty()) return e;
        const int16_t closed = ZEDCLOSE(h);
        if (closed != ZED_OK && closed != ZED_ERR_CLOSE && closed != ZED_ERR_SHORT_WRITE &&
            closed != ZED_ERR_SEEK) {
            return "ZEDCLOSE with a failing call answered " + std::to_string(closed);
        }
        if (auto e = checkReleased(out_, 1, "after writing with a failing call"); !e.empty())
            return e;
        // The bytes may stop anywhere or lack their final patches, so they are not compared with
        // expected_; the reading driver judges them like any other input.
        return driveRead(out_.data.data(), out_.data.size());
    }

    std::string refusal() {
        const Refused &r = kRefused[(h_.depth >> 3) % (sizeof kRefused / sizeof kRefused[0])];
        ImageInfo info{};
        info.width = static_cast<int16_t>(1 + h_.width % 64);
        info.height = 1;
        info.colorType = r.colorType;
        info.bitsPerSample = r.bitsPerSample;
        info.compression = r.compression;
        const int16_t got = out_.create(info);
        if (got != r.code) {
            // A picture accepted by mistake still holds a slot and an open file; closing it keeps
            // this fault from spilling into the next input.
            if (got >= 0) (void)ZEDCLOSE(got);
            return "create of bits " + std::to_string(r.bitsPerSample) + " colorType " +
                   std::to_string(r.colorType) + " compression " + std::to_string(r.compression) +
                   " answered " + std::to_string(got) + ", not " + std::to_string(r.code);
        }
        if (!out_.data.empty()) return "a refused create wrote to the file";
        // With 0 opens expected, the request has to be turned down before the file is opened, not
        // opened and closed again.
        return checkReleased(out_, 0, "after a refused create");
    }

    void pickSize() {
        width_ = static_cast<int16_t>(1 + h_.width % f_.maxWidth);
        // Counts the widest host layout: three bytes a pixel for direct pixels, one for the rest.
        // Packed lines are shorter, so the budget is an upper bound.
        const int64_t lineBytes = f_.pixelSize >= 16 ? 3 * int64_t{width_} : width_;
        // The smallest quotient is 49149 / (3 * 16383) = 1, so even the widest picture gets a
        // line. An 8-bit picture 100 wide could have 491 lines and is held to 64.
        int64_t lines = kHostByteBudget / lineBytes;
        if (lines > 64) lines = 64;
        if (lines < 1) lines = 1;
        height_ = static_cast<int16_t>(1 + h_.height % lines);
    }

    int16_t colorsOf() const {
        return static_cast<int16_t>(f_.pixelSize <= 8 ? 1 << f_.pixelSize : 0);
    }

    std::string controls(int16_t h) {
        if (h_.flags & kSetPalette) {
            uint8_t triples[768];
            stream_.fill(triples, sizeof triples);
            // Kept apart from the array handed over, so the later comparison does not depend on
            // what the call does with its buffer.
            std::memcpy(palette_, triples, sizeof triples);
            if (ZEDCONTROL(h, ZED_CTL_PALETTE, 0, 0, triples) != ZED_OK)
                return "palette set refused";
            paletteSet_ = true;
        }
        if (h_.flags & kSetResolution) {
            const int32_t values[2] = {h_.hDpi, h_.vDpi};
            const int16_t r =
                ZEDCONTROL(h, ZED_CTL_RESOLUTION, 3, 0, const_cast<int32_t *>(values));
            // Refused only for 0 dpi or a frame that would not fit a signed 16-bit number.
            const bool hFits =
                h_.hDpi != 0 && (f_.pixelSize == 1 || zed::frameExtent(width_, h_.hDpi) <= 0x7FFF);
            const bool vFits =
                h_.vDpi != 0 && (f_.pixelSize == 1 || zed::frameExtent(height_, h_.vDpi) <= 0x7FFF);
            // Both directions must fit for the pair to be accepted. After a refusal hDpi_ and
            // vDpi_ stay at 72, which checkResolution() then expects.
            if (r == ZED_OK) {
                if (!hFits || !vFits)
                    return "resolution " + std::to_string(h_.hDpi) + " x " +
                           std::to_string(h_.vDpi) + " accepted";
                hDpi_ = h_.hDpi;
                vDpi_ = h_.vDpi;
            } else if (r != ZED_ERR_UNSUPPORTED || (hFits && vFits)) {
                return "resolution " + std::to_string(h_.hDpi) + " x " + std::to_string(h_.vDpi) +
                       " answered " + std::to_string(r);
            }
        }
        // Reading calls on a write handle must be refused without disturbing it, as the lines are
        // still to be written through it.
        if (ZEDGETLINE(h, 1, nullptr, 0) != ZED_ERR_BAD_HANDLE)
            return "ZEDGETLINE on a write handle";
        if (ZEDSEEK(h, 0) != ZED_ERR_BAD_HANDLE) return "ZEDSEEK on a write handle";
        return {};
    }

    // The size of a host line depends on the lineMode, so it is asked for again after each change.
    // mode_ and lineBytes_ must change together: buffers are sized by one and decoded by the
    // other.
    std::string setMode(int16_t h, int16_t mode) {
        if (ZEDCONTROL(h, ZED_CTL_LINE_MODE, mode, 0, nullptr) != ZED_OK) return "lineMode refused";
        const int32_t bytes = lineSizeOf(h);
        if (bytes <= 0) return "line size " + std::to_string(bytes);
        lineBytes_ = static_cast<size_t>(bytes);
        mode_ = mode;
        return {};
    }

    std::string writeLines(int16_t h) {
        if (auto e = setMode(h, lineModeFor(h_.writeMode)); !e.empty()) return e;
        const int perCall = 1 + (h_.extra & 0x0F);
        int lines = height_;
        // The high four bits of extra give a share from 0 to 15 sixteenths, so at least one row is
        // left to be filled in by the close: 8 of 16 at height 10 writes 5 lines. A share of 0
        // closes without writing any.
        if (h_.flags & kCloseEarly) lines = (h_.extra >> 4) * height_ / 16;
        const int middle = height_ / 2;
        expected_.assign(height_, {});
        for (int line = 0; line < lines;) {
            if ((h_.flags & kSwitchWrite) && line == middle &&
                mode_ != lineModeFor(h_.writeMode2)) {
                if (auto e = setMode(h, lineModeFor(h_.writeMode2)); !e.empty()) return e;
            }
            int n = lines - line < perCall ? lines - line : perCall;
            // A call has a single lineMode, so one that would cross the middle is cut to end
            // there; otherwise the loop could step over line == middle and never switch. Height 10
            // with 4 lines a call goes 4, 1, then after the switch 4, 1.
            if ((h_.flags & kSwitchWrite) && line < middle && line + n > middle) n = middle - line;
            HostBuffer buffer(lineBytes_ * n);
            stream_.fill(buffer.bytes.get(), buffer.size);
            const int16_t r = ZEDPUTLINE(h, static_cast<int16_t>(n), buffer.bytes.get(), 0);
            if (r != ZED_OK && !(lenient_ && r == ZED_ERR_PUT_LINE))
                return "ZEDPUTLINE answered " + std::to_string(r) + " at line " +
                       std::to_string(line);
            for (int k = 0; k < n; ++k) {
                // Decoded with the mode in force for this call, so expected_ holds mode-free
                // samples and the reader may use quite different modes and call sizes.
                samplesWritten(f_, mode_, buffer.bytes.get() + k * lineBytes_, width_,
                               expected_[line + k]);
            }
            line += n;
        }
        // Rows the host did not write are blank: every sample 0.
        for (int line = lines; line < height_; ++line) {
            expected_[line].assign(static_cast<size_t>(width_) * f_.components, 0);
        }
        // Needs a picture already written in full, so it never runs together with an early close.
        if ((h_.flags & kExtraLine) && lines == height_ && !lenient_) {
            HostBuffer buffer(lineBytes_);
            const size_t before = out_.data.size();
            const int16_t r = ZEDPUTLINE(h, 1, buffer.bytes.get(), 0);
            if (r != ZED_ERR_PUT_LINE)
                return "a line beyond the height answered " + std::to_string(r);
            if (out_.data.size() != before) return "a refused line reached the file";
        }
        if (ZEDPUTLINE(h, -1, nullptr, 0) != ZED_OK) return "negative count refused";
        return {};
    }

    std::string readBack(int16_t compression) {
        MemFile in(out_.data);
        ImageInfo info{};
        const int16_t h = in.openForReading(info);
        if (h != 0) return "reading back answered " + std::to_string(h);
        // From here on h is open, so this early return closes it itself; later faults are carried
        // in e to the common close below.
        if (auto e = checkInfo(info, compression); !e.empty()) {
            (void)ZEDCLOSE(h);
            return e;
        }
        // The order matters: readLines() leaves mode_ and lineBytes_ at the last mode used, and
        // both checkPalette() and seekAndCompare() rely on them.
        std::string e = readLines(h);
        if (e.empty()) e = checkPalette(h);
        if (e.empty()) e = checkResolution(h);
        if (e.empty()) e = seekAndCompare(h);
        // The call is made even after a fault, but its answer is reported only when e is empty, so
        // the first fault is the one returned. The close below follows the same rule.
        if (ZEDPUTLINE(h, 1, nullptr, 0) != ZED_ERR_BAD_HANDLE && e.empty())
            e = "ZEDPUTLINE on a read handle";
        const int16_t closed = ZEDCLOSE(h);
        if (e.empty() && closed != ZED_OK)
            e = "ZEDCLOSE after reading answered " + std::to_string(closed);
        if (e.empty()) e = checkReleased(in, 1, "after reading back");
        return e;
    }

    std::string checkInfo(const ImageInfo &info, int16_t compression) {
        // The usual colorType is expected even if the picture was created with colorTypeAlt: 0 for
        // 1-bit, 3 for direct pixels, 2 for the rest.
        const int16_t colorType = f_.pixelSize == 1 ? 0 : f_.components == 3 ? 3 : 2;
        const int16_t wantCompression = compressionReported(f_, compression, width_);
        if (info.width != width_ || info.height != height_ ||
            info.bitsPerSample != f_.bitsPerSample || info.colorType != colorType ||
            info.compression != wantCompression) {
            return "read back as " + std::to_string(info.width) + " x " +
                   std::to_string(info.height) + " bits " + std::to_string(info.bitsPerSample) +
                   " colorType " + std::to_string(info.colorType) + " compression " +
                   std::to_string(info.compression) + ", written " + std::to_string(width_) +
                   " x " + std::to_string(height_) + " bits " + std::to_string(f_.bitsPerSample) +
                   " colorType " + std::to_string(colorType) + " compression " +
                   std::to_string(wantCompression);
        }
        return {};
    }

    std::string compareLine(int line, const uint8_t *host) {
        std::vector<uint16_t> &got = got_;
        if (auto e = samplesRead(f_, mode_, host, width_, got); !e.empty()) {
            return "line " + std::to_string(line) + ": " + e;
        }
        if (got != expected_[line]) {
            // Both vectors hold width times components samples, so the walk stops at a difference.
            // For direct pixels the number reported counts components: sample 7 is the green of
            // pixel 2.
            size_t at = 0;
            while (at < got.size() && got[at] == expected_[line][at]) ++at;
            return "line " + std::to_string(line) + " sample " + std::to_string(at) +
                   " read back " + std::to_string(got[at]) + ", written " +
                   std::to_string(expected_[line][at]) + " (lineMode " + std::to_string(mode_) +
                   ")";
        }
        return {};
    }

    std::string readLines(int16_t h) {
        if (auto e = setMode(h, lineModeFor(h_.readMode)); !e.empty()) return e;
        const int perCall = 1 + (h_.extra & 0x0F);
        const int middle = height_ / 2;
        // Goes on to the full height even after an early close, so the blank rows are compared
        // too. Calls are cut at the middle as in writeLines().
        for (int line = 0; line < height_;) {
            if ((h_.flags & kSwitchRead) && line == middle && mode_ != lineModeFor(h_.readMode2)) {
                if (auto e = setMode(h, lineModeFor(h_.readMode2)); !e.empty()) return e;
            }
            int n = height_ - line < perCall ? height_ - line : perCall;
            if ((h_.flags & kSwitchRead) && line < middle && line + n > middle) n = middle - line;
            HostBuffer buffer(lineBytes_ * n);
            const int16_t r = ZEDGETLINE(h, static_cast<int16_t>(n), buffer.bytes.get(), 0);
            if (r != ZED_OK)
                return "ZEDGETLINE answered " + std::to_string(r) + " at line " +
                       std::to_string(line);
            for (int k = 0; k < n; ++k) {
                if (auto e = compareLine(line + k, buffer.bytes.get() + k * lineBytes_); !e.empty())
                    return e;
            }
            line += n;
        }
        return {};
    }

    // The colour of each pixel value, as the palette query must give it.
    void expectedColor(unsigned value, uint8_t rgb[3]) const {
        const unsigned c = f_.pixelSize >= 8 ? 256u : 1u << f_.bitsPerSample;
        // Only the 2, 4 and 8-bit formats use a palette that was set. For 1-bit and direct pixels
        // the set succeeds but must not change the colours read back.
        const bool indexed = f_.components == 1 && f_.pixelSize > 1;
        if (indexed) {
            // Without a set palette each entry is the plain value, not scaled: index 3 of a 2-bit
            // picture is (3, 3, 3).
            for (int k = 0; k < 3; ++k)
                rgb[k] = paletteSet_ ? palette_[3 * value + k] : static_cast<uint8_t>(value);
        } else {
            const unsigned colors = f_.pixelSize == 16 ? 32u : c;
            // A ramp from white at 0 to black at the last value: 1-bit gives 255 and 0, and value
            // 1 of 16-bit pixels gives 255 - 255 / 31 = 247.
            rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(255 - (255 * value) / (colors - 1));
        }
    }

    std::string checkPalette(int16_t h) {
        const unsigned c = f_.pixelSize == 16 ? 32u : f_.pixelSize >= 8 ? 256u : 1u << f_.pixelSize;
        uint16_t size = 0;
        if (ZEDCONTROL(h, ZED_CTL_PALETTE | ZED_CTL_PALETTE_SIZE_FLAG, 0, 0, &size) != ZED_OK) {
            return "palette size refused";
        }
        // The size is in bytes, three for each value: 48 at 4 bits, 96 for the 32 levels of 16-bit
        // pixels.
        if (size != 3 * c)
            return "palette size " + std::to_string(size) + " for " + std::to_string(c) + " values";
        HostBuffer palette(768);
        if (ZEDCONTROL(h, ZED_CTL_PALETTE, 0, 0, palette.bytes.get()) != ZED_OK)
            return "palette query refused";
        // Packed and index lines deliver values, so there is one entry for each. Other modes
        // deliver wider bytes, and the palette has an entry for each of the 256, with equal
        // colours in runs: at 4 bits a run is 16 long and entry 90 has the colour of value 5.
        const unsigned entries = (mode_ == ZED_LINE_PACKED || mode_ == ZED_LINE_INDEX) ? c : 256u;
        const unsigned repeat = entries / c;
        for (unsigned k = 0; k < entries; ++k) {
            uint8_t rgb[3];
            expectedColor(k / repeat, rgb);
            if (std::memcmp(rgb, palette.bytes.get() + 3 * k, 3) != 0) {
                return "palette entry " + std::to_string(k) + " differs (lineMode " +
                       std::to_string(mode_) + ")";
            }
        }
        return {};
    }

    std::string checkResolution(int16_t h) {
        // Starting at -1 shows up a query that answers ZED_OK without storing anything.
        int32_t values[2] = {-1, -1};
        if (ZEDCONTROL(h, ZED_CTL_RESOLUTION, 3, 0, values) != ZED_OK)
            return "resolution query refused";
        // 1-bit pictures read back at 72 dpi even when another resolution was accepted while
        // writing.
        const int32_t wantH = f_.pixelSize == 1 ? 72 : hDpi_;
        const int32_t wantV = f_.pixelSize == 1 ? 72 : vDpi_;
        if (values[0] != wantH || values[1] != wantV) {
            return "resolution read back " + std::to_string(values[0]) + " x " +
                   std::to_string(values[1]) + ", written " + std::to_string(wantH) + " x " +
                   std::to_string(wantV);
        }
        return {};
    }

    std::string seekAndCompare(int16_t h) {
        const int line = (h_.extra >> 4) * height_ / 16;
        const int16_t r = ZEDSEEK(h, static_cast<int16_t>(line));
        if (r != ZED_OK)
            return "ZEDSEEK to " + std::to_string(line) + " answered " + std::to_string(r);
        HostBuffer buffer(lineBytes_);
        const int16_t got = ZEDGETLINE(h, 1, buffer.bytes.get(), 0);
        if (got != ZED_OK) return "ZEDGETLINE after ZEDSEEK answered " + std::to_string(got);
        if (auto e = compareLine(line, buffer.bytes.get()); !e.empty())
            return "after ZEDSEEK: " + e;
        if (ZEDSEEK(h, static_cast<int16_t>(height_ + 1)) != ZED_ERR_BAD_HANDLE)
            return "ZEDSEEK past height";
        return {};
    }

    WriteHeader h_;
    Stream stream_;
    MemFile out_;
    Format f_{};
    int16_t width_ = 0, height_ = 0;
    int16_t mode_ = ZED_LINE_SCALED;
    size_t lineBytes_ = 0;
    bool paletteSet_ = false;
    bool lenient_ = false;  // a failing call: lines may be refused
    uint8_t palette_[768] = {};
    int32_t hDpi_ = 72, vDpi_ = 72;
    // Stored sample values, one vector per row of the picture, filled by writeLines() and compared
    // by compareLine().
    std::vector<std::vector<uint16_t>> expected_;
    std::vector<uint16_t> got_;
};

WriteHeader parseHeader(const uint8_t *data, size_t size) {
    // Input shorter than the header counts as if it went on with zeros, so a few bytes still
    // describe a picture: all zeros mean 1-bit, 1 x 1, with no flags set.
    uint8_t b[kWriteHeaderBytes] = {};
    std::memcpy(b, data, size < kWriteHeaderBytes ? size : kWriteHeaderBytes);
    WriteHeader h;
    h.depth = b[0];
    h.compression = b[1];
    h.width = static_cast<uint16_t>((b[2] << 8) | b[3]);
    h.height = b[4];
    h.writeMode = b[5];
    h.readMode = b[6];
    h.flags = b[7];
    h.hDpi = static_cast<uint16_t>((b[8] << 8) | b[9]);
    h.vDpi = static_cast<uint16_t>((b[10] << 8) | b[11]);
    h.writeMode2 = b[12];
    h.readMode2 = b[13];
    h.extra = b[14];
    return h;
}

}  // namespace

std::vector<uint8_t> writeInput(const WriteHeader &h, const std::vector<uint8_t> &rest) {
    // The reverse of parseHeader(): the same fields in the same order, 16-bit ones high byte
    // first. A change to one needs the same change in the other, or saved inputs no longer mean
    // the picture they were made from.
    std::vector<uint8_t> out = {h.depth,
                                h.compression,
                                static_cast<uint8_t>(h.width >> 8),
                                static_cast<uint8_t>(h.width),
                                h.height,
                                h.writeMode,
                                h.readMode,
                                h.flags,
                                static_cast<uint8_t>(h.hDpi >> 8),
                                static_cast<uint8_t>(h.hDpi),
                                static_cast<uint8_t>(h.vDpi >> 8),
                                static_cast<uint8_t>(h.vDpi),
                                h.writeMode2,
                                h.readMode2,
                                h.extra};
    out.resize(kWriteHeaderBytes + rest.size());
    // An empty vector may give a null pointer, which memcpy must not get even for 0 bytes.
    if (!rest.empty()) std::memcpy(out.data() + kWriteHeaderBytes, rest.data(), rest.size());
    return out;
}

std::string driveWrite(const uint8_t *data, size_t size) {
    const WriteHeader h = parseHeader(data, size);
    const size_t rest = size > kWriteHeaderBytes ? size - kWriteHeaderBytes : 0;
    (void)zed::testhooks::takeLargestAllocation();
    // With no bytes after the header, rest is 0 and the pointer is the end of the data; the Stream
    // then makes up its own bytes and never reads through it.
    WriteRun run(h, data + (size - rest), rest);
    std::string fault = run.run();
    // Checked only after a run without a fault, so a memory complaint does not hide the first
    // thing that went wrong.
    if (fault.empty()) fault = checkBoundedMemory();
    return fault;
}

}  // namespace zedfuzz
