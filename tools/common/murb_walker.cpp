// The MURB walk: field reads, the per-level rule, and the walk over records
// and chunks with its bulk check of the 1 x 1 levels.
#include "murb_walker.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "byte_order.h"
#include "mipmaps.h"
#include "texture_record.h"

namespace texcodec::tools {
namespace {

// The data rules of one level whose size field has been read.
MurbProblem CheckLevelData(const MurbView& file, const MurbChunk& chunk) {
    // The fault stays None when both ranges below are held.
    MurbProblem problem;
    problem.record = chunk.record;
    problem.level = chunk.level;
    problem.offset = chunk.dataOffset;
    problem.fileSize = file.Size();
    // The size field's claim is tested first, so a chunk that breaks both rules is reported as
    // ChunkPastEnd.
    if (!file.Contains(chunk.dataOffset, chunk.chunkSize)) {
        problem.fault = MurbFault::ChunkPastEnd;
        problem.bytes = chunk.chunkSize;
    } else if (!file.Contains(chunk.dataOffset, chunk.dataSize)) {
        // Reached when the size field claims less than the level needs. A 1 x 1 DXT1 level takes 8
        // bytes, so a size field of 0 with only 3 bytes left in the file ends here.
        problem.fault = MurbFault::LevelDataPastEnd;
        problem.bytes = chunk.dataSize;
    }
    return problem;
}

// Takes loose values instead of a MurbChunk, because no chunk is filled when its size field cannot
// be read.
MurbProblem SizeFieldProblem(const MurbView& file, uint32_t record, uint32_t level, uint64_t chunkOffset) {
    MurbProblem problem;
    problem.fault = MurbFault::SizeFieldPastEnd;
    problem.record = record;
    problem.level = level;
    problem.offset = chunkOffset;
    problem.fileSize = file.Size();
    return problem;
}

// The only problem that carries width and height; offset and bytes stay 0, and the text for this
// fault uses neither.
MurbProblem TooLargeProblem(const MurbChunk& chunk, uint64_t fileSize) {
    MurbProblem problem;
    problem.fault = MurbFault::LevelTooLarge;
    problem.record = chunk.record;
    problem.level = chunk.level;
    problem.width = chunk.width;
    problem.height = chunk.height;
    problem.fileSize = fileSize;
    return problem;
}

// How many 1 x 1 levels in a row, from a chunk offset on, break no rule.
// Each offset's count is worked out once, so records that share a chain of
// chunks cost the chain's length once, not once a record.
class OnePixelRuns {
public:
    // Keeps references, so the view and the header must outlive this object.
    OnePixelRuns(const MurbView& file, const MurbHeader& header) : file(file), header(header) {}

    // Follows the chain until it meets an offset already counted or a chunk that breaks a rule,
    // then fills in the counts backwards. With 8-byte chunks at 100 and 112 and a broken one at
    // 124, the map gets 124: 0, 112: 1 and 100: 2, and a later call for 112 is a single lookup.
    uint64_t From(uint64_t chunkOffset) {
        // Next offsets only ever grow (each chunk is at least its 4-byte
        // field), so the chain ends within the file and has no loop.
        std::vector<uint64_t> path;
        uint64_t offset = chunkOffset;
        uint64_t run = 0;
        for (;;) {
            const auto known = runs.find(offset);
            if (known != runs.end()) {
                run = known->second;
                break;
            }
            MurbChunk chunk;
            // Record 0 is only a filler, since this chunk is never shown; the level just has to be
            // past kMurbLastSizedLevel to come out as 1 x 1. A level that cannot be sized ends the
            // run too, so that the walk reports it itself.
            if (!ReadMurbChunk(file, header, 0, kMurbLastSizedLevel + 1, offset, &chunk) ||
                CheckLevelData(file, chunk).fault != MurbFault::None || chunk.dataSize == 0) {
                runs.emplace(offset, 0);
                break;
            }
            path.push_back(offset);
            offset = chunk.NextChunkOffset();
        }
        // The last good chunk gets one more than the count found where the path ended, the one
        // before it one more again. After the loop run belongs to chunkOffset, and with an empty
        // path it is the count as found.
        for (auto it = path.rbegin(); it != path.rend(); ++it) runs.emplace(*it, ++run);
        return run;
    }

private:
    const MurbView& file;
    const MurbHeader& header;
    std::unordered_map<uint64_t, uint64_t> runs;
};

}  // namespace

MurbLevelSize MurbLevelDimensions(uint32_t width, uint32_t height, uint32_t level) {
    MurbLevelSize size;
    // Levels count from 1, so 0 keeps the default 1 x 1 and never reaches MipLevelSize.
    if (level == 0) return size;
    size.width = MipLevelSize(width, level);
    size.height = MipLevelSize(height, level);
    return size;
}

uint32_t MurbRecordLevels(const MurbHeader& header, const MurbRecord& record) {
    if (record.formatType == MurbFormatRgb24) return 0;
    // Unsigned on purpose, as texdump has always counted.
    return header.mipmapCount + 1 == 0 ? 0 : header.mipmapCount;
}

bool MurbView::HasMagic() const {
    constexpr size_t kMagicBytes = sizeof kMurbMagic;
    // The length test must come first: it keeps memcmp from reading past a file shorter than the
    // magic.
    return Contains(0, kMagicBytes) && std::memcmp(bytes, kMurbMagic, kMagicBytes) == 0;
}

bool MurbView::ReadHeader(MurbHeader* out) const {
    // One check covers the whole header, so the five reads below need none of their own.
    if (!Contains(0, kMurbHeaderBytes)) return false;
    out->version = ReadU32LE(bytes + kMurbVersionOffset);
    out->width = ReadU32LE(bytes + kMurbWidthOffset);
    out->height = ReadU32LE(bytes + kMurbHeightOffset);
    out->mipmapCount = ReadU32LE(bytes + kMurbMipmapCountOffset);
    out->formatCount = ReadU32LE(bytes + kMurbFormatCountOffset);
    return true;
}

bool MurbView::ReadRecord(uint32_t index, MurbRecord* out) const {
    // Even index 0xFFFFFFFF gives 34359738384 here, which Contains then compares in 64 bits.
    const uint64_t offset = MurbFormatRecordOffset(index);
    if (!Contains(offset, kMurbFormatRecordBytes)) return false;
    out->formatType = ReadU32LE(bytes + offset + kMurbFormatTypeOffset);
    out->dataOffset = ReadU32LE(bytes + offset + kMurbDataOffsetOffset);
    return true;
}

bool MurbView::ReadChunkSize(uint64_t chunkOffset, uint32_t* out) const {
    if (!Contains(chunkOffset, kMurbChunkSizeFieldBytes)) return false;
    *out = ReadU32LE(bytes + chunkOffset);
    return true;
}

bool ReadMurbChunk(const MurbView& file, const MurbHeader& header, uint32_t record, uint32_t level,
                   uint64_t chunkOffset, MurbChunk* out) {
    MurbChunk chunk;
    if (!file.ReadChunkSize(chunkOffset, &chunk.chunkSize)) return false;
    chunk.record = record;
    chunk.level = level;
    const MurbLevelSize size = MurbLevelDimensions(header.width, header.height, level);
    chunk.width = size.width;
    chunk.height = size.height;
    chunk.chunkOffset = chunkOffset;
    // Only the size field is known to be held at this point; the range that starts here is checked
    // by CheckLevelData.
    chunk.dataOffset = chunkOffset + kMurbChunkSizeFieldBytes;
    // Derived from the level's dimensions, not from chunkSize: dataSize says how much a decoder
    // reads, chunkSize where the next chunk starts.
    chunk.dataSize = TextureBytes(size.width, size.height, FormatDxt1);
    *out = chunk;
    return true;
}

std::string MurbProblemText(const MurbProblem& p) {
    const std::string read = " (" + std::to_string(p.fileSize) + " bytes read)";
    const std::string where =
        "format record " + std::to_string(p.record) + ", level " + std::to_string(p.level) + ": ";
    // Without a default case a compiler can warn about an enumerator that is not handled; the
    // return after the switch covers the rest.
    switch (p.fault) {
        case MurbFault::None: return "";
        case MurbFault::NoMagic: return "not a MURB container (no \"MURB\" magic)";
        case MurbFault::ShortHeader:
            return "file of " + std::to_string(p.fileSize) + " bytes is shorter than the 24-byte header";
        case MurbFault::RecordPastEnd:
            return "format record " + std::to_string(p.record) + " at offset " + std::to_string(p.offset) +
                   " lies beyond the end of the file" + read;
        case MurbFault::SizeFieldPastEnd:
            return where + "chunk size field at offset " + std::to_string(p.offset) +
                   " lies beyond the end of the file" + read;
        case MurbFault::ChunkPastEnd:
            return where + "chunk data of " + std::to_string(p.bytes) + " bytes at offset " +
                   std::to_string(p.offset) + " runs past the end of the file" + read;
        case MurbFault::LevelDataPastEnd:
            return where + "level data of " + std::to_string(p.bytes) + " bytes at offset " +
                   std::to_string(p.offset) + " runs past the end of the file" + read;
        case MurbFault::LevelTooLarge:
            return where + "a " + std::to_string(p.width) + "x" + std::to_string(p.height) +
                   " level is beyond the size the library decodes";
    }
    return "";
}

MurbWalkEnd WalkMurb(const MurbView& file, MurbVisitor& visitor) {
    MurbWalkEnd end;
    // Set up front for the faults found before any chunk is read; the later ones replace the whole
    // problem and bring their own fileSize.
    end.problem.fileSize = file.Size();
    if (!file.HasMagic()) {
        end.problem.fault = MurbFault::NoMagic;
        return end;
    }
    MurbHeader header;
    if (!file.ReadHeader(&header)) {
        end.problem.fault = MurbFault::ShortHeader;
        end.problem.offset = file.Size();
        return end;
    }
    const auto stopped = [&end] {
        end.stoppedByVisitor = true;
        return end;
    };
    if (!visitor.Header(header)) return stopped();
    // Asked once, after the Header hook, so a visitor may settle its answer there.
    const bool visitsEveryLevel = visitor.VisitsEveryLevel();
    OnePixelRuns onePixelRuns(file, header);
    // Every record and every chunk needs bytes of its own, so a huge count in
    // the header ends at the end of the file, not in a long loop.
    for (uint32_t index = 0; index < header.formatCount; ++index) {
        MurbRecord record;
        if (!file.ReadRecord(index, &record)) {
            end.problem.fault = MurbFault::RecordPastEnd;
            end.problem.record = index;
            end.problem.offset = MurbFormatRecordOffset(index);
            return end;
        }
        if (!visitor.Record(index, record)) return stopped();
        // Returns instead of moving on, with fault None; this record's dataOffset is never
        // followed or checked.
        if (record.formatType == MurbFormatRgb24) return end;
        // Taken as it stands, since it may point anywhere, even to chunks of another record; the
        // reads below do the checking.
        uint64_t chunkOffset = record.dataOffset;
        const uint32_t levelCount = MurbRecordLevels(header, record);
        // Ends for any header: MurbRecordLevels turns 0xFFFFFFFF into 0, so levelCount is at most
        // 0xFFFFFFFE and level can step past it without wrapping.
        for (uint32_t level = 1; level <= levelCount; ++level) {
            if (!visitsEveryLevel && level > kMurbLastSizedLevel) {
                // Counts this level too: with levelCount 100 and level 33, 68 remain. A run of 68
                // or more settles the record, while a run of 10 moves on to level 43, which the
                // code below shows and reports.
                const uint64_t remaining = uint64_t{levelCount} - level + 1;
                const uint64_t run = onePixelRuns.From(chunkOffset);
                if (run >= remaining) break;
                // Straight to the level that breaks a rule, shown as any other.
                if (!SeekMurbChunk(file, chunkOffset, run, &chunkOffset)) break;  // cannot happen: run levels are held
                // The cast loses nothing, because run is less than remaining here.
                level += static_cast<uint32_t>(run);
            }
            MurbChunk chunk;
            if (!ReadMurbChunk(file, header, index, level, chunkOffset, &chunk)) {
                end.problem = SizeFieldProblem(file, index, level, chunkOffset);
                return end;
            }
            if (!visitor.Chunk(chunk)) return stopped();
            const MurbProblem problem = CheckLevelData(file, chunk);
            if (problem.fault != MurbFault::None) {
                end.problem = problem;
                return end;
            }
            if (!visitor.Level(chunk)) return stopped();
            // An empty range passes CheckLevelData, so the size 0 of a level that cannot be sized
            // has to be caught separately.
            if (chunk.dataSize == 0) {
                end.problem = TooLargeProblem(chunk, file.Size());
                return end;
            }
            // Steps by the size field even when it differs from dataSize, so a field of 0 puts the
            // next chunk at this level's first data byte.
            chunkOffset = chunk.NextChunkOffset();
        }
    }
    return end;
}

// Reads only size fields, so the offset it returns may lie past the end of the file; the next read
// there finds out. Zero steps return chunkOffset itself, and each step costs one read.
bool SeekMurbChunk(const MurbView& file, uint64_t chunkOffset, uint64_t steps, uint64_t* out) {
    for (uint64_t step = 0; step < steps; ++step) {
        uint32_t size = 0;
        if (!file.ReadChunkSize(chunkOffset, &size)) return false;
        chunkOffset += kMurbChunkSizeFieldBytes + uint64_t{size};
    }
    *out = chunkOffset;
    return true;
}

}  // namespace texcodec::tools
