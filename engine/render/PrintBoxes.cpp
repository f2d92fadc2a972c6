/*
 * Works out how many extra pixels a part of a print needs around it, and which box to print for
 * it. marginsOf adds up the reach of the blurs and grain that the setup turns on, as one margin
 * for the film side and one for the print side. alignedBox then widens a window by a margin and
 * snaps it to steps of 64, one axis at a time.
 */
#include "engine/render/PrintBoxes.h"

#include "film/FilmKernels.h"
#include "film/gpu/FilmGraph.h"
#include "film/gpu/ScatterParams.h"

#include <algorithm>
#include <cmath>

namespace printboxes {

namespace {

// A kernel reaches half its length to either side, so the margin follows the kernel really built
// for this sigma.
int gaussReach(double sigma)
{
    return int(gaussianKernel(float(sigma)).size() / 2);
}

int grainReach(double sigma)
{
    return int(grainKernel(sigma).size() / 2);
}

double mean3(const std::array<float, 3> &v)
{
    return (double(v[0]) + double(v[1]) + double(v[2])) / 3.0;
}

} // namespace

Margins marginsOf(const FilmSetup &s, bool geometryApplies)
{
    // Turns the micrometre sizes below into pixels; a pitch not above 0 counts as 1 to avoid the
    // division by zero.
    const double pitch = s.pixelPitchUm > 0 ? double(s.pixelPitchUm) : 1.0;
    int film = 2;
    if (!s.digital && s.halationOn) {
        const StockHalation &h = s.halation;
        int scatter = 2;
        const double amount = s.cameraSharpness ? 0.0 : s.scatterAmount;
        const double core = mean3(h.scatterCoreUm) * s.scatterScale / pitch;
        const double tail = mean3(h.scatterTailUm) * s.scatterScale / pitch;
        if (amount > 0 && (core > 0.05 || tail > 0.05))
            scatter =
                std::max(gaussReach(std::max(0.05, 1.5236 * tail)), gaussReach(std::max(0.05, core))) + 2;
        const double ring = mean3(h.halationFirstSigmaUm) * s.halationScale / pitch;
        int rings = 0;
        // Spreads of successive bounces add as squares: a first sigma of 2 pixels over 3 bounces
        // becomes 2 x sqrt(3), about 3.46.
        if (ring > 0.05)
            rings = gaussReach(std::max(0.05, ring * std::sqrt(double(std::max(1, h.halationNBounces)))));
        film = scatter + rings;
    }
    if (!s.digital && s.couplersOn && !s.cameraSharpness) {
        const double c = double(s.couplerDiffusionUm) * s.couplersDiffusion / pitch;
        if (c > 0.4)
            film += gaussReach(c);
    }
    int grain = 0;
    if (!s.digital && s.grainOn)
        for (float um : s.grainCloudUm)
            grain = std::max(grain, grainReach(double(um) * s.grainScale / pitch));
    int print = 0;
    // Grain is charged to one side only: the print margin when geometry applies, the film margin
    // otherwise.
    if (geometryApplies)
        print += grain;
    else
        film += grain;
    if (!s.digital && s.grainOn)
        print += gaussReach(3.0);
    const EffectsParams &e = s.effects;
    // A wide blur runs on a reduced picture: its block means and the
    // bilinear return each reach one block further.
    auto reach = [](bool on, float sigma) {
        // A reduction factor of 4 adds 2 x 3 = 6 pixels to the kernel's reach.
        return on && sigma >= 0.3f ? gaussReach(sigma) + 2 * (reducedBlurFactor(sigma) - 1) : 0;
    };
    // Bloom and haze reaches are summed, and the widest of that sum, glow and halation sets the
    // margin.
    const int bloom = reach(e.bloomOn, e.bloomSigma) + reach(e.hazeAmount > 0, e.hazeSigma);
    print += std::max({bloom, reach(e.glowOn, e.glowSigma), reach(e.halationOn, e.halationSigma)});
    return {film, print};
}

std::pair<int, int> alignedInterval(int lo, int hi, int margin, int largest, int extent)
{
    auto down = [](double v) { return 64 * int(std::floor(v / 64.0)); };
    auto up = [](double v) { return 64 * int(std::ceil(v / 64.0)); };
    // The extra 64 makes up for left being rounded down. Window 1000 to 1500 with margin 40 gives
    // width 704 from 960, so 960 to 1664 covers the needed 960 to 1540.
    int width = up(double(hi - lo + 2 * margin + 64));
    int left = down(double(lo - margin));
    if (width > largest) {
        // Over the limit, the margin shrinks and the box is centred on the window. The window
        // comes first: its rounded size plus 128 is kept even when that exceeds largest.
        width = std::max(up(double(hi - lo)) + 128, down(double(largest)));
        left = down((lo + hi) / 2.0 - width / 2.0);
    }
    // Shifted back inside the extent, left may lose its 64 alignment at the far edge. A width that
    // reaches the extent takes the whole axis.
    if (width < extent)
        return {std::clamp(left, 0, extent - width), width};
    return {0, extent};
}

QRect alignedBox(const QRect &window, int margin, int largest, int extentWidth, int extentHeight)
{
    const auto [x, w] =
        alignedInterval(window.x(), window.x() + window.width(), margin, largest, extentWidth);
    const auto [y, h] =
        alignedInterval(window.y(), window.y() + window.height(), margin, largest, extentHeight);
    return QRect(x, y, w, h);
}

} // namespace printboxes
