#include "api/context.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zed {

namespace {

// The slot table is shared by every thread of the process: taking and releasing a slot hold
// the lock, so two opens never get the same handle. A slot's context belongs to the thread that
// uses its handle; the lock is not held while a picture is read or written.
std::mutex tableLock;
FileContext *contextTable[kSlotCount];

// Counters for the tests, kept atomic so that pictures opened on several threads count right.
std::atomic<int> allocationsUntilFailure;  // 0: never fail
std::atomic<int> liveBlocks;
std::atomic<size_t> largestBlock;  // bytes of the largest block asked for since the last look
std::atomic<int> blocksAskedFor;

// True when this allocation is the one a test asked to fail.
bool failThisOne() {
    int left = allocationsUntilFailure.load(std::memory_order_relaxed);
    while (left > 0) {
        if (allocationsUntilFailure.compare_exchange_weak(left, left - 1)) return left == 1;
    }
    return false;
}

// Every block of the library comes from here, so tests can make any one of them fail.
void *rawAlloc(size_t bytes) {
    size_t largest = largestBlock.load(std::memory_order_relaxed);
    while (bytes > largest && !largestBlock.compare_exchange_weak(largest, bytes)) {
    }
    blocksAskedFor.fetch_add(1, std::memory_order_relaxed);
    if (failThisOne()) return nullptr;
    void *p = std::calloc(1, bytes == 0 ? 1 : bytes);
    if (p) liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void rawFree(void *p) {
    if (!p) return;
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

int16_t allocSlot() {
    const std::lock_guard<std::mutex> hold(tableLock);
    for (int16_t slot = 0; slot < kSlotCount; ++slot) {
        if (contextTable[slot]) continue;
        void *block = rawAlloc(sizeof(FileContext));
        if (!block) return -ZED_ERR_NO_MEMORY;
        contextTable[slot] = static_cast<FileContext *>(block);
        return slot;
    }
    return ZED_TABLE_FULL;
}

FileContext *getContext(int16_t handle) {
    if (handle < 0 || handle >= kSlotCount) return nullptr;
    const std::lock_guard<std::mutex> hold(tableLock);
    return contextTable[handle];
}

void freeSlot(int16_t handle) {
    FileContext *ctx = nullptr;
    {
        const std::lock_guard<std::mutex> hold(tableLock);
        ctx = contextTable[handle];
        contextTable[handle] = nullptr;
    }
    rawFree(ctx);
}

void *allocBuffer(uint32_t bytes) {
    return rawAlloc(bytes);
}

void freeBuffer(void *p) {
    rawFree(p);
}

namespace {

uint16_t hostRead(FieldStream &stream, void *buffer, uint16_t count) {
    auto &ctx = static_cast<FileContext &>(stream);
    return ctx.io.read(ctx.fileHandle, buffer, count);
}

int32_t hostSeek(FieldStream &stream, int32_t offset, int16_t origin) {
    auto &ctx = static_cast<FileContext &>(stream);
    return ctx.io.seek(ctx.fileHandle, offset, origin);
}

uint16_t hostWrite(FieldStream &stream, const void *bytes, uint16_t count) {
    auto &ctx = static_cast<FileContext &>(stream);
    return ctx.io.write(ctx.fileHandle, bytes, count);
}

constexpr FieldSource kHostIo{hostRead, hostSeek, hostWrite};

}  // namespace

void useHostIo(FileContext &ctx) {
    ctx.via = &kHostIo;
}

void releaseBuffers(PictureReading &ctx) {
    freeBuffer(ctx.rowBuffer);
    ctx.rowBuffer = nullptr;
    freeBuffer(ctx.workBuffer);
    ctx.workBuffer = nullptr;
    freeBuffer(ctx.colorTable);
    ctx.colorTable = nullptr;
    for (uint32_t *&block : ctx.rowStarts) {
        freeBuffer(block);
        block = nullptr;
    }
    freeBuffer(ctx.bands);
    ctx.bands = nullptr;
    ctx.bandCount = 0;
    ctx.bandRoom = 0;
}

uint32_t hostBytesPerPixel(const PixMap &pm) {
    if (pm.cmpSize == 1) return 1;
    if (pm.cmpCount == 3) return 3;
    // Planes alpha, red, green, blue are delivered as red, green, blue, alpha.
    if (pm.cmpCount == 4 && pm.cmpSize == 8) return 4;
    return 1;
}

uint16_t hostLineBytesFor(const PictureReading &ctx) {
    const int32_t width = ctx.width;
    if (ctx.pixMap.cmpSize == 1 && ctx.lineMode == ZED_LINE_PACKED) {
        return static_cast<uint16_t>((width + 7) / 8);
    }
    return static_cast<uint16_t>(width * int32_t(hostBytesPerPixel(ctx.pixMap)));
}

namespace testhooks {
void failAllocation(int nth) {
    allocationsUntilFailure.store(nth);
}
int liveAllocations() {
    return liveBlocks.load();
}
int allocationsAskedFor() {
    return blocksAskedFor.load();
}
size_t takeLargestAllocation() {
    return largestBlock.exchange(0);
}
}  // namespace testhooks

}  // namespace zed
