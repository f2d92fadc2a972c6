// The histogram area written into a layer's pixels against the raster
// engine's own antialiased fill of the same outline, composed with Plus:
// every pixel within 2 levels, at device pixel ratios 1, 1.5 and 2. Where
// three identical channels share a steep edge the rasterizer's rounding of
// each adds up, and 3 levels are allowed.

#include "ui/HistogramPixels.h"
#include "ui/HistogramView.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <cmath>

namespace {

QList<quint32> counts(const char *shape)
{
    QList<quint32> out(768, 0);
    const QByteArray name(shape);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) {
            quint32 &v = out[c * 256 + i];
            if (name == "smooth")
                v = quint32(1000 + 900 * std::sin(i * 0.05 + c));
            else if (name == "comb") // every other bin empty: steep sides
                v = i % 2 ? 0 : 1000 + 37 * c;
            else if (name == "clipped") // far over the peak at the ends, a plateau in the middle
                v = i < 3 || i > 252 ? 100000 : (i > 100 && i < 150 ? 1000 : 200);
            else if (name == "spike")
                v = i == 128 + c ? 500 : 0;
        }
    return out;
}

std::array<QColor, 3> colours(double alpha = 0.16)
{
    return {channelColor(0, alpha), channelColor(1, alpha), channelColor(2, alpha)};
}

int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *p = a.constScanLine(y), *q = b.constScanLine(y);
        for (int x = 0; x < a.width() * 4; ++x)
            largest = std::max(largest, std::abs(p[x] - q[x]));
    }
    return largest;
}

} // namespace

class TestHistogramPixels : public QObject {
    Q_OBJECT

private slots:
    void matchesAntialiasedFill_data()
    {
        QTest::addColumn<QByteArray>("shape");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QRectF>("area");
        QTest::addColumn<double>("alpha");
        QTest::addColumn<unsigned>("peak");
        QTest::addColumn<int>("tolerance");
        const QRectF plot(6, 6, 400, 164);     // the curves graph's plot
        const QRectF strip(0.5, 3.5, 299, 49); // the histogram strip's area
        const double clear = 0.16;             // the curves graph's colours, which never add up past full
        for (qreal ratio : {1.0, 1.5, 2.0}) {
            const QByteArray at = QByteArray::number(ratio);
            QTest::newRow("smooth " + at) << QByteArray("smooth") << ratio << plot << clear << 1900u << 2;
            QTest::newRow("comb " + at) << QByteArray("comb") << ratio << plot << clear << 1074u << 3;
            QTest::newRow("clipped " + at) << QByteArray("clipped") << ratio << plot << clear << 1000u << 3;
            QTest::newRow("spike, fractional area " + at)
                << QByteArray("spike") << ratio << strip << clear << 500u << 2;
            QTest::newRow("opaque colours saturate " + at)
                << QByteArray("smooth") << ratio << strip << 1.0 << 1900u << 2;
        }
        QTest::newRow("no peak, nothing counted") << QByteArray("none") << 2.0 << plot << clear << 0u << 2;
    }

    void matchesAntialiasedFill()
    {
        QFETCH(QByteArray, shape);
        QFETCH(qreal, ratio);
        QFETCH(QRectF, area);
        QFETCH(double, alpha);
        QFETCH(unsigned, peak);
        QFETCH(int, tolerance);
        const QList<quint32> bins = counts(shape);
        const QSize size(int(std::ceil((area.right() + 6) * ratio)),
                         int(std::ceil((area.bottom() + 6) * ratio)));
        QImage expected(size, QImage::Format_ARGB32_Premultiplied);
        expected.setDevicePixelRatio(ratio);
        expected.fill(Qt::transparent);
        QImage seen = expected.copy();
        seen.fill(Qt::red); // cleared first
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            p.setCompositionMode(QPainter::CompositionMode_Plus);
            p.setPen(Qt::NoPen);
            for (int c = 0; c < 3; ++c)
                p.fillPath(histogramPath(bins, c, peak, area), channelColor(c, alpha));
        }
        drawHistogramAreas(seen, bins, 0, 2, peak, area, colours(alpha));
        const int difference = largestDifference(seen, expected);
        if (difference > tolerance) {
            const QString stem = QDir::temp().filePath(
                QStringLiteral("histogram-pixels-%1-%2").arg(QString::fromLatin1(shape)).arg(ratio));
            seen.save(stem + "-seen.png");
            expected.save(stem + "-expected.png");
            qWarning("images in %s-*.png", qPrintable(stem));
        }
        QVERIFY2(difference <= tolerance, qPrintable(QStringLiteral("differs by %1 levels").arg(difference)));
    }

    void wrongInputDrawsNothing()
    {
        QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const QImage before = image.copy();
        drawHistogramAreas(image, QList<quint32>(100, 5), 0, 0, 5, QRectF(0, 0, 40, 20),
                           colours());                                                           // too short
        drawHistogramAreas(image, counts("smooth"), 0, 2, 1900, QRectF(0, 0, 0, 20), colours()); // no width
        drawHistogramAreas(image, counts("smooth"), 1, 3, 1900, QRectF(0, 0, 40, 20),
                           colours()); // no channel 3
        QImage rgb(40, 20, QImage::Format_RGB32);
        drawHistogramAreas(rgb, counts("smooth"), 0, 2, 1900, QRectF(0, 0, 40, 20),
                           colours()); // other format
        QCOMPARE(image, before);
        // Far outside the image: nothing written, nothing read out of bounds.
        drawHistogramAreas(image, counts("smooth"), 0, 2, 1900, QRectF(-500, 300, 400, 100), colours());
        QCOMPARE(image, before);
    }
};

QTEST_MAIN(TestHistogramPixels)
#include "tst_histogrampixels.moc"
