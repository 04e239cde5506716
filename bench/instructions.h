// Marks the timed loops for callgrind: instructions.sh runs the benchmarks with collection off
// and counts only what happens between the two toggles. Without valgrind's headers the marks
// compile to nothing; under no tool they cost a few instructions per benchmark.
#pragma once

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ZEDBENCH_TOGGLE_COLLECT() CALLGRIND_TOGGLE_COLLECT
#else
#define ZEDBENCH_TOGGLE_COLLECT() ((void)0)
#endif
