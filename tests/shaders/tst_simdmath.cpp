// The kernels' vector maths on every vector width this processor runs: the
// table-driven exp2s (the general one and the spectral sums') against the
// exact value, and their ends (far below and above the float range) as 0 and
// infinity, never NaN; the division-free log2 and pow against the exact
// values; the division-free cube root against the exact one; the prints'
// solved gamut edge (with the exact or the division-free knee) against the
// plain search, and the digital print's colours kept without a search as
// searched; a tabulated curve against the curve itself.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/shaders/tst_simdmath.cpp"
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4) // as the kernels are built
#include <hwy/foreach_target.h>                     // IWYU pragma: keep
#include <hwy/highway.h>

#include "shaders/cpu/CurveTable-inl.h"
#include "shaders/cpu/SimdMath-inl.h"

#include <memory>

HWY_BEFORE_NAMESPACE();
namespace simdtest::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// out[i] = Exp2Term(in[i]), or Exp2SumTerm with sum; count is a multiple of 16.
void exp2Terms(const float *in, float *out, std::size_t count, bool sum)
{
    namespace sm = compute::simd::HWY_NAMESPACE;
    const hn::ScalableTag<float> d;
    for (std::size_t i = 0; i < count; i += hn::Lanes(d)) {
        const auto x = hn::LoadU(d, in + i);
        hn::StoreU(sum ? sm::Exp2SumTerm(d, x) : sm::Exp2Term(d, x), d, out + i);
    }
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

// encoded[i] = SrgbEncode(in[i]) and linear[i] = SrgbDecode(in[i]); count is a multiple of 16.
void srgbShared(const float *in, float *encoded, float *linear, std::size_t count)
{
    namespace sm = compute::simd::HWY_NAMESPACE;
    const hn::ScalableTag<float> d;
    for (std::size_t i = 0; i < count; i += hn::Lanes(d)) {
        const auto x = hn::LoadU(d, in + i);
        hn::StoreU(sm::SrgbEncode(d, x), d, encoded + i);
        hn::StoreU(sm::SrgbDecode(d, x), d, linear + i);
    }
}

// out[i] = CbrtNewton(in[i]); count is a multiple of 16.
void cubeRoots(const float *in, float *out, std::size_t count)
{
    const hn::ScalableTag<float> d;
    for (std::size_t i = 0; i < count; i += hn::Lanes(d))
        hn::StoreU(compute::simd::HWY_NAMESPACE::CbrtNewton(d, hn::LoadU(d, in + i)), d, out + i);
}

// The gamut compression of a row, in place, by the solved edge (with the
// knee's powers by PowPoly as the prints do it, or the exact ones; with
// colours well inside skipped, as the film print does, or not, as the
// digital print does) or by the plain search; count is a multiple of 64
// (whole groups).
void compressGamutSolved(const compute::simd::GamutParams &g, float *r, float *gr, float *b, int count, bool solved,
                         bool polyKnee, bool skipInside)
{
    namespace sm = compute::simd::HWY_NAMESPACE;
    const hn::ScalableTag<float> d;
    using D = decltype(d);
    if (solved && polyKnee && skipInside)
        sm::CompressGamutRow<D, true, true, true>(d, g, r, gr, b, count);
    else if (solved && polyKnee)
        sm::CompressGamutRow<D, false, true, true>(d, g, r, gr, b, count);
    else if (solved)
        sm::CompressGamutRow<D, true, true>(d, g, r, gr, b, count);
    else
        sm::CompressGamutRow(d, g, r, gr, b, count);
}

// The digital print's gamut compression of a row, in place: colours shown
// to stay within the knee's threshold kept without a search (keepProven), or
// every colour searched; count is a multiple of 64.
void compressGamutDigital(const compute::simd::GamutParams &g, float *r, float *gr, float *b, int count,
                          bool keepProven)
{
    namespace sm = compute::simd::HWY_NAMESPACE;
    const hn::ScalableTag<float> d;
    using D = decltype(d);
    if (keepProven)
        sm::CompressGamutRow<D, false, true, true, true>(d, g, r, gr, b, count);
    else
        sm::CompressGamutRow<D, false, true, true, false>(d, g, r, gr, b, count);
}

// The sRGB encoding (curve 0), decoding (1) or v / (v + 0.01) (2) of values
// in 0..1 (count a multiple of 16), directly into direct and from its table
// into tabled.
void srgbCurves(int curve, const float *in, float *direct, float *tabled, std::size_t count)
{
    namespace sm = compute::simd::HWY_NAMESPACE;
    const hn::ScalableTag<float> d;
    using V = hn::Vec<decltype(d)>;
    const auto f = [&](V v) {
        if (curve == 2)
            return hn::Div(v, hn::Add(v, hn::Set(d, 0.01f)));
        if (curve == 1)
            return hn::IfThenElse(
                hn::Le(v, hn::Set(d, 0.04045f)), hn::Mul(v, hn::Set(d, 1.0f / 12.92f)),
                sm::PowPoly(d, hn::Mul(hn::Add(v, hn::Set(d, 0.055f)), hn::Set(d, 1.0f / 1.055f)),
                            hn::Set(d, 2.4f)));
        return hn::IfThenElse(
            hn::Le(v, hn::Set(d, 0.0031308f)), hn::Mul(v, hn::Set(d, 12.92f)),
            hn::MulAdd(hn::Set(d, 1.055f), sm::PowPoly(d, v, hn::Set(d, 1.0f / 2.4f)), hn::Set(d, -0.055f)));
    };
    const auto table = std::make_unique<compute::simd::CurveTable>();
    sm::FillCurveTable(d, *table, f);
    for (std::size_t i = 0; i < count; i += hn::Lanes(d)) {
        const V v = hn::LoadU(d, in + i);
        hn::StoreU(f(v), d, direct + i);
        hn::StoreU(sm::CurveAt(d, *table, v), d, tabled + i);
    }
}

} // namespace simdtest::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "platform/ScalarMaths.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace simdtest {
HWY_EXPORT(exp2Terms);
HWY_EXPORT(log2Polys);
HWY_EXPORT(cubeRoots);
HWY_EXPORT(compressGamutSolved);
HWY_EXPORT(compressGamutDigital);
HWY_EXPORT(srgbCurves);
HWY_EXPORT(srgbShared);
} // namespace simdtest

namespace {

// Exp2Term (or Exp2SumTerm) of each value on each target, as (target name, results).
std::vector<std::pair<QString, std::vector<float>>> onEveryTarget(std::vector<float> in, bool sum)
{
    in.resize((in.size() + 15) / 16 * 16, 0.0f);
    std::vector<std::pair<QString, std::vector<float>>> all;
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        std::vector<float> out(in.size());
        HWY_DYNAMIC_DISPATCH(simdtest::exp2Terms)(in.data(), out.data(), in.size(), sum);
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

// The output spaces the gamut tests run in.
enum class Space { Srgb, Rec2020, Rec2020Rounded };

// Linear RGB to Oklab's LMS and back, three columns each: sRGB; Rec. 2020
// with its way back inverted from the way there, as the setup makes them
// (white comes back white to float precision); and Rec. 2020 with both ways
// rounded to seven places, where white comes back 2e-4 off, so that a grey
// near white lies just outside the gamut (a grey's own channels are past 1)
// and the inside stretch starts at a chroma above 0.
compute::simd::GamutParams gamutIn(Space space, float threshold, float limit, float power)
{
    if (space == Space::Srgb)
        return {{0.4122214708f, 0.2119034982f, 0.0883024619f, 0.5363325363f, 0.6806995451f, 0.2817188376f,
                 0.0514459929f, 0.1073969566f, 0.6299787005f},
                {4.0767416621f, -1.2684380046f, -0.0041960863f, -3.3077115913f, 2.6097574011f, -0.7034186147f,
                 0.2309699292f, -0.3413193965f, 1.7076147010f},
                threshold,
                limit,
                power};
    compute::simd::GamutParams g{{0.6166884f, 0.2651402f, 0.1001506f, 0.3601591f, 0.6358565f, 0.2040043f,
                                  0.0230433f, 0.0990302f, 0.6963247f},
                                 {2.1401403f, -0.8848324f, -0.0485791f, -1.2463559f, 2.1631727f, -0.4544909f,
                                  0.1064317f, -0.2783616f, 1.5023563f},
                                 threshold,
                                 limit,
                                 power};
    if (space == Space::Rec2020) {
        // The inverse of toLms (columns) by cofactors, in doubles.
        const auto m = [&](int row, int column) { return double(g.toLms[3 * column + row]); };
        const double det = m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
                           m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
                           m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) {
                const int r0 = (column + 1) % 3, r1 = (column + 2) % 3, c0 = (row + 1) % 3, c1 = (row + 2) % 3;
                g.fromLms[3 * column + row] = float((m(r0, c0) * m(r1, c1) - m(r0, c1) * m(r1, c0)) / det);
            }
    }
    return g;
}

} // namespace

Q_DECLARE_METATYPE(Space)

class TestSimdMath : public QObject {
    Q_OBJECT

private slots:
    // The spectral sums' exp2 and the general one.
    void exp2TermAccuracy_data()
    {
        QTest::addColumn<bool>("sum");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("Exp2Term") << false << 2.5e-7;
        QTest::newRow("Exp2SumTerm") << true << 3e-7;
    }
    // Every table step and remainder, whole parts across the float range
    // (short of 2^127.5, where the plain Exp2 that targets without a table
    // use already rounds up to infinity).
    void exp2TermAccuracy()
    {
        QFETCH(bool, sum);
        QFETCH(double, tolerance);
        std::vector<float> in;
        for (double x = -125.9; x <= 127.4; x += 0.000731)
            in.push_back(float(x));
        for (int j = -4000; j <= 4000; ++j) // the steps' edges: exact and either side
            for (const float e : {0.0f, 1e-6f, -1e-6f, 1.0f / 64, -1.0f / 64})
                in.push_back(float(j) / 32.0f + e);
        for (const auto &[target, out] : onEveryTarget(in, sum)) {
            double worst = 0;
            float worstAt = 0;
            for (std::size_t i = 0; i < in.size(); ++i) {
                const double rel = std::fabs(double(out[i]) / std::exp2(double(in[i])) - 1.0);
                if (!(rel <= worst)) {
                    worst = rel;
                    worstAt = in[i];
                }
            }
            QVERIFY2(worst <= tolerance, qPrintable(QStringLiteral("%1: relative error %2 at 2^%3")
                                                     .arg(target)
                                                     .arg(worst)
                                                     .arg(double(worstAt), 0, 'g', 9)));
        }
    }

    void exp2TermEnds_data()
    {
        QTest::addColumn<bool>("sum");
        QTest::newRow("Exp2Term") << false;
        QTest::newRow("Exp2SumTerm") << true;
    }
    // Past the float range: 0 (or about the smallest normal) and infinity.
    void exp2TermEnds()
    {
        QFETCH(bool, sum);
        const std::vector<float> low = {-126.5f, -127.0f, -150.0f, -1e4f, -2e5f, -3e6f, -1e8f};
        const std::vector<float> high = {128.0f, 128.5f, 150.0f, 1e4f, 2e5f, 3e6f, 1e8f};
        std::vector<float> in = low;
        in.insert(in.end(), high.begin(), high.end());
        for (const auto &[target, out] : onEveryTarget(in, sum)) {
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

    // The kernels' sRGB curves follow the scalar ones on both sides of each
    // knee, to the precision of the vector pow; the linear parts are exact.
    void srgbAsScalar()
    {
        std::vector<float> in{0.0f, 0.0031308f, 0.04045f, 1.0f};
        for (float x = 0.0005f; x < 1.5f; x += 0.00037f)
            in.push_back(x);
        in.resize((in.size() + 15) / 16 * 16, 0.5f);
        forEveryTarget([&](const QString &target) {
            std::vector<float> encoded(in.size()), linear(in.size());
            HWY_DYNAMIC_DISPATCH(simdtest::srgbShared)(in.data(), encoded.data(), linear.data(), in.size());
            for (std::size_t i = 0; i < in.size(); ++i) {
                const float x = in[i];
                const float wantEncoded = maths::srgbEncode(x), wantLinear = maths::srgbDecode(x);
                QVERIFY2(std::fabs(encoded[i] - wantEncoded) <= 2e-6f * std::max(1.0f, wantEncoded),
                         qPrintable(QStringLiteral("%1: encode(%2) gave %3").arg(target).arg(x).arg(encoded[i])));
                QVERIFY2(std::fabs(linear[i] - wantLinear) <= 2e-6f * std::max(1.0f, wantLinear),
                         qPrintable(QStringLiteral("%1: decode(%2) gave %3").arg(target).arg(x).arg(linear[i])));
                if (x <= 0.0031308f)
                    QCOMPARE(encoded[i], x * 12.92f);
                if (x <= 0.04045f)
                    QCOMPARE(linear[i], x * (1.0f / 12.92f));
            }
        });
    }

    // The cube root to a unit in the last place or two across the normal
    // floats, both signs; 0 stays 0 (with its sign) and the ends stay finite.
    void cubeRootAccuracy()
    {
        std::vector<float> in;
        for (double e = -125.9; e < 127.9; e += 0.000613)
            in.push_back(float(std::exp2(e)));
        for (float x = 0.001f; x < 4.0f; x += 1.0f / 8192) // the Oklab range, densely
            in.push_back(x);
        const std::size_t normals = in.size();
        for (std::size_t i = 0; i < normals; ++i)
            in.push_back(-in[i]);
        const std::size_t finite = in.size();
        in.insert(in.end(), {0.0f, -0.0f, 1e-40f, -1e-45f, INFINITY, -INFINITY});
        in.resize((in.size() + 15) / 16 * 16, 1.0f);
        forEveryTarget([&](const QString &target) {
            std::vector<float> out(in.size());
            HWY_DYNAMIC_DISPATCH(simdtest::cubeRoots)(in.data(), out.data(), in.size());
            double worst = 0;
            float worstAt = 0;
            for (std::size_t i = 0; i < finite; ++i) {
                const double rel = std::fabs(double(out[i]) / std::cbrt(double(in[i])) - 1.0);
                if (!(rel <= worst)) {
                    worst = rel;
                    worstAt = in[i];
                }
            }
            QVERIFY2(worst <= 1.5e-7, qPrintable(QStringLiteral("%1: relative error %2 at %3")
                                                    .arg(target)
                                                    .arg(worst)
                                                    .arg(double(worstAt), 0, 'g', 9)));
            QCOMPARE(out[finite], 0.0f);
            QVERIFY(!std::signbit(out[finite]) && std::signbit(out[finite + 1]) && out[finite + 1] == 0.0f);
            for (std::size_t i = finite + 2; i < finite + 6; ++i)
                QVERIFY2(std::isfinite(out[i]) && std::signbit(out[i]) == std::signbit(in[i]) &&
                             std::fabs(out[i]) < 1e13f,
                         qPrintable(QStringLiteral("%1: cbrt(%2) gave %3").arg(target).arg(in[i]).arg(out[i])));
        });
    }

    // Colours all round and outside the gamut, bright past white, grey and
    // black, under a knee, a knee from 0 (every colour moves) and none (only
    // colours past white move), in sRGB and Rec. 2020: the solved edge lands
    // where the plain search's twenty halvings do, with colours well inside
    // skipped (the film print) or all searched (the digital print).
    void gamutEdgeSolvedAsSearched_data()
    {
        QTest::addColumn<Space>("space");
        QTest::addColumn<float>("threshold");
        QTest::addColumn<float>("limit");
        QTest::addColumn<float>("power");
        QTest::addColumn<bool>("polyKnee");
        QTest::addColumn<bool>("skipInside");
        const Space srgb = Space::Srgb, rec2020 = Space::Rec2020;
        QTest::newRow("print's knee") << srgb << 0.95f << 1.0f << 1.6f << false << true;
        QTest::newRow("wide knee past the edge") << srgb << 0.6f << 1.15f << 2.5f << false << true;
        QTest::newRow("knee from zero") << srgb << 0.0f << 1.0f << 1.2f << false << true;
        QTest::newRow("print's knee, division-free powers") << srgb << 0.95f << 1.0f << 1.6f << true << true;
        QTest::newRow("wide knee, division-free powers") << srgb << 0.6f << 1.15f << 2.5f << true << true;
        QTest::newRow("knee from zero, division-free powers") << srgb << 0.0f << 1.0f << 1.2f << true << true;
        QTest::newRow("digital print") << srgb << 0.95f << 1.0f << 1.6f << true << false;
        QTest::newRow("digital print, Rec. 2020") << rec2020 << 0.95f << 1.0f << 1.6f << true << false;
        QTest::newRow("print, Rec. 2020, knee from zero") << rec2020 << 0.0f << 1.1f << 1.2f << true << true;
        QTest::newRow("grey outside: print") << Space::Rec2020Rounded << 0.95f << 1.0f << 1.6f << true << true;
        QTest::newRow("grey outside: digital print")
            << Space::Rec2020Rounded << 0.8f << 1.2f << 1.2f << true << false;
    }
    void gamutEdgeSolvedAsSearched()
    {
        QFETCH(Space, space);
        QFETCH(float, threshold);
        QFETCH(float, limit);
        QFETCH(float, power);
        QFETCH(bool, polyKnee);
        QFETCH(bool, skipInside);
        const compute::simd::GamutParams g = gamutIn(space, threshold, limit, power);
        std::vector<float> r, gr, b;
        constexpr int kSteps = 26;
        for (int i = 0; i < kSteps; ++i)
            for (int j = 0; j < kSteps; ++j)
                for (int k = 0; k < kSteps; ++k) {
                    const auto at = [](int n) { return -0.35f + 1.8f * float(n) / float(kSteps - 1); };
                    r.push_back(at(i));
                    gr.push_back(at(j));
                    b.push_back(at(k));
                }
        // Along the cube's edges, on and past them: near the corners a
        // channel grazes its limit before the edge, the hardest case.
        for (int e = 0; e < 12; ++e)
            for (int i = 0; i <= 3000; ++i)
                for (const float out : {1.0f, 1.08f}) {
                    const float t = float(i) / 3000.0f;
                    float c[3];
                    const int axis = e % 3, other = (e / 3) % 2, third = e / 6;
                    c[axis] = t;
                    c[(axis + 1) % 3] = float(other);
                    c[(axis + 2) % 3] = float(third);
                    r.push_back(0.5f + (c[0] - 0.5f) * out);
                    gr.push_back(0.5f + (c[1] - 0.5f) * out);
                    b.push_back(0.5f + (c[2] - 0.5f) * out);
                }
        const float specials[][3] = {{0, 0, 0}, {0.5f, 0.5f, 0.5f}, {1, 1, 1},       {1.3f, 1.3f, 1.3f},
                                     {1, 0, 0}, {0, 1, 0},          {0, 0, 1},       {2.0f, -0.2f, 0.1f},
                                     {1e-4f, 0, 0}, {-1e-3f, -1e-3f, -1e-3f}, {0.02f, 0.9f, 0.95f},
                                     {0.999667f, 1, 1}, {1, 1, 0.9995f}};
        for (const auto &c : specials) {
            r.push_back(c[0]);
            gr.push_back(c[1]);
            b.push_back(c[2]);
        }
        const std::size_t count = (r.size() + 63) / 64 * 64;
        r.resize(count, 0.5f);
        gr.resize(count, 0.5f);
        b.resize(count, 0.5f);
        // Where a channel runs along its limit (a colour on a face of the
        // cube, its hue line in the face) whether each point the search tries
        // is inside is down to rounding, and the search's edge jumps with
        // the last bits of the colour: there the solved edge may land
        // anywhere between the search's own results for the colour and for
        // it nudged by 2^-20 either way, which elsewhere move far less than
        // the tolerance.
        const auto nudged = [&](const std::vector<float> &v, float by) {
            std::vector<float> out = v;
            for (float &x : out)
                x *= by;
            return out;
        };
        for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
            hwy::SetSupportedTargetsForTest(target);
            std::vector<float> outR = r, outG = gr, outB = b, wantR = r, wantG = gr, wantB = b;
            HWY_DYNAMIC_DISPATCH(simdtest::compressGamutSolved)
            (g, outR.data(), outG.data(), outB.data(), int(count), true, polyKnee, skipInside);
            HWY_DYNAMIC_DISPATCH(simdtest::compressGamutSolved)
            (g, wantR.data(), wantG.data(), wantB.data(), int(count), false, false, false);
            std::vector<float> least, most; // the search's range, value by value
            for (std::size_t i = 0; i < count; ++i) {
                least.insert(least.end(), {wantR[i], wantG[i], wantB[i]});
                most.insert(most.end(), {wantR[i], wantG[i], wantB[i]});
            }
            for (const float by : {1.0f + 1.0f / 1048576.0f, 1.0f - 1.0f / 1048576.0f}) {
                std::vector<float> nr = nudged(r, by), ng = nudged(gr, by), nb = nudged(b, by);
                HWY_DYNAMIC_DISPATCH(simdtest::compressGamutSolved)
                (g, nr.data(), ng.data(), nb.data(), int(count), false, false, false);
                for (std::size_t i = 0; i < count; ++i)
                    for (int c = 0; c < 3; ++c) {
                        const float v = (c == 0 ? nr : c == 1 ? ng : nb)[i];
                        least[3 * i + std::size_t(c)] = std::min(least[3 * i + std::size_t(c)], v);
                        most[3 * i + std::size_t(c)] = std::max(most[3 * i + std::size_t(c)], v);
                    }
            }
            hwy::SetSupportedTargetsForTest(0);
            double worst = 0;
            std::size_t worstAt = 0, unsettled = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const float got[3] = {outR[i], outG[i], outB[i]}, want[3] = {wantR[i], wantG[i], wantB[i]};
                for (int c = 0; c < 3; ++c) {
                    // In units of the parity tolerance, 1e-5 + 1e-4 relative.
                    const double tolerance = 1e-5 + 1e-4 * std::fabs(double(want[c]));
                    const double lowest = least[3 * i + std::size_t(c)], highest = most[3 * i + std::size_t(c)];
                    const double excess = std::max({0.0, lowest - got[c], got[c] - highest}) / tolerance;
                    unsettled += highest - lowest > tolerance ? 1 : 0;
                    if (!(excess <= worst)) {
                        worst = excess;
                        worstAt = i;
                    }
                }
            }
            // The unsettled colours are few: the nudge shows a fault, not hides one.
            QVERIFY2(unsettled < count / 500, qPrintable(QStringLiteral("%1 values unsettled").arg(unsettled)));
            qDebug("%s: worst %.3g of the tolerance, %zu values unsettled", hwy::TargetName(target), worst,
                   unsettled);
            QVERIFY2(worst <= 1.0, qPrintable(QStringLiteral("%1: (%2, %3, %4) off by %5 of the tolerance")
                                                 .arg(QString::fromLatin1(hwy::TargetName(target)))
                                                 .arg(double(r[worstAt]))
                                                 .arg(double(gr[worstAt]))
                                                 .arg(double(b[worstAt]))
                                                 .arg(worst)));
        }
    }

    // Colours kept without a search where they are shown to stay within the
    // knee's threshold come out bit for bit as searched: scene colours inside
    // the cube and a little past it, on and near its faces, and along hue
    // lines from grey out past the edge (through the threshold), under the
    // digital print's knee, a wide one and none, in sRGB and Rec. 2020.
    void gamutKeptAsSearched_data()
    {
        QTest::addColumn<Space>("space");
        QTest::addColumn<float>("threshold");
        QTest::addColumn<float>("limit");
        QTest::addColumn<float>("power");
        QTest::newRow("digital print") << Space::Srgb << 0.95f << 1.0f << 1.6f;
        QTest::newRow("wide knee") << Space::Srgb << 0.6f << 1.15f << 2.5f;
        QTest::newRow("no knee") << Space::Srgb << 0.95f << 0.95f << 1.6f;
        QTest::newRow("Rec. 2020") << Space::Rec2020 << 0.8f << 1.0f << 1.2f;
        QTest::newRow("grey outside") << Space::Rec2020Rounded << 0.8f << 1.2f << 1.2f;
    }
    void gamutKeptAsSearched()
    {
        QFETCH(Space, space);
        QFETCH(float, threshold);
        QFETCH(float, limit);
        QFETCH(float, power);
        const compute::simd::GamutParams g = gamutIn(space, threshold, limit, power);
        std::vector<float> r, gr, b;
        const auto add = [&](float x, float y, float z) {
            r.push_back(x);
            gr.push_back(y);
            b.push_back(z);
        };
        unsigned state = 12345;
        const auto uniform = [&](float low, float high) {
            state = state * 1664525u + 1013904223u;
            return low + (high - low) * float(state >> 8) / float(1 << 24);
        };
        for (int i = 0; i < 60000; ++i)
            add(uniform(-0.02f, 1.02f), uniform(-0.02f, 1.02f), uniform(-0.02f, 1.02f));
        for (int i = 0; i < 30000; ++i) { // on a face, or a hair inside or outside it
            float c[3] = {uniform(0, 1), uniform(0, 1), uniform(0, 1)};
            const float nudge[] = {0.0f, 1e-6f, -1e-6f, 1e-4f, -1e-4f};
            c[i % 3] = (i / 3) % 2 ? 1.0f + nudge[(i / 6) % 5] : nudge[(i / 6) % 5];
            add(c[0], c[1], c[2]);
        }
        for (int i = 0; i < 3000; ++i) { // hue lines from grey out past the edge
            const float grey = uniform(0.05f, 0.98f);
            const float to[3] = {uniform(0, 1), uniform(0, 1), uniform(0, 1)};
            for (int s = 0; s < 48; ++s) {
                const float t = 0.5f + 0.02f * float(s);
                add(grey + t * (to[0] - grey), grey + t * (to[1] - grey), grey + t * (to[2] - grey));
            }
        }
        const std::size_t count = (r.size() + 63) / 64 * 64;
        r.resize(count, 0.5f);
        gr.resize(count, 0.5f);
        b.resize(count, 0.5f);
        forEveryTarget([&](const QString &target) {
            std::vector<float> keptR = r, keptG = gr, keptB = b, wantR = r, wantG = gr, wantB = b;
            HWY_DYNAMIC_DISPATCH(simdtest::compressGamutDigital)
            (g, keptR.data(), keptG.data(), keptB.data(), int(count), true);
            HWY_DYNAMIC_DISPATCH(simdtest::compressGamutDigital)
            (g, wantR.data(), wantG.data(), wantB.data(), int(count), false);
            std::size_t moved = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const float got[3] = {keptR[i], keptG[i], keptB[i]}, want[3] = {wantR[i], wantG[i], wantB[i]};
                const auto three = [](const float *v) {
                    return QStringLiteral("(%1, %2, %3)")
                        .arg(double(v[0]), 0, 'g', 9)
                        .arg(double(v[1]), 0, 'g', 9)
                        .arg(double(v[2]), 0, 'g', 9);
                };
                const float in[3] = {r[i], gr[i], b[i]};
                QVERIFY2(std::memcmp(got, want, sizeof got) == 0,
                         qPrintable(QStringLiteral("%1: %2 kept as %3, searched %4")
                                        .arg(target, three(in), three(got), three(want))));
                moved += got[0] != r[i] || got[1] != gr[i] || got[2] != b[i] ? 1 : 0;
            }
            // Both kinds of colour are there: compressed ones and kept ones.
            QVERIFY2(moved > 0 && moved < count - count / 4,
                     qPrintable(QStringLiteral("%1 of %2 moved").arg(moved).arg(count)));
        });
    }

    // A tabulated curve (the sRGB encoding, steepest near its toe, the
    // decoding, bending most near 1, and a curve bending near black) against
    // the curve itself: exact at the knots, 0 at 0, and between knots within
    // the straight line's error over a 256th of an octave (or, where the
    // encoding's straight toe meets its power inside a step, the kink's),
    // down to values far below the first knot (where a straight line from 0
    // would put the third curve 6e-3 off).
    void curveTable_data()
    {
        QTest::addColumn<int>("curve");
        QTest::addColumn<double>("rel");
        QTest::newRow("encode") << 0 << 1e-5;
        QTest::newRow("decode") << 1 << 1.5e-5;
        QTest::newRow("bending near black") << 2 << 3e-5;
    }
    void curveTable()
    {
        QFETCH(int, curve);
        QFETCH(double, rel);
        std::vector<float> in = {0.0f, 1.0f, 1e-30f, 1.0f / 16384, 0.0031308f, 0.04045f, 0.9999999f};
        for (double e = -30; e < 0; e += 0.000917)
            in.push_back(float(std::exp2(e)));
        for (int i = 0; i <= 20000; ++i)
            in.push_back(float(i) / 20000.0f);
        const std::size_t knots = in.size();
        using namespace compute::simd;
        const int steps = 1 << kCurveStepBits;
        for (int j = 0; j < kCurveKnots; ++j) // every knot, on the octaves' even steps
            in.push_back(std::ldexp(1.0f + float(j % steps) / float(steps), j / steps - kCurveOctaves));
        in.resize((in.size() + 15) / 16 * 16, 0.5f);
        forEveryTarget([&](const QString &target) {
            std::vector<float> direct(in.size()), tabled(in.size());
            HWY_DYNAMIC_DISPATCH(simdtest::srgbCurves)(curve, in.data(), direct.data(), tabled.data(),
                                                         in.size());
            double worst = 0;
            float worstAt = 0;
            for (std::size_t i = 0; i < in.size(); ++i) {
                const double off = std::fabs(double(tabled[i]) - double(direct[i]));
                const double allowed = i >= knots ? 0.0 : rel * std::fabs(double(direct[i])) + 1e-12;
                if (off > allowed && off / std::max(allowed, 1e-30) > worst) {
                    worst = off / std::max(allowed, 1e-30);
                    worstAt = in[i];
                }
            }
            QVERIFY2(worst == 0, qPrintable(QStringLiteral("%1: %2 times the allowed error at %3")
                                                 .arg(target)
                                                 .arg(worst)
                                                 .arg(double(worstAt), 0, 'g', 9)));
            QCOMPARE(tabled[0], 0.0f);
        });
    }
};

QTEST_GUILESS_MAIN(TestSimdMath)
#include "tst_simdmath.moc"
#endif
