#pragma once
// How deep inside the clipped areas of a picture each pixel lies, for the
// coloured-glow repair.

#include "platform/UnsetBuffer.h"

#include <cstdint>

// Chamfer distance of each clipped pixel (flag not 0; one flag a pixel, rows
// `width` long) to the nearest unclipped one, then two rounds of a box mean
// of radius max(2, longer side / 400) over rows then columns, each setting
// the unclipped pixels back to 0.
unset::Buffer<float> glowDepthOf(const uint8_t *clipped, int width, int height);
