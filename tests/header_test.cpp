// What include/zedpict.h promises by name: the version macros follow the project's version,
// and the named seek origins are the ones the default file access and the reader use.
#include <gtest/gtest.h>

#include <string>

#include "api/default_io.h"
#include "zedpict.h"

namespace {

TEST(Header, VersionMacrosAreTheProjectsVersion) {
    const std::string macros = std::to_string(ZEDPICT_VERSION_MAJOR) + "." +
                               std::to_string(ZEDPICT_VERSION_MINOR) + "." +
                               std::to_string(ZEDPICT_VERSION_PATCH);
    EXPECT_EQ(macros, ZEDPICT_PROJECT_VERSION);
}

TEST(Header, RuntimeVersionIsTheHeadersNumber) {
    EXPECT_EQ(zedVersion(), ZEDPICT_VERSION_NUMBER);
    EXPECT_EQ(zedVersion() >> 16, ZEDPICT_VERSION_MAJOR);
    EXPECT_EQ((zedVersion() >> 8) & 0xFF, ZEDPICT_VERSION_MINOR);
    EXPECT_EQ(zedVersion() & 0xFF, ZEDPICT_VERSION_PATCH);
}

TEST(Header, NamedSeekOriginsMoveTheDefaultAccessAsDocumented) {
    const std::string path = ::testing::TempDir() + "zedpict_header_seek.bin";
    const int16_t h =
        zed::kDefaultIoVector.open(path.c_str(), ZED_O_RDWR | ZED_O_CREAT | ZED_O_TRUNC, 438);
    ASSERT_GE(h, 0);
    ASSERT_EQ(zed::kDefaultIoVector.write(h, "0123456789", 10), 10);
    EXPECT_EQ(zed::kDefaultIoVector.seek(h, 3, ZED_SEEK_SET), 3);
    EXPECT_EQ(zed::kDefaultIoVector.seek(h, 2, ZED_SEEK_CUR), 5);
    EXPECT_EQ(zed::kDefaultIoVector.seek(h, -1, ZED_SEEK_END), 9);
    EXPECT_EQ(zed::kDefaultIoVector.close(h), 0);
    std::remove(path.c_str());
    EXPECT_EQ(ZED_RES_BOTH, ZED_RES_HORIZONTAL | ZED_RES_VERTICAL);
}

}  // namespace
