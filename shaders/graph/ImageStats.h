#pragma once
// Large-image statistics for tuning memory use, printed to standard error
// when HALVEX_GPU_STATS is set, and the line saying which road a graph takes.

#include "shaders/cpu/CpuKernel.h"

#include <QSize>
#include <QString>

namespace compute {

// Whether HALVEX_GPU_STATS is set (read once per process).
bool statsEnabled();

// The statistics line for an image of that size and format, or an empty
// string when it stays under 10 MB.
QString imageStatsLine(const char *name, QSize size, PixelFormat format);

// Prints imageStatsLine when the statistics are on.
void reportImage(const char *name, QSize size, PixelFormat format);

// Prints "compute road <road>: <device>" when the statistics are on.
void reportRoad(const char *road, const QString &device);

} // namespace compute
