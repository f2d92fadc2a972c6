#pragma once
// Row access for kernel bodies: RGBA32F pictures are read and written in
// place, other formats go through a per-thread scratch row, so a body's inner
// loop always sees four floats per pixel.
//
// GLSL's min, max and clamp return the other operand when one is NaN on the
// device; minOf/maxOf/clampOf do the same (the comparison is false for NaN),
// so broken pixels take the same road on both executors.

#include "shaders/cpu/CpuKernel.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace compute::rows {

// A scratch row of at least `floats` floats, grown as needed, kept per thread.
inline float *grow(std::vector<float> &scratch, std::size_t floats)
{
    if (scratch.size() < floats)
        scratch.resize(floats);
    return scratch.data();
}

// Row y of `image` from x = 0 on, `width` pixels, as RGBA floats.
inline const float *read(const CpuImage &image, int y, int width, std::vector<float> &scratch)
{
    if (image.format == PixelFormat::RGBA32F)
        return image.rowF32(y);
    float *row = grow(scratch, std::size_t(width) * 4);
    image.loadRow(y, 0, width, row);
    return row;
}

// Where a body writes row y of `image`: the row itself for RGBA32F, else a
// scratch row that commit() converts.
inline float *target(const CpuImage &image, int y, int width, std::vector<float> &scratch)
{
    if (image.format == PixelFormat::RGBA32F)
        return image.rowF32(y);
    return grow(scratch, std::size_t(width) * 4);
}

inline void commit(const CpuImage &image, int y, int width, const float *row)
{
    if (image.format != PixelFormat::RGBA32F)
        image.storeRow(y, 0, width, row);
}

// The pixels across an output covers: the dispatch, cut to the output.
inline int widthOf(const CpuDispatch &d, const CpuImage &out)
{
    return std::min(d.size.width(), out.width);
}

// The last row (exclusive) of a band that an output covers.
inline int endOf(const CpuDispatch &d, const CpuImage &out, int lastRow)
{
    return std::min({lastRow, d.size.height(), out.height});
}

// Inputs read at the output's own pixels must be at least that large.
inline void requireCovers(const CpuImage &input, int width, int height)
{
    if (input.width < width || input.height < height)
        throw std::runtime_error("a kernel's input picture is smaller than its output");
}

inline float maxOf(float v, float floor)
{
    return v > floor ? v : floor;
}
inline float minOf(float v, float ceiling)
{
    return v < ceiling ? v : ceiling;
}
inline float clampOf(float v, float low, float high)
{
    return minOf(maxOf(v, low), high);
}

} // namespace compute::rows
