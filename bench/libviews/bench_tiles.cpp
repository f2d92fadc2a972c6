// Grid page painting: the goal is a 1920 x 1080 page of 196 px tiles at
// device pixel ratio 2 within 16 ms. Cold: the pixmap cache cleared before
// every page, with the thumbnails as loads deliver them (scaled for the tile
// on the load's thread); warm: served from the pixmap cache; unscaled: cold,
// with no copy of the tile's size, so every paint scales.

#include "library/ThumbnailModel.h"
#include "ui/library/TileDelegate.h"
#include "ui/library/TilePainting.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleOptionViewItem>
#include <benchmark/benchmark.h>

namespace {

constexpr int pageWidth = 1920, pageHeight = 1080;

QImage thumbnail(int seed)
{
    QImage image(240, 160, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb((x * 7 + seed) & 255, (y * 3) & 255, ((x + y + seed) * 5) & 255);
    }
    return image;
}

enum PageKind { pageCold, pageWarm, pageUnscaled };

void gridPage(benchmark::State &state)
{
    const qreal ratio = qreal(state.range(0));
    const auto kind = PageKind(state.range(1));
    const QSize tile = tiles::gridTileSize(196);
    const int columns = pageWidth / (tile.width() + 8), rows = pageHeight / (tile.height() + 8) + 1;
    thumbs::ThumbnailModel model(nullptr, [](const QString &path) {
        return thumbnail(QFileInfo(path).completeBaseName().mid(1).toInt());
    });
    if (kind != pageUnscaled)
        model.setScaler(
            [tile, ratio](const QImage &image) { return tiles::scaledForTiles(image, {tile}, ratio); });
    QStringList paths;
    for (int i = 0; i < columns * rows; ++i)
        paths.append(QStringLiteral("/pictures/p%1.jpg").arg(i));
    model.setPaths(paths);
    for (int i = 0; i < paths.size(); ++i)
        model.data(model.index(i), Qt::DecorationRole);
    while (model.loadsInFlight() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QHash<QString, xmp::RatingLabel> ratings;
    for (int i = 0; i < paths.size(); ++i) {
        if (i % 3 == 0)
            ratings.insert(paths[i], {i % 6, i % 2 ? QStringLiteral("Red") : QString()});
    }
    model.setRatings(ratings);
    TileDelegate delegate(tile);
    QImage page(QSize(pageWidth, pageHeight) * ratio, QImage::Format_ARGB32_Premultiplied);
    page.setDevicePixelRatio(ratio);
    QStyleOptionViewItem option;
    for (auto _ : state) {
        if (kind != pageWarm)
            QPixmapCache::clear();
        QPainter painter(&page);
        for (int i = 0; i < paths.size(); ++i) {
            option.rect = QRect((i % columns) * (tile.width() + 8), (i / columns) * (tile.height() + 8),
                                tile.width(), tile.height());
            option.state = i == 5 ? QStyle::State_Selected : QStyle::State_None;
            delegate.paint(&painter, option, model.index(i));
        }
    }
}
BENCHMARK(gridPage)
    ->Args({1, pageCold})
    ->Args({2, pageCold})
    ->Args({1, pageWarm})
    ->Args({2, pageWarm})
    ->Args({1, pageUnscaled})
    ->Args({2, pageUnscaled})
    ->Unit(benchmark::kMillisecond);

} // namespace
