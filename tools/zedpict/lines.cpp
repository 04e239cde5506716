/*
 * Moves an image row by row from a source to a sink and changes the pixel layout on the way where
 * the two differ. pumpLines() drives the transfer and tells by its result which side failed.
 * ConvertingSink sits in front of another sink: its start() builds a RowConverter for the source's
 * layout and announces the converted layout to the inner sink, and its put() passes on converted
 * rows.
 */
#include "lines.h"

#include <cstring>
#include <memory>

namespace zedcli {
namespace {

// Adding 127 rounds to the nearest value: colour 200 at alpha 128 over 255 gives (25600 + 32385 +
// 127) / 255 = 227. The largest sum, 65152, still ends as 255.
uint8_t over(uint8_t colour, uint8_t alpha, uint8_t background) {
    return static_cast<uint8_t>((colour * alpha + background * (255 - alpha) + 127) / 255);
}

}  // namespace

Failure pumpLines(LineSource &source, LineSink &sink, std::string &error) {
    const LineLayout &layout = source.layout();
    if (!sink.start(layout, error)) return Failure::Output;
    std::vector<uint8_t> row(layout.rowBytes());
    for (int y = 0; y < layout.height; ++y) {
        // The row may lie elsewhere than in `row`, so the returned pointer is the one to pass on.
        const uint8_t *in = source.nextInPlace(row.data(), error);
        if (!in) return Failure::Input;
        if (!sink.put(in, error)) return Failure::Output;
    }
    // The source is finished first: if its end turns out bad, the sink is not finished and the
    // failure counts as the input's.
    if (!source.finish(error)) return Failure::Input;
    return sink.finish(error) ? Failure::None : Failure::Output;
}

RowConverter::RowConverter(const LineLayout &from, PixelKind to, Rgb background)
    : from_(from.kind),
      to_(to),
      width_(static_cast<size_t>(from.width)),
      background_(background),
      identity_(from.kind == to && to != PixelKind::Indexed) {
    // An index beyond the palette shows as black, as a missing colour table entry.
    for (size_t i = 0; i < from.palette.size() && i < 256; ++i) {
        table_[i][0] = from.palette[i].r;
        table_[i][1] = from.palette[i].g;
        table_[i][2] = from.palette[i].b;
    }
    for (size_t i = 0; i < 256; ++i) std::memcpy(&wide_[i], table_[i], 3);
}

// Returns the row to use, which is `in` itself when nothing changes; `out` is then left untouched.
const uint8_t *RowConverter::convert(const uint8_t *in, uint8_t *out) {
    if (identity_) return in;
    const size_t w = width_;
    // Each pair of layouts in a loop of its own; the general loop below takes the rest.
    if (from_ == PixelKind::Indexed && to_ == PixelKind::Rgb) {
        // Four bytes stored a pixel, the fourth overwritten by the next pixel's first.
        size_t x = 0;
        // Stops one pixel early, since a four-byte store there would run past the row. With two
        // pixels, the first writes bytes 0 to 3 and the last, copied below, bytes 3 to 5. Writing
        // x + 1 < w rather than x < w - 1 also keeps a width of 0 from wrapping round.
        for (; x + 1 < w; ++x) std::memcpy(out + 3 * x, &wide_[in[x]], 4);
        for (; x < w; ++x) std::memcpy(out + 3 * x, table_[in[x]], 3);
        return out;
    }
    if (from_ == PixelKind::Grey && to_ == PixelKind::Rgb) {
        for (size_t x = 0; x < w; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
        return out;
    }
    if (from_ == PixelKind::Rgb && to_ == PixelKind::Grey) {
        for (size_t x = 0; x < w; ++x) out[x] = luma(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
        return out;
    }
    if (from_ == PixelKind::Rgb && to_ == PixelKind::Rgba) {
        for (size_t x = 0; x < w; ++x) {
            out[4 * x] = in[3 * x], out[4 * x + 1] = in[3 * x + 1], out[4 * x + 2] = in[3 * x + 2];
            out[4 * x + 3] = 255;
        }
        return out;
    }
    // First to RGB or RGBA (alpha kept only when the target has it), then to grey if asked.
    const bool wantAlpha = to_ == PixelKind::Rgba;
    const size_t step = wantAlpha ? 4 : 3;
    for (size_t x = 0; x < w; ++x) {
        uint8_t r, g, b, a = 255;
        switch (from_) {
            case PixelKind::Indexed:
                r = table_[in[x]][0], g = table_[in[x]][1], b = table_[in[x]][2];
                break;
            case PixelKind::Grey:
                r = g = b = in[x];
                break;
            case PixelKind::Rgb:
                r = in[3 * x], g = in[3 * x + 1], b = in[3 * x + 2];
                break;
            default:
                r = in[4 * x], g = in[4 * x + 1], b = in[4 * x + 2], a = in[4 * x + 3];
                // Opaque pixels skip the blend, so composited_ records that the background really
                // was used. It stays set for the following rows.
                if (!wantAlpha && a != 255) {
                    r = over(r, a, background_.r);
                    g = over(g, a, background_.g);
                    b = over(b, a, background_.b);
                    composited_ = true;
                }
                break;
        }
        if (to_ == PixelKind::Grey) {
            out[x] = luma(r, g, b);
            continue;
        }
        uint8_t *o = out + step * x;
        o[0] = r, o[1] = g, o[2] = b;
        if (wantAlpha) o[3] = a;
    }
    return out;
}

bool ConvertingSink::start(const LineLayout &layout, std::string &error) {
    // Built from the original layout, whose palette it needs; the copy passed on has its palette
    // cleared.
    converter_ = std::make_unique<RowConverter>(layout, kind_, background_);
    LineLayout converted = layout;
    converted.kind = kind_;
    converted.palette.clear();
    converted.indexBits = 8;
    buffer_.resize(converted.rowBytes());
    return inner_.start(converted, error);
}

// Needs start() first. The buffer is reused, so a converted row holds only until the next put().
bool ConvertingSink::put(const uint8_t *row, std::string &error) {
    return inner_.put(converter_->convert(row, buffer_.data()), error);
}

}  // namespace zedcli
