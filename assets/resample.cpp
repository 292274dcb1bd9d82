// The separable resampler for box, Lanczos-3 and Kaiser, and the call into
// stb_image_resize for triangle, Mitchell and Catmull-Rom.
#include "resample.h"

#include <cmath>
#include <cstddef>

#include "texcodec_assets.h"

// stb_image_resize 0.97, implementation in this file only, private to it.
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
// Stb supplies its own assert only when this macro is undefined, so the definition must come
// before the include. The argument is dropped unevaluated.
#define STBIR_ASSERT(x) ((void)0)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace texcodec::assets {
namespace {

constexpr double kPi = 3.14159265358979323846;

// sin(pi x): x = k + r with k the nearest integer (exact in double for the
// small x here) and |r| <= 1/2, then the Taylor series of sin(pi r) to the
// 23rd power, whose next term is below 1e-19.
double SinPi(double x) {
    const double k = std::floor(x + 0.5);
    const double t = kPi * (x - k);
    const double t2 = t * t;
    double term = t, sum = t;
    for (int n = 1; n <= 11; ++n) {
        // Each term follows from the one before: n = 1 gives -t^3 / 6, n = 2 gives t^5 / 120, and
        // n = 11 reaches the 23rd power.
        term = -term * t2 / static_cast<double>((2 * n) * (2 * n + 1));
        sum = sum + term;
    }
    // sin(pi (k + r)) is sin(pi r) negated for odd k. fmod keeps the sign of k (-3 gives -1),
    // hence the test against 0 rather than 1.
    const bool odd = std::fmod(k, 2.0) != 0.0;
    return odd ? -sum : sum;
}

// The test avoids 0 / 0. At other whole x, SinPi has r = 0 and returns an exact zero, which
// MakeTaps relies on to drop taps.
double Sinc(double x) { return x == 0.0 ? 1.0 : SinPi(x) / (kPi * x); }

// The modified Bessel function I0 by its series, 30 terms (for z <= 4 the
// next is below 1e-40 of the sum).
double BesselI0(double z) {
    const double half = z / 2.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k <= 30; ++k) {
        // Term k is (z / 2)^(2k) / (k!)^2, built from the previous one so that no factorial is
        // ever formed.
        term = term * (half / k) * (half / k);
        sum = sum + term;
    }
    return sum;
}

constexpr double kKaiserAlpha = 4.0;
constexpr double kLongRadius = 3.0;

// One destination texel's source taps along an axis.
struct Taps {
    std::vector<uint32_t> first;   // index into index/weight of each destination texel's first tap
    std::vector<uint32_t> count;
    std::vector<uint32_t> index;   // source texel of each tap, edge mode applied
    // Runs parallel to index. Destination texel o owns entries first[o] up to, but not including,
    // first[o] + count[o].
    std::vector<float> weight;
};

// Signed 64-bit i lets taps lie before texel 0. The remainder of a negative i is negative, so size
// is added and the remainder taken again: for n = 4, i = -1 wraps to 3, while clamping gives 0. n
// must not be 0.
uint32_t EdgeIndex(int64_t i, uint32_t n, int32_t edge) {
    const int64_t size = n;
    if (edge == MipEdgeWrap) return static_cast<uint32_t>(((i % size) + size) % size);
    return static_cast<uint32_t>(i < 0 ? 0 : (i >= size ? size - 1 : i));
}

Taps MakeTaps(uint32_t n, uint32_t m, int32_t filter, int32_t edge) {
    Taps taps;
    taps.first.resize(m);
    taps.count.resize(m);
    for (uint32_t o = 0; o < m; ++o) {
        taps.first[o] = static_cast<uint32_t>(taps.index.size());
        // A size that stays is copied through one tap of weight 1. This also keeps a size of 1 out
        // of the box branch, which would read texel 1.
        if (n == m) {
            taps.index.push_back(o);
            taps.weight.push_back(1.0f);
        } else if (filter == MipFilterBox) {
            // The integer box's footprint: 2 texels, 3 for an odd size's last.
            const uint32_t count = (n % 2 == 1 && o == n / 2 - 1) ? 3 : 2;
            // For n = 5, m = 2, texel 0 averages sources 0 and 1, and texel 1 averages 2, 3 and 4.
            // The indices skip EdgeIndex, so they stay in range only while m is n / 2.
            for (uint32_t k = 0; k < count; ++k) {
                taps.index.push_back(2 * o + k);
                taps.weight.push_back(1.0f / static_cast<float>(count));
            }
        } else {
            const double ratio = static_cast<double>(n) / static_cast<double>(m);
            // Source texel centres sit at whole numbers here. With n = 8, m = 4 and o = 0 the
            // centre is 0.5; a radius of 3 reaches 6 texels, so i runs from -5 to 6.
            const double centre = (o + 0.5) * ratio - 0.5;
            const double reach = KernelRadius(filter) * ratio;
            const int64_t lo = static_cast<int64_t>(std::ceil(centre - reach));
            const int64_t hi = static_cast<int64_t>(std::floor(centre + reach));
            std::vector<double> weights;
            double sum = 0.0;
            for (int64_t i = lo; i <= hi; ++i) {
                // Dividing by ratio turns source texels into destination texels, the unit
                // KernelWeight expects.
                const double w = KernelWeight(filter, (static_cast<double>(i) - centre) / ratio);
                weights.push_back(w);
                sum += w;
            }
            // A second pass is needed because the weights can be normalised only once their whole
            // sum is known.
            for (int64_t i = lo; i <= hi; ++i) {
                const double w = weights[static_cast<size_t>(i - lo)];
                // For n = 3, m = 1 the centre is 1, and texel 4 lies at distance 1, where the sinc
                // is exactly 0.
                if (w == 0.0) continue;
                // Several taps may land on one texel, as -5 to 0 do on texel 0 when clamped. They
                // stay separate entries and their weights add up in the sums.
                taps.index.push_back(EdgeIndex(i, n, edge));
                taps.weight.push_back(static_cast<float>(w / sum));
            }
        }
        taps.count[o] = static_cast<uint32_t>(taps.index.size()) - taps.first[o];
    }
    return taps;
}

// Our scheme: rows, then columns; each sum in float, in tap order.
void ResampleOwn(const FloatImage& source, uint32_t width, uint32_t height, int32_t filter, int32_t edge,
                 FloatImage* out) {
    const uint32_t c = source.channels;
    const Taps across = MakeTaps(source.width, width, filter, edge);
    const Taps down = MakeTaps(source.height, height, filter, edge);
    // Only the width is reduced at this stage; every source row is kept because the column pass
    // picks its rows through down.index.
    std::vector<float> rows(static_cast<size_t>(width) * source.height * c);
    for (uint32_t y = 0; y < source.height; ++y) {
        const float* in = source.values.data() + static_cast<size_t>(y) * source.width * c;
        float* row = rows.data() + static_cast<size_t>(y) * width * c;
        for (uint32_t x = 0; x < width; ++x) {
            for (uint32_t ch = 0; ch < c; ++ch) {
                float sum = 0.0f;
                for (uint32_t t = across.first[x]; t < across.first[x] + across.count[x]; ++t)
                    sum += across.weight[t] * in[static_cast<size_t>(across.index[t]) * c + ch];
                row[static_cast<size_t>(x) * c + ch] = sum;
            }
        }
    }
    out->width = width;
    out->height = height;
    out->channels = c;
    // The column pass adds into these values, so they must start at zero.
    out->values.assign(static_cast<size_t>(width) * height * c, 0.0f);
    for (uint32_t y = 0; y < height; ++y) {
        float* dst = out->values.data() + static_cast<size_t>(y) * width * c;
        // Taps are the outer loop so that whole rows are added in sequence; each value still
        // gathers its taps in order.
        for (uint32_t t = down.first[y]; t < down.first[y] + down.count[y]; ++t) {
            const float w = down.weight[t];
            const float* src = rows.data() + static_cast<size_t>(down.index[t]) * width * c;
            for (size_t i = 0; i < static_cast<size_t>(width) * c; ++i) dst[i] += w * src[i];
        }
    }
}

}  // namespace

double KernelRadius(int32_t filter) {
    switch (filter) {
        case MipFilterBox: return 0.5;
        case MipFilterTriangle: return 1.0;
        case MipFilterMitchell:
        case MipFilterCatmullRom: return 2.0;
        default: return kLongRadius;
    }
}

double KernelWeight(int32_t filter, double x) {
    const double a = std::fabs(x);
    // The cut includes the radius itself, and it keeps 1 - r * r below from going negative.
    if (a >= KernelRadius(filter)) return 0.0;
    switch (filter) {
        case MipFilterBox: return 1.0;
        case MipFilterTriangle: return 1.0 - a;
        case MipFilterMitchell:
        case MipFilterCatmullRom: {
            // The two cubic pieces meet at a = 1: both give 1/18 for Mitchell and 0 for
            // Catmull-Rom. At a = 0 the weights are 8/9 and 1.
            const double b = filter == MipFilterMitchell ? 1.0 / 3.0 : 0.0;
            const double c = filter == MipFilterMitchell ? 1.0 / 3.0 : 0.5;
            if (a < 1.0)
                return ((12.0 - 9.0 * b - 6.0 * c) * a * a * a + (-18.0 + 12.0 * b + 6.0 * c) * a * a + (6.0 - 2.0 * b)) /
                       6.0;
            return ((-b - 6.0 * c) * a * a * a + (6.0 * b + 30.0 * c) * a * a + (-12.0 * b - 48.0 * c) * a +
                    (8.0 * b + 24.0 * c)) /
                   6.0;
        }
        // Weights can be negative: at x = 1.5 it is about -0.212 * 0.637 = -0.135, so results may
        // leave the source's range.
        case MipFilterLanczos3: return Sinc(x) * Sinc(x / kLongRadius);
        case MipFilterKaiser: {
            const double r = x / kLongRadius;
            // The window is 1 at the centre and falls towards 1 / I0(4), about 0.088, at the
            // radius. The argument of BesselI0 stays within 0 to 4, the range its term count is
            // chosen for.
            return Sinc(x) * BesselI0(kKaiserAlpha * std::sqrt(1.0 - r * r)) / BesselI0(kKaiserAlpha);
        }
        default: return 0.0;
    }
}

bool Resample(const FloatImage& source, uint32_t width, uint32_t height, int32_t filter, int32_t edge,
              FloatImage* out) {
    stbir_filter stbFilter = STBIR_FILTER_DEFAULT;
    switch (filter) {
        case MipFilterTriangle: stbFilter = STBIR_FILTER_TRIANGLE; break;
        case MipFilterMitchell: stbFilter = STBIR_FILTER_MITCHELL; break;
        case MipFilterCatmullRom: stbFilter = STBIR_FILTER_CATMULLROM; break;
        case MipFilterBox:
        case MipFilterLanczos3:
        case MipFilterKaiser: ResampleOwn(source, width, height, filter, edge, out); return true;
        // An unknown filter returns before out is touched.
        default: return false;
    }
    out->width = width;
    out->height = height;
    out->channels = source.channels;
    // Sized first, since stb writes into memory it is given. out must not be source, whose values
    // this would overwrite before they are read.
    out->values.assign(static_cast<size_t>(width) * height * source.channels, 0.0f);
    // Any edge value but MipEdgeWrap clamps, matching EdgeIndex. The zero strides in the call mean
    // packed rows, the layout of FloatImage.
    const stbir_edge stbEdge = edge == MipEdgeWrap ? STBIR_EDGE_WRAP : STBIR_EDGE_CLAMP;
    // No alpha channel for stb: the caller has weighted colour by alpha already.
    return stbir_resize_float_generic(source.values.data(), static_cast<int>(source.width),
                                      static_cast<int>(source.height), 0, out->values.data(), static_cast<int>(width),
                                      static_cast<int>(height), 0, static_cast<int>(source.channels),
                                      STBIR_ALPHA_CHANNEL_NONE, 0, stbEdge, stbFilter, STBIR_COLORSPACE_LINEAR,
                                      nullptr) == 1;
}

}  // namespace texcodec::assets
