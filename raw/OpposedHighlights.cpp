/*
 * Validates its arguments, then fills an opposed::State that carries everything between two steps:
 * measure gathers clip levels and colour statistics, and rebuild rewrites the mosaic from them. A
 * false from measure ends the work with the mosaic untouched.
 */
#include "raw/OpposedHighlights.h"

#include "raw/OpposedState.h"

#include <cmath>

void reconstructOpposed(float *mosaic, int width, int height, const int pattern[6][6], int patternSize,
                        const float gains[3], const float light[3], bool coloured)
{
    if (width < 9 || height < 9 || patternSize <= 0 || !mosaic)
        return;
    // Guards against indexing outside the pattern, the colour planes, or dividing
    // by a gain that is not a positive number.
    if (patternSize > 6)
        return;
    for (int y = 0; y < patternSize; ++y)
        for (int x = 0; x < patternSize; ++x)
            if (pattern[y][x] < 0 || pattern[y][x] > 2)
                return;
    // Written as negated comparisons so that a NaN gain or light is refused too.
    for (int c = 0; c < 3; ++c)
        if (!(gains[c] > 0.0f) || !(light[c] > 0.0f) || !std::isfinite(gains[c] * light[c]))
            return;

    opposed::State state;
    state.width = width;
    state.height = height;
    state.patternSize = patternSize;
    state.pattern = pattern;
    state.coloured = coloured;
    for (int c = 0; c < 3; ++c) {
        state.gains[c] = gains[c];
        state.light[c] = light[c];
        // One divisor that removes both gain and light: gain 2 and light 0.5 give 1.
        state.k[c] = gains[c] * light[c];
    }
    if (!opposed::measure(state, mosaic))
        return;
    opposed::rebuild(state, mosaic);
}
