// C++ body of motion_grade.comp: YCbCr codes to the graded picture.
#include "shaders/blocks/MotionBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/RowPow.h"

#include <algorithm>
#include <cmath>

namespace compute::kernels {
namespace {

// One sample position along an axis: the two texels around it (clamped to
// the plane) and the fraction between them, as the kernel's bilinear read
// takes them. Positions depend on one coordinate only, so a row band works
// them out once.
struct Tap {
    int i0, i1;
    float f;
};

Tap tapAt(float q, int size)
{
    const float t = q - 0.5f;
    const float i = std::floor(t);
    const int k = int(i);
    return {std::clamp(k, 0, size - 1), std::clamp(k + 1, 0, size - 1), t - i};
}

struct Plane {
    const std::uint16_t *data;
    int width;
    int height;
    float scale; // 1 / divisor, exact: the divisor is a power of two

    float code(int x, int y) const
    {
        return float(data[std::size_t(y) * std::size_t(width) + std::size_t(x)]) * scale;
    }
    float bilinear(const Tap &x, const Tap &y) const
    {
        const float a = code(x.i0, y.i0), b = code(x.i1, y.i0);
        const float c = code(x.i0, y.i1), d = code(x.i1, y.i1);
        const float top = a + (b - a) * x.f;
        const float bottom = c + (d - c) * x.f;
        return top + (bottom - top) * y.f;
    }
};

Plane planeOf(const CpuImage &image, float divisor)
{
    if (image.format != PixelFormat::R16)
        throw std::runtime_error("a video plane is not a 16-bit texture");
    return {reinterpret_cast<const std::uint16_t *>(image.data), image.width, image.height, 1.0f / divisor};
}

struct Lattice {
    const float *data;
    int n;

    const float *corner(int r, int g, int b) const
    {
        return data +
               ((std::size_t(b) * std::size_t(n) + std::size_t(g)) * std::size_t(n) + std::size_t(r)) * 4;
    }

    void lookup(const float q[3], float out[3]) const
    {
        float s[3], f[3];
        int i[3];
        for (int k = 0; k < 3; ++k) {
            s[k] = std::clamp(q[k], 0.0f, 1.0f) * float(n - 1);
            i[k] = std::min(int(s[k]), n - 2);
            f[k] = s[k] - float(i[k]);
        }
        int ea[3] = {0, 0, 0}, eb[3] = {0, 0, 0};
        float fa, fb, fc;
        if (f[0] > f[1]) {
            if (f[1] > f[2]) {
                ea[0] = 1, eb[1] = 1, fa = f[0], fb = f[1], fc = f[2];
            } else if (f[0] > f[2]) {
                ea[0] = 1, eb[2] = 1, fa = f[0], fb = f[2], fc = f[1];
            } else {
                ea[2] = 1, eb[0] = 1, fa = f[2], fb = f[0], fc = f[1];
            }
        } else {
            if (f[2] > f[1]) {
                ea[2] = 1, eb[1] = 1, fa = f[2], fb = f[1], fc = f[0];
            } else if (f[2] > f[0]) {
                ea[1] = 1, eb[2] = 1, fa = f[1], fb = f[2], fc = f[0];
            } else {
                ea[1] = 1, eb[0] = 1, fa = f[1], fb = f[0], fc = f[2];
            }
        }
        const float *c000 = corner(i[0], i[1], i[2]);
        const float *c111 = corner(i[0] + 1, i[1] + 1, i[2] + 1);
        const float *ca = corner(i[0] + ea[0], i[1] + ea[1], i[2] + ea[2]);
        const float *cab = corner(i[0] + ea[0] + eb[0], i[1] + ea[1] + eb[1], i[2] + ea[2] + eb[2]);
        for (int k = 0; k < 3; ++k)
            out[k] = c000[k] + (ca[k] - c000[k]) * fa + (cab[k] - ca[k]) * fb + (c111[k] - cab[k]) * fc;
    }
};

} // namespace

void motion_grade(const CpuDispatch &d, int firstRow, int lastRow)
{
    const MotionGradeBlock &u = d.uniform<MotionGradeBlock>(5);
    const CpuImage &dst = d.storageImage(4);
    const CpuImage &look = d.sampled(3);
    const Plane luma = planeOf(d.sampled(0), u.coding.x);
    const Plane cb = planeOf(d.sampled(1), u.coding.x);
    const Plane cr = planeOf(d.sampled(2), u.coding.x);
    const bool graded = u.flags.z == 0;
    if (graded && (look.format != PixelFormat::RGBA32F || u.flags.y < 2 || look.width != u.flags.y ||
                   look.height != u.flags.y * u.flags.y))
        throw std::runtime_error("the look's lattice does not match its size");
    const Lattice lattice{graded ? look.rowF32(0) : nullptr, u.flags.y};

    const int width = std::min(d.size.width(), dst.width);
    const float scaleX = u.sizes.x / float(dst.width);
    const float scaleY = u.sizes.y / float(dst.height);
    const int t = std::max(u.flags.w, 1);
    const float invT2 = 1.0f / float(t * t);
    const float kr = u.coding.y, kb = u.coding.z;
    const bool full = u.flags.x != 0;
    const bool appleVideo = u.flags2.x != 0 && !full;
    std::vector<float> row(std::size_t(width) * 4);
    // Column taps of luma and chroma, t per column.
    std::vector<Tap> lumaX(std::size_t(width) * std::size_t(t)), chromaX(lumaX.size());
    for (int x = 0; x < width; ++x)
        for (int i = 0; i < t; ++i) {
            const float px = (float(x) + (float(i) + 0.5f) / float(t)) * scaleX;
            const float cx = ((px - 0.5f) - u.chroma.z) * u.chroma.x + 0.5f;
            lumaX[std::size_t(x * t + i)] = tapAt(px, luma.width);
            chromaX[std::size_t(x * t + i)] = tapAt(cx, cb.width);
        }
    std::vector<Tap> lumaY(static_cast<std::size_t>(t)), chromaY(static_cast<std::size_t>(t));
    for (int y = firstRow; y < lastRow && y < dst.height; ++y) {
        for (int j = 0; j < t; ++j) {
            const float py = (float(y) + (float(j) + 0.5f) / float(t)) * scaleY;
            const float cy = ((py - 0.5f) - u.chroma.w) * u.chroma.y + 0.5f;
            lumaY[std::size_t(j)] = tapAt(py, luma.height);
            chromaY[std::size_t(j)] = tapAt(cy, cb.height);
        }
        for (int x = 0; x < width; ++x) {
            float sy = 0, scb = 0, scr = 0;
            for (int j = 0; j < t; ++j) {
                for (int i = 0; i < t; ++i) {
                    const Tap &lx = lumaX[std::size_t(x * t + i)], &cx = chromaX[std::size_t(x * t + i)];
                    sy += luma.bilinear(lx, lumaY[std::size_t(j)]);
                    scb += cb.bilinear(cx, chromaY[std::size_t(j)]);
                    scr += cr.bilinear(cx, chromaY[std::size_t(j)]);
                }
            }
            sy *= invT2;
            scb *= invT2;
            scr *= invT2;
            const float yy = (sy - u.levels.x) / (u.levels.y - u.levels.x);
            const float pb = (scb - u.levels.z) / u.levels.w;
            const float pr = (scr - u.levels.z) / u.levels.w;
            const float r = yy + 2.0f * (1.0f - kr) * pr;
            const float b = yy + 2.0f * (1.0f - kb) * pb;
            const float g = (yy - kr * r - kb * b) / (1.0f - kr - kb);
            const float rgb[3] = {r, g, b};
            float code[3], colour[3];
            for (int k = 0; k < 3; ++k)
                code[k] = full ? 1023.0f * rgb[k] : 64.0f + 876.0f * rgb[k];
            if (graded) {
                float q[3];
                for (int k = 0; k < 3; ++k)
                    q[k] = appleVideo ? (code[k] - 64.0f) / 876.0f : code[k] / 1023.0f;
                lattice.lookup(q, colour); // raised to 2.4 below, a row at a time
            } else {
                float e[3];
                for (int k = 0; k < 3; ++k)
                    e[k] = std::pow(std::clamp((code[k] - 64.0f) / 876.0f, 0.0f, 1.0f), 1.961f);
                colour[0] = 1.660491f * e[0] - 0.587641f * e[1] - 0.072850f * e[2];
                colour[1] = -0.124550f * e[0] + 1.132900f * e[1] - 0.008349f * e[2];
                colour[2] = -0.018151f * e[0] - 0.100579f * e[1] + 1.118730f * e[2];
                for (float &c : colour)
                    c = std::clamp(c, 0.0f, 1.0f);
            }
            float *o = row.data() + std::size_t(x) * 4;
            o[0] = colour[0];
            o[1] = colour[1];
            o[2] = colour[2];
            o[3] = 1.0f;
        }
        if (graded) {
            powRow(row.data(), row.size(), 2.4f);
            for (int x = 0; x < width; ++x)
                row[std::size_t(x) * 4 + 3] = 1.0f;
        }
        dst.storeRow(y, 0, width, row.data());
    }
}

} // namespace compute::kernels
