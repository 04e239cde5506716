// zedpict.hpp: a header-only C++20 layer over the C interface of zedpict.h, for C++ hosts.
//
// Needs C++20 (std::span). It adds no symbols to the library: everything here is inline and
// calls the six entry points and zedErrorText.
//
//   zedpict::Reader reader;
//   if (zedpict::Status s = reader.open("in.pict"); !s) { std::puts(s.message()); return 1; }
//   std::size_t bytes = 0;
//   zedpict::throwIfError(reader.lineBytes(bytes));   // or test the Status yourself
//   std::vector<uint8_t> line(bytes);
//   for (int y = 0; y < reader.info().height; ++y) zedpict::throwIfError(reader.readLine(line));
//
// Errors. Every call returns a zedpict::Status: code() is an ErrorCode (ZED_OK for success),
// ZED_TABLE_FULL when ZEDOPEN found all four slots in use, or one of the two codes below that
// only this layer reports. message() gives the same words as zedErrorText. A Reader or Writer
// that holds no open picture answers every call with ZED_ERR_BAD_HANDLE, as the C interface
// does for a handle that names no open file, except close(), which then does nothing.
//
// Exceptions are optional: throwIfError(status) throws zedpict::Error (derived from
// std::runtime_error, carrying the Status) when the status is not ZED_OK. It exists only when
// the host is compiled with exceptions enabled; nothing else in this header throws.
//
// Ownership. Reader and Writer are move-only and close their picture on destruction. The
// library keeps the address of the ImageInfo given to ZEDOPEN for the life of the handle, so
// that record lives in a heap block owned by the object and does not move when the object does.
// The library allows four open pictures at a time in the whole process. Objects on different
// threads may be used at once; one object is used by one thread at a time.
#ifndef ZEDPICT_HPP
#define ZEDPICT_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "zedpict.h"

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
#include <stdexcept>
#define ZEDPICT_HPP_EXCEPTIONS 1
#endif

namespace zedpict {

class Status {
  public:
    // Codes beyond every ErrorCode, reported by this layer before it calls the library.
    static constexpr int kBufferTooSmall = 0x100;  // the span cannot hold what was asked
    static constexpr int kAlreadyOpen = 0x101;     // open() on an object that holds a picture

    constexpr Status() noexcept = default;
    constexpr explicit Status(int code) noexcept : code_(code) {}

    // A ZEDOPEN result: a handle (>= 0) is success; -1 is ZED_TABLE_FULL; -n is ErrorCode n.
    static constexpr Status fromOpenResult(int result) noexcept {
        if (result >= 0) return Status();
        return Status(result == ZED_TABLE_FULL ? ZED_TABLE_FULL : -result);
    }

    constexpr int code() const noexcept { return code_; }
    constexpr bool ok() const noexcept { return code_ == ZED_OK; }
    constexpr explicit operator bool() const noexcept { return ok(); }
    const char *message() const noexcept {
        switch (code_) {
            case kBufferTooSmall:
                return "the buffer is too small for what was asked";
            case kAlreadyOpen:
                return "a picture is already open on this object";
            default:
                return zedErrorText(code_);
        }
    }
    friend constexpr bool operator==(Status a, Status b) noexcept { return a.code_ == b.code_; }

  private:
    int code_ = ZED_OK;
};

#ifdef ZEDPICT_HPP_EXCEPTIONS
class Error : public std::runtime_error {
  public:
    explicit Error(Status status) : std::runtime_error(status.message()), status_(status) {}
    Status status() const noexcept { return status_; }

  private:
    Status status_;
};

// Throws Error when `status` is not ZED_OK.
inline void throwIfError(Status status) {
    if (!status.ok()) throw Error(status);
}
#endif

// What a palette query delivers: `entries` RGB triples at the start of `rgb`. Line modes 0 and
// 1 give one entry per pixel value; every other line mode gives 256 entries, each pixel value's
// colour repeated so that a sample scaled to a byte indexes it directly.
struct Palette {
    std::array<uint8_t, 768> rgb{};
    std::size_t entries = 0;
};

// Dots per inch, whole numbers.
struct Resolution {
    uint16_t horizontal = 72;
    uint16_t vertical = 72;
};

namespace detail {

// One open picture: its handle, the ImageInfo the library points at, and the line mode last
// set (the library does not report it back, and the palette's length depends on it).
struct Picture {
    ImageInfo info{};
    int16_t handle = -1;
    int lineMode = ZED_LINE_SCALED;
};

class PictureOwner {
  public:
    PictureOwner() noexcept = default;
    PictureOwner(PictureOwner &&other) noexcept : picture_(std::move(other.picture_)) {}
    PictureOwner &operator=(PictureOwner &&other) noexcept {
        if (this != &other) {
            (void)close();
            picture_ = std::move(other.picture_);
        }
        return *this;
    }
    PictureOwner(const PictureOwner &) = delete;
    PictureOwner &operator=(const PictureOwner &) = delete;
    ~PictureOwner() { (void)close(); }

    bool isOpen() const noexcept { return picture_ != nullptr; }
    // The C handle, for calls this layer does not wrap; -1 when nothing is open.
    int16_t handle() const noexcept { return picture_ ? picture_->handle : int16_t{-1}; }

    // Closes the picture (ZEDCLOSE) and reports its status; the object is empty afterwards
    // whatever the status. Does nothing and returns ZED_OK when nothing is open.
    Status close() noexcept {
        if (!picture_) return Status();
        const int16_t result = ZEDCLOSE(picture_->handle);
        picture_.reset();
        return Status(result);
    }

    // Bytes of one host line in the current line mode.
    Status lineBytes(std::size_t &bytes) const noexcept {
        bytes = 0;
        if (!picture_) return Status(ZED_ERR_BAD_HANDLE);
        // The library reports the size as a 16-bit word; it is never negative.
        uint16_t size = 0;
        const Status s(ZEDCONTROL(picture_->handle, ZED_CTL_LINE_SIZE, 0, 0, &size));
        if (s.ok()) bytes = size;
        return s;
    }

    // Sets the layout of host lines: ZED_LINE_PACKED, _INDEX, _HIGH or _SCALED, plus
    // ZED_LINE_INVERT for inverted samples when reading.
    Status setLineMode(int mode) noexcept {
        if (!picture_) return Status(ZED_ERR_BAD_HANDLE);
        const Status s(ZEDCONTROL(picture_->handle, ZED_CTL_LINE_MODE, static_cast<int16_t>(mode),
                                  0, nullptr));
        if (s.ok()) picture_->lineMode = static_cast<int16_t>(mode);
        return s;
    }

    // Bytes a palette set takes and a one-entry-per-value query gives: 3 per pixel value.
    Status paletteBytes(std::size_t &bytes) const noexcept {
        bytes = 0;
        if (!picture_) return Status(ZED_ERR_BAD_HANDLE);
        uint16_t size = 0;
        const Status s(
            ZEDCONTROL(picture_->handle, ZED_CTL_PALETTE | ZED_CTL_PALETTE_SIZE_FLAG, 0, 0, &size));
        if (s.ok()) bytes = size;
        return s;
    }

  protected:
    // Runs ZEDOPEN on a fresh heap-held ImageInfo (copied from `info` when creating).
    Status openPicture(const void *target, uint16_t mode, const ImageInfo *info) noexcept {
        if (picture_) return Status(Status::kAlreadyOpen);
        std::unique_ptr<Picture> picture(new (std::nothrow) Picture);
        if (!picture) return Status(ZED_ERR_NO_MEMORY);
        if (info) picture->info = *info;
        const int16_t result = ZEDOPEN(target, mode, &picture->info);
        const Status s = Status::fromOpenResult(result);
        if (!s.ok()) return s;
        picture->handle = result;
        picture_ = std::move(picture);
        return s;
    }

    // Checks that `available` bytes hold `count` lines; gives the size of one line.
    Status checkLines(std::size_t available, int count, std::size_t &lineSize) const noexcept {
        const Status s = lineBytes(lineSize);
        if (!s.ok()) return s;
        // No picture has more lines than a 16-bit count can name.
        if (count > INT16_MAX) return Status(ZED_ERR_BAD_HANDLE);
        if (count > 0 && lineSize != 0 && static_cast<std::size_t>(count) > available / lineSize) {
            return Status(Status::kBufferTooSmall);
        }
        return s;
    }

    std::unique_ptr<Picture> picture_;
};

}  // namespace detail

// Reads a picture line by line.
class Reader : public detail::PictureOwner {
  public:
    Reader() noexcept = default;

    // Opens the file at `path` with the library's own file access. The picture is found
    // wherever hosts meet one: behind the 512-byte file header, without it (from a resource or
    // the clipboard) or behind a MacBinary header (ZED_MODE_FIND_PICTURE). `findPicture` false
    // reads only a picture behind the file header, as ZEDOPEN does without the bit.
    Status open(const char *path, bool findPicture = true) noexcept {
        return openPicture(path, readMode(findPicture), nullptr);
    }
    Status open(const std::string &path, bool findPicture = true) noexcept {
        return open(path.c_str(), findPicture);
    }
    // Opens through the host's callbacks. The library copies the table; its `open` receives
    // the address of `io` as its name, so `io` may be the first member of a larger host struct.
    Status open(const IoVector &io, bool findPicture = true) noexcept {
        return openPicture(&io, static_cast<uint16_t>(readMode(findPicture) | ZED_MODE_HOST_IO),
                           nullptr);
    }

  private:
    static constexpr uint16_t readMode(bool findPicture) noexcept {
        return findPicture ? uint16_t{ZED_MODE_READ | ZED_MODE_FIND_PICTURE}
                           : uint16_t{ZED_MODE_READ};
    }

  public:
    // The picture's description as the library filled it; zero-filled when nothing is open.
    const ImageInfo &info() const noexcept { return picture_ ? picture_->info : empty_; }

    // Reads `count` lines into `lines`, one after another, lineBytes() apart. Fewer than one
    // line reads nothing. The span must hold all of them.
    Status readLines(std::span<uint8_t> lines, int count) noexcept {
        std::size_t lineSize = 0;
        const Status checked = checkLines(lines.size(), count, lineSize);
        if (!checked.ok() || count < 1) return checked;
        return Status(ZEDGETLINE(picture_->handle, static_cast<int16_t>(count), lines.data(), 0));
    }
    Status readLine(std::span<uint8_t> line) noexcept { return readLines(line, 1); }

    // Positions so that the next line read is `line` (0 to the height).
    Status seek(int line) noexcept {
        if (!picture_) return Status(ZED_ERR_BAD_HANDLE);
        if (line < 0 || line > INT16_MAX) return Status(ZED_ERR_BAD_HANDLE);
        return Status(ZEDSEEK(picture_->handle, static_cast<int16_t>(line)));
    }

    // The palette in the current line mode.
    Status palette(Palette &out) const noexcept {
        out = Palette();
        std::size_t bytes = 0;
        const Status sized = paletteBytes(bytes);
        if (!sized.ok()) return sized;
        const Status s(ZEDCONTROL(picture_->handle, ZED_CTL_PALETTE, 0, 0, out.rgb.data()));
        if (!s.ok()) return s;
        const bool perValue =
            picture_->lineMode == ZED_LINE_PACKED || picture_->lineMode == ZED_LINE_INDEX;
        out.entries = perValue ? bytes / 3 : 256;
        return s;
    }

    Status resolution(Resolution &out) const noexcept {
        out = Resolution();
        if (!picture_) return Status(ZED_ERR_BAD_HANDLE);
        int32_t values[2] = {0, 0};
        const Status s(ZEDCONTROL(picture_->handle, ZED_CTL_RESOLUTION, 0x3, 0, values));
        if (!s.ok()) return s;
        out.horizontal = static_cast<uint16_t>(values[0]);
        out.vertical = static_cast<uint16_t>(values[1]);
        return s;
    }

  private:
    static constexpr ImageInfo empty_{};
};

// Creates a picture and writes it line by line. finish() completes the file and reports
// whether that worked; a Writer destroyed unfinished completes the file too but cannot tell.
class Writer : public detail::PictureOwner {
  public:
    Writer() noexcept = default;

    // Creates (or empties) the file at `path` for the image `info` describes: width, height,
    // colorType, bitsPerSample (1, 2, 4, 8; 5 for 16-bit direct colour) and compression.
    Status open(const char *path, const ImageInfo &info) noexcept {
        return openPicture(path, ZED_MODE_CREATE, &info);
    }
    Status open(const std::string &path, const ImageInfo &info) noexcept {
        return open(path.c_str(), info);
    }
    // Creates through the host's callbacks; see Reader::open(const IoVector &).
    Status open(const IoVector &io, const ImageInfo &info) noexcept {
        return openPicture(&io, ZED_MODE_CREATE | ZED_MODE_HOST_IO, &info);
    }

    const ImageInfo &info() const noexcept { return picture_ ? picture_->info : empty_; }

    // Sets the colour table of an indexed picture from RGB triples, one per pixel value
    // (paletteBytes() of them). Pictures without a colour table accept it and ignore it.
    Status setPalette(std::span<const uint8_t> rgb) noexcept {
        std::size_t bytes = 0;
        const Status sized = paletteBytes(bytes);
        if (!sized.ok()) return sized;
        if (rgb.size() < bytes) return Status(Status::kBufferTooSmall);
        return Status(
            ZEDCONTROL(picture_->handle, ZED_CTL_PALETTE, 0, 0, const_cast<uint8_t *>(rgb.data())));
    }

    Status setResolution(Resolution dpi) noexcept {
        if (!picture_) return Status(ZED_ERR_BAD_HANDLE);
        int32_t values[2] = {dpi.horizontal, dpi.vertical};
        return Status(ZEDCONTROL(picture_->handle, ZED_CTL_RESOLUTION, 0x3, 0, values));
    }

    // Writes `count` lines from `lines`, lineBytes() apart. Fewer than one line writes nothing.
    Status writeLines(std::span<const uint8_t> lines, int count) noexcept {
        std::size_t lineSize = 0;
        const Status checked = checkLines(lines.size(), count, lineSize);
        if (!checked.ok() || count < 1) return checked;
        return Status(ZEDPUTLINE(picture_->handle, static_cast<int16_t>(count), lines.data(), 0));
    }
    Status writeLine(std::span<const uint8_t> line) noexcept { return writeLines(line, 1); }

    // Completes and closes the file. Returns ZED_ERR_BAD_HANDLE when nothing is open.
    Status finish() noexcept {
        if (!picture_) return Status(ZED_ERR_BAD_HANDLE);
        return close();
    }

  private:
    static constexpr ImageInfo empty_{};
};

}  // namespace zedpict

#endif  // ZEDPICT_HPP
