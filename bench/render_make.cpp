// Writes one of the renderer's benchmark pictures, for timing whole processes:
//   zedpict_bench_render_make NAME OUT.pict
// NAME: heavy, tiny:N, poly:N, region:N or frame:SIDE (see render_pictures.h).
#include <cstdio>
#include <string>

#include "render_pictures.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s heavy|tiny:N|poly:N|region:N|frame:SIDE OUT.pict\n",
                     argv[0]);
        return 2;
    }
    const zedbench::Picture p = zedbench::renderPictureByName(argv[1]);
    if (p.empty()) {
        std::fprintf(stderr, "unknown picture %s\n", argv[1]);
        return 2;
    }
    FILE *f = std::fopen(argv[2], "wb");
    if (!f || std::fwrite(p.data(), 1, p.size(), f) != p.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
