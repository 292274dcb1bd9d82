#include "codecs/cpu_features.h"

#include "core/processor.h"

namespace texcodec {

// Every codec asks when it is made: the answer comes from the library's one
// processor probe, read once.
bool DetectSSE2() { return lanes::Processor().sse2; }

}  // namespace texcodec
