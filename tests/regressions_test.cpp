// Replays the inputs that once made a fuzz target fail, through the same drivers, in every
// build (no libFuzzer needed): fuzz/regressions/read and fuzz/regressions/write.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

struct Driver {
    const char *folder;
    std::string (*drive)(const uint8_t *, size_t);
};

// One kept input: its driver and its file.
struct Kept {
    Driver driver;
    std::string name;
};

void PrintTo(const Kept &k, std::ostream *os) {
    *os << k.driver.folder << "/" << k.name;
}

std::vector<Kept> keptInputs() {
    std::vector<Kept> out;
    for (const Driver &d :
         {Driver{"read", zedfuzz::driveRead}, Driver{"write", zedfuzz::driveWrite}}) {
        const std::string dir = std::string(ZEDPICT_SOURCE_DIR) + "/fuzz/regressions/" + d.folder;
        for (const std::string &path : filesIn(dir)) {
            out.push_back({d, path.substr(dir.size() + 1)});
        }
    }
    return out;
}

// A test name from the folder and the file: letters and digits kept, the rest as '_'.
std::string caseName(const Kept &k) {
    std::string name = std::string(k.driver.folder) + "_" + k.name;
    for (char &c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

class Regressions : public ::testing::TestWithParam<Kept> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Regressions);

TEST_P(Regressions, KeptInputPassesItsDriver) {
    const Kept &k = GetParam();
    const std::string path =
        std::string(ZEDPICT_SOURCE_DIR) + "/fuzz/regressions/" + k.driver.folder + "/" + k.name;
    const std::vector<uint8_t> bytes = zedtest::readFileBytes(path);
    ASSERT_FALSE(bytes.empty()) << path;
    EXPECT_EQ(k.driver.drive(bytes.data(), bytes.size()), "") << path;
    // A driver that found a fault may have left its handle open; the next input starts from
    // an empty table all the same.
    for (int16_t h = 0; h < 4; ++h) (void)ZEDCLOSE(h);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Regressions, ::testing::ValuesIn(keptInputs()),
                         [](const auto &info) { return caseName(info.param); });

}  // namespace
