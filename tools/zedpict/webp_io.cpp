/*
 * Collects an image's rows in a WebPPicture and encodes it into a stdio file at the end. `start`
 * checks the limits, sets the compression and allocates the pixels, `put` packs a row, and
 * `finish` runs the encoder, which hands its output to `writeToFile` in pieces. Nothing is written
 * before `finish`, and a failed write comes back to it through WriteTarget.
 */
#include "webp_io.h"

#include <webp/encode.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zedcli {
namespace {

struct WriteTarget {
    std::FILE *file = nullptr;
    int error = 0;  // errno of the first failed write
};

// Returning 0 tells libwebp to stop encoding.
int writeToFile(const uint8_t *data, size_t size, const WebPPicture *picture) {
    auto *target = static_cast<WriteTarget *>(picture->custom_ptr);
    if (target->error) return 0;
    if (size > 0 && std::fwrite(data, 1, size, target->file) != size) {
        // A non-zero `error` is what marks the failure, so EIO stands in when errno is 0.
        target->error = errno ? errno : EIO;
        return 0;
    }
    return 1;
}

const char *encodingError(WebPEncodingError code) {
    switch (code) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
            return "not enough memory to encode the WebP image";
        case VP8_ENC_ERROR_BAD_DIMENSION:
            return "the image is too large for WebP";
        case VP8_ENC_ERROR_FILE_TOO_BIG:
            return "the WebP file would exceed 4 GiB";
        default:
            return "cannot encode the WebP image";
    }
}

// Rows go straight into the picture's ARGB pixels, the one copy of the image that WebP
// encoding needs.
class WebpSink : public LineSink {
  public:
    WebpSink(std::FILE *file, int quality) : file_(file), quality_(quality) {}
    ~WebpSink() override {
        if (allocated_) WebPPictureFree(&picture_);
    }

    bool start(const LineLayout &layout, std::string &error) override {
        if (layout.kind != PixelKind::Rgb && layout.kind != PixelKind::Rgba) {
            error = "internal: WebP takes RGB or RGBA rows";
            return false;
        }
        if (layout.width > WEBP_MAX_DIMENSION || layout.height > WEBP_MAX_DIMENSION) {
            error = "image is " + std::to_string(layout.width) + " x " +
                    std::to_string(layout.height) + " pixels; WebP holds at most " +
                    std::to_string(WEBP_MAX_DIMENSION) + " a side";
            return false;
        }
        // Both calls fill their structures with defaults, so they come before any field is set.
        if (!WebPConfigInit(&config_) || !WebPPictureInit(&picture_)) {
            error = "internal: libwebp does not match its headers";
            return false;
        }
        if (quality_ > 0) {
            config_.quality = static_cast<float>(quality_);
        } else {
            config_.lossless = 1;
            config_.exact = 1;  // colours under transparent pixels are kept too
        }
        // Must be set before WebPPictureAlloc, which goes by it to allocate ARGB pixels and not
        // YUV planes.
        picture_.use_argb = 1;
        picture_.width = layout.width;
        picture_.height = layout.height;
        if (!WebPPictureAlloc(&picture_)) {
            error = "not enough memory to encode the WebP image";
            return false;
        }
        allocated_ = true;
        alpha_ = layout.kind == PixelKind::Rgba;
        return true;
    }

    bool put(const uint8_t *row, std::string &error) override {
        if (y_ >= picture_.height) {
            error = "internal: more rows than the image has";
            return false;
        }
        // argb_stride counts pixels, not bytes, and may exceed the width.
        uint32_t *out = picture_.argb + static_cast<size_t>(y_) * picture_.argb_stride;
        const size_t step = alpha_ ? 4 : 3;
        for (int x = 0; x < picture_.width; ++x, row += step) {
            // RGB rows get full opacity: bytes 12 34 56 (hex) are stored as 0xFF123456.
            const uint32_t a = alpha_ ? row[3] : 0xFF;
            out[x] = a << 24 | uint32_t{row[0]} << 16 | uint32_t{row[1]} << 8 | row[2];
        }
        ++y_;
        return true;
    }

    bool finish(std::string &error) override {
        // `target` is local, which suffices because the writer is called only while WebPEncode
        // runs.
        WriteTarget target{file_, 0};
        picture_.writer = writeToFile;
        picture_.custom_ptr = &target;
        const bool encoded = WebPEncode(&config_, &picture_) != 0;
        // Tested before `encoded`, because a failed write fails the encoding too and errno gives
        // the more exact message.
        if (target.error) {
            error = "cannot write: " + std::string(std::strerror(target.error));
            return false;
        }
        if (!encoded) {
            error = encodingError(picture_.error_code);
            return false;
        }
        return true;
    }

  private:
    std::FILE *file_;
    int quality_;
    WebPConfig config_{};
    WebPPicture picture_{};
    bool allocated_ = false;
    bool alpha_ = false;
    int y_ = 0;
};

}  // namespace

std::unique_ptr<LineSink> webpSink(std::FILE *file, int quality) {
    return std::make_unique<WebpSink>(file, quality);
}

}  // namespace zedcli
