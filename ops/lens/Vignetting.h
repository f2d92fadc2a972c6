#pragma once
// Vignetting: the lens database's measurements fitted to a picture, and their
// removal from float RGBA pixels.

#include <cstdint>
#include <string>

namespace lens {

struct Vignetting {
    bool found = false;
    float k1 = 0.0f, k2 = 0.0f, k3 = 0.0f; // gain 1 + k1 r^2 + k2 r^4 + k3 r^6
    float radiusScale = 1.0f;              // picture radius to measurement radius, at most 1
    std::string description;               // "Lensfun: <lens> at 35 mm f/4.0"
};

// Brightens the pixels (RGBA floats, rows packed) by what the vignetting
// darkened, times `strength`; alpha stays. A span of a larger picture passes
// its place (column, row) and the full picture's size; a whole picture passes
// zeros.
void correctVignetting(float *pixels, uint32_t width, int32_t height, const Vignetting &vignetting,
                       double strength, int32_t column = 0, int32_t row = 0, int32_t fullWidth = 0,
                       int32_t fullHeight = 0);

} // namespace lens
