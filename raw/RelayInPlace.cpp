#include "raw/RelayInPlace.h"

#include "platform/WorkerPool.h"

#include <algorithm>

namespace relay {

namespace {

// Below this many pixels the work stays on the caller.
constexpr std::size_t kSerial = 1 << 14;

// Pixels of a span on the pool, about: many spans to a worker in a long run,
// so a worker that shares its core holds a run up by no more than its span.
constexpr std::size_t kSpan = 1 << 15;

// Pixels [first, last) on the pool in spans of near-equal size.
template <typename Body> void onPool(std::size_t first, std::size_t last, const Body &body)
{
    const std::size_t spans =
        std::max(std::size_t(workers::poolSize()) * 2, (last - first + kSpan - 1) / kSpan);
    workers::forSpans(last - first, int(std::min<std::size_t>(spans, 1 << 16)), 0,
                      [&](std::size_t a, std::size_t b) { body(first + a, first + b); });
}

} // namespace

void packRgbaToRgbRuns(std::size_t count, PixelMove move, const void *context)
{
    // Front to back, each pixel's RGB lands before where it was read from. A
    // run of pixels [a, b) writes [3a, 3b) and reads [4a, 4b): with 3b <= 4a
    // no pixel of the run writes over one the run still reads, so each run
    // is a third longer than the last, from the fourth pixel on (the first
    // three go one at a time), and the long ones go on the pool.
    std::size_t a = std::min<std::size_t>(count, 3);
    for (std::size_t i = 0; i < a; ++i)
        move(context, i, i + 1);
    while (a < count) {
        const std::size_t b = std::min(count, a + a / 3);
        if (b - a < kSerial)
            move(context, a, b);
        else
            onPool(a, b, [&](std::size_t first, std::size_t last) { move(context, first, last); });
        a = b;
    }
}

void packRgbaToRgb(float *pixels, std::size_t count)
{
    packRgbaToRgbWith(count, [pixels](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            const float r = pixels[i * 4], g = pixels[i * 4 + 1], b = pixels[i * 4 + 2];
            pixels[i * 3] = r;
            pixels[i * 3 + 1] = g;
            pixels[i * 3 + 2] = b;
        }
    });
}

void spreadRgbToRgba(float *pixels, std::size_t count)
{
    const auto spread = [pixels](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            const float r = pixels[i * 3], g = pixels[i * 3 + 1], b = pixels[i * 3 + 2];
            pixels[i * 4] = r;
            pixels[i * 4 + 1] = g;
            pixels[i * 4 + 2] = b;
            pixels[i * 4 + 3] = 1.0f;
        }
    };
    // Back to front, each pixel's RGBA lands at or after where it was read
    // from. A run [a, b) writes [4a, 4b) and reads [3a, 3b): with 4a >= 3b + 3
    // its writes miss every value the run and the pixels before it still
    // read, so a run goes on the pool, each a quarter shorter than the last.
    std::size_t b = count;
    while (b > kSerial) {
        const std::size_t a = (3 * b + 3 + 3) / 4;
        if (a >= b)
            break;
        onPool(a, b, spread);
        b = a;
    }
    for (std::size_t i = b; i-- > 0;)
        spread(i, i + 1);
}

} // namespace relay
