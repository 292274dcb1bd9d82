// DxtcCodec: the settings every block codec shares, and the block routines
// as virtual slots (float variant before 8-bit variant). The routines forward
// to the free functions of blocks/ and, for composites, call the other slots
// virtually so a subclass may replace any of them.
//
// From a block routine to the search it ends in (each Float variant likewise
// to the Float entry point): CompressDxt1Block runs the weight update, then
// EncodeColourBlock, which calls blocks::CompressColourBlock
// (blocks/colour_block.h) with the search form and allowThreeColour; that packs what
// SearchColourEndpoints (core/colour_search.h) finds. CompressDxt5Block runs
// the weight update, then EncodeDxt5Block: EncodeInterpolatedAlpha on the
// alpha channel, which calls blocks::CompressAlphaBlock (blocks/alpha_block.h),
// the packing of FindAlphaBlock (core/alpha_search.h), and EncodeColourBlock
// with three-colour blocks off. CompressChannelBlock is EncodeInterpolatedAlpha.
// EncodeDxt3Block pairs EncodeExplicitAlpha (blocks/alpha_block.h, no search)
// with EncodeColourBlock. The decoders use blocks/ alone and never reach the
// core. The tile loops of the codecs are in codecs/tile_loop.h.
#pragma once

#include <cstdint>

#include <memory>
#include <new>

#include "codecs/codec.h"
#include "codecs/tile_loop.h"

namespace texcodec {

struct ChannelWeights {
    float red;
    float green;
    float blue;
};

// The weight entry (0 red, 1 green, 2 blue) that "WeightR"/"WeightX",
// "WeightG"/"WeightY" or "WeightB"/"WeightZ" names, or -1 for any other name.
int WeightNameIndex(const char* name);
// The member of ChannelWeights for entry 0, 1 or 2.
float ChannelWeights::*WeightEntry(int index);

class DxtcCodec : public Block4x4Codec {
public:
    explicit DxtcCodec(CodecType type);
    ~DxtcCodec() override;

    bool SetParameter(const char* name, float value) override;
    bool SetParameter(const char* name, int32_t value) override;
    bool GetParameter(const char* name, float* out) override;
    bool GetParameter(const char* name, int32_t* out) override;

    // Pixels: 8-bit tiles are 16 words 0xAARRGGBB; float tiles are 16 x (R, G,
    // B, A). Float colour encoders exchange R and B of the caller's tile in
    // place: callers pass a scratch tile.
    virtual int32_t CompressDxt1BlockFloat(float* pixels, uint8_t* block, int32_t allowThreeColour);
    virtual int32_t CompressDxt1Block(const uint32_t* pixels, uint8_t* block, int32_t allowThreeColour);
    virtual int32_t CompressDxt5BlockFloat(float* pixels, uint8_t* block);
    virtual int32_t CompressDxt5Block(const uint32_t* pixels, uint8_t* block);
    virtual int32_t CompressChannelBlockFloat(const float* values, uint8_t* block);
    virtual int32_t CompressChannelBlock(const uint8_t* values, uint8_t* block);
    virtual void DecodeInterpolatedAlphaFloat(float* out, const uint8_t* block);
    virtual void DecodeInterpolatedAlpha(uint8_t* out, const uint8_t* block);
    virtual void DecodeExplicitAlphaFloat(float* out, const uint8_t* block);
    virtual void DecodeExplicitAlpha(uint8_t* out, const uint8_t* block);
    virtual void DecodeColourBlockFloat(float* out, const uint8_t* block);
    virtual void DecodeColourBlock(uint32_t* out, const uint8_t* block);
    virtual void DecodeDxt5BlockFloat(float* out, const uint8_t* block);
    virtual void DecodeDxt5Block(uint32_t* out, const uint8_t* block);
    virtual void DecodeDxt3BlockFloat(float* out, const uint8_t* block);
    virtual void DecodeDxt3Block(uint32_t* out, const uint8_t* block);
    virtual int32_t EncodeInterpolatedAlphaFloat(const float* values, uint8_t* block);
    virtual int32_t EncodeInterpolatedAlpha(const uint8_t* values, uint8_t* block);
    virtual int32_t EncodeExplicitAlphaFloat(const float* values, uint8_t* block);
    virtual int32_t EncodeExplicitAlpha(const uint8_t* values, uint8_t* block);
    virtual int32_t EncodeColourBlockFloat(float* pixels, uint8_t* block, int32_t allowThreeColour);
    virtual int32_t EncodeColourBlock(const uint32_t* pixels, uint8_t* block, int32_t allowThreeColour);
    virtual int32_t EncodeDxt5BlockFloat(float* pixels, uint8_t* block);
    virtual int32_t EncodeDxt5Block(const uint32_t* pixels, uint8_t* block);
    virtual int32_t EncodeDxt3BlockFloat(float* pixels, uint8_t* block);
    virtual int32_t EncodeDxt3Block(const uint32_t* pixels, uint8_t* block);

    // The search form of every block this codec compresses. Any form is
    // honoured on any processor (the portable lanes give the four-wide
    // results too); "UseSSE2" maps to it in SetParameter, the one place the
    // parameter is read.
    void SetSearchWidth(SearchWidth form) override { searchWidth = form; }
    SearchWidth GetSearchWidth() const { return searchWidth; }

    // The tile loop of a compressing codec, on up to GetThreadLimit() threads.
    // The weight update is sequential by nature (each tile rescales weights
    // in place), so on several threads each row only records its updates and
    // the codec is brought to the state one thread leaves once rows are done.
    template <class Tile>
    CodecResult CompressEachTile(CodecBuffer& source, CodecBuffer& destination, FeedbackProc feedback,
                                 intptr_t user1, intptr_t user2, Tile tile);

    // Threads for decompressing an image of the buffer's size.
    uint32_t DecodeThreads(const CodecBuffer& buffer) const {
        return LightWorkThreads(GetThreadLimit(), buffer.GetWidth(), buffer.GetHeight());
    }

    const ChannelWeights& GetWeights() const { return weights; }
    const ChannelWeights& GetWorkingWeights() const { return workingWeights; }

protected:
    void UpdateAdaptiveWeights(const uint32_t* pixels);
    void UpdateAdaptiveWeightsFloat(const float* pixels);

    // The weight updates of one row of tiles: how many, and the channel means
    // of the last.
    struct RowWeightUpdates {
        uint32_t count = 0;
        float means[3] = {};
    };
    // While alive on a thread, this codec's weight updates there go to
    // updates instead of the codec.
    class RecordWeightUpdates {
    public:
        RecordWeightUpdates(const DxtcCodec* codec, RowWeightUpdates* updates);
        ~RecordWeightUpdates();
        RecordWeightUpdates(const RecordWeightUpdates&) = delete;
        RecordWeightUpdates& operator=(const RecordWeightUpdates&) = delete;

    private:
        const DxtcCodec* previousCodec;
        RowWeightUpdates* previousUpdates;
    };
    // Replays the recorded updates of rows 0 .. rows - 1 in row order.
    void ReplayWeightUpdates(const RowWeightUpdates* updates, uint32_t rows);

    bool optimise;
    bool allow6Cluster;
    bool useAdaptiveWeighting;
    SearchWidth searchWidth;
    ChannelWeights workingWeights;
    ChannelWeights weights;

private:
    void ApplyWeightUpdate(float meanRed, float meanGreen, float meanBlue);
};

template <class Tile>
CodecResult DxtcCodec::CompressEachTile(CodecBuffer& source, CodecBuffer& destination, FeedbackProc feedback,
                                        intptr_t user1, intptr_t user2, Tile tile) {
    const uint32_t blocksAcross = BlocksAlong(source.GetWidth());
    const uint32_t blocksDown = BlocksAlong(source.GetHeight());
    std::unique_ptr<RowWeightUpdates[]> updates;
    if (GetThreadLimit() > 1 && blocksDown > 1) updates.reset(new (std::nothrow) RowWeightUpdates[blocksDown]);
    // Without the records (one thread, or no memory for them) the updates go
    // straight to the codec, tile by tile.
    if (!updates) return ForEachTile(source, destination, 1, feedback, user1, user2, tile);
    const CodecResult result =
        ForEachTileRow(source, destination, GetThreadLimit(), feedback, user1, user2, [&](uint32_t row) {
            // Kept on this thread's stack while the row runs: neighbouring
            // records are written by other threads.
            RowWeightUpdates rowUpdates;
            {
                RecordWeightUpdates recording(this, &rowUpdates);
                for (uint32_t column = 0; column < blocksAcross; ++column) tile(4 * column, 4 * row);
            }
            updates[row] = rowUpdates;
        });
    ReplayWeightUpdates(updates.get(), blocksDown);
    return result;
}

}  // namespace texcodec
