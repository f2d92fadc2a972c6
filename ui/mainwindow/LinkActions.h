#pragma once
// The settings the control link's DNG actions read, turned into what the
// Document takes.

#include <cmath>

namespace linkactions {

// "superScaleKind" below 2 is kind 1 (Faithful), else 2 (Cleaned up).
inline int superScaleKind(int stored)
{
    return stored < 2 ? 1 : 2;
}

// "denoiseAmount" rounded to the nearest whole number, halves away from zero.
inline int denoiseAmount(double stored)
{
    return int(std::round(stored));
}

} // namespace linkactions
