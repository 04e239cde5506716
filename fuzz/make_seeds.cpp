// Writes the seed corpora of the fuzz targets: make_seeds READ_DIR WRITE_DIR [CORPUS_DIR].
// Reading seeds are valid pictures (and the files of CORPUS_DIR, when given and present) with
// choice bytes behind them; writing seeds cover every depth, compression and flag.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_drivers.h"

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s READ_DIR WRITE_DIR [CORPUS_DIR]\n", argv[0]);
        return 2;
    }
    const std::string readDir = argv[1], writeDir = argv[2];
    std::vector<zedfuzz::NamedPicture> pictures = zedfuzz::seedPictures();
    if (argc > 3) {
        for (auto &p : zedfuzz::corpusPictures(argv[3])) pictures.push_back(std::move(p));
    }
    int files = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        // Choices: lineMode, two seek targets, lines per call and the second-mode switch.
        zedfuzz::ReadChoices c{static_cast<uint8_t>(i % 16), static_cast<uint8_t>(37 * i),
                               static_cast<uint8_t>(200 - 11 * i % 200),
                               static_cast<uint8_t>((i * 5) % 32)};
        // Every third picture also meets a failing IoVector call.
        if (i % 3 == 2) c.flags = static_cast<uint8_t>(c.flags | 0x80 | ((i / 3) % 4) << 5);
        if (!zedfuzz::saveSeed(readDir + "/" + pictures[i].name,
                               zedfuzz::readInput(pictures[i].bytes, c)))
            return 1;
        ++files;
    }
    std::vector<uint8_t> rest(96);
    for (size_t i = 0; i < rest.size(); ++i) rest[i] = static_cast<uint8_t>(i < 48 ? i * 7 : 0x33);
    for (uint8_t depth = 0; depth < 8; ++depth) {
        for (uint8_t compression = 0; compression < 3; ++compression) {
            for (uint8_t mode = 0; mode < 4; ++mode) {
                zedfuzz::WriteHeader h;
                h.depth = depth;
                h.compression = compression;
                h.width = static_cast<uint16_t>(depth * 37 + mode * 60 + compression);
                h.height = static_cast<uint8_t>(3 + mode);
                h.writeMode = mode;
                h.readMode = static_cast<uint8_t>(3 - mode);
                h.flags = static_cast<uint8_t>(((depth + mode + compression) & 0x3F) | (mode << 6));
                h.hDpi = static_cast<uint16_t>(72 * (1 + mode));
                h.vDpi = static_cast<uint16_t>(mode == 3 ? 50 : 72);
                h.writeMode2 = static_cast<uint8_t>(mode ^ 1);
                h.readMode2 = static_cast<uint8_t>(mode ^ 2);
                h.extra = static_cast<uint8_t>(0x51 + 16 * mode + compression);
                const std::string name = writeDir + "/d" + std::to_string(depth) + "-c" +
                                         std::to_string(compression) + "-m" + std::to_string(mode);
                if (!zedfuzz::saveSeed(name, zedfuzz::writeInput(h, rest))) return 1;
                ++files;
            }
        }
    }
    std::printf("%d seed files\n", files);
    return 0;
}
