#include "png_io.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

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
        if (layout.kind == PixelKind::Indexed) {
            // A palette PNG holds at least one entry and at most 2^depth.
            const size_t limit = size_t{1} << layout.indexBits;
            palette_.resize(std::max<size_t>(1, std::min(limit, layout.palette.size())));
            for (size_t i = 0; i < palette_.size() && i < layout.palette.size(); ++i)
                palette_[i] =
                    png_color{layout.palette[i].r, layout.palette[i].g, layout.palette[i].b};
        }
        return writeHeader(layout, error);
    }

    bool put(const uint8_t *row, std::string &error) override {
        ZEDCLI_PNG_WRITE_GUARD(png_, sink_, file_, error);
        png_write_row(png_, row);
        return true;
    }

    bool finish(std::string &error) override {
        ZEDCLI_PNG_WRITE_GUARD(png_, sink_, file_, error);
        png_write_end(png_, nullptr);
        return true;
    }

  private:
    bool writeHeader(const LineLayout &layout, std::string &error) {
        ZEDCLI_PNG_WRITE_GUARD(png_, sink_, file_, error);
        png_init_io(png_, file_);
        const bool indexed = layout.kind == PixelKind::Indexed;
        png_set_IHDR(png_, info_, static_cast<png_uint_32>(layout.width),
                     static_cast<png_uint_32>(layout.height), indexed ? layout.indexBits : 8,
                     pngColorType(layout.kind), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (indexed) png_set_PLTE(png_, info_, palette_.data(), static_cast<int>(palette_.size()));
        if (layout.significantBits < 8 && !indexed) {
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
        // Indices arrive one per byte; libpng packs them into the sub-byte depth.
        if (indexed && layout.indexBits < 8) png_set_packing(png_);
        return true;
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
    std::vector<png_color> palette_;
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
