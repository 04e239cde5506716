// ZEDCLOSE on written pictures: the final frame, resolution, PixMap and colour table, the blank
// rows of an early close, padding and OpEndPic, and every failure of the finishing.
#include <gtest/gtest.h>

#include <vector>

#include "api/context.h"
#include "support/mem_io.h"
#include "support/pict_builder.h"
#include "support/write_fixture.h"

using namespace zed;
using namespace zedtest;

namespace {

// Flag 1 sets the horizontal resolution and flag 2 the vertical. Only the chosen values are
// passed, packed from the front: flags 3 takes {h, v}, while flags 2 alone takes its vertical
// value from values[0].
int16_t setResolution(int16_t h, int16_t flags, std::vector<int32_t> values) {
    return ZEDCONTROL(h, ZED_CTL_RESOLUTION, flags, 0, values.data());
}

class FinishTest : public WriterTest {
  protected:
    // Creates a picture and writes `lines` lines of the byte `fill`.
    int16_t make(MemFile &f, ImageInfo &info, int lines, uint8_t fill = 0x5A) {
        // A failed create returns its negative handle at once, since both the line size and the
        // lines need an open picture. Callers have to check the result before they rely on it.
        const int16_t h = f.create(info);
        if (h < 0) return h;
        int16_t bytes = 0;
        (void)ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &bytes);
        // Sizing the buffer by the line size the handle reports lets one helper serve different
        // colour types and depths. It holds at least one line even when `lines` is 0; in that case
        // nothing is written.
        const std::vector<uint8_t> image(static_cast<size_t>(bytes) * (lines > 0 ? lines : 1),
                                         fill);
        if (lines > 0) {
            EXPECT_EQ(ZEDPUTLINE(h, static_cast<int16_t>(lines), image.data(), 0), 0);
        }
        return h;
    }
};

struct FrameCase {
    const char *name;
    int16_t colorType, bits, width, height;
    int16_t flags;
    std::vector<int32_t> values;
    int16_t bottom, right;
    uint32_t hRes, vRes;
};

// Test output names the case, not its bytes.
void PrintTo(const FrameCase &c, std::ostream *os) {
    *os << c.name;
}

class FrameTest : public FinishTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameTest, FrameAndResolutionsAreRewrittenOnClose) {
    const FrameCase &c = GetParam();
    MemFile f;
    ImageInfo info = infoFor(c.colorType, c.bits, 2, c.width, c.height);
    const int16_t h = make(f, info, c.height);
    ASSERT_GE(h, 0);
    if (c.flags) {
        ASSERT_EQ(setResolution(h, c.flags, c.values), 0);
    }
    ASSERT_EQ(ZEDCLOSE(h), 0);
    const Bytes &d = f.data;
    // The picture begins at 512. picSize takes two bytes, then the frame's top, left, bottom and
    // right take two each, which puts bottom at 518 and right at 520.
    EXPECT_EQ(be16(d, 512), 0);  // picSize
    EXPECT_EQ(be32(d, 514), 0u);
    EXPECT_EQ(be16(d, 518), c.bottom);
    EXPECT_EQ(be16(d, 520), c.right);
    EXPECT_EQ(be32(d, 532), c.hRes);
    EXPECT_EQ(be32(d, 536), c.vRes);
    // With colorType 3 the PixMap begins four bytes later. Offsets inside the record are the same
    // in both forms, hRes at 18 and vRes at 22. The header and the PixMap each hold the
    // resolution, so a close that rewrote only one of them would fail here.
    const size_t pixMap = c.colorType == 3 ? 570 : 566;
    EXPECT_EQ(be32(d, pixMap + 18), c.hRes);
    EXPECT_EQ(be32(d, pixMap + 22), c.vRes);
    // The rest of the HeaderOp and the PixMap stand as created.
    EXPECT_EQ(be16(d, 526), 0x0C00);
    // The bounds stay in pixels while the frame is scaled: at 300 dpi a 640 x 480 picture has a
    // frame of 154 x 115 and bounds of 640 x 480.
    EXPECT_EQ(be16(d, pixMap + 6), c.height);  // bounds.bottom
    EXPECT_EQ(be16(d, pixMap + 8), c.width);   // bounds.right
}

// From 72 dpi up the frame is rounded to the nearest unit: 640 x 72 / 300 = 153.6 gives 154, and
// 480 x 72 / 300 = 115.2 gives 115. Only the low 16 bits of a value count, so 0x0001012C is taken
// as 0x012C, which is 300.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameTest,
    ::testing::Values(
        FrameCase{"default72", 2, 8, 640, 480, 0, {}, 480, 640, 0x00480000, 0x00480000},
        FrameCase{"dpi300", 2, 8, 640, 480, 3, {300, 300}, 115, 154, 0x012C0000, 0x012C0000},
        FrameCase{"dpi144", 3, 8, 640, 480, 3, {144, 144}, 240, 320, 0x00900000, 0x00900000},
        FrameCase{"horizontalOnly", 3, 5, 640, 480, 1, {144}, 480, 320, 0x00900000, 0x00480000},
        FrameCase{"verticalAlone", 2, 4, 640, 480, 2, {144}, 240, 640, 0x00480000, 0x00900000},
        FrameCase{"highBitsIgnored",
                  2,
                  2,
                  640,
                  480,
                  3,
                  {0x0001012C, 0x7FFF012C},
                  115,
                  154,
                  0x012C0000,
                  0x012C0000},
        // Below 72 dpi the frame is rounded up, so that a reader's dpi x frame / 72 gives the
        // size again: 10 x 72 / 50 = 14.4 -> 15 (15 x 50 / 72 = 10.4); 7 -> 11.
        FrameCase{"dpi50", 2, 8, 10, 7, 3, {50, 50}, 11, 15, 0x00320000, 0x00320000},
        FrameCase{"dpi1", 3, 8, 9, 3, 3, {1, 1}, 216, 648, 0x00010000, 0x00010000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FinishTest, ThirtyTwoBitOnePixelFileIs640Bytes) {
    // Stored as three bytes and a pad byte (packType 2), or as the three planes of one pixel
    // in the four bytes rowBytes gives (packType 4): the same bytes.
    for (int16_t compression : {int16_t{0}, int16_t{1}, int16_t{2}}) {
        MemFile f;
        ImageInfo info = infoFor(3, 8, compression, 1, 1);
        const int16_t h = f.create(info);
        ASSERT_GE(h, 0);
        const uint8_t pixel[3] = {0x11, 0x22, 0x33};
        ASSERT_EQ(ZEDPUTLINE(h, 1, pixel, 0), 0);
        ASSERT_EQ(ZEDCLOSE(h), 0);
        // The row starts at 634 and takes four bytes, and the end opcode takes two: 634 + 4 + 2 =
        // 640.
        ASSERT_EQ(f.data.size(), 640u);
        EXPECT_EQ(Bytes(f.data.begin() + 634, f.data.end()),
                  (Bytes{0x11, 0x22, 0x33, 0, 0x00, 0xFF}))
            << "compression " << compression;
    }
}

TEST_F(FinishTest, EightBitTwoByThreeEndsAt2692WithoutPad) {
    MemFile f;
    ImageInfo info = infoFor(2, 8, 2, 2, 3);
    const int16_t h = make(f, info, 3, 0x07);
    ASSERT_GE(h, 0);
    ASSERT_EQ(ZEDCLOSE(h), 0);
    // Three rows of 2 bytes from 2686 end at 2692. That is even, so the two-byte end opcode
    // follows directly and the file is 2694 bytes long.
    ASSERT_EQ(f.data.size(), 2694u);
    EXPECT_EQ(Bytes(f.data.begin() + 2686, f.data.end()),
              (Bytes{7, 7, 7, 7, 7, 7, 0x00, 0xFF}));  // rows of 2 bytes, unpacked
}

TEST_F(FinishTest, Version1EndsWithOneByteAtAnOddLength) {
    MemFile f;
    ImageInfo info = infoFor(0, 1, 2, 8, 2);
    const int16_t h = make(f, info, 2, 0x0F);  // lineMode 3: top bit 0
    ASSERT_GE(h, 0);
    ASSERT_EQ(ZEDCLOSE(h), 0);
    // Eight pixels fit in one byte, but a row is stored in two, so two rows from 564 end at 568.
    // The version-1 end opcode is the single byte 0xFF, and nothing is added to make the length
    // even.
    ASSERT_EQ(f.data.size(), 569u);
    EXPECT_EQ(Bytes(f.data.begin() + 564, f.data.end()), (Bytes{0, 0, 0, 0, 0xFF}));
    // The frame and the rest of the header are as created.
    EXPECT_EQ(be16(f.data, 518), 2);
    EXPECT_EQ(be16(f.data, 520), 8);
}

TEST_F(FinishTest, Version1StoresNoResolution) {
    MemFile f;
    ImageInfo info = infoFor(0, 1, 2, 16, 2);
    const int16_t h = make(f, info, 2);
    ASSERT_GE(h, 0);
    ASSERT_EQ(setResolution(h, 3, {300, 300}), 0);
    // The request is accepted, but 300 dpi must not reach the file: the 564 bytes in front of the
    // rows have to come through the close unchanged, frame included.
    const Bytes created(f.data.begin(), f.data.begin() + 564);
    ASSERT_EQ(ZEDCLOSE(h), 0);
    EXPECT_EQ(Bytes(f.data.begin(), f.data.begin() + 564), created);
}

TEST_F(FinishTest, PaletteReachesTheColourTable) {
    struct Case {
        int16_t bits;
        size_t rowsStart;
    };
    // Table entries begin at 620 and take 8 bytes each, and 18 more bytes precede the rows: 620 +
    // 256 x 8 + 18 = 2686 for 8 bits, 620 + 4 x 8 + 18 = 670 for 2 bits.
    for (const Case &c : {Case{8, 2686}, Case{2, 670}}) {
        MemFile f;
        ImageInfo info = infoFor(2, c.bits, 2, 4, 1);
        const int16_t h = make(f, info, 1);
        ASSERT_GE(h, 0);
        const int entries = 1 << c.bits;
        std::vector<uint8_t> triples(768, 0xEE);
        for (int i = 0; i < entries; ++i) {
            triples[3 * i] = static_cast<uint8_t>(i);
            triples[3 * i + 1] = static_cast<uint8_t>(255 - i);
            // This component wraps within a byte: for i = 100, 300 becomes 44, which is why the
            // check below masks with 255. Multiplying by 0x0101 then repeats the byte in both
            // halves of the word, so 0x2C is stored as 0x2C2C.
            triples[3 * i + 2] = static_cast<uint8_t>(i * 3);
        }
        ASSERT_EQ(ZEDCONTROL(h, ZED_CTL_PALETTE, 0, 0, triples.data()), 0);
        ASSERT_EQ(ZEDCLOSE(h), 0);
        EXPECT_EQ(be32(f.data, 612), 0u);  // ctSeed
        EXPECT_EQ(be16(f.data, 616), 0x8000);
        EXPECT_EQ(be16(f.data, 618), entries - 1);
        for (int i = 0; i < entries; ++i) {
            const size_t at = 620 + 8 * static_cast<size_t>(i);
            EXPECT_EQ(be16(f.data, at), i) << "entry " << i;  // value: the index
            EXPECT_EQ(be16(f.data, at + 2), i * 0x0101) << "entry " << i;
            EXPECT_EQ(be16(f.data, at + 4), (255 - i) * 0x0101) << "entry " << i;
            EXPECT_EQ(be16(f.data, at + 6), ((i * 3) & 255) * 0x0101) << "entry " << i;
        }
        // The table ends where it did: the rectangles and the row follow unmoved.
        EXPECT_EQ(be16(f.data, c.rowsStart - 14), 1);  // srcRect.bottom
        EXPECT_EQ(be16(f.data, c.rowsStart - 12), 4);  // srcRect.right
    }
}

TEST_F(FinishTest, PaletteOnPicturesWithoutTableChangesNothing) {
    // One bit gives a version-1 picture, while 5 and 8 bits are used here with colorType 3. None
    // of the three stores a colour table, yet the palette call still answers 0.
    for (int16_t bits : {int16_t{1}, int16_t{5}, int16_t{8}}) {
        MemFile f;
        const int16_t colorType = bits == 1 ? 0 : 3;
        ImageInfo info = infoFor(colorType, bits, 2, 4, 1);
        const int16_t h = make(f, info, 1);
        ASSERT_GE(h, 0);
        std::vector<uint8_t> triples(768, 0xEE);
        EXPECT_EQ(ZEDCONTROL(h, ZED_CTL_PALETTE, 0, 0, triples.data()), 0);
        const size_t created = f.data.size();
        ASSERT_EQ(ZEDCLOSE(h), 0);
        // The close may add a pad byte and a two-byte end opcode, three bytes at most. The lines
        // hold 0x5A, so 0xEE in the file would mean that palette bytes were written.
        EXPECT_LE(f.data.size(), created + 3);  // the end of the picture only
        for (uint8_t b : f.data) ASSERT_NE(b, 0xEE);
    }
}

TEST_F(FinishTest, ResolutionRequestsThatCannotBeFinishedAreRefused) {
    struct Case {
        const char *name;
        int16_t colorType, bits, width, height, flags;
        std::vector<int32_t> values;
        int16_t result;
    };
    const std::vector<Case> cases = {
        {"zeroH", 2, 8, 10, 10, 1, {0}, 3},
        {"zeroIntegerPart", 2, 8, 10, 10, 1, {0x00010000}, 3},
        {"zeroVAfterGoodH", 2, 8, 10, 10, 3, {300, 0}, 3},
        {"zeroVersion1", 0, 1, 10, 10, 2, {0}, 3},
        // 72 x 16383 / 35 is 33701.5 units, more than a frame holds; at 36 dpi 32766.
        {"wideFrameOverflows", 2, 8, 16383, 1, 1, {35}, 3},
        {"wideFrameFits", 2, 8, 16383, 1, 1, {36}, 0},
        {"tallFrameOverflows", 3, 8, 2, 32000, 2, {70}, 3},
        {"tallFrameFits", 3, 8, 2, 32000, 2, {71}, 0},
        {"version1AnyNonZero", 0, 1, 16000, 1, 1, {1}, 0},
    };
    // For the tall frames, 32000 x 72 / 70 = 32914.3 is above 32767, the largest signed 16-bit
    // value, while at 71 dpi the result is 32450.7. Version 1 stores no resolution, so even 1 dpi
    // passes with 16000 pixels, but zero is refused there too.
    for (const Case &c : cases) {
        MemFile f;
        ImageInfo info = infoFor(c.colorType, c.bits, 2, c.width, c.height);
        const int16_t h = f.create(info);
        ASSERT_GE(h, 0) << c.name;
        EXPECT_EQ(setResolution(h, c.flags, c.values), c.result) << c.name;
        // No line was written, so the close has to supply every row itself, and a refused
        // resolution must not make it fail.
        ASSERT_EQ(ZEDCLOSE(h), 0) << c.name;
    }
}

TEST_F(FinishTest, RefusedResolutionChangesNothing) {
    MemFile f;
    ImageInfo info = infoFor(2, 8, 2, 100, 50);
    const int16_t h = make(f, info, 50);
    ASSERT_GE(h, 0);
    ASSERT_EQ(setResolution(h, 3, {144, 144}), 0);
    EXPECT_EQ(setResolution(h, 3, {300, 0}), 3);  // a good h does not pass alone
    ASSERT_EQ(ZEDCLOSE(h), 0);
    // These are still the values of the accepted request: 144 is 0x0090, 50 x 72 / 144 = 25 and
    // 100 x 72 / 144 = 50. Had the refused call stored its first value, hRes would read 300.
    EXPECT_EQ(be32(f.data, 532), 0x00900000u);
    EXPECT_EQ(be32(f.data, 536), 0x00900000u);
    EXPECT_EQ(be16(f.data, 518), 25);
    EXPECT_EQ(be16(f.data, 520), 50);
}

TEST_F(FinishTest, EarlyCloseAppendsBlankRows) {
    struct Case {
        const char *name;
        int16_t colorType, bits, compression, width;
        Bytes blankRow;  // one missing row as stored
    };
    // A packed row is a length prefix followed by PackBits data, where a negative count n repeats
    // the next item 1 - n times: 0xF7 is -9, so 10 bytes, and 0xFD is -3, so 4 words. Unpacked
    // rows have an even length, so three 8-bit pixels take four bytes.
    const std::vector<Case> cases = {
        {"indexed8Packed", 2, 8, 2, 10, {0x02, 0xF7, 0x00}},  // ten zeros: repeat of 10
        {"indexed8Unpacked", 2, 8, 0, 3, {0, 0, 0, 0}},
        {"bilevelUnpacked", 0, 1, 2, 12, {0, 0}},
        {"planes", 3, 8, 2, 3, {0x02, 0xF8, 0x00}},       // nine zero plane bytes
        {"words", 3, 5, 1, 4, {0x03, 0xFD, 0x00, 0x00}},  // four zero words
        {"direct16Unpacked", 3, 5, 0, 2, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        MemFile f;
        ImageInfo info = infoFor(c.colorType, c.bits, c.compression, c.width, 3);
        const int16_t h = make(f, info, 1);
        ASSERT_GE(h, 0) << c.name;
        const size_t afterFirst = f.data.size();
        ASSERT_EQ(ZEDCLOSE(h), 0) << c.name;
        // One of three rows was written, so the stored blank row must appear twice. The size is
        // asserted before the comparison because the slice would otherwise run past the end of the
        // data.
        Bytes expected = c.blankRow;
        expected.insert(expected.end(), c.blankRow.begin(), c.blankRow.end());
        ASSERT_GE(f.data.size(), afterFirst + expected.size()) << c.name;
        EXPECT_EQ(Bytes(f.data.begin() + afterFirst, f.data.begin() + afterFirst + expected.size()),
                  expected)
            << c.name;
    }
}

TEST_F(FinishTest, CloseOfAReadingHandleWritesNothing) {
    const Bytes picture = simpleIndexed8(4, 2, randomRows(2, 4, 7));
    MemFile f(picture);
    ImageInfo info{};
    const int16_t h = f.openForReading(info);
    ASSERT_GE(h, 0);
    EXPECT_EQ(ZEDCLOSE(h), 0);
    // The finishing belongs to written pictures only. A handle opened for reading just closes its
    // host file, once, and leaves the bytes alone.
    EXPECT_EQ(f.count(IoOp::Write), 0);
    EXPECT_EQ(f.closes(), 1);
    EXPECT_EQ(f.data, picture);
    EXPECT_EQ(ZEDCLOSE(h), ZED_ERR_BAD_HANDLE);  // just closed
}

TEST_F(FinishTest, SecondCloseAnswersTwo) {
    MemFile f;
    ImageInfo info = infoFor(2, 8, 2, 4, 1);
    const int16_t h = make(f, info, 1);
    ASSERT_EQ(ZEDCLOSE(h), 0);
    const Bytes done = f.data;
    // The handle is refused before anything reaches the host file, so neither the data nor the
    // count of host closes changes.
    EXPECT_EQ(ZEDCLOSE(h), ZED_ERR_BAD_HANDLE);
    EXPECT_EQ(f.data, done);
    EXPECT_EQ(f.closes(), 1);
}

// Writes and seeks of the finishing of a picture whose lines are all written.
struct Steps {
    // Number of writes made by the create and the lines. Finishing write k, counted from 0, is
    // therefore the file's write number writesBefore + k + 1.
    int writesBefore = 0;
    std::vector<int32_t> writes;  // sizes asked, in order
    int seeks = 0;
};

Steps finishingSteps(ImageInfo info) {  // a copy: the module keeps its address
    MemFile f;
    Steps s;
    const int16_t h = f.create(info);
    int16_t bytes = 0;
    (void)ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &bytes);
    const std::vector<uint8_t> image(static_cast<size_t>(bytes) * info.height, 0x33);
    (void)ZEDPUTLINE(h, info.height, image.data(), 0);
    s.writesBefore = f.count(IoOp::Write);
    (void)ZEDCLOSE(h);
    int n = 0;
    for (const IoCall &c : f.log) {
        // The operation is tested before n is incremented, so n counts writes only. If 10 came
        // before the close, the eleventh is the first one kept.
        if (c.op == IoOp::Write && ++n > s.writesBefore) s.writes.push_back(c.arg);
        if (c.op == IoOp::Seek) ++s.seeks;
    }
    return s;
}

TEST_F(FinishTest, EveryFailedSeekAnswersTwelveAndStillCloses) {
    // A 32-bit picture of odd length (pad byte), an indexed one with a colour table, version 1.
    for (ImageInfo info :
         {infoFor(3, 8, 2, 1, 1), infoFor(2, 8, 2, 2, 1), infoFor(0, 1, 2, 8, 1)}) {
        const Steps s = finishingSteps(info);
        // A version-1 picture is finished with one seek and the others with four. The loop below
        // fails each in turn, so a seek added to the finishing changes this count.
        ASSERT_EQ(s.seeks, info.bitsPerSample == 1 ? 1 : 4);
        for (int nth = 1; nth <= s.seeks; ++nth) {
            MemFile f;
            f.failSeekAt(nth);
            const int16_t h = make(f, info, info.height, 0x33);
            ASSERT_GE(h, 0);
            EXPECT_EQ(ZEDCLOSE(h), ZED_ERR_SEEK) << "seek " << nth;
            EXPECT_EQ(f.closes(), 1);
            EXPECT_EQ(f.count(IoOp::Seek), nth);  // nothing after the failed seek
            EXPECT_EQ(f.log.back().op, IoOp::Close);
            // The seek is directly followed by the close in the log, which proves that nothing was
            // written at a position the file never reached.
            EXPECT_EQ(f.log[f.log.size() - 2].op, IoOp::Seek);
        }
    }
}

TEST_F(FinishTest, SeekTo512MustLandAt512) {
    MemFile f;
    // The seek itself goes through but reports 0 as its position. The close has to compare the
    // answer with 512, since a test for negative results alone would let this pass and write the
    // header anyway.
    f.seekReportsZero = true;
    ImageInfo info = infoFor(2, 8, 2, 4, 1);
    const int16_t h = make(f, info, 1);
    ASSERT_GE(h, 0);
    const size_t before = f.data.size();
    EXPECT_EQ(ZEDCLOSE(h), ZED_ERR_SEEK);
    EXPECT_EQ(f.data.size(), before);
    EXPECT_EQ(f.closes(), 1);
}

TEST_F(FinishTest, EveryShortWriteAnswersElevenAndStillCloses) {
    for (ImageInfo info : {infoFor(3, 8, 0, 1, 1), infoFor(2, 8, 2, 2, 1), infoFor(0, 1, 2, 8, 1),
                           infoFor(3, 5, 2, 3, 1), infoFor(3, 8, 2, 1, 1)}) {
        const Steps s = finishingSteps(info);
        for (size_t k = 0; k < s.writes.size(); ++k) {
            MemFile f;
            // The dry run in finishingSteps used the same picture and fill byte, so its write
            // numbers hold here as well.
            const int nth = s.writesBefore + static_cast<int>(k) + 1;
            f.failWriteAt(nth, 0);
            const int16_t h = make(f, info, info.height, 0x33);
            ASSERT_GE(h, 0);
            EXPECT_EQ(ZEDCLOSE(h), ZED_ERR_SHORT_WRITE) << "finishing write " << k;
            EXPECT_EQ(f.closes(), 1);
            // A version-2 picture of odd length has a 1-byte pad write before OpEndPic.
            const size_t last = s.writes.size() - 1;
            // The end opcode is the last write, so a pad byte can only be the write before it, and
            // it is one byte long. The loop body runs only when there are writes, so the
            // subtraction above can't wrap.
            const bool padByte = info.bitsPerSample != 1 && k + 1 == last && s.writes[k] == 1;
            if (padByte) {
                // The end opcode is written all the same, behind the missing pad byte.
                EXPECT_EQ(f.count(IoOp::Write), nth + 1);
                // The close still answers with the short write although the opcode after it
                // succeeded, so the first failure must be remembered.
                EXPECT_EQ(Bytes(f.data.end() - 2, f.data.end()), (Bytes{0x00, 0xFF}));
            } else {
                EXPECT_EQ(f.count(IoOp::Write), nth) << "finishing write " << k;
            }
        }
    }
}

TEST_F(FinishTest, MissingRowsThatCannotBeWrittenAnswerEleven) {
    MemFile f;
    ImageInfo info = infoFor(2, 8, 2, 20, 4);
    const int16_t h = make(f, info, 1);
    ASSERT_GE(h, 0);
    // Each blank row here takes two writes, prefix and data. The first missing row uses writes 1
    // and 2 of the close, which makes the third the next row's prefix.
    f.failWriteAt(f.count(IoOp::Write) + 3);  // the second blank row's prefix
    EXPECT_EQ(ZEDCLOSE(h), ZED_ERR_SHORT_WRITE);
    EXPECT_EQ(f.closes(), 1);
    EXPECT_EQ(f.count(IoOp::Seek), 0);  // the finishing stops there
}

TEST_F(FinishTest, FailedCloseAnswersNineOverOtherFailures) {
    for (bool seekFails : {false, true}) {
        MemFile f;
        f.closeFails = true;
        // In the second round the finishing has already failed with a seek error when the host
        // close fails too, and the answer must be that of the close.
        if (seekFails) f.failSeekAt(1);
        ImageInfo info = infoFor(3, 8, 2, 4, 2);
        const int16_t h = make(f, info, 2);
        ASSERT_GE(h, 0);
        EXPECT_EQ(ZEDCLOSE(h), ZED_ERR_CLOSE);
        EXPECT_EQ(f.closes(), 1);
        EXPECT_EQ(ZEDCLOSE(h), ZED_ERR_BAD_HANDLE);  // the slot is free all the same
    }
}

}  // namespace
