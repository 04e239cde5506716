// Stored rows of written pictures checked against an encoder built independently from the
// row format: every depth, compression and lineMode, many widths, random and run-rich lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "api/context.h"
#include "support/mem_io.h"
#include "support/oracles.h"
#include "support/pict_builder.h"

using namespace zed;
using namespace zedtest;

namespace {

// colorType 3 is RGB except at 1 bit, where the picture is stored like any other 1-bit one.
struct Format {
    int16_t colorType, bits;
};

// Bits a pixel takes in the file, which for RGB differs from the bits of a sample: 5 gives 16 and
// 8 gives 32.
int pixelSize(const Format &f) {
    if (f.colorType == 3 && f.bits != 1) return f.bits == 5 ? 16 : 32;
    return f.bits;
}

// Compression 0 stores indexed rows as they are (1), while 1 and 2 both pack them (0). 8-bit RGB
// is packed at compression 2 alone (4), and 1-bit pictures ignore the setting.
uint16_t packType(const Format &f, int16_t compression) {
    const int ps = pixelSize(f);
    if (ps == 1) return 0;
    if (ps == 16) return compression == 0 ? 1 : 3;
    if (ps == 32) return compression == 2 ? 4 : 2;
    return compression == 0 ? 1 : 0;
}

// The host line size of a format: 1-bit pictures and indexed ones one component, RGB three.
size_t hostLineBytes(const Format &f, int16_t width, int16_t lineMode) {
    return zedtest::hostLineBytes(f.bits, f.colorType == 3 ? 3 : 1, width, lineMode);
}

// The unpacked stored row for one host line.
Bytes referenceRow(const Format &f, int16_t width, int16_t lineMode, const uint8_t *line) {
    const int ps = pixelSize(f);
    const size_t w = static_cast<size_t>(width);
    Bytes row;
    if (ps < 8) {
        const size_t data = (w * ps + 7) / 8;
        if (lineMode == 0) {
            row.assign(line, line + data);
            if (ps == 1) {
                // Packed host lines have the opposite sense to the file; lines with a byte per
                // pixel do not. Whole bytes are inverted, unused bits included: at width 10 that
                // covers the last six bits of the second byte.
                for (uint8_t &b : row) b = static_cast<uint8_t>(~b);
            }
        } else {
            row.assign(data, 0);
            for (size_t i = 0; i < w; ++i) {
                // Mode 1 takes the sample from the low bits of the host's byte, the other modes
                // from the high bits: at 2 bits, 0xC5 gives 1 or 3.
                const unsigned v = lineMode == 1 ? line[i] & ((1u << ps) - 1) : line[i] >> (8 - ps);
                const size_t bit = i * ps;
                // The leftmost pixel takes the highest bits. Pixel 5 at 2 bits starts at bit 10,
                // so it goes into byte 1, shifted left by 4.
                row[bit / 8] |= static_cast<uint8_t>(v << (8 - ps - bit % 8));
            }
        }
        // Stored rows have an even length: 17 one-bit pixels fill 3 bytes and get a fourth. It is
        // added after the inversion and so stays 0.
        row.resize((data + 1) & ~size_t{1}, 0);
    } else if (ps == 8) {
        row.assign(line, line + w);
        row.resize((w + 1) & ~size_t{1}, 0);
    } else if (ps == 16) {
        for (size_t i = 0; i < w; ++i) {
            unsigned px;
            if (lineMode == 0) {
                px = line[2 * i] << 8 | line[2 * i + 1];
            } else {
                const uint8_t *p = line + 3 * i;
                // Keeps the top five bits of each component, red highest, with bit 15 clear: FF 80
                // 08 becomes 0x7C00 | 0x0200 | 0x0001 = 0x7E01. Mode 0 above passes the host's
                // pixel through with bit 15 as it is.
                px = (p[0] & 0xF8u) << 7 | (p[1] & 0xF8u) << 2 | p[2] >> 3;
            }
            row.push_back(static_cast<uint8_t>(px >> 8));
            row.push_back(static_cast<uint8_t>(px));
        }
    } else {
        row.assign(line, line + 3 * w);
    }
    return row;
}

// The row as it stands in the file: its form, prefix and data.
Bytes referenceStored(const Format &f, int16_t compression, int16_t width, const Bytes &row) {
    const uint16_t pt = packType(f, compression);
    const int ps = pixelSize(f);
    // The size a reader takes a row by: rowBytes, of which packType 2 stores three quarters.
    size_t formBytes = row.size();
    if (ps == 32) formBytes = pt == 2 ? 3u * width : 4u * width;
    // Rows under 8 bytes are stored raw and without a length. An 8-bit row of width 6 stays raw at
    // any compression, while width 7 is padded to 8 and can be packed.
    if (formBytes < 8 || pt == 1 || pt == 2) {
        Bytes out = row;
        if (pt == 4) {
            Bytes planes;
            for (int c = 0; c < 3; ++c) {
                for (int16_t i = 0; i < width; ++i) planes.push_back(row[3 * i + c]);
            }
            // With packType 4 just width 1 comes here: its three component bytes are filled up to
            // the 4 that rowBytes promises.
            planes.resize(formBytes, 0);
            out = planes;
        }
        return out;
    }
    Bytes src = row;
    if (pt == 4) {
        // Regroups the row by component, so that R G B R G B becomes R R G G B B before it is
        // packed as one piece.
        src.clear();
        for (int c = 0; c < 3; ++c) {
            for (int16_t i = 0; i < width; ++i) src.push_back(row[3 * i + c]);
        }
    }
    // packType 3 packs whole 16-bit pixels, so runs and literals are counted in pairs of bytes.
    const size_t unit = pt == 3 ? 2 : 1;
    const Bytes packed = zedtest::referencePackBits(src.data(), src.size() / unit, unit);
    Bytes out;
    // The prefix width follows the unpacked size, however short the packed data is. 8-bit rows
    // change to two bytes, high byte first, at width 251 (padded to 252), and packType 4 rows at
    // width 63 (4 x 63 = 252).
    if (formBytes > 250) {
        out.push_back(static_cast<uint8_t>(packed.size() >> 8));
    }
    out.push_back(static_cast<uint8_t>(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

// Lines with long runs, pairs and noise, so that every encoder path is taken.
Bytes runRichLine(size_t bytes, std::mt19937 &rng) {
    Bytes line;
    while (line.size() < bytes) {
        // Kind 0 is a run of up to 300 bytes, more than the 128 one PackBits run can hold; 1 is a
        // pair, 2 a short run and 3 noise. Most values are drawn from 0 to 2, so neighbouring
        // pieces often join into longer runs.
        const unsigned kind = rng() % 4;
        const uint8_t v = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : rng() % 3);
        size_t len = kind == 0 ? 1 + rng() % 300 : kind == 1 ? 2 : 1 + rng() % 5;
        while (len-- > 0 && line.size() < bytes) {
            line.push_back(kind == 3 ? static_cast<uint8_t>(rng()) : v);
        }
    }
    return line;
}

// Writes 4968 pictures: 6 formats, 3 compressions, 6 line modes and 46 widths, with three lines
// passed in one call for each.
TEST(WrittenRowsTest, StoredRowsMatchAnIndependentEncoder) {
    const Format formats[] = {{0, 1}, {2, 2}, {2, 4}, {2, 8}, {3, 5}, {3, 8}};
    const int16_t lineModes[] = {0, 1, 2, 3, 4096 + 3, 7};
    std::vector<int16_t> widths;
    for (int16_t w = 1; w <= 24; ++w) widths.push_back(w);
    // Where row forms and prefix widths change for each depth, and long rows.
    for (int16_t w : {30,  40,  41,  62,  63,  64,  83,  84,  85,  125, 126,
                      127, 128, 129, 249, 250, 251, 252, 253, 300, 517, 1000}) {
        widths.push_back(w);
    }
    std::mt19937 rng(20261231);
    constexpr int16_t kLines = 3;
    for (const Format &fmt : formats) {
        for (int16_t compression = 0; compression <= 2; ++compression) {
            for (int16_t lineMode : lineModes) {
                for (int16_t width : widths) {
                    MemFile f;
                    ImageInfo info{};
                    info.width = width;
                    info.height = kLines;
                    info.colorType = fmt.colorType;
                    info.bitsPerSample = fmt.bits;
                    info.compression = compression;
                    const int16_t h = f.create(info);
                    ASSERT_GE(h, 0);
                    ASSERT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_MODE, lineMode, 0, nullptr), 0);
                    const size_t step = hostLineBytes(fmt, width, lineMode);
                    const Bytes lines = runRichLine(step * kLines, rng);
                    // The open has already written everything up to the first row, so whatever is
                    // appended from here on is row data.
                    const size_t rowsStart = f.data.size();
                    ASSERT_EQ(ZEDPUTLINE(h, kLines, lines.data(), 0), 0);
                    Bytes expected;
                    for (int k = 0; k < kLines; ++k) {
                        const Bytes row = referenceRow(fmt, width, lineMode, &lines[k * step]);
                        const Bytes stored = referenceStored(fmt, compression, width, row);
                        expected.insert(expected.end(), stored.begin(), stored.end());
                    }
                    // Taken before the close, which would add the end of the picture to the rows.
                    const Bytes actual(f.data.begin() + static_cast<long>(rowsStart), f.data.end());
                    ASSERT_EQ(actual, expected)
                        << pixelSize(fmt) << "-bit, compression " << compression << ", lineMode "
                        << lineMode << ", width " << width;
                    ASSERT_EQ(ZEDCLOSE(h), 0);
                }
            }
        }
    }
}

}  // namespace

namespace {

// Frame extent of a finished picture: the size in 72-dpi units, to nearest with halves up;
// below 72 dpi rounded up so that a reader's dpi x frame / 72 gives the size back.
uint16_t frameExtent(int16_t size, uint32_t dpi) {
    // 10 pixels at 37 dpi give 720 / 37 = 19.46, rounded up to 20, since 37 x 19 / 72 would fall
    // short of 10. At 144 dpi one pixel is exactly a half and becomes 1.
    const uint32_t scaled = 72u * static_cast<uint32_t>(size);
    return static_cast<uint16_t>(dpi < 72 ? (scaled + dpi - 1) / dpi : (scaled + dpi / 2) / dpi);
}

struct FileCase {
    Format fmt;
    int16_t compression, width, height, linesWritten, lineMode;
    uint16_t hDpi, vDpi;  // 0: never set
    bool palette;
};

// The whole finished file, field by field from the published layout.
Bytes referenceFile(const FileCase &c, const Bytes &lines, const Bytes &triples) {
    const Format &fmt = c.fmt;
    const int ps = pixelSize(fmt);
    const bool v1 = ps == 1;
    const uint32_t h = c.hDpi ? c.hDpi : 72, v = c.vDpi ? c.vDpi : 72;
    const Rect image{0, 0, c.height, c.width};
    Rect frame = image;
    // Version 1 has no field for a resolution, so its frame keeps the size in pixels whatever dpi
    // was set.
    if (!v1) {
        frame.bottom = static_cast<int16_t>(frameExtent(c.height, v));
        frame.right = static_cast<int16_t>(frameExtent(c.width, h));
    }
    const uint16_t pt = packType(fmt, c.compression);
    // Used for the length of a row alone; three bytes a pixel are enough host data for any of the
    // formats.
    const Bytes blankLine(3u * c.width, 0);
    const size_t n = referenceRow(fmt, c.width, 1, blankLine.data()).size();
    PictBuilder b;
    b.header(frame);
    if (v1) {
        b.u8(0x11).u8(0x01).u8(0x01).u16(10).rect(image).u8(0x98).u16(static_cast<uint16_t>(n));
        b.rect(image).rect(image).rect(image).u16(0);
    } else {
        b.u16(0x0011).u16(0x02FF).u16(0x0C00).u16(0xFFFE).u16(0).u32(h << 16).u32(v << 16);
        b.rect(image).u32(0).u16(0x0001).u16(10).rect(image);
        const bool direct = fmt.colorType == 3;
        b.u16(direct ? 0x9A : 0x98);
        if (direct) b.u32(0xFF);
        // The row length n does not serve for 32-bit pixels: rowBytes counts four bytes for each,
        // while the row holds three.
        const uint16_t rowBytes = static_cast<uint16_t>(direct ? ps / 8 * c.width : n);
        b.u16(static_cast<uint16_t>(0x8000 | rowBytes)).rect(image).u16(0).u16(pt).u32(0);
        b.u32(h << 16).u32(v << 16).u16(direct ? 16 : 0).u16(static_cast<uint16_t>(ps));
        b.u16(direct ? 3 : 1).u16(static_cast<uint16_t>(fmt.bits)).u32(0).u32(0).u32(0);
        if (!direct) {
            const int entries = 1 << fmt.bits;
            b.u32(0).u16(0x8000).u16(static_cast<uint16_t>(entries - 1));
            for (int i = 0; i < entries; ++i) {
                b.u16(static_cast<uint16_t>(i));
                for (int k = 0; k < 3; ++k) {
                    // A host's byte fills both halves of the word; the default ramp keeps
                    // its byte in the high half.
                    b.u16(static_cast<uint16_t>(c.palette ? triples[3 * i + k] * 0x0101 : i << 8));
                }
            }
        }
        b.rect(image).rect(image).u16(0);
    }
    const size_t step = hostLineBytes(fmt, c.width, c.lineMode);
    for (int16_t k = 0; k < c.height; ++k) {
        // Lines the host never wrote stand in the file as zero rows, encoded like the others, so
        // the picture has its full height. At 1 bit these zeros are not inverted.
        const Bytes row = k < c.linesWritten
                              ? referenceRow(fmt, c.width, c.lineMode, &lines[k * step])
                              : Bytes(n, 0);
        b.raw(referenceStored(fmt, c.compression, c.width, row));
    }
    // Version 2 opcodes are words at even offsets, and packed rows can end at an odd one; version
    // 1 ends with a single byte.
    if (v1) {
        b.u8(0xFF);
    } else {
        b.padEven().u16(0x00FF);
    }
    return b.bytes();
}

// The fixed seed makes the iteration number in a failure message enough to find the case again, as
// long as the draws below keep their number and order.
TEST(WrittenFilesTest, FinishedFilesMatchThePublishedLayout) {
    const Format formats[] = {{0, 1}, {3, 1}, {2, 2}, {2, 4}, {2, 8}, {5, 8}, {3, 5}, {3, 8}};
    const uint16_t dpis[] = {0, 72, 1, 37, 71, 73, 96, 143, 144, 145, 300, 2400, 65535};
    std::mt19937 rng(7);
    for (int iteration = 0; iteration < 1500; ++iteration) {
        FileCase c{};
        c.fmt = formats[rng() % std::size(formats)];
        c.compression = static_cast<int16_t>(rng() % 3);
        c.width = static_cast<int16_t>(rng() % 4 == 0 ? 1 + rng() % 400 : 1 + rng() % 40);
        c.height = static_cast<int16_t>(1 + rng() % 5);
        // About a third of the pictures get any count from 0 to the full height, so empty and
        // partly written ones are covered too.
        c.linesWritten = static_cast<int16_t>(rng() % 3 == 0 ? rng() % (c.height + 1) : c.height);
        c.lineMode = static_cast<int16_t>(rng() % 4);
        c.hDpi = rng() % 2 ? dpis[rng() % std::size(dpis)] : 0;
        c.vDpi = rng() % 2 ? dpis[rng() % std::size(dpis)] : 0;
        c.palette = rng() % 2;
        MemFile f;
        ImageInfo info{};
        info.width = c.width;
        info.height = c.height;
        info.colorType = c.fmt.colorType;
        info.bitsPerSample = c.fmt.bits;
        info.compression = c.compression;
        const int16_t h = f.create(info);
        ASSERT_GE(h, 0);
        ASSERT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_MODE, c.lineMode, 0, nullptr), 0);
        // The open has already written the header with 72 dpi, so the finished file shows whether
        // a later setting reaches it. Selector 1 is horizontal, 2 vertical.
        if (c.hDpi) {
            int32_t value = c.hDpi;
            ASSERT_EQ(ZEDCONTROL(h, ZED_CTL_RESOLUTION, 1, 0, &value), 0);
        }
        if (c.vDpi) {
            int32_t value = c.vDpi;
            ASSERT_EQ(ZEDCONTROL(h, ZED_CTL_RESOLUTION, 2, 0, &value), 0);
        }
        // Room for 256 entries; a smaller table takes the first ones. The bytes are drawn even
        // when no palette is set, so the flag does not shift later draws.
        Bytes triples(768);
        for (uint8_t &t : triples) t = static_cast<uint8_t>(rng());
        if (c.palette) {
            // Must be accepted for 1-bit and direct pictures too, whose files have no colour table
            // and so stay the same.
            ASSERT_EQ(ZEDCONTROL(h, ZED_CTL_PALETTE, 0, 0, triples.data()), 0);
        }
        const size_t step = hostLineBytes(c.fmt, c.width, c.lineMode);
        const Bytes lines = runRichLine(step * static_cast<size_t>(c.height), rng);
        if (c.linesWritten > 0) {
            ASSERT_EQ(ZEDPUTLINE(h, c.linesWritten, lines.data(), 0), 0);
        }
        ASSERT_EQ(ZEDCLOSE(h), 0);
        ASSERT_EQ(f.data, referenceFile(c, lines, triples))
            << "iteration " << iteration << ": " << c.fmt.bits << " bits, colorType "
            << c.fmt.colorType << ", compression " << c.compression << ", " << c.width << " x "
            << c.height << ", " << c.linesWritten << " lines, lineMode " << c.lineMode << ", dpi "
            << c.hDpi << "/" << c.vDpi;
    }
}

}  // namespace
