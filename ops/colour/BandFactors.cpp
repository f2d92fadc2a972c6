/*
 * Works through the picture in groups of bands, each group in two steps: work computes factors
 * from unscaled pixels, then apply() multiplies them in. Applying lags one group behind computing,
 * because a group's upper margin reaches into the rows of the group before it. Thus at most two
 * groups of factor buffers are in use, and they circulate through previous, group and spare.
 */
#include "ops/colour/BandFactors.h"

#include "ops/colour/Plane.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <vector>

namespace {

struct Band {
    int y0 = 0, y1 = 0; // own rows
    Plane factors;      // of the own rows
};

} // namespace

int bandRowsRead(int height, int bandHeight, int margin)
{
    // Height 1000, band 64 and margin 10 give 84 rows. The sum is made in long long so that large
    // margins cannot overflow before the limit applies.
    return int(std::min<long long>(height, std::max(bandHeight, 1) + 2LL * std::max(margin, 0)));
}

void scaleInBands(float *rgba, int width, int height, int bandHeight, int margin, int threads,
                  const BandFactorWork &work)
{
    if (!rgba || width <= 0 || height <= 0)
        return;
    bandHeight = std::max(bandHeight, 1);
    margin = std::max(margin, 0);
    const std::size_t w = std::size_t(width), rowFloats = w * 4;
    const int team = std::clamp(threads, 1, std::max(1, workers::poolSize()));
    // Rounded up: 100 rows in bands of 32 make 4 bands, the last with 4 rows.
    const int bandCount = int((static_cast<long long>(height) + bandHeight - 1) / bandHeight);

    // Takes picture rows, while the factors start at the band's first row, hence the offset. Alpha
    // is left as it is.
    const auto scaleRows = [&](const Band &b, int first, int last) {
        const float *f = b.factors.data() + std::size_t(first - b.y0) * w;
        float *p = rgba + std::size_t(first) * rowFloats;
        const std::size_t n = std::size_t(last - first) * w;
        for (std::size_t i = 0; i < n; ++i)
            p[i * 4] *= f[i], p[i * 4 + 1] *= f[i], p[i * 4 + 2] *= f[i];
    };
    auto apply = [&](std::vector<Band> &bands) {
        if (bands.size() == 1) {
            // A band that ran alone is scaled over the pool.
            const Band &b = bands.front();
            workers::forRows(b.y1 - b.y0,
                             [&](int first, int last) { scaleRows(b, b.y0 + first, b.y0 + last); });
            return;
        }
        workers::forPieces(int(bands.size()), int(bands.size()), int(bands.size()), [&](int from, int to) {
            for (int k = from; k < to; ++k) {
                const Band &b = bands[std::size_t(k)];
                scaleRows(b, b.y0, b.y1);
            }
        });
    };

    // The running group's factors and the previous one's, waiting for the
    // running group to have read its rows; buffers move between the two.
    std::vector<Band> previous, group, spare;
    for (int first = 0; first < bandCount; first += team) {
        const int count = std::min(team, bandCount - first);
        group.clear();
        for (int k = 0; k < count; ++k) {
            Band b;
            if (!spare.empty())
                b.factors = std::move(spare.back().factors), spare.pop_back();
            const long long y0 = static_cast<long long>(first + k) * bandHeight;
            b.y0 = int(y0);
            b.y1 = int(std::min<long long>(height, y0 + bandHeight));
            // Nothing here gives the factors a starting value, so work must write every one of its
            // own rows.
            b.factors.reserveUninitialised(std::size_t(std::min(bandHeight, height)) *
                                           w); // within the picture
            group.push_back(std::move(b));
        }
        workers::forPieces(count, count, count, [&](int from, int to) {
            for (int k = from; k < to; ++k) {
                Band &b = group[std::size_t(k)];
                // For own rows 32 to 64, margin 10 and height 70, the work gets rows 22 to 70:
                // count 48, own 10, ownRows 32.
                const int lo = int(std::max<long long>(0, static_cast<long long>(b.y0) - margin));
                const int hi = int(std::min<long long>(height, static_cast<long long>(b.y1) + margin));
                work(rgba + std::size_t(lo) * rowFloats, hi - lo, b.y0 - lo, b.y1 - b.y0, b.factors.data(),
                     k);
            }
        });
        // Must come after the group above has finished reading. With 4 bands of 32 rows and margin
        // 10, the second group starts at row 128 but reads from row 118, which belongs to the
        // first group and must still be unscaled.
        apply(previous);
        for (Band &b : previous)
            spare.push_back(std::move(b));
        previous.clear();
        std::swap(previous, group);
    }
    // The last group has no reader after it, so its factors go in at once.
    apply(previous);
}
