// libFuzzer target: ConvertTexture on hostile records and data. The first 20
// bytes choose the geometry and the two formats, the next 4 the options
// record; the rest is the source data, given with exactly its own length so
// any over-read is caught.
//
// Options: byte 20 picks the record (0 none, 1 size 40, 2 size 48, any other
// size 56), byte 21 the level (-1 to 5, so both refused ends come up), byte
// 22 the flags (below 0x80: its bit 0; else one bit, 1 << (byte & 31)), byte
// 23 threads (low 3 bits, less 1) and searchForm (high nibble mod 4, less 1).
// Checked beyond the sanitizers: a record the header refuses never converts
// (the answer is a record check's code or ConvertBadOptions), and a refusal
// leaves the destination untouched.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "texcodec.h"

namespace {

uint32_t Take32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

CompressOptions OptionsFrom(const uint8_t* p) {
    static const uint32_t kSizes[3] = {0, TEXCODEC_COMPRESS_OPTIONS_SIZE, TEXCODEC_COMPRESS_OPTIONS_SIZE_48};
    CompressOptions options = {};
    options.size = p[0] < 3 ? kSizes[p[0]] : TEXCODEC_COMPRESS_OPTIONS_SIZE_56;
    options.level = static_cast<int32_t>(p[1] % 7) - 1;
    options.flags = p[2] < 0x80 ? p[2] & 1u : 1u << (p[2] & 31);
    options.threads = static_cast<int32_t>(p[3] & 7) - 1;
    options.searchForm = static_cast<int32_t>((p[3] >> 4) % 4) - 1;
    return options;
}

// What the header refuses with ConvertBadOptions.
bool Refused(const CompressOptions& o) {
    if (o.size != TEXCODEC_COMPRESS_OPTIONS_SIZE_48 && o.size != TEXCODEC_COMPRESS_OPTIONS_SIZE_56) return false;
    if (o.searchForm < SearchDefault || o.searchForm > SearchFourWide || o.threads < 0) return true;
    if (o.size != TEXCODEC_COMPRESS_OPTIONS_SIZE_56) return false;
    return o.level < TEXCODEC_LEVEL_DEFAULT || o.level > TEXCODEC_LEVEL_BEST || (o.flags & ~1u) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 24) return 0;
    const uint32_t width = Take32(bytes) % 70 + (bytes[0] & 0x80 ? 0xFFFFFFF0u : 0u);
    const uint32_t height = Take32(bytes + 4) % 70;
    const int32_t sourceFormat = static_cast<int32_t>(Take32(bytes + 8) % 18) - 1;
    const int32_t destinationFormat = static_cast<int32_t>(Take32(bytes + 12) % 18) - 1;
    const uint32_t pitch = Take32(bytes + 16) % 2 == 0 ? 0 : Take32(bytes + 16) % 1200;

    const CompressOptions options = OptionsFrom(bytes + 20);
    std::vector<uint8_t> sourceData(bytes + 24, bytes + size);
    Texture source{TEXCODEC_TEXTURE_SIZE, width, height, pitch, sourceFormat,
                   static_cast<uint32_t>(sourceData.size()), sourceData.data()};
    Texture destination{TEXCODEC_TEXTURE_SIZE, width, height, 0, destinationFormat, 0, nullptr};
    const uint32_t needed = CalculateBufferSize(&destination);
    if (needed > (1u << 22)) return 0;
    std::vector<uint8_t> destinationData(needed, 0xA5);
    destination.dataSize = needed;
    destination.data = destinationData.data();
    const int32_t result = ConvertTexture(&source, &destination, options.size == 0 ? nullptr : &options, nullptr, 0, 0);
    const bool refused = Refused(options);
    if (result == ConvertBadOptions && !refused) {
        std::fprintf(stderr, "convert_fuzz: an accepted record refused\n");
        std::abort();
    }
    if (refused && result != ConvertBadOptions && !(result >= ConvertBadSource && result <= ConvertSizeMismatch)) {
        std::fprintf(stderr, "convert_fuzz: a refused record gave %d\n", result);
        std::abort();
    }
    if (result == ConvertBadOptions) {
        for (const uint8_t b : destinationData)
            if (b != 0xA5) {
                std::fprintf(stderr, "convert_fuzz: a refused record wrote the destination\n");
                std::abort();
            }
    }
    return 0;
}
