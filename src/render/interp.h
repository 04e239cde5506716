// The opcode interpreter: reads a picture's whole opcode stream (version 1 and 2), keeps
// QuickDraw's drawing state, and hands what each opcode draws to a Painter as regions of
// device pixels, pixel images and text runs. The same run, with a painter whose window is
// empty, checks the stream and counts what it holds without drawing.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pict/types.h"
#include "render/canvas.h"
#include "render/geometry.h"
#include "render/region.h"
#include "render/source.h"

namespace zed::render {

// What the picture's header says.
struct PictureHeader {
    PictureStart start{};
    Rect frame{};
    int version = 0;
    int64_t streamStart = 0;  // source position of the first opcode behind the version
    bool extended = false;    // a version-2 HeaderOp of the extended form (-2)
    double hRes = 72, vRes = 72;
    Rect srcRect{};  // of the extended header: the frame at hRes, vRes
    // The rectangle the opcodes' coordinates cover: the extended header's source rectangle
    // (its opcodes are at its resolution), else the frame.
    [[nodiscard]] const Rect &space() const { return extended ? srcRect : frame; }
};

// Reads picSize, picFrame and the version; for version 2 also a leading HeaderOp. False
// when the bytes at start are not a picture of version 1 or 2.
[[nodiscard]] bool readPictureHeader(ByteSource &src, const PictureStart &start, PictureHeader &h);

// A pixel image to place: rows of a source delivered top to bottom through `row`, its
// source rectangle mapped onto dst (device pixels), through clip, in mode.
struct ImageDraw {
    int32_t srcWidth = 0, srcHeight = 0;  // rows stored, pixels a row
    int32_t srcLeft = 0, srcTop = 0;      // srcRect's corner, relative to the stored rows
    int32_t srcRectWidth = 0, srcRectHeight = 0;
    DevRect dst{};
    const Region *clip = nullptr;
    bool isBit = false;  // one-bit source: takes fg and bk
    int mode = 0;
    Rgb fg, bk;
    Rgb hilite = kDefaultHilite;
    // Fetches stored row `index` (ascending calls only); false when the data ended.
    std::function<bool(int32_t index, const uint32_t *&colours, const uint8_t *&bits)> row;
};

// Where the interpreter's drawing goes. Regions are given in device pixels, limited to
// window() rows; text and QuickTime images draw through cairo().
class Painter {
  public:
    virtual ~Painter() = default;
    // Rows regions are built for; an empty window draws nothing (checking pass).
    [[nodiscard]] virtual RowWindow window() const = 0;
    [[nodiscard]] virtual int32_t width() const = 0;
    virtual void fill(const Region &r, const Ink &ink) = 0;
    virtual void invert(const Region &r) = 0;
    virtual void image(const ImageDraw &d) = 0;
    // A Cairo context, or null; done() after drawing. deviceSpace() sets its matrix to the
    // painter's device pixels (those of the regions), the identity unless the painter draws
    // at another resolution than it builds regions for.
    virtual cairo_t *cairo() = 0;
    virtual void done() = 0;
    virtual void deviceSpace(cairo_t *cr) { cairo_identity_matrix(cr); }
    // True once the painter takes nothing more (its output is full): the run ends.
    [[nodiscard]] virtual bool stopped() const { return false; }
    // Whether a region of up to `spans` spans may be built for the painter at once; false has
    // it built in slices of rows. A band's painter takes any: its window bounds the region.
    [[nodiscard]] virtual bool admits(int64_t spans) {
        (void)spans;
        return true;
    }
    // Whether a QuickTime image of `pixels` may be decoded and drawn; false stops the painter.
    // A document keeps every image it is given until it ends; a band lets each go.
    [[nodiscard]] virtual bool admitsImage(uint64_t pixels) {
        (void)pixels;
        return true;
    }
    // Whether drawing that reads the pixels beneath it (text in the hilite mode) within `area`
    // goes through cairo(): a raster painter's context holds the pixels; a document's painter
    // leaves the area to the raster render and draws nothing there itself.
    virtual bool readsPixels(const Region &area) {
        (void)area;
        return true;
    }
};

// A painter over a raster canvas band.
class CanvasPainter final : public Painter {
  public:
    explicit CanvasPainter(Canvas &c) : c_(c) {}
    [[nodiscard]] RowWindow window() const override { return c_.window(); }
    [[nodiscard]] int32_t width() const override { return c_.width(); }
    void fill(const Region &r, const Ink &ink) override { c_.fill(r, ink); }
    void invert(const Region &r) override { c_.invert(r); }
    void image(const ImageDraw &d) override;
    cairo_t *cairo() override { return c_.cairo(); }
    void done() override { c_.flush(); }

  private:
    Canvas &c_;
};

// A painter that draws nothing: the checking pass.
class NullPainter final : public Painter {
  public:
    explicit NullPainter(int32_t width) : width_(width) {}
    [[nodiscard]] RowWindow window() const override { return {0, 0}; }
    [[nodiscard]] int32_t width() const override { return width_; }
    void fill(const Region &, const Ink &) override {}
    void invert(const Region &) override {}
    void image(const ImageDraw &) override {}
    cairo_t *cairo() override { return nullptr; }
    void done() override {}

  private:
    int32_t width_;
};

// What the runs over one picture learnt of its QuickTime images, so that each is decoded once
// whatever the number of bands: whether the image at an opcode offset decoded, and the decoded
// images themselves, the latest first, as many as kMaxQuickTimePixels holds (at least one).
struct QuickTimeMemo {
    struct Outcome {
        bool decoded = false;
        std::string error;
    };
    struct Image {
        int64_t at;
        cairo_surface_t *surface;
        uint64_t pixels;
    };
    std::map<int64_t, Outcome> outcomes;
    std::vector<Image> images;

    QuickTimeMemo() = default;
    QuickTimeMemo(const QuickTimeMemo &) = delete;
    QuickTimeMemo &operator=(const QuickTimeMemo &) = delete;
    ~QuickTimeMemo() {
        for (Image &i : images) cairo_surface_destroy(i.surface);
    }
    [[nodiscard]] const Outcome *outcome(int64_t at) const {
        const auto it = outcomes.find(at);
        return it == outcomes.end() ? nullptr : &it->second;
    }
    // The image decoded from the opcode at `at` (a reference of the memo's own), or null.
    [[nodiscard]] cairo_surface_t *image(int64_t at) const {
        for (const Image &i : images)
            if (i.at == at) return i.surface;
        return nullptr;
    }
    // Lets the oldest images go until an image of `pixels` more fits in `budget`: done before
    // a decoding, so that the memo and the image being decoded stay within it together.
    void makeRoom(uint64_t pixels, uint64_t budget) {
        uint64_t total = pixels;
        size_t keep = 0;
        while (keep < images.size() && total + images[keep].pixels <= budget)
            total += images[keep++].pixels;
        for (size_t i = keep; i < images.size(); ++i) cairo_surface_destroy(images[i].surface);
        images.resize(keep);
    }
    // Keeps the outcome, and the image (a reference of its own), letting the oldest go past
    // the budget of `budget` pixels.
    void remember(int64_t at, bool decoded, const std::string &error, cairo_surface_t *s,
                  uint64_t pixels, uint64_t budget) {
        outcomes[at] = Outcome{decoded, decoded ? std::string() : error};
        if (!s) return;
        images.insert(images.begin(), Image{at, cairo_surface_reference(s), pixels});
        uint64_t total = 0;
        size_t keep = 0;
        while (keep < images.size() && (keep == 0 || total + images[keep].pixels <= budget))
            total += images[keep++].pixels;
        for (size_t i = keep; i < images.size(); ++i) cairo_surface_destroy(images[i].surface);
        images.resize(keep);
    }
};

struct DrawOptions {
    double scaleX = 1, scaleY = 1;  // device pixels per picture unit
    bool antialias = false;
    uint64_t maxImagePixels = 0;  // largest QuickTime image decoded; 0: the decoder's own bound
    QuickTimeMemo *quickTimeMemo = nullptr;  // shared by the runs over one picture, or null
    // Work a run without a window (the checking pass) may count before it stops with
    // DrawReport::overWork; 0: no bound. A unit is about one pixel drawn (see DrawReport::work).
    int64_t workLimit = 0;
};

// What a run found.
struct DrawReport {
    bool damaged = false;
    int64_t damageOffset = 0;  // byte offset in the source where the damage was met
    bool ended = false;        // OpEndPic reached
    int pixelBands = 0;
    int drawingOpcodes = 0;
    int textRuns = 0;  // of the drawing opcodes, those that draw text
    int quickTimeImages = 0;
    bool quickTimeFailed = false;  // a QuickTime image could not be drawn and had no fallback
    std::string quickTimeCodec;
    std::string message;  // the first problem met
    // The single pixel opcode, when the picture holds exactly one and nothing else draws.
    bool onlyBand = false;
    uint16_t bandOpcode = 0;
    int64_t bandData = 0;  // source position of its data, behind the opcode
    Rect bandSrc{}, bandDst{}, bandBounds{};
    uint16_t bandMode = 0;
    int bandPixelSize = 0;
    bool bandHasMask = false;
    bool clipped = false;  // a clip region smaller than the frame was set before it
    // What drawing the picture costs, in units of about one pixel: each opcode counts the
    // output pixels it touches (a frame its outline, a polygon also its edges on each row, a
    // pixel opcode its stored pixels, a QuickTime image its decoded ones), smoothing's
    // sub-pixels included. The same for every run with the same options.
    int64_t work = 0;
    bool overWork = false;  // the count passed DrawOptions::workLimit; the run stopped there
};

// Interprets the picture once, from its first opcode to OpEndPic or the damage.
DrawReport drawPicture(ByteSource &src, const PictureHeader &h, Painter &p, const DrawOptions &o);

}  // namespace zed::render
