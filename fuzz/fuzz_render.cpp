// libFuzzer target: the input is a picture with two trailing bytes of drawing choices.
#include <cstdio>
#include <cstdlib>

#include "render_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string fault = zedfuzz::driveRender(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "zedpict render fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
