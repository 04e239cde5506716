#include "pnm_io.h"

#include <netpbm/pam.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <vector>

#include "output.h"

namespace zedcli {
namespace {

// The size of struct pam up to and including tuple_type, which tells libnetpbm which fields
// the caller knows. (libnetpbm's own PAM_STRUCT_SIZE macro takes it through a null pointer.)
constexpr int kPamSize =
    static_cast<int>(offsetof(struct pam, tuple_type) + sizeof(pam::tuple_type));

// libnetpbm ends a failing call with pm_error, which prints through the error message hook
// and then longjmps to the buffer set with pm_setjmpbuf.
char lastMessage[256] = "";

void keepMessage(const char *message) {
    std::snprintf(lastMessage, sizeof lastMessage, "%s", message);
    const size_t n = std::strlen(lastMessage);
    if (n > 0 && lastMessage[n - 1] == '\n') lastMessage[n - 1] = '\0';
}

void dropMessage(const char *) {}

// Runs `body` with libnetpbm's failures landing here: `error` is the message printed, or
// `fallback` when there was none. The jump buffer is cleared on every way out. What `body`
// holds must need no destruction, as a jump passes over it.
template <typename Body>
bool catchPnmFailure(const char *fallback, std::string &error, Body body) {
    jmp_buf jump;
    lastMessage[0] = '\0';
    if (setjmp(jump)) {
        pm_setjmpbuf(nullptr);
        error = lastMessage[0] ? lastMessage : fallback;
        return false;
    }
    pm_setjmpbuf(&jump);
    const bool done = body();
    pm_setjmpbuf(nullptr);
    return done;
}

// Rows of a fixed size from a position of the input on, read a block of whole rows at a time
// (about kBlock bytes, at least one row) and handed out where they lie in the block: one copy,
// the system's, between the file and the row's user.
class BlockRows {
  public:
    static constexpr size_t kBlock = size_t{128} << 10;

    void start(Input &input, int64_t at, size_t rowBytes, int rows) {
        input_ = &input;
        at_ = at;
        rowBytes_ = rowBytes;
        rowsLeft_ = static_cast<size_t>(rows);
        blockRows_ = std::clamp<size_t>(kBlock / rowBytes, 1, rowsLeft_);
        block_.resize(blockRows_ * rowBytes);
    }

    // The next row; null with `error` set when the input fails or ends before it.
    const uint8_t *next(std::string &error) {
        if (offset_ == filled_ && !fill(error)) return nullptr;
        const uint8_t *row = block_.data() + offset_;
        offset_ += rowBytes_;
        return row;
    }

  private:
    // The next block: as many of the rows left as it holds, or as many whole rows as the
    // input still has.
    bool fill(std::string &error) {
        const size_t want = std::min(blockRows_, rowsLeft_) * rowBytes_;
        size_t have = 0;
        if (want > 0 && !input_->seek(at_)) {
            error = input_->error();
            return false;
        }
        while (have < want) {
            const int64_t got = input_->read(block_.data() + have, want - have);
            if (got < 0) {
                error = input_->error();
                return false;
            }
            if (got == 0) break;
            have += static_cast<size_t>(got);
        }
        at_ += static_cast<int64_t>(have);
        const size_t rows = have / rowBytes_;
        rowsLeft_ -= rows;
        offset_ = 0;
        filled_ = rows * rowBytes_;
        if (rows > 0) return true;
        error = "the image ends early";
        return false;
    }

    Input *input_ = nullptr;
    int64_t at_ = 0;  // where the next block starts in the input
    size_t rowBytes_ = 0;
    size_t rowsLeft_ = 0;  // rows not yet read into a block
    size_t blockRows_ = 0;
    std::vector<uint8_t> block_;
    size_t offset_ = 0;  // of the next row in the block
    size_t filled_ = 0;  // bytes of whole rows in the block
};

class PnmLines : public LineSource {
  public:
    PnmLines() { std::memset(&pam_, 0, sizeof pam_); }
    ~PnmLines() override {
        if (row_) pnm_freepamrow(row_);
    }

    bool open(Input &input, std::string &error) {
        std::FILE *file = input.file();
        if (!file) {
            error = "cannot read the image";
            return false;
        }
        bool usable = true;
        const bool read = catchPnmFailure("cannot read the image", error, [&] {
            pnm_readpaminit(file, &pam_, kPamSize);
            // Sizes are checked before any row is allocated.
            if (pam_.width <= 0 || pam_.height <= 0 || pam_.width > 0x7fff ||
                pam_.height > 0x7fff || pam_.depth == 0) {
                usable = false;
                return false;
            }
            return true;
        });
        if (!usable) {
            error = "image of " + std::to_string(pam_.width) + " x " + std::to_string(pam_.height) +
                    " pixels; a picture holds at most 32767 x 32767";
            return false;
        }
        if (!read) return false;
        layout_.width = pam_.width;
        layout_.height = pam_.height;
        if (pam_.depth >= 4 && std::strcmp(pam_.tuple_type, PAM_PPM_ALPHA_TUPLETYPE) == 0)
            layout_.kind = PixelKind::Rgba;
        else if (pam_.depth >= 3)
            layout_.kind = PixelKind::Rgb;
        else
            layout_.kind = PixelKind::Grey;
        // Binary rows of byte samples in the order the row takes them are read as they are.
        const bool binary =
            pam_.format == RPPM_FORMAT || pam_.format == RPGM_FORMAT || pam_.format == PAM_FORMAT;
        direct_ =
            binary && pam_.maxval == 255 && static_cast<size_t>(pam_.depth) == layout_.channels();
        bits_ = pam_.format == RPBM_FORMAT;
        if (direct_ || bits_) {
            // The rows start where the header ends, after the bytes the stream has read ahead.
            const off_t at = ftello(file);
            if (at < 0) {
                error = "cannot read the image";
                return false;
            }
            const size_t width = static_cast<size_t>(pam_.width);
            blocks_.start(input, at, direct_ ? layout_.rowBytes() : (width + 7) / 8, pam_.height);
            if (direct_) stored_ = StoredRows{input.descriptor(), at};
        }
        if (direct_) return true;
        // Binary PBM rows are eight pixels a byte, 1 for black: widened by a table of bytes.
        if (bits_) {
            for (unsigned v = 0; v < 256; ++v)
                for (unsigned b = 0; b < 8; ++b) widened_[v][b] = (v & (0x80u >> b)) ? 0 : 255;
            return true;
        }
        // Samples of any maxval to 0..255 through a table made once.
        scale_.resize(static_cast<size_t>(pam_.maxval) + 1);
        for (size_t v = 0; v < scale_.size(); ++v)
            scale_[v] = static_cast<uint8_t>((v * 255 + pam_.maxval / 2) / pam_.maxval);
        return catchPnmFailure("cannot read the image", error, [&] {
            row_ = pnm_allocpamrow(&pam_);
            return true;
        });
    }

    bool storedRows(StoredRows &where) const override {
        where = stored_;
        return stored_.fd >= 0;
    }

    const uint8_t *nextInPlace(uint8_t *scratch, std::string &error) override {
        if (direct_) return blocks_.next(error);
        return next(scratch, error) ? scratch : nullptr;
    }

    bool next(uint8_t *out, std::string &error) override {
        if (direct_) {
            const uint8_t *row = blocks_.next(error);
            if (row) std::memcpy(out, row, layout_.rowBytes());
            return row != nullptr;
        }
        if (bits_) {
            const uint8_t *packed = blocks_.next(error);
            if (!packed) return false;
            const size_t width = static_cast<size_t>(layout_.width);
            const size_t whole = width / 8;
            for (size_t i = 0; i < whole; ++i) std::memcpy(out + 8 * i, widened_[packed[i]], 8);
            for (size_t x = whole * 8; x < width; ++x) out[x] = widened_[packed[whole]][x & 7];
            return true;
        }
        tuple *row = row_;
        const int width = layout_.width;
        const unsigned channels = static_cast<unsigned>(layout_.channels());
        const uint8_t *scale = scale_.data();
        const sample maxval = pam_.maxval;
        struct pam *pam = &pam_;
        return catchPnmFailure("cannot read the image", error, [&] {
            pnm_readpamrow(pam, row);
            for (int x = 0; x < width; ++x)
                for (unsigned c = 0; c < channels; ++c)
                    *out++ = scale[std::min<sample>(row[x][c], maxval)];
            return true;
        });
    }

  private:
    struct pam pam_;
    tuple *row_ = nullptr;
    bool direct_ = false;  // binary rows of byte samples in the row's order
    bool bits_ = false;    // binary PBM rows
    BlockRows blocks_;     // the rows of either
    StoredRows stored_;    // direct rows of a regular file
    std::vector<uint8_t> scale_;
    uint8_t widened_[256][8] = {};
};

class PnmSink : public LineSink {
  public:
    PnmSink(std::FILE *file, PnmFormat format) : file_(file), format_(format) {}

    bool start(const LineLayout &layout, std::string &error) override {
        struct pam pam;
        std::memset(&pam, 0, sizeof pam);
        pam.size = sizeof pam;
        pam.len = kPamSize;
        pam.file = file_;
        pam.plainformat = 0;
        pam.width = layout.width;
        pam.height = layout.height;
        pam.maxval = 255;
        channels_ = layout.channels();
        width_ = static_cast<size_t>(layout.width);
        switch (format_) {
            case PnmFormat::Pbm:
                pam.format = RPBM_FORMAT, pam.depth = 1, pam.maxval = 1;
                std::strcpy(pam.tuple_type, PAM_PBM_TUPLETYPE);
                packed_.resize((width_ + 7) / 8);
                break;
            case PnmFormat::Pgm:
                pam.format = RPGM_FORMAT, pam.depth = 1;
                std::strcpy(pam.tuple_type, PAM_PGM_TUPLETYPE);
                break;
            case PnmFormat::Ppm:
                pam.format = RPPM_FORMAT, pam.depth = 3;
                std::strcpy(pam.tuple_type, PAM_PPM_TUPLETYPE);
                break;
            case PnmFormat::Pam: {
                const bool alpha = layout.kind == PixelKind::Rgba;
                pam.format = PAM_FORMAT, pam.depth = alpha ? 4 : 3;
                std::strcpy(pam.tuple_type, alpha ? PAM_PPM_ALPHA_TUPLETYPE : PAM_PPM_TUPLETYPE);
                break;
            }
        }
        return catchPnmFailure("cannot write the image", error, [&] {
            pnm_writepaminit(&pam);
            return true;
        });
    }

    bool put(const uint8_t *row, std::string &error) override {
        // Binary Netpbm rows of maxval 255 are the bytes themselves; PBM packs eight pixels a
        // byte, most significant first, 1 for black.
        const uint8_t *bytes = row;
        size_t count = width_ * channels_;
        if (format_ == PnmFormat::Pbm) {
            std::fill(packed_.begin(), packed_.end(), 0);
            for (size_t x = 0; x < width_; ++x)
                if (row[x] < 128) packed_[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            bytes = packed_.data();
            count = packed_.size();
        }
        if (std::fwrite(bytes, 1, count, file_) == count) return true;
        error = "cannot write: " + systemReason(errno);
        return false;
    }

    bool finish(std::string &) override { return true; }

  private:
    std::FILE *file_;
    PnmFormat format_;
    size_t channels_ = 3;
    size_t width_ = 0;
    std::vector<uint8_t> packed_;
};

}  // namespace

void initPnm(const char *programName) {
    pm_init(programName, 0);
    pm_setusererrormsgfn(keepMessage);
    pm_setusermessagefn(dropMessage);
}

std::unique_ptr<LineSource> openPnm(Input &input, std::string &error) {
    auto lines = std::make_unique<PnmLines>();
    if (!lines->open(input, error)) return nullptr;
    return lines;
}

std::unique_ptr<LineSink> pnmSink(std::FILE *file, PnmFormat format) {
    return std::make_unique<PnmSink>(file, format);
}

}  // namespace zedcli
