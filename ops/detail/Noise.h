#pragma once
// The noise model of a decoded picture: the variance of a pixel's luminance as
// a straight line of its signal level, fitted to robust statistics of local
// deviations; and the small helpers that the noise-aware steps share.

#include <cstdint>
#include <span>
#include <vector>

struct Noise {
    double slope = 0.0;
    double offset = 0.0;

    // The model with its variance multiplied by g squared; itself when g is 1.
    Noise scaled(float g) const;
    // max(1e-12, slope x max(0, s) + offset): the variance at signal s.
    double variance(double s) const;
    bool operator==(const Noise &) const = default;
};

// A 3 x 3 neighbourhood's mean and its centre's absolute deviation from it.
struct NoiseSample {
    float signal = 0.0f;
    float deviation = 0.0f;
};

// The model at full resolution and on the picture binned 2 x 2.
struct NoiseEstimate {
    Noise full;
    Noise binned;
};

// 2n + 1 normalised Gaussian weights, n = max(1, ceil(3 sigma)), at most 4096.
std::vector<float> gaussianWeights(float sigma);

// Mean over the clipped (2r + 1)-square window of every pixel, by running sums
// whose cost does not depend on r.
std::vector<float> boxMean(const std::vector<float> &plane, int width, int height, int radius);
// The same into `out` (which may be the plane itself), with `rows` as the
// intermediate plane; all three hold width x height floats.
void boxMeanInto(const float *plane, float *out, float *rows, int width, int height, int radius);

// One plane of boxMeans: the mean of `plane`, or of the products plane x
// times where `times` is given, into `out` (which may be `plane` itself when
// there is no `times`).
struct BoxPlane {
    const float *plane;
    const float *times;
    float *out;
};
// boxMeanInto of each plane (or of the products plane x times, each made as
// the mean reads it) of one size, all in one walk and with no intermediate
// plane. A plane meant in place may be read by the products of planes listed
// before it, never after it.
void boxMeans(std::span<const BoxPlane> planes, int width, int height, int radius);

// Samples on a grid of every fourth pixel from (1, 1), inside the border.
void noiseSamples(const std::vector<float> &plane, int width, int height, std::vector<NoiseSample> &samples);
void noiseSamples(const float *plane, int width, int height, std::vector<NoiseSample> &samples);

// The bin of a signal level that fitNoise sorts samples into, a third of a
// stop wide: floor(3 (log2(signal) + 14)) where that lies in [0, 48), else -1
// (also for a level not above 0, or not a number).
int noiseBinOf(float signal);

// Weighted least squares of the binned variances against signal; never a
// negative term; (0, 0) when no third-of-a-stop bin holds 200 samples.
Noise fitNoise(const std::vector<NoiseSample> &samples);

// Models of the luminance of a picture of `stride` floats per pixel (R, G, B
// first); non-finite luminances count as 0.
NoiseEstimate estimateNoise(const float *pixels, int width, int height, int stride);
// The same models from the picture's luminance plane, made already by
// finiteLuminanceOf of every pixel (a pass that writes the picture can make
// it on the way, sparing the models a read of the whole picture).
NoiseEstimate estimateNoiseOf(const float *luminance, int width, int height);
// The luminance plane the models read: finiteLuminanceOf of every pixel into
// `out` (width x height), on the pool.
void finiteLuminancePlane(const float *pixels, int width, int height, int stride, float *out);

// Radius of colour noise reduction: max(1, lround((s / 2 + 1 / 2) x long side x 2 / 6000)).
int colourNoiseRadius(int width, int height, float strength);
