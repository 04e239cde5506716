// Arguments a host gets wrong: null records, tables, buffers and data are refused with 2 and
// nothing is touched; status texts exist for every int.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "api/context.h"
#include "support/mem_io.h"
#include "support/opened_picture.h"
#include "support/pict_builder.h"
#include "zedpict.h"

using namespace zed;
using namespace zedtest;

namespace {

// The same 12 by 5 picture on each call, since the arguments to randomRows are fixed; two files
// built from it can be compared line by line.
Bytes picture() {
    return simpleIndexed8(12, 5, randomRows(5, 12, 3));
}

// Describes a picture of the same 12 by 5 size that MemFile::create accepts. The remaining fields
// are zero, so a test that watches finalWord must set its own mark afterwards.
ImageInfo writableInfo() {
    ImageInfo info{};
    info.width = 12;
    info.height = 5;
    info.colorType = 2;
    info.bitsPerSample = 8;
    info.compression = 2;
    return info;
}

// The count in before must be taken before the first open of the test. Comparing it alone would
// miss a slot that stays occupied without memory of its own, so each slot is looked up as well.
void expectNothingHeld(int before) {
    EXPECT_EQ(testhooks::liveAllocations(), before);
    for (int16_t h = 0; h < kSlotCount; ++h) EXPECT_EQ(getContext(h), nullptr);
}

// finalWord serves as a tripwire: an open that gets as far as taking a slot writes it, so 0x1234
// still standing shows that the null target was refused earlier.
TEST(Misuse, OpenWithNullTargetOrInfoIsRefused) {
    const int before = testhooks::liveAllocations();
    ImageInfo info{};
    info.finalWord = 0x1234;
    for (uint16_t mode : {uint16_t{ZED_MODE_READ}, uint16_t{ZED_MODE_CREATE},
                          uint16_t{ZED_MODE_READ | ZED_MODE_HOST_IO},
                          uint16_t{ZED_MODE_CREATE | ZED_MODE_HOST_IO}}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(ZEDOPEN(nullptr, mode, &info), -ZED_ERR_BAD_HANDLE);
        EXPECT_EQ(info.finalWord, 0x1234);
        MemFile f(picture());
        // f.target() is a host table and not a file name, so the host bit is added here; for the
        // two modes that already carry it the OR changes nothing.
        EXPECT_EQ(ZEDOPEN(f.target(), mode | ZED_MODE_HOST_IO, nullptr), -ZED_ERR_BAD_HANDLE);
        EXPECT_EQ(f.calls(), 0);
    }
    expectNothingHeld(before);
}

// One entry is cleared per case, in the order open 0, close 1, read 2, write 3, seek 4. Only the
// read without write may succeed; that handle is closed at once so the slot check after the loop
// holds.
TEST(Misuse, HostTableWithANullEntryIsRefusedBeforeAnyCall) {
    // Reading needs open, close, read and seek; creating needs write as well.
    struct Case {
        const char *name;
        size_t entry;  // index into the table's five entries
        uint16_t mode;
        bool refused;
    };
    const Case cases[] = {
        {"read without open", 0, ZED_MODE_READ, true},
        {"read without close", 1, ZED_MODE_READ, true},
        {"read without read", 2, ZED_MODE_READ, true},
        {"read without write", 3, ZED_MODE_READ, false},
        {"read without seek", 4, ZED_MODE_READ, true},
        {"create without write", 3, ZED_MODE_CREATE, true},
        {"create without read", 2, ZED_MODE_CREATE, true},
    };
    const int before = testhooks::liveAllocations();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemFile f(picture());
        // A copy of the file's table with one entry cleared; the rest of MemIo follows it.
        MemIo table;
        std::memcpy(&table, f.target(), sizeof table);
        // Treats the vector as an array of five function pointers, so this relies on the entries
        // lying next to each other in the order the case indices use.
        void (**entries)() = reinterpret_cast<void (**)()>(&table.vector);
        entries[c.entry] = nullptr;
        ImageInfo info = writableInfo();
        info.finalWord = 0x1234;
        const int16_t h = ZEDOPEN(&table, c.mode | ZED_MODE_HOST_IO, &info);
        if (c.refused) {
            EXPECT_EQ(h, -ZED_ERR_BAD_HANDLE);
            EXPECT_EQ(info.finalWord, 0x1234);
            EXPECT_EQ(f.calls(), 0);
        } else {
            ASSERT_GE(h, 0);
            EXPECT_EQ(ZEDCLOSE(h), 0);
        }
    }
    expectNothingHeld(before);
}

TEST(Misuse, NullLineBuffersAreRefusedAndNothingMoves) {
    MemFile r(picture());
    ImageInfo info{};
    const int16_t h = r.openForReading(info);
    ASSERT_GE(h, 0);
    // Taken after the open, whose own host calls would otherwise be counted.
    const int calls = r.calls();
    EXPECT_EQ(ZEDGETLINE(h, 1, nullptr, 0), ZED_ERR_BAD_HANDLE);
    EXPECT_EQ(r.calls(), calls);
    // A count of 0 reads nothing, so it needs no buffer.
    EXPECT_EQ(ZEDGETLINE(h, 0, nullptr, 0), ZED_OK);
    // The next line read is still the first, as another handle reads it.
    OpenedPicture fresh(picture());
    ASSERT_TRUE(fresh);
    // The two fill bytes differ, so equal lines can only come from both reads having written them.
    Bytes line(lineSizeOf(h), 0xA5), first(lineSizeOf(fresh.handle()), 0x5A);
    EXPECT_EQ(ZEDGETLINE(h, 1, line.data(), 0), ZED_OK);
    EXPECT_EQ(ZEDGETLINE(fresh.handle(), 1, first.data(), 0), ZED_OK);
    EXPECT_EQ(line, first);
    EXPECT_EQ(ZEDCLOSE(h), 0);

    MemFile w;
    ImageInfo wi = writableInfo();
    const int16_t hw = w.create(wi);
    ASSERT_GE(hw, 0);
    // The baseline is taken after create, so anything create itself wrote is already included.
    const size_t size = w.data.size();
    EXPECT_EQ(ZEDPUTLINE(hw, 1, nullptr, 0), ZED_ERR_BAD_HANDLE);
    EXPECT_EQ(w.data.size(), size);
    EXPECT_EQ(getContext(hw)->currentLine, 0);
    EXPECT_EQ(ZEDCLOSE(hw), 0);
}

TEST(Misuse, NullControlDataIsRefusedWhereARequestUsesIt) {
    for (bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "writing" : "reading");
        MemFile f(writing ? Bytes{} : picture());
        ImageInfo info = writableInfo();
        const int16_t h = writing ? f.create(info) : f.openForReading(info);
        ASSERT_GE(h, 0);
        // A copy, because getContext points at the live record and a reference would show later
        // changes on both sides of the comparison.
        const FileContext before = *getContext(h);
        const uint16_t lineBytes = lineSizeOf(h);
        EXPECT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, nullptr), ZED_ERR_BAD_HANDLE);
        EXPECT_EQ(ZEDCONTROL(h, ZED_CTL_PALETTE, 0, 0, nullptr), ZED_ERR_BAD_HANDLE);
        EXPECT_EQ(ZEDCONTROL(h, ZED_CTL_PALETTE | ZED_CTL_PALETTE_SIZE_FLAG, 0, 0, nullptr),
                  ZED_ERR_BAD_HANDLE);
        EXPECT_EQ(ZEDCONTROL(h, ZED_CTL_RESOLUTION, ZED_RES_VERTICAL, 0, nullptr),
                  ZED_ERR_BAD_HANDLE);
        const FileContext &after = *getContext(h);
        EXPECT_EQ(after.pixMap.hRes, before.pixMap.hRes);
        EXPECT_EQ(after.pixMap.vRes, before.pixMap.vRes);
        EXPECT_EQ(lineSizeOf(h), lineBytes);
        // Requests that take nothing through data do not need it.
        EXPECT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_MODE, ZED_LINE_INDEX, 0, nullptr), ZED_OK);
        EXPECT_EQ(ZEDCONTROL(h, ZED_CTL_RESOLUTION, 0, 0, nullptr), ZED_OK);
        // The unknown request is reported as unsupported although data is null too, so the null
        // pointer must not be judged before the request is known.
        EXPECT_EQ(ZEDCONTROL(h, 4, 0, 0, nullptr), ZED_ERR_UNSUPPORTED);
        EXPECT_EQ(ZEDCLOSE(h), 0);
    }
}

TEST(Misuse, EveryIntHasAStatusText) {
    // INT_MIN is the awkward value: its negation does not fit in an int, so a lookup that simply
    // flips the sign of negative codes would overflow.
    for (int code : {INT_MIN, INT_MIN + 1, -65536, -32768, -13, -1, 0, 12, 13, 32767, INT_MAX}) {
        SCOPED_TRACE(code);
        const char *text = zedErrorText(code);
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::strlen(text), 0u);
    }
    // A code and its negation read the same; the table-full result has its own.
    EXPECT_STREQ(zedErrorText(-ZED_ERR_NOT_PICT), zedErrorText(ZED_ERR_NOT_PICT));
    EXPECT_STRNE(zedErrorText(ZED_TABLE_FULL), zedErrorText(1));
}

}  // namespace
