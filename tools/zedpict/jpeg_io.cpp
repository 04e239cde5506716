/*
 * Reads and writes JPEG images row by row through libjpeg, behind the LineSource and LineSink
 * interfaces. For reading, openJpeg() parses the header and starts the decompressor, so the layout
 * is known before the first next(). For writing, start() fixes the layout and must come before
 * put() and finish(). libjpeg reports fatal errors by calling onError, which jumps back into
 * whichever method is running; that method then returns false with the message. The FILE is
 * borrowed on both sides and is not closed here.
 */
#include "jpeg_io.h"

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zedcli {
namespace {

// libjpeg's error_exit must not return: it records the message and jumps back to the running
// call's setjmp.
struct JpegErrors {
    // Must stay the first member: libjpeg hands back a pointer to the manager, and onError casts
    // it to the whole struct.
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
    int systemError = 0;  // errno when libjpeg gave up, for a failed write
};

void onError(j_common_ptr info) {
    auto *errors = reinterpret_cast<JpegErrors *>(info->err);
    // Saved before the message is formatted, as later calls may change errno.
    errors->systemError = errno;
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings and traces would otherwise go to standard error, libjpeg's default.
void onMessage(j_common_ptr) {}

// Each method that calls libjpeg needs this at its top, because a jump into a method that has
// already returned is undefined. The jump also skips destructors, so locals that own memory must
// not be alive across libjpeg calls; the CMYK row is a member for that reason.
#define ZEDCLI_JPEG_GUARD(errors, error, fallback)                   \
    if (setjmp((errors).jump)) {                                     \
        error = (errors).message[0] ? (errors).message : (fallback); \
        return false;                                                \
    }

// For the writer: a failed write says the system's reason.
#define ZEDCLI_JPEG_WRITE_GUARD(errors, file, error)                                       \
    if (setjmp((errors).jump)) {                                                           \
        if (std::ferror(file) && (errors).systemError)                                     \
            error = "cannot write: " + std::string(std::strerror((errors).systemError));   \
        else                                                                               \
            error = (errors).message[0] ? (errors).message : "cannot write the JPEG file"; \
        return false;                                                                      \
    }

class JpegLines : public LineSource {
  public:
    // The handlers are set before jpeg_create_decompress, which can already fail through them.
    // info_.err points into this object, so the object must not be moved or copied.
    JpegLines() {
        info_.err = jpeg_std_error(&errors_.manager);
        errors_.manager.error_exit = onError;
        errors_.manager.output_message = onMessage;
    }
    ~JpegLines() override {
        if (created_) jpeg_destroy_decompress(&info_);
    }

    bool open(std::FILE *file, std::string &error) {
        ZEDCLI_JPEG_GUARD(errors_, error, "cannot read the JPEG file");
        jpeg_create_decompress(&info_);
        created_ = true;
        jpeg_stdio_src(&info_, file);
        jpeg_read_header(&info_, TRUE);
        const bool grey = info_.jpeg_color_space == JCS_GRAYSCALE;
        // CMYK (and YCCK) come out as CMYK, which each row turns into RGB.
        cmyk_ = info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK;
        info_.out_color_space = grey ? JCS_GRAYSCALE : cmyk_ ? JCS_CMYK : JCS_RGB;
        // Checked before jpeg_start_decompress allocates its working memory. The jump lands in the
        // guard above, which returns false with this message: 32767 pixels pass, 32768 do not.
        if (info_.image_width > 0x7fff || info_.image_height > 0x7fff) {
            std::snprintf(errors_.message, sizeof errors_.message,
                          "JPEG image of %u x %u pixels; a picture holds at most 32767 x 32767",
                          info_.image_width, info_.image_height);
            std::longjmp(errors_.jump, 1);
        }
        jpeg_start_decompress(&info_);
        // The output size is filled in by jpeg_start_decompress, so it cannot be read earlier.
        layout_.width = static_cast<int>(info_.output_width);
        layout_.height = static_cast<int>(info_.output_height);
        layout_.kind = grey ? PixelKind::Grey : PixelKind::Rgb;
        // Unit 1 is dots per inch, unit 2 dots per centimetre: 118 per centimetre gives 299.72 +
        // 0.5, cut to 300. With any other unit the density is a mere aspect ratio, and the layout
        // keeps its default resolution.
        if (info_.saw_JFIF_marker && info_.density_unit == 1) {
            layout_.dpiX = info_.X_density;
            layout_.dpiY = info_.Y_density;
        } else if (info_.saw_JFIF_marker && info_.density_unit == 2) {
            layout_.dpiX = static_cast<int>(info_.X_density * 2.54 + 0.5);
            layout_.dpiY = static_cast<int>(info_.Y_density * 2.54 + 0.5);
        }
        return true;
    }

    bool next(uint8_t *row, std::string &error) override {
        ZEDCLI_JPEG_GUARD(errors_, error, "cannot read the JPEG file");
        // Allocates on the first row; later calls find the size already right.
        if (cmyk_) cmykRow_.resize(static_cast<size_t>(layout_.width) * 4);
        JSAMPROW rows[1] = {cmyk_ ? cmykRow_.data() : row};
        if (jpeg_read_scanlines(&info_, rows, 1) != 1) {
            error = "the JPEG image ends early";
            return false;
        }
        if (cmyk_) {
            // Adobe's files store the inks inverted (255 is no ink); others as they are.
            const bool inverted = info_.saw_Adobe_marker;
            for (size_t x = 0; x < static_cast<size_t>(layout_.width); ++x) {
                const uint8_t *p = &cmykRow_[4 * x];
                // Both k and ink are turned into light, where 255 means no ink, and their product
                // is scaled back with rounding. In an Adobe file, a cyan byte of 200 and a black
                // byte of 128 give (25600 + 127) / 255 = 100 for red.
                const unsigned k = inverted ? p[3] : 255u - p[3];
                for (int c = 0; c < 3; ++c) {
                    const unsigned ink = inverted ? p[c] : 255u - p[c];
                    row[3 * x + static_cast<size_t>(c)] =
                        static_cast<uint8_t>((ink * k + 127) / 255);
                }
            }
        }
        return true;
    }

    // libjpeg raises an error here if rows are still unread, so this belongs after the last
    // next().
    bool finish(std::string &error) override {
        ZEDCLI_JPEG_GUARD(errors_, error, "cannot read the JPEG file");
        jpeg_finish_decompress(&info_);
        return true;
    }

  private:
    jpeg_decompress_struct info_{};
    JpegErrors errors_;
    bool created_ = false;
    bool cmyk_ = false;
    std::vector<uint8_t> cmykRow_;
};

class JpegSink : public LineSink {
  public:
    JpegSink(std::FILE *file, int quality) : file_(file), quality_(quality) {
        info_.err = jpeg_std_error(&errors_.manager);
        errors_.manager.error_exit = onError;
        errors_.manager.output_message = onMessage;
    }
    ~JpegSink() override {
        if (created_) jpeg_destroy_compress(&info_);
    }

    bool start(const LineLayout &layout, std::string &error) override {
        ZEDCLI_JPEG_WRITE_GUARD(errors_, file_, error);
        jpeg_create_compress(&info_);
        created_ = true;
        jpeg_stdio_dest(&info_, file_);
        info_.image_width = static_cast<JDIMENSION>(layout.width);
        info_.image_height = static_cast<JDIMENSION>(layout.height);
        // Any kind other than Grey is taken as three bytes a pixel, so Indexed or Rgba rows have
        // to be converted before they get here.
        const bool grey = layout.kind == PixelKind::Grey;
        info_.input_components = grey ? 1 : 3;
        info_.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
        // Picks the file's colour space from in_color_space, so that must be set first. It also
        // resets the density, so the resolution has to follow.
        jpeg_set_defaults(&info_);
        jpeg_set_quality(&info_, quality_, TRUE);
        // JFIF stores densities in 16 bits; a resolution that is missing or does not fit in either
        // direction leaves both out.
        if (layout.dpiX > 0 && layout.dpiY > 0 && layout.dpiX <= 65535 && layout.dpiY <= 65535) {
            info_.write_JFIF_header = TRUE;
            info_.density_unit = 1;
            info_.X_density = static_cast<UINT16>(layout.dpiX);
            info_.Y_density = static_cast<UINT16>(layout.dpiY);
        }
        jpeg_start_compress(&info_, TRUE);
        return true;
    }

    bool put(const uint8_t *row, std::string &error) override {
        ZEDCLI_JPEG_WRITE_GUARD(errors_, file_, error);
        // libjpeg's row type is not const, but the compressor does not write to the rows.
        JSAMPROW rows[1] = {const_cast<JSAMPLE *>(row)};
        jpeg_write_scanlines(&info_, rows, 1);
        return true;
    }

    // Writes out the last buffered data and flushes the file, so a full disk may show up only
    // here. Without this call the JPEG is incomplete.
    bool finish(std::string &error) override {
        ZEDCLI_JPEG_WRITE_GUARD(errors_, file_, error);
        jpeg_finish_compress(&info_);
        return true;
    }

  private:
    std::FILE *file_;
    int quality_;
    jpeg_compress_struct info_{};
    JpegErrors errors_;
    bool created_ = false;
};

}  // namespace

std::unique_ptr<LineSource> openJpeg(std::FILE *file, std::string &error) {
    auto lines = std::make_unique<JpegLines>();
    // On failure the half-built reader is destroyed here, which also frees the decompressor.
    if (!lines->open(file, error)) return nullptr;
    return lines;
}

std::unique_ptr<LineSink> jpegSink(std::FILE *file, int quality) {
    return std::make_unique<JpegSink>(file, quality);
}

}  // namespace zedcli
