// The one reading of the processor: which of the instruction sets the
// library was built to use (core/lane_choice.h) this processor runs. Every
// layer asks here; the answers are read once and never change.
#pragma once

namespace texcodec::lanes {

struct ProcessorLanes {
    bool sse2;          // the processor executes SSE2, whatever the build
    bool byteShuffles;  // SSSE3 built in (the decoders' rows) and present
    bool avx2;          // AVX2 built in (the decoders' rows, the AVX2 eight lanes) and present
    bool eightLanes;    // the eight-lane instances run: AVX2 here, or the portable backend
    bool sixteenLanes;  // the sixteen-lane instances run: built in and AVX-512F present
};

// Read on first use (a thread-safe static, safe from static constructors).
const ProcessorLanes& Processor();

inline bool HasEightLanes() { return Processor().eightLanes; }
inline bool HasSixteenLanes() { return Processor().sixteenLanes; }

}  // namespace texcodec::lanes
