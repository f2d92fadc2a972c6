/*
 * Runs defringeBand on a band of rows and has its output rows packed one after another in the
 * caller's memory, four floats a pixel.
 */
#include "ops/detail/Defringe.h"

#include "ops/detail/DefringeWork.h"

void cleanEdges(const Defringe &defringe, const float *buffer, int width, int rows, int bandFirst,
                int bandRows, int longSide, float *band)
{
    const size_t rowFloats = size_t(width) * 4;
    DefringeRows to;
    // Both callbacks give the same address for a row, counted from the start of band: at width
    // 100, row 2 begins 800 floats in.
    to.start = [&](int j) { return band + size_t(j) * rowFloats; };
    to.out = [&](int j) { return band + size_t(j) * rowFloats; };
    DefringeWork work;
    defringeBand(defringe, false, true, buffer, width, rows, bandFirst, bandRows, longSide, to, work);
}
