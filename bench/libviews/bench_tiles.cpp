// Grid page painting: the goal is a 1920 x 1080 page of 196 px tiles at
// device pixel ratio 2 within 16 ms once the thumbnails are scaled.

#include "library/ThumbnailModel.h"
#include "ui/library/TileDelegate.h"
#include "ui/library/TilePainting.h"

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

void gridPage(benchmark::State &state)
{
    const qreal ratio = qreal(state.range(0));
    const bool warm = state.range(1) != 0;
    const QSize tile = tiles::gridTileSize(196);
    const int columns = pageWidth / (tile.width() + 8), rows = pageHeight / (tile.height() + 8) + 1;
    thumbs::ThumbnailModel model(nullptr, [](const QString &) { return QImage(); });
    QStringList paths;
    for (int i = 0; i < columns * rows; ++i)
        paths.append(QStringLiteral("/pictures/p%1.jpg").arg(i));
    model.setPaths(paths);
    QHash<QString, xmp::RatingLabel> ratings;
    for (int i = 0; i < paths.size(); ++i) {
        model.setThumbnail(paths[i], thumbnail(i));
        if (i % 3 == 0)
            ratings.insert(paths[i], {i % 6, i % 2 ? QStringLiteral("Red") : QString()});
    }
    model.setRatings(ratings);
    TileDelegate delegate(tile);
    QImage page(QSize(pageWidth, pageHeight) * ratio, QImage::Format_ARGB32_Premultiplied);
    page.setDevicePixelRatio(ratio);
    QStyleOptionViewItem option;
    for (auto _ : state) {
        if (!warm)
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
BENCHMARK(gridPage)->Args({1, 0})->Args({2, 0})->Args({1, 1})->Args({2, 1})->Unit(benchmark::kMillisecond);

} // namespace
