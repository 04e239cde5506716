// Reading driver: a picture from untrusted bytes, read the way a host reads it.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/context.h"
#include "fuzz_drivers.h"
#include "support/mem_io.h"
#include "zedpict.h"

namespace zedfuzz {

namespace {

using zedtest::MemFile;

// Host bytes and lines delivered in sequence per input at most: a picture may declare 32767
// lines of 65535 bytes, and converting all of them is the host's time, not a fault. Lines
// beyond these are reached by ZEDSEEK only.
constexpr int64_t kHostByteBudget = 256 << 10;
constexpr int32_t kLineBudget = 1024;

// A line's fingerprint, eight bytes at a time.
uint64_t lineHash(const uint8_t *p, size_t n) {
    uint64_t h = 1469598103934665603ull ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 1099511628211ull;
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

std::string fail(const std::string &what) {
    return what;
}

// What a reading ZEDOPEN may answer besides a handle; the memory IoVector's open never fails.
bool isReadOpenCode(int16_t r) {
    switch (-r) {
        case ZED_ERR_UNSUPPORTED:
        case ZED_ERR_QUICKTIME:
        case ZED_ERR_NO_MEMORY:
        case ZED_ERR_NOT_PICT:
            return true;
        default:
            return false;
    }
}

int16_t seekTarget(uint8_t choice, int16_t height) {
    if (choice == 254) return -1;
    if (choice == 255) return static_cast<int16_t>(height + 1);
    const int32_t h = height < 0 ? 0 : height;
    return static_cast<int16_t>(int32_t{choice} * h / 253);
}

class ReadRun {
  public:
    ReadRun(const uint8_t *picture, size_t size, const ReadChoices &c)
        : file_(std::vector<uint8_t>(picture, picture + size)), c_(c) {}

    std::string run() {
        injectFault();
        std::memset(&info_, 0, sizeof info_);
        std::memcpy(info_.reserved, "host", 4);
        info_.finalWord = 0x5555;
        const int16_t h = file_.openForReading(info_);
        if (std::memcmp(info_.reserved, "host", 4) != 0) return fail("ImageInfo lead written");
        if (info_.finalWord != 0) return fail("ImageInfo final word not cleared");
        if (h < 0) {
            // A failed call may fail the open with its own code: the open, a read that failed
            // (a one-byte read is the data ending, not a failure), a seek.
            const bool callFailed =
                h == -ZED_ERR_OPEN || h == -ZED_ERR_SHORT_READ || h == -ZED_ERR_SEEK;
            if (!isReadOpenCode(h) && !(faulted_ && callFailed)) {
                return fail("ZEDOPEN answered " + std::to_string(h));
            }
            // A failed ZEDOPEN closes the file once, when it was opened.
            if (auto e = zedtest::releasedState(file_, opened()); !e.empty())
                return "failed open: " + e;
            return reopen(h);
        }
        if (h != 0) return fail("first handle is " + std::to_string(h));
        if (info_.compression != 0 && info_.compression != 2) {
            return fail("compression reported " + std::to_string(info_.compression));
        }
        if (auto e = queries(h); !e.empty()) return e;
        if (auto e = readAll(h); !e.empty()) return e;
        if (auto e = seekAndCompare(h, c_.seekA); !e.empty()) return e;
        if (auto e = seekAndCompare(h, c_.seekB); !e.empty()) return e;
        if (c_.flags & 0x10) {
            if (auto e = secondMode(h); !e.empty()) return e;
        }
        const int16_t closed = ZEDCLOSE(h);
        if (closed != ZED_OK && !(faulted_ && closed == ZED_ERR_CLOSE)) {
            return fail("ZEDCLOSE answered " + std::to_string(closed));
        }
        if (auto e = zedtest::releasedState(file_, 1); !e.empty()) return e;
        return reopen(h);
    }

  private:
    // With flag 0x80 one IoVector call fails, chosen by seekB: bits 0x60 give the kind.
    void injectFault() {
        faulted_ = c_.flags & 0x80;
        if (!faulted_) return;
        const int nth = 1 + c_.seekB;
        switch ((c_.flags >> 5) & 3) {
            case 0:
                file_.failAnyCallAt(nth);
                break;
            case 1:
                file_.failReadAt(nth, 1);
                break;
            case 2:
                file_.failSeekAt(nth);
                break;
            default:
                file_.closeFails = true;
                break;
        }
    }

    int opened() const {
        for (const auto &call : file_.log) {
            if (call.op == zedtest::IoOp::Open) return call.result >= 0 ? 1 : 0;
        }
        return 0;
    }

    // The slot freed by ZEDCLOSE is the one the next ZEDOPEN takes, with the same outcome.
    std::string reopen(int16_t first) {
        if (faulted_) return {};  // the first open met a fault; the second would not
        MemFile again(file_.data);
        ImageInfo info{};
        const int16_t h = again.openForReading(info);
        if (h != first) {
            return fail("second open answered " + std::to_string(h) + ", first " +
                        std::to_string(first));
        }
        if (h >= 0 && ZEDCLOSE(h) != ZED_OK) return fail("second close failed");
        if (auto e = zedtest::releasedState(again, 1); !e.empty()) return e;
        return soleOpen(h);
    }

    // The first lines of a fresh open with `mode`, in the default line mode; empty when it
    // fails (its code in `opened`).
    static std::vector<uint8_t> firstLines(MemFile &f, uint16_t mode, int16_t &opened) {
        ImageInfo info{};
        opened = ZEDOPEN(f.target(), static_cast<uint16_t>(MemFile::kMode | mode), &info);
        std::vector<uint8_t> lines;
        if (opened < 0) return lines;
        uint16_t bytes = 0;
        if (ZEDCONTROL(opened, ZED_CTL_LINE_SIZE, 0, 0, &bytes) == ZED_OK && info.height > 0) {
            const int n = info.height < 8 ? info.height : 8;
            lines.resize(size_t{bytes} * static_cast<size_t>(n));
            if (!lines.empty() && ZEDGETLINE(opened, static_cast<int16_t>(n), lines.data(), 0) < 0)
                lines.clear();
        }
        return lines;
    }

    // Opened as its sole image, a picture opens plainly too, and reads the same lines.
    std::string soleOpen(int16_t plainOpen) {
        MemFile sole(file_.data), plain(file_.data);
        int16_t h = 0, p = 0;
        const std::vector<uint8_t> soleLines = firstLines(sole, ZED_MODE_SOLE_IMAGE, h);
        if (h < 0) {
            if (!isReadOpenCode(h)) return fail("sole-image ZEDOPEN answered " + std::to_string(h));
            return zedtest::releasedState(sole, 1);
        }
        if (plainOpen < 0) return fail("opened as its sole image, not plainly");
        const std::vector<uint8_t> plainLines = firstLines(plain, 0, p);
        if (ZEDCLOSE(h) != ZED_OK || (p >= 0 && ZEDCLOSE(p) != ZED_OK))
            return fail("sole-image close failed");
        if (p < 0 || soleLines != plainLines) return fail("sole-image lines differ");
        return zedtest::releasedState(sole, 1);
    }

    std::string lineSize(int16_t h) {
        // The line size is an unsigned 16-bit word: lines up to 65535 bytes.
        uint16_t bytes = 0;
        const int16_t r = ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &bytes);
        if (r != ZED_OK) return fail("line size query answered " + std::to_string(r));
        if (bytes == 0 && info_.width > 0) {
            return fail("line size " + std::to_string(bytes) + " for width " +
                        std::to_string(info_.width));
        }
        lineBytes_ = static_cast<size_t>(bytes);
        return {};
    }

    std::string queries(int16_t h) {
        uint16_t paletteSize = 0xFFFF;
        int16_t r = ZEDCONTROL(h, ZED_CTL_PALETTE | ZED_CTL_PALETTE_SIZE_FLAG, 0, 0, &paletteSize);
        if (r != ZED_OK) return fail("palette size query answered " + std::to_string(r));
        if (paletteSize > 768) return fail("palette size " + std::to_string(paletteSize));
        HostBuffer palette(768);
        r = ZEDCONTROL(h, ZED_CTL_PALETTE, 0, 0, palette.bytes.get());
        if (r != ZED_OK) return fail("palette query answered " + std::to_string(r));
        HostBuffer resolution(8);
        r = ZEDCONTROL(h, ZED_CTL_RESOLUTION, 3, 0, resolution.bytes.get());
        if (r != ZED_OK) return fail("resolution query answered " + std::to_string(r));
        for (int k = 0; k < 2; ++k) {
            int32_t dpi;
            std::memcpy(&dpi, resolution.bytes.get() + 4 * k, 4);
            if (dpi < 0 || dpi > 0xFFFF) return fail("resolution " + std::to_string(dpi));
        }
        r = ZEDCONTROL(h, ZED_CTL_LINE_MODE, lineModeFor(c_.lineMode), 0, nullptr);
        if (r != ZED_OK) return fail("lineMode request answered " + std::to_string(r));
        return lineSize(h);
    }

    int linesWithinBudget() const {
        const int32_t height = info_.height < 0 ? 0 : info_.height;
        int64_t fit = lineBytes_ == 0 ? height : kHostByteBudget / static_cast<int64_t>(lineBytes_);
        if (fit > kLineBudget) fit = kLineBudget;
        return static_cast<int>(fit < height ? fit : height);
    }

    // Every line from the top, in calls of 1 to 16 lines; one line hash each.
    std::string readAll(int16_t h) {
        const int perCall = 1 + (c_.flags & 0x0F);
        const int lines = linesWithinBudget();
        HostBuffer buffer(lineBytes_ * perCall);
        for (int line = 0; line < lines; line += perCall) {
            const int n = lines - line < perCall ? lines - line : perCall;
            const int16_t r = ZEDGETLINE(h, static_cast<int16_t>(n), buffer.bytes.get(), 0);
            if (r != ZED_OK && r != ZED_ERR_SHORT_READ) {
                return fail("ZEDGETLINE answered " + std::to_string(r) + " at line " +
                            std::to_string(line));
            }
            for (int k = 0; k < n; ++k) {
                hashes_.push_back(lineHash(buffer.bytes.get() + k * lineBytes_, lineBytes_));
                clean_.push_back(r == ZED_OK);
            }
        }
        if (lines == info_.height) {
            // Past the last line: the reader delivers and ends; it must stay in its buffers.
            const int16_t r = ZEDGETLINE(h, 1, buffer.bytes.get(), 0);
            if (r != ZED_OK && r != ZED_ERR_SHORT_READ) {
                return fail("ZEDGETLINE past the end answered " + std::to_string(r));
            }
        }
        return {};
    }

    // A line reached by ZEDSEEK is the line read in sequence.
    std::string seekAndCompare(int16_t h, uint8_t choice) {
        const int16_t line = seekTarget(choice, info_.height);
        const int16_t r = ZEDSEEK(h, line);
        if (line < 0 || line > info_.height) {
            if (r != ZED_ERR_BAD_HANDLE) {
                return fail("ZEDSEEK to " + std::to_string(line) + " answered " +
                            std::to_string(r));
            }
            return {};
        }
        if (r != ZED_OK && r != ZED_ERR_SKIP_ROW && r != ZED_ERR_SEEK) {
            return fail("ZEDSEEK to " + std::to_string(line) + " answered " + std::to_string(r));
        }
        if (line >= static_cast<int>(hashes_.size())) return {};
        HostBuffer buffer(lineBytes_);
        const int16_t got = ZEDGETLINE(h, 1, buffer.bytes.get(), 0);
        if (got != ZED_OK && got != ZED_ERR_SHORT_READ) {
            return fail("ZEDGETLINE after seek answered " + std::to_string(got));
        }
        if (!faulted_ && r == ZED_OK && got == ZED_OK && clean_[line] &&
            lineHash(buffer.bytes.get(), lineBytes_) != hashes_[line]) {
            return fail("line " + std::to_string(line) + " after ZEDSEEK differs from the line " +
                        "read in sequence");
        }
        return {};
    }

    // Another layout on the same handle: size, palette and lines follow it.
    std::string secondMode(int16_t h) {
        const int16_t mode = lineModeFor(static_cast<uint8_t>(c_.lineMode >> 4));
        if (ZEDCONTROL(h, ZED_CTL_LINE_MODE, mode, 0, nullptr) != ZED_OK) {
            return fail("second lineMode refused");
        }
        if (auto e = lineSize(h); !e.empty()) return e;
        HostBuffer palette(768);
        if (ZEDCONTROL(h, ZED_CTL_PALETTE, 0, 0, palette.bytes.get()) != ZED_OK) {
            return fail("palette query refused");
        }
        const int16_t r = ZEDSEEK(h, 0);
        if (r != ZED_OK && r != ZED_ERR_SEEK)
            return fail("ZEDSEEK to 0 answered " + std::to_string(r));
        const int lines = linesWithinBudget() < 4 ? linesWithinBudget() : 4;
        HostBuffer buffer(lineBytes_ * 4);
        if (lines > 0) {
            const int16_t got = ZEDGETLINE(h, static_cast<int16_t>(lines), buffer.bytes.get(), 0);
            if (got != ZED_OK && got != ZED_ERR_SHORT_READ) {
                return fail("ZEDGETLINE in the second mode answered " + std::to_string(got));
            }
        }
        return {};
    }

    MemFile file_;
    ReadChoices c_;
    bool faulted_ = false;
    ImageInfo info_{};
    size_t lineBytes_ = 0;
    std::vector<uint64_t> hashes_;
    std::vector<bool> clean_;
};

}  // namespace

std::string checkBoundedMemory() {
    // Whatever sizes a picture declares, no block is larger than a row buffer.
    const size_t largest = zed::testhooks::takeLargestAllocation();
    if (largest > zed::kRowBufferBytes) return "a block of " + std::to_string(largest) + " bytes";
    return {};
}

int16_t lineModeFor(uint8_t choice) {
    static constexpr int16_t kOutside[] = {5, -1, 4096 + 9, 0x7FFF};
    if (choice & 0x08) return kOutside[choice & 3];
    return static_cast<int16_t>((choice & 3) + ((choice & 0x04) ? ZED_LINE_INVERT : 0));
}

std::vector<uint8_t> readInput(const std::vector<uint8_t> &picture, const ReadChoices &c) {
    std::vector<uint8_t> out(picture);
    out.push_back(c.lineMode);
    out.push_back(c.seekA);
    out.push_back(c.seekB);
    out.push_back(c.flags);
    return out;
}

std::string driveRead(const uint8_t *data, size_t size) {
    ReadChoices c;
    size_t pictureBytes = size;
    if (size >= kReadChoiceBytes) {
        pictureBytes = size - kReadChoiceBytes;
        c.lineMode = data[pictureBytes];
        c.seekA = data[pictureBytes + 1];
        c.seekB = data[pictureBytes + 2];
        c.flags = data[pictureBytes + 3];
    }
    (void)zed::testhooks::takeLargestAllocation();
    ReadRun run(data, pictureBytes, c);
    std::string fault = run.run();
    if (fault.empty()) fault = checkBoundedMemory();
    return fault;
}

}  // namespace zedfuzz
