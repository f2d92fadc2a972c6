// The kept full-size picture and the detail and loupe renders made from it
// through print windows: storage, row reads, sizes, scaling and reuse.
#include "../EngineFixtures.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;

class RenderDetailTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        isolate(m_dir.path());
        compute::prepare();
    }

    void keptAsHalfFloats()
    {
        RenderEngine engine(shippedFolders());
        engine.keepFullSize(rampPicture(40, 10), m_dir.filePath("ramp.png"));
        QCOMPARE(engine.fullChannels, 3);
        QCOMPARE(engine.fullPixels.size(), std::size_t(40 * 10 * 3));
        QCOMPARE(engine.fullName, std::string("ramp.png"));

        // Rows come back as RGBA with alpha 1, the last pixel intact.
        const DecodedPicture reference = rampPicture(40, 10);
        std::vector<float> row(40 * 4, -1.0f);
        engine.fullSource(0).rows(0, 9, 40, row.data());
        for (int x : {0, 39})
            for (int c = 0; c < 3; ++c)
                QVERIFY(std::fabs(row[std::size_t(x * 4 + c)] - reference.pixels[(9 * 40 + x) * 4 + c]) <
                        2e-3f);
        QCOMPARE(row[39 * 4 + 3], 1.0f);
        // A window from column 30 reads the same pixels.
        std::vector<float> tail(10 * 4);
        engine.fullSource(0).rows(30, 9, 10, tail.data());
        QCOMPARE(tail[9 * 4], row[39 * 4]);

        DecodedPicture translucent = rampPicture(40, 10);
        translucent.pixels[7 * 4 + 3] = 0.999f;
        engine.keepFullSize(std::move(translucent), m_dir.filePath("alpha.png"));
        QCOMPARE(engine.fullChannels, 4);
        QCOMPARE(engine.fullPixels.size(), std::size_t(40 * 10 * 4));
    }

    void loupeAndDetailSizes()
    {
        RenderEngine engine(shippedFolders());
        Recipe raw;
        raw.noFilm = true;
        QVERIFY(engine.renderLoupe(raw, PointD{0.5, 0.5}, 50, 50).isNull()); // nothing kept
        engine.keepFullSize(rampPicture(200, 150), m_dir.filePath("small.png"));
        QCOMPARE(engine.renderLoupe(raw, PointD{0.5, 0.5}, 300, 300).size(), QSize(200, 150));
        QVERIFY(engine.renderLoupe(raw, PointD{0.5, 0.5}, 0, 300).isNull());

        QRectF rendered;
        const QImage scaled = engine.renderDetail(raw, QRectF(0, 0, 1, 1), QSize(80, 60), &rendered);
        QCOMPARE(scaled.size(), QSize(80, 60));
        QCOMPARE(rendered, QRectF(0, 0, 1, 1));
        QCOMPARE(scaled.format(), QImage::Format_RGB32);
        // A region of 81 x 61 print pixels for an 80 x 60 view stays unscaled.
        const QImage near =
            engine.renderDetail(raw, QRectF(0.1, 0.1, 81 / 200.0, 61 / 150.0), QSize(80, 60), &rendered);
        QCOMPARE(near.size(), QSize(81, 61));
        engine.dropFullSize();
        QVERIFY(engine.renderDetail(raw, QRectF(0, 0, 1, 1), QSize(80, 60), nullptr).isNull());
        QVERIFY(!engine.printCache.renderer);
    }

    void loupeMatchesTheInteractiveRender_data()
    {
        QTest::addColumn<Recipe>("recipe");
        Recipe film;
        film.grainEnabled = false;
        QTest::newRow("film") << film;
        Recipe raw;
        raw.noFilm = true; // with its default sharpening
        raw.clarity = 30;
        raw.colorContrast = 20;
        QTest::newRow("RAW Edit, clarity, colour contrast") << raw;
    }

    void loupeMatchesTheInteractiveRender()
    {
        QFETCH(Recipe, recipe);
        RenderEngine engine(shippedFolders());
        DecodedPicture shown = rampPicture(160, 100);
        const int number = engine.load(shown, m_dir.filePath("same.png")).number;
        engine.keepFullSize(rampPicture(160, 100), m_dir.filePath("same.png"));
        const QImage whole =
            engine.render(recipe, number, false, std::nullopt, 0, QByteArray(), false)->image;
        // A window inside the print: columns 50..109, rows 30..69.
        const QImage loupe = engine.renderLoupe(recipe, PointD{0.5, 0.5}, 60, 40);
        QCOMPARE(loupe.size(), QSize(60, 40));
        int largest = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                const QRgb a = whole.pixel(50 + x, 30 + y), b = loupe.pixel(x, y);
                largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            }
        QVERIFY2(largest <= 2, qPrintable(QString::number(largest))); // the display dither differs
        QVERIFY(engine.skippedSteps().empty());
    }

    void sameWindowTwiceReusesTheBox()
    {
        RenderEngine engine(shippedFolders());
        engine.keepFullSize(rampPicture(120, 80), m_dir.filePath("twice.png"));
        Recipe raw;
        raw.noFilm = true;
        engine.renderLoupe(raw, PointD{0.5, 0.5}, 40, 40);
        const int reads = engine.printCache.boxesRead, uploads = engine.printCache.uploads;
        engine.renderLoupe(raw, PointD{0.5, 0.5}, 40, 40);
        QCOMPARE(engine.printCache.boxesRead, reads);
        QCOMPARE(engine.printCache.uploads, uploads);
        raw.dehaze = 20; // a scene value: the box is made again
        engine.renderLoupe(raw, PointD{0.5, 0.5}, 40, 40);
        QCOMPARE(engine.printCache.boxesRead, reads + 1);
    }
};

QTEST_MAIN(RenderDetailTest)
#include "tst_renderdetail.moc"
