// Writes one of the benchmark pictures to a file through the library's own writer and its
// default file access, a line at a time:
//   zedpict_bench_make DEPTH WxH OUT.pict      (DEPTH 1, 8, 16 or 32)
#include <cstdio>
#include <cstdlib>

#include "pictures.h"

int main(int argc, char **argv) {
    using namespace zedbench;
    int width = 0, height = 0;
    const PictureKind *kind = argc == 4 ? pictureKind(std::atoi(argv[1])) : nullptr;
    if (!kind || !parseSize(argv[2], width, height)) {
        std::fprintf(stderr, "usage: %s DEPTH WxH OUT.pict   (DEPTH 1, 8, 16 or 32)\n", argv[0]);
        return 2;
    }
    const HostLines lines(*kind, width);
    const int status = writePicture(argv[3], 0, *kind, width, height, lines);
    if (status != 0) {
        std::fprintf(stderr, "%s: %s\n", argv[3], zedErrorText(status));
        return 1;
    }
    return 0;
}
