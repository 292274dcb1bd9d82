// A well-formed MURB container of one DXT1 record from a mipmap chain's
// compressed levels, as mrbpack writes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "murb_writer.h"

namespace texcodec::tools {

// levels[i] is level i + 1 (max(1, width >> i) x max(1, height >> i)). False
// with a one-line reason in *error when there are no levels, more levels than
// the chain has, or a level that does not hold exactly its DXT1 bytes.
bool Dxt1Container(uint32_t width, uint32_t height, std::vector<std::vector<uint8_t>> levels, MurbFile* file,
                   std::string* error);

}  // namespace texcodec::tools
