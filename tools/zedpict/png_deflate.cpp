#include "png_deflate.h"

#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace zedcli {
// A chunk's input (the bytes before it first) and, once deflated, its output.
struct ChunkedDeflate::Slot {
    std::vector<uint8_t> in;
    size_t before = 0;  // leading bytes of `in` that only prime the window
    Fill fill;          // when set, makes the input where the chunk is deflated
    std::vector<uint8_t> out;
    unsigned long adler = 1;
    size_t length = 0;
    bool last = false;
    bool done = true;
    bool ok = true;
};

// A raw deflate stream, reset for every task.
struct DeflateStreams::Stream {
    z_stream z{};
    bool ready = false;
    int level = -1, strategy = -1;

    // With `touched`, zlib's memory is written over as it is taken, so that its pages are
    // in place before the first chunk.
    Stream(int level_, int strategy_, bool touched) {
        if (touched) {
            z.zalloc = [](voidpf, uInt items, uInt size) -> voidpf {
                const size_t bytes = size_t{items} * size;
                void *memory = std::malloc(bytes);
                if (memory) std::memset(memory, 0, bytes);
                return memory;
            };
            z.zfree = [](voidpf, voidpf memory) { std::free(memory); };
        }
        ready = deflateInit2(&z, level_, Z_DEFLATED, -15, 8, strategy_) == Z_OK;
        level = level_, strategy = strategy_;
    }
    ~Stream() {
        if (ready) deflateEnd(&z);
    }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    // A reset stream with new parameters deflates as a new one made with them: nothing is
    // flushed before the first input.
    [[nodiscard]] bool reset(int level_, int strategy_) {
        if (!ready || deflateReset(&z) != Z_OK) return false;
        if (level_ != level || strategy_ != strategy) {
            if (deflateParams(&z, level_, strategy_) != Z_OK) return false;
            level = level_, strategy = strategy_;
        }
        return true;
    }
};

// A thread's stream and room; the lock orders their preparing with their first use, after
// which they are the thread's alone.
struct DeflateStreams::Slot {
    std::mutex mutex;
    std::unique_ptr<Stream> stream;
    std::vector<uint8_t> room;
    bool used = false;
};

DeflateStreams::DeflateStreams(unsigned threads) : slots_(new Slot[std::max(1u, threads)]) {}

DeflateStreams::~DeflateStreams() = default;

DeflateStreams::Stream *DeflateStreams::reset(unsigned thread, int level, int strategy) {
    Slot &slot = slots_[thread];
    Stream *stream;
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        slot.used = true;
        if (!slot.stream) {
            slot.stream = std::make_unique<Stream>(level, strategy, false);
            return slot.stream->ready ? slot.stream.get() : nullptr;
        }
        stream = slot.stream.get();
    }
    return stream->reset(level, strategy) ? stream : nullptr;
}

std::vector<uint8_t> &DeflateStreams::room(unsigned thread) {
    Slot &slot = slots_[thread];
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.used = true;
    return slot.room;
}

void DeflateStreams::prepare(unsigned thread, size_t room) {
    Slot &slot = slots_[thread];
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.used || slot.stream) return;
    slot.stream = std::make_unique<Stream>(6, Z_DEFAULT_STRATEGY, true);
    if (slot.room.capacity() < room) {
        slot.room.resize(room);
        slot.room.clear();
    }
}

void DeflateStreams::release(unsigned thread) {
    Slot &slot = slots_[thread];
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.stream.reset();
    slot.room = {};
}

size_t DeflateStreams::zlibSize(unsigned thread, int level, int strategy, const uint8_t *data,
                                size_t size) {
    Stream *stream = reset(thread, level, strategy);
    if (!stream) return SIZE_MAX;
    z_stream &z = stream->z;
    // Only the count is wanted: the output goes round one small buffer.
    uint8_t sink[16 * 1024];
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(size);
    for (;;) {
        z.next_out = sink;
        z.avail_out = sizeof sink;
        const int status = deflate(&z, Z_FINISH);
        if (status == Z_STREAM_END) break;
        if (status != Z_OK && status != Z_BUF_ERROR) return SIZE_MAX;
    }
    // The zlib header's two bytes and the checksum's four around the raw stream.
    return static_cast<size_t>(z.total_out) + 6;
}

namespace {

// The chunk's bytes, `before` of them priming the window, deflated by `z` into `out`, ended by
// a sync flush or, for the last, the final block.
bool deflateChunk(z_stream &z, const uint8_t *base, size_t before, size_t total, size_t window,
                  bool last, std::vector<uint8_t> &out) {
    const size_t dictionary = std::min(window, before);
    const uint8_t *data = base + before;
    const size_t length = total - before;
    if (dictionary &&
        deflateSetDictionary(&z, data - dictionary, static_cast<uInt>(dictionary)) != Z_OK)
        return false;
    out.resize(std::max<size_t>(4096, length / 4));
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(length);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    size_t produced = 0;
    for (;;) {
        if (produced == out.size()) out.resize(out.size() * 2);
        z.next_out = out.data() + produced;
        z.avail_out = static_cast<uInt>(out.size() - produced);
        const int status = deflate(&z, flush);
        produced = out.size() - z.avail_out;
        if (status == Z_STREAM_END) break;
        if (status != Z_OK && status != Z_BUF_ERROR) return false;
        // A flush is complete when it left room in the output.
        if (!last && z.avail_out > 0 && z.avail_in == 0) break;
    }
    out.resize(produced);
    return true;
}

}  // namespace

WorkerThreads::WorkerThreads(unsigned threads, std::function<void(unsigned)> starting,
                             std::function<void(unsigned)> stopping)
    : threads_(std::max(2u, threads)), onStart_(std::move(starting)), onStop_(std::move(stopping)) {
    // A thread that cannot be started leaves its tasks to the others, and all of them to the
    // caller's, which runs queued tasks while it waits.
    callerCpu_ = sched_getcpu();
    firstStarted_ = spawn(1, callerCpu_, first_);
}

namespace {

struct Spawned {
    WorkerThreads *pool;
    unsigned thread;
    void (*body)(WorkerThreads *, unsigned);
    cpu_set_t processors;  // the process's, which the thread takes back once it runs
    bool narrowed;
};

void *runSpawned(void *argument) {
    const std::unique_ptr<Spawned> spawned(static_cast<Spawned *>(argument));
    if (spawned->narrowed) sched_setaffinity(0, sizeof spawned->processors, &spawned->processors);
    spawned->body(spawned->pool, spawned->thread);
    return nullptr;
}

}  // namespace

// A new thread is placed on its creator's processor, where it waits for the creator to be
// preempted, however many others are idle: it is started on the others, and may then run
// anywhere the process may.
bool WorkerThreads::spawn(unsigned thread, int avoid, pthread_t &handle) {
    auto spawned = std::make_unique<Spawned>();
    spawned->pool = this;
    spawned->thread = thread;
    spawned->body = [](WorkerThreads *pool, unsigned t) { pool->starts(t); };
    CPU_ZERO(&spawned->processors);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    cpu_set_t away;
    spawned->narrowed = false;
    if (sched_getaffinity(0, sizeof spawned->processors, &spawned->processors) == 0) {
        away = spawned->processors;
        for (int cpu : {avoid, callerCpu_, sched_getcpu()})
            if (cpu >= 0 && cpu < CPU_SETSIZE) CPU_CLR(cpu, &away);
        spawned->narrowed = CPU_COUNT(&away) > 0 &&
                            pthread_attr_setaffinity_np(&attributes, sizeof away, &away) == 0;
    }
    const bool started = pthread_create(&handle, &attributes, runSpawned, spawned.get()) == 0;
    pthread_attr_destroy(&attributes);
    if (started) spawned.release();
    return started;
}

void WorkerThreads::starts(unsigned thread) {
    if (thread == 1) {
        for (unsigned i = 2; i < threads_; ++i) {
            pthread_t worker;
            if (!spawn(i, -1, worker)) break;
            std::lock_guard<std::mutex> lock(mutex_);
            workers_.push_back(worker);
        }
    }
    work(thread);
}

void WorkerThreads::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
}

WorkerThreads::~WorkerThreads() {
    stop();
    // The first thread has started all the others once it ends.
    if (firstStarted_) pthread_join(first_, nullptr);
    for (pthread_t t : workers_) pthread_join(t, nullptr);
}

void WorkerThreads::post(std::function<void(unsigned)> task, bool &done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done = false;
        tasks_.push_back({std::move(task), &done});
    }
    queued_.notify_one();
}

void WorkerThreads::waitFor(const bool &done) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done) {
        if (tasks_.empty()) {
            finished_.wait(lock);
            continue;
        }
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task.run(0);
        lock.lock();
        *task.done = true;
    }
}

bool WorkerThreads::isDone(const bool &done) {
    std::lock_guard<std::mutex> lock(mutex_);
    return done;
}

void WorkerThreads::work(unsigned thread) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool started = !onStart_;
    for (;;) {
        // Tasks come first: the thread's own start waits until it finds none.
        if (!started && tasks_.empty() && !stopping_) {
            lock.unlock();
            onStart_(thread);
            lock.lock();
            started = true;
            continue;
        }
        queued_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_) {
            lock.unlock();
            if (onStop_) onStop_(thread);
            return;
        }
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task.run(thread);
        lock.lock();
        *task.done = true;
        finished_.notify_all();
    }
}

ChunkedDeflate::ChunkedDeflate(int level, int strategy, WorkerThreads *threads,
                               DeflateStreams *streams)
    : level_(level),
      strategy_(strategy),
      window_(strategy == Z_RLE ? kRunWindow : kWindow),
      threads_(threads),
      streams_(streams) {
    // Two more chunks than threads: one gathered while the others are deflated.
    const size_t slots = threads_ ? threads_->size() + 2 : 1;
    for (size_t i = 0; i < slots; ++i) slots_.push_back(std::make_unique<Slot>());
    if (!streams_) {
        ownStreams_ = std::make_unique<DeflateStreams>(threads_ ? threads_->size() : 1);
        streams_ = ownStreams_.get();
    }
    // The zlib header: deflate, a 32 KiB window, and the level's class as zlib states it.
    const int levelClass = strategy >= Z_HUFFMAN_ONLY || level < 2 ? 0
                           : level < 6                             ? 1
                           : level == 6                            ? 2
                                                                   : 3;
    const unsigned header = 0x7800u | static_cast<unsigned>(levelClass) << 6;
    out_.push_back(0x78);
    out_.push_back(static_cast<uint8_t>((header + 31 - header % 31) & 0xff));
}

// Chunks still in flight are waited for (or deflated here).
ChunkedDeflate::~ChunkedDeflate() {
    if (threads_)
        for (const std::unique_ptr<Slot> &slot : slots_) threads_->waitFor(slot->done);
}

void ChunkedDeflate::run(Slot &slot, unsigned thread) {
    slot.ok = false;
    if (abandoned_.load(std::memory_order_relaxed)) return;
    const uint8_t *base = slot.in.data();
    size_t before = slot.before, total = slot.in.size();
    if (slot.fill) {
        std::vector<uint8_t> &made = streams_->room(thread);
        made.clear();
        before = slot.fill(made);
        base = made.data(), total = made.size();
        slot.fill = nullptr;
    }
    slot.length = total - before;
    slot.adler = adler32_z(1, base + before, slot.length);
    DeflateStreams::Stream *stream = streams_->reset(thread, level_, strategy_);
    slot.ok = stream && deflateChunk(stream->z, base, before, total, window_, slot.last, slot.out);
}

void ChunkedDeflate::abandon() {
    abandoned_.store(true, std::memory_order_relaxed);
    failed_ = true;
}

void ChunkedDeflate::add(const uint8_t *data, size_t bytes) {
    Slot &slot = *slots_[filling_];
    slot.in.insert(slot.in.end(), data, data + bytes);
}

bool ChunkedDeflate::endChunk() {
    Slot &slot = *slots_[filling_];
    const size_t window = std::min(window_, slot.in.size());
    tail_.assign(slot.in.end() - static_cast<std::ptrdiff_t>(window), slot.in.end());
    if (!submit(slot)) return false;
    Slot &next = *slots_[filling_];
    next.in.assign(tail_.begin(), tail_.end());
    next.before = tail_.size();
    return true;
}

bool ChunkedDeflate::addChunk(Fill fill, bool last) {
    Slot &slot = *slots_[filling_];
    slot.in.clear();
    slot.before = 0;
    slot.fill = std::move(fill);
    slot.last = last;
    return submit(slot);
}

bool ChunkedDeflate::finish() {
    if (failed_) return false;
    if (!ended_) {
        Slot &slot = *slots_[filling_];
        // With nothing gathered, the last chunk is empty, and needs no dictionary.
        if (slot.in.size() == slot.before) slot.in.clear(), slot.before = 0;
        slot.last = true;
        if (!submit(slot)) return false;
    }
    while (inFlight_)
        if (!drainOldest()) failed_ = true;
    if (failed_) return false;
    for (int shift = 24; shift >= 0; shift -= 8)
        out_.push_back(static_cast<uint8_t>(adler_ >> shift));
    return true;
}

// Hands the filling slot on to be deflated (at once with one thread), and makes the next slot
// the filling one once its previous chunk's output is taken.
bool ChunkedDeflate::submit(Slot &slot) {
    if (failed_ || ended_) return false;
    ended_ = slot.last;
    ++inFlight_;
    if (threads_) {
        threads_->post([this, &slot](unsigned thread) { run(slot, thread); }, slot.done);
    } else {
        run(slot, 0);
        slot.done = true;
    }
    if (slot.last) return true;
    filling_ = (filling_ + 1) % slots_.size();
    while (inFlight_ == slots_.size() && !failed_)
        if (!drainOldest()) failed_ = true;
    return !failed_;
}

// Waits for the oldest chunk in flight (running queued tasks meanwhile) and appends its output.
bool ChunkedDeflate::drainOldest() {
    Slot &slot = *slots_[oldest_];
    if (threads_) threads_->waitFor(slot.done);
    --inFlight_;
    oldest_ = (oldest_ + 1) % slots_.size();
    if (!slot.ok) return false;
    out_.insert(out_.end(), slot.out.begin(), slot.out.end());
    adler_ = adler32_combine(adler_, slot.adler, static_cast<z_off_t>(slot.length));
    slot.out.clear();
    slot.in.clear();
    slot.before = 0;
    return true;
}

}  // namespace zedcli
