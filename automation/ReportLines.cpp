/*
 * Formats the results of scripted runs as lines of text, each ended by a newline, and works out
 * the figures for two of them. Numbers pass through fixed or whole, so the text does not change
 * with the locale. levelStatistics supplies the values for levelLine, while renderStatisticsLine
 * sorts and picks from its samples itself. Where there is too little to measure, the result is
 * empty.
 */
#include "automation/ReportLines.h"

#include <algorithm>
#include <charconv>

namespace automation {

namespace {

// Fixed notation as printf's "%.Nf" writes it in the C locale (the exact
// binary value rounded, 12.25 to one decimal is 12.2), whatever the locale.
QByteArray fixed(double value, int decimals)
{
    // Large enough for any finite double at the few decimals used here: the largest has 309 digits
    // before the point.
    char text[400];
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // to_chars writes no terminating zero, so the length has to come from the end pointer.
    return QByteArray(text, int(end.ptr - text));
}

QByteArray whole(qint64 value)
{
    return QByteArray::number(value);
}

QByteArray line(const QByteArray &text)
{
    return text + '\n';
}

} // namespace

std::optional<LevelStatistics> levelStatistics(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    // With one byte per pixel, a row can be read directly as levels from 0 to 255.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<int> values;
    // Rounded up because sampling starts at 0: a width of 10 gives columns 0, 4 and 8, and (10 +
    // 3) / 4 is 3.
    values.reserve(size_t((grey.width() + 3) / 4) * size_t((grey.height() + 3) / 4));
    for (int y = 0; y < grey.height(); y += 4) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); x += 4)
            values.push_back(row[x]);
    }
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    double sum = 0;
    for (int v : values)
        sum += v;
    // The percentiles are picked by index, without interpolation: for n = 10 they are values[1],
    // values[5] and values[9]. The check for an empty list above keeps the indexes in range and n
    // from being 0.
    return LevelStatistics{sum / double(n), values[n / 10], values[n / 2], values[9 * n / 10]};
}

QByteArray levelLine(double exposureEV, const LevelStatistics &levels)
{
    return line("level EV " + fixed(exposureEV, 2) + " mean " + fixed(levels.mean, 2) + " p10 " +
                whole(levels.p10) + " p50 " + whole(levels.p50) + " p90 " + whole(levels.p90));
}

QByteArray renderStatisticsLine(const std::vector<double> &samples)
{
    // The first sample is dropped below, so two are the least that leave a figure.
    if (samples.size() < 2)
        return {};
    // The samples 90, 12, 10, 13 and 11 leave 10, 11, 12 and 13 after sorting; the median is
    // after[2] = 12, the upper of the middle two.
    std::vector<double> after(samples.begin() + 1, samples.end());
    std::sort(after.begin(), after.end());
    const size_t n = after.size();
    return line("renders after the first: median " + fixed(after[n / 2], 1) + " ms, fastest " +
                fixed(after.front(), 1) + ", slowest " + fixed(after.back(), 1) + " (" + whole(qint64(n)) +
                ")");
}

QByteArray finalExposureLine(double exposureEV)
{
    return line("final exposureEV " + fixed(exposureEV, 4));
}

QByteArray geometryLine(double straighten, const std::optional<QRectF> &crop)
{
    // The order is x, y, width, height; without a crop the word none fills the field.
    const QByteArray cropText = crop ? fixed(crop->x(), 4) + ' ' + fixed(crop->y(), 4) + ' ' +
                                           fixed(crop->width(), 4) + ' ' + fixed(crop->height(), 4)
                                     : QByteArray("none");
    return line("geometry: straighten " + fixed(straighten, 2) + ", crop " + cropText);
}

QByteArray statusLine(const QString &status, double lastRenderMs)
{
    return line(status.toUtf8() + "  " + fixed(lastRenderMs, 0) + " ms");
}

QByteArray fullQualityLine(const std::optional<QSize> &shown, qint64 ms)
{
    const QByteArray what =
        shown ? whole(shown->width()) + 'x' + whole(shown->height()) + " shown" : QByteArray("not used");
    return line("full quality: " + what + ", " + whole(ms) + " ms after the zoom");
}

QByteArray fullQualityRegionLine(const QRectF &region)
{
    return line("full quality region " + fixed(region.x(), 6) + ' ' + fixed(region.y(), 6) + ' ' +
                fixed(region.width(), 6) + ' ' + fixed(region.height(), 6));
}

QByteArray detailEditLine(int edit, qint64 ms)
{
    return line("edit " + whole(edit) + ": full quality again " + whole(ms) + " ms after it");
}

QByteArray memoryLine(double bytesInUse, double bytesAtMost)
{
    // A megabyte is a million bytes here, so 1.5e9 bytes print as 1500 MB.
    return line("memory: " + fixed(bytesInUse / 1e6, 0) + " MB in use, " + fixed(bytesAtMost / 1e6, 0) +
                " MB at the most");
}

QByteArray pickLine(int pick, double temperature, double tint)
{
    return line("pick " + whole(pick) + ": " + fixed(temperature, 1) + " K, tint " + fixed(tint, 2));
}

QByteArray printPickLine(double shiftY, double shiftM, const QString &status)
{
    return line("print pick: Y " + fixed(shiftY, 3) + " M " + fixed(shiftM, 3) + " (" + status.toUtf8() +
                ")");
}

QByteArray modeLine(int count, int whiteBalanceMode, const QByteArray &recipeJson)
{
    // The JSON is inserted as it comes, so it must hold no line break if the report is to stay on
    // one line.
    return line("mode " + whole(count) + ": wb=" + whole(whiteBalanceMode) + ' ' + recipeJson);
}

QByteArray randomizedLine(const QByteArray &recipeJson)
{
    return line("randomized: " + recipeJson);
}

} // namespace automation
