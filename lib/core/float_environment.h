// The floating-point environment every conversion runs in, whatever the
// caller's: round to nearest, denormals honoured (no flush-to-zero, no
// denormals-are-zero) and every exception masked, so that hostile input that
// makes NaNs and infinities never traps and single-precision results, and so
// blocks, never depend on the host. The caller's environment (rounding mode,
// FTZ, DAZ, exception masks and raised flags) comes back when the guard ends,
// on every return path.
//
// The environment belongs to a thread: work handed to another thread runs
// under a guard of its own there.
#pragma once

#include <cfenv>
#include <cstdint>

#include "core/float4.h"
#include "core/lane_choice.h"

namespace texcodec {

class ScopedFloatEnvironment {
public:
    ScopedFloatEnvironment() {
        SaveCaller();
        EnterConversion();
    }
    // Flags the conversion raised are dropped with the rest: the caller sees
    // the flags it had.
    ~ScopedFloatEnvironment() { RestoreCaller(); }

    ScopedFloatEnvironment(const ScopedFloatEnvironment&) = delete;
    ScopedFloatEnvironment& operator=(const ScopedFloatEnvironment&) = delete;

    // Runs call (caller code, such as a progress callback) in the caller's
    // environment, then returns to the conversion's. What call changes in
    // its environment stays the caller's and never reaches the blocks.
    template <class Call>
    auto InCallerEnvironment(Call call) -> decltype(call()) {
        RestoreCaller();
        auto result = call();
        SaveCaller();
        EnterConversion();
        return result;
    }

private:
    void SaveCaller() {
        std::fegetenv(&saved);
#if TEXCODEC_HAS_MXCSR
        savedCsr = lanes::ReadControlWord();
#endif
    }
    void EnterConversion() {
        // The C library's default: round to nearest, every exception masked,
        // no flag raised, and on processors with a flush-to-zero control
        // (aarch64 FPCR.FZ, for one) that control off.
        std::fesetenv(FE_DFL_ENV);
#if TEXCODEC_HAS_MXCSR
        // Bits 0-5 flags cleared, 7-12 every exception masked, 13-14 round to
        // nearest, 6 (DAZ) and 15 (FTZ) off.
        lanes::WriteControlWord(0x1F80u);
#endif
    }
    void RestoreCaller() {
        std::fesetenv(&saved);
#if TEXCODEC_HAS_MXCSR
        lanes::WriteControlWord(savedCsr);
#endif
    }

    std::fenv_t saved;
#if TEXCODEC_HAS_MXCSR
    uint32_t savedCsr = 0;
#endif
};

}  // namespace texcodec
