#pragma once
// One band of a defringe run, streamed row by row: every filter stage keeps
// only the rows its window still needs, in rings, so a band's planes stay
// small enough to live in the core's caches instead of in full-size buffers
// that each pass sweeps through memory. The values are those of the
// whole-plane filters: column means walk the band's rows from its top with
// the same running sums, and minima and maxima are exact.

#include "ops/detail/PlaneFilters.h"
#include "recipe/DetailRecords.h"

#include <functional>
#include <vector>

// Rows of `width` floats, row y in slot y modulo the ring's height.
struct RowRing {
    std::vector<float> values;
    int width = 0, height = 1;
    void fit(int w, int h);
    float *at(int y) { return values.data() + size_t(y % height) * size_t(width); }
};

// The rings and lines of one worker, reused from band to band.
struct DefringeWork {
    // Fringe removal: the luminance's row means, the log luminance's row
    // maxima and minima, the fringe strength and the keep weight and chroma
    // ratios' row means.
    RowRing meanRows, maxRows, minRows, strength, keep, ratio[3];
    // Edge clean-up: log luminance, its row minima and maxima, and the
    // column extremes' row means.
    RowRing level, lowRows, highRows, lowMeans, highMeans;
    std::vector<double> sums[7];
    std::vector<float> line[8];
    PlaneScratch scratch;
};

// Where one band's rows go: `start(j)` holds the j-th band row's value before
// the edge clean-up when the fringe removal is off; the result is written to
// `out(j)`, which may be the same row, or the buffer's own row.
struct DefringeRows {
    std::function<const float *(int)> start;
    std::function<float *(int)> out;
};

// The fringe removal (when `fringes`) and the edge clean-up (when `edges`) of
// one band: `buffer` holds `rows` unchanged rows of `width` RGBA pixels, the
// band's own `bandRows` from `bandFirst` on. Each band row is written once,
// after the last read of its buffer row.
void defringeBand(const Defringe &defringe, bool fringes, bool edges, const float *buffer, int width,
                  int rows, int bandFirst, int bandRows, int longSide, const DefringeRows &to,
                  DefringeWork &work);
