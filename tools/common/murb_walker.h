// The one walk over a MURB container held in memory (murb_layout.h), shared
// by texdump and the Python module's read_murb, with one set of rules:
//
//   - the magic, the 24-byte header and every format record walked must be held;
//   - the records are walked in order; an RGB24 record (type 1) ends the
//     walk there, successfully, and later records are never read;
//   - every other record, of type 0 or of a type this reader does not know,
//     holds mipmapCount DXT1 levels (none when mipmapCount + 1 wraps to 0),
//     level L in a chunk that starts right after level L - 1's;
//   - a level's size field, its chunk's data and the level's blocks
//     (CalculateBufferSize of a DXT1 texture of the level's size, from the
//     chunk's first data byte, whatever the size field says) must all lie in
//     the file, and the library must be able to size the level.
//
// Every read is checked against the bytes actually held before it is made,
// with offsets in 64 bits so that no field value can wrap an offset back into
// the buffer.
#pragma once

#include <cstdint>
#include <string>

#include "murb_layout.h"

namespace texcodec::tools {

struct MurbHeader {
    uint32_t version = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipmapCount = 0;
    uint32_t formatCount = 0;
};

struct MurbRecord {
    uint32_t formatType = 0;
    uint32_t dataOffset = 0;
};

struct MurbLevelSize {
    uint32_t width = 1;
    uint32_t height = 1;
};

// Level 1 has the header's dimensions; each further level halves them with
// truncation, never below 1. Levels past 32 are 1 x 1 (the divisor no longer
// fits in 32 bits), and so is level 0.
MurbLevelSize MurbLevelDimensions(uint32_t width, uint32_t height, uint32_t level);

// Levels the walk reads for a record: none for RGB24, else mipmapCount,
// except that 0xFFFFFFFF wraps to none (level < mipmapCount + 1 is compared
// in 32 bits).
uint32_t MurbRecordLevels(const MurbHeader& header, const MurbRecord& record);

// Past this level every level is 1 x 1, whatever the header says.
constexpr uint32_t kMurbLastSizedLevel = 32;

// Read-only view of the container's bytes with bounds-checked field reads.
class MurbView {
public:
    MurbView(const uint8_t* bytes, uint64_t size) : bytes(bytes), size(size) {}

    uint64_t Size() const { return size; }

    // True when [offset, offset + count) lies within the held bytes.
    bool Contains(uint64_t offset, uint64_t count) const { return offset <= size && count <= size - offset; }

    // False for a file shorter than the four magic bytes.
    bool HasMagic() const;

    // Each returns false, leaving *out unchanged, when its bytes are not all held.
    bool ReadHeader(MurbHeader* out) const;
    bool ReadRecord(uint32_t index, MurbRecord* out) const;
    bool ReadChunkSize(uint64_t chunkOffset, uint32_t* out) const;

    // Pointer to the held byte at offset; only valid after Contains() said so.
    const uint8_t* At(uint64_t offset) const { return bytes + offset; }

private:
    const uint8_t* bytes;
    uint64_t size;
};

// One level as the walk finds it.
struct MurbChunk {
    uint32_t record = 0;       // format record index, from 0
    uint32_t level = 0;        // from 1
    uint32_t width = 1;        // MurbLevelDimensions of the header's size
    uint32_t height = 1;
    uint64_t chunkOffset = 0;  // the size field
    uint32_t chunkSize = 0;    // its value
    uint64_t dataOffset = 0;   // chunkOffset + 4: the level's first block
    uint32_t dataSize = 0;     // CalculateBufferSize of the DXT1 level; 0 when the library cannot size it

    // Where the next level's chunk starts.
    uint64_t NextChunkOffset() const { return dataOffset + chunkSize; }
};

// Reads the size field of the chunk at chunkOffset as level `level` of
// record `record` and fills *out; false when the field is not held.
bool ReadMurbChunk(const MurbView& file, const MurbHeader& header, uint32_t record, uint32_t level,
                   uint64_t chunkOffset, MurbChunk* out);

enum class MurbFault {
    None,
    NoMagic,
    ShortHeader,       // offset: the file's size
    RecordPastEnd,     // offset: the record's
    SizeFieldPastEnd,  // offset: the chunk's
    ChunkPastEnd,      // offset: the chunk's data; bytes: its size field
    LevelDataPastEnd,  // offset: the level's data; bytes: CalculateBufferSize of the level
    LevelTooLarge,     // width and height: the level's
};

struct MurbProblem {
    MurbFault fault = MurbFault::None;
    uint32_t record = 0;
    uint32_t level = 0;
    uint64_t offset = 0;
    uint64_t bytes = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t fileSize = 0;
};

// One line without a newline, e.g. "format record 0, level 2: chunk data of
// 8 bytes at offset 56 runs past the end of the file (60 bytes read)"; empty
// for MurbFault::None.
std::string MurbProblemText(const MurbProblem& problem);

// What a walk's reader sees, in file order. Each hook returns false to end the
// walk there (the visitor keeps its own reason).
class MurbVisitor {
public:
    virtual ~MurbVisitor() = default;
    virtual bool Header(const MurbHeader& /*header*/) { return true; }
    // Before the walk looks at the record's type.
    virtual bool Record(uint32_t /*index*/, const MurbRecord& /*record*/) { return true; }
    // The chunk's size field is read; its data and the level's are not yet checked.
    virtual bool Chunk(const MurbChunk& /*chunk*/) { return true; }
    // The chunk's data and the level's blocks are all held. A level the
    // library cannot size (dataSize 0) comes here too, and ends the walk
    // with LevelTooLarge once this returns.
    virtual bool Level(const MurbChunk& /*chunk*/) { return true; }
    // True: Chunk and Level are called for every level. False: levels past
    // kMurbLastSizedLevel (all 1 x 1) are checked together, each chunk once
    // however many records share it, and only the level that breaks a rule
    // is shown. The verdict is the same either way.
    virtual bool VisitsEveryLevel() const { return true; }
};

struct MurbWalkEnd {
    MurbProblem problem;           // fault None when the file broke no rule
    bool stoppedByVisitor = false;  // a hook returned false; problem is None then
};

MurbWalkEnd WalkMurb(const MurbView& file, MurbVisitor& visitor);

// The chunk offset `steps` levels after chunkOffset, following size fields;
// false when a size field on the way is not held. For levels that a walk has
// accepted this always succeeds.
bool SeekMurbChunk(const MurbView& file, uint64_t chunkOffset, uint64_t steps, uint64_t* out);

}  // namespace texcodec::tools
