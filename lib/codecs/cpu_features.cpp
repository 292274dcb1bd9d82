#include "codecs/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace texcodec {

namespace {

// Reads the feature bit instead of executing an SSE2 instruction under a
// fault handler: a library must not install process-wide signal handlers,
// and the bit gives the same answer. The vendor plays no part.
bool ProbeSSE2() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (edx & bit_SSE2) != 0;
#else
    return false;
#endif
}

}  // namespace

// Every codec asks when it is made; cpuid is slow enough (it traps under
// virtualisation) to show in small conversions, so it runs once.
bool DetectSSE2() {
    static const bool hasSSE2 = ProbeSSE2();
    return hasSSE2;
}

}  // namespace texcodec
