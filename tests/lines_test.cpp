// ZEDGETLINE and ZEDSEEK on whole pictures: every depth and row form, bands, the vertical
// stretch, positioning both ways, short and missing data, and the handle checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "pict/types.h"
#include "support/mem_io.h"
#include "support/opened_picture.h"
#include "support/pict_builder.h"
#include "zedpict.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zed::Rect;
using zedtest::IoOp;
using zedtest::MemFile;
using zedtest::OpenedPicture;
using zedtest::PictBuilder;

// Checks the line reader by building pictures in memory from known rows, opening them, and
// comparing the delivered lines with lines worked out separately from the same rows. makePicture()
// and hostLine() serve the tests of depths and line modes; banded() and expectedLine() serve those
// of bands, seeking and damaged data. MemFile records the reads and seeks made on it, so a test
// can also check how the reader reached a line; such tests clear the log just before the call they
// measure. The line mode has to be set before the line size is asked for, because the size depends
// on it.
std::vector<zedtest::Rgb16> greyPalette(int entries) {
    std::vector<zedtest::Rgb16> p(entries);
    for (int i = 0; i < entries; ++i) {
        // Repeats the byte in both halves, so 255 becomes 0xFFFF. The expected lines are worked
        // out from indexes alone and do not depend on these colours.
        const auto v = static_cast<uint16_t>(i * 0x0101);
        p[i] = {v, v, v};
    }
    return p;
}

// One picture per depth and stored form, with the rows it stores (as they decode) and the
// host lines a reader must give for them in lineMode 3.
struct DepthCase {
    const char *name;
    // Version 1 pictures are written with a bitmap opcode that carries no pixmap, so their cases
    // must have a pixelSize of 1.
    int version;
    int16_t pixelSize;
    // Selects the stored form: 1 raw pixels, 2 raw three-byte pixels, 3 packed by word, 4 packed
    // component planes, 0 plain packed rows.
    uint16_t packType;
    // hostLine() looks at this for planes only, where 4 means that an alpha plane comes before the
    // three colours.
    int16_t cmpCount;
    int16_t width;
};

struct Fixture {
    Bytes file;
    std::vector<Bytes> rows;      // decoded rows
    std::vector<Bytes> expected;  // lineMode-3 host lines
};

// Samples start at the high end of a byte. Sample 5 of 2 bits begins at bit 10, so it is row[1] >>
// 4, masked with 3. No sample crosses a byte, since bits is 1, 2 or 4.
unsigned sample(const Bytes &row, int i, int bits) {
    const int bit = i * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// The host line of a decoded row in `lineMode`, worked out pixel by pixel. `lineBytes` is the
// host line size; bytes of it a layout does not write are left as kUnwritten.
constexpr uint8_t kUnwritten = 0xA5;

// lineBytes matters to the two packed layouts only; the others append one pixel at a time, so
// their length follows from the width.
Bytes hostLine(const DepthCase &c, const Bytes &row, int16_t lineMode, size_t lineBytes) {
    Bytes line;
    const int w = c.width;
    const bool invert = lineMode >= 4096;
    // Adding 4096 asks for inverted samples: 4098 is layout 2, inverted.
    const int mode = invert ? lineMode - 4096 : lineMode;
    // Tests lineMode, not mode, because 0 and 4096 differ in what they do with the bytes past the
    // row.
    if (c.pixelSize <= 4 && lineMode == 0) {
        // Packed as stored (the row, then zeros past it); 1-bit lines inverted.
        for (size_t i = 0; i < lineBytes; ++i) {
            const uint8_t v = i < row.size() ? row[i] : 0;
            line.push_back(c.pixelSize == 1 ? static_cast<uint8_t>(~v) : v);
        }
        return line;
    }
    if (c.pixelSize <= 4 && mode == 0) {
        // Packed and inverted, only the bytes that hold samples.
        line.assign(lineBytes, kUnwritten);
        // With 77 one-bit pixels this sets 10 bytes; the other 67 of the line must still hold
        // kUnwritten, which shows that the reader left them alone.
        for (int i = 0; i < (w * c.pixelSize + 7) / 8; ++i) line[i] = static_cast<uint8_t>(~row[i]);
        return line;
    }
    for (int x = 0; x < w; ++x) {
        switch (c.pixelSize) {
            case 1:
            case 2:
            case 4: {
                const unsigned m = (1u << c.pixelSize) - 1;
                const unsigned v = sample(row, x, c.pixelSize);
                // Inverted within the sample's own range before any scaling: a 4-bit 3 becomes 12.
                const unsigned u = invert ? m - v : v;
                // A 4-bit 5 comes out as 5 in mode 1, as 80 in mode 2 (moved to the high bits) and
                // as 85 in mode 3 (spread over 0 to 255).
                const unsigned out = mode == 1   ? u
                                     : mode == 2 ? u << (8 - c.pixelSize)
                                                 : u * 255 / m;
                line.push_back(static_cast<uint8_t>(out));
                break;
            }
            // From 8 bits up, the line mode changes nothing, and neither does the inversion.
            case 8:
                line.push_back(row[x]);
                break;
            case 16: {
                // The pixel is stored high byte first with five bits per component. The top bit is
                // dropped, and a full component of 31 becomes 248, not 255.
                const unsigned p = (unsigned{row[2 * x]} << 8) | row[2 * x + 1];
                for (int shift : {10, 5, 0})
                    line.push_back(static_cast<uint8_t>(((p >> shift) & 31) << 3));
                break;
            }
            case 32:
                if (c.packType == 4) {
                    // A row holds one plane after another, each w bytes long. With alpha first,
                    // pixel 0 of a 70-pixel row takes bytes 70, 140 and 210, then byte 0, so alpha
                    // is delivered last.
                    const int first = c.cmpCount == 4 ? 1 : 0;
                    for (int k = first; k < first + 3; ++k) line.push_back(row[k * w + x]);
                    if (c.cmpCount == 4) line.push_back(row[x]);
                } else if (c.packType == 2) {
                    line.insert(line.end(), row.begin() + 3 * x, row.begin() + 3 * x + 3);
                } else {
                    // The first of the four stored bytes is left out of the host line.
                    line.insert(line.end(), row.begin() + 4 * x + 1, row.begin() + 4 * x + 4);
                }
                break;
        }
    }
    return line;
}

// The line size of 0 is not used, because mode 3 takes neither of the packed branches.
Bytes scaledLine(const DepthCase &c, const Bytes &row) {
    return hostLine(c, row, 3, 0);
}

// Both the file and the expected lines come from the same random rows, so a mismatch points to the
// reader or to the builder, and a fixed seed makes it repeatable.
Fixture makePicture(const DepthCase &c, int16_t height, uint32_t seed) {
    const Rect frame{0, 0, height, c.width};
    Fixture fx;
    zed::PixMap pm = zedtest::makePixMap(c.pixelSize, c.width, height, c.packType, c.cmpCount);
    // The top bit of rowBytes is a flag, not part of the length.
    uint16_t packedRowBytes = pm.rowBytes & 0x7FFF;
    size_t decoded = packedRowBytes;
    // Three-byte pixels are stored without the fourth byte, so 11 pixels make a row of 33 bytes.
    if (c.packType == 2) packedRowBytes = decoded = 3 * c.width;
    // Planes decode to a length of their own: four planes of 70 pixels give 280 bytes, while
    // packedRowBytes keeps the pixmap's value.
    if (c.packType == 4) decoded = size_t(c.cmpCount) * c.width;
    fx.rows = zedtest::randomRows(height, decoded, seed);
    for (const Bytes &r : fx.rows) fx.expected.push_back(scaledLine(c, r));

    PictBuilder b;
    b.header(frame);
    if (c.version == 1) {
        b.version1().clip(frame).bitMapOp(zed::kOpPackBitsRect, packedRowBytes, frame, frame,
                                          frame);
    } else {
        b.version2().headerOp(frame).clip(frame);
        // Pixels of 16 and 32 bits hold their colours themselves, so they use the direct opcode
        // and an empty palette.
        const bool direct = c.pixelSize >= 16;
        b.pixMapOp(direct ? zed::kOpDirectBitsRect : zed::kOpPackBitsRect, pm,
                   direct ? std::vector<zedtest::Rgb16>{} : greyPalette(1 << c.pixelSize), frame,
                   frame);
    }
    // Rows of fewer than 8 bytes are stored raw whatever the pack type says, which is why some
    // cases are only a few pixels wide. The rows have to be written in the form the reader will
    // expect from the header alone.
    const bool unpacked = packedRowBytes < 8 || c.packType == 1 || c.packType == 2;
    if (unpacked) {
        b.rawRows(fx.rows);
    } else if (c.packType == 3) {
        b.packedRowsByWord(fx.rows, packedRowBytes);
    } else {
        b.packedRows(fx.rows, packedRowBytes);
    }
    fx.file = b.end().bytes();
    return fx;
}

// The widths put rows on both sides of the 8-byte packing limit. The 300-pixel case also passes
// 250 bytes, above which a packed row's length takes two bytes in place of one.
const DepthCase kDepthCases[] = {
    {"v1OneBitPacked", 1, 1, 0, 1, 100},
    {"v1OneBitUnpacked", 1, 1, 0, 1, 40},
    {"v2OneBit", 2, 1, 0, 1, 77},
    {"twoBitPacked", 2, 2, 0, 1, 61},
    {"twoBitUnpacked", 2, 2, 0, 1, 9},
    {"fourBitPacked", 2, 4, 0, 1, 33},
    {"eightBitPacked", 2, 8, 0, 1, 300},
    {"eightBitUnpacked", 2, 8, 0, 1, 5},
    {"eightBitPackType1", 2, 8, 1, 1, 20},
    {"sixteenBitByWord", 2, 16, 3, 3, 130},
    {"sixteenBitUnpacked", 2, 16, 1, 3, 12},
    {"planes", 2, 32, 4, 3, 90},
    {"planesWithAlpha", 2, 32, 4, 4, 70},
    {"threeBytePixels", 2, 32, 2, 3, 11},
    {"wholePixelsUnpacked", 2, 32, 1, 3, 10},
    {"wholePixelsPacked", 2, 32, 0, 3, 10},
};

// GoogleTest finds this by argument type, so it must stay in the namespace of DepthCase; without
// it a failure would show the struct as raw bytes.
void PrintTo(const DepthCase &c, std::ostream *os) {
    *os << c.name;
}

// The parameters are a case and a line mode; 16 cases in 8 modes make 128 tests.
class DepthTest : public ::testing::TestWithParam<std::tuple<DepthCase, int16_t>> {};

TEST_P(DepthTest, DeliversEveryLineOfThePicture) {
    const auto &[c, lineMode] = GetParam();
    const int16_t height = 5;
    const Fixture fx = makePicture(c, height, 1234u + c.pixelSize * 7u + c.packType);
    OpenedPicture pic(fx.file);
    ASSERT_TRUE(pic);
    const int16_t h = pic.handle();
    ASSERT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_MODE, lineMode, 0, nullptr), 0);
    int16_t lineBytes = 0;
    ASSERT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &lineBytes), 0);
    // One byte per pixel, or per pixel component, except packed 1-bit lines.
    const size_t expectedBytes =
        c.pixelSize == 1 && lineMode == 0 ? (c.width + 7) / 8 : fx.expected[0].size();
    // Must stop the test on a mismatch, because the buffer below is sized from lineBytes. Only
    // mode 0 shrinks a 1-bit line: 77 pixels take 10 bytes there, but 77 bytes in mode 4096.
    ASSERT_EQ(static_cast<size_t>(lineBytes), expectedBytes);
    // Two lines, then three, in one buffer each.
    Bytes lines(size_t(lineBytes) * height, kUnwritten);
    EXPECT_EQ(ZEDGETLINE(h, 2, lines.data(), 0), 0);
    // Starts two lines into the buffer without a seek, so it also checks that the position carries
    // over from one call to the next.
    EXPECT_EQ(ZEDGETLINE(h, 3, lines.data() + 2 * lineBytes, 0), 0);
    for (int y = 0; y < height; ++y) {
        EXPECT_EQ(Bytes(lines.begin() + y * lineBytes, lines.begin() + (y + 1) * lineBytes),
                  hostLine(c, fx.rows[y], lineMode, lineBytes))
            << "line " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(DepthsFormsAndModes, DepthTest,
                         ::testing::Combine(::testing::ValuesIn(kDepthCases),
                                            ::testing::Values<int16_t>(0, 1, 2, 3, 4096, 4097, 4098,
                                                                       4099)),
                         [](const auto &info) {
                             // Test names must be unique and made of letters, digits and
                             // underscores, so a new case needs a name that is both.
                             return std::string(std::get<0>(info.param).name) + "_mode" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(GetLine, LineModeChangesTakeEffectOnTheNextLine) {
    const DepthCase c{"fourBit", 2, 4, 0, 1, 16};
    const Fixture fx = makePicture(c, 2, 99);
    OpenedPicture pic(fx.file);
    ASSERT_TRUE(pic);
    const int16_t h = pic.handle();
    Bytes line(16);
    ASSERT_EQ(ZEDGETLINE(h, 1, line.data(), 0), 0);
    // No mode has been set yet, so this also fixes mode 3 as the one a picture opens with.
    EXPECT_EQ(line, fx.expected[0]);
    ASSERT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_MODE, ZED_LINE_INDEX, 0, nullptr), 0);
    ASSERT_EQ(ZEDGETLINE(h, 1, line.data(), 0), 0);
    // Row 1, not row 0: changing the mode must not move the position.
    for (int x = 0; x < 16; ++x) EXPECT_EQ(line[x], sample(fx.rows[1], x, 4)) << x;
}

// An 8-bit picture of `bands` pixel opcodes, each `rowsPerBand` rows, starting at frame
// line `top`. Row y holds bytes y, y + 1, ...
struct Banded {
    Bytes file;
    // Bytes per stored row. In version 1 these are 96 one-bit pixels.
    int16_t width = 12;
    int16_t height;
};

Bytes bandRow(int y, int16_t width) {
    Bytes r(width);
    // Row 3 holds 9, 10, up to 20. Rows among the first 256 all begin with a different byte, so a
    // line taken from the wrong row shows up. Neighbouring bytes differ, so there are no runs to
    // pack.
    for (int x = 0; x < width; ++x) r[x] = static_cast<uint8_t>(y * 3 + x);
    return r;
}

// top moves the frame and the bands but not the contents: the first line is bandRow(0) whatever
// top is.
Banded banded(int version, int bands, int16_t rowsPerBand, int16_t top = 0) {
    Banded p;
    p.height = static_cast<int16_t>(bands * rowsPerBand);
    // Rows of 12 bytes: 12 pixels of 8 bits, or 96 of 1 bit in a version-1 picture.
    const int16_t pixels = version == 1 ? 96 : p.width;
    const Rect frame{top, 0, static_cast<int16_t>(top + p.height), pixels};
    PictBuilder b;
    b.header(frame);
    if (version == 1) {
        b.version1().clip(frame);
    } else {
        b.version2().headerOp(frame).clip(frame);
    }
    for (int k = 0; k < bands; ++k) {
        const Rect band{static_cast<int16_t>(top + k * rowsPerBand), 0,
                        static_cast<int16_t>(top + (k + 1) * rowsPerBand), pixels};
        std::vector<Bytes> rows;
        for (int y = k * rowsPerBand; y < (k + 1) * rowsPerBand; ++y)
            rows.push_back(bandRow(y, p.width));
        if (version == 1) {
            // 1-bit rows of 12 bytes: 96 pixels; the test reads them in lineMode 0.
            b.bitMapOp(zed::kOpPackBitsRect, 12, band, band, band);
        } else {
            zed::PixMap pm = zedtest::makePixMap(8, p.width, rowsPerBand, 0);
            // The source rectangle is given in the pixmap's own coordinates, so the bounds have to
            // lie where the band does.
            pm.bounds = band;
            b.pixMapOp(zed::kOpPackBitsRect, pm, greyPalette(256), band, band);
        }
        b.packedRows(rows, 12);
        if (k == 0) b.op(0xA0).u16(7);  // a comment between the bands
    }
    p.file = b.end().bytes();
    return p;
}

// The line of row y as the reader gives it: 8-bit copied; 1-bit in lineMode 0 inverted.
Bytes expectedLine(int version, int y) {
    Bytes r = bandRow(y, 12);
    if (version == 1) {
        for (uint8_t &v : r) v = static_cast<uint8_t>(~v);
    }
    return r;
}

// The parameter is the picture version. A test calls open() first, then takes lines one after
// another through line().
class BandTest : public ::testing::TestWithParam<int> {
  protected:
    void open(const Banded &p) {
        file = std::make_unique<MemFile>(p.file);
        ImageInfo info{};
        handle = file->openForReading(info);
        ASSERT_GE(handle, 0);
        // Mode 0 keeps 96 one-bit pixels packed in 12 bytes. Other modes give a byte per pixel,
        // more than the buffer in line() holds.
        if (GetParam() == 1) {
            ASSERT_EQ(ZEDCONTROL(handle, ZED_CTL_LINE_MODE, 0, 0, nullptr), 0);
        }
    }
    Bytes line() {
        Bytes l(12, 0xA5);
        EXPECT_EQ(ZEDGETLINE(handle, 1, l.data(), 0), 0);
        return l;
    }
    void TearDown() override {
        // The picture is closed while its MemFile still exists, since members are destroyed only
        // after TearDown. A failed open leaves -1, and there is nothing to close.
        if (handle >= 0) {
            EXPECT_EQ(ZEDCLOSE(handle), 0);
        }
    }
    std::unique_ptr<MemFile> file;
    int16_t handle = -1;
};

TEST_P(BandTest, ReadsStraightThroughTheBands) {
    const Banded p = banded(GetParam(), 3, 4);
    open(p);
    for (int y = 0; y < p.height; ++y) EXPECT_EQ(line(), expectedLine(GetParam(), y)) << y;
}

TEST_P(BandTest, ChangesBandsAtTheFramesLinesWhenItDoesNotStartAtZero) {
    const Banded p = banded(GetParam(), 2, 5, 100);
    open(p);
    for (int y = 0; y < p.height; ++y) EXPECT_EQ(line(), expectedLine(GetParam(), y)) << y;
}

TEST_P(BandTest, SeeksBackwardsStraightToARowPassedBefore) {
    const Banded p = banded(GetParam(), 2, 50);
    open(p);
    ASSERT_EQ(ZEDSEEK(handle, 70), 0);
    EXPECT_EQ(line(), expectedLine(GetParam(), 70));
    file->log.clear();
    ASSERT_EQ(ZEDSEEK(handle, 10), 0);
    // One move, to where the row of line 10 starts: behind the first band's header, no pass
    // over the rows above it.
    ASSERT_EQ(file->log.size(), 1u);
    EXPECT_EQ(file->log[0].op, IoOp::Seek);
    EXPECT_EQ(file->log[0].origin, 0);
    // 524 and 552 are the offsets of the first opcode behind the header. A position equal to them
    // would mean a restart rather than a direct move to the row.
    EXPECT_GT(file->log[0].arg, GetParam() == 1 ? 524 : 552);
    EXPECT_EQ(line(), expectedLine(GetParam(), 10));
    // And forwards again into the second band.
    ASSERT_EQ(ZEDSEEK(handle, 50), 0);
    EXPECT_EQ(line(), expectedLine(GetParam(), 50));
    EXPECT_EQ(line(), expectedLine(GetParam(), 51));
}

TEST_P(BandTest, SeeksBackwardsFromTheFirstBandWhenPositionsAreUnknown) {
    // A host whose seeks answer 0: no row start is known, so the reader starts again at the
    // opcode behind the header.
    const Banded p = banded(GetParam(), 2, 50);
    file = std::make_unique<MemFile>(p.file);
    // Set before the open, so that seeks made while opening give no position either.
    file->seekReportsZero = true;
    ImageInfo info{};
    handle = file->openForReading(info);
    ASSERT_GE(handle, 0);
    if (GetParam() == 1) {
        ASSERT_EQ(ZEDCONTROL(handle, ZED_CTL_LINE_MODE, 0, 0, nullptr), 0);
    }
    ASSERT_EQ(ZEDSEEK(handle, 70), 0);
    file->log.clear();
    ASSERT_EQ(ZEDSEEK(handle, 10), 0);
    int rewinds = 0;
    for (const auto &call : file->log) {
        // Origin 0 is a move to a place counted from the start of the file. The moves that pass
        // over rows use another origin and are not counted.
        if (call.op == IoOp::Seek && call.origin == 0) {
            ++rewinds;
            EXPECT_EQ(call.arg, GetParam() == 1 ? 524 : 552);
        }
    }
    EXPECT_EQ(rewinds, 1);
    EXPECT_EQ(line(), expectedLine(GetParam(), 10));
    ASSERT_EQ(ZEDSEEK(handle, 50), 0);
    EXPECT_EQ(line(), expectedLine(GetParam(), 50));
}
INSTANTIATE_TEST_SUITE_P(Versions, BandTest, ::testing::Values(1, 2),
                         [](const auto &info) { return "v" + std::to_string(info.param); });

TEST(Seek, FailuresOnTheWayAreReported) {
    const Banded p = banded(2, 2, 10);
    {
        OpenedPicture pic(p.file);
        ASSERT_TRUE(pic);
        const int16_t h = pic.handle();
        MemFile &f = pic.file();
        // The number counts every seek on the file, including those made by the open, hence the
        // count so far plus 3. The third seek from here falls among the rows being passed over.
        f.failSeekAt(f.count(IoOp::Seek) + 3);
        EXPECT_EQ(ZEDSEEK(h, 8), ZED_ERR_SKIP_ROW);
    }
    {
        OpenedPicture pic(p.file);
        ASSERT_TRUE(pic);
        const int16_t h = pic.handle();
        MemFile &f = pic.file();
        ASSERT_EQ(ZEDSEEK(h, 5), 0);
        f.failSeekAt(f.count(IoOp::Seek) + 1);  // the rewind
        // A failed move back to a row has a different code from a failure while passing over rows.
        EXPECT_EQ(ZEDSEEK(h, 2), ZED_ERR_SEEK);
    }
}

TEST(VerticalStretch, LinesComeFromEveryOtherRow) {
    // Eight stored rows drawn into four lines.
    const int16_t width = 12;
    const Rect frame{0, 0, 4, width};
    const Rect src{0, 0, 8, width};
    zed::PixMap pm = zedtest::makePixMap(8, width, 8, 0);
    std::vector<Bytes> rows;
    for (int y = 0; y < 8; ++y) rows.push_back(bandRow(y, width));
    PictBuilder b;
    b.header(frame).version2().headerOp(frame).clip(frame);
    b.pixMapOp(zed::kOpPackBitsRect, pm, greyPalette(256), src, frame).packedRows(rows, 12);
    OpenedPicture pic(b.end().bytes());
    ASSERT_TRUE(pic);
    const int16_t h = pic.handle();
    MemFile &f = pic.file();
    Bytes l(width);
    // Line n comes from stored row 2n, so the first two lines are rows 0 and 2.
    for (int y : {0, 2}) {
        ASSERT_EQ(ZEDGETLINE(h, 1, l.data(), 0), 0);
        EXPECT_EQ(l, bandRow(y, width));
    }
    ASSERT_EQ(ZEDSEEK(h, 0), 0);
    f.log.clear();
    ASSERT_EQ(ZEDSEEK(h, 3), 0);
    // Three lines passed over: six stored rows, a prefix read and a seek for each.
    int prefixes = 0;
    // A one-byte read is a row's length prefix; rows of 12 bytes are short enough for a single
    // byte.
    for (const auto &call : f.log) prefixes += call.op == IoOp::Read && call.arg == 1;
    EXPECT_EQ(prefixes, 6);
    ASSERT_EQ(ZEDGETLINE(h, 1, l.data(), 0), 0);
    EXPECT_EQ(l, bandRow(6, width));
}

TEST(ShortData, ATruncatedPictureFillsEveryLineAndReports10) {
    const Banded p = banded(2, 1, 6);
    // Cut inside the data of row 3, behind its seventh byte.
    const Bytes whole = p.file;
    const Bytes row3Stored = [] {
        // Twelve bytes without a run are stored as one literal: the flag is 12 - 1 = 11, and the
        // prefix of 13 counts the flag and the data.
        Bytes r = {13, 11};  // prefix and literal flag
        const Bytes data = bandRow(3, 12);
        r.insert(r.end(), data.begin(), data.end());
        return r;
    }();
    const auto at = std::search(whole.begin(), whole.end(), row3Stored.begin(), row3Stored.end());
    ASSERT_NE(at, whole.end());
    // Keeps the prefix, the flag and the first seven data bytes of row 3.
    const size_t cut = static_cast<size_t>(at - whole.begin()) + 2 + 7;
    OpenedPicture pic(Bytes(whole.begin(), whole.begin() + cut));
    ASSERT_TRUE(pic);
    const int16_t h = pic.handle();
    Bytes lines(6 * 12, 0xA5);
    EXPECT_EQ(ZEDGETLINE(h, 3, lines.data(), 0), 0);
    // The error is returned once for the whole call, yet all three lines are filled.
    EXPECT_EQ(ZEDGETLINE(h, 3, lines.data() + 36, 0), ZED_ERR_SHORT_READ);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(Bytes(lines.begin() + 12 * y, lines.begin() + 12 * y + 12), bandRow(y, 12));
    // Row 3 has the bytes the file gave, then zeros; rows 4 and 5 are zero rows.
    const Bytes row3(lines.begin() + 36, lines.begin() + 48);
    const Bytes full3 = bandRow(3, 12);
    EXPECT_EQ(Bytes(row3.begin(), row3.begin() + 7), Bytes(full3.begin(), full3.begin() + 7));
    EXPECT_EQ(Bytes(row3.begin() + 7, row3.end()), Bytes(5, 0));
    EXPECT_EQ(Bytes(lines.begin() + 48, lines.end()), Bytes(24, 0));
    // Passing over the missing rows fails too.
    ASSERT_EQ(ZEDSEEK(h, 0), 0);
    EXPECT_EQ(ZEDSEEK(h, 6), ZED_ERR_SKIP_ROW);
}

TEST(ShortData, LinesBelowTheLastBandAreZeroRows) {
    // The frame holds 8 lines, the only band 5; the picture ends properly after it.
    const int16_t width = 12;
    const Rect frame{0, 0, 8, width};
    const Rect band{0, 0, 5, width};
    zed::PixMap pm = zedtest::makePixMap(8, width, 5, 0);
    std::vector<Bytes> rows;
    for (int y = 0; y < 5; ++y) rows.push_back(bandRow(y, width));
    PictBuilder b;
    b.header(frame).version2().headerOp(frame).clip(frame);
    b.pixMapOp(zed::kOpPackBitsRect, pm, greyPalette(256), band, band).packedRows(rows, 12);
    OpenedPicture pic(b.end().bytes());
    ASSERT_TRUE(pic);
    const int16_t h = pic.handle();
    MemFile &f = pic.file();
    Bytes lines(8 * 12, 0xA5);
    // Unlike the truncated picture, this one ends properly, so the three lines without data are
    // zeros and no error.
    EXPECT_EQ(ZEDGETLINE(h, 8, lines.data(), 0), 0);
    EXPECT_EQ(Bytes(lines.begin() + 48, lines.begin() + 60), bandRow(4, width));
    EXPECT_EQ(Bytes(lines.begin() + 60, lines.end()), Bytes(36, 0));
    EXPECT_EQ(ZEDSEEK(h, 2), 0);
    EXPECT_EQ(ZEDSEEK(h, 8), 0);
    // Beyond the height: zero rows, reported as short data, and nothing is read.
    f.log.clear();
    Bytes more(2 * 12, 0xA5);
    EXPECT_EQ(ZEDGETLINE(h, 2, more.data(), 0), ZED_ERR_SHORT_READ);
    EXPECT_EQ(more, Bytes(24, 0));
    EXPECT_EQ(f.count(IoOp::Read), 0);
}

TEST(GetLine, CountsBelowOneDeliverNothing) {
    const Banded p = banded(2, 1, 3);
    OpenedPicture pic(p.file);
    ASSERT_TRUE(pic);
    const int16_t h = pic.handle();
    MemFile &f = pic.file();
    f.log.clear();
    Bytes l(12, 0xA5);
    EXPECT_EQ(ZEDGETLINE(h, 0, l.data(), 0), 0);
    EXPECT_EQ(ZEDGETLINE(h, -4, l.data(), 0), 0);
    // The calls touch neither the file nor the buffer, and the read of row 0 below shows that the
    // position has not moved either.
    EXPECT_TRUE(f.log.empty());
    EXPECT_EQ(l, Bytes(12, 0xA5));
    EXPECT_EQ(ZEDGETLINE(h, 1, l.data(), 0), 0);
    EXPECT_EQ(l, bandRow(0, 12));
}

TEST(Handles, LineCallsNeedAPictureOpenForReading) {
    Bytes l(16);
    // No picture is open at this point, so 3 is a handle that nobody was given.
    EXPECT_EQ(ZEDGETLINE(3, 1, l.data(), 0), ZED_ERR_BAD_HANDLE);
    EXPECT_EQ(ZEDSEEK(-1, 0), ZED_ERR_BAD_HANDLE);
    MemFile f;
    ImageInfo info{};
    info.width = 16;
    info.height = 2;
    info.colorType = 2;
    info.bitsPerSample = 8;
    info.compression = 2;
    const int16_t h = f.create(info);
    ASSERT_GE(h, 0);
    // This handle is open, but for writing, and gets the same answer as one that does not exist.
    EXPECT_EQ(ZEDGETLINE(h, 1, l.data(), 0), ZED_ERR_BAD_HANDLE);
    EXPECT_EQ(ZEDSEEK(h, 0), ZED_ERR_BAD_HANDLE);
    (void)ZEDCLOSE(h);
}

}  // namespace
