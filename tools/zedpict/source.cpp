/*
 * Lets the line module read an Input through file-style callbacks that work on a fixed table of 16
 * handles. PictSource::load puts the callbacks in its View, and viewOpen turns the name it is
 * given back into that View. Each handle keeps its own position and viewRead seeks the Input to it
 * before reading, so several handles can share one Input.
 */
#include "source.h"

#include <array>

#include "status.h"

namespace zedcli {
namespace {

// Handles index a small table of open positions, one per open picture.
struct OpenView {
    PictSource::View *view = nullptr;
    int64_t position = 0;
};
std::array<OpenView, 16> openViews{};

OpenView *viewOf(int16_t handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= openViews.size()) return nullptr;
    return openViews[handle].view ? &openViews[handle] : nullptr;
}

int16_t viewOpen(const void *name, uint16_t oflag, int16_t) {
    if (oflag & ZED_O_RDWR) return -1;  // the CLI's inputs are read-only
    for (size_t i = 0; i < openViews.size(); ++i) {
        // A null view marks a free slot; viewClose resets the slot so that it can be used again.
        if (!openViews[i].view) {
            openViews[i].view = static_cast<PictSource::View *>(const_cast<void *>(name));
            openViews[i].position = 0;
            return static_cast<int16_t>(i);
        }
    }
    return -1;
}

int16_t viewClose(int16_t handle) {
    OpenView *v = viewOf(handle);
    if (!v) return -1;
    *v = OpenView{};
    return 0;
}

uint16_t viewRead(int16_t handle, void *buffer, uint16_t count) {
    OpenView *v = viewOf(handle);
    if (!v) return 0;
    Input &in = *v->view->input;
    auto *out = static_cast<uint8_t *>(buffer);
    uint16_t done = 0;
    // Short reads are repeated until count is met; at the end or on a failure the bytes already
    // read are still returned.
    while (done < count && in.seek(v->position)) {
        const int64_t got = in.read(out + done, count - done);
        if (got <= 0) break;
        done = static_cast<uint16_t>(done + got);
        v->position += got;
    }
    return done;
}

uint16_t viewWrite(int16_t, const void *, uint16_t) {
    return 0;
}

int32_t viewSeek(int16_t handle, int32_t offset, int16_t origin) {
    OpenView *v = viewOf(handle);
    if (!v) return -1;
    Input *input = v->view->input;
    return hostSeek(v->position, offset, origin, [input] { return input->size(); });
}

}  // namespace

void PictSource::load(Input &input) {
    view_.io = IoVector{viewOpen, viewClose, viewRead, viewWrite, viewSeek};
    view_.input = &input;
}

}  // namespace zedcli
