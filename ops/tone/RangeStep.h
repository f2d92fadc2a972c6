#pragma once
// "Smart contrast": pushes tones apart around the picture's middle tone (or
// together), between ends measured once on the whole picture.

namespace dynrange {

struct LogRange {
    float median = 0;
    float low = -4;
    float high = 4;
};

LogRange rangeOf(const float *rgba, int width, int height);
// clipLevel: log2 of the clip, the negated exposure.
void applyRange(double amount, const LogRange &range, float *rgba, int width, int height, double clipLevel);

} // namespace dynrange
