// Whole pictures through a memory IoVector: writing and reading a 6000 x 4000 picture at 1, 8,
// 16 and 32 bits, one ZEDPUTLINE or ZEDGETLINE per line as a host calls them.
//   zedpict_bench_pictures [--picture=WxH] [--iterations=N] [Google Benchmark flags]
// Beside each depth, "floor" copies the same bytes in and out: the stored picture into a
// buffer and every host line out, which is what any reader or writer has to move.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "instructions.h"
#include "mem_vector.h"
#include "pictures.h"
#include "ratio_reporter.h"

namespace zedbench {

namespace {

// main settles these before the first registerDepth call. The benchmark bodies read them again
// when they run, so they must not change after prepare: the stored bytes and host lines are made
// for this size.
int width = 6000;
int height = 4000;
int fixedIterations = 0;

// Pixels per second: shown as M/s, megapixels per second.
void setRates(benchmark::State &state) {
    const double pixels = static_cast<double>(width) * height;
    // An iteration-invariant rate is multiplied by the iterations and divided by the time:
    // 24,000,000 pixels over 10 iterations in 0.5 s show as 480M/s.
    state.counters["pixels"] =
        benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
}

// What one depth's benchmarks share: the host lines and the picture they make.
struct Subject {
    PictureKind kind;
    HostLines lines;
    std::vector<uint8_t> stored;  // the picture as the library writes it
};

// Writes the picture once and reads it back before anything is timed. A failure goes through
// check(), which prints it and makes main return 1, but the Subject is returned all the same, so
// the benchmarks are still registered.
std::shared_ptr<Subject> prepare(const PictureKind &kind) {
    auto s = std::make_shared<Subject>(Subject{kind, HostLines(kind, width), {}});
    MemoryFile file;
    const int status =
        writePicture(file.target(), MemoryFile::kMode, kind, width, height, s->lines);
    check(status == 0, "writing the " + std::to_string(kind.depth) + "-bit picture: status " +
                           std::to_string(status));
    s->stored = std::move(file.data);
    if (status != 0) return s;

    // Every line must read back as written, or the figures would time something else.
    MemoryFile in(s->stored);
    ImageInfo info{};
    const int16_t h = ZEDOPEN(in.target(), MemoryFile::kMode, &info);
    check(h >= 0, "opening the " + std::to_string(kind.depth) + "-bit picture");
    if (h < 0) return s;
    std::vector<uint8_t> line(s->lines.lineBytes());
    int wrongLines = 0;
    for (int y = 0; y < height; ++y) {
        // A failing read counts as a wrong line too, and the loop goes on, so the message gives
        // the total. expectedRead is needed because 16-bit pixels come back with their low three
        // bits cleared: 0xFF returns as 0xF8.
        if (ZEDGETLINE(h, 1, line.data(), 0) != 0 || line != s->lines.expectedRead(y)) ++wrongLines;
    }
    check(wrongLines == 0, std::to_string(kind.depth) + "-bit picture: " +
                               std::to_string(wrongLines) + " lines read back differently");
    check(ZEDCLOSE(h) == 0, "closing the " + std::to_string(kind.depth) + "-bit picture");
    return s;
}

void registerDepth(const PictureKind &kind) {
    // Each lambda below holds its own copy of this pointer, which keeps the Subject alive until
    // the benchmarks run, after this function has returned.
    std::shared_ptr<Subject> s = prepare(kind);
    const std::string depth = std::to_string(kind.depth);
    std::fprintf(stderr, "%s-bit picture %dx%d: %zu bytes stored, %zu bytes of host lines\n",
                 depth.c_str(), width, height, s->stored.size(),
                 s->lines.lineBytes() * static_cast<size_t>(height));

    finish(benchmark::RegisterBenchmark(("encode/" + depth).c_str(),
                                        [s](benchmark::State &state) {
                                            MemoryFile out;
                                            // clear() keeps the capacity reserved here, so growing
                                            // the vector is not part of the timed work.
                                            out.data.reserve(s->stored.size());
                                            ZEDBENCH_TOGGLE_COLLECT();
                                            for (auto _ : state) {
                                                out.data.clear();
                                                if (writePicture(out.target(), MemoryFile::kMode,
                                                                 s->kind, width, height,
                                                                 s->lines) != 0) {
                                                    state.SkipWithError("writing failed");
                                                    // Leaves by break, not return, so the second
                                                    // ZEDBENCH_TOGGLE_COLLECT below still pairs with the
                                                    // first.
                                                    break;
                                                }
                                            }
                                            ZEDBENCH_TOGGLE_COLLECT();
                                            setRates(state);
                                        }),
           fixedIterations);

    finish(benchmark::RegisterBenchmark(("decode/" + depth).c_str(),
                                        [s](benchmark::State &state) {
                                            // The input and the line buffer are set up outside the
                                            // loop and so stay out of the timing; a buffer of one
                                            // line's size serves the whole picture.
                                            MemoryFile in(s->stored);
                                            std::vector<uint8_t> line(s->lines.lineBytes());
                                            ZEDBENCH_TOGGLE_COLLECT();
                                            for (auto _ : state) {
                                                if (!readWholePicture(in, line.data(), height)) {
                                                    state.SkipWithError("opening failed");
                                                    break;
                                                }
                                            }
                                            ZEDBENCH_TOGGLE_COLLECT();
                                            setRates(state);
                                        }),
           fixedIterations);

    finish(benchmark::RegisterBenchmark(
               ("floor/" + depth).c_str(),
               [s](benchmark::State &state) {
                   // Sized, and so filled with zeros, before the loop, which leaves only the
                   // copying in the timing.
                   std::vector<uint8_t> copy(s->stored.size());
                   std::vector<uint8_t> line(s->lines.lineBytes());
                   ZEDBENCH_TOGGLE_COLLECT();
                   for (auto _ : state) {
                       std::memcpy(copy.data(), s->stored.data(), copy.size());
                       for (int y = 0; y < height; ++y) {
                           std::memcpy(line.data(), s->lines.line(y), line.size());
                           // Each line overwrites the one before; without this barrier the
                           // compiler could drop the copies as never read.
                           benchmark::ClobberMemory();
                       }
                   }
                   ZEDBENCH_TOGGLE_COLLECT();
                   setRates(state);
               }),
           fixedIterations);
}

}  // namespace

}  // namespace zedbench

int main(int argc, char **argv) {
    using namespace zedbench;
    // Both of the program's own flags are taken out of argv first, since
    // ReportUnrecognizedArguments would reject them and end the program.
    fixedIterations = takeFixedIterations(argc, argv);
    if (!takePictureSize(argc, argv, width, height)) {
        std::fprintf(stderr, "--picture wants WxH, each from 1 to 32767\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Registration itself writes and checks each picture, so it must follow the size parsing, and
    // it does this work even for depths a benchmark filter leaves out.
    for (const PictureKind &kind : pictureKinds()) registerDepth(kind);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return anyCheckFailed() ? 1 : 0;
}
