#include "picture.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>
#include <zedpict.hpp>

#include "messages.h"
#include "source.h"
#include "status.h"

#ifdef ZEDPICT_HAVE_RENDER
#include <dlfcn.h>
#include <zedpict_render.h>

#include "render_library.h"
#endif

namespace zedcli {
namespace {

// The pixel data of the picture through the line module: indexed pictures as indices (at
// their own depth for PNG, else through the 256-entry palette of the scaled line mode),
// direct colour as 8-bit RGB, or RGBA when a fourth component is kept.
class ModuleLines : public LineSource {
  public:
    // With `soleImage`, only a picture that is exactly its pixel image opens: its lines are
    // then the picture drawn at its own size.
    bool open(Input &input, const PictureOptions &options, std::string &error, std::string &note,
              bool soleImage = false) {
        options_ = options;
        soleImage_ = soleImage;
        source_.load(input);
        if (!start(error)) return false;
        if (layout_.kind != PixelKind::Rgba || options.raw) return true;
        // Many pictures leave the fourth plane at zero: read as alpha it hides the picture.
        bool anyAlpha = false;
        std::vector<uint8_t> row(layout_.rowBytes());
        for (int y = 0; y < layout_.height && !anyAlpha; ++y) {
            if (!next(row.data(), error)) return false;
            for (size_t x = 3; x < row.size() && !anyAlpha; x += 4) anyAlpha = row[x] != 0;
        }
        if (failed(reader_.close(), error)) return false;
        if (!anyAlpha) {
            options_.keepAlpha = false;
            note = "the fourth component is zero everywhere; taken as opaque";
        }
        return start(error);
    }

    bool next(uint8_t *row, std::string &error) override {
        if (failed(reader_.readLine(line_), error)) return false;
        const size_t width = static_cast<size_t>(layout_.width);
        if (!bitColours_.empty()) {
            // Eight pixels a byte, each byte's 24 bytes of RGB from the table.
            const size_t whole = width / 8;
            for (size_t i = 0; i < whole; ++i)
                std::memcpy(row + 24 * i, bitColours_.data() + 24 * size_t{line_[i]}, 24);
            for (size_t x = whole * 8; x < width; ++x)
                std::memcpy(row + 3 * x,
                            bitColours_.data() + 24 * size_t{line_[whole]} + 3 * (x & 7), 3);
            return true;
        }
        if (perPixel_ == 4 && layout_.kind == PixelKind::Rgb) {
            for (size_t x = 0; x < width; ++x) {
                row[3 * x] = line_[4 * x];
                row[3 * x + 1] = line_[4 * x + 1];
                row[3 * x + 2] = line_[4 * x + 2];
            }
        } else {
            std::copy(line_.begin(), line_.end(), row);
        }
        if (widen_) widenFiveBitSamples(row, layout_.rowBytes());
        return true;
    }

    bool finish(std::string &error) override { return !failed(reader_.close(), error); }

    // Whether the picture's pixels are direct colour (16 or 32 bits), not indices.
    [[nodiscard]] bool directColour() const {
        const int type = reader_.info().colorType;
        return type == 3 || type == 5;
    }

  private:
    bool start(std::string &error) {
        if (failed(reader_.openIn(source_, soleImage_), error)) return false;
        const ImageInfo &info = reader_.info();
        layout_ = LineLayout{};
        layout_.width = info.width;
        layout_.height = info.height;
        if (info.width <= 0 || info.height <= 0) {
            error = "picture has no pixels";
            return false;
        }
        zedpict::Resolution dpi;
        if (failed(reader_.resolution(dpi), error)) return false;
        layout_.dpiX = dpi.horizontal;
        layout_.dpiY = dpi.vertical;
        const size_t width = static_cast<size_t>(info.width);
        size_t lineBytes = 0;
        if (info.colorType == 0 || info.colorType == 2) {
            const int bits = info.bitsPerSample;
            if (bits != 1 && bits != 2 && bits != 4 && bits != 8) {
                error = "unsupported sample depth";
                return false;
            }
            const int mode = options_.keepIndices ? ZED_LINE_INDEX : ZED_LINE_SCALED;
            if (failed(reader_.setLineMode(mode), error)) return false;
            zedpict::Palette palette;
            if (failed(reader_.palette(palette), error)) return false;
            for (size_t i = 0; i < palette.entries && i < 256; ++i)
                layout_.palette.push_back(
                    {palette.rgb[3 * i], palette.rgb[3 * i + 1], palette.rgb[3 * i + 2]});
            layout_.kind = PixelKind::Indexed;
            layout_.indexBits = options_.keepIndices ? bits : 8;
            perPixel_ = 1;
            bitColours_.clear();
            if (bits == 1 && info.colorType == 0 && !options_.keepIndices &&
                layout_.palette.size() == 256) {
                // A bilevel picture's rows as stored (1 for black), widened to RGB eight
                // pixels at a time: the scaled line mode gives black as 0 and white as 255.
                if (failed(reader_.setLineMode(ZED_LINE_PACKED), error)) return false;
                if (failed(reader_.lineBytes(lineBytes), error)) return false;
                if (lineBytes != (width + 7) / 8) {
                    error = "unsupported line layout";
                    return false;
                }
                const Rgb colours[2] = {layout_.palette[255], layout_.palette[0]};
                bitColours_.resize(256 * 24);
                for (size_t v = 0; v < 256; ++v)
                    for (size_t b = 0; b < 8; ++b) {
                        const Rgb &c = colours[(v >> (7 - b)) & 1];
                        uint8_t *o = bitColours_.data() + 24 * v + 3 * b;
                        o[0] = c.r, o[1] = c.g, o[2] = c.b;
                    }
                layout_.kind = PixelKind::Rgb;
                layout_.palette.clear();
                line_.assign(lineBytes, 0);
                return true;
            }
            if (failed(reader_.lineBytes(lineBytes), error)) return false;
            if (lineBytes != width) {
                error = "unsupported line layout";
                return false;
            }
        } else {
            if (failed(reader_.setLineMode(ZED_LINE_SCALED), error)) return false;
            if (failed(reader_.lineBytes(lineBytes), error)) return false;
            perPixel_ = lineBytes / width;
            if ((perPixel_ != 3 && perPixel_ != 4) || perPixel_ * width != lineBytes) {
                error = "unsupported component layout";
                return false;
            }
            layout_.kind = options_.keepAlpha && perPixel_ == 4 ? PixelKind::Rgba : PixelKind::Rgb;
            if (info.bitsPerSample == 5) {
                // The alpha of 16-bit pixels is no sample; only the colours widen.
                widen_ = !options_.raw && layout_.kind == PixelKind::Rgb;
                layout_.significantBits = widen_ ? 5 : 8;
            }
        }
        line_.assign(lineBytes, 0);
        return true;
    }

    PictureOptions options_;
    bool soleImage_ = false;
    PictSource source_;
    PictReader reader_;
    size_t perPixel_ = 3;
    bool widen_ = false;
    std::vector<uint8_t> line_;
    std::vector<uint8_t> bitColours_;  // 1-bit rows: 24 bytes of RGB for each byte of 8 pixels
};

#ifdef ZEDPICT_HAVE_RENDER

// Opens one of the project's libraries by its SONAME; failing that, in each folder of the
// program's own search path. (A dlopen through a sanitizer's interceptor searches the
// interceptor's RUNPATH, not the program's.)
void *openLibrary(const char *soname) {
    void *handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle) return handle;
    void *self = dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size{};
    if (!self || dlinfo(self, RTLD_DI_SERINFOSIZE, &size) != 0 || size.dls_size == 0)
        return nullptr;
    std::vector<unsigned char> buffer(size.dls_size);
    auto *paths = reinterpret_cast<Dl_serinfo *>(buffer.data());
    *paths = size;
    if (dlinfo(self, RTLD_DI_SERINFO, paths) != 0) return nullptr;
    for (unsigned i = 0; i < paths->dls_cnt && !handle; ++i) {
        const std::string path = std::string(paths->dls_serpath[i].dls_name) + "/" + soname;
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle) dlopen(soname, RTLD_NOW | RTLD_LOCAL);  // for dlerror's text
    return handle;
}

// Opens `soname` and binds each function `bind` names; `what` says what needs the library.
template <typename Library, typename Bind>
Library bindLibrary(const char *soname, const char *what, Bind bind) {
    Library lib;
    void *handle = openLibrary(soname);
    if (!handle) {
        const char *why = dlerror();
        lib.failure = std::string(what) + " needs " + soname + ", which could not be loaded" +
                      (why ? std::string(": ") + why : std::string());
        return lib;
    }
    lib.loaded = bind(lib, handle);
    if (!lib.loaded) lib.failure = std::string(soname) + " lacks functions this converter calls";
    return lib;
}

// Whether renderLibrary() has been asked for: a run that never drew leaves the renderer unloaded.
bool rendererAsked = false;

}  // namespace

#define ZEDCLI_LIBRARY_BIND(name)                                         \
    lib.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
    bound = bound && lib.name;

const RenderLibrary &renderLibrary() {
    static const RenderLibrary library = [] {
        rendererAsked = true;
        return bindLibrary<RenderLibrary>(ZEDPICT_RENDER_SONAME, "drawing",
                                          [](RenderLibrary &lib, void *handle) {
                                              bool bound = true;
                                              ZEDCLI_RENDER_FUNCTIONS(ZEDCLI_LIBRARY_BIND)
                                              return bound;
                                          });
    }();
    return library;
}

const ArchiveLibrary &archiveLibrary() {
    static const ArchiveLibrary library = bindLibrary<ArchiveLibrary>(
        ZEDPICT_ARCHIVE_SONAME, "reading containers", [](ArchiveLibrary &lib, void *handle) {
            bool bound = true;
            ZEDCLI_ARCHIVE_FUNCTIONS(ZEDCLI_LIBRARY_BIND)
            return bound;
        });
    return library;
}

#undef ZEDCLI_LIBRARY_BIND

namespace {

int64_t streamRead(void *user, void *buffer, size_t count) {
    return static_cast<Input *>(user)->read(buffer, count);
}
int streamSeek(void *user, int64_t position) {
    return static_cast<Input *>(user)->seek(position) ? 0 : -1;
}

struct RenderContext {
    ZedRender *render = renderLibrary().loaded ? renderLibrary().zedRenderNew() : nullptr;
    ~RenderContext() {
        if (render) renderLibrary().zedRenderFree(render);
    }
};

std::string renderFailure(const ZedRender *r, int status) {
    const char *message = r ? renderLibrary().zedRenderMessage(r) : "";
    return message && *message ? message : renderLibrary().zedRenderStatusText(status);
}

// Opens the picture in the renderer with the options; false with `error` set.
bool openRender(RenderContext &context, Input &input, const PictureOptions &options,
                std::string &error, std::string &warning) {
    ZedRender *r = context.render;
    if (!r) {
        const RenderLibrary &library = renderLibrary();
        error = library.loaded ? "not enough memory for the picture" : library.failure;
        return false;
    }
    unsigned flags = 0;
    if (options.antialias) flags |= ZED_RENDER_ANTIALIAS;
    if (options.strict) flags |= ZED_RENDER_STRICT;
    int status = renderLibrary().zedRenderSetFlags(r, flags);
    if (status == ZED_RENDER_OK && options.dpi > 0)
        status = renderLibrary().zedRenderSetDpi(r, options.dpi);
    if (status == ZED_RENDER_OK && (options.fitWidth > 0 || options.fitHeight > 0))
        status = renderLibrary().zedRenderSetFitSize(r, options.fitWidth, options.fitHeight);
    if (status == ZED_RENDER_OK && options.workBound) {
        status = renderLibrary().zedRenderSetWorkLimit(r, kWorkFloor);
        if (status == ZED_RENDER_OK)
            status = renderLibrary().zedRenderSetWorkPerPixel(r, kWorkPerPixel);
    }
    static const ZedRenderStream stream = {streamRead, streamSeek};
    if (status == ZED_RENDER_OK && !input.seek(0)) {
        error = input.error();
        return false;
    }
    if (status == ZED_RENDER_OK) status = renderLibrary().zedRenderOpenStream(r, &stream, &input);
    if (status != ZED_RENDER_OK) {
        error = renderFailure(r, status);
        if (options.workBound && status == ZED_RENDER_ERR_TOO_LARGE &&
            error.find("more work") != std::string::npos)
            error += "; --no-work-limit draws it all the same";
        return false;
    }
    if (renderLibrary().zedRenderHasWarning(r)) warning = renderLibrary().zedRenderMessage(r);
    return true;
}

class RenderedLines : public LineSource {
  public:
    bool open(Input &input, const PictureOptions &options, std::string &error,
              std::string &warning) {
        if (!openRender(context_, input, options, error, warning)) return false;
        ZedRenderInfo info{};
        int status = renderLibrary().zedRenderGetInfo(context_.render, &info);
        if (status != ZED_RENDER_OK) {
            error = renderFailure(context_.render, status);
            return false;
        }
        layout_.width = info.width;
        layout_.height = info.height;
        layout_.dpiX = static_cast<int>(std::lround(info.xDpi));
        layout_.dpiY = static_cast<int>(std::lround(info.yDpi));
        pixelDataOnly_ = info.pixelBands == 1 && info.drawingOpcodes == 0;
        const bool indexed =
            info.model == ZED_RENDER_MODEL_INDEXED || info.model == ZED_RENDER_MODEL_BILEVEL;
        const int bits = info.bitsPerSample;
        if (options.keepIndices && indexed && info.paletteSize > 0) {
            uint8_t rgb[768] = {};
            status = renderLibrary().zedRenderGetPalette(context_.render, rgb, sizeof rgb);
            if (status != ZED_RENDER_OK) {
                error = renderFailure(context_.render, status);
                return false;
            }
            for (int i = 0; i < info.paletteSize && i < 256; ++i)
                layout_.palette.push_back({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
            layout_.kind = PixelKind::Indexed;
            layout_.indexBits = bits == 1 || bits == 2 || bits == 4 ? bits : 8;
            format_ = ZED_RENDER_INDEX;
        } else if (options.keepAlpha && info.model == ZED_RENDER_MODEL_RGBA) {
            layout_.kind = PixelKind::Rgba;
            format_ = ZED_RENDER_RGBA;
        } else {
            layout_.kind = PixelKind::Rgb;
            format_ = ZED_RENDER_RGB;
            // A picture that is one band of 16-bit pixels, drawn at its own size, has 5 bits
            // in each sample. The renderer has widened them to the full range already; the
            // output says how many bits are significant.
            if (bits == 5 && info.pixelBands == 1 && info.drawingOpcodes == 0 && options.dpi == 0 &&
                options.fitWidth == 0 && options.fitHeight == 0)
                layout_.significantBits = 5;
        }
        return true;
    }

    bool next(uint8_t *row, std::string &error) override {
        const int status = renderLibrary().zedRenderReadLines(context_.render, format_, row, 0, 1);
        if (status == ZED_RENDER_OK) return true;
        error = renderFailure(context_.render, status);
        return false;
    }

    // Whether the picture is one band of pixels and nothing drawn over it.
    [[nodiscard]] bool pixelDataOnly() const { return pixelDataOnly_; }

  private:
    RenderContext context_;
    int format_ = ZED_RENDER_RGB;
    bool pixelDataOnly_ = false;
};

struct VectorTarget {
    int fd = -1;
    int error = 0;
};

int writeToDescriptor(void *user, const uint8_t *data, size_t len) {
    auto *target = static_cast<VectorTarget *>(user);
    while (len > 0) {
        const ssize_t put = write(target->fd, data, len);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            target->error = put < 0 ? errno : ENOSPC;
            return 1;
        }
        data += put;
        len -= static_cast<size_t>(put);
    }
    return 0;
}

#endif

}  // namespace

bool haveRenderer() {
#ifdef ZEDPICT_HAVE_RENDER
    return true;
#else
    return false;
#endif
}

std::unique_ptr<LineSource> openPicture(Input &input, const PictureOptions &options,
                                        std::string &error, std::string &warning,
                                        std::string &note) {
#ifdef ZEDPICT_HAVE_RENDER
    if (!options.raw && !options.keepAlpha && options.dpi == 0 && options.fitWidth == 0 &&
        options.fitHeight == 0) {
        // A picture that is exactly its direct-colour pixel image, drawn at its own size, gives
        // the same lines as the renderer's, which streams them from the same rows: they are
        // read without loading the renderer and the libraries it draws with.
        auto sole = std::make_unique<ModuleLines>();
        std::string soleError;
        if (sole->open(input, options, soleError, note, true) &&
            sole->layout().kind == PixelKind::Rgb && sole->directColour())
            return sole;
        note.clear();
    }
    if (!options.raw) {
        // A drawing has no alpha. A picture that is only its pixel data keeps its fourth
        // component through the line module, when those pixels are the drawing's (not drawn
        // at a resolution of the picture's own). The module is opened first, so that the
        // renderer reads the input after it.
        std::unique_ptr<ModuleLines> module;
        std::string moduleNote;
        if (options.keepAlpha) {
            module = std::make_unique<ModuleLines>();
            std::string moduleError;
            if (!module->open(input, options, moduleError, moduleNote)) module.reset();
        }
        auto rendered = std::make_unique<RenderedLines>();
        if (!rendered->open(input, options, error, warning)) return nullptr;
        if (!options.keepAlpha || rendered->layout().kind == PixelKind::Rgba) return rendered;
        const bool samePixels = module && rendered->pixelDataOnly() &&
                                module->layout().width == rendered->layout().width &&
                                module->layout().height == rendered->layout().height;
        if (samePixels) {
            warning.clear();
            note = moduleNote;
            return module;
        }
        note = rendered->pixelDataOnly()
                   ? "the picture is drawn at its own resolution, and a drawing has no alpha"
                   : "the picture is drawn, and a drawing has no alpha";
        return rendered;
    }
#endif
    (void)warning;  // the line module reads the pixel data only and has nothing to warn of
    auto lines = std::make_unique<ModuleLines>();
    if (!lines->open(input, options, error, note)) return nullptr;
    return lines;
}

bool drawingFacts(Input &input, DrawingFacts &facts) {
#ifdef ZEDPICT_HAVE_RENDER
    RenderContext context;
    static const ZedRenderStream stream = {streamRead, streamSeek};
    ZedRenderInfo info{};
    if (!context.render || !input.seek(0) ||
        renderLibrary().zedRenderOpenStream(context.render, &stream, &input) != ZED_RENDER_OK ||
        renderLibrary().zedRenderGetInfo(context.render, &info) != ZED_RENDER_OK)
        return false;
    facts.width = info.width;
    facts.height = info.height;
    facts.dpiX = info.xDpi;
    facts.dpiY = info.yDpi;
    facts.version = info.version;
    for (int i = 0; i < 4; ++i) facts.frame[i] = info.frame[i];
    facts.headerKind = info.headerKind == ZED_RENDER_HEADER_NONE        ? HeaderKind::None
                       : info.headerKind == ZED_RENDER_HEADER_MACBINARY ? HeaderKind::MacBinary
                                                                        : HeaderKind::File;
    facts.pixelBands = info.pixelBands;
    facts.drawingOpcodes = info.drawingOpcodes;
    facts.textRuns = info.textRuns;
    facts.quickTimeImages = info.quickTimeImages;
    facts.quickTimeCodec.assign(info.quickTimeCodec,
                                strnlen(info.quickTimeCodec, sizeof info.quickTimeCodec));
    return true;
#else
    (void)input, (void)facts;
    return false;
#endif
}

bool writeVectorPicture(Input &input, const PictureOptions &options, bool pdf, int fd,
                        std::string &error, std::string &warning) {
#ifdef ZEDPICT_HAVE_RENDER
    RenderContext context;
    if (!openRender(context, input, options, error, warning)) return false;
    VectorTarget target{fd, 0};
    const int status = renderLibrary().zedRenderWriteVector(
        context.render, pdf ? ZED_RENDER_PDF : ZED_RENDER_SVG, writeToDescriptor, &target);
    if (status == ZED_RENDER_OK) return true;
    error = target.error ? "cannot write: " + std::string(std::strerror(target.error))
                         : renderFailure(context.render, status);
    return false;
#else
    (void)input, (void)options, (void)pdf, (void)fd, (void)warning;
    error = "SVG and PDF output need the renderer, which this build of zedpict lacks";
    return false;
#endif
}

void reportMissingFonts() {
#ifdef ZEDPICT_HAVE_RENDER
    if (!rendererAsked || !renderLibrary().loaded) return;
    const std::string text = renderLibrary().zedRenderMissingFonts();
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) warnOnce(text.substr(at, end - at));
        at = end + 1;
    }
#endif
}

}  // namespace zedcli
