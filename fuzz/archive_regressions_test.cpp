// Replays the inputs that once made the archive fuzz target fail (fuzz/regressions/archive),
// and its seeds, through the same driver in every build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_driver.h"
#include "kept_inputs.h"

namespace {

class ArchiveRegressions : public ::testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ArchiveRegressions);

TEST_P(ArchiveRegressions, KeptInputPassesTheDriver) {
    const std::string path = zedfuzz::keptFolder("archive") + "/" + GetParam();
    const std::vector<uint8_t> bytes = zedfuzz::readKeptInput(path);
    ASSERT_FALSE(bytes.empty()) << path;
    EXPECT_EQ(zedfuzz::driveArchive(bytes.data(), bytes.size()), "") << path;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, ArchiveRegressions,
                         ::testing::ValuesIn(zedfuzz::keptInputs(zedfuzz::keptFolder("archive"))),
                         [](const auto &info) { return zedfuzz::caseName(info.param); });

// Every seed passes, whole and cut at several points.
TEST(ArchiveSeeds, PassTheDriverWholeAndCut) {
    for (const auto &s : zedfuzz::archiveSeeds()) {
        SCOPED_TRACE(s.name);
        for (size_t n = s.bytes.size(); n > 0; n = n * 3 / 4)
            EXPECT_EQ(zedfuzz::driveArchive(s.bytes.data(), n), "") << n;
    }
}

}  // namespace
