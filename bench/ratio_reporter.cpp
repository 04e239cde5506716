/*
 * Gathers one timing per benchmark name while results come in, then prints a table that sets each
 * kernel beside the memcpy timing with the same byte count. ReportRuns fills timings_ and Finalize
 * reads it at the end, so floors and kernels may run in any order. The remaining functions serve
 * the benchmark programs' setup and exit: the fixed iteration count, the failure flag and the
 * common timing settings.
 */
#include "ratio_reporter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace zedbench {

void RatioReporter::ReportRuns(const std::vector<Run> &runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        if (run.error_occurred) continue;
        // With repetitions the median stands for the benchmark; without, its only run.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type != Run::RT_Iteration && !median) continue;
        const auto bytes = run.counters.find(kBytesCounter);
        // A benchmark without the counter has no size to match and stays out of the table.
        if (bytes == run.counters.end()) continue;
        // GetAdjustedRealTime is per iteration, in the run's time unit.
        const double ns =
            run.GetAdjustedRealTime() * (1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit));
        const std::string name = run.run_name.str();
        Timing *known = nullptr;
        for (Timing &t : timings_) {
            if (t.name == name) known = &t;
        }
        // With repetitions the first run makes the entry, later runs leave it alone and the median
        // replaces its time: 5, 9 and 6 ms store 5, then 6.
        if (!known) {
            timings_.push_back({name, bytes->second.value, ns});
        } else if (median) {
            known->nsPerIteration = ns;
        }
    }
}

void RatioReporter::Finalize() {
    std::ostream &out = GetOutputStream();
    char line[200];
    std::snprintf(line, sizeof line, "\n%-40s %8s %12s %10s %10s\n", "kernel", "bytes", "ns/call",
                  "GB/s", "x memcpy");
    out << line;
    for (const Timing &t : timings_) {
        if (t.name.rfind(kMemcpyName, 0) == 0) continue;
        double floor = 0;
        // Equal byte counts select the floor; with none, floor stays 0 and the last column shows a
        // dash.
        for (const Timing &m : timings_) {
            if (m.name.rfind(kMemcpyName, 0) == 0 && m.bytes == t.bytes) floor = m.nsPerIteration;
        }
        // Bytes per nanosecond equal GB/s: 4096 bytes in 512 ns are 8.00.
        const double gbps = t.bytes / t.nsPerIteration;
        if (floor > 0) {
            std::snprintf(line, sizeof line, "%-40s %8.0f %12.0f %10.2f %10.2f\n", t.name.c_str(),
                          t.bytes, t.nsPerIteration, gbps, t.nsPerIteration / floor);
        } else {
            std::snprintf(line, sizeof line, "%-40s %8.0f %12.0f %10.2f %10s\n", t.name.c_str(),
                          t.bytes, t.nsPerIteration, gbps, "-");
        }
        out << line;
    }
    out.flush();
}

int takeFixedIterations(int &argc, char **argv) {
    constexpr const char *kFlag = "--iterations=";
    int iterations = 0;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kFlag, std::strlen(kFlag)) == 0) {
            // atoi gives 0 for text that is no number, which then counts as absent.
            iterations = std::atoi(argv[i] + std::strlen(kFlag));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return iterations;
}

namespace {
bool checkFailed = false;
}  // namespace

void check(bool ok, const std::string &what) {
    if (ok) return;
    std::fprintf(stderr, "check failed: %s\n", what.c_str());
    checkFailed = true;
}

bool anyCheckFailed() {
    return checkFailed;
}

void finish(benchmark::internal::Benchmark *b, int fixedIterations) {
    b->Unit(benchmark::kMillisecond)->UseRealTime();
    // At 0 the library picks the iteration count itself.
    if (fixedIterations > 0) b->Iterations(fixedIterations);
}

}  // namespace zedbench
