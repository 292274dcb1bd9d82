// ConvertTexture: the checks of both records and of the options, then one of
// three routes (copy or layout change, compression, decompression).
#include <cstring>
#include <memory>

#include "buffers/buffer_factory.h"
#include "codecs/codec_factory.h"
#include "codecs/tile_loop.h"
#include "compress_options.h"
#include "core/float_environment.h"
#include "formats.h"
#include "texcodec.h"

namespace texcodec {
namespace {

// Mirrors the per-record validation for one side; bad is 2 or 3, badFormat 4 or 5.
int32_t ValidateRecord(const Texture* texture, int32_t bad, int32_t badFormat) {
    if (texture == nullptr || texture->size != TEXCODEC_TEXTURE_SIZE) return bad;
    if (texture->width == 0 || texture->height == 0) return bad;
    if (texture->format < FormatArgb8 || texture->format > FormatBc7) return badFormat;
    // A non-zero pitch must hold a whole row for every uncompressed format;
    // the buffers would otherwise raise it and reach past dataSize.
    const uint64_t rowBytes = uint64_t{texture->width} * BytesPerPixel(texture->format);
    if (rowBytes != 0 && texture->pitch != 0 && texture->pitch < rowBytes) return badFormat;
    if (texture->data == nullptr) return bad;
    if (!IsWithinSupportedRange(*texture)) return bad;
    if (texture->dataSize < CalculateBufferSize(texture)) return bad;
    return ConvertOk;
}

int32_t CodecResultToConvertResult(CodecResult result) {
    if (result == CodecOk) return ConvertOk;
    if (result == CodecAborted) return ConvertAborted;
    return ConvertFailed;
}

int32_t CopyRoute(const Texture& source, Texture& destination, const CompressOptions* options) {
    // Compressed data has no rows to pad, so its pitch means nothing and
    // two records of one block format always copy byte for byte.
    const bool compressed = FormatToCodecType(source.format) != CodecUncompressed;
    if (source.format == destination.format && (compressed || source.pitch == destination.pitch)) {
        std::memcpy(destination.data, source.data, CalculateBufferSize(&source));
        return ConvertOk;
    }
    BufferType sourceType, destinationType;
    if (!PixelBufferType(source.format, &sourceType)) return ConvertBadSourceFormat;
    if (!PixelBufferType(destination.format, &destinationType)) return ConvertBadDestinationFormat;
    std::unique_ptr<CodecBuffer> sourceBuffer(
        CreateCodecBuffer(sourceType, source.width, source.height, source.pitch, source.data));
    if (!sourceBuffer) return ConvertFailed;
    std::unique_ptr<CodecBuffer> destinationBuffer(CreateCodecBuffer(
        destinationType, destination.width, destination.height, destination.pitch, destination.data));
    if (!destinationBuffer) return ConvertFailed;
    CopyInBands(*destinationBuffer, destinationType, *sourceBuffer, sourceType, ThreadLimit(options));
    return ConvertOk;
}

// The caller's FeedbackProc, run in the caller's floating-point environment.
struct CallerFeedback {
    FeedbackProc feedback;
    intptr_t user1;
    intptr_t user2;
    ScopedFloatEnvironment* environment;
};

bool FeedbackInCallerEnvironment(float percent, intptr_t context, intptr_t) {
    const CallerFeedback& caller = *reinterpret_cast<const CallerFeedback*>(context);
    return caller.environment->InCallerEnvironment(
        [&] { return caller.feedback(percent, caller.user1, caller.user2); });
}

int32_t CompressRoute(const Texture& source, Texture& destination, CodecType destinationCodec,
                      const CompressOptions* options, FeedbackProc feedback, intptr_t user1, intptr_t user2,
                      ScopedFloatEnvironment& environment) {
    CallerFeedback caller = {feedback, user1, user2, &environment};
    if (feedback != nullptr) {
        feedback = FeedbackInCallerEnvironment;
        user1 = reinterpret_cast<intptr_t>(&caller);
        user2 = 0;
    }
    std::unique_ptr<Codec> codec(CreateCodec(destinationCodec));
    if (!codec) return ConvertNoCodec;
    // The weights and the adaptive flag only set this codec's weight
    // parameters (which the DXT1 and DXT5-based codecs update tile by tile).
    // No search reads them and the codec ends with this call, so they change
    // nothing that ConvertTexture writes, reports or returns.
    ApplyCompressOptions(*codec, options);
    BufferType sourceType;
    if (!PixelBufferType(source.format, &sourceType)) return ConvertBadSourceFormat;
    std::unique_ptr<CodecBuffer> sourceBuffer(
        CreateCodecBuffer(sourceType, source.width, source.height, source.pitch, source.data));
    std::unique_ptr<CodecBuffer> destinationBuffer(
        codec->CreateBuffer(destination.width, destination.height, destination.pitch, destination.data));
    if (!sourceBuffer || !destinationBuffer) return ConvertFailed;
    return CodecResultToConvertResult(codec->Compress(*sourceBuffer, *destinationBuffer, feedback, user1, user2));
}

// Decoding takes the thread limit from the options and nothing else.
int32_t DecompressRoute(const Texture& source, Texture& destination, CodecType sourceCodec,
                        const CompressOptions* options) {
    std::unique_ptr<Codec> codec(CreateCodec(sourceCodec));
    if (!codec) return ConvertNoCodec;
    ApplyThreadLimit(*codec, options);
    BufferType destinationType;
    if (!PixelBufferType(destination.format, &destinationType)) return ConvertBadDestinationFormat;
    std::unique_ptr<CodecBuffer> sourceBuffer(
        codec->CreateBuffer(source.width, source.height, source.pitch, source.data));
    std::unique_ptr<CodecBuffer> destinationBuffer(CreateCodecBuffer(
        destinationType, destination.width, destination.height, destination.pitch, destination.data));
    if (!sourceBuffer || !destinationBuffer) return ConvertFailed;
    return CodecResultToConvertResult(codec->Decompress(*sourceBuffer, *destinationBuffer));
}

}  // namespace

}  // namespace texcodec

extern "C" int32_t ConvertTexture(const Texture* source, Texture* destination, const CompressOptions* options,
                                  FeedbackProc feedback, intptr_t user1, intptr_t user2) {
    using namespace texcodec;
    // Blocks must not depend on the caller's rounding mode, flush-to-zero or
    // exception masks; the guard restores them on every return below.
    ScopedFloatEnvironment floatEnvironment;
    int32_t result = ValidateRecord(source, ConvertBadSource, ConvertBadSourceFormat);
    if (result != ConvertOk) return result;
    result = ValidateRecord(destination, ConvertBadDestination, ConvertBadDestinationFormat);
    if (result != ConvertOk) return result;
    if (source->width != destination->width || source->height != destination->height) return ConvertSizeMismatch;

    // Both formats are known here, so neither codec type is CodecUnknown.
    const CodecType sourceCodec = FormatToCodecType(source->format);
    const CodecType destinationCodec = FormatToCodecType(destination->format);
    result = CheckOptions(options);
    if (result != ConvertOk) return result;

    if (sourceCodec == destinationCodec) return CopyRoute(*source, *destination, options);
    if (sourceCodec == CodecUncompressed)
        return CompressRoute(*source, *destination, destinationCodec, options, feedback, user1, user2,
                             floatEnvironment);
    if (destinationCodec == CodecUncompressed) return DecompressRoute(*source, *destination, sourceCodec, options);
    // One block format to another has no route.
    return ConvertFailed;
}
