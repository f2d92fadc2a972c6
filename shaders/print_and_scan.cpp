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
#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/GamutParams.h"
#include "shaders/cpu/MapSampler.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace compute::kernels {

// One stage's sum over wavelengths: sum of 2^(a . v + b) * w, plus `offset`.
struct SpectralSum {
    std::vector<float> a0, a1, a2, b, w0, w1, w2;
    float offset[3] = {0, 0, 0};
    int count() const { return int(b.size()); }
};

// What a call of the print body works from, read from its bindings.
struct PrintPlan {
    PrintUniforms u;
    bool scan = false, dust = false, dodge = false, shift = false, dyes = false, gamut = false;
    SpectralSum print, view;
    float scanStops = 0;
    const float *lut = nullptr; // RGBA rows of the tone table
    int lutWidth = 0, lutRows = 0, columns = 0;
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

HWY_INLINE void spectral(DF d, const SpectralSum &s, VF x, VF y, VF z, VF &o0, VF &o1, VF &o2)
{
    VF s0 = hn::Set(d, s.offset[0]), s1 = hn::Set(d, s.offset[1]), s2 = hn::Set(d, s.offset[2]);
    const int n = s.count();
    for (int l = 0; l < n; ++l) {
        const VF e =
            MulAdd(hn::Set(d, s.a2[std::size_t(l)]), z,
                   MulAdd(hn::Set(d, s.a1[std::size_t(l)]), y,
                          MulAdd(hn::Set(d, s.a0[std::size_t(l)]), x, hn::Set(d, s.b[std::size_t(l)]))));
        const VF p = sm::Exp2(d, e);
        s0 = MulAdd(p, hn::Set(d, s.w0[std::size_t(l)]), s0);
        s1 = MulAdd(p, hn::Set(d, s.w1[std::size_t(l)]), s1);
        s2 = MulAdd(p, hn::Set(d, s.w2[std::size_t(l)]), s2);
    }
    o0 = s0;
    o1 = s1;
    o2 = s2;
}

// The rows' pixels in groups of Lanes(d); rgba and the map rows are padded
// to a whole number of groups.
void printRow(const PrintPlan &p, int width, float *rgba, const float *dbx, const float *dby,
              const float *dbz, const float *dustRow, float *rs, float *gs, float *bs)
{
    const DF d;
    const hn::RebindToSigned<DF> di;
    const int N = int(hn::Lanes(d));
    const PrintUniforms &u = p.u;
    const VF zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    const float gradeSpan = std::max(u.grades.y - u.grades.x, 0.000001f);
    const auto colsM1 = hn::Set(di, p.columns - 1);
    const auto rowsM1 = hn::Set(di, p.lutRows - 1);
    const auto lutWidth = hn::Set(di, p.lutWidth);
    for (int x = 0; x < width; x += N) {
        VF c, m, y, a;
        hn::LoadInterleaved4(d, rgba + 4 * x, c, m, y, a);
        const VF db0 = hn::LoadU(d, dbx + x);
        const VF db1 = hn::LoadU(d, dby + x);

        // Tone input: log exposure of the paper, or the scan's densities.
        VF t0, t1, t2;
        if (p.scan) {
            const VF stops = hn::Mul(hn::Add(hn::Set(d, p.scanStops), db0), hn::Set(d, 0.30103f));
            t0 = hn::Add(c, stops);
            t1 = hn::Add(m, stops);
            t2 = hn::Add(y, stops);
        } else {
            VF r0, r1, r2;
            spectral(d, p.print, c, m, y, r0, r1, r2);
            const VF flash = hn::Sub(one, hn::Min(hn::Max(hn::LoadU(d, dbz + x), zero), one));
            VF gain = hn::Mul(hn::Set(d, u.exposure.x), sm::Exp2(d, db0));
            if (p.dust)
                gain = hn::Mul(gain, hn::LoadU(d, dustRow + x));
            r0 = hn::Mul(MulAdd(hn::Set(d, u.preflashRaw.x), flash,
                                hn::Mul(r0, hn::Set(d, u.exposureFactorMidgray.x))),
                         gain);
            r1 = hn::Mul(MulAdd(hn::Set(d, u.preflashRaw.y), flash,
                                hn::Mul(r1, hn::Set(d, u.exposureFactorMidgray.y))),
                         gain);
            r2 = hn::Mul(MulAdd(hn::Set(d, u.preflashRaw.z), flash,
                                hn::Mul(r2, hn::Set(d, u.exposureFactorMidgray.z))),
                         gain);
            const VF tiny = hn::Set(d, 1e-10f), log10of2 = hn::Set(d, 0.3010299956639812f);
            t0 = hn::Mul(sm::Log2(d, hn::Add(hn::Max(r0, zero), tiny)), log10of2);
            t1 = hn::Mul(sm::Log2(d, hn::Add(hn::Max(r1, zero), tiny)), log10of2);
            t2 = hn::Mul(sm::Log2(d, hn::Add(hn::Max(r2, zero), tiny)), log10of2);
        }

        // The paper's (or scan's) densities from the tone table, by grade.
        const VF gradePos = hn::Mul(
            hn::Min(hn::Max(hn::Div(hn::Sub(db1, hn::Set(d, u.grades.x)), hn::Set(d, gradeSpan)), zero), one),
            hn::Set(d, float(p.lutRows - 1)));
        const VF gy0 = hn::Floor(gradePos);
        const VF fy = hn::Sub(gradePos, gy0);
        const auto y0 = hn::Min(hn::Max(hn::ConvertTo(di, gy0), hn::Zero(di)), rowsM1);
        const auto y1 = hn::Min(hn::Add(y0, hn::Set(di, 1)), rowsM1);
        const auto row0 = hn::Mul(y0, lutWidth);
        const auto row1 = hn::Mul(y1, lutWidth);
        const VF ez = hn::Set(d, u.exposure.z), ew = hn::Set(d, u.exposure.w);
        const VF lastColumn = hn::Set(d, float(p.columns - 1));
        VF dens[3];
        const VF tone[3] = {t0, t1, t2};
        for (int k = 0; k < 3; ++k) {
            const VF pos = hn::Min(hn::Max(hn::Div(hn::Sub(tone[k], ez), ew), zero), lastColumn);
            const VF gx0 = hn::Floor(pos);
            const VF fx = hn::Sub(pos, gx0);
            const auto x0 = hn::Min(hn::Max(hn::ConvertTo(di, gx0), hn::Zero(di)), colsM1);
            const auto x1 = hn::Min(hn::Add(x0, hn::Set(di, 1)), colsM1);
            const auto at = [&](decltype(x0) row, decltype(x0) col) {
                return hn::GatherIndex(d, p.lut,
                                       hn::Add(hn::ShiftLeft<2>(hn::Add(row, col)), hn::Set(di, k)));
            };
            const VF a00 = at(row0, x0), a01 = at(row0, x1), a10 = at(row1, x0), a11 = at(row1, x1);
            const VF top = MulAdd(hn::Sub(a01, a00), fx, a00);
            const VF bottom = MulAdd(hn::Sub(a11, a10), fx, a10);
            dens[k] = MulAdd(hn::Sub(bottom, top), fy, top);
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

        // Viewing: the print's (or slide's) dyes in the viewing light.
        VF X, Y, Z;
        spectral(d, p.view, dens[0], dens[1], dens[2], X, Y, Z);
        const VF divisor = hn::Set(d, u.exposure.y);
        X = hn::Div(X, divisor);
        Y = hn::Div(Y, divisor);
        Z = hn::Div(Z, divisor);
        if (p.scan && p.dust) {
            const VF t = hn::LoadU(d, dustRow + x);
            X = hn::Mul(X, t);
            Y = hn::Mul(Y, t);
            Z = hn::Mul(Z, t);
        }
        if (u.grades.z > 0.0f) {
            X = MulAdd(hn::Set(d, u.illuminantXYZ.x), hn::Set(d, u.grades.z), X);
            Y = MulAdd(hn::Set(d, u.illuminantXYZ.y), hn::Set(d, u.grades.z), Y);
            Z = MulAdd(hn::Set(d, u.illuminantXYZ.z), hn::Set(d, u.grades.z), Z);
        }
        VF r = MulAdd(hn::Set(d, u.xyzToRGB2.x), Z,
                      MulAdd(hn::Set(d, u.xyzToRGB1.x), Y, hn::Mul(hn::Set(d, u.xyzToRGB0.x), X)));
        VF g = MulAdd(hn::Set(d, u.xyzToRGB2.y), Z,
                      MulAdd(hn::Set(d, u.xyzToRGB1.y), Y, hn::Mul(hn::Set(d, u.xyzToRGB0.y), X)));
        VF b = MulAdd(hn::Set(d, u.xyzToRGB2.z), Z,
                      MulAdd(hn::Set(d, u.xyzToRGB1.z), Y, hn::Mul(hn::Set(d, u.xyzToRGB0.z), X)));
        if (p.gamut) {
            hn::StoreU(r, d, rs + x);
            hn::StoreU(g, d, gs + x);
            hn::StoreU(b, d, bs + x);
        } else {
            hn::StoreInterleaved4(r, g, b, one, d, rgba + 4 * x);
        }
    }
    if (p.gamut) {
        sm::CompressGamutRow(d, p.gamutParams, rs, gs, bs, width);
        for (int x = 0; x < width; x += N)
            hn::StoreInterleaved4(hn::LoadU(d, rs + x), hn::LoadU(d, gs + x), hn::LoadU(d, bs + x), one, d,
                                  rgba + 4 * x);
    }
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
// weights: 2^(-log2(10) * (dyes . v + base)) * light * response.
SpectralSum compact(const float *t, int dyes, int base, int mask, int light, int response, float flare)
{
    SpectralSum s;
    for (int l = 0; l < 81; ++l) {
        if (t[mask + l] == 0.0f)
            continue;
        s.a0.push_back(-kLog2Of10 * t[dyes + 3 * l]);
        s.a1.push_back(-kLog2Of10 * t[dyes + 3 * l + 1]);
        s.a2.push_back(-kLog2Of10 * t[dyes + 3 * l + 2]);
        s.b.push_back(-kLog2Of10 * t[base + l]);
        s.w0.push_back(t[light + l] * t[response + 3 * l]);
        s.w1.push_back(t[light + l] * t[response + 3 * l + 1]);
        s.w2.push_back(t[light + l] * t[response + 3 * l + 2]);
        for (int k = 0; k < 3; ++k)
            s.offset[k] += flare * t[light + l] * t[response + 3 * l + k];
    }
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
    if (!p.scan)
        p.print = compact(t, kDyes, kBase, kPrintMask, kPrintLight, kPaper, 0.0f);
    p.view = compact(t, kPrintDyes, kPrintBase, kViewMask, kViewLight, kCmfs, u.slide.x);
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
        if (p.dodge)
            dodgeSampler->row(y, width, 3, dodgeRows);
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
