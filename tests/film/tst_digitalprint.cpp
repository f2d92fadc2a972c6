// The digital road's print kernel, on both roads (its GLSL file on the device
// and its C++ body), against values worked by hand from its definition: each
// tone model and each tone control alone on chosen pixels (mostly greys,
// whose luminance is their value, so every step is a short calculation),
// the dodge & burn map plain and through a shape, and the gamut compression.
//
// The expected values were worked in double precision, step by step from the
// print's formulas: toneCurve(x, c) = (x / 0.18)^c / ((x / 0.18)^c + 41/9)
// (so 0.18 stays 0.18), seen(c) = clamp(Y, 0, 1)^(1/2.2) with Y the Rec. 2020
// luminance, and so on, as each row's comment says.
#include "FilmPassSupport.h"
#include "GraphHarness.h"
#include "film/FilmSetup.h"
#include "platform/ComputeDevice.h"
#include "shaders/graph/CpuExecutor.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace {

using Rgb = std::array<float, 3>;

// Oklab's LMS for linear sRGB primaries, as columns, and the inverse.
void setOklabMatrices(DigitalUniforms &u)
{
    u.gamutRGBToLMS0 = {0.4122214708f, 0.2119034982f, 0.0883024619f, 0};
    u.gamutRGBToLMS1 = {0.5363325363f, 0.6806995451f, 0.2817188376f, 0};
    u.gamutRGBToLMS2 = {0.0514459929f, 0.1073969566f, 0.6299787005f, 0};
    u.gamutLMSToRGB0 = {4.0767416621f, -1.2684380046f, -0.0041960863f, 0};
    u.gamutLMSToRGB1 = {-3.3077115913f, 2.6097574011f, -0.7034186147f, 0};
    u.gamutLMSToRGB2 = {0.2309699292f, -0.3413193965f, 1.7076147010f, 0};
}

// Identity balance and output, the default curve at slope 1, no control.
DigitalUniforms neutral()
{
    DigitalUniforms u;
    u.workingToOutput0 = u.balance0 = {1, 0, 0, 0};
    u.workingToOutput1 = u.balance1 = {0, 1, 0, 0};
    u.workingToOutput2 = u.balance2 = {0, 0, 1, 0};
    u.tone.x = 1;
    u.gamut = {0.95f, 1.0f, 1.6f, 0};
    u.tone3 = {0, 0.5f, 0, 0};
    setOklabMatrices(u);
    return u;
}

// The camera-matched model's 19 knots (i / 18)^power; lastInput maps to the last.
void setKnots(DigitalUniforms &u, float power, float lastInput)
{
    float4 *rows[] = {&u.mapper, &u.spline0, &u.spline1, &u.spline2, &u.spline3};
    for (int i = 0; i < 19; ++i) {
        float4 &row = *rows[i / 4];
        const float k = std::pow(float(i) / 18.0f, power);
        (i % 4 == 0 ? row.x : i % 4 == 1 ? row.y : i % 4 == 2 ? row.z : row.w) = k;
    }
    u.spline3.w = lastInput;
}

Rgb grey(float v)
{
    return {v, v, v};
}

enum class Map { None, StopDownGradeUp, Ramp, RampThroughShape };

struct Worked {
    const char *name;
    void (*set)(DigitalUniforms &);
    Map map;
    std::vector<Rgb> in, want;
    float rel;
};

// The rows. Pixels sit from x = 10 on in a 24 x 1 picture.
const std::vector<Worked> &workedRows()
{
    static const std::vector<Worked> rows = {
        // toneCurve(0.72, 1) = 4 / (4 + 41/9); a colour is half per channel,
        // half scaled by its luminance's curve.
        {"default curve",
         [](DigitalUniforms &) {},
         Map::None,
         {grey(0.18f), grey(0.72f), {0.36f, 0.18f, 0.09f}},
         {grey(0.18f), grey(0.4675325f), {0.3252955f, 0.1763766f, 0.09263884f}},
         3e-4f},
        // Greys: ((0.02 + v)^1.4 / (0.25 + (0.02 + v)^1.4))^1.1 on each channel,
        // which the hue-energy recombination keeps.
        {"sigmoid",
         [](DigitalUniforms &u) {
             u.flags.z = 1;
             u.mapper = {1.4f, 1.1f, 0.02f, 0.25f};
         },
         Map::None,
         {grey(0.18f), grey(0.5f), grey(2.0f)},
         {grey(0.2619707f), grey(0.5864177f), grey(0.9064284f)},
         3e-4f},
        // Greys: x = (log2(v / 0.18) + 7) / 12 on the low quartic, the line
        // and the high quartic; y^2.2.
        {"filmic",
         [](DigitalUniforms &u) {
             u.flags.z = 2;
             u.mapper = {0.18f, -7.0f, 12.0f, 2.2f};
             u.spline0 = {0.0f, 0.6f, 0.3f, 0.1f};
             u.spline1 = {-0.05f, 0.1f, 0.7f, 0.2f};
             u.spline2 = {-0.02f, 0.01f, 0.05f, 0.9f};
             u.spline3 = {0.3f, 0.7f, 0.0f, 1.0f};
         },
         Map::None,
         {grey(0.18f), grey(0.18f / 32.0f), grey(0.18f * 16.0f)},
         {grey(0.2959847f), grey(0.007589483f), grey(0.7957838f)},
         3e-4f},
        // toneCurve(., 1.3) on the largest and smallest channel, the middle
        // one placed between them as it was.
        {"film-like, slope 1.3",
         [](DigitalUniforms &u) {
             u.flags.z = 3;
             u.tone.x = 1.3f;
         },
         Map::None,
         {grey(0.36f), {0.36f, 0.18f, 0.09f}},
         {grey(0.3508611f), {0.3508611f, 0.1715221f, 0.08185253f}},
         3e-4f},
        // g = 18 v^(1/2.2) / 1.1 between knots (i / 18)^0.9, then ^2.2; past
        // the last knot, 1.
        {"camera-matched",
         [](DigitalUniforms &u) {
             u.flags.z = 4;
             setKnots(u, 0.9f, 1.1f);
             u.tone4 = {0, 0, 1, 0};
         },
         Map::None,
         {grey(0.18f), grey(0.5f), {0.4f, 0.2f, 0.1f}, grey(3.0f)},
         {grey(0.1768466f), grey(0.4437091f), {0.3629391f, 0.1904335f, 0.1041806f}, grey(1.0f)},
         3e-4f},
        // The pure2 shoulder past the first knot at or above 0.78, the kept
        // gain of half a stop mixed in below the highlights, the hue fixes'
        // Catmull-Rom gains, shifts and lightness in Oklab (Rec. 2020 LMS),
        // then the warmer oranges.
        {"camera-matched, pure2, kept gain, hue fixes",
         [](DigitalUniforms &u) {
             u.flags.z = 4;
             setKnots(u, 0.85f, 1.2f);
             u.tone4 = {0, 0, 0.5f, 1};
             u.hueFixOn.x = 1;
             for (int i = 0; i < 192; ++i) {
                 const int part = i % 3;
                 const float wave = std::sin(float(i) * 0.7f);
                 const float v = part == 0 ? 1 + 0.2f * wave : part == 1 ? 0.1f * wave : 1 + 0.1f * wave;
                 float4 &slot = u.hueFix[std::size_t(i / 4)];
                 (i % 4 == 0 ? slot.x : i % 4 == 1 ? slot.y : i % 4 == 2 ? slot.z : slot.w) = v;
             }
         },
         Map::None,
         {{0.5f, 0.25f, 0.08f}, {2.0f, 1.8f, 1.5f}, {0.05f, 0.2f, 0.3f}},
         {{0.3632985f, 0.1624729f, 0.07075474f},
          {0.852912f, 0.8377263f, 0.807954f},
          {0.04811376f, 0.1427365f, 0.1978543f}},
         1e-3f},
        // Model 5's own highlights: the lift s + a smoothstep(0.175, 0.725, s) (1 - s)
        // with a = 0.8 (1 - e^(-3.75 x 0.3 / 0.45)) ...
        {"pure, highlights lifted",
         [](DigitalUniforms &u) {
             u.flags = {0, 0, 5, 1};
             u.tone = {1.35f, 0.3f, 0, 0};
             u.tone5.w = 0.5f;
         },
         Map::None,
         {grey(0.5f), grey(0.7f)},
         {grey(0.848813f), grey(0.9146066f)},
         3e-4f},
        // ... and held back: 2^(-0.5 x 1.6 x (1 + 3.5 x 0.8) x 0.24 smoothstep(0.44, 0.97, s)).
        {"pure, highlights held back",
         [](DigitalUniforms &u) {
             u.flags = {0, 0, 5, 1};
             u.tone = {1.35f, -0.5f, 0, 0};
             u.tone3.w = 0.8f;
         },
         Map::None,
         {grey(0.5f), grey(0.7f)},
         {grey(0.3748181f), grey(0.4508165f)},
         3e-4f},
        // Below 0.9 the pure curve is the identity and slope 1.35 adds no
        // contrast; 1.2 takes 0.9 + 0.1 (1 - e^-3), drawn a little towards
        // the lamp glow's shoulder.
        {"pure, slope 1.35",
         [](DigitalUniforms &u) {
             u.flags = {0, 0, 5, 1};
             u.tone.x = 1.35f;
         },
         Map::None,
         {grey(0.5f), grey(1.2f)},
         {grey(0.5f), grey(0.9948855f)},
         3e-4f},
        // Slope 2.5: the S-curve of strength log2(2.5 / 1.35) / 0.7 in sRGB.
        {"pure, its own contrast",
         [](DigitalUniforms &u) {
             u.flags = {0, 0, 5, 1};
             u.tone.x = 2.5f;
         },
         Map::None,
         {grey(0.3f), grey(0.05f)},
         {grey(0.5245632f), grey(0.01070305f)},
         3e-4f},
        // The pre-gain 2^(0.8 smoothstep(-0.5, 3, log2(v / 0.18))), the curve,
        // then 2^(0.4 x 1.6 x 1.65 x 1.3 x reach) over the seen value.
        {"highlights",
         [](DigitalUniforms &u) {
             u.tone.y = 0.4f;
             u.tone3.w = 0.5f;
             u.tone5.w = 0.3f;
         },
         Map::None,
         {grey(0.72f), grey(0.18f)},
         {grey(1.43782f), grey(0.2547447f)},
         3e-4f},
        {"whites up",
         [](DigitalUniforms &u) {
             u.tone.z = 0.7f;
             u.tone.w = 0.3f;
         },
         Map::None,
         {grey(0.72f)},
         {grey(0.7373458f)},
         3e-4f},
        // Two half-strength passes, each measuring the lightness again.
        {"whites down",
         [](DigitalUniforms &u) {
             u.tone.z = 0.3f;
             u.tone.w = -0.4f;
         },
         Map::None,
         {grey(0.72f)},
         {grey(0.3701761f)},
         3e-4f},
        {"broad white up",
         [](DigitalUniforms &u) { u.tone5.y = 0.5f; },
         Map::None,
         {grey(0.5f)},
         {grey(0.5515778f)},
         3e-4f},
        {"broad white down",
         [](DigitalUniforms &u) { u.tone5.y = -0.5f; },
         Map::None,
         {grey(0.5f)},
         {grey(0.279241f)},
         3e-4f},
        {"deepen highlights",
         [](DigitalUniforms &u) { u.tone5.z = 0.4f; },
         Map::None,
         {grey(0.72f)},
         {grey(0.4717912f)},
         3e-4f},
        {"mid-highlights",
         [](DigitalUniforms &u) {
             u.tone4 = {0.4f, 2.5f, 0, 0};
         },
         Map::None,
         {grey(0.72f)},
         {grey(0.5420244f)},
         3e-4f},
        {"lightness",
         [](DigitalUniforms &u) { u.tone3.x = 30; },
         Map::None,
         {grey(0.72f), grey(0.05f)},
         {grey(0.5998342f), grey(0.1513881f)},
         3e-4f},
        // The toe with reach 0.4 x 2^(1.36 x -0.1) x (1 + |s| / 2) (down) or
        // (1 + |s| / 4) (up).
        {"blacks down",
         [](DigitalUniforms &u) {
             u.tone2.x = -0.5f;
             u.tone3.y = 0.4f;
         },
         Map::None,
         {grey(0.02f)},
         {grey(0.01433361f)},
         3e-4f},
        {"blacks up",
         [](DigitalUniforms &u) {
             u.tone2.x = 0.5f;
             u.tone3.y = 0.4f;
         },
         Map::None,
         {grey(0.02f)},
         {grey(0.04730426f)},
         3e-4f},
        {"vibrance and saturation",
         [](DigitalUniforms &u) {
             u.tone2.y = -0.3f;
             u.tone2.z = 0.5f;
         },
         Map::None,
         {{0.36f, 0.18f, 0.09f}},
         {{0.3023054f, 0.1832188f, 0.1162559f}},
         3e-4f},
        // The base curve before the tone model, at Yb = the grey.
        {"deepness up",
         [](DigitalUniforms &u) { u.tone3.z = 0.1f; },
         Map::None,
         {grey(0.05f)},
         {grey(0.004029752f)},
         3e-4f},
        {"deepness down",
         [](DigitalUniforms &u) { u.tone3.z = -0.12f; },
         Map::None,
         {grey(0.05f)},
         {grey(0.1009128f)},
         3e-4f},
        // ((v^(1/2.2))^gam)^2.2 after the curve, gam = ln(0.46 x 2^(0.8 / 2.2)) / ln 0.46.
        {"wide exposure",
         [](DigitalUniforms &u) { u.tone5.x = 0.8f; },
         Map::None,
         {grey(0.5f)},
         {grey(0.5190922f)},
         3e-4f},
        // Before the curve: v x min(v / 32, 1)^g1 with g1 = -1.2 ln 2 / ln(0.18 / 32).
        {"wide scene",
         [](DigitalUniforms &u) { u.tone5.x = -1.5f; },
         Map::None,
         {grey(0.5f), grey(8.0f)},
         {grey(0.2382245f), grey(0.8864832f)},
         3e-4f},
        // Balance first, output matrix last: values past 1 pass through
        // without the gamut compression.
        {"balance and output matrices",
         [](DigitalUniforms &u) {
             u.balance0 = {1.2f, 0, 0, 0};
             u.balance1 = {0, 0.9f, 0, 0};
             u.balance2 = {0, 0, 1.1f, 0};
             u.workingToOutput0 = {6.0f, 0, 0, 0};
             u.workingToOutput1 = {0, 2.0f, 0, 0};
             u.workingToOutput2 = {0, 0, 2.2f, 0};
         },
         Map::None,
         {grey(0.18f)},
         {{1.274573f, 0.327242f, 0.4321153f}},
         3e-4f},
        // A greyed colour keeps its value through the gamut compression.
        {"gamut compression on greys",
         [](DigitalUniforms &u) { u.flags.y = 1; },
         Map::None,
         {grey(0.18f), grey(0.72f)},
         {grey(0.18f), grey(0.4675325f)},
         3e-4f},
        // A stop down (0.72 prints as 0.36) and the grade's weight 0.6 x 0.5
        // raising the slope to 1.3.
        {"dodge & burn, a stop down, grade up",
         [](DigitalUniforms &u) {
             u.flags.x = 1;
             u.tone2.w = 0.6f;
         },
         Map::StopDownGradeUp,
         {grey(0.72f)},
         {grey(0.3508611f)},
         3e-4f},
        // The map holds 0.25 stops per texel across: pixel 10 of 24 reads
        // texel position 10.5 / 24 x 5 - 0.5 = 1.6875, 0.421875 stops. The
        // device filters with 8-bit weights.
        {"dodge & burn ramp",
         [](DigitalUniforms &u) { u.flags.x = 1; },
         Map::Ramp,
         {grey(0.72f)},
         {grey(0.3959248f)},
         2e-3f},
        // Through the shape: u = (0.8 x 10.5 - 0.05 x 0.5 + 1.5) / 26, texel
        // position 5 u - 0.5 = 1.3990385, 0.3497596 stops.
        {"dodge & burn ramp through a shape",
         [](DigitalUniforms &u) { u.flags.x = 1; },
         Map::RampThroughShape,
         {grey(0.72f)},
         {grey(0.40794f)},
         2e-3f},
    };
    return rows;
}

// The model-5 contrast curve of strength c on an sRGB value, in double
// precision: two quadratic Beziers about 0.46, the parameter where x equals
// v found by bisection (no root formula trusted).
double contrastReference(double v, double c)
{
    if (std::abs(c) < 0.01)
        return v;
    v = std::clamp(v, 0.0, 1.0);
    const double avg = 0.46, k = c / 250;
    const double p1x = avg - avg * (0.6 - k), p1y = avg - avg * (0.6 + k);
    const double p2x = avg + (1 - avg) * (0.6 - k), p2y = avg + (1 - avg) * (0.6 + k);
    const double mx = (p1x + p2x) / 2, my = (p1y + p2y) / 2;
    const bool low = v <= mx;
    const double ax = low ? 0 : mx, ay = low ? 0 : my, bx = low ? p1x : p2x, by = low ? p1y : p2y;
    const double cx = low ? mx : 1, cy = low ? my : 1;
    const auto at = [](double a, double b, double c, double t) {
        return (1 - t) * (1 - t) * a + 2 * (1 - t) * t * b + t * t * c;
    };
    double lo = 0, hi = 1;
    for (int i = 0; i < 200; ++i)
        (at(ax, bx, cx, (lo + hi) / 2) < v ? lo : hi) = (lo + hi) / 2;
    return at(ay, by, cy, (lo + hi) / 2);
}

// The pure model's contrast on a grey v (below 0.9, where the model keeps
// it) at tone slope `slope`, in linear terms: a first pass up to strength
// 1.5 per channel, the rest on the luminance.
double pureContrastReference(double v, float slope)
{
    const auto encode = [](double x) {
        return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
    };
    const auto decode = [](double x) {
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    const double strength = std::clamp(std::log2(double(slope) / 1.35) / 0.7, -3.0, 3.0);
    const double inner = std::clamp(strength, -1.5, 1.5);
    double out = decode(contrastReference(encode(v), inner * 65));
    const double second = (strength - inner) * 65;
    if (std::abs(second) >= 0.01) {
        const double y1 = std::max(out, 1e-6);
        out = std::clamp(out * decode(contrastReference(encode(std::min(y1, 1.0)), second)) / y1, 0.0, 1.0);
    }
    return out;
}

constexpr int kFirst = 10; // the first worked pixel's column
const QSize kSize(24, 1);

} // namespace

class DigitalPrintTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { rhi.reset(); }
    void init() { failOnHazardWarnings(); }
    void workedByHand_data();
    void workedByHand();
    void gamutCompressionBringsColoursInside_data() { roads(); }
    void gamutCompressionBringsColoursInside();
    void neutralKeepsMidGrey_data() { roads(); }
    void neutralKeepsMidGrey();
    void contrastHoldsNearBlack_data();
    void contrastHoldsNearBlack();

private:
    static void roads()
    {
        QTest::addColumn<bool>("cpu");
        QTest::newRow("GLSL on the device") << false;
        QTest::newRow("C++ body") << true;
    }
    std::vector<float> render(bool cpu, const DigitalUniforms &u, const Image &in, const Shape &shape,
                              const Image &map);
    compute::RhiPtr rhi;
};

void DigitalPrintTest::initTestCase()
{
    compute::prepare();
    rhi = compute::requireComputeRhi();
}

std::vector<float> DigitalPrintTest::render(bool cpu, const DigitalUniforms &u, const Image &in,
                                            const Shape &shape, const Image &map)
{
    std::unique_ptr<GraphHarness> graph = cpu ? std::make_unique<GraphHarness>(compute::makeCpuExecutor())
                                              : std::make_unique<GraphHarness>(rhi.get());
    graph->size = in.size;
    graph->reset();
    compute::Image *exposure = graph->picture(in.pixels, in.size, false);
    compute::Image *dodgeBurn = graph->picture(map.pixels, map.size, false);
    compute::Image *dst = graph->texture(compute::PixelFormat::RGBA32F, in.size, true);
    graph->dispatch("digital_print",
                    {graph->sampled(0, exposure), compute::imageStore(1, dst),
                     compute::sampledImage(2, dodgeBurn, compute::Filter::Linear),
                     graph->ubuf(3, graph->uniformsOf(u)), graph->ubuf(4, graph->uniformsOf(shape))});
    return graph->runAndRead(dst);
}

void DigitalPrintTest::workedByHand_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("cpu");
    const std::vector<Worked> &rows = workedRows();
    for (int i = 0; i < int(rows.size()); ++i) {
        QTest::addRow("%s, GLSL on the device", rows[std::size_t(i)].name) << i << false;
        QTest::addRow("%s, C++ body", rows[std::size_t(i)].name) << i << true;
    }
}

void DigitalPrintTest::workedByHand()
{
    QFETCH(int, row);
    QFETCH(bool, cpu);
    const Worked &w = workedRows()[std::size_t(row)];
    DigitalUniforms u = neutral();
    w.set(u);
    // Pixels around the worked ones hold a mid grey.
    Image in(kSize);
    for (int x = 0; x < kSize.width(); ++x)
        in.set(x, 0, {0.18f, 0.18f, 0.18f, 1});
    for (std::size_t i = 0; i < w.in.size(); ++i)
        in.set(kFirst + int(i), 0, {w.in[i][0], w.in[i][1], w.in[i][2], 1});
    Image map(QSize(1, 1));
    Shape shape;
    if (w.map == Map::StopDownGradeUp) {
        map = Image(QSize(3, 2));
        for (std::size_t i = 0; i < map.pixels.size(); i += 4)
            map.pixels[i] = 1.0f, map.pixels[i + 1] = -0.5f;
    } else if (w.map == Map::Ramp || w.map == Map::RampThroughShape) {
        map = Image::map(QSize(5, 4), [](int x, int) { return Rgba{0.25f * float(x), 0, 0, 0}; });
    }
    if (w.map == Map::RampThroughShape) {
        shape.shaped.x = 1;
        shape.columns = {0.8f, 0.1f, -0.05f, 0.9f};
        shape.offsetSize = {1.5f, -0.5f, 26.0f, 17.0f};
    }
    const std::vector<float> out = render(cpu, u, in, shape, map);
    Image want = Image::map(kSize, [&](int x, int) {
        const auto i = std::size_t(x - kFirst);
        return x >= kFirst && i < w.want.size() ? Rgba{w.want[i][0], w.want[i][1], w.want[i][2], 1}
                                                : Rgba{out[std::size_t(x) * 4], out[std::size_t(x) * 4 + 1],
                                                       out[std::size_t(x) * 4 + 2], 1};
    });
    QVERIFY(sameImage(out, want, w.rel));
}

void DigitalPrintTest::gamutCompressionBringsColoursInside()
{
    QFETCH(bool, cpu);
    DigitalUniforms u = neutral();
    u.flags.y = 1;
    // Rec. 2020 to sRGB: saturated scene colours leave the output gamut.
    u.workingToOutput0 = {1.6605f, -0.1246f, -0.0182f, 0};
    u.workingToOutput1 = {-0.5876f, 1.1329f, -0.1006f, 0};
    u.workingToOutput2 = {-0.0728f, -0.0083f, 1.1187f, 0};
    Image in = seededImage(QSize(24, 16), 41, 0, 2.5f);
    in.set(0, 0, {0.02f, 0.6f, 0.05f, 1});
    in.set(1, 0, {5.0f, 0.2f, 0.01f, 1});
    const std::vector<float> out = render(cpu, u, in, Shape{}, Image(QSize(1, 1)));
    for (float v : out)
        QVERIFY2(std::isfinite(v) && v >= 0 && v <= 1.0f + 1e-4f, qPrintable(QString::number(v)));
    // The saturated green stays green: compressed towards grey, not clipped to another hue.
    QVERIFY(out[1] > out[0] && out[1] > out[2]);
}

void DigitalPrintTest::neutralKeepsMidGrey()
{
    QFETCH(bool, cpu);
    Image in(QSize(2, 1));
    in.set(0, 0, {0.18f, 0.18f, 0.18f, 1});
    in.set(1, 0, {0.36f, 0.18f, 0.09f, 1});
    const std::vector<float> out = render(cpu, neutral(), in, Shape{}, Image(QSize(1, 1)));
    for (int c = 0; c < 3; ++c)
        QVERIFY2(std::abs(out[std::size_t(c)] - 0.18f) < 1e-5f,
                 qPrintable(QString::number(out[std::size_t(c)])));
    QCOMPARE(out[3], 1.0f);
    // A colour keeps its order of channels.
    QVERIFY(out[4] > out[5] && out[5] > out[6]);
}

void DigitalPrintTest::contrastHoldsNearBlack_data()
{
    QTest::addColumn<float>("slope");
    QTest::addColumn<bool>("cpu");
    QTest::addColumn<bool>("map");
    QTest::addColumn<double>("rel");
    // The C++ body tabulates the curve for a dispatch without a map (a
    // parabola below its first knot) and solves it pixel by pixel with one.
    const struct {
        const char *name;
        float slope;
    } strengths[] = {{"contrast up", 2.5f},
                     {"strongest, two passes", 1.35f * std::exp2(1.6f)},
                     {"contrast down", 1.35f * std::exp2(-0.7f)}};
    for (const auto &s : strengths) {
        QTest::addRow("%s, GLSL on the device", s.name) << s.slope << false << false << 2e-5;
        QTest::addRow("%s, C++ body, tabulated", s.name) << s.slope << true << false << 2e-4;
        QTest::addRow("%s, C++ body, with a map", s.name) << s.slope << true << true << 2e-5;
    }
}

// The contrast curve's Bezier solved in the form that cancels near black is
// a few 1e-3 off at 1e-6; with the stable one both roads hold the double
// precision curve from 1e-7 up.
void DigitalPrintTest::contrastHoldsNearBlack()
{
    QFETCH(float, slope);
    QFETCH(bool, cpu);
    QFETCH(bool, map);
    QFETCH(double, rel);
    DigitalUniforms u = neutral();
    u.flags = {map ? 1 : 0, 0, 5, 1};
    u.tone.x = slope;
    const std::vector<float> greys = {1e-7f, 1e-6f, 3e-6f, 1e-5f, 5e-5f, 2e-4f, 3e-3f, 0.05f, 0.3f, 0.8f};
    Image in(QSize(int(greys.size()), 1));
    for (std::size_t i = 0; i < greys.size(); ++i)
        in.set(int(i), 0, {greys[i], greys[i], greys[i], 1});
    Image flat(QSize(1, 1));
    const std::vector<float> out = render(cpu, u, in, Shape{}, flat);
    for (std::size_t i = 0; i < greys.size(); ++i) {
        const double want = pureContrastReference(greys[i], slope);
        for (std::size_t c = 0; c < 3; ++c) {
            const double got = out[4 * i + c];
            QVERIFY2(std::abs(got - want) <= rel * want, qPrintable(QStringLiteral("%1 gives %2, not %3")
                                                                        .arg(greys[i])
                                                                        .arg(got, 0, 'g', 9)
                                                                        .arg(want, 0, 'g', 9)));
        }
    }
}

QTEST_MAIN(DigitalPrintTest)
#include "tst_digitalprint.moc"
