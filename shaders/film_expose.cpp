// C++ body of film_expose.comp: Film Edit's exposure. Each pixel's
// chromaticity looks up the stock's three layer exposures in its tcLut
// (bicubic, mirrored edges), scaled by the pixel's brightness, after the
// polarising filter; then the exposure gain and gradients. The lookup's row
// work is in cpu/TcLutRows.cpp.
#include "shaders/cpu/Exposure.h"
#include "shaders/cpu/TcLutRows.h"

#include <vector>

namespace compute::kernels {

namespace {

// The tcLut as L rows of L RGBA floats: the texture itself when it is that,
// else a copy.
const float *tcLutTexels(const CpuImage &image, int L)
{
    if (L < 2 || image.width < L || image.height < L)
        throw std::runtime_error("the tcLut is smaller than its size says");
    if (image.format == PixelFormat::RGBA32F && image.width == L)
        return image.rowF32(0);
    thread_local std::vector<float> copy;
    float *texels = rows::grow(copy, std::size_t(L) * std::size_t(L) * 4);
    for (int y = 0; y < L; ++y)
        image.loadRow(y, 0, L, texels + std::size_t(y) * std::size_t(L) * 4);
    return texels;
}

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
    Polariser polariser(src, film.scale.y, film.scale.x, film.scale.z, firstRow, end);
    const Gradients gradients(film.counts.z > 0 ? d.storage(4) : CpuBuffer{}, film.counts.z);

    TcLutRow lut;
    lut.L = film.counts.x;
    lut.texels = tcLutTexels(d.sampled(2), lut.L);
    const float4 m[3] = {film.rgbToXYZ0, film.rgbToXYZ1, film.rgbToXYZ2};
    for (int c = 0; c < 3; ++c)
        at(lut.m, 0, c) = m[c].x, at(lut.m, 1, c) = m[c].y, at(lut.m, 2, c) = m[c].z;
    lut.intoGamut = film.counts.y != 0;
    const float wX = m[0].x + m[1].x + m[2].x, wY = m[0].y + m[1].y + m[2].y, wZ = m[0].z + m[1].z + m[2].z;
    lut.whiteX = wX / (wX + wY + wZ);
    lut.whiteY = wY / (wX + wY + wZ);
    lut.gain = film.scale.x;

    thread_local std::vector<float> s0, s1, s2;
    for (int y = firstRow; y < end; ++y) {
        const float *in = rows::read(src, y, width, s0);
        if (polariser.on()) {
            polariser.prepareRow(y, in, width);
            float *filtered = rows::grow(s2, std::size_t(width) * 4);
            polariser.applyRow(in, width, filtered);
            in = filtered;
        }
        float *o = rows::target(dst, y, width, s1);
        tcLutRow(lut, in, width, o);
        if (gradients.on())
            for (int x = 0; x < width; ++x) {
                float *q = o + std::size_t(x) * 4;
                const float f = std::exp2(gradients.ev(float(x) + 0.5f, float(y) + 0.5f));
                q[0] *= f, q[1] *= f, q[2] *= f;
            }
        rows::commit(dst, y, width, o);
    }
}

} // namespace compute::kernels
