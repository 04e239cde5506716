// Replays the inputs that once made the archive fuzz target fail (fuzz/regressions/archive),
// and its seeds, through the same driver in every build.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive_driver.h"

namespace {

const std::string kDir = std::string(ZEDPICT_SOURCE_DIR) + "/fuzz/regressions/archive";

std::string caseName(std::string name) {
    for (char &c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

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

class ArchiveRegressions : public ::testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ArchiveRegressions);

TEST_P(ArchiveRegressions, KeptInputPassesTheDriver) {
    const std::string path = kDir + "/" + GetParam();
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty()) << path;
    EXPECT_EQ(zedfuzz::driveArchive(bytes.data(), bytes.size()), "") << path;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, ArchiveRegressions, ::testing::ValuesIn(keptInputs()),
                         [](const auto &info) { return caseName(info.param); });

// Every seed passes, whole and cut at several points.
TEST(ArchiveSeeds, PassTheDriverWholeAndCut) {
    for (const auto &s : zedfuzz::archiveSeeds()) {
        SCOPED_TRACE(s.name);
        for (size_t n = s.bytes.size(); n > 0; n = n * 3 / 4)
            EXPECT_EQ(zedfuzz::driveArchive(s.bytes.data(), n), "") << n;
    }
}

}  // namespace
