// C++ body of print_and_scan.comp: the film road's print (or scan), a row at
// a time. The spectral tables are compacted once per call to the wavelengths
// each stage uses, with the constant factors folded in, so a pixel costs one
// exp2 per wavelength and stage; the rows run as vectors of pixels on the
// best instruction set of the machine (Highway's dynamic dispatch).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "shaders/print_and_scan.cpp"
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4)
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "shaders/cpu/SimdMath-inl.h"

#ifndef HALVEX_PRINT_AND_SCAN_PLAN
#define HALVEX_PRINT_AND_SCAN_PLAN
#include "platform/Matrix3.h"
#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/GamutParams.h"
#include "shaders/cpu/MapSampler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace compute::kernels {

// One stage's sum over wavelengths: sum of 2^(a . v + b) * w, plus `offset`.
struct SpectralSum {
    std::vector<float> a0, a1, a2, b, w0, w1, w2;
    float offset[3] = {0, 0, 0};
    // The largest |a0|, |a1|, |a2| and |b| of the terms: with them a group of
    // pixels can tell that none of its exponents leaves exp2's range.
    float largest[4] = {0, 0, 0, 0};
    int count() const { return int(b.size()); }
};

// What a call of the print body works from, read from its bindings.
struct PrintPlan {
    PrintUniforms u;
    bool scan = false, dust = false, dodge = false, shift = false, dyes = false, gamut = false;
    SpectralSum print, view;
    float scanStops = 0;
    float glare[3] = {0, 0, 0}; // the viewing glare in output RGB
    const float *lut = nullptr; // RGBA rows of the tone table
    int lutWidth = 0, lutRows = 0, columns = 0;
    // Where every pixel of a row takes the same grade (always without a
    // dodge & burn map, and along the rows where the map's grade channel
    // holds one value): the tone table's two grade rows for that grade,
    // mixed once, channel by channel, each column's value paired with the
    // step to the next (one 64-bit gather). Null: the grade by pixel.
    const double *graded[3] = {nullptr, nullptr, nullptr};
    const float *shifts = nullptr;
    int shiftCount = 0;
    simd::GamutParams gamutParams{};
};

} // namespace compute::kernels
#endif

HWY_BEFORE_NAMESPACE();
namespace compute::kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using hn::MulAdd;
namespace sm = compute::simd::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;

// Sums over wavelengths for kSpectralGroup vectors of pixels side by side:
// each term waits on its exponent and polynomial, so several pixels' terms
// in flight keep the vector units busy.
constexpr int kSpectralGroup = 2;

// The terms of one stage's sums added to s0..s2, for densities already held
// to a finite range. With kInRange every exponent is known to lie inside
// exp2's range, where its clamp is a no-op and is left out.
template <bool kInRange>
HWY_INLINE void spectralTerms(DF d, const SpectralSum &s, const VF *cx, const VF *cy, const VF *cz, VF *s0,
                              VF *s1, VF *s2)
{
    constexpr int K = kSpectralGroup;
    const int n = s.count();
    for (int l = 0; l < n; ++l) {
        const VF a0 = hn::Set(d, s.a0[std::size_t(l)]), a1 = hn::Set(d, s.a1[std::size_t(l)]);
        const VF a2 = hn::Set(d, s.a2[std::size_t(l)]), b = hn::Set(d, s.b[std::size_t(l)]);
        const VF w0 = hn::Set(d, s.w0[std::size_t(l)]), w1 = hn::Set(d, s.w1[std::size_t(l)]);
        const VF w2 = hn::Set(d, s.w2[std::size_t(l)]);
        for (int k = 0; k < K; ++k) {
            const VF e = MulAdd(a2, cz[k], MulAdd(a1, cy[k], MulAdd(a0, cx[k], b)));
            const VF p = sm::Exp2SumTerm<kInRange>(d, e);
            s0[k] = MulAdd(p, w0, s0[k]);
            s1[k] = MulAdd(p, w1, s1[k]);
            s2[k] = MulAdd(p, w2, s2[k]);
        }
    }
}

HWY_INLINE void spectral(DF d, const SpectralSum &s, const VF *x, const VF *y, const VF *z, VF *o0, VF *o1,
                         VF *o2)
{
    constexpr int K = kSpectralGroup;
    for (int k = 0; k < K; ++k) {
        o0[k] = hn::Set(d, s.offset[0]);
        o1[k] = hn::Set(d, s.offset[1]);
        o2[k] = hn::Set(d, s.offset[2]);
    }
    // Densities held to a finite range, so that every exponent is finite
    // (NaN reads as dense): past it each term is 0 or infinity either way.
    VF cx[K], cy[K], cz[K];
    const VF low = hn::Set(d, -1e4f), high = hn::Set(d, 1e4f);
    for (int k = 0; k < K; ++k) {
        cx[k] = hn::Max(hn::Min(x[k], high), low);
        cy[k] = hn::Max(hn::Min(y[k], high), low);
        cz[k] = hn::Max(hn::Min(z[k], high), low);
    }
    // A film's or print's densities keep every exponent far inside exp2's
    // range (a bound from the largest densities of the group and the largest
    // factors of the terms); only dense or corrupt pixels need the clamp.
    VF mx = hn::Abs(cx[0]), my = hn::Abs(cy[0]), mz = hn::Abs(cz[0]);
    for (int k = 1; k < K; ++k) {
        mx = hn::Max(mx, hn::Abs(cx[k]));
        my = hn::Max(my, hn::Abs(cy[k]));
        mz = hn::Max(mz, hn::Abs(cz[k]));
    }
    const VF reach = MulAdd(hn::Set(d, s.largest[2]), mz,
                            MulAdd(hn::Set(d, s.largest[1]), my, hn::Mul(hn::Set(d, s.largest[0]), mx)));
    if (hn::GetLane(hn::MaxOfLanes(d, reach)) + s.largest[3] < 120.0f)
        spectralTerms<true>(d, s, cx, cy, cz, o0, o1, o2);
    else
        spectralTerms<false>(d, s, cx, cy, cz, o0, o1, o2);
}

// One row: rgba holds the film's densities in and the result out; the map
// rows and the channel rows c0..c2 are padded to whole groups of vectors.
// The row goes through in passes (tone input, densities, viewing, gamut),
// each stage's results held channel by channel in c0..c2.
void printRow(const PrintPlan &p, int width, float *rgba, const float *dbx, const float *dby,
              const float *dbz, const float *dustRow, float *c0, float *c1, float *c2)
{
    constexpr int K = kSpectralGroup;
    const DF d;
    const hn::RebindToSigned<DF> di;
    const int N = int(hn::Lanes(d));
    const PrintUniforms &u = p.u;
    const VF zero = hn::Zero(d), one = hn::Set(d, 1.0f);

    // Tone input: log exposure of the paper, or the scan's densities.
    for (int x = 0; x < width; x += K * N) {
        VF c[K], m[K], y[K], r0[K], r1[K], r2[K];
        for (int k = 0; k < K; ++k) {
            VF a;
            hn::LoadInterleaved4(d, rgba + 4 * (x + k * N), c[k], m[k], y[k], a);
        }
        if (!p.scan)
            spectral(d, p.print, c, m, y, r0, r1, r2);
        for (int k = 0; k < K; ++k) {
            const int at = x + k * N;
            const VF db0 = hn::LoadU(d, dbx + at);
            VF t0, t1, t2;
            if (p.scan) {
                const VF stops = hn::Mul(hn::Add(hn::Set(d, p.scanStops), db0), hn::Set(d, 0.30103f));
                t0 = hn::Add(c[k], stops);
                t1 = hn::Add(m[k], stops);
                t2 = hn::Add(y[k], stops);
            } else {
                const VF flash = hn::Sub(one, hn::Min(hn::Max(hn::LoadU(d, dbz + at), zero), one));
                // Without a dodge & burn map, and where its exposure channel
                // is 0 (outside a mask's strokes), the exposure is the print's
                // own: 2^0 is 1 exactly, as on the device.
                VF gain = hn::Set(d, u.exposure.x);
                if (p.dodge) {
                    const auto untouched = hn::Eq(db0, zero);
                    if (!hn::AllTrue(d, untouched))
                        gain = hn::IfThenElse(untouched, gain, hn::Mul(gain, sm::Exp2(d, db0)));
                }
                if (p.dust)
                    gain = hn::Mul(gain, hn::LoadU(d, dustRow + at));
                const auto exposure = [&](VF raw, float preflash) {
                    const VF v = hn::Mul(MulAdd(hn::Set(d, preflash), flash, raw), gain);
                    return hn::Mul(sm::Log2Poly(d, hn::Add(hn::Max(v, zero), hn::Set(d, 1e-10f))),
                                   hn::Set(d, 0.3010299956639812f));
                };
                t0 = exposure(r0[k], u.preflashRaw.x);
                t1 = exposure(r1[k], u.preflashRaw.y);
                t2 = exposure(r2[k], u.preflashRaw.z);
            }
            hn::StoreU(t0, d, c0 + at);
            hn::StoreU(t1, d, c1 + at);
            hn::StoreU(t2, d, c2 + at);
        }
    }

    // The paper's (or scan's) densities from the tone table, by grade; the
    // tone shift, the slide's fade and the scanner's dye matrix.
    const float gradeSpan = std::max(u.grades.y - u.grades.x, 0.000001f);
    const auto colsM1 = hn::Set(di, p.columns - 1);
    const auto rowsM1 = hn::Set(di, p.lutRows - 1);
    const auto lutWidth = hn::Set(di, p.lutWidth);
    // The table's log step as a reciprocal: a column moves by an ulp at most.
    const VF ez = hn::Set(d, u.exposure.z), perStep = hn::Set(d, 1.0f / u.exposure.w);
    const VF lastColumn = hn::Set(d, float(p.columns - 1));
    float *const channels[3] = {c0, c1, c2};
    for (int x = 0; x < width; x += N) {
        // Channel k's place in the tone table's columns: the two columns and
        // the weight of the second.
        const auto column = [&](int k, auto &x0, auto &x1, VF &fx) {
            const VF tone = hn::LoadU(d, channels[k] + x);
            const VF pos = hn::Min(hn::Max(hn::Mul(hn::Sub(tone, ez), perStep), zero), lastColumn);
            const VF gx0 = hn::Floor(pos);
            fx = hn::Sub(pos, gx0);
            x0 = hn::Min(hn::Max(hn::ConvertTo(di, gx0), hn::Zero(di)), colsM1);
            x1 = hn::Min(hn::Add(x0, hn::Set(di, 1)), colsM1);
        };
        VF dens[3];
        if (p.graded[0]) {
            for (int k = 0; k < 3; ++k) {
                hn::Vec<decltype(di)> x0, x1;
                VF fx;
                column(k, x0, x1, fx);
#if HWY_TARGET == HWY_SCALAR
                float pair[2];
                std::memcpy(pair, p.graded[k] + hn::GetLane(x0), sizeof pair);
                dens[k] = MulAdd(hn::Set(d, pair[1]), fx, hn::Set(d, pair[0]));
#else
                // The (value, step) pairs of the lower and upper lanes' columns.
                const hn::Repartition<double, DF> dd;
                const hn::RebindToSigned<decltype(dd)> dl;
                const hn::Half<decltype(di)> dh;
                const VF lower =
                    hn::BitCast(d, hn::GatherIndex(dd, p.graded[k], hn::PromoteTo(dl, hn::LowerHalf(dh, x0))));
                const VF upper =
                    hn::BitCast(d, hn::GatherIndex(dd, p.graded[k], hn::PromoteTo(dl, hn::UpperHalf(dh, x0))));
                dens[k] = MulAdd(hn::ConcatOdd(d, upper, lower), fx, hn::ConcatEven(d, upper, lower));
#endif
            }
        } else {
            const VF gradePos =
                hn::Mul(hn::Min(hn::Max(hn::Div(hn::Sub(hn::LoadU(d, dby + x), hn::Set(d, u.grades.x)),
                                                hn::Set(d, gradeSpan)),
                                        zero),
                                one),
                        hn::Set(d, float(p.lutRows - 1)));
            const VF gy0 = hn::Floor(gradePos);
            const VF fy = hn::Sub(gradePos, gy0);
            const auto y0 = hn::Min(hn::Max(hn::ConvertTo(di, gy0), hn::Zero(di)), rowsM1);
            const auto y1 = hn::Min(hn::Add(y0, hn::Set(di, 1)), rowsM1);
            const auto row0 = hn::Mul(y0, lutWidth);
            const auto row1 = hn::Mul(y1, lutWidth);
            for (int k = 0; k < 3; ++k) {
                hn::Vec<decltype(di)> x0, x1;
                VF fx;
                column(k, x0, x1, fx);
                const auto at = [&](decltype(x0) row, decltype(x0) col) {
                    return hn::GatherIndex(d, p.lut,
                                           hn::Add(hn::ShiftLeft<2>(hn::Add(row, col)), hn::Set(di, k)));
                };
                const VF a00 = at(row0, x0), a01 = at(row0, x1), a10 = at(row1, x0), a11 = at(row1, x1);
                const VF top = MulAdd(hn::Sub(a01, a00), fx, a00);
                const VF bottom = MulAdd(hn::Sub(a11, a10), fx, a10);
                dens[k] = MulAdd(hn::Sub(bottom, top), fy, top);
            }
        }

        if (p.shift) {
            const int n = p.shiftCount;
            const VF mean = hn::Div(hn::Add(hn::Add(dens[0], dens[1]), dens[2]), hn::Set(d, 3.0f));
            const VF pos = hn::Mul(hn::Min(hn::Max(hn::Div(mean, hn::Set(d, u.grades.w)), zero), one),
                                   hn::Set(d, float(n - 1)));
            const VF gi = hn::Floor(pos);
            const auto i0 = hn::Min(hn::Max(hn::ConvertTo(di, gi), hn::Zero(di)), hn::Set(di, n - 2));
            const VF f = hn::Sub(pos, hn::ConvertTo(d, i0));
            const VF s0 = hn::GatherIndex(d, p.shifts, i0);
            const VF s1 = hn::GatherIndex(d, p.shifts, hn::Add(i0, hn::Set(di, 1)));
            const VF s = MulAdd(hn::Sub(s1, s0), f, s0);
            for (VF &v : dens)
                v = hn::Max(hn::Add(v, s), zero);
        }
        if (p.scan) {
            dens[0] = hn::Mul(dens[0], hn::Set(d, 1.0f - u.slide.y));
            dens[1] = hn::Mul(dens[1], hn::Set(d, 1.0f - u.slide.z));
            dens[2] = hn::Mul(dens[2], hn::Set(d, 1.0f - u.slide.w));
        }
        if (p.dyes) {
            const float4 *rows[3] = {&u.slideDyes0, &u.slideDyes1, &u.slideDyes2};
            const float offsets[3] = {u.slideDyes0.w, u.slideDyes1.w, u.slideDyes2.w};
            VF mixed[3];
            for (int k = 0; k < 3; ++k) {
                const auto comp = [&](const float4 &v) { return k == 0 ? v.x : k == 1 ? v.y : v.z; };
                mixed[k] = hn::Max(
                    MulAdd(dens[2], hn::Set(d, comp(*rows[2])),
                           MulAdd(dens[1], hn::Set(d, comp(*rows[1])),
                                  MulAdd(dens[0], hn::Set(d, comp(*rows[0])), hn::Set(d, offsets[k])))),
                    zero);
            }
            dens[0] = mixed[0];
            dens[1] = mixed[1];
            dens[2] = mixed[2];
        }
        for (int k = 0; k < 3; ++k)
            hn::StoreU(dens[k], d, channels[k] + x);
    }

    // Viewing: the print's (or slide's) dyes in the viewing light, straight
    // to output RGB (the sums' weights carry the divisor and the matrix).
    for (int x = 0; x < width; x += K * N) {
        VF d0[K], d1[K], d2[K], R[K], G[K], B[K];
        for (int k = 0; k < K; ++k) {
            d0[k] = hn::LoadU(d, c0 + x + k * N);
            d1[k] = hn::LoadU(d, c1 + x + k * N);
            d2[k] = hn::LoadU(d, c2 + x + k * N);
        }
        spectral(d, p.view, d0, d1, d2, R, G, B);
        for (int k = 0; k < K; ++k) {
            const int at = x + k * N;
            if (p.scan && p.dust) {
                const VF t = hn::LoadU(d, dustRow + at);
                R[k] = hn::Mul(R[k], t);
                G[k] = hn::Mul(G[k], t);
                B[k] = hn::Mul(B[k], t);
            }
            if (u.grades.z > 0.0f) {
                R[k] = hn::Add(R[k], hn::Set(d, p.glare[0]));
                G[k] = hn::Add(G[k], hn::Set(d, p.glare[1]));
                B[k] = hn::Add(B[k], hn::Set(d, p.glare[2]));
            }
            hn::StoreU(R[k], d, c0 + at);
            hn::StoreU(G[k], d, c1 + at);
            hn::StoreU(B[k], d, c2 + at);
        }
    }
    if (p.gamut)
        sm::CompressGamutRow<DF, true, true, true>(d, p.gamutParams, c0, c1, c2, width);
    for (int x = 0; x < width; x += N)
        hn::StoreInterleaved4(hn::LoadU(d, c0 + x), hn::LoadU(d, c1 + x), hn::LoadU(d, c2 + x), one, d,
                              rgba + 4 * x);
}

} // namespace compute::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::kernels {

HWY_EXPORT(printRow);

namespace {

constexpr int kDyes = 0, kBase = 243, kPrintMask = 324, kPrintLight = 405, kPaper = 486, kPrintDyes = 729,
              kPrintBase = 972, kViewMask = 1053, kViewLight = 1134, kCmfs = 1215, kTableFloats = 1458;
constexpr float kLog2Of10 = 3.321928094887362f;

// The wavelengths of one stage that its mask leaves in, as exponents and
// weights: 2^(-log2(10) * (dyes . v + base)) * light * response, the
// responses taken through `mix` (whose rows are the stage's outputs), with
// `flare` added to each term's transmission.
SpectralSum compact(const float *t, int dyes, int base, int mask, int light, int response, float flare,
                    const Matrix3d &mix)
{
    SpectralSum s;
    double offset[3] = {0, 0, 0};
    for (int l = 0; l < 81; ++l) {
        if (t[mask + l] == 0.0f)
            continue;
        s.a0.push_back(-kLog2Of10 * t[dyes + 3 * l]);
        s.a1.push_back(-kLog2Of10 * t[dyes + 3 * l + 1]);
        s.a2.push_back(-kLog2Of10 * t[dyes + 3 * l + 2]);
        s.b.push_back(-kLog2Of10 * t[base + l]);
        double w[3];
        for (int c = 0; c < 3; ++c) {
            w[c] = 0;
            for (int k = 0; k < 3; ++k)
                w[c] += at(mix, c, k) * double(t[light + l]) * double(t[response + 3 * l + k]);
            offset[c] += double(flare) * w[c];
        }
        s.w0.push_back(float(w[0]));
        s.w1.push_back(float(w[1]));
        s.w2.push_back(float(w[2]));
    }
    for (int c = 0; c < 3; ++c)
        s.offset[c] = float(offset[c]);
    const std::vector<float> *factors[4] = {&s.a0, &s.a1, &s.a2, &s.b};
    for (int i = 0; i < 4; ++i)
        for (const float v : *factors[i])
            s.largest[i] = std::max(s.largest[i], std::abs(v));
    return s;
}

simd::GamutParams gamutOf(const PrintUniforms &u)
{
    simd::GamutParams g;
    const float4 *to[3] = {&u.gamutRGBToLMS0, &u.gamutRGBToLMS1, &u.gamutRGBToLMS2};
    const float4 *from[3] = {&u.gamutLMSToRGB0, &u.gamutLMSToRGB1, &u.gamutLMSToRGB2};
    for (int c = 0; c < 3; ++c) {
        g.toLms[3 * c] = to[c]->x;
        g.toLms[3 * c + 1] = to[c]->y;
        g.toLms[3 * c + 2] = to[c]->z;
        g.fromLms[3 * c] = from[c]->x;
        g.fromLms[3 * c + 1] = from[c]->y;
        g.fromLms[3 * c + 2] = from[c]->z;
    }
    g.threshold = u.gamut.x;
    g.limit = u.gamut.y;
    g.power = u.gamut.z;
    return g;
}

// The tone table's rows for one grade (a map value, as the rows of the
// print body would place it), mixed into `rows`: each column's density and
// the step to the next, per channel, into p.graded.
void gradeRows(PrintPlan &p, float grade, std::vector<double> &rows)
{
    const PrintUniforms &u = p.u;
    const float gradeSpan = std::max(u.grades.y - u.grades.x, 0.000001f);
    const float gradePos =
        std::min(std::max((grade - u.grades.x) / gradeSpan, 0.0f), 1.0f) * float(p.lutRows - 1);
    const float g0 = std::floor(gradePos);
    const float fy = gradePos - g0;
    const int y0 = std::clamp(int(g0), 0, p.lutRows - 1), y1 = std::min(y0 + 1, p.lutRows - 1);
    rows.resize(std::size_t(p.columns) * 3);
    thread_local std::vector<float> row;
    row.resize(std::size_t(p.columns));
    for (int c = 0; c < 3; ++c) {
        for (int x = 0; x < p.columns; ++x) {
            const float top = p.lut[(std::size_t(y0) * std::size_t(p.lutWidth) + std::size_t(x)) * 4 + c];
            const float bottom = p.lut[(std::size_t(y1) * std::size_t(p.lutWidth) + std::size_t(x)) * 4 + c];
            row[std::size_t(x)] = std::fma(bottom - top, fy, top);
        }
        double *pairs = rows.data() + std::size_t(c) * std::size_t(p.columns);
        for (int x = 0; x < p.columns; ++x) {
            const float a = row[std::size_t(x)];
            const float pair[2] = {a, row[std::size_t(std::min(x + 1, p.columns - 1))] - a};
            std::memcpy(pairs + x, pair, sizeof pair);
        }
        p.graded[c] = pairs;
    }
}

} // namespace

void print_and_scan(const CpuDispatch &dispatch, int firstRow, int lastRow)
{
    const CpuImage &film = dispatch.sampled(0);
    const CpuImage &dst = dispatch.storageImage(1);
    const CpuImage &toneLut = dispatch.sampled(2);
    const CpuImage &dodgeBurn = dispatch.sampled(3);
    const CpuBuffer &tables = dispatch.storage(4);
    const CpuBuffer &toneShift = dispatch.storage(6);
    const Shape &shape = dispatch.uniform<Shape>(7);
    const CpuImage &dustMap = dispatch.sampled(8);

    PrintPlan p;
    p.u = dispatch.uniform<PrintUniforms>(5);
    const PrintUniforms &u = p.u;
    if (tables.count<float>() < std::size_t(kTableFloats))
        throw std::runtime_error("the print's spectral table is too short");
    p.columns = u.flags.x;
    if (p.columns < 1 || p.columns > toneLut.width || toneLut.height < 1)
        throw std::runtime_error("the print's tone table does not match its block");
    p.shiftCount = u.flags2.x;
    p.shift = p.shiftCount > 1;
    if (p.shift && toneShift.count<float>() < std::size_t(p.shiftCount))
        throw std::runtime_error("the print's tone shift table is too short");
    p.shifts = toneShift.as<float>();
    p.scan = u.flags.w != 0;
    p.dodge = u.flags.y != 0;
    p.dust = u.flags2.y != 0;
    p.dyes = u.flags2.z != 0;
    p.gamut = u.flags.z != 0;
    if ((p.dodge && (dodgeBurn.width < 1 || dodgeBurn.height < 1)) ||
        (p.dust && (dustMap.width < 1 || dustMap.height < 1)))
        throw std::runtime_error("the print's maps are empty");
    const float *t = tables.as<float>();
    if (!p.scan) {
        // The paper's exposure factors scale its three layers' sums.
        const Matrix3d factors = diagonalMatrix<double>(u.exposureFactorMidgray.x, u.exposureFactorMidgray.y,
                                                        u.exposureFactorMidgray.z);
        p.print = compact(t, kDyes, kBase, kPrintMask, kPrintLight, kPaper, 0.0f, factors);
    }
    // XYZ over the viewing divisor, then to output RGB: one matrix.
    const float4 *toRgb[3] = {&u.xyzToRGB0, &u.xyzToRGB1, &u.xyzToRGB2};
    const float illuminant[3] = {u.illuminantXYZ.x, u.illuminantXYZ.y, u.illuminantXYZ.z};
    Matrix3d viewing{};
    for (int c = 0; c < 3; ++c) {
        double glare = 0;
        for (int k = 0; k < 3; ++k) {
            const double m = c == 0 ? toRgb[k]->x : c == 1 ? toRgb[k]->y : toRgb[k]->z;
            at(viewing, c, k) = m / double(u.exposure.y);
            glare += m * double(illuminant[k]) * double(u.grades.z);
        }
        p.glare[c] = float(glare);
    }
    p.view = compact(t, kPrintDyes, kPrintBase, kViewMask, kViewLight, kCmfs, u.slide.x, viewing);
    p.scanStops = std::log2(std::max(u.exposure.x, 0.000001f));
    p.gamutParams = gamutOf(u);

    // The tone table as RGBA floats (it is one already on the renderer's road).
    thread_local std::vector<float> lutCopy;
    p.lutWidth = toneLut.width;
    p.lutRows = toneLut.height;
    if (toneLut.format == PixelFormat::RGBA32F) {
        p.lut = toneLut.rowF32(0);
    } else {
        lutCopy.resize(std::size_t(toneLut.width) * std::size_t(toneLut.height) * 4);
        for (int y = 0; y < toneLut.height; ++y)
            toneLut.loadRow(y, 0, toneLut.width, lutCopy.data() + std::size_t(y) * toneLut.width * 4);
        p.lut = lutCopy.data();
    }

    // The grade rows for a map value of 0 without a map; with one, for the
    // grade of the rows that hold one, made again when it changes.
    thread_local std::vector<double> gradedRows;
    std::optional<float> gradedFor;
    if (!p.dodge) {
        gradeRows(p, 0.0f, gradedRows);
        gradedFor = 0.0f;
    }

    const int width = std::min(dispatch.size.width(), dst.width);
    if (film.width < width || film.height < std::min(lastRow, dst.height))
        throw std::runtime_error("the print's input is smaller than its output");
    // Rows padded past the widest vector, so the last group reads and writes
    // inside the scratch.
    const std::size_t padded = std::size_t(width) + 64;
    thread_local std::vector<float> rgba, db0, db1, db2, dust, rs, gs, bs;
    rgba.assign(padded * 4, 0.0f);
    db0.assign(padded, 0.0f);
    db1.assign(padded, 0.0f);
    db2.assign(padded, 0.0f);
    dust.assign(padded, 1.0f);
    rs.assign(padded, 0.0f);
    gs.assign(padded, 0.0f);
    bs.assign(padded, 0.0f);
    float *dodgeRows[3] = {db0.data(), db1.data(), db2.data()};
    float *dustRows[1] = {dust.data()};
    std::optional<MapSampler> dodgeSampler, dustSampler;
    if (p.dodge)
        dodgeSampler.emplace(dodgeBurn, shape, dst.width, dst.height);
    if (p.dust)
        dustSampler.emplace(dustMap, shape, dst.width, dst.height);
    for (int y = firstRow; y < lastRow && y < dst.height; ++y) {
        film.loadRow(y, 0, width, rgba.data());
        if (p.dodge) {
            const unsigned same = dodgeSampler->row(y, width, 3, dodgeRows);
            // A finite grade along the whole row: the rows mixed for it.
            const float grade = db1[0];
            if ((same & 2u) != 0 && std::isfinite(grade)) {
                if (!gradedFor ||
                    std::bit_cast<std::uint32_t>(*gradedFor) != std::bit_cast<std::uint32_t>(grade)) {
                    gradeRows(p, grade, gradedRows);
                    gradedFor = grade;
                }
                for (int c = 0; c < 3; ++c)
                    p.graded[c] = gradedRows.data() + std::size_t(c) * std::size_t(p.columns);
            } else {
                p.graded[0] = p.graded[1] = p.graded[2] = nullptr;
            }
        }
        if (p.dust)
            dustSampler->row(y, width, 1, dustRows);
        HWY_DYNAMIC_DISPATCH(printRow)
        (p, width, rgba.data(), db0.data(), db1.data(), db2.data(), dust.data(), rs.data(), gs.data(),
         bs.data());
        dst.storeRow(y, 0, width, rgba.data());
    }
}

} // namespace compute::kernels
#endif
