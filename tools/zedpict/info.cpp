#include "info.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <zedpict.hpp>

#include "containers.h"
#include "formats.h"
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

bool inspect(const Item &item, PictureFacts &facts, std::string &error) {
    Input input;
    if (!openItem(input, item, error)) return false;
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

// The size decode writes: the drawing's when the renderer describes the picture, else that of
// the pixel data.
struct OutputSize {
    int width = 0, height = 0;
    double dpiX = 0, dpiY = 0;
};

OutputSize outputSize(const PictureFacts &f) {
    if (f.drawn) return {f.drawing.width, f.drawing.height, f.drawing.dpiX, f.drawing.dpiY};
    return {f.info.width, f.info.height, static_cast<double>(f.dpi.horizontal),
            static_cast<double>(f.dpi.vertical)};
}

// A resolution as written: whole numbers without decimals.
std::string dpiText(double dpi) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", dpi);
    return text;
}

std::string counted(int n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "a, b and c".
std::string listed(const std::vector<std::string> &parts) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

// What the pixel data is, from the line module: "a 16-bit colour image".
std::string imageWords(const PictureFacts &f) {
    switch (f.info.colorType) {
        case 0:
            return "a black-and-white image";
        case 2:
            return "an indexed image of " +
                   counted(static_cast<int>(f.paletteEntries), "colour", "colours");
        case 3:
            return f.info.bitsPerSample == 5 ? "a 16-bit colour image" : "a colour image";
        case 5:
            return "a colour image with a fourth component";
        default:
            return "an image";
    }
}

// What the picture is, in plain words: "a drawing of 120 shapes and 4 text runs".
std::string whatItIs(const PictureFacts &f) {
    if (!f.drawn) return imageWords(f);
    const DrawingFacts &d = f.drawing;
    const int texts = std::max(0, d.textRuns);
    const int shapes = std::max(0, d.drawingOpcodes - texts);
    const int movies = std::max(0, d.quickTimeImages);
    const std::string codec = d.quickTimeCodec.empty() ? "" : " ('" + d.quickTimeCodec + "')";
    if (shapes == 0 && texts == 0 && movies == 0 && d.pixelBands == 1 && f.moduleError.empty())
        return imageWords(f);
    if (shapes == 0 && texts == 0 && d.pixelBands == 0 && movies == 1)
        return "a QuickTime image" + codec;
    std::vector<std::string> parts;
    if (shapes) parts.push_back(counted(shapes, "shape", "shapes"));
    if (texts) parts.push_back(counted(texts, "text run", "text runs"));
    if (d.pixelBands > 0) parts.push_back(counted(d.pixelBands, "image", "images"));
    if (movies) parts.push_back(counted(movies, "QuickTime image", "QuickTime images") + codec);
    return "a drawing of " + listed(parts);
}

// The whole description: what it is, the size decode writes and the frame in points.
std::string description(const PictureFacts &f) {
    const OutputSize size = outputSize(f);
    std::string text = whatItIs(f) + ", " + std::to_string(size.width) + " \u00d7 " +
                       std::to_string(size.height) + " at " + dpiText(size.dpiX);
    if (size.dpiY != size.dpiX) text += " \u00d7 " + dpiText(size.dpiY);
    text += " dpi";
    if (f.drawn) {
        const DrawingFacts &d = f.drawing;
        text += " (frame " + std::to_string(d.frame[3] - d.frame[1]) + " \u00d7 " +
                std::to_string(d.frame[2] - d.frame[0]) + " points)";
        if (d.headerKind == HeaderKind::None) text += ", without the file header";
        if (d.headerKind == HeaderKind::MacBinary) text += ", in MacBinary";
    }
    return text;
}

void printText(const std::string &path, const PictureFacts &f) {
    std::printf("%s: %s\n", path.c_str(), description(f).c_str());
}

// An entry's Finder type, size and compression, in words.
std::string placeText(const Item &item) {
    const Entry &e = item.entry;
    std::string text = e.type.empty() ? "no Finder type" : "Finder type " + e.type;
    text += ", " + std::to_string(e.size) + " bytes";
    if (e.compressed) text += ", compressed (not drawn)";
    return text;
}

// An entry's place in its container, as JSON fields each followed by ", ".
std::string entryJson(const Item &item) {
    if (!item.container) return {};
    const Entry &e = item.entry;
    std::string text = "\"archive\": " + jsonString(kindText(e.kind)) +
                       ", \"fork\": " + jsonString(e.resource ? "resource" : "data") +
                       ", \"path\": " + jsonString(e.path) +
                       ", \"volume\": " + jsonString(e.volume) + ", ";
    if (e.resource) {
        text += "\"resourceId\": " + std::to_string(e.id) +
                ", \"resourceName\": " + jsonString(e.resourceName) + ", ";
    } else {
        text += "\"resourceId\": null, \"resourceName\": null, ";
    }
    text += "\"type\": " + (e.type.empty() ? std::string("null") : jsonString(e.type)) +
            ", \"creator\": " + (e.creator.empty() ? std::string("null") : jsonString(e.creator)) +
            ", \"size\": " + std::to_string(e.size) +
            ", \"compressed\": " + (e.compressed ? "true" : "false") + ", ";
    return text;
}

void printJson(const std::string &path, const PictureFacts &f, const std::string &entry = "") {
    const DrawingFacts &d = f.drawing;
    const OutputSize size = outputSize(f);
    // A container's entry lies in no picture file of its own: its place is in the entry's
    // fields, and the header fields are null.
    const std::string header = entry.empty() ? jsonString(containerName(d.headerKind)) : "null";
    const std::string headerKind =
        entry.empty() ? jsonString(headerKindName(d.headerKind)) : "null";
    // The size and resolution decode writes; the pixel data's own beside them.
    std::printf(
        "{\"file\": %s, %s\"description\": %s, \"container\": %s, \"width\": %d, \"height\": %d, "
        "\"dpiX\": %s, \"dpiY\": %s, ",
        jsonString(path).c_str(), entry.c_str(), jsonString(description(f)).c_str(), header.c_str(),
        size.width, size.height, dpiText(size.dpiX).c_str(), dpiText(size.dpiY).c_str());
    if (!f.moduleError.empty()) {
        // The line module's fields are null.
        std::printf(
            "\"lineModuleError\": %s, \"colorType\": null, \"colorTypeName\": null, "
            "\"bitsPerSample\": null, \"compression\": null, \"compressionName\": null, "
            "\"pixelDpiX\": null, \"pixelDpiY\": null, \"lineBytes\": null, "
            "\"paletteEntries\": null, \"pixelWidth\": null, \"pixelHeight\": null, ",
            jsonString(f.moduleError).c_str());
    } else {
        std::printf(
            "\"colorType\": %d, \"colorTypeName\": %s, \"bitsPerSample\": %d, "
            "\"compression\": %d, \"compressionName\": %s, \"pixelDpiX\": %u, "
            "\"pixelDpiY\": %u, \"lineBytes\": %zu, \"paletteEntries\": %zu, "
            "\"pixelWidth\": %d, \"pixelHeight\": %d, ",
            f.info.colorType, jsonString(colorTypeName(f.info.colorType)).c_str(),
            f.info.bitsPerSample, f.info.compression,
            jsonString(compressionName(f.info.compression)).c_str(), f.dpi.horizontal,
            f.dpi.vertical, f.lineBytes, f.paletteEntries, f.info.width, f.info.height);
    }
    if (!f.drawn) {
        // What only the renderer's walk over the opcodes tells.
        std::printf(
            "\"version\": null, \"frame\": null, \"frameWidth\": null, \"frameHeight\": null, "
            "\"headerKind\": null, \"pixelBands\": null, \"drawingOpcodes\": null, "
            "\"textRuns\": null, \"quickTimeImages\": null, \"quickTimeCodec\": null}");
        return;
    }
    std::printf(
        "\"version\": %d, \"frame\": [%d, %d, %d, %d], \"frameWidth\": %d, "
        "\"frameHeight\": %d, \"headerKind\": %s, \"pixelBands\": %d, \"drawingOpcodes\": %d, "
        "\"textRuns\": %d, \"quickTimeImages\": %d, \"quickTimeCodec\": %s}",
        d.version, d.frame[0], d.frame[1], d.frame[2], d.frame[3], d.frame[3] - d.frame[1],
        d.frame[2] - d.frame[0], headerKind.c_str(), d.pixelBands, d.drawingOpcodes, d.textRuns,
        d.quickTimeImages,
        d.quickTimeCodec.empty() ? "null" : jsonString(d.quickTimeCodec).c_str());
}

}  // namespace

int runInfo(const std::vector<std::string> &files, bool json) {
    int failures = 0;
    bool first = true;
    if (json) std::printf("[");
    // One picture: a file, or an entry of a container with its place first.
    auto show = [&](const Item &item) {
        PictureFacts facts;
        std::string error;
        const bool ok = inspect(item, facts, error);
        if (!ok) {
            ++failures;
            reportFailure(item.name, error);
        }
        if (json) {
            std::printf("%s\n  ", first ? "" : ",");
            first = false;
            if (!ok) {
                std::printf("{\"file\": %s, %s\"error\": %s}", jsonString(item.path).c_str(),
                            entryJson(item).c_str(), jsonString(error).c_str());
            } else if (item.container) {
                // The entry's fields, then the picture's as for a file.
                printJson(item.path, facts, entryJson(item));
            } else {
                printJson(item.path, facts);
            }
        } else if (ok && item.container) {
            std::printf("%s: %s; %s\n", item.name.c_str(), placeText(item).c_str(),
                        description(facts).c_str());
        } else if (ok) {
            printText(item.path, facts);
        }
        std::fflush(stdout);
    };
    for (const std::string &file : files) {
        struct stat st;
        Listing listing;
        if (file != "-" && stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            listing = listPictures(file);
        if (listing.holds == Holds::NoPictures) {
            // A container of no picture fails as a file that is none.
            const std::string error = "a " + listing.kindText + " holding no pictures";
            ++failures;
            reportFailure(file, error);
            if (json) {
                std::printf("%s\n  {\"file\": %s, \"error\": %s}", first ? "" : ",",
                            jsonString(file).c_str(), jsonString(error).c_str());
                first = false;
            }
            continue;
        }
        if (listing.holds == Holds::Pictures) {
            if (!listing.warning.empty()) reportNote(file, "warning: " + listing.warning);
            if (!json)
                std::printf("%s: %s, %zu %s\n", file.c_str(), listing.kindText.c_str(),
                            listing.items.size(),
                            listing.items.size() == 1 ? "picture" : "pictures");
            for (const Item &item : listing.items) {
                if (item.entry.compressed) {
                    if (!json) std::printf("%s: %s\n", item.name.c_str(), placeText(item).c_str());
                    // Listed; its picture cannot be described.
                    if (json) {
                        std::printf("%s\n  {\"file\": %s, %s\"error\": %s}", first ? "" : ",",
                                    jsonString(item.path).c_str(), entryJson(item).c_str(),
                                    jsonString("a compressed resource").c_str());
                        first = false;
                    }
                    ++failures;
                    continue;
                }
                show(item);
            }
            continue;
        }
        if (listing.holds == Holds::Failed && extensionOf(file) != "pict" &&
            extensionOf(file) != "pct") {
            // A container that could not be read: its own message.
            Item item = plainItem(file);
            ++failures;
            reportFailure(file, listing.error);
            if (json) {
                std::printf("%s\n  {\"file\": %s, \"error\": %s}", first ? "" : ",",
                            jsonString(file).c_str(), jsonString(listing.error).c_str());
                first = false;
            }
            continue;
        }
        show(plainItem(file));
    }
    if (json) std::printf("%s]\n", first ? "" : "\n");
    return failures ? 1 : 0;
}

}  // namespace zedcli
