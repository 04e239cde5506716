// libFuzzer target: the input is a picture with a few trailing bytes of API choices.
#include <cstdio>
#include <cstdlib>

#include "fuzz_drivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string fault = zedfuzz::driveRead(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "zedpict read fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
