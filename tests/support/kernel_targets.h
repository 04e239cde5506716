// Runs a check once for every instruction set the vector kernels were built for and this
// processor has (SSE2 up to AVX-512 on x86), each time with the kernels of that one only; once
// with the plain kernels when the library was built without Highway.
#pragma once

#include <gtest/gtest.h>

#include <string>

#ifdef ZEDPICT_VECTOR_KERNELS
#include <hwy/targets.h>
#endif

namespace zedtest {

template <class Check>
void forEachKernelTarget(Check check) {
#ifdef ZEDPICT_VECTOR_KERNELS
    for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        SCOPED_TRACE(std::string("kernels for ") + hwy::TargetName(target));
        check();
        hwy::SetSupportedTargetsForTest(0);
        if (::testing::Test::HasFatalFailure()) return;
    }
#else
    check();
#endif
}

}  // namespace zedtest
