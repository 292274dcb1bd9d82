/*
 * Checks how the base buffer class serves a sample type that a subclass does not implement: its
 * default tries the same operation in the other sample types, in a fixed order, and converts the
 * samples. A probe subclass records the virtual calls to prove that order, and that the state
 * which stops nested fallbacks is cleared afterwards. One-pixel images in each native format then
 * check the conversions bit for bit, and whole-image copies check round trips and refused sources.
 * The case tables hold function pointers, so one loop can run calls of differing sample types.
 */
#include "buffers/codec_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "buffers/block_buffer.h"
#include "buffers/pixel_buffers.h"
#include "byte_order.h"

namespace texcodec {
namespace {

// Floating-point samples are compared as bit patterns, so a result off by one unit in the last
// place fails, and +0 and -0 count as different. The overloads let one template handle the four
// sample types; integers simply widen to 64 bits.
uint64_t SampleBits(uint8_t v) { return v; }
uint64_t SampleBits(uint16_t v) { return v; }
uint64_t SampleBits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}
uint64_t SampleBits(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Pixel words go through a fixed little-endian layout, so 0xAARRGGBB lies in memory as B, G, R, A
// whatever the host's own byte order.
constexpr auto PutWord = &texcodec::tools::WriteU32LE;
constexpr auto GetWord = &texcodec::tools::ReadU32LE;

// Records every operation called on it. An operation named in direct acts as
// this class's own implementation (reads give zeros); every other one runs the
// CodecBuffer default.
class ProbeBuffer : public CodecBuffer {
public:
    // A 4 x 4 image with a 16-byte pitch and no memory behind it; the overrides do not touch the
    // image, so null is enough here.
    ProbeBuffer() : CodecBuffer(4, 4, 16, nullptr) {}

    std::string calls;
    // Entries are matched as text against the method name, so a misspelt one quietly leaves that
    // method on the default.
    std::set<std::string> direct;

// The call is logged before its outcome is known, so refused alternatives show up as well.
// CodecBuffer::Name is a qualified call and runs the base default without dispatching back here,
// while the alternatives which that default tries are virtual calls and land in the probe's other
// overrides. The samples argument is 16 for one channel and 64 for a whole block.
#define PROBE_READ(Name, Sample, samples)                          \
    bool Name(uint32_t x, uint32_t y, Sample* out) override {    \
        Log(#Name);                                              \
        if (direct.count(#Name) != 0) {                          \
            for (int i = 0; i < (samples); ++i) out[i] = Sample{}; \
            return true;                                         \
        }                                                        \
        return CodecBuffer::Name(x, y, out);                     \
    }
// Success stores nothing: the tests look at the log and the return value, not at written samples.
#define PROBE_WRITE(Name, Sample)                                   \
    bool Name(uint32_t x, uint32_t y, const Sample* in) override {  \
        Log(#Name);                                                 \
        if (direct.count(#Name) != 0) return true;                  \
        return CodecBuffer::Name(x, y, in);                         \
    }
// Token pasting builds eight overrides for a channel. It happens before the inner macros are
// expanded, so the string they log is the finished name, such as ReadRedD for the channel Red.
#define PROBE_CHANNEL(Ch)                                                                           \
    PROBE_READ(Read##Ch##D, double, 16) PROBE_READ(Read##Ch##F, float, 16)                          \
    PROBE_READ(Read##Ch##16, uint16_t, 16) PROBE_READ(Read##Ch##8, uint8_t, 16)                     \
    PROBE_WRITE(Write##Ch##D, double) PROBE_WRITE(Write##Ch##F, float) PROBE_WRITE(Write##Ch##16, uint16_t) \
    PROBE_WRITE(Write##Ch##8, uint8_t)
    PROBE_CHANNEL(Red)
    PROBE_CHANNEL(Green)
    PROBE_CHANNEL(Blue)
    PROBE_CHANNEL(Alpha)
    PROBE_READ(ReadBlockD, double, 64)
    PROBE_READ(ReadBlockF, float, 64)
    PROBE_READ(ReadBlock16, uint16_t, 64)
    PROBE_READ(ReadBlock8, uint8_t, 64)
    PROBE_WRITE(WriteBlockD, double)
    PROBE_WRITE(WriteBlockF, float)
    PROBE_WRITE(WriteBlock16, uint16_t)
    PROBE_WRITE(WriteBlock8, uint8_t)
#undef PROBE_CHANNEL
#undef PROBE_WRITE
#undef PROBE_READ

private:
    void Log(const char* name) {
        if (!calls.empty()) calls += ' ';
        calls += name;
    }
};

// call is a plain function pointer, which a lambda without captures converts to; calls is the
// whole log expected from a fresh probe, starting with the method called.
struct OrderCase {
    const char* name;
    bool (*call)(CodecBuffer&);
    const char* calls;
};

// The alternatives of every default, in the order of the conversion table;
// the channel never changes along the chain.
#define ORDER_ROWS(Ch)                                                                                          \
    {"Read" #Ch "D", [](CodecBuffer& b) { double s[16]; return b.Read##Ch##D(0, 0, s); },                      \
     "Read" #Ch "D Read" #Ch "F Read" #Ch "16 Read" #Ch "8"},                                                   \
    {"Read" #Ch "F", [](CodecBuffer& b) { float s[16]; return b.Read##Ch##F(0, 0, s); },                       \
     "Read" #Ch "F Read" #Ch "D Read" #Ch "16 Read" #Ch "8"},                                                   \
    {"Read" #Ch "16", [](CodecBuffer& b) { uint16_t s[16]; return b.Read##Ch##16(0, 0, s); },                  \
     "Read" #Ch "16 Read" #Ch "D Read" #Ch "F Read" #Ch "8"},                                                   \
    {"Read" #Ch "8", [](CodecBuffer& b) { uint8_t s[16]; return b.Read##Ch##8(0, 0, s); },                     \
     "Read" #Ch "8 Read" #Ch "D Read" #Ch "F Read" #Ch "16"},                                                   \
    {"Write" #Ch "D", [](CodecBuffer& b) { const double s[16] = {}; return b.Write##Ch##D(0, 0, s); },         \
     "Write" #Ch "D Write" #Ch "F Write" #Ch "16 Write" #Ch "8"},                                               \
    {"Write" #Ch "F", [](CodecBuffer& b) { const float s[16] = {}; return b.Write##Ch##F(0, 0, s); },          \
     "Write" #Ch "F Write" #Ch "D Write" #Ch "16 Write" #Ch "8"},                                               \
    {"Write" #Ch "16", [](CodecBuffer& b) { const uint16_t s[16] = {}; return b.Write##Ch##16(0, 0, s); },     \
     "Write" #Ch "16 Write" #Ch "D Write" #Ch "F Write" #Ch "8"},                                               \
    {"Write" #Ch "8", [](CodecBuffer& b) { const uint8_t s[16] = {}; return b.Write##Ch##8(0, 0, s); },        \
     "Write" #Ch "8 Write" #Ch "16 Write" #Ch "D Write" #Ch "F"}
// The requested type comes first in each log. The others follow in the order D, F, 16, 8 with the
// requested one left out, except for writes from 8 bits, which try 16 before D and F. The read
// rows leave their arrays unset, since with no method marked direct nothing fills them and nothing
// looks at them.
const OrderCase kOrderCases[] = {
    ORDER_ROWS(Red),
    ORDER_ROWS(Green),
    ORDER_ROWS(Blue),
    ORDER_ROWS(Alpha),
    {"ReadBlockD", [](CodecBuffer& b) { double s[64]; return b.ReadBlockD(0, 0, s); },
     "ReadBlockD ReadBlockF ReadBlock16 ReadBlock8"},
    {"ReadBlockF", [](CodecBuffer& b) { float s[64]; return b.ReadBlockF(0, 0, s); },
     "ReadBlockF ReadBlockD ReadBlock16 ReadBlock8"},
    {"ReadBlock16", [](CodecBuffer& b) { uint16_t s[64]; return b.ReadBlock16(0, 0, s); },
     "ReadBlock16 ReadBlockD ReadBlockF ReadBlock8"},
    {"ReadBlock8", [](CodecBuffer& b) { uint8_t s[64]; return b.ReadBlock8(0, 0, s); },
     "ReadBlock8 ReadBlockD ReadBlockF ReadBlock16"},
    {"WriteBlockD", [](CodecBuffer& b) { const double s[64] = {}; return b.WriteBlockD(0, 0, s); },
     "WriteBlockD WriteBlockF WriteBlock16 WriteBlock8"},
    {"WriteBlockF", [](CodecBuffer& b) { const float s[64] = {}; return b.WriteBlockF(0, 0, s); },
     "WriteBlockF WriteBlockD WriteBlock16 WriteBlock8"},
    {"WriteBlock16", [](CodecBuffer& b) { const uint16_t s[64] = {}; return b.WriteBlock16(0, 0, s); },
     "WriteBlock16 WriteBlockD WriteBlockF WriteBlock8"},
    {"WriteBlock8", [](CodecBuffer& b) { const uint8_t s[64] = {}; return b.WriteBlock8(0, 0, s); },
     "WriteBlock8 WriteBlock16 WriteBlockD WriteBlockF"},
};
#undef ORDER_ROWS

// Each alternative shows up once: a default reached as an alternative fails at
// once instead of trying alternatives of its own.
TEST(CodecBufferDefaults, TryEachAlternativeOnceInTableOrderNeverThroughASecondDefault) {
    for (const OrderCase& c : kOrderCases) {
        SCOPED_TRACE(c.name);
        ProbeBuffer probe;
        // direct is empty, so the chain runs through all four types and must fail. Four names in
        // the log show that the alternatives did not start chains of their own.
        EXPECT_FALSE(c.call(probe));
        EXPECT_EQ(probe.calls, c.calls);
    }
}

TEST(CodecBufferDefaults, StopAtTheFirstAlternativeThatSucceeds) {
    struct Case {
        const char* name;
        std::set<std::string> direct;
        bool (*call)(CodecBuffer&);
        const char* calls;
    };
    // The first two cases also mark a method that comes later in the order, which must stay
    // uncalled: ReadRed16 finds D refused, succeeds with F and so does not go on to 8.
    const Case cases[] = {
        {"ReadRed16 takes F before 8", {"ReadRedF", "ReadRed8"},
         [](CodecBuffer& b) { uint16_t s[16]; return b.ReadRed16(0, 0, s); }, "ReadRed16 ReadRedD ReadRedF"},
        {"WriteBlock8 takes 16 before D", {"WriteBlockD", "WriteBlock16"},
         [](CodecBuffer& b) { const uint8_t s[64] = {}; return b.WriteBlock8(0, 0, s); },
         "WriteBlock8 WriteBlock16"},
        {"ReadBlockD reaches 8 last", {"ReadBlock8"},
         [](CodecBuffer& b) { double s[64]; return b.ReadBlockD(0, 0, s); },
         "ReadBlockD ReadBlockF ReadBlock16 ReadBlock8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeBuffer probe;
        probe.direct = c.direct;
        EXPECT_TRUE(c.call(probe));
        EXPECT_EQ(probe.calls, c.calls);
    }
}

TEST(CodecBufferDefaults, ClearTheFallbackFlagAfterFailureAndSuccess) {
    // With the flag left set, the next call on the same probe would be taken for a nested one and
    // log just ReadGreen8. The second call thus checks the reset after a failure, and the third
    // the reset after a success.
    ProbeBuffer probe;
    uint8_t out[16];
    EXPECT_FALSE(probe.ReadGreen8(0, 0, out));
    probe.direct = {"ReadGreen16"};
    probe.calls.clear();
    EXPECT_TRUE(probe.ReadGreen8(0, 0, out));
    EXPECT_EQ(probe.calls, "ReadGreen8 ReadGreenD ReadGreenF ReadGreen16");
    probe.calls.clear();
    EXPECT_TRUE(probe.ReadGreen8(0, 0, out));
    EXPECT_EQ(probe.calls, "ReadGreen8 ReadGreenD ReadGreenF ReadGreen16");
}

TEST(CodecBuffer, BaseHasNoTypeAndNoRawBlocks) {
    ProbeBuffer probe;
    uint32_t words[2] = {0x11111111, 0x22222222};
    EXPECT_EQ(probe.GetBufferType(), NoBufferType);
    EXPECT_FALSE(probe.ReadRawBlock(0, 0, words, 2));
    EXPECT_FALSE(probe.WriteRawBlock(0, 0, words, 2));
    EXPECT_EQ(words[0], 0x11111111u);
    EXPECT_FALSE(probe.OwnsMemory());
}

// One-pixel images: every block position holds the same pixel.
struct Image8 {
    // memory stands before buffer because members are built in declaration order and the buffer is
    // given a pointer to it. That pointer would still refer to the first object after a copy, so
    // the helpers take images by reference.
    uint8_t memory[4];
    PixelBuffer8 buffer;
    explicit Image8(uint32_t word) : memory{}, buffer(1, 1, 0, memory) { PutWord(memory, word); }
    std::vector<uint64_t> Pixel() const { return {GetWord(memory)}; }
};

struct Image16 {
    uint8_t memory[8];
    PixelBuffer16 buffer;
    Image16(uint16_t r, uint16_t g, uint16_t b, uint16_t a) : memory{}, buffer(1, 1, 0, memory) {
        // Samples lie in R, G, B, A order in the host's own 16-bit form; memcpy moves them without
        // needing the byte array to be aligned for uint16_t.
        const uint16_t samples[4] = {r, g, b, a};
        std::memcpy(memory, samples, sizeof samples);
    }
    std::vector<uint64_t> Pixel() const {
        uint16_t s[4];
        std::memcpy(s, memory, sizeof s);
        return {s[0], s[1], s[2], s[3]};
    }
};

struct ImageF {
    uint8_t memory[16];
    PixelBufferF buffer;
    ImageF(float r, float g, float b, float a) : memory{}, buffer(1, 1, 0, memory) {
        const float samples[4] = {r, g, b, a};
        std::memcpy(memory, samples, sizeof samples);
    }
    std::vector<uint64_t> Pixel() const {
        float s[4];
        std::memcpy(s, memory, sizeof s);
        return {SampleBits(s[0]), SampleBits(s[1]), SampleBits(s[2]), SampleBits(s[3])};
    }
};

struct Outcome {
    bool ok = false;
    std::vector<uint64_t> samples;  // block position 0 for reads, the stored pixel for writes
    bool consistent = false;        // reads: all 16 positions equal; writes: caller's block unchanged
};

// Sample is deduced from the method pointer, so the array type and the SampleBits overload follow
// from the method a case names. A call through a pointer to a virtual method still dispatches, so
// the image's own buffer class answers although the pointer names CodecBuffer.
template <class Image, class Sample>
Outcome ReadChannelOf(Image& image, bool (CodecBuffer::*read)(uint32_t, uint32_t, Sample*)) {
    Sample out[16];
    Outcome o;
    o.ok = (image.buffer.*read)(0, 0, out);
    o.samples = {SampleBits(out[0])};
    o.consistent = true;
    for (int k = 1; k < 16; ++k) o.consistent = o.consistent && std::memcmp(&out[k], &out[0], sizeof(Sample)) == 0;
    return o;
}

// Works as for a channel, but with four interleaved samples per position, so position k starts at
// out[4 * k]. The samples keep the order the method delivers, which is B, G, R, A for 8 bits and
// R, G, B, A for the other types.
template <class Image, class Sample>
Outcome ReadBlockOf(Image& image, bool (CodecBuffer::*read)(uint32_t, uint32_t, Sample*)) {
    Sample out[64];
    Outcome o;
    o.ok = (image.buffer.*read)(0, 0, out);
    for (int s = 0; s < 4; ++s) o.samples.push_back(SampleBits(out[s]));
    o.consistent = true;
    for (int k = 1; k < 16; ++k) o.consistent = o.consistent && std::memcmp(&out[4 * k], out, 4 * sizeof(Sample)) == 0;
    return o;
}

// The first position carries the samples; the others must be clipped away.
template <class Image, class Sample, size_t N>
Outcome WriteOf(Image& image, bool (CodecBuffer::*write)(uint32_t, uint32_t, const Sample*),
                const std::array<Sample, N>& first) {
    Sample in[64];
    // The filler runs from 3 to 6, so a position that was not clipped would overwrite the one
    // stored pixel with values the cases do not expect.
    for (int i = 0; i < 64; ++i) in[i] = static_cast<Sample>(i % 4 + 3);
    for (size_t i = 0; i < N; ++i) in[i] = first[i];
    Sample copy[64];
    // Compared after the write, this copy catches a conversion done in place in the caller's
    // array.
    std::memcpy(copy, in, sizeof in);
    Outcome o;
    o.ok = (image.buffer.*write)(0, 0, in);
    o.samples = image.Pixel();
    o.consistent = std::memcmp(copy, in, sizeof in) == 0;
    return o;
}

// expected holds SampleBits values: plain numbers for integer samples, bit patterns such as
// 0x3F800000 for float 1.0. For writes to an 8-bit image it has a single entry, the whole pixel
// word.
struct ConversionCase {
    const char* name;
    Outcome (*run)();
    std::vector<uint64_t> expected;
};

// The 8-bit values scale by 0x1.010102p-8, slightly more than 1/255: 255 times it is 1 + 254 /
// 2^32, which rounds to exactly 1.0 in float but stays 1.0000000591389835 in double. Going from
// float to 8 bits, v * 255 + 0.5 is cut to its low byte, so 1.5 gives 383 = 0x17F, of which 0x7F
// remains.
const ConversionCase kReadCases[] = {
    {"ReadRed8 on float red 1.0 gives 255",
     [] { ImageF i(1.0f, 0.0f, 0.0f, 0.0f); return ReadChannelOf(i, &CodecBuffer::ReadRed8); }, {255}},
    {"ReadRedF on 8-bit red 255 gives exactly 1.0",
     [] { Image8 i(0x00FF0000); return ReadChannelOf(i, &CodecBuffer::ReadRedF); }, {0x3F800000}},
    {"ReadRedD on 8-bit red 255 gives 1.0000000591389835",
     [] { Image8 i(0x00FF0000); return ReadChannelOf(i, &CodecBuffer::ReadRedD); }, {0x3FF000000FE00000}},
    {"ReadRed8 on 16-bit red 0x8080 gives 129",
     [] { Image16 i(0x8080, 0, 0, 0); return ReadChannelOf(i, &CodecBuffer::ReadRed8); }, {129}},
    {"ReadRed16 on 8-bit red 0xAB gives 0xABAB",
     [] { Image8 i(0x00AB0000); return ReadChannelOf(i, &CodecBuffer::ReadRed16); }, {0xABAB}},
    {"ReadRed16 on float red 0.5 gives 32768",
     [] { ImageF i(0.5f, 0.0f, 0.0f, 0.0f); return ReadChannelOf(i, &CodecBuffer::ReadRed16); }, {32768}},
    {"ReadAlpha8 on 16-bit alpha 0x1280 gives 0x13",
     [] { Image16 i(0xFFFF, 0, 0, 0x1280); return ReadChannelOf(i, &CodecBuffer::ReadAlpha8); }, {0x13}},
    {"ReadBlue8 on float blue 1.5 wraps to 0x7F",
     [] { ImageF i(0.0f, 0.0f, 1.5f, 0.0f); return ReadChannelOf(i, &CodecBuffer::ReadBlue8); }, {0x7F}},
    {"ReadBlock8 on float (1, 0, 0, 1) gives B G R A 0 0 255 255",
     [] { ImageF i(1.0f, 0.0f, 0.0f, 1.0f); return ReadBlockOf(i, &CodecBuffer::ReadBlock8); }, {0, 0, 255, 255}},
    {"ReadBlock8 on float (1, 0.5, 0, 1) gives 0x00 0x80 0xFF 0xFF",
     [] { ImageF i(1.0f, 0.5f, 0.0f, 1.0f); return ReadBlockOf(i, &CodecBuffer::ReadBlock8); },
     {0x00, 0x80, 0xFF, 0xFF}},
    {"ReadBlock8 on float red 1.5 wraps to 0x7F",
     [] { ImageF i(1.5f, 0.0f, 0.0f, 1.0f); return ReadBlockOf(i, &CodecBuffer::ReadBlock8); },
     {0x00, 0x00, 0x7F, 0xFF}},
    {"ReadBlockF on 8-bit 0x80FF0000 gives (1, 0, 0, 0.501960813999176)",
     [] { Image8 i(0x80FF0000); return ReadBlockOf(i, &CodecBuffer::ReadBlockF); },
     {0x3F800000, 0, 0, 0x3F008081}},
    {"ReadBlockF on 8-bit 0xFF0000FF gives (0, 0, 1, 1)",
     [] { Image8 i(0xFF0000FF); return ReadBlockOf(i, &CodecBuffer::ReadBlockF); },
     {0, 0, 0x3F800000, 0x3F800000}},
    {"ReadBlockD on 8-bit 0x80FF0000 widens after the exchange",
     [] { Image8 i(0x80FF0000); return ReadBlockOf(i, &CodecBuffer::ReadBlockD); },
     {0x3FF000000FE00000, 0, 0, 0x3FE0101020000000}},
    {"ReadBlock16 on 8-bit 0x80FF4000 gives (0xFFFF, 0x4040, 0, 0x8080)",
     [] { Image8 i(0x80FF4000); return ReadBlockOf(i, &CodecBuffer::ReadBlock16); }, {0xFFFF, 0x4040, 0, 0x8080}},
    {"ReadBlockF on 16-bit (0xFFFF, 0, 0x8000, 0xFFFF) gives (1, 0, 0.5000076293945312, 1)",
     [] { Image16 i(0xFFFF, 0, 0x8000, 0xFFFF); return ReadBlockOf(i, &CodecBuffer::ReadBlockF); },
     {0x3F800000, 0, 0x3F000080, 0x3F800000}},
    {"ReadBlock8 on 16-bit (0xFFFF, 0x1280, 0, 0xFFFF) gives 0x00 0x13 0xFF 0xFF",
     [] { Image16 i(0xFFFF, 0x1280, 0, 0xFFFF); return ReadBlockOf(i, &CodecBuffer::ReadBlock8); },
     {0x00, 0x13, 0xFF, 0xFF}},
    {"ReadBlock16 on float (1.5, -0.1, 0.5, 1) wraps unclamped",
     [] { ImageF i(1.5f, -0.1f, 0.5f, 1.0f); return ReadBlockOf(i, &CodecBuffer::ReadBlock16); },
     {32767, 58983, 32768, 65535}},
};

TEST(CodecBufferDefaults, ReadsConvertFromTheNativeSampleType) {
    for (const ConversionCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        const Outcome o = c.run();
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(o.samples, c.expected);
        EXPECT_TRUE(o.consistent);
    }
}

// Exactly representable and different from the samples written to float images, so an untouched
// channel can be told from a written one.
const float kQuarter = 0.25f;  // 0x3E800000

const ConversionCase kWriteCases[] = {
    {"WriteRed8 255 on float stores exactly 1.0",
     [] { ImageF i(kQuarter, kQuarter, kQuarter, kQuarter); return WriteOf(i, &CodecBuffer::WriteRed8, std::array<uint8_t, 1>{255}); },
     {0x3F800000, 0x3E800000, 0x3E800000, 0x3E800000}},
    {"WriteRed8 128 on float stores 0.501960813999176",
     [] { ImageF i(kQuarter, kQuarter, kQuarter, kQuarter); return WriteOf(i, &CodecBuffer::WriteRed8, std::array<uint8_t, 1>{128}); },
     {0x3F008081, 0x3E800000, 0x3E800000, 0x3E800000}},
    {"WriteAlpha16 0x8000 on float stores 0.5000076293945312",
     [] { ImageF i(kQuarter, kQuarter, kQuarter, kQuarter); return WriteOf(i, &CodecBuffer::WriteAlpha16, std::array<uint16_t, 1>{0x8000}); },
     {0x3E800000, 0x3E800000, 0x3E800000, 0x3F000080}},
    {"WriteGreenF 0.5 on 8-bit changes only the green byte",
     [] { Image8 i(0x11223344); return WriteOf(i, &CodecBuffer::WriteGreenF, std::array<float, 1>{0.5f}); },
     {0x11228044}},
    {"WriteBlueD 1.5 on 16-bit wraps to 32767",
     [] { Image16 i(1, 2, 3, 4); return WriteOf(i, &CodecBuffer::WriteBlueD, std::array<double, 1>{1.5}); },
     {1, 2, 32767, 4}},
    {"WriteBlock8 B G R A 0x00 0x80 0xFF 0xFF on float stores (1, 0.501960813999176, 0, 1)",
     [] { ImageF i(kQuarter, kQuarter, kQuarter, kQuarter); return WriteOf(i, &CodecBuffer::WriteBlock8, std::array<uint8_t, 4>{0x00, 0x80, 0xFF, 0xFF}); },
     {0x3F800000, 0x3F008081, 0, 0x3F800000}},
    {"WriteBlockF (1.5, 0.5, 0, 1) on 8-bit stores 0xFF7F8000",
     [] { Image8 i(0); return WriteOf(i, &CodecBuffer::WriteBlockF, std::array<float, 4>{1.5f, 0.5f, 0.0f, 1.0f}); },
     {0xFF7F8000}},
    {"WriteBlockD (1.5, -0.1, 0.5, 1) on 16-bit wraps unclamped",
     [] { Image16 i(0, 0, 0, 0); return WriteOf(i, &CodecBuffer::WriteBlockD, std::array<double, 4>{1.5, -0.1, 0.5, 1.0}); },
     {32767, 58983, 32768, 65535}},
    {"WriteBlock8 B G R A 0x12 0x34 0xAB 0xFF on 16-bit repeats each byte",
     [] { Image16 i(0, 0, 0, 0); return WriteOf(i, &CodecBuffer::WriteBlock8, std::array<uint8_t, 4>{0x12, 0x34, 0xAB, 0xFF}); },
     {0xABAB, 0x3434, 0x1212, 0xFFFF}},
    {"WriteBlock16 (0x8080, 0x1280, 0, 0xFFFF) on 8-bit stores 0xFF811300",
     [] { Image8 i(0); return WriteOf(i, &CodecBuffer::WriteBlock16, std::array<uint16_t, 4>{0x8080, 0x1280, 0, 0xFFFF}); },
     {0xFF811300}},
    {"WriteBlockF (0.5, 1, 0, 0.25) on 16-bit",
     [] { Image16 i(9, 9, 9, 9); return WriteOf(i, &CodecBuffer::WriteBlockF, std::array<float, 4>{0.5f, 1.0f, 0.0f, 0.25f}); },
     {32768, 65535, 0, 16384}},
};

TEST(CodecBufferDefaults, WritesConvertIntoTheNativeSampleTypeAndKeepTheCallersBlock) {
    for (const ConversionCase& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        const Outcome o = c.run();
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(o.samples, c.expected);
        EXPECT_TRUE(o.consistent);
    }
}

// 9 x 8 pixels: odd edge blocks, and 288 bytes so every byte value occurs.
TEST(CodecBufferCopyFrom, EightThroughFloatAndBackReproducesEveryByte) {
    // A pitch of 40 leaves 4 unused bytes after the 36 of each row. Width 9 makes a third block
    // column that is one pixel wide, so the copy has to clip there.
    const uint32_t width = 9, height = 8, pitch = 40;
    std::vector<uint8_t> first(height * pitch), second(height * width * 4, 0xCD);
    for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i * 7 + 3);
    PixelBuffer8 source(width, height, pitch, first.data());
    PixelBufferF middle(width, height, 0, nullptr);
    PixelBuffer8 back(width, height, 0, second.data());
    middle.CopyFrom(source);
    back.CopyFrom(middle);
    // Rows are compared one at a time because the pitches differ: row y starts at 40 * y in the
    // source and at 36 * y in the result, and the source's padding takes no part.
    for (uint32_t y = 0; y < height; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(std::memcmp(&second[y * width * 4], &first[y * pitch], width * 4), 0);
    }
}

TEST(CodecBufferCopyFrom, SixteenThroughFloatAndBackReproducesEverySample) {
    const uint32_t width = 9, height = 8;
    std::vector<uint16_t> first(width * height * 4), second(width * height * 4, 0xCDCD);
    // The samples step by 229 from 127 up to 65392 before they wrap, so they spread over nearly
    // the whole 16-bit range. A float's 24 significant bits leave room for such values to come
    // back exactly.
    for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint16_t>(i * 229 + 0x7F);
    PixelBuffer16 source(width, height, 0, first.data());
    PixelBufferF middle(width, height, 0, nullptr);
    PixelBuffer16 back(width, height, 0, second.data());
    middle.CopyFrom(source);
    back.CopyFrom(middle);
    // A pitch argument of 0 packs the rows, so both vectors hold samples alone and can be compared
    // whole.
    EXPECT_EQ(second, first);
}

TEST(CodecBufferCopyFrom, DifferentSizeLeavesDestinationUnchanged) {
    struct Case {
        const char* name;
        uint32_t sourceWidth, sourceHeight;
    };
    const Case cases[] = {{"width differs", 5, 4}, {"height differs", 4, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBufferF source(c.sourceWidth, c.sourceHeight, 0, nullptr);
        PixelBuffer8 source8(c.sourceWidth, c.sourceHeight, 0, nullptr);
        // Just the first sample is 1.0, so the first pixel of each block is (1, 0, 0, 0) and the
        // others are zero. Both differ from the 0xCD filling that a wrong copy would overwrite.
        const float ones[64] = {1.0f};
        for (uint32_t y = 0; y < c.sourceHeight; y += 4)
            for (uint32_t x = 0; x < c.sourceWidth; x += 4) source.WriteBlockF(x, y, ones);
        // The sizes match here, so this copy goes through and gives the float destination below a
        // source of another sample type.
        source8.CopyFrom(source);
        std::vector<uint8_t> m8(4 * 4 * 4, 0xCD), m16(4 * 4 * 8, 0xCD), mF(4 * 4 * 16, 0xCD);
        PixelBuffer8 d8(4, 4, 0, m8.data());
        PixelBuffer16 d16(4, 4, 0, m16.data());
        PixelBufferF dF(4, 4, 0, mF.data());
        d8.CopyFrom(source);
        d16.CopyFrom(source);
        dF.CopyFrom(source8);
        EXPECT_EQ(m8, std::vector<uint8_t>(m8.size(), 0xCD));
        EXPECT_EQ(m16, std::vector<uint8_t>(m16.size(), 0xCD));
        EXPECT_EQ(mF, std::vector<uint8_t>(mF.size(), 0xCD));
    }
}

// A block buffer has no pixels to read; the copy must not write the undefined
// temporary in their place.
TEST(CodecBufferCopyFrom, UnreadableSourceLeavesDestinationUnchanged) {
    // The block buffer is 8 x 8 like both destinations, so a size check lets the copy begin and
    // the failing reads alone must stop it.
    BlockBuffer blocks(4, 4, 4, 8, 8, 0, nullptr);
    std::vector<uint8_t> m8(8 * 8 * 4, 0xCD), mF(8 * 8 * 16, 0xCD);
    PixelBuffer8 d8(8, 8, 0, m8.data());
    PixelBufferF dF(8, 8, 0, mF.data());
    d8.CopyFrom(blocks);
    dF.CopyFrom(blocks);
    EXPECT_EQ(m8, std::vector<uint8_t>(m8.size(), 0xCD));
    EXPECT_EQ(mF, std::vector<uint8_t>(mF.size(), 0xCD));
}

}  // namespace
}  // namespace texcodec
