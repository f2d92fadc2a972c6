#pragma once
// One row of a grain layer, as film_grain_layer.comp draws it: the integer
// hash of each pixel's place in the whole picture and a channel key, turned
// into a normal value by Box-Muller, scaled by the granularity the stock
// shows at the pixel's density.

#include <cstdint>

namespace compute::grain {

// Everything a row needs besides its pixels, from the layer's uniform block.
struct Layer {
    float top[3];         // density of the last table sample per channel (at least 0.0001)
    float scaleY, scaleX; // grain scale squared, pixel pitch squared
    float amount;
    float tone; // 0 when the tone factor is off
    bool positive;
    bool monochrome;
    std::uint32_t keys[3]; // hash keys of the three channels
    std::uint32_t layer;   // 0..2
    int samples;           // per channel, at least 2
    const float *selwyn;   // samples * 9 floats
    std::uint32_t originX, originY;
};

// Grain of `width` pixels of row y (in the dispatch) from their densities
// (RGBA floats) into out (RGBA floats, alpha 1).
void layerRow(const Layer &layer, int y, const float *density, int width, float *out);

} // namespace compute::grain
