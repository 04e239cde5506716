// The CLI's in-memory picture: what a decoder produces and an encoder consumes.
#ifndef ZEDPICT_TOOLS_IMAGE_H
#define ZEDPICT_TOOLS_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zedcli {

enum class PixelKind {
    Indexed,  // one palette index per byte, `indexBits` significant bits
    Grey,     // one byte per pixel, 0 black to 255 white
    Rgb,      // red, green, blue bytes
    Rgba      // red, green, blue, alpha bytes
};

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};

struct Image {
    int width = 0;
    int height = 0;
    PixelKind kind = PixelKind::Rgb;
    int indexBits = 8;            // Indexed only: 1, 2, 4 or 8
    std::vector<Rgb> palette;     // Indexed only: at most 2^indexBits entries
    std::vector<uint8_t> pixels;  // rows top to bottom, no padding
    int dpiX = 0;                 // 0 when the source states no resolution
    int dpiY = 0;

    [[nodiscard]] int channels() const {
        switch (kind) {
            case PixelKind::Rgb:
                return 3;
            case PixelKind::Rgba:
                return 4;
            default:
                return 1;
        }
    }
    [[nodiscard]] size_t rowBytes() const { return static_cast<size_t>(width) * channels(); }
    [[nodiscard]] uint8_t *row(int y) { return pixels.data() + rowBytes() * y; }
    [[nodiscard]] const uint8_t *row(int y) const { return pixels.data() + rowBytes() * y; }
};

// The picture as 8-bit RGB, three bytes per pixel: palette indices looked up, grey repeated,
// alpha dropped.
[[nodiscard]] std::vector<uint8_t> toRgb(const Image &image);

// Rec. 601 luma, rounded: the grey a colour pixel becomes in PGM and PBM output.
[[nodiscard]] inline uint8_t luma(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

}  // namespace zedcli

#endif
