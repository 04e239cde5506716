#include "png_deflate.h"

#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace zedcli {
namespace {

std::atomic<unsigned> gConversionThreads{0};  // 0: not set

}  // namespace

unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

unsigned conversionThreads() {
    const unsigned set = gConversionThreads.load(std::memory_order_relaxed);
    return set ? set : usableProcessors();
}

void setConversionThreads(unsigned threads) {
    gConversionThreads.store(std::max(1u, threads), std::memory_order_relaxed);
}

// A chunk's input (the dictionary first) and, once deflated, its output.
struct ChunkedDeflate::Slot {
    std::vector<uint8_t> in;
    size_t dictionary = 0;  // leading bytes of `in` that only prime the window
    std::vector<uint8_t> out;
    unsigned long adler = 1;
    bool last = false;
    bool done = false;
    bool ok = true;

    [[nodiscard]] size_t length() const { return in.size() - dictionary; }
};

// A raw deflate stream, reset for every chunk.
struct ChunkedDeflate::Deflater {
    z_stream z{};
    bool ready = false;

    Deflater(int level, int strategy) {
        ready = deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) == Z_OK;
    }
    ~Deflater() {
        if (ready) deflateEnd(&z);
    }
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;

    // The chunk's bytes deflated into its `out`, ended by a sync flush or, for the last, the
    // final block; its checksum beside.
    void run(Slot &slot) {
        slot.ok = false;
        const size_t length = slot.length();
        const uint8_t *data = slot.in.data() + slot.dictionary;
        slot.adler = adler32_z(1, data, length);
        if (!ready || deflateReset(&z) != Z_OK) return;
        if (slot.dictionary &&
            deflateSetDictionary(&z, slot.in.data(), static_cast<uInt>(slot.dictionary)) != Z_OK)
            return;
        slot.out.resize(std::max<size_t>(4096, length / 4));
        z.next_in = const_cast<Bytef *>(data);
        z.avail_in = static_cast<uInt>(length);
        const int flush = slot.last ? Z_FINISH : Z_SYNC_FLUSH;
        size_t produced = 0;
        for (;;) {
            if (produced == slot.out.size()) slot.out.resize(slot.out.size() * 2);
            z.next_out = slot.out.data() + produced;
            z.avail_out = static_cast<uInt>(slot.out.size() - produced);
            const int status = deflate(&z, flush);
            produced = slot.out.size() - z.avail_out;
            if (status == Z_STREAM_END) break;
            if (status != Z_OK && status != Z_BUF_ERROR) return;
            // A flush is complete when it left room in the output.
            if (!slot.last && z.avail_out > 0 && z.avail_in == 0) break;
        }
        slot.out.resize(produced);
        slot.ok = true;
    }
};

ChunkedDeflate::ChunkedDeflate(int level, int strategy, size_t chunkBytes, unsigned threads)
    : level_(level),
      strategy_(strategy),
      chunkBytes_(std::max(chunkBytes, kWindow)),
      threads_(std::max(1u, threads)),
      own_(std::make_unique<Deflater>(level, strategy)) {
    // Two more chunks than threads: one filling while the others are deflated.
    const size_t slots = threads_ == 1 ? 1 : threads_ + 2;
    for (size_t i = 0; i < slots; ++i) slots_.push_back(std::make_unique<Slot>());
    // The zlib header: deflate, a 32 KiB window, and the level's class as zlib states it.
    const int levelClass = strategy >= Z_HUFFMAN_ONLY || level < 2 ? 0
                           : level < 6                            ? 1
                           : level == 6                           ? 2
                                                                  : 3;
    const unsigned header = 0x7800u | static_cast<unsigned>(levelClass) << 6;
    out_.push_back(0x78);
    out_.push_back(static_cast<uint8_t>((header + 31 - header % 31) & 0xff));
}

ChunkedDeflate::~ChunkedDeflate() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread &t : workers_) t.join();
}

bool ChunkedDeflate::add(const uint8_t *data, size_t bytes) {
    while (bytes && !failed_) {
        Slot &slot = *slots_[filling_];
        const size_t room = chunkBytes_ - slot.length();
        const size_t take = std::min(room, bytes);
        slot.in.insert(slot.in.end(), data, data + take);
        data += take, bytes -= take;
        if (slot.length() < chunkBytes_) break;
        slot.last = false;
        submit(slot);
    }
    return !failed_;
}

bool ChunkedDeflate::finish() {
    if (failed_) return false;
    Slot &slot = *slots_[filling_];
    slot.last = true;
    submit(slot);
    while (inFlight_ && !failed_)
        if (!drainOldest()) failed_ = true;
    if (failed_) return false;
    for (int shift = 24; shift >= 0; shift -= 8)
        out_.push_back(static_cast<uint8_t>(adler_ >> shift));
    return true;
}

// Hands the filling slot on, and makes the next slot the filling one, its dictionary the last
// 32 KiB of the stream so far. With one thread the chunk is deflated at once.
void ChunkedDeflate::submit(Slot &slot) {
    slot.done = false;
    ++inFlight_;
    const size_t next = (filling_ + 1) % slots_.size();
    if (threads_ == 1) {
        own_->run(slot);
        slot.done = true;
        // The one slot is its own successor: its tail moves to its front once it is drained.
        std::vector<uint8_t> tail(slot.in.end() - std::min(kWindow, slot.in.size()), slot.in.end());
        if (!drainOldest()) failed_ = true;
        slot.in = std::move(tail);
        slot.dictionary = slot.in.size();
        return;
    }
    if (!slot.last) {
        // A thread is started for each chunk in flight until there are `threads_` - 1 (the
        // caller's is the last).
        if (workers_.size() + 1 < threads_ && workers_.size() < inFlight_)
            workers_.emplace_back([this] { work(); });
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(&slot);
    }
    queued_.notify_one();
    if (slot.last) return;
    // The next slot is free once its previous chunk's output is taken.
    while (inFlight_ == slots_.size() && !failed_)
        if (!drainOldest()) failed_ = true;
    Slot &fresh = *slots_[next];
    const size_t window = std::min(kWindow, slot.in.size());
    // `slot.in` is only read by its deflater meanwhile.
    fresh.in.assign(slot.in.end() - static_cast<std::ptrdiff_t>(window), slot.in.end());
    fresh.dictionary = window;
    filling_ = next;
}

// Waits for the oldest chunk in flight (deflating one itself while any is queued) and appends
// its output.
bool ChunkedDeflate::drainOldest() {
    Slot &slot = *slots_[oldest_];
    if (threads_ > 1) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!slot.done) {
            if (!queue_.empty()) {
                Slot *job = queue_.front();
                queue_.pop_front();
                lock.unlock();
                own_->run(*job);
                lock.lock();
                job->done = true;
                continue;
            }
            done_.wait(lock);
        }
    }
    --inFlight_;
    oldest_ = (oldest_ + 1) % slots_.size();
    if (!slot.ok) return false;
    out_.insert(out_.end(), slot.out.begin(), slot.out.end());
    adler_ = adler32_combine(adler_, slot.adler, static_cast<z_off_t>(slot.length()));
    slot.out.clear();
    slot.in.clear();
    slot.dictionary = 0;
    return true;
}

void ChunkedDeflate::work() {
    Deflater deflater(level_, strategy_);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        Slot *slot = queue_.front();
        queue_.pop_front();
        lock.unlock();
        deflater.run(*slot);
        lock.lock();
        slot->done = true;
        done_.notify_all();
    }
}

}  // namespace zedcli
