#include "raw/MaskScan.h"
#include "raw/OpposedState.h"

#include <algorithm>
#include <cmath>

namespace opposed {
namespace {

float plainValue(const State &s, int y, int x, int c, float v, float est, const bool flagged[3], int n)
{
    if (n == 3)
        return std::max(v, s.neutralCeiling);
    if (n != 2)
        return std::max(v, est);
    // Two channels clipped: rebuild from the one that is not, by the colour
    // ratios around, leaning toward plain scaling as it nears its own clip.
    const int u = !flagged[0] ? 0 : !flagged[1] ? 1 : 2;
    float m = 0.0f;
    s.channelMean5(y, x, u, m);
    const float g = std::clamp((m / s.clip[u] - 0.6f) / 0.4f, 0.0f, 1.0f);
    auto e = [&](int k) { return std::max(1.0f, s.colourRatio(y, x, k, u) * (1.0f - g) + g) * m; };
    float out = std::max({v, est, e(c)});
    float other = 0.0f;
    for (int k = 0; k < 3; ++k)
        if (flagged[k] && k != c)
            other = std::max(other, std::max(s.clip[k], e(k)));
    if (m > 0.0f && other > out)
        out = std::max(out, std::sqrt(other * std::max(out, m)));
    return out;
}

float colouredValue(const State &s, int y, int x, int c, float v, float est, const bool flagged[3], int n)
{
    const float base = std::max(v, est);
    if (n == 3) {
        float out = std::max(s.neutralCeiling, base);
        for (int k = 0; k < 3; ++k)
            if (k != c)
                out = std::max(out, s.clip[k] * s.ratioTile(y, x, c, k));
        return out;
    }
    // The unclipped channel that stands highest against its own clip level.
    int u = -1;
    float mu = 0.0f;
    for (int k = 0; k < 3; ++k) {
        if (flagged[k])
            continue;
        float m = 0.0f;
        s.channelMean5(y, x, k, m);
        if (u < 0 || m / s.clip[k] > mu / s.clip[u]) {
            u = k;
            mu = m;
        }
    }
    return std::max(base, mu * s.ratioTile(y, x, c, u));
}

} // namespace

void rebuild(const State &s, float *mosaic)
{
    // Every estimate reads the light-scale copy alone, so a rebuilt photosite
    // goes straight back into the mosaic; the others keep their exact old
    // value rather than a round trip through the light scale.
    const std::size_t plane = std::size_t(s.blocksX) * s.blocksY;
    forEachRow(s.height, [&](int y) {
        const int *colours = s.rowColours(y);
        const auto site = [&](int x, int phase, int b) {
            const std::size_t i = std::size_t(y) * s.width + x;
            const int c = colours[phase];
            const float v = s.L[i];
            // A NaN or infinite sample has nothing to rebuild from; it stays as it is.
            if (v < s.clip[c] || !std::isfinite(v))
                return;
            const float est = s.opposedEstimate(y, x, c) + s.chromaAt(y, x, c);
            const bool flagged[3] = {s.flags[b] != 0, s.flags[plane + b] != 0, s.flags[2 * plane + b] != 0};
            const int n = int(flagged[0]) + int(flagged[1]) + int(flagged[2]);
            const float out = s.coloured ? colouredValue(s, y, x, c, v, est, flagged, n)
                                         : plainValue(s, y, x, c, v, est, flagged, n);
            mosaic[i] = out * s.k[c];
        };
        // A clipped photosite flags its block, so blocks without a flag are
        // passed over, found eight at a time; the flags leave out the rows
        // and columns past the last whole block, so the last block of a row
        // and the rows below the last whole block are looked at in full.
        if (y >= 3 * s.blocksY) {
            const auto everyBlock = [](int) { return true; };
            forBlocksOfRow(s, y, everyBlock, site);
            return;
        }
        const int rowStart = (y / 3) * s.blocksX, last = s.blocksX - 1;
        const std::uint8_t *any = s.anyFlag.data() + rowStart;
        const auto block = [&](int bx) {
            const int xEnd = bx == last ? s.width : 3 * bx + 3;
            for (int x = 3 * bx, phase = x % s.patternSize; x < xEnd; ++x, phase = s.nextPhase(phase))
                site(x, phase, rowStart + bx);
        };
        for (int bx = maskscan::nextFlagged(any, 0, last); bx < last;
             bx = maskscan::nextFlagged(any, bx + 1, last))
            block(bx);
        block(last);
    });
}

} // namespace opposed
