// The CompressOptions record: what each size makes the library read, what
// reaches the codec, and the refused values.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codecs/codec.h"
#include "codecs/codec_factory.h"
#include "codecs/cpu_features.h"
#include "compress_options.h"
#include "texcodec.h"

namespace {

// Holds a Texture record together with the vector its data pointer aims into. The implicit copy
// would keep pointing at the first object's bytes, so the tests build each one in place.
struct OwnedTexture {
    Texture texture;
    std::vector<uint8_t> bytes;

    // The size is asked of a record that has no data yet, then dataSize and data are filled in. A
    // record that CalculateBufferSize answers with 0 would leave an empty buffer.
    OwnedTexture(uint32_t width, uint32_t height, int32_t format, uint8_t fill) {
        texture = Texture{TEXCODEC_TEXTURE_SIZE, width, height, 0, format, 0, nullptr};
        bytes.resize(CalculateBufferSize(&texture));
        // Byte i is fill + 37 * i modulo 256, so fill 0x11 gives 17, 54, 91. As 37 is odd, the
        // pattern repeats after 256 bytes and not sooner.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(fill + i * 37);
        texture.dataSize = static_cast<uint32_t>(bytes.size());
        // Taken after the resize, which may move the buffer.
        texture.data = bytes.data();
    }
};

// Zeroing first leaves level, flags and the other two weights at 0. The size is just the tag the
// library reads: the object itself is the full struct, even when tagged 36 or 40.
CompressOptions Record(uint32_t size, int32_t searchForm, int32_t threads) {
    CompressOptions options = {};
    options.size = size;
    // 0.5 is exact in both double and float, and it differs from the default red weight, so
    // WhatReachesTheCodec can tell by plain equality whether a record was applied.
    options.weightR = 0.5;
    options.useAdaptiveWeighting = 1;
    options.searchForm = searchForm;
    options.threads = threads;
    return options;
}

// Runs each bad record over five kinds of conversion, 25 calls in all, because a route that
// skipped the check would convert and return success. The destination is compared with a copy
// taken before the call.
TEST(CompressOptionsRecord, RefusedValuesGiveCode9OnEveryRouteAndTouchNothing) {
    struct Route {
        const char* name;
        int32_t from, to;
    };
    const Route routes[] = {{"compress", FormatArgb8, FormatDxt5},
                            {"decompress", FormatDxt1, FormatArgbF},
                            {"copy", FormatArgb8, FormatArgb8},
                            {"convert layout", FormatArgb8, FormatArgb16},
                            {"block to block", FormatDxt1, FormatDxt5}};
    struct Values {
        int32_t searchForm, threads;
    };
    // The threads values of the first three pairs, 0 and 1, are accepted in other tests here, so
    // searchForm has to cause those refusals. INT32_MIN would slip past a check that takes the
    // absolute value, since that overflows.
    const Values refused[] = {{3, 0}, {-1, 0}, {INT32_MIN, 1}, {0, -1}, {2, INT32_MIN}};
    for (const Route& route : routes) {
        for (const Values& v : refused) {
            SCOPED_TRACE(testing::Message() << route.name << " searchForm " << v.searchForm << " threads " << v.threads);
            OwnedTexture source(9, 7, route.from, 0x11);
            // Both textures use the same step but different starts, so on the copy route every
            // byte differs between source and destination and even a partial copy would show.
            OwnedTexture destination(9, 7, route.to, 0xAB);
            const std::vector<uint8_t> before = destination.bytes;
            const CompressOptions options = Record(TEXCODEC_COMPRESS_OPTIONS_SIZE_48, v.searchForm, v.threads);
            EXPECT_EQ(ConvertTexture(&source.texture, &destination.texture, &options, nullptr, 0, 0),
                      ConvertBadOptions);
            EXPECT_EQ(destination.bytes, before) << "destination touched";
        }
    }
}

// Each call carries two faults, a bad record and a bad texture, and the code that comes back shows
// which check ran first.
TEST(CompressOptionsRecord, RecordsAreCheckedAfterBothTextures) {
    OwnedTexture source(8, 8, FormatArgb8, 0);
    OwnedTexture destination(8, 8, FormatDxt1, 0);
    const CompressOptions bad = Record(TEXCODEC_COMPRESS_OPTIONS_SIZE_48, 7, -3);
    // Copies the record but not the pixels, so clearing data here leaves source usable for the
    // second call.
    Texture badSource = source.texture;
    badSource.data = nullptr;
    EXPECT_EQ(ConvertTexture(&badSource, &destination.texture, &bad, nullptr, 0, 0), ConvertBadSource);
    Texture otherSize = destination.texture;
    // The buffer still has the 32 bytes of an 8x8 DXT1 texture where 8x4 needs 16, so the refusal
    // is about the differing heights and not about a short buffer.
    otherSize.height = 4;
    EXPECT_EQ(ConvertTexture(&source.texture, &otherSize, &bad, nullptr, 0, 0), ConvertSizeMismatch);
}

TEST(CompressOptionsRecord, AcceptedRecordsConvert) {
    // Fields past a record's size are never looked at, so values that a
    // size-48 record refuses pass in a size-40 or size-36 record.
    const CompressOptions accepted[] = {
        Record(TEXCODEC_COMPRESS_OPTIONS_SIZE_48, SearchDefault, 0),
        Record(TEXCODEC_COMPRESS_OPTIONS_SIZE_48, SearchOneAtATime, 1),
        Record(TEXCODEC_COMPRESS_OPTIONS_SIZE_48, SearchFourWide, 64),
        Record(TEXCODEC_COMPRESS_OPTIONS_SIZE, 9, -9),
        Record(36, 9, -9),
    };
    // searchForm sits at offset 36, so in the size-40 record the value 9 lies within the tagged
    // bytes and must still be ignored. In the size-36 record both 9 and -9 lie beyond the end.
    for (const CompressOptions& options : accepted) {
        SCOPED_TRACE(testing::Message() << "size " << options.size << " searchForm " << options.searchForm);
        for (int32_t format : {FormatDxt1, FormatSingleChannel}) {
            OwnedTexture source(9, 7, FormatArgb8, 0x11);
            OwnedTexture blocks(9, 7, format, 0);
            EXPECT_EQ(ConvertTexture(&source.texture, &blocks.texture, &options, nullptr, 0, 0), ConvertOk);
            // Decompressing with the same record covers the other direction, which checks its
            // options as well.
            OwnedTexture back(9, 7, FormatArgb8, 0);
            EXPECT_EQ(ConvertTexture(&blocks.texture, &back.texture, &options, nullptr, 0, 0), ConvertOk);
        }
    }
}

// A size-40 record placed against an unreadable page: reading byte 40 or
// later would fault.
TEST(CompressOptionsRecord, Size40RecordIsNotReadPastItsEnd) {
    // mprotect works on whole pages, so the page size is asked for at run time.
    const long page = sysconf(_SC_PAGESIZE);
    void* mapping = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    uint8_t* guard = static_cast<uint8_t*>(mapping) + page;
    // From here a read in the second page raises a fault that ends the test program, so an overrun
    // appears as a crash and not as a failed expectation.
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    const CompressOptions full = Record(TEXCODEC_COMPRESS_OPTIONS_SIZE, 0, 0);
    // Copies 40 of the 56 bytes, so that the record's last byte is the last readable one. With
    // 4096-byte pages it occupies offsets 4056 to 4095.
    std::memcpy(guard - TEXCODEC_COMPRESS_OPTIONS_SIZE, &full, TEXCODEC_COMPRESS_OPTIONS_SIZE);
    // The page boundary less 40 is still a multiple of 8, as the double fields need. The pointer's
    // type promises 56 bytes, so copying *options as a whole would fault.
    const auto* options = reinterpret_cast<const CompressOptions*>(guard - TEXCODEC_COMPRESS_OPTIONS_SIZE);
    OwnedTexture source(8, 8, FormatArgb8, 0x20);
    OwnedTexture blocks(8, 8, FormatDxt5, 0);
    EXPECT_EQ(ConvertTexture(&source.texture, &blocks.texture, options, nullptr, 0, 0), ConvertOk);
    OwnedTexture back(8, 8, FormatArgb8, 0);
    EXPECT_EQ(ConvertTexture(&blocks.texture, &back.texture, options, nullptr, 0, 0), ConvertOk);
    munmap(mapping, 2 * page);
}

// Applies each record to a fresh codec and reads the parameters back, then does the same for the
// thread limit of a decoder. This looks at the settings themselves, which the block comparisons in
// the other tests cannot show.
TEST(CompressOptionsRecord, WhatReachesTheCodec) {
    constexpr int32_t kLeft = -1;  // "UseSSE2" stays what it was before the record
    struct Case {
        const char* name;
        CompressOptions options;
        int32_t useSSE2;
        uint32_t threadLimit;  // for compression and decompression alike
        float weightRed;
        int32_t adaptive;
    };
    // About 0.3086, the red weight of a codec no record has changed. The hexadecimal form names
    // one exact float, so the test can compare without a tolerance.
    const float defaultRed = 0x1.3c01a4p-2f;
    // Size 40 passes on the weights but neither the search form nor the threads: 8 is given and
    // the limit stays 1. Size 36 changes nothing, not even the weight it carries. A threads value
    // of 0 gives a limit of 1.
    const Case cases[] = {
        {"no record", {}, kLeft, 1, defaultRed, 0},
        {"size 40", Record(TEXCODEC_COMPRESS_OPTIONS_SIZE, SearchFourWide, 8), kLeft, 1, 0.5f, 1},
        {"size 36", Record(36, SearchFourWide, 8), kLeft, 1, defaultRed, 0},
        {"size 48 default form", Record(TEXCODEC_COMPRESS_OPTIONS_SIZE_48, SearchDefault, 0), kLeft, 1, 0.5f, 1},
        {"size 48 one at a time", Record(TEXCODEC_COMPRESS_OPTIONS_SIZE_48, SearchOneAtATime, 1), 0, 1, 0.5f, 1},
        {"size 48 four-wide", Record(TEXCODEC_COMPRESS_OPTIONS_SIZE_48, SearchFourWide, 6), 1, 6, 0.5f, 1},
        {"size 56 one at a time", Record(TEXCODEC_COMPRESS_OPTIONS_SIZE_56, SearchOneAtATime, 3), 0, 3, 0.5f, 1},
        {"size 56 four-wide", Record(TEXCODEC_COMPRESS_OPTIONS_SIZE_56, SearchFourWide, 0), 1, 1, 0.5f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A zero size tag, left by the {} of the first row, stands for passing no record at all.
        const CompressOptions* options = c.options.size == 0 ? nullptr : &c.options;
        ASSERT_EQ(texcodec::CheckOptions(options), ConvertOk);
        std::unique_ptr<texcodec::Codec> codec(texcodec::CreateCodec(texcodec::CodecDxt5));
        // Start from the opposite of the expected setting (off where it must
        // stay), so that a record that changes nothing cannot pass for one that
        // sets it; four-wide must come on even where SSE2 is absent.
        codec->SetParameter("UseSSE2", c.useSSE2 == 0 ? 1 : 0);
        // Read back and not assumed, because the kLeft rows compare against whatever the codec
        // really held before the record was applied.
        int32_t before = -1;
        codec->GetParameter("UseSSE2", &before);
        texcodec::ApplyCompressOptions(*codec, options);
        // No row expects -1 for the adaptive flag or the red weight, so a GetParameter that wrote
        // nothing there would fail the test.
        int32_t useSSE2 = -1, adaptive = -1;
        float weightRed = -1.0f;
        codec->GetParameter("UseSSE2", &useSSE2);
        codec->GetParameter("UseAdaptiveWeighting", &adaptive);
        codec->GetParameter("WeightR", &weightRed);
        EXPECT_EQ(useSSE2, c.useSSE2 == kLeft ? before : c.useSSE2);
        EXPECT_EQ(codec->GetThreadLimit(), c.threadLimit);
        EXPECT_EQ(weightRed, c.weightRed);
        EXPECT_EQ(adaptive, c.adaptive);

        std::unique_ptr<texcodec::Codec> decoder(texcodec::CreateCodec(texcodec::CodecDxt1));
        // Decompression takes the thread limit alone from the record, under the same rule: the
        // size-48 four-wide row with 6 threads gives 6 here too.
        texcodec::ApplyThreadLimit(*decoder, options);
        EXPECT_EQ(decoder->GetThreadLimit(), c.threadLimit);
    }
}

// The weights and the adaptive flag reach the codec (above) but no block:
// the search measures every channel alike. The header says so; callers who
// pass weights get the blocks of null options, in every block format, from
// 8-bit and float pixels, with either search form, on one thread or four.
TEST(CompressOptionsRecord, WeightsAndAdaptiveWeightingChangeNoBlock) {
    constexpr uint32_t kWidth = 13, kHeight = 10;  // partial tiles at two edges
    OwnedTexture pixels8(kWidth, kHeight, FormatArgb8, 11);
    std::vector<float> floats(kWidth * kHeight * 4);
    // As 7919 shares no factor with 1000, the 520 values are all different and lie within 0 to 1.
    // Element 1 is 919 / 999, about 0.92.
    for (size_t i = 0; i < floats.size(); ++i) floats[i] = static_cast<float>((i * 7919) % 1000) / 999.0f;
    // Built by hand because OwnedTexture's byte pattern, read as floats, would give arbitrary
    // values.
    Texture pixelsF = {TEXCODEC_TEXTURE_SIZE, kWidth, kHeight, 0, FormatArgbF,
                       static_cast<uint32_t>(floats.size() * sizeof(float)), reinterpret_cast<uint8_t*>(floats.data())};
    // Covers one channel alone, a set that sums to 1, and values that are negative or above 1.
    const double weightSets[][3] = {{1, 0, 0}, {0, 0, 1}, {0.3086, 0.6094, 0.0820}, {5, -2, 0.25}};
    for (const Texture* source : {&pixels8.texture, &pixelsF}) {
        // Counts through the enum's integers, so it needs every value from FormatDxt1 to FormatBc7
        // to be a block format.
        for (int32_t format = FormatDxt1; format <= FormatBc7; ++format) {
            for (const int32_t form : {SearchOneAtATime, SearchFourWide}) {
                SCOPED_TRACE(testing::Message() << "source " << source->format << ", format " << format << ", form "
                                                << form);
                // The baseline is made anew for each search form, so a difference between the two
                // forms cannot be mistaken for an effect of the weights.
                CompressOptions plain = {TEXCODEC_COMPRESS_OPTIONS_SIZE_48, 0, 0, 0, 0, form, 1, 0, 0, 0};
                OwnedTexture expected(kWidth, kHeight, format, 0);
                ASSERT_EQ(ConvertTexture(source, &expected.texture, &plain, nullptr, 0, 0), ConvertOk);
                for (const auto& w : weightSets) {
                    for (const int32_t adaptive : {0, 1}) {
                        // The thread count follows the adaptive flag, 1 thread for 0 and 4 for 1.
                        // A mismatch seen with adaptive 1 alone can therefore come from either.
                        CompressOptions weighted = {TEXCODEC_COMPRESS_OPTIONS_SIZE_48, w[0], w[1], w[2], adaptive,
                                                    form, adaptive != 0 ? 4 : 1, 0, 0, 0};
                        OwnedTexture blocks(kWidth, kHeight, format, 0);
                        ASSERT_EQ(ConvertTexture(source, &blocks.texture, &weighted, nullptr, 0, 0), ConvertOk);
                        EXPECT_TRUE(blocks.bytes == expected.bytes) << w[0] << " " << w[1] << " " << w[2] << " "
                                                                    << adaptive;
                    }
                }
            }
        }
    }
}

// The default search form and single thread are valid, so a refusal must come from level or flags
// unless a caller overrides the last two arguments.
CompressOptions Record56(int32_t level, uint32_t flags, int32_t searchForm = SearchDefault, int32_t threads = 1) {
    CompressOptions options = Record(TEXCODEC_COMPRESS_OPTIONS_SIZE_56, searchForm, threads);
    options.level = level;
    options.flags = flags;
    return options;
}

TEST(CompressOptionsRecord, Size56RefusesLevelsAndFlagsOutsideTheContractOnEveryRoute) {
    struct Route {
        const char* name;
        int32_t from, to;
    };
    const Route routes[] = {{"compress", FormatArgb8, FormatDxt1},
                            {"compress BC7", FormatArgbF, FormatBc7},
                            {"decompress", FormatBc7, FormatArgb16},
                            {"copy", FormatArgb8, FormatArgb8},
                            {"block to block", FormatDxt1, FormatBc7}};
    std::vector<CompressOptions> refused = {Record56(-1, 0), Record56(5, 0), Record56(INT32_MIN, 0),
                                            Record56(INT32_MAX, 0), Record56(2, 0xFFFFFFFFu),
                                            // searchForm and threads are checked in a size-56 record too
                                            Record56(1, 0, 3), Record56(1, 0, SearchDefault, -1)};
    // The shift binds before the OR, so each record has the known flag plus one unknown bit.
    // Together with the seven above that makes 38 refused records, each tried on five routes.
    for (int bit = 1; bit < 32; ++bit) refused.push_back(Record56(0, CompressDxt1OneBitAlpha | 1u << bit));
    for (const Route& route : routes) {
        for (const CompressOptions& options : refused) {
            SCOPED_TRACE(testing::Message() << route.name << " level " << options.level << " flags " << options.flags
                                            << " searchForm " << options.searchForm << " threads "
                                            << options.threads);
            OwnedTexture source(9, 7, route.from, 0x11);
            OwnedTexture destination(9, 7, route.to, 0xAB);
            const std::vector<uint8_t> before = destination.bytes;
            // Asking CheckOptions directly tells a wrong rule apart from a route that does not
            // apply the rule.
            EXPECT_EQ(texcodec::CheckOptions(&options), ConvertBadOptions);
            EXPECT_EQ(ConvertTexture(&source.texture, &destination.texture, &options, nullptr, 0, 0),
                      ConvertBadOptions);
            EXPECT_EQ(destination.bytes, before) << "destination touched";
        }
    }
}

// Every level with and without the flag; a size-48 record never reads the
// level and flags, so values a size-56 record refuses pass there.
TEST(CompressOptionsRecord, Size56AcceptsEveryLevelAndTheFlag) {
    std::vector<CompressOptions> accepted;
    for (int32_t level = TEXCODEC_LEVEL_DEFAULT; level <= TEXCODEC_LEVEL_BEST; ++level)
        for (uint32_t flags : {0u, uint32_t{CompressDxt1OneBitAlpha}}) accepted.push_back(Record56(level, flags));
    // Record56 tags the record as size 56, so the tag has to be lowered afterwards.
    CompressOptions size48 = Record56(-7, 0xFFFFFFFFu);
    size48.size = TEXCODEC_COMPRESS_OPTIONS_SIZE_48;
    accepted.push_back(size48);
    for (const CompressOptions& options : accepted) {
        SCOPED_TRACE(testing::Message() << "size " << options.size << " level " << options.level << " flags "
                                        << options.flags);
        EXPECT_EQ(texcodec::CheckOptions(&options), ConvertOk);
        for (int32_t format : {FormatDxt1, FormatDxt5, FormatTwoChannelRedFirst, FormatBc7}) {
            OwnedTexture source(9, 7, FormatArgb8, 0x11);
            OwnedTexture blocks(9, 7, format, 0);
            EXPECT_EQ(ConvertTexture(&source.texture, &blocks.texture, &options, nullptr, 0, 0), ConvertOk);
            OwnedTexture back(9, 7, FormatArgbF, 0);
            EXPECT_EQ(ConvertTexture(&blocks.texture, &back.texture, &options, nullptr, 0, 0), ConvertOk);
        }
    }
}

// Level 0 is the default search: sizes 40, 48 and 56 give the same bytes in
// every format, from bytes and floats, in either search form, and formats
// other than DXT1 ignore the one-bit-alpha flag. At the other levels the
// search form changes nothing.
TEST(CompressOptionsRecord, LevelZeroIsWhatSizes40And48GiveAndOtherLevelsIgnoreTheForm) {
    constexpr uint32_t kWidth = 13, kHeight = 10;  // partial tiles at two edges
    OwnedTexture pixels8(kWidth, kHeight, FormatArgb8, 11);
    OwnedTexture pixelsF(kWidth, kHeight, FormatArgbF, 0);
    // Replaces the byte pattern with the 8-bit pixels converted to float, so both sources show the
    // same picture.
    ASSERT_EQ(ConvertTexture(&pixels8.texture, &pixelsF.texture, nullptr, nullptr, 0, 0), ConvertOk);
    // Uses EXPECT because gtest's ASSERT macros return without a value, which a lambda returning a
    // vector does not allow.
    auto compress = [&](const Texture& source, int32_t format, const CompressOptions& options) {
        OwnedTexture blocks(kWidth, kHeight, format, 0);
        EXPECT_EQ(ConvertTexture(&source, &blocks.texture, &options, nullptr, 0, 0), ConvertOk);
        return blocks.bytes;
    };
    for (const Texture* source : {&pixels8.texture, &pixelsF.texture}) {
        for (int32_t format = FormatDxt1; format <= FormatBc7; ++format) {
            SCOPED_TRACE(testing::Message() << "source " << source->format << ", format " << format);
            const std::vector<uint8_t> size40 = compress(*source, format, Record(TEXCODEC_COMPRESS_OPTIONS_SIZE, 0, 0));
            EXPECT_TRUE(compress(*source, format, Record(TEXCODEC_COMPRESS_OPTIONS_SIZE_48, SearchDefault, 1)) ==
                        size40);
            EXPECT_TRUE(compress(*source, format, Record56(0, 0)) == size40);
            for (const int32_t form : {SearchOneAtATime, SearchFourWide}) {
                // At level 0 each form is compared with itself across record sizes. The two forms
                // are not compared with each other.
                const std::vector<uint8_t> size48 =
                    compress(*source, format, Record(TEXCODEC_COMPRESS_OPTIONS_SIZE_48, form, 1));
                EXPECT_TRUE(compress(*source, format, Record56(0, 0, form)) == size48) << form;
                if (format != FormatDxt1) {
                    EXPECT_TRUE(compress(*source, format, Record56(0, CompressDxt1OneBitAlpha, form)) == size48)
                        << form;
                }
            }
            // Starts above level 0, the level at which the search form is allowed to matter.
            for (int32_t level = TEXCODEC_LEVEL_FASTEST; level <= TEXCODEC_LEVEL_BEST; ++level) {
                EXPECT_TRUE(compress(*source, format, Record56(level, 0, SearchOneAtATime)) ==
                            compress(*source, format, Record56(level, 0, SearchFourWide)))
                    << "level " << level;
            }
        }
    }
}

}  // namespace
