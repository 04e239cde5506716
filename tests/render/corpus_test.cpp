// Every picture of the shared corpus renders, and where a peer renderer's PNG is at hand the
// two agree in size and, within a mean absolute sample difference, in content. The peer
// differs from QuickDraw in a few known ways, listed with the bound each file is held to.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/mem_io.h"
#include "zedpict_render.h"

namespace {

struct Raster {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// A PNG as 8-bit RGB over white.
bool readPng(const std::string &path, Raster &out) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    out.width = static_cast<int32_t>(img.width);
    out.height = static_cast<int32_t>(img.height);
    out.rgb.resize(PNG_IMAGE_SIZE(img));
    png_color white{255, 255, 255};
    const bool ok = png_image_finish_read(&img, &white, out.rgb.data(), 0, nullptr) != 0;
    png_image_free(&img);
    return ok;
}

int renderFile(const std::string &path, Raster &out, std::string &message, unsigned flags = 0,
               double dpi = 0) {
    ZedRender *r = zedRenderNew();
    zedRenderSetFlags(r, flags);
    zedRenderSetDpi(r, dpi);
    int s = zedRenderOpenFile(r, path.c_str());
    message = zedRenderMessage(r);
    if (s == ZED_RENDER_OK) {
        ZedRenderInfo info;
        zedRenderGetInfo(r, &info);
        out.width = info.width;
        out.height = info.height;
        out.rgb.resize(size_t(3) * info.width * info.height);
        s = zedRenderReadLines(r, ZED_RENDER_RGB, out.rgb.data(), 0, info.height);
    }
    zedRenderFree(r);
    return s;
}

double meanAbsoluteDifference(const Raster &a, const Raster &b) {
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / static_cast<double>(a.rgb.size());
}

struct Known {
    const char *file;
    bool sameSize;  // false: the peer's size is not the picture's
    double maxDifference;
    const char *why;
};

// Where the peer and QuickDraw part ways. Everything else is held to 6.
const Known kKnown[] = {
    {"4.pict", true, 26,
     "the peer frames rectangles half outside their edge; QuickDraw frames inside (the 3-pixel "
     "frames of the 64 cells)"},
    {"7.pict", true, 13,
     "the peer draws addMax lines as plain copies (addMax over white leaves white) and leaves the "
     "title text out"},
    {"demo.pict", true, 13, "frames half outside, and other fonts for the title"},
    {"carte.pict", true, 16, "other fonts for the many place names; frames half outside"},
    {"cow.pict", true, 255, "the peer draws an empty page; this one is checked to hold a drawing"},
    {"Picture14.pict", false, 255,
     "the peer scales by the pixel map's odd resolution fields; the picture's frame is 404 x 136"},
};

const Known *known(const std::string &file) {
    for (const Known &k : kKnown)
        if (file == k.file) return &k;
    return nullptr;
}

TEST(RenderCorpus, EveryPictureRendersLikeThePeerWhereThePeerAgrees) {
    const std::string dir = zedtest::sharedCorpusDir();
    if (dir.empty()) GTEST_SKIP() << "shared corpus not present";
    const char *files[] = {"1.pict",    "16bit.pict",   "4.pict",         "7.pict",
                           "FC10.PCT",  "FLAG_B24.PCT", "Picture14.pict", "TRU256.PCT",
                           "VENUS.PCT", "carte.pict",   "cow.pict",       "demo.pict",
                           "food.pct",  "mire16.pict",  "qt_jpeg.pict"};
    int compared = 0;
    for (const std::string file : files) {
        SCOPED_TRACE(file);
        Raster ours;
        std::string message;
        ASSERT_EQ(renderFile(dir + "/" + file, ours, message), ZED_RENDER_OK) << message;
        // Smooth and at twice 72 dpi as well: every frame side doubles.
        Raster smooth;
        ASSERT_EQ(renderFile(dir + "/" + file, smooth, message, ZED_RENDER_ANTIALIAS, 144),
                  ZED_RENDER_OK)
            << message;
        ZedRender *probe = zedRenderNew();
        ASSERT_EQ(zedRenderOpenFile(probe, (dir + "/" + file).c_str()), ZED_RENDER_OK);
        ZedRenderInfo info;
        zedRenderGetInfo(probe, &info);
        zedRenderFree(probe);
        EXPECT_EQ(smooth.width, 2 * (info.frame[3] - info.frame[1]));
        EXPECT_EQ(smooth.height, 2 * (info.frame[2] - info.frame[0]));
        const std::string stem = file.substr(0, file.rfind('.'));
        Raster peer;
        if (!readPng(dir + "/drawn/" + stem + ".png", peer)) continue;
        const Known *k = known(file);
        if (k && !k->sameSize) continue;
        ASSERT_EQ(ours.width, peer.width);
        ASSERT_EQ(ours.height, peer.height);
        const double d = meanAbsoluteDifference(ours, peer);
        EXPECT_LE(d, k ? k->maxDifference : 6.0) << (k ? k->why : "");
        if (file == "cow.pict") {
            size_t inked = 0;
            for (size_t i = 0; i < ours.rgb.size(); i += 3) inked += ours.rgb[i] < 128;
            EXPECT_GT(inked, ours.rgb.size() / 3 / 5);  // a fifth of the page is the cow's black
        }
        ++compared;
    }
    EXPECT_GE(compared, 13);
}

}  // namespace
