#pragma once
// The fixed-format lines of scripted runs. Test tools compare them, so their
// formats are part of the interface; numbers are always written the C way
// ("1.5"), whatever the process locale. Each line ends with "\n".

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace automation {

// Grey levels of every fourth pixel of every fourth row of the 8-bit grey
// copy of an image; none for an empty image.
struct LevelStatistics {
    double mean = 0;
    int p10 = 0; // the sorted values at n/10, n/2 and 9n/10
    int p50 = 0;
    int p90 = 0;
};
std::optional<LevelStatistics> levelStatistics(const QImage &image);

// "level EV %.2f mean %.2f p10 %d p50 %d p90 %d"
QByteArray levelLine(double exposureEV, const LevelStatistics &levels);

// "renders after the first: median %.1f ms, fastest %.1f, slowest %.1f (%zu)"
// over the samples after the first (the median the upper of two middles);
// empty when there are none.
QByteArray renderStatisticsLine(const std::vector<double> &samples);

// "final exposureEV %.4f"
QByteArray finalExposureLine(double exposureEV);

// "geometry: straighten %.2f, crop %s" with the crop's x y w h at four
// decimals, or "none".
QByteArray geometryLine(double straighten, const std::optional<QRectF> &crop);

// "%s  %.0f ms": the status text and the last render's time.
QByteArray statusLine(const QString &status, double lastRenderMs);

// "full quality: %s, %lld ms after the zoom", "WxH shown" or "not used".
QByteArray fullQualityLine(const std::optional<QSize> &shown, qint64 ms);

// "full quality region %.6f %.6f %.6f %.6f"
QByteArray fullQualityRegionLine(const QRectF &region);

// "edit %d: full quality again %lld ms after it"
QByteArray detailEditLine(int edit, qint64 ms);

// "memory: %.0f MB in use, %.0f MB at the most" (MB of 1,000,000 bytes)
QByteArray memoryLine(double bytesInUse, double bytesAtMost);

// "pick %d: %.1f K, tint %.2f"
QByteArray pickLine(int pick, double temperature, double tint);

// "print pick: Y %.3f M %.3f (%s)"
QByteArray printPickLine(double shiftY, double shiftM, const QString &status);

// "mode %d: wb=%d %s" with the recipe as compact JSON
QByteArray modeLine(int count, int whiteBalanceMode, const QByteArray &recipeJson);

// "randomized: %s" with the recipe as compact JSON
QByteArray randomizedLine(const QByteArray &recipeJson);

} // namespace automation
