// What mrbpack and the Python module share on top of texcodec_assets: the
// names of filters and containers, which container holds which format, a
// mipmap chain compressed level by level, and a container's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "texcodec.h"
#include "texcodec_assets.h"

namespace texcodec::tools {

enum class Container { Murb, Dds, Ktx2 };

// "box", "triangle", "mitchell", "catmull-rom", "lanczos3", "kaiser".
bool ParseFilterName(const std::string& name, int32_t* filter);
const char* FilterName(int32_t filter);
extern const char* const kFilterNames;  // the names, comma-separated, for help texts

// "mrb", "dds", "ktx2".
bool ParseContainerName(const std::string& name, Container* container);
// The container an output path's extension names (.mrb, .dds, .ktx2, any
// case); false for any other.
bool ContainerOfPath(const std::string& path, Container* container);
const char* ContainerName(Container container);

// True when container can hold format in the form asked for; else false with
// a one-line reason in *error. MURB holds only FormatDxt1 and has no colour
// space or alpha field (an sRGB or premultiplied chain is stored as its
// blocks); DDS and KTX2 hold every block format, sRGB for DXT1, DXT3, DXT5
// and BC7, premultiplied alpha for those four.
bool ContainerHolds(Container container, int32_t format, bool srgb, bool premultiplied, std::string* error);

// The chain of source (FormatArgb8, FormatArgb16 or FormatArgbF) made as
// mips says, each level compressed into format with compress; blocks[i] is
// level i. On failure false with a one-line reason in *error.
bool CompressChain(const Texture& source, const MipOptions& mips, int32_t format, const CompressOptions& compress,
                   std::vector<std::vector<uint8_t>>* blocks, std::string* error);

// The bytes of a container of levels (level 0 width x height, format). On
// failure false with a one-line reason in *error.
bool ContainerBytes(Container container, int32_t format, uint32_t width, uint32_t height,
                    const std::vector<std::vector<uint8_t>>& levels, const ContainerOptions& options,
                    std::vector<uint8_t>* out, std::string* error);

}  // namespace texcodec::tools
