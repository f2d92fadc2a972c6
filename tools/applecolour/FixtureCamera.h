#pragma once
// The camera of the synthetic test DNGs: the generator of the camera colour
// file measures "its" colour from this matrix, and the DNG writer of the tests
// writes it as ColorMatrix1.

#include "platform/Matrix3.h"

#include <array>

namespace fixturecamera {

inline constexpr const char *kMake = "Halvex Labs";
inline constexpr const char *kModel = "Testcam 1";
// XYZ (D65) to camera RGB, row by row.
inline constexpr MatrixRows<double> kColorMatrix{0.6461, -0.0907, -0.0882, -0.4300, 1.2184,
                                                 0.2378, -0.0819, 0.1944,  0.5931};
inline constexpr int kBlack = 512;
inline constexpr int kWhite = 15000;
// Mosaic size of the fixtures the camera colour entry is measured on.
inline constexpr int kWidth = 128;
inline constexpr int kHeight = 96;

} // namespace fixturecamera
