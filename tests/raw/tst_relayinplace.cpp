// RGBA pixels packed to RGB at the front of their own buffer and spread back:
// every pixel's colour survives both ways at sizes that take one run, many
// runs on the pool, and a last run cut short; each packed span is handed on
// once, whole, and what is done to it stays.

#include "raw/RelayInPlace.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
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

        // Each span is handed over once, packed whole, and may be changed:
        // here every value it holds is doubled.
        std::vector<unsigned char> handed(n, 0);
        std::atomic<bool> early{false};
        relay::packRgbaToRgb(pixels.data(), n, [&](std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last; ++i) {
                ++handed[i];
                for (int c = 0; c < 3; ++c) {
                    float &v = pixels[i * 3 + std::size_t(c)];
                    if (v != value(i, c))
                        early = true;
                    v *= 2.0f;
                }
            }
        });
        QVERIFY2(!early, "a span was handed over before it was packed");
        QVERIFY(std::all_of(handed.begin(), handed.end(), [](unsigned char k) { return k == 1; }));
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c)
                pixels[i * 3 + std::size_t(c)] /= 2.0f;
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
