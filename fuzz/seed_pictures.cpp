// Valid pictures for seeding the fuzzers and for the truncation and fault sweeps: pictures
// the library's own writer makes, and a few the fixture builder assembles for what the writer
// never produces (several bands, masks, planes, stretch, version-1 BitsRect).
#include <dirent.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_drivers.h"
#include "support/mem_io.h"
#include "support/pict_builder.h"
#include "zedpict.h"

namespace zedfuzz {

namespace {

using zed::Rect;
using zedtest::Bytes;
using zedtest::PictBuilder;
using zedtest::Rgb16;

// Lines with runs and noise, so both PackBits forms appear.
std::vector<uint8_t> hostLines(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> out(bytes);
    uint32_t s = seed * 2654435761u + 1;
    for (size_t i = 0; i < bytes; ++i) {
        if ((i / 16) % 3 == 1) {
            out[i] = static_cast<uint8_t>(seed);  // a run
        } else {
            s = s * 1103515245u + 12345u;
            out[i] = static_cast<uint8_t>(s >> 16);
        }
    }
    return out;
}

}  // namespace

std::vector<uint8_t> writtenPicture(int16_t bitsPerSample, int16_t colorType, int16_t compression,
                                    int16_t width, int16_t height, uint32_t seed) {
    zedtest::MemFile f;
    ImageInfo info{};
    info.width = width;
    info.height = height;
    info.colorType = colorType;
    info.bitsPerSample = bitsPerSample;
    info.compression = compression;
    const int16_t h = f.create(info);
    if (h < 0) return {};
    int16_t lineBytes = 0;
    bool ok = ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &lineBytes) == ZED_OK && lineBytes > 0;
    if (ok) {
        const std::vector<uint8_t> lines = hostLines(size_t(lineBytes) * height, seed);
        ok = ZEDPUTLINE(h, height, lines.data(), 0) == ZED_OK;
    }
    if (ZEDCLOSE(h) != ZED_OK || !ok) return {};
    return f.data;
}

std::vector<NamedPicture> seedPictures() {
    std::vector<NamedPicture> out;
    struct Depth {
        const char *name;
        int16_t bits, colorType;
    };
    static constexpr Depth kDepths[] = {{"1bit", 1, 0}, {"2bit", 2, 2},  {"4bit", 4, 2},
                                        {"8bit", 8, 2}, {"16bit", 5, 3}, {"32bit", 8, 3}};
    // Widths around the row size limits: rows below 8 bytes are never packed, and rows above
    // 250 bytes take a word length prefix.
    static constexpr int16_t kWidths[] = {1, 5, 37, 130};
    uint32_t seed = 1;
    for (const Depth &d : kDepths) {
        for (int16_t compression = 0; compression <= 2; ++compression) {
            for (int16_t width : kWidths) {
                Bytes p = writtenPicture(d.bits, d.colorType, compression, width, 3, seed++);
                if (p.empty()) continue;
                out.push_back({std::string(d.name) + "-c" + std::to_string(compression) + "-w" +
                                   std::to_string(width),
                               std::move(p)});
            }
        }
    }

    // Two bands of an 8-bit picture with masks, the second behind a comment. Later bands are
    // read as the first band's kind of opcode, so both are PackBitsRgn.
    {
        const Rect frame{0, 0, 6, 12};
        const Rect band1{0, 0, 3, 12}, band2{3, 0, 6, 12};
        zed::PixMap pm = zedtest::makePixMap(8, 12, 3, 0);
        std::vector<Rgb16> palette(256);
        for (int i = 0; i < 256; ++i) {
            palette[i] = {uint16_t(i << 8), uint16_t((255 - i) << 8), uint16_t((i * 5 & 255) << 8)};
        }
        PictBuilder b;
        b.header(frame).version2().headerOp(frame).clip(frame);
        b.pixMapOp(zed::kOpPackBitsRgn, pm, palette, band1, band1);
        b.packedRows(zedtest::randomRows(3, 12, 7), 12);
        b.padEven().op(zed::kOpLongComment).u16(100).u16(4).u32(0x01020304);
        b.pixMapOp(zed::kOpPackBitsRgn, pm, palette, band2, band2);
        b.packedRows(zedtest::randomRows(3, 12, 8), 12);
        out.push_back({"fixture-twoband-8bit", b.end().bytes()});
    }
    // Two bands of a version-1 picture, BitsRect then PackBitsRect (rows of 2 bytes unpacked).
    {
        const Rect frame{10, 20, 14, 36};
        const Rect band1{10, 20, 12, 36}, band2{12, 20, 14, 36};
        PictBuilder b;
        b.header(frame).version1().clip(frame);
        b.bitMapOp(zed::kOpBitsRect, 2, band1, band1, band1);
        b.rawRows(zedtest::randomRows(2, 2, 3));
        b.bitMapOp(zed::kOpPackBitsRect, 2, band2, band2, band2);
        b.rawRows(zedtest::randomRows(2, 2, 4));
        out.push_back({"fixture-twoband-v1", b.end().bytes()});
    }
    // 32-bit planes (packType 4), stretched horizontally and vertically, with a mask.
    {
        // The frame is twice the bounds' width; every line takes two stored rows.
        const Rect frame{0, 0, 4, 16};
        zed::PixMap pm = zedtest::makePixMap(32, 8, 8, 4, 3);
        PictBuilder b;
        b.header(frame).version2().headerOp(frame).clip(frame);
        b.pixMapOp(zed::kOpDirectBitsRgn, pm, {}, Rect{0, 0, 8, 8}, Rect{0, 0, 4, 16});
        b.packedRows(zedtest::randomRows(8, 24, 5), 24);
        out.push_back({"fixture-planes-stretch", b.end().bytes()});
    }
    // 32-bit planes with an alpha plane.
    {
        const Rect frame{0, 0, 3, 9};
        zed::PixMap pm = zedtest::makePixMap(32, 9, 3, 4, 4);
        PictBuilder b;
        b.header(frame).version2().headerOp(frame).clip(frame);
        b.pixMapOp(zed::kOpDirectBitsRect, pm, {}, frame, frame);
        b.packedRows(zedtest::randomRows(3, 36, 6), 36);
        out.push_back({"fixture-planes-alpha", b.end().bytes()});
    }
    // 16-bit pixels packed by word, with a pixel pattern opcode in front.
    {
        const Rect frame{0, 0, 3, 10};
        zed::PixMap pm = zedtest::makePixMap(16, 10, 3, 3, 3);
        PictBuilder b;
        b.header(frame).version2().headerOp(frame).clip(frame);
        b.op(zed::kOpBkPixPat).u16(2).zeros(8).u16(0xFFFF).u16(0).u16(0x8000);
        b.pixMapOp(zed::kOpDirectBitsRect, pm, {}, frame, frame);
        b.packedRowsByWord(zedtest::randomRows(3, 20, 9), 20);
        out.push_back({"fixture-16bit-words-pattern", b.end().bytes()});
    }
    return out;
}

std::vector<NamedPicture> corpusPictures(const std::string &dir) {
    std::vector<NamedPicture> out;
    DIR *d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name[0] == '.' || name == "MANIFEST.tsv" || name == "README.md") continue;
        std::vector<uint8_t> bytes = zedtest::readFileBytes(dir + "/" + name);
        if (bytes.size() > (64u << 10)) bytes.resize(64u << 10);
        if (!bytes.empty()) out.push_back({"corpus-" + name, std::move(bytes)});
    }
    closedir(d);
    return out;
}

bool saveSeed(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace zedfuzz
