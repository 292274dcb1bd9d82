#include "buffers/codec_buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "buffers/sample_conversion.h"

namespace texcodec {
namespace {

template <class Sample>
using ReadOp = bool (CodecBuffer::*)(uint32_t, uint32_t, Sample*);
template <class Sample>
using WriteOp = bool (CodecBuffer::*)(uint32_t, uint32_t, const Sample*);

// The operations of one sample type, channel ones indexed by Channel. A call
// through a pointer to a virtual member reaches the subclass override.
template <class Sample>
struct SampleOps;

#define TEXCODEC_SAMPLE_OPS(Sample, Suffix)                                                              \
    template <>                                                                                          \
    struct SampleOps<Sample> {                                                                           \
        static constexpr ReadOp<Sample> kReadChannel[4] = {                                              \
            &CodecBuffer::ReadRed##Suffix, &CodecBuffer::ReadGreen##Suffix, &CodecBuffer::ReadBlue##Suffix, \
            &CodecBuffer::ReadAlpha##Suffix};                                                            \
        static constexpr WriteOp<Sample> kWriteChannel[4] = {                                            \
            &CodecBuffer::WriteRed##Suffix, &CodecBuffer::WriteGreen##Suffix,                            \
            &CodecBuffer::WriteBlue##Suffix, &CodecBuffer::WriteAlpha##Suffix};                          \
        static constexpr ReadOp<Sample> kReadBlock = &CodecBuffer::ReadBlock##Suffix;                    \
        static constexpr WriteOp<Sample> kWriteBlock = &CodecBuffer::WriteBlock##Suffix;                 \
    };
TEXCODEC_SAMPLE_OPS(double, D)
TEXCODEC_SAMPLE_OPS(float, F)
TEXCODEC_SAMPLE_OPS(uint16_t, 16)
TEXCODEC_SAMPLE_OPS(uint8_t, 8)
#undef TEXCODEC_SAMPLE_OPS

// The buffers whose default (converting) operation is running on this thread,
// innermost first. The threads of one conversion share its buffers, so the
// guard against a default reaching another default of the same buffer is
// kept per thread rather than in the buffer.
struct FallbackFrame {
    const CodecBuffer* buffer;
    const FallbackFrame* outer;
};
thread_local const FallbackFrame* runningFallbacks = nullptr;

class FallbackScope {
public:
    explicit FallbackScope(const CodecBuffer* buffer) : frame{buffer, runningFallbacks} {
        for (const FallbackFrame* f = frame.outer; f != nullptr; f = f->outer) entered |= f->buffer == buffer;
        if (!entered) runningFallbacks = &frame;
    }
    ~FallbackScope() {
        if (!entered) runningFallbacks = frame.outer;
    }
    FallbackScope(const FallbackScope&) = delete;
    FallbackScope& operator=(const FallbackScope&) = delete;
    // True when a default of the same buffer is already running on this thread.
    bool AlreadyRunning() const { return entered; }

private:
    FallbackFrame frame;
    bool entered = false;
};

}  // namespace

CodecBuffer::CodecBuffer(uint32_t width, uint32_t height, uint32_t pitch, void* memory)
    : width(width),
      height(height),
      pitch(pitch),
      externalMemory(memory != nullptr),
      data(static_cast<uint8_t*>(memory)) {}

CodecBuffer::~CodecBuffer() {
    if (data != nullptr && !externalMemory) delete[] data;
    data = nullptr;
}

void CodecBuffer::AllocateOwnMemory(uint64_t bytes) {
    externalMemory = false;
    data = nullptr;
    // A size that size_t cannot hold would be silently cut by the cast.
    if (static_cast<uint64_t>(static_cast<size_t>(bytes)) != bytes) return;
    data = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
}

void CodecBuffer::CopyFrom(CodecBuffer& other) {
    CopyBlocksFrom<float>(other, &CodecBuffer::ReadBlockF, &CodecBuffer::WriteBlockF);
}

BufferType CodecBuffer::GetBufferType() const { return NoBufferType; }

bool CodecBuffer::ReadRawBlock(uint32_t, uint32_t, uint32_t*, uint32_t) { return false; }

bool CodecBuffer::WriteRawBlock(uint32_t, uint32_t, const uint32_t*, uint32_t) { return false; }

bool CodecBuffer::ReadTileRun8(uint32_t x, uint32_t y, uint32_t count, uint8_t* out) {
    bool ok = true;
    for (uint32_t t = 0; t < count; ++t) {
        uint8_t* tile = out + 64 * static_cast<size_t>(t);
        if (!ReadBlock8(x + 4 * t, y, tile)) {
            std::memset(tile, 0, 64);
            ok = false;
        }
    }
    return ok;
}

bool CodecBuffer::WriteRawBlockRun(uint32_t x, uint32_t y, const uint32_t* words, uint32_t wordCount,
                                   uint32_t count) {
    bool ok = true;
    for (uint32_t t = 0; t < count; ++t)
        ok = WriteRawBlock(x + 4 * t, y, words + static_cast<size_t>(wordCount) * t, wordCount) && ok;
    return ok;
}

// Every default marks its buffer as in fallback on this thread before
// offering the request to its alternatives, so an alternative that is itself
// a default fails at once: a default converts at most once and never recurses. Alternatives are tried
// left to right; the first success wins.
template <class To, class... From>
bool CodecBuffer::ReadChannelVia(Channel channel, uint32_t x, uint32_t y, To* out) {
    const FallbackScope scope(this);
    if (scope.AlreadyRunning()) return false;
    return (TryReadChannel<From>(channel, x, y, out) || ...);
}

template <class From, class... To>
bool CodecBuffer::WriteChannelVia(Channel channel, uint32_t x, uint32_t y, const From* in) {
    const FallbackScope scope(this);
    if (scope.AlreadyRunning()) return false;
    return (TryWriteChannel<To>(channel, x, y, in) || ...);
}

template <class To, class... From>
bool CodecBuffer::ReadBlockVia(uint32_t x, uint32_t y, To* out) {
    const FallbackScope scope(this);
    if (scope.AlreadyRunning()) return false;
    return (TryReadBlock<From>(x, y, out) || ...);
}

template <class From, class... To>
bool CodecBuffer::WriteBlockVia(uint32_t x, uint32_t y, const From* in) {
    const FallbackScope scope(this);
    if (scope.AlreadyRunning()) return false;
    return (TryWriteBlock<To>(x, y, in) || ...);
}

template <class From, class To>
bool CodecBuffer::TryReadChannel(Channel channel, uint32_t x, uint32_t y, To* out) {
    const ReadOp<From> op = SampleOps<From>::kReadChannel[static_cast<size_t>(channel)];
    From read[16];
    if (!(this->*op)(x, y, read)) return false;
    ConvertSamples(out, read, 16);
    return true;
}

template <class To, class From>
bool CodecBuffer::TryWriteChannel(Channel channel, uint32_t x, uint32_t y, const From* in) {
    const WriteOp<To> op = SampleOps<To>::kWriteChannel[static_cast<size_t>(channel)];
    To converted[16];
    ConvertSamples(converted, in, 16);
    return (this->*op)(x, y, converted);
}

// 8-bit pixel blocks hold B, G, R, A and the others R, G, B, A, so red and blue
// are exchanged whenever exactly one side is 8-bit. The exchange is made on the
// other side's samples where the conversion rules place it, and always in a
// temporary: the caller's block is never reordered.
template <class From, class To>
bool CodecBuffer::TryReadBlock(uint32_t x, uint32_t y, To* out) {
    From read[64];
    if (!(this->*SampleOps<From>::kReadBlock)(x, y, read)) return false;
    if constexpr (std::is_same_v<To, uint8_t>) {
        SwapRedBlue(read, 16);
        ConvertSamples(out, read, 64);
    } else if constexpr (std::is_same_v<From, uint8_t>) {
        To converted[64];
        ConvertSamples(converted, read, 64);
        SwapRedBlue(converted, 16);
        std::memcpy(out, converted, sizeof converted);
    } else {
        ConvertSamples(out, read, 64);
    }
    return true;
}

template <class To, class From>
bool CodecBuffer::TryWriteBlock(uint32_t x, uint32_t y, const From* in) {
    To converted[64];
    if constexpr (std::is_same_v<To, uint8_t>) {
        From swapped[64];
        std::memcpy(swapped, in, sizeof swapped);
        SwapRedBlue(swapped, 16);
        ConvertSamples(converted, swapped, 64);
    } else if constexpr (std::is_same_v<From, uint8_t>) {
        ConvertSamples(converted, in, 64);
        SwapRedBlue(converted, 16);
    } else {
        ConvertSamples(converted, in, 64);
    }
    return (this->*SampleOps<To>::kWriteBlock)(x, y, converted);
}

// Each default lists its alternatives in the order they are tried. The rows
// differ: the 8-bit writes try 16 first.
#define TEXCODEC_CHANNEL_READS(Name)                                                         \
    bool CodecBuffer::Read##Name##D(uint32_t x, uint32_t y, double* out) {                   \
        return ReadChannelVia<double, float, uint16_t, uint8_t>(Channel::k##Name, x, y, out);   \
    }                                                                                        \
    bool CodecBuffer::Read##Name##F(uint32_t x, uint32_t y, float* out) {                    \
        return ReadChannelVia<float, double, uint16_t, uint8_t>(Channel::k##Name, x, y, out);   \
    }                                                                                        \
    bool CodecBuffer::Read##Name##16(uint32_t x, uint32_t y, uint16_t* out) {                \
        return ReadChannelVia<uint16_t, double, float, uint8_t>(Channel::k##Name, x, y, out);   \
    }                                                                                        \
    bool CodecBuffer::Read##Name##8(uint32_t x, uint32_t y, uint8_t* out) {                  \
        return ReadChannelVia<uint8_t, double, float, uint16_t>(Channel::k##Name, x, y, out);   \
    }
TEXCODEC_CHANNEL_READS(Red)
TEXCODEC_CHANNEL_READS(Green)
TEXCODEC_CHANNEL_READS(Blue)
TEXCODEC_CHANNEL_READS(Alpha)
#undef TEXCODEC_CHANNEL_READS

#define TEXCODEC_CHANNEL_WRITES(Name)                                                        \
    bool CodecBuffer::Write##Name##D(uint32_t x, uint32_t y, const double* in) {             \
        return WriteChannelVia<double, float, uint16_t, uint8_t>(Channel::k##Name, x, y, in);   \
    }                                                                                        \
    bool CodecBuffer::Write##Name##F(uint32_t x, uint32_t y, const float* in) {              \
        return WriteChannelVia<float, double, uint16_t, uint8_t>(Channel::k##Name, x, y, in);   \
    }                                                                                        \
    bool CodecBuffer::Write##Name##16(uint32_t x, uint32_t y, const uint16_t* in) {          \
        return WriteChannelVia<uint16_t, double, float, uint8_t>(Channel::k##Name, x, y, in);   \
    }                                                                                        \
    bool CodecBuffer::Write##Name##8(uint32_t x, uint32_t y, const uint8_t* in) {            \
        return WriteChannelVia<uint8_t, uint16_t, double, float>(Channel::k##Name, x, y, in);   \
    }
TEXCODEC_CHANNEL_WRITES(Red)
TEXCODEC_CHANNEL_WRITES(Green)
TEXCODEC_CHANNEL_WRITES(Blue)
TEXCODEC_CHANNEL_WRITES(Alpha)
#undef TEXCODEC_CHANNEL_WRITES

#define TEXCODEC_BLOCK_READ(Suffix, To, ...) \
    bool CodecBuffer::ReadBlock##Suffix(uint32_t x, uint32_t y, To* out) { return ReadBlockVia<To, __VA_ARGS__>(x, y, out); }
TEXCODEC_BLOCK_READ(D, double, float, uint16_t, uint8_t)
TEXCODEC_BLOCK_READ(F, float, double, uint16_t, uint8_t)
TEXCODEC_BLOCK_READ(16, uint16_t, double, float, uint8_t)
TEXCODEC_BLOCK_READ(8, uint8_t, double, float, uint16_t)
#undef TEXCODEC_BLOCK_READ

#define TEXCODEC_BLOCK_WRITE(Suffix, From, ...)                                   \
    bool CodecBuffer::WriteBlock##Suffix(uint32_t x, uint32_t y, const From* in) { \
        return WriteBlockVia<From, __VA_ARGS__>(x, y, in);                         \
    }
TEXCODEC_BLOCK_WRITE(D, double, float, uint16_t, uint8_t)
TEXCODEC_BLOCK_WRITE(F, float, double, uint16_t, uint8_t)
TEXCODEC_BLOCK_WRITE(16, uint16_t, double, float, uint8_t)
TEXCODEC_BLOCK_WRITE(8, uint8_t, uint16_t, double, float)
#undef TEXCODEC_BLOCK_WRITE

}  // namespace texcodec
