// The C entry points of texcodec_assets.h: every record checked before any
// output is touched, then the chain or the container built.
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "containers.h"
#include "mip_chain.h"
#include "texcodec_assets.h"

namespace texcodec::assets {
namespace {

// Validates caller-supplied records and hands them to the chain and container builders, so those
// can run without checking again. BuildMipChain checks the source, turns the options into a
// MipPlan, and checks the level records against that plan before BuildChain writes pixels.
// WriteDds and WriteKtx2 share WriteContainer, which differs between them only in the builder
// passed in. Option records may be null, which stands for a record of zeros. No state is kept
// between calls, and results travel back as AssetsResult codes.
bool IsUncompressed(int32_t format) {
    return format == FormatArgb8 || format == FormatArgb16 || format == FormatArgbF;
}

uint64_t PackedRowBytes(const Texture& t) {
    // Ask IsUncompressed first: any format other than the two named here counts as 16 bytes a
    // pixel. The product is 64-bit because pixel is, so a wide row does not wrap.
    const uint64_t pixel = t.format == FormatArgb8 ? 4 : (t.format == FormatArgb16 ? 8 : 16);
    return pixel * t.width;
}

// A record whose memory holds its texture; an uncompressed one with a pitch
// of at least a packed row (a shorter pitch would make rows overlap and the
// last one reach past dataSize).
bool IsUsableTexture(const Texture* t) {
    // The null and size-tag tests come first, since the other fields mean nothing until the record
    // is known to have this layout. A buffer size of 0 is taken as a record that describes no
    // valid texture.
    if (t == nullptr || t->size != TEXCODEC_TEXTURE_SIZE || t->data == nullptr || CalculateBufferSize(t) == 0 ||
        t->dataSize < CalculateBufferSize(t))
        return false;
    // Pitch 0 means packed rows. For a 5-pixel FormatArgb8 row, 20 bytes are needed: a pitch of 20
    // or 24 passes and 19 fails. Block formats skip the test.
    return !IsUncompressed(t->format) || t->pitch == 0 || t->pitch >= PackedRowBytes(*t);
}

// Leaves plan unwritten unless it returns AssetsOk. The source must already have passed
// IsUsableTexture, as its dimensions set the upper limit on levelCount.
int32_t PlanOf(const MipOptions* options, const Texture& source, MipPlan* plan) {
    MipOptions o = {};
    if (options != nullptr) {
        if (options->size != TEXCODEC_MIP_OPTIONS_SIZE) return AssetsBadOptions;
        o = *options;
    }
    if (o.filter < MipFilterBox || o.filter > MipFilterKaiser) return AssetsBadOptions;
    if (o.colourSpace != MipAsStored && o.colourSpace != MipSrgb) return AssetsBadOptions;
    if (o.alpha < MipAlphaDefault || o.alpha > MipAlphaPremultiplied) return AssetsBadOptions;
    if (o.edge != MipEdgeClamp && o.edge != MipEdgeWrap) return AssetsBadOptions;
    // Normal-map samples are vector components, so the sRGB curve has no meaning for them.
    if (o.normalMap != 0 && o.colourSpace == MipSrgb) return AssetsBadOptions;
    if (!(o.alphaCutoff >= 0.0f && o.alphaCutoff < 1.0f)) return AssetsBadOptions;  // NaN fails too
    const uint32_t full = MipLevelCount(source.width, source.height);
    if (o.levelCount > full) return AssetsBadOptions;
    plan->filter = o.filter;
    plan->srgb = o.colourSpace == MipSrgb;
    // The default alpha mode is settled here, so the plan never carries MipAlphaDefault: sRGB
    // colour gets weighted alpha and everything else gets separate alpha.
    plan->alpha = o.alpha != MipAlphaDefault ? o.alpha : (plan->srgb ? MipAlphaWeighted : MipAlphaSeparate);
    plan->normalMap = o.normalMap != 0;
    plan->alphaCutoff = o.alphaCutoff;
    plan->edge = o.edge;
    plan->levelCount = o.levelCount != 0 ? o.levelCount : full;
    return AssetsOk;
}

// levels[0..count) of format, level i of the chain's size at level i.
bool LevelsFormChain(const Texture* levels, uint32_t count, int32_t format, uint32_t width, uint32_t height,
                     bool packed) {
    // A zero width or height makes MipLevelCount return 0, so any count is then rejected here.
    if (levels == nullptr || count == 0 || count > MipLevelCount(width, height)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const Texture* t = &levels[i];
        // With packed set, a pitch is refused even if it equals the packed row, because the chain
        // builder writes the levels without looking at pitch.
        if (!IsUsableTexture(t) || t->format != format || t->width != MipLevelDimension(width, i) ||
            t->height != MipLevelDimension(height, i) || (packed && t->pitch != 0))
            return false;
    }
    return true;
}

bool ContainerOptionsOf(const ContainerOptions* options, ContainerOptions* out) {
    ContainerOptions o = {};
    if (options != nullptr) {
        if (options->size != TEXCODEC_CONTAINER_OPTIONS_SIZE) return false;
        o = *options;
    }
    // A zstdLevel of 0 means no compression; the range is checked for DDS too, although BuildDds
    // ignores the field.
    if (o.ddsHeader < DdsLegacy || o.ddsHeader > DdsRxgb || o.zstdLevel < 0 || o.zstdLevel > 22 || o.reserved != 0)
        return false;
    *out = o;
    return true;
}

using Builder = int32_t (*)(const Texture*, uint32_t, const ContainerOptions&, std::vector<uint8_t>*);

// Builds the whole container in memory before touching out. A null out asks for the size: the
// build runs in full and the byte count goes to *written. *written is set only when the result is
// AssetsOk, so a too-small buffer does not report the size needed.
int32_t WriteContainer(Builder build, const Texture* levels, uint32_t count, const ContainerOptions* options,
                       uint8_t* out, uint64_t outSize, uint64_t* written) {
    ContainerOptions o;
    if (!ContainerOptionsOf(options, &o)) return AssetsBadOptions;
    // Level 0 must be proved usable before the next call, which takes its format and dimensions as
    // the pattern for the whole chain.
    if (levels == nullptr || !IsUsableTexture(&levels[0]) || IsUncompressed(levels[0].format)) return AssetsBadLevels;
    if (!LevelsFormChain(levels, count, levels[0].format, levels[0].width, levels[0].height, false))
        return AssetsBadLevels;
    if (written == nullptr) return AssetsBadOptions;
    // An exception must not cross the C boundary, so a failed allocation in the builder becomes a
    // result code.
    try {
        std::vector<uint8_t> bytes;
        const int32_t result = build(levels, count, o, &bytes);
        if (result != AssetsOk) return result;
        if (out != nullptr) {
            if (outSize < bytes.size()) return AssetsOutputTooSmall;
            std::memcpy(out, bytes.data(), bytes.size());
        }
        *written = bytes.size();
        return AssetsOk;
    } catch (const std::bad_alloc&) {
        return AssetsOutOfMemory;
    }
}

}  // namespace
}  // namespace texcodec::assets

using namespace texcodec::assets;

extern "C" {

// Returns string literals, which the caller must not free. A new result code needs a case here or
// it reads as unknown.
const char* AssetsResultText(int32_t result) {
    switch (result) {
        case AssetsOk: return "done";
        case AssetsBadSource: return "the source is not a usable 8-bit, 16-bit or float ARGB image with finite samples";
        case AssetsBadLevels: return "the level records do not form the chain (count, size, format or memory)";
        case AssetsBadOptions: return "the options record is bad (size tag or a field outside its values)";
        case AssetsNoContainerForm: return "the container cannot hold this format in the form asked for";
        case AssetsOutputTooSmall: return "the output memory is too small for the container";
        case AssetsOutOfMemory: return "out of memory";
        case AssetsCompressionFailed: return "Zstandard could not compress a level";
        case AssetsCannotOpen: return "cannot open the file";
        case AssetsNotAnImage: return "not an image this library reads";
        case AssetsDamagedImage: return "the image file is truncated or damaged";
        case AssetsImageTooLarge: return "the image has more pixels than allowed";
        default: return "unknown result";
    }
}

// Halves both sides, rounding down and holding at 1, until both are 1. A 5 x 3 image gives 5 x 3,
// 2 x 1, 1 x 1, so 3 levels.
uint32_t MipLevelCount(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return 0;
    uint32_t count = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++count;
    }
    return count;
}

uint32_t MipLevelDimension(uint32_t size, uint32_t level) {
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such levels are answered
    // before the shift.
    if (level >= 32) return 1;
    const uint32_t shifted = size >> level;
    return shifted > 0 ? shifted : 1;
}

int32_t BuildMipChain(const Texture* source, const MipOptions* options, Texture* levels, uint32_t levelCount) {
    if (!IsUsableTexture(source) || !IsUncompressed(source->format)) return AssetsBadSource;
    MipPlan plan;
    const int32_t planned = PlanOf(options, *source, &plan);
    if (planned != AssetsOk) return planned;
    // The caller's record count must equal the planned one exactly, so asking for the full chain
    // means passing MipLevelCount records.
    if (levelCount != plan.levelCount ||
        !LevelsFormChain(levels, levelCount, source->format, source->width, source->height, true))
        return AssetsBadLevels;
    return BuildChain(*source, plan, levels);
}

int32_t WriteDds(const Texture* levels, uint32_t levelCount, const ContainerOptions* options, uint8_t* out,
                 uint64_t outSize, uint64_t* written) {
    return WriteContainer(BuildDds, levels, levelCount, options, out, outSize, written);
}

int32_t WriteKtx2(const Texture* levels, uint32_t levelCount, const ContainerOptions* options, uint8_t* out,
                  uint64_t outSize, uint64_t* written) {
    return WriteContainer(BuildKtx2, levels, levelCount, options, out, outSize, written);
}

}  // extern "C"
