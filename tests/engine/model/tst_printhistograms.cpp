// The print histograms' readings: the counts behind a curve channel, moved
// through a bent RGB curve, and the scale that ignores the clipped ends.

#include "engine/model/PrintHistograms.h"

#include <QTest>

class TestPrintHistograms : public QObject {
    Q_OBJECT

private slots:
    void histogramBehindTheCurve()
    {
        QList<quint32> print(768, 0);
        print[200] = 7;       // red at 200
        print[256 + 200] = 3; // green at 200
        const PrintHistograms histograms{print, {}};
        PrintCurves halved;
        halved.rgb = {{0, 0}, {1, 0.5}};
        // Red after an RGB curve that halves every level: 200 lands on 100.
        const QList<quint32> red = histogramBehindCurve(histograms, 1, halved);
        QCOMPARE(red[100], 7u);
        QCOMPARE(red[256 + 100], 3u);
        QCOMPARE(red[200], 0u);
        // The RGB curve sees the histogram as it is; so does every curve of a
        // look without curves.
        QCOMPARE(histogramBehindCurve(histograms, 0, halved), print);
        QCOMPARE(histogramBehindCurve(histograms, 1, std::nullopt), print);
        QList<quint32> before(768, 1);
        QCOMPARE(histogramBehindCurve({print, before}, 0, halved), before);
        // Counts of the wrong length pass through untouched.
        const QList<quint32> shortList(5, 2);
        QCOMPARE(histogramBehindCurve({shortList, {}}, 1, halved), shortList);
    }

    void scalePeakSkipsTheEnds()
    {
        QList<quint32> counts(768, 0);
        counts[0] = 1000;         // red clipped black
        counts[256 + 255] = 1000; // green clipped white
        counts[256 + 40] = 12;
        counts[512 + 90] = 30;
        QCOMPARE(histogram::scalePeak(counts, 0, 2), 30u);
        QCOMPARE(histogram::scalePeak(counts, 1, 1), 12u);
        QCOMPARE(histogram::scalePeak(counts, 0, 0), 1u);                 // nothing inside: at least 1
        QCOMPARE(histogram::scalePeak(QList<quint32>(256, 5), 0, 2), 5u); // a luma list
        QCOMPARE(histogram::scalePeak({}, 0, 2), 1u);
    }
};

QTEST_GUILESS_MAIN(TestPrintHistograms)
#include "tst_printhistograms.moc"
