// Pictures as hosts find them: without the 512-byte file header or behind a MacBinary header
// (opened with ZED_MODE_FIND_PICTURE, by name and through a host table), version-2 pixel
// opcodes that carry a BitMap, and runs of zero bytes in front of the version.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/context.h"
#include "read/find.h"
#include "support/mem_io.h"
#include "support/opened_picture.h"
#include "support/pict_builder.h"
#include "zedpict.h"

using namespace zed;
using namespace zedtest;

namespace {

constexpr int16_t kWidth = 21;
constexpr int16_t kHeight = 9;
const Rect kFrame{0, 0, kHeight, kWidth};

Bytes indexedPicture() {
    return simpleIndexed8(kWidth, kHeight, randomRows(kHeight, kWidth, 5));
}

// Every line of a picture in the default line mode, or the negative open result.
struct Read {
    int16_t open;
    ImageInfo info;
    Bytes lines;
};

Read readAll(const void *target, uint16_t mode) {
    Read r{};
    r.open = ZEDOPEN(target, mode, &r.info);
    if (r.open < 0) return r;
    uint16_t lineBytes = 0;
    EXPECT_EQ(ZEDCONTROL(r.open, ZED_CTL_LINE_SIZE, 0, 0, &lineBytes), 0);
    r.lines.resize(size_t(lineBytes) * size_t(r.info.height));
    EXPECT_EQ(ZEDGETLINE(r.open, r.info.height, r.lines.data(), 0), 0);
    // Back to the top, as a host filling its bitmap twice would.
    EXPECT_EQ(ZEDSEEK(r.open, 1), 0);
    EXPECT_EQ(ZEDSEEK(r.open, 0), 0);
    Bytes again(r.lines.size());
    EXPECT_EQ(ZEDGETLINE(r.open, r.info.height, again.data(), 0), 0);
    EXPECT_EQ(again, r.lines);
    EXPECT_EQ(ZEDCLOSE(r.open), 0);
    return r;
}

Read readMemory(const Bytes &bytes, uint16_t mode) {
    MemFile f(bytes);
    return readAll(f.target(), static_cast<uint16_t>(mode | ZED_MODE_HOST_IO));
}

class TempFile {
  public:
    explicit TempFile(const Bytes &bytes) {
        static int serial = 0;
        path_ = ::testing::TempDir() + "zedpict_found_" + std::to_string(::getpid()) + "_" +
                std::to_string(serial++) + ".pict";
        FILE *out = std::fopen(path_.c_str(), "wb");
        EXPECT_NE(out, nullptr);
        if (out) {
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
            std::fclose(out);
        }
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const char *path() const { return path_.c_str(); }

  private:
    std::string path_;
};

// A MacBinary header in front of `fork`: version byte 0, a file name, type 'PICT', the
// data-fork length as given (real copies carry wrong ones as well).
Bytes macBinary(const Bytes &fork, uint32_t forkLength) {
    Bytes head(128, 0);
    const char name[] = "Picture";
    head[1] = sizeof name - 1;
    std::memcpy(&head[2], name, sizeof name - 1);
    std::memcpy(&head[65], "PICTttxt", 8);
    head[83] = static_cast<uint8_t>(forkLength >> 24);
    head[84] = static_cast<uint8_t>(forkLength >> 16);
    head[85] = static_cast<uint8_t>(forkLength >> 8);
    head[86] = static_cast<uint8_t>(forkLength);
    head.insert(head.end(), fork.begin(), fork.end());
    return head;
}

Bytes withoutFileHeader(const Bytes &picture) {
    return Bytes(picture.begin() + 512, picture.end());
}

struct FoundCase {
    const char *name;
    Bytes bytes;
    bool opensWithoutTheBit;
};

std::vector<FoundCase> foundCases() {
    const Bytes full = indexedPicture();
    const Bytes bare = withoutFileHeader(full);
    const auto forkSize = static_cast<uint32_t>(full.size());
    return {
        {"usual layout", full, true},
        {"no file header", bare, false},
        {"MacBinary, file header", macBinary(full, forkSize), false},
        {"MacBinary, no file header", macBinary(bare, static_cast<uint32_t>(bare.size())), false},
        {"MacBinary, fork length beyond the file", macBinary(full, forkSize + 100000), false},
        {"MacBinary, fork length 0", macBinary(full, 0), false},
    };
}

TEST(PicturesAsFound, FindPictureOpensEveryLayoutWithTheSameLines) {
    const Read reference = readMemory(indexedPicture(), ZED_MODE_READ);
    ASSERT_GE(reference.open, 0);
    for (const FoundCase &c : foundCases()) {
        SCOPED_TRACE(c.name);
        const Read viaHost = readMemory(c.bytes, ZED_MODE_FIND_PICTURE);
        ASSERT_GE(viaHost.open, 0);
        EXPECT_EQ(viaHost.info.width, kWidth);
        EXPECT_EQ(viaHost.info.height, kHeight);
        EXPECT_EQ(viaHost.lines, reference.lines);

        const TempFile file(c.bytes);
        const Read byName = readAll(file.path(), ZED_MODE_FIND_PICTURE);
        ASSERT_GE(byName.open, 0);
        EXPECT_EQ(byName.lines, reference.lines);
    }
}

TEST(PicturesAsFound, WithoutTheBitOnlyTheUsualLayoutOpens) {
    for (const FoundCase &c : foundCases()) {
        SCOPED_TRACE(c.name);
        const Read r = readMemory(c.bytes, ZED_MODE_READ);
        if (c.opensWithoutTheBit) {
            EXPECT_GE(r.open, 0);
        } else {
            EXPECT_EQ(r.open, -ZED_ERR_NOT_PICT);
        }
    }
}

TEST(PicturesAsFound, FindPictureLeavesWhatIsNoPictureRefused) {
    const std::vector<std::pair<const char *, Bytes>> cases = {
        {"empty", {}},
        {"text", Bytes(700, 'x')},
        {"MacBinary header over text", macBinary(Bytes(700, 'x'), 700)},
        {"zeros", Bytes(2000, 0)},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readMemory(bytes, ZED_MODE_FIND_PICTURE).open, -ZED_ERR_NOT_PICT);
    }
}

// The same 1-bit rows as a version-1 picture and as a version-2 picture whose pixel opcode
// carries a BitMap (rowBytes without its top bit), in one band or two.
Bytes bitmapPicture(int version, uint16_t opcode, bool twoBands) {
    constexpr uint16_t kRowBytes = 4;  // rows below 8 bytes are stored unpacked
    const std::vector<Bytes> rows = randomRows(kHeight, kRowBytes, 17);
    PictBuilder b;
    b.header(kFrame);
    if (version == 1) {
        b.version1();
    } else {
        b.version2().headerOp(kFrame);
    }
    const int16_t split = twoBands ? 4 : kHeight;
    const Rect top{0, 0, split, kWidth};
    b.bitMapOp(opcode, kRowBytes, top, top, top);
    b.rawRows(std::vector<Bytes>(rows.begin(), rows.begin() + split));
    if (twoBands) {
        if (version == 2) b.padEven();
        const Rect bottom{split, 0, kHeight, kWidth};
        b.bitMapOp(opcode, kRowBytes, bottom, bottom, bottom);
        b.rawRows(std::vector<Bytes>(rows.begin() + split, rows.end()));
    }
    if (version == 2) b.padEven();
    b.end();
    return b.bytes();
}

TEST(PicturesAsFound, Version2BitMapsReadAsTheirVersion1Twins) {
    struct Case {
        const char *name;
        uint16_t opcode;
        bool twoBands;
    };
    const Case cases[] = {
        {"BitsRect", kOpBitsRect, false},
        {"BitsRgn with its mask", kOpBitsRgn, false},
        {"PackBitsRect", kOpPackBitsRect, false},
        {"BitsRect in two bands", kOpBitsRect, true},
        {"PackBitsRgn in two bands", kOpPackBitsRgn, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Read v1 = readMemory(bitmapPicture(1, c.opcode, c.twoBands), ZED_MODE_READ);
        const Read v2 = readMemory(bitmapPicture(2, c.opcode, c.twoBands), ZED_MODE_READ);
        ASSERT_GE(v1.open, 0);
        ASSERT_GE(v2.open, 0);
        EXPECT_EQ(v2.info.colorType, 0);
        EXPECT_EQ(v2.info.bitsPerSample, 1);
        EXPECT_EQ(v2.info.compression, 0);
        EXPECT_EQ(v2.info.width, kWidth);
        EXPECT_EQ(v2.info.height, kHeight);
        EXPECT_EQ(v2.lines, v1.lines);
        // The rows hold both colours, so the comparison means something.
        EXPECT_NE(std::count(v1.lines.begin(), v1.lines.end(), 0), 0);
        EXPECT_NE(std::count(v1.lines.begin(), v1.lines.end(), 255), 0);
    }
}

TEST(PicturesAsFound, Version2BitMapHasNoColourTable) {
    OpenedPicture pic(bitmapPicture(2, kOpPackBitsRect, false));
    ASSERT_TRUE(pic);
    const int16_t h = pic.handle();
    const FileContext &ctx = *getContext(h);
    EXPECT_EQ(ctx.hasColorTable, 0);
    EXPECT_EQ(ctx.colorTable, nullptr);
    EXPECT_EQ(ctx.packedRowBytes, 4);
    // The palette is the 1-bit grey pair: white, then black.
    EXPECT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_MODE, ZED_LINE_INDEX, 0, nullptr), 0);
    uint8_t palette[6];
    EXPECT_EQ(ZEDCONTROL(h, ZED_CTL_PALETTE, 0, 0, palette), 0);
    const uint8_t expected[6] = {255, 255, 255, 0, 0, 0};
    EXPECT_EQ(std::memcmp(palette, expected, 6), 0);
}

// picSize and picFrame, `zeros` zero bytes, then a version-1 picture's version and rows.
Bytes zerosBeforeVersion(size_t zeros) {
    const Bytes v1 = bitmapPicture(1, kOpBitsRect, false);
    Bytes out(v1.begin(), v1.begin() + 522);
    out.insert(out.end(), zeros, 0);
    out.insert(out.end(), v1.begin() + 522, v1.end());
    return out;
}

TEST(PicturesAsFound, ZeroRunsBeforeTheVersion) {
    const Read plain = readMemory(zerosBeforeVersion(0), ZED_MODE_READ);
    ASSERT_GE(plain.open, 0);
    // Runs the one-byte reads take, runs that need the block reads and their move back, and
    // runs that end inside and at the edge of a block.
    for (size_t zeros : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{5000},
                         size_t{4096 + 16}, size_t{60000}}) {
        SCOPED_TRACE(zeros);
        const Read r = readMemory(zerosBeforeVersion(zeros), ZED_MODE_READ);
        ASSERT_GE(r.open, 0);
        EXPECT_EQ(r.lines, plain.lines);
    }
    // Beyond 64 KiB of zeros no picture is taken to follow.
    EXPECT_EQ(readMemory(zerosBeforeVersion(70000), ZED_MODE_READ).open, -ZED_ERR_NOT_PICT);
}

TEST(PicturesAsFound, AnEndlessStreamOfZerosIsNoPicture) {
    if (::access("/dev/zero", R_OK) != 0) GTEST_SKIP() << "no /dev/zero";
    ImageInfo info{};
    EXPECT_EQ(ZEDOPEN("/dev/zero", ZED_MODE_READ, &info), -ZED_ERR_NOT_PICT);
    EXPECT_EQ(ZEDOPEN("/dev/zero", ZED_MODE_READ | ZED_MODE_FIND_PICTURE, &info),
              -ZED_ERR_NOT_PICT);
    for (int16_t h = 0; h < kSlotCount; ++h) EXPECT_EQ(getContext(h), nullptr);
}

TEST(PicturesAsFound, FindPictureStartNamesWhereThePictureLies) {
    const Bytes full = indexedPicture();
    const Bytes bare = withoutFileHeader(full);
    struct Case {
        const char *name;
        Bytes bytes;
        bool found;
        uint32_t offset;
        LeadingHeader header;
    };
    const Case cases[] = {
        {"usual layout", full, true, 512, LeadingHeader::File},
        {"no file header", bare, true, 0, LeadingHeader::None},
        {"MacBinary, file header", macBinary(full, 1), true, 640, LeadingHeader::MacBinary},
        {"MacBinary, no file header", macBinary(bare, 1), true, 128, LeadingHeader::MacBinary},
        {"text", Bytes(700, 'x'), false, 0, LeadingHeader::File},
        {"MacBinary header over text", macBinary(Bytes(700, 'x'), 700), false, 0,
         LeadingHeader::File},
        {"the start of a picture only", Bytes(full.begin(), full.begin() + 520), false, 0,
         LeadingHeader::File},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PictureLocation start{};
        // Only the probe's bytes are looked at.
        const size_t size = std::min<size_t>(c.bytes.size(), kPictureProbeBytes);
        ASSERT_EQ(findPictureStart(c.bytes.data(), size, start), c.found);
        if (!c.found) continue;
        EXPECT_EQ(start.picSizeOffset, c.offset);
        EXPECT_EQ(start.header, c.header);
    }
}

}  // namespace
