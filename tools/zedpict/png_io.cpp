#include "png_io.h"

#include <png.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "output.h"
#include "png_deflate.h"
#include "png_filter.h"
#include "threads.h"

namespace zedcli {
namespace {

constexpr double kMetresPerInch = 0.0254;

// libpng reports errors through a callback that must not return; the message is kept here and
// control goes back to the setjmp of the running call.
struct ErrorSink {
    char message[256] = "";
    int systemError = 0;  // errno when libpng gave up, for a failed write
};

void onError(png_structp png, png_const_charp message) {
    auto *sink = static_cast<ErrorSink *>(png_get_error_ptr(png));
    sink->systemError = errno;
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

int dpiFromPixelsPerMetre(png_uint_32 ppm) {
    return static_cast<int>(std::lround(ppm * kMetresPerInch));
}

png_uint_32 pixelsPerMetreFromDpi(int dpi) {
    return static_cast<png_uint_32>(std::lround(dpi / kMetresPerInch));
}

int pngColorType(PixelKind kind) {
    switch (kind) {
        case PixelKind::Indexed:
            return PNG_COLOR_TYPE_PALETTE;
        case PixelKind::Grey:
            return PNG_COLOR_TYPE_GRAY;
        case PixelKind::Rgb:
            return PNG_COLOR_TYPE_RGB;
        case PixelKind::Rgba:
            return PNG_COLOR_TYPE_RGB_ALPHA;
    }
    return PNG_COLOR_TYPE_RGB;
}

// Each call into libpng runs behind its own setjmp, in a function that holds nothing needing
// destruction, so a jump loses nothing.
#define ZEDCLI_PNG_GUARD(png, sink, error, fallback)             \
    if (setjmp(png_jmpbuf(png))) {                               \
        error = (sink).message[0] ? (sink).message : (fallback); \
        return false;                                            \
    }

// For the writer: a failed write says the system's reason.
#define ZEDCLI_PNG_WRITE_GUARD(png, sink, file, error)                                 \
    if (setjmp(png_jmpbuf(png))) {                                                     \
        if (std::ferror(file) && (sink).systemError)                                   \
            error = "cannot write: " + std::string(std::strerror((sink).systemError)); \
        else                                                                           \
            error = (sink).message[0] ? (sink).message : "cannot write the PNG file";  \
        return false;                                                                  \
    }

class PngLines : public LineSource {
  public:
    ~PngLines() override { png_destroy_read_struct(&png_, &info_, nullptr); }

    bool open(std::FILE *file, std::string &error) {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink_, onError, onWarning);
        if (png_) info_ = png_create_info_struct(png_);
        if (!png_ || !info_) {
            error = "cannot set up the PNG reader";
            return false;
        }
        if (!readHeader(file, error)) return false;
        if (!interlaced_) return true;
        if (layout_.rowBytes() * static_cast<size_t>(layout_.height) > kInterlacedLimit) {
            error = "interlaced PNG larger than " + std::to_string(kInterlacedLimit >> 20) +
                    " MiB; such images are read whole";
            return false;
        }
        whole_.resize(layout_.rowBytes() * static_cast<size_t>(layout_.height));
        return readWhole(error);
    }

    bool next(uint8_t *row, std::string &error) override {
        if (interlaced_) {
            const size_t bytes = layout_.rowBytes();
            std::memcpy(row, whole_.data() + bytes * static_cast<size_t>(y_++), bytes);
            return true;
        }
        ZEDCLI_PNG_GUARD(png_, sink_, error, "cannot read the PNG file");
        png_read_row(png_, row, nullptr);
        return true;
    }

    bool finish(std::string &error) override {
        ZEDCLI_PNG_GUARD(png_, sink_, error, "cannot read the PNG file");
        png_read_end(png_, nullptr);
        return true;
    }

  private:
    bool readHeader(std::FILE *file, std::string &error) {
        ZEDCLI_PNG_GUARD(png_, sink_, error, "cannot read the PNG file");
        png_init_io(png_, file);
        // The sizes are checked by whoever takes the rows, before anything is allocated.
        png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
        png_read_info(png_, info_);
        const png_uint_32 width = png_get_image_width(png_, info_);
        const png_uint_32 height = png_get_image_height(png_, info_);
        const int colorType = png_get_color_type(png_, info_);
        const int depth = png_get_bit_depth(png_, info_);
        if (width == 0 || height == 0 || width > 0x7fff || height > 0x7fff) {
            error = "PNG image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels; a picture holds at most 32767 x 32767";
            return false;
        }
        layout_.width = static_cast<int>(width);
        layout_.height = static_cast<int>(height);
        png_set_strip_16(png_);
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            layout_.kind = PixelKind::Indexed;
            layout_.indexBits = depth;
            png_colorp entries = nullptr;
            int count = 0;
            if (png_get_PLTE(png_, info_, &entries, &count) & PNG_INFO_PLTE) {
                for (int i = 0; i < count; ++i)
                    layout_.palette.push_back(
                        Rgb{entries[i].red, entries[i].green, entries[i].blue});
            }
            if (depth < 8) png_set_packing(png_);
        } else if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
            if (depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
            if (colorType & PNG_COLOR_MASK_ALPHA) {
                png_set_gray_to_rgb(png_);
                layout_.kind = PixelKind::Rgba;
            } else {
                layout_.kind = PixelKind::Grey;
            }
        } else {
            layout_.kind = (colorType & PNG_COLOR_MASK_ALPHA) ? PixelKind::Rgba : PixelKind::Rgb;
        }
        png_uint_32 resX = 0, resY = 0;
        int unit = 0;
        if (png_get_pHYs(png_, info_, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
            layout_.dpiX = dpiFromPixelsPerMetre(resX);
            layout_.dpiY = dpiFromPixelsPerMetre(resY);
        }
        interlaced_ = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
        if (interlaced_) png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        if (png_get_rowbytes(png_, info_) != layout_.rowBytes()) {
            error = "unexpected PNG row layout";
            return false;
        }
        return true;
    }

    bool readWhole(std::string &error) {
        rows_.resize(static_cast<size_t>(layout_.height));
        for (int y = 0; y < layout_.height; ++y)
            rows_[static_cast<size_t>(y)] = whole_.data() + layout_.rowBytes() * y;
        ZEDCLI_PNG_GUARD(png_, sink_, error, "cannot read the PNG file");
        png_read_image(png_, rows_.data());
        return true;
    }

    ErrorSink sink_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    bool interlaced_ = false;
    std::vector<uint8_t> whole_;
    std::vector<png_bytep> rows_;
    int y_ = 0;
};

// How the rows of one image are filtered and deflated. Each choice is a trial: a sample of
// the image's rows is filtered and deflated each way, and the quickest way whose sample comes
// within a slack of the reference way's is taken.
struct Packing {
    RowFilter filter;
    int level;
    int strategy;
};

// From the quickest to write to the slowest. The last is libpng's own choice (every filter
// tried on every row, level 6), the reference the others are measured against.
constexpr Packing kPalettePackings[] = {
    {RowFilter::Up, 6, Z_RLE},
    {RowFilter::None, 6, Z_RLE},
    {RowFilter::None, 3, Z_DEFAULT_STRATEGY},
    {RowFilter::Up, 6, Z_DEFAULT_STRATEGY},
    {RowFilter::None, 6, Z_DEFAULT_STRATEGY},
};
constexpr Packing kColourPackings[] = {
    {RowFilter::Sub, 6, Z_RLE},        {RowFilter::Paeth, 6, Z_RLE},
    {RowFilter::Up, 3, Z_FILTERED},    {RowFilter::Sub, 3, Z_FILTERED},
    {RowFilter::Paeth, 4, Z_FILTERED}, {RowFilter::Adaptive, 6, Z_FILTERED},
};
// A palette image's ways are all well below the colour image it replaces: their slack is
// wider.
constexpr double kColourSlack = 1.03;
constexpr double kPaletteSlack = 1.05;
// A palette way up to this much larger than the smallest is taken when it is still this
// fraction of the image written as colour, as libpng would.
constexpr double kQuickPaletteLimit = 1.35;
constexpr double kBelowColour = 0.97;
// Bytes of raw rows in a trial, and the most rows of colour pixels held before the choice.
// A small image's sample is a sixteenth of it, so that the trial costs less than the writing.
constexpr size_t kSampleBytes = 96 * 1024;
constexpr size_t kSmallestSample = 16 * 1024;
constexpr int kSampleRows = 64;
// Rows of a colour sample at the least, whatever their length: a picture drawn at a multiple
// of its resolution repeats each row several times.
constexpr size_t kLeastColourRows = 32;
// Images up to this many bytes are held whole before the trial.
constexpr size_t kWholeImageBytes = size_t{2} << 20;
// The image data: chunks of input deflated on their own, by several threads at once, each
// meant to deflate to about kChunkOutput bytes; and IDAT chunks of kIdatBytes.
constexpr size_t kChunkOutput = 16 * 1024;
constexpr size_t kLeastChunk = 64 * 1024;
constexpr size_t kMostChunk = size_t{2} << 20;
constexpr unsigned kMostThreads = 8;
// A thread for every this many bytes of rows: a 600 x 400 colour image's whole conversion takes
// 0.77 of the time with seven threads that it takes with two, at 1.36 times the CPU time.
constexpr size_t kThreadBytes = 96 * 1024;
constexpr size_t kIdatBytes = 256 * 1024;
// Below this many bytes of a palette image, its palette's share is weighed.
constexpr double kSmallImageBytes = 16 * 1024;
// Colour images of at most 256 colours become palette images; their indices are held until
// the last row, up to this many pixels.
constexpr size_t kPaletteSurveyPixels = size_t{64} << 20;

// Rooms from this size on are worth their pages put in place ahead.
constexpr size_t kPopulatedBytes = 64 * 1024;

// Puts in place the pages of the whole pages in `bytes` from `base`, as writing them would,
// without touching what they hold: a hint, whose failure changes nothing.
void populatePages(uint8_t *base, size_t bytes) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(base) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(base) + bytes) & ~(page - 1);
#ifdef MADV_POPULATE_WRITE
    if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#endif
}

// The deflated size of the sample rows (each with the row above it, or null) written one way,
// on `thread` of `streams`.
size_t trialSize(const Packing &packing, const std::vector<const uint8_t *> &rows,
                 const std::vector<const uint8_t *> &above, size_t bytes, size_t bpp,
                 DeflateStreams &streams, unsigned thread) {
    std::vector<uint8_t> &filtered = streams.room(thread);
    filtered.resize(rows.size() * (bytes + 1));
    std::vector<uint8_t> scratch;
    for (size_t i = 0; i < rows.size(); ++i) {
        uint8_t *out = filtered.data() + i * (bytes + 1);
        filterRow(packing.filter, rows[i], above[i], bytes, bpp, out, scratch);
    }
    return streams.zlibSize(thread, packing.level, packing.strategy, filtered.data(),
                            filtered.size());
}

// A sample that deflates to less than this fraction of itself (blank rows, mostly) says
// nothing of the rest of the image, which then gets the reference way.
constexpr size_t kTellingRatio = 40;

// The way to write, and the sample's deflated size written that way.
struct Choice {
    Packing packing;
    size_t sampleSize;
};

// The sample's deflated size written each of `count` ways, all at once on the threads where
// there are some (a palette image's trial, which weighs every way).
void trialSizes(const Packing *packings, size_t count, const std::vector<const uint8_t *> &rows,
                const std::vector<const uint8_t *> &above, size_t bytes, size_t bpp,
                WorkerThreads *threads, DeflateStreams &streams, size_t *sizes) {
    if (!threads) {
        for (size_t i = 0; i < count; ++i)
            sizes[i] = trialSize(packings[i], rows, above, bytes, bpp, streams, 0);
        return;
    }
    const std::unique_ptr<bool[]> done(new bool[count]);
    for (size_t i = 0; i < count; ++i)
        threads->post(
            [&, i](unsigned thread) {
                sizes[i] = trialSize(packings[i], rows, above, bytes, bpp, streams, thread);
            },
            done[i]);
    for (size_t i = 0; i < count; ++i) threads->waitFor(done[i]);
}

template <size_t N>
double slackOf(const Packing (&packings)[N]) {
    return &packings[0] == &kPalettePackings[0] ? kPaletteSlack : kColourSlack;
}

// Whether the reference way's deflated size of a sample of `bytes` says nothing of the image.
bool tellsNothing(size_t referenceSize, size_t bytes) {
    return referenceSize * kTellingRatio < bytes;
}

// The reference way is tried first; then the others, quickest first, until one comes within
// the slack of the reference. (One after another: the first ways are taken most often, and
// are quick.)
template <size_t N>
Choice choosePacking(const Packing (&packings)[N], const std::vector<const uint8_t *> &rows,
                     const std::vector<const uint8_t *> &above, size_t bytes, size_t bpp,
                     DeflateStreams &streams) {
    const double slack = slackOf(packings);
    const Packing &reference = packings[N - 1];
    if (rows.empty()) return {reference, 0};
    const size_t referenceSize = trialSize(reference, rows, above, bytes, bpp, streams, 0);
    if (tellsNothing(referenceSize, rows.size() * bytes)) return {reference, referenceSize};
    for (size_t i = 0; i + 1 < N; ++i) {
        const size_t size = trialSize(packings[i], rows, above, bytes, bpp, streams, 0);
        if (static_cast<double>(size) <= slack * static_cast<double>(referenceSize))
            return {packings[i], size};
    }
    return {reference, referenceSize};
}

// The end of the run of pixels of one colour that starts at pixel x of a row of RGB pixels:
// four bytes of each pixel compared, the fourth masked off, while they stay inside the row.
size_t runEnd(const uint8_t *rgb, size_t x, size_t width) {
    constexpr uint32_t kPixel =
        std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;
    uint32_t first;
    size_t end = x + 1;
    if (x + 2 <= width) {
        std::memcpy(&first, rgb + 3 * x, 4);
        for (; end + 1 < width; ++end) {
            uint32_t next;
            std::memcpy(&next, rgb + 3 * end, 4);
            if ((next ^ first) & kPixel) return end;
        }
    }
    // The last pixel of the row, whose fourth byte lies beyond it.
    if (end < width && std::memcmp(rgb + 3 * end, rgb + 3 * x, 3) == 0) ++end;
    return end;
}

// The colours of a colour image while there are at most 256 of them: each pixel's index in
// a table found by hashing, a run of one colour looked up once.
class ColourIndex {
  public:
    ColourIndex() { std::fill(std::begin(keys_), std::end(keys_), kEmpty); }

    // Indices of one row of RGB pixels; false at the 257th colour. A run of one colour is
    // looked up once and found four bytes at a time.
    bool map(const uint8_t *rgb, size_t width, uint8_t *out) {
        for (size_t x = 0; x < width;) {
            const uint32_t key = uint32_t{rgb[3 * x]} << 16 | uint32_t{rgb[3 * x + 1]} << 8 |
                                 uint32_t{rgb[3 * x + 2]};
            const int index = find(key);
            if (index < 0) return false;
            const size_t end = runEnd(rgb, x, width);
            std::memset(out + x, index, end - x);
            x = end;
        }
        return true;
    }

    [[nodiscard]] const std::vector<png_color> &colours() const { return colours_; }

  private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    static constexpr size_t kSlots = 1024;

    int find(uint32_t key) {
        size_t slot = (key * 2654435761u) >> 22;
        for (;;) {
            if (keys_[slot] == key) return values_[slot];
            if (keys_[slot] == kEmpty) break;
            slot = (slot + 1) & (kSlots - 1);
        }
        if (colours_.size() == 256) return -1;
        keys_[slot] = key;
        values_[slot] = static_cast<uint8_t>(colours_.size());
        colours_.push_back(png_color{static_cast<png_byte>(key >> 16),
                                     static_cast<png_byte>(key >> 8), static_cast<png_byte>(key)});
        return values_[slot];
    }

    uint32_t keys_[kSlots];
    uint8_t values_[kSlots] = {};
    std::vector<png_color> colours_;
};

// Rows for a sample of about `wanted` rows from an image of `height`: every row of a short
// image, else blocks of eight rows evenly spaced.
std::vector<size_t> spreadRows(size_t height, size_t wanted) {
    std::vector<size_t> picks;
    if (height <= wanted) {
        for (size_t y = 0; y < height; ++y) picks.push_back(y);
        return picks;
    }
    const size_t blocks = std::max<size_t>(1, wanted / 8);
    for (size_t b = 0; b < blocks; ++b) {
        const size_t first = (height - 8) * b / std::max<size_t>(1, blocks - 1);
        for (size_t y = first; y < first + 8 && y < height; ++y) picks.push_back(y);
    }
    return picks;
}

int bitsForColours(size_t count) {
    return count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
}

// Rows are held until the way to write them is chosen: a colour image while it has at most 256
// colours (as indices, written as a palette image at the end when it keeps to them), the first
// rows of any other image as the sample of the trial.
class PngSink : public LineSink {
  public:
    PngSink(std::FILE *file, std::string title) : file_(file), title_(std::move(title)) {}
    ~PngSink() override { png_destroy_write_struct(&png_, &info_); }

    bool start(const LineLayout &layout, std::string &error) override {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink_, onError, onWarning);
        if (png_) info_ = png_create_info_struct(png_);
        if (!png_ || !info_) {
            error = "cannot set up the PNG writer";
            return false;
        }
        layout_ = layout;
        width_ = static_cast<size_t>(layout.width);
        if (layout.kind == PixelKind::Indexed) {
            // A palette PNG holds at least one entry and at most 2^depth.
            const size_t limit = size_t{1} << layout.indexBits;
            palette_.resize(std::max<size_t>(1, std::min(limit, layout.palette.size())));
            for (size_t i = 0; i < palette_.size() && i < layout.palette.size(); ++i)
                palette_[i] =
                    png_color{layout.palette[i].r, layout.palette[i].g, layout.palette[i].b};
        }
        // The threads start while the rows are drawn.
        const size_t bytes = layout.rowBytes() * static_cast<size_t>(layout.height);
        const unsigned threads = std::min<unsigned>(
            {conversionThreads(), kMostThreads,
             static_cast<unsigned>(std::min<size_t>(bytes / kThreadBytes, kMostThreads))});
        // Each thread makes its deflate stream and room while it waits for the rows (when it
        // has nothing else to do), the first the caller's too.
        streams_ = std::make_unique<DeflateStreams>(std::max(threads, 1u));
        if (threads > 1) {
            const size_t room =
                std::min(bytes + static_cast<size_t>(layout.height), kLeastChunk + kLeastChunk / 4);
            // Once the image data is deflated, each frees its own as it ends, the first also
            // the caller's and the held rows.
            pool_ = std::make_unique<WorkerThreads>(
                threads,
                [this, room](unsigned thread) {
                    streams_->prepare(thread, room);
                    if (thread == 1) streams_->prepare(0, room);
                },
                [this](unsigned thread) {
                    streams_->release(thread);
                    if (thread != 1) return;
                    streams_->release(0);
                    std::vector<uint8_t>().swap(held_);
                });
        }
        surveying_ = layout.kind == PixelKind::Rgb &&
                     width_ * static_cast<size_t>(layout.height) <= kPaletteSurveyPixels;
        if (surveying_) {
            colours_ = std::make_unique<ColourIndex>();
            // Room for every index at once: growing by copies would move them all again.
            indices_.reserve(width_ * static_cast<size_t>(layout.height));
        }
        held_.reserve(holdRows() * layout.rowBytes());
        if (!surveying_) populateHeld();
        return true;
    }

    bool put(const uint8_t *row, std::string &error) override {
        if (started_) return writeRow(row, error);
        if (surveying_) {
            const size_t at = indices_.size();
            indices_.resize(at + width_);
            if (colours_->map(row, width_, indices_.data() + at)) return true;
            // More than 256 colours: the rows so far are colour rows again.
            indices_.resize(at);
            surveying_ = false;
            if (!leaveSurvey(error)) return false;
            if (started_) return writeRow(row, error);
        }
        held_.insert(held_.end(), row, row + layout_.rowBytes());
        if (held_.size() / layout_.rowBytes() < holdRows()) return true;
        return startHeld(error);
    }

    bool finish(std::string &error) override {
        if (!started_) {
            if (surveying_ && !writePaletteImage(error)) return false;
            if (!surveying_ && !startHeld(error)) return false;
        }
        return endImage(error);
    }

  private:
    // Bytes per pixel for the filters, and bytes per row, of rows as written.
    [[nodiscard]] size_t filterUnit(const LineLayout &layout) const {
        return layout.kind == PixelKind::Indexed ? 1 : layout.channels();
    }

    // Bytes of the trial's sample, for rows of `rowBytes`.
    [[nodiscard]] size_t sampleBytes(size_t rowBytes) const {
        const size_t image = rowBytes * static_cast<size_t>(layout_.height);
        return std::clamp(image / 16, kSmallestSample, kSampleBytes);
    }

    // Rows held for the trial before the header is written.
    [[nodiscard]] size_t holdRows() const {
        // Indices are held one a byte but tried packed.
        const size_t bytes = layout_.kind == PixelKind::Indexed
                                 ? (width_ * static_cast<size_t>(layout_.indexBits) + 7) / 8
                                 : layout_.rowBytes();
        // A small image is held whole, so that its sample is spread over its height.
        if (layout_.rowBytes() * static_cast<size_t>(layout_.height) <= kWholeImageBytes)
            return static_cast<size_t>(layout_.height);
        return std::max<size_t>(kSampleRows, sampleBytes(bytes) / std::max<size_t>(1, bytes));
    }

    // The pages of the held rows' room put in place by a thread that waits for the rows, so
    // that the caller's thread copies the rows without taking a fault at every page.
    void populateHeld() {
        if (!pool_ || held_.capacity() < kPopulatedBytes) return;
        uint8_t *const base = held_.data();
        const size_t bytes = held_.capacity();
        pool_->post([base, bytes](unsigned) { populatePages(base, bytes); }, heldPopulated_);
    }

    // The held indices of the first `rows` rows as colour rows appended to `out`.
    void expandIndices(size_t first, size_t rows, std::vector<uint8_t> &out) const {
        const std::vector<png_color> &colours = colours_->colours();
        const size_t at = out.size();
        out.resize(at + rows * width_ * 3);
        const uint8_t *in = indices_.data() + first * width_;
        uint8_t *o = out.data() + at;
        for (size_t i = 0; i < rows * width_; ++i) {
            const png_color &c = colours[in[i]];
            o[3 * i] = c.red, o[3 * i + 1] = c.green, o[3 * i + 2] = c.blue;
        }
    }

    // The survey met its 257th colour: the held rows become colour rows, and when there are
    // enough of them for the trial the header and they are written.
    bool leaveSurvey(std::string &error) {
        const size_t rows = indices_.size() / std::max<size_t>(1, width_);
        const size_t sampleRows = std::min<size_t>(rows, holdRows());
        expandIndices(0, sampleRows, held_);
        if (rows < holdRows()) {
            populateHeld();
            indices_.clear();
            colours_.reset();
            return true;
        }
        if (!startHeld(error)) return false;
        std::vector<uint8_t> row;
        for (size_t y = sampleRows; y < rows; ++y) {
            row.clear();
            expandIndices(y, 1, row);
            if (!writeRow(row.data(), error)) return false;
        }
        indices_.clear();
        indices_.shrink_to_fit();
        colours_.reset();
        return true;
    }

    // Writes the header and the held rows of an image that is not surveyed (or no longer).
    bool startHeld(std::string &error) {
        const size_t bytes = layout_.rowBytes();
        const size_t rows = held_.size() / bytes;
        std::vector<const uint8_t *> sample, above;
        const bool whole = rows == static_cast<size_t>(layout_.height);
        if (layout_.kind == PixelKind::Indexed) {
            // Indices as the PNG rows hold them, each sample row with the row above it.
            const size_t packedBytes = (width_ * static_cast<size_t>(layout_.indexBits) + 7) / 8;
            const std::vector<size_t> picks =
                whole ? spreadRows(rows, std::max<size_t>(kSampleRows,
                                                          sampleBytes(packedBytes) / packedBytes))
                      : spreadRows(rows, rows);
            std::vector<uint8_t> packed(picks.size() * 2 * packedBytes);
            for (size_t i = 0; i < picks.size(); ++i) {
                const size_t y = picks[i];
                uint8_t *row = packed.data() + 2 * i * packedBytes;
                packIndices(held_.data() + y * bytes, width_, layout_.indexBits, row);
                if (y)
                    packIndices(held_.data() + (y - 1) * bytes, width_, layout_.indexBits,
                                row + packedBytes);
                sample.push_back(row);
                above.push_back(y ? row + packedBytes : nullptr);
            }
            return writeHeld(kPalettePackings, sample, above, packedBytes, 1, whole, error);
        }
        const size_t take = std::max<size_t>(kLeastColourRows, sampleBytes(bytes) / bytes);
        const std::vector<size_t> picks =
            whole ? spreadRows(rows, take) : spreadRows(std::min(rows, take), take);
        for (size_t y : picks) {
            sample.push_back(held_.data() + y * bytes);
            above.push_back(y ? held_.data() + (y - 1) * bytes : nullptr);
        }
        return writeHeld(kColourPackings, sample, above, bytes, filterUnit(layout_), whole, error);
    }

    // The header and the held rows written the way the trial of the sample (rows of `tried`
    // bytes) chooses; `whole` when they are the whole image.
    template <size_t N>
    bool writeHeld(const Packing (&packings)[N], const std::vector<const uint8_t *> &sample,
                   const std::vector<const uint8_t *> &above, size_t tried, size_t bpp, bool whole,
                   std::string &error) {
        const size_t bytes = layout_.rowBytes();
        const size_t filteredBytes = sample.size() * (tried + 1);
        if (whole && pool_ && !sample.empty())
            return writeWholeAtOnce(packings, sample, above, tried, bpp, error);
        const Choice choice = choosePacking(packings, sample, above, tried, bpp, *streams_);
        if (!writeHeader(layout_, choice.packing, ratioOf(choice, filteredBytes), error))
            return false;
        started_ = true;
        // The whole image stays held until it is ended.
        if (whole) return writeImage(held_.data(), bytes, 0, error);
        const size_t rows = held_.size() / bytes;
        for (size_t y = 0; y < rows; ++y)
            if (!writeRow(held_.data() + y * bytes, error)) return false;
        held_.clear();
        held_.shrink_to_fit();
        return true;
    }

    // The held whole image written as choosePacking() chooses, with its trial and the image's
    // deflating begun at once: the reference way is tried on another thread while the quickest
    // way is tried here and then, until the reference's size is known, the image's first chunks
    // deflated that way. When the quickest way is taken, those chunks are kept; else they are
    // dropped, the other ways are tried all at once, and the image is deflated the way chosen.
    template <size_t N>
    bool writeWholeAtOnce(const Packing (&packings)[N], const std::vector<const uint8_t *> &sample,
                          const std::vector<const uint8_t *> &above, size_t tried, size_t bpp,
                          std::string &error) {
        const Packing &reference = packings[N - 1];
        size_t referenceSize = SIZE_MAX;
        bool referenceDone = false;
        pool_->post(
            [&](unsigned thread) {
                referenceSize = trialSize(reference, sample, above, tried, bpp, *streams_, thread);
            },
            referenceDone);
        const Choice quick{packings[0],
                           trialSize(packings[0], sample, above, tried, bpp, *streams_, 0)};
        const size_t filteredBytes = sample.size() * (tried + 1);
        const size_t bytes = layout_.rowBytes();
        const size_t height = static_cast<size_t>(layout_.height);
        if (!writeInfo(layout_, error)) {
            pool_->waitFor(referenceDone);
            return false;
        }
        startRows(layout_, quick.packing, ratioOf(quick, filteredBytes));
        size_t first = 0;
        bool added = true;
        for (; first < height && added && !pool_->isDone(referenceDone); first += chunkRows_)
            added = addImageChunk(held_.data(), bytes, first);
        pool_->waitFor(referenceDone);
        if (!added) {
            error = "cannot compress the PNG image data";
            return false;
        }
        started_ = true;
        const double slack = slackOf(packings);
        Choice choice{reference, referenceSize};
        if (!tellsNothing(referenceSize, sample.size() * tried)) {
            if (static_cast<double>(quick.sampleSize) <=
                slack * static_cast<double>(referenceSize)) {
                if (!writeIdat(false, error)) return false;
                return writeImage(held_.data(), bytes, first, error);
            }
            size_t sizes[N];
            trialSizes(packings + 1, N - 2, sample, above, tried, bpp, pool_.get(), *streams_,
                       sizes);
            for (size_t i = 0; i + 2 < N; ++i)
                if (static_cast<double>(sizes[i]) <= slack * static_cast<double>(referenceSize)) {
                    choice = {packings[i + 1], sizes[i]};
                    break;
                }
        }
        deflater_->abandon();
        deflater_.reset();
        startRows(layout_, choice.packing, ratioOf(choice, filteredBytes));
        return writeImage(held_.data(), bytes, 0, error);
    }

    // The whole image of at most 256 colours as a palette image, the trial's sample rows
    // spread over its height.
    bool writePaletteImage(std::string &error) {
        const std::vector<png_color> &colours = colours_->colours();
        LineLayout indexed = layout_;
        indexed.kind = PixelKind::Indexed;
        indexed.indexBits = bitsForColours(colours.size());
        palette_.assign(colours.begin(), colours.end());
        if (palette_.empty()) palette_.push_back(png_color{0, 0, 0});
        const size_t height = static_cast<size_t>(layout_.height);
        const size_t packedBytes = (width_ * static_cast<size_t>(indexed.indexBits) + 7) / 8;
        const size_t wanted =
            std::max<size_t>(2, sampleBytes(packedBytes) / std::max<size_t>(1, packedBytes));
        const std::vector<size_t> picks = spreadRows(height, wanted);
        std::vector<uint8_t> packed(picks.size() * 2 * packedBytes);
        std::vector<const uint8_t *> sample, above;
        for (size_t i = 0; i < picks.size(); ++i) {
            const size_t y = picks[i];
            uint8_t *row = packed.data() + 2 * i * packedBytes;
            uint8_t *previous = row + packedBytes;
            packIndices(indices_.data() + y * width_, width_, indexed.indexBits, row);
            if (y)
                packIndices(indices_.data() + (y - 1) * width_, width_, indexed.indexBits,
                            previous);
            sample.push_back(row);
            above.push_back(y ? previous : nullptr);
        }
        // The sample as colour rows, made when needed.
        std::vector<uint8_t> colour;
        std::vector<const uint8_t *> colourSample, colourAbove;
        const size_t rgbBytes = width_ * 3;
        auto makeColourSample = [&] {
            if (!colourSample.empty()) return;
            colour.reserve(picks.size() * 2 * rgbBytes);
            for (size_t y : picks) {
                expandIndices(y, 1, colour);
                expandIndices(y ? y - 1 : y, 1, colour);
            }
            for (size_t i = 0; i < picks.size(); ++i) {
                colourSample.push_back(colour.data() + 2 * i * rgbBytes);
                colourAbove.push_back(picks[i] ? colour.data() + (2 * i + 1) * rgbBytes : nullptr);
            }
        };
        // The quickest way within the slack of the smallest, or, quicker still, one that stays
        // below the image written as colour the way libpng chooses (what it would have been
        // without its palette). The whole image is at hand, so even a blank sample is its own.
        constexpr size_t kWays = std::size(kPalettePackings);
        size_t sizes[kWays];
        size_t smallest = SIZE_MAX;
        trialSizes(kPalettePackings, kWays, sample, above, packedBytes, 1, pool_.get(), *streams_,
                   sizes);
        for (size_t i = 0; i < kWays; ++i) smallest = std::min(smallest, sizes[i]);
        size_t colourSize = 0;
        Choice choice{kPalettePackings[kWays - 1], sizes[kWays - 1]};
        for (size_t i = 0; i < kWays; ++i) {
            bool take =
                static_cast<double>(sizes[i]) <= kPaletteSlack * static_cast<double>(smallest);
            if (!take && static_cast<double>(sizes[i]) <=
                             kQuickPaletteLimit * static_cast<double>(smallest)) {
                if (!colourSize) {
                    makeColourSample();
                    colourSize = trialSize(kColourPackings[std::size(kColourPackings) - 1],
                                           colourSample, colourAbove, rgbBytes, 3, *streams_, 0);
                }
                take =
                    static_cast<double>(sizes[i]) <= kBelowColour * static_cast<double>(colourSize);
            }
            if (take) {
                choice = {kPalettePackings[i], sizes[i]};
                break;
            }
        }
        // The palette's own bytes outweigh what it saves in a small image of many colours:
        // such an image is written as colour when its sample says that is smaller.
        const double scale = static_cast<double>(height) / static_cast<double>(picks.size());
        const double paletteBytes = static_cast<double>(choice.sampleSize) * scale +
                                    3.0 * static_cast<double>(palette_.size());
        if (paletteBytes < kSmallImageBytes) {
            makeColourSample();
            const Choice asColour =
                choosePacking(kColourPackings, colourSample, colourAbove, rgbBytes, 3, *streams_);
            if (static_cast<double>(asColour.sampleSize) * scale < paletteBytes) {
                if (!writeHeader(layout_, asColour.packing,
                                 ratioOf(asColour, colourSample.size() * (rgbBytes + 1)), error))
                    return false;
                started_ = true;
                std::vector<uint8_t> row;
                for (size_t y = 0; y < height; ++y) {
                    row.clear();
                    expandIndices(y, 1, row);
                    if (!writeRow(row.data(), error)) return false;
                }
                return true;
            }
        }
        if (!writeHeader(indexed, choice.packing,
                         ratioOf(choice, sample.size() * (packedBytes + 1)), error))
            return false;
        started_ = true;
        return writeImage(indices_.data(), width_, 0, error);
    }

    // One row as the header says (indices one a byte): packed, filtered against the row
    // above and deflated; the stream's completed IDAT chunks are written.
    bool writeRow(const uint8_t *row, std::string &error) {
        const uint8_t *packed = row;
        if (packBits_) {
            packIndices(row, width_, packBits_, current_.data());
            packed = current_.data();
        } else {
            std::memcpy(current_.data(), row, rowBytes_);
        }
        filterRow(packing_.filter, packed, rows_ ? previous_.data() : nullptr, rowBytes_, bpp_,
                  filtered_.data(), scratch_);
        current_.swap(previous_);
        deflater_->add(filtered_.data(), filtered_.size());
        // The last chunk is ended with the stream.
        if (++rows_ % chunkRows_ == 0 && rows_ < static_cast<size_t>(layout_.height) &&
            !deflater_->endChunk()) {
            error = "cannot compress the PNG image data";
            return false;
        }
        return writeIdat(false, error);
    }

    // The whole image from row `from` on, its rows `stride` apart from `base`, which stays in
    // place until the image is ended: each chunk's rows are filtered where they are deflated.
    // The bytes are the same as row by row.
    bool writeImage(const uint8_t *base, size_t stride, size_t from, std::string &error) {
        const size_t height = static_cast<size_t>(layout_.height);
        for (size_t first = from; first < height; first += chunkRows_) {
            if (!addImageChunk(base, stride, first)) {
                error = "cannot compress the PNG image data";
                return false;
            }
            if (!writeIdat(false, error)) return false;
        }
        rows_ = height;
        return true;
    }

    // The chunk of the whole image that starts at row `first`, handed on to be deflated.
    [[nodiscard]] bool addImageChunk(const uint8_t *base, size_t stride, size_t first) {
        const size_t height = static_cast<size_t>(layout_.height);
        const size_t end = std::min(height, first + chunkRows_);
        const size_t window = deflater_->window();
        return deflater_->addChunk(
            [this, base, stride, first, end, window](std::vector<uint8_t> &in) {
                return filterRows(base, stride, first, end, window, in);
            },
            end == height);
    }

    // Rows first to end filtered into `in`, after as many rows before them as make up the
    // `window` of the deflate stream; returns the bytes of those. Reads only what no other thread
    // changes.
    size_t filterRows(const uint8_t *base, size_t stride, size_t first, size_t end, size_t window,
                      std::vector<uint8_t> &in) const {
        const size_t filteredBytes = rowBytes_ + 1;
        const size_t before = std::min(first, (window + filteredBytes - 1) / filteredBytes);
        const size_t from = first - before;
        in.resize((end - from) * filteredBytes);
        std::vector<uint8_t> current, above, scratch;
        if (packBits_) {
            current.resize(rowBytes_);
            above.resize(rowBytes_);
            if (from) packIndices(base + (from - 1) * stride, width_, packBits_, above.data());
        }
        for (size_t y = from; y < end; ++y) {
            const uint8_t *row = base + y * stride;
            const uint8_t *over = y ? base + (y - 1) * stride : nullptr;
            if (packBits_) {
                packIndices(row, width_, packBits_, current.data());
                row = current.data();
                over = y ? above.data() : nullptr;
            }
            filterRow(packing_.filter, row, over, rowBytes_, bpp_,
                      in.data() + (y - from) * filteredBytes, scratch);
            if (packBits_) current.swap(above);
        }
        return before * filteredBytes;
    }

    // The deflated bytes so far as IDAT chunks of kIdatBytes, and with `all` the rest too.
    bool writeIdat(bool all, std::string &error) {
        std::vector<uint8_t> &bytes = deflater_->output();
        size_t at = 0;
        while (bytes.size() - at >= kIdatBytes || (all && at < bytes.size())) {
            const size_t length = std::min(kIdatBytes, bytes.size() - at);
            if (!writeChunk("IDAT", bytes.data() + at, length, error)) return false;
            at += length;
        }
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }

    bool writeChunk(const char (&type)[5], const uint8_t *data, size_t length, std::string &error) {
        uint8_t head[8] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                           static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
        std::memcpy(head + 4, type, 4);
        uLong crc = crc32(0, head + 4, 4);
        if (length) crc = crc32_z(crc, data, length);
        const uint8_t tail[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                                 static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
        errno = 0;
        if (std::fwrite(head, 1, 8, file_) != 8 ||
            (length && std::fwrite(data, 1, length, file_) != length) ||
            std::fwrite(tail, 1, 4, file_) != 4) {
            error = "cannot write: " + systemReason(errno ? errno : EIO);
            return false;
        }
        return true;
    }

    // The end of the image data, then of the file.
    bool endImage(std::string &error) {
        if (!deflater_->finish()) {
            error = "cannot compress the PNG image data";
            return false;
        }
        // The threads end, and free what they made, while the file is written.
        if (pool_) pool_->stop();
        if (!writeIdat(true, error)) return false;
        return writeChunk("IEND", nullptr, 0, error);
    }

    static double ratioOf(const Choice &choice, size_t sampleBytes) {
        return sampleBytes
                   ? static_cast<double>(choice.sampleSize) / static_cast<double>(sampleBytes)
                   : 0.0;
    }

    bool writeHeader(const LineLayout &layout, const Packing &packing, double ratio,
                     std::string &error) {
        if (!writeInfo(layout, error)) return false;
        startRows(layout, packing, ratio);
        return true;
    }

    // The chunks before the image data, through libpng.
    bool writeInfo(const LineLayout &layout, std::string &error) {
        ZEDCLI_PNG_WRITE_GUARD(png_, sink_, file_, error);
        png_init_io(png_, file_);
        const bool indexed = layout.kind == PixelKind::Indexed;
        png_set_IHDR(png_, info_, static_cast<png_uint_32>(layout.width),
                     static_cast<png_uint_32>(layout.height), indexed ? layout.indexBits : 8,
                     pngColorType(layout.kind), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (indexed) png_set_PLTE(png_, info_, palette_.data(), static_cast<int>(palette_.size()));
        if (layout.significantBits < 8) {
            png_color_8 bits{};
            const auto b = static_cast<png_byte>(layout.significantBits);
            bits.red = bits.green = bits.blue = bits.gray = b;
            bits.alpha = 8;
            png_set_sBIT(png_, info_, &bits);
        }
        if (layout.dpiX > 0 && layout.dpiY > 0)
            png_set_pHYs(png_, info_, pixelsPerMetreFromDpi(layout.dpiX),
                         pixelsPerMetreFromDpi(layout.dpiY), PNG_RESOLUTION_METER);
        if (!title_.empty()) setTitle();
        png_write_info(png_, info_);
        return true;
    }

    // What the rows are written with once the header is out: `ratio` is the sample's deflated
    // size to its own.
    void startRows(const LineLayout &layout, const Packing &packing, double ratio) {
        packing_ = packing;
        const bool indexed = layout.kind == PixelKind::Indexed;
        packBits_ = indexed && layout.indexBits < 8 ? layout.indexBits : 0;
        rowBytes_ =
            indexed ? (width_ * static_cast<size_t>(layout.indexBits) + 7) / 8 : layout.rowBytes();
        bpp_ = indexed ? 1 : layout.channels();
        current_.resize(rowBytes_);
        previous_.resize(rowBytes_);
        filtered_.resize(rowBytes_ + 1);
        rows_ = 0;
        // Chunks large enough that each deflates to some kChunkOutput bytes, so that what
        // a chunk costs (its own code tables, the flush) stays a small part of it.
        const double wanted = static_cast<double>(kChunkOutput) / std::max(ratio, 1e-6);
        const size_t chunk = static_cast<size_t>(
            std::clamp(wanted, static_cast<double>(kLeastChunk), static_cast<double>(kMostChunk)));
        chunkRows_ = std::max<size_t>(1, chunk / (rowBytes_ + 1));
        deflater_ = std::make_unique<ChunkedDeflate>(
            packing.level, packing.strategy,
            static_cast<size_t>(layout.height) > chunkRows_ ? pool_.get() : nullptr,
            streams_.get());
    }

    // tEXt holds Latin-1: the title goes there when every character is one of Latin-1's.
    void setTitle() {
        latin1_.clear();
        bool fits = true;
        for (size_t i = 0; i < title_.size() && fits; ++i) {
            const auto c = static_cast<unsigned char>(title_[i]);
            if (c < 0x80) {
                latin1_ += static_cast<char>(c);
            } else if ((c == 0xc2 || c == 0xc3) && i + 1 < title_.size()) {
                latin1_ += static_cast<char>(((c & 0x03) << 6) | (title_[++i] & 0x3f));
            } else {
                fits = false;
            }
        }
        png_text text{};
        text.key = const_cast<char *>("Title");
        if (fits) {
            text.compression = PNG_TEXT_COMPRESSION_NONE;
            text.text = latin1_.data();
            text.text_length = latin1_.size();
        } else {
            text.compression = PNG_ITXT_COMPRESSION_NONE;
            text.text = title_.data();
            text.itxt_length = title_.size();
            text.lang = const_cast<char *>("");
            text.lang_key = const_cast<char *>("");
        }
        png_set_text(png_, info_, &text, 1);
    }

    std::FILE *file_;
    std::string title_;
    std::string latin1_;
    ErrorSink sink_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    LineLayout layout_;
    size_t width_ = 0;
    std::vector<png_color> palette_;
    bool started_ = false;
    bool surveying_ = false;
    std::unique_ptr<ColourIndex> colours_;
    std::vector<uint8_t> indices_;  // the surveyed rows' indices
    std::vector<uint8_t> held_;     // rows before the header, as they came
    // The rows' writing, once the header is out.
    Packing packing_{};
    int packBits_ = 0;  // the depth indices are packed to, 0 when they are not
    size_t rowBytes_ = 0, bpp_ = 1, rows_ = 0;
    size_t chunkRows_ = 1;  // rows of a chunk of the deflate stream
    std::vector<uint8_t> current_, previous_, filtered_, scratch_;
    // Threads for the trial and the deflate stream, when the image is large enough to share;
    // they outlive the stream, whose chunks read the held rows.
    std::unique_ptr<DeflateStreams> streams_;  // one for each of the threads
    std::unique_ptr<WorkerThreads> pool_;
    bool heldPopulated_ = false;  // a task of the pool's, done
    std::unique_ptr<ChunkedDeflate> deflater_;
};

}  // namespace

std::unique_ptr<LineSource> openPng(std::FILE *file, std::string &error) {
    auto lines = std::make_unique<PngLines>();
    if (!lines->open(file, error)) return nullptr;
    return lines;
}

std::unique_ptr<LineSink> pngSink(std::FILE *file, const std::string &title) {
    return std::make_unique<PngSink>(file, title);
}

}  // namespace zedcli
