// sRGB transfer functions without pow: x^2.4 = x^2 * fifthroot(x^2) and
// x^(1/2.4) = x^(5/12) = sqrt(sqrt(x)) * cuberoot(sqrt(x)), the roots by a
// fixed number of Newton steps in double; the boundary tables for encoding.
#include "transfer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace texcodec::assets {
namespace {

// v^(1 / n) for v > 0 and a small n: a power of two within a factor of 2 of
// the root (frexp and ldexp are exact), then 12 Newton steps, which take any
// such start to the double nearest the root or one beside it.
double Root(double v, int n) {
    int exponent = 0;
    std::frexp(v, &exponent);
    const int q = exponent >= 0 ? exponent / n : -((-exponent + n - 1) / n);
    double y = std::ldexp(1.0, q);
    for (int step = 0; step < 12; ++step) {
        double power = y;  // y^(n - 1), multiplied left to right
        for (int k = 2; k < n; ++k) power = power * y;
        y = (static_cast<double>(n - 1) * y + v / power) / static_cast<double>(n);
    }
    return y;
}

template <int Max>
std::vector<float> Boundaries() {
    // boundaries[k] is where code k + 1 begins.
    std::vector<float> boundaries(Max);
    for (int k = 0; k < Max; ++k)
        boundaries[k] = static_cast<float>(SrgbToLinear((static_cast<double>(k) + 0.5) / static_cast<double>(Max)));
    return boundaries;
}

template <int Max>
uint32_t EncodeWith(const std::vector<float>& boundaries, float linear) {
    // Codes whose boundary is at or below linear; NaN compares false and gives 0.
    return static_cast<uint32_t>(std::upper_bound(boundaries.begin(), boundaries.end(), linear,
                                                  [](float value, float boundary) { return value < boundary; }) -
                                 boundaries.begin());
}

}  // namespace

double SrgbToLinear(double encoded) {
    if (!(encoded > 0.0)) return 0.0;
    if (encoded >= 1.0) return 1.0;
    if (encoded <= 0.04045) return encoded / 12.92;
    const double t = (encoded + 0.055) / 1.055;
    const double square = t * t;
    return square * Root(square, 5);
}

double LinearToSrgb(double linear) {
    if (!(linear > 0.0)) return 0.0;
    if (linear >= 1.0) return 1.0;
    if (linear <= 0.0031308) return linear * 12.92;
    const double root = std::sqrt(linear);
    return 1.055 * (std::sqrt(root) * Root(root, 3)) - 0.055;
}

const float* SrgbDecodeTable8() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int k = 0; k < 256; ++k) t[k] = static_cast<float>(SrgbToLinear(k / 255.0));
        return t;
    }();
    return table.data();
}

const float* SrgbDecodeTable16() {
    static const std::vector<float> table = [] {
        std::vector<float> t(65536);
        for (int k = 0; k < 65536; ++k) t[k] = static_cast<float>(SrgbToLinear(k / 65535.0));
        return t;
    }();
    return table.data();
}

uint8_t EncodeSrgb8(float linear) {
    static const std::vector<float> boundaries = Boundaries<255>();
    return static_cast<uint8_t>(EncodeWith<255>(boundaries, linear));
}

uint16_t EncodeSrgb16(float linear) {
    static const std::vector<float> boundaries = Boundaries<65535>();
    return static_cast<uint16_t>(EncodeWith<65535>(boundaries, linear));
}

}  // namespace texcodec::assets
