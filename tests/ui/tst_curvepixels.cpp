// The curve and its points written into pixels against the raster engine's
// antialiased stroke (round joins and ends) and ellipse of the same shapes
// over a dark panel: the same ink within 3%, no pixel more than a third of
// the colour apart (coverage by distance and by area part at slanted
// edges), and nothing drawn beyond the pen's reach. The painter's ellipse
// is four flattened Bézier arcs and its ring a little thinner: the dots may
// differ by 8% of their ink. Points outside the
// image and non-finite ones draw nothing and never write out of bounds.

#include "ui/CurvePixels.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <cmath>

namespace {

QImage panel()
{
    QImage image(400, 220, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(14, 14, 14));
    return image;
}

struct Difference {
    double inkSeen = 0, inkExpected = 0;
    int largest = 0;
};

Difference compare(const QImage &seen, const QImage &expected)
{
    Difference out;
    for (int y = 0; y < seen.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(seen.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
        for (int x = 0; x < seen.width(); ++x) {
            out.inkSeen += qRed(a[x]) - 14;
            out.inkExpected += qRed(b[x]) - 14;
            out.largest = std::max(
                {out.largest, std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x]))});
        }
    }
    return out;
}

void check(const QImage &seen, const QImage &expected, const char *name, double inkTolerance = 0.03)
{
    const Difference d = compare(seen, expected);
    const bool ok = std::abs(d.inkSeen - d.inkExpected) <= inkTolerance * d.inkExpected && d.largest <= 85;
    if (!ok) {
        seen.save(QDir::temp().filePath(QStringLiteral("%1-seen.png").arg(QLatin1String(name))));
        expected.save(QDir::temp().filePath(QStringLiteral("%1-expected.png").arg(QLatin1String(name))));
    }
    QVERIFY2(ok, qPrintable(QStringLiteral("%1: ink %2 against %3, largest difference %4")
                                .arg(QLatin1String(name))
                                .arg(d.inkSeen)
                                .arg(d.inkExpected)
                                .arg(d.largest)));
}

} // namespace

class TestCurvePixels : public QObject {
    Q_OBJECT

private slots:
    void strokeMatchesThePainters_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<double>("width");
        QList<QPointF> s;
        for (int i = 0; i <= 160; ++i) {
            const double t = i / 160.0;
            s << QPointF(12 + 376 * t, 200 - 180 * (t * t * (3 - 2 * t)));
        }
        QTest::newRow("s-curve at ratio 2") << s << 3.0;
        QTest::newRow("s-curve at ratio 1") << s << 1.5;
        QTest::newRow("steep corner") << QList<QPointF>{{20, 200}, {60, 20}, {380, 30}} << 3.0;
        QTest::newRow("flat and vertical") << QList<QPointF>{{20, 100.5}, {200, 100.5}, {200, 10}} << 3.0;
    }
    void strokeMatchesThePainters()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(double, width);
        const QColor colour(255, 255, 255, 242);
        QImage expected = panel();
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(points.constData(), int(points.size()));
        }
        QImage seen = panel();
        strokePolylinePixels(seen, std::vector<QPointF>(points.begin(), points.end()), width, colour);
        check(seen, expected, QTest::currentDataTag());
        // Nothing beyond the pen's reach: the corners stay the panel.
        QCOMPARE(seen.pixel(0, 0), expected.pixel(0, 0));
        QCOMPARE(seen.pixel(399, 219), expected.pixel(399, 219));
    }

    void dotMatchesThePainters()
    {
        for (const qreal ratio : {1.0, 2.0}) {
            const QColor fill(0, 0, 0, 178), outline(255, 69, 69);
            const QPointF centre(101.3, 57.8);
            QImage expected = panel();
            {
                QPainter p(&expected);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(QPen(outline, 1.2 * ratio));
                p.setBrush(fill);
                p.drawEllipse(centre, 4 * ratio, 4 * ratio);
            }
            QImage seen = panel();
            drawDotPixels(seen, centre, 4 * ratio, 1.2 * ratio, fill, outline);
            check(seen, expected, ratio == 1 ? "dot-ratio-1" : "dot-ratio-2", 0.08);
            // The middle is the dark fill over the panel.
            QCOMPARE(qRed(seen.pixel(101, 57)), qRed(expected.pixel(101, 57)));
        }
    }

    void outsideOrBrokenPointsDrawNothing()
    {
        const QImage blank = panel();
        QImage image = panel();
        strokePolylinePixels(image, {{-50, -50}, {-10, -20}}, 3, Qt::white);
        strokePolylinePixels(image, {{10, 10}, {NAN, 40}, {50, 50}}, 3, Qt::white);
        strokePolylinePixels(image, {}, 3, Qt::white);
        drawDotPixels(image, {500, 500}, 8, 2.4, Qt::black, Qt::white);
        drawDotPixels(image, {NAN, 10}, 8, 2.4, Qt::black, Qt::white);
        QCOMPARE(image, blank);
        // Half in: only the inside is touched, and the edge pixel is drawn.
        strokePolylinePixels(image, {{-20, 110}, {420, 110}}, 3, Qt::white);
        QCOMPARE(qRed(image.pixel(0, 109)), 255);
        QCOMPARE(qRed(image.pixel(399, 110)), 255);
    }
};

QTEST_MAIN(TestCurvePixels)
#include "tst_curvepixels.moc"
