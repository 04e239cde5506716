// A console reporter that, once every benchmark has run, prints each kernel's time beside the
// time of a memcpy of the same number of bytes: the floor no kernel that writes those bytes
// can beat.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace zedbench {

// The counter a kernel benchmark sets to the bytes it handles per iteration; memcpy
// benchmarks set it too, and runs are matched on it.
inline constexpr const char *kBytesCounter = "bytes";
// Names of the floor benchmarks start with this.
inline constexpr const char *kMemcpyName = "memcpy/";

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override;
    void Finalize() override;

  private:
    struct Timing {
        std::string name;
        double bytes;
        double nsPerIteration;
    };
    std::vector<Timing> timings_;
};

// Parses and removes "--iterations=N" from argv: every benchmark then runs exactly N
// iterations (for instruction counts under callgrind, where timing-driven runs would be far
// too slow, and for smoke runs). Returns 0 when absent.
int takeFixedIterations(int &argc, char **argv);

// A benchmark program's own checks (pictures read back as written, and the like): a failed one
// is printed at once, and anyCheckFailed() then gives the program's exit status.
void check(bool ok, const std::string &what);
bool anyCheckFailed();

// Times b in milliseconds of real time, for exactly fixedIterations iterations when above 0.
void finish(benchmark::internal::Benchmark *b, int fixedIterations);

}  // namespace zedbench
