// The exported entry points: handle checks and dispatch. The work is done by the reading and
// writing halves.
#include <cstring>

#include "api/context.h"
#include "api/control.h"
#include "api/default_io.h"
#include "read/reader.h"
#include "write/writer.h"
#include "zedpict.h"

using namespace zed;

namespace {

// Undoes a failed createForWriting or openForReading. The code goes back negated, since a result
// of 0 or more from ZEDOPEN is a handle. The slot is freed last because ctx belongs to it.
int16_t failOpen(int16_t handle, FileContext &ctx, ErrorCode code) {
    // The opening steps leave the file open when they fail; it is closed exactly once, here.
    if (ctx.fileHandle >= 0) {
        (void)ctx.io.close(ctx.fileHandle);
        ctx.fileHandle = -1;
    }
    releaseBuffers(ctx);
    freeSlot(handle);
    return static_cast<int16_t>(-code);
}

}  // namespace

extern "C" {

ZEDPICT_API int16_t ZEDOPEN(const void *target, uint16_t mode, ImageInfo *info) {
    // Arguments that cannot be used are refused before anything is touched.
    constexpr uint16_t kModifiers =
        ZED_MODE_HOST_IO | ZED_MODE_BINARY | ZED_MODE_FIND_PICTURE | ZED_MODE_SOLE_IMAGE;
    // With the modifier bits removed, 0 and 3 take the reading path, 1 and 2 the creating one.
    const uint16_t operation = mode & static_cast<uint16_t>(~kModifiers);
    if (!target || !info) return -ZED_ERR_BAD_HANDLE;
    if (mode & ZED_MODE_HOST_IO) {
        // A picture read never writes; one created needs every entry.
        const auto *host = static_cast<const IoVector *>(target);
        const bool creating = operation == 1 || operation == 2;
        if (!host->open || !host->close || !host->read || !host->seek ||
            (creating && !host->write)) {
            return -ZED_ERR_BAD_HANDLE;
        }
    }

    const int16_t handle = allocSlot();
    if (handle < 0) return handle;
    FileContext &ctx = *getContext(handle);

    if (mode & ZED_MODE_HOST_IO) {
        // Copied, so ZEDCLOSE still finds the close function in ctx.io once the host's table is
        // gone.
        std::memcpy(&ctx.io, target, sizeof(IoVector));
    } else {
        ctx.io = kDefaultIoVector;
    }
    useHostIo(ctx);
    info->finalWord = 0;
    ctx.currentLine = 0;
    ctx.lineMode = ZED_LINE_SCALED;
    ctx.info = info;
    // Set before any step that may open a file: failOpen and ZEDCLOSE close a handle of 0 or more.
    ctx.fileHandle = -1;
    // Operation 3 is stored as 0, the value ZEDGETLINE and ZEDSEEK require.
    ctx.openMode = operation == 3 ? 0 : static_cast<int16_t>(operation);
    // No operation beyond 3 exists; like mode 2 it is refused once the slot is taken.
    if (operation > 3) {
        freeSlot(handle);
        return -ZED_ERR_UNSUPPORTED;
    }

    if (operation == 1 || operation == 2) {
        // Besides checking, this puts the size, depth, component count and PICT version into ctx,
        // which createForWriting is handed next. On failure no file is open yet, so freeing the
        // slot is enough.
        const ErrorCode valid = validateForWriting(*info, ctx);
        if (valid != ZED_OK) {
            freeSlot(handle);
            return static_cast<int16_t>(-valid);
        }
        // Keeps the operation and ZED_MODE_HOST_IO, the bit that says whether target is a function
        // table or a file name.
        const auto createMode = static_cast<uint16_t>(
            mode & ~(ZED_MODE_BINARY | ZED_MODE_FIND_PICTURE | ZED_MODE_SOLE_IMAGE));
        const ErrorCode created = createForWriting(target, ctx, createMode);
        if (created != ZED_OK) return failOpen(handle, ctx, created);
        ctx.hostLineBytes = hostLineBytesFor(ctx);
    } else {
        const ErrorCode opened = openForReading(target, ctx, (mode & ZED_MODE_FIND_PICTURE) != 0,
                                                (mode & ZED_MODE_SOLE_IMAGE) != 0);
        if (opened != ZED_OK) return failOpen(handle, ctx, opened);
        fillImageInfo(*info, ctx);
    }
    return handle;
}

ZEDPICT_API int16_t ZEDGETLINE(int16_t handle, int16_t count, uint8_t *buffer, uint16_t) {
    FileContext *ctx = getContext(handle);
    if (!ctx || ctx->openMode != 0) return ZED_ERR_BAD_HANDLE;
    // Zero or fewer lines is success, decided before the buffer check, so a null buffer passes
    // here.
    if (count < 1) return ZED_OK;
    if (!buffer) return ZED_ERR_BAD_HANDLE;
    return getLines(*ctx, count, buffer);
}

ZEDPICT_API int16_t ZEDSEEK(int16_t handle, int16_t line) {
    FileContext *ctx = getContext(handle);
    if (!ctx || ctx->openMode != 0) return ZED_ERR_BAD_HANDLE;
    if (line < 0 || line > ctx->height) return ZED_ERR_BAD_HANDLE;
    return seekLine(*ctx, line);
}

ZEDPICT_API int16_t ZEDPUTLINE(int16_t handle, int16_t count, const uint8_t *buffer, uint16_t) {
    FileContext *ctx = getContext(handle);
    if (!ctx || ctx->openMode != 1) return ZED_ERR_BAD_HANDLE;
    if (count < 1) return ZED_OK;
    if (!buffer) return ZED_ERR_BAD_HANDLE;
    return putLines(*ctx, count, buffer);
}

ZEDPICT_API int16_t ZEDCONTROL(int16_t handle, uint16_t request, int16_t flags, int32_t,
                               void *data) {
    FileContext *ctx = getContext(handle);
    if (!ctx) return ZED_ERR_BAD_HANDLE;
    // Request 3 alone takes nothing through data, and request 7 without a flag reads or
    // writes none of it.
    const uint16_t code = request & 0x7FFF;
    const bool usesData = code == ZED_CTL_LINE_SIZE || code == ZED_CTL_PALETTE ||
                          (code == ZED_CTL_RESOLUTION && (flags & ZED_RES_BOTH));
    if (usesData && !data) return ZED_ERR_BAD_HANDLE;
    // The request goes on whole; its top bit was masked off only to decide whether data is needed.
    return control(*ctx, request, flags, data);
}

ZEDPICT_API int16_t ZEDCLOSE(int16_t handle) {
    FileContext *ctx = getContext(handle);
    if (!ctx) return ZED_ERR_BAD_HANDLE;
    ErrorCode result = ZED_OK;
    // finishPicture runs while the buffers and the file still exist. Whatever it returns, the
    // steps below go on, so the handle is gone after this call; a failing close replaces its error
    // with ZED_ERR_CLOSE.
    if (ctx->openMode == 1) result = finishPicture(*ctx);
    releaseBuffers(*ctx);
    if (ctx->fileHandle >= 0 && ctx->io.close(ctx->fileHandle) != 0) result = ZED_ERR_CLOSE;
    ctx->fileHandle = -1;
    freeSlot(handle);
    return result;
}

// Does nothing but answer 1, the success value of a 16-bit Windows library's exit procedure.
ZEDPICT_API int16_t WEP(int16_t) {
    return 1;
}

}  // extern "C"
