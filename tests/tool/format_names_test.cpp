// The tools' block-format name table and the list mrbpack's --help prints
// from it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format_names.h"
#include "texcodec.h"
#include "texture_record.h"

namespace {

TEST(FormatNames, EveryBlockFormatHasOneNameFoundInAnyCase) {
    EXPECT_EQ(texcodec::tools::kFormatNameCount, 14u);
    // Steps through the format values as consecutive integers; a value in the range without a name
    // stops the test at the ASSERT.
    for (int32_t format = FormatDxt1; format <= FormatBc7; ++format) {
        SCOPED_TRACE(format);
        const char* name = texcodec::tools::FormatNameOf(format);
        ASSERT_NE(name, nullptr);
        std::string upper(name);
        // Converts ASCII letters only, so digits and hyphens stay and the locale plays no part.
        for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        int32_t found = -1;
        EXPECT_TRUE(texcodec::tools::FindFormat(upper.c_str(), &found));
        EXPECT_EQ(found, format);
    }
    EXPECT_STREQ(texcodec::tools::FormatNameOf(FormatDxt5RedInAlphaNoBlue), "dxt5-red-in-alpha-no-blue");
    EXPECT_STREQ(texcodec::tools::FormatNameOf(FormatBc7), "bc7");
    EXPECT_EQ(texcodec::tools::FormatNameOf(FormatArgb8), nullptr);
    // A failed lookup must leave its output alone, so the -1 has to survive both misses.
    int32_t untouched = -1;
    EXPECT_FALSE(texcodec::tools::FindFormat("dxt2", &untouched));
    EXPECT_FALSE(texcodec::tools::FindFormat("", &untouched));
    EXPECT_EQ(untouched, -1);
}

TEST(FormatNameLines, WrapsEveryNameWithinEightyColumns) {
    // The first line stops at 66 columns because the next name and its comma would take it to 101.
    EXPECT_EQ(texcodec::tools::FormatNameLines(),
              "Formats: dxt1, dxt3, dxt5, dxt5-red-in-alpha, dxt5-green-in-alpha,\n"
              "  dxt5-green-in-alpha-blue-in-green, dxt5-green-in-alpha-red-in-green,\n"
              "  dxt5-blue-in-alpha, dxt5-red-in-alpha-no-blue, single-channel,\n"
              "  two-channel-green-first, two-channel-red-first, dxt5-two-channel, bc7\n");
}

struct TileCase {
    uint32_t pixels, tiles;
};

TEST(BlocksAlong, CountsPartialTilesWholeUpToTheTopOfThirtyTwoBits) {
    // 0xFFFFFFFC is an exact multiple of 4, while 0xFFFFFFFD needs one more tile; there, adding 3
    // in 32 bits before dividing would wrap to 0 and give no tiles.
    const TileCase cases[] = {{0, 0}, {1, 1}, {4, 1}, {5, 2}, {8, 2}, {0xFFFFFFFCu, 0x3FFFFFFFu},
                              {0xFFFFFFFDu, 0x40000000u}, {0xFFFFFFFFu, 0x40000000u}};
    for (const TileCase& c : cases) {
        SCOPED_TRACE(c.pixels);
        EXPECT_EQ(texcodec::tools::BlocksAlong(c.pixels), c.tiles);
    }
}

}  // namespace
