#pragma once
// "Filmic" highlights: clipped highlights of a decoded RAW picture rebuilt
// from a multi-scale wavelet reconstruction of their surroundings.

#include "platform/Matrix3.h"
#include "recipe/FilmicHighlights.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace filmichl {

// Tint colour of luminance 1 and its strength 0..1.
struct FillTint {
    float r = 1;
    float g = 1;
    float b = 1;
    float strength = 0;
};

// The decode's white level in working RGB: the neutral camera colour at the
// smallest channel gain, carried through the decode's colour matrix
// (working channel i = sum over j of matrix[i][j] * camera channel j).
float whiteLevel(const float gains[3], const Matrix3 &matrix);

bool rebuild(std::span<float> rgba, int width, int height, float white, const Settings &settings);
bool rebuildDirect(std::vector<float> &rgba, int width, int height, float white, const Settings &settings,
                   std::vector<float> *maskOut, bool tint);
FillTint fillTint(const Settings &settings);

// The reduced copy: plain means of factor x factor blocks (all four channels).
std::vector<float> reduceBox(const std::vector<float> &rgba, int width, int height, int factor);
// Blends a fill of the reduced size into the picture's masked pixels.
void expandFill(std::vector<float> &rgba, int width, int height, float white, const Settings &settings,
                const std::vector<float> &fill, const std::vector<std::uint8_t> &filled, int reducedWidth,
                int reducedHeight, int factor, const FillTint &tint);

void reconstruct(const std::vector<float> &input, const std::vector<float> &mask, std::vector<float> &output,
                 int width, int height, bool ratioMode, float gamma, float beta, float delta);
void blurBSpline(const std::vector<float> &source, std::vector<float> &destination, int width, int height,
                 int step);
// Scales of the reconstruction for a picture of that size.
int scaleCount(int width, int height);

// Normal numbers of one pixel's R, G, B and A, from its position only.
std::array<float, 4> pixelNoise(std::uint32_t x, std::uint32_t y);

} // namespace filmichl
