// Runs a check once for every instruction set the vector kernels were built for and this
// processor has (SSSE3 up to AVX-512 on x86), each time with the kernels of that one only;
// once with the plain kernels when the library was built without Highway.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pict/kernels.h"

namespace zedtest {

template <class Check>
void forEachKernelTarget(Check check) {
    for (int i = 0; i < zed::kernelTargetCount(); ++i) {
        zed::useKernelTarget(i);
        SCOPED_TRACE(std::string("kernels for ") + zed::kernelTargetName(i));
        check();
        zed::useKernelTarget(-1);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace zedtest
