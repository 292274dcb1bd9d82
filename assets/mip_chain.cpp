// The two mipmap chains. The float chain: samples to float ([0, 1] for
// integer samples), colour to linear light for sRGB, normal-map components
// to vectors; each level filtered from the float level above (colour
// weighted by alpha where asked), then clamped, renormalised for normal
// maps, and rounded to the source's sample type, with alpha scaled for
// coverage on the way out only.
#include "mip_chain.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "resample.h"
#include "transfer.h"

namespace texcodec::assets {
namespace {

// Below this filtered alpha, weighted colour is no longer a colour: the
// unweighted filter's colour is taken instead. (It is less than half of the
// 16-bit step, so such an alpha rounds to 0 at every sample type.)
constexpr float kMinWeight = 0x1p-17f;

// Pitch 0 stands for packed rows. The multiplication is done in size_t so that it does not wrap at
// 32 bits where size_t is wider.
size_t RowBytes(const Texture& t, size_t pixelBytes) {
    return t.pitch != 0 ? t.pitch : static_cast<size_t>(t.width) * pixelBytes;
}

size_t PixelBytes(int32_t format) { return format == FormatArgb8 ? 4 : (format == FormatArgb16 ? 8 : 16); }

// NaN gives 0, so that no NaN reaches an integer conversion.
float Clamp01(float v) { return !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Integer samples: floor(v * max + 0.5), clamped.
uint32_t Quantize(float v, float max) {
    const float scaled = Clamp01(v) * max + 0.5f;
    return static_cast<uint32_t>(std::floor(scaled));
}

// z >= 0, then unit length; (0, 0, 1) for a vector of length 0.
void Renormalise(float* v) {
    // A stored normal points out of the surface, so a negative z is flattened before the length is
    // taken.
    if (v[2] < 0.0f) v[2] = 0.0f;
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The negated test also catches a NaN length, which would otherwise spread through the
    // divisions.
    if (!(length > 0.0f)) {
        v[0] = 0.0f;
        v[1] = 0.0f;
        v[2] = 1.0f;
        return;
    }
    v[0] = v[0] / length;
    v[1] = v[1] / length;
    v[2] = v[2] / length;
}

// Holds the settings of one float chain and no pixels: the methods are const and work on
// FloatImages owned by BuildChain. Load runs once on the source, then Next and Store alternate for
// the levels below. Colour between them is linear light for sRGB plans and unit vectors for normal
// maps, with channels in red, green, blue, alpha order. Store must undo what Load did, so a change
// to one conversion needs its counterpart changed.
class FloatChain {
public:
    FloatChain(const MipPlan& plan, int32_t format) : plan_(plan), format_(format) {
        weighted_ = plan.alpha == MipAlphaWeighted;
        max_ = format == FormatArgb8 ? 255.0f : 65535.0f;
    }

    // Source samples into the working level; false on a non-finite float.
    bool Load(const Texture& source, FloatImage* level) const {
        level->width = source.width;
        level->height = source.height;
        level->channels = 4;
        level->values.resize(static_cast<size_t>(source.width) * source.height * 4);
        const size_t pitch = RowBytes(source, PixelBytes(format_));
        // A null table doubles as the sign that colour is taken as stored. Alpha is linear in
        // either case, which is why the table is used for c < 3 only.
        const float* decode8 = plan_.srgb ? SrgbDecodeTable8() : nullptr;
        const float* decode16 = plan_.srgb ? SrgbDecodeTable16() : nullptr;
        for (uint32_t y = 0; y < source.height; ++y) {
            const uint8_t* row = source.data + pitch * y;
            for (uint32_t x = 0; x < source.width; ++x) {
                float* v = level->values.data() + (static_cast<size_t>(y) * source.width + x) * 4;
                if (format_ == FormatArgb8) {
                    const uint8_t* p = row + 4 * static_cast<size_t>(x);
                    // FormatArgb8 memory is blue, green, red, alpha; this puts it in the order the
                    // other two formats already have.
                    const uint8_t rgba[4] = {p[2], p[1], p[0], p[3]};
                    for (int c = 0; c < 4; ++c)
                        v[c] = (c < 3 && decode8) ? decode8[rgba[c]] : static_cast<float>(rgba[c]) / 255.0f;
                } else if (format_ == FormatArgb16) {
                    uint16_t rgba[4];
                    // Copied by memcpy because the caller's pitch and pointer need not be aligned
                    // for 16-bit access.
                    std::memcpy(rgba, row + 8 * static_cast<size_t>(x), sizeof rgba);
                    for (int c = 0; c < 4; ++c)
                        v[c] = (c < 3 && decode16) ? decode16[rgba[c]] : static_cast<float>(rgba[c]) / 65535.0f;
                } else {
                    std::memcpy(v, row + 16 * static_cast<size_t>(x), 4 * sizeof(float));
                    for (int c = 0; c < 4; ++c) {
                        // One infinity or NaN would spread to its neighbours at every filtered
                        // level, so the whole source is refused.
                        if (!std::isfinite(v[c])) return false;
                        if (c < 3 && plan_.srgb) v[c] = static_cast<float>(SrgbToLinear(static_cast<double>(v[c])));
                    }
                }
                if (plan_.normalMap) {
                    // Maps the stored range [0, 1] to [-1, 1], so an 8-bit 255 becomes 1 and 128
                    // about 0.004. Renormalising here means the filter averages unit vectors even
                    // if the source's were not.
                    for (int c = 0; c < 3; ++c) v[c] = 2.0f * v[c] - 1.0f;
                    Renormalise(v);
                }
            }
        }
        return true;
    }

    // The level below working, into next (4 channels).
    bool Next(const FloatImage& working, FloatImage* next) const {
        // Must agree with MipLevelDimension, because the caller's records were sized and checked
        // by that function.
        const uint32_t width = working.width > 1 ? working.width / 2 : 1;
        const uint32_t height = working.height > 1 ? working.height / 2 : 1;
        const size_t texels = static_cast<size_t>(working.width) * working.height;
        // Declared outside the branch because filtered may point to it until Resample has
        // finished.
        FloatImage input;
        const FloatImage* filtered = &working;
        if (weighted_) {
            // Weighted colour, alpha, then the colour unweighted for texels
            // whose neighbourhood is wholly transparent.
            input.width = working.width;
            input.height = working.height;
            input.channels = 7;
            input.values.resize(texels * 7);
            for (size_t i = 0; i < texels; ++i) {
                const float* v = working.values.data() + 4 * i;
                float* w = input.values.data() + 7 * i;
                // Weighting keeps hidden colour from bleeding in. Averaging an opaque white texel
                // with a transparent black one gives weighted colour 0.5 and alpha 0.5, and
                // dividing below restores 1.0; a plain average would give grey.
                for (int c = 0; c < 3; ++c) w[c] = v[c] * v[3];
                w[3] = v[3];
                for (int c = 0; c < 3; ++c) w[4 + c] = v[c];
            }
            filtered = &input;
        }
        FloatImage out;
        if (!Resample(*filtered, width, height, plan_.filter, plan_.edge, &out)) return false;
        next->width = width;
        next->height = height;
        next->channels = 4;
        next->values.resize(static_cast<size_t>(width) * height * 4);
        // Linear float colour may lie outside [0, 1] and is kept so. Integer formats cannot store
        // such values, and sRGB levels are kept to [0, 1] before encoding.
        const bool clampColour = plan_.srgb || format_ != FormatArgbF;
        for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
            float* v = next->values.data() + 4 * i;
            // The stride is 7 floats in the weighted case and 4 otherwise, while next has 4 in
            // both.
            const float* f = out.values.data() + out.channels * i;
            v[3] = Clamp01(f[3]);
            if (weighted_) {
                // Dividing by a tiny alpha would magnify rounding noise, so below kMinWeight the
                // unweighted colour in channels 4 to 6 is used.
                for (int c = 0; c < 3; ++c) v[c] = v[3] > kMinWeight ? f[c] / v[3] : f[4 + c];
            } else {
                for (int c = 0; c < 3; ++c) v[c] = f[c];
            }
            if (plan_.normalMap) {
                // Averaging shortens unit vectors, so their length is restored at each level. The
                // clamp must not run on them, as x and y may be negative.
                Renormalise(v);
            } else if (clampColour) {
                for (int c = 0; c < 3; ++c) v[c] = Clamp01(v[c]);
            }
        }
        return true;
    }

    // Level values into the caller's record, alpha multiplied by alphaScale.
    void Store(const FloatImage& level, float alphaScale, Texture* out) const {
        // Writes texels back to back without regard to pitch, which holds because the level
        // records were accepted only with pitch 0.
        for (size_t i = 0; i < static_cast<size_t>(level.width) * level.height; ++i) {
            const float* v = level.values.data() + 4 * i;
            float rgba[4];
            // The inverse of the mapping in Load, from [-1, 1] back to [0, 1].
            for (int c = 0; c < 3; ++c) rgba[c] = plan_.normalMap ? (v[c] + 1.0f) * 0.5f : v[c];
            // A scale of exactly 1 leaves alpha as it is, without the upper limit.
            rgba[3] = alphaScale == 1.0f ? v[3] : std::min(1.0f, v[3] * alphaScale);
            if (format_ == FormatArgb8) {
                uint8_t* p = out->data + 4 * i;
                uint32_t codes[4];
                for (int c = 0; c < 4; ++c)
                    codes[c] = (c < 3 && plan_.srgb) ? EncodeSrgb8(rgba[c]) : Quantize(rgba[c], 255.0f);
                p[0] = static_cast<uint8_t>(codes[2]);
                p[1] = static_cast<uint8_t>(codes[1]);
                p[2] = static_cast<uint8_t>(codes[0]);
                p[3] = static_cast<uint8_t>(codes[3]);
            } else if (format_ == FormatArgb16) {
                uint16_t codes[4];
                for (int c = 0; c < 4; ++c)
                    codes[c] = (c < 3 && plan_.srgb) ? EncodeSrgb16(rgba[c])
                                                     : static_cast<uint16_t>(Quantize(rgba[c], 65535.0f));
                std::memcpy(out->data + 8 * i, codes, sizeof codes);
            } else {
                // Only sRGB plans need work here; other float samples go out as they were
                // filtered.
                for (int c = 0; c < 3; ++c)
                    if (plan_.srgb) rgba[c] = static_cast<float>(LinearToSrgb(static_cast<double>(rgba[c])));
                std::memcpy(out->data + 16 * i, rgba, sizeof rgba);
            }
        }
    }

    // Texels of level whose stored alpha, scaled, passes the cutoff.
    uint64_t Passing(const FloatImage& level, float alphaScale) const {
        uint64_t count = 0;
        for (size_t i = 0; i < static_cast<size_t>(level.width) * level.height; ++i) {
            // Limits alpha as Store does, so that the count matches what will be written.
            const float a = std::min(1.0f, level.values[4 * i + 3] * alphaScale);
            // Counts with the rounded alpha, since that is what a later alpha test sees. In 8 bits
            // 0.599 is stored as 153, reads back as 0.6 and so passes a cutoff of 0.6.
            if (StoredAlpha(a) >= plan_.alphaCutoff) ++count;
        }
        return count;
    }

    // The alpha scale for level whose passing share comes nearest to share:
    // bisection on the scale (the count grows with it), then the nearer of
    // the two ends; the smaller scale on a tie.
    float CoverageScale(const FloatImage& level, double share) const {
        const double texels = static_cast<double>(level.width) * level.height;
        // The wanted count may be fractional: a share of 0.3 over 16 texels wants 4.8, which no
        // scale meets exactly, hence the comparison of both ends at the finish.
        const double wanted = share * texels;
        // Scale 0 passes nothing, because this runs only with a cutoff above 0. hi doubles until
        // enough texels pass; the limit ends the search when some cannot, such as those with alpha
        // 0.
        float lo = 0.0f, hi = 1.0f;
        while (static_cast<double>(Passing(level, hi)) < wanted && hi < 0x1p24f) hi *= 2.0f;
        for (int step = 0; step < 32; ++step) {
            const float mid = lo + (hi - lo) * 0.5f;
            // Stops once no float lies strictly between the ends, as further halving would change
            // nothing.
            if (mid <= lo || mid >= hi) break;
            if (static_cast<double>(Passing(level, mid)) < wanted) lo = mid;
            else hi = mid;
        }
        // With 4 wanted, 3 passing at lo and 6 at hi, the misses are 1 and 2, so lo is chosen. If
        // the doubling stopped at its limit with too few passing, above is negative and hi is
        // chosen.
        const double below = wanted - static_cast<double>(Passing(level, lo));
        const double above = static_cast<double>(Passing(level, hi)) - wanted;
        return below <= above ? lo : hi;
    }

    // alpha as it reads back from the level once stored.
    float StoredAlpha(float a) const {
        // Float alpha is stored without rounding, so max_ matters for the integer formats alone.
        if (format_ == FormatArgbF) return a;
        return static_cast<float>(Quantize(a, max_)) / max_;
    }

private:
    MipPlan plan_;
    int32_t format_;
    bool weighted_ = false;
    float max_ = 255.0f;
};

}  // namespace

// Averages the four bytes of a pixel separately, so their order does not matter. out must hold the
// halved width times the halved height, packed, and must not overlap source.
void DownsampleBox8(const uint8_t* source, size_t pitch, uint32_t width, uint32_t height, uint32_t* out) {
    // Gives the source texels covered by output i along one axis. With an odd size the last output
    // takes three, so none is dropped: 5 texels split into 0-1 and 2-4. A size of 1 covers its
    // single texel.
    const auto span = [](uint32_t n, uint32_t i, uint32_t* first, uint32_t* count) {
        if (n == 1) {
            *first = 0;
            *count = 1;
            return;
        }
        *first = 2 * i;
        *count = (n % 2 == 1 && i == n / 2 - 1) ? 3 : 2;
    };
    const uint32_t outWidth = width > 1 ? width / 2 : 1;
    const uint32_t outHeight = height > 1 ? height / 2 : 1;
    for (uint32_t y = 0; y < outHeight; ++y) {
        uint32_t row0 = 0, rows = 0;
        span(height, y, &row0, &rows);
        for (uint32_t x = 0; x < outWidth; ++x) {
            uint32_t col0 = 0, cols = 0;
            span(width, x, &col0, &cols);
            // A box has at most 3 x 3 texels, so a sum is at most 9 * 255 = 2295 and cannot
            // overflow.
            uint32_t sums[4] = {0, 0, 0, 0};
            for (uint32_t sy = row0; sy < row0 + rows; ++sy)
                for (uint32_t sx = col0; sx < col0 + cols; ++sx) {
                    uint32_t p;
                    std::memcpy(&p, source + pitch * sy + 4 * static_cast<size_t>(sx), sizeof p);
                    for (int c = 0; c < 4; ++c) sums[c] += (p >> (8 * c)) & 0xFF;
                }
            const uint32_t n = rows * cols;
            uint32_t word = 0;
            // Adding n / 2 before dividing rounds to nearest, with halves going up: a sum of 10
            // over 4 texels is 2.5 and becomes 3.
            for (int c = 0; c < 4; ++c) word |= ((sums[c] + n / 2) / n) << (8 * c);
            out[static_cast<size_t>(y) * outWidth + x] = word;
        }
    }
}

// Picks the cases in which whole-number averaging of stored bytes is enough: no curve, vectors,
// weighting or coverage. The edge mode is not asked about, since the box spans stay inside the
// image.
bool IsIntegerBoxChain(const MipPlan& plan, int32_t format) {
    return format == FormatArgb8 && plan.filter == MipFilterBox && !plan.srgb && !plan.normalMap &&
           plan.alpha != MipAlphaWeighted && plan.alphaCutoff == 0.0f;
}

// Expects records already checked by BuildMipChain: levels of the source's format, packed, with
// plan.levelCount of them and at least one.
int32_t BuildChain(const Texture& source, const MipPlan& plan, Texture* levels) {
    const int32_t format = source.format;
    const size_t pixelBytes = PixelBytes(format);
    const size_t sourcePitch = RowBytes(source, pixelBytes);
    try {
        if (IsIntegerBoxChain(plan, format)) {
            // The source's rows packed into level 0, then each level from the one above.
            for (uint32_t y = 0; y < source.height; ++y)
                std::memcpy(levels[0].data + static_cast<size_t>(y) * source.width * 4, source.data + sourcePitch * y,
                            static_cast<size_t>(source.width) * 4);
            // Works from its own copy of the level above, so the levels are computed without
            // reading the caller's memory again.
            std::vector<uint32_t> above(static_cast<size_t>(source.width) * source.height);
            std::memcpy(above.data(), levels[0].data, above.size() * 4);
            for (uint32_t i = 1; i < plan.levelCount; ++i) {
                const uint32_t width = levels[i - 1].width, height = levels[i - 1].height;
                std::vector<uint32_t> below(static_cast<size_t>(levels[i].width) * levels[i].height);
                DownsampleBox8(reinterpret_cast<const uint8_t*>(above.data()), static_cast<size_t>(width) * 4, width,
                               height, below.data());
                std::memcpy(levels[i].data, below.data(), below.size() * 4);
                // The level just made becomes the source of the next one.
                above.swap(below);
            }
            return AssetsOk;
        }
        const FloatChain chain(plan, format);
        FloatImage working;
        // Runs before the first write, so a source with a non-finite sample leaves the caller's
        // levels untouched.
        if (!chain.Load(source, &working)) return AssetsBadSource;
        // A normal map's level 0 is written from the renormalised vectors, so it may differ from
        // the source. Other images are copied byte for byte, which avoids any loss from decoding
        // and encoding again.
        if (plan.normalMap) {
            chain.Store(working, 1.0f, &levels[0]);
        } else {
            for (uint32_t y = 0; y < source.height; ++y)
                std::memcpy(levels[0].data + static_cast<size_t>(y) * source.width * pixelBytes,
                            source.data + sourcePitch * y, static_cast<size_t>(source.width) * pixelBytes);
        }
        const bool coverage = plan.alphaCutoff > 0.0f;
        // The share of level 0 that passes the cutoff is the target for the whole chain; taking it
        // from the level above instead would let small errors build up.
        const double share = coverage ? static_cast<double>(chain.Passing(working, 1.0f)) /
                                            (static_cast<double>(working.width) * working.height)
                                      : 0.0;
        for (uint32_t i = 1; i < plan.levelCount; ++i) {
            FloatImage next;
            // Next fails only when Resample does, and that is reported as a lack of memory.
            if (!chain.Next(working, &next)) return AssetsOutOfMemory;
            // The scale goes into the stored record alone. next keeps its filtered alpha, so the
            // following level is not built on alpha that was already scaled.
            chain.Store(next, coverage ? chain.CoverageScale(next, share) : 1.0f, &levels[i]);
            // Swapping passes the values on without a copy. The channel count is 4 in both images
            // and needs no update.
            working.values.swap(next.values);
            working.width = next.width;
            working.height = next.height;
        }
        return AssetsOk;
    } catch (const std::bad_alloc&) {
        return AssetsOutOfMemory;
    }
}

}  // namespace texcodec::assets
