// Writes the hostile pictures into a folder, one NAME.pict each, and prints their names.
//   zedpict_make_hostile DIR
#include <cstdio>
#include <string>

#include "render/hostile_pictures.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zedpict_make_hostile DIR\n");
        return 2;
    }
    for (const zedtest::HostilePicture &p : zedtest::hostilePictures()) {
        const std::string path = std::string(argv[1]) + "/" + p.name + ".pict";
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(p.bytes.data(), 1, p.bytes.size(), f) != p.bytes.size() ||
            std::fclose(f) != 0) {
            std::fprintf(stderr, "zedpict_make_hostile: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s %zu\n", p.name.c_str(), p.bytes.size());
    }
    return 0;
}
