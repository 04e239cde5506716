// One zlib stream deflated in chunks, by worker threads when it is given more than one: each
// chunk is deflated on its own with the 32 KiB before it as its preset dictionary and ends on a
// byte boundary (a sync flush), so that the chunks joined are one valid stream, and its
// checksum is joined with the others'. The bytes depend on where the chunks end only, never on
// the number of threads.
#ifndef ZEDPICT_TOOLS_PNG_DEFLATE_H
#define ZEDPICT_TOOLS_PNG_DEFLATE_H

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zedcli {

// Threads that run one conversion's tasks; the caller's thread runs them too while it waits.
class WorkerThreads {
  public:
    // `threads` in all, the caller's included. The others are started by the first of them,
    // so that the caller does not wait for their start; each runs `starting(thread)`, when
    // given, the first time it finds no task waiting, and `stopping(thread)` as it ends.
    explicit WorkerThreads(unsigned threads, std::function<void(unsigned thread)> starting = {},
                           std::function<void(unsigned thread)> stopping = {});
    ~WorkerThreads();  // stops, and waits for the threads to end
    // Lets the threads end, without waiting for them: tasks not begun are dropped, and none
    // may be posted after.
    void stop();
    WorkerThreads(const WorkerThreads &) = delete;
    WorkerThreads &operator=(const WorkerThreads &) = delete;

    [[nodiscard]] unsigned size() const { return threads_; }
    // Runs task(thread) on one of the threads (0 is the caller's); `done`, false until then,
    // is set under the pool's lock when the task has run.
    void post(std::function<void(unsigned thread)> task, bool &done);
    // Runs queued tasks in the caller's thread, or waits, until `done` is set.
    void waitFor(const bool &done);
    // Whether `done` is set, without waiting.
    [[nodiscard]] bool isDone(const bool &done);

  private:
    struct Task {
        std::function<void(unsigned)> run;
        bool *done;
    };
    void work(unsigned thread);

    unsigned threads_;
    std::function<void(unsigned)> onStart_, onStop_;
    std::mutex mutex_;
    std::condition_variable queued_, finished_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    // Starts thread `thread` (its part of the work) on a processor other than `avoid`, the
    // caller's and its starter's.
    [[nodiscard]] bool spawn(unsigned thread, int avoid, pthread_t &handle);
    void starts(unsigned thread);  // thread's body: thread 1 starts the others first

    int callerCpu_ = -1;  // the processor the caller ran on when the threads were started
    bool firstStarted_ = false;
    pthread_t first_{};               // starts the others, then works as thread 1
    std::vector<pthread_t> workers_;  // threads 2 on
};

// Raw deflate streams kept for reuse, one for each thread of a pool (0 is the caller's, and
// the only one without a pool): a thread's stream is made ahead (prepare()) or by the first
// task that needs it there, and reset for the next, so that every task on a thread reuses the
// memory zlib took, and the room the task makes its input in.
class DeflateStreams {
  public:
    explicit DeflateStreams(unsigned threads);
    ~DeflateStreams();
    DeflateStreams(const DeflateStreams &) = delete;
    DeflateStreams &operator=(const DeflateStreams &) = delete;

    struct Stream;
    // The stream of `thread` reset to `level` and `strategy`, or null when zlib failed.
    [[nodiscard]] Stream *reset(unsigned thread, int level, int strategy);
    // Room for a task's input on `thread`.
    [[nodiscard]] std::vector<uint8_t> &room(unsigned thread);
    // Makes the stream of `thread` and `room` bytes of its room at once, their memory
    // touched, from any thread (one that is idle, so that the thread that deflates finds its
    // pages in place). Meanwhile `thread` waits for its stream when it needs it.
    void prepare(unsigned thread, size_t room);
    // Frees the stream and room of `thread`, which no thread uses any more.
    void release(unsigned thread);
    // The size of `data` as a whole zlib stream (its header and checksum included) at `level`
    // and `strategy`, deflated on `thread`; SIZE_MAX when zlib failed.
    [[nodiscard]] size_t zlibSize(unsigned thread, int level, int strategy, const uint8_t *data,
                                  size_t size);

  private:
    struct Slot;
    std::unique_ptr<Slot[]> slots_;
};

class ChunkedDeflate {
  public:
    // Makes a chunk's input on the thread that deflates it: appends to `in` the bytes before
    // the chunk (at least the last window() of them, or all there are) and then the chunk's
    // own, and returns the count of the bytes before.
    using Fill = std::function<size_t(std::vector<uint8_t> &in)>;

    // Chunks are deflated by `threads` as they are handed on, a bounded number in flight; with
    // none, each at once in the caller's thread. `threads` outlives the stream, and so do
    // `streams` where given (one for each of the threads, or one without them), else the stream
    // keeps its own.
    ChunkedDeflate(int level, int strategy, WorkerThreads *threads,
                   DeflateStreams *streams = nullptr);
    ChunkedDeflate(const ChunkedDeflate &) = delete;
    ChunkedDeflate &operator=(const ChunkedDeflate &) = delete;
    ~ChunkedDeflate();  // waits for the chunks in flight

    // Appends input to the chunk being gathered; endChunk() hands it on to be deflated.
    void add(const uint8_t *data, size_t bytes);
    [[nodiscard]] bool endChunk();
    // A chunk made by `fill` where it is deflated, after the chunks before (none may be being
    // gathered); the `last` of the stream when said. `fill` is called once, maybe in another
    // thread, before finish() returns.
    [[nodiscard]] bool addChunk(Fill fill, bool last = false);
    // Ends the stream: the chunk being gathered (or an empty one) as its last unless the last
    // was added, then the checksum. False when zlib failed.
    [[nodiscard]] bool finish();
    // The stream's bytes completed so far, in order; the caller takes them away.
    [[nodiscard]] std::vector<uint8_t> &output() { return out_; }
    // Drops the stream: chunks not begun are skipped, those running are waited for by the
    // destructor. Nothing more may be added.
    void abandon();

    // The bytes before a chunk that it may refer to: deflate's window, or with Z_RLE, whose
    // matches are one byte back, the longest match.
    [[nodiscard]] size_t window() const { return window_; }
    static constexpr size_t kWindow = 32 * 1024;
    static constexpr size_t kRunWindow = 258;

  private:
    struct Slot;

    [[nodiscard]] bool submit(Slot &slot);
    [[nodiscard]] bool drainOldest();
    void run(Slot &slot, unsigned thread);

    int level_, strategy_;
    size_t window_;
    WorkerThreads *threads_;
    std::vector<std::unique_ptr<Slot>> slots_;  // a ring: filling, then in flight oldest first
    size_t filling_ = 0;
    size_t oldest_ = 0;
    size_t inFlight_ = 0;
    std::unique_ptr<DeflateStreams> ownStreams_;
    DeflateStreams *streams_;
    std::atomic<bool> abandoned_{false};
    std::vector<uint8_t> out_;
    std::vector<uint8_t> tail_;  // the last window() bytes of the chunk last gathered
    unsigned long adler_ = 1;
    bool failed_ = false;
    bool ended_ = false;  // the last chunk is handed on
};

}  // namespace zedcli

#endif
