#pragma once
// The finishing passes of the enhanced raw noise remover: they hold the
// network's full-size result (W x H x 3 camera RGB floats) against the
// measured photosites (four W/2 x H/2 planes: red, green beside red, green
// below red, blue) and the noise measured between the two. L is the result's
// luminance, kept up to date by every pass but the colour smoothing.

#include <array>
#include <vector>

namespace rawdenoise {

// Standard deviation of a photosite of colour c (0 red, 1 green, 2 blue) in
// brightness bin b, bins uniform in the square root of the value.
struct NoiseTable {
    std::array<std::array<float, 24>, 3> sigma{};
};

int noiseBin(float v);
float lumaSigma(const NoiseTable &table, int bin);

NoiseTable measureNoise(const std::vector<float> &rgb, const std::vector<float> &planes, int W, int H);
void shrinkLuminance(std::vector<float> &rgb, std::vector<float> &L, int W, int H, const NoiseTable &table,
                     float overdrive, float shadows);
void correctBias(std::vector<float> &rgb, std::vector<float> &L, const std::vector<float> &planes, int W,
                 int H, const NoiseTable &table);
void restoreDetail(std::vector<float> &rgb, std::vector<float> &L, const std::vector<float> &planes, int W,
                   int H, const NoiseTable &table, float strength, float detail, float grain);
void smoothColor(std::vector<float> &rgb, const std::vector<float> &L, int W, int H, float color);
void sharpen(std::vector<float> &rgb, std::vector<float> &L, int W, int H, const NoiseTable &table,
             float sharpness);

// The bias radius and the colour radius for a W x H picture.
int biasRadius(int W, int H);
int colorRadius(int W, int H, float color);

} // namespace rawdenoise
