#pragma once

#include "platform/Matrix3.h"
#include "shaders/blocks/GpuTypes.h"

#include <cstddef>

// One column of a matrix as a uniform block's vector, the fourth lane empty
// (the kernels multiply by three such columns).
inline float4 matrixColumn(const Matrix3 &m, int col)
{
    const auto first = std::size_t(col * 3);
    return {m[first], m[first + 1], m[first + 2], 0};
}
