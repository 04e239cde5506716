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

// A chunk's input (the bytes before it first) and, once deflated, its output.
struct ChunkedDeflate::Slot {
    std::vector<uint8_t> in;
    size_t before = 0;  // leading bytes of `in` that only prime the window
    Fill fill;          // when set, makes the input where the chunk is deflated
    std::vector<uint8_t> out;
    unsigned long adler = 1;
    size_t length = 0;
    bool last = false;
    bool done = false;
    bool ok = true;
};

// A raw deflate stream, reset for every chunk, and the room a chunk is made in.
struct ChunkedDeflate::Deflater {
    z_stream z{};
    bool ready = false;
    std::vector<uint8_t> made;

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
        const uint8_t *base = slot.in.data();
        size_t before = slot.before, total = slot.in.size();
        if (slot.fill) {
            made.clear();
            before = slot.fill(made);
            base = made.data(), total = made.size();
            slot.fill = nullptr;
        }
        const size_t dictionary = std::min(kWindow, before);
        const uint8_t *data = base + before;
        const size_t length = total - before;
        slot.length = length;
        slot.adler = adler32_z(1, data, length);
        if (!ready || deflateReset(&z) != Z_OK) return;
        if (dictionary &&
            deflateSetDictionary(&z, data - dictionary, static_cast<uInt>(dictionary)) != Z_OK)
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

ChunkedDeflate::ChunkedDeflate(int level, int strategy, unsigned threads)
    : threads_(std::max(1u, threads)) {
    // Two more chunks than threads: one gathered while the others are deflated.
    const size_t slots = threads_ == 1 ? 1 : threads_ + 2;
    for (size_t i = 0; i < slots; ++i) slots_.push_back(std::make_unique<Slot>());
    // Every thread's deflater is made here, so that zlib's memory comes from one place.
    for (unsigned i = 0; i < threads_; ++i)
        deflaters_.push_back(std::make_unique<Deflater>(level, strategy));
    // The zlib header: deflate, a 32 KiB window, and the level's class as zlib states it.
    const int levelClass = strategy >= Z_HUFFMAN_ONLY || level < 2 ? 0
                           : level < 6                             ? 1
                           : level == 6                            ? 2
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

void ChunkedDeflate::add(const uint8_t *data, size_t bytes) {
    Slot &slot = *slots_[filling_];
    slot.in.insert(slot.in.end(), data, data + bytes);
}

bool ChunkedDeflate::endChunk() {
    Slot &slot = *slots_[filling_];
    const size_t window = std::min(kWindow, slot.in.size());
    tail_.assign(slot.in.end() - static_cast<std::ptrdiff_t>(window), slot.in.end());
    if (!submit(slot)) return false;
    Slot &next = *slots_[filling_];
    next.in.assign(tail_.begin(), tail_.end());
    next.before = tail_.size();
    return true;
}

bool ChunkedDeflate::addChunk(Fill fill) {
    Slot &slot = *slots_[filling_];
    slot.in.clear();
    slot.before = 0;
    slot.fill = std::move(fill);
    return submit(slot);
}

bool ChunkedDeflate::finish() {
    if (failed_) return false;
    Slot &slot = *slots_[filling_];
    if (slot.in.size() > slot.before && !endChunk()) return false;
    Slot &last = *slots_[filling_];
    last.in.clear();
    last.before = 0;
    last.last = true;
    if (!submit(last)) return false;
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
    if (failed_) return false;
    slot.done = false;
    ++inFlight_;
    if (threads_ == 1) {
        deflaters_[0]->run(slot);
        slot.done = true;
    } else {
        // A thread is started for each chunk in flight, up to `threads_` - 1: the caller's is
        // the last, and deflates while it waits.
        if (workers_.size() + 1 < threads_ && workers_.size() < inFlight_) {
            Deflater &deflater = *deflaters_[workers_.size() + 1];
            workers_.emplace_back([this, &deflater] { work(deflater); });
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(&slot);
        }
        queued_.notify_one();
    }
    if (slot.last) return true;
    filling_ = (filling_ + 1) % slots_.size();
    while (inFlight_ == slots_.size() && !failed_)
        if (!drainOldest()) failed_ = true;
    return !failed_;
}

// Waits for the oldest chunk in flight (deflating queued ones itself meanwhile) and appends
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
                deflaters_[0]->run(*job);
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
    adler_ = adler32_combine(adler_, slot.adler, static_cast<z_off_t>(slot.length));
    slot.out.clear();
    slot.in.clear();
    slot.before = 0;
    return true;
}

void ChunkedDeflate::work(Deflater &deflater) {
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
