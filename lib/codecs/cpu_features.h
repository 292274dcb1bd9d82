// The SSE2 question the codecs ask (the default search form), answered by
// the core's processor probe.
#pragma once

namespace texcodec {

// True when the processor executes SSE2 instructions.
bool DetectSSE2();

}  // namespace texcodec
