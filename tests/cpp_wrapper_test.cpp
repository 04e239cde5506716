// The header-only C++ layer: statuses and exceptions, RAII closing, span-checked lines, and
// pictures written through Writer and read back through Reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/context.h"
#include "support/mem_io.h"
#include "support/pict_builder.h"
#include "zedpict.hpp"

namespace {

using zedpict::Status;
using zedtest::Bytes;
using zedtest::IoOp;
using zedtest::MemFile;

// The static_cast gives back a reference into the MemFile, not a copy. The tests therefore declare
// each MemFile ahead of the Reader or Writer that uses it, so that on leaving scope the object
// closes its picture while the file behind it still exists.
const IoVector &ioOf(const MemFile &f) {
    return *static_cast<const IoVector *>(f.target());
}

// Every test ends with nothing open and nothing held by the library.
class CppLayer : public ::testing::Test {
  protected:
    // gtest calls TearDown after the test body has returned, so the local Readers and Writers are
    // already destroyed here. An allocation still counted at this point was left behind by an
    // object's destructor or by a failed open, or belongs to a handle that was opened directly and
    // not closed.
    void TearDown() override { EXPECT_EQ(zed::testhooks::liveAllocations(), 0); }
};

// A version-2 4-bit indexed picture of 10 x 4 pixels, rows unpacked (6 bytes, below 8), with a
// 16-entry colour table and the given resolution. Pixel (x, y) is (x + 3y) & 15.
constexpr int16_t kWidth4 = 10, kHeight4 = 4;
// The factor 3 shifts every row against the one above, so a line read from the wrong row does not
// match. Row 0 starts 0, 1, 2 and row 1 starts 3, 4, 5; pixel (9, 3) wraps, 9 + 9 = 18, to 2.
uint8_t pixel4(int x, int y) {
    return static_cast<uint8_t>((x + 3 * y) & 15);
}
std::vector<zedtest::Rgb16> palette16() {
    std::vector<zedtest::Rgb16> p(16);
    for (int i = 0; i < 16; ++i) {
        // The 8-bit value sits in the high byte, and the low bytes differ per channel to show that
        // readers must drop them. Entry 3 is red 0x3011, green 0xC500, blue 0x16FF, which has to
        // come back as 0x30, 0xC5, 0x16; rounding instead of cutting would turn the blue into
        // 0x17.
        p[i] = {static_cast<uint16_t>((i * 16) << 8 | 0x11), static_cast<uint16_t>((200 - i) << 8),
                static_cast<uint16_t>((i * 5 + 7) << 8 | 0xFF)};
    }
    return p;
}
// The resolutions are whole dots per inch and become 16.16 fixed point by the shift by 16. The
// same pair goes into both the pixel map and the picture header, so a reader finds one answer
// whichever of the two it takes.
Bytes indexed4Picture(int hDpi = 72, int vDpi = 72) {
    const zed::Rect frame{0, 0, kHeight4, kWidth4};
    zed::PixMap pm = zedtest::makePixMap(4, kWidth4, kHeight4, 0, 1, hDpi << 16);
    pm.vRes = vDpi << 16;
    // The top bit of rowBytes is the flag that marks a pixel map, not part of the length, so it is
    // masked off before sizing the rows. Ten 4-bit pixels need 5 bytes, and the sixth stays zero
    // as padding.
    std::vector<Bytes> rows(kHeight4, Bytes(pm.rowBytes & 0x7FFF, 0));
    for (int y = 0; y < kHeight4; ++y) {
        for (int x = 0; x < kWidth4; ++x) {
            // Two pixels share a byte, the left one in the high four bits. In row 1 the pixels 3
            // and 4 make the first byte 0x34. OR-ing works because the rows start out as zeros.
            rows[y][x / 2] |= static_cast<uint8_t>(pixel4(x, y) << (x % 2 ? 0 : 4));
        }
    }
    zedtest::PictBuilder b;
    b.header(frame).version2().headerOp(frame, hDpi << 16, vDpi << 16).clip(frame);
    b.pixMapOp(zed::kOpPackBitsRect, pm, palette16(), frame, frame).rawRows(rows);
    return b.end().bytes();
}

// --- Status and Error -------------------------------------------------------------------------

TEST(CppStatus, OpenResultsBecomeStatuses) {
    struct Case {
        int result, code;
    };
    // A result of zero or more is a handle and counts as success, so 0 and 3 both give ZED_OK.
    // Error codes arrive negated and are turned positive again, while ZED_TABLE_FULL is the
    // exception that has to pass through with its value unchanged.
    for (const Case c :
         {Case{0, ZED_OK}, Case{3, ZED_OK}, Case{ZED_TABLE_FULL, ZED_TABLE_FULL},
          Case{-ZED_ERR_UNSUPPORTED, ZED_ERR_UNSUPPORTED},
          Case{-ZED_ERR_NOT_PICT, ZED_ERR_NOT_PICT}, Case{-ZED_ERR_OPEN, ZED_ERR_OPEN}}) {
        const Status s = Status::fromOpenResult(c.result);
        EXPECT_EQ(s.code(), c.code) << c.result;
        EXPECT_EQ(s.ok(), c.code == ZED_OK) << c.result;
        EXPECT_EQ(static_cast<bool>(s), c.code == ZED_OK) << c.result;
    }
}

TEST(CppStatus, MessagesAreTheLibrarysWordsPlusTheLayersOwn) {
    // The braces turn the library's constants into plain int, since a braced list in a range-for
    // needs one element type throughout.
    for (int code : {int{ZED_OK}, int{ZED_ERR_BAD_HANDLE}, int{ZED_ERR_NOT_PICT},
                     int{ZED_ERR_SHORT_WRITE}, ZED_TABLE_FULL}) {
        EXPECT_STREQ(Status(code).message(), zedErrorText(code)) << code;
    }
    // Holding the messages as std::string makes the EXPECT_NE checks below compare text. Between
    // two plain char pointers they would compare addresses and could pass for equal wording.
    const std::string tooSmall = Status(Status::kBufferTooSmall).message();
    const std::string already = Status(Status::kAlreadyOpen).message();
    EXPECT_NE(tooSmall, zedErrorText(Status::kBufferTooSmall));
    EXPECT_NE(already, zedErrorText(Status::kAlreadyOpen));
    EXPECT_NE(tooSmall, already);
}

TEST(CppStatus, ThrowIfErrorThrowsErrorCarryingTheStatus) {
    static_assert(std::is_base_of_v<std::runtime_error, zedpict::Error>);
    EXPECT_NO_THROW(zedpict::throwIfError(Status()));
    for (int code : {int{ZED_ERR_NOT_PICT}, ZED_TABLE_FULL, Status::kBufferTooSmall}) {
        try {
            zedpict::throwIfError(Status(code));
            ADD_FAILURE() << "no exception for " << code;
        } catch (const zedpict::Error &e) {
            EXPECT_EQ(e.status().code(), code);
            EXPECT_STREQ(e.what(), Status(code).message());
        }
    }
}

TEST_F(CppLayer, ThrowIfErrorOnAFailedOpen) {
    MemFile f(Bytes(600, 0));  // no version opcode
    // Declared outside the try block so that its state can still be checked after the exception: a
    // failed open must leave the reader empty and the host file closed again.
    zedpict::Reader reader;
    try {
        zedpict::throwIfError(reader.open(ioOf(f)));
        ADD_FAILURE() << "opened a file that holds no picture";
    } catch (const zedpict::Error &e) {
        EXPECT_EQ(e.status().code(), ZED_ERR_NOT_PICT);
    }
    EXPECT_FALSE(reader.isOpen());
    EXPECT_FALSE(f.isOpen);
}

// --- Objects that hold nothing ----------------------------------------------------------------

TEST_F(CppLayer, EmptyObjectsAnswerBadHandleAndCloseDoesNothing) {
    zedpict::Reader reader;
    zedpict::Writer writer;
    // Starts at a value that is not zero, so the later check for 0 proves that lineBytes clears
    // its output even when it fails.
    std::size_t bytes = 99;
    std::vector<uint8_t> buffer(16);
    zedpict::Palette palette;
    zedpict::Resolution dpi;
    EXPECT_EQ(reader.handle(), -1);
    EXPECT_EQ(reader.info().width, 0);
    EXPECT_EQ(reader.lineBytes(bytes).code(), ZED_ERR_BAD_HANDLE);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(reader.readLine(buffer).code(), ZED_ERR_BAD_HANDLE);
    EXPECT_EQ(reader.seek(0).code(), ZED_ERR_BAD_HANDLE);
    EXPECT_EQ(reader.setLineMode(ZED_LINE_INDEX).code(), ZED_ERR_BAD_HANDLE);
    EXPECT_EQ(reader.palette(palette).code(), ZED_ERR_BAD_HANDLE);
    EXPECT_EQ(reader.resolution(dpi).code(), ZED_ERR_BAD_HANDLE);
    EXPECT_TRUE(reader.close().ok());
    EXPECT_EQ(writer.writeLine(buffer).code(), ZED_ERR_BAD_HANDLE);
    EXPECT_EQ(writer.setPalette(buffer).code(), ZED_ERR_BAD_HANDLE);
    EXPECT_EQ(writer.setResolution({}).code(), ZED_ERR_BAD_HANDLE);
    // Unlike close, which succeeds on an empty object, finish reports a bad handle: it promises a
    // completed picture, and here there is none to complete.
    EXPECT_EQ(writer.finish().code(), ZED_ERR_BAD_HANDLE);
    EXPECT_TRUE(writer.close().ok());
}

// --- Opening, closing, ownership --------------------------------------------------------------

TEST_F(CppLayer, ReaderClosesItsPictureOnDestruction) {
    MemFile f(indexed4Picture());
    {
        // The inner block ends the reader's life before the counts below are taken; no explicit
        // close is made, so the one close seen there comes from the destructor.
        zedpict::Reader reader;
        ASSERT_TRUE(reader.open(ioOf(f)).ok());
        EXPECT_TRUE(reader.isOpen());
        EXPECT_GE(reader.handle(), 0);
        EXPECT_EQ(reader.info().width, kWidth4);
        EXPECT_EQ(reader.info().height, kHeight4);
        EXPECT_EQ(reader.info().colorType, 2);
        EXPECT_EQ(reader.info().bitsPerSample, 4);
        EXPECT_EQ(f.closes(), 0);
    }
    EXPECT_EQ(f.opens(), 1);
    EXPECT_EQ(f.closes(), 1);
    EXPECT_FALSE(f.isOpen);
}

TEST_F(CppLayer, CloseReportsOnceAndLeavesTheObjectEmpty) {
    MemFile f(indexed4Picture());
    zedpict::Reader reader;
    ASSERT_TRUE(reader.open(ioOf(f)).ok());
    // Set only after the open has succeeded, so the failure hits the close alone. The handle is
    // given up even though the host reports an error, which is why the second close succeeds and
    // the host sees no second call.
    f.closeFails = true;
    EXPECT_EQ(reader.close().code(), ZED_ERR_CLOSE);
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.handle(), -1);
    EXPECT_TRUE(reader.close().ok());  // nothing left to close
    EXPECT_EQ(f.closes(), 1);
}

TEST_F(CppLayer, FourObjectsFillTheTableAndADestroyedOneFreesItsSlot) {
    const Bytes picture = indexed4Picture();
    std::vector<std::unique_ptr<MemFile>> files;
    // Held through unique_ptr, so the growing vector moves pointers and every MemFile stays at its
    // address.
    for (int i = 0; i < 5; ++i) files.push_back(std::make_unique<MemFile>(picture));
    std::vector<zedpict::Reader> readers(5);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(readers[i].open(ioOf(*files[i])).ok()) << i;
        EXPECT_EQ(readers[i].handle(), i);
    }
    // Handles 0 to 3 are taken at this point, so the fifth open finds no slot. The reader stays
    // empty after the refusal and can be used again below without any reset.
    const Status full = readers[4].open(ioOf(*files[4]));
    EXPECT_EQ(full.code(), ZED_TABLE_FULL);
    EXPECT_STREQ(full.message(), zedErrorText(ZED_TABLE_FULL));
    EXPECT_FALSE(readers[4].isOpen());

    readers[1] = zedpict::Reader();  // assigning an empty object closes the picture
    EXPECT_EQ(files[1]->closes(), 1);
    ASSERT_TRUE(readers[4].open(ioOf(*files[4])).ok());
    // The only free slot is the one readers[1] gave back, so the new handle must be 1. Any other
    // value would mean that the assignment had not released it.
    EXPECT_EQ(readers[4].handle(), 1);
}

TEST_F(CppLayer, MovesTransferThePictureAndCloseItOnce) {
    MemFile a(indexed4Picture()), b(indexed4Picture(150, 300));
    zedpict::Reader first;
    ASSERT_TRUE(first.open(ioOf(a)).ok());
    const int16_t handleA = first.handle();
    // The address is taken before the move and compared after it. For it to stay the same, the
    // ImageInfo has to live outside the Reader object itself; as a direct member it would change
    // address with every move.
    const ImageInfo *infoAddress = &first.info();

    zedpict::Reader moved(std::move(first));
    // Reading a moved-from object is intended here: a move must leave the source as an empty
    // reader, or both objects would close the same handle.
    EXPECT_FALSE(first.isOpen());
    EXPECT_EQ(moved.handle(), handleA);
    // The ImageInfo the library points at stays where it was.
    EXPECT_EQ(&moved.info(), infoAddress);

    zedpict::Reader other;
    ASSERT_TRUE(other.open(ioOf(b)).ok());
    other = std::move(moved);  // closes b's picture, takes a's
    EXPECT_EQ(b.closes(), 1);
    EXPECT_EQ(a.closes(), 0);
    EXPECT_EQ(other.handle(), handleA);
    zedpict::Resolution dpi;
    ASSERT_TRUE(other.resolution(dpi).ok());
    EXPECT_EQ(dpi.horizontal, 72);  // a's picture, not b's

    // The reference puts the same object on both sides of the assignment. A move assignment that
    // closed its target before looking at the source would lose the picture here.
    zedpict::Reader &same = other;
    other = std::move(same);  // self-move keeps the picture
    EXPECT_TRUE(other.isOpen());
    EXPECT_TRUE(other.close().ok());
    EXPECT_EQ(a.closes(), 1);
}

TEST_F(CppLayer, OpenOnAnOpenObjectIsRefusedAndKeepsThePicture) {
    MemFile a(indexed4Picture()), b(indexed4Picture());
    zedpict::Reader reader;
    ASSERT_TRUE(reader.open(ioOf(a)).ok());
    const int16_t handle = reader.handle();
    // The refusal has to come before the host file is touched, hence the check that b saw no open
    // at all. Closing the old picture silently would lose whatever its close had to report.
    EXPECT_EQ(reader.open(ioOf(b)).code(), Status::kAlreadyOpen);
    EXPECT_EQ(b.opens(), 0);
    EXPECT_EQ(reader.handle(), handle);
}

TEST_F(CppLayer, FailedOpensLeaveTheObjectEmpty) {
    MemFile refused(indexed4Picture());
    refused.openFails = true;
    MemFile notPict(Bytes(600, 0));
    struct Case {
        const char *name;
        MemFile *file;
        int code;
    };
    for (const Case &c : {Case{"open refused", &refused, ZED_ERR_OPEN},
                          Case{"no picture", &notPict, ZED_ERR_NOT_PICT}}) {
        // A new reader per case, so that the empty state checked below comes from this failure and
        // not from an earlier one. The width of 0 shows that no half-filled ImageInfo is left
        // visible.
        zedpict::Reader reader;
        EXPECT_EQ(reader.open(ioOf(*c.file)).code(), c.code) << c.name;
        EXPECT_FALSE(reader.isOpen()) << c.name;
        EXPECT_EQ(reader.info().width, 0) << c.name;
    }
    zedpict::Reader byPath;
    EXPECT_EQ(byPath.open(std::string("/nonexistent/dir/none.pict")).code(), ZED_ERR_OPEN);
}

TEST_F(CppLayer, WriterRefusesImagesTheLibraryRefuses) {
    struct Case {
        const char *name;
        int16_t colorType, bitsPerSample, compression;
        int code;
    };
    for (const Case &c : {Case{"3 bits per sample", 2, 3, 2, ZED_ERR_UNSUPPORTED},
                          Case{"compression 5", 2, 8, 5, ZED_ERR_BAD_HANDLE}}) {
        // Both images are turned down before the host file is opened, as the count of 0 below
        // requires, so a refused image cannot leave an empty or partial file. An unknown
        // compression shares its code with bad handles, while an unusable depth has a code of its
        // own.
        MemFile f;
        ImageInfo info{};
        info.width = 8;
        info.height = 2;
        info.colorType = c.colorType;
        info.bitsPerSample = c.bitsPerSample;
        info.compression = c.compression;
        zedpict::Writer writer;
        EXPECT_EQ(writer.open(ioOf(f), info).code(), c.code) << c.name;
        EXPECT_FALSE(writer.isOpen()) << c.name;
        EXPECT_EQ(f.opens(), 0) << c.name;
    }
}

// --- Line sizes, line modes, palette, resolution ----------------------------------------------

// A version-1 bilevel picture of 10 x 2 pixels, rows of 2 bytes stored unpacked.
Bytes bilevelPicture() {
    // The order is top, left, bottom, right, so this is 2 rows of 10 pixels. Each row takes 2
    // bytes, of which the last 6 bits are padding: 0xF0, 0x40 holds the pixels 1111000001.
    const zed::Rect frame{0, 0, 2, 10};
    zedtest::PictBuilder b;
    b.header(frame).version1().clip(frame);
    b.bitMapOp(zed::kOpPackBitsRect, 2, frame, frame, frame).rawRows({{0xF0, 0x40}, {0x0F, 0x80}});
    return b.end().bytes();
}

TEST_F(CppLayer, LineModeChangesTheLineSize) {
    MemFile f(bilevelPicture());
    zedpict::Reader reader;
    ASSERT_TRUE(reader.open(ioOf(f)).ok());
    EXPECT_EQ(reader.info().bitsPerSample, 1);
    struct Case {
        int mode;
        std::size_t bytes;
    };
    // Ten pixels take 10 bytes at one byte per pixel and (10 + 7) / 8 = 2 bytes packed. Adding the
    // invert bit to the packed mode gives 10 again, so that pair must not be sized as packed.
    for (const Case c : {Case{ZED_LINE_SCALED, 10}, Case{ZED_LINE_PACKED, 2},
                         Case{ZED_LINE_INDEX, 10}, Case{ZED_LINE_PACKED | ZED_LINE_INVERT, 10}}) {
        ASSERT_TRUE(reader.setLineMode(c.mode).ok()) << c.mode;
        std::size_t bytes = 0;
        ASSERT_TRUE(reader.lineBytes(bytes).ok()) << c.mode;
        EXPECT_EQ(bytes, c.bytes) << c.mode;
    }
}

TEST_F(CppLayer, PaletteHasOneEntryPerValueOrTwoHundredFiftySix) {
    MemFile f(indexed4Picture());
    zedpict::Reader reader;
    ASSERT_TRUE(reader.open(ioOf(f)).ok());
    std::size_t bytes = 0;
    // Asked before a line mode is set: 16 entries of 3 bytes make 48, the stored table rather than
    // the 256-entry form checked further down.
    ASSERT_TRUE(reader.paletteBytes(bytes).ok());
    EXPECT_EQ(bytes, 48u);
    const auto expected = palette16();

    zedpict::Palette indexPalette;
    ASSERT_TRUE(reader.setLineMode(ZED_LINE_INDEX).ok());
    ASSERT_TRUE(reader.palette(indexPalette).ok());
    ASSERT_EQ(indexPalette.entries, 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(indexPalette.rgb[3 * i], expected[i].red >> 8) << i;
        EXPECT_EQ(indexPalette.rgb[3 * i + 1], expected[i].green >> 8) << i;
        EXPECT_EQ(indexPalette.rgb[3 * i + 2], expected[i].blue >> 8) << i;
    }

    zedpict::Palette scaledPalette;
    ASSERT_TRUE(reader.setLineMode(ZED_LINE_SCALED).ok());
    ASSERT_TRUE(reader.palette(scaledPalette).ok());
    ASSERT_EQ(scaledPalette.entries, 256u);
    // Scaled samples span 0 to 255, so each of the 16 stored colours covers 16 neighbouring
    // values. Value 37 falls to entry 37 / 16 = 2, whose red is 0x20.
    for (int k = 0; k < 256; ++k) {
        EXPECT_EQ(scaledPalette.rgb[3 * k], expected[k / 16].red >> 8) << k;
        EXPECT_EQ(scaledPalette.rgb[3 * k + 2], expected[k / 16].blue >> 8) << k;
    }
}

TEST_F(CppLayer, ResolutionIsReportedInWholeDotsPerInch) {
    // Two different values, so that swapping the axes would show.
    MemFile f(indexed4Picture(150, 300));
    zedpict::Reader reader;
    ASSERT_TRUE(reader.open(ioOf(f)).ok());
    zedpict::Resolution dpi;
    ASSERT_TRUE(reader.resolution(dpi).ok());
    EXPECT_EQ(dpi.horizontal, 150);
    EXPECT_EQ(dpi.vertical, 300);
}

// --- Span-checked lines -----------------------------------------------------------------------

TEST_F(CppLayer, SpansTooSmallOrCountsTooLargeReadNothing) {
    MemFile f(indexed4Picture());
    zedpict::Reader reader;
    ASSERT_TRUE(reader.open(ioOf(f)).ok());
    // Taken after the open, which has reads of its own. An equal count at the end, together with
    // the untouched 0xAB fill, proves that the refused calls reached neither the file nor the
    // buffer.
    const int readsAfterOpen = f.count(IoOp::Read);
    std::vector<uint8_t> lines(3 * kWidth4 - 1, 0xAB);
    struct Case {
        const char *name;
        std::size_t spanBytes;
        int count, code;
    };
    // The order of the checks matters in the case of 40000 lines: its span of 29 bytes is too
    // small as well, yet the answer is the bad-handle code, so the count's range is tested before
    // the size. Counts of zero or less are a success that does nothing, even with an empty span.
    for (const Case &c :
         {Case{"one line, one byte short", kWidth4 - 1u, 1, Status::kBufferTooSmall},
          Case{"three lines, one byte short", 3 * kWidth4 - 1u, 3, Status::kBufferTooSmall},
          Case{"empty span", 0, 1, Status::kBufferTooSmall},
          Case{"count beyond 16 bits", 3 * kWidth4 - 1u, 40000, ZED_ERR_BAD_HANDLE},
          Case{"no lines", 0, 0, ZED_OK}, Case{"negative count", 0, -2, ZED_OK}}) {
        EXPECT_EQ(reader.readLines(std::span(lines).first(c.spanBytes), c.count).code(), c.code)
            << c.name;
    }
    EXPECT_EQ(f.count(IoOp::Read), readsAfterOpen);
    for (uint8_t b : lines) ASSERT_EQ(b, 0xAB);
    // The library takes 16-bit line numbers. Without a range check 40000 would be cut down to
    // -25536, so the wrapper has to refuse it before converting.
    EXPECT_EQ(reader.seek(-1).code(), ZED_ERR_BAD_HANDLE);
    EXPECT_EQ(reader.seek(40000).code(), ZED_ERR_BAD_HANDLE);
}

TEST_F(CppLayer, WriterSpansTooSmallWriteNothing) {
    MemFile f;
    ImageInfo info{};
    info.width = 12;
    info.height = 3;
    info.colorType = 2;
    info.bitsPerSample = 8;
    info.compression = 2;
    zedpict::Writer writer;
    ASSERT_TRUE(writer.open(ioOf(f), info).ok());
    // Opening may already write, so only writes after this point count against the refused calls.
    // The two-line call below needs 24 bytes and gets 23; the single line needs 12 and gets 11.
    const int writesAfterOpen = f.count(IoOp::Write);
    const std::vector<uint8_t> lines(2 * 12 - 1, 7);
    EXPECT_EQ(writer.writeLines(lines, 2).code(), Status::kBufferTooSmall);
    EXPECT_EQ(writer.writeLine(std::span(lines).first(11)).code(), Status::kBufferTooSmall);
    EXPECT_EQ(writer.setPalette(std::span(lines).first(3 * 255)).code(), Status::kBufferTooSmall);
    EXPECT_EQ(f.count(IoOp::Write), writesAfterOpen);
}

TEST_F(CppLayer, ReadsLinesBackToBackAndAfterASeek) {
    MemFile f(indexed4Picture());
    zedpict::Reader reader;
    ASSERT_TRUE(reader.open(ioOf(f)).ok());
    ASSERT_TRUE(reader.setLineMode(ZED_LINE_INDEX).ok());
    std::vector<uint8_t> lines(3 * kWidth4);
    ASSERT_TRUE(reader.readLines(lines, 3).ok());
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < kWidth4; ++x) {
            EXPECT_EQ(lines[y * kWidth4 + x], pixel4(x, y)) << x << "," << y;
        }
    }
    // Three lines have been read, so this goes backwards. The next line must be row 1, starting
    // with 3, not row 3, which starts with 9.
    ASSERT_TRUE(reader.seek(1).ok());
    std::vector<uint8_t> line(kWidth4);
    ASSERT_TRUE(reader.readLine(line).ok());
    for (int x = 0; x < kWidth4; ++x) EXPECT_EQ(line[x], pixel4(x, 1)) << x;
}

// --- Writer to Reader round trips -------------------------------------------------------------

struct RoundTripCase {
    const char *name;
    int16_t colorType, bitsPerSample, compression;
    int bytesPerPixel;  // in the line mode used: 1 for indices, 3 for RGB
};

// gtest finds this function through the namespace of its argument and uses it in failure messages;
// without it the case would be printed as raw bytes.
void PrintTo(const RoundTripCase &c, std::ostream *os) {
    *os << c.name;
}

// Deriving from CppLayer keeps the check for leftover allocations running after every parameter
// set.
class CppRoundTrip : public CppLayer, public ::testing::WithParamInterface<RoundTripCase> {};

// Lines of pseudo-random samples that fit the depth.
std::vector<uint8_t> testImage(const RoundTripCase &c, int width, int height) {
    std::vector<uint8_t> image(static_cast<std::size_t>(width) * height * c.bytesPerPixel);
    uint32_t state = 12345;
    // Index samples must fit the depth, or they could not come back unchanged: the mask is 1 for
    // bilevel, 3 for 2 bits and 15 for 4 bits. RGB samples use the full byte.
    const int mask = c.bytesPerPixel == 3 ? 0xFF : (1 << c.bitsPerSample) - 1;
    for (uint8_t &b : image) {
        // A linear congruential generator with a fixed seed, so every run tests the same image.
        // The samples come from bit 16 upwards because the low bits of such a generator repeat
        // after short periods.
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>((state >> 16) & mask);
    }
    // A run, so that packed rows hold a repeat as well as literals.
    for (int x = 0; x < width / 2 * c.bytesPerPixel; ++x) image[x] = static_cast<uint8_t>(mask);
    return image;
}

TEST_P(CppRoundTrip, LinesPaletteAndResolutionComeBack) {
    const RoundTripCase &c = GetParam();
    constexpr int kWidth = 37, kHeight = 9;
    ImageInfo info{};
    info.width = kWidth;
    info.height = kHeight;
    info.colorType = c.colorType;
    info.bitsPerSample = c.bitsPerSample;
    info.compression = c.compression;
    const std::vector<uint8_t> image = testImage(c, kWidth, kHeight);
    // Bilevel pictures also use one byte per pixel here but carry no palette in this test, so the
    // depth is part of the condition.
    const bool indexed = c.bytesPerPixel == 1 && c.bitsPerSample > 1;
    std::vector<uint8_t> rgb(3 << c.bitsPerSample);
    // Three bytes for each of the 2^bits entries, 12 at 2 bits and 768 at 8. The values wrap at
    // 256, so index 7 gives 264, stored as 8; neighbouring bytes always differ, which exposes
    // swapped channels.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37 + 5);

    MemFile f;
    {
        zedpict::Writer writer;
        ASSERT_TRUE(writer.open(ioOf(f), info).ok());
        // Must come before lineBytes is asked, since the mode decides the line size. The reader
        // below is put into the same mode, or it would hand back scaled samples that do not match
        // the indices written.
        if (c.bytesPerPixel == 1) {
            ASSERT_TRUE(writer.setLineMode(ZED_LINE_INDEX).ok());
        }
        std::size_t bytes = 0;
        ASSERT_TRUE(writer.lineBytes(bytes).ok());
        ASSERT_EQ(bytes, std::size_t(kWidth) * c.bytesPerPixel);
        if (indexed) {
            ASSERT_TRUE(writer.setPalette(rgb).ok());
        }
        // Resolution and palette are set before the first line because a PICT stores both ahead of
        // its pixel rows.
        ASSERT_TRUE(writer.setResolution({144, 96}).ok());
        ASSERT_TRUE(writer.writeLines(std::span(image).first(2 * bytes), 2).ok());
        // The first two lines went out in one call and the other seven go singly, so both ways of
        // writing must continue from the same position.
        for (int y = 2; y < kHeight; ++y) {
            ASSERT_TRUE(writer.writeLine(std::span(image).subspan(y * bytes, bytes)).ok()) << y;
        }
        ASSERT_TRUE(writer.finish().ok());
        EXPECT_FALSE(writer.isOpen());
    }
    // finish has already closed the file, and the writer's destructor ran afterwards; a count of 1
    // shows that it did not close a second time.
    EXPECT_EQ(f.closes(), 1);

    // A new file built from the written bytes alone, so nothing remembered by the writer's side
    // can help the reader.
    MemFile back(f.data);
    zedpict::Reader reader;
    ASSERT_TRUE(reader.open(ioOf(back)).ok());
    EXPECT_EQ(reader.info().width, kWidth);
    EXPECT_EQ(reader.info().height, kHeight);
    EXPECT_EQ(reader.info().colorType, c.colorType);
    EXPECT_EQ(reader.info().bitsPerSample, c.bitsPerSample);
    if (c.bytesPerPixel == 1) {
        ASSERT_TRUE(reader.setLineMode(ZED_LINE_INDEX).ok());
    }
    if (indexed) {
        zedpict::Palette palette;
        ASSERT_TRUE(reader.palette(palette).ok());
        ASSERT_EQ(palette.entries, std::size_t{1} << c.bitsPerSample);
        EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), palette.rgb.begin()));
    }
    if (c.bitsPerSample > 1) {  // a version-1 picture stores no resolution
        zedpict::Resolution dpi;
        ASSERT_TRUE(reader.resolution(dpi).ok());
        EXPECT_EQ(dpi.horizontal, 144);
        EXPECT_EQ(dpi.vertical, 96);
    }
    std::vector<uint8_t> lines(image.size());
    ASSERT_TRUE(reader.readLines(lines, kHeight).ok());
    EXPECT_EQ(lines, image);
}

// The lambda takes the case names as test name suffixes. gtest wants these unique within the suite
// and made of letters, digits and underscores, so a new case needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(
    Depths, CppRoundTrip,
    ::testing::Values(RoundTripCase{"bilevel", 0, 1, 2, 1}, RoundTripCase{"indexed2", 2, 2, 2, 1},
                      RoundTripCase{"indexed4", 2, 4, 0, 1}, RoundTripCase{"indexed8", 2, 8, 2, 1},
                      RoundTripCase{"indexed8Unpacked", 2, 8, 0, 1},
                      RoundTripCase{"rgb8", 3, 8, 2, 3}, RoundTripCase{"rgb8Unpacked", 3, 8, 0, 3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CppLayer, WriterDestroyedUnfinishedStillCompletesThePicture) {
    constexpr int kWidth = 20, kHeight = 3;
    ImageInfo info{};
    info.width = kWidth;
    info.height = kHeight;
    info.colorType = 2;
    info.bitsPerSample = 8;
    info.compression = 2;
    std::vector<uint8_t> image(kWidth * kHeight);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 11);
    MemFile f;
    {
        zedpict::Writer writer;
        ASSERT_TRUE(writer.open(ioOf(f), info).ok());
        ASSERT_TRUE(writer.writeLines(image, kHeight).ok());
    }
    // The block has ended without finish or close, so the writer's destructor did the closing. The
    // read below shows that it also wrote whatever a picture needs after its last line.
    EXPECT_EQ(f.closes(), 1);
    EXPECT_FALSE(f.isOpen);

    MemFile back(f.data);
    zedpict::Reader reader;
    ASSERT_TRUE(reader.open(ioOf(back)).ok());
    std::vector<uint8_t> lines(image.size());
    ASSERT_TRUE(reader.readLines(lines, kHeight).ok());
    EXPECT_EQ(lines, image);
}

// A MacBinary header in front of `fork`: version byte 0, a file name, type 'PICT' and the
// data fork's length.
Bytes macBinary(const Bytes &fork) {
    Bytes file(128 + fork.size(), 0);
    const char name[] = "Picture";
    // A MacBinary name is stored as a length byte followed by its characters, so the terminating
    // zero of the C string is counted neither here nor in the copy: 8 - 1 = 7.
    file[1] = sizeof name - 1;
    std::memcpy(&file[2], name, sizeof name - 1);
    std::memcpy(&file[65], "PICTttxt", 8);
    const auto length = static_cast<uint32_t>(fork.size());
    // Stored with the highest byte first, as MacBinary requires, whatever the host's byte order: a
    // fork of 600 bytes is written as 00 00 02 58.
    for (int i = 0; i < 4; ++i) file[83 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    std::copy(fork.begin(), fork.end(), file.begin() + 128);
    return file;
}

// Reader finds a picture wherever hosts meet one unless told otherwise; the C mode bits keep
// their meaning (ZEDOPEN without ZED_MODE_FIND_PICTURE reads only behind the file header).
TEST_F(CppLayer, ReaderFindsPicturesByDefault) {
    const Bytes whole = zedtest::simpleIndexed8(9, 3, zedtest::randomRows(3, 9, 4));
    // A PICT file starts with a 512-byte header that is not part of the picture; cutting it off
    // leaves the bare picture data.
    const Bytes bare(whole.begin() + 512, whole.end());
    struct Case {
        const char *name;
        Bytes bytes;
        bool opensWithoutFinding;
    };
    // Only the first layout has its picture at offset 512, where a plain open looks. The bare
    // picture starts at 0, the wrapped ones at 128 and at 128 + 512 = 640, so those three need the
    // search.
    const Case cases[] = {{"file header", whole, true},
                          {"no header", bare, false},
                          {"MacBinary, no file header", macBinary(bare), false},
                          {"MacBinary, file header", macBinary(whole), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemFile byDefault(c.bytes);
        zedpict::Reader reader;
        ASSERT_TRUE(reader.open(ioOf(byDefault)).ok());
        EXPECT_EQ(reader.info().width, 9);
        EXPECT_EQ(reader.info().height, 3);
        std::size_t bytes = 0;
        ASSERT_TRUE(reader.lineBytes(bytes).ok());
        std::vector<uint8_t> lines(bytes * 3);
        EXPECT_TRUE(reader.readLines(lines, 3).ok());

        MemFile plain(c.bytes);
        zedpict::Reader strict;
        EXPECT_EQ(strict.open(ioOf(plain), false).ok(), c.opensWithoutFinding);

        MemFile direct(c.bytes);
        ImageInfo info{};
        // With ZED_MODE_HOST_IO the first argument is the address of an IoVector instead of a
        // path. This call goes past the wrapper, to show that its strict open and the plain C mode
        // bits agree on every layout.
        const int16_t handle = ZEDOPEN(&ioOf(direct), ZED_MODE_READ | ZED_MODE_HOST_IO, &info);
        EXPECT_EQ(handle >= 0, c.opensWithoutFinding) << handle;
        if (handle >= 0) {
            // No object owns this handle, so it has to be closed by hand, or TearDown would find
            // what it still holds.
            EXPECT_EQ(ZEDCLOSE(handle), ZED_OK);
        }
    }
}

// The same by path, through the library's own file access.
TEST_F(CppLayer, ReaderFindsAHeaderlessPictureByPath) {
    const Bytes whole = zedtest::simpleIndexed8(7, 2, zedtest::randomRows(2, 7, 8));
    const std::string path = ::testing::TempDir() + "cpp_layer_bare.pict";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(whole.data() + 512, 1, whole.size() - 512, f), whole.size() - 512);
    // Closing flushes the buffered bytes, and the check ensures that they were all written before
    // the library opens the same path.
    ASSERT_EQ(std::fclose(f), 0);
    zedpict::Reader reader;
    EXPECT_TRUE(reader.open(path).ok());
    EXPECT_EQ(reader.info().width, 7);
    EXPECT_TRUE(reader.close().ok());
    zedpict::Reader strict;
    // The code tells the two failures apart: the file itself was opened, but no picture was found
    // behind the first 512 bytes.
    EXPECT_EQ(strict.open(path, false).code(), ZED_ERR_NOT_PICT);
    std::remove(path.c_str());
}

}  // namespace

TEST_F(CppLayer, PathsGoThroughTheLibrarysOwnFileAccess) {
    const std::string path = ::testing::TempDir() + "cpp_layer_path.pict";
    ImageInfo info{};
    info.width = 5;
    info.height = 2;
    info.colorType = 3;
    info.bitsPerSample = 8;
    info.compression = 2;
    const std::vector<uint8_t> image = {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2,  3,  4,  5,  6,
                                        9,  8,  7,  6,  5,  4,  3,  2,  1,  0, 11, 22, 33, 44, 55};
    {
        // The block matters: the writer is not finished explicitly, so the file is complete only
        // once its destructor has run, and the reader below opens the same path.
        zedpict::Writer writer;
        ASSERT_TRUE(writer.open(path, info).ok());
        ASSERT_TRUE(writer.writeLines(image, 2).ok());
    }
    zedpict::Reader reader;
    ASSERT_TRUE(reader.open(path).ok());
    EXPECT_EQ(reader.info().width, 5);
    EXPECT_EQ(reader.info().colorType, 3);
    std::vector<uint8_t> lines(image.size());
    ASSERT_TRUE(reader.readLines(lines, 2).ok());
    EXPECT_EQ(lines, image);
    // Closed before the file is removed, since some platforms refuse to delete a file that is
    // still open.
    EXPECT_TRUE(reader.close().ok());
    std::remove(path.c_str());
}
