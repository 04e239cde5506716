/*
 * Prints the CLI's messages on standard error and decides which are held back. Failures and
 * run-wide warnings first flush standard output and wipe a pending progress line. Run-wide
 * warnings pass through one process-wide set, which also filters text captured from batch workers,
 * so whichever route brings a line first is the one that shows it.
 */
#include "messages.h"

#include <cstdio>
#include <set>

namespace zedcli {
namespace {

// Keeps a message on one line whatever a library put into it.
std::string oneLine(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    // Each break becomes its own space: "a\r\nb\n" gives "a", two spaces, "b".
    for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool progressShown = false;
bool notesHushed = false;

// The run-wide warning lines printed so far, whole.
std::set<std::string> &warnedLines() {
    static std::set<std::string> lines;
    return lines;
}

std::string runWarningLine(const std::string &message) {
    return std::string(kProgramName) + ": warning: " + oneLine(message);
}

}  // namespace

void showProgressLine(const std::string &text) {
    // Erasing to the line's end keeps a shorter text from leaving the tail of a longer one.
    std::fprintf(stderr, "\r\033[K%s", oneLine(text).c_str());
    std::fflush(stderr);
    progressShown = true;
}

void clearProgressLine() {
    if (!progressShown) return;
    std::fprintf(stderr, "\r\033[K");
    progressShown = false;
}

void reportFailure(const std::string &file, const std::string &message) {
    std::fflush(stdout);
    clearProgressLine();
    std::fprintf(stderr, "%s: %s: %s\n", kProgramName, oneLine(file).c_str(),
                 oneLine(message).c_str());
}

void warnOnce(const std::string &message) {
    const std::string line = runWarningLine(message);
    // The hush test comes first, so a hushed warning is not recorded as printed.
    if (notesHushed || !warnedLines().insert(line).second) return;
    std::fflush(stdout);
    clearProgressLine();
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::string withoutRepeatedWarnings(const std::string &text) {
    // Only the message is trimmed, so the mark keeps its trailing space.
    const std::string mark = runWarningLine("");
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        at = end;
        std::string bare = line;
        // The set holds lines without their line end; a last line may lack one.
        if (!bare.empty() && bare.back() == '\n') bare.pop_back();
        if (bare.compare(0, mark.size(), mark) == 0 && !warnedLines().insert(bare).second) continue;
        out += line;
    }
    return out;
}

void reportNote(const std::string &file, const std::string &message) {
    if (!notesHushed) reportFailure(file, message);
}

void hushNotes() {
    // Silences warnOnce too, and nothing turns it back.
    notesHushed = true;
}

void reportUsage(const std::string &message, const std::string &command) {
    std::fprintf(stderr, "%s: %s (see '%s %s--help')\n", kProgramName, oneLine(message).c_str(),
                 kProgramName, command.empty() ? "" : (command + " ").c_str());
}

}  // namespace zedcli
