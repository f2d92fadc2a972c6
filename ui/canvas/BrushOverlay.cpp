#include "ui/canvas/BrushOverlay.h"

#include "recipe/MaskRasterizer.h"

#include <QLocale>

#include <algorithm>

namespace brushoverlay {

QString key(const LocalMask &mask, qint64 imageKey, int viewWidth, int viewHeight)
{
    QString k = QStringLiteral("%1 %2 %3 %4 %5x%6")
                    .arg(QString::fromStdString(mask.id))
                    .arg(QString::number(mask.feather, 'g', QLocale::FloatingPointShortest))
                    .arg(mask.inverted ? 1 : 0)
                    .arg(imageKey)
                    .arg(viewWidth)
                    .arg(viewHeight);
    for (const BrushStroke &s : mask.strokes)
        k += QStringLiteral("|%1").arg(s.points.size());
    return k;
}

QImage build(const LocalMask &mask, int w, int h, double sw, double sh, const std::optional<GeometryMap> &map)
{
    const double k = coverageLongSide / std::max(sw, sh);
    const int mw = std::max(1, int(sw * k));
    const int mh = std::max(1, int(sh * k));
    const std::vector<float> coverage = rasterizeMask(mask, mw, mh, nullptr);
    const int ow = std::min(maxWidth, std::max(1, w));
    const int oh = std::max(1, int(h * double(ow) / std::max(1, w)));
    QImage out(ow, oh, QImage::Format_ARGB32_Premultiplied);
    const bool mapped = map && !map->identity;
    auto premultiply = [](int c, int a) { return (c * a + ((c * a) >> 8) + 128) >> 8; };
    for (int j = 0; j < oh; ++j) {
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(j));
        for (int i = 0; i < ow; ++i) {
            const double x = (i + 0.5) * w / ow;
            const double y = h * (j + 0.5) / oh;
            PointD uv{x / w, y / h};
            if (mapped)
                uv = map->toSource(PointD{x, y});
            const int mx = int(uv.x * mw), my = int(uv.y * mh);
            int a = 0;
            if (uv.x >= 0 && uv.y >= 0 && mx >= 0 && mx < mw && my >= 0 && my < mh &&
                coverage.size() == std::size_t(mw) * std::size_t(mh))
                a = int(coverage[std::size_t(my) * std::size_t(mw) + std::size_t(mx)] * 120);
            row[i] = qRgba(premultiply(255, a), premultiply(70, a), premultiply(70, a), a);
        }
    }
    return out;
}

} // namespace brushoverlay
