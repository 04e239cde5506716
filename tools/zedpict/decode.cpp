#include "decode.h"

#include <cstring>
#include <zedpict.hpp>

namespace zedcli {
namespace {

bool failed(zedpict::Status status, std::string &error) {
    if (status.ok()) return false;
    error = status.message();
    return true;
}

// Reads every line of the picture, one at a time, and hands each to `take`. The image grows
// with the lines actually decoded, so a picture whose header claims far more than its data
// holds fails at its first short row instead of claiming memory for the whole frame first.
template <typename Take>
bool forEachLine(zedpict::Reader &reader, int height, size_t lineBytes, std::string &error,
                 Take take) {
    std::vector<uint8_t> line(lineBytes);
    for (int y = 0; y < height; ++y) {
        if (failed(reader.readLine(line), error)) return false;
        take(line.data());
    }
    return true;
}

// Bytes per line in the current line mode, which must be `perPixel` times the width.
bool lineSizeIs(zedpict::Reader &reader, const Image &image, size_t perPixel, size_t &lineBytes,
                std::string &error) {
    if (failed(reader.lineBytes(lineBytes), error)) return false;
    if (lineBytes != perPixel * static_cast<size_t>(image.width)) {
        error = "unsupported line layout";
        return false;
    }
    return true;
}

// One palette index per pixel and the palette of one entry per pixel value.
bool readIndices(zedpict::Reader &reader, Image &image, std::string &error) {
    image.kind = PixelKind::Indexed;
    image.indexBits = reader.info().bitsPerSample;
    if (failed(reader.setLineMode(ZED_LINE_INDEX), error)) return false;
    zedpict::Palette palette;
    if (failed(reader.palette(palette), error)) return false;
    image.palette.clear();
    for (size_t i = 0; i < palette.entries && i < 256; ++i)
        image.palette.push_back(
            {palette.rgb[3 * i], palette.rgb[3 * i + 1], palette.rgb[3 * i + 2]});
    size_t lineBytes = 0;
    if (!lineSizeIs(reader, image, 1, lineBytes, error)) return false;
    return forEachLine(reader, image.height, lineBytes, error, [&](const uint8_t *line) {
        image.pixels.insert(image.pixels.end(), line, line + lineBytes);
    });
}

// Scaled samples mapped through the 256-entry palette of the scaled line mode: 8-bit RGB.
bool readIndexedAsRgb(zedpict::Reader &reader, Image &image, std::string &error) {
    image.kind = PixelKind::Rgb;
    if (failed(reader.setLineMode(ZED_LINE_SCALED), error)) return false;
    zedpict::Palette palette;
    if (failed(reader.palette(palette), error)) return false;
    size_t lineBytes = 0;
    if (!lineSizeIs(reader, image, 1, lineBytes, error)) return false;
    return forEachLine(reader, image.height, lineBytes, error, [&](const uint8_t *line) {
        for (size_t x = 0; x < lineBytes; ++x) {
            const uint8_t *rgb = &palette.rgb[3 * size_t{line[x]}];
            image.pixels.insert(image.pixels.end(), rgb, rgb + 3);
        }
    });
}

// Direct colour: three bytes per pixel, or four when the picture has a fourth component.
bool readDirect(zedpict::Reader &reader, const DecodeOptions &options, Image &image,
                std::string &error) {
    if (failed(reader.setLineMode(ZED_LINE_SCALED), error)) return false;
    size_t lineBytes = 0;
    if (failed(reader.lineBytes(lineBytes), error)) return false;
    const size_t perPixel = lineBytes / static_cast<size_t>(image.width);
    if ((perPixel != 3 && perPixel != 4) || perPixel * image.width != lineBytes) {
        error = "unsupported component layout";
        return false;
    }
    const bool alpha = options.keepAlpha && perPixel == 4;
    image.kind = alpha ? PixelKind::Rgba : PixelKind::Rgb;
    const size_t outPixel = alpha ? 4 : 3;
    return forEachLine(reader, image.height, lineBytes, error, [&](const uint8_t *line) {
        if (outPixel == perPixel) {
            image.pixels.insert(image.pixels.end(), line, line + lineBytes);
            return;
        }
        for (size_t x = 0; x < static_cast<size_t>(image.width); ++x)
            image.pixels.insert(image.pixels.end(), line + perPixel * x,
                                line + perPixel * x + outPixel);
    });
}

}  // namespace

bool decodePicture(const std::string &path, const DecodeOptions &options, Image &image,
                   std::string &error) {
    PictSource source;
    if (!source.load(path, error)) return false;
    zedpict::Reader reader;
    if (failed(source.openPicture(reader), error)) return false;
    const ImageInfo &info = reader.info();
    image = Image{};
    image.width = info.width;
    image.height = info.height;
    if (image.width <= 0 || image.height <= 0) {
        error = "picture has no pixels";
        return false;
    }
    zedpict::Resolution dpi;
    if (failed(reader.resolution(dpi), error)) return false;
    image.dpiX = dpi.horizontal;
    image.dpiY = dpi.vertical;

    bool ok = false;
    if (info.colorType == 0 || info.colorType == 2) {
        const int bits = info.bitsPerSample;
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8) {
            error = "unsupported sample depth";
            return false;
        }
        ok = options.keepIndices ? readIndices(reader, image, error)
                                 : readIndexedAsRgb(reader, image, error);
    } else {
        ok = readDirect(reader, options, image, error);
    }
    if (!ok) return false;
    return !failed(reader.close(), error);
}

}  // namespace zedcli
