// Replays the inputs that once made a fuzz target fail, through the same drivers, in every
// build (no libFuzzer needed): fuzz/regressions/read and fuzz/regressions/write.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_drivers.h"
#include "support/mem_io.h"
#include "zedpict.h"

namespace {

std::vector<std::string> filesIn(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Target {
    const char *folder;
    std::string (*drive)(const uint8_t *, size_t);
};

void PrintTo(const Target &t, std::ostream *os) {
    *os << t.folder;
}

class Regressions : public ::testing::TestWithParam<Target> {};

TEST_P(Regressions, EveryKeptInputPassesItsDriver) {
    const std::string dir =
        std::string(ZEDPICT_SOURCE_DIR) + "/fuzz/regressions/" + GetParam().folder;
    const std::vector<std::string> files = filesIn(dir);
    if (files.empty()) GTEST_SKIP() << "no inputs in " << dir;
    for (const std::string &path : files) {
        const std::vector<uint8_t> bytes = zedtest::readFileBytes(path);
        EXPECT_EQ(GetParam().drive(bytes.data(), bytes.size()), "") << path;
        // A driver that found a fault may have left its handle open; the next input starts
        // from an empty table all the same.
        for (int16_t h = 0; h < 4; ++h) (void)ZEDCLOSE(h);
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Regressions,
                         ::testing::Values(Target{"read", zedfuzz::driveRead},
                                           Target{"write", zedfuzz::driveWrite}),
                         [](const auto &info) { return std::string(info.param.folder); });

}  // namespace
