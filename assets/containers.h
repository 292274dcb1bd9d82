// DDS and KTX2 files in memory from checked block levels.
#pragma once

#include <cstdint>
#include <vector>

#include "texcodec_assets.h"

namespace texcodec::assets {

// levels[0..count) are block-compressed records of one format forming the
// start of a chain; options already checked. Return an AssetsResult.
int32_t BuildDds(const Texture* levels, uint32_t count, const ContainerOptions& options, std::vector<uint8_t>* out);
int32_t BuildKtx2(const Texture* levels, uint32_t count, const ContainerOptions& options, std::vector<uint8_t>* out);

}  // namespace texcodec::assets
