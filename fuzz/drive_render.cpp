// Rendering driver: a picture from untrusted bytes, drawn the way a host draws it.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render_driver.h"
#include "zedpict_render.h"

namespace zedfuzz {

namespace {

struct RenderFree {
    void operator()(ZedRender *r) const { zedRenderFree(r); }
};
using RenderPtr = std::unique_ptr<ZedRender, RenderFree>;

uint64_t hashBytes(const uint8_t *p, size_t n, size_t step, size_t take) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i + take <= n; i += step) {
        for (size_t k = 0; k < take; ++k) h = (h ^ p[i + k]) * 1099511628211ull;
    }
    return h;
}

// Statuses an open may answer for bytes it was given; the others mean a misuse of the API.
bool isOpenStatus(int s) {
    switch (s) {
        case ZED_RENDER_OK:
        case ZED_RENDER_ERR_IO:
        case ZED_RENDER_ERR_NOT_PICT:
        case ZED_RENDER_ERR_EMPTY:
        case ZED_RENDER_ERR_DAMAGED:
        case ZED_RENDER_ERR_QUICKTIME:
        case ZED_RENDER_ERR_NO_MEMORY:
        case ZED_RENDER_ERR_TOO_LARGE:
        case ZED_RENDER_ERR_UNSUPPORTED:
            return true;
        default:
            return false;
    }
}

// A stream over the bytes that may fail a read after `failAt` bytes, or a read or seek at
// call `failCall` (counted over both from the open's first), once or from then on.
struct Stream {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
    size_t failAt = SIZE_MAX;
    int64_t calls = 0;
    int64_t failCall = INT64_MAX;
    bool failOn = false;   // every call from failCall on fails, not only that one
    int64_t failures = 0;  // calls failed at failCall and after

    bool callFails() {
        ++calls;
        if (calls != failCall && !(failOn && calls > failCall)) return false;
        ++failures;
        return true;
    }
    static int64_t read(void *user, void *buffer, size_t count) {
        auto *s = static_cast<Stream *>(user);
        if (s->callFails() || s->pos >= s->failAt) return -1;
        size_t n = s->pos < s->size ? s->size - s->pos : 0;
        if (n > count) n = count;
        std::memcpy(buffer, s->data + s->pos, n);
        s->pos += n;
        return static_cast<int64_t>(n);
    }
    static int seek(void *user, int64_t position) {
        auto *s = static_cast<Stream *>(user);
        if (s->callFails() || position < 0) return -1;
        s->pos = static_cast<size_t>(position);
        return 0;
    }
};

struct Sink {
    size_t calls = 0;
    size_t bytes = 0;
    size_t failAt = SIZE_MAX;  // the call that refuses
    char head[8] = {};

    static int write(void *user, const uint8_t *data, size_t len) {
        auto *s = static_cast<Sink *>(user);
        if (++s->calls >= s->failAt) return 1;
        for (size_t i = 0; i < len && s->bytes + i < sizeof s->head; ++i) {
            s->head[s->bytes + i] = static_cast<char>(data[i]);
        }
        s->bytes += len;
        return 0;
    }
};

double dpiFor(uint8_t options) {
    static constexpr double kDpi[] = {0, 36, 144, 101.5};
    return kDpi[(options >> 3) & 3];
}

class RenderRun {
  public:
    RenderRun(const uint8_t *picture, size_t size, const RenderChoices &c)
        : data_(picture), size_(size), c_(c) {}

    std::string run() {
        const double dpi = dpiFor(c_.options);
        // Smooth edges are made from 16 samples a pixel: as many samples as hard edges' pixels.
        const int64_t budget = (c_.options & 1) ? kRenderPixelBudget / 16 : kRenderPixelBudget;
        std::string e = open(dpi, budget);
        if (!e.empty()) return e;
        if (!r_ && tooLarge_) {
            // Refused for its size: without the bound the output must be larger than it.
            if (e = open(dpi, 0); !e.empty() || !r_) return e;
            if (int64_t{info_.width} * info_.height <= budget) {
                return "refused as too large at " + std::to_string(info_.width) + "x" +
                       std::to_string(info_.height) + ", within the bound";
            }
            // Draw the frame again at a resolution within the budget, which reaches the same
            // opcodes. Each side rounds to whole pixels: aim a little below the budget.
            const double fw = info_.frame[3] - info_.frame[1];
            const double fh = info_.frame[2] - info_.frame[0];
            if (!(fw > 0 && fh > 0)) return {};
            const double smaller =
                std::floor(72 * std::sqrt(0.95 * double(budget) / (fw * fh)) * 64) / 64;
            if (!(smaller > 0)) return {};
            if (e = open(smaller, budget); !e.empty()) return e;
        }
        if (!r_) return {};
        if (int64_t{info_.width} * info_.height > budget) {
            return "opened at " + std::to_string(info_.width) + "x" + std::to_string(info_.height) +
                   " past a bound of " + std::to_string(budget) + " pixels";
        }
        const bool rgba = (c_.options & 0x04) != 0;
        if (e = readLines(r_.get(), rgba ? ZED_RENDER_RGBA : ZED_RENDER_RGB, 1 + (c_.options >> 5),
                          hashes_);
            !e.empty())
            return e;
        if (lostSource_) return {};
        // One more drawing at most, so that an input's time stays a few drawings: the lines
        // again in another format, or the vector output.
        if (c_.outputs & 0x20)
            return streamFails() || callFails() ? std::string() : secondReading(rgba);
        if ((c_.outputs & 0x01) && int64_t{info_.width} * info_.height <= kVectorPixelBudget)
            return vector();
        return {};
    }

  private:
    RenderPtr make(double dpi, int64_t maxPixels) {
        RenderPtr r(zedRenderNew());
        if (!r) return r;
        if (zedRenderSetDpi(r.get(), dpi) != ZED_RENDER_OK) return nullptr;
        if (zedRenderSetMaxPixels(r.get(), maxPixels) != ZED_RENDER_OK) return nullptr;
        if (zedRenderSetFlags(r.get(), c_.options & 3u) != ZED_RENDER_OK) return nullptr;
        return r;
    }

    bool streamFails() const { return (c_.outputs & 0x18) == 0x18; }
    // The stream's read or seek fails at call 1 + options after the open's calls.
    bool callFails() const { return (c_.outputs & 0x48) == 0x48; }

    // The picture to r: from memory, or through `stream`, which r keeps using.
    int give(ZedRender *r, Stream &stream) {
        if (!(c_.outputs & 0x08)) return zedRenderOpenMemory(r, data_, size_);
        stream = Stream{data_, size_};
        if (streamFails()) stream.failAt = size_ / 2;
        const ZedRenderStream s{Stream::read, Stream::seek};
        const int status = zedRenderOpenStream(r, &s, &stream);
        if (callFails()) {
            stream.failCall = stream.calls + 1 + c_.options;
            stream.failOn = (c_.outputs & 0x80) != 0;
        }
        return status;
    }

    // Opens the picture in r_ at dpi with a pixel bound (0: none), leaves r_ null when the
    // renderer refuses it, and checks its info.
    std::string open(double dpi, int64_t maxPixels) {
        r_ = make(dpi, maxPixels);
        if (!r_) return "a new context could not be set up";
        dpiOpened_ = dpi;
        maxPixels_ = maxPixels;
        const int s = give(r_.get(), stream_);
        tooLarge_ = s == ZED_RENDER_ERR_TOO_LARGE;
        const char *message = zedRenderMessage(r_.get());
        if (!message) return "null message";
        if (!isOpenStatus(s)) return "open answered " + std::to_string(s);
        if (s != ZED_RENDER_OK) {
            if (!*message) return "open failed with status " + std::to_string(s) + " and no text";
            if (zedRenderHasWarning(r_.get())) return "a failed open reports a warning";
            ZedRenderInfo info;
            if (zedRenderGetInfo(r_.get(), &info) != ZED_RENDER_ERR_ARGUMENT)
                return "info of a picture that failed to open";
            r_.reset();
            return {};
        }
        if (zedRenderHasWarning(r_.get()) && !*message) return "a warning without text";
        std::memset(&info_, 0x5A, sizeof info_);
        if (zedRenderGetInfo(r_.get(), &info_) != ZED_RENDER_OK) return "info refused";
        return checkInfo();
    }

    std::string checkInfo() {
        const ZedRenderInfo &i = info_;
        if (i.width < 1 || i.height < 1 || i.width > 32767 || i.height > 32767)
            return "output size " + std::to_string(i.width) + "x" + std::to_string(i.height);
        if (!(i.xDpi > 0) || !(i.yDpi > 0)) return "resolution not positive";
        if (i.version != 1 && i.version != 2) return "version " + std::to_string(i.version);
        if (i.headerKind < 0 || i.headerKind > 2) return "header kind";
        if (i.pixelBands < 0 || i.drawingOpcodes < 0) return "negative counts";
        if (std::memchr(i.quickTimeCodec, 0, sizeof i.quickTimeCodec) == nullptr)
            return "codec name not terminated";
        for (int32_t v : i.reserved) {
            if (v != 0) return "reserved field not zero";
        }
        switch (i.model) {
            case ZED_RENDER_MODEL_RGB:
            case ZED_RENDER_MODEL_RGBA:
                if (i.paletteSize != 0) return "palette with a colour model";
                break;
            case ZED_RENDER_MODEL_INDEXED:
            case ZED_RENDER_MODEL_BILEVEL:
                if (i.paletteSize < 2 || i.paletteSize > 256) {
                    return "palette of " + std::to_string(i.paletteSize);
                }
                if (i.model == ZED_RENDER_MODEL_BILEVEL && i.paletteSize != 2)
                    return "bilevel palette of " + std::to_string(i.paletteSize);
                break;
            default:
                return "model " + std::to_string(i.model);
        }
        switch (i.bitsPerSample) {
            case 1:
            case 2:
            case 4:
            case 5:
            case 8:
                break;
            default:
                return "bits per sample " + std::to_string(i.bitsPerSample);
        }
        return {};
    }

    // Every line top to bottom in calls of `perCall` lines into a buffer with a guarded gap
    // behind each line; one hash per line of its colour bytes.
    std::string readLines(ZedRender *r, int format, int perCall, std::vector<uint64_t> &hashes) {
        const size_t bpp = format == ZED_RENDER_RGBA ? 4 : format == ZED_RENDER_RGB ? 3 : 1;
        const size_t lineBytes = size_t(info_.width) * bpp;
        const size_t stride = lineBytes + 5;
        const size_t total = stride * size_t(perCall);
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[total]);
        std::memset(buffer.get(), 0xC3, total);
        hashes.clear();
        for (int32_t y = 0; y < info_.height; y += perCall) {
            const int32_t n = info_.height - y < perCall ? info_.height - y : perCall;
            const int s = zedRenderReadLines(r, format, buffer.get(), stride, n);
            // A stream that stops answering, memory that cannot be had, or a QuickTime image
            // its decoder refuses when a strip first reaches it, ends the lines.
            if ((s == ZED_RENDER_ERR_IO && (streamFails() || stream_.failures > 0)) ||
                s == ZED_RENDER_ERR_NO_MEMORY || s == ZED_RENDER_ERR_QUICKTIME) {
                lostSource_ = true;
                return {};
            }
            if (s != ZED_RENDER_OK) {
                return "lines " + std::to_string(y) + ".. answered " + std::to_string(s) + " (" +
                       zedRenderMessage(r) + ")";
            }
            for (int32_t k = 0; k < n; ++k) {
                const uint8_t *line = buffer.get() + size_t(k) * stride;
                for (size_t g = lineBytes; g < stride; ++g) {
                    if (line[g] != 0xC3) return "a line written past its width";
                }
                if (format == ZED_RENDER_INDEX) {
                    for (size_t x = 0; x < lineBytes; ++x) {
                        if (line[x] >= info_.paletteSize) return "index beyond the palette";
                    }
                    // The colours the indices stand for, as RGB lines give them.
                    std::vector<uint8_t> rgb(size_t(info_.width) * 3);
                    for (size_t x = 0; x < lineBytes; ++x) {
                        std::memcpy(&rgb[3 * x], palette_ + 3 * line[x], 3);
                    }
                    hashes.push_back(hashBytes(rgb.data(), rgb.size(), 3, 3));
                } else {
                    hashes.push_back(hashBytes(line, lineBytes, bpp, 3));
                }
            }
        }
        // Lines drawn from a stream that failed are not the picture.
        if (r == r_.get() && stream_.failures > 0)
            return "lines from a failed stream reported whole";
        uint8_t one[4] = {};
        if (zedRenderReadLines(r, ZED_RENDER_RGBA, one, 4, 1) != ZED_RENDER_ERR_END)
            return "a line beyond the last one delivered";
        if (zedRenderReadLines(r, 7, buffer.get(), 0, 0) != ZED_RENDER_ERR_ARGUMENT)
            return "an unknown pixel format accepted";
        return {};
    }

    // A second context gives the same colours in the other format (indices through the
    // palette when the picture has one).
    std::string secondReading(bool firstWasRgba) {
        RenderPtr r = make(dpiOpened_, maxPixels_);
        if (!r) return "a second context could not be set up";
        Stream stream{nullptr, 0};
        if (give(r.get(), stream) != ZED_RENDER_OK) return "the second open failed";
        ZedRenderInfo again;
        if (zedRenderGetInfo(r.get(), &again) != ZED_RENDER_OK) return "second info refused";
        if (std::memcmp(&again, &info_, sizeof again) != 0) return "second info differs";
        int format = firstWasRgba ? ZED_RENDER_RGB : ZED_RENDER_RGBA;
        if (info_.paletteSize > 0) {
            if (zedRenderGetPalette(r.get(), palette_, sizeof palette_) != ZED_RENDER_OK)
                return "palette refused";
            format = ZED_RENDER_INDEX;
        } else if (zedRenderReadLines(r.get(), ZED_RENDER_INDEX, palette_, 0, 1) !=
                   ZED_RENDER_ERR_UNSUPPORTED) {
            return "index lines of a picture without a palette";
        }
        std::vector<uint64_t> hashes;
        if (auto e = readLines(r.get(), format, 3, hashes); !e.empty()) return "second: " + e;
        for (size_t y = 0; y < hashes.size(); ++y) {
            if (hashes[y] != hashes_[y]) {
                return "line " + std::to_string(y) + " differs between pixel formats " +
                       std::to_string(firstWasRgba) + " and " + std::to_string(format);
            }
        }
        return {};
    }

    std::string vector() {
        const int format = (c_.outputs & 0x02) ? ZED_RENDER_PDF : ZED_RENDER_SVG;
        Sink sink;
        if (c_.outputs & 0x04) sink.failAt = 2;
        const int s = zedRenderWriteVector(r_.get(), format, Sink::write, &sink);
        if (sink.failAt != SIZE_MAX && sink.calls >= sink.failAt) {
            if (s != ZED_RENDER_ERR_WRITE) {
                return "a refused vector write answered " + std::to_string(s);
            }
            return {};
        }
        if (s == ZED_RENDER_ERR_IO && (streamFails() || stream_.failures > 0)) return {};
        if (s == ZED_RENDER_OK && stream_.failures > 0)
            return "a document drawn from a failed stream reported whole";
        if (s == ZED_RENDER_ERR_TOO_LARGE || s == ZED_RENDER_ERR_NO_MEMORY ||
            s == ZED_RENDER_ERR_UNSUPPORTED || s == ZED_RENDER_ERR_QUICKTIME)
            return {};
        if (s != ZED_RENDER_OK) return "vector output answered " + std::to_string(s);
        const char *expect = format == ZED_RENDER_PDF ? "%PDF" : "<?xml";
        if (sink.bytes < 8 || std::strncmp(sink.head, expect, std::strlen(expect)) != 0)
            return std::string("vector output does not start with ") + expect;
        return {};
    }

    const uint8_t *data_;
    size_t size_;
    RenderChoices c_;
    Stream stream_{nullptr, 0};
    RenderPtr r_;
    double dpiOpened_ = 0;
    int64_t maxPixels_ = 0;
    bool tooLarge_ = false;
    bool lostSource_ = false;
    ZedRenderInfo info_{};
    uint8_t palette_[768] = {};
    std::vector<uint64_t> hashes_;
};

}  // namespace

std::vector<uint8_t> renderInput(const std::vector<uint8_t> &picture, const RenderChoices &c) {
    std::vector<uint8_t> out(picture);
    out.push_back(c.options);
    out.push_back(c.outputs);
    return out;
}

std::string driveRender(const uint8_t *data, size_t size) {
    RenderChoices c;
    size_t pictureBytes = size;
    if (size >= kRenderChoiceBytes) {
        pictureBytes = size - kRenderChoiceBytes;
        c.options = data[pictureBytes];
        c.outputs = data[pictureBytes + 1];
    }
    RenderRun run(data, pictureBytes, c);
    return run.run();
}

}  // namespace zedfuzz
