/*
 * Chooses the reader or writer for a raster file and leaves the work to the module for that
 * format. For reading, the first bytes decide the format, the input is rewound and the matching
 * opener's result is returned as it is. For writing, wantedKind() tells the kind rows must be
 * converted to before they go to the sink from imageSink().
 */
#include "images.h"

#include "jpeg_io.h"
#include "png_io.h"
#include "pnm_io.h"
#include "tiff_io.h"
#include "webp_io.h"

namespace zedcli {

std::unique_ptr<LineSource> openImage(Input &input, std::string &error) {
    unsigned char magic[16] = {};
    size_t have = 0;
    if (!input.rewind()) {
        error = input.error();
        return nullptr;
    }
    // A read may return fewer bytes than asked for, so this repeats until 16 are held or the input
    // ends; a shorter file is judged by what it has.
    while (have < sizeof magic) {
        const int64_t got = input.read(magic + have, sizeof magic - have);
        if (got < 0) {
            error = input.error();
            return nullptr;
        }
        if (got == 0) break;
        have += static_cast<size_t>(got);
    }
    const std::optional<Format> format = sniffImage(magic, have);
    if (!format) {
        error = "not a PNG, Netpbm, JPEG or TIFF image";
        return nullptr;
    }
    // The opener must see the file from its first byte, and the loop above has moved past up to
    // 16.
    if (!input.rewind()) {
        error = input.error();
        return nullptr;
    }
    if (*format == Format::Tiff) return openTiff(input, error);
    if (*format == Format::Pam) return openPnm(input, error);
    std::FILE *file = input.file();
    if (!file) {
        error = "cannot read the image";
        return nullptr;
    }
    return *format == Format::Png ? openPng(file, error) : openJpeg(file, error);
}

std::unique_ptr<LineSink> imageSink(Format format, std::FILE *file, const SinkOptions &options) {
    switch (format) {
        case Format::Png:
            return pngSink(file, options.title);
        case Format::Ppm:
            return pnmSink(file, PnmFormat::Ppm);
        case Format::Pgm:
            return pnmSink(file, PnmFormat::Pgm);
        case Format::Pbm:
            return pnmSink(file, PnmFormat::Pbm);
        case Format::Pam:
            return pnmSink(file, PnmFormat::Pam);
        case Format::Jpeg:
            return jpegSink(file, options.quality);
        case Format::Tiff:
            return tiffSink(file);
        case Format::Webp:
            return webpSink(file, options.webpQuality);
        // Svg, Pdf and Pict have no sink here, so callers get null for them.
        default:
            return nullptr;
    }
}

PixelKind wantedKind(Format format, PixelKind kind) {
    switch (format) {
        case Format::Png:
            return kind;
        case Format::Tiff:
            // Palette rows become RGB here; only PNG takes indices as they are.
            return kind == PixelKind::Indexed ? PixelKind::Rgb : kind;
        case Format::Pgm:
        case Format::Pbm:
            return PixelKind::Grey;
        case Format::Jpeg:
            return kind == PixelKind::Grey ? PixelKind::Grey : PixelKind::Rgb;
        case Format::Pam:
        case Format::Webp:
            return kind == PixelKind::Rgba ? PixelKind::Rgba : PixelKind::Rgb;
        default:
            return PixelKind::Rgb;
    }
}

}  // namespace zedcli
