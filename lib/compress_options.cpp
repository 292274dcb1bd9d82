#include "compress_options.h"

#include "codecs/codec.h"

namespace texcodec {
namespace {

bool HasSize40Fields(const CompressOptions* options) {
    return options != nullptr &&
           (options->size == TEXCODEC_COMPRESS_OPTIONS_SIZE || options->size == TEXCODEC_COMPRESS_OPTIONS_SIZE_48 ||
            options->size == TEXCODEC_COMPRESS_OPTIONS_SIZE_56);
}

// searchForm and threads exist only in records of size 48 and 56: a size-40
// record may end at byte 40, so they are never read from it.
bool HasSize48Fields(const CompressOptions* options) {
    return options != nullptr &&
           (options->size == TEXCODEC_COMPRESS_OPTIONS_SIZE_48 || options->size == TEXCODEC_COMPRESS_OPTIONS_SIZE_56);
}

// level and flags exist only in a size-56 record.
bool HasSize56Fields(const CompressOptions* options) {
    return options != nullptr && options->size == TEXCODEC_COMPRESS_OPTIONS_SIZE_56;
}

constexpr uint32_t kKnownFlags = CompressDxt1OneBitAlpha;

}  // namespace

int32_t CheckOptions(const CompressOptions* options) {
    if (!HasSize48Fields(options)) return ConvertOk;
    if (options->searchForm < SearchDefault || options->searchForm > SearchFourWide) return ConvertBadOptions;
    if (options->threads < 0) return ConvertBadOptions;
    if (!HasSize56Fields(options)) return ConvertOk;
    if (options->level < TEXCODEC_LEVEL_DEFAULT || options->level > TEXCODEC_LEVEL_BEST) return ConvertBadOptions;
    if ((options->flags & ~kKnownFlags) != 0) return ConvertBadOptions;
    return ConvertOk;
}

void ApplyCompressOptions(Codec& codec, const CompressOptions* options) {
    if (!HasSize40Fields(options)) return;
    if (options->weightR > 0.0 || options->weightG > 0.0 || options->weightB > 0.0) {
        codec.SetParameter("WeightR", static_cast<float>(options->weightR));
        codec.SetParameter("WeightG", static_cast<float>(options->weightG));
        codec.SetParameter("WeightB", static_cast<float>(options->weightB));
    }
    codec.SetParameter("UseAdaptiveWeighting", static_cast<int32_t>(options->useAdaptiveWeighting));
    if (!HasSize48Fields(options)) return;
    // SearchDefault keeps what the codec detected at construction.
    if (options->searchForm == SearchOneAtATime) codec.SetSearchWidth(texcodec::SearchWidth::kOneAtATime);
    if (options->searchForm == SearchFourWide) codec.SetSearchWidth(texcodec::SearchWidth::kFourWide);
    ApplyThreadLimit(codec, options);
    // At a level other than 0 the search form is ignored: each level has one
    // form, so the SearchWidth set above is read by level 0 alone.
    if (HasSize56Fields(options)) codec.SetLevel(options->level, options->flags);
}

uint32_t ThreadLimit(const CompressOptions* options) {
    if (!HasSize48Fields(options) || options->threads <= 0) return 1;
    return static_cast<uint32_t>(options->threads);
}

void ApplyThreadLimit(Codec& codec, const CompressOptions* options) {
    if (HasSize48Fields(options)) codec.SetThreadLimit(static_cast<uint32_t>(options->threads));
}

}  // namespace texcodec
