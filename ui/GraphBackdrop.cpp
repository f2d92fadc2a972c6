#include "ui/GraphBackdrop.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr quint32 kAlphaMask = 0xff000000u;

// base.rgb += light.rgb, saturating; base's alpha stays.
void addLight(quint32 *base, const quint32 *light, int count)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i colourOnly = _mm_set1_epi32(int(~kAlphaMask));
    for (; i + 4 <= count; i += 4) {
        auto *at = reinterpret_cast<__m128i *>(base + i);
        const __m128i add =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(light + i)), colourOnly);
        _mm_storeu_si128(at, _mm_adds_epu8(_mm_loadu_si128(at), add));
    }
#endif
    for (; i < count; ++i) {
        quint32 out = base[i] & kAlphaMask;
        for (int shift = 0; shift < 24; shift += 8)
            out |= quint32(std::min(255u, ((base[i] >> shift) & 0xff) + ((light[i] >> shift) & 0xff)))
                   << shift;
        base[i] = out;
    }
}

// Each colour byte held at most at the pixel's alpha.
void holdToAlpha(quint32 *pixels, int count)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
        auto *at = reinterpret_cast<__m128i *>(pixels + i);
        const __m128i px = _mm_loadu_si128(at);
        // The alpha byte copied into every byte of its pixel.
        __m128i alpha = _mm_srli_epi32(px, 24);
        alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 8));
        alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
        _mm_storeu_si128(at, _mm_min_epu8(px, alpha));
    }
#endif
    for (; i < count; ++i) {
        const quint32 alpha = pixels[i] >> 24;
        quint32 out = pixels[i] & kAlphaMask;
        for (int shift = 0; shift < 24; shift += 8)
            out |= std::min(alpha, (pixels[i] >> shift) & 0xff) << shift;
        pixels[i] = out;
    }
}

} // namespace

QImage foldBackdrop(const QImage &panel, const QImage &histogram, const QImage &guides)
{
    QImage out = panel.copy();
    const int width = out.width();
    if (!histogram.isNull() && histogram.size() == out.size())
        for (int y = 0; y < out.height(); ++y)
            addLight(reinterpret_cast<quint32 *>(out.scanLine(y)),
                     reinterpret_cast<const quint32 *>(histogram.constScanLine(y)), width);
    if (!guides.isNull()) {
        // Pixel for pixel: the painter's plain byte arithmetic, which takes
        // the colour above the alpha as it is.
        const qreal ratio = out.devicePixelRatio();
        out.setDevicePixelRatio(1);
        QPainter p(&out);
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(guides.size())), guides, QRectF(guides.rect()));
        p.end();
        out.setDevicePixelRatio(ratio);
    }
    for (int y = 0; y < out.height(); ++y)
        holdToAlpha(reinterpret_cast<quint32 *>(out.scanLine(y)), width);
    return out;
}
