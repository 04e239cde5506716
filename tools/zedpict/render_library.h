// The renderer's and the archive layer's C functions (zedpict_render.h, zedpict_archive.h) as
// the converter calls them: through pointers bound when each is first needed (picture.cpp).
#ifndef ZEDPICT_TOOLS_RENDER_LIBRARY_H
#define ZEDPICT_TOOLS_RENDER_LIBRARY_H

#ifdef ZEDPICT_HAVE_RENDER
#include <zedpict_archive.h>
#include <zedpict_render.h>

#include <string>

namespace zedcli {

// The renderer is opened by its SONAME when a picture is first drawn, so that a conversion
// that draws nothing (an encode, --raw, --version, a picture that is only its pixel data) does
// not map Cairo, fontconfig and their libraries. The archive layer's functions come from
// libzedpict-archive, which needs none of them.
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
    X(zedRenderStatusText)

#define ZEDCLI_ARCHIVE_FUNCTIONS(X) \
    X(zedArchiveNew)                \
    X(zedArchiveFree)               \
    X(zedArchiveOpenFile)           \
    X(zedArchiveKind)               \
    X(zedArchiveCount)              \
    X(zedArchiveGetEntry)           \
    X(zedArchiveReadEntry)          \
    X(zedArchiveMessage)            \
    X(zedArchiveHasWarning)         \
    X(zedArchiveKindText)           \
    X(zedRenderStatusText)

#define ZEDCLI_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;

struct RenderLibrary {
    ZEDCLI_RENDER_FUNCTIONS(ZEDCLI_LIBRARY_POINTER)
    bool loaded = false;
    std::string failure;
};

struct ArchiveLibrary {
    ZEDCLI_ARCHIVE_FUNCTIONS(ZEDCLI_LIBRARY_POINTER)
    bool loaded = false;
    std::string failure;
};

#undef ZEDCLI_LIBRARY_POINTER

// The functions, bound on the first call; `loaded` false (and `failure` saying why) when the
// library cannot be loaded.
const RenderLibrary &renderLibrary();
const ArchiveLibrary &archiveLibrary();

}  // namespace zedcli

#endif
#endif
