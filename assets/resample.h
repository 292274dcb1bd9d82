// Resampling of float images with interleaved channels to a smaller size:
// the filters of MipFilter, separable, rows first and then columns. The
// triangle, Mitchell and Catmull-Rom filters run through stb_image_resize
// (Debian's libstb-dev, version 0.97); box, Lanczos-3 and Kaiser, which it
// lacks, through the same scheme written here.
#pragma once

#include <cstdint>
#include <vector>

namespace texcodec::assets {

struct FloatImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    std::vector<float> values;  // width x height x channels, row 0 first
};

// The weight of a kernel at distance x (in destination texels) and its
// radius: what the resamplers here use, and what the tests compare with.
double KernelWeight(int32_t filter, double x);
double KernelRadius(int32_t filter);

// source resampled to width x height (each at most the source's) with a
// MipFilter and a MipEdge. The box keeps the integer box's footprint: 2 (or,
// at an odd end, 3) texels of equal weight, or 1 where a size stays. False
// when stb_image_resize fails (it allocates), or for an unknown filter.
bool Resample(const FloatImage& source, uint32_t width, uint32_t height, int32_t filter, int32_t edge,
              FloatImage* out);

}  // namespace texcodec::assets
