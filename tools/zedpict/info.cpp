#include "info.h"

#include <cstdio>
#include <cstring>
#include <zedpict.hpp>

#include "input.h"
#include "messages.h"
#include "picture.h"
#include "source.h"

namespace zedcli {
namespace {

struct PictureFacts {
    Container container = Container::Plain;
    ImageInfo info{};
    zedpict::Resolution dpi;
    size_t lineBytes = 0;
    size_t paletteEntries = 0;
    PictureStart start;
    // From the renderer's walk over the opcodes; -1 when this build has no renderer.
    int pixelBands = -1;
    int drawingOpcodes = -1;
    std::string quickTimeCodec;
};

const char *colorTypeName(int colorType) {
    switch (colorType) {
        case 0:
            return "bilevel";
        case 2:
            return "indexed";
        case 3:
            return "RGB";
        case 5:
            return "RGB with a fourth component";
        default:
            return "unknown";
    }
}

const char *compressionName(int compression) {
    switch (compression) {
        case 0:
            return "none";
        case 1:
            return "other packing";
        case 2:
            return "PackBits";
        default:
            return "unknown";
    }
}

bool inspect(const std::string &path, PictureFacts &facts, std::string &error) {
    Input input;
    if (!input.open(path, error)) return false;
    PictSource source;
    if (!source.load(input, error)) return false;
    facts.container = source.container();
    facts.start = source.start();
    zedpict::Reader reader;
    zedpict::Status s = source.openPicture(reader);
    if (s.ok()) s = reader.resolution(facts.dpi);
    // The line size in the default layout, one byte per sample scaled to 0..255.
    if (s.ok()) s = reader.lineBytes(facts.lineBytes);
    const ImageInfo &info = reader.info();
    // Only pictures of palette indices have a palette; the palette size query answers for
    // direct colour too, but nothing of such a picture looks it up.
    if (s.ok() && (info.colorType == 0 || info.colorType == 2)) {
        s = reader.setLineMode(ZED_LINE_INDEX);
        size_t bytes = 0;
        if (s.ok()) s = reader.paletteBytes(bytes);
        facts.paletteEntries = bytes / 3;
    }
    facts.info = info;
    if (s.ok()) s = reader.close();
    if (!s.ok()) {
        error = s.message();
        return false;
    }
    DrawingFacts drawing;
    if (drawingFacts(input, drawing)) {
        facts.pixelBands = drawing.pixelBands;
        facts.drawingOpcodes = drawing.drawingOpcodes;
        facts.quickTimeCodec = drawing.quickTimeCodec;
    }
    return true;
}

std::string jsonString(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void printText(const std::string &path, const PictureFacts &f) {
    std::printf(
        "%s: %d x %d, %s (colour type %d), %d bit%s per sample, compression %s (%d), "
        "%u x %u dpi, %zu bytes per line, %zu palette entries",
        path.c_str(), f.info.width, f.info.height, colorTypeName(f.info.colorType),
        f.info.colorType, f.info.bitsPerSample, f.info.bitsPerSample == 1 ? "" : "s",
        compressionName(f.info.compression), f.info.compression, f.dpi.horizontal, f.dpi.vertical,
        f.lineBytes, f.paletteEntries);
    if (f.container != Container::Plain) std::printf(", %s", containerName(f.container));
    std::printf(", version %d, frame %d %d %d %d (top left bottom right), header %s",
                f.start.version, f.start.frame[0], f.start.frame[1], f.start.frame[2],
                f.start.frame[3], headerKindName(f.container));
    if (f.pixelBands >= 0)
        std::printf(", %d pixel band%s, %d drawing opcode%s", f.pixelBands,
                    f.pixelBands == 1 ? "" : "s", f.drawingOpcodes,
                    f.drawingOpcodes == 1 ? "" : "s");
    if (!f.quickTimeCodec.empty()) std::printf(", QuickTime '%s'", f.quickTimeCodec.c_str());
    std::printf("\n");
}

void printJson(const std::string &path, const PictureFacts &f) {
    std::printf(
        "{\"file\": %s, \"container\": %s, \"width\": %d, \"height\": %d, \"colorType\": %d, "
        "\"colorTypeName\": %s, \"bitsPerSample\": %d, \"compression\": %d, "
        "\"compressionName\": %s, \"dpiX\": %u, \"dpiY\": %u, \"lineBytes\": %zu, "
        "\"paletteEntries\": %zu, ",
        jsonString(path).c_str(), jsonString(containerName(f.container)).c_str(), f.info.width,
        f.info.height, f.info.colorType, jsonString(colorTypeName(f.info.colorType)).c_str(),
        f.info.bitsPerSample, f.info.compression,
        jsonString(compressionName(f.info.compression)).c_str(), f.dpi.horizontal, f.dpi.vertical,
        f.lineBytes, f.paletteEntries);
    const int pixelWidth = f.start.frame[3] - f.start.frame[1];
    const int pixelHeight = f.start.frame[2] - f.start.frame[0];
    std::printf(
        "\"version\": %d, \"frame\": [%d, %d, %d, %d], \"frameWidth\": %d, "
        "\"frameHeight\": %d, \"pixelWidth\": %d, \"pixelHeight\": %d, \"headerKind\": %s, ",
        f.start.version, f.start.frame[0], f.start.frame[1], f.start.frame[2], f.start.frame[3],
        pixelWidth, pixelHeight, f.info.width, f.info.height,
        jsonString(headerKindName(f.container)).c_str());
    if (f.pixelBands >= 0) {
        std::printf("\"pixelBands\": %d, \"drawingOpcodes\": %d, \"quickTimeCodec\": %s}",
                    f.pixelBands, f.drawingOpcodes,
                    f.quickTimeCodec.empty() ? "null" : jsonString(f.quickTimeCodec).c_str());
    } else {
        std::printf("\"pixelBands\": null, \"drawingOpcodes\": null, \"quickTimeCodec\": null}");
    }
}

}  // namespace

int runInfo(const std::vector<std::string> &files, bool json) {
    int failures = 0;
    if (json) std::printf("[");
    for (size_t i = 0; i < files.size(); ++i) {
        PictureFacts facts;
        std::string error;
        const bool ok = inspect(files[i], facts, error);
        if (!ok) {
            ++failures;
            reportFailure(files[i], error);
        }
        if (json) {
            std::printf("%s\n  ", i == 0 ? "" : ",");
            if (ok) {
                printJson(files[i], facts);
            } else {
                std::printf("{\"file\": %s, \"error\": %s}", jsonString(files[i]).c_str(),
                            jsonString(error).c_str());
            }
        } else if (ok) {
            printText(files[i], facts);
        }
        std::fflush(stdout);
    }
    if (json) std::printf("%s]\n", files.empty() ? "" : "\n");
    return failures ? 1 : 0;
}

}  // namespace zedcli
