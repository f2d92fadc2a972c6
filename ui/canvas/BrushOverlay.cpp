/*
 * Turns a brush mask into a small translucent red picture that the canvas stretches over the
 * image. The mask is rasterized at a coarse size, and each overlay pixel looks up the raster cell
 * at its centre, through the geometry map when there is a real one. The caller compares key() with
 * the key of the overlay it holds and calls build() only when they differ.
 */
#include "ui/canvas/BrushOverlay.h"

#include "recipe/MaskRasterizer.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <vector>

namespace brushoverlay {

QString key(const LocalMask &mask, qint64 imageKey, int viewWidth, int viewHeight)
{
    // Shortest formatting keeps every digit that matters, so the smallest feather change gives a
    // new key.
    QString k = QStringLiteral("%1 %2 %3 %4 %5x%6")
                    .arg(QString::fromStdString(mask.id))
                    .arg(QString::number(mask.feather, 'g', QLocale::FloatingPointShortest))
                    .arg(mask.inverted ? 1 : 0)
                    .arg(imageKey)
                    .arg(viewWidth)
                    .arg(viewHeight);
    // A stroke enters by its point count alone: strokes of 5 and 12 points add "|5|12", and one
    // more sample changes the text.
    for (const BrushStroke &s : mask.strokes)
        k += QStringLiteral("|%1").arg(s.points.size());
    return k;
}

QImage build(const LocalMask &mask, int w, int h, double sw, double sh, const std::optional<GeometryMap> &map)
{
    // The longer source side becomes 512 cells: 4096 x 2048 gives k = 0.125 and a raster of 512 x
    // 256. Both sides must be above zero.
    const double k = coverageLongSide / std::max(sw, sh);
    const int mw = std::max(1, int(sw * k));
    const int mh = std::max(1, int(sh * k));
    const std::vector<float> coverage = rasterizeMask(mask, mw, mh, nullptr);
    const int ow = std::min(maxWidth, std::max(1, w));
    const int oh = std::max(1, int(h * double(ow) / std::max(1, w)));
    QImage out(ow, oh, QImage::Format_ARGB32_Premultiplied);
    const bool mapped = map && !map->identity;
    // A raster of unexpected size is never indexed; the overlay then stays fully transparent.
    const bool haveCoverage = coverage.size() == std::size_t(mw) * std::size_t(mh);
    // For a brush overlay rebuild within 2 ms: the 121 possible pixels made
    // once, and without a geometry map the raster cell of each column and
    // row worked out once instead of at every pixel (the same expressions,
    // so the same cells).
    auto premultiply = [](int c, int a) { return (c * a + ((c * a) >> 8) + 128) >> 8; };
    std::array<QRgb, 121> tint{};
    for (int a = 0; a <= 120; ++a)
        tint[std::size_t(a)] = qRgba(premultiply(255, a), premultiply(70, a), premultiply(70, a), a);
    auto cell = [&](PointD uv) {
        const int mx = int(uv.x * mw), my = int(uv.y * mh);
        // The signs of uv are tested as well, because int() cuts toward zero and would put -0.3 in
        // cell 0.
        if (uv.x >= 0 && uv.y >= 0 && mx >= 0 && mx < mw && my >= 0 && my < mh && haveCoverage)
            return std::ptrdiff_t(my) * mw + mx;
        return std::ptrdiff_t(-1);
    };
    auto pixel = [&](std::ptrdiff_t c) {
        // Coverage 0.5 picks entry 60. The index fits the table only for coverage from 0 to 1.
        return c < 0 ? tint[0] : tint[std::size_t(int(coverage[std::size_t(c)] * 120))];
    };
    if (mapped) {
        for (int j = 0; j < oh; ++j) {
            auto *row = reinterpret_cast<QRgb *>(out.scanLine(j));
            for (int i = 0; i < ow; ++i) {
                const double x = (i + 0.5) * w / ow;
                const double y = h * (j + 0.5) / oh;
                row[i] = pixel(cell(map->toSource(PointD{x, y})));
            }
        }
        return out;
    }
    // Unmapped, a cell is inside exactly when its column and its row are.
    std::vector<int> columns(static_cast<std::size_t>(ow)), rows(static_cast<std::size_t>(oh));
    for (int i = 0; i < ow; ++i) {
        const double u = (i + 0.5) * w / ow / w;
        const int mx = int(u * mw);
        columns[std::size_t(i)] = u >= 0 && mx >= 0 && mx < mw ? mx : -1;
    }
    for (int j = 0; j < oh; ++j) {
        const double v = h * (j + 0.5) / oh / h;
        const int my = int(v * mh);
        rows[std::size_t(j)] = v >= 0 && my >= 0 && my < mh ? my : -1;
    }
    for (int j = 0; j < oh; ++j) {
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(j));
        const int my = rows[std::size_t(j)];
        for (int i = 0; i < ow; ++i) {
            const int mx = columns[std::size_t(i)];
            row[i] = mx < 0 || my < 0 || !haveCoverage ? tint[0] : pixel(std::ptrdiff_t(my) * mw + mx);
        }
    }
    return out;
}

} // namespace brushoverlay
