#pragma once
// Stand-ins for the noise model and the CPU detail steps that the RAW decode
// calls. Each is the least that lets a decode run (they measure and change
// nothing); each is replaced by its real code, never grown here. A decode that
// asks for one of these steps records its name below in
// DecodedPicture::skippedSteps, so the result never looks complete; the names
// go with the stand-ins.

namespace skipped {
inline constexpr const char *falseColour = "false colour removal";
inline constexpr const char *noiseReduction = "noise reduction";
inline constexpr const char *captureSharpening = "capture sharpening";
} // namespace skipped

struct Noise {
    double a = 0.0;
    double b = 0.0;
};

// The detail steps take pictures of rows of pixels `stride` floats apart.
void estimateNoise(const float *pixels, int width, int height, int stride, Noise &fine, Noise &coarse);
void repairOvershoot(float *pixels, int width, int height, int stride, const Noise &fine);
void suppressFalseColour(float *pixels, int width, int height, int stride);
void reduceColourNoise(float *pixels, int width, int height, int stride, const Noise &noise, float strength,
                       int radiusFactor);
void reduceColourNoiseAdaptive(float *pixels, int width, int height, int stride, const Noise &coarse,
                               const Noise &fine, float strength);
void sharpenCapture(float *pixels, int width, int height, int stride, const Noise &noise, float sigma,
                    int iterations);
