// zedpict: converts Macintosh PICT pictures to and from PNG, JPEG, TIFF and Netpbm images,
// draws them as SVG or PDF, and tells what a picture holds. A host of the zedpict libraries
// like any other: it reads and writes pictures only through their C interfaces.
#include <getopt.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "batch.h"
#include "convert.h"
#include "info.h"
#include "messages.h"
#include "output.h"
#include "palette.h"
#include "pnm_io.h"

#ifndef ZEDPICT_VERSION
// Fallback for a build that does not define the version itself. The value must be a string
// literal, since main prints it with %s.
#define ZEDPICT_VERSION "unknown"
#endif

namespace zedcli {
namespace {

// Status for a command that was well formed but whose file could not be converted; singleStatus
// returns it, as does decode for a container of several pictures.
constexpr int kExitFailure = 1;
// Status for a command line that cannot be carried out as written. It comes from usage(), and from
// main when no command is given.
constexpr int kExitUsage = 2;

// Goes to standard output with status 0 when asked for, and to standard error with status 2 when
// the command is missing.
const char kMainHelp[] =
    "Usage: zedpict COMMAND [OPTIONS] FILE...\n"
    "Converts Macintosh PICT pictures to and from PNG, JPEG, TIFF and Netpbm images.\n"
    "\n"
    "Commands:\n"
    "  info [--json] FILE...          what each picture holds\n"
    "  decode IN.pict OUT             a picture to PNG, JPEG, TIFF, PPM, PGM, PBM, PAM,\n"
    "                                 SVG or PDF\n"
    "  decode -o DIR FILE...          many pictures into DIR\n"
    "  encode IN OUT.pict             a PNG, JPEG, TIFF or Netpbm image to a picture\n"
    "  encode -o DIR FILE...          many images into DIR\n"
    "  extract -o DIR FILE...         the pictures of Mac containers as .pict files\n"
    "\n"
    "'zedpict COMMAND --help' tells more. '-' names standard input and standard output.\n"
    "Pictures without the 512-byte file header, or wrapped in MacBinary, are recognised.\n"
    "info, decode -o and extract also find the pictures in resource forks (raw, in\n"
    "MacBinary I/II/III, AppleSingle, AppleDouble or BinHex 4.0) and HFS volumes (raw,\n"
    "DiskCopy 4.2 or an Apple partition map; HFS Plus is not read).\n"
    "Exit status: 0 success, 1 when a file failed, 2 for a usage error.\n"
    "  --version  the version\n"
    "  --help     this text\n";

const char kInfoHelp[] =
    "Usage: zedpict info [--json] FILE...\n"
    "A container (a resource fork, MacBinary, AppleSingle, AppleDouble, BinHex or an HFS\n"
    "volume) gets a line per picture: its place (the path inside the volume, PICT id and\n"
    "name), Finder type, size and whether it is compressed, then its description.\n"
    "For each picture, one line in plain words: what it is (an image, or a drawing of so\n"
    "many shapes, text runs and images), the size decode writes it at with its resolution,\n"
    "and its frame in points (1/72 inch), as in\n"
    "  demo.pict: a drawing of 93 shapes, 8 text runs and 1 image, 435 \u00d7 264 at 72 dpi\n"
    "  (frame 435 \u00d7 264 points)\n"
    "A file that fails gets a one-line message on standard error and the next file follows.\n"
    "  --json   one JSON array of objects instead, with every field: the size and resolution\n"
    "           decode writes (width, height, dpiX, dpiY), the pixel data's own (pixelWidth,\n"
    "           pixelHeight, pixelDpiX, pixelDpiY, colour type, bits per sample, compression,\n"
    "           bytes per line, palette entries) and the opcodes' (version, frame, header\n"
    "           kind, pixel bands, drawing opcodes, text runs, QuickTime images and codec)\n";

// Appended by help() to the decode, encode and extract pages, so whatever is written here has to
// hold for all three commands.
const char kBatchHelp[] =
    "Batches (-o DIR):\n"
    "  -o DIR            write each FILE into DIR, named by --name\n"
    "  --name TEMPLATE   the outputs' names (default '%n.%e'): %n is the input's name\n"
    "                    without its extension, %x that extension, %f the whole name, %e\n"
    "                    the output's extension, %% a percent sign. '%n-%x.%e' keeps\n"
    "                    a.pict and a.pct apart as a-pict.png and a-pct.png\n"
    "  -r, --recursive   walk folders given as FILE and mirror their tree under DIR;\n"
    "                    decode and extract look at every file's content, whatever its\n"
    "                    name, and count the files holding no picture (-v names them)\n"
    "  -j, --jobs N      convert N files at once (default: one per core)\n"
    "  -v, --verbose     a line per file\n"
    "  --dry-run         print what would be written, write nothing\n"
    "  --no-clobber      keep existing outputs (counted as skipped); by default they\n"
    "                    are replaced\n"
    "  -q, --quiet       print errors only (also for one file)\n";

// The limits named here, such as 1 to 100 for --quality, are enforced by literals in
// runDecodeCommand; change the two together.
const char kDecodeHelp[] =
    "Usage: zedpict decode [OPTIONS] IN.pict OUT\n"
    "       zedpict decode [OPTIONS] -o DIR FILE...\n"
    "Converts pictures. OUT's extension chooses the format: .png (also for a name without\n"
    "extension and for standard output), .jpg, .tif, .webp, .ppm, .pgm, .pbm, .pam, .svg or\n"
    ".pdf. The picture is drawn by the renderer as it looked; indexed pictures become palette\n"
    "PNGs, 16-bit samples are widened to the full range (PNG sBIT tells their depth).\n"
    "  --format FORMAT   png, jpg, tif, webp, ppm, pgm, pbm, pam, svg or pdf (any case),\n"
    "                    whatever OUT's name\n"
    "  --raw             the line module's pixel data exactly, not drawn\n"
    "  --dpi N           draw at N dots per inch (default: the picture's own)\n"
    "  --size WxH        draw to fit inside W x H pixels, keeping the proportions (larger\n"
    "                    or smaller); drawn at that size, not resampled. 'Wx' or 'xH'\n"
    "                    bounds one side only\n"
    "  --max N           draw to fit inside N x N pixels (thumbnails)\n"
    "  --antialias       smooth edges\n"
    "  --strict          a damaged picture fails instead of a warning\n"
    "  --no-work-limit   draw whatever the work: by default a picture that would take\n"
    "                    more than 16 times its output pixels (and over 4 Gi) in drawing\n"
    "                    work fails at once\n"
    "  --alpha           keep a fourth component as alpha (PNG, PAM, TIFF, WebP); an\n"
    "                    all-zero one is taken as opaque\n"
    "  --background COLOUR  what transparency is composited over (default white):\n"
    "                    #rrggbb, white or black\n"
    "  --quality N       1 to 100: JPEG quality (default 90); WebP is lossless unless\n"
    "                    given a quality, which makes it lossy\n";

// Joined after kBatchHelp for decode and extract. encode leaves it out, as its inputs are images.
const char kContainerHelp[] =
    "Containers: every picture a file holds is converted into a file of its own, named\n"
    "after the file, then -PICT-<id> for a resource ('Glider PRO.rsrc.bin' gives\n"
    "'Glider PRO.rsrc-PICT-1001.png'; %n and %f of --name carry the -PICT-<id>). Read are\n"
    "resource forks (raw, in MacBinary I/II/III, AppleSingle, AppleDouble ._NAME files\n"
    "and BinHex 4.0) and HFS volumes (raw, DiskCopy 4.2, Apple partition maps), whose\n"
    "folders are mirrored under DIR; HFS Plus is refused. Mac names become file names\n"
    "with '/' shown as ':' and control characters as '_'. A compressed resource is not\n"
    "expanded: it is named and counted as failed. A resource's name goes into a PNG as\n"
    "its Title.\n";

const char kExtractHelp[] =
    "Usage: zedpict extract [OPTIONS] -o DIR FILE...\n"
    "Writes the pictures of Macintosh containers (and picture files) into DIR as .pict\n"
    "files with the 512-byte header, the bytes of the picture as the container holds them,\n"
    "so that any reader opens them. Named as decode names them, with the extension pict.\n";

const char kEncodeHelp[] =
    "Usage: zedpict encode [OPTIONS] IN OUT.pict\n"
    "       zedpict encode [OPTIONS] -o DIR FILE...\n"
    "Converts PNG, JPEG, TIFF or Netpbm images into pictures; OUT '-' is standard output.\n"
    "A palette image becomes an indexed picture of the smallest depth holding its palette,\n"
    "greyscale an 8-bit picture with a grey palette (1 bit when only black and white),\n"
    "colour a 32-bit picture. Colour images at indexed depths get a palette chosen by\n"
    "libimagequant; transparency is composited over the background.\n"
    "  --depth N                    1, 2, 4, 8 (indexed), 16 or 32 (direct colour)\n"
    "  --compression packbits|none  how rows are stored (default packbits)\n"
    "  --dpi N                      the resolution, 1 to 32767 dots per inch\n"
    "  --dither                     error diffusion for a chosen palette\n"
    "  --background COLOUR          #rrggbb, white or black (default white)\n"
    "  --format pict                write a picture whatever OUT's extension\n"
    "  --to pict                    the format of a batch's files (only pict)\n";

// A whole decimal number from `lo` to `hi`.
std::optional<int> number(const std::string &text, int lo, int hi) {
    // Six digits at most keep the value at or below 999999, so the multiplication below cannot
    // overflow an int. The limit counts leading zeros: "000090" is 90, but "0000090" is refused.
    if (text.empty() || text.size() > 6) return std::nullopt;
    int v = 0;
    for (char c : text) {
        // Signs, spaces and decimal points are refused here too, so "+5", " 5" and "5.0" are not
        // numbers.
        if (c < '0' || c > '9') return std::nullopt;
        // "90" gives 0 * 10 + 9 = 9, then 9 * 10 + 0 = 90.
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

// Reads the value of --background. The two names match in lower case only; anything else has to be
// six hex digits of either case, with or without the leading '#'. Short forms such as "#fff" give
// nullopt.
std::optional<Rgb> colour(const std::string &text) {
    if (text == "white") return kWhite;
    if (text == "black") return kBlack;
    // text[0] is valid even for an empty string, where it reads the terminating null; the empty
    // text then fails the length test below.
    std::string hex = text[0] == '#' ? text.substr(1) : text;
    if (hex.size() != 6) return std::nullopt;
    unsigned v = 0;
    for (char c : hex) {
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) return std::nullopt;
        // Four bits per digit, the first digit ending highest. Six digits fill 24 bits, so nothing
        // is shifted out of the unsigned value.
        v = v << 4 | static_cast<unsigned>(d);
    }
    // The casts keep the low eight bits of each shifted value: "#ff8000" gives v = 0xff8000 and
    // the bytes 255, 128 and 0.
    return Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Reports and gives back the status in one step, so that a command can leave with `return
// usage(...)` at the point where it finds the mistake.
int usage(const std::string &message, const std::string &command) {
    reportUsage(message, command);
    return kExitUsage;
}

// `more` is an optional second part printed straight after the first. Both are written with fputs,
// so percent signs in the texts, as in '%n.%e', are not taken as format directives.
int help(const char *text, const char *more = nullptr) {
    std::fputs(text, stdout);
    if (more) std::fputs(more, stdout);
    return 0;
}

// The codes getopt_long returns. An option with a short form has its letter as its code, so -j and
// --jobs arrive as the same value. Options with a long form only start at 256, above any letter
// and above the ':' and '?' that report errors, so a new one belongs after kJson.
enum Option {
    kHelp = 'h',
    kOut = 'o',
    kJobs = 'j',
    kRecursive = 'r',
    kQuiet = 'q',
    kVerbose = 'v',
    kJson = 256,
    kFormat,
    kAlpha,
    kRaw,
    kDpi,
    kAntialias,
    kStrict,
    kNoWorkLimit,
    kBackground,
    kQuality,
    kNoClobber,
    kDryRun,
    kDepth,
    kCompression,
    kTo,
    kDither,
    kSize,
    kMax,
    kName
};

// The options of a command: each given option with its value, and the other words in order.
struct Parsed {
    // In the order given and with repeats kept. A flag is stored with an empty value.
    std::vector<std::pair<int, std::string>> options;
    std::vector<std::string> files;
    // Tells whether an option was given at all, which for a flag is its whole meaning.
    bool has(int option) const {
        for (const auto &o : options)
            if (o.first == option) return true;
        return false;
    }
    // The last occurrence wins: `--dpi 72 --dpi 300` gives 300, and the 72 is never checked.
    // nullopt means the option was absent, which differs from an option given an empty value.
    std::optional<std::string> value(int option) const {
        std::optional<std::string> found;
        for (const auto &o : options)
            if (o.first == option) found = o.second;
        return found;
    }
};

// Sorts the command's words into options and files. Returns the message for usage() when a word is
// wrong, nullopt when all were taken. `shortOptions` must begin with ':', or getopt_long would
// report a missing value as '?' and it would be called an unknown option.
std::optional<std::string> parse(int argc, char **argv, const std::vector<option> &allowed,
                                 const char *shortOptions, Parsed &parsed) {
    // A copy, because getopt_long finds the end of the table by an all-zero entry, and the
    // callers' lists do not carry one.
    std::vector<option> table = allowed;
    table.push_back({nullptr, 0, nullptr, 0});
    // Silences getopt's own messages; the errors are worded below and reported by the caller
    // instead.
    opterr = 0;
    // Scanning starts after argv[0], which is the command word here because main passes argv + 1.
    optind = 1;
    for (;;) {
        int index = -1;
        const int c = getopt_long(argc, argv, shortOptions, table.data(), &index);
        if (c == -1) break;
        // optind has moved past the word just read, so the word lies one before it. For `decode
        // --dpi` with no value, optind is 2 and argv[1] is "--dpi".
        const std::string word = argv[optind - 1] ? argv[optind - 1] : "";
        if (c == ':') return "option " + word + " needs a value";
        if (c == '?') return "unknown option " + word;
        // optarg is null for an option without a value, and a std::string must not be built from
        // null.
        parsed.options.emplace_back(c, optarg ? optarg : "");
    }
    // getopt_long has by now moved the words that are not options behind the others, keeping their
    // order, so files may stand before, between or after options. Words after "--" end up here
    // too, even when they begin with a dash.
    for (int i = optind; i < argc; ++i) parsed.files.emplace_back(argv[i]);
    return std::nullopt;
}

// The long options shared by decode, encode and extract. The null third field makes getopt_long
// return the code in the fourth. -o has no long form; it exists only in the commands' short option
// strings, which must also list each letter used here.
const std::vector<option> kBatchOptions = {
    {"jobs", required_argument, nullptr, kJobs}, {"recursive", no_argument, nullptr, kRecursive},
    {"quiet", no_argument, nullptr, kQuiet},     {"verbose", no_argument, nullptr, kVerbose},
    {"dry-run", no_argument, nullptr, kDryRun},  {"no-clobber", no_argument, nullptr, kNoClobber},
    {"name", required_argument, nullptr, kName}, {"help", no_argument, nullptr, kHelp}};

// Fills `b` from the parsed options, or returns the message for usage(). Decode and encode call it
// before they look for -o, so a bad --jobs or --name is reported in either mode, and --quiet takes
// effect for a single file as well.
std::optional<std::string> batchSettings(const Parsed &p, BatchSettings &b) {
    // Without --jobs, b.jobs keeps the value BatchSettings starts with.
    if (auto j = p.value(kJobs)) {
        const auto n = number(*j, 1, 1024);
        if (!n) return "--jobs must be a whole number from 1 to 1024";
        b.jobs = *n;
    }
    b.recursive = p.has(kRecursive);
    b.quiet = p.has(kQuiet);
    b.verbose = p.has(kVerbose);
    b.dryRun = p.has(kDryRun);
    b.noClobber = p.has(kNoClobber);
    if (auto name = p.value(kName)) {
        // An empty answer means the template can be used; otherwise the text is the message
        // itself. Testing it here stops a bad template before any file is converted.
        const std::string problem = nameTemplateProblem(*name);
        if (!problem.empty()) return problem;
        b.nameTemplate = *name;
    }
    // Warnings and remarks are hushed in the workers too.
    if (b.quiet) hushNotes();
    return std::nullopt;
}

// True when an option was given that means nothing for a single file. --quiet and --no-clobber are
// left out on purpose of the test, as they apply to one file too. A new batch option has to be
// added here and to kBatchOnly.
bool batchOnly(const Parsed &p) {
    return p.has(kJobs) || p.has(kRecursive) || p.has(kDryRun) || p.has(kVerbose) || p.has(kName);
}

const char kBatchOnly[] = "-j, -r, -v, --dry-run and --name go with -o DIR";

// `--size WxH`: either side may be left out ("200x", "x100") to bound the other only.
std::optional<std::pair<int, int>> fitSize(const std::string &text) {
    // Splits at the first x of either case: "640x480" gives "640" and "480". In "1x2x3" the second
    // part is "2x3", which number() refuses.
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return std::nullopt;
    const std::string w = text.substr(0, x), h = text.substr(x + 1);
    // A lone "x" bounds neither side, so it is no size.
    if (w.empty() && h.empty()) return std::nullopt;
    // A side left out becomes 0, the mark for no bound: "200x" gives (200, 0). A typed 0 is
    // refused, because number() starts at 1 here, so the mark cannot be entered by hand.
    const auto width = w.empty() ? std::optional<int>(0) : number(w, 1, 32767);
    const auto height = h.empty() ? std::optional<int>(0) : number(h, 1, 32767);
    if (!width || !height) return std::nullopt;
    return std::make_pair(*width, *height);
}

// The exit status of one conversion; a kept output is said, as a batch's summary would.
int singleStatus(Outcome outcome, const std::string &output) {
    // A kept output counts as success: the status below is 0 for it, and 1 for Failed alone.
    if (outcome == Outcome::Skipped) reportNote(output, "exists; kept (--no-clobber)");
    return outcome == Outcome::Failed ? kExitFailure : 0;
}

// Takes no batch options, so -o, -q and the rest are unknown options here. The status is whatever
// runInfo returns for the whole list.
int runInfoCommand(int argc, char **argv) {
    Parsed p;
    if (auto bad =
            parse(argc, argv,
                  {{"json", no_argument, nullptr, kJson}, {"help", no_argument, nullptr, kHelp}},
                  ":h", p))
        return usage(*bad, "info");
    if (p.has(kHelp)) return help(kInfoHelp);
    if (p.files.empty()) return usage("info needs at least one FILE", "info");
    return runInfo(p.files, p.has(kJson));
}

// Passed to runBatch by decode and extract as their test of a file name. It goes by the extension
// alone and opens nothing.
bool takesPicture(const std::string &name) {
    const auto f = formatFromName(extensionOf(name));
    return f && *f == Format::Pict;
}

// The counterpart for encode: names of raster images pass, while vector formats and pictures do
// not. The pnm extension is accepted before formatFromName is asked.
bool takesImage(const std::string &name) {
    const std::string ext = extensionOf(name);
    if (ext == "pnm" || ext == "PNM") return true;
    const auto f = formatFromName(ext);
    return f && !isVector(*f) && *f != Format::Pict;
}

// Shared by the two places in runDecodeCommand that can find this conflict: after --format, and
// after OUT's extension has settled the format.
const char kVectorFit[] =
    "--size and --max size pixels; SVG and PDF keep the picture's size in points";

// Works in stages: parse, fill the settings, refuse contradictory options, then convert a batch or
// one file. Conflicts that depend on the format are tested twice, since without --format a single
// file's format is known only once OUT's name has been read.
int runDecodeCommand(int argc, char **argv) {
    std::vector<option> allowed = kBatchOptions;
    for (const option &o :
         std::vector<option>{{"format", required_argument, nullptr, kFormat},
                             {"alpha", no_argument, nullptr, kAlpha},
                             {"raw", no_argument, nullptr, kRaw},
                             {"dpi", required_argument, nullptr, kDpi},
                             {"antialias", no_argument, nullptr, kAntialias},
                             {"strict", no_argument, nullptr, kStrict},
                             {"no-work-limit", no_argument, nullptr, kNoWorkLimit},
                             {"background", required_argument, nullptr, kBackground},
                             {"quality", required_argument, nullptr, kQuality},
                             {"size", required_argument, nullptr, kSize},
                             {"max", required_argument, nullptr, kMax}})
        allowed.push_back(o);
    Parsed p;
    if (auto bad = parse(argc, argv, allowed, ":ho:j:rqv", p)) return usage(*bad, "decode");
    // The joined string is a temporary that lives until the end of this statement, long enough for
    // help() to print it.
    if (p.has(kHelp)) return help(kDecodeHelp, (std::string(kBatchHelp) + kContainerHelp).c_str());
    DecodeSettings s;
    // Stays empty when --format is absent, so that a batch can fall back to PNG while a single
    // file goes by OUT's extension.
    std::optional<Format> format;
    if (auto name = p.value(kFormat)) {
        format = formatFromName(*name);
        if (!format || *format == Format::Pict)
            return usage("unsupported output format '" + *name + "'", "decode");
    }
    s.alpha = p.has(kAlpha);
    s.picture.raw = p.has(kRaw);
    s.picture.antialias = p.has(kAntialias);
    s.picture.strict = p.has(kStrict);
    // The option switches the bound off, so the flag is inverted: without it the bound applies.
    s.picture.workBound = !p.has(kNoWorkLimit);
    s.noClobber = p.has(kNoClobber);
    if (auto d = p.value(kDpi)) {
        const auto dpi = number(*d, 1, 9600);
        if (!dpi) return usage("--dpi must be a whole number from 1 to 9600", "decode");
        s.picture.dpi = *dpi;
    }
    // Both options write fitWidth and fitHeight, so with both given the second block below would
    // silently replace the first.
    if (p.has(kSize) && p.has(kMax)) return usage("give --size or --max, not both", "decode");
    if (auto size = p.value(kSize)) {
        const auto fit = fitSize(*size);
        if (!fit) return usage("--size must be WxH, Wx or xH, each side from 1 to 32767", "decode");
        s.picture.fitWidth = fit->first;
        s.picture.fitHeight = fit->second;
    }
    if (auto m = p.value(kMax)) {
        const auto n = number(*m, 1, 32767);
        if (!n) return usage("--max must be a whole number from 1 to 32767", "decode");
        // One number bounds both sides: `--max 256` sets the same values as `--size 256x256`.
        s.picture.fitWidth = s.picture.fitHeight = *n;
    }
    const bool fitted = p.has(kSize) || p.has(kMax);
    if (fitted && p.has(kDpi))
        return usage("--dpi and --size or --max both set the size; give one", "decode");
    if (fitted && !haveRenderer())
        return usage("--size and --max draw the picture, and this build has no renderer", "decode");
    // --alpha, --background and --quality are not in this list: they may be combined with --raw.
    if (s.picture.raw && (p.has(kDpi) || fitted || s.picture.antialias || s.picture.strict))
        return usage(
            "--dpi, --size, --max, --antialias and --strict draw the picture; --raw does not "
            "draw",
            "decode");
    if (auto b = p.value(kBackground)) {
        const auto c = colour(*b);
        if (!c) return usage("--background must be #rrggbb, white or black", "decode");
        s.background = *c;
    }
    // One option sets two fields. webpQuality is left alone when it is absent, which is how WebP
    // stays lossless by default, as the help text says.
    if (auto q = p.value(kQuality)) {
        const auto quality = number(*q, 1, 100);
        if (!quality) return usage("--quality must be a whole number from 1 to 100", "decode");
        s.quality = *quality;
        s.webpQuality = *quality;
    }
    // Catches an explicit --format before the batch starts. A batch without --format writes PNG,
    // which is no vector format, so it needs no later test.
    if (s.picture.raw && format && isVector(*format))
        return usage("--raw gives the pixel data; SVG and PDF are drawn", "decode");
    if (fitted && format && isVector(*format)) return usage(kVectorFit, "decode");
    BatchSettings batch;
    if (auto bad = batchSettings(p, batch)) return usage(*bad, "decode");
    const auto &files = p.files;
    if (auto dir = p.value(kOut)) {
        if (files.empty()) return usage("decode -o DIR needs at least one FILE", "decode");
        s.format = format.value_or(Format::Png);
        // Tested once for the whole batch, before any file is opened, because all outputs share
        // one format.
        if (s.alpha && !canHoldAlpha(s.format))
            return usage(std::string("--alpha: ") + labelOf(s.format) + " holds no alpha",
                         "decode");
        // The callback holds `s` by reference, and with --jobs several files are converted at
        // once, so the settings are complete before this call and must not be changed during it.
        return runBatch(
            files, *dir, {extensionFor(s.format), takesPicture, true}, batch,
            [&](const Item &in, const std::string &out) { return decodeOne(in, out, s); });
    }
    // Reached without -o only, so an option that needs a batch is an error from here on.
    if (batchOnly(p)) return usage(kBatchOnly, "decode");
    if (files.size() != 2) return usage("decode needs IN and OUT, or -o DIR", "decode");
    const std::string &out = files[1];
    if (!format) {
        // Standard output and a name without an extension both give PNG. An extension that is not
        // recognised is an error instead, so a mistyped one does not produce a PNG under the wrong
        // name.
        const std::string ext = out == "-" ? "" : extensionOf(out);
        if (ext.empty()) {
            format = Format::Png;
        } else {
            format = formatFromName(ext);
            if (!format || *format == Format::Pict)
                return usage("unsupported output format '" + ext + "'", "decode");
        }
    }
    s.format = *format;
    if (s.picture.raw && isVector(s.format))
        return usage("--raw gives the pixel data; SVG and PDF are drawn", "decode");
    if (fitted && isVector(s.format)) return usage(kVectorFit, "decode");
    if (s.alpha && !canHoldAlpha(s.format))
        return usage(std::string("--alpha: ") + labelOf(s.format) + " holds no alpha", "decode");
    // The container probe below is limited to regular files, because the bytes of a pipe can be
    // read only once and the probe would use them up.
    struct stat st;
    // (--raw draws nothing and loads no renderer: it reads picture files only.)
    if (!s.picture.raw && haveContainers() && stat(files[0].c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
        // A container of one picture converts as that picture; of more, it needs -o DIR.
        const Listing listing = listPictures(files[0]);
        // The listed item is converted rather than the path, so decodeOne is told which picture
        // inside the container is meant.
        if (listing.holds == Holds::Pictures && listing.items.size() == 1)
            return singleStatus(decodeOne(listing.items[0], out, s), out);
        if (listing.holds == Holds::Pictures) {
            reportFailure(files[0], "a " + listing.kindText + " holding " +
                                        std::to_string(listing.items.size()) +
                                        " pictures; 'zedpict decode -o DIR " + files[0] +
                                        "' converts them all");
            // Status 1 and not 2: the command was well formed, and it is the file's content that
            // does not suit a single output.
            return kExitFailure;
        }
    }
    // Takes what the probe did not settle: files not listed as holding pictures, standard input,
    // --raw, and builds without container support. A path that stat could not find comes here as
    // well, and fails as any other conversion does.
    return singleStatus(decodeOne(files[0], out, s), out);
}

// Always a batch: -o is required even for one FILE, so there is no batchOnly test here.
int runExtractCommand(int argc, char **argv) {
    Parsed p;
    if (auto bad = parse(argc, argv, kBatchOptions, ":ho:j:rqv", p)) return usage(*bad, "extract");
    if (p.has(kHelp)) return help(kExtractHelp, (std::string(kBatchHelp) + kContainerHelp).c_str());
    // Comes after the help test, so `extract --help` works in a build without container support.
    if (!haveContainers())
        return usage("extract reads containers through the renderer, which this build lacks",
                     "extract");
    BatchSettings batch;
    if (auto bad = batchSettings(p, batch)) return usage(*bad, "extract");
    const auto dir = p.value(kOut);
    if (!dir) return usage("extract needs -o DIR", "extract");
    if (p.files.empty()) return usage("extract -o DIR needs at least one FILE", "extract");
    const bool noClobber = p.has(kNoClobber);
    return runBatch(
        p.files, *dir, {"pict", takesPicture, true, true}, batch,
        [&](const Item &in, const std::string &out) { return extractOne(in, out, noClobber); });
}

// Follows the same stages as runDecodeCommand, but the output format is fixed, so --format and
// --to choose nothing; they are checked, and --format also lifts the test of OUT's name.
int runEncodeCommand(int argc, char **argv) {
    std::vector<option> allowed = kBatchOptions;
    for (const option &o :
         std::vector<option>{{"depth", required_argument, nullptr, kDepth},
                             {"compression", required_argument, nullptr, kCompression},
                             {"dpi", required_argument, nullptr, kDpi},
                             {"to", required_argument, nullptr, kTo},
                             {"format", required_argument, nullptr, kFormat},
                             {"dither", no_argument, nullptr, kDither},
                             {"background", required_argument, nullptr, kBackground}})
        allowed.push_back(o);
    Parsed p;
    if (auto bad = parse(argc, argv, allowed, ":ho:j:rqv", p)) return usage(*bad, "encode");
    if (p.has(kHelp)) return help(kEncodeHelp, kBatchHelp);
    EncodeSettings s;
    // A reference into `s`, not a copy: what is set through it below reaches encodeOne with `s`.
    EncodeOptions &options = s.options;
    if (auto d = p.value(kDepth)) {
        const auto depth = number(*d, 1, 32);
        // The range alone would let through values such as 3 or 24, so the accepted depths are
        // listed one by one.
        if (!depth || (*depth != 1 && *depth != 2 && *depth != 4 && *depth != 8 && *depth != 16 &&
                       *depth != 32))
            return usage("--depth must be 1, 2, 4, 8, 16 or 32", "encode");
        options.depth = *depth;
    }
    // When the option is absent, the compression EncodeOptions starts with is kept.
    if (auto c = p.value(kCompression)) {
        if (*c == "packbits") {
            options.compression = 2;
        } else if (*c == "none") {
            options.compression = 0;
        } else {
            return usage("--compression must be packbits or none", "encode");
        }
    }
    if (auto d = p.value(kDpi)) {
        const auto dpi = number(*d, 1, 32767);
        if (!dpi) return usage("--dpi must be a whole number from 1 to 32767", "encode");
        options.dpi = *dpi;
    }
    if (auto b = p.value(kBackground)) {
        const auto c = colour(*b);
        if (!c) return usage("--background must be #rrggbb, white or black", "encode");
        options.background = *c;
    }
    options.dither = p.has(kDither);
    s.noClobber = p.has(kNoClobber);
    // Both spellings accept pict and nothing else. No format is stored, because the answer cannot
    // vary.
    for (int which : {kTo, kFormat}) {
        if (auto to = p.value(which)) {
            const auto f = formatFromName(*to);
            if (!f || *f != Format::Pict)
                return usage(std::string(which == kTo ? "--to" : "--format") +
                                 " must be pict: encode writes pictures",
                             "encode");
        }
    }
    BatchSettings batch;
    if (auto bad = batchSettings(p, batch)) return usage(*bad, "encode");
    const auto &files = p.files;
    if (auto dir = p.value(kOut)) {
        if (files.empty()) return usage("encode -o DIR needs at least one FILE", "encode");
        // Passes in.path rather than the item, as encodeOne works on whole image files.
        return runBatch(
            files, *dir, {"pict", takesImage}, batch,
            [&](const Item &in, const std::string &out) { return encodeOne(in.path, out, s); });
    }
    // Tested on its own because --to belongs to encode and batchOnly covers the shared options.
    if (p.has(kTo)) return usage("--to goes with -o DIR", "encode");
    if (batchOnly(p)) return usage(kBatchOnly, "encode");
    if (files.size() != 2) return usage("encode needs IN and OUT, or -o DIR", "encode");
    const std::string &out = files[1];
    // Refuses an OUT such as "b.png", which would hold a picture under an image's name. A name
    // whose extension is missing or unknown passes, and --format pict lifts the test.
    if (!p.has(kFormat) && out != "-") {
        const std::string ext = extensionOf(out);
        const auto said = formatFromName(ext);
        if (said && *said != Format::Pict)
            return usage("'" + out + "' is named as " + labelOf(*said) +
                             " but encode writes a PICT picture (--format pict writes it "
                             "anyway)",
                         "encode");
    }
    return singleStatus(encodeOne(files[0], out, s), out);
}

}  // namespace
}  // namespace zedcli

// Does the process-wide setup, then hands over to one command by its first word. The command's
// return value becomes the exit status.
int main(int argc, char **argv) {
    using namespace zedcli;
    // These three calls come before the command is chosen, so they are in force for all commands
    // and before runBatch starts any work.
    initPnm(kProgramName);
    prepareOutputSignals();
    useOneQuantiserThread();
    if (argc < 2) {
        std::fputs(kMainHelp, stderr);
        return kExitUsage;
    }
    const std::string command = argv[1];
    // Recognised in the first position only; after a command, --help and -h are found by parse()
    // and print that command's own page.
    if (command == "--help" || command == "-h" || command == "help") return help(kMainHelp);
    if (command == "--version") {
        std::printf("%s %s\n", kProgramName, ZEDPICT_VERSION);
        return 0;
    }
    // The command's words, with the command in the place of the program name.
    if (command == "info") return runInfoCommand(argc - 1, argv + 1);
    // For `zedpict decode a.pict b.png`, argc goes from 4 to 3 and argv[0] becomes "decode", which
    // is why parse() can start at index 1.
    if (command == "decode") return runDecodeCommand(argc - 1, argv + 1);
    if (command == "encode") return runEncodeCommand(argc - 1, argv + 1);
    if (command == "extract") return runExtractCommand(argc - 1, argv + 1);
    return usage("unknown command '" + command + "'", "");
}
