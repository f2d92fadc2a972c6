// Decode planning: the sensor data of the crop, balanced and ready for the
// demosaic, with its colour matrices, lens data and output size.

#include "ops/lens/LensDatabase.h"
#include "platform/ReleasePages.h"
#include "raw/CpuDecodeStages.h"
#include "raw/Decode.h"
#include "raw/DecodeError.h"
#include "raw/DemosaicNamed.h"
#include "raw/DualIlluminant.h"
#include "raw/MemoryCheck.h"
#include "raw/MosaicCache.h"
#include "raw/OpposedHighlights.h"
#include "raw/StageTimer.h"
#include "raw/WhiteBalance.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSmallestSide = 8;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

float3 neutralOf(const float n[3])
{
    return {n[0], n[1], n[2]};
}

float balancedTowards5503(double kelvin)
{
    // The as-shot white in mired, brought 40 % of the way to 5503 K.
    return kelvin > 0.0 ? float(1e6 / ((1e6 / kelvin - 181.71906) * 0.6 + 181.71906)) : 5503.0f;
}

std::string lightNameForEntry(const DecodeOptions &o)
{
    const std::string &mode = o.whiteBalance;
    if (mode == "film") {
        static const char *const names[] = {"T", "D50", "D55", "D65", "K75P", "BB3200", "TH-KG3"};
        for (const char *n : names)
            if (o.filmLight == n)
                return n;
        return o.filmLight == "TH-KG3-L" ? "TH-KG3" : "";
    }
    if (mode == "daylight")
        return "D65";
    if (mode == "tungsten")
        return "Tungsten";
    if (mode == "daylight-d55")
        return "D55";
    if (mode == "tungsten-3200")
        return "BB3200";
    return "";
}

// AI noise removal of a Bayer mosaic: photosites near clipping keep their own
// values. Answers whether it ran.
bool denoiseBayerMosaic(std::span<float> mosaic, int w, int h, const int pattern[6][6], float3 gains,
                        const DecodeOptions &options)
{
    int x0, y0;
    if (pattern[0][0] == 0)
        x0 = 0, y0 = 0;
    else if (pattern[0][1] == 0)
        x0 = 1, y0 = 0;
    else if (pattern[1][0] == 0)
        x0 = 0, y0 = 1;
    else
        x0 = 1, y0 = 1;
    if (pattern[y0][x0] != 0 || pattern[y0][x0 ^ 1] != 1 || pattern[y0 ^ 1][x0] != 1 ||
        pattern[y0 ^ 1][x0 ^ 1] != 2)
        return false;
    if (w - x0 < 32 || h - y0 < 32)
        return false;
    const int hw = (w - x0) / 2, hh = (h - y0) / 2;
    const size_t plane = size_t(hw) * size_t(hh);
    std::vector<float> planes(plane * 4);
    auto at = [&](int y, int x) { return mosaic[size_t(y) * size_t(w) + size_t(x)]; };
    for (int i = 0; i < hh; ++i)
        for (int j = 0; j < hw; ++j) {
            const size_t k = size_t(i) * size_t(hw) + size_t(j);
            planes[k] = std::min(1.0f, at(y0 + 2 * i, x0 + 2 * j) / gains.r);
            planes[plane + k] = std::min(1.0f, at(y0 + 2 * i, x0 + 2 * j + 1) / gains.g);
            planes[2 * plane + k] = std::min(1.0f, at(y0 + 2 * i + 1, x0 + 2 * j) / gains.g);
            planes[3 * plane + k] = std::min(1.0f, at(y0 + 2 * i + 1, x0 + 2 * j + 1) / gains.b);
        }
    std::vector<float> result;
    std::string error;
    if (!options.bayerDenoiser(planes, hw, hh, result, options.progress, &error))
        return false;
    if (result.size() < plane * 4 * 3)
        return false;
    for (int r = 0; r < 2 * hh; ++r)
        for (int c = 0; c < 2 * hw; ++c) {
            float &value = mosaic[size_t(y0 + r) * size_t(w) + size_t(x0 + c)];
            const int k = pattern[(y0 + r) % 2][(x0 + c) % 2];
            const float gain = gains[k];
            const float u = value / gain;
            const float a = std::clamp((u - 0.9f) / 0.08f, 0.0f, 1.0f);
            value = (a * u + (1.0f - a) * result[(size_t(r) * size_t(2 * hw) + size_t(c)) * 3 + size_t(k)]) *
                    gain;
        }
    return true;
}

// The lens as the lookups take it: the lens name, led by the lens maker when
// the name does not start with it ("17-50mm F2.8" alone has no word to match).
std::string lensNameOf(const RawMosaic &m)
{
    const auto lower = [](std::string t) {
        for (char &c : t)
            c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        return t;
    };
    if (m.lens.empty() || m.lensMake.empty() || lower(m.lens).rfind(lower(m.lensMake), 0) == 0)
        return m.lens;
    return m.lensMake + " " + m.lens;
}

// The camera colour entry that replaces the file's matrices, when the
// options name a table that knows the camera.
const CameraColour *cameraEntryFor(const RawMosaic &rec, const DecodeOptions &options)
{
    const bool isLinear = !rec.linear.empty();
    if (options.cameraRgb || options.cameraColourTable.empty() || isLinear)
        return nullptr;
    const CameraColourTable &table = cameraColours(options.cameraColourTable);
    return findCameraColour(table, rec.make, rec.model);
}

struct PlanCrop {
    int left = 0, top = 0, w = 0, h = 0;
};

// The options' crop, else the camera entry's, else the file's; checked
// against the mosaic and recorded in the picture.
PlanCrop planCropOf(const std::string &path, const RawMosaic &rec, const DecodeOptions &options,
                    const CameraColour *entry, DecodedPicture &pic)
{
    const bool isLinear = !rec.linear.empty();
    const int *entryCrop = entry ? entry->cropForMosaic(rec.width, rec.height) : nullptr;
    PlanCrop c;
    if (options.cropWidth != 0)
        c.left = options.cropLeft, c.w = options.cropWidth;
    else if (entryCrop)
        c.left = entryCrop[0], c.w = entryCrop[2];
    else
        c.left = rec.crop[0], c.w = rec.crop[2];
    if (options.cropHeight != 0)
        c.top = options.cropTop, c.h = options.cropHeight;
    else if (entryCrop)
        c.top = entryCrop[1], c.h = entryCrop[3];
    else
        c.top = rec.crop[1], c.h = rec.crop[3];
    if (c.left < 0 || c.top < 0 || int64_t(c.left) + c.w > rec.width || int64_t(c.top) + c.h > rec.height)
        throwDecodeError(path, "the crop lies outside the mosaic");
    // The demosaic's border filters read two photosites out: tiny areas are refused.
    const int smallest = isLinear ? 1 : kSmallestSide;
    if (c.w < smallest || c.h < smallest)
        throwDecodeError(path, "the picture area is too small to decode");
    pic.cropLeft = c.left;
    pic.cropTop = c.top;
    pic.cropWidth = c.w;
    pic.cropHeight = c.h;
    return c;
}

// The colour filter pattern as seen from the crop's corner; a pattern that
// lacks a colour is refused.
void patternForCrop(const std::string &path, const RawMosaic &rec, int n, const PlanCrop &crop,
                    DecodePlan &plan)
{
    if (n == 0)
        return;
    bool present[3] = {};
    const bool sized = n == 2 || n == 6;
    for (int i = 0; sized && i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int v = rec.pattern[i][j];
            present[v < 1 ? 0 : (v > 1 ? 2 : 1)] = true;
        }
    if (!sized || !present[0] || !present[1] || !present[2])
        throwDecodeError(path, "the color filter pattern lacks a color (" + rec.decoder + " misreads it)");
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            plan.pattern[i][j] = rec.pattern[(crop.top + i) % n][(crop.left + j) % n];
}

// The white balance: the camera's neutral under the chosen light, and what
// makes the camera data the working space's.
struct PlanBalance {
    Matrix3 transform = identityMatrix(); // the camera entry's
    Chromaticity chroma{};                // the light's, without an entry
    Matrix3 xyzToCamera = identityMatrix(); // the file's matrix for the white balanced for
    float3 v{1.0f, 1.0f, 1.0f};           // the camera's neutral
};

PlanBalance balanceFromCameraEntry(const CameraColour &entry, const RawMosaic &rec,
                                   const DecodeOptions &options, DecodedPicture &pic)
{
    const std::string &mode = options.whiteBalance;
    const float3 N = neutralOf(rec.asShotNeutral);
    PlanBalance b;
    const std::string name = lightNameForEntry(options);
    const auto fixed = name.empty() ? entry.fixed.end() : entry.fixed.find(name);
    if (fixed != entry.fixed.end()) {
        b.transform = fixed->second.transform;
        pic.balanceTemperature = fixed->second.temperature;
        pic.balanceTint = fixed->second.tint;
        b.v = neutralOfTransform(b.transform);
    } else if (mode == "lab") {
        float T = 0.0f, t = 0.0f;
        entry.temperatureOfNeutral(rec.asShotNeutral, &T, &t);
        pic.balanceTemperature = balancedTowards5503(T);
        pic.balanceTint = 0.6f * t;
        b.transform = entry.transformAt(pic.balanceTemperature, pic.balanceTint);
        b.v = neutralOfTransform(b.transform);
    } else if (mode == "as-shot") {
        float T = 0.0f, t = 0.0f;
        b.transform = entry.temperatureOfNeutral(rec.asShotNeutral, &T, &t);
        pic.balanceTemperature = T;
        pic.balanceTint = t;
        b.v = N;
    } else {
        const Light light = lightOfOptions(options);
        pic.balanceTemperature = light.temperature;
        pic.balanceTint = light.tint;
        b.transform = entry.transformAt(light.temperature, light.tint);
        b.v = neutralOfTransform(b.transform);
    }
    if (rec.decoder != entry.decoder && rec.width == entry.mosaicWidth && rec.height == entry.mosaicHeight &&
        entry.white != entry.black)
        b.transform = scaled(b.transform, (rec.white - rec.black[0][0]) / (entry.white - entry.black));
    return b;
}

// Without an entry: the file's matrix for the light balanced for (a DNG
// calibrated under two lights has one for each white), and the camera's
// neutral under that light through it. `asShot` is the as-shot neutral's white.
PlanBalance balanceFromCameraMatrix(const RawMosaic &rec, const CameraWhite &asShot,
                                    const DecodeOptions &options)
{
    const std::string &mode = options.whiteBalance;
    PlanBalance b;
    if (mode == "as-shot" && !options.cameraRgb && asShot.found) {
        b.chroma = asShot.xy;
        b.xyzToCamera = asShot.matrix;
        b.v = neutralOf(rec.asShotNeutral);
        return b;
    }
    const Light light = lightOfOptions(options);
    b.chroma = {light.x, light.y};
    double kelvin = light.temperature;
    if (mode == "lab" && !options.cameraRgb) {
        kelvin = balancedTowards5503(asShot.found ? asShot.temperature : 5503.0);
        b.chroma = xyFromTemperature(kelvin, asShot.found ? 0.6 * asShot.tint : 0.0);
    }
    b.xyzToCamera = cameraMatrixAt(rec.dualIlluminant, rec.cameraMatrix, kelvin);
    b.v = b.xyzToCamera * xyzOfChromaticity(b.chroma[0], b.chroma[1]);
    return b;
}

// A neutral with a channel near zero would give near-infinite gains: such a
// neutral gives way to the entry's D55 one, or to grey.
float3 usableNeutral(float3 v, const CameraColour *entry)
{
    if (0.05f * std::max({v.r, v.g, v.b}) <= std::min({v.r, v.g, v.b}))
        return v;
    const auto d55 =
        entry ? entry->fixed.find("D55") : std::map<std::string, CameraColour::FixedLight>::const_iterator{};
    return entry && d55 != entry->fixed.end() ? neutralOfTransform(d55->second.transform)
                                              : float3{1.0f, 1.0f, 1.0f};
}

void setAsShotTemperature(const RawMosaic &rec, const CameraColour *entry, const CameraWhite &asShot,
                          DecodedPicture &pic)
{
    const float3 N = neutralOf(rec.asShotNeutral);
    if (!(std::min({N.r, N.g, N.b}) > 0.0f))
        return;
    if (entry) {
        entry->temperatureOfNeutral(rec.asShotNeutral, &pic.asShotTemperature, &pic.asShotTint);
    } else if (asShot.found) {
        pic.asShotTemperature = float(asShot.temperature);
        pic.asShotTint = float(asShot.tint);
    }
}

// The crop's photosites less black, over the white level, times their
// colour's gain.
void scaleMosaicRows(const RawMosaic &rec, const PlanCrop &crop, int n, float3 gains, DecodePlan &plan)
{
    const int left = crop.left, top = crop.top, w = crop.w;
    // Left unset: the rows below write every photosite, each row on the
    // worker that first touches its pages.
    plan.mosaic = unset::Buffer<float>(size_t(w) * size_t(crop.h));
    const float scale = 1.0f / (rec.white - rec.black[0][0]);
    const float gainOf[3] = {gains.r, gains.g, gains.b};
    // Gain and black repeat every n photosites along a row (n is even).
    workers::forRows(crop.h, [&](int first, int last) {
        for (int r = first; r < last; ++r) {
            const int y = top + r;
            float gainAt[6], blackAt[6];
            for (int j = 0; j < n; ++j) {
                const int k = plan.pattern[r % n][j];
                gainAt[j] = k == 0 ? gainOf[0] : (k == 1 ? gainOf[1] : gainOf[2]);
                blackAt[j] = rec.black[y % 2][(left + j) % 2];
            }
            const uint16_t *from = rec.samples.data() + size_t(y) * size_t(rec.width) + size_t(left);
            float *to = plan.mosaic.data() + size_t(r) * size_t(w);
            if (n == 2) {
                int c = 0;
                for (; c + 1 < w; c += 2) {
                    to[c] = (float(from[c]) - blackAt[0]) * scale * gainAt[0];
                    to[c + 1] = (float(from[c + 1]) - blackAt[1]) * scale * gainAt[1];
                }
                if (c < w)
                    to[c] = (float(from[c]) - blackAt[0]) * scale * gainAt[0];
            } else {
                for (int c = 0, j = 0; c < w; ++c, j = j + 1 == n ? 0 : j + 1)
                    to[c] = (float(from[c]) - blackAt[j]) * scale * gainAt[j];
            }
        }
    });
}

// Clipped highlights rebuilt in the balanced mosaic, as the options ask.
void rebuildMosaicHighlights(const DecodeOptions &options, int w, int h, int n, float3 gains,
                             DecodePlan &plan, StageTimer &timer)
{
    timer.stage = Clock::now();
    if (options.cameraRgb)
        return;
    if (options.highlights == "opposed" || options.highlights == "opposed-film") {
        const float g[3] = {gains.r, gains.g, gains.b};
        const float light[3] = {plan.neutral.r, plan.neutral.g, plan.neutral.b};
        reconstructOpposed(plan.mosaic.data(), w, h, plan.pattern, n, g, light, options.plainToneMapper);
    } else if (options.highlights == "filmic") {
        const float lowest = std::min({gains.r, gains.g, gains.b});
        for (float &value : plan.mosaic)
            value = std::min(value, lowest);
    }
    timer.line("highlights rebuilt");
}

// A demosaic the options name runs here, on the CPU, with the colour
// repairs that need its full-colour result; a refused one leaves the GPU's.
void demosaicByName(const DecodeOptions &options, int w, int h, float3 gains, DecodePlan &plan,
                    StageTimer &timer)
{
    const float lowest = std::min({gains.r, gains.g, gains.b});
    // Straight into the layout the CPU decode works in, so that it needs no
    // copy of the picture (nor the fresh pages of one).
    plan.demosaicedStride = plan.keepsSizeAndSides() ? 4 : 3;
    // The highlight rebuild's spent plane waits in the recycling for the
    // glow's depth: its pages go back while the demosaic makes the picture,
    // or they would be held unread through the plan's largest moment.
    unset::Recycling::releaseKeptPages();
    if (!demosaicNamed(options.demosaic, plan.mosaic.data(), w, h, plan.pattern, 2, lowest, plan.demosaiced,
                       plan.demosaicedStride)) {
        plan.demosaiced.clear();
        std::fprintf(stderr, "demosaic \"%s\" refused for this %dx%d picture: demosaicing with MHC\n",
                     options.demosaic.c_str(), w, h);
    } else {
        // Nothing reads the mosaic's values after its demosaic: its pages go
        // back at once, or the glow and clipped colour passes would hold it
        // beside the demosaiced picture. The block stays with the plan (the
        // CPU decode makes its luminance plane there), out of the planner's
        // recycling, whose plane the glow's depth takes without fresh pages.
        pages::release(plan.mosaic.data(), plan.mosaic.size() * sizeof(float));
    }
    timer.line("demosaic");
    if (!plan.demosaiced.empty() && options.highlights == "opposed") {
        const float3 clip = gains * plan.neutral;
        if (options.plainToneMapper) {
            inpaintColouredGlow(plan.demosaiced.data(), w, h, plan.demosaicedStride, gains, clip);
            timer.line("coloured glow filled");
        }
        smoothClippedColour(plan.demosaiced.data(), w, h, plan.demosaicedStride, gains, clip,
                            options.plainToneMapper);
        timer.line("clipped colour smoothed");
    }
}

// The mosaic road: the balanced mosaic of the crop, with what runs on it
// before the demosaic.
void prepareMosaic(const std::string &path, const RawMosaic &rec, const PlanCrop &crop, int n, float3 gains,
                   DecodePlan &plan, StageTimer &timer)
{
    const DecodeOptions &options = plan.options;
    DecodedPicture &pic = plan.picture;
    const int w = crop.w, h = crop.h;
    if (!(rec.white - rec.black[0][0] > 0.0f))
        throwDecodeError(path, "the white level is not above the black level");
    if (rec.samples.size() != size_t(rec.width) * size_t(rec.height))
        throwDecodeError(path, "the mosaic holds fewer samples than its size");
    ensureMemoryFor(uint64_t(w) * uint64_t(h) * (sizeof(float) * 2 + sizeof(float3) * 3));
    scaleMosaicRows(rec, crop, n, gains, plan);
    // The highlight rebuild's plane, the glow's depth and the clipped
    // colour's weights are a float a photosite each, made and dropped in
    // turn: one block serves them all.
    const unset::Recycling recycling;

    if (options.bayerDenoiser && !options.cameraRgb && n == 2)
        pic.aiDenoised = denoiseBayerMosaic(plan.mosaic, w, h, plan.pattern, gains, options);
    rebuildMosaicHighlights(options, w, h, n, gains, plan, timer);
    int pattern2[2][2] = {{plan.pattern[0][0], plan.pattern[0][1]}, {plan.pattern[1][0], plan.pattern[1][1]}};
    if (options.correctLateralCa && !options.cameraRgb && n == 2) {
        // The balanced mosaic clips at each colour's gain.
        const float clip[3] = {gains.r, gains.g, gains.b};
        pic.lateralCa = lens::measureLateralCa(plan.mosaic, w, h, pattern2, clip);
        lens::correctLateralCa(plan.mosaic, w, h, pattern2, pic.lateralCa);
    }
    if (!options.demosaic.empty() && !options.cameraRgb && n == 2)
        demosaicByName(options, w, h, gains, plan, timer);
}

// The linear road (files without a mosaic): the crop balanced, and
// averaged over f x f blocks for a preview that needs no lens correction.
// Answers the size it leaves.
PlanCrop averageLinearPixels(const std::string &path, const RawMosaic &rec, const PlanCrop &crop,
                             float3 gains, DecodePlan &plan, const StageTimer &timer)
{
    const DecodeOptions &options = plan.options;
    const int left = crop.left, top = crop.top, w = crop.w, h = crop.h;
    if (rec.linear.size() != size_t(rec.width) * size_t(rec.height) * 3)
        throwDecodeError(path, "the picture holds fewer values than its size");
    int f = 1;
    if (!options.correctLens && !options.correctLateralCa && options.previewSize > 0)
        f = std::max(1, int(double(std::max(w, h)) / (double(options.previewSize) * 1.5)));
    f = std::min(f, std::min(w, h));
    if (timer.on)
        std::fprintf(stderr, "linear %dx%d, preview %d, lens %d ca %d: averaged by %d\n", w, h,
                     options.previewSize, int(options.correctLens), int(options.correctLateralCa), f);
    const int ow = w / f, oh = h / f;
    plan.linear.resize(size_t(ow) * size_t(oh));
    const float area = float(f) * float(f);
    workers::forBands(oh, workers::poolSize(), 0, [&](int first, int last) {
        for (int i = first; i < last; ++i)
            for (int j = 0; j < ow; ++j) {
                float3 sum{};
                for (int dy = 0; dy < f; ++dy)
                    for (int dx = 0; dx < f; ++dx) {
                        const size_t at =
                            (size_t(top + f * i + dy) * size_t(rec.width) + size_t(left + f * j + dx)) * 3;
                        sum = sum + float3{rec.linear[at], rec.linear[at + 1], rec.linear[at + 2]};
                    }
                plan.linear[size_t(i) * size_t(ow) + size_t(j)] = sum * gains * (1.0f / area);
            }
    });
    PlanCrop averaged = crop;
    averaged.w = ow;
    averaged.h = oh;
    return averaged;
}

// The camera-to-working matrix: the entry's transform, else the file's
// matrix adapted from the light to D65; both after the gains undone.
void setPlanMatrices(const PlanBalance &balance, const CameraColour *entry, bool invertibleC,
                     DecodePlan &plan)
{
    const DecodeOptions &options = plan.options;
    const float3 v = balance.v;
    const float3 g{v.r / v.g, 1.0f, v.b / v.g};
    Matrix3 cameraToWorking = identityMatrix();
    if (entry)
        cameraToWorking = balance.transform * diagonalMatrix(g.r, g.g, g.b);
    else if (invertibleC)
        cameraToWorking =
            workingFromXyz() *
            bradfordAdaptation(xyzOfChromaticity(balance.chroma[0], balance.chroma[1]), d65White()) *
            inverse(balance.xyzToCamera) * diagonalMatrix(g.r, g.g, g.b);
    plan.picture.cameraToWorking = cameraToWorking;
    plan.matrix = options.cameraRgb ? identityMatrix() : cameraToWorking;
    plan.gain = !entry && !options.cameraRgb ? std::pow(2.0f, options.exposureBias) : 1.0f;
}

void findPlanLensData(const std::string &path, const PlanCrop &crop, int w, int h, DecodePlan &plan)
{
    const DecodeOptions &options = plan.options;
    DecodedPicture &pic = plan.picture;
    if (options.cameraRgb)
        return;
    lens::LensQuery query;
    query.maker = pic.mosaic.make;
    query.model = pic.mosaic.model;
    query.lensName = lensNameOf(pic.mosaic);
    query.focal = pic.mosaic.focalLength;
    query.cropFactor = pic.mosaic.cropFactor;
    query.frameWidth = pic.mosaic.width;
    query.frameHeight = pic.mosaic.height;
    query.cropLeft = crop.left;
    query.cropTop = crop.top;
    query.aperture = pic.mosaic.aperture;
    query.profile = options.lensProfile;
    pic.vignetting = lens::LensDatabase::vignettingFor(query, options.lensDatabase);
    if (options.correctLens) {
        query.aperture = 0.0f;
        pic.distortion =
            lens::lensDistortionFor(path, query, w, h, options.lensDatabase, options.makerDistortion);
    }
}

void setOutputSize(int w, int h, int fileOrientation, DecodePlan &plan)
{
    const DecodeOptions &options = plan.options;
    plan.orientation = options.applyOrientation ? orientation::valid(fileOrientation) : 1;
    const bool swap = orientation::swapsSides(plan.orientation);
    plan.turnedWidth = swap ? h : w;
    plan.turnedHeight = swap ? w : h;
    plan.outputWidth = plan.turnedWidth;
    plan.outputHeight = plan.turnedHeight;
    const int longest = std::max(plan.turnedWidth, plan.turnedHeight);
    if (options.previewSize > 0 && options.previewSize < longest) {
        plan.scale = double(options.previewSize) / double(longest);
        plan.outputWidth = std::max(1, int(std::floor(plan.turnedWidth * plan.scale)));
        plan.outputHeight = std::max(1, int(std::floor(plan.turnedHeight * plan.scale)));
    }
}

} // namespace

DecodePlan planDecode(const std::string &path, const DecodeOptions &options)
{
    DecodePlan plan;
    plan.options = options;
    const Clock::time_point start = Clock::now();
    StageTimer timer;

    std::shared_ptr<const RawMosaic> opened = openSharedMosaic(path, options);
    const RawMosaic &rec = *opened;
    if (timer.on)
        std::fprintf(stderr, "  unpacked %.0f ms\n", msSince(start));
    DecodedPicture &pic = plan.picture;
    const bool isLinear = !rec.linear.empty();

    const CameraColour *entry = cameraEntryFor(rec, options);
    pic.hasCameraColour = entry != nullptr;
    pic.cameraColour = entry;
    const PlanCrop crop = planCropOf(path, rec, options, entry, pic);
    const int n = isLinear ? 0 : rec.patternSize;
    patternForCrop(path, rec, n, crop, plan);

    // White, balance and camera neutral. The readers keep two matrices only
    // when both can be inverted.
    const bool invertibleC = rec.dualIlluminant.present() || isInvertible(rec.cameraMatrix);
    if (!entry && !options.cameraRgb && !invertibleC)
        throwDecodeError(path, "the camera's color matrix cannot be inverted");
    const CameraWhite asShot =
        invertibleC ? whiteOfNeutral(rec.dualIlluminant, rec.cameraMatrix, neutralOf(rec.asShotNeutral))
                    : CameraWhite{};
    // A damaged as-shot white (left at 0 by the readers) counts as none: "As
    // shot" takes the camera's daylight white, as the reader said.
    DecodeOptions balanceOptions = options;
    if (balanceOptions.whiteBalance == "as-shot" &&
        !(rec.asShotNeutral[0] > 0.0f && rec.asShotNeutral[1] > 0.0f && rec.asShotNeutral[2] > 0.0f))
        balanceOptions.whiteBalance = "daylight";
    PlanBalance balance = entry ? balanceFromCameraEntry(*entry, rec, balanceOptions, pic)
                                : balanceFromCameraMatrix(rec, asShot, balanceOptions);
    if (entry)
        balance.xyzToCamera = cameraMatrixAt(rec.dualIlluminant, rec.cameraMatrix, pic.balanceTemperature);
    balance.v = usableNeutral(balance.v, entry);
    const float3 v = balance.v;
    setAsShotTemperature(rec, entry, asShot, pic);

    // Gains and neutral.
    const float3 gains{v.g / v.r, 1.0f, v.g / v.b};
    pic.gains[0] = gains.r;
    pic.gains[1] = gains.g;
    pic.gains[2] = gains.b;
    const float vMax = std::max({v.r, v.g, v.b});
    plan.neutral = {std::max(0.001f, v.r / vMax), std::max(0.001f, v.g / vMax), std::max(0.001f, v.b / vMax)};

    // The output size first: the demosaic writes the layout it calls for.
    PlanCrop planned = crop;
    if (!isLinear) {
        setOutputSize(crop.w, crop.h, rec.orientation, plan);
        prepareMosaic(path, rec, crop, n, gains, plan, timer);
    } else {
        planned = averageLinearPixels(path, rec, crop, gains, plan, timer);
        setOutputSize(planned.w, planned.h, rec.orientation, plan);
    }

    // Picture record: camera and shot data without the samples, with the
    // file's matrix for the white it was balanced for, which the tools that
    // take its colours back to the camera's then use.
    pic.mosaic = rec.withoutSamples();
    pic.mosaic.cameraMatrix = balance.xyzToCamera;
    opened.reset();
    plan.width = planned.w;
    plan.height = planned.h;
    plan.patternSize = n;

    setPlanMatrices(balance, entry, invertibleC, plan);
    findPlanLensData(path, crop, planned.w, planned.h, plan);
    return plan;
}
