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

// One palette index per pixel and the palette of one entry per pixel value.
bool readIndices(zedpict::Reader &reader, Image &image, std::string &error) {
    const ImageInfo &info = reader.info();
    image.kind = PixelKind::Indexed;
    image.indexBits = info.bitsPerSample;
    if (failed(reader.setLineMode(ZED_LINE_INDEX), error)) return false;
    zedpict::Palette palette;
    if (failed(reader.palette(palette), error)) return false;
    image.palette.clear();
    for (size_t i = 0; i < palette.entries && i < 256; ++i)
        image.palette.push_back(
            {palette.rgb[3 * i], palette.rgb[3 * i + 1], palette.rgb[3 * i + 2]});
    size_t lineBytes = 0;
    if (failed(reader.lineBytes(lineBytes), error)) return false;
    if (lineBytes != static_cast<size_t>(image.width)) {
        error = "unexpected line size for an indexed picture";
        return false;
    }
    image.pixels.assign(lineBytes * image.height, 0);
    return !failed(reader.readLines(image.pixels, image.height), error);
}

// Scaled samples mapped through the 256-entry palette of the scaled line mode: 8-bit RGB.
bool readIndexedAsRgb(zedpict::Reader &reader, Image &image, std::string &error) {
    image.kind = PixelKind::Rgb;
    if (failed(reader.setLineMode(ZED_LINE_SCALED), error)) return false;
    zedpict::Palette palette;
    if (failed(reader.palette(palette), error)) return false;
    size_t lineBytes = 0;
    if (failed(reader.lineBytes(lineBytes), error)) return false;
    if (lineBytes != static_cast<size_t>(image.width)) {
        error = "unexpected line size for an indexed picture";
        return false;
    }
    std::vector<uint8_t> samples(lineBytes * image.height);
    if (failed(reader.readLines(samples, image.height), error)) return false;
    image.pixels.resize(samples.size() * 3);
    for (size_t i = 0; i < samples.size(); ++i)
        std::memcpy(&image.pixels[3 * i], &palette.rgb[3 * samples[i]], 3);
    return true;
}

// Direct colour: three bytes per pixel, or four when the picture has a fourth component.
bool readDirect(zedpict::Reader &reader, const DecodeOptions &options, Image &image,
                std::string &error) {
    if (failed(reader.setLineMode(ZED_LINE_SCALED), error)) return false;
    size_t lineBytes = 0;
    if (failed(reader.lineBytes(lineBytes), error)) return false;
    const size_t perPixel = lineBytes / static_cast<size_t>(image.width);
    if (perPixel < 3 || perPixel * image.width != lineBytes) {
        error = "unsupported component layout";
        return false;
    }
    std::vector<uint8_t> lines(lineBytes * image.height);
    if (failed(reader.readLines(lines, image.height), error)) return false;
    const bool alpha = options.keepAlpha && perPixel >= 4;
    image.kind = alpha ? PixelKind::Rgba : PixelKind::Rgb;
    const size_t outPixel = alpha ? 4 : 3;
    if (perPixel == outPixel) {
        image.pixels = std::move(lines);
        return true;
    }
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    image.pixels.resize(pixels * outPixel);
    for (size_t i = 0; i < pixels; ++i)
        std::memcpy(&image.pixels[outPixel * i], &lines[perPixel * i], outPixel);
    return true;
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
