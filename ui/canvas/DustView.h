#pragma once
// The "Visualize dust" map: what stands out of its surroundings in the
// display image, as grey. Widget-free.

#include <QImage>

#include <vector>

namespace dustview {

inline constexpr int maxWidth = 1600;

// The box-blur radius for a map of this width: max(3, width / 110).
int blurRadius(int width);
// Two box passes of the radius over every row, then every column, then both
// again; each sample the mean of its window, which shrinks at the edges.
void boxBlur(std::vector<float> &values, int width, int height, int radius);
// The grey value of a difference at a sensitivity 0..100 (clamped).
int mapValue(float difference, double sensitivity);
// The map of a display image (scaled to 1600 px across when wider), 8-bit grey.
QImage dustMap(const QImage &image, double sensitivity);

} // namespace dustview
