/*
 * Builds the RGB to LMS matrix by chaining the inverse of xyzToRgbD65 with a white-scaled cone
 * matrix, then inverts the product for the way back.
 */
#include "film/GamutLms.h"

GamutLms gamutLmsFor(const Matrix3 &xyzToRgbD65)
{
    // Worked in double so that white maps to white well within float precision.
    const auto oklab =
        matrixFromRows<double>({0.8189330101, 0.3618667424, -0.1288597137, 0.0329845436, 0.9293118715,
                                0.0361456387, 0.0482003018, 0.2643662691, 0.6338517070});
    const auto rgbToXyz = inverse(castMatrix<double>(xyzToRgbD65));
    const std::array<double, 3> white = rgbToXyz * std::array<double, 3>{1, 1, 1};
    const std::array<double, 3> cones = oklab * white;
    // Multiplying on the left scales the rows, so each cone's response to white becomes 1.
    const auto adapted = diagonalMatrix(1 / cones[0], 1 / cones[1], 1 / cones[2]) * oklab;
    const auto toLms = adapted * rgbToXyz;
    return {castMatrix<float>(toLms), castMatrix<float>(inverse(toLms))};
}
