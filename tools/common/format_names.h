// The block formats' names as the programs and the Python package take them
// (mrbpack --format, texcodec.compress): one table, in TextureFormat order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace texcodec::tools {

struct FormatName {
    const char* name;
    int32_t format;  // a TextureFormat
};

extern const FormatName kFormatNames[];
extern const size_t kFormatNameCount;

// Looks the name up without regard to case; false, leaving *format
// unchanged, for a name not in the table.
bool FindFormat(const char* name, int32_t* format);

// The name of a block format; nullptr for any other value.
const char* FormatNameOf(int32_t format);

// "Formats: dxt1, dxt3, ..." wrapped to 80 columns, further lines indented
// by two spaces, each line ending in a newline: the list for a --help text.
std::string FormatNameLines();

}  // namespace texcodec::tools
