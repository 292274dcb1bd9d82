// CreateCodec: a BlockCodec over the type's row of the format table.
#include "codecs/codec_factory.h"

#include <new>

#include "codecs/block_codec.h"
#include "codecs/format_row.h"

namespace texcodec {

Codec* CreateCodec(CodecType codecType) {
    const FormatRow* row = FindFormatRow(codecType);
    return row == nullptr ? nullptr : new (std::nothrow) BlockCodec(*row);
}

}  // namespace texcodec
