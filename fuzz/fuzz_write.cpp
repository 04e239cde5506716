// libFuzzer target: the input describes a picture, its settings and its lines; the picture is
// written, read back and compared.
#include <cstdio>
#include <cstdlib>

#include "fuzz_drivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string fault = zedfuzz::driveWrite(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "zedpict write fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
