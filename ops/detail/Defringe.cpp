#include "ops/detail/Defringe.h"

#include "ops/detail/DefringeSettings.h"
#include "ops/detail/DefringeWork.h"
#include "ops/detail/PlaneFilters.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kLeastBand = 256;
constexpr int kMostThreads = 16;
constexpr int64_t kBudget = int64_t(1) << 30;
constexpr int64_t kBytesPerPixel = 64;

int fringeRadius(int longSide)
{
    return defringeuse::scaledRadius(longSide, 1500);
}

} // namespace

int defringeMargin(int longSide)
{
    const int A = fringeRadius(longSide);
    const int E = defringeuse::scaledRadius(11LL * longSide, 6000);
    return std::max(14 * A + 1, E + 2 * std::max(1, E / 2)) + 2;
}

int defringeThreadCount(int width, int height, int longSide)
{
    const int margin = defringeMargin(longSide);
    const int bandHeight = std::max(kLeastBand, margin + 1);
    const int64_t bands = std::max<int64_t>(1, (int64_t(height) + bandHeight - 1) / bandHeight);
    const int64_t perThread =
        std::max<int64_t>(1, int64_t(width) * (int64_t(bandHeight) + 2 * int64_t(margin)) * kBytesPerPixel);
    const int64_t affordable = kBudget / perThread;
    return int(
        std::clamp<int64_t>(std::min({int64_t(workers::poolSize()), affordable, bands}), 1, kMostThreads));
}

void applyDefringe(const Defringe &defringe, float *pixels, int width, int height, int longSide)
{
    const bool fringes = defringe.purpleAmount > 0 || defringe.greenAmount > 0;
    const bool edges = defringe.edgeHalo > 0 || defringe.edgeColor > 0;
    if (width <= 0 || height <= 0 || !(fringes || edges))
        return;
    const int margin = defringeMargin(longSide);
    const int bandHeight = std::max(kLeastBand, margin + 1);
    const int bands = int((int64_t(height) + bandHeight - 1) / bandHeight);
    const size_t rowFloats = size_t(width) * 4;

    // Every band reads its rows and up to a margin of rows round it straight
    // from the picture, unchanged: the rows that a neighbouring band reads
    // (those within a margin of a band's boundary) keep their old values
    // until every band is done, their new values held aside meanwhile. Only
    // neighbours reach into a band, which is always more than a margin high
    // but for the last one.
    struct Band {
        int first, last;                // rows [first, last)
        int above, below;               // context rows
        int heldTop, heldBottom;        // new rows held aside at each end
        std::unique_ptr<float[]> aside; // where they are held, taken by the band's worker
    };
    std::vector<Band> plan(static_cast<size_t>(bands));
    for (int b = 0; b < bands; ++b) {
        Band &band = plan[size_t(b)];
        band.first = b * bandHeight;
        band.last = int(std::min<int64_t>(int64_t(band.first) + bandHeight, height));
        band.above = std::min(margin, band.first);
        band.below = std::min(margin, height - band.last);
        const int own = band.last - band.first;
        band.heldTop = b > 0 ? std::min(margin, own) : 0;
        band.heldBottom = b + 1 < bands ? std::min(margin, own - band.heldTop) : 0;
    }

    const int threads = defringeThreadCount(width, height, longSide);
    // Each worker takes a run of bands and reuses its rings through them;
    // the bands' results do not depend on who runs them.
    workers::forPieces(bands, threads, threads, [&](int firstBand, int lastBand) {
        DefringeWork work;
        for (int b = firstBand; b < lastBand; ++b) {
            Band &c = plan[size_t(b)];
            const int own = c.last - c.first, rows = c.above + own + c.below;
            const float *buffer = pixels + size_t(c.first - c.above) * rowFloats;
            // Rows a neighbour still reads are held aside; the others are
            // written over their own buffer rows, each after its last read.
            const int middle = own - c.heldTop - c.heldBottom;
            c.aside.reset(new float[size_t(c.heldTop + c.heldBottom) * rowFloats]);
            float *aside = c.aside.get();
            DefringeRows to;
            to.start = [&](int j) { return buffer + size_t(c.above + j) * rowFloats; };
            to.out = [&](int j) {
                if (j < c.heldTop)
                    return aside + size_t(j) * rowFloats;
                if (j < c.heldTop + middle)
                    return pixels + size_t(c.first + j) * rowFloats;
                return aside + size_t(j - middle) * rowFloats;
            };
            defringeBand(defringe, fringes, edges, buffer, width, rows, c.above, own, longSide, to, work);
        }
    });
    workers::forPieces(bands, bands, 0, [&](int firstBand, int lastBand) {
        for (int b = firstBand; b < lastBand; ++b) {
            const Band &c = plan[size_t(b)];
            const float *aside = c.aside.get();
            std::copy_n(aside, size_t(c.heldTop) * rowFloats, pixels + size_t(c.first) * rowFloats);
            std::copy_n(aside + size_t(c.heldTop) * rowFloats, size_t(c.heldBottom) * rowFloats,
                        pixels + size_t(c.last - c.heldBottom) * rowFloats);
        }
    });
}
