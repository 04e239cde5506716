/*
 * Converts between pictures and Netpbm images with buffers of one row rather than a whole image.
 * streamDecode passes picture lines through RgbLines and writes PPM or PGM; streamEncode turns PPM
 * rows into a 1-bit or direct colour picture; streamIndexedEncode reads its image twice, first to
 * survey the colours and then to write indices. The canStream functions say beforehand whether a
 * path applies, and the encoders rely on the conditions they test. Output is committed as the last
 * step, after the reader or writer has finished, so an earlier failure is reported and returns
 * without a commit.
 */
#include "stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>
#include <zedpict.hpp>

#include "image.h"
#include "messages.h"
#include "output.h"
#include "pnm_io.h"
#include "source.h"

namespace zedcli {
namespace {

// A PPM row 1000 pixels wide is 3000 bytes, so about 87 rows collect in the buffer before the
// stream has to write.
constexpr size_t kOutputBufferBytes = 256 * 1024;

std::string inputName(const std::string &path) {
    return path == "-" ? "standard input" : path;
}

bool failed(zedpict::Status status, std::string &error) {
    if (status.ok()) return false;
    error = status.message();
    return true;
}

// Turns each host line of an open picture into 8-bit RGB: indexed pictures through the
// palette of the scaled line mode, direct colour as red, green, blue with a fourth component
// dropped.
class RgbLines {
  public:
    // Call once the picture is open and its width is known to be above zero, and before next. The
    // line mode is set before the line size is asked, because the layout checks below are about
    // scaled lines.
    bool start(zedpict::Reader &reader, std::string &error) {
        const ImageInfo &info = reader.info();
        width_ = static_cast<size_t>(info.width);
        if (failed(reader.setLineMode(ZED_LINE_SCALED), error)) return false;
        if (failed(reader.lineBytes(lineBytes_), error)) return false;
        // These types are read as one palette index per pixel, which is why the line must be
        // exactly width bytes long.
        if (info.colorType == 0 || info.colorType == 2) {
            const int bits = info.bitsPerSample;
            if (bits != 1 && bits != 2 && bits != 4 && bits != 8) {
                error = "unsupported sample depth";
                return false;
            }
            if (failed(reader.palette(palette_), error)) return false;
            indexed_ = true;
            if (lineBytes_ != width_) {
                error = "unsupported line layout";
                return false;
            }
        } else {
            perPixel_ = lineBytes_ / width_;
            // The division drops a remainder, so the product is compared as well: 35 bytes for 10
            // pixels gives 3 per pixel, but 3 * 10 is not 35 and the line is refused.
            if ((perPixel_ != 3 && perPixel_ != 4) || perPixel_ * width_ != lineBytes_) {
                error = "unsupported component layout";
                return false;
            }
        }
        line_.resize(lineBytes_);
        rgb_.resize(3 * width_);
        return true;
    }

    // The next line as width red, green, blue triples.
    const uint8_t *next(zedpict::Reader &reader, std::string &error) {
        if (failed(reader.readLine(line_), error)) return nullptr;
        if (indexed_) {
            for (size_t x = 0; x < width_; ++x) {
                // Palette entries are three bytes each, so index 5 takes bytes 15 to 17.
                const uint8_t *c = &palette_.rgb[3 * size_t{line_[x]}];
                rgb_[3 * x] = c[0], rgb_[3 * x + 1] = c[1], rgb_[3 * x + 2] = c[2];
            }
            return rgb_.data();
        }
        // Lines that are already RGB are handed out without a copy. Whichever buffer is returned,
        // the next call overwrites it, so the caller must be done with one line before asking for
        // another.
        if (perPixel_ == 3) return line_.data();
        for (size_t x = 0; x < width_; ++x) {
            const uint8_t *p = &line_[4 * x];
            rgb_[3 * x] = p[0], rgb_[3 * x + 1] = p[1], rgb_[3 * x + 2] = p[2];
        }
        return rgb_.data();
    }

  private:
    size_t width_ = 0;
    size_t lineBytes_ = 0;
    // Used for direct colour only; indexed lines go through palette_ instead.
    size_t perPixel_ = 3;
    bool indexed_ = false;
    zedpict::Palette palette_;
    std::vector<uint8_t> line_;
    std::vector<uint8_t> rgb_;
};

// The binary PPM or PGM header as libnetpbm writes it.
bool writeHeader(std::FILE *file, OutputFormat format, int width, int height) {
    // Anything other than Ppm gets the grey magic, so callers must pass only Ppm or Pgm, as
    // canStreamDecode ensures. A 640 by 480 PPM starts "P6", "640 480", "255", each ended by a
    // newline.
    const char magic = format == OutputFormat::Ppm ? '6' : '5';
    return std::fprintf(file, "P%c\n%d %d\n255\n", magic, width, height) > 0;
}

// A binary PPM header: "P6", width, height and maxval as decimal numbers separated by
// whitespace or comments, then one whitespace byte. Leaves the stream at the first pixel.
bool readPpmHeader(std::FILE *file, int &width, int &height, int &maxval) {
    if (std::fgetc(file) != 'P' || std::fgetc(file) != '6') return false;
    int *fields[] = {&width, &height, &maxval};
    for (int *field : fields) {
        int c = std::fgetc(file);
        // Runs of whitespace and comments are skipped together, since a comment may be followed by
        // more of either. At the end of the file c is EOF, which is neither space nor digit, so
        // the loop ends and the header is refused.
        while (c == '#' || std::isspace(c)) {
            if (c == '#') {
                while (c != '\n' && c != EOF) c = std::fgetc(file);
            }
            c = std::fgetc(file);
        }
        if (!std::isdigit(c)) return false;
        long value = 0;
        while (std::isdigit(c)) {
            value = value * 10 + (c - '0');
            // Checked after every digit, so value never exceeds 10000009 and cannot overflow
            // however many digits the file holds.
            if (value > 1000000) return false;
            c = std::fgetc(file);
        }
        *field = static_cast<int>(value);
        // Only one byte is consumed after maxval, because the next one may be a pixel whose value
        // happens to be that of a space or newline.
        if (field == &maxval && !std::isspace(c)) return false;
        // The byte after width or height goes back to the stream, so that a '#' directly behind
        // the number still starts a comment.
        if (field != &maxval) std::ungetc(c, file);
    }
    return true;
}

struct FileCloser {
    // unique_ptr does not call its deleter for a null pointer, so a failed fopen needs no test
    // here.
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

// Answers from the output name and format alone. The picture is not opened, so streamDecode can
// still refuse it with a message.
bool canStreamDecode(const std::string &, const std::string &output, OutputFormat format) {
    return output != "-" && (format == OutputFormat::Ppm || format == OutputFormat::Pgm);
}

bool streamDecode(const std::string &input, const std::string &output, OutputFormat format) {
    std::string error;
    PictSource source;
    zedpict::Reader reader;
    RgbLines lines;
    if (!source.load(input, error) || failed(source.openPicture(reader), error)) {
        reportFailure(inputName(input), error);
        return false;
    }
    const int width = reader.info().width;
    const int height = reader.info().height;
    // Must come before lines.start, which divides the line size by the width.
    if (width <= 0 || height <= 0) {
        reportFailure(inputName(input), "picture has no pixels");
        return false;
    }
    // Done before the output is opened, so a picture with an unsupported layout is reported
    // without touching the output.
    if (!lines.start(reader, error)) {
        reportFailure(inputName(input), error);
        return false;
    }

    // Lines go out in large writes rather than two per line. The buffer outlives the stream,
    // which is closed when `out` commits or goes.
    std::vector<char> outputBuffer(kOutputBufferBytes);
    OutputFile out;
    if (!out.open(output, error)) {
        reportFailure(output, error);
        return false;
    }
    std::FILE *file = out.stream();
    // setvbuf has to precede the first write to the stream. outputBuffer is declared ahead of out
    // and is therefore destroyed after it.
    std::setvbuf(file, outputBuffer.data(), _IOFBF, outputBuffer.size());
    const bool grey = format == OutputFormat::Pgm;
    std::vector<uint8_t> greys(grey ? static_cast<size_t>(width) : 0);
    bool written = writeHeader(file, format, width, height);
    // A failed write ends the loop but is reported only after the reader is closed, so a failure
    // to close takes precedence over it.
    for (int y = 0; y < height && written; ++y) {
        const uint8_t *rgb = lines.next(reader, error);
        // A picture that fails part of the way leaves no output, as if read whole first.
        if (!rgb) {
            reportFailure(inputName(input), error);
            return false;
        }
        if (grey) {
            for (int x = 0; x < width; ++x)
                greys[x] = luma(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]);
            written = std::fwrite(greys.data(), 1, greys.size(), file) == greys.size();
        } else {
            const size_t bytes = 3 * static_cast<size_t>(width);
            written = std::fwrite(rgb, 1, bytes, file) == bytes;
        }
    }
    if (failed(reader.close(), error)) {
        reportFailure(inputName(input), error);
        return false;
    }
    if (!written) error = "cannot write the image";
    // The short circuit keeps commit from running after a failed write.
    if (!written || !out.commit(error)) {
        reportFailure(output, error);
        return false;
    }
    return true;
}

bool canStreamEncode(const std::string &input, const EncodeOptions &options) {
    const int depth = options.depth;
    // Depth 0 leaves the choice to the encoder, which then takes 32. Depths 2, 4 and 8 need a
    // palette and belong to canStreamIndexedEncode.
    if (input == "-" || (depth != 0 && depth != 1 && depth != 16 && depth != 32)) return false;
    // Anything unusual about the image (another maxval, a size no picture can have, rows
    // missing at the end) is left to the whole-image path and its messages.
    File file(std::fopen(input.c_str(), "rb"));
    int width = 0, height = 0, maxval = 0;
    if (!file || !readPpmHeader(file.get(), width, height, maxval) || maxval != 255) return false;
    // The picture's width and height are int16_t, so 32767 is the largest side that survives the
    // casts in streamEncode.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return false;
    const long pixelsAt = std::ftell(file.get());
    struct stat st;
    if (pixelsAt < 0 || fstat(fileno(file.get()), &st) != 0) return false;
    // The file must hold every row, while extra bytes at the end are accepted. A 2 by 2 image with
    // an 11-byte header needs 12 bytes of pixels, so 23 in all. The product is formed as long long
    // because the largest size, over 3.2 billion bytes, does not fit an int.
    return st.st_size - pixelsAt >= 3 * static_cast<long long>(width) * height;
}

bool streamEncode(const std::string &input, const std::string &output,
                  const EncodeOptions &options) {
    File file(std::fopen(input.c_str(), "rb"));
    int width = 0, height = 0, maxval = 0;
    // The header is parsed again to bring this newly opened stream to the first pixel. Its maxval
    // is not tested here; canStreamEncode has to have accepted the file.
    if (!file || !readPpmHeader(file.get(), width, height, maxval)) {
        reportFailure(input, "cannot read the image");
        return false;
    }
    std::string error;
    if (output == "-") {
        reportFailure("standard output", "a picture can only be written to a file");
        return false;
    }
    OutputFile out;
    // Only the temporary path is needed from here on: the stream is closed because the writer
    // opens that path itself.
    if (!out.open(output, error) || !out.closeStream(error)) {
        reportFailure(output, error);
        return false;
    }

    // 1-bit pictures take one byte per pixel in the index line mode, 1 for black; direct
    // colour takes the PPM's rows as they are.
    const int depth = options.depth ? options.depth : 32;
    const bool bilevel = depth == 1;
    ImageInfo info{};
    info.width = static_cast<int16_t>(width);
    info.height = static_cast<int16_t>(height);
    info.colorType = bilevel ? 0 : 3;
    // Bits are counted per component: depth 16 stores 5 for each colour, depth 32 stores 8.
    info.bitsPerSample = bilevel ? 1 : depth == 16 ? 5 : 8;
    info.compression = static_cast<int16_t>(options.compression);
    zedpict::Writer writer;
    if (failed(writer.open(out.temporaryPath(), info), error) ||
        failed(writer.setLineMode(bilevel ? ZED_LINE_INDEX : ZED_LINE_SCALED), error)) {
        reportFailure(output, error);
        return false;
    }
    if (options.dpi > 0) {
        const auto dpi = static_cast<uint16_t>(options.dpi);
        if (failed(writer.setResolution({dpi, dpi}), error)) {
            reportFailure(output, error);
            return false;
        }
    }
    const size_t rgbBytes = 3 * static_cast<size_t>(width);
    size_t lineBytes = 0;
    // Checked once before the loop, so that each buffer passed to writeLine has the length the
    // writer expects: width bytes for 1-bit pictures, three times that for direct colour.
    if (failed(writer.lineBytes(lineBytes), error) ||
        lineBytes != (bilevel ? static_cast<size_t>(width) : rgbBytes)) {
        reportFailure(output,
                      error.empty() ? "unexpected line size for the picture being written" : error);
        return false;
    }
    std::vector<uint8_t> rgb(rgbBytes);
    std::vector<uint8_t> samples(bilevel ? static_cast<size_t>(width) : 0);
    for (int y = 0; y < height; ++y) {
        // canStreamEncode measured the file earlier, but it may have become shorter since, so each
        // row is still checked.
        if (std::fread(rgb.data(), 1, rgbBytes, file.get()) != rgbBytes) {
            reportFailure(input, "the image ends early");
            return false;
        }
        if (bilevel) {
            for (int x = 0; x < width; ++x)
                samples[x] = luma(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]) < 128 ? 1 : 0;
        }
        if (failed(writer.writeLine(bilevel ? samples : rgb), error)) {
            reportFailure(output, error);
            return false;
        }
    }
    // commit runs only if finish succeeded, so an incomplete picture is not committed.
    if (failed(writer.finish(), error) || !out.commit(error)) {
        reportFailure(output, error);
        return false;
    }
    return true;
}

namespace {

// Packs a pixel as red, green, blue from the high byte down, so numeric order sorts by red first.
// Grey 128 becomes 0x808080, the same key as an RGB pixel of that grey. A fourth component is
// ignored.
uint32_t colourKey(const uint8_t *p, PixelKind kind) {
    if (kind == PixelKind::Grey) return uint32_t{p[0]} << 16 | uint32_t{p[0]} << 8 | p[0];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// How the pixels of an indexed picture are chosen, decided from the whole image.
enum class IndexRule {
    Bilevel,     // 1 bit, set for dark pixels
    GreyValue,   // the grey palette: the value is the index
    OwnColours,  // the image's own colours, in order of their RGB value
    Cube,        // 8 reds, 8 greens and 4 blues
    GreyLevels   // greys spread evenly over the levels, by luma
};

// What the first pass learns: whether a grey image is bilevel, and the image's colours up to one
// more than the picture can hold (with whether those seen so far are all grey).
struct ImageSurvey {
    bool bilevel = true;
    bool allGrey = true;
    // The keys come from colourKey. The values stay 0 during the survey and become palette indices
    // only when streamIndexedEncode chooses OwnColours.
    std::map<uint32_t, uint8_t> seen;
};

// Reads to the last row even when both answers are already settled, because the caller counts on
// this pass to find rows that cannot be read.
bool surveyImage(PnmRows &rows, size_t levels, ImageSurvey &survey, std::string &error) {
    std::vector<uint8_t> row(rows.rowBytes());
    // Bytes per pixel, so that the colour loop moves by whole pixels.
    const size_t step = rows.rowBytes() / static_cast<size_t>(rows.width());
    const bool grey = rows.kind() == PixelKind::Grey;
    for (int y = 0; y < rows.height(); ++y) {
        if (!rows.next(row.data(), error)) return false;
        // For colour images bilevel simply stays true. That does no harm, as the flag is consulted
        // only at depth 0, which canStreamIndexedEncode allows for grey images alone.
        if (grey && survey.bilevel) {
            survey.bilevel =
                std::all_of(row.begin(), row.end(), [](uint8_t v) { return v == 0 || v == 255; });
        }
        // Stops once one colour too many is held: with 4 levels the fifth colour proves that the
        // image does not fit, and the map stays small for photographs. With levels 0 only the
        // first colour is stored.
        for (size_t i = 0; i < row.size() && survey.seen.size() <= levels; i += step) {
            const uint8_t *p = &row[i];
            survey.allGrey = survey.allGrey && (grey || (p[0] == p[1] && p[1] == p[2]));
            survey.seen.emplace(colourKey(p, rows.kind()), 0);
        }
    }
    return true;
}

}  // namespace

bool canStreamIndexedEncode(const std::string &input, const EncodeOptions &options) {
    const int depth = options.depth;
    if (input == "-" || (depth != 0 && depth != 2 && depth != 4 && depth != 8)) return false;
    struct stat st;
    // The encoder rewinds the file for its second pass, so pipes and devices are not accepted.
    if (stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    File file(std::fopen(input.c_str(), "rb"));
    unsigned char magic[2] = {0, 0};
    if (!file || std::fread(magic, 1, 2, file.get()) != 2 || !isPnmSignature(magic, 2))
        return false;
    // With an explicit depth the rest of the header is not looked at; a bad one is reported by
    // streamIndexedEncode.
    if (depth != 0) return true;
    // Left to itself, only a greyscale image becomes indexed. A header that does not read is
    // left to the whole-image path and its messages.
    std::rewind(file.get());
    PnmRows rows;
    std::string error;
    return rows.open(file.get(), error) && rows.kind() == PixelKind::Grey;
}

bool streamIndexedEncode(const std::string &input, const std::string &output,
                         const EncodeOptions &options) {
    std::string error;
    File file(std::fopen(input.c_str(), "rb"));
    if (!file) {
        reportFailure(input, "cannot read the image");
        return false;
    }
    // First pass: every row, so that an image that fails to read fails before any output.
    ImageSurvey survey;
    int depth = options.depth;
    {
        // The braces end this reader before the file is rewound and a second one is opened on it.
        PnmRows rows;
        if (!rows.open(file.get(), error)) {
            reportFailure(input, error);
            return false;
        }
        // The grey palette at 8 bits and the 1-bit picture need no colours.
        const bool colours = depth != 0 && !(rows.kind() == PixelKind::Grey && depth == 8);
        if (!surveyImage(rows, colours ? size_t{1} << depth : 0, survey, error)) {
            reportFailure(input, error);
            return false;
        }
        // An image with only 0 and 255 gets 1 bit and other greys get 8, so the automatic choice
        // leads to Bilevel or GreyValue and never needs the surveyed colours.
        if (depth == 0) depth = survey.bilevel ? 1 : 8;
    }
    if (output == "-") {
        reportFailure("standard output", "a picture can only be written to a file");
        return false;
    }

    std::rewind(file.get());
    PnmRows rows;
    // The second pass starts at the header again, and the size and kind used from here on are
    // those of this reading.
    if (!rows.open(file.get(), error)) {
        reportFailure(input, error);
        return false;
    }
    const int width = rows.width();
    const int height = rows.height();
    const PixelKind kind = rows.kind();
    const size_t levels = size_t{1} << depth;
    IndexRule rule = IndexRule::Bilevel;
    // The order matters: the first rule that fits wins, and exact ones are tried before those that
    // lose colour. An RGB image of 300 colours uses Cube at depth 8 but becomes grey at depth 4.
    // More than 256 colours cannot all be grey, so GreyLevels serves depths 2 and 4.
    if (depth == 1)
        rule = IndexRule::Bilevel;
    else if (kind == PixelKind::Grey && depth == 8)
        rule = IndexRule::GreyValue;
    else if (survey.seen.size() <= levels)
        rule = IndexRule::OwnColours;
    else if (depth == 8 && !survey.allGrey)
        rule = IndexRule::Cube;
    else
        rule = IndexRule::GreyLevels;

    // The colour table has an entry for every pixel value; unused ones are black.
    std::vector<uint8_t> palette;
    const unsigned top = static_cast<unsigned>(levels - 1);
    if (rule != IndexRule::Bilevel) palette.assign(3 * levels, 0);
    for (size_t k = 0; k < levels && rule != IndexRule::Bilevel; ++k) {
        uint8_t *c = &palette[3 * k];
        if (rule == IndexRule::GreyValue) {
            c[0] = c[1] = c[2] = static_cast<uint8_t>(k);
        } else if (rule == IndexRule::Cube) {
            // The index holds red in its top three bits, green in the next three and blue in the
            // last two. Index 181 has red 5, green 5 and blue 1, giving the entry 182, 182, 85.
            c[0] = uint8_t((k >> 5) * 255 / 7);
            c[1] = uint8_t(((k >> 2) & 7) * 255 / 7);
            c[2] = uint8_t((k & 3) * 255 / 3);
        } else if (rule == IndexRule::GreyLevels) {
            // The levels run from 0 to 255 inclusive: depth 2 gives 0, 85, 170 and 255, and depth
            // 4 goes up in steps of 17.
            c[0] = c[1] = c[2] = static_cast<uint8_t>(k * 255 / top);
        }
    }
    if (rule == IndexRule::OwnColours) {
        size_t k = 0;
        // The map is walked in key order, so each colour's index matches its place in the palette.
        // The rule guarantees at most 256 colours here, so k fits in a byte.
        for (auto &[key, index] : survey.seen) {
            index = static_cast<uint8_t>(k);
            palette[3 * k] = uint8_t(key >> 16);
            palette[3 * k + 1] = uint8_t(key >> 8);
            palette[3 * k + 2] = uint8_t(key);
            ++k;
        }
    }

    OutputFile out;
    if (!out.open(output, error) || !out.closeStream(error)) {
        reportFailure(output, error);
        return false;
    }
    ImageInfo info{};
    info.width = static_cast<int16_t>(width);
    info.height = static_cast<int16_t>(height);
    info.colorType = rule == IndexRule::Bilevel ? 0 : 2;
    info.bitsPerSample = static_cast<int16_t>(depth);
    info.compression = static_cast<int16_t>(options.compression);
    zedpict::Writer writer;
    // The palette is empty for Bilevel only, and setPalette is then skipped.
    if (failed(writer.open(out.temporaryPath(), info), error) ||
        failed(writer.setLineMode(ZED_LINE_INDEX), error) ||
        (!palette.empty() && failed(writer.setPalette(palette), error))) {
        reportFailure(output, error);
        return false;
    }
    if (options.dpi > 0) {
        const auto dpi = static_cast<uint16_t>(std::min(options.dpi, 32767));
        if (failed(writer.setResolution({dpi, dpi}), error)) {
            reportFailure(output, error);
            return false;
        }
    }
    size_t lineBytes = 0;
    // Index lines take one byte per pixel even at depths 2 and 4, so the expected length is the
    // width whatever the depth.
    if (failed(writer.lineBytes(lineBytes), error) || lineBytes != static_cast<size_t>(width)) {
        reportFailure(output,
                      error.empty() ? "unexpected line size for the picture being written" : error);
        return false;
    }

    std::vector<uint8_t> row(rows.rowBytes());
    std::vector<uint8_t> indices(static_cast<size_t>(width));
    const size_t step = rows.rowBytes() / static_cast<size_t>(width);
    // Neighbouring pixels mostly share a colour: the last one looked up is kept.
    uint32_t lastKey = 0;
    uint8_t lastIndex = 0;
    // Needed because 0 is also the key of black: without the flag, a first pixel that is black
    // would match lastKey and skip its lookup.
    bool haveLast = false;
    for (int y = 0; y < height; ++y) {
        if (!rows.next(row.data(), error)) {
            reportFailure(input, error);
            return false;
        }
        for (int x = 0; x < width; ++x) {
            const uint8_t *p = &row[step * static_cast<size_t>(x)];
            const uint8_t r = p[0];
            // A grey pixel is a single byte, so p[1] would belong to its neighbour, or lie beyond
            // the row at the last pixel.
            const uint8_t g = kind == PixelKind::Grey ? p[0] : p[1];
            const uint8_t b = kind == PixelKind::Grey ? p[0] : p[2];
            uint8_t index = 0;
            switch (rule) {
                case IndexRule::Bilevel:
                    index = luma(r, g, b) < 128 ? 1 : 0;
                    break;
                case IndexRule::GreyValue:
                    index = r;
                    break;
                case IndexRule::OwnColours: {
                    const uint32_t key = colourKey(p, kind);
                    if (!haveLast || key != lastKey) {
                        const auto found = survey.seen.find(key);
                        // Every colour was seen in the first pass, unless the file changed.
                        if (found == survey.seen.end()) {
                            reportFailure(input, "the image changed while being read");
                            return false;
                        }
                        lastKey = key, lastIndex = found->second, haveLast = true;
                    }
                    index = lastIndex;
                    break;
                }
                case IndexRule::Cube:
                    // Adding half the divisor rounds to the nearest level, and the shifts place
                    // the bits as the palette loop expects. For 200, 100, 50 the levels are 5, 3
                    // and 1, so the index is 160 + 12 + 1 = 173, whose palette entry is 182, 109,
                    // 85.
                    index = static_cast<uint8_t>((r * 7 + 127) / 255 << 5 |
                                                 (g * 7 + 127) / 255 << 2 | (b * 3 + 127) / 255);
                    break;
                case IndexRule::GreyLevels:
                    // Rounds luma to the nearest level: at depth 4, luma 100 gives 1627 / 255 = 6,
                    // which the palette shows as 102.
                    index = static_cast<uint8_t>((luma(r, g, b) * top + 127) / 255);
                    break;
            }
            indices[static_cast<size_t>(x)] = index;
        }
        if (failed(writer.writeLine(indices), error)) {
            reportFailure(output, error);
            return false;
        }
    }
    if (failed(writer.finish(), error) || !out.commit(error)) {
        reportFailure(output, error);
        return false;
    }
    return true;
}

}  // namespace zedcli
