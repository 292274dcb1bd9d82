// How a CompressOptions record reaches a codec: ConvertTexture checks it and
// applies it on its compress and decompress routes; tests read back through
// the codec what a record set.
#pragma once

#include <cstdint>

#include "codecs/codec.h"
#include "texcodec.h"

namespace texcodec {

// ConvertBadOptions for a size-48 or size-56 record with a searchForm outside
// 0..2 or a negative threads, and for a size-56 record with a level outside
// TEXCODEC_LEVEL_DEFAULT..TEXCODEC_LEVEL_BEST or a flag bit CompressFlags
// does not name; ConvertOk for every other record (of any size) and null.
int32_t CheckOptions(const CompressOptions* options);

// What a compressing codec takes from a checked record: weights and adaptive
// weighting from a record of size 40, 48 or 56, from records of size 48 and
// 56 also the search form ("UseSSE2" 0 for one at a time, four-wide on any
// processor for SearchFourWide, the detected default untouched for
// SearchDefault) and the thread limit, and from a size-56 record the level
// and flags (Codec::SetLevel). Records of any other size change nothing.
void ApplyCompressOptions(Codec& codec, const CompressOptions* options);

// The most threads a call may use: threads of a size-48 or size-56 record (0
// counting as 1), 1 for any other record and for null.
uint32_t ThreadLimit(const CompressOptions* options);

// The thread limit of a size-48 or size-56 record; nothing for any other record.
void ApplyThreadLimit(Codec& codec, const CompressOptions* options);

}  // namespace texcodec
