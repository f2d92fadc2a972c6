// The print's histogram strip from hand-made counts: tooltips naming the
// clipped shares, lists of the wrong length, channels adding up to white and
// the clip marks, at device pixel ratios 1 and 2.

#include "WidgetImages.h"
#include "ui/HistogramView.h"

#include <QApplication>
#include <QTest>

namespace {

const QString kFirst = QStringLiteral(
    "The finished print's histogram, as its file will hold it: red, green and blue, white where they agree.");

// 10000 values a channel: the ends as given and the rest in the middle bin.
QList<quint32> counts(std::array<quint32, 3> atBlack, std::array<quint32, 3> atWhite)
{
    QList<quint32> list(768, 0);
    for (int c = 0; c < 3; ++c) {
        list[c * 256] = atBlack[c];
        list[c * 256 + 255] = atWhite[c];
        list[c * 256 + 128] = 10000 - atBlack[c] - atWhite[c];
    }
    return list;
}

// Every bin of the given channels at the same count, the ends as given.
QList<quint32> flat(std::array<bool, 3> channels, std::array<quint32, 3> atWhite = {0, 0, 0})
{
    QList<quint32> list(768, 0);
    for (int c = 0; c < 3; ++c) {
        for (int i = 1; i < 255; ++i)
            list[c * 256 + i] = channels[c] ? 39 : 0;
        list[c * 256 + 255] = atWhite[c];
    }
    return list;
}

} // namespace

class TestHistogramView : public QObject {
    Q_OBJECT

private slots:
    void tooltip_data()
    {
        QTest::addColumn<QList<quint32>>("counts");
        QTest::addColumn<QString>("tail");
        QTest::newRow("white clips in red and blue")
            << counts({0, 0, 0}, {124, 0, 60}) << " At white: red 1.2%, blue 0.6%.";
        QTest::newRow("exactly 0.0005 is nothing") << counts({5, 0, 0}, {0, 0, 0}) << "";
        QTest::newRow("just above is something") << counts({6, 0, 0}, {0, 0, 0}) << " At black: red 0.1%.";
        QTest::newRow("all black") << counts({10000, 10000, 10000}, {0, 0, 0})
                                   << " At black: red 100.0%, green 100.0%, blue 100.0%.";
        QTest::newRow("all zero") << QList<quint32>(768, 0) << "";
        QTest::newRow("wrong length") << QList<quint32>(767, 9) << "";
    }
    void tooltip()
    {
        QFETCH(QList<quint32>, counts);
        QFETCH(QString, tail);
        HistogramView view;
        view.setCounts(counts);
        QCOMPARE(view.toolTip(), kFirst + tail);
    }

    void drawing_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("dpr 1") << qreal(1);
        QTest::newRow("dpr 2") << qreal(2);
    }
    void drawing()
    {
        QFETCH(qreal, dpr);
        HistogramView view;
        view.resize(260, 56);
        // The three channels agree at full height: white. Red clips at white.
        view.setCounts(flat({true, true, true}, {100, 0, 0}));
        QImage image = widgetimages::render(view, dpr);
        QVERIFY(widgetimages::expectColor(image, 130, 40, Qt::white, QStringLiteral("histogram-white")));
        QVERIFY(widgetimages::expectColor(image, 257, 2, QColor::fromRgbF(1, 0.2f, 0.2f),
                                          QStringLiteral("histogram-redmark")));
        QVERIFY(!widgetimages::near(widgetimages::at(image, 2, 2), QColor::fromRgbF(1, 0.2f, 0.2f)));

        // Red alone.
        view.setCounts(flat({true, false, false}));
        image = widgetimages::render(view, dpr);
        const QColor seen = widgetimages::at(image, 130, 40);
        QVERIFY2(seen.red() > 150 && seen.green() < 90 && seen.blue() < 90, qPrintable(seen.name()));

        // All black: the black end rises to the top and its mark is white.
        view.setCounts(counts({10000, 10000, 10000}, {0, 0, 0}));
        image = widgetimages::render(view, dpr);
        QVERIFY(widgetimages::expectColor(image, 2, 2, Qt::white, QStringLiteral("histogram-blackmark")));

        // A list of the wrong length leaves the bare panel.
        view.setCounts(QList<quint32>(100, 50));
        view.setLumaCounts(QList<quint32>(256, 50));
        view.setMode(2);
        image = widgetimages::render(view, dpr);
        QVERIFY(widgetimages::near(widgetimages::at(image, 130, 40), widgetimages::at(image, 130, 10), 2));
        QVERIFY(widgetimages::at(image, 130, 40).red() < 40);
    }

    void lumaModes()
    {
        HistogramView view;
        view.resize(260, 56);
        view.setCounts(QList<quint32>(768, 0)); // flat colour outlines
        QList<quint32> luma(256, 40);
        view.setLumaCounts(luma);
        view.setMode(1);
        QVERIFY(widgetimages::expectColor(widgetimages::render(view, 1), 130, 30, QColor(183, 183, 183),
                                          QStringLiteral("histogram-luma")));
        view.setLumaCounts(QList<quint32>(255, 40)); // dropped
        const QImage bare = widgetimages::render(view, 1);
        QVERIFY(bare.pixelColor(130, 30).red() < 40);
    }
};

QTEST_MAIN(TestHistogramView)
#include "tst_histogramview.moc"
