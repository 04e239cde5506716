// Writes the seed corpus of the renderer's fuzz target: make_render_seeds DIR [CORPUS_DIR].
// Seeds are the drawing pictures, the QuickTime pictures of each codec, the line module's
// pixel pictures and the files of CORPUS_DIR (when given and present), each with drawing
// choices behind it.
#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "quicktime_seeds.h"
#include "render_driver.h"
#include "support/mem_io.h"

namespace {

bool save(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Pictures of a corpus folder: every regular file except the manifest and the peers' drawings.
std::vector<zedfuzz::NamedPicture> corpusPictures(const std::string &dir) {
    std::vector<zedfuzz::NamedPicture> out;
    DIR *d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name[0] == '.' || name == "MANIFEST.tsv" || name == "README.md" || name == "drawn")
            continue;
        std::vector<uint8_t> bytes = zedtest::readFileBytes(dir + "/" + name);
        // Large files slow every execution down; their opening bytes still seed the opcodes.
        if (bytes.size() > (64u << 10)) bytes.resize(64u << 10);
        if (!bytes.empty()) out.push_back({"corpus-" + name, std::move(bytes)});
    }
    closedir(d);
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [CORPUS_DIR]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<zedfuzz::NamedPicture> pictures = zedfuzz::drawingSeedPictures();
    for (auto &p : zedfuzz::quickTimeSeedPictures()) pictures.push_back(std::move(p));
    for (auto &p : zedfuzz::seedPictures()) pictures.push_back({"pixels-" + p.name, p.bytes});
    if (argc > 2) {
        for (auto &p : corpusPictures(argv[2])) pictures.push_back(std::move(p));
    }
    int files = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        // Options and outputs cycle independently, so each picture meets a different mix:
        // antialias, strict, RGBA, dpi, lines per call; vector format, stream, and every other
        // picture a second reading in place of the vector output.
        const zedfuzz::RenderChoices c{static_cast<uint8_t>((i * 37) & 0xFF),
                                       static_cast<uint8_t>((i % 2 ? 0x20 : 0) | ((i * 11) % 16))};
        if (!save(dir + "/" + pictures[i].name, zedfuzz::renderInput(pictures[i].bytes, c)))
            return 1;
        ++files;
    }
    std::printf("%d seed files\n", files);
    return 0;
}
