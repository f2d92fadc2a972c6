#pragma once
// Defringing: purple and green lens fringes along bright, high-contrast edges
// take the colour of their surroundings, and the edge clean-up tones down
// halos and coloured rims of any hue. Pictures are RGBA floats; the fourth
// channel is kept. All radii come from the long side of the whole picture.

#include "recipe/DetailRecords.h"

// Context, in pixels, that a tile needs on each side to join without seams.
int defringeMargin(int longSide);

// Threads of one call: the pool's size, at most 16 and as many as the bands
// of rows, and fewer when the bands' planes would pass 2^30 bytes.
int defringeThreadCount(int width, int height, int longSide);

// In place, in bands of rows processed on up to 16 threads, each band reading
// the unchanged picture round it.
void applyDefringe(const Defringe &defringe, float *pixels, int width, int height, int longSide);

// The edge clean-up of one band: `buffer` holds `rows` unchanged picture rows
// of `width` pixels, the band's own `bandRows` from `bandFirst` on; `band`
// holds the band's new rows and is changed in place.
void cleanEdges(const Defringe &defringe, const float *buffer, int width, int rows, int bandFirst,
                int bandRows, int longSide, float *band);
