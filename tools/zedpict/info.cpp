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
    ImageInfo info{};
    zedpict::Resolution dpi;
    size_t lineBytes = 0;
    size_t paletteEntries = 0;
    // From the renderer's walk over the opcodes; unknown when this build has no renderer.
    DrawingFacts drawing;
    bool drawn = false;
    // Set when the line module refuses the picture and only the renderer describes it.
    std::string moduleError;
};

const char *containerName(HeaderKind kind) {
    switch (kind) {
        case HeaderKind::None:
            return "no file header";
        case HeaderKind::File:
            return "PICT file";
        case HeaderKind::MacBinary:
            return "MacBinary";
        default:
            return "unknown";
    }
}

const char *headerKindName(HeaderKind kind) {
    switch (kind) {
        case HeaderKind::None:
            return "none";
        case HeaderKind::File:
            return "512 bytes";
        case HeaderKind::MacBinary:
            return "MacBinary";
        default:
            return "unknown";
    }
}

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
    source.load(input);
    PictReader reader;
    zedpict::Status s = reader.openIn(source);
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
    facts.drawn = drawingFacts(input, facts.drawing);
    if (input.readFailed()) {
        // Facts from the bytes before a failed read describe no file.
        error = input.readFailure();
        return false;
    }
    if (!s.ok()) {
        // A picture the line module refuses (QuickTime data, no pixel band) may still be
        // one the renderer draws: then it is described by the renderer alone.
        error = s.message();
        if (!facts.drawn) return false;
        facts.moduleError = error;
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
    if (!f.moduleError.empty()) {
        const DrawingFacts &d = f.drawing;
        std::printf(
            "%s: %d x %d, drawn by the renderer (the line module: %s), version %d, frame "
            "%d %d %d %d (top left bottom right), header %s, %d pixel band%s, %d drawing "
            "opcode%s",
            path.c_str(), d.width, d.height, f.moduleError.c_str(), d.version, d.frame[0],
            d.frame[1], d.frame[2], d.frame[3], headerKindName(d.headerKind), d.pixelBands,
            d.pixelBands == 1 ? "" : "s", d.drawingOpcodes, d.drawingOpcodes == 1 ? "" : "s");
        if (!d.quickTimeCodec.empty()) std::printf(", QuickTime '%s'", d.quickTimeCodec.c_str());
        std::printf("\n");
        return;
    }
    std::printf(
        "%s: %d x %d, %s (colour type %d), %d bit%s per sample, compression %s (%d), "
        "%u x %u dpi, %zu bytes per line, %zu palette entries",
        path.c_str(), f.info.width, f.info.height, colorTypeName(f.info.colorType),
        f.info.colorType, f.info.bitsPerSample, f.info.bitsPerSample == 1 ? "" : "s",
        compressionName(f.info.compression), f.info.compression, f.dpi.horizontal, f.dpi.vertical,
        f.lineBytes, f.paletteEntries);
    if (f.drawn) {
        const DrawingFacts &d = f.drawing;
        std::printf(
            ", version %d, frame %d %d %d %d (top left bottom right), header %s, "
            "%d pixel band%s, %d drawing opcode%s",
            d.version, d.frame[0], d.frame[1], d.frame[2], d.frame[3], headerKindName(d.headerKind),
            d.pixelBands, d.pixelBands == 1 ? "" : "s", d.drawingOpcodes,
            d.drawingOpcodes == 1 ? "" : "s");
        if (!d.quickTimeCodec.empty()) std::printf(", QuickTime '%s'", d.quickTimeCodec.c_str());
    }
    std::printf("\n");
}

void printJson(const std::string &path, const PictureFacts &f) {
    const DrawingFacts &d = f.drawing;
    if (!f.moduleError.empty()) {
        // The line module's fields are null; the drawing's size stands for the picture's.
        std::printf(
            "{\"file\": %s, \"container\": %s, \"width\": %d, \"height\": %d, "
            "\"lineModuleError\": %s, \"colorType\": null, \"colorTypeName\": null, "
            "\"bitsPerSample\": null, \"compression\": null, \"compressionName\": null, "
            "\"dpiX\": null, \"dpiY\": null, \"lineBytes\": null, \"paletteEntries\": null, "
            "\"pixelWidth\": null, \"pixelHeight\": null, ",
            jsonString(path).c_str(), jsonString(containerName(d.headerKind)).c_str(), d.width,
            d.height, jsonString(f.moduleError).c_str());
    } else {
        std::printf(
            "{\"file\": %s, \"container\": %s, \"width\": %d, \"height\": %d, \"colorType\": %d, "
            "\"colorTypeName\": %s, \"bitsPerSample\": %d, \"compression\": %d, "
            "\"compressionName\": %s, \"dpiX\": %u, \"dpiY\": %u, \"lineBytes\": %zu, "
            "\"paletteEntries\": %zu, \"pixelWidth\": %d, \"pixelHeight\": %d, ",
            jsonString(path).c_str(), jsonString(containerName(d.headerKind)).c_str(), f.info.width,
            f.info.height, f.info.colorType, jsonString(colorTypeName(f.info.colorType)).c_str(),
            f.info.bitsPerSample, f.info.compression,
            jsonString(compressionName(f.info.compression)).c_str(), f.dpi.horizontal,
            f.dpi.vertical, f.lineBytes, f.paletteEntries, f.info.width, f.info.height);
    }
    if (!f.drawn) {
        // What only the renderer's walk over the opcodes tells.
        std::printf(
            "\"version\": null, \"frame\": null, \"frameWidth\": null, \"frameHeight\": null, "
            "\"headerKind\": null, \"pixelBands\": null, \"drawingOpcodes\": null, "
            "\"quickTimeCodec\": null}");
        return;
    }
    std::printf(
        "\"version\": %d, \"frame\": [%d, %d, %d, %d], \"frameWidth\": %d, "
        "\"frameHeight\": %d, \"headerKind\": %s, \"pixelBands\": %d, \"drawingOpcodes\": %d, "
        "\"quickTimeCodec\": %s}",
        d.version, d.frame[0], d.frame[1], d.frame[2], d.frame[3], d.frame[3] - d.frame[1],
        d.frame[2] - d.frame[0], jsonString(headerKindName(d.headerKind)).c_str(), d.pixelBands,
        d.drawingOpcodes, d.quickTimeCodec.empty() ? "null" : jsonString(d.quickTimeCodec).c_str());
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
