/*
 * Blends layers of 32-bit premultiplied pixels into one image, row by row: light is added to the
 * panel, then the guides are composed over the sum. foldBackdrop chooses the rows and puts zeros
 * in place of an absent layer, and the helpers do the arithmetic on whole pixels.
 */
#include "ui/GraphBackdrop.h"

#include <QImage>
#include <algorithm>
#include <vector>

namespace {

constexpr quint32 kAlphaMask = 0xff000000u;

// Each byte of x times a / 255, rounded, two bytes at a time.
inline quint32 byteMul(quint32 x, quint32 a)
{
    // Two bytes share the word in 16-bit lanes. The largest sum, 255 * 255 plus the rounding
    // terms, is 65407, so no lane carries into the next.
    quint32 rb = (x & 0x00ff00ffu) * a;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8) & 0x00ff00ffu;
    quint32 ag = ((x >> 8) & 0x00ff00ffu) * a;
    ag = (ag + ((ag >> 8) & 0x00ff00ffu) + 0x00800080u) & 0xff00ff00u;
    return rb | ag;
}

inline quint32 foldPixel(quint32 panel, quint32 light, quint32 guide)
{
    quint32 base = panel & kAlphaMask;
    for (int shift = 0; shift < 24; shift += 8)
        base |= std::min(255u, ((panel >> shift) & 0xff) + ((light >> shift) & 0xff)) << shift;
    // No byte overflows while the guide is premultiplied, its colour being at most its alpha.
    const quint32 over = guide + byteMul(base, 255 - (guide >> 24));
    const quint32 alpha = over >> 24;
    quint32 out = over & kAlphaMask;
    // With alpha 100 and no guide, panel 60 plus light 90 makes 150, held to 100.
    for (int shift = 0; shift < 24; shift += 8)
        out |= std::min(alpha, (over >> shift) & 0xff) << shift;
    return out;
}

// One row: the panel plus the light's colour (its alpha left out), the
// guide drawn over that, each colour byte held at most at the alpha.
void foldRow(quint32 *out, const quint32 *panel, const quint32 *light, const quint32 *guide, int count)
{
#pragma omp simd
    for (int i = 0; i < count; ++i)
        out[i] = foldPixel(panel[i], light[i], guide[i]);
}

} // namespace

void foldBackdrop(QImage &out, const QImage &panel, const QImage &histogram, const QImage &guides)
{
    if (out.size() != panel.size() || out.format() != QImage::Format_ARGB32_Premultiplied)
        out = QImage(panel.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(panel.devicePixelRatio());
    const int width = out.width();
    // A null or differently sized layer is replaced by zeros, which add no light and cover
    // nothing.
    const bool lit = !histogram.isNull() && histogram.size() == out.size();
    const bool guided = !guides.isNull() && guides.size() == out.size();
    const std::vector<quint32> none(size_t(width), 0);
    for (int y = 0; y < out.height(); ++y)
        foldRow(reinterpret_cast<quint32 *>(out.scanLine(y)),
                reinterpret_cast<const quint32 *>(panel.constScanLine(y)),
                lit ? reinterpret_cast<const quint32 *>(histogram.constScanLine(y)) : none.data(),
                guided ? reinterpret_cast<const quint32 *>(guides.constScanLine(y)) : none.data(), width);
}
