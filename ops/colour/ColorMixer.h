#pragma once
// The colour mixer: hue, saturation and luminance shifts by hue band (Red,
// Orange, Yellow, Green, Aqua, Blue, Purple, Magenta). The mix of a pixel is
// applyExact; apply looks pixels up in a table of the mix over colours whose
// largest channel is 1, which the mix's homogeneity makes enough.

#include <array>
#include <memory>
#include <vector>

struct ColorMixer {
    bool active = false;
    std::array<float, 8> hueShift{};        // degrees, +-30
    std::array<float, 8> saturationShift{}; // relative, -1..1
    std::array<float, 8> luminanceShift{};  // stops, +-1.2
    // Three faces (largest channel red, green, blue) of 257 x 257 nodes of
    // three floats; shared by copies, never written once published.
    std::shared_ptr<const std::vector<float>> lut;

    // Mixes count pixels in place, advancing by stride floats; R, G, B only.
    void apply(float *pixels, int stride, int count) const;
    void applyExact(float &r, float &g, float &b) const;
};

inline constexpr int colorMixerLutSize = 257;

ColorMixer buildColorMixerLut(const std::array<double, 8> &hue, const std::array<double, 8> &saturation,
                              const std::array<double, 8> &luminance);
// How much each band owns a colour; sums to 0.5..1 for a coloured one, 0 for
// a neutral or black one.
std::array<float, 8> colorMixerWeights(float r, float g, float b);
const char *colorMixerBandName(int index);
double colorMixerBandHue(int index);
// x^(1 / 2.2), through a process-wide table from 0.02 up.
float gammaEncode(float x);
