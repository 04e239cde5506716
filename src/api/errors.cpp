/*
 * Turns a result code into a fixed English text. ZEDOPEN returns its errors negated while the
 * other picture calls return them positive, so both signs are accepted: a negative code loses its
 * sign and then meets the same switch. The texts are literals, which the caller must not free.
 */
#include "zedpict.h"

extern "C" ZEDPICT_API const char *zedErrorText(int code) {
    if (code < 0) {
        // Tested before the sign is dropped, since this code is itself negative.
        if (code == ZED_TABLE_FULL) return "all four picture slots are in use";
        // Negated in 64 bits: INT_MIN has no positive int.
        const long long magnitude = -static_cast<long long>(code);
        // INT_MIN becomes 2147483648 above and is capped to 65535 here, so the cast to int cannot
        // overflow.
        code = magnitude > 0xFFFF ? 0xFFFF : static_cast<int>(magnitude);
    }
    switch (code) {
        case ZED_OK:
            return "success";
        case ZED_ERR_SKIP_ROW:
            return "could not pass over a row while positioning";
        case ZED_ERR_BAD_HANDLE:
            return "invalid handle, direction, line or compression";
        case ZED_ERR_UNSUPPORTED:
            return "unsupported picture, depth, mode or request";
        case ZED_ERR_QUICKTIME:
            return "QuickTime-compressed picture data is not supported";
        case ZED_ERR_NO_MEMORY:
            return "out of memory";
        case ZED_ERR_PUT_LINE:
            return "could not store a line";
        case ZED_ERR_NOT_PICT:
            return "not a PICT picture of version 1 or 2";
        case ZED_ERR_OPEN:
            return "cannot open the file";
        case ZED_ERR_CLOSE:
            return "cannot close the file";
        case ZED_ERR_SHORT_READ:
            return "the picture data ends early";
        case ZED_ERR_SHORT_WRITE:
            return "a write was short (disk full?)";
        case ZED_ERR_SEEK:
            return "a seek failed";
        default:
            return "unknown error";
    }
}
