/*
 * Reads and writes TIFF through function pointers looked up in libtiff at run time. `libtiff()`
 * fills the table on first use, and both classes check its `failure` before calling through it.
 * For reading, `TiffLines::open` takes the tags through callbacks onto an Input and settles
 * whether `next` decodes row by row or copies from an image converted whole. For writing, TiffSink
 * needs `start`, then `put` for the rows from the top, then `finish`, which reports whether
 * libtiff could flush the file. Error texts pass from libtiff's handler to both classes through
 * one buffer shared by the process.
 */
#include "tiff_io.h"

#include <dlfcn.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace zedcli {
namespace {

// libtiff, with the codec libraries it brings, is opened on the first TIFF the converter
// meets: a conversion without one maps seven libraries fewer at start, about 2 ms of every
// process. ZEDPICT_TIFF_SONAME is the library the build found (empty: linked, found in the
// program itself).
#define ZED_TIFF_FUNCTIONS(X)    \
    X(TIFFClientOpen)            \
    X(TIFFClose)                 \
    X(TIFFDefaultStripSize)      \
    X(TIFFFdOpen)                \
    X(TIFFFlush)                 \
    X(TIFFGetField)              \
    X(TIFFGetFieldDefaulted)     \
    X(TIFFIsTiled)               \
    X(TIFFReadRGBAImageOriented) \
    X(TIFFReadScanline)          \
    X(TIFFScanlineSize)          \
    X(TIFFSetErrorHandler)       \
    X(TIFFSetField)              \
    X(TIFFSetWarningHandler)     \
    X(TIFFWriteScanline)

// Each member has the name and type of the libtiff function it points to, so calls are still
// checked against tiffio.h. decltype only names the function and does not make the program link to
// it.
struct Libtiff {
#define ZED_TIFF_MEMBER(name) decltype(&::name) name = nullptr;
    ZED_TIFF_FUNCTIONS(ZED_TIFF_MEMBER)
#undef ZED_TIFF_MEMBER
    std::string failure;  // why it could not be had; empty when it was
};

Libtiff openLibtiff() {
    const char *name = ZEDPICT_TIFF_SONAME;
    // A null name makes dlopen search the program itself. RTLD_NOW makes unresolved symbols fail
    // here, where the failure can be reported, and not at some later call. The handle stays open
    // because the pointers are used until the process ends.
    void *handle = dlopen(name[0] ? name : nullptr, RTLD_NOW | RTLD_LOCAL);
    Libtiff lib;
    if (!handle) {
        lib.failure = std::string("TIFF needs ") + name + ", which could not be loaded";
        return lib;
    }
// One missing function empties the whole table, so a non-empty `failure` means that no pointer in
// it may be called.
#define ZED_TIFF_FIND(name)                                               \
    lib.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
    if (!lib.name) {                                                      \
        lib = Libtiff{};                                                  \
        lib.failure = std::string(ZEDPICT_TIFF_SONAME) + " lacks " #name; \
        return lib;                                                       \
    }
    ZED_TIFF_FUNCTIONS(ZED_TIFF_FIND)
#undef ZED_TIFF_FIND
    return lib;
}

// Opened once, for the life of the process.
const Libtiff &libtiff() {
    // The language runs this initialiser once, even when several threads arrive here together. A
    // failure is kept as well: loading is not tried again.
    static const Libtiff lib = openLibtiff();
    return lib;
}

// libtiff's messages go to a handler per process; the last error is kept for the message.
char lastMessage[256] = "";

// A message is cut to 255 characters if longer, and a later one replaces an earlier one.
void onError(const char *, const char *format, va_list args) {
    std::vsnprintf(lastMessage, sizeof lastMessage, format, args);
}
void onWarning(const char *, const char *, va_list) {}

// A short count is passed on as it is; only a negative one becomes libtiff's -1 for failure.
tsize_t inputRead(thandle_t h, tdata_t buffer, tsize_t size) {
    const int64_t got = static_cast<Input *>(h)->read(buffer, static_cast<size_t>(size));
    return got < 0 ? -1 : static_cast<tsize_t>(got);
}
tsize_t inputWrite(thandle_t, tdata_t, tsize_t) {
    return -1;
}
// toff_t is unsigned, so an offset of -8 arrives as a huge number and the cast to int64_t brings
// -8 back: with SEEK_END and an input of 100 bytes, the target is 92. SEEK_SET keeps the base of
// 0. An unknown position or size, or a failed seek, returns -1 as toff_t.
toff_t inputSeek(thandle_t h, toff_t offset, int whence) {
    auto *in = static_cast<Input *>(h);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = in->position();
    if (whence == SEEK_END) base = in->size();
    if (base < 0 || !in->seek(base + static_cast<int64_t>(offset))) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(in->position());
}
// The Input belongs to the caller of openTiff, so closing the TIFF does not close it.
int inputClose(thandle_t) {
    return 0;
}
toff_t inputSize(thandle_t h) {
    const int64_t size = static_cast<Input *>(h)->size();
    return size < 0 ? 0 : static_cast<toff_t>(size);
}

void quietLibtiff() {
    libtiff().TIFFSetErrorHandler(onError);
    libtiff().TIFFSetWarningHandler(onWarning);
}

// Gives libtiff's own message if it left one. Callers clear lastMessage before the operation, or
// the text of an earlier failure would be reported for this one.
std::string failure(const char *fallback) {
    return lastMessage[0] ? lastMessage : fallback;
}

// The TIFF handle keeps the address of the Input, which must therefore outlive this object.
// `whole_` stays empty when rows are decoded one at a time, and that is how `next` tells the two
// ways apart.
class TiffLines : public LineSource {
  public:
    ~TiffLines() override {
        if (tiff_) libtiff().TIFFClose(tiff_);
    }

    bool open(Input &input, std::string &error) {
        if (!libtiff().failure.empty()) {
            error = libtiff().failure;
            return false;
        }
        quietLibtiff();
        lastMessage[0] = '\0';
        // The "m" in the mode turns memory mapping off, so the file is reached only through these
        // callbacks and the two mapping functions can be null.
        tiff_ = libtiff().TIFFClientOpen(input.name().c_str(), "rm", &input, inputRead, inputWrite,
                                         inputSeek, inputClose, inputSize, nullptr, nullptr);
        if (!tiff_) {
            error = failure("cannot read the TIFF file");
            return false;
        }
        // TIFFGetField leaves its argument alone when a tag is absent, so these values stand for
        // missing tags. A missing width or height stays 0 and is refused below; a missing
        // photometric stays 0, which is neither MINISBLACK nor RGB, and sends the image to the
        // RGBA conversion.
        uint32_t width = 0, height = 0;
        uint16_t bits = 8, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
        uint16_t extraCount = 0;
        uint16_t *extra = nullptr;
        libtiff().TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width);
        libtiff().TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height);
        libtiff().TIFFGetFieldDefaulted(tiff_, TIFFTAG_BITSPERSAMPLE, &bits);
        libtiff().TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &samples);
        libtiff().TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planar);
        libtiff().TIFFGetFieldDefaulted(tiff_, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
        libtiff().TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &photometric);
        if (width == 0 || height == 0 || width > 0x7fff || height > 0x7fff) {
            error = "TIFF image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels; a picture holds at most 32767 x 32767";
            return false;
        }
        layout_.width = static_cast<int>(width);
        layout_.height = static_cast<int>(height);
        float xres = 0, yres = 0;
        uint16_t unit = RESUNIT_INCH;
        libtiff().TIFFGetFieldDefaulted(tiff_, TIFFTAG_RESOLUTIONUNIT, &unit);
        if (libtiff().TIFFGetField(tiff_, TIFFTAG_XRESOLUTION, &xres) &&
            libtiff().TIFFGetField(tiff_, TIFFTAG_YRESOLUTION, &yres) && unit != RESUNIT_NONE) {
            // Resolutions per centimetre become dots per inch, rounded to nearest: 118 x 2.54 =
            // 299.72, which gives 300.
            const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
            layout_.dpiX = static_cast<int>(xres * scale + 0.5);
            layout_.dpiY = static_cast<int>(yres * scale + 0.5);
        }
        // TIFFReadScanline returns samples as they are stored, and not from tiles. Only 8-bit
        // interleaved strips therefore match the layout's rows directly; palettes, other depths,
        // separate planes and premultiplied alpha need the conversion below.
        const bool strips =
            !libtiff().TIFFIsTiled(tiff_) && bits == 8 && planar == PLANARCONFIG_CONTIG;
        if (strips && photometric == PHOTOMETRIC_MINISBLACK && samples == 1) {
            layout_.kind = PixelKind::Grey;
        } else if (strips && photometric == PHOTOMETRIC_RGB && samples == 3) {
            layout_.kind = PixelKind::Rgb;
        } else if (strips && photometric == PHOTOMETRIC_RGB && samples == 4 && extraCount == 1 &&
                   extra && extra[0] == EXTRASAMPLE_UNASSALPHA) {
            layout_.kind = PixelKind::Rgba;
        } else {
            layout_.kind = PixelKind::Rgba;
            // Widened to size_t before multiplying. 4096 x 2048 pixels take exactly 32 MiB and
            // still pass; one more row is refused. The limit counts only `whole_`: during the
            // conversion `pixels` takes as much again.
            const size_t bytes = size_t{4} * width * height;
            if (bytes > kTiffWholeLimit) {
                error = "this kind of TIFF image is read whole, and this one is larger than " +
                        std::to_string(kTiffWholeLimit >> 20) + " MiB";
                return false;
            }
            std::vector<uint32_t> pixels(size_t{width} * height);
            if (!libtiff().TIFFReadRGBAImageOriented(tiff_, width, height, pixels.data(),
                                                     ORIENTATION_TOPLEFT, 0)) {
                error = failure("cannot read the TIFF file");
                return false;
            }
            whole_.resize(bytes);
            // libtiff packs each pixel into a 32-bit integer, so the macros take the channels out
            // by value and the R, G, B, A order holds on machines of either byte order.
            for (size_t i = 0; i < pixels.size(); ++i) {
                whole_[4 * i] = static_cast<uint8_t>(TIFFGetR(pixels[i]));
                whole_[4 * i + 1] = static_cast<uint8_t>(TIFFGetG(pixels[i]));
                whole_[4 * i + 2] = static_cast<uint8_t>(TIFFGetB(pixels[i]));
                whole_[4 * i + 3] = static_cast<uint8_t>(TIFFGetA(pixels[i]));
            }
            return true;
        }
        // `next` gives libtiff a row buffer without its length, so libtiff's row must be exactly
        // as long as the layout's: 9000 bytes for 3000 RGB pixels.
        if (static_cast<size_t>(libtiff().TIFFScanlineSize(tiff_)) != layout_.rowBytes()) {
            error = "unexpected TIFF row layout";
            return false;
        }
        return true;
    }

    bool next(uint8_t *row, std::string &error) override {
        if (!whole_.empty()) {
            const size_t bytes = layout_.rowBytes();
            // The caller asks for at most layout_.height rows; `y_` is the next one to give.
            std::memcpy(row, whole_.data() + bytes * y_++, bytes);
            return true;
        }
        lastMessage[0] = '\0';
        // Rows are asked for in rising order, as compressed strips need, since they can only be
        // decoded from their start.
        if (libtiff().TIFFReadScanline(tiff_, row, static_cast<uint32_t>(y_++), 0) < 0) {
            error = failure("cannot read the TIFF file");
            return false;
        }
        return true;
    }

  private:
    TIFF *tiff_ = nullptr;
    std::vector<uint8_t> whole_;
    size_t y_ = 0;
};

// Writes through a duplicate of the descriptor of `file_`, which it does not own and leaves open.
// The destructor closes the TIFF only when `finish` has not done so.
class TiffSink : public LineSink {
  public:
    explicit TiffSink(std::FILE *file) : file_(file) {}
    ~TiffSink() override {
        if (tiff_) libtiff().TIFFClose(tiff_);
    }

    bool start(const LineLayout &layout, std::string &error) override {
        if (!libtiff().failure.empty()) {
            error = libtiff().failure;
            return false;
        }
        quietLibtiff();
        lastMessage[0] = '\0';
        // Bytes still held by stdio must reach the file before libtiff writes to the same
        // descriptor behind its back.
        std::fflush(file_);
        // TIFFClose closes the descriptor it was given, so libtiff gets one of its own.
        const int fd = dup(fileno(file_));
        tiff_ = fd >= 0 ? libtiff().TIFFFdOpen(fd, "output", "w") : nullptr;
        if (!tiff_) {
            // libtiff takes over the descriptor only when the open succeeds.
            if (fd >= 0) close(fd);
            error = failure("cannot write the TIFF file");
            return false;
        }
        const uint16_t samples = static_cast<uint16_t>(layout.channels());
        libtiff().TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(layout.width));
        libtiff().TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(layout.height));
        libtiff().TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, 8);
        libtiff().TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, samples);
        libtiff().TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        libtiff().TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC,
                               samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        // Marks the fourth channel as alpha that is not premultiplied, the form that TiffLines can
        // read back a row at a time.
        if (samples == 4) {
            const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            libtiff().TIFFSetField(tiff_, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        libtiff().TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        // libtiff works out the default strip from the row size, so the width, depth and samples
        // must be set before this.
        libtiff().TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP,
                               libtiff().TIFFDefaultStripSize(tiff_, 0));
        if (layout.dpiX > 0 && layout.dpiY > 0) {
            libtiff().TIFFSetField(tiff_, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
            libtiff().TIFFSetField(tiff_, TIFFTAG_XRESOLUTION, static_cast<float>(layout.dpiX));
            libtiff().TIFFSetField(tiff_, TIFFTAG_YRESOLUTION, static_cast<float>(layout.dpiY));
        }
        row_.resize(layout.rowBytes());
        return true;
    }

    bool put(const uint8_t *row, std::string &error) override {
        // libtiff may encode in place, so it gets a copy.
        std::memcpy(row_.data(), row, row_.size());
        if (libtiff().TIFFWriteScanline(tiff_, row_.data(), y_++, 0) < 0) {
            error = failure("cannot write the TIFF file");
            return false;
        }
        return true;
    }

    bool finish(std::string &error) override {
        lastMessage[0] = '\0';
        // TIFFClose returns nothing, so flushing first is the way to learn that the last writes
        // failed.
        const bool flushed = libtiff().TIFFFlush(tiff_) == 1;
        libtiff().TIFFClose(tiff_);
        // Keeps the destructor from closing the handle a second time.
        tiff_ = nullptr;
        if (!flushed) error = failure("cannot write the TIFF file");
        return flushed;
    }

  private:
    std::FILE *file_;
    TIFF *tiff_ = nullptr;
    std::vector<uint8_t> row_;
    uint32_t y_ = 0;
};

}  // namespace

std::unique_ptr<LineSource> openTiff(Input &input, std::string &error) {
    auto lines = std::make_unique<TiffLines>();
    // On failure the destructor of `lines` closes whatever was opened.
    if (!lines->open(input, error)) return nullptr;
    return lines;
}

std::unique_ptr<LineSink> tiffSink(std::FILE *file) {
    return std::make_unique<TiffSink>(file);
}

}  // namespace zedcli
