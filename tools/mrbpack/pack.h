// One image through mrbpack: decode, mipmap chain, compression of every
// level, and the output file written whole or not at all.
#pragma once

#include <cstdint>
#include <string>

#include "asset_pack.h"
#include "batch.h"
#include "texcodec.h"
#include "texcodec_assets.h"

namespace texcodec::mrbpack {

struct PackSettings {
    int32_t format = FormatDxt1;  // a MURB container holds only FormatDxt1
    texcodec::tools::Container container = texcodec::tools::Container::Murb;
    uint32_t levels = 0;       // 0: the whole chain down to 1x1
    int32_t searchForm = 0;    // a SearchForm value
    // How the chain is made (levelCount is set per image from levels); every
    // field 0 is today's box chain.
    MipOptions mips = {TEXCODEC_MIP_OPTIONS_SIZE, 0, 0, 0, 0, 0.0f, 0, 0};
    // sRGB and premultiplied marking, the DDS header, KTX2 Zstandard level.
    ContainerOptions containerOptions = {TEXCODEC_CONTAINER_OPTIONS_SIZE, 0, 0, DdsLegacy, 0, 0};
    int32_t level = 0;         // CompressOptions.level, 0 to 4
    uint32_t flags = 0;        // CompressFlags bits
};

// True when settings ask for nothing but today's box chain, which 8-bit
// images take through the streaming path below.
bool IsTodaysChain(const PackSettings& settings);

// Packs input into output. An 8-bit image with today's chain: the decoded
// image is level 1 itself;
// each further level is built from the one before, and a level's pixels are
// freed once it is compressed and its successor built, so one image holds at
// most its decoded pixels, a third more for the smaller levels, and its
// compressed output (twice while the file's bytes are put together). The
// levels are compressed at once, each call taking threads from budget.
// Reports to progress and tells it when the image has ended. On failure
// returns false with a one-line reason in *error and leaves no output file
// (nor a temporary); memory that runs out outside the compression may also
// end it with std::bad_alloc, once every thread it started is joined. Any
// other chain, and every 16-bit or float image, is read at its full
// precision and its whole chain built by texcodec_assets before the levels
// are compressed one after the other, each with the threads of budget.
bool PackImage(const std::string& input, const std::string& output, const PackSettings& settings,
               ThreadBudget* budget, BatchProgress* progress, std::string* error);

}  // namespace texcodec::mrbpack
