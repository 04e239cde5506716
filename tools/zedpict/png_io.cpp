#include "png_io.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace zedcli {
namespace {

constexpr double kMetresPerInch = 0.0254;

// libpng reports errors through a callback that must not return; the message is kept here and
// control goes back to the setjmp of the running call. Everything a call changes after its
// setjmp lives in this record, whose address libpng holds, so no value of it is lost to the
// jump.
struct ErrorSink {
    char message[256] = "";
    std::vector<png_color> palette;
    std::vector<png_bytep> rows;
};

void onError(png_structp png, png_const_charp message) {
    auto *sink = static_cast<ErrorSink *>(png_get_error_ptr(png));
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

}  // namespace

bool isPngSignature(const unsigned char *bytes, size_t size) {
    return size >= 8 && png_sig_cmp(bytes, 0, 8) == 0;
}

bool writePng(std::FILE *file, const Image &image, std::string &error) {
    ErrorSink sink;
    const int colorType = pngColorType(image.kind);
    const int depth = image.kind == PixelKind::Indexed ? image.indexBits : 8;
    if (image.kind == PixelKind::Indexed) {
        // A palette PNG holds at least one entry and at most 2^depth.
        const size_t limit = size_t{1} << image.indexBits;
        sink.palette.resize(std::max<size_t>(1, std::min(limit, image.palette.size())));
        for (size_t i = 0; i < sink.palette.size() && i < image.palette.size(); ++i)
            sink.palette[i] = png_color{image.palette[i].r, image.palette[i].g, image.palette[i].b};
    }
    sink.rows.resize(static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y) sink.rows[y] = const_cast<png_bytep>(image.row(y));

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
    if (!png) {
        error = "cannot set up the PNG writer";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        error = sink.message[0] ? sink.message : "cannot write the PNG file";
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), depth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (image.kind == PixelKind::Indexed)
        png_set_PLTE(png, info, sink.palette.data(), static_cast<int>(sink.palette.size()));
    if (image.dpiX > 0 && image.dpiY > 0)
        png_set_pHYs(png, info, pixelsPerMetreFromDpi(image.dpiX),
                     pixelsPerMetreFromDpi(image.dpiY), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // Indices arrive one per byte; libpng packs them into the sub-byte depth.
    if (image.kind == PixelKind::Indexed && image.indexBits < 8) png_set_packing(png);
    png_write_image(png, sink.rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool readPng(std::FILE *file, Image &image, std::string &error) {
    ErrorSink sink;
    image = Image{};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
    if (!png) {
        error = "cannot set up the PNG reader";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        error = sink.message[0] ? sink.message : "cannot read the PNG file";
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    // PICT coordinates are signed 16-bit.
    if (width == 0 || height == 0 || width > 32767 || height > 32767) {
        error = "PNG image too large for a PICT picture";
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        image.kind = PixelKind::Indexed;
        image.indexBits = depth;
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) & PNG_INFO_PLTE) {
            for (int i = 0; i < count; ++i)
                image.palette.push_back(Rgb{entries[i].red, entries[i].green, entries[i].blue});
        }
        if (depth < 8) png_set_packing(png);
    } else if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
        image.kind = PixelKind::Grey;
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (colorType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
    } else {
        image.kind = (colorType & PNG_COLOR_MASK_ALPHA) ? PixelKind::Rgba : PixelKind::Rgb;
    }
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
        image.dpiX = dpiFromPixelsPerMetre(resX);
        image.dpiY = dpiFromPixelsPerMetre(resY);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != image.rowBytes()) {
        error = "unexpected PNG row layout";
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    image.pixels.resize(image.rowBytes() * image.height);
    sink.rows.resize(static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y) sink.rows[y] = image.row(y);
    png_read_image(png, sink.rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace zedcli
