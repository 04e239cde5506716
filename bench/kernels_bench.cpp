// Row kernels, each timed on one row of a 6000-pixel picture beside a memcpy of the same size.
//   zedpict_bench_kernels [--iterations=N] [Google Benchmark flags]
// The table printed at the end gives each kernel's time as a multiple of that memcpy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/context.h"
#include "bench_data.h"
#include "instructions.h"
#include "pict/kernels.h"
#include "pict/packbits.h"
#include "ratio_reporter.h"
#include "read/convert.h"
#include "write/rows.h"

namespace zedbench {

using namespace zed;

namespace {

constexpr int kWidth = 6000;
constexpr size_t kPlanarRowBytes = 3 * kWidth;  // a 32-bit row as three component planes
constexpr size_t kWordRowWords = kWidth;        // a 16-bit row
constexpr Content kContents[] = {Content::Flat, Content::Noise, Content::Mixed};

int fixedIterations = 0;
bool checksFailed = false;
std::set<size_t> kernelSizes;  // every size a kernel handles gets its memcpy

void registerKernel(const std::string &name, size_t bytes, std::function<void()> body) {
    kernelSizes.insert(bytes);
    benchmark::internal::Benchmark *b =
        benchmark::RegisterBenchmark(name.c_str(), [bytes, body](benchmark::State &state) {
            ZEDBENCH_TOGGLE_COLLECT();
            for (auto _ : state) {
                body();
                benchmark::ClobberMemory();
            }
            ZEDBENCH_TOGGLE_COLLECT();
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
            state.counters[kBytesCounter] = static_cast<double>(bytes);
        });
    if (fixedIterations > 0) b->Iterations(fixedIterations);
}

// Reports a kernel whose output is not what it must be: its figures would mean nothing.
void check(bool ok, const std::string &what) {
    if (ok) return;
    std::fprintf(stderr, "check failed: %s\n", what.c_str());
    checksFailed = true;
}

// The floor: a memcpy of every size a kernel handles.
void registerMemcpy(size_t bytes) {
    auto src = std::make_shared<std::vector<uint8_t>>(channelBytes(bytes, Content::Noise, 1));
    auto dst = std::make_shared<std::vector<uint8_t>>(bytes);
    registerKernel(kMemcpyName + std::to_string(bytes), bytes, [src, dst, bytes] {
        std::memcpy(dst->data(), src->data(), bytes);
        benchmark::DoNotOptimize(dst->data());
    });
}

std::vector<uint16_t> wordRow(Content content, uint32_t seed) {
    const std::vector<uint8_t> rgb = rgbLine(kWidth, content, seed);
    std::vector<uint16_t> words(kWidth);
    for (int x = 0; x < kWidth; ++x) {
        words[x] = static_cast<uint16_t>(((rgb[3 * x] & 0xF8) << 7) |
                                         ((rgb[3 * x + 1] & 0xF8) << 2) | (rgb[3 * x + 2] >> 3));
    }
    return words;
}

void registerPackBits() {
    for (Content content : kContents) {
        const std::string suffix = std::string("/") + contentName(content);

        auto bytes =
            std::make_shared<std::vector<uint8_t>>(channelBytes(kPlanarRowBytes, content, 7));
        auto packed = std::make_shared<std::vector<uint8_t>>(packBitsBound(kPlanarRowBytes));
        const uint32_t packedBytes = packBitsBytes(kPlanarRowBytes, packed->data(), bytes->data());
        registerKernel("packBitsBytes" + suffix, kPlanarRowBytes, [bytes, packed] {
            benchmark::DoNotOptimize(packBitsBytes(kPlanarRowBytes, packed->data(), bytes->data()));
        });

        auto unpacked = std::make_shared<std::vector<uint8_t>>(kPlanarRowBytes);
        const uint32_t got =
            unpackBits(unpacked->data(), kPlanarRowBytes, packed->data(), packedBytes, 1);
        check(got == kPlanarRowBytes && *unpacked == *bytes, "unpackBits by byte" + suffix);
        registerKernel(
            "unpackBits/byte" + suffix, kPlanarRowBytes, [unpacked, packed, packedBytes] {
                benchmark::DoNotOptimize(
                    unpackBits(unpacked->data(), kPlanarRowBytes, packed->data(), packedBytes, 1));
            });

        auto words = std::make_shared<std::vector<uint16_t>>(wordRow(content, 11));
        auto wordPacked = std::make_shared<std::vector<uint8_t>>(2 * packBitsBound(kWordRowWords));
        const uint32_t wordPackedBytes =
            packBitsWords(kWordRowWords, wordPacked->data(), words->data());
        registerKernel("packBitsWords" + suffix, 2 * kWordRowWords, [words, wordPacked] {
            benchmark::DoNotOptimize(
                packBitsWords(kWordRowWords, wordPacked->data(), words->data()));
        });

        // Words decode in file order, high byte first.
        std::vector<uint8_t> expected(2 * kWordRowWords);
        for (size_t i = 0; i < kWordRowWords; ++i) {
            expected[2 * i] = static_cast<uint8_t>((*words)[i] >> 8);
            expected[2 * i + 1] = static_cast<uint8_t>((*words)[i]);
        }
        auto wordUnpacked = std::make_shared<std::vector<uint8_t>>(2 * kWordRowWords);
        const uint32_t wordGot = unpackBits(wordUnpacked->data(), 2 * kWordRowWords,
                                            wordPacked->data(), wordPackedBytes, 2);
        check(wordGot == 2 * kWordRowWords && *wordUnpacked == expected,
              "unpackBits by word" + suffix);
        registerKernel(
            "unpackBits/word" + suffix, 2 * kWordRowWords,
            [wordUnpacked, wordPacked, wordPackedBytes] {
                benchmark::DoNotOptimize(unpackBits(wordUnpacked->data(), 2 * kWordRowWords,
                                                    wordPacked->data(), wordPackedBytes, 2));
            });
    }
}

// A context as a reader or writer leaves it for one line of kWidth pixels, with its own row
// buffers.
struct LineSetup {
    FileContext ctx{};
    std::vector<uint8_t> row = std::vector<uint8_t>(kRowBufferBytes);
    std::vector<uint8_t> work = std::vector<uint8_t>(kRowBufferBytes);
    std::vector<uint8_t> line;

    LineSetup(int16_t pixelSize, int16_t cmpCount, int16_t cmpSize, uint16_t packType,
              int16_t lineMode) {
        ctx.fileHandle = -1;
        ctx.width = kWidth;
        ctx.height = 1;
        ctx.lineMode = lineMode;
        ctx.pixMap.pixelSize = pixelSize;
        ctx.pixMap.cmpCount = cmpCount;
        ctx.pixMap.cmpSize = cmpSize;
        ctx.pixMap.packType = packType;
        ctx.pixMap.bounds = {0, 0, 1, kWidth};
        ctx.srcRect = ctx.dstRect = ctx.pixMap.bounds;
        ctx.rowBuffer = row.data();
        ctx.workBuffer = work.data();
        ctx.hostLineBytes = hostLineSize(ctx);
        line.assign(static_cast<uint16_t>(ctx.hostLineBytes), 0);
    }
};

// Reading: a decoded row into a host line. Bytes counted are the host line's.
void registerConvert(const std::string &name, int16_t pixelSize, int16_t cmpCount, int16_t cmpSize,
                     uint16_t packType, int16_t lineMode) {
    auto s = std::make_shared<LineSetup>(pixelSize, cmpCount, cmpSize, packType, lineMode);
    const std::vector<uint8_t> content = channelBytes(kRowBufferBytes, Content::Mixed, 21);
    std::copy(content.begin(), content.end(), s->row.begin());
    check(convertLine(s->ctx, s->line.data()), name + ": no line layout");
    registerKernel("convert/" + name, s->line.size(),
                   [s] { benchmark::DoNotOptimize(convertLine(s->ctx, s->line.data())); });
}

// Writing: a host line laid out as the stored row. Bytes counted are the host line's.
void registerLineToRow(const std::string &name, int16_t pixelSize, int16_t cmpCount,
                       int16_t cmpSize, uint16_t packType, int16_t lineMode) {
    auto s = std::make_shared<LineSetup>(pixelSize, cmpCount, cmpSize, packType, lineMode);
    s->ctx.openMode = 1;
    s->ctx.packedRowBytes = static_cast<uint16_t>(
        pixelSize == 32 ? 3 * kWidth : ((kWidth * pixelSize + 7) / 8 + 1) & ~1);
    const std::vector<uint8_t> content = channelBytes(s->line.size(), Content::Mixed, 23);
    s->line = content;
    registerKernel("lineToRow/" + name, s->line.size(), [s] { lineToRow(s->ctx, s->line.data()); });
}

// 32-bit rows are stored as component planes: the writer splits each host line.
void registerSplitPlanes() {
    auto rgb = std::make_shared<std::vector<uint8_t>>(rgbLine(kWidth, Content::Mixed, 29));
    auto planes = std::make_shared<std::vector<uint8_t>>(rgb->size());
    registerKernel("splitPlanes", rgb->size(), [rgb, planes] {
        splitPlanes(planes->data(), rgb->data(), kWidth);
        benchmark::DoNotOptimize(planes->data());
    });
}

void registerConversions() {
    constexpr int16_t kModes[] = {ZED_LINE_PACKED, ZED_LINE_INDEX, ZED_LINE_HIGH, ZED_LINE_SCALED,
                                  ZED_LINE_INVERT + ZED_LINE_SCALED};
    for (int16_t bits : {1, 2, 4}) {
        for (int16_t mode : kModes) {
            registerConvert(std::to_string(bits) + "bit/mode" + std::to_string(mode), bits, 1, bits,
                            0, mode);
        }
    }
    registerConvert("8bit", 8, 1, 8, 0, ZED_LINE_SCALED);
    registerConvert("16bit", 16, 3, 5, 3, ZED_LINE_SCALED);
    registerConvert("32bit/planar", 32, 3, 8, 4, ZED_LINE_SCALED);
    registerConvert("32bit/xrgb", 32, 3, 8, 0, ZED_LINE_SCALED);
    registerConvert("32bit/rgb", 32, 3, 8, 2, ZED_LINE_SCALED);

    for (int16_t bits : {1, 2, 4}) {
        registerLineToRow(std::to_string(bits) + "bit/mode3", bits, 1, bits, 0, ZED_LINE_SCALED);
    }
    registerLineToRow("8bit", 8, 1, 8, 0, ZED_LINE_SCALED);
    registerLineToRow("16bit/rgb", 16, 3, 5, 3, ZED_LINE_SCALED);
    registerLineToRow("16bit/mode0", 16, 3, 5, 3, ZED_LINE_PACKED);
    registerLineToRow("32bit", 32, 3, 8, 4, ZED_LINE_SCALED);
    registerSplitPlanes();
}

}  // namespace

}  // namespace zedbench

int main(int argc, char **argv) {
    using namespace zedbench;
    fixedIterations = takeFixedIterations(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    registerPackBits();
    registerConversions();
    for (size_t bytes : std::set<size_t>(kernelSizes)) registerMemcpy(bytes);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return checksFailed ? 1 : 0;
}
