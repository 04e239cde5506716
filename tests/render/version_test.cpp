// The renderer's version: the header's macros follow the project's version, and the library
// answers with the header's number.
#include <gtest/gtest.h>

#include <string>

#include "zedpict_render.h"

namespace {

TEST(RenderVersion, MacrosAreTheProjectsVersion) {
    const std::string macros = std::to_string(ZEDPICT_RENDER_VERSION_MAJOR) + "." +
                               std::to_string(ZEDPICT_RENDER_VERSION_MINOR) + "." +
                               std::to_string(ZEDPICT_RENDER_VERSION_PATCH);
    EXPECT_EQ(macros, ZEDPICT_PROJECT_VERSION);
}

TEST(RenderVersion, RuntimeVersionIsTheHeadersNumber) {
    const int v = zedRenderVersion();
    EXPECT_EQ(v, ZEDPICT_RENDER_VERSION_NUMBER);
    EXPECT_EQ(v >> 16, ZEDPICT_RENDER_VERSION_MAJOR);
    EXPECT_EQ((v >> 8) & 0xFF, ZEDPICT_RENDER_VERSION_MINOR);
    EXPECT_EQ(v & 0xFF, ZEDPICT_RENDER_VERSION_PATCH);
}

}  // namespace
