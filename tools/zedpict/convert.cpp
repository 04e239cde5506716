#include "convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "encode.h"
#include "images.h"
#include "index_rows.h"
#include "input.h"
#include "messages.h"
#include "output.h"
#include "picture.h"
#include "survey.h"
#include "threads.h"

namespace zedcli {
namespace {

std::string outputName(const std::string &path) {
    return path == "-" ? "standard output" : path;
}

// Refuses an output that is the input itself (by device and inode, whatever the names), and
// tells whether an output to be kept is there already.
enum class Target { Fine, IsInput, Exists };
Target checkTarget(const Input &input, const Item &item, const std::string &output,
                   bool noClobber) {
    struct stat st;
    if (output == "-") {
        // Standard output sent to the input file (`>> in.pict`) would change the input.
        return fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) &&
                       st.st_dev == input.device() && st.st_ino == input.inode()
                   ? Target::IsInput
                   : Target::Fine;
    }
    if (stat(output.c_str(), &st) != 0) return Target::Fine;
    if (st.st_dev == input.device() && st.st_ino == input.inode()) return Target::IsInput;
    // An entry's output must not replace the container it comes from.
    if (item.container && st.st_dev == item.device && st.st_ino == item.inode)
        return Target::IsInput;
    return noClobber ? Target::Exists : Target::Fine;
}

// Opens the input and checks the output against it; false when the conversion stops here.
bool prepare(Input &input, const Item &in, const std::string &out, bool noClobber,
             Outcome &outcome) {
    std::string error;
    if (!openItem(input, in, error)) {
        reportFailure(in.name, error);
        outcome = Outcome::Failed;
        return false;
    }
    switch (checkTarget(input, in, out, noClobber)) {
        case Target::IsInput:
            reportFailure(outputName(out),
                          out == "-" ? "is the input file; the conversion would change its input"
                                     : "is the input file; it would be replaced by its own "
                                       "conversion");
            outcome = Outcome::Failed;
            return false;
        case Target::Exists:
            outcome = Outcome::Skipped;
            return false;
        default:
            return true;
    }
}

// What went wrong with the input: a read that failed outright outranks whatever the reader
// made of the bytes it had ("pixel data ends early" after a disk error is the disk's doing).
std::string inputError(const Input &input, const std::string &error) {
    return input.readFailed() ? input.readFailure() : error;
}

// A conversion that went through on the bytes delivered before a read failed is no
// conversion of the file: it fails with the system's reason.
bool inputBroke(const Input &input) {
    if (!input.readFailed()) return false;
    reportFailure(input.name(), input.readFailure());
    return true;
}

// Puts the finished output in place; a file that appeared meanwhile is kept under
// --no-clobber.
Outcome commitOutput(OutputFile &file, const std::string &output, bool noClobber) {
    std::string error;
    bool exists = false;
    if (file.commit(error, noClobber, &exists)) return Outcome::Converted;
    if (exists && noClobber) return Outcome::Skipped;
    reportFailure(outputName(output), error);
    return Outcome::Failed;
}

// Every row from `source` into `sink`; a failure is reported against the side that failed.
bool pump(LineSource &source, LineSink &sink, const Input &input, const std::string &out) {
    std::string error;
    switch (pumpLines(source, sink, error)) {
        case Failure::Input:
            reportFailure(input.name(), inputError(input, error));
            return false;
        case Failure::Output:
            reportFailure(outputName(out), error);
            return false;
        default:
            return true;
    }
}

// The same for rows mapped to indices already.
bool pumpIndices(IndexRows &rows, PictSink &sink, const LineLayout &layout, const Input &input,
                 const std::string &out) {
    std::string error;
    if (!sink.start(layout, error)) {
        reportFailure(outputName(out), error);
        return false;
    }
    for (int y = 0; y < layout.height; ++y) {
        const uint8_t *line = rows.next(error);
        if (!line) {
            reportFailure(input.name(), error);
            return false;
        }
        if (!sink.putLine(line, error)) {
            reportFailure(outputName(out), error);
            return false;
        }
    }
    if (sink.finish(error)) return true;
    reportFailure(outputName(out), error);
    return false;
}

// A picture that drew in spite of damage is converted with a warning, which batches count.
Outcome withWarning(Outcome outcome, const std::string &warning) {
    return outcome == Outcome::Converted && !warning.empty() ? Outcome::ConvertedWithWarning
                                                             : outcome;
}

Outcome decodeFile(const Item &in, const std::string &out, const DecodeSettings &s) {
    Input input;
    Outcome outcome = Outcome::Failed;
    if (!prepare(input, in, out, s.noClobber, outcome)) return outcome;
    std::string error, warning, note;
    PictureOptions options = s.picture;
    options.keepIndices = s.format == Format::Png;
    options.keepAlpha = s.alpha && canHoldAlpha(s.format);
    OutputFile file;
    if (isVector(s.format)) {
        if (!file.open(out, error)) {
            reportFailure(outputName(out), error);
            return Outcome::Failed;
        }
        const bool ok = writeVectorPicture(input, options, s.format == Format::Pdf,
                                           file.descriptor(), error, warning);
        if (inputBroke(input)) return Outcome::Failed;
        if (!warning.empty()) reportNote(input.name(), "warning: " + warning);
        if (!ok) {
            reportFailure(input.name(), error);
            return Outcome::Failed;
        }
        return withWarning(commitOutput(file, out, s.noClobber), warning);
    }
    std::unique_ptr<LineSource> source = openPicture(input, options, error, warning, note);
    if (inputBroke(input)) return Outcome::Failed;
    if (!warning.empty()) reportNote(input.name(), "warning: " + warning);
    if (!source) {
        reportFailure(input.name(), error);
        return Outcome::Failed;
    }
    if (!note.empty()) reportNote(input.name(), note);
    if (!file.open(out, error)) {
        reportFailure(outputName(out), error);
        return Outcome::Failed;
    }
    std::FILE *stream = file.stream();
    if (!stream) {
        reportFailure(outputName(out), "cannot write: " + systemReason(errno));
        return Outcome::Failed;
    }
    SinkOptions sinkOptions;
    if (in.container && in.entry.resource) sinkOptions.title = in.entry.resourceName;
    sinkOptions.quality = s.quality;
    sinkOptions.webpQuality = s.webpQuality;
    std::unique_ptr<LineSink> sink = imageSink(s.format, stream, sinkOptions);
    ConvertingSink converting(*sink, wantedKind(s.format, source->layout().kind), s.background);
    const bool convert = wantedKind(s.format, source->layout().kind) != source->layout().kind;
    LineSink &target = convert ? static_cast<LineSink &>(converting) : *sink;
    if (!pump(*source, target, input, out) || inputBroke(input)) return Outcome::Failed;
    if (converting.composited())
        reportNote(input.name(), std::string("transparent pixels composited over the "
                                             "background; ") +
                                     labelOf(s.format) + " holds no alpha");
    return withWarning(commitOutput(file, out, s.noClobber), warning);
}

// Threads one encode may use: what a conversion may take, at most four, since more take little
// more off the time of one encode and more from whatever else the machine runs.
int encodeThreads() {
    constexpr unsigned kEncodeThreads = 4;
    return static_cast<int>(std::min(conversionThreads(), kEncodeThreads));
}

Outcome encodeFile(const std::string &in, const std::string &out, const EncodeSettings &s) {
    const int threads = encodeThreads();
    Input input;
    Outcome outcome = Outcome::Failed;
    if (!prepare(input, plainItem(in), out, s.noClobber, outcome)) return outcome;
    std::string error;
    std::unique_ptr<LineSource> source = openImage(input, error);
    if (!source) {
        reportFailure(input.name(), inputError(input, error));
        return Outcome::Failed;
    }
    const LineLayout layout = source->layout();
    int depth = s.options.depth;
    // The widest line is checked before anything is read or allocated for the rows.
    const int likely = depth                                                             ? depth
                       : layout.kind == PixelKind::Rgb || layout.kind == PixelKind::Rgba ? 32
                                                                                         : 8;
    if (layout.width > widestLine(likely)) {
        reportFailure(input.name(), "image is " + std::to_string(layout.width) +
                                        " pixels wide; a picture line holds at most 8191 "
                                        "pixels at 32 bits and 16383 at other depths");
        return Outcome::Failed;
    }
    // A first pass when the depth or the palette depends on the pixels.
    const bool greyDefault = depth == 0 && layout.kind == PixelKind::Grey;
    const bool indexedDepth = depth == 2 || depth == 4 || depth == 8;
    std::unique_ptr<ColourSurvey> survey;
    if (greyDefault || (indexedDepth && paletteNeedsSurvey(layout, depth))) {
        survey = std::make_unique<ColourSurvey>(layout, s.options.background);
        LineSource::StoredRows stored;
        const bool surveyed =
            threads > 1 && source->storedRows(stored) &&
            surveyStoredRows(stored, layout, s.options.background, threads, *survey);
        std::vector<uint8_t> row(surveyed ? 0 : layout.rowBytes());
        for (int y = 0; y < layout.height && !surveyed; ++y) {
            const uint8_t *in = source->nextInPlace(row.data(), error);
            if (!in) {
                reportFailure(input.name(), inputError(input, error));
                return Outcome::Failed;
            }
            survey->add(in);
        }
        // Rows surveyed by threads of their own leave the source at its first row.
        if (!surveyed) {
            if (!source->finish(error)) {
                reportFailure(input.name(), inputError(input, error));
                return Outcome::Failed;
            }
            if (inputBroke(input)) return Outcome::Failed;
            source.reset();
            source = openImage(input, error);
            if (!source) {
                reportFailure(input.name(), inputError(input, error));
                return Outcome::Failed;
            }
        }
    }
    if (depth == 0) depth = defaultDepth(layout, survey && survey->bilevel());
    IndexPlan plan;
    if (depth <= 8) {
        if (depth > 1 && !survey && paletteNeedsSurvey(layout, depth)) {
            reportFailure(input.name(), "internal: no survey for the palette");
            return Outcome::Failed;
        }
        if (!plan.choose(layout, depth, survey.get(), s.options.dither, s.options.background,
                         error)) {
            reportFailure(input.name(), error);
            return Outcome::Failed;
        }
    }
    OutputFile file;
    if (!file.open(out, error)) {
        reportFailure(outputName(out), error);
        return Outcome::Failed;
    }
    PictSink sink(file.descriptor(), depth, s.options, &plan);
    // Rows stored as they are in a regular file are mapped by threads of their own.
    IndexRows mapped;
    LineSource::StoredRows stored;
    const bool threaded = depth <= 8 && threads > 1 && source->storedRows(stored) &&
                          mapped.start(stored, layout, plan, threads);
    if (threaded) {
        if (!pumpIndices(mapped, sink, layout, input, out)) return Outcome::Failed;
    } else if (!pump(*source, sink, input, out) || inputBroke(input)) {
        return Outcome::Failed;
    }
    const bool composited =
        sink.composited() || plan.composited() || (threaded && mapped.composited());
    if (layout.kind == PixelKind::Rgba && composited)
        reportNote(input.name(),
                   "transparent pixels composited over the background; "
                   "pictures hold no alpha");
    return commitOutput(file, out, s.noClobber);
}

}  // namespace

Outcome decodeOne(const Item &input, const std::string &output, const DecodeSettings &settings) {
    Outcome outcome = Outcome::Failed;
    try {
        outcome = decodeFile(input, output, settings);
    } catch (const std::bad_alloc &) {
        reportFailure(input.name, "not enough memory for the picture");
    }
    reportMissingFonts();
    return outcome;
}

Outcome decodeOne(const std::string &input, const std::string &output,
                  const DecodeSettings &settings) {
    return decodeOne(plainItem(input), output, settings);
}

Outcome extractOne(const Item &in, const std::string &out, bool noClobber) {
    Input input;
    Outcome outcome = Outcome::Failed;
    if (!prepare(input, in, out, noClobber, outcome)) return outcome;
    OutputFile file;
    std::string error;
    if (!file.open(out, error)) {
        reportFailure(outputName(out), error);
        return Outcome::Failed;
    }
    // The entry is a picture file already (openItem); a file given as such is copied as it is.
    char chunk[65536];
    int64_t got = 0;
    while ((got = input.read(chunk, sizeof chunk)) > 0) {
        for (int64_t done = 0; done < got;) {
            const ssize_t put =
                write(file.descriptor(), chunk + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                reportFailure(outputName(out),
                              "cannot write: " + systemReason(put < 0 ? errno : ENOSPC));
                return Outcome::Failed;
            }
            done += put;
        }
    }
    if (got < 0) {
        reportFailure(in.name, input.error());
        return Outcome::Failed;
    }
    return commitOutput(file, out, noClobber);
}

Outcome encodeOne(const std::string &input, const std::string &output,
                  const EncodeSettings &settings) {
    try {
        return encodeFile(input, output, settings);
    } catch (const std::bad_alloc &) {
        reportFailure(input == "-" ? "standard input" : input, "not enough memory for the image");
        return Outcome::Failed;
    }
}

}  // namespace zedcli
