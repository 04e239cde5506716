// Writes the seed corpus of the archive fuzz target: make_archive_seeds DIR [VOLUME]. VOLUME,
// when given, is a small HFS volume image (hfsutils make one), also written in a DiskCopy 4.2
// image and a partitioned disk.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive_driver.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [VOLUME]\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> volume;
    if (argc > 2) {
        std::ifstream in(argv[2], std::ios::binary);
        volume.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    int files = 0;
    for (const auto &s : zedfuzz::archiveSeeds(volume)) {
        if (!zedfuzz::saveSeed(std::string(argv[1]) + "/" + s.name, s.bytes)) return 1;
        ++files;
    }
    std::printf("%d seed files\n", files);
    return 0;
}
