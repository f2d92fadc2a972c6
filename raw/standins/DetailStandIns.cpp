/*
 * Reports zero noise and leaves the pixel buffers as they were.
 */
#include "raw/standins/DetailStandIns.h"

void estimateNoise(const float *, int, int, int, Noise &fine, Noise &coarse)
{
    // Both are overwritten, so a reused Noise comes back with a and b at 0.
    fine = {};
    coarse = {};
}

void repairOvershoot(float *, int, int, int, const Noise &) {}
void suppressFalseColour(float *, int, int, int) {}
void reduceColourNoise(float *, int, int, int, const Noise &, float, int) {}
void reduceColourNoiseAdaptive(float *, int, int, int, const Noise &, const Noise &, float) {}
void sharpenCapture(float *, int, int, int, const Noise &, float, int) {}

