// zedpict: converts Macintosh PICT pictures to and from PNG and Netpbm images, and tells what
// a picture holds. A host of the zedpict library like any other: it reads and writes pictures
// only through the library's C interface.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "convert.h"
#include "info.h"
#include "messages.h"
#include "output.h"
#include "pnm_io.h"

#ifndef ZEDPICT_VERSION
#define ZEDPICT_VERSION "unknown"
#endif

namespace zedcli {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kMainHelp[] =
    "Usage: zedpict COMMAND [OPTIONS] FILE...\n"
    "Converts Macintosh PICT pictures to and from PNG and Netpbm images.\n"
    "\n"
    "Commands:\n"
    "  info [--json] FILE...          what each picture holds\n"
    "  decode IN.pict OUT             a picture to PNG, PPM, PGM, PBM or PAM\n"
    "  decode -o DIR FILE...          many pictures into DIR\n"
    "  encode IN OUT.pict             a PNG or Netpbm image to a picture\n"
    "  encode -o DIR --to pict FILE...  many images into DIR\n"
    "\n"
    "'zedpict COMMAND --help' tells more. '-' names standard input (and standard output\n"
    "for decode). Pictures without the 512-byte file header, or wrapped in MacBinary, are\n"
    "recognised. Exit status: 0 success, 1 when a file failed, 2 for a usage error.\n"
    "  --version  the version\n"
    "  --help     this text\n";

const char kInfoHelp[] =
    "Usage: zedpict info [--json] FILE...\n"
    "For each picture: width, height, colour type, bits per sample, compression,\n"
    "resolution, bytes per line and palette entries. A file that fails gets a one-line\n"
    "message on standard error and the next file follows.\n"
    "  --json   one JSON array of objects instead of one line per file\n";

const char kDecodeHelp[] =
    "Usage: zedpict decode [OPTIONS] IN.pict OUT\n"
    "       zedpict decode [OPTIONS] -o DIR FILE...\n"
    "Converts pictures. OUT's extension chooses the format: .png (also for a name without\n"
    "extension), .ppm, .pgm, .pbm or .pam; OUT '-' writes standard output. Indexed\n"
    "pictures become palette PNGs at their own depth, direct colour RGB; the resolution\n"
    "goes into the PNG pHYs chunk. PPM is always 8-bit RGB.\n"
    "  -o DIR            write each FILE as DIR/NAME.png (or the --format extension)\n"
    "  --format FORMAT   png, ppm, pgm, pbm or pam, whatever OUT's name\n"
    "  --alpha           keep a fourth component as alpha (PNG and PAM); it is dropped\n"
    "                    by default, as it is often not meant as alpha\n";

const char kEncodeHelp[] =
    "Usage: zedpict encode [OPTIONS] IN OUT.pict\n"
    "       zedpict encode [OPTIONS] -o DIR --to pict FILE...\n"
    "Converts PNG or Netpbm images (PBM, PGM, PPM, PAM) into pictures. By default a\n"
    "palette image becomes an indexed picture of the smallest depth holding its palette,\n"
    "greyscale an 8-bit picture with a grey palette (1 bit when only black and white),\n"
    "colour a 32-bit picture; the PNG pHYs resolution is kept.\n"
    "  --depth N                    1, 2, 4, 8 (indexed), 16 or 32 (direct colour)\n"
    "  --compression packbits|none  how rows are stored (default packbits; 1-bit\n"
    "                               pictures always pack their rows)\n"
    "  --dpi N                      the resolution, 1 to 32767 dots per inch\n"
    "  -o DIR                       write each FILE as DIR/NAME.pict\n"
    "  --to pict                    the format of a batch's files (only pict)\n";

struct UsageError {
    std::string message;
};

// Command-line words after the command: options (with values where they take one) and the
// remaining words in order. "--" ends the options; "-" is a word.
class Arguments {
  public:
    Arguments(int argc, char **argv, int first) {
        for (int i = first; i < argc; ++i) words_.emplace_back(argv[i]);
    }

    // Parses the options; `withValue` lists those that take a value. Returns an error message
    // for an unknown option or a missing value.
    std::optional<std::string> parse(const std::vector<std::string> &flags,
                                     const std::vector<std::string> &withValue) {
        bool optionsEnded = false;
        for (size_t i = 0; i < words_.size(); ++i) {
            const std::string &w = words_[i];
            if (optionsEnded || w == "-" || w.empty() || w[0] != '-') {
                positional_.push_back(w);
                continue;
            }
            if (w == "--") {
                optionsEnded = true;
                continue;
            }
            std::string name = w, value;
            bool hasValue = false;
            if (const size_t eq = w.find('='); w.rfind("--", 0) == 0 && eq != std::string::npos) {
                name = w.substr(0, eq);
                value = w.substr(eq + 1);
                hasValue = true;
            }
            if (contains(withValue, name)) {
                if (!hasValue) {
                    if (i + 1 >= words_.size()) return "option " + name + " needs a value";
                    value = words_[++i];
                }
                values_.emplace_back(name, value);
            } else if (contains(flags, name) && !hasValue) {
                flags_.push_back(name);
            } else {
                return "unknown option " + w;
            }
        }
        return std::nullopt;
    }

    bool flag(const std::string &name) const { return contains(flags_, name); }
    // The last value given for `name`.
    std::optional<std::string> value(const std::string &name) const {
        std::optional<std::string> found;
        for (const auto &[n, v] : values_)
            if (n == name) found = v;
        return found;
    }
    const std::vector<std::string> &positional() const { return positional_; }

  private:
    static bool contains(const std::vector<std::string> &list, const std::string &word) {
        for (const auto &w : list)
            if (w == word) return true;
        return false;
    }
    std::vector<std::string> words_;
    std::vector<std::pair<std::string, std::string>> values_;
    std::vector<std::string> flags_;
    std::vector<std::string> positional_;
};

// A whole decimal number from `lo` to `hi`.
std::optional<int> number(const std::string &text, int lo, int hi) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

int usage(const std::string &message, const std::string &command) {
    reportUsage(message, command);
    return kExitUsage;
}

int help(const char *text) {
    std::fputs(text, stdout);
    return 0;
}

int runInfoCommand(Arguments &args) {
    if (auto bad = args.parse({"--json", "--help", "-h"}, {})) return usage(*bad, "info");
    if (args.flag("--help") || args.flag("-h")) return help(kInfoHelp);
    if (args.positional().empty()) return usage("info needs at least one FILE", "info");
    return runInfo(args.positional(), args.flag("--json"));
}

int runDecodeCommand(Arguments &args) {
    if (auto bad = args.parse({"--alpha", "--help", "-h"}, {"--format", "-o"}))
        return usage(*bad, "decode");
    if (args.flag("--help") || args.flag("-h")) return help(kDecodeHelp);
    std::optional<OutputFormat> format;
    if (auto name = args.value("--format")) {
        format = formatFromName(*name);
        if (!format) return usage("unknown format '" + *name + "'", "decode");
    }
    const bool alpha = args.flag("--alpha");
    const auto &files = args.positional();
    if (auto dir = args.value("-o")) {
        if (files.empty()) return usage("decode -o DIR needs at least one FILE", "decode");
        const OutputFormat chosen = format.value_or(OutputFormat::Png);
        return runBatch(files, *dir, extensionOf(chosen),
                        [&](const std::string &in, const std::string &out) {
                            return decodeOne(in, out, chosen, alpha);
                        });
    }
    if (files.size() != 2) return usage("decode needs IN and OUT, or -o DIR", "decode");
    const std::string &out = files[1];
    if (!format) {
        format = formatFromExtension(out);
        const size_t slash = out.rfind('/');
        const std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
        // A name without extension, and standard output, get the default format.
        if (!format && (out == "-" || base.find('.') == std::string::npos || base[0] == '.'))
            format = OutputFormat::Png;
        if (!format)
            return usage("cannot tell the format from '" + out + "'; use --format", "decode");
    }
    return decodeOne(files[0], out, *format, alpha) ? 0 : kExitFailure;
}

int runEncodeCommand(Arguments &args) {
    if (auto bad =
            args.parse({"--help", "-h"}, {"--depth", "--compression", "--dpi", "-o", "--to"}))
        return usage(*bad, "encode");
    if (args.flag("--help") || args.flag("-h")) return help(kEncodeHelp);
    EncodeOptions options;
    if (auto d = args.value("--depth")) {
        const auto depth = number(*d, 1, 32);
        if (!depth || (*depth != 1 && *depth != 2 && *depth != 4 && *depth != 8 && *depth != 16 &&
                       *depth != 32))
            return usage("--depth must be 1, 2, 4, 8, 16 or 32", "encode");
        options.depth = *depth;
    }
    if (auto c = args.value("--compression")) {
        if (*c == "packbits") {
            options.compression = 2;
        } else if (*c == "none") {
            options.compression = 0;
        } else {
            return usage("--compression must be packbits or none", "encode");
        }
    }
    if (auto d = args.value("--dpi")) {
        const auto dpi = number(*d, 1, 32767);
        if (!dpi) return usage("--dpi must be a whole number from 1 to 32767", "encode");
        options.dpi = *dpi;
    }
    if (auto to = args.value("--to"); to && *to != "pict")
        return usage("--to must be pict: encode writes pictures", "encode");
    const auto &files = args.positional();
    if (auto dir = args.value("-o")) {
        if (files.empty()) return usage("encode -o DIR needs at least one FILE", "encode");
        return runBatch(files, *dir, "pict", [&](const std::string &in, const std::string &out) {
            return encodeOne(in, out, options);
        });
    }
    if (args.value("--to")) return usage("--to goes with -o DIR", "encode");
    if (files.size() != 2) return usage("encode needs IN and OUT, or -o DIR", "encode");
    return encodeOne(files[0], files[1], options) ? 0 : kExitFailure;
}

}  // namespace
}  // namespace zedcli

int main(int argc, char **argv) {
    using namespace zedcli;
    initPnm(kProgramName);
    removeOutputOnSignals();
    if (argc < 2) {
        std::fputs(kMainHelp, stderr);
        return kExitUsage;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") return help(kMainHelp);
    if (command == "--version") {
        std::printf("%s %s\n", kProgramName, ZEDPICT_VERSION);
        return 0;
    }
    Arguments args(argc, argv, 2);
    if (command == "info") return runInfoCommand(args);
    if (command == "decode") return runDecodeCommand(args);
    if (command == "encode") return runEncodeCommand(args);
    return usage("unknown command '" + command + "'", "");
}
