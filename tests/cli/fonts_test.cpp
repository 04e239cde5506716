// Text comes out the same whatever fonts the machine has besides the renderer's own families,
// and a missing family is named once per run with the package that brings it. The converter
// runs under fontconfig configurations made here from the tests' own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_harness.h"
#include "support/pict_builder.h"

using namespace clitest;
using zed::Rect;
using zedtest::PictBuilder;

namespace {

// A picture of text lines, one a font: `fonts` are (font number, FontName name or "").
std::vector<uint8_t> textPicture(const std::vector<std::pair<int16_t, std::string>> &fonts) {
    const Rect frame{0, 0, int16_t(20 * fonts.size() + 10), 300};
    PictBuilder b;
    b.header(frame).version2().headerOp(frame).clip(frame);
    int16_t v = 18;
    for (const auto &[id, name] : fonts) {
        if (!name.empty()) {
            b.op(0x2C).u16(uint16_t(3 + name.size())).u16(uint16_t(id)).u8(uint8_t(name.size()));
            for (char c : name) b.u8(uint8_t(c));
            b.padEven();
        }
        b.op(0x03).u16(uint16_t(id));         // TxFont
        b.op(0x0D).u16(14);                   // TxSize
        b.op(0x04).u8(v % 40 == 18 ? 1 : 0);  // TxFace: every other line bold
        b.padEven();
        const std::string text = "Sphinx of black quartz 0123";
        b.op(0x28).u16(uint16_t(v)).u16(4).u8(uint8_t(text.size()));
        for (char c : text) b.u8(uint8_t(c));
        b.padEven();
        v = int16_t(v + 20);
    }
    b.end();
    return b.bytes();
}

const std::vector<std::pair<int16_t, std::string>> kFonts = {
    {21, ""},                    // Helvetica
    {20, ""},                    // Times
    {22, ""},                    // Courier
    {4, ""},                     // Monaco
    {200, "No Such Mono Face"},  // a made-up name: by its kind
    {201, "Zorg"},
    {202, "DejaVu Sans"},
    {203, "Zorgo Serif"},  // a family only the extra folder holds
    {23, ""},              // Symbol
};

std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The tests' own fontconfig configuration with `edit` applied to its text.
std::string configWith(const TempDir &dir, const std::string &name,
                       std::string (*edit)(std::string, const TempDir &)) {
    const std::string path = dir.file(name);
    std::ofstream(path) << edit(slurp(ZEDPICT_TEST_FONTS_CONF), dir);
    return path;
}

// Runs the converter with FONTCONFIG_FILE set to `config`.
RunResult runWithFonts(const std::string &config, const std::vector<std::string> &args) {
    const char *before = std::getenv("FONTCONFIG_FILE");
    const std::string saved = before ? before : "";
    setenv("FONTCONFIG_FILE", config.c_str(), 1);
    RunResult r = runZedpict(args);
    if (before) {
        setenv("FONTCONFIG_FILE", saved.c_str(), 1);
    } else {
        unsetenv("FONTCONFIG_FILE");
    }
    return r;
}

int countOf(const std::string &text, const std::string &word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

TEST(CliFonts, AnExtraFontFolderChangesNothing) {
    if (!kRenderer) GTEST_SKIP() << "built without the renderer";
    TempDir dir;
    writeBytes(dir.file("text.pict"), textPicture(kFonts));
    // The extra folders hold other files of the renderer's own families (the Type 1 forms of
    // URW's fonts, and a second DejaVu Sans Mono), which fontconfig could pick instead, and a
    // family the picture names that the renderer does not list: DejaVu Sans renamed "Zorgo
    // Serif" in its name table (the names are of equal length, so nothing else moves).
    const std::string extra = dir.file("extra");
    ASSERT_EQ(std::system(("mkdir -p '" + extra +
                           "' && ln -s /usr/share/fonts/truetype/dejavu/"
                           "DejaVuSansMono.ttf '" +
                           extra + "/AAA-Mono.ttf'")
                              .c_str()),
              0);
    std::vector<uint8_t> font = readBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(font.empty());
    auto rename = [&](const std::string &from, const std::string &to, bool utf16) {
        std::string a, b;
        for (size_t i = 0; i < from.size(); ++i) {
            if (utf16) a.push_back('\0'), b.push_back('\0');
            a.push_back(from[i]), b.push_back(to[i]);
        }
        int n = 0;
        for (auto it = std::search(font.begin(), font.end(), a.begin(), a.end()); it != font.end();
             it = std::search(it + 1, font.end(), a.begin(), a.end())) {
            std::copy(b.begin(), b.end(), it);
            ++n;
        }
        return n;
    };
    ASSERT_GT(rename("DejaVu Sans", "Zorgo Serif", false), 0);
    ASSERT_GT(rename("DejaVu Sans", "Zorgo Serif", true), 0);
    writeBytes(extra + "/zorgo.ttf", font);
    const std::string plain = configWith(dir, "plain.conf", [](std::string s, const TempDir &d) {
        const std::string cache = "<cachedir>" + d.file("cache-plain") + "</cachedir>";
        return s.replace(s.find("<cachedir>"), s.find("</cachedir>") + 11 - s.find("<cachedir>"),
                         cache);
    });
    const std::string more = configWith(dir, "more.conf", [](std::string s, const TempDir &d) {
        const std::string add = "<dir>" + d.file("extra") +
                                "</dir>\n  <dir>/usr/share/fonts/X11/Type1</dir>\n  "
                                "<dir>/usr/share/fonts/type1</dir>\n  <cachedir>" +
                                d.file("cache-more") + "</cachedir>";
        return s.replace(s.find("<cachedir>"), s.find("</cachedir>") + 11 - s.find("<cachedir>"),
                         add);
    });
    for (const std::vector<std::string> &flags :
         {std::vector<std::string>{}, std::vector<std::string>{"--antialias"}}) {
        std::vector<std::string> a = {"decode"}, b = {"decode"};
        for (const std::string &f : flags) a.push_back(f), b.push_back(f);
        a.insert(a.end(), {dir.file("text.pict"), dir.file("plain.png")});
        b.insert(b.end(), {dir.file("text.pict"), dir.file("more.png")});
        const RunResult ra = runWithFonts(plain, a);
        const RunResult rb = runWithFonts(more, b);
        ASSERT_EQ(ra.status, 0) << ra.err;
        ASSERT_EQ(rb.status, 0) << rb.err;
        EXPECT_EQ(ra.err.find("warning"), std::string::npos) << ra.err;
        EXPECT_EQ(rb.err.find("warning"), std::string::npos) << rb.err;
        Raster pa, pb;
        ASSERT_TRUE(readPngFile(dir.file("plain.png"), pa));
        ASSERT_TRUE(readPngFile(dir.file("more.png"), pb));
        size_t ink = 0;
        for (uint8_t v : pa.pixels) ink += v < 128;
        EXPECT_GT(ink, 1000u) << "the text is drawn";
        EXPECT_EQ(pa.pixels, pb.pixels) << (flags.empty() ? "hard edges" : "antialiased");
    }
}

TEST(CliFonts, AMissingFamilyIsNamedOncePerRunWithItsPackage) {
    if (!kRenderer) GTEST_SKIP() << "built without the renderer";
    TempDir dir;
    writeBytes(dir.file("a.pict"), textPicture({{21, ""}, {20, ""}}));
    writeBytes(dir.file("b.pict"), textPicture({{21, ""}}));
    writeBytes(dir.file("c.pict"), textPicture({{21, ""}, {22, ""}}));
    // Without the Liberation folders: Helvetica, Times and Courier fall back to URW's clones.
    const std::string config = configWith(dir, "fonts.conf", [](std::string s, const TempDir &d) {
        std::string out;
        std::istringstream in(s);
        for (std::string line; std::getline(in, line);) {
            if (line.find("liberation") != std::string::npos) continue;
            if (line.find("<cachedir>") != std::string::npos)
                line = "  <cachedir>" + d.file("cache") + "</cachedir>";
            out += line + "\n";
        }
        return out;
    });
    for (const char *jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j") + jobs);
        TempDir out;
        const RunResult r =
            runWithFonts(config, {"decode", "-j", jobs, "-o", out.path(), dir.file("a.pict"),
                                  dir.file("b.pict"), dir.file("c.pict")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(out.entries().size(), 3u);
        EXPECT_EQ(countOf(r.err,
                          "font family \"Liberation Sans\" is not installed (Debian "
                          "package fonts-liberation2); drawn with \"Nimbus Sans\""),
                  1)
            << r.err;
        EXPECT_EQ(countOf(r.err, "\"Liberation Mono\""), 1) << r.err;
        EXPECT_EQ(countOf(r.err, "zedpict: warning: "), 2) << r.err;  // Times is URW's first
    }
    // A single picture: the same warning, once.
    const RunResult one = runWithFonts(config, {"decode", dir.file("a.pict"), dir.file("a.png")});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(countOf(one.err, "\"Liberation Sans\""), 1) << one.err;
}

}  // namespace
