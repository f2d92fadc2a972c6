// The kernels' vector maths on every vector width this processor runs: the
// table-driven exp2 of the long spectral sums against the exact value, and
// its ends (far below and above the float range) as 0 and infinity, never NaN;
// the division-free log2 and pow against the exact values; the gamut
// compression's cubic search against the plain one.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/shaders/tst_simdmath.cpp"
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4) // as the kernels are built
#include <hwy/foreach_target.h>                     // IWYU pragma: keep
#include <hwy/highway.h>

#include "shaders/cpu/SimdMath-inl.h"

HWY_BEFORE_NAMESPACE();
namespace simdtest::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// out[i] = Exp2Term(in[i]); count is a multiple of 16.
void exp2Terms(const float *in, float *out, std::size_t count)
{
    const hn::ScalableTag<float> d;
    for (std::size_t i = 0; i < count; i += hn::Lanes(d))
        hn::StoreU(compute::simd::HWY_NAMESPACE::Exp2Term(d, hn::LoadU(d, in + i)), d, out + i);
}

// out[i] = Log2Poly(in[i]), and in out2 PowPoly(in[i], y).
void log2Polys(const float *in, float *out, float *out2, float y, std::size_t count)
{
    const hn::ScalableTag<float> d;
    for (std::size_t i = 0; i < count; i += hn::Lanes(d)) {
        const auto x = hn::LoadU(d, in + i);
        hn::StoreU(compute::simd::HWY_NAMESPACE::Log2Poly(d, x), d, out + i);
        hn::StoreU(compute::simd::HWY_NAMESPACE::PowPoly(d, x, hn::Set(d, y)), d, out2 + i);
    }
}

// The gamut compression of rows r, g, b (count a multiple of 64) in place,
// by the cubic search or the plain one.
void compressGamut(const compute::simd::GamutParams &g, bool cubic, float *r, float *gr, float *b, int count)
{
    const hn::ScalableTag<float> d;
    if (cubic)
        compute::simd::HWY_NAMESPACE::CompressGamutRowCubic(d, g, r, gr, b, count);
    else
        compute::simd::HWY_NAMESPACE::CompressGamutRow(d, g, r, gr, b, count);
}

} // namespace simdtest::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace simdtest {
HWY_EXPORT(exp2Terms);
HWY_EXPORT(log2Polys);
HWY_EXPORT(compressGamut);
} // namespace simdtest

namespace {

// Exp2Term of each value on each target, as (target name, results).
std::vector<std::pair<QString, std::vector<float>>> onEveryTarget(std::vector<float> in)
{
    in.resize((in.size() + 15) / 16 * 16, 0.0f);
    std::vector<std::pair<QString, std::vector<float>>> all;
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        std::vector<float> out(in.size());
        HWY_DYNAMIC_DISPATCH(simdtest::exp2Terms)(in.data(), out.data(), in.size());
        hwy::SetSupportedTargetsForTest(0);
        all.emplace_back(QString::fromLatin1(hwy::TargetName(target)), std::move(out));
    }
    return all;
}

// Each supported target in turn, with its name.
template <class F> void forEveryTarget(F f)
{
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        f(QString::fromLatin1(hwy::TargetName(target)));
        hwy::SetSupportedTargetsForTest(0);
    }
}

} // namespace

class TestSimdMath : public QObject {
    Q_OBJECT

private slots:
    // Every table step and remainder, whole parts across the float range
    // (short of 2^127.5, where the plain Exp2 that targets without a table
    // use already rounds up to infinity).
    void exp2TermAccuracy()
    {
        std::vector<float> in;
        for (double x = -125.9; x <= 127.4; x += 0.000731)
            in.push_back(float(x));
        for (int j = -4000; j <= 4000; ++j) // the steps' edges: exact and either side
            for (const float e : {0.0f, 1e-6f, -1e-6f, 1.0f / 64, -1.0f / 64})
                in.push_back(float(j) / 32.0f + e);
        for (const auto &[target, out] : onEveryTarget(in)) {
            double worst = 0;
            float worstAt = 0;
            for (std::size_t i = 0; i < in.size(); ++i) {
                const double rel = std::fabs(double(out[i]) / std::exp2(double(in[i])) - 1.0);
                if (!(rel <= worst)) {
                    worst = rel;
                    worstAt = in[i];
                }
            }
            QVERIFY2(worst <= 2.5e-7, qPrintable(QStringLiteral("%1: relative error %2 at 2^%3")
                                                     .arg(target)
                                                     .arg(worst)
                                                     .arg(double(worstAt), 0, 'g', 9)));
        }
    }

    // Past the float range: 0 (or about the smallest normal) and infinity.
    void exp2TermEnds()
    {
        const std::vector<float> low = {-126.5f, -127.0f, -150.0f, -1e4f, -2e5f, -3e6f, -1e8f};
        const std::vector<float> high = {128.0f, 128.5f, 150.0f, 1e4f, 2e5f, 3e6f, 1e8f};
        std::vector<float> in = low;
        in.insert(in.end(), high.begin(), high.end());
        for (const auto &[target, out] : onEveryTarget(in)) {
            for (std::size_t i = 0; i < low.size(); ++i)
                QVERIFY2(out[i] >= 0.0f && out[i] < 1.2e-38f,
                         qPrintable(
                             QStringLiteral("%1: 2^%2 gave %3").arg(target).arg(double(in[i])).arg(out[i])));
            for (std::size_t i = low.size(); i < in.size(); ++i)
                QVERIFY2(std::isinf(out[i]) && out[i] > 0,
                         qPrintable(
                             QStringLiteral("%1: 2^%2 gave %3").arg(target).arg(double(in[i])).arg(out[i])));
        }
    }

    // log2 to an error of 2e-7 (relative past 1 in size) from the smallest
    // normal to the largest float, and pow by it to the relative error its exponent
    // scales; 0 and negatives give a large negative log and a pow of 0.
    void log2PolyAccuracy()
    {
        std::vector<float> in;
        for (double e = -126; e < 128; e += 0.00173)
            in.push_back(float(std::exp2(e)));
        for (float x = 0.5f; x < 2.0f; x += 1.0f / 4096) // near 1 and the split at sqrt(2)
            in.push_back(x);
        const std::size_t positives = in.size();
        in.insert(in.end(), {0.0f, -0.0f, -1.0f, -1e30f});
        in.resize((in.size() + 15) / 16 * 16, 1.0f);
        const float y = 2.4f;
        forEveryTarget([&](const QString &target) {
            std::vector<float> logs(in.size()), pows(in.size());
            HWY_DYNAMIC_DISPATCH(simdtest::log2Polys)(in.data(), logs.data(), pows.data(), y, in.size());
            double worstLog = 0, worstPow = 0;
            for (std::size_t i = 0; i < positives; ++i) {
                const double exactLog = std::log2(double(in[i]));
                worstLog = std::max(worstLog, std::fabs(double(logs[i]) - exactLog) /
                                                  std::max(1.0, std::fabs(exactLog)));
                const double exact = std::pow(double(in[i]), double(y));
                if (exact > 1e-37 && exact < 1e38)
                    worstPow = std::max(worstPow, std::fabs(double(pows[i]) / exact - 1));
            }
            QVERIFY2(worstLog <= 2e-7,
                     qPrintable(QStringLiteral("%1: log2 off by %2").arg(target).arg(worstLog)));
            // 2.4 times log2's error, up to 128 stops: about 2e-5 at the ends, far less near 1.
            QVERIFY2(worstPow <= 4e-5,
                     qPrintable(QStringLiteral("%1: pow off by %2").arg(target).arg(worstPow)));
            for (std::size_t i = positives; i < positives + 4; ++i) {
                QVERIFY2(
                    std::isfinite(logs[i]) && logs[i] < -100,
                    qPrintable(QStringLiteral("%1: log2(%2) gave %3").arg(target).arg(in[i]).arg(logs[i])));
                QCOMPARE(pows[i], 0.0f);
            }
        });
    }

    // The cubic search finds the same edge as the plain one: colours inside,
    // on and far outside the gamut, grey, black and past white agree to the
    // search's bracket.
    void cubicGamutSearchAgrees()
    {
        compute::simd::GamutParams g{};
        // Rec. 2020 to Oklab's LMS and back, by columns.
        const float to[9] = {0.6166884f, 0.2651402f, 0.1001506f, 0.3601591f, 0.6358565f,
                             0.2040043f, 0.0230433f, 0.0990302f, 0.6963247f};
        const float from[9] = {2.1401403f,  -0.8848324f, -0.0485791f, -1.2463559f, 2.1631727f,
                               -0.4544909f, 0.1064317f,  -0.2783616f, 1.5023563f};
        std::copy(to, to + 9, g.toLms);
        std::copy(from, from + 9, g.fromLms);
        for (const auto &[threshold, limit] : {std::pair{0.8f, 1.2f}, {0.0f, 1.1f}, {1.0f, 1.0f}}) {
            g.threshold = threshold;
            g.limit = limit;
            g.power = 1.2f;
            const int count = 64 * 40;
            std::vector<float> r(count), gr(count), b(count);
            for (int i = 0; i < count; ++i) {
                const float t = float(i) / float(count);
                r[std::size_t(i)] = 1.6f * std::fmod(t * 7.3f, 1.0f) - 0.3f;
                gr[std::size_t(i)] = 1.4f * std::fmod(t * 3.1f + 0.2f, 1.0f) - 0.2f;
                b[std::size_t(i)] = 1.5f * std::fmod(t * 11.7f + 0.5f, 1.0f) - 0.25f;
            }
            const float edges[][3] = {{0, 0, 0},
                                      {0.5f, 0.5f, 0.5f},
                                      {1, 1, 1},
                                      {2, 2, 2},
                                      {1.5f, -0.2f, 0.1f},
                                      {-0.1f, -0.1f, -0.1f},
                                      {0.9f, 0.05f, 0.02f},
                                      {0.01f, 0.02f, 0.95f}};
            for (std::size_t i = 0; i < std::size(edges); ++i) {
                r[i] = edges[i][0];
                gr[i] = edges[i][1];
                b[i] = edges[i][2];
            }
            forEveryTarget([&](const QString &target) {
                std::vector<float> r1 = r, g1 = gr, b1 = b, r2 = r, g2 = gr, b2 = b;
                HWY_DYNAMIC_DISPATCH(simdtest::compressGamut)
                (g, false, r1.data(), g1.data(), b1.data(), count);
                HWY_DYNAMIC_DISPATCH(simdtest::compressGamut)
                (g, true, r2.data(), g2.data(), b2.data(), count);
                float worst = 0;
                int moved = 0;
                for (std::size_t i = 0; i < std::size_t(count); ++i) {
                    for (const auto &[p, q] : {std::pair{r1[i], r2[i]}, {g1[i], g2[i]}, {b1[i], b2[i]}})
                        worst = std::max(worst, std::abs(p - q));
                    moved += (r1[i] != r[i] || g1[i] != gr[i] || b1[i] != b[i]) ? 1 : 0;
                }
                // Without a knee only colours lighter than white move.
                QVERIFY2(limit <= threshold || moved > count / 4,
                         qPrintable(QStringLiteral("only %1 colours compressed").arg(moved)));
                QVERIFY2(worst <= 2e-5f, qPrintable(QStringLiteral("%1, threshold %2: apart by %3")
                                                        .arg(target)
                                                        .arg(double(threshold))
                                                        .arg(double(worst))));
            });
        }
    }
};

QTEST_GUILESS_MAIN(TestSimdMath)
#include "tst_simdmath.moc"
#endif
