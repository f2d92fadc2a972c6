#pragma once
// The one place where the render engine calls the CPU image operations of the
// tone, colour, detail, lens and geometry libraries. Each function is named
// for the engine's step; the comment above it names the operation it calls.
//
// Without its model, the inpainting of "remove" spots leaves the pixels as
// they were.

#include "engine/scene/ToneSettings.h"
#include "ops/colour/ColorMixer.h"
#include "ops/colour/Effects.h"
#include "ops/colour/MatchedCurve.h"
#include "ops/colour/MatchedHues.h"
#include "ops/geometry/Perspective.h"
#include "ops/lens/LensQuery.h"
#include "ops/lens/Vignetting.h"
#include "ops/tone/Haze.h"
#include "picture/FloatImage.h"
#include "platform/Matrix3.h"
#include "recipe/ColorRecords.h"
#include "recipe/DetailRecords.h"
#include "recipe/FilmicHighlights.h"
#include "recipe/FrameGeometry.h"
#include "recipe/LocalEdits.h"
#include "recipe/PointD.h"
#include "recipe/Recipe.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sceneops {

// A tone map of the dynamic-range step: the operations' own map, and the
// grid a GPU tone drag reads (4 floats per cell: slope, intercept, lower and
// upper bound of the log2 luminance change) with the map's log2 offset.
struct ToneMap {
    std::shared_ptr<const dynrange::Map> map;
    int gridWidth = 0;
    int gridHeight = 0;
    std::vector<float> grid;
    float log2Offset = 0;

    bool empty() const { return !map && grid.empty(); }
};

// The local tone source of a picture; the tone drag reads its per-pixel
// planes meanLog (box-mean log2 luminance) and luminance.
using ToneSource = dynrange::LocalSource;

// A haze estimate, shared by the rows that use it; empty when none was made.
struct Haze {
    std::shared_ptr<const tone::HazeEstimate> estimate;
    bool empty() const { return !estimate; }
};

// The colour mixer with its lookup table.
using Mixer = ColorMixer;

// What clarity works out from its picture alone, kept for the next run on
// the same picture.
using ClarityGuide = ::ClarityGuide;

// The perspective corrections of a frame geometry: the key of a warped copy.
using Perspective = geometry::PerspectiveSettings;

// --- the scene (in the order of a sync) ---

// lens::correctVignetting
void correctLensVignetting(float *rgba, int w, int h, const lens::Vignetting &model, bool present,
                           double amount);
// applyRetouch (healing)
void applyRetouch(const std::vector<Spot> &spots, int w, int h, float *rgba);
// applyRetouch (healing) over a window of w x h pixels at (x, y) of a W x H
// picture, whose untouched pixels fetch reads
void applyRetouchWindow(const std::vector<Spot> &spots, int W, int H,
                        const std::function<void(int x, int y, int count, float *out)> &fetch, float *window,
                        int x, int y, int w, int h);
// applyDefringe (detail)
void applyDefringe(const Defringe &defringe, float *rgba, int w, int h, int longSide);
// dynrange::mapOf, then dynrange::apply over the whole picture (tone)
void applyDynamicRange(const ToneSettings &settings, float *rgba, int w, int h, ToneMap &map);
// dynrange::mapOf and dynrange::apply with the film-recover range settings (tone)
void applyFilmRecover(const ToneSettings &settings, float *rgba, int w, int h, ToneMap &map);
// dynrange::rangeOf, then dynrange::applyRange with -exposureEV as offset (tone)
void applySmartContrast(double amount, double exposureEV, float *rgba, int w, int h);
// medianLogLuminance (colour): the key value the effects judge a reduced copy by
double medianLogLuminance(const float *rgba, int w, int h);
// applyClarity (colour); key null means the operation computes it
void applyClarity(double amount, float *rgba, int w, int h, int longSide, const double *key, double radius);
// applyClarity (colour) with its key measured on the picture and its guide
// kept for the same picture
void applyClarity(double amount, float *rgba, int w, int h, int longSide, const double *key, double radius,
                  ClarityGuide &guide);
// applyClarityFromGuide (colour): from the picture the guide was made of
// into `to`; false, with nothing written, when the guide cannot serve
bool applyClarityFromGuide(double amount, const float *from, float *to, int w, int h, int longSide,
                           double radius, const ClarityGuide &guide);
// applyPunch (colour)
void applyPunch(double amount, float *rgba, int w, int h, int longSide, const double *key, double radius);
// applyLocalContrast (colour)
void applyLocalContrast(const LocalContrast &lc, float *rgba, int w, int h, int longSide, const double *key);
// applyInfrared (colour)
void applyInfrared(int mode, float *rgba, int w, int h, int longSide);
// applyChannelMixer (colour)
void applyChannelMixer(const MatrixRows<double> &mixer, float *rgba, int w, int h);
// applySkinTone (colour)
void applySkinTone(const Recipe::SkinTone &tone, float *rgba, int w, int h, int longSide);
// applyColorContrast (colour)
void applyColorContrast(double amount, float *rgba, int w, int h, int longSide);
// applySharpening, then applyHighPass (colour); radiusScale: this picture's
// long side over the sensor's
void applySharpening(const Recipe::Sharpening &sharpening, double radiusScale, float *rgba, int w, int h);
// buildColorMixerLut (colour)
Mixer buildColorMixer(const ColorMix &mix);
// ColorMixer::apply (colour), count pixels of `stride` floats
void applyColorMixer(const Mixer &mixer, float *pixels, int stride, int count);
// tone::removeHaze, one row in place
void removeHazeRow(const Haze &haze, double amount, float *row, int y, int width, int fullWidth,
                   int fullHeight);

// --- the tone drag ---

// dynrange::localSourceOf (tone)
ToneSource toneSourceOf(const float *rgba, int w, int h);
// dynrange::mapFromSource (tone)
ToneMap toneMapFromSource(const ToneSource &source, const ToneSettings &settings);
// dynrange::localGains (tone): one linear luminance gain per pixel of the source
void toneGains(const ToneMap &map, const ToneSource &source, std::vector<float> &gains);

// --- per-picture analyses ---

// tone::estimateHaze at a long side of at most 1024
Haze estimateHaze(const FloatImage &picture, int mapWidth, int mapHeight);
// tone::rangeMapParams and rangeMap, or defaultRangeMap when disabled
std::vector<float> recoveryRangeMap(const FloatImage &picture, int mapWidth, int mapHeight, bool enabled,
                                    double range, double feather, double smoothness);
// tone::rangeMapParams and rangeMap: the pre-flash brightness mask
std::vector<float> flashRangeMap(const FloatImage &picture, int mapWidth, int mapHeight, double range,
                                 double feather, double smoothness);

// --- decode ---

// invertNegativeScan (colour)
void invertNegativeScan(std::span<float> rgba, int w, int h);
// filmichl::rebuild (tone); true when anything was rebuilt
bool rebuildFilmicHighlights(std::span<float> rgba, int w, int h, float white,
                             const filmichl::Settings &settings);
// reduceLuminanceNoise (detail)
void reduceLuminanceNoise(float *rgba, int w, int h, double amount);

// --- load and geometry ---

// geometry::perspectiveSettingsOf
Perspective perspectiveOf(const FrameGeometry &geometry, double focal35);
// geometry::perspectiveTransform, then warpPerspective into out; false when
// there is no transform (out untouched)
bool warpPerspective(const FrameGeometry &geometry, std::span<const float> rgba, int w, int h, double focal35,
                     unset::Buffer<float> &out);
// LensDatabase::lensesFor (lens): the profiles that fit the query's camera
QStringList lensesFor(const lens::LensQuery &query, const QString &databaseFolder);

// --- answers to the editing tools ---

// Copies count RGBA pixels starting at column x of row y into out.
using PixelFetch = std::function<void(int x, int y, int count, float *out)>;

// findSpotSource (healing): best clone source of a round spot, as fractions
std::optional<PointD> findSpotSource(double x, double y, double radius, int w, int h,
                                     const PixelFetch &fetch);
// findStrokeSource (healing): best source offset of a brushed stroke
std::optional<PointD> findStrokeSource(const std::vector<PointD> &points, double radius, int w, int h,
                                       const PixelFetch &fetch);
// heal::findDust (healing): at most `most` dust specks with their sources
std::vector<Spot> findDust(const float *rgba, int w, int h, double sensitivity, int most, bool flag);
// heal::sourceFor (healing): fills the spot's source; false when it did not run
bool healSourceFor(Spot &spot, const float *rgba, int w, int h);
// rec2020ToOklab (colour)
std::optional<std::array<double, 3>> rec2020ToOklab(double r, double g, double b);
// colorMixerWeights (colour): the weights of the mixer's 8 hue bands
std::optional<std::array<float, 8>> colorMixerWeights(double r, double g, double b);
// geometry::findLevelAngle
std::optional<double> findLevelAngle(const float *rgba, int w, int h);
// geometry::findAutoCrop
std::optional<NormalizedRect> findAutoCrop(const float *rgba, int w, int h);
// geometry::findUpright: vertical and horizontal corrections, the level
// angle in degrees and the number of lines they rest on; none when not sure
struct Upright {
    double vertical = 0;
    double horizontal = 0;
    double level = 0;
    int lines = 0;
};
std::optional<Upright> findUpright(const float *rgba, int w, int h, const FrameGeometry &geometry,
                                   double focal35, int mode);

// --- matched camera colour ---

// embeddedPreview (browse): the camera's JPEG, upright, at most maxSize long
QImage embeddedPreview(const QString &path, int maxSize);
// prepareCameraJpeg (colour): what the fits need of the camera's JPEG alone
PreparedCameraJpeg prepareCameraJpeg(const QImage &jpeg);
// fitMatchedCurve (colour)
MatchedCurve fitMatchedCurve(const float *rgba, int w, int h, const PreparedCameraJpeg &jpeg);
// fitMatchedMatrix (colour): nine floats, row by row
SaturationMatrix fitMatchedMatrix(const float *rgba, int w, int h, const PreparedCameraJpeg &jpeg,
                                  const MatchedCurve &curve);
// fitMatchedHues (colour)
MatchedColor fitMatchedHues(const float *rgba, int w, int h, const QImage &jpeg, const MatchedCurve &curve);
// jpegChromaTarget (colour)
double jpegChromaTarget(const QImage &jpeg);

} // namespace sceneops
