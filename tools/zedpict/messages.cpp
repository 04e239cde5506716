#include "messages.h"

#include <cstdio>

namespace zedcli {
namespace {

// Keeps a message on one line whatever a library put into it.
std::string oneLine(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool progressShown = false;
bool notesHushed = false;

}  // namespace

void showProgressLine(const std::string &text) {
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

void reportNote(const std::string &file, const std::string &message) {
    if (!notesHushed) reportFailure(file, message);
}

void hushNotes() {
    notesHushed = true;
}

void reportUsage(const std::string &message, const std::string &command) {
    std::fprintf(stderr, "%s: %s (see '%s %s--help')\n", kProgramName, oneLine(message).c_str(),
                 kProgramName, command.empty() ? "" : (command + " ").c_str());
}

}  // namespace zedcli
