// Conversions on several threads: the same bytes as one thread for every
// format and source layout, progress reported on the caller's thread in row
// order, cancelling, and the row runner's own promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "buffers/pixel_buffers.h"
#include "codecs/tile_loop.h"
#include "codecs/codec_factory.h"
#include "test_images.h"
#include "texcodec.h"

namespace {

constexpr int32_t kThreadCounts[] = {1, 2, 3, 7};

Texture Describe(uint32_t width, uint32_t height, int32_t format, std::vector<uint8_t>& storage) {
    Texture t{TEXCODEC_TEXTURE_SIZE, width, height, 0, format, 0, nullptr};
    storage.assign(CalculateBufferSize(&t), 0xAB);
    t.dataSize = static_cast<uint32_t>(storage.size());
    t.data = storage.data();
    return t;
}

// A width x height piece of a real image (repeated when the image is
// smaller), or a busy pattern when no image is found.
std::vector<uint8_t> RealPixels(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bytes(size_t{width} * height * 4);
    const auto& images = texcodec_test::TestImages();
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t word = (x * 2654435761u) ^ (y * 40503u);
            if (!images.empty()) {
                const auto& image = images.back().image;
                word = image.pixels[size_t{(y + 37) % image.height} * image.width + (x + 91) % image.width];
            }
            std::memcpy(&bytes[(size_t{y} * width + x) * 4], &word, 4);
        }
    return bytes;
}

CompressOptions WithThreads(int32_t threads) {
    CompressOptions options{};
    options.size = TEXCODEC_COMPRESS_OPTIONS_SIZE_48;
    options.useAdaptiveWeighting = 1;  // the per-tile weight update runs too
    options.threads = threads;
    return options;
}

// The picture in the given uncompressed format, held in storage.
Texture SourceIn(int32_t format, uint32_t width, uint32_t height, std::vector<uint8_t>& storage) {
    std::vector<uint8_t> bytes = RealPixels(width, height);
    const Texture eight{TEXCODEC_TEXTURE_SIZE, width, height, 0, FormatArgb8, static_cast<uint32_t>(bytes.size()),
                        bytes.data()};
    Texture source = Describe(width, height, format, storage);
    EXPECT_EQ(ConvertTexture(&eight, &source, nullptr, nullptr, 0, 0), ConvertOk);
    return source;
}

std::vector<uint8_t> Convert(const Texture& source, int32_t format, const CompressOptions* options,
                             FeedbackProc feedback = nullptr, intptr_t user1 = 0) {
    std::vector<uint8_t> storage;
    Texture destination = Describe(source.width, source.height, format, storage);
    EXPECT_EQ(ConvertTexture(&source, &destination, options, feedback, user1, 0), ConvertOk);
    return storage;
}

// 203 x 117: a short last row of tiles and a ragged right edge. The 16-bit
// source reaches the blocks through the buffers' converting defaults.
TEST(ThreadedCompress, SameBytesForAnyThreadCount) {
    for (int32_t sourceFormat : {FormatArgb8, FormatArgbF, FormatArgb16}) {
        std::vector<uint8_t> storage;
        const Texture source = SourceIn(sourceFormat, 203, 117, storage);
        for (int32_t format = FormatDxt1; format <= FormatBc7; ++format) {
            SCOPED_TRACE(testing::Message() << "source " << sourceFormat << " format " << format);
            const std::vector<uint8_t> one = Convert(source, format, nullptr);
            for (int32_t threads : kThreadCounts) {
                const CompressOptions options = WithThreads(threads);
                EXPECT_TRUE(Convert(source, format, &options) == one) << threads << " threads";
            }
        }
    }
}

// Every level, and one-bit alpha, from bytes and from floats.
TEST(ThreadedCompress, SameBytesForAnyThreadCountAtEveryLevel) {
    for (int32_t sourceFormat : {FormatArgb8, FormatArgbF}) {
        std::vector<uint8_t> storage;
        const Texture source = SourceIn(sourceFormat, 203, 117, storage);
        for (int32_t format = FormatDxt1; format <= FormatBc7; ++format) {
            for (int32_t level = TEXCODEC_LEVEL_DEFAULT; level <= TEXCODEC_LEVEL_BEST; ++level) {
                for (uint32_t flags : {0u, uint32_t{CompressDxt1OneBitAlpha}}) {
                    if (flags != 0 && format != FormatDxt1) continue;
                    SCOPED_TRACE(testing::Message() << "source " << sourceFormat << " format " << format << " level "
                                                    << level << " flags " << flags);
                    CompressOptions options = WithThreads(1);
                    options.size = TEXCODEC_COMPRESS_OPTIONS_SIZE_56;
                    options.level = level;
                    options.flags = flags;
                    const std::vector<uint8_t> one = Convert(source, format, &options);
                    options.threads = 4;
                    EXPECT_TRUE(Convert(source, format, &options) == one);
                }
            }
        }
    }
}

// The weights read back after a compression are those one thread leaves:
// rescaled once a tile.
TEST(ThreadedCompress, CodecEndsInTheStateOneThreadLeaves) {
    std::vector<uint8_t> pixels = RealPixels(203, 117);
    const char* const kNames[3] = {"WeightR", "WeightG", "WeightB"};
    for (texcodec::CodecType type : {texcodec::CodecDxt1, texcodec::CodecDxt5, texcodec::CodecDxt5RedInAlpha}) {
        SCOPED_TRACE(type);
        float weights[2][3];
        for (int run = 0; run < 2; ++run) {
            std::unique_ptr<texcodec::Codec> codec(texcodec::CreateCodec(type));
            codec->SetParameter("WeightR", 0.7f);
            codec->SetParameter("WeightG", 2.0f);
            codec->SetParameter("WeightB", 0.3f);
            codec->SetParameter("UseAdaptiveWeighting", 1);
            codec->SetThreadLimit(run == 0 ? 1 : 7);
            texcodec::PixelBuffer8 source(203, 117, 0, pixels.data());
            std::unique_ptr<texcodec::CodecBuffer> blocks(codec->CreateBuffer(203, 117, 0, nullptr));
            ASSERT_EQ(codec->Compress(source, *blocks, nullptr, 0, 0), texcodec::CodecOk);
            for (int i = 0; i < 3; ++i) ASSERT_TRUE(codec->GetParameter(kNames[i], &weights[run][i]));
        }
        EXPECT_EQ(std::memcmp(weights[0], weights[1], sizeof weights[0]), 0);
        EXPECT_NE(weights[0][1], 2.0f);  // rescaled
    }
}

// Large enough for decoding to be shared out; every format into all three
// uncompressed layouts.
TEST(ThreadedDecompress, SameBytesForAnyThreadCount) {
    std::vector<uint8_t> storage;
    const Texture source = SourceIn(FormatArgb8, 1023, 1029, storage);
    const CompressOptions quick = WithThreads(8);
    for (int32_t format = FormatDxt1; format <= FormatBc7; ++format) {
        std::vector<uint8_t> blocks = Convert(source, format, &quick);
        Texture compressed = Describe(source.width, source.height, format, blocks);
        for (int32_t layout : {FormatArgb8, FormatArgb16, FormatArgbF}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " into " << layout);
            const std::vector<uint8_t> one = Convert(compressed, layout, nullptr);
            for (int32_t threads : {2, 7}) {
                const CompressOptions options = WithThreads(threads);
                EXPECT_TRUE(Convert(compressed, layout, &options) == one) << threads << " threads";
            }
        }
    }
}

// Bands of rows convert on several threads; padded pitches move every band's
// rows, and the padding stays as it was.
TEST(ThreadedLayoutConversion, SameBytesForAnyThreadCount) {
    const uint32_t width = 1023, height = 1029;
    struct Layout {
        int32_t format;
        uint32_t pitch;
    };
    const Layout layouts[] = {{FormatArgb8, width * 4 + 12}, {FormatArgb16, width * 8 + 8}, {FormatArgbF, 0}};
    for (const Layout& from : layouts)
        for (const Layout& to : layouts) {
            if (from.format == to.format) continue;
            SCOPED_TRACE(testing::Message() << from.format << " to " << to.format);
            std::vector<uint8_t> sourceStorage;
            Texture source = SourceIn(from.format, width, height, sourceStorage);
            // Again at the padded pitch: rows move, padding bytes keep 0xAB.
            std::vector<uint8_t> padded;
            Texture paddedSource = source;
            paddedSource.pitch = from.pitch;
            paddedSource.dataSize = CalculateBufferSize(&paddedSource);
            padded.assign(paddedSource.dataSize, 0xAB);
            paddedSource.data = padded.data();
            ASSERT_EQ(ConvertTexture(&source, &paddedSource, nullptr, nullptr, 0, 0), ConvertOk);
            std::vector<uint8_t> results[3];
            for (int i = 0; i < 3; ++i) {
                const CompressOptions options = WithThreads(i == 0 ? 1 : i == 1 ? 2 : 7);
                Texture destination{TEXCODEC_TEXTURE_SIZE, width, height, to.pitch, to.format, 0, nullptr};
                results[i].assign(CalculateBufferSize(&destination), 0xCD);
                destination.data = results[i].data();
                destination.dataSize = static_cast<uint32_t>(results[i].size());
                ASSERT_EQ(ConvertTexture(&paddedSource, &destination, &options, nullptr, 0, 0), ConvertOk);
            }
            EXPECT_TRUE(results[1] == results[0]);
            EXPECT_TRUE(results[2] == results[0]);
        }
}

struct Progress {
    std::thread::id caller = std::this_thread::get_id();
    std::vector<float> reports;
    bool elsewhere = false;
    size_t cancelAt = SIZE_MAX;
};

bool Record(float percent, intptr_t user1, intptr_t) {
    auto* progress = reinterpret_cast<Progress*>(user1);
    progress->elsewhere |= std::this_thread::get_id() != progress->caller;
    progress->reports.push_back(percent);
    return progress->reports.size() > progress->cancelAt;
}

TEST(ThreadedProgress, SameReportsOnTheCallersThread) {
    struct Case {
        uint32_t width, height;
    };
    // 1 x 1 and 9 x 8 have fewer rows than threads.
    for (const Case c : {Case{1, 1}, Case{9, 8}, Case{67, 121}}) {
        std::vector<uint8_t> storage;
        const Texture source = SourceIn(FormatArgb8, c.width, c.height, storage);
        Progress alone;
        Convert(source, FormatDxt5, nullptr, Record, reinterpret_cast<intptr_t>(&alone));
        ASSERT_EQ(alone.reports.size(), (c.height + 3) / 4);
        for (int32_t threads : kThreadCounts) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", " << threads << " threads");
            const CompressOptions options = WithThreads(threads);
            Progress progress;
            Convert(source, FormatDxt5, &options, Record, reinterpret_cast<intptr_t>(&progress));
            EXPECT_EQ(progress.reports, alone.reports);
            EXPECT_FALSE(progress.elsewhere);
        }
    }
}

// The feedback's answer stops the rows, and so does an exception it throws.
struct Stop {
    const Progress* from;
};

bool RecordThenThrow(float percent, intptr_t user1, intptr_t user2) {
    if (Record(percent, user1, user2)) throw Stop{reinterpret_cast<const Progress*>(user1)};
    return false;
}

// Rows up to the one whose report said stop (or threw) are written; any later
// row is either complete or untouched. An exception reaches the caller as it
// was thrown, in the caller's floating-point environment, whatever the number
// of threads.
TEST(ThreadedProgress, StoppingKeepsEveryReportedRowAndNoHalfRow) {
    const uint32_t width = 64, height = 200;
    const size_t rowBytes = 16 * (width / 4);
    std::vector<uint8_t> storage;
    const Texture source = SourceIn(FormatArgb8, width, height, storage);
    const std::vector<uint8_t> full = Convert(source, FormatDxt5, nullptr);
    const int callerRounding = std::fegetround();
    for (const bool throws : {false, true}) {
        for (int32_t threads : {1, 2, 3, 7}) {
            for (size_t cancelAt : {size_t{0}, size_t{5}, size_t{48}}) {
                SCOPED_TRACE(testing::Message() << threads << " threads, stop at row " << cancelAt
                                                << (throws ? " by throwing" : ""));
                const CompressOptions options = WithThreads(threads);
                std::vector<uint8_t> blocks;
                Texture destination = Describe(width, height, FormatDxt5, blocks);
                Progress progress;
                progress.cancelAt = cancelAt;
                const intptr_t user1 = reinterpret_cast<intptr_t>(&progress);
                if (throws) {
                    ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
                    const Progress* from = nullptr;
                    try {
                        ConvertTexture(&source, &destination, &options, RecordThenThrow, user1, 0);
                    } catch (const Stop& stop) {
                        from = stop.from;
                    }
                    EXPECT_EQ(from, &progress);
                    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
                    std::fesetround(callerRounding);
                } else {
                    EXPECT_EQ(ConvertTexture(&source, &destination, &options, Record, user1, 0), ConvertAborted);
                }
                EXPECT_EQ(progress.reports.size(), cancelAt + 1);
                const std::vector<uint8_t> untouched(rowBytes, 0xAB);
                for (size_t row = 0; row < height / 4; ++row) {
                    const auto at = static_cast<ptrdiff_t>(row * rowBytes), end = at + static_cast<ptrdiff_t>(rowBytes);
                    const std::vector<uint8_t> written(blocks.begin() + at, blocks.begin() + end);
                    const bool complete = std::equal(written.begin(), written.end(), full.begin() + at);
                    if (row <= cancelAt) EXPECT_TRUE(complete) << "row " << row;
                    else if (threads == 1) EXPECT_EQ(written, untouched) << "row " << row;
                    else EXPECT_TRUE(complete || written == untouched) << "row " << row;
                }
            }
        }
    }
}

// percent is 100 x rows above / rows rounded to float: below 100 in every
// report up to 26,214,399 rows of tiles, 100 in the last from 26,214,400 on.
// No tile is touched: only the reports run.
TEST(ThreadedProgress, PercentReachesOneHundredOnlyFromTheDocumentedRowCount) {
    struct Highest {
        float percent = -1.0f;
        uint32_t reports = 0;
    };
    const FeedbackProc record = [](float percent, intptr_t user1, intptr_t) {
        auto& it = *reinterpret_cast<Highest*>(user1);
        it.percent = std::max(it.percent, percent);
        ++it.reports;
        return false;
    };
    uint8_t pixels[16] = {};
    for (const uint32_t rows : {26214399u, 26214400u}) {
        SCOPED_TRACE(rows);
        texcodec::PixelBuffer8 source(4, 4 * rows, 16, pixels), destination(4, 4 * rows, 16, pixels);
        Highest highest;
        EXPECT_EQ(texcodec::ForEachTileRow(source, destination, 1, record, reinterpret_cast<intptr_t>(&highest), 0,
                                           [](uint32_t) {}),
                  texcodec::CodecOk);
        EXPECT_EQ(highest.reports, rows);
        if (rows < 26214400u) EXPECT_LT(highest.percent, 100.0f);
        else EXPECT_EQ(highest.percent, 100.0f);
    }
}

struct RunnerLog {
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, int>> rows;  // thread and rounding mode of each row
};

TEST(RowRunner, NeverMoreThreadsThanRowsAndWorkersRoundToNearest) {
    const int callerRounding = std::fegetround();
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    for (uint32_t rows : {1u, 2u, 5u, 300u}) {
        SCOPED_TRACE(rows);
        RunnerLog log;
        texcodec::RowJob job;
        job.context = &log;
        job.report = nullptr;
        job.work = [](void* context, uint32_t) {
            auto& it = *static_cast<RunnerLog*>(context);
            std::lock_guard<std::mutex> lock(it.mutex);
            it.rows.emplace_back(std::this_thread::get_id(), std::fegetround());
        };
        EXPECT_TRUE(texcodec::RunRows(rows, 8, job));
        ASSERT_EQ(log.rows.size(), rows);
        std::set<std::thread::id> threads;
        for (const auto& [thread, rounding] : log.rows) {
            threads.insert(thread);
            // The caller's rows run in the caller's environment; every other
            // thread sets its own.
            EXPECT_EQ(rounding, thread == std::this_thread::get_id() ? FE_UPWARD : FE_TONEAREST);
        }
        EXPECT_LE(threads.size(), std::min<size_t>(rows, 8));
    }
    std::fesetround(callerRounding);
}

// An exception from a row, on whichever thread ran it, leaves RunRows once
// the other threads have stopped; no row runs twice and none starts late.
TEST(RowRunner, AThrowingRowReachesTheCaller) {
    struct Rows {
        std::mutex mutex;
        std::vector<int> runs = std::vector<int>(300, 0);
    };
    struct Thrown {};
    for (uint32_t threads : {1u, 2u, 7u}) {
        SCOPED_TRACE(threads);
        Rows rows;
        texcodec::RowJob job;
        job.context = &rows;
        job.report = nullptr;
        job.work = [](void* context, uint32_t row) {
            auto& it = *static_cast<Rows*>(context);
            {
                std::lock_guard<std::mutex> lock(it.mutex);
                ++it.runs[row];
            }
            if (row == 40) throw Thrown{};
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        };
        bool caught = false;
        try {
            texcodec::RunRows(300, threads, job);
        } catch (const Thrown&) {
            caught = true;
        }
        EXPECT_TRUE(caught);
        EXPECT_EQ(rows.runs[40], 1);
        // Rows are handed out in order and the last ones are never reached.
        EXPECT_GT(std::count(rows.runs.begin(), rows.runs.end(), 0), 200);
        EXPECT_EQ(*std::max_element(rows.runs.begin(), rows.runs.end()), 1);
    }
}

// A limit far above the processor's threads (a caller's INT32_MAX) starts no
// more threads than the processor runs at once. The rows take long enough
// that, uncapped, hundreds of threads would each take some.
TEST(RowRunner, ThreadsAreCappedAtTheProcessorsConcurrency) {
    const uint32_t processors = std::thread::hardware_concurrency();
    if (processors == 0) GTEST_SKIP() << "the processor's concurrency is unknown";
    RunnerLog log;
    texcodec::RowJob job;
    job.context = &log;
    job.report = nullptr;
    job.work = [](void* context, uint32_t) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        auto& it = *static_cast<RunnerLog*>(context);
        std::lock_guard<std::mutex> lock(it.mutex);
        it.rows.emplace_back(std::this_thread::get_id(), 0);
    };
    EXPECT_TRUE(texcodec::RunRows(4096, INT32_MAX, job));
    ASSERT_EQ(log.rows.size(), 4096u);
    std::set<std::thread::id> threads;
    for (const auto& entry : log.rows) threads.insert(entry.first);
    EXPECT_LE(threads.size(), processors);
}

}  // namespace
