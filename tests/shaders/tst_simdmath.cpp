// The kernels' vector maths on every vector width this processor runs: the
// table-driven exp2 of the long spectral sums against the exact value, and
// its ends (far below and above the float range) as 0 and infinity, never NaN.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/shaders/tst_simdmath.cpp"
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4) // as the kernels are built
#include <hwy/foreach_target.h> // IWYU pragma: keep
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

} // namespace simdtest::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <QtTest>

#include <cmath>
#include <vector>

namespace simdtest {
HWY_EXPORT(exp2Terms);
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
                         qPrintable(QStringLiteral("%1: 2^%2 gave %3").arg(target).arg(double(in[i])).arg(out[i])));
            for (std::size_t i = low.size(); i < in.size(); ++i)
                QVERIFY2(std::isinf(out[i]) && out[i] > 0,
                         qPrintable(QStringLiteral("%1: 2^%2 gave %3").arg(target).arg(double(in[i])).arg(out[i])));
        }
    }
};

QTEST_GUILESS_MAIN(TestSimdMath)
#include "tst_simdmath.moc"
#endif
