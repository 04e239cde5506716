// Many conversions into one folder: names chosen and checked first, then the files converted
// by worker processes, reported in the order given.
#ifndef ZEDPICT_TOOLS_BATCH_H
#define ZEDPICT_TOOLS_BATCH_H

#include <functional>
#include <string>
#include <vector>

#include "convert.h"

namespace zedcli {

inline constexpr const char *kDefaultNameTemplate = "%n.%e";

struct BatchSettings {
    int jobs = 0;  // worker processes; 0 is one per core
    bool recursive = false;
    bool quiet = false;    // errors only
    bool verbose = false;  // a line per file
    bool dryRun = false;
    bool noClobber = false;
    std::string nameTemplate = kDefaultNameTemplate;  // the outputs' names (nameFromTemplate)
};

// What a batch is for: the extension of its outputs, and which files a folder walk takes.
// With `containers`, every file is looked at by its content: a container's pictures are
// converted each into a file of its own (named by nameFromTemplate with the resource's
// "-PICT-<id>" after the name; an HFS volume's folders mirrored), and a file found by a walk
// that holds no picture is counted as not a picture unless `takes` takes its name.
struct BatchKind {
    const char *extension;
    std::function<bool(const std::string &name)> takes;
    bool containers = false;
    bool pictureAsEntry = false;  // a picture file is converted as an entry too (extract)
};

using ConvertFile = std::function<Outcome(const Item &input, const std::string &output)>;

// The name of the output made from `input` by the template: %n is the input's file name
// without its extension, %x that extension (without its dot; empty when there is none), %f the
// whole file name, %e the output's `extension` and %% a percent sign; other characters stay.
// `suffix` follows the name in %n and %f (a resource's "-PICT-128").
[[nodiscard]] std::string nameFromTemplate(const std::string &nameTemplate,
                                           const std::string &input, const char *extension,
                                           const std::string &suffix = "");

// What is wrong with a name template ("" when nothing): an unknown field, a '/', no text.
[[nodiscard]] std::string nameTemplateProblem(const std::string &nameTemplate);

// The file a batch writes for `input` in `directory`, named by the template.
[[nodiscard]] std::string batchTarget(const std::string &directory, const std::string &input,
                                      const char *extension,
                                      const std::string &nameTemplate = kDefaultNameTemplate);

// Converts every input into `directory` (made when missing). Inputs that would be written to
// the same file fail, each naming the others (a container's entries alike). With a terminal on
// standard error a progress line tells files done, failed and the rate; a summary "N converted, M
// failed" (and skipped) ends. Returns the exit status: 0, or 1 when any file failed.
[[nodiscard]] int runBatch(const std::vector<std::string> &inputs, const std::string &directory,
                           const BatchKind &kind, const BatchSettings &settings,
                           const ConvertFile &convert);

}  // namespace zedcli

#endif
