// texdump's run: the file read whole, the shared MURB walk, and for each level
// the report, the decoding and the BMP file.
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
#include "murb_walker.h"
#include "report.h"
#include "texcodec.h"
#include "texture_record.h"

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

// Prints the report as the walk goes and decodes every level it accepts.
class Dumper : public texcodec::tools::MurbVisitor {
public:
    Dumper(const char* path, uint8_t* bytes, uint64_t size, const DumpOptions& options)
        : path(path), bytes(bytes), size(size), options(options) {}

    bool Header(const texcodec::tools::MurbHeader& fields) override;
    bool Record(uint32_t index, const texcodec::tools::MurbRecord& record) override;
    bool Chunk(const texcodec::tools::MurbChunk& chunk) override;
    bool Level(const texcodec::tools::MurbChunk& chunk) override;

    // Set when a hook ended the run.
    std::optional<DumpStatus> end;

private:
    const char* path;
    uint8_t* bytes;
    uint64_t size;
    DumpOptions options;
    std::unique_ptr<char[]> name;  // the current level's output file
};

bool Dumper::Header(const texcodec::tools::MurbHeader& fields) {
    PrintContainerHeader(path, fields, size);
    return true;
}

bool Dumper::Record(uint32_t /*index*/, const texcodec::tools::MurbRecord& record) {
    PrintFormatType(record.formatType);
    return true;
}

bool Dumper::Chunk(const texcodec::tools::MurbChunk& chunk) {
    PrintLevelHeading(chunk.chunkSize, chunk.level, {chunk.width, chunk.height});
    const size_t nameBytes = std::strlen(path) + 42;
    name.reset(new (std::nothrow) char[nameBytes]);
    if (!name) {
        end = Failure("%s: level %u: out of memory for the output name\n", path, Uns(chunk.level));
        return false;
    }
    // The trailing %c writes one extra zero; 42 bytes hold the longest
    // numbers %d can print, the dot, the suffix and both zeros.
    const int nameLength = std::snprintf(name.get(), nameBytes, "%s_%02d_%dx%d.bmp%c", path,
                                         static_cast<int>(chunk.level), static_cast<int>(chunk.width),
                                         static_cast<int>(chunk.height), 0);
    if (nameLength < 0 || static_cast<size_t>(nameLength) >= nameBytes) {
        end = Failure("%s: level %u: cannot form the output name\n", path, Uns(chunk.level));
        return false;
    }
    return true;
}

bool Dumper::Level(const texcodec::tools::MurbChunk& chunk) {
    // The blocks are read where they lie in the file, never copied: a level
    // that many records share costs each of its dumps its own bytes only.
    Texture source = texcodec::tools::TextureRecord(chunk.width, chunk.height, FormatDxt1,
                                                   bytes + chunk.dataOffset, chunk.dataSize);
    PrintCompressedSource(source.data, source.dataSize);
    PrintSizeComparison(source.dataSize, chunk.chunkSize);

    // In 64 bits: both wrap in 32 for wide levels. A row that does not fit
    // the pitch field is given as packed (pitch 0), which means the same.
    const uint64_t rowBytes = uint64_t{chunk.width} * 4;
    const uint64_t pixelBytes = rowBytes * chunk.height;
    Texture destination = texcodec::tools::TextureRecord(chunk.width, chunk.height, FormatArgb8, nullptr, 0,
                                                        rowBytes <= UINT32_MAX ? static_cast<uint32_t>(rowBytes) : 0);
    destination.dataSize = CalculateBufferSize(&destination);
    // A source the library cannot size is refused before the destination is
    // looked at, so its pixels (up to 4 GB for a few bytes of file) are not
    // allocated: the conversion below ends the run as it would have anyway.
    std::unique_ptr<uint8_t[]> pixels;
    if (source.dataSize != 0) {
        pixels.reset(new (std::nothrow) uint8_t[destination.dataSize]);
        if (!pixels) {
            end = Failure("%s: format record %u, level %u: out of memory for the %u-byte pixel buffer\n", path,
                          Uns(chunk.record), Uns(chunk.level), Uns(destination.dataSize));
            return false;
        }
    }
    destination.data = pixels.get();
    PrintUncompressedSize(destination.dataSize, static_cast<uint32_t>(pixelBytes));

    uint32_t progressLevel = chunk.level;
    const int32_t result =
        ConvertTexture(&source, &destination, nullptr, ReportProgress, reinterpret_cast<intptr_t>(&progressLevel), 0);
    PrintConversionEnd();
    if (result != 0) {
        end = Failure("me: error while trying to compress texture: %d", static_cast<int>(result));
        return false;
    }

    PrintDecompressed(destination.data, destination.dataSize);
    LevelBitmap bitmap(destination.data, chunk.width, chunk.height);
    if (!bitmap.IsValid()) {
        end = Failure("Failed to convert to a FIB\n");
        return false;
    }
    if (bitmap.IsTransparent()) PrintTransparencyWarning(path, chunk.level);
    if (options.saveBitmaps && !bitmap.SaveBmp(name.get())) {
        end = Failure("Failed to save %s\n", name.get());
        return false;
    }
    return true;
}

// texdump's words for a file the walk refused.
DumpStatus WalkFailure(const char* path, const texcodec::tools::MurbProblem& problem) {
    if (problem.fault == texcodec::tools::MurbFault::NoMagic) return Failure("File %s is not an MURB file\n", path);
    return Failure("%s: %s\n", path, texcodec::tools::MurbProblemText(problem).c_str());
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
    Dumper dumper(path, bytes.data.get(), bytes.size, options);
    const texcodec::tools::MurbWalkEnd walked =
        texcodec::tools::WalkMurb(texcodec::tools::MurbView(bytes.data.get(), bytes.size), dumper);
    if (walked.stoppedByVisitor) return dumper.end.value_or(DumpStatus{});
    if (walked.problem.fault != texcodec::tools::MurbFault::None) return WalkFailure(path, walked.problem);
    return DumpStatus{};
}

}  // namespace texcodec::texdump
