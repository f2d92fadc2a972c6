#pragma once
// The two histograms of a render: the finished print's counts and the counts
// the curve stage receives (empty when the look has no curves). Each list is
// empty or 3 × 256 long: red bins, then green, then blue. With them, the
// readings the histogram strip and the curves editor show of them.

#include "recipe/Curves.h"

#include <QList>

#include <array>
#include <optional>
#include <utility>

struct PrintHistograms {
    QList<quint32> print;
    QList<quint32> beforeCurves;
};

// The counts the given curve channel (0 RGB, 1 red, 2 green, 3 blue, 4 luma)
// receives: for red, green, blue and luma under a bent RGB curve, the
// histogram moved through that curve.
QList<quint32> histogramBehindCurve(const PrintHistograms &histograms, int channel,
                                    const std::optional<PrintCurves> &curves);

namespace histogram {

// Shares at or below this fraction of the pixels count as no clipping.
inline constexpr double clipShare = 0.0005;

// The red, green and blue shares of a 3 × 256 list at one bin, of the red
// channel's total; all 0 when that total is 0.
std::array<double, 3> sharesAt(const QList<quint32> &counts, int bin);

// The largest count of bins 1 to 254 over channels first to last, at least
// 1: the end bins, where clipped pixels pile up, never set a drawing's scale.
quint32 scalePeak(const QList<quint32> &counts, int first, int last);

// The black and white bins that "Tighten" moves a curve channel's ends to:
// where the five-bin smoothed levels first reach a fortieth of their peak
// from either end. None when the counts are not 3 × 256, hold nothing, or
// the two ends lie less than a tenth of the range apart.
std::optional<std::pair<int, int>> tightenedEnds(const QList<quint32> &counts, int channel);

} // namespace histogram
