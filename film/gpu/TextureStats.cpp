/*
 * Works out how much memory a texture takes from its size and format, and prints that for large
 * textures when an environment variable is set.
 */
#include "film/gpu/TextureStats.h"

#include <cstdio>

QString textureStatsLine(const char *name, QSize size, QRhiTexture::Format format)
{
    const int bytesPerPixel = format == QRhiTexture::RGBA32F ? 16 : format == QRhiTexture::RGBA16F ? 8 : 4;
    // Widening to qint64 before multiplying keeps large sizes from overflowing int: 8000x6000 in
    // RGBA32F is 768,000,000 bytes, shown as 768 MB.
    const double mb = double(qint64(size.width()) * size.height() * bytesPerPixel) / 1000000.0;
    if (mb < 10)
        return {};
    // printf rounding, as the rest of the diagnostics; "%.0f" prints no decimal point.
    char line[160];
    std::snprintf(line, sizeof line, "texture %s %dx%d %.0f MB\n", name, size.width(), size.height(), mb);
    return QString::fromUtf8(line);
}

void reportTexture(const char *name, QSize size, QRhiTexture::Format format)
{
    static const bool enabled = qEnvironmentVariableIsSet("HALVEX_GPU_STATS");
    if (!enabled)
        return;
    const QString line = textureStatsLine(name, size, format);
    if (!line.isEmpty())
        std::fputs(line.toUtf8().constData(), stderr);
}
