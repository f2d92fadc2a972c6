// The digital print's camera-matched model in vectors, through the kernel's
// body: each channel takes the matched curve of its own value except the
// middle one, which lies between the others' results as its value lies
// between theirs. The curve is taken only of the outer channels, so the
// cases pin down which channel is which for every order, ties included.
#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/CpuKernel.h"

#include <QTest>
#include <hwy/targets.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace matchedrows {

using MatchedRgb = std::array<float, 3>;

// The print of the camera-matched model alone (no hue fixes, kept gain,
// pure2 finish or wide scene; balance and output matrices the identity, no
// gamut compression), or with pure2's finish; one output pixel a pixel.
std::vector<MatchedRgb> printMatched(const std::vector<MatchedRgb> &pixels, bool pure2 = false)
{
    DigitalUniforms u;
    for (float4 *column : {&u.workingToOutput0, &u.workingToOutput1, &u.workingToOutput2, &u.balance0,
                           &u.balance1, &u.balance2})
        *column = {0, 0, 0, 0};
    u.workingToOutput0.x = u.workingToOutput1.y = u.workingToOutput2.z = 1;
    u.balance0.x = u.balance1.y = u.balance2.z = 1;
    u.tone = {1, 0, 0, 0};
    u.flags = {0, 0, 4, 0};
    float *knots = &u.mapper.x; // mapper and the four spline vectors: 20 knots in a row
    for (int i = 0; i < 19; ++i)
        knots[i] = std::pow(float(i) / 18.0f, 0.9f);
    u.spline3.w = 1.1f;
    u.tone4 = {0, 0, 1, pure2 ? 1.0f : 0.0f};
    Shape shape{};

    const int width = int(pixels.size());
    std::vector<float> in(std::size_t(width) * 4, 1.0f), out(in.size(), -1.0f), dodge{0, 0, 0, 0};
    for (std::size_t i = 0; i < pixels.size(); ++i)
        std::memcpy(&in[i * 4], pixels[i].data(), sizeof(MatchedRgb));
    using compute::PixelFormat;
    compute::CpuImage exposed{PixelFormat::RGBA32F, width, 1, reinterpret_cast<std::byte *>(in.data())};
    compute::CpuImage printed{PixelFormat::RGBA32F, width, 1, reinterpret_cast<std::byte *>(out.data())};
    compute::CpuImage map{PixelFormat::RGBA32F, 1, 1, reinterpret_cast<std::byte *>(dodge.data())};
    compute::CpuBuffer uniforms{reinterpret_cast<std::byte *>(&u), sizeof u},
        shapeBuffer{reinterpret_cast<std::byte *>(&shape), sizeof shape};
    compute::CpuDispatch d;
    d.size = QSize(width, 1);
    using K = compute::CpuBinding::Kind;
    d.bindings[0] = {.kind = K::Sampled, .image = &exposed};
    d.bindings[1] = {.kind = K::Image, .image = &printed};
    d.bindings[2] = {.kind = K::Sampled, .image = &map, .filter = compute::Filter::Linear};
    d.bindings[3] = {.kind = K::Uniform, .buffer = &uniforms};
    d.bindings[4] = {.kind = K::Uniform, .buffer = &shapeBuffer};
    compute::cpuKernel("digital_print")->body(d, 0, 1);
    std::vector<MatchedRgb> result(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i)
        std::memcpy(result[i].data(), &out[i * 4], sizeof(MatchedRgb));
    return result;
}

// The highest, lowest and middle channel as the print orders them: r >= g,
// g >= b and r >= b decide, ties included.
struct Order {
    int hi, lo, mid;
};
Order orderOf(const MatchedRgb &c)
{
    const bool rg = c[0] >= c[1], gb = c[1] >= c[2], rb = c[0] >= c[2];
    if (rg)
        return gb ? Order{0, 2, 1} : rb ? Order{0, 1, 2} : Order{2, 1, 0};
    return rb ? Order{1, 2, 0} : gb ? Order{1, 0, 2} : Order{2, 0, 1};
}

} // namespace matchedrows

using matchedrows::MatchedRgb;
using matchedrows::Order;
using matchedrows::orderOf;
using matchedrows::printMatched;

namespace matchedrows {

// Each supported target in turn, with its name.
template <class F> void forEveryTarget(F f)
{
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        f(QString::fromLatin1(hwy::TargetName(target)));
        hwy::SetSupportedTargetsForTest(0);
    }
}

} // namespace matchedrows

class TestMatchedRows : public QObject {
    Q_OBJECT

private slots:
    void outerChannelsTakeTheirCurveMiddleIsPlaced()
    {
        std::vector<MatchedRgb> pixels;
        unsigned state = 4242;
        const auto uniform = [&](float low, float high) {
            state = state * 1664525u + 1013904223u;
            return low + (high - low) * float(state >> 8) / float(1 << 24);
        };
        const float odd[] = {0.0f, -0.0f, 3e-5f, 1e-30f, 0.18f, 1.0f, 7.5f, 1e30f};
        for (float a : odd) // every order of three values, with ties
            for (float b : odd)
                for (float c : {0.0f, 0.18f, 1e30f})
                    pixels.push_back({a, b, c});
        for (int i = 0; i < 4000; ++i) {
            MatchedRgb c{std::exp2(uniform(-16, 6)), std::exp2(uniform(-16, 6)), std::exp2(uniform(-16, 6))};
            if (i % 5 == 1) // a tie, or neighbours a unit in the last place apart
                c[i % 3] = c[(i + 1) % 3];
            if (i % 5 == 2)
                c[i % 3] = std::nextafter(c[(i + 2) % 3], 0.0f);
            pixels.push_back(c);
        }
        // The curve of each value, from grey pixels.
        std::vector<MatchedRgb> greys;
        for (const MatchedRgb &c : pixels)
            for (float v : c)
                greys.push_back({v, v, v});
        // On every vector width: the middle channel is placed with one
        // multiply-add, fused where the processor has FMA (AVX2, AVX-512) and
        // rounded twice where it has not (SSE4 and plain code), a unit in the
        // last place apart at most; the outer channels are their curve's own.
        matchedrows::forEveryTarget([&](const QString &target) {
            const std::vector<MatchedRgb> printed = printMatched(pixels);
            const std::vector<MatchedRgb> curve = printMatched(greys);
            for (const MatchedRgb &g : curve)
                QVERIFY(g[0] == g[1] && g[1] == g[2]);
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                const MatchedRgb &c = pixels[i];
                const Order o = orderOf(c);
                const float pMax = curve[i * 3 + std::size_t(o.hi)][0],
                            pMin = curve[i * 3 + std::size_t(o.lo)][0];
                const float span = c[o.hi] - c[o.lo];
                const float t = (c[o.mid] - c[o.lo]) / span;
                const volatile float product = (pMax - pMin) * t; // kept apart from the add
                const float fused = c[o.hi] == c[o.lo] ? pMin : std::fma(pMax - pMin, t, pMin);
                const float separate = c[o.hi] == c[o.lo] ? pMin : product + pMin;
                MatchedRgb want{};
                want[o.hi] = pMax;
                want[o.lo] = pMin;
                want[o.mid] = std::max(fused, 0.0f);
                for (int ch = 0; ch < 3; ++ch) {
                    const bool same = std::memcmp(&printed[i][ch], &want[ch], sizeof(float)) == 0;
                    const float unfused = std::max(separate, 0.0f);
                    const bool placedUnfused =
                        ch == o.mid && std::memcmp(&printed[i][ch], &unfused, sizeof(float)) == 0;
                    if (!same && !placedUnfused)
                        QFAIL(qPrintable(QStringLiteral("%1: pixel (%2, %3, %4) channel %5: %6, want %7")
                                             .arg(target)
                                             .arg(double(c[0]))
                                             .arg(double(c[1]))
                                             .arg(double(c[2]))
                                             .arg(ch)
                                             .arg(double(printed[i][ch]), 0, 'g', 9)
                                             .arg(double(want[ch]), 0, 'g', 9)));
                }
            }
        });
    }

    // Pure2's finish skips work for a whole vector where no lane needs it:
    // the middle channel's own curve and the finish's power where every
    // lane is too dark to blend, the turn of oranges where every lane is
    // grey or cool. Each pixel must come out the same alone among its kind
    // (a whole group of 16 copies, so every vector holds only it) and among
    // bright oranges (whose lanes take every step), and the oranges beside it
    // the same as among their own kind.
    void pure2FinishSkipsChangeNoLane()
    {
        std::vector<MatchedRgb> kinds;
        for (float level : {0.0f, 1e-6f, 0.01f, 0.2f, 0.45f, 0.5f, 0.9f, 3.0f, 40.0f, 3e4f, 2e5f, 1e30f})
            for (const MatchedRgb &tint :
                 {MatchedRgb{1, 1, 1}, MatchedRgb{0.8f, 0.9f, 1.2f}, MatchedRgb{1, 1, 1.0001f},
                  MatchedRgb{0.3f, 0.7f, 1}, MatchedRgb{1, 0.98f, 0.98f}, MatchedRgb{0.9f, 1.2f, 1},
                  MatchedRgb{1, 0.6f, 0.15f}, MatchedRgb{0.7f, 0.6f, 0.1f}})
                kinds.push_back({level * tint[0], level * tint[1], level * tint[2]});
        for (int i = 0; i < 40; ++i) // about where the finish starts to blend
            kinds.push_back({0.5f + 0.002f * float(i), 0.45f + 0.002f * float(i), 0.4f});
        const MatchedRgb orange{2.0f, 0.9f, 0.2f};
        std::vector<MatchedRgb> alone, among;
        for (const MatchedRgb &c : kinds)
            for (int i = 0; i < 16; ++i) {
                alone.push_back(c);
                among.push_back(i == 5 ? c : orange);
            }
        matchedrows::forEveryTarget([&](const QString &target) {
            const std::vector<MatchedRgb> a = printMatched(alone, true), b = printMatched(among, true);
            const MatchedRgb printedOrange = printMatched(std::vector<MatchedRgb>(16, orange), true)[0];
            for (std::size_t i = 0; i < among.size(); ++i)
                if (i % 16 != 5 && std::memcmp(b[i].data(), printedOrange.data(), sizeof(MatchedRgb)) != 0)
                    QFAIL(qPrintable(QStringLiteral("%1: an orange beside (%2, %3, %4) changed")
                                         .arg(target)
                                         .arg(double(kinds[i / 16][0]))
                                         .arg(double(kinds[i / 16][1]))
                                         .arg(double(kinds[i / 16][2]))));
            for (std::size_t k = 0; k < kinds.size(); ++k)
                if (std::memcmp(a[k * 16 + 5].data(), b[k * 16 + 5].data(), sizeof(MatchedRgb)) != 0)
                    QFAIL(
                        qPrintable(QStringLiteral("%1: (%2, %3, %4) gives (%5, %6, %7) alone, (%8, %9, %10) "
                                                  "among oranges")
                                       .arg(target)
                                       .arg(double(kinds[k][0]))
                                       .arg(double(kinds[k][1]))
                                       .arg(double(kinds[k][2]))
                                       .arg(double(a[k * 16 + 5][0]))
                                       .arg(double(a[k * 16 + 5][1]))
                                       .arg(double(a[k * 16 + 5][2]))
                                       .arg(double(b[k * 16 + 5][0]))
                                       .arg(double(b[k * 16 + 5][1]))
                                       .arg(double(b[k * 16 + 5][2]))));
        });
    }
};

QTEST_GUILESS_MAIN(TestMatchedRows)
#include "tst_matchedrows.moc"
