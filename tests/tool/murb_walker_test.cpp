// The shared MURB walk: the bulk check of the 1 x 1 levels (what read_murb
// uses) against the level-by-level walk (what texdump uses) on crafted
// containers whose records share long chains of chunks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "byte_order.h"
#include "murb_walker.h"

namespace {

using texcodec::tools::AppendU32LE;
using texcodec::tools::MurbChunk;
using texcodec::tools::MurbFault;
using texcodec::tools::MurbProblem;

struct Walk {
    MurbProblem problem;
    bool stopped = false;
    std::vector<uint32_t> recordTypes;
    uint64_t chunksShown = 0;
};

class Recorder : public texcodec::tools::MurbVisitor {
public:
    explicit Recorder(bool everyLevel) : everyLevel(everyLevel) {}
    bool Record(uint32_t, const texcodec::tools::MurbRecord& record) override {
        walk.recordTypes.push_back(record.formatType);
        return true;
    }
    bool Chunk(const MurbChunk&) override {
        ++walk.chunksShown;
        return true;
    }
    bool VisitsEveryLevel() const override { return everyLevel; }

    Walk walk;

private:
    bool everyLevel;
};

Walk WalkBytes(const std::vector<uint8_t>& bytes, bool everyLevel) {
    Recorder recorder(everyLevel);
    const texcodec::tools::MurbWalkEnd end =
        texcodec::tools::WalkMurb(texcodec::tools::MurbView(bytes.data(), bytes.size()), recorder);
    recorder.walk.problem = end.problem;
    recorder.walk.stopped = end.stoppedByVisitor;
    return recorder.walk;
}

constexpr uint32_t kChainStart = 24 + 8 * 4;  // after a header and room for four records

// A 1 x 1 container: records (type, chunk index into the chain), then a chain
// of empty chunks, each a zero size field, with chunkSizes overriding some,
// and `padding` zero bytes after the last.
std::vector<uint8_t> Chain(uint32_t mipmapCount, const std::vector<std::pair<uint32_t, uint32_t>>& records,
                           uint32_t chunks, uint32_t padding, const std::vector<std::pair<uint32_t, uint32_t>>& sizes = {}) {
    std::vector<uint8_t> out = {'M', 'U', 'R', 'B'};
    for (uint32_t field : {1u, 1u, 1u, mipmapCount, static_cast<uint32_t>(records.size())}) AppendU32LE(&out, field);
    for (const auto& record : records) {
        AppendU32LE(&out, record.first);
        AppendU32LE(&out, kChainStart + 4 * record.second);
    }
    out.resize(kChainStart + 4 * chunks + padding, 0);
    for (const auto& size : sizes) texcodec::tools::WriteU32LE(&out[kChainStart + 4 * size.first], size.second);
    return out;
}

struct ChainCase {
    const char* name;
    std::vector<uint8_t> bytes;
    MurbFault fault;
    uint32_t record, level;  // of the fault
};

TEST(MurbWalk, BulkCheckOfOnePixelLevelsGivesTheLevelByLevelVerdict) {
    const ChainCase cases[] = {
        {"three records along 100 chunks, all held", Chain(85, {{0, 0}, {0, 5}, {0, 10}}, 100, 8), MurbFault::None,
         0, 0},
        // Record 2's level 91 is chunk 100, whose size field is the padding
        // and whose 8 bytes of blocks run 4 bytes past the end.
        {"last level's blocks past the end", Chain(91, {{0, 0}, {0, 5}, {0, 9}, {0, 10}}, 100, 8),
         MurbFault::LevelDataPastEnd, 3, 91},
        // Chunk 97 holds the 8 bytes of blocks, so level 99 starts at the end.
        {"size field past the end", Chain(101, {{0, 0}, {0, 0}}, 100, 0, {{97, 8}}), MurbFault::SizeFieldPastEnd, 0,
         99},
        {"a chunk in the chain claims too much", Chain(80, {{0, 3}, {0, 0}}, 100, 8, {{63, 0xFFFFFFF0u}}),
         MurbFault::ChunkPastEnd, 0, 61},
        {"an unknown type walks as DXT1", Chain(99, {{5, 0}, {0, 2}}, 100, 8), MurbFault::LevelDataPastEnd, 1, 99},
        {"an RGB record ends the walk before a broken one", Chain(60, {{0, 0}, {1, 0}, {0, 90}}, 100, 8),
         MurbFault::None, 0, 0},
        {"the first level past 32", Chain(33, {{0, 0}, {0, 66}}, 100, 0, {{97, 8}}), MurbFault::SizeFieldPastEnd, 1,
         33},
        // A jump in the chain: chunk 40 holds 16 bytes, so the next chunk is
        // chunk 45; the run from chunk 30 on is then shorter.
        {"chunks with data in the chain", Chain(70, {{0, 30}, {0, 0}}, 100, 8, {{40, 16}}),
         MurbFault::LevelDataPastEnd, 0, 67},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Walk full = WalkBytes(c.bytes, true);
        const Walk bulk = WalkBytes(c.bytes, false);
        EXPECT_EQ(full.problem.fault, c.fault) << texcodec::tools::MurbProblemText(full.problem);
        if (c.fault != MurbFault::None) {
            EXPECT_EQ(full.problem.record, c.record);
            EXPECT_EQ(full.problem.level, c.level);
        }
        EXPECT_EQ(texcodec::tools::MurbProblemText(bulk.problem), texcodec::tools::MurbProblemText(full.problem));
        EXPECT_FALSE(bulk.stopped || full.stopped);
        EXPECT_EQ(bulk.recordTypes, full.recordTypes);
        EXPECT_LE(bulk.chunksShown, (texcodec::tools::kMurbLastSizedLevel + 1) * bulk.recordTypes.size());
    }
}

// Level data is read where the chunk starts whatever its size field says,
// and a level the library cannot size ends the walk after the reader saw it.
TEST(MurbWalk, LevelRulesFollowTheLibrarysSizes) {
    std::vector<uint8_t> bytes = {'M', 'U', 'R', 'B'};
    for (uint32_t field : {1u, 1u, 0x3FFFFFFFu, 1u, 1u, 0u, 32u, 8u}) AppendU32LE(&bytes, field);
    bytes.resize(bytes.size() + 8, 0);
    const Walk walk = WalkBytes(bytes, true);
    EXPECT_EQ(walk.problem.fault, MurbFault::LevelTooLarge);
    EXPECT_EQ(walk.chunksShown, 1u);
    EXPECT_EQ(texcodec::tools::MurbProblemText(walk.problem),
              "format record 0, level 1: a 1x1073741823 level is beyond the size the library decodes");
}

TEST(SeekMurbChunk, FollowsSizeFieldsAndStopsAtTheEnd) {
    const std::vector<uint8_t> bytes = Chain(1, {{0, 0}}, 10, 0, {{2, 8}});
    const texcodec::tools::MurbView file(bytes.data(), bytes.size());
    uint64_t offset = 0;
    ASSERT_TRUE(texcodec::tools::SeekMurbChunk(file, kChainStart, 3, &offset));
    EXPECT_EQ(offset, kChainStart + 4 * 3 + 8u);
    EXPECT_TRUE(texcodec::tools::SeekMurbChunk(file, kChainStart, 0, &offset));
    EXPECT_EQ(offset, kChainStart);
    EXPECT_FALSE(texcodec::tools::SeekMurbChunk(file, kChainStart, 9, &offset));
}

}  // namespace
