/*
 * Looks up expected digests by a linear search of a table compiled in from the .inc file; the
 * first match wins.
 */
#include "block_digests.h"

namespace texcodec_test {
namespace {

const std::vector<DigestRow> kDigestRows = {
#include "../codecs/block_digests.inc"
};

}  // namespace

const DigestRow* FindDigestRow(int32_t format, const std::string& image, int32_t layout) {
    for (const DigestRow& row : kDigestRows)
        if (row.format == format && row.layout == layout && image == row.image) return &row;
    return nullptr;
}

}  // namespace texcodec_test
