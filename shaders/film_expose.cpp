// C++ body of film_expose.comp: Film Edit's exposure. Each pixel's
// chromaticity looks up the stock's three layer exposures in its tcLut
// (bicubic, mirrored edges), scaled by the pixel's brightness, after the
// polarising filter; then the exposure gain and gradients.
#include "shaders/cpu/Exposure.h"

#include <vector>

namespace compute::kernels {

namespace {

using expose::V3;

// Mitchell-Netravali, B = C = 1/3.
float mitchell(float t)
{
    const float x = std::fabs(t);
    if (x < 1.0f)
        return (7.0f * x * x * x - 12.0f * x * x + 16.0f / 3.0f) / 6.0f;
    if (x < 2.0f)
        return (-7.0f / 3.0f * x * x * x + 12.0f * x * x - 20.0f * x + 32.0f / 3.0f) / 6.0f;
    return 0.0f;
}

int mirrorIndex(int k, int L)
{
    if (k < 0)
        return -k;
    if (k >= L)
        return 2 * (L - 1) - k;
    return k;
}

// Pulls a chromaticity towards white until it lies in x, y >= 0, x + y <= 1.
void intoTriangle(float &x, float &y, float wx, float wy)
{
    const float dx = x - wx, dy = y - wy;
    float t = 1.0f;
    if (dx + dy > 0.0f)
        t = rows::minOf((1.0f - wx - wy) / (dx + dy), t);
    if (dx < 0.0f)
        t = rows::minOf(-wx / dx, t);
    if (dy < 0.0f)
        t = rows::minOf(-wy / dy, t);
    t = rows::maxOf(t, 0.0f);
    x = wx + dx * t;
    y = wy + dy * t;
}

// The tcLut as L rows of L RGBA floats.
class TcLut {
public:
    TcLut(const CpuImage &image, int L) : L(L)
    {
        if (L < 2 || image.width < L || image.height < L)
            throw std::runtime_error("the tcLut is smaller than its size says");
        if (image.format == PixelFormat::RGBA32F && image.width == L) {
            texels = image.rowF32(0);
            return;
        }
        thread_local std::vector<float> copy;
        float *rows = compute::rows::grow(copy, std::size_t(L) * std::size_t(L) * 4);
        for (int y = 0; y < L; ++y)
            image.loadRow(y, 0, L, rows + std::size_t(y) * std::size_t(L) * 4);
        texels = rows;
    }

    // Bicubic lookup; u picks the row, v the column.
    V3 sample(float u, float v) const
    {
        const float last = float(L - 1);
        const float c[2] = {rows::clampOf(u, 0.0f, 1.0f) * last, rows::clampOf(v, 0.0f, 1.0f) * last};
        int base[2];
        float frac[2];
        for (int k = 0; k < 2; ++k) {
            if (c[k] >= last) {
                base[k] = L - 2;
                frac[k] = 1.0f;
            } else {
                base[k] = int(std::floor(c[k]));
                frac[k] = c[k] - float(base[k]);
            }
        }
        float wj[4];
        int column[4];
        for (int j = 0; j < 4; ++j) {
            wj[j] = mitchell(frac[1] + 1.0f - float(j));
            column[j] = mirrorIndex(base[1] - 1 + j, L);
        }
        float sr = 0, sg = 0, sb = 0, weights = 0;
        for (int i = 0; i < 4; ++i) {
            const float wi = mitchell(frac[0] + 1.0f - float(i));
            const float *row = texels + std::size_t(mirrorIndex(base[0] - 1 + i, L)) * std::size_t(L) * 4;
            for (int j = 0; j < 4; ++j) {
                const float w = wi * wj[j];
                const float *t = row + std::size_t(column[j]) * 4;
                sr += t[0] * w;
                sg += t[1] * w;
                sb += t[2] * w;
                weights += w;
            }
        }
        if (weights != 0.0f)
            return {sr / weights, sg / weights, sb / weights};
        return {sr, sg, sb};
    }

private:
    int L;
    const float *texels = nullptr;
};

} // namespace

void film_expose(const CpuDispatch &d, int firstRow, int lastRow)
{
    using namespace expose;
    const CpuImage &src = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const FilmUniforms &film = d.uniform<FilmUniforms>(3);
    const int width = rows::widthOf(d, dst);
    const int end = rows::endOf(d, dst, lastRow);
    rows::requireCovers(src, width, end);
    const TcLut lut(d.sampled(2), film.counts.x);
    const Polariser polariser(src, film.scale.y, film.scale.x, film.scale.z);
    const Gradients gradients(film.counts.z > 0 ? d.storage(4) : CpuBuffer{}, film.counts.z);
    const float gain = film.scale.x;
    const float4 m0 = film.rgbToXYZ0, m1 = film.rgbToXYZ1, m2 = film.rgbToXYZ2;
    const bool intoGamut = film.counts.y != 0;
    const float wX = m0.x + m1.x + m2.x, wY = m0.y + m1.y + m2.y, wZ = m0.z + m1.z + m2.z;
    const float whiteX = wX / (wX + wY + wZ), whiteY = wY / (wX + wY + wZ);
    thread_local std::vector<float> s0, s1;
    for (int y = firstRow; y < end; ++y) {
        const float *in = rows::read(src, y, width, s0);
        float *o = rows::target(dst, y, width, s1);
        for (int x = 0; x < width; ++x) {
            const float *p = in + std::size_t(x) * 4;
            float *q = o + std::size_t(x) * 4;
            const V3 c = polariser.apply(x, y, {p[0], p[1], p[2]});
            const float X = c.r * m0.x + c.g * m1.x + c.b * m2.x;
            const float Y = c.r * m0.y + c.g * m1.y + c.b * m2.y;
            const float Z = c.r * m0.z + c.g * m1.z + c.b * m2.z;
            const float b = X + Y + Z;
            // No light, or light that is not a number, exposes nothing.
            if (!std::isfinite(b) || b <= 0.0f) {
                q[0] = q[1] = q[2] = 0.0f;
                q[3] = 1.0f;
                continue;
            }
            const float bb = rows::maxOf(b, 1e-10f);
            float cx = X / bb, cy = Y / bb;
            if (intoGamut)
                intoTriangle(cx, cy, whiteX, whiteY);
            // tri2quad
            const float u = rows::clampOf((1.0f - cx) * (1.0f - cx), 0.0f, 1.0f);
            const float v = rows::clampOf(cy / rows::maxOf(1.0f - cx, 1e-10f), 0.0f, 1.0f);
            V3 raw = lut.sample(u, v) * b * gain;
            if (gradients.on())
                raw = raw * std::exp2(gradients.ev(float(x) + 0.5f, float(y) + 0.5f));
            q[0] = raw.r, q[1] = raw.g, q[2] = raw.b, q[3] = 1.0f;
        }
        rows::commit(dst, y, width, o);
    }
}

} // namespace compute::kernels
