/*
 * Works on flat histograms in which bin i of colour c sits at c * 256 + i. histogramBehindCurve
 * chooses the counts a curve channel receives, and the functions in the histogram namespace take
 * readings from such a list. Each checks the list's length before indexing into it.
 */
#include "engine/model/PrintHistograms.h"

#include "recipe/CurveMath.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBins = 256;

} // namespace

QList<quint32> histogramBehindCurve(const PrintHistograms &histograms, int channel,
                                    const std::optional<PrintCurves> &curves)
{
    const QList<quint32> &source =
        histograms.beforeCurves.isEmpty() ? histograms.print : histograms.beforeCurves;
    if (channel == 0 || !curves || isStraightCurve(curves->rgb) || source.size() != 3 * kBins)
        return source;
    const MonotoneCurve rgb(curves->rgb);
    QList<quint32> moved(3 * kBins, 0);
    for (int i = 0; i < kBins; ++i) {
        // Bin i stands for the value i / 255, so a curve that maps 0.2 to 0.4 moves bin 51 to bin
        // 102. Several bins can land on one, which is why the counts are added.
        const int j = int(std::lround(rgb.evaluate(i / 255.0) * 255));
        for (int c = 0; c < 3; ++c)
            moved[c * kBins + j] += source[c * kBins + i];
    }
    return moved;
}

namespace histogram {

std::array<double, 3> sharesAt(const QList<quint32> &counts, int bin)
{
    std::array<double, 3> shares{};
    if (counts.size() != 3 * kBins || bin < 0 || bin >= kBins)
        return shares;
    double total = 0;
    for (int i = 0; i < kBins; ++i)
        total += counts[i];
    if (total > 0)
        for (int c = 0; c < 3; ++c)
            shares[c] = counts[c * kBins + bin] / total;
    return shares;
}

quint32 scalePeak(const QList<quint32> &counts, int first, int last)
{
    // Starting at 1 lets a caller divide by the result even when the list is empty.
    quint32 peak = 1;
    for (int c = std::max(first, 0); c <= last && (c + 1) * kBins <= counts.size(); ++c)
        for (int i = 1; i < kBins - 1; ++i)
            peak = std::max(peak, counts[c * kBins + i]);
    return peak;
}

std::optional<std::pair<int, int>> tightenedEnds(const QList<quint32> &counts, int channel)
{
    if (counts.size() != 3 * kBins)
        return std::nullopt;
    // RGB and luma read all three colours, the colour curves their own.
    const bool allThree = channel == 0 || channel == 4;
    std::array<double, kBins> level{};
    double sum = 0;
    for (int i = 0; i < kBins; ++i) {
        for (int c = 0; c < 3; ++c)
            if (allThree || c == channel - 1)
                level[i] += counts[c * kBins + i];
        sum += level[i];
    }
    if (!(sum > 0))
        return std::nullopt;
    std::array<double, kBins> smooth{};
    for (int i = 0; i < kBins; ++i) {
        const int from = std::max(0, i - 2);
        // The window shrinks at both ends and the divisor with it: bin 0 is the mean of bins 0 to
        // 2, divided by 3.
        const int to = std::min(kBins - 1, i + 2);
        double total = 0;
        for (int k = from; k <= to; ++k)
            total += level[k];
        smooth[i] = total / (to - from + 1);
    }
    // Smoothed bins 2 to 253 together still cover all 256 bins, so with a sum above 0 the peak is
    // above 0 and both searches below find a bin.
    double peak = 0;
    for (int i = 2; i <= 253; ++i)
        peak = std::max(peak, smooth[i]);
    const double threshold = peak / 40;
    int black = 254;
    for (int i = 0; i <= 253; ++i)
        if (smooth[i] >= threshold) {
            black = i;
            break;
        }
    int white = 1;
    for (int i = 255; i >= 2; --i)
        if (smooth[i] >= threshold) {
            white = i;
            break;
        }
    // Black and white must lie at least 26 bins apart: 25 / 255 is 0.098 and gives none, 26 / 255
    // is 0.102 and passes.
    if ((white - black) / 255.0 < 0.1)
        return std::nullopt;
    return std::pair(black, white);
}

} // namespace histogram
