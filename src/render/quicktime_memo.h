// What the runs over one picture learn of its QuickTime images, kept between them.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "render/cairo_bridge.h"

namespace zed::render {

// What the runs over one picture learnt of its QuickTime images, so that each is decoded once
// whatever the number of strips: whether the image at an opcode offset decoded, and the decoded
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
    // The image decoded from the opcode at `at` (a new reference), or null.
    [[nodiscard]] SurfacePtr image(int64_t at) const {
        for (const Image &i : images)
            if (i.at == at) return shareSurface(i.surface);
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

}  // namespace zed::render
