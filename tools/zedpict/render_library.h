// The renderer's C functions (zedpict_render.h and zedpict_archive.h) as the converter calls
// them: through pointers bound when the renderer is first needed (picture.cpp).
#ifndef ZEDPICT_TOOLS_RENDER_LIBRARY_H
#define ZEDPICT_TOOLS_RENDER_LIBRARY_H

#ifdef ZEDPICT_HAVE_RENDER
#include <zedpict_archive.h>
#include <zedpict_render.h>

#include <string>

namespace zedcli {

// The renderer is opened by its SONAME when a picture is first drawn, so that a conversion
// that draws nothing (an encode, --raw, --version) does not map Cairo, fontconfig and their
// libraries at start.
#define ZEDCLI_RENDER_FUNCTIONS(X) \
    X(zedRenderNew)                \
    X(zedRenderFree)               \
    X(zedRenderSetDpi)             \
    X(zedRenderSetFlags)           \
    X(zedRenderSetFitSize)         \
    X(zedRenderSetWorkLimit)       \
    X(zedRenderSetWorkPerPixel)    \
    X(zedRenderMissingFonts)       \
    X(zedRenderOpenStream)         \
    X(zedRenderGetInfo)            \
    X(zedRenderGetPalette)         \
    X(zedRenderReadLines)          \
    X(zedRenderWriteVector)        \
    X(zedRenderMessage)            \
    X(zedRenderHasWarning)         \
    X(zedRenderStatusText)         \
    X(zedArchiveNew)               \
    X(zedArchiveFree)              \
    X(zedArchiveOpenFile)          \
    X(zedArchiveKind)              \
    X(zedArchiveCount)             \
    X(zedArchiveGetEntry)          \
    X(zedArchiveReadEntry)         \
    X(zedArchiveMessage)           \
    X(zedArchiveHasWarning)        \
    X(zedArchiveKindText)

struct RenderLibrary {
#define ZEDCLI_RENDER_POINTER(name) decltype(&::name) name = nullptr;
    ZEDCLI_RENDER_FUNCTIONS(ZEDCLI_RENDER_POINTER)
#undef ZEDCLI_RENDER_POINTER
    bool loaded = false;
    std::string failure;
};

// The functions, bound on the first call; `loaded` false (and `failure` saying why) when the
// renderer cannot be loaded.
const RenderLibrary &renderLibrary();

}  // namespace zedcli

#endif
#endif
