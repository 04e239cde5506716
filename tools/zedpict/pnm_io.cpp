#include "pnm_io.h"

#include <netpbm/pam.h>

#include <csetjmp>
#include <cstring>

namespace zedcli {
namespace {

// libnetpbm ends a failing call with pm_error, which prints through the error message hook
// and then longjmps to the buffer set with pm_setjmpbuf.
char lastMessage[256] = "";

void keepMessage(const char *message) {
    std::snprintf(lastMessage, sizeof lastMessage, "%s", message);
    const size_t n = std::strlen(lastMessage);
    if (n > 0 && lastMessage[n - 1] == '\n') lastMessage[n - 1] = '\0';
}

void dropMessage(const char *) {}

// Runs `body` with libnetpbm's failures landing here: the row it allocated (in `row`) is
// freed and `error` is the message printed, or `fallback` when there was none. The jump
// buffer is cleared on every way out. What `body` holds must need no destruction, as a jump
// passes over it.
template <typename Body>
bool catchPnmFailure(tuple *volatile &row, const char *fallback, std::string &error, Body body) {
    jmp_buf jump;
    lastMessage[0] = '\0';
    if (setjmp(jump)) {
        if (row) pnm_freepamrow(row);
        pm_setjmpbuf(nullptr);
        error = lastMessage[0] ? lastMessage : fallback;
        return false;
    }
    pm_setjmpbuf(&jump);
    const bool done = body();
    pm_setjmpbuf(nullptr);
    return done;
}

}  // namespace

void initPnm(const char *programName) {
    pm_init(programName, 0);
    pm_setusererrormsgfn(keepMessage);
    pm_setusermessagefn(dropMessage);
}

bool isPnmSignature(const unsigned char *bytes, size_t size) {
    return size >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7';
}

bool writePnm(std::FILE *file, const Image &image, PnmFormat format, std::string &error) {
    const std::vector<uint8_t> rgb = toRgb(image);
    const bool alpha = format == PnmFormat::Pam && image.kind == PixelKind::Rgba;
    struct pam pam;
    std::memset(&pam, 0, sizeof pam);
    pam.size = sizeof pam;
    pam.len = PAM_STRUCT_SIZE(tuple_type);
    pam.file = file;
    pam.plainformat = 0;
    pam.width = image.width;
    pam.height = image.height;
    pam.maxval = 255;
    switch (format) {
        case PnmFormat::Pbm:
            pam.format = RPBM_FORMAT, pam.depth = 1, pam.maxval = 1;
            std::strcpy(pam.tuple_type, PAM_PBM_TUPLETYPE);
            break;
        case PnmFormat::Pgm:
            pam.format = RPGM_FORMAT, pam.depth = 1;
            std::strcpy(pam.tuple_type, PAM_PGM_TUPLETYPE);
            break;
        case PnmFormat::Ppm:
            pam.format = RPPM_FORMAT, pam.depth = 3;
            std::strcpy(pam.tuple_type, PAM_PPM_TUPLETYPE);
            break;
        case PnmFormat::Pam:
            pam.format = PAM_FORMAT, pam.depth = alpha ? 4 : 3;
            std::strcpy(pam.tuple_type, alpha ? PAM_PPM_ALPHA_TUPLETYPE : PAM_PPM_TUPLETYPE);
            break;
    }
    tuple *volatile row = nullptr;
    return catchPnmFailure(row, "cannot write the image", error, [&] {
        pnm_writepaminit(&pam);
        row = pnm_allocpamrow(&pam);
        for (int y = 0; y < image.height; ++y) {
            const uint8_t *in = rgb.data() + static_cast<size_t>(3) * image.width * y;
            for (int x = 0; x < image.width; ++x, in += 3) {
                tuple t = row[x];
                if (format == PnmFormat::Pbm) {
                    t[0] = luma(in[0], in[1], in[2]) < 128 ? 0 : 1;  // 0 is black
                } else if (format == PnmFormat::Pgm) {
                    t[0] = luma(in[0], in[1], in[2]);
                } else {
                    t[0] = in[0], t[1] = in[1], t[2] = in[2];
                    if (alpha)
                        t[3] = image.pixels[(static_cast<size_t>(image.width) * y + x) * 4 + 3];
                }
            }
            pnm_writepamrow(&pam, row);
        }
        pnm_freepamrow(row);
        row = nullptr;
        return true;
    });
}

struct PnmRows::State {
    struct pam pam;
    tuple *row = nullptr;
};

PnmRows::PnmRows() : state_(std::make_unique<State>()) {
    std::memset(&state_->pam, 0, sizeof state_->pam);
}

PnmRows::~PnmRows() {
    if (state_->row) pnm_freepamrow(state_->row);
}

size_t PnmRows::rowBytes() const {
    const size_t channels = kind_ == PixelKind::Rgba ? 4 : kind_ == PixelKind::Rgb ? 3 : 1;
    return static_cast<size_t>(width_) * channels;
}

bool PnmRows::open(std::FILE *file, std::string &error) {
    // The row is kept by this object, not freed by a failure.
    tuple *volatile none = nullptr;
    struct pam &pam = state_->pam;
    return catchPnmFailure(none, "cannot read the image", error, [&] {
        pnm_readpaminit(file, &pam, PAM_STRUCT_SIZE(tuple_type));
        // PICT coordinates are signed 16-bit.
        if (pam.width <= 0 || pam.height <= 0 || pam.width > 32767 || pam.height > 32767 ||
            pam.depth == 0) {
            error = "image size not usable for a PICT picture";
            return false;
        }
        width_ = pam.width;
        height_ = pam.height;
        if (pam.depth >= 4 && std::strcmp(pam.tuple_type, PAM_PPM_ALPHA_TUPLETYPE) == 0)
            kind_ = PixelKind::Rgba;
        else if (pam.depth >= 3)
            kind_ = PixelKind::Rgb;
        else
            kind_ = PixelKind::Grey;
        state_->row = pnm_allocpamrow(&pam);
        return true;
    });
}

bool PnmRows::next(uint8_t *out, std::string &error) {
    tuple *volatile none = nullptr;
    struct pam &pam = state_->pam;
    tuple *row = state_->row;
    const unsigned channels = static_cast<unsigned>(rowBytes() / static_cast<size_t>(width_));
    const sample maxval = pam.maxval;
    return catchPnmFailure(none, "cannot read the image", error, [&] {
        pnm_readpamrow(&pam, row);
        for (int x = 0; x < width_; ++x)
            for (unsigned c = 0; c < channels; ++c)
                *out++ = static_cast<uint8_t>((row[x][c] * 255 + maxval / 2) / maxval);
        return true;
    });
}

bool readPnm(std::FILE *file, Image &image, std::string &error) {
    image = Image{};
    PnmRows rows;
    if (!rows.open(file, error)) return false;
    image.width = rows.width();
    image.height = rows.height();
    image.kind = rows.kind();
    image.pixels.resize(image.rowBytes() * image.height);
    for (int y = 0; y < image.height; ++y)
        if (!rows.next(image.row(y), error)) return false;
    return true;
}

}  // namespace zedcli
