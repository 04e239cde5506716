/*
 * Tells how many threads a conversion may use: a process-wide setting, or the processors in the
 * affinity mask while that setting is 0.
 */
#include "threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>

namespace zedcli {
namespace {

std::atomic<unsigned> gConversionThreads{0};  // 0: not set

}  // namespace

unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

unsigned conversionThreads() {
    const unsigned set = gConversionThreads.load(std::memory_order_relaxed);
    return set ? set : usableProcessors();
}

void setConversionThreads(unsigned threads) {
    // Raised to at least 1, because a stored 0 would mean not set.
    gConversionThreads.store(std::max(1u, threads), std::memory_order_relaxed);
}

}  // namespace zedcli
