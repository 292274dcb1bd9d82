// The lines of texdump's report, printed to standard output.
#include "report.h"

#include <cstdio>

namespace texcodec::texdump {
namespace {

// Prints each part of the report as text and keeps no state between calls, so the order of the
// lines is simply the order in which the caller makes the calls. Counts, sizes and level numbers
// go through AsInt to suit %d, and byte previews go through DumpCount into HexDump. ReportProgress
// leaves its line open, so PrintConversionEnd has to come before the next full line of the report.
int AsInt(uint32_t value) { return static_cast<int>(static_cast<int32_t>(value)); }

// Compares while the value is still unsigned, so a size of 0x80000000 or more gives 16 and not a
// negative count. A size of 8 gives 8, and 64 gives 16.
int32_t DumpCount(uint32_t dataSize) { return dataSize < 16 ? static_cast<int32_t>(dataSize) : 16; }

// Printable in the "C" locale, space included; zero shows as a space so
// runs of zero padding stay visually empty.
char DumpCharacter(uint8_t byte) {
    if (byte >= 0x20 && byte <= 0x7E) return static_cast<char>(byte);
    return byte == 0 ? ' ' : '.';
}

}  // namespace

// Reads exactly count bytes from the pointer, and none when count is 0 or less.
void HexDump(const uint8_t* bytes, int32_t count) {
    std::printf("\n");
    for (int32_t r = 0; r < count; r += 16) {
        std::printf("%04x : ", static_cast<unsigned>(r));
        for (int32_t k = 0; k < 16; ++k) {
            std::printf("%02x ", bytes[r + k]);
            // Tested after the byte is printed: r < count already guarantees that a row has its
            // first byte.
            if (r + k + 1 >= count) {
                // With count 20 the second row stops at k = 3, and pad runs from 3 to 14: twelve
                // blanks after four bytes keep the character column aligned.
                for (int32_t pad = k; pad < 15; ++pad) std::printf("   ");
                break;
            }
        }
        std::printf(": ");
        for (int32_t k = 0; k < 16; ++k) {
            std::putchar(DumpCharacter(bytes[r + k]));
            if (r + k + 1 >= count) {
                for (int32_t pad = k; pad < 15; ++pad) std::putchar(' ');
                break;
            }
        }
        std::putchar('\n');
    }
    std::putchar('\n');
}

void PrintContainerHeader(const char* path, const texcodec::tools::MurbHeader& header, uint64_t bytesRead) {
    std::printf("%s: MURB file version %d, %dx%d, %d mipmaps, %d formats, %d bytes\n", path,
                AsInt(header.version), AsInt(header.width), AsInt(header.height), AsInt(header.mipmapCount),
                AsInt(header.formatCount), AsInt(static_cast<uint32_t>(bytesRead)));
}

void PrintFormatType(uint32_t formatType) {
    if (formatType == 0) {
        std::printf("dxt1 format\n");
    } else if (formatType == 1) {
        std::printf("24bit RGB format\n");
        std::printf("ignoring\n");
    } else {
        std::printf("unknown format: %d\n", AsInt(formatType));
    }
}

void PrintLevelHeading(uint32_t mipmapSize, uint32_t level, texcodec::tools::MurbLevelSize size) {
    std::printf("mipmapsize: %d level: %d %dx%d\n", AsInt(mipmapSize), AsInt(level), AsInt(size.width),
                AsInt(size.height));
}

void PrintCompressedSource(const uint8_t* data, uint32_t dataSize) {
    std::printf("Compressed src: \n");
    HexDump(data, DumpCount(dataSize));
}

void PrintSizeComparison(uint32_t librarySize, uint32_t fileSize) {
    std::printf("Zol: %d me: %d\n", AsInt(librarySize), AsInt(fileSize));
}

void PrintUncompressedSize(uint32_t dataSize, uint32_t expectedSize) {
    std::printf("Uncompressed texture size is %d : %d\n", AsInt(dataSize), AsInt(expectedSize));
}

void PrintConversionEnd() { std::printf("\n"); }

void PrintDecompressed(const uint8_t* data, uint32_t dataSize) {
    std::printf("Decompressed: \n");
    HexDump(data, DumpCount(dataSize));
}

void PrintTransparencyWarning(const char* path, uint32_t level) {
    std::printf("WARNING: %s : mipmap %d has transparent bits\n", path, AsInt(level));
}

bool ReportProgress(float percent, intptr_t user1, intptr_t /*user2*/) {
    const uint32_t level = *reinterpret_cast<const uint32_t*>(user1);
    std::printf("\r");
    std::printf("%.1f%% of mipmap %d", static_cast<double>(percent), AsInt(level));
    // The line has no newline yet, so a line-buffered terminal would hold the progress text back
    // without this flush.
    std::fflush(stdout);
    return false;
}

void PrintImageMessage(const char* formatName, const char* message) {
    std::printf("\n*** ");
    std::printf("%s Format\n", formatName != nullptr ? formatName : "unknown");
    // Written with fputs, so a percent sign in the message is not read as a format.
    if (message != nullptr) std::fputs(message, stdout);
    std::printf(" ***\n");
}

}  // namespace texcodec::texdump
