// RGBA pixels packed to RGB at the front of their own buffer and spread back:
// every pixel's colour survives both ways at sizes that take one run, many
// runs on the pool, and a last run cut short.

#include "raw/RelayInPlace.h"

#include <QtTest>

#include <vector>

class RelayInPlaceTest : public QObject {
    Q_OBJECT
private slots:
    void packsAndSpreadsEveryPixel_data()
    {
        QTest::addColumn<qsizetype>("count");
        for (const qsizetype count : {qsizetype(0), qsizetype(1), qsizetype(7), qsizetype(16383),
                                      qsizetype(16385), qsizetype(250007), qsizetype(1 << 21)})
            QTest::addRow("%lld", static_cast<long long>(count)) << count;
    }

    void packsAndSpreadsEveryPixel()
    {
        QFETCH(qsizetype, count);
        const std::size_t n = std::size_t(count);
        auto value = [](std::size_t i, int c) { return float(i % 65521) + 0.25f * float(c + 1); };
        std::vector<float> pixels(n * 4);
        for (std::size_t i = 0; i < n; ++i) {
            for (int c = 0; c < 3; ++c)
                pixels[i * 4 + std::size_t(c)] = value(i, c);
            pixels[i * 4 + 3] = -7.0f; // an alpha the packing drops
        }

        relay::packRgbaToRgb(pixels.data(), n);
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c)
                if (pixels[i * 3 + std::size_t(c)] != value(i, c))
                    QFAIL(qPrintable(QString("packed pixel %1 channel %2 is wrong").arg(i).arg(c)));

        // The unread quarter holds anything meanwhile.
        std::fill(pixels.begin() + std::ptrdiff_t(n * 3), pixels.end(), 99.0f);
        relay::spreadRgbToRgba(pixels.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            for (int c = 0; c < 3; ++c)
                if (pixels[i * 4 + std::size_t(c)] != value(i, c))
                    QFAIL(qPrintable(QString("spread pixel %1 channel %2 is wrong").arg(i).arg(c)));
            if (pixels[i * 4 + 3] != 1.0f)
                QFAIL(qPrintable(QString("pixel %1 has no alpha of 1").arg(i)));
        }
    }
};

QTEST_MAIN(RelayInPlaceTest)
#include "tst_relayinplace.moc"
