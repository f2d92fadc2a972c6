#pragma once
// Working state of one opposed highlight reconstruction: the light-scale copy
// of the mosaic, its levels, block flags and tile statistics, and the lookups
// over them. Everything lives for one call.

#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"
#include "raw/MaskScan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace opposed {

constexpr int kTile = 144;

struct State {
    int width = 0, height = 0;
    int patternSize = 0;
    const int (*pattern)[6] = nullptr;
    bool coloured = false;
    float k[3] = {1, 1, 1}; // gains[c] * light[c]: raw values per light-scale unit
    float light[3] = {1, 1, 1};
    float gains[3] = {1, 1, 1};
    float saturation[3] = {1, 1, 1};
    float clip[3] = {1, 1, 1};
    float neutralCeiling = 1;

    unset::Buffer<float> L; // light scale, width x height

    // Block planes of a 24 MP picture are megabytes each: made in huge pages
    // and written on the pool, not zeroed by one thread first.
    int blocksX = 0, blocksY = 0;       // W3, H3
    unset::Buffer<std::uint8_t> flags; // [c][by][bx]
    // [by][bx]: 1 where any colour's flag is.
    unset::Buffer<std::uint8_t> anyFlag;
    unset::Buffer<std::uint8_t> nearClip;
    // [by][bx]: 1 where any colour is near a clip.
    unset::Buffer<std::uint8_t> nearAny;
    unset::Buffer<std::uint8_t> bright;

    int tilesX = 0, tilesY = 0;             // TW, TH
    std::vector<float> chroma;              // [ty][tx][c], every entry settled after its fill
    std::vector<float> colour;              // [ty][tx][c]
    std::vector<std::uint8_t> colourFilled; // [ty][tx]
    std::vector<float> ratio;               // [ty][tx][c][k]
    std::vector<std::uint8_t> ratioFilled;

    // The colours of row y by column phase: a loop along the row steps the
    // phase (nextPhase) in place of a remainder per photosite.
    const int *rowColours(int y) const { return pattern[y % patternSize]; }
    int nextPhase(int phase) const { return phase + 1 == patternSize ? 0 : phase + 1; }
    float at(int y, int x) const { return L[std::size_t(y) * width + x]; }
    int blockIndex(int y, int x) const
    {
        const int by = y / 3 < blocksY - 1 ? y / 3 : blocksY - 1;
        const int bx = x / 3 < blocksX - 1 ? x / 3 : blocksX - 1;
        return by * blocksX + bx;
    }
    std::uint8_t flag(int c, int block) const { return flags[std::size_t(c) * blocksX * blocksY + block]; }

    // Opposed estimate of photosite (y, x) of colour c: the cube of the mean of
    // the two other colours' 3x3 cube-root means.
    float opposedEstimate(int y, int x, int c) const;
    // Mean of channel k over the 5x5 window; false when the window holds none.
    bool channelMean5(int y, int x, int k, float &mean) const;
    float chromaAt(int y, int x, int c) const;
    float colourRatio(int y, int x, int a, int b) const;
    float ratioTile(int y, int x, int c, int k) const;
};

constexpr int kMeanLanes = 16;

// channelMean5 of channel k for `count` (1 to kMeanLanes) photosites xs of
// Bayer row y, all in one column phase and at least two photosites from
// every edge: each lane adds the values channelMean5 adds for its photosite,
// in the same order, so that each mean and `found` are the same.
void bayerMeans5(const State &s, int y, const int *xs, int count, int k, float *mean, bool *found);

// Passes 1 to 8: scales, levels, flags and statistics. False when nothing is
// clipped (the mosaic is then left alone).
bool measure(State &s, const float *mosaic);
// Rebuild of every clipped photosite and the write-back into the mosaic.
void rebuild(const State &s, float *mosaic);

// Runs site(x, phase, block) along row y, x ascending, over the photosites
// of the blocks for which wanted(block) holds; the rest are passed over a
// block at a time. The last block of the row takes the columns left over.
template <class Wanted, class Site> void forBlocksOfRow(const State &s, int y, Wanted wanted, Site site);
// forBlocksOfRow over the blocks whose byte in `blocks` (one a block, laid
// out as the flags' planes) is not 0, found eight at a time.
template <class Site>
void forFlaggedBlocksOfRow(const State &s, int y, const std::uint8_t *blocks, Site site);

// Runs rowWork(row) for rows 0 .. rows - 1 on the pass's workers, in runs of
// rows taken by whichever worker is free (up to sixteen runs a worker). Each
// row's work is its own, so any split gives the same result; a worker held
// up by another program on a busy machine delays only the run it holds,
// where a fixed share of the rows each held up the whole pass.
template <class RowWork> void forEachRow(int rows, RowWork rowWork);

template <class Site> void forFlaggedBlocksOfRow(const State &s, int y, const std::uint8_t *blocks, Site site)
{
    const int rowStart = std::min(y / 3, s.blocksY - 1) * s.blocksX;
    const std::uint8_t *row = blocks + rowStart;
    for (int bx = maskscan::nextFlagged(row, 0, s.blocksX); bx < s.blocksX;
         bx = maskscan::nextFlagged(row, bx + 1, s.blocksX)) {
        const int xEnd = bx == s.blocksX - 1 ? s.width : 3 * bx + 3;
        for (int x = 3 * bx, phase = x % s.patternSize; x < xEnd; ++x, phase = s.nextPhase(phase))
            site(x, phase, rowStart + bx);
    }
}

template <class RowWork> void forEachRow(int rows, RowWork rowWork)
{
    const int threads = workers::poolSizeUpTo(16);
    workers::forPieces(rows, std::min(rows, threads * 16), threads, [&](int first, int last) {
        for (int row = first; row < last; ++row)
            rowWork(row);
    });
}

template <class Wanted, class Site> void forBlocksOfRow(const State &s, int y, Wanted wanted, Site site)
{
    const int rowStart = std::min(y / 3, s.blocksY - 1) * s.blocksX;
    for (int bx = 0; bx < s.blocksX; ++bx) {
        const int b = rowStart + bx;
        if (!wanted(b))
            continue;
        const int xEnd = bx == s.blocksX - 1 ? s.width : 3 * bx + 3;
        for (int x = 3 * bx, phase = x % s.patternSize; x < xEnd; ++x, phase = s.nextPhase(phase))
            site(x, phase, b);
    }
}

} // namespace opposed
