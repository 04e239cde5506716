// Hostile files and hostile file access: every prefix of valid pictures, and a fault at every
// IoVector call and every allocation of a read and of a write. Each entry point must answer
// one of its documented codes, the file must be closed exactly once, the slot freed and no
// block left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "api/context.h"
#include "fuzz_drivers.h"
#include "support/mem_io.h"
#include "support/pict_builder.h"
#include "zedpict.h"

namespace {

using zedtest::IoOp;
using zedtest::MemFile;

// The codes are int because a negated constant such as -ZED_ERR_OPEN is one; v is widened for the
// comparison.
bool oneOf(int16_t v, std::initializer_list<int> codes) {
    return std::find(codes.begin(), codes.end(), v) != codes.end();
}

// The pictures swept: written ones of every depth and compression, narrow (unpacked rows) and
// wide (packed rows), and the fixtures: both versions in two bands, masks, planes, stretch.
const std::vector<zedfuzz::NamedPicture> &sweptPictures() {
    // Filtered once, on the first call, and kept for the whole run, so the tests that loop over
    // the pictures share one list.
    static const std::vector<zedfuzz::NamedPicture> pictures = [] {
        std::vector<zedfuzz::NamedPicture> out;
        for (auto &p : zedfuzz::seedPictures()) {
            const std::string &n = p.name;
            if (n.starts_with("fixture-") || n.ends_with("-w5") || n.ends_with("-w130")) {
                out.push_back(std::move(p));
            }
        }
        return out;
    }();
    return pictures;
}

TEST(SweptPictures, CoverEveryDepthAndCompressionAndTheFixtures) {
    int written = 0;
    for (const auto &p : sweptPictures()) written += !p.name.starts_with("fixture-");
    // Without the exact count of 36, a writer that failed for some depth would quietly shrink the
    // sweeps below instead of failing a test.
    EXPECT_EQ(written, 6 * 3 * 2) << "the writer made fewer pictures than asked";
    EXPECT_GE(sweptPictures().size(), size_t(written + 5));
}

// Tells whether a run owes a close: the first open in the log decides, and a log without an open
// answers false. The fault sweeps turn this into the number of closes they expect.
bool openedFile(const MemFile &f) {
    for (const auto &c : f.log) {
        if (c.op == IoOp::Open) return c.result >= 0;
    }
    return false;
}

// Lines of a picture read from its full bytes, for comparing what a damaged copy delivers.
std::vector<std::vector<uint8_t>> allLines(const std::vector<uint8_t> &bytes) {
    MemFile f(bytes);
    ImageInfo info{};
    const int16_t h = f.openForReading(info);
    std::vector<std::vector<uint8_t>> lines;
    // An empty result stands for a picture that did not open, and callers assert against it.
    if (h < 0) return lines;
    int16_t lineBytes = 0;
    (void)ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &lineBytes);
    for (int y = 0; y < info.height; ++y) {
        std::vector<uint8_t> line(lineBytes);
        // Stops at the first line that is not complete, so the result can hold fewer lines than
        // info.height.
        if (ZEDGETLINE(h, 1, line.data(), 0) != ZED_OK) break;
        lines.push_back(std::move(line));
    }
    (void)ZEDCLOSE(h);
    return lines;
}

// Opens a prefix of a picture and reads all its lines; an empty string when every answer was
// documented and every line delivered without complaint equals the whole picture's line.
std::string readPrefix(MemFile &f, const std::vector<std::vector<uint8_t>> &full, bool &opened,
                       bool &whole) {
    ImageInfo info{};
    const int16_t h = f.openForReading(info);
    opened = h >= 0;
    whole = false;
    if (h < 0) {
        // An open returns its error codes negated. Only these three are accepted for a file that
        // is merely cut short; readScript allows more, because there the calls themselves fail.
        if (oneOf(h, {-ZED_ERR_UNSUPPORTED, -ZED_ERR_QUICKTIME, -ZED_ERR_NOT_PICT})) return {};
        return "ZEDOPEN answered " + std::to_string(h);
    }
    std::string e;
    // Starts at -1 so that a ZEDCONTROL which answers ZED_OK without storing a size is noticed.
    int16_t lineBytes = -1;
    if (ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &lineBytes) != ZED_OK || lineBytes < 0) {
        e = "line size " + std::to_string(lineBytes);
    }
    // A cut-off header may describe another layout; only lines of the same one compare.
    const bool sameLayout = size_t(lineBytes) == full[0].size();
    // whole survives only if the line size was good and each line then answers ZED_OK.
    whole = e.empty();
    // The height comes from the prefix's own header, so it may differ from the number of lines in
    // full.
    for (int y = 0; y < info.height && e.empty(); ++y) {
        std::vector<uint8_t> line(lineBytes);  // exactly one line: overruns are seen
        const int16_t r = ZEDGETLINE(h, 1, line.data(), 0);
        if (!oneOf(r, {ZED_OK, ZED_ERR_SHORT_READ})) {
            // A short read is excused from the comparison, since its line cannot be complete. The
            // size test stands before full[y], which would otherwise be read out of range when the
            // prefix claims more lines.
            e = "line " + std::to_string(y) + ": ZEDGETLINE answered " + std::to_string(r);
        } else if (r == ZED_OK && sameLayout && (size_t(y) >= full.size() || line != full[y])) {
            // A line delivered without complaint is the line of the whole picture.
            e = "line " + std::to_string(y) + " differs from the whole picture's";
        }
        whole = whole && r == ZED_OK;
    }
    // Closes even after a complaint, or the slot and its blocks would stay taken for the prefixes
    // that follow. The first complaint is the one reported.
    const int16_t c = ZEDCLOSE(h);
    if (e.empty() && c != ZED_OK) e = "ZEDCLOSE answered " + std::to_string(c);
    return e;
}

TEST(TruncationSweep, EveryPrefixOpensOrFailsReadsOrFailsAndReleasesEverything) {
    for (const auto &picture : sweptPictures()) {
        SCOPED_TRACE(picture.name);
        const auto full = allLines(picture.bytes);
        // Has to end the test, because readPrefix looks at full[0].
        ASSERT_FALSE(full.empty()) << "the whole picture does not read";
        int opened = 0, readWhole = 0;
        // The last round, with n equal to the size, reads the undamaged picture; it is the one
        // that readWhole counts on at the end.
        for (size_t n = 0; n <= picture.bytes.size(); ++n) {
            MemFile f(std::vector<uint8_t>(picture.bytes.begin(), picture.bytes.begin() + n));
            bool open = false, whole = false;
            ASSERT_EQ(readPrefix(f, full, open, whole), "") << "prefix " << n;
            // Always one open to match: the memory file opens even when it is empty, so a prefix
            // the library refuses must have been closed again too.
            ASSERT_EQ(releasedState(f, 1), "") << "prefix " << n;
            opened += open;
            readWhole += whole;
        }
        // Keeps the sweep from passing merely because all prefixes were refused.
        EXPECT_GT(opened, 0);
        EXPECT_GE(readWhole, 1) << "not even the whole picture read without a short row";
    }
}

// One host's use of a reading handle; every answer must be documented for its entry point.
std::string readScript(MemFile &f) {
    ImageInfo info{};
    const int16_t h = f.openForReading(info);
    if (h < 0) {
        // A failed read or seek in the header fails the open with its own code.
        if (!oneOf(h, {-ZED_ERR_UNSUPPORTED, -ZED_ERR_QUICKTIME, -ZED_ERR_NO_MEMORY,
                       -ZED_ERR_NOT_PICT, -ZED_ERR_OPEN, -ZED_ERR_SHORT_READ, -ZED_ERR_SEEK})) {
            return "ZEDOPEN answered " + std::to_string(h);
        }
        return {};
    }
    std::string e;
    int16_t lineBytes = 0;
    if (ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &lineBytes) != ZED_OK) e = "line size refused";
    // 256 entries of three bytes.
    std::vector<uint8_t> palette(768);
    if (ZEDCONTROL(h, ZED_CTL_PALETTE, 0, 0, palette.data()) != ZED_OK) e = "palette refused";
    // Room for two lines, the most that one call below asks for.
    std::vector<uint8_t> lines(size_t(lineBytes) * 2);
    for (int y = 0; y < info.height && e.empty(); y += 2) {
        // An odd height leaves one line for the last call: 3 lines are read as 2 and then 1.
        const int16_t n = static_cast<int16_t>(std::min(2, info.height - y));
        const int16_t r = ZEDGETLINE(h, n, lines.data(), 0);
        if (!oneOf(r, {ZED_OK, ZED_ERR_SHORT_READ})) e = "ZEDGETLINE answered " + std::to_string(r);
    }
    // All lines have been read by now in a run without a complaint, so the middle lies backwards
    // and 0 further back. The height itself is one past the last line: a valid position, but with
    // nothing to read after it.
    for (int16_t target : {int16_t(info.height / 2), int16_t(0), info.height}) {
        const int16_t r = ZEDSEEK(h, target);
        // From here on the calls go ahead whatever came before, and e keeps the first complaint.
        // That also exercises the handle after a failed seek.
        if (e.empty() && !oneOf(r, {ZED_OK, ZED_ERR_SKIP_ROW, ZED_ERR_SEEK})) {
            e = "ZEDSEEK answered " + std::to_string(r);
        }
        if (target < info.height) {
            const int16_t g = ZEDGETLINE(h, 1, lines.data(), 0);
            if (e.empty() && !oneOf(g, {ZED_OK, ZED_ERR_SHORT_READ})) {
                e = "ZEDGETLINE after ZEDSEEK answered " + std::to_string(g);
            }
        }
    }
    const int16_t c = ZEDCLOSE(h);
    // ZED_ERR_CLOSE is expected when the injected fault falls on the closing call.
    if (e.empty() && !oneOf(c, {ZED_OK, ZED_ERR_CLOSE}))
        e = "ZEDCLOSE answered " + std::to_string(c);
    return e;
}

// The faults a sweep injects at call or allocation n.
enum class Fault { AnyCall, ReadOneByte, ReadFails, WriteOneByte, Seek, Allocation };
const char *faultName(Fault f) {
    switch (f) {
        case Fault::AnyCall:
            return "call fails";
        case Fault::ReadOneByte:
            return "read delivers one byte";
        case Fault::ReadFails:
            return "read scribbles and answers 0xFFFF";
        case Fault::WriteOneByte:
            return "write accepts one byte";
        case Fault::Seek:
            return "seek fails";
        default:
            return "allocation fails";
    }
}
void inject(MemFile &f, Fault fault, int n) {
    switch (fault) {
        case Fault::AnyCall:
            f.failAnyCallAt(n);
            break;
        case Fault::ReadOneByte:
            // One byte gets through, so a caller that only tests for 0 does not see the failure.
            f.failReadAt(n, 1);
            break;
        case Fault::ReadFails:
            f.failReadBadlyAt(n);
            break;
        case Fault::WriteOneByte:
            f.failWriteAt(n, 1);
            break;
        case Fault::Seek:
            f.failSeekAt(n);
            break;
        case Fault::Allocation:
            // Unlike the other faults, this one sits in the library and not in f. It outlives the
            // file, so the sweeps switch it off with failAllocation(0) after each run.
            zed::testhooks::failAllocation(n);
            break;
    }
}

// How many times the script makes the kind of call or allocation a fault aims at.
int opportunities(const MemFile &f, Fault fault, int allocations) {
    switch (fault) {
        case Fault::AnyCall:
            // Calls of all kinds share one count, as they do in MemFile::anyFaultNow.
            return f.calls();
        case Fault::ReadOneByte:
        case Fault::ReadFails:
            return f.count(IoOp::Read);
        case Fault::WriteOneByte:
            return f.count(IoOp::Write);
        case Fault::Seek:
            return f.count(IoOp::Seek);
        default:
            // The file's log knows nothing of allocations, so the caller passes in what it
            // measured.
            return allocations;
    }
}

TEST(FaultSweep, ReadingAnswersDocumentedCodesAndReleasesEverything) {
    for (const auto &picture : sweptPictures()) {
        SCOPED_TRACE(picture.name);
        // The undisturbed run comes first, because its log and allocation count set how far n has
        // to go for each fault.
        MemFile clean(picture.bytes);
        // The hook's count runs on over all tests, so one run is the difference of two readings.
        const int before = zed::testhooks::allocationsAskedFor();
        ASSERT_EQ(readScript(clean), "");
        const int allocations = zed::testhooks::allocationsAskedFor() - before;
        ASSERT_EQ(releasedState(clean, 1), "");
        // A count of 0 would leave the allocation loop without a single round and still pass.
        ASSERT_GE(allocations, 3) << "a context and two row buffers at least";
        for (Fault fault : {Fault::AnyCall, Fault::ReadOneByte, Fault::ReadFails, Fault::Seek,
                            Fault::Allocation}) {
            const int chances = opportunities(clean, fault, allocations);
            // One fresh run for each place a fault can strike. If the clean run made 1 open, 12
            // reads, 5 seeks and 1 close, there are 19 runs with AnyCall, 12 for each read fault
            // and 5 for Seek.
            for (int n = 1; n <= chances; ++n) {
                MemFile f(picture.bytes);
                inject(f, fault, n);
                const std::string e = readScript(f);
                // Before the assertions, since a failing ASSERT returns at once and would leave
                // the fault armed for later tests.
                zed::testhooks::failAllocation(0);
                ASSERT_EQ(e, "") << faultName(fault) << " at " << n;
                // When the open itself was made to fail there must be no close at all, otherwise
                // exactly one.
                ASSERT_EQ(releasedState(f, openedFile(f) ? 1 : 0), "")
                    << faultName(fault) << " at " << n;
            }
        }
    }
}

// The initialisers in kWriteCases follow this order, with bits before colorType. bits is per
// sample, which is why the 16-bit case holds 5.
struct WriteCase {
    const char *name;
    int16_t bits, colorType, compression, width, height;
};

// One host's use of a writing handle: settings, lines in two calls, close.
std::string writeScript(MemFile &f, const WriteCase &w) {
    ImageInfo info{};
    info.width = w.width;
    info.height = w.height;
    info.colorType = w.colorType;
    info.bitsPerSample = w.bits;
    info.compression = w.compression;
    const int16_t h = f.create(info);
    if (h < 0) {
        // A narrower list than for reading: a failed seek is not an accepted answer to a creating
        // open.
        if (!oneOf(h, {-ZED_ERR_NO_MEMORY, -ZED_ERR_OPEN, -ZED_ERR_SHORT_WRITE})) {
            return "create answered " + std::to_string(h);
        }
        return {};
    }
    std::string e;
    // Set for RGB cases too, where the call must be accepted just the same. Palette and resolution
    // are set before the first line is put.
    std::vector<uint8_t> palette(768, 0x5A);
    if (ZEDCONTROL(h, ZED_CTL_PALETTE, 0, 0, palette.data()) != ZED_OK) e = "palette refused";
    const int32_t dpi[2] = {144, 144};
    // The cast only fits the parameter's type, as ZEDCONTROL takes a pointer to non-const.
    if (ZEDCONTROL(h, ZED_CTL_RESOLUTION, 3, 0, const_cast<int32_t *>(dpi)) != ZED_OK) {
        e = "resolution refused";
    }
    int16_t lineBytes = 0;
    if (ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &lineBytes) != ZED_OK) e = "line size refused";
    std::vector<uint8_t> lines(size_t(lineBytes) * w.height);
    // Rises by 1 or 2 from byte to byte (0, 1, 3, 5, 7, 9, 11, 13) and wraps at 256, so
    // neighbouring bytes differ.
    for (size_t i = 0; i < lines.size(); ++i) lines[i] = static_cast<uint8_t>(i * 13 / 7);
    // With a height of 3 the first call puts 1 line and the second the other 2, starting at byte 1
    // * lineBytes.
    const int16_t first = static_cast<int16_t>(w.height / 2);
    for (auto [at, n] : {std::pair<int, int16_t>{0, first},
                         std::pair<int, int16_t>{first, int16_t(w.height - first)}}) {
        // The second call is made even if the first failed, to see that the handle still gives a
        // documented answer.
        const int16_t r = ZEDPUTLINE(h, n, lines.data() + size_t(at) * lineBytes, 0);
        if (e.empty() && !oneOf(r, {ZED_OK, ZED_ERR_PUT_LINE}))
            e = "ZEDPUTLINE answered " + std::to_string(r);
    }
    const int16_t c = ZEDCLOSE(h);
    // The list is longer than for ZEDPUTLINE: a close may also report a short write or a failed
    // seek.
    if (e.empty() && !oneOf(c, {ZED_OK, ZED_ERR_CLOSE, ZED_ERR_SHORT_WRITE, ZED_ERR_SEEK})) {
        e = "ZEDCLOSE answered " + std::to_string(c);
    }
    return e;
}

// The widths fall on both sides of the row-size limits. By makePixMap's rounding, 9 pixels of 4
// bits make 6 bytes, below the 8 from which rows are packed, while 300 pixels of 8 bits exceed 250
// and need a word as length prefix.
constexpr WriteCase kWriteCases[] = {
    {"1bit", 1, 0, 2, 70, 3},          {"2bit", 2, 2, 1, 40, 3},  {"4bit", 4, 2, 0, 9, 3},
    {"8bit", 8, 2, 2, 300, 3},         {"16bit", 5, 3, 2, 20, 3}, {"32bit", 8, 3, 2, 90, 3},
    {"32bit-unpacked", 8, 3, 0, 2, 3},
};

TEST(FaultSweep, WritingAnswersDocumentedCodesAndReleasesEverything) {
    for (const WriteCase &w : kWriteCases) {
        SCOPED_TRACE(w.name);
        MemFile clean;
        const int before = zed::testhooks::allocationsAskedFor();
        ASSERT_EQ(writeScript(clean, w), "");
        const int allocations = zed::testhooks::allocationsAskedFor() - before;
        ASSERT_EQ(releasedState(clean, 1), "");
        // writeScript returns an empty string for documented errors as well, so only reading back
        // shows that the clean run produced a picture.
        ASSERT_FALSE(allLines(clean.data).empty()) << "the clean picture does not read back";
        for (Fault fault : {Fault::AnyCall, Fault::WriteOneByte, Fault::Seek, Fault::Allocation}) {
            const int chances = opportunities(clean, fault, allocations);
            for (int n = 1; n <= chances; ++n) {
                // Starts empty each time, so nothing written by an earlier round is left in data.
                MemFile f;
                inject(f, fault, n);
                const std::string e = writeScript(f, w);
                zed::testhooks::failAllocation(0);
                ASSERT_EQ(e, "") << faultName(fault) << " at " << n;
                ASSERT_EQ(releasedState(f, openedFile(f) ? 1 : 0), "")
                    << faultName(fault) << " at " << n;
            }
        }
    }
}

}  // namespace

namespace {

using zed::Rect;
using zedtest::PictBuilder;

// Pictures whose declared sizes are as large as their fields allow. Whatever they claim, the
// library holds no block larger than a row buffer and no more blocks than one picture needs.
struct Declared {
    const char *name;
    std::vector<uint8_t> bytes;
};

// None of these streams is closed with end(): each stops shortly after its claim, far short of the
// bytes it announces.
std::vector<Declared> declaredSizes() {
    std::vector<Declared> out;
    // 32767 is the largest value a signed 16-bit coordinate can hold.
    const Rect huge{0, 0, 32767, 32767};
    const Rect small{0, 0, 4, 16};
    auto start = [](Rect frame) {
        PictBuilder b;
        b.header(frame).version2().headerOp(frame);
        return b;
    };
    {
        PictBuilder b = start(huge);
        zed::PixMap pm = zedtest::makePixMap(8, 32767, 32767, 0);
        // The top bit is the PixMap mark and the other fifteen give a row size of 32767. Rows that
        // long take a word as prefix, and the 0xFFFF below claims 65535 packed bytes.
        pm.rowBytes = 0xFFFF;
        b.pixMapOp(zed::kOpPackBitsRect, pm, std::vector<zedtest::Rgb16>(256), huge, huge);
        b.u16(0xFFFF).zeros(64);
        out.push_back({"frame, bounds and rowBytes at their largest", b.bytes()});
    }
    {
        PictBuilder b = start(small);
        zed::PixMap pm = zedtest::makePixMap(8, 16, 4, 0);
        // Written by hand, since pixMapOp would store the whole table. The count field holds
        // entries - 1, so 0xFFFF announces 65536 entries of 8 bytes, and the 96 zero bytes cover
        // just 12 of them.
        b.op(zed::kOpPackBitsRect).pixMapRecord(pm).u32(0).u16(0).u16(0xFFFF).zeros(96);
        out.push_back({"colour table of 65536 entries", b.bytes()});
    }
    {
        PictBuilder b = start(small);
        b.op(zed::kOpClipRgn).u16(0).zeros(8);  // a size of 0 passes over 65534 bytes
        b.op(zed::kOpLongComment).u16(1).u16(0xFFFF);
        // Two opcodes followed by the largest positive 32-bit length, with no data behind either.
        b.op(0x00D0).u32(0x7FFFFFFF);
        b.op(0x8100).u32(0x7FFFFFFF);
        out.push_back({"region, comment and 32-bit lengths at their largest", b.bytes()});
    }
    {
        PictBuilder b = start(small);
        zed::PixMap pm = zedtest::makePixMap(8, 16, 4, 0);
        // Changed after makePixMap, so rowBytes still describes 16 pixels while the bounds claim
        // 32767 rows. The empty row list below makes pixPat store none of them.
        pm.bounds = huge;
        b.pixPat(zed::kOpBkPixPat, pm, std::vector<zedtest::Rgb16>(2), {}).zeros(32);
        out.push_back({"pixel pattern of 32767 rows", b.bytes()});
    }
    {
        PictBuilder b = start(Rect{0, 0, 32767, 300});
        zed::PixMap pm = zedtest::makePixMap(32, 300, 32767, 4, 4);
        // The source is 300 pixels wide and the destination 30000, a hundredfold stretch.
        b.pixMapOp(zed::kOpDirectBitsRgn, pm, {}, Rect{0, 0, 32767, 300}, Rect{0, 0, 1, 30000});
        b.u16(0xFFFF).zeros(16);  // the mask region, then rows claiming 65535 bytes
        b.u16(0xFFFF).u8(0x80).u8(0x55);
        out.push_back(
            {"planes stretched to 30000 pixels, mask and row lengths at their largest", b.bytes()});
    }
    return out;
}

TEST(DeclaredSizes, NeverAllocateBeyondTheFixedBuffers) {
    for (const Declared &d : declaredSizes()) {
        SCOPED_TRACE(d.name);
        (void)zed::testhooks::takeLargestAllocation();
        MemFile f(d.bytes);
        ImageInfo info{};
        const int16_t h = f.openForReading(info);
        // Counted while the handle is open, because ZEDCLOSE gives the blocks back.
        int heldOpen = zed::testhooks::liveAllocations();
        if (h >= 0) {
            uint16_t lineBytes = 0;
            ASSERT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &lineBytes), ZED_OK);
            std::vector<uint8_t> lines(size_t(lineBytes) * 4);
            EXPECT_TRUE(oneOf(ZEDGETLINE(h, 4, lines.data(), 0), {ZED_OK, ZED_ERR_SHORT_READ}));
            // Positioning at the height has to pass over all the lines left, up to 32767, with
            // hardly any data behind them.
            EXPECT_TRUE(oneOf(ZEDSEEK(h, info.height), {ZED_OK, ZED_ERR_SKIP_ROW}));
            EXPECT_EQ(ZEDCLOSE(h), ZED_OK);
        } else {
            EXPECT_TRUE(oneOf(h, {-ZED_ERR_UNSUPPORTED, -ZED_ERR_NOT_PICT}));
            // A refused open has no working set to limit; blocks it failed to free show up in
            // releasedState.
            heldOpen = 0;
        }
        EXPECT_LE(zed::testhooks::takeLargestAllocation(), zed::kRowBufferBytes);
        EXPECT_LE(heldOpen, 4) << "a context, two row buffers and a colour table";
        EXPECT_EQ(releasedState(f, 1), "");
    }
}

TEST(DeclaredSizes, TheWidestPictureWrittenStaysWithinTheFixedBuffers) {
    (void)zed::testhooks::takeLargestAllocation();
    MemFile f;
    ImageInfo info{};
    // At two bytes a pixel this makes a row of 32766 bytes. One pixel more would need 32768, which
    // no longer fits the fifteen bits of rowBytes.
    info.width = 16383;
    info.height = 2;
    info.colorType = 3;
    info.bitsPerSample = 5;
    info.compression = 2;
    const int16_t h = f.create(info);
    ASSERT_GE(h, 0);
    // The host hands over RGB, three bytes a pixel, so the line is 49149 bytes although the stored
    // row is smaller.
    std::vector<uint8_t> line(3 * 16383, 0x7F);
    EXPECT_EQ(ZEDPUTLINE(h, 1, line.data(), 0), ZED_OK);
    EXPECT_EQ(ZEDCLOSE(h), ZED_OK);  // the other line is added blank
    EXPECT_LE(zed::testhooks::takeLargestAllocation(), zed::kRowBufferBytes);
    EXPECT_EQ(releasedState(f, 1), "");
}

}  // namespace

namespace {

// Pictures laid out otherwise than the fixed offsets assume: zero bytes in front of the
// version, or a version-2 stream without its HeaderOp. Positioning backwards must still come
// back to the same lines.
TEST(HostileLayouts, SeekingBackwardsReturnsTheLinesReadInSequence) {
    struct Case {
        const char *name;
        int zeros;  // extra zero bytes in front of the version
        int version;
        bool headerOp;
    };
    // Version 2 gets an even number of zeros, which keeps its word-sized opcodes on even offsets;
    // version 1 has one-byte opcodes and takes odd numbers.
    const Case cases[] = {{"version 1, one extra zero byte", 1, 1, false},
                          {"version 1, three extra zero bytes", 3, 1, false},
                          {"version 2, two extra zero bytes", 2, 2, true},
                          {"version 2 without HeaderOp", 0, 2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Rect frame{0, 0, 6, 16};
        PictBuilder b;
        b.header(frame).zeros(c.zeros);
        // Pseudo-random rows differ from one another, so a seek that lands on the wrong line is
        // noticed.
        const auto rows = zedtest::randomRows(6, 16, 11);
        if (c.version == 1) {
            // The clear top bit of rowBytes marks a BitMap. Sixteen pixels of one bit would fit in
            // 2 bytes, but rows of 16 are at or above 8 and are therefore packed, and the same
            // rows serve both versions.
            b.version1().clip(frame).bitMapOp(zed::kOpPackBitsRect, 16, frame, frame, frame);
            b.packedRows(rows, 16);
        } else {
            b.version2();
            if (c.headerOp) b.headerOp(frame);
            b.clip(frame);
            b.pixMapOp(zed::kOpPackBitsRect, zedtest::makePixMap(8, 16, 6, 0),
                       std::vector<zedtest::Rgb16>(256), frame, frame);
            b.packedRows(rows, 16);
        }
        MemFile f(b.end().bytes());
        ImageInfo info{};
        const int16_t h = f.openForReading(info);
        ASSERT_GE(h, 0);
        ASSERT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_MODE, ZED_LINE_INDEX, 0, nullptr), ZED_OK);
        // In this mode a line has one byte a pixel for the 1-bit and the 8-bit picture alike, so 6
        // lines of 16 bytes hold either.
        std::vector<uint8_t> all(6 * 16);
        ASSERT_EQ(ZEDGETLINE(h, 6, all.data(), 0), ZED_OK);
        // Each read moves on by one line, so from the end at 6 the seeks go back to 2, back from 3
        // to 0, forward from 1 to 5 and back from 6 to 1.
        for (int y : {2, 0, 5, 1}) {
            ASSERT_EQ(ZEDSEEK(h, int16_t(y)), ZED_OK) << y;
            std::vector<uint8_t> line(16);
            ASSERT_EQ(ZEDGETLINE(h, 1, line.data(), 0), ZED_OK) << y;
            EXPECT_TRUE(std::equal(line.begin(), line.end(), all.begin() + 16 * y)) << y;
        }
        EXPECT_EQ(ZEDCLOSE(h), ZED_OK);
        EXPECT_EQ(releasedState(f, 1), "");
    }
}

}  // namespace
