// Conversions do not depend on the caller's floating-point environment, and
// give it back unchanged: blocks and pixels under flush-to-zero and
// denormals-are-zero, under each other rounding mode and with every exception
// unmasked equal those of the default environment, hostile float input never
// traps, and the caller's rounding mode, MXCSR, exception masks and raised
// flags are the same after every call, an aborted one included.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "block_digests.h"
#include "test_images.h"
#include "texcodec.h"

#if defined(__x86_64__) || defined(__SSE__)
#include <xmmintrin.h>
#define TEST_HAS_MXCSR 1
#else
#define TEST_HAS_MXCSR 0
#endif

namespace {

constexpr uint32_t kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;

// Puts the thread back into the default environment when a test ends,
// whatever it changed.
struct DefaultEnvironmentAfter {
    ~DefaultEnvironmentAfter() {
        std::fesetenv(FE_DFL_ENV);
#if TEST_HAS_MXCSR
        _mm_setcsr(0x1F80);
#endif
    }
};

struct Image {
    uint32_t width, height;
    int32_t format;
    std::vector<uint8_t> bytes;

    Texture Describe() {
        return {TEXCODEC_TEXTURE_SIZE, width, height, 0, format, static_cast<uint32_t>(bytes.size()), bytes.data()};
    }
};

// Floats that make NaNs, infinities, overflow, division by zero and
// denormals inside the searches and conversions.
Image HostileFloats() {
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::denorm_min(),
                              1e-40f,
                              -1e-39f,
                              std::numeric_limits<float>::min(),
                              std::numeric_limits<float>::max(),
                              -std::numeric_limits<float>::max(),
                              1e30f,
                              0.0f,
                              -0.0f,
                              0.5f / 255.0f,
                              1.0f,
                              0.25f,
                              0.9999999f};
    const size_t count = sizeof specials / sizeof specials[0];
    Image image{16, 12, FormatArgbF, {}};
    std::vector<float> samples(image.width * image.height * 4);
    uint32_t state = 12345;
    for (size_t i = 0; i < samples.size(); ++i) {
        state = state * 1103515245u + 12345u;
        // Half the tiles hostile, the other half ordinary values with a few
        // denormals mixed in, so that flushing them would show.
        const size_t tile = (i / 4 % image.width / 4) + (i / 4 / image.width / 4) * 4;
        if (tile % 2 == 0) samples[i] = specials[(state >> 16) % count];
        else samples[i] = (state >> 8 & 7) == 0 ? 1e-39f * static_cast<float>(state >> 28) : static_cast<float>(state >> 16 & 0xFF) / 255.0f;
    }
    const auto* first = reinterpret_cast<const uint8_t*>(samples.data());
    image.bytes.assign(first, first + samples.size() * sizeof(float));
    return image;
}

std::vector<Image> Sources() {
    std::vector<Image> sources;
    const texcodec_test::NamedImage* named = texcodec_test::FindTestImage("coffee.png");
    if (named != nullptr) {
        uint32_t width = 0, height = 0;
        std::vector<uint32_t> crop = texcodec_test::CentreCrop(named->image, &width, &height);
        // 64 x 64 of the crop is enough tiles and keeps the test quick.
        std::vector<uint32_t> small;
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) small.push_back(crop[y * width + x]);
        for (int32_t layout : {FormatArgb8, FormatArgb16, FormatArgbF})
            sources.push_back({64, 64, layout, texcodec_test::DigestSource(small, 64, layout)});
    }
    sources.push_back(HostileFloats());
    return sources;
}

const int32_t kCompressed[] = {FormatDxt1, FormatDxt3, FormatDxt5, FormatDxt5RedInAlpha, FormatSingleChannel,
                               FormatTwoChannelRedFirst, FormatDxt5TwoChannel, FormatBc7};

// A progress callback that leaves the caller's environment changed, as
// caller code may: the rows after it must not notice.
bool meddle = false;
bool Meddle(float, intptr_t, intptr_t) {
    if (meddle) {
        std::fesetround(FE_DOWNWARD);
#if TEST_HAS_MXCSR
        _mm_setcsr(_mm_getcsr() | kFlushToZero | kDenormalsAreZero);
#endif
    }
    return false;
}

// Every route on every source: compression with both search forms,
// decompression of the result to 8-bit and float pixels, and the layout
// conversions. Returns every output in a fixed order.
std::vector<std::vector<uint8_t>> ConvertEverything(const std::vector<Image>& sources) {
    std::vector<std::vector<uint8_t>> outputs;
    auto convert = [&](const Image& from, int32_t format, const CompressOptions* options) {
        Image copy = from;
        Texture source = copy.Describe();
        Image to{from.width, from.height, format, {}};
        Texture destination = to.Describe();
        to.bytes.assign(CalculateBufferSize(&destination), 0);
        destination = to.Describe();
        EXPECT_EQ(ConvertTexture(&source, &destination, options, Meddle, 0, 0), ConvertOk) << format;
        outputs.push_back(to.bytes);
        return to;
    };
    for (const Image& source : sources) {
        for (int32_t format : kCompressed) {
            for (int32_t form : {SearchOneAtATime, SearchFourWide}) {
                CompressOptions options = {};
                options.size = TEXCODEC_COMPRESS_OPTIONS_SIZE_48;
                options.searchForm = form;
                Image blocks = convert(source, format, &options);
                convert(blocks, FormatArgb8, nullptr);
                convert(blocks, FormatArgbF, nullptr);
            }
        }
        for (int32_t layout : {FormatArgb8, FormatArgb16, FormatArgbF})
            if (layout != source.format) convert(source, layout, nullptr);
    }
    return outputs;
}

struct Environment {
    const char* name;
    void (*enter)();
};

const Environment kEnvironments[] = {
#if TEST_HAS_MXCSR
    {"flush-to-zero and denormals-are-zero", [] { _mm_setcsr(_mm_getcsr() | kFlushToZero | kDenormalsAreZero); }},
#endif
    {"round upward", [] { std::fesetround(FE_UPWARD); }},
    {"round downward", [] { std::fesetround(FE_DOWNWARD); }},
    {"round toward zero", [] { std::fesetround(FE_TOWARDZERO); }},
    {"every exception unmasked", [] { feenableexcept(FE_ALL_EXCEPT); }},
    {"all of them at once",
     [] {
#if TEST_HAS_MXCSR
         _mm_setcsr(_mm_getcsr() | kFlushToZero | kDenormalsAreZero);
#endif
         std::fesetround(FE_DOWNWARD);
         feenableexcept(FE_ALL_EXCEPT);
     }},
};

TEST(FloatEnvironment, CallersEnvironmentDoesNotChangeAnyOutput) {
    DefaultEnvironmentAfter cleanup;
    const std::vector<Image> sources = Sources();
    const std::vector<std::vector<uint8_t>> expected = ConvertEverything(sources);
    for (const Environment& environment : kEnvironments) {
        SCOPED_TRACE(environment.name);
        environment.enter();
        meddle = true;
        const std::vector<std::vector<uint8_t>> outputs = ConvertEverything(sources);
        meddle = false;
        std::fesetenv(FE_DFL_ENV);
#if TEST_HAS_MXCSR
        _mm_setcsr(0x1F80);
#endif
        ASSERT_EQ(outputs.size(), expected.size());
        for (size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], expected[i]) << "output " << i;
    }
}

// What a test can see of the environment.
struct Snapshot {
    int round;
    int unmasked;
    int raised;
    uint32_t csr;

    static Snapshot Take() {
        Snapshot s{std::fegetround(), fegetexcept(), std::fetestexcept(FE_ALL_EXCEPT), 0};
#if TEST_HAS_MXCSR
        s.csr = _mm_getcsr();
#endif
        return s;
    }
    bool operator==(const Snapshot& o) const {
        return round == o.round && unmasked == o.unmasked && raised == o.raised && csr == o.csr;
    }
};

std::ostream& operator<<(std::ostream& out, const Snapshot& s) {
    return out << "round " << s.round << ", unmasked " << s.unmasked << ", raised " << s.raised << ", csr 0x"
               << std::hex << s.csr << std::dec;
}

// Sets an unusual environment: upward rounding, FTZ and DAZ, division by
// zero unmasked, overflow and inexact raised.
void EnterCallerEnvironment() {
    std::fesetround(FE_UPWARD);
#if TEST_HAS_MXCSR
    _mm_setcsr(_mm_getcsr() | kFlushToZero | kDenormalsAreZero);
#endif
    std::feraiseexcept(FE_OVERFLOW | FE_INEXACT);
    feenableexcept(FE_DIVBYZERO);
}

struct CallbackLog {
    Snapshot caller;
    int calls = 0;
    bool sawCallersEnvironment = true;
    bool stop = false;
};

bool CheckEnvironment(float, intptr_t user1, intptr_t) {
    auto* log = reinterpret_cast<CallbackLog*>(user1);
    ++log->calls;
    if (!(Snapshot::Take() == log->caller)) log->sawCallersEnvironment = false;
    // What the callback changes in its environment is the caller's to keep.
    std::fesetround(log->caller.round == FE_UPWARD ? FE_TOWARDZERO : FE_UPWARD);
    log->caller = Snapshot::Take();
    return log->stop;
}

TEST(FloatEnvironment, CallersEnvironmentComesBackOnEveryReturn) {
    DefaultEnvironmentAfter cleanup;
    Image hostile = HostileFloats();
    struct Case {
        const char* name;
        int32_t from, to;
        bool stop;
        int32_t result;
    };
    const Case cases[] = {
        {"compression", FormatArgbF, FormatDxt5, false, ConvertOk},
        {"aborted compression", FormatArgbF, FormatSingleChannel, true, ConvertAborted},
        {"decompression", FormatDxt5, FormatArgbF, false, ConvertOk},
        {"layout conversion", FormatArgbF, FormatArgb16, false, ConvertOk},
        {"refused block to block", FormatDxt1, FormatDxt5, false, ConvertFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image source = hostile;
        if (c.from != FormatArgbF) {
            source = {hostile.width, hostile.height, c.from, {}};
            Texture t = source.Describe();
            source.bytes.assign(CalculateBufferSize(&t), 0x5A);
        }
        Image destination{hostile.width, hostile.height, c.to, {}};
        Texture d = destination.Describe();
        destination.bytes.assign(CalculateBufferSize(&d), 0);
        Texture s = source.Describe();
        d = destination.Describe();
        CallbackLog log;
        log.stop = c.stop;
        EnterCallerEnvironment();
        log.caller = Snapshot::Take();
        const int32_t result = ConvertTexture(&s, &d, nullptr, CheckEnvironment, reinterpret_cast<intptr_t>(&log), 0);
        const Snapshot after = Snapshot::Take();
        std::fesetenv(FE_DFL_ENV);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(after, log.caller);
        EXPECT_TRUE(log.sawCallersEnvironment);
        if (c.stop) {
            EXPECT_EQ(log.calls, 1);
        }
    }
}

}  // namespace
