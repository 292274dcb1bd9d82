// Mipmap chains of texcodec_assets: the default box against today's chain bit
// for bit; every filter against a slow double-precision model written here
// (kernels from the C library's sin and Bessel function, not the library's);
// sRGB in linear light; normal maps; alpha weighting and coverage; 16-bit and
// float levels; refused input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mipmaps.h"
#include "test_images.h"
#include "texcodec_assets.h"

namespace {

// The size comes from the other fields, so they must be set first. The resize keeps pixels already
// in bytes when the size fits, which lets tests wrap finished images. The record only points into
// bytes: the vector must outlive it, and a later growth can leave data dangling.
Texture Record(uint32_t width, uint32_t height, int32_t format, std::vector<uint8_t>* bytes, uint32_t pitch = 0) {
    Texture t = {};
    t.size = TEXCODEC_TEXTURE_SIZE;
    t.width = width;
    t.height = height;
    t.pitch = pitch;
    t.format = format;
    t.dataSize = CalculateBufferSize(&t);
    bytes->resize(t.dataSize);
    t.data = bytes->data();
    return t;
}

// A chain's records and memory, every byte preset to fill.
struct Chain {
    // levels points into these buffers. Moving a Chain keeps them in place, so returning one from
    // a function works; a copy's records would still point at the original's memory.
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<Texture> levels;
    Chain(uint32_t width, uint32_t height, int32_t format, uint32_t count, uint8_t fill = 0) {
        // Sized once before the loop, because each record is made from the address of its element.
        bytes.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            levels.push_back(
                Record(MipLevelDimension(width, i), MipLevelDimension(height, i), format, &bytes[i]));
            // Record leaves new bytes at zero, so the fill has to come after it.
            std::fill(bytes[i].begin(), bytes[i].end(), fill);
        }
    }
};

// Fields not set here stay zero. A levelCount of zero makes Build take the full chain down to 1 x
// 1; an alphaCutoff of zero leaves coverage alone.
MipOptions Options(int32_t filter = MipFilterBox, int32_t space = MipAsStored) {
    MipOptions o = {};
    o.size = TEXCODEC_MIP_OPTIONS_SIZE;
    o.filter = filter;
    o.colourSpace = space;
    return o;
}

// The chain includes level 0 at the source's size, so filtered levels start at index 1. The output
// records are packed even if the source has a pitch. A refused call is recorded as a failure, but
// the chain, still zero, is returned.
Chain Build(const Texture& source, const MipOptions& options) {
    const uint32_t count = options.levelCount ? options.levelCount : MipLevelCount(source.width, source.height);
    Chain chain(source.width, source.height, source.format, count);
    EXPECT_EQ(BuildMipChain(&source, &options, chain.levels.data(), count), AssetsOk);
    return chain;
}

// ---- The model: RGBA in double, level by level --------------------------

struct Level {
    // Colour is kept unweighted, in linear light for sRGB cases, and is never rounded to a stored
    // format.
    uint32_t width = 0, height = 0;
    std::vector<double> v;  // RGBA
};

// x is a distance in destination texels. The weights need not add up to 1, since ModelTaps divides
// by their sum. The box has no kernel here; ModelTaps handles it before calling this.
double ModelKernel(int32_t filter, double x) {
    const double a = std::fabs(x);
    const double pi = std::acos(-1.0);
    // The quotient is 0 / 0 at zero, where the limit is 1.
    const auto sinc = [pi](double t) { return t == 0.0 ? 1.0 : std::sin(pi * t) / (pi * t); };
    switch (filter) {
        case MipFilterTriangle: return a < 1.0 ? 1.0 - a : 0.0;
        case MipFilterMitchell:
        case MipFilterCatmullRom: {
            // Both filters are the same cubic family with different b and c. At distance 0
            // Catmull-Rom gives 6 / 6 = 1 and Mitchell (6 - 2/3) / 6 = 0.889; at distance 1
            // Catmull-Rom gives 0, so it passes through the samples while Mitchell blurs a little.
            const double b = filter == MipFilterMitchell ? 1.0 / 3.0 : 0.0;
            const double c = filter == MipFilterMitchell ? 1.0 / 3.0 : 0.5;
            if (a < 1.0) return ((12 - 9 * b - 6 * c) * a * a * a + (-18 + 12 * b + 6 * c) * a * a + (6 - 2 * b)) / 6;
            if (a < 2.0)
                return ((-b - 6 * c) * a * a * a + (6 * b + 30 * c) * a * a + (-12 * b - 48 * c) * a + (8 * b + 24 * c)) /
                       6;
            return 0.0;
        }
        case MipFilterLanczos3: return a < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
        case MipFilterKaiser:
            // The window is 1 at the centre and falls to 1 / I0(4), about 0.09, at distance 3. The
            // test a < 3 also keeps the square root's argument positive.
            return a < 3.0 ? sinc(x) * std::cyl_bessel_i(0.0, 4.0 * std::sqrt(1.0 - (x / 3) * (x / 3))) /
                                 std::cyl_bessel_i(0.0, 4.0)
                           : 0.0;
    }
    return 0.0;
}

// Must match the distance at which ModelKernel becomes zero: a smaller radius would drop taps that
// have weight. Like the kernel's x, it is in destination texels.
double ModelRadius(int32_t filter) {
    return filter == MipFilterTriangle ? 1.0 : (filter == MipFilterMitchell || filter == MipFilterCatmullRom ? 2.0 : 3.0);
}

// Taps (index, weight) of destination o along an axis of n -> m.
std::vector<std::pair<uint32_t, double>> ModelTaps(uint32_t n, uint32_t m, uint32_t o, int32_t filter, int32_t edge) {
    std::vector<std::pair<uint32_t, double>> taps;
    // Happens when an axis has already reached 1 while the other still shrinks. The texel is then
    // copied along this axis whatever the filter.
    if (n == m) return {{o, 1.0}};
    if (filter == MipFilterBox) {
        // With an odd size the last destination texel takes the leftover source texel as well. For
        // 5 -> 2, texel 0 averages sources 0 and 1, and texel 1 averages 2, 3 and 4 with a third
        // each.
        const uint32_t count = (n % 2 == 1 && o == n / 2 - 1) ? 3 : 2;
        for (uint32_t k = 0; k < count; ++k) taps.push_back({2 * o + k, 1.0 / count});
        return taps;
    }
    // Source texel i sits at coordinate i, hence the two halves. For 4 -> 2 and o = 0 the ratio is
    // 2 and the centre 0.5; the triangle reaches 2 texels, so i runs from -1 to 2 with weights
    // 0.25, 0.75, 0.75 and 0.25.
    const double ratio = double(n) / m, centre = (o + 0.5) * ratio - 0.5, reach = ModelRadius(filter) * ratio;
    double sum = 0;
    for (long i = long(std::ceil(centre - reach)); i <= long(std::floor(centre + reach)); ++i) {
        const double w = ModelKernel(filter, (i - centre) / ratio);
        // For i = -1 and n = 4, wrap gives 3 and clamp gives 0. The remainder of a negative number
        // is negative in C++, so n is added before the second remainder. An index may occur more
        // than once; the caller adds up its weights.
        long j = edge == MipEdgeWrap ? ((i % long(n)) + long(n)) % long(n) : std::min(std::max(i, 0L), long(n) - 1);
        taps.push_back({uint32_t(j), w});
        sum += w;
    }
    // Cutting the kernel into samples leaves a sum that varies with the position. Dividing by it
    // keeps a flat image flat; in the 4 -> 2 example the sum is 2 and the weights become 0.125,
    // 0.375, 0.375 and 0.125.
    for (auto& t : taps) t.second /= sum;
    return taps;
}

// One level down: weighted colour where asked, clamped as the library clamps.
Level ModelNext(const Level& in, int32_t filter, int32_t edge, bool weighted, bool clampColour) {
    Level out;
    // Sizes round down but stop at 1, so 41 x 27 becomes 20 x 13 and a 1-texel axis stays as it
    // is.
    out.width = in.width > 1 ? in.width / 2 : 1;
    out.height = in.height > 1 ? in.height / 2 : 1;
    out.v.assign(size_t(out.width) * out.height * 4, 0.0);
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x) {
            // Slots 0 to 2 hold colour, weighted by alpha if asked, slot 3 alpha, and slots 4 to 6
            // plain colour for texels whose alpha comes out as zero.
            double sum[7] = {0, 0, 0, 0, 0, 0, 0};
            // The filters are separable: a source texel's weight is the product of its row weight
            // and its column weight.
            for (auto [sy, wy] : ModelTaps(in.height, out.height, y, filter, edge))
                for (auto [sx, wx] : ModelTaps(in.width, out.width, x, filter, edge)) {
                    const double* p = &in.v[(size_t(sy) * in.width + sx) * 4];
                    for (int c = 0; c < 3; ++c) sum[c] += wx * wy * (weighted ? p[c] * p[3] : p[c]);
                    sum[3] += wx * wy * p[3];
                    for (int c = 0; c < 3; ++c) sum[4 + c] += wx * wy * p[c];
                }
            double* q = &out.v[(size_t(y) * out.width + x) * 4];
            // Kernels with negative lobes can push alpha outside [0, 1]. It is clamped before
            // colour is divided by it.
            q[3] = std::min(1.0, std::max(0.0, sum[3]));
            for (int c = 0; c < 3; ++c) {
                // Dividing by the filtered alpha undoes the weighting: opaque green and
                // transparent red, half each, sum to green 0.5 and alpha 0.5, which gives green 1
                // and red 0. Below 2^-17, about half a 16-bit step, alpha would be stored as 0,
                // and the plain average is used instead of dividing by almost nothing.
                q[c] = weighted ? (q[3] > std::ldexp(1.0, -17) ? sum[c] / q[3] : sum[4 + c]) : sum[c];
                if (clampColour) q[c] = std::min(1.0, std::max(0.0, q[c]));
            }
        }
    return out;
}

// The two branches meet at 0.04045, which is 0.0031308 in linear light. Only colour goes through
// this pair of functions; callers leave alpha as it is.
double ModelSrgbToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double ModelLinearToSrgb(double l) {
    // Clamped first, since a negative overshoot has no real power of 1 / 2.4 and a value above 1
    // has no code.
    l = std::min(1.0, std::max(0.0, l));
    return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
}

// Sample c (R 0 .. A 3) of texel i of a level record, as [0, 1].
double Sample(const Texture& t, size_t i, int c) {
    // 8-bit texels are stored as B, G, R, A, so R is byte 2 and B byte 0; the wider formats are in
    // R, G, B, A order. The offset ignores pitch, so the record must be packed.
    if (t.format == FormatArgb8) {
        const int byte = c == 3 ? 3 : 2 - c;
        return t.data[4 * i + byte] / 255.0;
    }
    if (t.format == FormatArgb16) {
        uint16_t v;
        // Copied rather than cast, because the byte buffer holds no uint16_t objects to point at.
        std::memcpy(&v, t.data + 8 * i + 2 * c, 2);
        return v / 65535.0;
    }
    float f;
    std::memcpy(&f, t.data + 16 * i + 4 * c, 4);
    return double(f);
}

std::vector<uint8_t> Noise(uint32_t width, uint32_t height, int32_t format, uint32_t seed) {
    // The generator's output is fixed by the C++ standard, and it is used without a distribution,
    // whose results may differ between libraries. SameBitsOnEveryBuild relies on this: a change to
    // the noise changes all its digests.
    std::mt19937 random(seed);
    Texture probe = {};
    probe.size = TEXCODEC_TEXTURE_SIZE;
    probe.width = width;
    probe.height = height;
    probe.format = format;
    std::vector<uint8_t> bytes(CalculateBufferSize(&probe));
    if (format == FormatArgbF) {
        for (size_t i = 0; i < bytes.size() / 4; ++i) {
            // Random bit patterns could form NaN or infinity, so floats are picked from 100001
            // even steps between 0 and 1.
            const float f = float(random() % 100001) / 100000.0f;
            std::memcpy(&bytes[4 * i], &f, 4);
        }
    } else {
        for (auto& b : bytes) b = uint8_t(random());
    }
    return bytes;
}

// srgb selects linear light and alpha-weighted colour together, as the model does.
struct FilterCase {
    int32_t filter;
    int32_t format;
    bool srgb;
    int32_t edge;
};

class FiltersAgainstModel : public ::testing::TestWithParam<FilterCase> {};

// Every level within one rounding step (1 code of 8 or 16 bits, or 1e-5 for
// floats) of the model, on noise of odd sizes (41 x 27 down to 1 x 1), where
// every kernel tap and edge rule shows.
TEST_P(FiltersAgainstModel, EveryLevelWithinOneStep) {
    const FilterCase k = GetParam();
    std::vector<uint8_t> pixels = Noise(41, 27, k.format, 7);
    Texture source = Record(41, 27, k.format, &pixels);
    source.data = pixels.data();
    MipOptions options = Options(k.filter, k.srgb ? MipSrgb : MipAsStored);
    options.edge = k.edge;
    const Chain chain = Build(source, options);

    // The model starts from the same stored samples, with colour taken to linear light for sRGB
    // and alpha left as stored.
    Level level{41, 27, {}};
    for (size_t i = 0; i < 41 * 27; ++i)
        for (int c = 0; c < 4; ++c) {
            const double s = Sample(source, i, c);
            level.v.push_back(k.srgb && c < 3 ? ModelSrgbToLinear(s) : s);
        }
    const double step = k.format == FormatArgb8 ? 1 / 255.0 : (k.format == FormatArgb16 ? 1 / 65535.0 : 1e-5);
    for (size_t l = 1; l < chain.levels.size(); ++l) {
        // Each model level is made from the model's own previous one, not from the library's
        // output, so errors that build up down the chain count against the library. Only float
        // colour filtered as stored may leave [0, 1].
        level = ModelNext(level, k.filter, k.edge, k.srgb, k.srgb || k.format != FormatArgbF);
        const Texture& got = chain.levels[l];
        ASSERT_EQ(got.width, level.width);
        double worst = 0;
        for (size_t i = 0; i < size_t(got.width) * got.height; ++i)
            for (int c = 0; c < 4; ++c) {
                const double want = k.srgb && c < 3 ? ModelLinearToSrgb(level.v[4 * i + c]) : level.v[4 * i + c];
                // Follows the model's clamping: for floats filtered as stored, colour overshoot is
                // expected in the result, but alpha is limited.
                const double clamped = k.format == FormatArgbF && !(k.srgb || c == 3) ? want : std::min(1.0, std::max(0.0, want));
                worst = std::max(worst, std::fabs(Sample(got, i, c) - clamped));
            }
        // The small factor lets a difference of exactly one code pass in spite of rounding in the
        // double arithmetic.
        EXPECT_LE(worst, step * 1.0000001) << "level " << l;
    }
}

// The box on 8-bit data as stored is left out here, since DefaultBoxIsTodaysChainBitForBit
// compares it exactly. Each of the other filters meets both edge rules somewhere in the list.
INSTANTIATE_TEST_SUITE_P(
    Filters, FiltersAgainstModel,
    ::testing::Values(FilterCase{MipFilterTriangle, FormatArgb8, false, MipEdgeClamp},
                      FilterCase{MipFilterMitchell, FormatArgb8, false, MipEdgeClamp},
                      FilterCase{MipFilterCatmullRom, FormatArgb8, false, MipEdgeWrap},
                      FilterCase{MipFilterLanczos3, FormatArgb8, false, MipEdgeClamp},
                      FilterCase{MipFilterKaiser, FormatArgb8, false, MipEdgeWrap},
                      FilterCase{MipFilterTriangle, FormatArgb8, true, MipEdgeWrap},
                      FilterCase{MipFilterMitchell, FormatArgb8, true, MipEdgeClamp},
                      FilterCase{MipFilterCatmullRom, FormatArgb8, true, MipEdgeClamp},
                      FilterCase{MipFilterLanczos3, FormatArgb8, true, MipEdgeWrap},
                      FilterCase{MipFilterKaiser, FormatArgb8, true, MipEdgeClamp},
                      FilterCase{MipFilterBox, FormatArgb8, true, MipEdgeClamp},
                      FilterCase{MipFilterBox, FormatArgb16, false, MipEdgeClamp},
                      FilterCase{MipFilterMitchell, FormatArgb16, true, MipEdgeWrap},
                      FilterCase{MipFilterLanczos3, FormatArgb16, false, MipEdgeClamp},
                      FilterCase{MipFilterKaiser, FormatArgbF, false, MipEdgeClamp},
                      FilterCase{MipFilterCatmullRom, FormatArgbF, true, MipEdgeWrap}));

// The default chain of 8-bit images is today's box chain, byte for byte,
// whatever the pitch and for odd sizes.
TEST(MipChain, DefaultBoxIsTodaysChainBitForBit) {
    std::vector<texcodec::tools::ImageArgb8> images;
    for (const auto& named : texcodec_test::TestImages()) {
        images.push_back(named.image);
        // Two named images are enough beside the odd-sized one, which reaches the three-texel case
        // of the box.
        if (images.size() == 2) break;
    }
    texcodec::tools::ImageArgb8 odd;  // 37 x 23 noise
    odd.width = 37;
    odd.height = 23;
    std::mt19937 random(3);
    for (int i = 0; i < 37 * 23; ++i) odd.pixels.push_back(uint32_t(random()));
    images.push_back(odd);
    for (const auto& image : images) {
        // The source with a pitch of one more pixel than a packed row.
        std::vector<uint8_t> padded(size_t(image.width + 1) * 4 * image.height, 0xEE);
        // Only the pixels are copied; the last four bytes of each row keep 0xEE, so a reader that
        // ignores the pitch takes in padding and the comparison fails.
        for (uint32_t y = 0; y < image.height; ++y)
            std::memcpy(&padded[size_t(y) * (image.width + 1) * 4], &image.pixels[size_t(y) * image.width],
                        size_t(image.width) * 4);
        Texture source = Record(image.width, image.height, FormatArgb8, &padded, (image.width + 1) * 4);
        padded.resize(source.dataSize);
        const Chain chain = Build(source, Options());
        const auto today = texcodec::tools::BuildMipChain(image, MipLevelCount(image.width, image.height));
        ASSERT_EQ(chain.levels.size(), today.size());
        // Starts at level 0, which has to be the source with its padding removed.
        for (size_t l = 0; l < today.size(); ++l)
            ASSERT_EQ(0, std::memcmp(chain.levels[l].data, today[l].pixels.data(), today[l].pixels.size() * 4))
                << image.width << "x" << image.height << " level " << l;
    }
}

// A checkerboard of sRGB black and white is mid-grey in linear light (0.5),
// sRGB code 188. Filtered in linear light every level keeps that mean; the
// box in gamma space makes it code 128, linear 0.216: less than half as bright.
TEST(MipChain, SrgbCheckerboardKeepsItsLinearMeanAtEveryLevel) {
    std::vector<uint8_t> pixels(64 * 64 * 4);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint8_t v = (x + y) % 2 ? 255 : 0;
            uint8_t* p = &pixels[(size_t(y) * 64 + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    Texture source = Record(64, 64, FormatArgb8, &pixels);
    source.data = pixels.data();
    const auto linearMean = [](const Texture& t) {
        double sum = 0;
        // Green stands for all three colours, which are equal in this image.
        for (size_t i = 0; i < size_t(t.width) * t.height; ++i) sum += ModelSrgbToLinear(Sample(t, i, 1));
        return sum / (double(t.width) * t.height);
    };
    for (int32_t filter : {MipFilterBox, MipFilterTriangle, MipFilterMitchell, MipFilterCatmullRom, MipFilterLanczos3,
                           MipFilterKaiser}) {
        MipOptions options = Options(filter, MipSrgb);
        // The size is even, so the pattern continues across the border. Clamping would repeat an
        // edge texel and upset the balance of black and white there.
        options.edge = MipEdgeWrap;
        const Chain chain = Build(source, options);
        for (size_t l = 1; l < chain.levels.size(); ++l) {
            // Code 188 is 0.5029 in linear light, so rounding alone puts the mean 0.0029 off; the
            // tolerance leaves little beyond that.
            EXPECT_NEAR(linearMean(chain.levels[l]), 0.5, 0.0035) << "filter " << filter << " level " << l;
            EXPECT_EQ(chain.levels[l].data[1], 188) << "filter " << filter << " level " << l;
        }
    }
    const Chain gamma = Build(source, Options());
    for (size_t l = 1; l < gamma.levels.size(); ++l) {
        // The average of 0 and 255 is 127.5, which rounds up to 128; from there on each level is
        // flat and keeps the code.
        EXPECT_EQ(gamma.levels[l].data[1], 128);
        EXPECT_NEAR(linearMean(gamma.levels[l]), 0.2158, 0.0005);
    }
}

// Normals from a bumpy height field: after filtering, every stored vector of
// every level has unit length within 1/127 and z >= 0 (blue >= 128).
TEST(MipChain, NormalMapLevelsAreUnitVectors) {
    const uint32_t n = 64;
    std::vector<uint8_t> pixels(n * n * 4);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            // dx and dy are the slopes; the normal is (-dx, -dy, 1) scaled to length 1, so z is
            // above zero everywhere.
            const double dx = 3.0 * std::cos(x * 0.9) * std::sin(y * 0.35), dy = 2.0 * std::sin(x * 0.2 + y * 1.3);
            const double length = std::sqrt(dx * dx + dy * dy + 1.0);
            const double v[3] = {-dx / length, -dy / length, 1.0 / length};
            uint8_t* p = &pixels[(size_t(y) * n + x) * 4];
            // Maps [-1, 1] to [0, 255] with x in red, y in green and z in blue. A component of 0
            // gives 127.5 and rounds to 128, so any z of 0 or more is stored as at least 128.
            for (int c = 0; c < 3; ++c) p[2 - c] = uint8_t(std::lround((v[c] + 1.0) * 127.5));
            p[3] = 255;
        }
    Texture source = Record(n, n, FormatArgb8, &pixels);
    source.data = pixels.data();
    for (int32_t filter : {MipFilterBox, MipFilterTriangle, MipFilterMitchell, MipFilterLanczos3, MipFilterKaiser}) {
        MipOptions options = Options(filter);
        // Goes with colour taken as stored; together with sRGB the flag is refused, as
        // RefusedCallsWriteNothing checks.
        options.normalMap = 1;
        const Chain chain = Build(source, options);
        for (size_t l = 0; l < chain.levels.size(); ++l) {
            const Texture& t = chain.levels[l];
            for (size_t i = 0; i < size_t(t.width) * t.height; ++i) {
                double sum = 0;
                for (int c = 0; c < 3; ++c) {
                    const double v = 2.0 * Sample(t, i, c) - 1.0;
                    sum += v * v;
                }
                // Rounding moves a component by at most 0.5 / 127.5, so the length by at most
                // about 0.0068, which is within 1 / 127 = 0.0079.
                ASSERT_NEAR(std::sqrt(sum), 1.0, 1.0 / 127) << "filter " << filter << " level " << l << " texel " << i;
                ASSERT_GE(t.data[4 * i], 128) << "filter " << filter << " level " << l;
            }
        }
    }
    // Without the flag the averaged vectors are shorter than 1.
    const Chain plain = Build(source, Options(MipFilterBox));
    // Above the longest vector the format can hold, the square root of 3, so the first texel
    // replaces it.
    double shortest = 2;
    // Level 2 of a 64 x 64 source is 16 x 16.
    for (size_t i = 0; i < 16 * 16; ++i) {
        double sum = 0;
        for (int c = 0; c < 3; ++c) sum += std::pow(2.0 * Sample(plain.levels[2], i, c) - 1.0, 2);
        shortest = std::min(shortest, std::sqrt(sum));
    }
    // The same bound as above: without renormalising, this map would fail it, so the first half of
    // the test has something to prove.
    EXPECT_LT(shortest, 1.0 - 1.0 / 127);
}

// Alpha-tested leaves: with a cutoff, the share of texels at or above it stays
// within 1 % of the first level's at every level (or within one texel where a
// level has fewer than 100); without, it drifts further.
TEST(MipChain, AlphaCoverageStaysThatOfTheFirstLevel) {
    const uint32_t n = 128;
    std::vector<uint8_t> pixels(n * n * 4);
    std::mt19937 random(11);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            // Thin blades: alpha high on narrow stripes, soft at their edges.
            const double blade = std::fabs(std::sin(x * 0.7 + std::sin(y * 0.11) * 4.0));
            uint8_t* p = &pixels[(size_t(y) * n + x) * 4];
            p[0] = 40;
            p[1] = 160;
            p[2] = 60;
            // Alpha climbs from 0 to full over a narrow band of blade above 0.75. The random 0 to
            // 15 varies it from texel to texel, and the clamp keeps it within a byte.
            p[3] = uint8_t(std::min(255.0, std::max(0.0, (blade - 0.75) * 1000.0 + double(random() % 16))));
        }
    Texture source = Record(n, n, FormatArgb8, &pixels);
    source.data = pixels.data();
    const float cutoff = 0.5f;
    const auto share = [cutoff](const Texture& t) {
        size_t passing = 0;
        // The comparison includes the cutoff: code 128 is 0.502 and passes, 127 is 0.498 and does
        // not.
        for (size_t i = 0; i < size_t(t.width) * t.height; ++i) passing += Sample(t, i, 3) >= double(cutoff);
        return double(passing) / (double(t.width) * t.height);
    };
    const double first = share(source);
    // With hardly any texels passing at the start, the later comparisons would mean little.
    ASSERT_GT(first, 0.05);
    for (int32_t filter : {MipFilterBox, MipFilterMitchell, MipFilterKaiser}) {
        MipOptions options = Options(filter, MipSrgb);
        options.alphaCutoff = cutoff;
        const Chain chain = Build(source, options);
        for (size_t l = 1; l < chain.levels.size(); ++l) {
            const double texels = double(chain.levels[l].width) * chain.levels[l].height;
            // On the 8 x 8 level one texel is 1 / 64, already more than 1 %, so from there down
            // the allowance is one texel.
            EXPECT_LE(std::fabs(share(chain.levels[l]) - first), std::max(0.01, 1.0 / texels))
                << "filter " << filter << " level " << l;
        }
        const Chain loose = Build(source, Options(filter, MipSrgb));
        double drift = 0;
        // Leaves out the last three levels, 4 x 4 and smaller, where one texel is a sixteenth of
        // the area or more and drift says little. With eight levels, l runs from 1 to 4.
        for (size_t l = 1; l + 3 < loose.levels.size(); ++l) drift = std::max(drift, std::fabs(share(loose.levels[l]) - first));
        // Shows that coverage does get lost on this image when no cutoff is given, so the limit
        // above isn't met by chance.
        EXPECT_GT(drift, 0.05) << "filter " << filter;
    }
}

// Colour weighted by alpha: transparent red beside opaque green adds no red,
// and a wholly transparent area keeps its own colour.
TEST(MipChain, TransparentTexelsAddNoColour) {
    std::vector<uint8_t> pixels(8 * 8 * 4);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            uint8_t* p = &pixels[(size_t(y) * 8 + x) * 4];
            // The checker gives a 2 x 2 block in the left half two green and two red texels. Under
            // the box their weighted green is 0.5 and alpha 0.5, which divides back to full green.
            const bool green = x < 4 && (x + y) % 2 == 0;
            // left half: opaque green checked with transparent red; right half: transparent blue
            p[0] = x >= 4 ? 255 : 0;
            p[1] = green ? 255 : 0;
            p[2] = x < 4 && !green ? 255 : 0;
            p[3] = green ? 255 : 0;
        }
    Texture source = Record(8, 8, FormatArgb8, &pixels);
    source.data = pixels.data();
    for (int32_t filter : {MipFilterBox, MipFilterTriangle, MipFilterLanczos3}) {
        const Chain chain = Build(source, Options(filter, MipSrgb));
        const Texture& half = chain.levels[1];  // 4 x 4
        for (uint32_t y = 0; y < 4; ++y) {
            const uint8_t* left = half.data + (size_t(y) * 4 + 0) * 4;
            // Column 3 of the half-size level lies over source columns 6 and 7, inside the
            // transparent blue. Its alpha is 0, so its colour can only come from the unweighted
            // average.
            const uint8_t* right = half.data + (size_t(y) * 4 + 3) * 4;
            EXPECT_EQ(left[2], 0) << "filter " << filter;    // no red
            EXPECT_EQ(left[1], 255) << "filter " << filter;  // green as it was
            EXPECT_EQ(right[0], 255) << "filter " << filter; // the transparent blue stays blue
            EXPECT_EQ(right[3], 0) << "filter " << filter;
        }
    }
    // Filtered as data, each channel on its own, the red shows.
    const Chain data = Build(source, Options(MipFilterBox));
    // Two of the four texels under the first one are red, so a plain average gives about half of
    // 255.
    EXPECT_GT(data.levels[1].data[2], 100);
}

// 16-bit input gives 16-bit levels that use the codes between 8-bit steps;
// float input gives float levels.
TEST(MipChain, SixteenBitAndFloatSourcesKeepTheirPrecision) {
    // 128 texels of 8 bytes, used below as a single row, so filtering runs along one axis only.
    std::vector<uint8_t> pixels(32 * 4 * 8);
    for (uint32_t x = 0; x < 32 * 4; ++x) {
        const uint16_t v = uint16_t(1000 + 37 * x);  // a ramp of steps finer than 257
        for (int c = 0; c < 4; ++c) std::memcpy(&pixels[x * 8 + 2 * c], &v, 2);
    }
    Texture source = Record(128, 1, FormatArgb16, &pixels);
    source.data = pixels.data();
    // Colour passes through the sRGB curve but alpha does not, which is why the loop below looks
    // at alpha.
    const Chain chain = Build(source, Options(MipFilterTriangle, MipSrgb));
    size_t between = 0;
    for (size_t l = 1; l < chain.levels.size(); ++l) {
        ASSERT_EQ(chain.levels[l].format, FormatArgb16);
        for (size_t i = 0; i < chain.levels[l].width; ++i) {
            uint16_t alpha;
            std::memcpy(&alpha, chain.levels[l].data + 8 * i + 6, 2);
            // A 16-bit code that is a multiple of 257 is what an 8-bit value expands to. Other
            // codes show that the level was not made through 8 bits.
            between += alpha % 257 != 0;
        }
    }
    // Levels 1 to 7 have 64 + 32 + 16 + 8 + 4 + 2 + 1 = 127 texels, so more than 100 means most of
    // them.
    EXPECT_GT(between, 100u);
    std::vector<uint8_t> floats = Noise(16, 16, FormatArgbF, 5);
    Texture floatSource = Record(16, 16, FormatArgbF, &floats);
    floatSource.data = floats.data();
    const Chain floatChain = Build(floatSource, Options(MipFilterMitchell));
    EXPECT_EQ(floatChain.levels[4].format, FormatArgbF);
    // Level 4 of a 16 x 16 source is 1 x 1: four floats of 4 bytes.
    EXPECT_EQ(floatChain.levels[4].dataSize, 16u);
}

// Refused calls write nothing: bad options, a level record that does not fit,
// a float source with a NaN.
TEST(MipChain, RefusedCallsWriteNothing) {
    std::vector<uint8_t> pixels = Noise(8, 8, FormatArgb8, 1);
    Texture source = Record(8, 8, FormatArgb8, &pixels);
    source.data = pixels.data();
    struct Case {
        const char* what;
        MipOptions options;
        int32_t want;
    };
    MipOptions badSize = Options();
    badSize.size = 28;
    MipOptions badFilter = Options(6);
    MipOptions normalSrgb = Options(MipFilterBox, MipSrgb);
    normalSrgb.normalMap = 1;
    MipOptions badCutoff = Options();
    // A cutoff of exactly 1 is already out of range.
    badCutoff.alphaCutoff = 1.0f;
    MipOptions nanCutoff = Options();
    // NaN compares false with every bound, so a check that only asks whether the value is too
    // small or too large would let it through.
    nanCutoff.alphaCutoff = std::nanf("");
    MipOptions tooMany = Options();
    // An 8 x 8 source has four levels: 8, 4, 2 and 1.
    tooMany.levelCount = 5;
    for (const Case& c : {Case{"size tag", badSize, AssetsBadOptions}, Case{"filter", badFilter, AssetsBadOptions},
                          Case{"normal in sRGB", normalSrgb, AssetsBadOptions},
                          Case{"cutoff 1", badCutoff, AssetsBadOptions}, Case{"cutoff NaN", nanCutoff, AssetsBadOptions},
                          Case{"levels", tooMany, AssetsBadOptions}}) {
        // A fresh chain for each case, so bytes written by one refused call can't be blamed on
        // another.
        Chain chain(8, 8, FormatArgb8, 4, 0xA5);
        EXPECT_EQ(BuildMipChain(&source, &c.options, chain.levels.data(), 4), c.want) << c.what;
        for (const auto& level : chain.bytes)
            for (uint8_t b : level) ASSERT_EQ(b, 0xA5) << c.what;
    }
    Chain wrong(8, 8, FormatArgb8, 4, 0xA5);
    // Only the record changes; its memory and dataSize still suit 2 x 2. Levels 0 and 1 are right,
    // so the memory check below shows that all records are examined before the first level is
    // written.
    wrong.levels[2].width = 3;  // not the chain's 2 x 2
    EXPECT_EQ(BuildMipChain(&source, nullptr, wrong.levels.data(), 4), AssetsBadLevels);
    Chain short_(8, 8, FormatArgb8, 4, 0xA5);
    // One byte short of the single 4-byte texel of the 1 x 1 level.
    short_.levels[3].dataSize = 3;
    EXPECT_EQ(BuildMipChain(&source, nullptr, short_.levels.data(), 4), AssetsBadLevels);
    EXPECT_EQ(BuildMipChain(&source, nullptr, short_.levels.data(), 3), AssetsBadLevels);  // the chain has 4
    for (const auto& level : wrong.bytes)
        for (uint8_t b : level) ASSERT_EQ(b, 0xA5);

    std::vector<uint8_t> floats = Noise(4, 4, FormatArgbF, 2);
    const float nan = std::nanf("");
    // Texel 5 is x = 1, y = 1, and the offset of 4 picks its green. A single bad sample in the
    // middle has to be found before anything is written.
    std::memcpy(&floats[16 * 5 + 4], &nan, 4);
    Texture floatSource = Record(4, 4, FormatArgbF, &floats);
    floatSource.data = floats.data();
    Chain chain(4, 4, FormatArgbF, 3, 0xA5);
    EXPECT_EQ(BuildMipChain(&floatSource, nullptr, chain.levels.data(), 3), AssetsBadSource);
    for (const auto& level : chain.bytes)
        for (uint8_t b : level) ASSERT_EQ(b, 0xA5);
    // Record shrinks pixels to the size of the compressed image, so source no longer describes it
    // from here on.
    Texture dxt1 = Record(8, 8, FormatDxt1, &pixels);
    EXPECT_EQ(BuildMipChain(&dxt1, nullptr, chain.levels.data(), 3), AssetsBadSource);
    // A pitch shorter than a row would let the rows overlap and the last reach past dataSize.
    std::vector<uint8_t> clean = Noise(4, 4, FormatArgbF, 3);
    // A packed row takes 4 * 16 = 64 bytes and the pitch is 60.
    Texture overlapping = Record(4, 4, FormatArgbF, &clean, 4 * 16 - 4);
    ASSERT_LE(overlapping.dataSize, clean.size());
    EXPECT_EQ(BuildMipChain(&overlapping, nullptr, chain.levels.data(), 3), AssetsBadSource);
    // The same chain went through the compressed source and the short pitch, so this one check
    // covers both calls.
    for (const auto& level : chain.bytes)
        for (uint8_t b : level) ASSERT_EQ(b, 0xA5);
}

}  // namespace

namespace {

// The same bits on every build: a digest (FNV-1a over every level's bytes) of
// chains of fixed noise for every filter, colour space and sample type, the
// same under gcc and clang, with and without sanitizers.
TEST(MipChain, SameBitsOnEveryBuild) {
    struct Case {
        int32_t filter;
        int32_t format;
        bool srgb;
        uint64_t digest;
    };
    // The digests depend on the noise, its seed, the sizes and the exact arithmetic of the
    // filters. A deliberate change to any of these needs new values here.
    const Case cases[] = {
        {MipFilterBox, FormatArgb8, false, 0xd7977ac614e184e2},
        {MipFilterBox, FormatArgb16, true, 0x74cececc92407475},
        {MipFilterTriangle, FormatArgb8, true, 0x8b484ba23db61a97},
        {MipFilterMitchell, FormatArgb16, true, 0xf363004e4f90696a},
        {MipFilterCatmullRom, FormatArgbF, true, 0x04965b6f7d72eade},
        {MipFilterLanczos3, FormatArgb8, true, 0xc818e195c565acee},
        {MipFilterKaiser, FormatArgb16, false, 0xf949de3caa4ac608},
        {MipFilterLanczos3, FormatArgbF, false, 0xda0d1c8a3c679f8d},
    };
    for (const Case& c : cases) {
        // Both sizes are odd and several levels below them are too: 45 goes to 22, 11, 5, 2, 1 and
        // 31 to 15, 7, 3, 1.
        std::vector<uint8_t> pixels = Noise(45, 31, c.format, 21);
        Texture source = Record(45, 31, c.format, &pixels);
        source.data = pixels.data();
        MipOptions options = Options(c.filter, c.srgb ? MipSrgb : MipAsStored);
        // The Kaiser case also turns on the coverage step, so its arithmetic is part of a digest
        // as well.
        options.alphaCutoff = c.filter == MipFilterKaiser ? 0.3f : 0.0f;
        const Chain chain = Build(source, options);
        uint64_t digest = 1469598103934665603ull;
        // The multiplication wraps at 64 bits, which is defined for unsigned numbers. Each byte is
        // mixed into the result so far, so the order of levels and bytes counts, not only their
        // values.
        for (const auto& level : chain.bytes)
            for (uint8_t b : level) digest = (digest ^ b) * 1099511628211ull;
        // A failure prints the digest it found in hexadecimal, the form used in the table.
        EXPECT_EQ(digest, c.digest) << "filter " << c.filter << " format " << c.format << " srgb " << c.srgb
                                    << ": 0x" << std::hex << digest;
    }
}

}  // namespace
