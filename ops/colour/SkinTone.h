#pragma once
// Skin tone uniformity: around a picked Oklab skin colour, pulls the hue and
// chroma of similar colours toward it, smooths their lightness toward its
// local mean and removes mid-sized lightness blotches, each by its strength.

#include <vector>

// hue in degrees and chroma of the picked colour; range is the hue
// half-width (5..90); hueU, satU, lightU and even are strengths 0..1.
void applySkinTone(double hue, double chroma, double range, double hueU, double satU, double lightU,
                   float *rgba, int width, int height, int longSide, double even);
// The weighted local mean numerator / weight, three box blurs of the given
// radius; the fallback's value where the blurred weight is at most 0.0001.
std::vector<float> weightedBlur(const std::vector<float> &numerator, const std::vector<float> &weight,
                                int width, int height, const std::vector<float> &fallback, int radius);
