/*
 * Builds one line of statistics that sets the floats given to the encoder against the decoded
 * ones, in a single pass over the input values.
 */
#include "io/QuickPreviewSelfTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

QByteArray quickPreviewSelfTestLine(const std::vector<float> &rgbIn, const float *rgbaOut, long long bytes)
{
    // Maxima and minima start at 0, so they are taken together with it.
    double inMax = 0, inMin = 0, inSum = 0, outMax = 0, outMin = 0, outSum = 0, worst = 0;
    std::size_t below = 0;
    const std::size_t values = rgbIn.size();
    for (std::size_t i = 0; i < values; ++i) {
        const double in = rgbIn[i];
        // Skips the decoded alpha: input value 7 is channel 1 of pixel 2 and is found at 2 * 4 + 1
        // = 9.
        const double out = rgbaOut[(i / 3) * 4 + i % 3];
        inMax = std::max(inMax, in);
        inMin = std::min(inMin, in);
        outMax = std::max(outMax, out);
        outMin = std::min(outMin, out);
        inSum += in;
        outSum += out;
        below += in < 0 ? 1 : 0;
        // Near zero even a tiny difference would give a huge ratio, so dark and negative values
        // are left out.
        if (in > 0.01)
            worst = std::max(worst, std::abs(out - in) / in);
    }
    // Avoids dividing by zero for an empty picture.
    const double n = values > 0 ? double(values) : 1.0;
    char line[320];
    std::snprintf(
        line, sizeof line,
        "qp selftest: in max %.3f min %.4f mean %.5f (%zu below 0); out max %.3f min %.4f mean %.5f; "
        "worst relative %.3f; %lld KB\n",
        inMax, inMin, inSum / n, below, outMax, outMin, outSum / n, worst, bytes / 1024);
    return QByteArray(line);
}
