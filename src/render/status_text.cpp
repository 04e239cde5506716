// The text of each status code: the renderer's and the archive layer's, which share them.
#include "zedpict_render.h"

extern "C" {

// Each path returns a string literal, so the result is never null, lasts as long as the program
// and must not be freed. The parameter is a plain int, so a caller may pass a value that is no
// known code.
const char *zedRenderStatusText(int status) {
    switch (status) {
        case ZED_RENDER_OK:
            return "success";
        case ZED_RENDER_ERR_ARGUMENT:
            return "invalid argument or call out of order";
        case ZED_RENDER_ERR_IO:
            return "the file or stream could not be read";
        case ZED_RENDER_ERR_NOT_PICT:
            return "not a PICT picture";
        case ZED_RENDER_ERR_EMPTY:
            return "the picture holds nothing that can be drawn";
        case ZED_RENDER_ERR_DAMAGED:
            return "damaged opcode stream";
        case ZED_RENDER_ERR_QUICKTIME:
            return "QuickTime data could not be decoded";
        case ZED_RENDER_ERR_NO_MEMORY:
            return "out of memory";
        case ZED_RENDER_ERR_TOO_LARGE:
            return "the output is too large";
        case ZED_RENDER_ERR_UNSUPPORTED:
            return "not supported";
        case ZED_RENDER_ERR_WRITE:
            return "the output could not be written";
        case ZED_RENDER_ERR_END:
            return "no more lines";
        // Catches every value without a case above, so a code added to the header but not here
        // still yields a text.
        default:
            return "unknown status";
    }
}

}  // extern "C"
