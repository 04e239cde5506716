/*
 * Splits the rows of an image stored in a file into contiguous ranges, surveys each range into a
 * ColourSurvey of its own, and folds the results into the caller's survey. The calling thread
 * takes the first range and the others go to worker threads. They share the descriptor but no file
 * position, because reads are made by offset. The caller's survey is changed only once every range
 * has succeeded.
 */
#include "survey.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace zedcli {
namespace {

// Rows are read a block of about this many bytes (at least one row) at a time.
constexpr size_t kBlock = size_t{256} << 10;

// Rows `first` to `end` - 1. One thread works on a Range at a time, and `done` is read only after
// the join, so no lock is needed.
struct Range {
    int first = 0;
    int end = 0;
    std::unique_ptr<ColourSurvey> survey;
    bool done = false;
};

// Reads and surveys the rows of one range; `done` tells whether every one was.
void surveyRange(int fd, int64_t offset, size_t rowBytes, Range &range) noexcept {
    // An exception must not leave a thread's function, so running out of memory just leaves `done`
    // false.
    try {
        // Rows of 6000 bytes give 262144 / 6000 = 43 a block; a row longer than kBlock gives 0,
        // raised to 1.
        const size_t blockRows =
            std::clamp<size_t>(kBlock / rowBytes, 1, static_cast<size_t>(range.end - range.first));
        std::vector<uint8_t> block(blockRows * rowBytes);
        for (int y = range.first; y < range.end;) {
            const size_t rows = std::min(blockRows, static_cast<size_t>(range.end - y));
            int err = 0;
            if (!readStoredRows(fd, offset, rowBytes, y, rows, block.data(), err)) return;
            for (size_t r = 0; r < rows; ++r) range.survey->add(block.data() + r * rowBytes);
            y += static_cast<int>(rows);
        }
        range.done = true;
    } catch (const std::bad_alloc &) {
    }
}

}  // namespace

bool readStoredRows(int fd, int64_t offset, size_t rowBytes, int first, size_t rows, uint8_t *out,
                    int &err) {
    const size_t want = rows * rowBytes;
    const int64_t at = offset + static_cast<int64_t>(static_cast<size_t>(first) * rowBytes);
    // pread may return fewer bytes than asked for, so the loop goes on from where it stopped.
    for (size_t have = 0; have < want;) {
        const ssize_t got = pread(fd, out + have, want - have, at + static_cast<int64_t>(have));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            err = got < 0 ? errno : 0;
            return false;
        }
        have += static_cast<size_t>(got);
    }
    return true;
}

int threadsWorthStarting(int64_t bytes, int threads) {
    // With 8 threads to be had, 5 MiB gives 2, while 3 MiB gives 1 and so 0.
    const int64_t worth = std::min<int64_t>(threads, bytes / kThreadBytes);
    return worth >= 2 ? static_cast<int>(worth) : 0;
}

bool surveyStoredRows(const LineSource::StoredRows &rows, const LineLayout &layout, Rgb background,
                      int threads, ColourSurvey &survey) {
    const size_t rowBytes = layout.rowBytes();
    struct stat st;
    if (rows.fd < 0 || rowBytes == 0 || layout.height <= 0 || fstat(rows.fd, &st) != 0)
        return false;
    // Widened first: 32767 rows of 32767 four-byte pixels pass 2^31 bytes.
    const int64_t bytes = static_cast<int64_t>(rowBytes) * layout.height;
    if (rows.offset < 0 || st.st_size - rows.offset < bytes) return false;
    const int count = threadsWorthStarting(bytes, threads);
    if (count == 0) return false;
    std::vector<Range> ranges(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Range &r = ranges[static_cast<size_t>(i)];
        // Each range ends where the next begins: 1000 rows in three give 0-333, 333-666 and
        // 666-1000.
        r.first = static_cast<int>(int64_t{layout.height} * i / count);
        r.end = static_cast<int>(int64_t{layout.height} * (i + 1) / count);
        r.survey = std::make_unique<ColourSurvey>(layout, background);
    }
    std::vector<std::thread> workers;
    workers.reserve(ranges.size());
    try {
        for (size_t i = 1; i < ranges.size(); ++i)
            workers.emplace_back(surveyRange, rows.fd, rows.offset, rowBytes, std::ref(ranges[i]));
    } catch (const std::system_error &) {
        // The ranges no thread could be started for are surveyed here.
    }
    surveyRange(rows.fd, rows.offset, rowBytes, ranges[0]);
    // Worker k has range k + 1, so the ranges left without a thread begin at workers.size() + 1.
    for (size_t i = workers.size() + 1; i < ranges.size(); ++i)
        surveyRange(rows.fd, rows.offset, rowBytes, ranges[i]);
    for (std::thread &w : workers) w.join();
    if (!std::all_of(ranges.begin(), ranges.end(), [](const Range &r) { return r.done; }))
        return false;
    for (const Range &r : ranges) survey.merge(*r.survey);
    return true;
}

}  // namespace zedcli
