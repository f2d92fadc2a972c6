// The analysis entry points that the editing tools ask of the loaded picture,
// the framed picture, and the coverage plane of one mask layer.
#include "engine/LabCell.h"
#include "engine/RenderEngine.h"

#include "platform/Matrix3.h"
#include "platform/ScalarMaths.h"
#include "raw/WhiteBalance.h"
#include "recipe/GeometryMap.h"
#include "recipe/MaskEffect.h"
#include "recipe/MaskRasterizer.h"

#include <algorithm>
#include <cmath>

// Gives a brightness from 0 to 100 and two Lab-style colour axes for the range masks. Brightness
// follows the exposure, but a and b are computed from the colour scaled to a luminance of 0.18, so
// exposure changes them only through the fade in the shadows.
std::array<float, 3> rangeLabOf(double r, double g, double b, double exposureEV)
{
    const double y = maths::luminance<double>(r, g, b);
    // The floor keeps the logarithm here and the division below finite for black or negative
    // luminance.
    const double ye = std::max(y, 1e-7) * std::exp2(exposureEV);
    // Middle grey of 0.18 at 0 EV gives t = 0 and brightness 50; one stop more gives tanh(1 /
    // 3.5), about 0.278, and brightness 63.9. The curve flattens towards both ends and does not
    // clip.
    const double t = std::tanh(std::log2(ye / 0.18) / 3.5);
    const double brightness = 50 + 50 * t;
    const double s = 0.18 / std::max(y, 1e-7);
    r *= s;
    g *= s;
    b *= s;
    // XYZ relative to the D65 white. Colours outside the gamut can come out negative and are cut
    // to 0 before the Lab curve.
    const double X = std::max(0.0, 0.636958 * r + 0.144617 * g + 0.168881 * b) / 0.95047;
    const double Y = std::max(0.0, maths::luminance(r, g, b));
    const double Z = std::max(0.0, 0.028073 * g + 1.060985 * b) / 1.08883;
    auto f = [](double v) { return v > 0.008856 ? std::cbrt(v) : 7.787 * v + 0.13793103; };
    // Colour fades out in the darks: none up to brightness 5, half at 17.5, full from 30. Noise in
    // near-black pixels therefore does not read as a strong colour.
    const double fade = std::clamp((brightness - 5) / 25, 0.0, 1.0);
    const double a = 500 * (f(X) - f(Y)) * fade;
    const double bb = 200 * (f(Y) - f(Z)) * fade;
    if (!std::isfinite(a) || !std::isfinite(bb) || !std::isfinite(brightness))
        return {0, 0, 0};
    return {float(brightness), float(a), float(bb)};
}

namespace {

// Mean R, G, B of the window rows row-h..row+h, columns column-h..column+h.
std::array<double, 3> windowMean(const FloatImage &p, int column, int row, int h)
{
    std::array<double, 3> sum{};
    long long count = 0;
    // The window is clipped to the picture, so a point at the edge averages fewer pixels. The
    // index below assumes four floats per pixel, of which the fourth is ignored.
    for (int y = std::max(0, row - h); y <= std::min(p.height - 1, row + h); ++y)
        for (int x = std::max(0, column - h); x <= std::min(p.width - 1, column + h); ++x, ++count)
            for (int c = 0; c < 3; ++c)
                sum[std::size_t(c)] +=
                    p.pixels[(std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 4 + std::size_t(c)];
    for (double &s : sum)
        s /= double(std::max(1LL, count));
    return sum;
}

// Turns a point in fractions of the picture into a pixel. With rangeCheck a point outside is
// refused, without it the nearest edge pixel is taken. The picture must not be empty, or the upper
// clamp bound would fall below the lower.
bool centreOf(const FloatImage &p, PointD point, bool rangeCheck, int &column, int &row)
{
    if (rangeCheck && (point.x < 0 || point.x > 1 || point.y < 0 || point.y > 1))
        return false;
    // An x of exactly 1 gives p.width, one past the last column, and the clamp brings it back.
    column = std::clamp(int(point.x * p.width), 0, p.width - 1);
    row = std::clamp(int(point.y * p.height), 0, p.height - 1);
    return true;
}

// Turns the solver's success flag into an optional, so that kelvin and tint are not passed on when
// it finds no solution.
std::optional<std::pair<double, double>> neutralOf(const ColourFacts &f, const std::array<double, 3> &mean)
{
    double kelvin = 0, tint = 0;
    const float3 sample{float(mean[0]), float(mean[1]), float(mean[2])};
    if (!temperatureTintOfNeutral(sample, f.cameraToWorking, float3{f.gains[0], f.gains[1], f.gains[2]},
                                  f.cameraColour, f.xyzToCamera, f.dualIlluminant, &kelvin, &tint))
        return std::nullopt;
    return std::make_pair(kelvin, tint);
}

// Box mean of radius k along rows (horizontal) or columns, clipped to the plane.
void boxPass(std::vector<float> &v, int w, int h, int k, bool horizontal)
{
    // The result needs its own buffer: later windows on the same line still subtract unblurred
    // values from v.
    std::vector<float> out(v.size());
    const int lines = horizontal ? h : w, length = horizontal ? w : h;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float & {
            return horizontal ? v[std::size_t(l) * std::size_t(w) + std::size_t(i)]
                              : v[std::size_t(i) * std::size_t(w) + std::size_t(l)];
        };
        double sum = 0;
        int lo = 0, hi = -1;
        for (int i = 0; i < length; ++i) {
            // A running sum over samples a to b: each sample enters once and leaves once, so the
            // cost does not grow with k. With k = 1 on a line of 5, sample 0 averages samples 0
            // and 1, and sample 2 averages 1 to 3.
            const int a = std::max(0, i - k), b = std::min(length - 1, i + k);
            while (hi < b)
                sum += at(++hi);
            while (lo < a)
                sum -= at(lo++);
            const std::size_t o = horizontal ? std::size_t(l) * std::size_t(w) + std::size_t(i)
                                             : std::size_t(i) * std::size_t(w) + std::size_t(l);
            out[o] = float(sum / double(b - a + 1));
        }
    }
    v.swap(out);
}

} // namespace

namespace {

// Half size of the pickers' window: max side / divisor, 2 when below 3.
int pickerHalf(const FloatImage &p, int divisor)
{
    // At divisor 600 a picture 6000 wide gives 10, a window of 21 x 21 pixels; one 1500 wide gives
    // 2, a window of 5 x 5.
    const int h = std::max(p.width, p.height) / divisor;
    return h < 3 ? 2 : h;
}

sceneops::PixelFetch fetchOf(const FloatImage &p)
{
    // Holds the picture by reference, so the fetcher must not outlive it. The count pixels
    // starting at x, y must lie inside the buffer, and out needs room for four floats for each.
    return [&p](int x, int y, int count, float *out) {
        const std::size_t first = (std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 4;
        std::copy(p.pixels.begin() + std::ptrdiff_t(first),
                  p.pixels.begin() + std::ptrdiff_t(first + std::size_t(count) * 4), out);
    };
}

} // namespace

std::optional<PointD> RenderEngine::spotSource(double x, double y, double radius) const
{
    if (source.empty())
        return std::nullopt;
    return sceneops::findSpotSource(x, y, radius, source.width, source.height, fetchOf(source));
}

std::optional<PointD> RenderEngine::strokeSource(const std::vector<PointD> &points, double radius) const
{
    if (source.empty())
        return std::nullopt;
    return sceneops::findStrokeSource(points, radius, source.width, source.height, fetchOf(source));
}

std::vector<Spot> RenderEngine::findDust(double sensitivity, bool flag) const
{
    if (source.empty())
        return {};
    return sceneops::findDust(source.pixels.data(), source.width, source.height, sensitivity, 300, flag);
}

void RenderEngine::healDust(std::vector<Spot> &spots) const
{
    if (source.empty())
        return;
    for (Spot &spot : spots)
        sceneops::healSourceFor(spot, source.pixels.data(), source.width, source.height);
}

std::optional<std::array<double, 3>> RenderEngine::pickSkinTone(PointD point) const
{
    int column = 0, row = 0;
    if (source.empty() || !centreOf(source, point, true, column, row))
        return std::nullopt;
    const auto mean = windowMean(source, column, row, pickerHalf(source, 600));
    return sceneops::rec2020ToOklab(mean[0], mean[1], mean[2]);
}

std::optional<std::array<float, 8>> RenderEngine::mixerWeightsAt(PointD point) const
{
    int column = 0, row = 0;
    if (source.empty() || !centreOf(source, point, true, column, row))
        return std::nullopt;
    const auto mean = windowMean(source, column, row, pickerHalf(source, 600));
    return sceneops::colorMixerWeights(mean[0], mean[1], mean[2]);
}

std::optional<sceneops::Upright> RenderEngine::upright(const FrameGeometry &geometry, int mode) const
{
    // Works from pristine, not from source as the neighbouring tools do, so it depends on that
    // picture being present.
    if (pristine.empty())
        return std::nullopt;
    return sceneops::findUpright(pristine.pixels.data(), pristine.width, pristine.height, geometry, focal35,
                                 mode);
}

std::optional<double> RenderEngine::straightenAngle() const
{
    if (source.empty())
        return std::nullopt;
    return sceneops::findLevelAngle(source.pixels.data(), source.width, source.height);
}

std::optional<NormalizedRect> RenderEngine::autoCrop() const
{
    if (source.empty())
        return std::nullopt;
    return sceneops::findAutoCrop(source.pixels.data(), source.width, source.height);
}

std::optional<std::array<double, 3>> RenderEngine::pickRangeColor(PointD point) const
{
    if (source.empty())
        return std::nullopt;
    int column = 0, row = 0;
    // The result can be ignored: without the range check a point outside the picture is moved to
    // the edge and the call succeeds.
    centreOf(source, point, false, column, row);
    const std::array<double, 3> mean = windowMean(source, column, row, 3);
    // The picked brightness belongs to lastExposure, so it compares with a mask's cells only when
    // they are made at the same exposure.
    const std::array<float, 3> lab = rangeLabOf(mean[0], mean[1], mean[2], lastExposure);
    return std::array<double, 3>{lab[0], lab[1], lab[2]};
}

std::optional<std::pair<double, double>> RenderEngine::pickWhiteBalance(PointD point) const
{
    int column = 0, row = 0;
    if (source.empty() || !centreOf(source, point, true, column, row))
        return std::nullopt;
    return neutralOf(colourFacts, windowMean(source, column, row, pickerHalf(source, 800)));
}

// Estimates the colour of neutral from the picture's average. It samples the pixels, drops
// extremes and the darkest tenth, averages the rest, then narrows the average to samples close to
// it and solves for temperature and tint.
std::optional<std::pair<double, double>> RenderEngine::autoWhiteBalance() const
{
    if (source.empty())
        return std::nullopt;
    struct Sample {
        double r, g, b, y;
    };
    std::vector<Sample> samples;
    const std::size_t n = source.pixelCount();
    // Limits the work on large pictures: 24 million pixels give a step of 120 and about 200,000
    // samples.
    const std::size_t s = std::max<std::size_t>(1, n / 200000);
    for (std::size_t i = 0; i < n; i += s) {
        const float *p = source.pixels.data() + i * 4;
        const float hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
        // Leaves out near-clipped pixels, whose ratios are distorted, and those with a channel
        // near zero. The lower limit also keeps the later divisions and logarithms defined.
        if (!(hi < 0.95f) || !(lo > 1e-5f))
            continue;
        samples.push_back({p[0], p[1], p[2], maths::luminance<double>(p[0], p[1], p[2])});
    }
    if (samples.size() < 500)
        return std::nullopt;
    std::vector<double> lum;
    for (const Sample &x : samples)
        lum.push_back(x.y);
    // Puts the tenth percentile in its place without a full sort. As y10 is itself one of the
    // samples, the filter below keeps at least one.
    std::nth_element(lum.begin(), lum.begin() + std::ptrdiff_t(lum.size() / 10), lum.end());
    const double y10 = lum[lum.size() / 10];
    std::vector<Sample> kept;
    for (const Sample &x : samples)
        if (x.y >= y10)
            kept.push_back(x);
    auto meanOf = [](const std::vector<const Sample *> &list, std::array<double, 3> fallback) {
        std::array<double, 3> sum{};
        double weights = 0;
        for (const Sample *x : list) {
            // Dividing by y leaves only the colour, and the root lets bright samples count more
            // without taking over: luminance 0.64 weighs 0.8, twice the 0.4 of luminance 0.16.
            const double w = std::sqrt(x->y);
            sum[0] += w * x->r / x->y;
            sum[1] += w * x->g / x->y;
            sum[2] += w * x->b / x->y;
            weights += w;
        }
        if (!(weights > 0))
            return fallback;
        for (double &v : sum)
            v /= weights;
        return sum;
    };
    // Points into kept, which must not change from here on.
    std::vector<const Sample *> all;
    for (const Sample &x : kept)
        all.push_back(&x);
    std::array<double, 3> estimate = meanOf(all, {1, 1, 1});
    // Each round searches all samples again around the latest estimate, so one dropped earlier can
    // return once the centre has moved. Distance is measured on the logs of r/g and b/g, where 0.3
    // is a ratio off by about 35 percent. A round that finds nothing leaves the estimate as it
    // was.
    for (const double limit : {0.3, 0.15, 0.075}) {
        std::vector<const Sample *> near;
        for (const Sample *x : all) {
            const double d = std::hypot(std::log((x->r / x->g) / (estimate[0] / estimate[1])),
                                        std::log((x->b / x->g) / (estimate[2] / estimate[1])));
            if (d <= limit)
                near.push_back(x);
        }
        if (!near.empty())
            estimate = meanOf(near, estimate);
    }
    return neutralOf(colourFacts, estimate);
}

// Draws the layer's shape first, then multiplies it by a softened weight saying how well each
// pixel fits the layer's range. The range can therefore only reduce the coverage.
std::vector<float> RenderEngine::maskFor(const LocalMask &layer, int width, int height,
                                         const FloatImage *picture, const std::string &key, double exposure)
{
    const std::vector<float> *aiPlane =
        layer.shape == LocalMask::Ai ? aiMask(layer, width, height, picture, key) : nullptr;
    std::vector<float> mask = rasterizeMask(layer, width, height, aiPlane);
    const MaskRange &range = layer.range;
    if (!masks::rangeReadsPicture(range))
        return mask;
    const bool colour = range.kind == "color";
    const ColourCells *cells = colourCellsFor(width, height, picture, key, exposure);
    // Without cells of exactly the mask's size the shape is returned without the range applied.
    if (!cells || cells->cells.size() != std::size_t(width) * std::size_t(height) * 3)
        return mask;
    std::vector<float> weight(std::size_t(width) * std::size_t(height));
    for (std::size_t i = 0; i < weight.size(); ++i) {
        const double L = cells->cells[i * 3], a = cells->cells[i * 3 + 1], b = cells->cells[i * 3 + 2];
        double w;
        if (!colour) {
            // Smoothness 50 gives f = 14.5: with low at 40 the weight rises from 0 at L 25.5 to 1
            // at 40, and above high it falls to 0 over the same width. A low of 0 or a high of 100
            // has no ramp, so the deepest blacks or brightest whites keep full weight.
            const double f = range.smoothness / 100 * 25 + 2;
            const double lower = range.low <= 0
                                     ? 1
                                     : (f > 0 ? maths::smoothstep<double>((L - (range.low - f)) / f)
                                              : (L >= range.low ? 1 : 0));
            const double upper = range.high >= 99.999996
                                     ? 1
                                     : (f > 0 ? 1 - maths::smoothstep<double>((L - range.high) / f)
                                              : (L < range.high + f ? 1 : 0));
            w = lower * upper;
        } else {
            // Amount 50 gives r = 32: full weight up to distance 16, none from 32. Lightness
            // counts only 0.35 in the distance, so lit and shaded parts of one colour stay
            // together.
            const double r = range.amount / 100 * 56 + 4;
            const double d = std::sqrt(std::pow(0.35 * (L - range.l), 2) + std::pow(a - range.a, 2) +
                                       std::pow(b - range.b, 2));
            w = 1 - maths::smoothstep<double>((d - r / 2) / (r - r / 2));
        }
        weight[i] = float(w);
    }
    // The blur grows with the mask: k is 5 at a long side of 3000 and 1 below 1200. Running the
    // box twice each way gives a softer falloff than a single box.
    int k = std::max(width, height) / 600;
    if (k < 2)
        k = 1;
    for (int pass = 0; pass < 2; ++pass) {
        boxPass(weight, width, height, k, true);
        boxPass(weight, width, height, k, false);
    }
    for (std::size_t i = 0; i < mask.size() && i < weight.size(); ++i)
        mask[i] *= weight[i];
    return mask;
}

// Keeps one framed picture and recognises it by geometry alone, so framed has to be cleared
// whenever source changes. The reference returned is to source itself when there is nothing to do,
// and otherwise to the kept picture, which a call with another geometry replaces.
const FloatImage &RenderEngine::framedPicture(const FrameGeometry &geometry)
{
    if (framed && framed->geometry == geometry)
        return framed->image;
    const GeometryMap map(geometry, source.width, source.height, false);
    if (map.identity || source.empty())
        return source;
    Framed made;
    made.geometry = geometry;
    made.image.channels = 4;
    made.image.pixels = resampleThroughGeometry(map, source.pixels, std::max(source.width, source.height),
                                                made.image.width, made.image.height);
    framed = std::move(made);
    return framed->image;
}
