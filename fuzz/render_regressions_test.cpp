// Replays the inputs that once made the renderer's fuzz target fail, through the same driver,
// in every build (no libFuzzer needed): fuzz/regressions/render. The target's own seeds (every
// drawing opcode family, each QuickTime codec) pass it as well, each with several choices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kept_inputs.h"
#include "quicktime_seeds.h"
#include "render_driver.h"

namespace {

class RenderRegressions : public ::testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RenderRegressions);

TEST_P(RenderRegressions, KeptInputPassesTheDriver) {
    const std::string path = zedfuzz::keptFolder("render") + "/" + GetParam();
    const std::vector<uint8_t> bytes = zedfuzz::readKeptInput(path);
    ASSERT_FALSE(bytes.empty()) << path;
    EXPECT_EQ(zedfuzz::driveRender(bytes.data(), bytes.size()), "") << path;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, RenderRegressions,
                         ::testing::ValuesIn(zedfuzz::keptInputs(zedfuzz::keptFolder("render"))),
                         [](const auto &info) { return zedfuzz::caseName(info.param); });

// Choices each seed meets: own size in RGB, hard edges; antialiased RGBA at 36 dpi in calls of
// three lines with SVG output; strict at 144 dpi through a stream, read again in the other
// format; RGBA at 101.5 dpi with PDF output; eight lines a call, a stream that fails halfway
// and an SVG write that fails; a stream whose first call after the open fails; antialiased
// RGBA through a stream that fails from its sixth call after the open on, with PDF output.
constexpr zedfuzz::RenderChoices kChoices[] = {{0x00, 0x00}, {0x4D, 0x01}, {0x32, 0x28},
                                               {0x1C, 0x03}, {0xF8, 0x1D}, {0x00, 0x48},
                                               {0x05, 0xCB}};

struct Seed {
    std::string name;
    std::vector<uint8_t> bytes;
};

void PrintTo(const Seed &s, std::ostream *os) {
    *os << s.name;
}

std::vector<Seed> seeds() {
    std::vector<Seed> out;
    for (auto &p : zedfuzz::drawingSeedPictures()) out.push_back({p.name, std::move(p.bytes)});
    for (auto &p : zedfuzz::quickTimeSeedPictures()) out.push_back({p.name, std::move(p.bytes)});
    return out;
}

class RenderSeeds : public ::testing::TestWithParam<Seed> {};

TEST_P(RenderSeeds, PassesTheDriverWithEachChoice) {
    const Seed &s = GetParam();
    for (const zedfuzz::RenderChoices &c : kChoices) {
        const std::vector<uint8_t> input = zedfuzz::renderInput(s.bytes, c);
        EXPECT_EQ(zedfuzz::driveRender(input.data(), input.size()), "")
            << s.name << " with choices " << int(c.options) << ", " << int(c.outputs);
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, RenderSeeds, ::testing::ValuesIn(seeds()),
                         [](const auto &info) { return zedfuzz::caseName(info.param.name); });

}  // namespace
