#pragma once
// Repairs of what demosaicing leaves behind, on pictures of `stride` floats
// per pixel (R, G, B first; other channels untouched).

#include "ops/detail/Noise.h"

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

// Pixels whose luminance is not above 0 take the channel-wise 5th smallest of
// their eight neighbours where those stand clearly above the noise; every
// pixel is judged on the picture as it was before the call.
void repairOvershoot(float *pixels, int width, int height, int stride, const Noise &noise);
// The same with the picture's luminance plane at hand (finiteLuminanceOf of
// every pixel): the pass then reads the plane, and the picture only around
// the few pixels it looks at.
void repairOvershoot(float *pixels, int width, int height, int stride, const Noise &noise,
                     const float *luminance);

// Red and blue become green plus the median differences to green of the 3 x 3
// window; green stays.
void suppressFalseColour(float *pixels, int width, int height, int stride);

// suppressFalseColour in given bands of rows, for a pass that reads each row
// as soon as it is final: the rows next to each band are read when this is
// made, so the bands may then run in any order, at the same time, and every
// row comes out as suppressFalseColour makes it.
class FalseColourBands {
public:
    // `bands` are [top, end) pairs that cover the rows in order.
    FalseColourBands(float *pixels, int width, int height, int stride,
                     std::vector<std::pair<int, int>> bands);

    std::size_t count() const { return bands.size(); }
    // Suppresses false colour in band `band` from its top row down, calling
    // finished(y), when given, as soon as row y is final.
    void suppress(int band, const std::function<void(int y)> &finished);

private:
    float *edgeOf(int band, int which);

    float *pixels;
    int width, height;
    std::size_t stride;
    std::vector<std::pair<int, int>> bands;
    std::vector<float> edges; // per band: red and blue differences above it, then below it
};
