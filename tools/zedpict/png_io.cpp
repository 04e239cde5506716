#include "png_io.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>

namespace zedcli {
namespace {

constexpr double kMetresPerInch = 0.0254;

// libpng reports errors through a callback that must not return; the message is kept here and
// control goes back to the setjmp of the running call.
struct ErrorSink {
    char message[256] = "";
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

}  // namespace

bool isPngSignature(const unsigned char *bytes, size_t size) {
    return size >= 8 && png_sig_cmp(bytes, 0, 8) == 0;
}

bool writePng(std::FILE *file, const Image &image, std::string &error) {
    ErrorSink sink;
    std::vector<png_color> palette;
    std::vector<png_const_bytep> rows(image.height);
    for (int y = 0; y < image.height; ++y) rows[y] = image.row(y);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
    if (!png) {
        error = "cannot set up the PNG writer";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Nothing with a destructor is created between here and the end of the function.
    if (!info || setjmp(png_jmpbuf(png))) {
        error = sink.message[0] ? sink.message : "cannot write the PNG file";
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    int colorType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    switch (image.kind) {
        case PixelKind::Indexed: colorType = PNG_COLOR_TYPE_PALETTE; depth = image.indexBits; break;
        case PixelKind::Grey: colorType = PNG_COLOR_TYPE_GRAY; break;
        case PixelKind::Rgb: colorType = PNG_COLOR_TYPE_RGB; break;
        case PixelKind::Rgba: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), depth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (image.kind == PixelKind::Indexed) {
        // A palette PNG holds at most 2^depth entries, and at least one.
        const size_t limit = size_t{1} << image.indexBits;
        palette.resize(std::max<size_t>(1, std::min(limit, image.palette.size())));
        for (size_t i = 0; i < palette.size() && i < image.palette.size(); ++i)
            palette[i] = png_color{image.palette[i].r, image.palette[i].g, image.palette[i].b};
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    if (image.dpiX > 0 && image.dpiY > 0)
        png_set_pHYs(png, info, pixelsPerMetreFromDpi(image.dpiX),
                     pixelsPerMetreFromDpi(image.dpiY), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // Indices arrive one per byte; libpng packs them into the sub-byte depth.
    if (image.kind == PixelKind::Indexed && image.indexBits < 8) png_set_packing(png);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool readPng(std::FILE *file, Image &image, std::string &error) {
    ErrorSink sink;
    image = Image{};
    std::vector<png_bytep> rows;
    std::vector<Rgb> palette;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
    if (!png) {
        error = "cannot set up the PNG reader";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Nothing with a destructor is created between here and the end of the function.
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
                palette.push_back(Rgb{entries[i].red, entries[i].green, entries[i].blue});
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
    rows.resize(image.height);
    for (int y = 0; y < image.height; ++y) rows[y] = image.row(y);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    image.palette = std::move(palette);
    return true;
}

}  // namespace zedcli
