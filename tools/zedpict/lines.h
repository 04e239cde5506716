// The one conversion pipeline of the CLI: a line source (a picture read through the renderer or
// the line module, a PNG, Netpbm, JPEG or TIFF image) hands rows top to bottom to a line sink
// (an image writer, or the picture writer). Nothing holds more than a few rows, whatever the
// image's size.
#ifndef ZEDPICT_TOOLS_LINES_H
#define ZEDPICT_TOOLS_LINES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zedcli {

enum class PixelKind {
    Indexed,  // one palette index per byte, `indexBits` significant bits
    Grey,     // one byte per pixel, 0 black to 255 white
    Rgb,      // red, green, blue bytes
    Rgba      // red, green, blue, alpha bytes; 255 is opaque
};

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};

[[nodiscard]] inline size_t channelsOf(PixelKind kind) {
    return kind == PixelKind::Rgb ? 3 : kind == PixelKind::Rgba ? 4 : 1;
}

// What the rows of a source are.
struct LineLayout {
    int width = 0;
    int height = 0;
    PixelKind kind = PixelKind::Rgb;
    int indexBits = 8;         // Indexed only: 1, 2, 4 or 8
    std::vector<Rgb> palette;  // Indexed only: at most 2^indexBits entries
    int dpiX = 0;              // 0 when the source states no resolution
    int dpiY = 0;
    int significantBits = 8;  // bits of each sample that carry information (5 for 16-bit pixels)

    [[nodiscard]] size_t channels() const { return channelsOf(kind); }
    [[nodiscard]] size_t rowBytes() const { return static_cast<size_t>(width) * channels(); }
};

class LineSource {
  public:
    virtual ~LineSource() = default;
    [[nodiscard]] const LineLayout &layout() const { return layout_; }
    // The next row, layout().rowBytes() bytes. False with `error` set when it cannot be read.
    [[nodiscard]] virtual bool next(uint8_t *row, std::string &error) = 0;
    // The same row, left where the source holds it when it can: either `scratch` (rowBytes()
    // bytes, filled as next() fills it) or the source's own memory, valid until the next call.
    // Null with `error` set when it cannot be read.
    [[nodiscard]] virtual const uint8_t *nextInPlace(uint8_t *scratch, std::string &error) {
        return next(scratch, error) ? scratch : nullptr;
    }
    // After the last row: whatever the source has to say about its end (a picture's closing
    // checks). True when nothing went wrong.
    [[nodiscard]] virtual bool finish(std::string &) { return true; }

    // Where the rows lie, when they are stored one after another in a regular file exactly as
    // next() gives them: the file's descriptor and the first row's offset. Readers of their
    // own may then read any of them with pread. False for any other source.
    struct StoredRows {
        int fd = -1;
        int64_t offset = 0;
    };
    [[nodiscard]] virtual bool storedRows(StoredRows &) const { return false; }

  protected:
    LineLayout layout_;
};

class LineSink {
  public:
    virtual ~LineSink() = default;
    // Called once with the layout of the rows that follow.
    [[nodiscard]] virtual bool start(const LineLayout &layout, std::string &error) = 0;
    [[nodiscard]] virtual bool put(const uint8_t *row, std::string &error) = 0;
    // After the last row: completes the file.
    [[nodiscard]] virtual bool finish(std::string &error) = 0;
};

// Which side of a conversion failed.
enum class Failure { None, Input, Output };

// Every row of `source` into `sink`: start, one put per row, the source's end, finish.
[[nodiscard]] Failure pumpLines(LineSource &source, LineSink &sink, std::string &error);

// Rec. 601 luma, rounded: the grey a colour pixel becomes in grey and bilevel output.
[[nodiscard]] inline uint8_t luma(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// Turns rows of one layout into 8-bit RGB, RGBA or grey: palettes through a 256-entry table,
// alpha composited over `background` when the target has none.
class RowConverter {
  public:
    RowConverter(const LineLayout &from, PixelKind to, Rgb background = kWhite);
    // `out` holds width times the target's bytes per pixel. Returns `in` itself when nothing
    // needs converting.
    const uint8_t *convert(const uint8_t *in, uint8_t *out);
    [[nodiscard]] bool identity() const { return identity_; }
    // Whether any pixel converted so far was less than opaque and lost its alpha.
    [[nodiscard]] bool composited() const { return composited_; }

  private:
    PixelKind from_, to_;
    size_t width_;
    Rgb background_;
    bool identity_;
    bool composited_ = false;
    uint8_t table_[256][3] = {};
    uint32_t wide_[256] = {};  // the same colours in four bytes, the last zero
};

// A sink that converts each row to `kind` before handing it to `inner`.
class ConvertingSink : public LineSink {
  public:
    ConvertingSink(LineSink &inner, PixelKind kind, Rgb background)
        : inner_(inner), kind_(kind), background_(background) {}
    [[nodiscard]] bool start(const LineLayout &layout, std::string &error) override;
    [[nodiscard]] bool put(const uint8_t *row, std::string &error) override;
    [[nodiscard]] bool finish(std::string &error) override { return inner_.finish(error); }
    [[nodiscard]] bool composited() const { return converter_ && converter_->composited(); }

  private:
    LineSink &inner_;
    PixelKind kind_;
    Rgb background_;
    std::vector<uint8_t> buffer_;
    std::unique_ptr<RowConverter> converter_;
};

// 5-bit samples as the line module gives them (the value in the top bits, 31 as 248) widened
// to the full range by repeating their top bits (31 as 255).
inline void widenFiveBitSamples(uint8_t *samples, size_t count) {
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<uint8_t>(samples[i] | (samples[i] >> 5));
}

}  // namespace zedcli

#endif
