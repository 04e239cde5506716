// Row reads whose host read reports a failure: the 16-bit result of an _lread-style read is
// 0xFFFF (-1), a count other than the one asked, so the row is missing, not read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pict/types.h"
#include "support/mem_io.h"
#include "support/opened_picture.h"
#include "support/pict_builder.h"
#include "zedpict.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zed::Rect;
using zedtest::MemFile;
using zedtest::OpenedPicture;
using zedtest::PictBuilder;

Bytes rowOf(int y, int16_t width) {
    Bytes r(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) r[x] = static_cast<uint8_t>(0x40 + 16 * y + x);
    return r;
}

// A version-2 8-bit picture of three rows in the given form.
Bytes picture(int16_t width, uint16_t packType) {
    const Rect frame{0, 0, 3, width};
    zed::PixMap pm = zedtest::makePixMap(8, width, 3, packType);
    std::vector<zedtest::Rgb16> palette(256);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint16_t>(i * 0x0101);
        palette[i] = {v, v, v};
    }
    const uint16_t rowBytes = pm.rowBytes & 0x7FFF;
    std::vector<Bytes> rows;
    for (int y = 0; y < 3; ++y) {
        Bytes r = rowOf(y, width);
        r.resize(rowBytes, 0);
        rows.push_back(r);
    }
    PictBuilder b;
    b.header(frame).version2().headerOp(frame).clip(frame);
    b.pixMapOp(zed::kOpPackBitsRect, pm, palette, frame, frame);
    if (packType == 1 || rowBytes < 8) {
        b.rawRows(rows);
    } else {
        b.packedRows(rows, rowBytes);
    }
    return b.end().bytes();
}

struct FailCase {
    const char *name;
    int16_t width;
    uint16_t packType;
    int failingRead;  // of the second row: 1 the row or its length prefix, 2 a packed row's data
};

// Test output names the case, not its bytes.
void PrintTo(const FailCase &c, std::ostream *os) {
    *os << c.name;
}

class FailedRowReadTest : public ::testing::TestWithParam<FailCase> {
  protected:
    void SetUp() override {
        opened = std::make_unique<OpenedPicture>(picture(GetParam().width, GetParam().packType));
        ASSERT_TRUE(*opened);
        file = &opened->file();
        handle = opened->handle();
    }
    void TearDown() override { opened.reset(); }
    std::unique_ptr<OpenedPicture> opened;
    MemFile *file = nullptr;
    int16_t handle = -1;
};

TEST_P(FailedRowReadTest, DeliversAZeroLineAndReports10) {
    const FailCase &c = GetParam();
    Bytes line(static_cast<size_t>(c.width), 0xA5);
    ASSERT_EQ(ZEDGETLINE(handle, 1, line.data(), 0), 0);
    ASSERT_EQ(line, rowOf(0, c.width));
    // The read scribbles over its buffer and answers 0xFFFF.
    file->failReadBadlyAt(file->count(zedtest::IoOp::Read) + c.failingRead);
    // Neither the first row's bytes left in the buffers, nor the scribbles, nor anything
    // else: a zero line.
    EXPECT_EQ(ZEDGETLINE(handle, 1, line.data(), 0), ZED_ERR_SHORT_READ);
    EXPECT_EQ(line, Bytes(line.size(), 0));
    // Starting again from the first band reads the rows whole once more.
    ASSERT_EQ(ZEDSEEK(handle, 0), 0);
    Bytes lines(3 * line.size(), 0xA5);
    ASSERT_EQ(ZEDGETLINE(handle, 3, lines.data(), 0), 0);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(Bytes(lines.begin() + y * c.width, lines.begin() + (y + 1) * c.width),
                  rowOf(y, c.width))
            << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, FailedRowReadTest,
                         ::testing::Values(FailCase{"unpacked", 20, 1, 1},
                                           FailCase{"bytePrefix", 20, 0, 1},
                                           FailCase{"bytePrefixData", 20, 0, 2},
                                           FailCase{"wordPrefix", 300, 0, 1},
                                           FailCase{"wordPrefixData", 300, 0, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FailedRowRead, PassingOverAPackedRowWhosePrefixFailsReports1) {
    for (const int16_t width : {20, 300}) {  // prefixes of a byte and of a word
        OpenedPicture pic(picture(width, 0));
        ASSERT_TRUE(pic);
        const int16_t h = pic.handle();
        MemFile &f = pic.file();
        f.failReadBadlyAt(f.count(zedtest::IoOp::Read) + 2);  // the second row's prefix
        EXPECT_EQ(ZEDSEEK(h, 3), ZED_ERR_SKIP_ROW) << width;
    }
}

}  // namespace
