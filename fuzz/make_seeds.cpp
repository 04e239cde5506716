// Writes the seed corpora of the fuzz targets: make_seeds READ_DIR WRITE_DIR [CORPUS_DIR].
// Reading seeds are valid pictures (and the files of CORPUS_DIR, when given and present) with
// choice bytes behind them; writing seeds cover every depth, compression and flag.
#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_drivers.h"
#include "support/mem_io.h"

namespace {

bool save(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Pictures of a corpus folder: every regular file except the manifest.
std::vector<zedfuzz::NamedPicture> corpusPictures(const std::string &dir) {
    std::vector<zedfuzz::NamedPicture> out;
    DIR *d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name[0] == '.' || name == "MANIFEST.tsv" || name == "README.md") continue;
        std::vector<uint8_t> bytes = zedtest::readFileBytes(dir + "/" + name);
        // Large files slow every execution down; their opening bytes still seed the headers.
        if (bytes.size() > (64u << 10)) bytes.resize(64u << 10);
        if (!bytes.empty()) out.push_back({"corpus-" + name, std::move(bytes)});
    }
    closedir(d);
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s READ_DIR WRITE_DIR [CORPUS_DIR]\n", argv[0]);
        return 2;
    }
    const std::string readDir = argv[1], writeDir = argv[2];
    std::vector<zedfuzz::NamedPicture> pictures = zedfuzz::seedPictures();
    if (argc > 3) {
        for (auto &p : corpusPictures(argv[3])) pictures.push_back(std::move(p));
    }
    int files = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        // Choices: lineMode, two seek targets, lines per call and the second-mode switch.
        zedfuzz::ReadChoices c{static_cast<uint8_t>(i % 16), static_cast<uint8_t>(37 * i),
                               static_cast<uint8_t>(200 - 11 * i % 200),
                               static_cast<uint8_t>((i * 5) % 32)};
        // Every third picture also meets a failing IoVector call.
        if (i % 3 == 2) c.flags = static_cast<uint8_t>(c.flags | 0x80 | ((i / 3) % 4) << 5);
        if (!save(readDir + "/" + pictures[i].name, zedfuzz::readInput(pictures[i].bytes, c)))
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
                if (!save(name, zedfuzz::writeInput(h, rest))) return 1;
                ++files;
            }
        }
    }
    std::printf("%d seed files\n", files);
    return 0;
}
