#pragma once
// Small per-pixel helpers the finishing and effects bodies share, written as
// their GLSL files write them (same constants, same order of operations), and
// the per-thread row scratch the bodies work in.

#include "platform/ScalarMaths.h"
#include "shaders/cpu/CpuKernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// Per-pixel loops that do not vectorise still gain from newer instruction
// sets (rounding instructions in place of floor calls, fused multiply-add):
// such a loop is built for each and the loader picks one for the machine.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define HALVEX_ROW_LOOP __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define HALVEX_ROW_LOOP
#endif

namespace compute::pixel {

// max(v, 0) that also turns NaN into 0, as the device does.
inline float positive(float v)
{
    return v > 0.0f ? v : 0.0f;
}

using maths::clamp01;

inline float mixf(float a, float b, float t)
{
    return a * (1.0f - t) + b * t;
}

// GLSL's smoothstep as the device computes it: not-a-number gives 0.
inline float sstep(float e0, float e1, float x)
{
    return maths::smoothCubic(clamp01((x - e0) / (e1 - e0)));
}

inline float ramp(float x, float t0, float t1)
{
    return clamp01((x - t0) / std::max(t1 - t0, 0.0001f));
}

inline float gamma18Encode(float v)
{
    return std::pow(v, 0.55531454f);
}

inline float gamma18Decode(float v)
{
    return std::pow(v, 1.80078125f);
}

// A row buffer of this thread, `slot` telling apart the buffers one body
// uses at once. Kept between calls so rows allocate nothing once warm.
inline float *scratch(int slot, std::size_t floats)
{
    thread_local std::vector<float> rows[4];
    std::vector<float> &row = rows[slot];
    if (row.size() < floats)
        row.resize(floats);
    return row.data();
}

// Bodies read their inputs row by row over the output's rows and columns: an
// input smaller than that would be read past its end.
inline void requireCovers(const CpuImage &input, int width, int height)
{
    if (input.width < width || input.height < height)
        throw std::runtime_error("a kernel's input picture is smaller than its output");
}

// The rows firstRow..lastRow of a pass from sampled input 0 to storage image
// 1: each row is loaded into this thread's first scratch row, changed in place
// by change(row, width) and stored.
template <class Change> void forEachRow(const CpuDispatch &d, int firstRow, int lastRow, Change &&change)
{
    const CpuImage &src = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const int width = std::min(d.size.width(), dst.width);
    const int rows = std::min(lastRow, dst.height);
    requireCovers(src, width, rows);
    float *row = scratch(0, std::size_t(width) * 4);
    for (int y = firstRow; y < rows; ++y) {
        src.loadRow(y, 0, width, row);
        change(row, width);
        dst.storeRow(y, 0, width, row);
    }
}

} // namespace compute::pixel
