// Pictures read and written on several threads at once, each thread with its own handle: every
// thread's lines and bytes equal those of the same work done on one thread, handles are never
// shared out twice, and a fifth open meets a full table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "api/context.h"
#include "support/mem_io.h"
#include "support/pict_builder.h"
#include "zedpict.h"

using namespace zed;
using namespace zedtest;

namespace {

constexpr int16_t kWidth = 72;
constexpr int16_t kHeight = 40;
constexpr int kRounds = 40;

// A picture and where it is read from: memory through a host table, or a file by name.
struct Source {
    Bytes bytes;
    std::string path;  // empty: read from memory
};

Bytes bitmapPicture() {
    const uint16_t rowBytes = (kWidth + 7) / 8 + 1;  // 10: packed rows with a byte prefix
    const Rect frame{0, 0, kHeight, kWidth};
    PictBuilder b;
    b.header(frame).version1().bitMapOp(kOpPackBitsRect, rowBytes, frame, frame, frame);
    b.packedRows(randomRows(kHeight, rowBytes, 11), rowBytes).end();
    return b.bytes();
}

Bytes pixMapPicture(uint16_t opcode, int16_t pixelSize, uint16_t packType, int16_t cmpCount,
                    uint32_t seed) {
    const Rect frame{0, 0, kHeight, kWidth};
    const PixMap pm = makePixMap(pixelSize, kWidth, kHeight, packType, cmpCount);
    std::vector<Rgb16> palette;
    if (pixelSize <= 8) {
        for (int i = 0; i < (1 << pixelSize); ++i) {
            const auto v = static_cast<uint16_t>(i * 0x0101 * (255 / ((1 << pixelSize) - 1)));
            palette.push_back({v, static_cast<uint16_t>(0xFFFF - v), static_cast<uint16_t>(v / 2)});
        }
    }
    const uint16_t stored = pm.rowBytes & 0x7FFF;
    // Planar rows decode to one plane of bounds width per component.
    const size_t decoded = packType == 4 ? size_t(cmpCount) * kWidth : stored;
    PictBuilder b;
    b.header(frame).version2().headerOp(frame).pixMapOp(opcode, pm, palette, frame, frame);
    if (packType == 3) {
        b.packedRowsByWord(randomRows(kHeight, decoded, seed), stored);
    } else {
        b.packedRows(randomRows(kHeight, decoded, seed), stored);
    }
    b.end();
    return b.bytes();
}

// Opens a source; the host table lives in `file` for memory sources.
int16_t openSource(const Source &s, MemFile &file, ImageInfo &info) {
    if (s.path.empty()) return file.openForReading(info);
    return ZEDOPEN(s.path.c_str(), ZED_MODE_READ, &info);
}

// The lines of a picture read in pieces, and again after a move back to line 5: what one
// thread gets alone is what each thread must get among the others.
Bytes readLines(int16_t h) {
    uint16_t lineBytes = 0;
    EXPECT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &lineBytes), 0);
    Bytes out(size_t(lineBytes) * (kHeight + kHeight - 5));
    uint8_t *p = out.data();
    for (int16_t y = 0; y < kHeight; y += 8) {
        EXPECT_EQ(ZEDGETLINE(h, 8, p, 0), 0);
        p += size_t(lineBytes) * 8;
    }
    EXPECT_EQ(ZEDSEEK(h, 5), 0);
    EXPECT_EQ(ZEDGETLINE(h, kHeight - 5, p, 0), 0);
    return out;
}

// A written picture: 8-bit indexed with a palette, every line given.
Bytes writePicture(int round) {
    MemFile f;
    ImageInfo info{};
    info.width = kWidth;
    info.height = kHeight;
    info.colorType = 2;
    info.bitsPerSample = 8;
    info.compression = 2;
    int16_t h;
    // Another thread may hold the last slot for a moment.
    while ((h = f.create(info)) == ZED_TABLE_FULL) std::this_thread::yield();
    EXPECT_GE(h, 0);
    if (h < 0) return {};
    uint8_t palette[256 * 3];
    for (int i = 0; i < 256 * 3; ++i) palette[i] = static_cast<uint8_t>(i + round);
    EXPECT_EQ(ZEDCONTROL(h, ZED_CTL_PALETTE, 0, 0, palette), 0);
    const std::vector<Bytes> rows = randomRows(kHeight, kWidth, static_cast<uint32_t>(round));
    for (const Bytes &row : rows) EXPECT_EQ(ZEDPUTLINE(h, 1, row.data(), 0), 0);
    EXPECT_EQ(ZEDCLOSE(h), 0);
    return f.data;
}

class ThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sources_.push_back({bitmapPicture(), {}});
        sources_.push_back({pixMapPicture(kOpPackBitsRect, 8, 0, 1, 21), {}});
        sources_.push_back({pixMapPicture(kOpDirectBitsRect, 32, 4, 3, 31), {}});
        // The default file access as well: the 16-bit picture from a file.
        sources_.push_back({pixMapPicture(kOpDirectBitsRect, 16, 3, 3, 41), {}});
        path_ = ::testing::TempDir() + "zedpict_thread_" + std::to_string(::getpid()) + ".pict";
        FILE *out = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        const Bytes &b = sources_.back().bytes;
        ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), out), b.size());
        std::fclose(out);
        sources_.back().path = path_;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    std::vector<Source> sources_;
    std::string path_;
};

TEST_F(ThreadTest, FourReadersAndAWriterMatchOneThreadAtATime) {
    // What each picture gives on one thread.
    std::vector<Bytes> expected;
    for (const Source &s : sources_) {
        MemFile f(s.bytes);
        ImageInfo info{};
        const int16_t h = openSource(s, f, info);
        ASSERT_GE(h, 0);
        expected.push_back(readLines(h));
        ASSERT_EQ(ZEDCLOSE(h), 0);
    }
    std::vector<Bytes> written;
    for (int round = 0; round < kRounds; ++round) written.push_back(writePicture(round));
    const int baseline = testhooks::liveAllocations();

    // Each round: the readers open (the writer waits), the main thread meets a full table,
    // then readers and writer work at once.
    std::barrier sync(6);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (size_t r = 0; r < sources_.size(); ++r) {
        threads.emplace_back([&, r] {
            for (int round = 0; round < kRounds; ++round) {
                MemFile f(sources_[r].bytes);
                ImageInfo info{};
                const int16_t h = openSource(sources_[r], f, info);
                sync.arrive_and_wait();  // all four readers hold a slot
                sync.arrive_and_wait();  // the fifth open has been tried
                if (h < 0) {
                    ++mismatches;
                } else {
                    if (readLines(h) != expected[r]) ++mismatches;
                    if (ZEDCLOSE(h) != 0) ++mismatches;
                }
                sync.arrive_and_wait();  // round over
            }
        });
    }
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            sync.arrive_and_wait();
            sync.arrive_and_wait();
            if (writePicture(round) != written[size_t(round)]) ++mismatches;
            sync.arrive_and_wait();
        }
    });
    int fullTable = 0;
    for (int round = 0; round < kRounds; ++round) {
        sync.arrive_and_wait();
        MemFile fifth(sources_[1].bytes);
        ImageInfo info{};
        info.finalWord = 0x5A5A;
        if (fifth.openForReading(info) == ZED_TABLE_FULL && info.finalWord == 0x5A5A &&
            fifth.calls() == 0) {
            ++fullTable;
        }
        sync.arrive_and_wait();
        sync.arrive_and_wait();
    }
    for (std::thread &t : threads) t.join();

    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(fullTable, kRounds);
    EXPECT_EQ(testhooks::liveAllocations(), baseline);
    for (int16_t h = 0; h < kSlotCount; ++h) EXPECT_EQ(getContext(h), nullptr);
}

TEST_F(ThreadTest, OpensRacingForTheSlotsNeverShareAHandle) {
    // Eight threads open and close as fast as they can; each handle they get must be theirs
    // alone until they close it.
    std::atomic<int> owners[kSlotCount] = {};
    std::atomic<int> shared{0};
    std::atomic<int> opened{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                MemFile f(sources_[1].bytes);
                ImageInfo info{};
                const int16_t h = f.openForReading(info);
                if (h == ZED_TABLE_FULL) continue;
                if (h < 0 || h >= kSlotCount) {
                    ++shared;
                    continue;
                }
                ++opened;
                if (owners[h].fetch_add(1) != 0) ++shared;
                uint8_t line[kWidth];
                if (ZEDGETLINE(h, 1, line, 0) != 0) ++shared;
                owners[h].fetch_sub(1);
                if (ZEDCLOSE(h) != 0) ++shared;
            }
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(shared.load(), 0);
    EXPECT_GT(opened.load(), 0);
}

}  // namespace
