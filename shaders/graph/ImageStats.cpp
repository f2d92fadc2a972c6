/*
 * Formats and prints diagnostics to standard error; both report functions return at once unless
 * statsEnabled, whose answer is fixed at its first call.
 */
#include "shaders/graph/ImageStats.h"

#include <cstdio>

namespace compute {

bool statsEnabled()
{
    static const bool enabled = qEnvironmentVariableIsSet("HALVEX_GPU_STATS");
    return enabled;
}

QString imageStatsLine(const char *name, QSize size, PixelFormat format)
{
    // The product is taken in 64 bits, so large sizes do not overflow. An RGBA16F image of
    // 6000x4000 takes 8 bytes a pixel, 192000000 bytes, and prints as 192 MB.
    const double mb = double(qint64(size.width()) * size.height() * bytesPerPixel(format)) / 1000000.0;
    if (mb < 10)
        return {};
    // printf rounding, as the rest of the diagnostics; "%.0f" prints no decimal point.
    char line[160];
    std::snprintf(line, sizeof line, "texture %s %dx%d %.0f MB\n", name, size.width(), size.height(), mb);
    return QString::fromUtf8(line);
}

void reportImage(const char *name, QSize size, PixelFormat format)
{
    if (!statsEnabled())
        return;
    const QString line = imageStatsLine(name, size, format);
    if (!line.isEmpty())
        std::fputs(line.toUtf8().constData(), stderr);
}

void reportRoad(const char *road, const QString &device)
{
    if (!statsEnabled())
        return;
    std::fprintf(stderr, "compute road %s: %s\n", road, device.toUtf8().constData());
}

} // namespace compute
