#include <cstring>
#include <memory>
#include <new>

#include "buffers/block_buffer.h"
#include "buffers/pixel_buffers.h"
#include "codecs/channel_codecs.h"
#include "codecs/dxt_codecs.h"
#include "codecs/swizzled_dxt5_codecs.h"
#include "factories.h"
#include "formats.h"
#include "texcodec.h"

namespace texcodec {
namespace {

// Mirrors the per-record validation for one side; bad is 2 or 3, badFormat 4 or 5.
int32_t ValidateRecord(const Texture* texture, int32_t bad, int32_t badFormat) {
    if (texture == nullptr || texture->size != TEXCODEC_TEXTURE_SIZE) return bad;
    if (texture->width == 0 || texture->height == 0) return bad;
    if (texture->format < FormatArgb8 || texture->format > FormatDxt5TwoChannel) return badFormat;
    // A non-zero pitch must hold a whole row for every uncompressed format;
    // the buffers would otherwise raise it and reach past dataSize.
    const uint64_t width = texture->width;
    uint64_t rowBytes = 0;
    if (texture->format == FormatArgb8) rowBytes = width * 4;
    if (texture->format == FormatArgb16) rowBytes = width * 8;
    if (texture->format == FormatArgbF) rowBytes = width * 16;
    if (rowBytes != 0 && texture->pitch != 0 && texture->pitch < rowBytes) return badFormat;
    if (texture->data == nullptr) return bad;
    if (!IsWithinSupportedRange(*texture)) return bad;
    if (texture->dataSize < CalculateBufferSize(texture)) return bad;
    return ConvertOk;
}

bool PixelBufferType(int32_t format, BufferType* type) {
    switch (format) {
        case FormatArgb8: *type = Argb8; return true;
        case FormatArgb16: *type = Argb16; return true;
        case FormatArgbF: *type = ArgbF; return true;
        default: return false;
    }
}

int32_t CodecResultToConvertResult(CodecResult result) {
    if (result == CodecOk) return ConvertOk;
    if (result == CodecAborted) return ConvertAborted;
    return ConvertFailed;
}

int32_t CopyRoute(const Texture& source, Texture& destination) {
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
    destinationBuffer->CopyFrom(*sourceBuffer);
    return ConvertOk;
}

void ApplyOptions(Codec& codec, const CompressOptions* options) {
    if (options == nullptr || options->size != TEXCODEC_COMPRESS_OPTIONS_SIZE) return;
    if (options->weightR > 0.0 || options->weightG > 0.0 || options->weightB > 0.0) {
        codec.SetParameter("WeightR", static_cast<float>(options->weightR));
        codec.SetParameter("WeightG", static_cast<float>(options->weightG));
        codec.SetParameter("WeightB", static_cast<float>(options->weightB));
    }
    codec.SetParameter("UseAdaptiveWeighting", static_cast<int32_t>(options->useAdaptiveWeighting));
}

int32_t CompressRoute(const Texture& source, Texture& destination, CodecType destinationCodec,
                      const CompressOptions* options, FeedbackProc feedback, intptr_t user1, intptr_t user2) {
    std::unique_ptr<Codec> codec(CreateCodec(destinationCodec));
    if (!codec) return ConvertNoCodec;
    ApplyOptions(*codec, options);
    BufferType sourceType;
    if (!PixelBufferType(source.format, &sourceType)) return ConvertBadSourceFormat;
    std::unique_ptr<CodecBuffer> sourceBuffer(
        CreateCodecBuffer(sourceType, source.width, source.height, source.pitch, source.data));
    std::unique_ptr<CodecBuffer> destinationBuffer(
        codec->CreateBuffer(destination.width, destination.height, destination.pitch, destination.data));
    if (!sourceBuffer || !destinationBuffer) return ConvertFailed;
    return CodecResultToConvertResult(codec->Compress(*sourceBuffer, *destinationBuffer, feedback, user1, user2));
}

int32_t DecompressRoute(const Texture& source, Texture& destination, CodecType sourceCodec) {
    std::unique_ptr<Codec> codec(CreateCodec(sourceCodec));
    if (!codec) return ConvertNoCodec;
    BufferType destinationType;
    if (!PixelBufferType(destination.format, &destinationType)) return ConvertBadDestinationFormat;
    std::unique_ptr<CodecBuffer> sourceBuffer(
        codec->CreateBuffer(source.width, source.height, source.pitch, source.data));
    std::unique_ptr<CodecBuffer> destinationBuffer(CreateCodecBuffer(
        destinationType, destination.width, destination.height, destination.pitch, destination.data));
    if (!sourceBuffer || !destinationBuffer) return ConvertFailed;
    return CodecResultToConvertResult(codec->Decompress(*sourceBuffer, *destinationBuffer));
}

template <class T>
Codec* Make() {
    return new (std::nothrow) T();
}

// A buffer whose own allocation failed is unusable; report it as no buffer.
CodecBuffer* Checked(CodecBuffer* buffer) {
    if (buffer != nullptr && buffer->GetData() == nullptr) {
        delete buffer;
        return nullptr;
    }
    return buffer;
}

}  // namespace

Codec* CreateCodec(CodecType codecType) {
    switch (codecType) {
        case CodecDxt1: return Make<Dxt1Codec>();
        case CodecDxt3: return Make<Dxt3Codec>();
        case CodecDxt5: return Make<Dxt5Codec>();
        case CodecDxt5RedInAlpha: return Make<Dxt5RedInAlphaCodec>();
        case CodecDxt5GreenInAlpha: return Make<Dxt5GreenInAlphaCodec>();
        case CodecDxt5GreenInAlphaBlueInGreen: return Make<Dxt5GreenInAlphaBlueInGreenCodec>();
        case CodecDxt5GreenInAlphaRedInGreen: return Make<Dxt5GreenInAlphaRedInGreenCodec>();
        case CodecDxt5BlueInAlpha: return Make<Dxt5BlueInAlphaCodec>();
        case CodecDxt5RedInAlphaNoBlue: return Make<Dxt5RedInAlphaNoBlueCodec>();
        case CodecSingleChannel: return new (std::nothrow) SingleChannelCodec(CodecSingleChannel);
        case CodecTwoChannelGreenFirst: return new (std::nothrow) TwoChannelCodec(CodecTwoChannelGreenFirst);
        case CodecTwoChannelRedFirst: return new (std::nothrow) TwoChannelCodec(CodecTwoChannelRedFirst);
        case CodecDxt5TwoChannel: return Make<Dxt5TwoChannelCodec>();
        default: return nullptr;
    }
}

CodecBuffer* CreateCodecBuffer(BufferType bufferType, uint32_t width, uint32_t height, uint32_t pitch,
                               void* memory) {
    switch (bufferType) {
        case Argb8: return Checked(new (std::nothrow) PixelBuffer8(width, height, pitch, memory));
        case Argb16: return Checked(new (std::nothrow) PixelBuffer16(width, height, pitch, memory));
        case ArgbF: return Checked(new (std::nothrow) PixelBufferF(width, height, pitch, memory));
        case Blocks4Bpp: return Checked(new (std::nothrow) BlockBuffer(4, 4, 4, width, height, pitch, memory));
        case Blocks8Bpp: return Checked(new (std::nothrow) BlockBuffer(4, 4, 8, width, height, pitch, memory));
        case Blocks16Bpp: return Checked(new (std::nothrow) BlockBuffer(4, 4, 16, width, height, pitch, memory));
        default: return nullptr;
    }
}

}  // namespace texcodec

extern "C" int32_t ConvertTexture(const Texture* source, Texture* destination, const CompressOptions* options,
                                  FeedbackProc feedback, intptr_t user1, intptr_t user2) {
    using namespace texcodec;
    int32_t result = ValidateRecord(source, ConvertBadSource, ConvertBadSourceFormat);
    if (result != ConvertOk) return result;
    result = ValidateRecord(destination, ConvertBadDestination, ConvertBadDestinationFormat);
    if (result != ConvertOk) return result;
    if (source->width != destination->width || source->height != destination->height) return ConvertSizeMismatch;

    const CodecType sourceCodec = FormatToCodecType(source->format);
    const CodecType destinationCodec = FormatToCodecType(destination->format);
    if (sourceCodec == CodecUnknown) return ConvertBadSourceFormat;

    if (sourceCodec == destinationCodec) return CopyRoute(*source, *destination);
    if (sourceCodec == CodecUncompressed)
        return CompressRoute(*source, *destination, destinationCodec, options, feedback, user1, user2);
    if (destinationCodec == CodecUncompressed) return DecompressRoute(*source, *destination, sourceCodec);

    std::unique_ptr<Codec> sourceCodecObject(CreateCodec(sourceCodec));
    std::unique_ptr<Codec> destinationCodecObject(CreateCodec(destinationCodec));
    if (!sourceCodecObject || !destinationCodecObject) return ConvertNoCodec;
    return ConvertFailed;
}
