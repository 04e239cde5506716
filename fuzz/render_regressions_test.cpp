// Replays the inputs that once made the renderer's fuzz target fail, through the same driver,
// in every build (no libFuzzer needed): fuzz/regressions/render.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render_driver.h"

namespace {

const std::string kDir = std::string(ZEDPICT_SOURCE_DIR) + "/fuzz/regressions/render";

std::vector<std::string> keptInputs() {
    std::vector<std::string> out;
    if (DIR *d = opendir(kDir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

class RenderRegressions : public ::testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RenderRegressions);

TEST_P(RenderRegressions, KeptInputPassesTheDriver) {
    const std::string path = kDir + "/" + GetParam();
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty()) << path;
    EXPECT_EQ(zedfuzz::driveRender(bytes.data(), bytes.size()), "") << path;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, RenderRegressions, ::testing::ValuesIn(keptInputs()),
                         [](const auto &info) {
                             std::string name = info.param;
                             for (char &c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
