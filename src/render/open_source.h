// Opens a picture from a source the renderer does not make itself (an entry of an archive).
#pragma once

#include <memory>

#include "render/source.h"
#include "zedpict_render.h"

namespace zed::render {

// As zedRenderOpenFile, with the source given; the context owns it from here on.
int openRenderSource(ZedRender *r, std::unique_ptr<ByteSource> source);
// Fails the open of a picture that cannot be drawn, with the status and text given.
int refuseRenderOpen(ZedRender *r, int status, const char *message);

}  // namespace zed::render
