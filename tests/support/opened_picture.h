// A picture opened for reading through a memory file for the length of a scope: the open is
// checked when it is made and the handle closed (and the close checked) when the scope ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "support/mem_io.h"
#include "zedpict.h"

namespace zedtest {

class OpenedPicture {
  public:
    explicit OpenedPicture(std::vector<uint8_t> bytes) : file_(std::move(bytes)) {
        handle_ = file_.openForReading(info_);
        EXPECT_GE(handle_, 0) << "the picture did not open";
    }
    ~OpenedPicture() {
        if (handle_ >= 0) {
            EXPECT_EQ(ZEDCLOSE(handle_), 0);
        }
    }
    OpenedPicture(const OpenedPicture &) = delete;
    OpenedPicture &operator=(const OpenedPicture &) = delete;

    // Whether the open gave a handle; ASSERT_TRUE(picture) ends a test that cannot go on.
    explicit operator bool() const { return handle_ >= 0; }
    int16_t handle() const { return handle_; }
    MemFile &file() { return file_; }
    const ImageInfo &info() const { return info_; }

    // Closes the handle now and answers what ZEDCLOSE answered.
    int16_t close() {
        const int16_t r = ZEDCLOSE(handle_);
        handle_ = -1;
        return r;
    }

  private:
    MemFile file_;
    ImageInfo info_{};
    int16_t handle_ = -1;
};

// The host line size of an open handle, as a host asks for it (ZED_CTL_LINE_SIZE).
inline uint16_t lineSizeOf(int16_t handle) {
    uint16_t bytes = 0;
    EXPECT_EQ(ZEDCONTROL(handle, ZED_CTL_LINE_SIZE, 0, 0, &bytes), ZED_OK);
    return bytes;
}

}  // namespace zedtest
