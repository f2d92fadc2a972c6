// RGBA pixels packed to RGB at the front of their own buffer and spread back:
// every pixel's colour survives both ways at sizes that take one run, many
// runs on the pool, and a last run cut short. A packing with a move of its
// own hands every pixel over once, in runs whose reads and writes miss each
// other.

#include "raw/RelayInPlace.h"

#include <QtTest>

#include <algorithm>
#include <mutex>
#include <utility>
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

    void packingWithAMoveHandsEachPixelOverOnce_data() { packsAndSpreadsEveryPixel_data(); }

    void packingWithAMoveHandsEachPixelOverOnce()
    {
        QFETCH(qsizetype, count);
        const std::size_t n = std::size_t(count);
        std::vector<float> pixels(n * 4);
        for (std::size_t i = 0; i < n * 4; ++i)
            pixels[i] = float(i % 4093);
        const std::vector<float> rgba = pixels;
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        std::mutex lock;
        relay::packRgbaToRgbWith(n, [&](std::size_t first, std::size_t last) {
            {
                const std::lock_guard guard(lock);
                runs.emplace_back(first, last);
            }
            // Doubled: what a move makes lands where the copy's would.
            for (std::size_t i = first; i < last; ++i) {
                float rgb[3];
                for (int c = 0; c < 3; ++c)
                    rgb[c] = 2.0f * pixels[i * 4 + std::size_t(c)];
                std::copy_n(rgb, 3, pixels.data() + i * 3);
            }
        });
        std::sort(runs.begin(), runs.end());
        std::size_t next = 0;
        for (const auto [first, last] : runs) {
            QCOMPARE(first, next);
            QVERIFY(last > first);
            // A run of more than one pixel writes nothing it reads.
            if (last - first > 1)
                QVERIFY2(3 * last <= 4 * first, qPrintable(QString("run %1 to %2").arg(first).arg(last)));
            next = last;
        }
        QCOMPARE(next, n);
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c)
                if (pixels[i * 3 + std::size_t(c)] != 2.0f * rgba[i * 4 + std::size_t(c)])
                    QFAIL(qPrintable(QString("moved pixel %1 channel %2 is wrong").arg(i).arg(c)));
    }
};

QTEST_MAIN(RelayInPlaceTest)
#include "tst_relayinplace.moc"
