#include "api/context.h"

#include <cstdlib>
#include <cstring>

namespace zed {

namespace {

FileContext *contextTable[kSlotCount];

int allocationsUntilFailure;  // 0: never fail
int liveBlocks;
size_t largestBlock;  // bytes of the largest block asked for since the last look
int blocksAskedFor;

// Every block of the library comes from here, so tests can make any one of them fail.
void *rawAlloc(size_t bytes) {
    if (bytes > largestBlock) largestBlock = bytes;
    ++blocksAskedFor;
    if (allocationsUntilFailure > 0 && --allocationsUntilFailure == 0) return nullptr;
    void *p = std::calloc(1, bytes == 0 ? 1 : bytes);
    if (p) ++liveBlocks;
    return p;
}

void rawFree(void *p) {
    if (!p) return;
    --liveBlocks;
    std::free(p);
}

}  // namespace

int16_t allocSlot() {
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
    return contextTable[handle];
}

void freeSlot(int16_t handle) {
    rawFree(contextTable[handle]);
    contextTable[handle] = nullptr;
}

void *allocBuffer(uint32_t bytes) {
    return rawAlloc(bytes);
}

void freeBuffer(void *p) {
    rawFree(p);
}

void releaseBuffers(FileContext &ctx) {
    freeBuffer(ctx.rowBuffer);
    ctx.rowBuffer = nullptr;
    freeBuffer(ctx.workBuffer);
    ctx.workBuffer = nullptr;
    freeBuffer(ctx.colorTable);
    ctx.colorTable = nullptr;
}

int16_t hostLineSize(const FileContext &ctx) {
    const int32_t width = ctx.width;
    int32_t bytes;
    if (ctx.pixMap.cmpSize == 1) {
        bytes = ctx.lineMode == ZED_LINE_PACKED ? (width + 7) / 8 : width;
    } else if (ctx.pixMap.cmpCount == 3) {
        bytes = 3 * width;
    } else if (ctx.pixMap.cmpCount == 4 && ctx.pixMap.cmpSize == 8) {
        // Planes alpha, red, green, blue are delivered as red, green, blue, alpha.
        bytes = 4 * width;
    } else {
        bytes = width;
    }
    return static_cast<int16_t>(bytes);
}

namespace testhooks {
void failAllocation(int nth) {
    allocationsUntilFailure = nth;
}
int liveAllocations() {
    return liveBlocks;
}
int allocationsAskedFor() {
    return blocksAskedFor;
}
size_t takeLargestAllocation() {
    const size_t bytes = largestBlock;
    largestBlock = 0;
    return bytes;
}
}  // namespace testhooks

}  // namespace zed
