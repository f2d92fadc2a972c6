#pragma once
// The colour step's own operations on an RGBA working picture (R, G, B
// changed in place, A never): the false-colour infrared look, the 3 x 3
// channel mixer and colour contrast. Radii follow the whole picture's long
// side, so a tile and the whole picture agree.

#include "platform/Matrix3.h"

#include <array>

// Mode 0 off; 12, 21, 25: the yellow, orange and red filters.
void applyInfrared(int mode, float *rgba, int width, int height, int longSide);
// Nine percentages, row by row (output red from R, G, B; then green; blue).
void applyChannelMixer(const MatrixRows<double> &percent, float *rgba, int width, int height);
// Raises (or lowers) local colour differences and weak chroma in Oklab,
// leaving lightness alone; amounts beyond +-100 act as +-100.
void applyColorContrast(double amount, float *rgba, int width, int height, int longSide);

// Channels as the colour step reads them: below 0, infinite or not a number
// count as 0.
float colourInput(float v);
