// How many threads the converter's work may take: the processors the process may run on, and
// what one conversion may use of them.
#pragma once

namespace zedcli {

// The processors this process may run on (its affinity mask), at least one.
[[nodiscard]] unsigned usableProcessors();

// Threads one conversion may use: usableProcessors() unless set (a batch of several
// conversions at once gives each one thread).
[[nodiscard]] unsigned conversionThreads();
void setConversionThreads(unsigned threads);

}  // namespace zedcli
