// libFuzzer target: the input is a file that may hold pictures (a resource fork, MacBinary,
// AppleSingle/Double, BinHex, an HFS volume or disk image).
#include <cstdio>
#include <cstdlib>

#include "archive_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string fault = zedfuzz::driveArchive(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "zedpict archive fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
