/*
 * Holds the settings of a block codec and turns 4x4 tiles into blocks and back by forwarding to
 * the free functions of blocks/. The colour and DXT5 Compress routines first pass the tile's
 * channel means to ApplyWeightUpdate and then call the matching Encode slot; the Decode slots
 * change no codec state. A weight update changes the codec at once, unless a RecordWeightUpdates
 * for this codec is alive on the thread. In that case it is only counted, and ReplayWeightUpdates
 * must run after the rows are done to bring weights and workingWeights up to date.
 */
#include "codecs/dxtc_codec.h"

#include <cstring>

#include "blocks/alpha_block.h"
#include "blocks/colour_block.h"
#include "blocks/two_part_block.h"
#include "codecs/cpu_features.h"

namespace texcodec {
namespace {

// The searches always get a whole tile.
constexpr int kTilePixels = 16;

// 0x3E9E00D2, 0x3F1C01A3, 0x3DA7EF9E: they sum to 1.
constexpr ChannelWeights kDefaultWeights = {0x1.3c01a4p-2f, 0x1.380346p-1f, 0x1.4fdf3cp-4f};

// A null name matches nothing and never reaches strcmp; b is an optional second spelling.
bool Is(const char* name, const char* a, const char* b = nullptr) {
    return name != nullptr && (std::strcmp(name, a) == 0 || (b != nullptr && std::strcmp(name, b) == 0));
}

// Shared by the 8-bit and float weight updates; means are the tile's channel
// means on whatever scale the pixels use.
void UpdateWorkingWeights(bool adaptive, ChannelWeights& weights, ChannelWeights& working, float meanRed,
                          float meanGreen, float meanBlue) {
    // Without adaptive weighting the means are ignored and the configured weights are copied as
    // they stand, with no rescaling to a sum of 1.
    if (!adaptive) {
        working = weights;
        return;
    }
    const float sum = weights.red + weights.green + weights.blue;
    // Weights summing to 0 cannot be rescaled; they are kept as configured.
    if (sum != 0.0f) {
        // The rescale is written back to the configured weights, so it lasts beyond this tile: 2,
        // 1, 1 become 0.5, 0.25, 0.25.
        weights.red = weights.red / sum;
        weights.green = weights.green / sum;
        weights.blue = weights.blue / sum;
    }
    float largest = meanRed;
    if (meanGreen > largest) largest = meanGreen;
    if (meanBlue > largest) largest = meanBlue;
    // The ratios stay 1 for a black tile, which avoids dividing by zero and gives all three
    // channels the same factor.
    float ratioRed = 1.0f, ratioGreen = 1.0f, ratioBlue = 1.0f;
    if (largest > 0.0f) {
        ratioRed = meanRed / largest;
        ratioGreen = meanGreen / largest;
        ratioBlue = meanBlue / largest;
    }
    // For means that are not negative, the factor runs from 1/4 for an empty channel to 1 for the
    // brightest. Means of 200, 100 and 0 give ratios 1, 0.5 and 0 and factors 1, 0.625 and 0.25.
    working.red = weights.red * (1.0f + 3.0f * ratioRed) / 4.0f;
    working.green = weights.green * (1.0f + 3.0f * ratioGreen) / 4.0f;
    working.blue = weights.blue * (1.0f + 3.0f * ratioBlue) / 4.0f;
    const float workingSum = working.red + working.green + working.blue;
    // Brings the working weights back to a sum of 1. With equal weights, the factors 1, 0.625 and
    // 0.25 end as about 0.533, 0.333 and 0.133.
    if (workingSum != 0.0f) {
        working.red = working.red / workingSum;
        working.green = working.green / workingSum;
        working.blue = working.blue / workingSum;
    }
}

// The codec whose weight updates this thread records, and where to.
thread_local const DxtcCodec* recordingCodec = nullptr;
// Kept as void* because RowWeightUpdates is a protected nested type of DxtcCodec and cannot be
// named at namespace scope; the members that use it cast it back.
thread_local void* recordedUpdates = nullptr;

}  // namespace

// The previous target is saved before it is overwritten, so recordings can nest on one thread. The
// updates object must outlive this one, since only its address is kept.
DxtcCodec::RecordWeightUpdates::RecordWeightUpdates(const DxtcCodec* codec, RowWeightUpdates* updates)
    : previousCodec(recordingCodec), previousUpdates(static_cast<RowWeightUpdates*>(recordedUpdates)) {
    recordingCodec = codec;
    recordedUpdates = updates;
}

// Must run on the thread that constructed the object, because the two variables it restores are
// thread-local.
DxtcCodec::RecordWeightUpdates::~RecordWeightUpdates() {
    recordingCodec = previousCodec;
    recordedUpdates = previousUpdates;
}

void DxtcCodec::ApplyWeightUpdate(float meanRed, float meanGreen, float meanBlue) {
    // The test is against this codec, so a different codec used on the same thread while a
    // recording is active still updates its own weights directly.
    if (recordingCodec == this) {
        RowWeightUpdates& updates = *static_cast<RowWeightUpdates*>(recordedUpdates);
        ++updates.count;
        // Overwriting the means is enough: the working weights are computed afresh by each update,
        // so only the last tile's means show in the final state.
        updates.means[0] = meanRed;
        updates.means[1] = meanGreen;
        updates.means[2] = meanBlue;
        return;
    }
    UpdateWorkingWeights(useAdaptiveWeighting, weights, workingWeights, meanRed, meanGreen, meanBlue);
}

// Gives the codec the weights that updating it tile by tile would have left. Call it once no row
// is running any more, as it writes the codec's weights without a lock.
void DxtcCodec::ReplayWeightUpdates(const RowWeightUpdates* updates, uint32_t rows) {
    uint64_t count = 0;
    const RowWeightUpdates* last = nullptr;
    for (uint32_t row = 0; row < rows; ++row) {
        // Rows that recorded nothing are skipped, so last ends on the latest row that holds valid
        // means.
        if (updates[row].count == 0) continue;
        count += updates[row].count;
        last = &updates[row];
    }
    // With no updates recorded, both sets of weights stay untouched.
    if (last == nullptr) return;
    // Every update but the last only rescales the weights (the working weights
    // it made are overwritten), and that depends on the weights alone: once a
    // rescale leaves them as they are, the rest do too.
    ChannelWeights scratch = workingWeights;
    // Starts at 1 because the last update is applied separately below: 5 recorded updates mean at
    // most 4 passes here. Zero means will do, as scratch is thrown away.
    for (uint64_t i = 1; i < count; ++i) {
        const ChannelWeights before = weights;
        UpdateWorkingWeights(useAdaptiveWeighting, weights, scratch, 0.0f, 0.0f, 0.0f);
        // Comparing bytes rather than values lets the loop stop even if a weight is NaN, which
        // never equals itself. With adaptive weighting off, the first pass changes nothing and
        // ends the loop.
        if (std::memcmp(&before, &weights, sizeof before) == 0) break;
    }
    UpdateWorkingWeights(useAdaptiveWeighting, weights, workingWeights, last->means[0], last->means[1],
                         last->means[2]);
}

// Both sets of weights start out equal, so the working weights are usable before the first tile
// has been seen.
DxtcCodec::DxtcCodec(CodecType type)
    : Block4x4Codec(type),
      optimise(true),
      allow6Cluster(false),
      useAdaptiveWeighting(false),
      searchWidth(DetectSSE2() ? SearchWidth::kFourWide : SearchWidth::kOneAtATime),
      workingWeights(kDefaultWeights),
      weights(kDefaultWeights) {}

DxtcCodec::~DxtcCodec() = default;

// The two spellings of a weight share one index, so setting "WeightX" also changes what "WeightR"
// reads back.
int WeightNameIndex(const char* name) {
    if (Is(name, "WeightR", "WeightX")) return 0;
    if (Is(name, "WeightG", "WeightY")) return 1;
    if (Is(name, "WeightB", "WeightZ")) return 2;
    return -1;
}

// The index is not checked; callers must turn away the -1 of WeightNameIndex first, as the float
// parameter methods do.
float ChannelWeights::*WeightEntry(int index) {
    static float ChannelWeights::*const kEntries[3] = {&ChannelWeights::red, &ChannelWeights::green,
                                                        &ChannelWeights::blue};
    return kEntries[index];
}

// Writes both sets, so the new value counts even before the next weight update. It is stored as
// given; any rescaling waits for an adaptive update.
bool DxtcCodec::SetParameter(const char* name, float value) {
    const int index = WeightNameIndex(name);
    if (index < 0) return Block4x4Codec::SetParameter(name, value);
    weights.*WeightEntry(index) = value;
    workingWeights.*WeightEntry(index) = value;
    return true;
}

// Any nonzero value switches a flag on, so a flag set to 5 reads back as 1. Names not listed here
// go to the base class.
bool DxtcCodec::SetParameter(const char* name, int32_t value) {
    if (Is(name, "Optimise")) optimise = value != 0;
    else if (Is(name, "Allow6Cluster")) allow6Cluster = value != 0;
    else if (Is(name, "UseAdaptiveWeighting")) useAdaptiveWeighting = value != 0;
    else if (Is(name, "UseSSE2")) {
        // 1 asks for the four-wide form where the processor has SSE2, as the
        // parameter always has; SetSearchWidth asks for a form outright.
        searchWidth = value != 0 && DetectSSE2() ? SearchWidth::kFourWide : SearchWidth::kOneAtATime;
    }
    else return Block4x4Codec::SetParameter(name, value);
    return true;
}

// Returns the configured weight, not the working one. After an adaptive update this is the
// rescaled value, so a weight set to 2 may read back as 0.5.
bool DxtcCodec::GetParameter(const char* name, float* out) {
    const int index = WeightNameIndex(name);
    if (index < 0) return Block4x4Codec::GetParameter(name, out);
    *out = weights.*WeightEntry(index);
    return true;
}

// UseSSE2 reports the search form in use rather than the value last set: it reads 0 after a
// request for 1 on a processor without SSE2, and 1 after SetSearchWidth chose the four-wide form.
bool DxtcCodec::GetParameter(const char* name, int32_t* out) {
    if (Is(name, "Optimise")) *out = optimise ? 1 : 0;
    else if (Is(name, "Allow6Cluster")) *out = allow6Cluster ? 1 : 0;
    else if (Is(name, "UseAdaptiveWeighting")) *out = useAdaptiveWeighting ? 1 : 0;
    else if (Is(name, "UseSSE2")) *out = searchWidth == SearchWidth::kFourWide ? 1 : 0;
    else return Block4x4Codec::GetParameter(name, out);
    return true;
}

void DxtcCodec::UpdateAdaptiveWeights(const uint32_t* pixels) {
    float red = 0.0f, green = 0.0f, blue = 0.0f;
    // The sums are skipped when adaptive weighting is off, because the update then ignores the
    // means.
    if (useAdaptiveWeighting) {
        for (int k = 0; k < 16; ++k) {
            red += static_cast<float>((pixels[k] >> 16) & 0xFF);
            green += static_cast<float>((pixels[k] >> 8) & 0xFF);
            blue += static_cast<float>(pixels[k] & 0xFF);
        }
    }
    // The factor is 1/16, the number of pixels: a full channel sums to 4080 and gives a mean of
    // 255. The call is made even without adaptive weighting, since it also refreshes the working
    // weights.
    ApplyWeightUpdate(red * 0.0625f, green * 0.0625f, blue * 0.0625f);
}

// Float tiles hold red first and alpha fourth; alpha is left out. The scale of the values does not
// matter, because only ratios between the means are used.
void DxtcCodec::UpdateAdaptiveWeightsFloat(const float* pixels) {
    float red = 0.0f, green = 0.0f, blue = 0.0f;
    if (useAdaptiveWeighting) {
        for (int k = 0; k < 16; ++k) {
            red += pixels[4 * k];
            green += pixels[4 * k + 1];
            blue += pixels[4 * k + 2];
        }
    }
    ApplyWeightUpdate(red * 0.0625f, green * 0.0625f, blue * 0.0625f);
}

int32_t DxtcCodec::CompressDxt1BlockFloat(float* pixels, uint8_t* block, int32_t allowThreeColour) {
    // Has to come before the encoder, which exchanges red and blue in the tile; afterwards the red
    // mean would be taken from blue.
    UpdateAdaptiveWeightsFloat(pixels);
    return EncodeColourBlockFloat(pixels, block, allowThreeColour);
}

int32_t DxtcCodec::CompressDxt1Block(const uint32_t* pixels, uint8_t* block, int32_t allowThreeColour) {
    UpdateAdaptiveWeights(pixels);
    return EncodeColourBlock(pixels, block, allowThreeColour);
}

int32_t DxtcCodec::CompressDxt5BlockFloat(float* pixels, uint8_t* block) {
    UpdateAdaptiveWeightsFloat(pixels);
    return EncodeDxt5BlockFloat(pixels, block);
}

int32_t DxtcCodec::CompressDxt5Block(const uint32_t* pixels, uint8_t* block) {
    UpdateAdaptiveWeights(pixels);
    return EncodeDxt5Block(pixels, block);
}

// There is no weight update here, as a single channel has no colour weights to balance.
int32_t DxtcCodec::CompressChannelBlockFloat(const float* values, uint8_t* block) {
    return EncodeInterpolatedAlphaFloat(values, block);
}

int32_t DxtcCodec::CompressChannelBlock(const uint8_t* values, uint8_t* block) {
    return EncodeInterpolatedAlpha(values, block);
}

void DxtcCodec::DecodeInterpolatedAlphaFloat(float* out, const uint8_t* block) {
    // The blocks:: prefix is needed: the plain name would find this member and call it without
    // end.
    blocks::DecodeInterpolatedAlphaFloat(out, block);
}

void DxtcCodec::DecodeInterpolatedAlpha(uint8_t* out, const uint8_t* block) {
    blocks::DecodeInterpolatedAlpha(out, block);
}

void DxtcCodec::DecodeExplicitAlphaFloat(float* out, const uint8_t* block) {
    blocks::DecodeExplicitAlphaFloat(out, block);
}

void DxtcCodec::DecodeExplicitAlpha(uint8_t* out, const uint8_t* block) { blocks::DecodeExplicitAlpha(out, block); }

void DxtcCodec::DecodeColourBlockFloat(float* out, const uint8_t* block) {
    blocks::DecodeColourBlockFloat(out, block);
}

void DxtcCodec::DecodeColourBlock(uint32_t* out, const uint8_t* block) { blocks::DecodeColourBlock(out, block); }

// The colour decoder fills the whole tile and the alpha half is laid over it afterwards, so
// ReplaceAlphaFloat must stay last. Both halves are decoded through virtual slots, so an override
// of either takes effect here.
void DxtcCodec::DecodeDxt5BlockFloat(float* out, const uint8_t* block) {
    float alpha[16];
    DecodeInterpolatedAlphaFloat(alpha, block);
    DecodeColourBlockFloat(out, block + 8);
    blocks::ReplaceAlphaFloat(out, alpha);
}

void DxtcCodec::DecodeDxt5Block(uint32_t* out, const uint8_t* block) {
    uint8_t alpha[16];
    DecodeInterpolatedAlpha(alpha, block);
    DecodeColourBlock(out, block + 8);
    blocks::ReplaceAlpha(out, alpha);
}

void DxtcCodec::DecodeDxt3BlockFloat(float* out, const uint8_t* block) {
    float alpha[16];
    DecodeExplicitAlphaFloat(alpha, block);
    DecodeColourBlockFloat(out, block + 8);
    blocks::ReplaceAlphaFloat(out, alpha);
}

void DxtcCodec::DecodeDxt3Block(uint32_t* out, const uint8_t* block) {
    uint8_t alpha[16];
    DecodeExplicitAlpha(alpha, block);
    DecodeColourBlock(out, block + 8);
    blocks::ReplaceAlpha(out, alpha);
}

// Returns 0 in every case; the result carries no information about the search.
int32_t DxtcCodec::EncodeInterpolatedAlphaFloat(const float* values, uint8_t* block) {
    blocks::CompressAlphaBlockFloat(values, block, blocks::kAlphaTileValues, blocks::kAlphaPrecisionBits,
                                    blocks::kAlphaExtraBits, blocks::kAlphaUsePrecision, searchWidth);
    return 0;
}

int32_t DxtcCodec::EncodeInterpolatedAlpha(const uint8_t* values, uint8_t* block) {
    blocks::CompressAlphaBlock(values, block, blocks::kAlphaTileValues, blocks::kAlphaPrecisionBits,
                               blocks::kAlphaExtraBits, blocks::kAlphaUsePrecision, searchWidth);
    return 0;
}

int32_t DxtcCodec::EncodeExplicitAlphaFloat(const float* values, uint8_t* block) {
    return blocks::EncodeExplicitAlphaFloat(values, block);
}

int32_t DxtcCodec::EncodeExplicitAlpha(const uint8_t* values, uint8_t* block) {
    return blocks::EncodeExplicitAlpha(values, block);
}

int32_t DxtcCodec::EncodeColourBlockFloat(float* pixels, uint8_t* block, int32_t allowThreeColour) {
    // Any nonzero allowThreeColour is passed on as exactly 1.
    blocks::CompressColourBlockFloat(pixels, block, kTilePixels, searchWidth, allowThreeColour != 0 ? 1 : 0);
    return 0;
}

int32_t DxtcCodec::EncodeColourBlock(const uint32_t* pixels, uint8_t* block, int32_t allowThreeColour) {
    blocks::CompressColourBlock(pixels, block, kTilePixels, searchWidth, allowThreeColour != 0 ? 1 : 0);
    return 0;
}

// Alpha is taken before the colour half is encoded: the float colour encoder
// exchanges red and blue of the tile in place.
int32_t DxtcCodec::EncodeDxt5BlockFloat(float* pixels, uint8_t* block) {
    float alpha[16];
    blocks::ExtractAlphaFloat(pixels, alpha);
    EncodeInterpolatedAlphaFloat(alpha, block);
    // The 0 rules out the three-colour palette, whose transparent entry is not needed because the
    // first 8 bytes already carry alpha.
    EncodeColourBlockFloat(pixels, block + 8, 0);
    return 0;
}

// The words are const and stay unchanged, so unlike in the float variant the order of the two
// halves is not critical.
int32_t DxtcCodec::EncodeDxt5Block(const uint32_t* pixels, uint8_t* block) {
    uint8_t alpha[16];
    blocks::ExtractAlpha(pixels, alpha);
    EncodeInterpolatedAlpha(alpha, block);
    EncodeColourBlock(pixels, block + 8, 0);
    return 0;
}

// Differs from the DXT5 routine in the alpha half alone, which is written directly and needs no
// search.
int32_t DxtcCodec::EncodeDxt3BlockFloat(float* pixels, uint8_t* block) {
    float alpha[16];
    blocks::ExtractAlphaFloat(pixels, alpha);
    EncodeExplicitAlphaFloat(alpha, block);
    EncodeColourBlockFloat(pixels, block + 8, 0);
    return 0;
}

int32_t DxtcCodec::EncodeDxt3Block(const uint32_t* pixels, uint8_t* block) {
    uint8_t alpha[16];
    blocks::ExtractAlpha(pixels, alpha);
    EncodeExplicitAlpha(alpha, block);
    EncodeColourBlock(pixels, block + 8, 0);
    return 0;
}

}  // namespace texcodec
