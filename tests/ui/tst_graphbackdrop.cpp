// The folded backdrop drawn with SourceOver against the panel, the histogram
// (composed with Plus) and the guides drawn one after another, over dark,
// light and white destinations: every pixel within 2 levels. Over white the
// stacked histogram's colour exceeds the panel's alpha, and an unheld fold
// would wrap the copy's byte sums.

#include "ui/GraphBackdrop.h"
#include "ui/HistogramPixels.h"
#include "ui/HistogramView.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <cmath>

namespace {

QImage clearImage(qreal ratio)
{
    QImage image(QSize(412, 176) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

QImage over(QColor background, qreal ratio)
{
    QImage image = clearImage(ratio);
    image.fill(background);
    return image;
}

} // namespace

class TestGraphBackdrop : public QObject {
    Q_OBJECT

private slots:
    void matchesTheLayersDrawnInTurn_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<qreal>("ratio");
        for (qreal ratio : {1.0, 2.0}) {
            QTest::addRow("dark, ratio %g", ratio) << QColor(20, 20, 20) << ratio;
            QTest::addRow("light, ratio %g", ratio) << QColor(200, 190, 180) << ratio;
            QTest::addRow("white, ratio %g", ratio) << QColor(255, 255, 255) << ratio;
        }
    }
    void matchesTheLayersDrawnInTurn()
    {
        QFETCH(QColor, background);
        QFETCH(qreal, ratio);
        const QRectF plot(6, 6, 400, 164);
        QImage panel = clearImage(ratio);
        {
            QPainter p(&panel);
            p.setRenderHint(QPainter::Antialiasing);
            paintHistogramPanel(p, QRectF(0.5, 0.5, 411, 175));
        }
        QList<quint32> counts(768);
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                counts[c * 256 + i] = quint32(1000 + 900 * std::sin(i * 0.05 + c));
        QImage histogram = clearImage(ratio);
        drawHistogramAreas(histogram, counts, 0, 2, 1900, plot,
                           {channelColor(0, 0.16), channelColor(1, 0.16), channelColor(2, 0.16)});
        QImage guides = clearImage(ratio);
        {
            QPainter p(&guides);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(255, 255, 255, 46), 0.75));
            p.drawLine(plot.bottomLeft(), plot.topRight());
            p.setPen(QPen(QColor(255, 69, 69, 89), 1));
            p.drawLine(plot.topLeft(), plot.bottomRight());
        }

        QImage expected = over(background, ratio);
        {
            QPainter p(&expected);
            p.drawImage(QPointF(0, 0), panel);
            p.setCompositionMode(QPainter::CompositionMode_Plus);
            p.drawImage(QPointF(0, 0), histogram);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.drawImage(QPointF(0, 0), guides);
        }
        QImage backdrop(1, 1, QImage::Format_ARGB32_Premultiplied); // replaced: another size
        foldBackdrop(backdrop, panel, histogram, guides);
        QCOMPARE(backdrop.devicePixelRatio(), ratio);
        QImage seen = over(background, ratio);
        {
            QPainter p(&seen);
            p.drawImage(QPointF(0, 0), backdrop);
        }
        int largest = 0;
        for (int y = 0; y < seen.height(); ++y) {
            const uchar *a = seen.constScanLine(y), *b = expected.constScanLine(y);
            for (int x = 0; x < seen.width() * 4; ++x)
                largest = std::max(largest, std::abs(a[x] - b[x]));
        }
        if (largest > 2) {
            seen.save(QDir::temp().filePath(QStringLiteral("backdrop-seen.png")));
            expected.save(QDir::temp().filePath(QStringLiteral("backdrop-expected.png")));
        }
        QVERIFY2(largest <= 2, qPrintable(QStringLiteral("largest difference %1").arg(largest)));
    }
};

QTEST_MAIN(TestGraphBackdrop)
#include "tst_graphbackdrop.moc"
