// Codec, the interface every codec offers: parameters by name, its buffers,
// Compress and Decompress, and the thread limit. BlockCodec (block_codec.h)
// is the one implementation, for every block format.
#pragma once

#include <cstdint>

#include "buffers/codec_buffer.h"
#include "codecs/codec_type.h"
#include "core/search_width.h"
#include "texcodec.h"

namespace texcodec {

enum CodecResult : int32_t {
    CodecOk = 0,
    CodecSizeMismatch = 1,
    CodecAborted = 2,
};

class Codec {
public:
    explicit Codec(CodecType type) : type(type) {}
    virtual ~Codec();

    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    // Names are matched whole and case-sensitively; an unknown name returns
    // false and changes nothing. The float and integer overloads know
    // separate sets of names.
    virtual bool SetParameter(const char* name, float value);
    virtual bool SetParameter(const char* name, int32_t value);
    virtual bool GetParameter(const char* name, float* out);
    virtual bool GetParameter(const char* name, int32_t* out);
    virtual CodecType GetType() const;
    // The form of the endpoint search of a compressing codec; codecs without
    // a search ignore it.
    virtual void SetSearchWidth(SearchWidth form) { static_cast<void>(form); }
    // The search level (CompressOptions.level, already checked to lie in
    // TEXCODEC_LEVEL_DEFAULT..TEXCODEC_LEVEL_BEST) and the CompressFlags bits
    // of a compressing codec; codecs without a search ignore them.
    virtual void SetLevel(int32_t level, uint32_t flags) {
        static_cast<void>(level);
        static_cast<void>(flags);
    }
    virtual CodecBuffer* CreateBuffer(uint32_t width, uint32_t height, uint32_t pitch, void* memory) = 0;
    virtual CodecResult Compress(CodecBuffer& source, CodecBuffer& destination, FeedbackProc feedback,
                                 intptr_t user1, intptr_t user2) = 0;
    virtual CodecResult Decompress(CodecBuffer& source, CodecBuffer& destination) = 0;

    // The most threads one Compress or Decompress may use, the caller's
    // included; 0 and 1 keep the work on the caller's thread.
    void SetThreadLimit(uint32_t limit) { threadLimit = limit == 0 ? 1 : limit; }
    uint32_t GetThreadLimit() const { return threadLimit; }

protected:
    const CodecType type;
    uint32_t threadLimit = 1;
};

}  // namespace texcodec
