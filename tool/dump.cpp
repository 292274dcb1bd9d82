#include "dump.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "bmp_output.h"
#include "container.h"
#include "report.h"
#include "texcodec.h"

namespace texcodec::texdump {
namespace {

__attribute__((format(printf, 1, 2))) DumpStatus Failure(const char* format, ...) {
    DumpStatus status;
    status.exitStatus = 1;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        status.message.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(&status.message[0], status.message.size(), format, args);
        status.message.resize(static_cast<size_t>(length));
    }
    va_end(args);
    return status;
}

unsigned long long Ull(uint64_t value) { return static_cast<unsigned long long>(value); }
unsigned Uns(uint32_t value) { return static_cast<unsigned>(value); }

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct FileBytes {
    std::unique_ptr<uint8_t[]> data;
    uint64_t size = 0;
};

// Allocates exactly the queried size, so that a sanitizer sees any read past
// the bytes actually held.
std::optional<DumpStatus> ReadOpenFile(std::FILE* file, const char* path, FileBytes* bytes) {
    // A folder opens for reading on some systems and then reports a
    // meaningless size; devices and pipes have none.
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return Failure("%s: not a regular file\n", path);
    if (fseeko(file, 0, SEEK_END) != 0) return Failure("%s: cannot determine the file size\n", path);
    const off_t end = ftello(file);
    if (end < 0 || fseeko(file, 0, SEEK_SET) != 0) return Failure("%s: cannot determine the file size\n", path);
    const uint64_t expected = static_cast<uint64_t>(end);
    if (expected > SIZE_MAX) return Failure("%s: out of memory for the %llu-byte file\n", path, Ull(expected));
    bytes->data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(expected)]);
    if (!bytes->data) return Failure("%s: out of memory for the %llu-byte file\n", path, Ull(expected));
    bytes->size = std::fread(bytes->data.get(), 1, static_cast<size_t>(expected), file);
    if (std::ferror(file)) {
        return Failure("%s: read error after %llu of %llu bytes\n", path, Ull(bytes->size), Ull(expected));
    }
    return std::nullopt;
}

class Dumper {
public:
    Dumper(const char* path, uint8_t* bytes, uint64_t size, const ContainerHeader& header, const DumpOptions& options)
        : path_(path), bytes_(bytes), container_(bytes, size), header_(header), options_(options) {}

    // Each returns a status when the whole run ends there, nothing to go on.
    std::optional<DumpStatus> DumpRecord(uint32_t index) const;

private:
    std::optional<DumpStatus> DumpLevel(uint32_t index, uint32_t level, uint64_t* chunkOffset) const;

    const char* path_;
    uint8_t* bytes_;
    Container container_;
    ContainerHeader header_;
    DumpOptions options_;
};

std::optional<DumpStatus> Dumper::DumpRecord(uint32_t index) const {
    FormatRecord record;
    if (!container_.ReadFormatRecord(index, &record)) {
        return Failure("%s: format record %u at offset %llu lies beyond the end of the file (%llu bytes read)\n",
                       path_, Uns(index), Ull(Container::FormatRecordOffset(index)), Ull(container_.Size()));
    }
    PrintFormatType(record.formatType);
    if (record.formatType == 1) return DumpStatus{};
    uint64_t chunkOffset = record.dataOffset;
    // Unsigned on purpose: a mipmapCount of 0xFFFFFFFF wraps to no level at all.
    for (uint32_t level = 1; level < header_.mipmapCount + 1; ++level) {
        if (std::optional<DumpStatus> end = DumpLevel(index, level, &chunkOffset)) return end;
    }
    return std::nullopt;
}

std::optional<DumpStatus> Dumper::DumpLevel(uint32_t index, uint32_t level, uint64_t* chunkOffset) const {
    uint32_t mipmapSize = 0;
    if (!container_.ReadChunkSize(*chunkOffset, &mipmapSize)) {
        return Failure(
            "%s: format record %u, level %u: chunk size field at offset %llu lies beyond the end of the file "
            "(%llu bytes read)\n",
            path_, Uns(index), Uns(level), Ull(*chunkOffset), Ull(container_.Size()));
    }
    const LevelSize size = LevelDimensions(header_.width, header_.height, level);
    PrintLevelHeading(mipmapSize, level, size);

    const size_t nameBytes = std::strlen(path_) + 42;
    std::unique_ptr<char[]> name(new (std::nothrow) char[nameBytes]);
    if (!name) return Failure("%s: level %u: out of memory for the output name\n", path_, Uns(level));
    // The trailing %c writes one extra zero; 42 bytes hold the longest
    // numbers %d can print, the dot, the suffix and both zeros.
    const int nameLength = std::snprintf(name.get(), nameBytes, "%s_%02d_%dx%d.bmp%c", path_, static_cast<int>(level),
                                         static_cast<int>(size.width), static_cast<int>(size.height), 0);
    if (nameLength < 0 || static_cast<size_t>(nameLength) >= nameBytes) {
        return Failure("%s: level %u: cannot form the output name\n", path_, Uns(level));
    }

    Texture source{};
    source.size = TEXCODEC_TEXTURE_SIZE;
    source.width = size.width;
    source.height = size.height;
    source.pitch = 0;
    source.format = FormatDxt1;
    source.dataSize = CalculateBufferSize(&source);

    const uint64_t dataOffset = *chunkOffset + kChunkSizeFieldBytes;
    if (!container_.Contains(dataOffset, mipmapSize)) {
        return Failure(
            "%s: format record %u, level %u: chunk data of %u bytes at offset %llu runs past the end of the file "
            "(%llu bytes read)\n",
            path_, Uns(index), Uns(level), Uns(mipmapSize), Ull(dataOffset), Ull(container_.Size()));
    }
    if (!container_.Contains(dataOffset, source.dataSize)) {
        return Failure(
            "%s: format record %u, level %u: level data of %u bytes at offset %llu runs past the end of the file "
            "(%llu bytes read)\n",
            path_, Uns(index), Uns(level), Uns(source.dataSize), Ull(dataOffset), Ull(container_.Size()));
    }
    source.data = bytes_ + dataOffset;

    PrintCompressedSource(source.data, source.dataSize);
    PrintSizeComparison(source.dataSize, mipmapSize);

    // In 64 bits: both wrap in 32 for wide levels. A row that does not fit
    // the pitch field is given as packed (pitch 0), which means the same.
    const uint64_t rowBytes = uint64_t{size.width} * 4;
    const uint64_t pixelBytes = rowBytes * size.height;
    Texture destination{};
    destination.size = TEXCODEC_TEXTURE_SIZE;
    destination.width = size.width;
    destination.height = size.height;
    destination.pitch = rowBytes <= UINT32_MAX ? static_cast<uint32_t>(rowBytes) : 0;
    destination.format = FormatArgb8;
    destination.dataSize = CalculateBufferSize(&destination);
    // A source the library cannot size is refused before the destination is
    // looked at, so its pixels (up to 4 GB for a few bytes of file) are not
    // allocated: the conversion below ends the run as it would have anyway.
    std::unique_ptr<uint8_t[]> pixels;
    if (source.dataSize != 0) {
        pixels.reset(new (std::nothrow) uint8_t[destination.dataSize]);
        if (!pixels) {
            return Failure("%s: format record %u, level %u: out of memory for the %u-byte pixel buffer\n", path_,
                           Uns(index), Uns(level), Uns(destination.dataSize));
        }
    }
    destination.data = pixels.get();
    PrintUncompressedSize(destination.dataSize, static_cast<uint32_t>(pixelBytes));

    uint32_t progressLevel = level;
    const int32_t result =
        ConvertTexture(&source, &destination, nullptr, ReportProgress, reinterpret_cast<intptr_t>(&progressLevel), 0);
    PrintConversionEnd();
    if (result != 0) return Failure("me: error while trying to compress texture: %d", static_cast<int>(result));

    PrintDecompressed(destination.data, destination.dataSize);
    LevelBitmap bitmap(destination.data, size.width, size.height);
    if (!bitmap.IsValid()) return Failure("Failed to convert to a FIB\n");
    if (bitmap.IsTransparent()) PrintTransparencyWarning(path_, level);
    if (options_.saveBitmaps && !bitmap.SaveBmp(name.get())) return Failure("Failed to save %s\n", name.get());

    *chunkOffset += static_cast<uint64_t>(mipmapSize) + kChunkSizeFieldBytes;
    return std::nullopt;
}

}  // namespace

DumpStatus RunDump(int argc, const char* const* argv, const DumpOptions& options) {
    if (argc != 2) return Failure("usage: %s <file.mrb>", argc > 0 && argv[0] != nullptr ? argv[0] : "texdump");
    const char* path = argv[1];
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) return Failure("%s", path);
    InstallImageMessageHandler();

    FileBytes bytes;
    if (std::optional<DumpStatus> failed = ReadOpenFile(file.get(), path, &bytes)) return *failed;
    const Container container(bytes.data.get(), bytes.size);
    // A file too short for the magic is not a container either.
    if (!container.HasMagic()) return Failure("File %s is not an MURB file\n", path);
    ContainerHeader header;
    if (!container.ReadHeader(&header)) {
        return Failure("%s: file of %llu bytes is shorter than the 24-byte header\n", path, Ull(bytes.size));
    }
    PrintContainerHeader(path, header, bytes.size);

    const Dumper dumper(path, bytes.data.get(), bytes.size, header, options);
    for (uint32_t index = 0; index < header.formatCount; ++index) {
        if (std::optional<DumpStatus> end = dumper.DumpRecord(index)) return *end;
    }
    return DumpStatus{};
}

}  // namespace texcodec::texdump
