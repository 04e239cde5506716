/*
 * Builds the test pictures, draws them through the library and gives the tests a throwaway
 * directory for running outside tools. Each picture exists as a whole file and as the same bytes
 * without the first 512, which is the form tests can place in a resource. Drawing a picture alone
 * and drawing it from an archive go through one shared reader, so expectEntries can compare
 * status, message, size and pixels directly.
 */
#include "fixtures.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "support/pict_builder.h"

namespace archivetest {

Picture indexedPicture(int16_t w, int16_t h, uint32_t seed) {
    Picture p;
    p.file = zedtest::simpleIndexed8(w, h, zedtest::randomRows(h, static_cast<size_t>(w), seed));
    // The builder's output must be at least 512 bytes long, or the range start would lie past its
    // end.
    p.bare.assign(p.file.begin() + 512, p.file.end());
    return p;
}

Picture drawnPicture(int16_t w, int16_t h) {
    zedtest::PictBuilder b;
    // Rectangles run top, left, bottom, right, so h comes before w. At 30 by 20 the painted
    // rectangle is {2, 3, 16, 15} and the oval {1, 10, 19, 28}: both lie inside the frame and
    // overlap in columns 10 to 14.
    const zed::Rect frame{0, 0, h, w};
    b.header(frame).version1().clip(frame);
    b.op(0x31).rect({2, 3, static_cast<int16_t>(h - 4), static_cast<int16_t>(w / 2)});  // paintRect
    b.op(0x51).rect({1, static_cast<int16_t>(w / 3), static_cast<int16_t>(h - 1),
                     static_cast<int16_t>(w - 2)});  // paintOval
    b.end();
    Picture p;
    p.file = b.bytes();
    p.bare.assign(p.file.begin() + 512, p.file.end());
    return p;
}

namespace {

// Takes the status of an open call already made on r. A failed open is returned, not reported as a
// test failure, so damaged input can be drawn too.
Drawn readAll(ZedRender *r, int status) {
    Drawn d;
    d.status = status;
    d.message = zedRenderMessage(r);
    if (status != ZED_RENDER_OK) return d;
    ZedRenderInfo info;
    EXPECT_EQ(zedRenderGetInfo(r, &info), ZED_RENDER_OK);
    d.width = info.width;
    d.height = info.height;
    // Starting with size_t makes the whole product size_t, so a large picture can't overflow int.
    d.rgb.resize(size_t{3} * info.width * info.height);
    EXPECT_EQ(zedRenderReadLines(r, ZED_RENDER_RGB, d.rgb.data(), 0, info.height), ZED_RENDER_OK);
    return d;
}

}  // namespace

Drawn drawAlone(const Bytes &file) {
    ZedRender *r = zedRenderNew();
    Drawn d = readAll(r, zedRenderOpenMemory(r, file.data(), file.size()));
    zedRenderFree(r);
    return d;
}

Drawn drawEntry(ZedArchive *a, size_t index) {
    ZedRender *r = zedRenderNew();
    Drawn d = readAll(r, zedRenderOpenArchiveEntry(r, a, index));
    zedRenderFree(r);
    return d;
}

// Listing order doesn't matter, since both sides are sorted by path, fork and id before pairing.
// Expected entries should differ in that key, as ties have no fixed order.
void expectEntries(ZedArchive *a, const std::vector<Expected> &expected) {
    using Key = std::tuple<std::string, int, int>;
    std::vector<std::pair<Key, size_t>> found;
    for (size_t i = 0; i < zedArchiveCount(a); ++i) {
        ZedArchiveEntry e;
        ASSERT_EQ(zedArchiveGetEntry(a, i, &e), ZED_RENDER_OK);
        found.push_back({{e.path, e.fork, e.resourceId}, i});
    }
    std::sort(found.begin(), found.end());
    std::vector<const Expected *> want;
    for (const Expected &x : expected) want.push_back(&x);
    std::sort(want.begin(), want.end(), [](const Expected *x, const Expected *y) {
        return Key{x->path, x->fork, x->id} < Key{y->path, y->fork, y->id};
    });
    // Equal sizes keep found[k] in range below.
    ASSERT_EQ(found.size(), want.size()) << zedArchiveMessage(a);
    for (size_t k = 0; k < want.size(); ++k) {
        const Expected &x = *want[k];
        const size_t i = found[k].second;
        ZedArchiveEntry e;
        ASSERT_EQ(zedArchiveGetEntry(a, i, &e), ZED_RENDER_OK);
        SCOPED_TRACE("entry " + std::string(e.path) + " id " + std::to_string(e.resourceId));
        EXPECT_EQ(e.path, x.path);
        EXPECT_EQ(e.fork, x.fork);
        EXPECT_EQ(e.container, x.container);
        EXPECT_EQ(e.compressed, 0);
        if (x.fork == ZED_ARCHIVE_RESOURCE) {
            EXPECT_EQ(e.resourceId, x.id);
            EXPECT_EQ(e.resourceName, x.name);
            EXPECT_EQ(e.hasName, x.name.empty() ? 0 : 1);
        }
        EXPECT_EQ(e.size, x.picture->bare.size());
        // The bytes copied out are the picture's, as a picture file.
        Bytes copy(e.size + 512 + 16);
        // A bare size of 1000 gives a 1528-byte buffer for an expected 1512, so got decides how
        // much is compared.
        size_t got = 0;
        ASSERT_EQ(
            zedArchiveReadEntry(a, i, ZED_ARCHIVE_FILE_HEADER, 0, copy.data(), copy.size(), &got),
            ZED_RENDER_OK);
        copy.resize(got);
        EXPECT_EQ(copy, x.picture->file);
        const Drawn alone = drawAlone(x.picture->file);
        const Drawn entry = drawEntry(a, i);
        // An undrawable picture must fail the same way from the archive as alone.
        if (!x.drawable) {
            EXPECT_NE(alone.status, ZED_RENDER_OK);
            EXPECT_EQ(entry.status, alone.status) << entry.message;
            EXPECT_EQ(entry.message, alone.message);
            continue;
        }
        ASSERT_EQ(alone.status, ZED_RENDER_OK);
        ASSERT_EQ(entry.status, ZED_RENDER_OK) << entry.message;
        EXPECT_EQ(entry.width, alone.width);
        EXPECT_EQ(entry.height, alone.height);
        // EXPECT_TRUE keeps a mismatch from printing both pixel buffers.
        EXPECT_TRUE(entry.rgb == alone.rgb);
    }
}

Scratch::Scratch() {
    std::string tmpl = ::testing::TempDir() + "zedpict_archive_XXXXXX";
    // mkdtemp rewrites the X's in place, so it needs a writable, null-terminated copy. If it
    // fails, dir_ stays empty.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (::mkdtemp(buf.data())) dir_ = buf.data();
}

Scratch::~Scratch() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

void Scratch::write(const std::string &name, const Bytes &bytes) const {
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes Scratch::read(const std::string &name) const {
    std::ifstream in(path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Scratch::run(const std::string &command) const {
    // The parentheses make the whole command depend on cd succeeding and silence all its parts,
    // while a redirection inside it still works. HOME points here so that state tools keep there
    // stays in the scratch directory.
    const std::string full =
        "cd '" + dir_ + "' && export HOME='" + dir_ + "' && (" + command + ") >/dev/null 2>&1";
    return std::system(full.c_str()) == 0;
}

bool haveTool(const char *name) {
    const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

}  // namespace archivetest
