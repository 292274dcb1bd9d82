// The cluster fit of the top colour level: tiles made of colours on a line
// split into exactly their groups, served texels alone taking part, the
// starts' step sums those of the steps, and the tiles with nothing to split.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/level_cluster.h"

namespace {

using texcodec::level::ClusterStart;
using texcodec::level::FindClusterStarts;
using texcodec::level::FindClusterSteps;
using texcodec::level::kClusterKeep;
using texcodec::level::kClusterKeepThree;

struct Tile {
    int32_t channel[3][16];
};

// A tile of the given colours (blue, green, red) by texel.
Tile MakeTile(const std::vector<std::vector<int32_t>>& colours, const std::vector<int>& colourOf) {
    Tile tile = {};
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 3; ++c) tile.channel[c][k] = colours[static_cast<size_t>(colourOf[static_cast<size_t>(k)])][static_cast<size_t>(c)];
    return tile;
}

// Texels of one colour share a step, and the colours' steps run 0, 1, ...
// along the line in one direction or the other.
void ExpectGroups(const uint8_t* steps, const std::vector<int>& colourOf, uint32_t served, int colours,
                  const char* what) {
    std::vector<int> stepOfColour(static_cast<size_t>(colours), -1);
    for (int k = 0; k < 16; ++k) {
        if ((served >> k & 1) == 0) continue;
        int& s = stepOfColour[static_cast<size_t>(colourOf[static_cast<size_t>(k)])];
        if (s < 0) s = steps[k];
        EXPECT_EQ(s, steps[k]) << what << " texel " << k;
    }
    const bool up = stepOfColour[0] == 0;
    for (int i = 0; i < colours; ++i)
        EXPECT_EQ(up ? i : colours - 1 - i, stepOfColour[static_cast<size_t>(i)]) << what << " colour " << i;
}

TEST(LevelCluster, ColoursOnALineSplitIntoTheirGroups) {
    // Four colours evenly on a line, in no order across the tile, with
    // uneven counts; the best split is exact.
    const std::vector<std::vector<int32_t>> four = {{10, 20, 30}, {40, 70, 90}, {70, 120, 150}, {100, 170, 210}};
    const std::vector<int> fourOf = {2, 0, 3, 1, 1, 2, 0, 0, 3, 2, 1, 0, 2, 3, 0, 1};
    Tile tile = MakeTile(four, fourOf);
    uint8_t fourSteps[kClusterKeep][16] = {}, threeSteps[kClusterKeepThree][16] = {};
    int counts[2] = {-1, -1};
    EXPECT_EQ(kClusterKeep, FindClusterSteps(tile.channel, 0xFFFF, true, false, fourSteps, threeSteps, counts));
    EXPECT_EQ(kClusterKeep, counts[0]);
    EXPECT_EQ(0, counts[1]);
    ExpectGroups(fourSteps[0], fourOf, 0xFFFF, 4, "four colours");

    // Three colours for the three-colour mode.
    const std::vector<std::vector<int32_t>> three = {{200, 10, 0}, {120, 60, 40}, {40, 110, 80}};
    const std::vector<int> threeOf = {0, 1, 2, 2, 1, 0, 0, 1, 2, 2, 2, 1, 0, 1, 2, 0};
    tile = MakeTile(three, threeOf);
    EXPECT_EQ(kClusterKeepThree, FindClusterSteps(tile.channel, 0xFFFF, false, true, fourSteps, threeSteps, counts));
    EXPECT_EQ(0, counts[0]);
    ExpectGroups(threeSteps[0], threeOf, 0xFFFF, 3, "three colours");

    // Only the served texels count: the others (here far off the line)
    // take no part.
    std::vector<int> mixedOf = fourOf;
    const uint32_t served = 0x7FFF & ~0x0100u;
    for (int k = 0; k < 16; ++k)
        if ((served >> k & 1) == 0) mixedOf[static_cast<size_t>(k)] = 4;
    std::vector<std::vector<int32_t>> withStray = four;
    withStray.push_back({255, 0, 255});
    tile = MakeTile(withStray, mixedOf);
    EXPECT_EQ(kClusterKeep + kClusterKeepThree,
              FindClusterSteps(tile.channel, served, true, true, fourSteps, threeSteps, counts));
    ExpectGroups(fourSteps[0], mixedOf, served, 4, "served texels");
}

TEST(LevelCluster, NothingToSplitWritesNothing) {
    const std::vector<int> allZero(16, 0);
    struct Case {
        const char* what;
        std::vector<std::vector<int32_t>> colours;
        std::vector<int> colourOf;
        uint32_t served;
    };
    const Case cases[] = {
        {"one colour", {{90, 30, 200}}, allZero, 0xFFFF},
        {"one served texel", {{90, 30, 200}, {0, 255, 0}}, {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0x0002},
        {"nothing served", {{90, 30, 200}, {0, 255, 0}}, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, 0},
        {"served texels alike", {{90, 30, 200}, {0, 255, 0}}, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, 0x5555},
    };
    for (const Case& c : cases) {
        const Tile tile = MakeTile(c.colours, c.colourOf);
        uint8_t fourSteps[kClusterKeep][16], threeSteps[kClusterKeepThree][16];
        for (auto& row : fourSteps)
            for (uint8_t& s : row) s = 9;
        for (auto& row : threeSteps)
            for (uint8_t& s : row) s = 9;
        int counts[2] = {-1, -1};
        EXPECT_EQ(0, FindClusterSteps(tile.channel, c.served, true, true, fourSteps, threeSteps, counts)) << c.what;
        EXPECT_EQ(0, counts[0]) << c.what;
        EXPECT_EQ(0, counts[1]) << c.what;
        for (int k = 0; k < 16; ++k) {
            EXPECT_EQ(9, fourSteps[0][k]) << c.what;
            EXPECT_EQ(9, threeSteps[0][k]) << c.what;
        }
    }
}

TEST(LevelCluster, StartsCarryTheCountsAndSumsOfTheSteps) {
    // Scattered colours, some texels not served: each kept split's counts
    // and sums per step are those of its steps over the served texels, in
    // the same order, and step 3 of a three-colour split is empty.
    Tile tile = {};
    uint32_t seed = 12345;
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 3; ++c) {
            seed = seed * 1103515245u + 12345u;
            tile.channel[c][k] = static_cast<int32_t>(seed >> 16 & 0xFF);
        }
    for (const uint32_t served : {0xFFFFu, 0xB7EDu}) {
        uint8_t fourSteps[kClusterKeep][16] = {}, threeSteps[kClusterKeepThree][16] = {};
        ClusterStart fourStarts[kClusterKeep], threeStarts[kClusterKeepThree];
        int stepCounts[2], startCounts[2];
        const int found = FindClusterSteps(tile.channel, served, true, true, fourSteps, threeSteps, stepCounts);
        ASSERT_EQ(found, FindClusterStarts(tile.channel, served, true, true, fourStarts, threeStarts, startCounts));
        ASSERT_EQ(kClusterKeep, stepCounts[0]);
        ASSERT_EQ(kClusterKeepThree, stepCounts[1]);
        for (int mode = 0; mode < 2; ++mode) {
            ASSERT_EQ(stepCounts[mode], startCounts[mode]);
            for (int z = 0; z < stepCounts[mode]; ++z) {
                const uint8_t* steps = mode == 0 ? fourSteps[z] : threeSteps[z];
                const ClusterStart& start = mode == 0 ? fourStarts[z] : threeStarts[z];
                int32_t count[4] = {}, sum[3][4] = {};
                for (int k = 0; k < 16; ++k) {
                    if ((served >> k & 1) == 0) continue;
                    ++count[steps[k]];
                    for (int c = 0; c < 3; ++c) sum[c][steps[k]] += tile.channel[c][k];
                }
                for (int s = 0; s < 4; ++s) {
                    EXPECT_EQ(count[s], start.count[s]) << served << " mode " << mode << " split " << z;
                    for (int c = 0; c < 3; ++c) EXPECT_EQ(sum[c][s], start.sum[c][s]) << served << " split " << z;
                }
                if (z > 0) {
                    EXPECT_LE(start.gain, (mode == 0 ? fourStarts[z - 1] : threeStarts[z - 1]).gain);
                }
            }
            EXPECT_EQ(0, threeStarts[0].count[3]);
        }
    }
}

}  // namespace
