#pragma once
// AMaZE (Aliasing Minimization and Zipper Elimination) demosaic over 160 x 160
// tiles whose 16-sample aprons mirror the picture at its edges.

#include <cstdint>

// The 32-bit pattern word of a 2x2 pattern: the colour of (row, column) is
// (word >> 2 * (2 * (row % 8) + column % 2)) & 3.
std::uint32_t amazePatternWord(const int pattern2x2[4]);

// normalised: width x height samples in [0, 1]. out: width x height pixels
// `stride` floats apart (3 or 4); red, green and blue of every pixel are
// written in normalised units (a fourth value untouched); NaN results become
// 0.5, +inf 1 and -inf 0. clipPoint is the normalised level from which samples
// count as clipped. Sides of at least 33 are needed (the aprons read rows and
// columns up to 32).
void demosaicAMaZE(const float *normalised, float *out, int width, int height, std::uint32_t patternWord,
                   float clipPoint, int stride = 4);
