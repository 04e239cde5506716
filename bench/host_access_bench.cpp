// What hosts meet: a tall picture read top-down and bottom-up (ZEDSEEK before every line),
// and an opcode-dense picture read through the default file access and through memory.
// Compare BM_BottomUp with BM_TopDown, and BM_DenseDefaultAccess with BM_DenseMemory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/pict_builder.h"
#include "zedpict.h"

using namespace zedtest;

namespace {

constexpr int16_t kTallWidth = 1000;
constexpr int16_t kTallHeight = 8000;
constexpr int16_t kDenseWidth = 200;
// Also the frame's height and the limit of an int16_t loop counter, so it must not exceed 32767.
constexpr int kDenseBands = 3000;

// The process id keeps two runs at the same time from overwriting each other's pictures.
std::string tempPath(const char *name) {
    return "/tmp/zedpict_bench_" + std::to_string(::getpid()) + "_" + name + ".pict";
}

void writeFile(const std::string &path, const Bytes &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    // A short write aborts the run, since a truncated picture would make the timings meaningless.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
}

// 8-bit indexed, PackBits, one band.
const Bytes &tallPicture() {
    // Built on the first call and then kept, because Google Benchmark may call a benchmark
    // function several times while it settles on an iteration count.
    static const Bytes bytes =
        simpleIndexed8(kTallWidth, kTallHeight, randomRows(kTallHeight, kTallWidth, 1));
    return bytes;
}

// Many one-row bands, each behind a handful of drawing opcodes and comments: most of the
// reading is opcodes, headers and short fields.
const Bytes &densePicture() {
    static const Bytes bytes = [] {
        const Rect frame{0, 0, kDenseBands, kDenseWidth};
        const zed::PixMap whole = makePixMap(8, kDenseWidth, kDenseBands, 0);
        const std::vector<Rgb16> palette(256, Rgb16{0x1000, 0x2000, 0x3000});
        // The top bit of rowBytes is the QuickDraw mark of a pixel map, not part of the length, so
        // it is masked off before the value is used as a size.
        const uint16_t rowBytes = whole.rowBytes & 0x7FFF;
        const std::vector<Bytes> rows = randomRows(kDenseBands, rowBytes, 2);
        PictBuilder b;
        b.header(frame).version2().headerOp(frame);
        for (int16_t y = 0; y < kDenseBands; ++y) {
            // Eight pairs of line and short comment, one long comment and one pixel map make 18
            // opcodes a band, or 54000 for the 3000 bands.
            for (int k = 0; k < 8; ++k) {
                b.op(0x0020).rect(Rect{y, 0, y, kDenseWidth});  // a line
                b.op(zed::kOpShortComment).u16(100);
            }
            // Kind, length, then data: the length of 6 must match the six zero bytes, or a reader
            // would look for the next opcode in the wrong place.
            b.op(zed::kOpLongComment).u16(200).u16(6).zeros(6);
            const Rect band{y, 0, static_cast<int16_t>(y + 1), kDenseWidth};
            // Each band reuses the whole picture's pixel map with its bounds cut down to one row;
            // row bytes and depth stay the same.
            zed::PixMap pm = whole;
            pm.bounds = band;
            b.pixMapOp(zed::kOpPackBitsRect, pm, palette, band, band);
            // A packed row can have an odd length, while opcodes in a version 2 picture start on
            // even offsets, hence the padding.
            b.packedRows({rows[size_t(y)]}, rowBytes).padEven();
        }
        b.end();
        return b.bytes();
    }();
    return bytes;
}

// A host table over memory, for the comparison with the default access.
struct MemoryHost {
    // Must stay the first member: the address of the whole struct is passed to ZEDOPEN as the host
    // table, and memOpen casts it back to reach the other fields.
    IoVector vector;
    const Bytes *bytes;
    int64_t pos;
};
// The callbacks after memOpen ignore their handle and find the picture here, so one picture can be
// open at a time.
MemoryHost *current;
int16_t memOpen(const void *name, uint16_t, int16_t) {
    current = const_cast<MemoryHost *>(static_cast<const MemoryHost *>(name));
    current->pos = 0;
    return 0;
}
int16_t memClose(int16_t) {
    return 0;
}
uint16_t memRead(int16_t, void *buf, uint16_t n) {
    const int64_t left = int64_t(current->bytes->size()) - current->pos;
    // At or past the end this gives 0, near the end what is left: 1000 bytes, position 900 and a
    // request for 512 give 100.
    const auto take = static_cast<uint16_t>(left < n ? (left > 0 ? left : 0) : n);
    std::memcpy(buf, current->bytes->data() + current->pos, take);
    current->pos += take;
    return take;
}
// Takes no bytes, as this host serves reading alone.
uint16_t memWrite(int16_t, const void *, uint16_t) {
    return 0;
}
int32_t memSeek(int16_t, int32_t offset, int16_t origin) {
    const int64_t base = origin == 0   ? 0
                         : origin == 1 ? current->pos
                                       : int64_t(current->bytes->size());
    // A target before the start fails and leaves the position as it was. A target past the end is
    // accepted, and memRead then returns 0 there.
    if (base + offset < 0) return -1;
    current->pos = base + offset;
    return static_cast<int32_t>(current->pos);
}

// Reads every line, top-down or with a ZEDSEEK to each line from the bottom.
void readPicture(benchmark::State &state, const void *target, uint16_t mode, int16_t height,
                 bool bottomUp) {
    // Allocated once outside the loop, so its cost is not timed; it is far larger than the 1000 or
    // 200 pixels of a line here.
    std::vector<uint8_t> line(65536);
    // Opening, setting the line mode and closing are inside the timed loop, so the figures are for
    // a whole read of the picture.
    for (auto _ : state) {
        ImageInfo info{};
        const int16_t h = ZEDOPEN(target, mode, &info);
        if (h < 0 || info.height != height) {
            state.SkipWithError("open failed");
            return;
        }
        // Set again after every open, because each iteration works on a new handle.
        ZEDCONTROL(h, ZED_CTL_LINE_MODE, ZED_LINE_INDEX, 0, nullptr);
        if (bottomUp) {
            // The counter has to be signed: it runs from height - 1 down to 0 and the loop ends
            // when it reaches -1.
            for (int16_t y = static_cast<int16_t>(height - 1); y >= 0; --y) {
                if (ZEDSEEK(h, y) != 0 || ZEDGETLINE(h, 1, line.data(), 0) != 0) {
                    state.SkipWithError("read failed");
                    break;
                }
            }
        } else {
            for (int16_t y = 0; y < height; ++y) {
                if (ZEDGETLINE(h, 1, line.data(), 0) != 0) {
                    state.SkipWithError("read failed");
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(line.data());
        ZEDCLOSE(h);
    }
}

void BM_TopDown(benchmark::State &state) {
    const std::string path = tempPath("tall");
    // The picture is built and written before readPicture starts its loop, so neither is timed.
    writeFile(path, tallPicture());
    readPicture(state, path.c_str(), ZED_MODE_READ, kTallHeight, false);
    // Throughput counts the bytes of the encoded file, not of the decoded lines. BM_BottomUp uses
    // the same picture, so the two rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(tallPicture().size()));
    std::remove(path.c_str());
}

void BM_BottomUp(benchmark::State &state) {
    const std::string path = tempPath("tall");
    writeFile(path, tallPicture());
    readPicture(state, path.c_str(), ZED_MODE_READ, kTallHeight, true);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(tallPicture().size()));
    std::remove(path.c_str());
}

void BM_DenseDefaultAccess(benchmark::State &state) {
    const std::string path = tempPath("dense");
    writeFile(path, densePicture());
    readPicture(state, path.c_str(), ZED_MODE_READ, kDenseBands, false);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(densePicture().size()));
    std::remove(path.c_str());
}

void BM_DenseMemory(benchmark::State &state) {
    // Holds a pointer to the static picture and lives on the stack until readPicture returns,
    // which covers each open and close. No temporary file is involved.
    MemoryHost host{{memOpen, memClose, memRead, memWrite, memSeek}, &densePicture(), 0};
    readPicture(state, &host, ZED_MODE_READ | ZED_MODE_HOST_IO, kDenseBands, false);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(densePicture().size()));
}

BENCHMARK(BM_TopDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BottomUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseDefaultAccess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
