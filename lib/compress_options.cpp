#include "compress_options.h"

#include "codecs/codec.h"

namespace texcodec {
namespace {

bool HasSize40Fields(const CompressOptions* options) {
    return options != nullptr &&
           (options->size == TEXCODEC_COMPRESS_OPTIONS_SIZE || options->size == TEXCODEC_COMPRESS_OPTIONS_SIZE_48);
}

// searchForm and threads exist only in a size-48 record: a size-40 record may
// end at byte 40, so they are never read from it.
bool HasSize48Fields(const CompressOptions* options) {
    return options != nullptr && options->size == TEXCODEC_COMPRESS_OPTIONS_SIZE_48;
}

}  // namespace

int32_t CheckOptions(const CompressOptions* options) {
    if (!HasSize48Fields(options)) return ConvertOk;
    if (options->searchForm < SearchDefault || options->searchForm > SearchFourWide) return ConvertBadOptions;
    if (options->threads < 0) return ConvertBadOptions;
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
}

uint32_t ThreadLimit(const CompressOptions* options) {
    if (!HasSize48Fields(options) || options->threads <= 0) return 1;
    return static_cast<uint32_t>(options->threads);
}

void ApplyThreadLimit(Codec& codec, const CompressOptions* options) {
    if (HasSize48Fields(options)) codec.SetThreadLimit(static_cast<uint32_t>(options->threads));
}

}  // namespace texcodec
