#pragma once

namespace texcodec {

// True when the processor executes SSE2 instructions.
bool DetectSSE2();

}  // namespace texcodec
