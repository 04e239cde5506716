// The renderer through its C API, one line per call as a host reads it:
//   raster32/raw, raster32/render  a 6000 x 4000 32-bit picture through the line module
//                                  (ZEDOPEN, ZEDGETLINE) and through the renderer; the table
//                                  at the end gives their ratio
//   heavy/72, heavy/288            a drawing-heavy picture at its own resolution and at 4x
//   tiny/N, poly/N, region/N,      the inputs that would show a cost growing faster than the
//   frame/SIDE                     picture's size or the canvas: Google Benchmark fits each
//                                  family's growth (BigO)
//   zedpict_bench_render [--picture=WxH] [--iterations=N] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mem_vector.h"
#include "pictures.h"
#include "ratio_reporter.h"
#include "render_pictures.h"
#include "zedpict_render.h"

namespace zedbench {

namespace {

int width = 6000;
int height = 4000;
int fixedIterations = 0;

void setPixels(benchmark::State &state, double pixels) {
    state.counters["pixels"] =
        benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
}

// Opens the bytes at dpi and reads every line as RGB; 0 or the first failing status.
int renderLines(const Picture &p, double dpi, std::vector<uint8_t> &line, ZedRenderInfo &info,
                std::vector<uint8_t> *keep = nullptr) {
    ZedRender *r = zedRenderNew();
    if (!r) return ZED_RENDER_ERR_NO_MEMORY;
    int s = zedRenderSetDpi(r, dpi);
    if (s == ZED_RENDER_OK) s = zedRenderOpenMemory(r, p.data(), p.size());
    if (s == ZED_RENDER_OK) s = zedRenderGetInfo(r, &info);
    if (s == ZED_RENDER_OK) {
        line.resize(size_t(info.width) * 3);
        for (int32_t y = 0; y < info.height && s == ZED_RENDER_OK; ++y) {
            s = zedRenderReadLines(r, ZED_RENDER_RGB, line.data(), 0, 1);
            if (keep) keep->insert(keep->end(), line.begin(), line.end());
            benchmark::ClobberMemory();
        }
    }
    zedRenderFree(r);
    return s;
}

std::shared_ptr<Picture> rasterPicture() {
    const PictureKind *kind = pictureKind(32);
    HostLines lines(*kind, width);
    MemoryFile file;
    const int status = writePicture(file.target(), MemoryFile::kMode, *kind, width, height, lines);
    check(status == 0, "writing the 32-bit picture: status " + std::to_string(status));
    auto p = std::make_shared<Picture>(std::move(file.data));

    // The renderer's lines are the line module's, or the ratio would compare different work.
    std::vector<uint8_t> line, rendered;
    ZedRenderInfo info{};
    check(renderLines(*p, 0, line, info, &rendered) == ZED_RENDER_OK, "rendering the picture");
    int wrong = 0;
    for (int y = 0; y < height && rendered.size() == size_t(width) * 3 * height; ++y) {
        if (std::memcmp(rendered.data() + size_t(y) * width * 3, lines.expectedRead(y).data(),
                        size_t(width) * 3) != 0)
            ++wrong;
    }
    check(rendered.size() == size_t(width) * 3 * height && wrong == 0,
          "rendered lines differ from the picture's in " + std::to_string(wrong) + " lines");
    return p;
}

void registerRaster() {
    std::shared_ptr<Picture> p = rasterPicture();
    const double pixels = double(width) * height;
    std::fprintf(stderr, "32-bit picture %dx%d: %zu bytes\n", width, height, p->size());
    finish(benchmark::RegisterBenchmark("raster32/raw",
                                        [p, pixels](benchmark::State &state) {
                                            MemoryFile in(*p);
                                            std::vector<uint8_t> line(size_t(width) * 3);
                                            for (auto _ : state) {
                                                in.pos = 0;
                                                if (!readWholePicture(in, line.data(), height)) {
                                                    state.SkipWithError("opening failed");
                                                    break;
                                                }
                                            }
                                            setPixels(state, pixels);
                                        }),
           fixedIterations);
    finish(
        benchmark::RegisterBenchmark("raster32/render",
                                     [p, pixels](benchmark::State &state) {
                                         std::vector<uint8_t> line;
                                         ZedRenderInfo info{};
                                         for (auto _ : state) {
                                             if (renderLines(*p, 0, line, info) != ZED_RENDER_OK) {
                                                 state.SkipWithError("rendering failed");
                                                 break;
                                             }
                                         }
                                         setPixels(state, pixels);
                                     }),
        fixedIterations);
}

// A picture at dpi: its time, and its output pixels as a rate.
void registerDrawing(const std::string &name, std::shared_ptr<Picture> p, double dpi,
                     int64_t complexityN = 0) {
    std::vector<uint8_t> line;
    ZedRenderInfo info{};
    const int s = renderLines(*p, dpi, line, info);
    check(s == ZED_RENDER_OK, name + ": status " + std::to_string(s));
    const double pixels = double(info.width) * info.height;
    std::fprintf(stderr, "%s: %zu bytes, %dx%d output\n", name.c_str(), p->size(), info.width,
                 info.height);
    auto *b = benchmark::RegisterBenchmark(
        name.c_str(), [p, dpi, pixels, complexityN](benchmark::State &state) {
            std::vector<uint8_t> l;
            ZedRenderInfo i{};
            for (auto _ : state) {
                if (renderLines(*p, dpi, l, i) != ZED_RENDER_OK) {
                    state.SkipWithError("rendering failed");
                    break;
                }
            }
            setPixels(state, pixels);
            state.counters["bytes_in"] = double(p->size());
            if (complexityN > 0) state.SetComplexityN(complexityN);
        });
    finish(b, fixedIterations);
}

// Families whose size grows by 4 each step; each step's time should grow by 4 or less.
void registerGrowth(const std::string &family, const std::vector<int> &sizes) {
    for (int n : sizes) {
        auto p = std::make_shared<Picture>(renderPictureByName(family + ":" + std::to_string(n)));
        check(!p->empty(), family + ":" + std::to_string(n) + " not made");
        registerDrawing(family + "/" + std::to_string(n), p, 0, n);
    }
}

// After the runs: raw against render, and each growth family's time per step.
class RenderReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred) continue;
            // With repetitions the median stands for the benchmark.
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type != Run::RT_Iteration && !median) continue;
            const std::string name = r.run_name.function_name;
            bool known = false;
            for (auto &[n, ms] : ms_) {
                if (n == name) ms = r.GetAdjustedRealTime(), known = true;
            }
            if (!known) ms_.push_back({name, r.GetAdjustedRealTime()});
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto time = [&](const std::string &name) {
            for (const auto &[n, ms] : ms_) {
                if (n == name) return ms;
            }
            return 0.0;
        };
        auto ratio = [&](const std::string &a, const std::string &b) {
            if (time(a) > 0 && time(b) > 0) {
                std::printf("%-28s %8.2f x %s\n", a.c_str(), time(a) / time(b), b.c_str());
            }
        };
        std::printf("\nratios of real time\n");
        ratio("raster32/render", "raster32/raw");
        ratio("heavy/288", "heavy/72");
        std::string previous;
        for (const auto &[name, ms] : ms_) {
            const std::string family = name.substr(0, name.find('/'));
            if (family == previous.substr(0, previous.find('/')) && family != "raster32" &&
                family != "heavy")
                ratio(name, previous);
            previous = name;
        }
    }

  private:
    std::vector<std::pair<std::string, double>> ms_;  // in the order run
};

}  // namespace

}  // namespace zedbench

int main(int argc, char **argv) {
    using namespace zedbench;
    fixedIterations = takeFixedIterations(argc, argv);
    if (!takePictureSize(argc, argv, width, height)) {
        std::fprintf(stderr, "--picture wants WxH, each from 1 to 32767\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerRaster();
    auto heavy = std::make_shared<Picture>(drawingHeavyPicture());
    registerDrawing("heavy/72", heavy, 72);
    registerDrawing("heavy/288", heavy, 288);
    // A smoke run (--iterations) keeps to the smaller sizes.
    const bool smoke = fixedIterations > 0;
    registerGrowth("tiny", smoke ? std::vector<int>{1000} : std::vector<int>{10000, 40000, 160000});
    registerGrowth("poly", smoke ? std::vector<int>{256} : std::vector<int>{1000, 4000, 16000});
    registerGrowth("region",
                   smoke ? std::vector<int>{500} : std::vector<int>{500, 2000, 8000, 30000});
    registerGrowth("frame",
                   smoke ? std::vector<int>{512} : std::vector<int>{2048, 4096, 8192, 16384});
    RenderReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return anyCheckFailed() ? 1 : 0;
}
