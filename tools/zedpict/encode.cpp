#include "encode.h"

#include <algorithm>
#include <map>
#include <zedpict.hpp>

namespace zedcli {
namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

bool failed(zedpict::Status status, std::string &error) {
    if (status.ok()) return false;
    error = status.message();
    return true;
}

// The colour of pixel i, whatever the image's kind.
Rgb colourAt(const Image &image, size_t i) {
    const uint8_t *p = image.pixels.data();
    switch (image.kind) {
        case PixelKind::Indexed:
            return p[i] < image.palette.size() ? image.palette[p[i]] : kBlack;
        case PixelKind::Grey:
            return {p[i], p[i], p[i]};
        case PixelKind::Rgb:
            return {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
        case PixelKind::Rgba:
            return {p[4 * i], p[4 * i + 1], p[4 * i + 2]};
    }
    return kBlack;
}

bool isBilevel(const Image &image) {
    if (image.kind == PixelKind::Indexed) {
        return std::all_of(image.palette.begin(), image.palette.end(),
                           [](Rgb c) { return c == kBlack || c == kWhite; });
    }
    if (image.kind != PixelKind::Grey) return false;
    return std::all_of(image.pixels.begin(), image.pixels.end(),
                       [](uint8_t v) { return v == 0 || v == 255; });
}

// Palette and one index per pixel for an indexed depth of `bits` (2, 4 or 8). An 8-bit grey
// image gets the grey palette. Otherwise the image's own colours are kept when they fit; when
// they do not, colour images at 8 bits take a palette of 8 reds, 8 greens and 4 blues, and
// everything else greys spread evenly over the levels.
void toIndexed(const Image &image, int bits, std::vector<Rgb> &palette,
               std::vector<uint8_t> &indices) {
    const size_t levels = size_t{1} << bits;
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    indices.assign(pixels, 0);
    if (image.kind == PixelKind::Indexed && image.palette.size() <= levels) {
        palette = image.palette;
        for (size_t i = 0; i < pixels; ++i)
            indices[i] = image.pixels[i] < palette.size() ? image.pixels[i] : 0;
        return;
    }
    if (image.kind == PixelKind::Grey && bits == 8) {
        // The grey palette: pixel value v is the grey v.
        palette.resize(levels);
        for (size_t k = 0; k < levels; ++k) {
            const auto v = static_cast<uint8_t>(k);
            palette[k] = {v, v, v};
        }
        indices = image.pixels;
        return;
    }
    std::map<uint32_t, uint8_t> seen;
    bool allGrey = true;
    for (size_t i = 0; i < pixels && seen.size() <= levels; ++i) {
        const Rgb c = colourAt(image, i);
        allGrey = allGrey && c.r == c.g && c.g == c.b;
        seen.emplace(uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b, 0);
    }
    if (seen.size() <= levels) {
        palette.clear();
        for (auto &[key, index] : seen) {
            index = static_cast<uint8_t>(palette.size());
            palette.push_back({uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)});
        }
        for (size_t i = 0; i < pixels; ++i) {
            const Rgb c = colourAt(image, i);
            indices[i] = seen[uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b];
        }
        return;
    }
    palette.assign(levels, kBlack);
    if (bits == 8 && !allGrey) {
        for (size_t k = 0; k < levels; ++k)
            palette[k] = {uint8_t((k >> 5) * 255 / 7), uint8_t(((k >> 2) & 7) * 255 / 7),
                          uint8_t((k & 3) * 255 / 3)};
        for (size_t i = 0; i < pixels; ++i) {
            const Rgb c = colourAt(image, i);
            indices[i] = static_cast<uint8_t>((c.r * 7 + 127) / 255 << 5 |
                                              (c.g * 7 + 127) / 255 << 2 | (c.b * 3 + 127) / 255);
        }
        return;
    }
    const unsigned top = static_cast<unsigned>(levels - 1);
    for (size_t k = 0; k < levels; ++k) {
        const auto v = static_cast<uint8_t>(k * 255 / top);
        palette[k] = {v, v, v};
    }
    for (size_t i = 0; i < pixels; ++i) {
        const Rgb c = colourAt(image, i);
        indices[i] = static_cast<uint8_t>((luma(c.r, c.g, c.b) * top + 127) / 255);
    }
}

}  // namespace

int defaultDepth(const Image &image) {
    switch (image.kind) {
        case PixelKind::Indexed: {
            if (isBilevel(image)) return 1;
            const size_t n = image.palette.size();
            return n <= 4 ? 2 : n <= 16 ? 4 : 8;
        }
        case PixelKind::Grey:
            return isBilevel(image) ? 1 : 8;
        default:
            return 32;
    }
}

bool encodePicture(const Image &image, const EncodeOptions &options, const std::string &path,
                   std::string &error) {
    const int depth = options.depth ? options.depth : defaultDepth(image);
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    ImageInfo info{};
    info.width = static_cast<int16_t>(image.width);
    info.height = static_cast<int16_t>(image.height);
    info.compression = static_cast<int16_t>(options.compression);
    std::vector<uint8_t> lines;
    std::vector<uint8_t> paletteBytes;
    int lineMode = ZED_LINE_INDEX;
    if (depth == 1) {
        // 1-bit pictures carry no colour table: a set bit is black.
        info.colorType = 0;
        info.bitsPerSample = 1;
        lines.resize(pixels);
        for (size_t i = 0; i < pixels; ++i) {
            const Rgb c = colourAt(image, i);
            lines[i] = luma(c.r, c.g, c.b) < 128 ? 1 : 0;
        }
    } else if (depth == 2 || depth == 4 || depth == 8) {
        info.colorType = 2;
        info.bitsPerSample = static_cast<int16_t>(depth);
        std::vector<Rgb> palette;
        toIndexed(image, depth, palette, lines);
        // The colour table has an entry for every pixel value; unused ones are black.
        paletteBytes.assign(size_t{3} << depth, 0);
        for (size_t k = 0; k < palette.size() && k < (size_t{1} << depth); ++k) {
            paletteBytes[3 * k] = palette[k].r;
            paletteBytes[3 * k + 1] = palette[k].g;
            paletteBytes[3 * k + 2] = palette[k].b;
        }
    } else if (depth == 16 || depth == 32) {
        info.colorType = 3;
        info.bitsPerSample = depth == 16 ? 5 : 8;
        lineMode = ZED_LINE_SCALED;
        lines.resize(pixels * 3);
        for (size_t i = 0; i < pixels; ++i) {
            const Rgb c = colourAt(image, i);
            lines[3 * i] = c.r, lines[3 * i + 1] = c.g, lines[3 * i + 2] = c.b;
        }
    } else {
        error = "unsupported depth";
        return false;
    }

    zedpict::Writer writer;
    if (failed(writer.open(path, info), error)) return false;
    if (failed(writer.setLineMode(lineMode), error)) return false;
    if (!paletteBytes.empty() && failed(writer.setPalette(paletteBytes), error)) return false;
    const int dpiX = options.dpi ? options.dpi : image.dpiX;
    const int dpiY = options.dpi ? options.dpi : image.dpiY;
    if (dpiX > 0 && dpiY > 0) {
        const zedpict::Resolution dpi{static_cast<uint16_t>(std::min(dpiX, 32767)),
                                      static_cast<uint16_t>(std::min(dpiY, 32767))};
        if (failed(writer.setResolution(dpi), error)) return false;
    }
    size_t lineBytes = 0;
    if (failed(writer.lineBytes(lineBytes), error)) return false;
    if (lineBytes * image.height != lines.size()) {
        error = "unexpected line size for the picture being written";
        return false;
    }
    if (failed(writer.writeLines(lines, image.height), error)) return false;
    return !failed(writer.finish(), error);
}

}  // namespace zedcli
