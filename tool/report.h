// The lines of texdump's report on standard output. Texts are fixed byte for
// byte; unsigned fields print through %d as the 32-bit signed reading of
// their bits.
#pragma once

#include <cstdint>

#include "murb_walker.h"

namespace texcodec::texdump {

// "\n", then rows of "%04x : " + sixteen "%02x " + ": " + sixteen characters,
// a short last row padded to full width, then "\n". A count of 0 or less
// prints just the two newlines.
void HexDump(const uint8_t* bytes, int32_t count);

void PrintContainerHeader(const char* path, const texcodec::tools::MurbHeader& header, uint64_t bytesRead);

// "dxt1 format", "24bit RGB format" + "ignoring", or "unknown format: N".
void PrintFormatType(uint32_t formatType);

void PrintLevelHeading(uint32_t mipmapSize, uint32_t level, texcodec::tools::MurbLevelSize size);

// "Compressed src: " and the dump of at most the first 16 bytes.
void PrintCompressedSource(const uint8_t* data, uint32_t dataSize);

void PrintSizeComparison(uint32_t librarySize, uint32_t fileSize);

void PrintUncompressedSize(uint32_t dataSize, uint32_t expectedSize);

// Ends the line that progress reports may have left open.
void PrintConversionEnd();

// "Decompressed: " and the dump of at most the first 16 bytes.
void PrintDecompressed(const uint8_t* data, uint32_t dataSize);

void PrintTransparencyWarning(const char* path, uint32_t level);

// The library's FeedbackProc: user1 is the address of the current level
// number (a uint32_t). Never cancels.
bool ReportProgress(float percent, intptr_t user1, intptr_t user2);

// The message block for an image-library error. A null name prints as
// "unknown", a null message as nothing.
void PrintImageMessage(const char* formatName, const char* message);

}  // namespace texcodec::texdump
