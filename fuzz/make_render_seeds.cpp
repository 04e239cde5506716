// Writes the seed corpus of the renderer's fuzz target: make_render_seeds DIR [CORPUS_DIR].
// Seeds are the drawing pictures, the QuickTime pictures of each codec, the line module's
// pixel pictures and the files of CORPUS_DIR (when given and present), each with drawing
// choices behind it.
#include <cstdio>
#include <string>
#include <vector>

#include "quicktime_seeds.h"
#include "render_driver.h"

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
        for (auto &p : zedfuzz::corpusPictures(argv[2])) pictures.push_back(std::move(p));
    }
    int files = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        // Options and outputs cycle independently, so each picture meets a different mix:
        // antialias, strict, RGBA, dpi, lines per call; vector format, stream, and every other
        // picture a second reading in place of the vector output.
        const zedfuzz::RenderChoices c{static_cast<uint8_t>((i * 37) & 0xFF),
                                       static_cast<uint8_t>((i % 2 ? 0x20 : 0) | ((i * 11) % 16))};
        if (!zedfuzz::saveSeed(dir + "/" + pictures[i].name,
                               zedfuzz::renderInput(pictures[i].bytes, c)))
            return 1;
        ++files;
    }
    std::printf("%d seed files\n", files);
    return 0;
}
