/*
 * Gathers the picture operations behind one namespace, so that the scene code calls them with
 * plain pointers, sizes and recipe records. Most functions check their input, convert units where
 * needed and forward the call. The leading :: picks the global function where the wrapper has the
 * same name; without it the wrapper could call itself. For tone drags, toneSourceOf feeds
 * toneMapFromSource, whose map goes to toneGains with the same source.
 */
#include "engine/scene/SceneOperations.h"

#include "ai/Inpaint.h"
#include "platform/Matrix3.h"

#include "ops/colour/ColorMixer.h"
#include "ops/colour/ColourStep.h"
#include "ops/colour/Effects.h"
#include "ops/colour/LocalContrast.h"
#include "ops/colour/MatchedCurve.h"
#include "ops/colour/MatchedHues.h"
#include "ops/colour/NegativeScan.h"
#include "ops/colour/Oklab.h"
#include "ops/colour/Sharpening.h"
#include "ops/colour/SkinTone.h"
#include "ops/detail/Defringe.h"
#include "ops/detail/LuminanceNoise.h"
#include "ops/geometry/AutoCrop.h"
#include "ops/geometry/AutoLevel.h"
#include "ops/geometry/PerspectiveWarp.h"
#include "ops/geometry/Upright.h"
#include "ops/lens/LensDatabase.h"
#include "ops/retouch/Dust.h"
#include "ops/retouch/Retouch.h"
#include "ops/retouch/SpotSource.h"
#include "ops/tone/Filmic.h"
#include "ops/tone/RangeMask.h"
#include "ops/tone/RangeStep.h"
#include "readers/EmbeddedPreview.h"

#include <algorithm>

namespace sceneops {

namespace {

// The drag's grid of a map: slope, intercept and the two gain bounds of each
// cell, so that the GPU gain kernel computes what dynrange::localGains does.
ToneMap toneMapOf(dynrange::Map &&made)
{
    ToneMap tone;
    const std::size_t cells = std::size_t(std::max(made.width, 0)) * std::size_t(std::max(made.height, 0));
    // A map with missing cell data leaves the grid empty, which tells the tone drag not to use the
    // GPU; the map itself is still kept below for the CPU gains.
    if (cells > 0 && made.slope.size() >= cells && made.intercept.size() >= cells &&
        made.gainMin.size() >= cells && made.gainMax.size() >= cells) {
        tone.gridWidth = made.width;
        tone.gridHeight = made.height;
        tone.log2Offset = made.logOffset;
        tone.grid.resize(cells * 4);
        for (std::size_t i = 0; i < cells; ++i) {
            // Four floats lie together for each cell, so cell 2 fills slots 8 to 11.
            tone.grid[i * 4] = made.slope[i];
            tone.grid[i * 4 + 1] = made.intercept[i];
            tone.grid[i * 4 + 2] = made.gainMin[i];
            tone.grid[i * 4 + 3] = made.gainMax[i];
        }
    }
    // The move comes last because the copies above still read made. Copies of the ToneMap share
    // this one constant map.
    tone.map = std::make_shared<const dynrange::Map>(std::move(made));
    return tone;
}

void applyTone(const ToneSettings &settings, float *rgba, int w, int h, ToneMap &map)
{
    // The map is emptied when there is nothing to do, so that the caller does not go on using one
    // from earlier settings.
    if (!dynrange::hasWork(settings) || w < 1 || h < 1) {
        map = {};
        return;
    }
    // The map is made before apply changes the same pixels; measured afterwards it would describe
    // the toned picture.
    map = toneMapOf(dynrange::mapOf(rgba, w, h, settings));
    dynrange::apply(settings, *map.map, rgba, w, h);
}

} // namespace

// Without a lens model, or with an amount of zero or below, the pixels stay as they are.
void correctLensVignetting(float *rgba, int w, int h, const lens::Vignetting &model, bool present,
                           double amount)
{
    if (present && amount > 0)
        lens::correctVignetting(rgba, uint32_t(w), h, model, amount);
}

// W and H are the size of the whole picture, while x, y, w and h place the window being written.
// fetch supplies picture pixels to the retouching, so the window need not hold the whole picture.
void applyRetouchWindow(const std::vector<Spot> &spots, int W, int H,
                        const std::function<void(int x, int y, int count, float *out)> &fetch, float *window,
                        int x, int y, int w, int h)
{
    if (spots.empty() || !window || w < 1 || h < 1 || W < 1 || H < 1)
        return;
    // "remove" spots are filled by the inpainting network; without its model
    // they stay as they are.
    const retouch::Inpainter inpaint = [](const float *region, int rw, int rh, const float *hole,
                                          std::vector<float> &result, std::string *error) {
        // The region has four floats a pixel and the hole one: 64 x 64 pixels make 4096 hole
        // values and 16,384 region values. Both are copied into vectors, the form the network call
        // takes.
        const std::size_t n = std::size_t(rw) * std::size_t(rh);
        return aitools::inpaint(std::vector<float>(region, region + n * 4), rw, rh,
                                std::vector<float>(hole, hole + n), result, error);
    };
    retouch::applyRetouch(spots, W, H, fetch, window, x, y, w, h, inpaint);
}

void applyRetouch(const std::vector<Spot> &spots, int w, int h, float *rgba)
{
    // The whole picture is passed as a window at 0, 0, and the fetcher is built on that same
    // array.
    if (rgba)
        applyRetouchWindow(spots, w, h, retouch::arrayFetcher(rgba, w), rgba, 0, 0, w, h);
}

void applyDefringe(const Defringe &d, float *rgba, int w, int h, int longSide)
{
    if (rgba && w > 0 && h > 0)
        ::applyDefringe(d, rgba, w, h, longSide);
}

void applyDynamicRange(const ToneSettings &settings, float *rgba, int w, int h, ToneMap &map)
{
    applyTone(settings, rgba, w, h, map);
}

// Runs the same steps as applyDynamicRange; what differs is the settings and the map the caller
// hands in, so each use keeps its own map.
void applyFilmRecover(const ToneSettings &settings, float *rgba, int w, int h, ToneMap &map)
{
    applyTone(settings, rgba, w, h, map);
}

void applySmartContrast(double amount, double exposureEV, float *rgba, int w, int h)
{
    if (amount == 0 || w < 1 || h < 1)
        return;
    // The range is measured before the pixels change. The exposure goes in with its sign turned:
    // +1 EV is passed as -1.
    dynrange::applyRange(amount, dynrange::rangeOf(rgba, w, h), rgba, w, h, -exposureEV);
}

double medianLogLuminance(const float *rgba, int w, int h)
{
    return ::medianLogLuminance(rgba, w, h);
}

void applyClarity(double amount, float *rgba, int w, int h, int longSide, const double *key, double radius)
{
    ::applyClarity(amount, rgba, w, h, longSide, key, radius);
}

// This form also takes a guide by reference, which lets a caller keep it between calls, as the
// effects drag does with its reduced stage.
void applyClarity(double amount, float *rgba, int w, int h, int longSide, const double *key, double radius,
                  ClarityGuide &guide)
{
    ::applyClarity(amount, rgba, w, h, longSide, key, radius, guide);
}

// Reads one buffer and writes another, so the stage it starts from can stay cached. The result
// tells the caller whether the guide served.
bool applyClarityFromGuide(double amount, const float *from, float *to, int w, int h, int longSide,
                           double radius, const ClarityGuide &guide)
{
    return ::applyClarityFromGuide(amount, from, to, w, h, longSide, radius, guide);
}

void applyPunch(double amount, float *rgba, int w, int h, int longSide, const double *key, double radius)
{
    ::applyPunch(amount, rgba, w, h, longSide, key, radius);
}

// Shadows, midtones and highlights each bring a radius of their own; the fine amount has none to
// pass.
void applyLocalContrast(const LocalContrast &lc, float *rgba, int w, int h, int longSide, const double *key)
{
    ::applyLocalContrast(lc.shadows, lc.midtones, lc.highlights, lc.fine, rgba, w, h, longSide, key,
                         lc.shadowsRadius, lc.midtonesRadius, lc.highlightsRadius);
}

void applyInfrared(int mode, float *rgba, int w, int h, int longSide)
{
    ::applyInfrared(mode, rgba, w, h, longSide);
}

void applyChannelMixer(const MatrixRows<double> &mixer, float *rgba, int w, int h)
{
    ::applyChannelMixer(mixer, rgba, w, h);
}

// The uniformity and evenness settings are percentages in the recipe and fractions here, so 50
// becomes 0.5; hue, chroma and range pass unscaled.
void applySkinTone(const Recipe::SkinTone &t, float *rgba, int w, int h, int longSide)
{
    ::applySkinTone(t.hue, t.chroma, t.range, t.hueUniformity / 100, t.saturationUniformity / 100,
                    t.lightnessUniformity / 100, rgba, w, h, longSide, t.lightnessEven / 100);
}

void applyColorContrast(double amount, float *rgba, int w, int h, int longSide)
{
    ::applyColorContrast(amount, rgba, w, h, longSide);
}

// Sharpens first, then runs the high pass on the sharpened pixels. At a radiusScale of 0.25 a
// radius of 1.0 is raised from 0.25 to 0.55, while a high-pass radius of 4.0 becomes 1.0 and has
// no such floor.
void applySharpening(const Recipe::Sharpening &s, double radiusScale, float *rgba, int w, int h)
{
    // Below about half a pixel the mask would sharpen nothing but noise.
    ::applySharpening(s, std::max(0.55, s.radius * radiusScale), rgba, w, h);
    ::applyHighPass(s.highPass, s.highPassRadius * radiusScale, s.highPassSoft, rgba, w, h);
}

Mixer buildColorMixer(const ColorMix &mix)
{
    return buildColorMixerLut(mix.hue, mix.saturation, mix.luminance);
}

void applyColorMixer(const Mixer &mixer, float *pixels, int stride, int count)
{
    // An inactive mixer leaves the pixels untouched.
    if (mixer.active)
        mixer.apply(pixels, stride, count);
}

// Handles one row at a time; y and the full size tell the removal where the row lies in the
// picture. Without an estimate the row stays unchanged.
void removeHazeRow(const Haze &haze, double amount, float *row, int y, int width, int fullWidth,
                   int fullHeight)
{
    if (haze.estimate)
        tone::removeHaze(*haze.estimate, amount, row, 4, 0, y, width, fullWidth, fullHeight);
}

ToneSource toneSourceOf(const float *rgba, int w, int h)
{
    return dynrange::localSourceOf(rgba, w, h);
}

// Makes a map from an analysis done earlier, without reading the picture again, which is what
// makes repeated steps of a tone drag cheap.
ToneMap toneMapFromSource(const ToneSource &source, const ToneSettings &settings)
{
    return toneMapOf(dynrange::mapFromSource(source, settings));
}

void toneGains(const ToneMap &map, const ToneSource &source, std::vector<float> &gains)
{
    // Without a map each pixel gets a gain of 1, so the caller still finds one value for each
    // pixel and changes nothing.
    if (map.map)
        dynrange::localGains(*map.map, source, gains);
    else
        gains.assign(std::size_t(std::max(0, source.width)) * std::size_t(std::max(0, source.height)), 1.0f);
}

Haze estimateHaze(const FloatImage &picture, int mapWidth, int mapHeight)
{
    // An unreadable picture or an empty map size gives an empty Haze, which removeHazeRow then
    // passes over.
    if (!tone::readable(picture) || mapWidth < 1 || mapHeight < 1)
        return {};
    return {std::make_shared<const tone::HazeEstimate>(tone::estimateHaze(picture, mapWidth, mapHeight))};
}

std::vector<float> recoveryRangeMap(const FloatImage &picture, int mapWidth, int mapHeight, bool enabled,
                                    double range, double feather, double smoothness)
{
    // When disabled, range, feather and smoothness are ignored and the default map is returned;
    // otherwise they shape the band.
    if (!enabled) {
        if (!tone::readable(picture) || mapWidth < 1 || mapHeight < 1)
            return {};
        return tone::defaultRangeMap(picture, mapWidth, mapHeight);
    }
    return flashRangeMap(picture, mapWidth, mapHeight, range, feather, smoothness);
}

std::vector<float> flashRangeMap(const FloatImage &picture, int mapWidth, int mapHeight, double range,
                                 double feather, double smoothness)
{
    if (!tone::readable(picture) || mapWidth < 1 || mapHeight < 1)
        return {};
    // The three settings become a lower bound, an upper bound and a radius. The map size goes in
    // as well, so the band must be worked out anew for another size.
    const tone::RangeBand band = tone::rangeMapParams(range, feather, smoothness, mapWidth, mapHeight);
    return tone::rangeMap(picture, mapWidth, mapHeight, band.lo, band.hi, band.radius);
}

void invertNegativeScan(std::span<float> rgba, int w, int h)
{
    ::invertNegativeScan(rgba, w, h);
}

bool rebuildFilmicHighlights(std::span<float> rgba, int w, int h, float white,
                             const filmichl::Settings &settings)
{
    return filmichl::rebuild(rgba, w, h, white, settings);
}

void reduceLuminanceNoise(float *rgba, int w, int h, double amount)
{
    if (rgba)
        ::reduceLuminanceNoise(rgba, w, h, amount);
}

Perspective perspectiveOf(const FrameGeometry &geometry, double focal35)
{
    return geometry::perspectiveSettingsOf(geometry, focal35);
}

bool warpPerspective(const FrameGeometry &frame, std::span<const float> rgba, int w, int h, double focal35,
                     unset::Buffer<float> &out)
{
    // The span must hold four floats for each pixel, as the warp gets a bare pointer and cannot
    // check the length itself.
    if (w < 1 || h < 1 || rgba.size() < std::size_t(w) * std::size_t(h) * 4)
        return false;
    const geometry::Homography transform = geometry::perspectiveTransform(frame, w, h, focal35);
    // An inactive transform returns false and leaves out as it was, so the caller goes on with its
    // own pixels and no copy is made.
    if (!transform.active)
        return false;
    out = geometry::warpPerspective(transform, rgba.data(), w, h);
    return true;
}

QStringList lensesFor(const lens::LensQuery &query, const QString &databaseFolder)
{
    // No database folder means no lens names, not an error.
    if (databaseFolder.isEmpty())
        return {};
    QStringList names;
    for (const std::string &name : lens::LensDatabase::lensesFor(query, databaseFolder.toStdString()))
        names.append(QString::fromStdString(name));
    return names;
}

std::optional<PointD> findSpotSource(double x, double y, double radius, int w, int h, const PixelFetch &fetch)
{
    // An empty fetch function would throw when called, so it is refused here along with an empty
    // picture.
    if (w < 1 || h < 1 || !fetch)
        return std::nullopt;
    return retouch::findSpotSource(x, y, radius, w, h, fetch);
}

std::optional<PointD> findStrokeSource(const std::vector<PointD> &points, double radius, int w, int h,
                                       const PixelFetch &fetch)
{
    if (w < 1 || h < 1 || !fetch)
        return std::nullopt;
    return retouch::findStrokeSource(points, radius, w, h, fetch);
}

std::vector<Spot> findDust(const float *rgba, int w, int h, double sensitivity, int most, bool flag)
{
    return heal::findDust(rgba, w, h, sensitivity, most, flag);
}

// Passes the spot by reference for its source to be set. False means the input was unusable and
// the spot was left alone.
bool healSourceFor(Spot &spot, const float *rgba, int w, int h)
{
    if (!rgba || w < 1 || h < 1)
        return false;
    heal::sourceFor(spot, rgba, w, h);
    return true;
}

std::optional<std::array<double, 3>> rec2020ToOklab(double r, double g, double b)
{
    float L = 0, a = 0, bb = 0;
    ::rec2020ToOklab(float(r), float(g), float(b), L, a, bb);
    // The conversion runs in float and is widened afterwards, so the doubles carry float
    // precision.
    return std::array<double, 3>{L, a, bb};
}

std::optional<std::array<float, 8>> colorMixerWeights(double r, double g, double b)
{
    return ::colorMixerWeights(float(r), float(g), float(b));
}

std::optional<double> findLevelAngle(const float *rgba, int w, int h)
{
    return geometry::findLevelAngle(rgba, w, h);
}

std::optional<NormalizedRect> findAutoCrop(const float *rgba, int w, int h)
{
    // No crop found is passed on as an empty optional; otherwise the four edges are copied into
    // the recipe's own rectangle type.
    const auto crop = geometry::findAutoCrop(rgba, w, h);
    if (!crop)
        return std::nullopt;
    return NormalizedRect{crop->left, crop->top, crop->width, crop->height};
}

std::optional<Upright> findUpright(const float *rgba, int w, int h, const FrameGeometry &frame,
                                   double focal35, int mode)
{
    // The mode arrives as a plain number, so it is checked against the first and last mode before
    // the cast to the enum.
    if (mode < int(geometry::UprightMode::Auto) || mode > int(geometry::UprightMode::Full))
        return std::nullopt;
    const geometry::UprightResult found =
        geometry::findUpright(rgba, w, h, frame, focal35, geometry::UprightMode(mode));
    // A result marked invalid becomes an empty optional, so callers cannot take its angles for a
    // real finding.
    if (!found.valid)
        return std::nullopt;
    return Upright{found.vertical, found.horizontal, found.level, found.lines};
}

QImage embeddedPreview(const QString &path, int maxSize)
{
    return thumbs::embeddedPreview(path, maxSize);
}

PreparedCameraJpeg prepareCameraJpeg(const QImage &jpeg)
{
    return ::prepareCameraJpeg(jpeg);
}

// First step of the camera match after prepareCameraJpeg; the matrix and hue fits both take the
// curve made here, so it has to be fitted before them.
MatchedCurve fitMatchedCurve(const float *rgba, int w, int h, const PreparedCameraJpeg &jpeg)
{
    return ::fitMatchedCurve(rgba, w, h, jpeg);
}

SaturationMatrix fitMatchedMatrix(const float *rgba, int w, int h, const PreparedCameraJpeg &jpeg,
                                  const MatchedCurve &curve)
{
    return ::fitMatchedMatrix(rgba, w, h, jpeg, curve);
}

// Takes the camera picture itself, unlike the curve and matrix fits, which take the prepared form.
MatchedColor fitMatchedHues(const float *rgba, int w, int h, const QImage &jpeg, const MatchedCurve &curve)
{
    return ::fitMatchedHues(rgba, w, h, jpeg, curve);
}

double jpegChromaTarget(const QImage &jpeg)
{
    return ::jpegChromaTarget(jpeg);
}

} // namespace sceneops
