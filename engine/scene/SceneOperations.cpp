#include "engine/scene/SceneOperations.h"

#include <algorithm>

// Every body below is a stand-in until the operation it names is wired in:
// it records its step as not run and changes nothing.

namespace sceneops {

void recordSkipped(Skipped &skipped, const char *name)
{
    if (std::find(skipped.begin(), skipped.end(), name) == skipped.end())
        skipped.emplace_back(name);
}

void correctLensVignetting(float *, int, int, const VignettingCalibration &, bool present, double amount,
                           Skipped &skipped)
{
    if (present && amount > 0)
        recordSkipped(skipped, step::lensVignetting);
}

void applyRetouch(const std::vector<Spot> &spots, int, int, float *, Skipped &skipped)
{
    if (!spots.empty())
        recordSkipped(skipped, step::retouch);
}

void applyDefringe(const Defringe &d, float *, int, int, int, Skipped &skipped)
{
    if (d.purpleAmount > 0 || d.greenAmount > 0 || d.edgeHalo > 0 || d.edgeColor > 0)
        recordSkipped(skipped, step::defringe);
}

void applyDynamicRange(const ToneSettings &, float *, int, int, ToneMap &map, Skipped &skipped)
{
    map = {};
    recordSkipped(skipped, step::dynamicRange);
}

void applyFilmRecover(const ToneSettings &, float *, int, int, ToneMap &map, Skipped &skipped)
{
    map = {};
    recordSkipped(skipped, step::filmRecover);
}

void applySmartContrast(double amount, double, float *, int, int, Skipped &skipped)
{
    if (amount != 0)
        recordSkipped(skipped, step::smartContrast);
}

double medianLogLuminance(const float *, int, int)
{
    return 0;
}

void applyClarity(double amount, float *, int, int, int, const double *, double, Skipped &skipped)
{
    if (amount != 0)
        recordSkipped(skipped, step::clarity);
}

void applyPunch(double amount, float *, int, int, int, const double *, double, Skipped &skipped)
{
    if (amount != 0)
        recordSkipped(skipped, step::punch);
}

void applyLocalContrast(const LocalContrast &lc, float *, int, int, int, const double *, Skipped &skipped)
{
    if (lc.shadows != 0 || lc.midtones != 0 || lc.highlights != 0 || lc.fine != 0)
        recordSkipped(skipped, step::localContrast);
}

void applyInfrared(int mode, float *, int, int, int, Skipped &skipped)
{
    if (mode != 0)
        recordSkipped(skipped, step::infrared);
}

void applyChannelMixer(const std::array<double, 9> &mixer, float *, int, int, Skipped &skipped)
{
    if (mixer != std::array<double, 9>{100, 0, 0, 0, 100, 0, 0, 0, 100})
        recordSkipped(skipped, step::channelMixer);
}

void applySkinTone(const Recipe::SkinTone &, float *, int, int, int, Skipped &skipped)
{
    recordSkipped(skipped, step::skinTone);
}

void applyColorContrast(double amount, float *, int, int, int, Skipped &skipped)
{
    if (amount != 0)
        recordSkipped(skipped, step::colorContrast);
}

void applySharpening(const Recipe::Sharpening &s, double, float *, int, int, Skipped &skipped)
{
    if (s.amount > 0 || s.highPass > 0)
        recordSkipped(skipped, step::sharpening);
}

Mixer buildColorMixer(const ColorMix &mix, Skipped &skipped)
{
    if (mix != ColorMix{})
        recordSkipped(skipped, step::colorMixer);
    return {};
}

void applyColorMixer(const Mixer &, float *, int, int) {}

void removeHazeRow(const Haze &, double, float *, int, int, int, int) {}

ToneSource toneSourceOf(const float *, int, int, Skipped &skipped)
{
    recordSkipped(skipped, step::dynamicRange);
    return {};
}

ToneMap toneMapFromSource(const ToneSource &, const ToneSettings &, Skipped &skipped)
{
    recordSkipped(skipped, step::dynamicRange);
    return {};
}

void toneGains(const ToneMap &, const ToneSource &source, std::vector<float> &gains, Skipped &skipped)
{
    recordSkipped(skipped, step::dynamicRange);
    gains.assign(std::size_t(std::max(0, source.width)) * std::size_t(std::max(0, source.height)), 1.0f);
}

Haze estimateHaze(const float *, int, int, int, int, Skipped &skipped)
{
    recordSkipped(skipped, step::dehaze);
    return {};
}

std::vector<float> recoveryRangeMap(const float *, int, int, int, int, bool, double, double, double,
                                    Skipped &skipped)
{
    recordSkipped(skipped, step::highlightRecovery);
    return {};
}

std::vector<float> flashRangeMap(const float *, int, int, int, int, double, double, double, Skipped &skipped)
{
    recordSkipped(skipped, step::preflashMask);
    return {};
}

void invertNegativeScan(float *, int, int, Skipped &skipped)
{
    recordSkipped(skipped, step::negativeScan);
}

bool rebuildFilmicHighlights(float *, int, int, float, const filmichl::Settings &, Skipped &skipped)
{
    recordSkipped(skipped, step::filmicHighlights);
    return false;
}

void reduceLuminanceNoise(float *, int, int, double amount, Skipped &skipped)
{
    if (amount > 0)
        recordSkipped(skipped, step::luminanceNoise);
}

Perspective perspectiveOf(const FrameGeometry &geometry, double)
{
    // Carries the corrections through unchanged so that a change is seen and
    // the warp (below) records itself.
    Perspective p;
    p.vertical = geometry.perspectiveVertical;
    p.horizontal = geometry.perspectiveHorizontal;
    p.constrain = geometry.constrainPerspective;
    return p;
}

bool warpPerspective(const Perspective &settings, const std::vector<float> &, int, int, double,
                     std::vector<float> &, Skipped &skipped)
{
    if (settings.vertical != 0 || settings.horizontal != 0)
        recordSkipped(skipped, step::perspective);
    return false;
}

QStringList lensesFor(const QString &, const QString &)
{
    return {};
}

std::optional<PointD> findSpotSource(double, double, double, int, int, const PixelFetch &)
{
    return std::nullopt;
}

std::optional<PointD> findStrokeSource(const std::vector<PointD> &, double, int, int, const PixelFetch &)
{
    return std::nullopt;
}

std::vector<Spot> findDust(const float *, int, int, double, int, bool)
{
    return {};
}

bool healSourceFor(Spot &, const float *, int, int)
{
    return false;
}

std::optional<std::array<double, 3>> rec2020ToOklab(double, double, double)
{
    return std::nullopt;
}

std::optional<std::array<float, 8>> colorMixerWeights(double, double, double)
{
    return std::nullopt;
}

std::optional<double> findLevelAngle(const float *, int, int)
{
    return std::nullopt;
}

std::optional<NormalizedRect> findAutoCrop(const float *, int, int)
{
    return std::nullopt;
}

std::optional<Upright> findUpright(const float *, int, int, const FrameGeometry &, double, int)
{
    return std::nullopt;
}

QImage embeddedPreview(const QString &, int)
{
    return {};
}

MatchedFit fitMatchedCurve(const float *, int, int, const QImage &, Skipped &skipped)
{
    recordSkipped(skipped, step::matchedColor);
    return {};
}

std::array<float, 9> fitMatchedMatrix(const float *, int, int, const QImage &, const MatchedFit &,
                                      Skipped &skipped)
{
    recordSkipped(skipped, step::matchedColor);
    return {1, 0, 0, 0, 1, 0, 0, 0, 1};
}

double jpegChromaTarget(const QImage &)
{
    return 0;
}

} // namespace sceneops
