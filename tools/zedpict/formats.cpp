#include "formats.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "png_io.h"
#include "pnm_io.h"

namespace zedcli {
namespace {

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The whole of `path`, or of standard input for "-".
bool readAll(const std::string &path, std::vector<uint8_t> &bytes, std::string &error) {
    std::FILE *in = stdin;
    FilePtr owned;
    if (path != "-") {
        owned.reset(std::fopen(path.c_str(), "rb"));
        if (!owned) {
            error = std::strerror(errno);
            return false;
        }
        struct stat st;
        if (fstat(fileno(owned.get()), &st) == 0 && S_ISDIR(st.st_mode)) {
            error = std::strerror(EISDIR);
            return false;
        }
        in = owned.get();
    }
    bytes.clear();
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    if (std::ferror(in)) {
        error = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

std::optional<OutputFormat> formatFromName(const std::string &name) {
    if (name == "png") return OutputFormat::Png;
    if (name == "ppm") return OutputFormat::Ppm;
    if (name == "pgm") return OutputFormat::Pgm;
    if (name == "pbm") return OutputFormat::Pbm;
    if (name == "pam") return OutputFormat::Pam;
    return std::nullopt;
}

std::optional<OutputFormat> formatFromExtension(const std::string &path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::nullopt;
    }
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return formatFromName(ext);
}

const char *extensionOf(OutputFormat format) {
    switch (format) {
        case OutputFormat::Png:
            return "png";
        case OutputFormat::Ppm:
            return "ppm";
        case OutputFormat::Pgm:
            return "pgm";
        case OutputFormat::Pbm:
            return "pbm";
        case OutputFormat::Pam:
            return "pam";
    }
    return "png";
}

bool writeImage(std::FILE *file, const Image &image, OutputFormat format, std::string &error) {
    switch (format) {
        case OutputFormat::Png:
            return writePng(file, image, error);
        case OutputFormat::Ppm:
            return writePnm(file, image, PnmFormat::Ppm, error);
        case OutputFormat::Pgm:
            return writePnm(file, image, PnmFormat::Pgm, error);
        case OutputFormat::Pbm:
            return writePnm(file, image, PnmFormat::Pbm, error);
        case OutputFormat::Pam:
            return writePnm(file, image, PnmFormat::Pam, error);
    }
    return false;
}

bool readImage(const std::string &path, Image &image, std::string &error) {
    std::vector<uint8_t> bytes;
    if (!readAll(path, bytes, error)) return false;
    const bool png = isPngSignature(bytes.data(), bytes.size());
    if (!png && !isPnmSignature(bytes.data(), bytes.size())) {
        error = "not a PNG or Netpbm image";
        return false;
    }
    // Both libraries read from a stream; the bytes already in memory serve as one.
    FilePtr stream(fmemopen(bytes.data(), bytes.size(), "rb"));
    if (!stream) {
        error = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    return png ? readPng(stream.get(), image, error) : readPnm(stream.get(), image, error);
}

}  // namespace zedcli
