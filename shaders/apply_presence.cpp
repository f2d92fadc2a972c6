// C++ body of apply_presence.comp: vibrance and saturation in Oklab, kept
// inside the output gamut, in place.
#include "shaders/blocks/FinishBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"

namespace compute::kernels {

namespace {

struct Oklab {
    float to[3][3];   // working RGB to LMS, [row][column]
    float back[3][3]; // LMS to working RGB

    explicit Oklab(const PresenceBlock &p)
    {
        const float4 *toColumns[3] = {&p.rgbToLMS0, &p.rgbToLMS1, &p.rgbToLMS2};
        const float4 *backColumns[3] = {&p.lmsToRGB0, &p.lmsToRGB1, &p.lmsToRGB2};
        for (int c = 0; c < 3; ++c) {
            to[0][c] = toColumns[c]->x, to[1][c] = toColumns[c]->y, to[2][c] = toColumns[c]->z;
            back[0][c] = backColumns[c]->x, back[1][c] = backColumns[c]->y, back[2][c] = backColumns[c]->z;
        }
    }

    static float cbrtSigned(float x)
    {
        const float r = std::pow(std::abs(x), 1.0f / 3.0f);
        return x < 0.0f ? -r : (x > 0.0f ? r : 0.0f);
    }

    void lab(const float *rgb, float *out) const
    {
        float q[3];
        for (int i = 0; i < 3; ++i)
            q[i] = cbrtSigned(to[i][0] * rgb[0] + to[i][1] * rgb[1] + to[i][2] * rgb[2]);
        out[0] = 0.2104542553f * q[0] + 0.7936177850f * q[1] - 0.0040720468f * q[2];
        out[1] = 1.9779984951f * q[0] - 2.4285922050f * q[1] + 0.4505937099f * q[2];
        out[2] = 0.0259040371f * q[0] + 0.7827717662f * q[1] - 0.8086757660f * q[2];
    }

    void rgb(float L, float a, float b, float *out) const
    {
        const float q0 = L + 0.3963377774f * a + 0.2158037573f * b;
        const float q1 = L - 0.1055613458f * a - 0.0638541728f * b;
        const float q2 = L - 0.0894841775f * a - 1.2914855480f * b;
        const float l = q0 * q0 * q0, m = q1 * q1 * q1, s = q2 * q2 * q2;
        for (int i = 0; i < 3; ++i)
            out[i] = back[i][0] * l + back[i][1] * m + back[i][2] * s;
    }

    bool inside(float L, float ha, float hb, float chroma, float top) const
    {
        float c[3];
        rgb(L, ha * chroma, hb * chroma, c);
        for (float v : c)
            if (!(v >= -0.000001f && v <= top + 0.000001f))
                return false;
        return true;
    }
};

float ease(float x, float knee)
{
    return x <= knee ? x : knee + (1.0f - knee) * std::tanh((x - knee) / (1.0f - knee));
}

// Writes the new colour into p; leaves p as it is where the kernel leaves
// the pixel untouched (no lightness or no chroma).
void present(float *p, const Oklab &space, float vibrance, float saturation)
{
    const float rgb[3] = {pixel::positive(p[0]), pixel::positive(p[1]), pixel::positive(p[2])};
    float lab[3];
    space.lab(rgb, lab);
    const float L = lab[0];
    const float chroma = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
    if (L <= 0.00001f || chroma <= 0.000001f)
        return;
    const float ha = lab[1] / chroma, hb = lab[2] / chroma;
    const float top = std::max(1.0f, std::max(rgb[0], std::max(rgb[1], rgb[2])));

    // The gamut's chroma limit at this lightness and hue.
    float lo = 0.0f, hi = 0.6f;
    for (int i = 0; i < 16; ++i) {
        const float mid = 0.5f * (lo + hi);
        if (space.inside(L, ha, hb, mid, top))
            lo = mid;
        else
            hi = mid;
    }
    const float cMax = std::max(lo, chroma);
    const float r = chroma / cMax;

    float factor;
    if (vibrance > 0.0f) {
        const float angle = std::atan2(lab[2], lab[1]) * (180.0f / 3.14159265358979f);
        const float skin = 1.0f - pixel::sstep(18.0f, 40.0f, std::abs(angle - 55.0f));
        factor = 1.0f + vibrance * 1.4f * (1.0f - r) * (1.0f - r) * (1.0f - 0.6f * skin);
    } else {
        factor = std::max(1.0f + vibrance * (0.35f + 0.65f * r), 0.0f);
    }
    factor *= std::max(1.0f + saturation, 0.0f);

    const float wanted = chroma * factor;
    const float c = wanted > chroma ? std::max(ease(wanted / cMax, 0.8f) * cMax, chroma) : wanted;
    float out[3];
    space.rgb(L, ha * c, hb * c, out);
    for (int i = 0; i < 3; ++i)
        p[i] = pixel::positive(out[i]);
}

} // namespace

HALVEX_ROW_LOOP void apply_presence(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &print = d.storageImage(0);
    const PresenceBlock &block = d.uniform<PresenceBlock>(1);
    const Oklab space(block);
    const int width = std::min(d.size.width(), print.width);
    float *row = pixel::scratch(0, std::size_t(width) * 4);
    for (int y = firstRow; y < lastRow && y < print.height; ++y) {
        print.loadRow(y, 0, width, row);
        for (int x = 0; x < width; ++x)
            present(row + 4 * x, space, block.amounts.x, block.amounts.y);
        print.storeRow(y, 0, width, row);
    }
}

} // namespace compute::kernels
