#include "raw/DemosaicNamed.h"

#include "platform/WorkerPool.h"
#include "raw/Amaze.h"
#include "raw/Rcd.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr int kScanBands = 64;

// Rows dealt in turn: row y goes to worker y mod the worker count.
template <class RowWork> void forRowsInTurn(int height, RowWork rowWork)
{
    const int threads = workers::poolSizeUpTo(16);
    workers::forEach(threads, threads, [&](int worker) {
        for (int y = worker; y < height; y += threads)
            rowWork(y);
    });
}

void amazeRoad(const float *mosaic, int width, int height, const int pattern2x2[4], float clipLevel,
               float scale, int stride, unset::Buffer<float> &out)
{
    const std::size_t count = std::size_t(width) * std::size_t(height);
    std::vector<float> normalised(count, 0.0f);
    forRowsInTurn(height, [&](int y) {
        const std::size_t row = std::size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            const float v = mosaic[row + x] / scale;
            normalised[row + x] = v > 0.0f ? v : 0.0f; // NaN becomes 0
        }
    });
    demosaicAMaZE(normalised.data(), out.data(), width, height, amazePatternWord(pattern2x2),
                  clipLevel / scale, stride);
    forRowsInTurn(height, [&](int y) {
        float *px = out.data() + std::size_t(y) * width * std::size_t(stride);
        for (int x = 0; x < width; ++x, px += stride) {
            px[0] *= scale;
            px[1] *= scale;
            px[2] *= scale;
            if (stride == 4)
                px[3] = 1.0f;
        }
    });
}

} // namespace

bool demosaicNamed(std::string_view name, const float *mosaic, int width, int height, const int pattern[6][6],
                   int patternSize, float clipLevel, unset::Buffer<float> &out, int stride)
{
    const bool rcd = name == "rcd";
    const bool amaze = name == "amaze";
    if ((!rcd && !amaze) || patternSize != 2 || (stride != 3 && stride != 4))
        return false;
    if (width < 64 || height < 64 || !mosaic)
        return false;
    const int pattern2x2[4] = {pattern[0][0], pattern[0][1], pattern[1][0], pattern[1][1]};
    // A colour index outside red, green and blue would address a plane that
    // does not exist.
    for (const int colour : pattern2x2)
        if (colour < 0 || colour > 2)
            return false;

    // Failures while working (out of memory, a worker's error) are the caller's:
    // they propagate, and out stays as it was.
    const std::size_t count = std::size_t(width) * std::size_t(height);
    // The largest sample, row bands on the pool (a maximum is the same in
    // any order).
    std::vector<float> bandLargest(std::size_t(kScanBands), 1.0f);
    workers::forPieces(kScanBands, kScanBands, 0, [&](int first, int last) {
        for (int band = first; band < last; ++band) {
            const std::size_t begin = count * std::size_t(band) / kScanBands;
            const std::size_t end = count * std::size_t(band + 1) / kScanBands;
            // Eight running maxima, one a lane, so that the compares run a
            // vector at a time; a maximum is the same in any order.
            constexpr int kLanes = 8;
            float lanes[kLanes] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
            std::size_t i = begin;
            for (; i + kLanes <= end; i += kLanes)
                for (int k = 0; k < kLanes; ++k) // a NaN never compares greater
                    lanes[k] = mosaic[i + k] > lanes[k] ? mosaic[i + k] : lanes[k];
            float largest = 1.0f;
            for (; i < end; ++i)
                largest = mosaic[i] > largest ? mosaic[i] : largest;
            for (const float lane : lanes)
                largest = lane > largest ? lane : largest;
            bandLargest[std::size_t(band)] = largest;
        }
    });
    const float scale = *std::max_element(bandLargest.begin(), bandLargest.end());

    // Work into a fresh picture so that a failure leaves out as it was. Left
    // unset: the tiles write every inside pixel and the ring fill (or AMaZE's
    // last pass) the rest, and zeroing 16 bytes a pixel first on this one
    // thread held up the open of a 24 MP picture.
    unset::Buffer<float> result(count * std::size_t(stride));
    if (rcd) {
        demosaicRCD(mosaic, result.data(), width, height, pattern2x2, scale, stride);
        fillDemosaicRing(mosaic, result.data(), width, height, pattern2x2, stride);
    } else {
        amazeRoad(mosaic, width, height, pattern2x2, clipLevel, scale, stride, result);
    }
    out.swap(result);
    return true;
}

int marginForLongSide(int longSide)
{
    const long long r = std::llround(double(longSide) * 0.0015);
    return int(std::max<long long>(3, r + 2));
}
