#pragma once
// A picture's lens distortion: the model, where its data came from and the
// zoom that keeps the corrected frame filled; where it is found (the file's
// own data or the lens database) and how it is undone.

#include "ops/lens/LensQuery.h"
#include "platform/UnsetBuffer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lens {

// One plane of a DNG WarpRectilinear opcode.
struct WarpPlane {
    double kr0 = 1.0, kr1 = 0.0, kr2 = 0.0, kr3 = 0.0; // radial
    double kt0 = 0.0, kt1 = 0.0;                       // tangential
};

// Models: 0 none, 1 nikon, 2 poly3, 3 poly5, 4 ptlens, 5 sampled, 6 DNG warp.
struct Distortion {
    int32_t model = 0;
    float k1 = 0.0f, k2 = 0.0f, k3 = 0.0f, k4 = 0.0f;
    float radius = 1.0f;        // pixels that the normalised radius 1 stands for, before the zoom
    float scale = 1.0f;         // zoom of the corrected picture about its centre
    std::vector<float> samples; // model 5: the factor at radii 0, sampleStep, ...
    float sampleStep = 1.0f;
    std::vector<WarpPlane> planes; // model 6
    double centreX = 0.0, centreY = 0.0;
    std::string source; // "Sony's data", "Lensfun: <lens>", ...

    // The factor g(u) of a radial model at the normalised radius u (1 for
    // models outside 1 to 5).
    float factor(float u) const;
    // For a distance rho from the centre of the corrected picture: the factor
    // that gives the distance in the uncorrected picture.
    float radialFactor(float rho) const;
};

// The zoom at which no distance between the half short side and the half
// diagonal is sent further out than itself; 1 when none in [0.5, 2] does.
float autoScale(Distortion distortion, int width, int height);

// Samples a curve into model 5's table: 4096 values over radii 0 to 2.
void tabulate(Distortion &distortion, const std::function<double(double)> &curve);

// The distortion of the picture of a RAW file, `width` by `height` as decoded:
// the file's own data when `useFileData` and no profile is chosen, else the
// lens database; the default record when nothing applies.
Distortion lensDistortionFor(const std::string &path, const LensQuery &query, int width, int height,
                             const std::string &lensFolder, bool useFileData);

// Straightens the picture (width x height pixels of `channels` floats, 3 or 4;
// a fourth channel is carried along) through the distortion's mapping.
void correctDistortion(unset::Buffer<float> &picture, int width, int height, const Distortion &distortion,
                       int channels = 3);

struct Rgb {
    float r, g, b;
};
// The picture's value at (x, y), pixel centres at whole numbers: Catmull-Rom
// over 4 x 4 pixels, edge pixels repeated beyond the border.
Rgb sampleBicubic(const float *picture, int width, int height, float x, float y, int channels = 3);

} // namespace lens
