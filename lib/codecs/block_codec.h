// BlockCodec: the codec of every block format, one tile body per direction
// over the format's row (format_row.h), and the settings a caller gives it.
//
// From the codec to the search: Compress walks the rows of tiles on up to
// GetThreadLimit() threads (tile_loop.h); each tile is read as 8-bit words
// from an 8-bit source and as floats from any other, its channels moved when
// the row has moves, and handed with the EncodeSettings to the row's encoder
// (format_routines.h). Those call the block layer's encoders
// (blocks::CompressColourBlock, blocks::CompressAlphaBlock and their Float
// twins), which pack what the core's searches (SearchColourEndpoints,
// FindAlphaBlock) find. Decompress takes the row's direct decoder into 8-bit
// images where the buffers allow it (direct_decode.h), and otherwise decodes
// each tile through the row's decoder and moves; the decoders use the block
// layer alone and never reach the core.
#pragma once

#include <cstdint>

#include "codecs/codec.h"
#include "codecs/format_row.h"

namespace texcodec {

class BlockCodec : public Codec {
public:
    // The row is copied: a codec may be given a row of its own (one without
    // its direct decoder, say).
    explicit BlockCodec(const FormatRow& row);
    ~BlockCodec() override;

    // Integer names: "Optimise" and "Allow6Cluster" (stored and read back as
    // 0 or 1, used by no search), "UseAdaptiveWeighting" (below) and
    // "UseSSE2": 1 asks for the four-wide search form where the processor
    // has SSE2, 0 for the one-at-a-time form; it reads back 1 exactly when
    // the four-wide form is set. Float names: "WeightR"/"WeightX",
    // "WeightG"/"WeightY", "WeightB"/"WeightZ", the stored weight that the
    // row's weightEntries give each (no range check).
    //
    // The weights play no part in the blocks: no search takes them. What
    // they do is this: when "UseAdaptiveWeighting" is on, a Compress by a row
    // whose rescalesWeights is set divides the stored weights by their sum
    // once for every tile it compressed (weights summing to 0 stay as they
    // are), so GetParameter then reads the rescaled weights. Every row of
    // tiles the call finished counts all its tiles, on any number of
    // threads; a cancelled call counts the rows it finished.
    bool SetParameter(const char* name, float value) override;
    bool SetParameter(const char* name, int32_t value) override;
    bool GetParameter(const char* name, float* out) override;
    bool GetParameter(const char* name, int32_t* out) override;

    // The search form of every block this codec compresses, the one place
    // it is kept; "UseSSE2" maps to it in SetParameter. Any form is honoured
    // on any processor (the portable lanes give the four-wide results too).
    void SetSearchWidth(SearchWidth form) override { searchWidth = form; }
    // The level and flags every block of this codec is compressed with
    // (EncodeSettings); 0 and 0 until set.
    void SetLevel(int32_t level, uint32_t flags) override {
        searchLevel = level;
        compressFlags = flags;
    }

    CodecBuffer* CreateBuffer(uint32_t width, uint32_t height, uint32_t pitch, void* memory) override;
    CodecResult Compress(CodecBuffer& source, CodecBuffer& destination, FeedbackProc feedback, intptr_t user1,
                         intptr_t user2) override;
    CodecResult Decompress(CodecBuffer& source, CodecBuffer& destination) override;

private:
    // What every encoder of this codec is told.
    EncodeSettings Settings() const {
        return {searchWidth, searchLevel, (compressFlags & CompressDxt1OneBitAlpha) != 0};
    }
    void RescaleWeights(uint64_t tiles);

    const FormatRow row;
    bool optimise = true;
    bool allow6Cluster = false;
    bool useAdaptiveWeighting = false;
    SearchWidth searchWidth;
    int32_t searchLevel = 0;
    uint32_t compressFlags = 0;
    float weights[3];  // red, green, blue
};

}  // namespace texcodec
