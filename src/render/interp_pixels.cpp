// Pixel opcodes (BitsRect, PackBitsRect, DirectBitsRect and their region forms) handed to the
// painter as images through the clip, and QuickTime images, decoded once for all strips and
// placed by their matrix.
#include "render/interpreter.h"

namespace zed::render {

void Interpreter::reportFirstBand(uint16_t op, int64_t data, const PixelHeader &ph) {
    report_.bandOpcode = op;
    report_.bandData = data;
    report_.bandSrc = ph.band.srcRect;
    report_.bandDst = ph.band.dstRect;
    report_.bandBounds = ph.pixMap().bounds;
    report_.bandMode = ph.band.mode;
    report_.bandPixelSize = ph.pixMap().pixelSize;
    report_.bandHasMask = ph.hasMask;
    report_.clipped = !port_.clipAll && port_.clipSmallerThanFrame;
}

ImageDraw Interpreter::imageOf(const PixelHeader &ph, const DevRect &d, const Region &cl) const {
    ImageDraw img;
    img.srcWidth = ph.width();
    img.srcHeight = ph.height();
    const Rect &sr = ph.band.srcRect;
    img.srcLeft = sr.left - ph.pixMap().bounds.left;
    img.srcTop = sr.top - ph.pixMap().bounds.top;
    img.srcRectWidth = sr.right - sr.left;
    img.srcRectHeight = sr.bottom - sr.top;
    img.dst = d;
    img.clip = &cl;
    img.isBit = ph.bitMap();
    img.mode = port_.highlighted(ph.band.mode);
    img.fg = port_.fg;
    img.bk = port_.bk;
    img.hilite = port_.hilite;
    return img;
}

bool Interpreter::opPixels(uint16_t op, int64_t at) {
    const int64_t data = c_.pos();
    PixelHeader ph;
    if (!readPixelHeader(c_, h_.version, op, ph)) {
        fail(at, "pixel data header cannot be read");
        return false;
    }
    ++report_.pixelBands;
    if (report_.pixelBands == 1) reportFirstBand(op, data, ph);
    PixelRows rows(c_, ph);
    if (qtFailed_) qtFallbackSeen_ = true;
    const DevRect d = dev(ph.band.dstRect);
    charge(outputArea(d) + int64_t{ph.width()} * ph.height());
    if (drawing() && !outside(d.top, d.bottom)) {
        Region cl = clip() & Region::rect(d.left, d.top, d.right, d.bottom, win_);
        if (ph.hasMask) cl = cl & pictureRegion(ph.mask.data(), ph.mask.size(), t_, win_);
        ImageDraw img = imageOf(ph, d, cl);
        rowColours_.resize(static_cast<size_t>(ph.width()));
        rowBits_.resize(static_cast<size_t>(ph.width()));
        int32_t nextIndex = 0;
        img.row = [&](int32_t index, const uint32_t *&colours, const uint8_t *&bits) {
            while (nextIndex < index) {
                if (!rows.skip()) return false;
                ++nextIndex;
            }
            if (!rows.next(rowColours_.data(), rowBits_.data())) return false;
            ++nextIndex;
            colours = rowColours_.data();
            bits = rowBits_.data();
            return true;
        };
        if (img.srcRectWidth > 0 && img.srcRectHeight > 0 && !cl.empty()) p_.image(img);
    }
    if (!rows.skipAll() || !c_.ok()) {
        fail(at, "pixel data ends early");
        return false;
    }
    return true;
}

// Whether the image's source area, through its matrix, reaches the painter's rows.
bool Interpreter::reachesWindow(const QuickTimeImage &img, const QuickTimeAffine &a) const {
    const Rect sa = quickTimeSourceArea(img);
    double top = 0, bottom = 0;
    for (int i = 0; i < 4; ++i) {
        const double x = i & 1 ? sa.right : sa.left, y = i & 2 ? sa.bottom : sa.top;
        const double dy = t_.fy(a.yx * x + a.yy * y + a.y0);
        top = i == 0 ? dy : std::min(top, dy);
        bottom = i == 0 ? dy : std::max(bottom, dy);
    }
    if (!(top > -1e9 && bottom < 1e9)) return true;
    return !outside(static_cast<int32_t>(std::floor(top)) - 1,
                    static_cast<int32_t>(std::ceil(bottom)) + 1);
}

// The opcode's data, its length word first, read a piece at a time: the length is the
// file's word, and the bytes behind it may be far fewer (memory grows with the data found,
// not with the length claimed).
bool Interpreter::readQuickTime(int64_t at, std::vector<uint8_t> &data) {
    const uint32_t len = c_.u32();
    if (!c_.ok() || len > static_cast<uint64_t>(c_.remaining())) {
        fail(at, "QuickTime data runs past the end");
        return false;
    }
    constexpr uint32_t kPiece = uint32_t{1} << 20;
    data.resize(4);
    storeBE32(data.data(), len);
    for (uint32_t left = len; left > 0 && c_.ok();) {
        const uint32_t n = std::min(left, kPiece);
        const size_t end = data.size();
        data.resize(end + n);
        c_.bytes(data.data() + end, n);
        left -= n;
    }
    if (!c_.ok()) {
        fail(at, "QuickTime data runs past the end");
        return false;
    }
    return true;
}

// Whether the image decodes, and where it is drawn, its surface. An image is decoded only
// where it is drawn, and once for all the strips that draw it. The checking pass and the
// strips it does not reach learn only whether a decoder takes it, or what an earlier strip's
// decoding found.
Interpreter::Decoding Interpreter::decodedQuickTime(int64_t at, const QuickTimeImage &img,
                                                    const QuickTimeAffine &a, bool parsed,
                                                    bool placed, SurfacePtr &s, std::string &err) {
    const uint64_t limit = o_.maxImagePixels ? o_.maxImagePixels : kMaxQuickTimePixels;
    QuickTimeMemo *memo = o_.quickTimeMemo;
    if (placed && building() && reachesWindow(img, a)) {
        const uint64_t pixels = uint64_t{img.width} * img.height;
        if (SurfacePtr kept = memo ? memo->image(at) : nullptr) {
            s = std::move(kept);
            return Decoding::Decoded;
        }
        if (!p_.admitsImage(pixels)) return Decoding::PainterFull;
        if (memo) memo->makeRoom(pixels, kMaxQuickTimePixels);
        std::vector<uint8_t> rgba;
        const bool decoded = decodeQuickTime(img, rgba, err, limit);
        if (decoded) s = imageSurface(img.width, img.height, rgba);
        if (memo) memo->remember(at, decoded, err, s.get(), pixels, kMaxQuickTimePixels);
        return decoded ? Decoding::Decoded : Decoding::Failed;
    }
    if (!parsed) return Decoding::Failed;
    const QuickTimeMemo::Outcome *known = memo ? memo->outcome(at) : nullptr;
    if (known && !known->decoded) err = known->error;
    const bool decoded = known ? known->decoded : quickTimeAcceptable(img, err, limit);
    return decoded ? Decoding::Decoded : Decoding::Failed;
}

void Interpreter::placeQuickTime(const QuickTimeImage &img, const QuickTimeAffine &a,
                                 SurfacePtr s) {
    if (!s || !building()) return;
    // The picture's clip and the image's mask region, in device pixels.
    Region cl = clip();
    if (img.mask && img.maskBytes > 2)
        cl = cl & pictureRegion(img.mask + 2, img.maskBytes - 2, t_, win_);
    PlacedImage p;
    p.surface = s.get();
    p.width = img.width;
    p.height = img.height;
    const double m[6] = {a.xx, a.yx, a.xy, a.yy, a.x0, a.y0};
    std::copy(m, m + 6, p.matrix);
    p.sourceArea = quickTimeSourceArea(img);
    p.clip = &cl;
    p.space = t_;
    p_.placedImage(p);
}

bool Interpreter::opQuickTime(uint16_t op, int64_t at) {
    std::vector<uint8_t> data;
    if (!readQuickTime(at, data)) {
        report_.damaged = true;
        return false;
    }
    ++report_.quickTimeImages;
    if (qtFailed_ && !qtFallbackSeen_) report_.quickTimeFailed = true;
    qtFailed_ = false;
    suppress_ = false;
    QuickTimeImage img;
    size_t consumed = 0;
    std::string err;
    const bool parsed =
        parseQuickTime(data.data(), data.size(), op == kOpCompressedQuickTime, img, consumed, err);
    if (report_.quickTimeCodec.empty())
        report_.quickTimeCodec = std::string(img.codec, strnlen(img.codec, 4));
    if (parsed && !img.hasImage) return true;  // the image follows as a pixel opcode
    if (parsed) charge(int64_t{img.width} * img.height);
    QuickTimeAffine a;
    const bool placed = parsed && quickTimeAffine(img, a);
    SurfacePtr s;
    const Decoding decoded = decodedQuickTime(at, img, a, parsed, placed, s, err);
    if (decoded == Decoding::PainterFull) return true;  // the run stops
    if (decoded == Decoding::Failed) {
        // What follows is drawn; a pixel opcode among it is the image's fallback, and without
        // one the picture fails.
        if (report_.message.empty()) report_.message = err;
        qtFailed_ = true;
        qtFallbackSeen_ = false;
        return true;
    }
    // What follows, up to the next QuickTime image, stands in for this one elsewhere.
    suppress_ = true;
    if (placed) placeQuickTime(img, a, std::move(s));
    return true;
}

}  // namespace zed::render
