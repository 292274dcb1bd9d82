// Exactness at image scale: the blocks of every compressed format, from each
// uncompressed layout and with each search form, digested over a crop of each
// real image and compared with a table. Any drift in either form, on any lane
// path (this file is also built against the portable backend and against the
// SSE2 backend without eight lanes), fails with the format, image, layout and
// form that moved.
//
// TEXCODEC_PRINT_DIGESTS=1 prints a fresh table instead of running the tests:
//   TEXCODEC_PRINT_DIGESTS=1 build/tests/codecs/block_digests_test > tests/codecs/block_digests.inc
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "block_digests.h"
#include "test_images.h"
#include "texcodec.h"

namespace {

using texcodec_test::DigestRow;

#ifdef TEXCODEC_TEST_COPY
// The macro must be a string literal, since it is joined to the next one at compile time. The text
// only labels failures.
constexpr const char* kBackend = TEXCODEC_TEST_COPY " lanes";
#else
constexpr const char* kBackend = "default lanes";
#endif

// The order here is the order of the printed rows. An added format has no rows in the table yet,
// so its tests fail until the table is printed again.
const int32_t kFormats[] = {FormatDxt1, FormatDxt3, FormatDxt5, FormatDxt5RedInAlpha, FormatDxt5GreenInAlpha,
                            FormatDxt5GreenInAlphaBlueInGreen, FormatDxt5GreenInAlphaRedInGreen,
                            FormatDxt5BlueInAlpha, FormatDxt5RedInAlphaNoBlue, FormatSingleChannel,
                            FormatTwoChannelGreenFirst, FormatTwoChannelRedFirst, FormatDxt5TwoChannel};
const int32_t kLayouts[] = {FormatArgb8, FormatArgb16, FormatArgbF};

// The names are indexed by the format's numeric value, so their order must follow the constants.
// PrintTable writes them into the table as source text, which means each must be spelled exactly
// like its constant. A value outside 0 to 15 gives "?".
const char* FormatName(int32_t format) {
    static const char* const kNames[] = {"FormatArgb8",
                                         "FormatArgb16",
                                         "FormatArgbF",
                                         "FormatDxt1",
                                         "FormatDxt3",
                                         "FormatDxt5",
                                         "FormatDxt5RedInAlpha",
                                         "FormatDxt5GreenInAlpha",
                                         "FormatDxt5GreenInAlphaBlueInGreen",
                                         "FormatDxt5GreenInAlphaRedInGreen",
                                         "FormatDxt5BlueInAlpha",
                                         "FormatDxt5RedInAlphaNoBlue",
                                         "FormatSingleChannel",
                                         "FormatTwoChannelGreenFirst",
                                         "FormatTwoChannelRedFirst",
                                         "FormatDxt5TwoChannel"};
    return format >= 0 && format < 16 ? kNames[format] : "?";
}

// Digest of the blocks of one format compressed from one layout of the crop
// with one search form, through ConvertTexture and a size-48 record; 0 when
// the conversion fails (ADD_FAILURE says so).
uint64_t CompressedDigest(const std::vector<uint32_t>& crop, uint32_t width, uint32_t height, int32_t layout,
                          int32_t format, int32_t searchForm) {
    // The texture record below only points at these bytes, so the vector has to stay alive and
    // unresized until the conversion is done.
    std::vector<uint8_t> sourceBytes = texcodec_test::DigestSource(crop, width, layout);
    const Texture source = {TEXCODEC_TEXTURE_SIZE, width, height, 0, layout,
                            static_cast<uint32_t>(sourceBytes.size()), sourceBytes.data()};
    // Filled in two steps: the record first describes the format and size without data, so that
    // CalculateBufferSize can tell how large the block memory must be, and then receives that
    // memory.
    Texture blocks = {TEXCODEC_TEXTURE_SIZE, width, height, 0, format, 0, nullptr};
    std::vector<uint8_t> blockBytes(CalculateBufferSize(&blocks));
    blocks.dataSize = static_cast<uint32_t>(blockBytes.size());
    blocks.data = blockBytes.data();
    CompressOptions options = {};
    options.size = TEXCODEC_COMPRESS_OPTIONS_SIZE_48;
    // Apart from the size, this is the only option set. The rest stay zero, so the two digests of
    // a format and layout differ only through the search form.
    options.searchForm = searchForm;
    const int32_t result = ConvertTexture(&source, &blocks, &options, nullptr, 0, 0);
    if (result != ConvertOk) {
        ADD_FAILURE() << FormatName(format) << " from " << FormatName(layout) << ": ConvertTexture gave " << result;
        return 0;
    }
    return texcodec_test::Fnv1a(blockBytes.data(), blockBytes.size());
}

struct Crop {
    std::string name;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// The crops of the table's images that the images folder holds.
const std::vector<Crop>& Crops() {
    // Built on the first call and kept for the whole run, so all test cases, and the table
    // printer, share one set of crops.
    static const std::vector<Crop> crops = [] {
        std::vector<Crop> found;
        for (const char* name : texcodec_test::kDigestImages) {
            const texcodec_test::NamedImage* image = texcodec_test::FindTestImage(name);
            // An image that is not in the folder is left out here and listed by Missing() instead,
            // so a partial set of images still gets checked.
            if (image == nullptr) continue;
            Crop crop;
            crop.name = name;
            crop.pixels = texcodec_test::CentreCrop(image->image, &crop.width, &crop.height);
            found.push_back(std::move(crop));
        }
        return found;
    }();
    return crops;
}

// Joins the absent image names with commas. An empty string means that all of them were found, and
// both callers test for that.
std::string Missing() {
    std::string missing;
    for (const char* name : texcodec_test::kDigestImages)
        if (texcodec_test::FindTestImage(name) == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
    return missing;
}

struct Case {
    int32_t format;
    int32_t layout;
};

// GoogleTest finds this overload by the argument's type and uses it to show the parameter as
// names; without it the parameter would appear as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << FormatName(c.format) << " from " << FormatName(c.layout); }

// Thirteen formats from three layouts give 39 test cases, each of which goes through all crops and
// both search forms.
std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (int32_t format : kFormats)
        for (int32_t layout : kLayouts) cases.push_back({format, layout});
    return cases;
}

class BlockDigests : public testing::TestWithParam<Case> {};

TEST_P(BlockDigests, EachSearchFormMatchesItsTable) {
    const Case c = GetParam();
    // With no image at all the test is marked skipped, because a pass would suggest that digests
    // had been compared.
    if (Crops().empty()) GTEST_SKIP() << "none of the table's images is in " << texcodec_test::TestImagesFolder();
    for (const Crop& crop : Crops()) {
        const DigestRow* row = texcodec_test::FindDigestRow(c.format, crop.name, c.layout);
        if (row == nullptr) {
            // A missing row is a failure, not a skip, and the loop goes on so that one run reports
            // every gap.
            ADD_FAILURE() << "no table row for " << FormatName(c.format) << " / " << crop.name << " / "
                          << FormatName(c.layout) << " (regenerate with TEXCODEC_PRINT_DIGESTS=1)";
            continue;
        }
        // Each form has its own expected digest because the two searches may settle on different
        // blocks for the same pixels.
        const struct {
            int32_t form;
            const char* name;
            uint64_t expected;
        } forms[] = {{SearchOneAtATime, "one-at-a-time", row->oneAtATime}, {SearchFourWide, "four-wide", row->fourWide}};
        for (const auto& form : forms) {
            const uint64_t digest = CompressedDigest(crop.pixels, crop.width, crop.height, c.layout, c.format, form.form);
            EXPECT_EQ(digest, form.expected) << "blocks drifted: " << FormatName(c.format) << " / " << crop.name
                                             << " / from " << FormatName(c.layout) << " / " << form.name
                                             << " search / " << kBackend;
        }
    }
    // When only some images are missing the test can still pass, so the gap is at least printed.
    const std::string missing = Missing();
    if (!missing.empty())
        std::printf("note: not in %s, so not checked: %s\n", texcodec_test::TestImagesFolder().c_str(), missing.c_str());
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique. Removing six characters assumes the "Format" prefix; the "?" that FormatName gives for
// an unknown value is shorter than that and would make substr throw.
INSTANTIATE_TEST_SUITE_P(AllFormats, BlockDigests, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             // "Dxt1_from_Argb8": the names without their prefix.
                             return std::string(FormatName(info.param.format)).substr(6) + "_from_" +
                                    std::string(FormatName(info.param.layout)).substr(6);
                         });

// Rows go to standard output and remarks to standard error, so the redirected file holds nothing
// but the table. Rows of missing images are lost from a fresh table, so print it only with the
// full set of images at hand.
int PrintTable() {
    std::printf("// Digests (FNV-1a 64) of the blocks of each format over the %ux%u centre crop of each image:\n"
                "// format, image, source layout, one-at-a-time search, four-wide search.\n"
                "// Regenerate: TEXCODEC_PRINT_DIGESTS=1 build/tests/codecs/block_digests_test > "
                "tests/codecs/block_digests.inc\n",
                texcodec_test::kDigestCropSize, texcodec_test::kDigestCropSize);
    const std::string missing = Missing();
    if (!missing.empty()) std::fprintf(stderr, "warning: images missing, their rows are left out: %s\n", missing.c_str());
    int differing = 0;
    for (int32_t format : kFormats)
        for (const Crop& crop : Crops())
            for (int32_t layout : kLayouts) {
                const uint64_t one = CompressedDigest(crop.pixels, crop.width, crop.height, layout, format, SearchOneAtATime);
                const uint64_t four = CompressedDigest(crop.pixels, crop.width, crop.height, layout, format, SearchFourWide);
                // Counted for information only; a difference between the two forms is not an
                // error.
                if (one != four) ++differing;
                std::printf("{%s, \"%s\", %s, 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull},\n", FormatName(format),
                            crop.name.c_str(), FormatName(layout), one, four);
            }
    std::fprintf(stderr, "%d rows where the two search forms give different blocks\n", differing);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* print = std::getenv("TEXCODEC_PRINT_DIGESTS");
    // Only the exact value "1" prints the table; with any other value, or none, the tests run.
    // This comes before GoogleTest is set up, so command-line arguments have no effect on
    // printing.
    if (print != nullptr && std::string(print) == "1") return PrintTable();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
