/*
 * Flattens a picture of any pixel kind into a new buffer of packed RGB bytes, leaving the image
 * itself unchanged.
 */
#include "image.h"

namespace zedcli {

std::vector<uint8_t> toRgb(const Image &image) {
    // Widened before multiplying, since 50000 by 50000 pixels pass the range of a 32-bit int.
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    std::vector<uint8_t> rgb(pixels * 3);
    const uint8_t *in = image.pixels.data();
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t *out = &rgb[3 * i];
        switch (image.kind) {
            case PixelKind::Indexed: {
                // An index beyond the palette shows as black, as a missing colour table entry.
                const Rgb c = in[i] < image.palette.size() ? image.palette[in[i]] : Rgb{};
                out[0] = c.r, out[1] = c.g, out[2] = c.b;
                break;
            }
            case PixelKind::Grey:
                out[0] = out[1] = out[2] = in[i];
                break;
            case PixelKind::Rgb:
                out[0] = in[3 * i], out[1] = in[3 * i + 1], out[2] = in[3 * i + 2];
                break;
            case PixelKind::Rgba:
                // The alpha byte at 4 * i + 3 is skipped, not blended: a transparent pixel shows
                // its stored colour.
                out[0] = in[4 * i], out[1] = in[4 * i + 1], out[2] = in[4 * i + 2];
                break;
        }
    }
    return rgb;
}

}  // namespace zedcli
