// The processor probe: feature bits read once, through the compiler's
// builtins, which also ask whether the system saves the wide registers.
#include "core/processor.h"

#include "core/lane_choice.h"

namespace texcodec::lanes {
namespace {

ProcessorLanes Read() {
    ProcessorLanes found = {false, false, false, false, false};
#if defined(__x86_64__) || defined(__i386__)
    // The explicit init makes the test safe before the runtime's own
    // constructor has run. The bits come from cpuid, not from executing an
    // instruction under a fault handler (a library must not install
    // process-wide handlers); the vendor plays no part.
    __builtin_cpu_init();
    found.sse2 = __builtin_cpu_supports("sse2") != 0;
#if TEXCODEC_LANES_SSE2
    found.byteShuffles = __builtin_cpu_supports("ssse3") != 0;
#if TEXCODEC_LANES_EIGHT
    found.avx2 = __builtin_cpu_supports("avx2") != 0;
#endif
#if TEXCODEC_LANES_SIXTEEN
    found.sixteenLanes = found.avx2 && __builtin_cpu_supports("avx512f") != 0;
#endif
#endif
#endif
#if TEXCODEC_LANES_EIGHT
    found.eightLanes = TEXCODEC_LANES_SSE2 ? found.avx2 : true;
#endif
    return found;
}

}  // namespace

const ProcessorLanes& Processor() {
    static const ProcessorLanes lanes = Read();
    return lanes;
}

}  // namespace texcodec::lanes
