/*
 * Builds synthetic rasters for the tests and flattens rasters to plain RGB for comparison. The
 * pixels depend on the arguments alone, so a repeated call gives the same image. Each pattern sets
 * a regular area on the left against a busier one on the right, giving an encoder both runs and
 * changing data.
 */
#include "patterns.h"

namespace clitest {

// `colours` must be at least 1, as it is a divisor below, and at most 256, as indices are stored
// in one byte.
Raster indexedPattern(int width, int height, int colours) {
    Raster r;
    r.width = width, r.height = height, r.channels = 1;
    for (int i = 0; i < colours; ++i) {
        r.palette.push_back(static_cast<uint8_t>(i * 37 + 11));
        r.palette.push_back(static_cast<uint8_t>(255 - i * 53));
        r.palette.push_back(static_cast<uint8_t>(i * 91 + 200));
    }
    // Entries may repeat a colour for large palettes only if the formula wraps: make the red
    // byte unique by using the index itself for palettes above 6 entries.
    if (colours > 6) {
        for (int i = 0; i < colours; ++i) r.palette[3 * i] = static_cast<uint8_t>(i);
    }
    r.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The left half repeats one index across and over two rows. On the right, x = 8, y = 1
            // with 16 colours gives 59 % 16 = 11.
            const int v = x < width / 2 ? (y / 2) % colours : (x * 7 + y * 3) % colours;
            r.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v);
        }
    }
    return r;
}

Raster greyPattern(int width, int height, bool bilevel) {
    Raster r;
    r.width = width, r.height = height, r.channels = 1;
    r.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Needs a width of at least 2, since width - 1 is a divisor, even for a bilevel image.
            int v = x < width / 3 ? (y * 40) & 0xFF : (x * 255 / (width - 1) + y * 13) & 0xFF;
            if (bilevel) v = ((x / 3 + y) % 3 == 0 || x < width / 4) ? 0 : 255;
            r.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v);
        }
    }
    return r;
}

Raster colourPattern(int width, int height, bool alpha) {
    Raster r;
    r.width = width, r.height = height, r.channels = alpha ? 4 : 3;
    r.pixels.resize(static_cast<size_t>(width) * height * r.channels);
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t *p = &r.pixels[(static_cast<size_t>(y) * width + x) * r.channels];
            // Advances for each pixel, used or not, so the noise depends on position; unsigned
            // overflow wraps by definition.
            noise = noise * 1103515245u + 12345u;
            if (x < width / 4) {
                p[0] = 200, p[1] = 30, p[2] = static_cast<uint8_t>(y * 10);
            } else if (x < width / 2) {
                p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y * 9),
                p[2] = static_cast<uint8_t>(x + y);
            } else {
                p[0] = static_cast<uint8_t>(noise >> 24), p[1] = static_cast<uint8_t>(noise >> 16),
                p[2] = static_cast<uint8_t>(noise >> 8);
            }
            // Rises from 0 at the left edge and wraps past x = 85.
            if (alpha) p[3] = static_cast<uint8_t>(x * 3);
        }
    }
    return r;
}

// Gives three bytes per pixel: palette indices are looked up, grey is repeated and alpha is
// dropped.
std::vector<uint8_t> asRgb(const Raster &raster) {
    const size_t n = static_cast<size_t>(raster.width) * raster.height;
    std::vector<uint8_t> rgb(n * 3);
    for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) {
            uint8_t v;
            if (!raster.palette.empty()) {
                v = raster.palette[3 * raster.pixels[i] + c];
            } else if (raster.channels == 1) {
                v = raster.pixels[i];
            } else {
                v = raster.pixels[i * raster.channels + c];
            }
            rgb[3 * i + c] = v;
        }
    }
    return rgb;
}

}  // namespace clitest
