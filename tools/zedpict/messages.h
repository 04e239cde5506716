// The CLI's messages to the user: one line each, on standard error, naming the file concerned.
#ifndef ZEDPICT_TOOLS_MESSAGES_H
#define ZEDPICT_TOOLS_MESSAGES_H

#include <string>

namespace zedcli {

inline constexpr const char *kProgramName = "zedpict";

// "zedpict: FILE: MESSAGE".
void reportFailure(const std::string &file, const std::string &message);

// "zedpict: FILE: MESSAGE" for what is no failure (a warning about a damaged picture that
// still drew, a remark about the conversion); nothing once notes are hushed (-q).
void reportNote(const std::string &file, const std::string &message);
void hushNotes();

// "zedpict: MESSAGE" followed by a hint to --help; for usage errors.
void reportUsage(const std::string &message, const std::string &command);

// "zedpict: warning: MESSAGE", for a fact of the whole run rather than of one file: printed
// once per run however many files meet it.
void warnOnce(const std::string &message);
// What a batch worker printed, without the warnOnce lines already printed in this run.
[[nodiscard]] std::string withoutRepeatedWarnings(const std::string &text);

// A progress line on standard error (a terminal): shown without a line end, replaced by the
// next one, and cleared before any other message is printed.
void showProgressLine(const std::string &text);
void clearProgressLine();

}  // namespace zedcli

#endif
