#pragma once
// Linear float samples to 8-bit and 16-bit file samples through the export
// colour space's transfer curve, with an optional dither for 8-bit files.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace samples {

enum class Curve { Srgb, ProPhoto };

// The curve applied to one linear value (negative values taken as 0).
float encode(float linear, Curve curve);

// The two dither numbers of a pixel channel, each in 0..1.
void ditherPair(uint32_t x, uint32_t y, int channel, float &u1, float &u2);

uint8_t to8(float linear, Curve curve, bool dither, uint32_t x, uint32_t y, int channel);
uint16_t to16(float linear, Curve curve);
// to8 without dither, from tables built once per curve (equal for every value).
uint8_t level8(float linear, Curve curve);

// R, G, B of RGBA floats into packed samples, rows spread over `threads`
// worker threads (the default count when 0). Throws when a thread fails.
std::vector<uint8_t> toRgb8(const std::vector<float> &rgba, int width, int height, Curve curve, bool dither,
                            int threads = 0);
// The same into rows of `rowBytes` bytes from `out` on (at least width * 3 each);
// rgba holds rows from firstRow of a taller picture, which the dither follows.
void toRgb8Rows(std::span<const float> rgba, int width, int height, Curve curve, bool dither, uint8_t *out,
                size_t rowBytes, int threads = 0, int firstRow = 0);
std::vector<uint16_t> toRgb16(std::span<const float> rgba, int width, int height, Curve curve,
                              int threads = 0);

} // namespace samples
