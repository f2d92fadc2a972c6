#pragma once
// Opposed highlight reconstruction: rebuilds clipped photosites of a colour
// filter mosaic, before demosaicing, from the two other colours around them,
// corrected by colour statistics of bright photosites that did not clip.

// mosaic: width x height floats, row-major, black-subtracted, 1.0 at the white
// level, times the white-balance gain of each photosite's colour; rewritten in
// place when something is clipped, else left bit for bit untouched.
// pattern: colour (0 red, 1 green, 2 blue) of photosite (y, x) is
// pattern[y % patternSize][x % patternSize]; patternSize is 2 (Bayer) or 6.
// gains: the three white-balance gains the mosaic carries (green 1).
// light: the chosen white in camera channels (each > 0).
// coloured: keep highlight colour (bright blocks, ratio tiles, wider ratio limits).
// Sides below 9 or a patternSize of 0 or less leave the mosaic untouched.
// Set HALVEX_OPPOSED_LOG to print the measured levels to standard error.
void reconstructOpposed(float *mosaic, int width, int height, const int pattern[6][6], int patternSize,
                        const float gains[3], const float light[3], bool coloured);
