// One image through mrbpack: decode, mipmap chain, compression of every
// level, and the output file written whole or not at all.
#pragma once

#include <cstdint>
#include <string>

#include "batch.h"
#include "dds_writer.h"
#include "texcodec.h"

namespace texcodec::mrbpack {

struct PackSettings {
    int32_t format = FormatDxt1;  // a MURB container holds only FormatDxt1
    bool dds = false;          // a DDS file rather than a MURB container
    texcodec::tools::DdsHeader ddsHeader = texcodec::tools::DdsHeader::Legacy;
    uint32_t levels = 0;       // 0: the whole chain down to 1x1
    int32_t searchForm = 0;    // a SearchForm value
    int32_t level = 0;         // CompressOptions.level, 0 to 4
    uint32_t flags = 0;        // CompressFlags bits
};

// Packs input into output. Memory: the decoded image is level 1 itself;
// each further level is built from the one before, and a level's pixels are
// freed once it is compressed and its successor built, so one image holds at
// most its decoded pixels, a third more for the smaller levels, and its
// compressed output (twice while the file's bytes are put together). The
// levels are compressed at once, each call taking threads from budget.
// Reports to progress and tells it when the image has ended. On failure
// returns false with a one-line reason in *error and leaves no output file
// (nor a temporary); memory that runs out outside the compression may also
// end it with std::bad_alloc, once every thread it started is joined.
bool PackImage(const std::string& input, const std::string& output, const PackSettings& settings,
               ThreadBudget* budget, BatchProgress* progress, std::string* error);

}  // namespace texcodec::mrbpack
