#pragma once
// Large-texture statistics for tuning memory use, printed to standard error
// when HALVEX_GPU_STATS is set.

#include <QSize>
#include <QString>
#include <QtGui/private/qrhi_p.h>

// The statistics line for a texture of that size and format, or an empty
// string when it stays under 10 MB.
QString textureStatsLine(const char *name, QSize size, QRhiTexture::Format format);

// Prints textureStatsLine when HALVEX_GPU_STATS is set (read once per process).
void reportTexture(const char *name, QSize size, QRhiTexture::Format format);
