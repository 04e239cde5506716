#include "convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "decode.h"
#include "messages.h"
#include "output.h"
#include "stream.h"

namespace zedcli {
namespace {

std::string inputName(const std::string &path) {
    return path == "-" ? "standard input" : path;
}
std::string outputName(const std::string &path) {
    return path == "-" ? "standard output" : path;
}

bool decodeFile(const std::string &input, const std::string &output, OutputFormat format,
                bool alpha) {
    if (canStreamDecode(input, output, format)) return streamDecode(input, output, format);
    DecodeOptions options;
    // Only PNG keeps a palette; every Netpbm format takes colours.
    options.keepIndices = format == OutputFormat::Png;
    options.keepAlpha = alpha;
    Image image;
    std::string error;
    if (!decodePicture(input, options, image, error)) {
        reportFailure(inputName(input), error);
        return false;
    }
    // The picture is read whole before the output exists, so a bad picture leaves nothing.
    OutputFile out;
    if (!out.open(output, error) || !writeImage(out.stream(), image, format, error) ||
        !out.commit(error)) {
        reportFailure(outputName(output), error);
        return false;
    }
    return true;
}

bool encodeFile(const std::string &input, const std::string &output, const EncodeOptions &options) {
    if (canStreamEncode(input, options)) return streamEncode(input, output, options);
    if (canStreamIndexedEncode(input, options)) return streamIndexedEncode(input, output, options);
    Image image;
    std::string error;
    if (!readImage(input, image, error)) {
        reportFailure(inputName(input), error);
        return false;
    }
    if (output == "-") {
        // The library completes a picture by going back to its header, which a pipe cannot do.
        reportFailure(outputName(output), "a picture can only be written to a file");
        return false;
    }
    // The library creates the file by name: it gets the temporary one, renamed when complete.
    OutputFile out;
    if (!out.open(output, error) || !out.closeStream(error)) {
        reportFailure(output, error);
        return false;
    }
    if (!encodePicture(image, options, out.temporaryPath(), error)) {
        reportFailure(output, error);
        return false;
    }
    if (!out.commit(error)) {
        reportFailure(output, error);
        return false;
    }
    return true;
}

}  // namespace

bool decodeOne(const std::string &input, const std::string &output, OutputFormat format,
               bool alpha) {
    try {
        return decodeFile(input, output, format, alpha);
    } catch (const std::bad_alloc &) {
        reportFailure(inputName(input), "not enough memory for the picture");
        return false;
    }
}

bool encodeOne(const std::string &input, const std::string &output, const EncodeOptions &options) {
    try {
        return encodeFile(input, output, options);
    } catch (const std::bad_alloc &) {
        reportFailure(inputName(input), "not enough memory for the image");
        return false;
    }
}

std::string batchTarget(const std::string &directory, const std::string &input,
                        const char *extension) {
    const size_t slash = input.rfind('/');
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    std::string dir = directory;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir + "/" + base + "." + extension;
}

int runBatch(const std::vector<std::string> &inputs, const std::string &directory,
             const char *extension, const ConvertFile &convert) {
    if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
        reportFailure(directory, std::string("cannot make the folder: ") + std::strerror(errno));
        return 1;
    }
    const bool progress = isatty(STDERR_FILENO) == 1;
    size_t converted = 0, failed = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (progress) {
            showProgressLine("[" + std::to_string(i + 1) + "/" + std::to_string(inputs.size()) +
                             "] " + inputs[i]);
        }
        const std::string target = batchTarget(directory, inputs[i], extension);
        if (inputs[i] == "-") {
            reportFailure(inputs[i], "standard input cannot be part of a batch");
            ++failed;
        } else if (convert(inputs[i], target)) {
            ++converted;
        } else {
            ++failed;
        }
    }
    if (progress) clearProgressLine();
    std::fprintf(stderr, "%zu converted, %zu failed\n", converted, failed);
    return failed ? 1 : 0;
}

}  // namespace zedcli
