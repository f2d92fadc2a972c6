#include "ui/GraphBackdrop.h"

#include <QImage>
#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr quint32 kAlphaMask = 0xff000000u;

// Each byte of x times a / 255, rounded, two bytes at a time.
inline quint32 byteMul(quint32 x, quint32 a)
{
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
    const quint32 over = guide + byteMul(base, 255 - (guide >> 24));
    const quint32 alpha = over >> 24;
    quint32 out = over & kAlphaMask;
    for (int shift = 0; shift < 24; shift += 8)
        out |= std::min(alpha, (over >> shift) & 0xff) << shift;
    return out;
}

// One row: the panel plus the light's colour (its alpha left out), the
// guide drawn over that, each colour byte held at most at the alpha.
void foldRow(quint32 *out, const quint32 *panel, const quint32 *light, const quint32 *guide, int count)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i colourOnly = _mm_set1_epi32(int(~kAlphaMask));
    const __m128i low = _mm_set1_epi16(0x00ff), full = _mm_set1_epi16(0x00ff), half = _mm_set1_epi16(0x0080);
    const __m128i highMask = _mm_set1_epi16(short(0xff00));
    const auto divide255 = [&](__m128i x) { // per 16-bit lane, rounded
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), half), 8);
    };
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(panel + i));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i *>(light + i));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i *>(guide + i));
        const __m128i base = _mm_adds_epu8(p, _mm_and_si128(l, colourOnly));
        // Most of the guides' pixels are clear: then the sum is the result.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(g, _mm_setzero_si128())) == 0xffff) {
            __m128i alpha = _mm_srli_epi32(base, 24);
            alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 8));
            alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_min_epu8(base, alpha));
            continue;
        }
        __m128i keep = _mm_srli_epi32(g, 24);
        keep = _mm_sub_epi16(full, _mm_or_si128(keep, _mm_slli_epi32(keep, 16)));
        const __m128i rb = divide255(_mm_mullo_epi16(_mm_and_si128(base, low), keep));
        const __m128i ag = _mm_and_si128(
            _mm_slli_epi16(divide255(_mm_mullo_epi16(_mm_srli_epi16(base, 8), keep)), 8), highMask);
        const __m128i over = _mm_adds_epu8(g, _mm_or_si128(rb, ag));
        __m128i alpha = _mm_srli_epi32(over, 24);
        alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 8));
        alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_min_epu8(over, alpha));
    }
#endif
    for (; i < count; ++i)
        out[i] = foldPixel(panel[i], light[i], guide[i]);
}

} // namespace

void foldBackdrop(QImage &out, const QImage &panel, const QImage &histogram, const QImage &guides)
{
    if (out.size() != panel.size() || out.format() != QImage::Format_ARGB32_Premultiplied)
        out = QImage(panel.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(panel.devicePixelRatio());
    const int width = out.width();
    const bool lit = !histogram.isNull() && histogram.size() == out.size();
    const bool guided = !guides.isNull() && guides.size() == out.size();
    const std::vector<quint32> none(size_t(width), 0);
    for (int y = 0; y < out.height(); ++y)
        foldRow(reinterpret_cast<quint32 *>(out.scanLine(y)),
                reinterpret_cast<const quint32 *>(panel.constScanLine(y)),
                lit ? reinterpret_cast<const quint32 *>(histogram.constScanLine(y)) : none.data(),
                guided ? reinterpret_cast<const quint32 *>(guides.constScanLine(y)) : none.data(), width);
}
