/*
 * Copies a group of bands with their margins, writes the previous group's results back, then runs
 * the work on the new copies in parallel. The order inside the loop matters: a group must read its
 * margins while the picture still holds the unprocessed rows of the group before it.
 */
#include "engine/colour/BandCopies.h"

#include "engine/colour/Plane.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

namespace {

// Rows lo to hi are held in copy, and rows y0 to y1 are the band's own; both ranges are half open
// and in picture rows.
struct Band {
    int lo = 0, hi = 0, y0 = 0, y1 = 0;
    Plane copy;
};

} // namespace

void runInBandCopies(float *rgba, int width, int height, int bandHeight, int margin, int threads,
                     const BandWork &work)
{
    if (!rgba || width <= 0 || height <= 0)
        return;
    bandHeight = std::max(bandHeight, 1);
    margin = std::max(margin, 0);
    const std::size_t rowFloats = std::size_t(width) * 4;
    const int team = std::clamp(threads, 1, std::max(1, workers::poolSize()));
    // Rounds up: 1000 rows in bands of 256 give 4 bands, the last with 232 rows.
    const int bandCount = int((static_cast<long long>(height) + bandHeight - 1) / bandHeight);

    auto writeBack = [&](std::vector<Band> &bands) {
        for (Band &b : bands)
            if (b.y1 > b.y0)
                std::memcpy(rgba + std::size_t(b.y0) * rowFloats,
                            b.copy.data() + std::size_t(b.y0 - b.lo) * rowFloats,
                            std::size_t(b.y1 - b.y0) * rowFloats * sizeof(float));
        for (Band &b : bands)
            b.y0 = b.y1 = 0; // written; the buffer stays for the next group
    };

    // Two sets of band buffers, the running group's and the previous one's,
    // reused from group to group so that large copies are not made afresh.
    std::vector<Band> previous, group;
    for (int first = 0; first < bandCount; first += team) {
        const int count = std::min(team, bandCount - first);
        // The bands left in group were written back a turn earlier, so shrinking it for a short
        // last group loses no result.
        group.resize(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            Band &b = group[std::size_t(k)];
            const long long y0 = static_cast<long long>(first + k) * bandHeight;
            b.y0 = int(y0);
            b.y1 = int(std::min<long long>(height, y0 + bandHeight));
            b.lo = int(std::max<long long>(0, y0 - margin));
            b.hi = int(std::min<long long>(height, static_cast<long long>(b.y1) + margin));
            const std::size_t floats = std::size_t(b.hi - b.lo) * rowFloats;
            b.copy.reserveUninitialised(floats);
            std::memcpy(b.copy.data(), rgba + std::size_t(b.lo) * rowFloats, floats * sizeof(float));
        }
        // Only now may the earlier rows change, since this group's first band has taken its top
        // margin from them.
        writeBack(previous);
        workers::forPieces(count, count, count, [&](int from, int to) {
            for (int k = from; k < to; ++k) {
                Band &b = group[std::size_t(k)];
                work(b.copy.data(), b.hi - b.lo, b.y0 - b.lo, b.y1 - b.y0, k);
            }
        });
        std::swap(previous, group);
    }
    // The last group has no successor to trigger its write, so it goes back here.
    writeBack(previous);
}
