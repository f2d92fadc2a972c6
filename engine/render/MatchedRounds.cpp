/*
 * Decides whether a displayed frame may be measured against the camera's look, and runs one
 * correction step on it. roundAllowed is the gate; runRound then refines the per-hue state or,
 * without a usable one, scales the saturation factor and rebuilds the matrix. The count in
 * MatchedChroma persists between calls and ends the loop of render and measure.
 */
#include "engine/render/MatchedRounds.h"

#include "engine/render/Composition.h"
#include "ops/colour/MatchedCurve.h"
#include "ops/colour/MatchedHues.h"
#include "platform/Matrix3.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace matchedrounds {

namespace {

// Both the limit of rounds and the value stored to mark a key as finished early.
constexpr int kSettled = 4;

bool wheelUntouched(const GradeWheel &w)
{
    return w.saturation == 0 && w.luminance == 0;
}

} // namespace

bool colourUntouched(const Recipe &r)
{
    const Calibration &c = r.calibration;
    const ColorGrade &g = r.colorGrade;
    // The channel mixer is neutral at 100 on its diagonal and 0 elsewhere, each output taking its
    // own channel whole.
    return r.vibrance == 0 && r.saturation == 0 && r.digital.vibrance == 0 && r.digital.saturation == 0 &&
           composition::colorMixerIsNeutral(r.colorMix) && c == Calibration{} && wheelUntouched(g.shadows) &&
           wheelUntouched(g.midtones) && wheelUntouched(g.highlights) && r.colorContrast == 0 &&
           r.channelMixer == MatrixRows<double>{100, 0, 0, 0, 100, 0, 0, 0, 100} && r.infrared == 0;
}

bool toneUntouched(const Recipe &r)
{
    const BasicTone &d = r.digital;
    return d.contrast == 0 && d.highlights == 0 && d.shadows == 0 && d.whites == 0 && d.blacks == 0 &&
           r.exposureEV == 0 && !r.rawAutoExposure;
}

bool roundAllowed(const Recipe &r, bool cropping, bool clipping, bool overlay)
{
    return r.noFilm && (r.toneMapper == "rtmatched2" || r.toneMapper == "rtmatched3") && !cropping &&
           !clipping && !overlay && colourUntouched(r);
}

bool runRound(const Recipe &r, MatchedChroma &state, MatchedColor *hues, SaturationMatrix &matrix,
              const QImage &display, double aspect)
{
    if (state.rounds >= kSettled)
        return false;
    const bool timing = qEnvironmentVariableIsSet("HALVEX_TIMING");
    // With either perspective control set, even a valid hue state is passed over and the
    // saturation round below runs instead.
    if (hues && hues->valid && r.frameGeometry.perspectiveVertical == 0 &&
        r.frameGeometry.perspectiveHorizontal == 0) {
        const double move = refineMatchedHues(*hues, display, aspect, toneUntouched(r));
        ++state.rounds;
        if (timing)
            std::fprintf(stderr, "tessin v3 round %d: largest move left %.3f\n", state.rounds, move);
        if (move > 0.02)
            return true;
        // Small enough a move: setting the full count makes later calls return at once.
        state.rounds = kSettled;
        return false;
    }
    if (!(state.target > 0))
        return false;
    const double now = jpegChromaTarget(display);
    // Counted before the checks below, so a frame that yields no usable measure still uses up a
    // round.
    ++state.rounds;
    if (timing)
        std::fprintf(stderr, "tessin v2 round %d: target %.4f now %.4f sat %.3f\n", state.rounds,
                     state.target, now, double(state.impliedSaturation));
    // Keeps a frame with almost no chroma from being divided by.
    if (!(now > 0.0001))
        return false;
    // A target of 0.12 against 0.10 now is 20 percent off, so a factor of 1.0 becomes 1.2. Within
    // 2.5 percent the factor stays and the key is settled.
    if (std::fabs(state.target / now - 1) > 0.025) {
        state.impliedSaturation =
            std::clamp(float(state.target / now * double(state.impliedSaturation)), 0.8f, 2.4f);
        matrix = saturationMatrix(state.impliedSaturation);
        return true;
    }
    state.rounds = kSettled;
    return false;
}

} // namespace matchedrounds
