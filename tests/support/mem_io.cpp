/*
 * Serves a byte vector as a file through a table of plain functions, and records calls and breaks
 * them on demand. doOpen claims a free entry of openFiles and its index becomes the handle; the
 * small functions of the table turn that handle back into the object, until a close or the
 * destructor clears the entry. Each of the five operations first settles whether a fault is due,
 * then works on data and pos, then appends to log, which the counters and releasedState read
 * afterwards.
 */
#include "support/mem_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zedtest {

namespace {

// Open files by handle, shared by every thread: each handle is taken with one atomic exchange.
constexpr int kMaxFiles = 64;
std::atomic<MemFile *> openFiles[kMaxFiles];

MemFile *fileFor(int16_t handle) {
    if (handle < 0 || handle >= kMaxFiles) return nullptr;
    return openFiles[handle].load();
}

int16_t memOpen(const void *name, uint16_t oflag, int16_t) {
    return static_cast<const MemIo *>(name)->file->doOpen(oflag);
}
int16_t memClose(int16_t h) {
    MemFile *f = fileFor(h);
    return f ? f->doClose() : int16_t{-1};
}
uint16_t memRead(int16_t h, void *b, uint16_t n) {
    MemFile *f = fileFor(h);
    return f ? f->doRead(b, n) : uint16_t{0};
}
uint16_t memWrite(int16_t h, const void *b, uint16_t n) {
    MemFile *f = fileFor(h);
    return f ? f->doWrite(b, n) : uint16_t{0};
}
int32_t memSeek(int16_t h, int32_t o, int16_t origin) {
    MemFile *f = fileFor(h);
    return f ? f->doSeek(o, origin) : -1;
}

}  // namespace

// io_ points back at this object, so the object must stay at one address while a host holds
// target().
MemFile::MemFile() : io_{{memOpen, memClose, memRead, memWrite, memSeek}, this} {}

MemFile::MemFile(std::vector<uint8_t> bytes) : MemFile() {
    data = std::move(bytes);
}

// A file destroyed while open has to give up its entry, or fileFor would hand out a dangling
// pointer.
MemFile::~MemFile() {
    if (handle_ >= 0) openFiles[handle_].store(nullptr);
}

int MemFile::count(IoOp op) const {
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [op](const IoCall &c) { return c.op == op; }));
}

int64_t MemFile::bytesRead() const {
    int64_t total = 0;
    for (const IoCall &c : log) {
        if (c.op == IoOp::Read) total += c.result;
    }
    return total;
}

// Advances the count itself, so each operation calls it exactly once, even where another fault
// decides the result. The && counts only while a fault is armed: with failAnyCallAt(3) set on a
// new file, an open and a seek pass and the next call of whatever kind fails.
bool MemFile::anyFaultNow() {
    return anyFault_ > 0 && ++callNo_ == anyFault_;
}

int16_t MemFile::doOpen(uint16_t oflag) {
    const bool fault = anyFaultNow();
    int16_t result = -1;
    if (!fault && !openFails) {
        for (int16_t h = 0; h < kMaxFiles; ++h) {
            // Set anew in each round, because a failed exchange writes the pointer it found into
            // it.
            MemFile *empty = nullptr;
            if (openFiles[h].compare_exchange_strong(empty, this)) {
                handle_ = h;
                result = h;
                break;
            }
        }
    }
    // result is still -1 here after a fault, and also when all 64 entries are taken.
    if (result >= 0) {
        isOpen = true;
        pos = 0;
        if ((oflag & ZED_O_RDWR) && (oflag & ZED_O_TRUNC)) data.clear();
    }
    log.push_back({IoOp::Open, oflag, 0, result, 0});
    return result;
}

int16_t MemFile::doClose() {
    const bool fault = anyFaultNow();
    const int16_t result = (fault || closeFails) ? int16_t{-1} : int16_t{0};
    // The handle is gone either way: a failed close does not leave the file usable.
    if (handle_ >= 0) openFiles[handle_].store(nullptr);
    handle_ = -1;
    isOpen = false;
    log.push_back({IoOp::Close, 0, 0, result, static_cast<int32_t>(pos)});
    return result;
}

uint16_t MemFile::doRead(void *buffer, uint16_t n) {
    const bool fault = anyFaultNow();
    ++reads_;
    const int32_t before = static_cast<int32_t>(pos);
    int64_t avail = static_cast<int64_t>(data.size()) - pos;
    // A seek may leave pos past the end, and a read there gives 0 bytes. With 10 bytes and pos 8,
    // a read of 5 takes 2.
    if (avail < 0) avail = 0;
    uint16_t take = static_cast<uint16_t>(std::min<int64_t>(n, avail));
    if (fault) take = 0;
    if (readFault_.nth == reads_) take = std::min(take, readFault_.partial);
    // Overrides the two faults above: the whole buffer is spoilt and pos stays where it was.
    if (badReadFault_ == reads_) {
        std::memset(buffer, 0xEE, n);
        log.push_back({IoOp::Read, n, 0, 0xFFFF, before});
        return 0xFFFF;
    }
    if (take) std::memcpy(buffer, data.data() + pos, take);
    pos += take;
    log.push_back({IoOp::Read, n, 0, take, before});
    return take;
}

uint16_t MemFile::doWrite(const void *buffer, uint16_t n) {
    const bool fault = anyFaultNow();
    ++writes_;
    const int32_t before = static_cast<int32_t>(pos);
    uint16_t take = n;
    if (fault) take = 0;
    if (writeFault_.nth == writes_) take = std::min(take, writeFault_.partial);
    if (take) {
        // Writing past the end fills the gap with zeros: 10 bytes, pos 12 and 4 to write give 16
        // bytes, with bytes 10 and 11 zero.
        if (static_cast<int64_t>(data.size()) < pos + take) data.resize(pos + take);
        std::memcpy(data.data() + pos, buffer, take);
        pos += take;
    }
    log.push_back({IoOp::Write, n, 0, take, before});
    return take;
}

int32_t MemFile::doSeek(int32_t offset, int16_t origin) {
    const bool fault = anyFaultNow();
    ++seeks_;
    const int32_t before = static_cast<int32_t>(pos);
    int64_t base = origin == 0 ? 0 : origin == 1 ? pos : static_cast<int64_t>(data.size());
    // The sum is made in 64 bits, so it cannot overflow before the range check. A refused seek
    // leaves pos alone; one past the end is accepted.
    int64_t target = base + offset;
    int32_t result;
    if (fault || seekFault_ == seeks_ || origin < 0 || origin > 2 || target < 0 ||
        target > INT32_MAX) {
        result = -1;
    } else {
        pos = target;
        result = seekReportsZero ? 0 : static_cast<int32_t>(target);
    }
    log.push_back({IoOp::Seek, offset, origin, result, before});
    return result;
}

std::vector<uint8_t> readFileBytes(const std::string &path) {
    // Only regular files: reading a folder through a stream fails by throwing.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string sharedCorpusDir() {
    const std::string dir = std::string(ZEDPICT_SHARED_DIR) + "/corpus";
    struct stat st;
    if (stat((dir + "/MANIFEST.tsv").c_str(), &st) != 0) return {};
    return dir;
}

}  // namespace zedtest

namespace zedtest {
zed::FileContext contextOn(MemFile &f, uint8_t pictVersion) {
    zed::FileContext ctx{};
    std::memcpy(&ctx.io, f.target(), sizeof(IoVector));
    // memOpen ignores the third argument. This enters f's log as an open, so a close is owed
    // before releasedState is asked.
    ctx.fileHandle = ctx.io.open(f.target(), ZED_O_RDWR, 438);
    zed::useHostIo(ctx);
    ctx.swapBytes = 1;
    ctx.pictVersion = pictVersion;
    ctx.lineMode = ZED_LINE_SCALED;
    return ctx;
}
std::string releasedState(const MemFile &f, int successfulOpens) {
    std::string e;
    auto add = [&e](const std::string &what) { e += (e.empty() ? "" : "; ") + what; };
    // Compared before the loop below, whose ZEDCLOSE calls may close a leaked file and so add to
    // the count. A close that reported failure counts as well.
    if (f.closes() != successfulOpens) {
        add("file closed " + std::to_string(f.closes()) + " times for " +
            std::to_string(successfulOpens) + " opens");
    }
    if (zed::testhooks::liveAllocations() != 0) {
        add("blocks still held: " + std::to_string(zed::testhooks::liveAllocations()));
    }
    for (int16_t h = 0; h < zed::kSlotCount; ++h) {
        if (ZEDCLOSE(h) != ZED_ERR_BAD_HANDLE) add("slot " + std::to_string(h) + " still in use");
    }
    return e;
}

}  // namespace zedtest
