// The kept full-size picture and the detail and loupe renders made from it
// through print windows: storage, row reads, sizes, scaling and reuse, and
// the white-balance bridge they show as the render does.
#include "../EngineFixtures.h"
#include "engine/RenderEngineProbe.h"
#include "engine/model/ExportOptions.h"
#include "raw/ColourTemperature.h"
#include "raw/WhiteBalance.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;

namespace {

// A 16-bit PNG of the picture's linear light in sRGB code values, which the
// plain reader decodes back to it.
bool writeLinearPng(const QString &file, const DecodedPicture &p)
{
    QImage image(p.width, p.height, QImage::Format_RGBX64);
    for (int y = 0; y < p.height; ++y) {
        quint16 *line = reinterpret_cast<quint16 *>(image.scanLine(y));
        for (int x = 0; x < p.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                double v = std::clamp(double(p.pixels[(std::size_t(y) * p.width + x) * 4 + c]), 0.0, 1.0);
                v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
                line[x * 4 + c] = quint16(std::lround(v * 65535));
            }
            line[x * 4 + 3] = 65535;
        }
    }
    return image.save(file, "PNG");
}

// How far apart two shown images are: the mean and the largest difference
// of their 8-bit channels (the mean is reported, not checked).
struct Difference {
    double mean = 0;
    int largest = 0;
};

Difference differenceOf(const QImage &a, const QImage &b)
{
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int delta : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                d.mean += std::abs(delta);
                d.largest = std::max(d.largest, std::abs(delta));
            }
        }
    d.mean /= 3.0 * a.width() * a.height();
    return d;
}

} // namespace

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
        QCOMPARE(RenderEngineProbe::printer(engine).fullChannels, 3);
        QCOMPARE(RenderEngineProbe::printer(engine).fullPixels.size(), std::size_t(40 * 10 * 3));
        QCOMPARE(RenderEngineProbe::printer(engine).fullName, std::string("ramp.png"));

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
        QCOMPARE(RenderEngineProbe::printer(engine).fullChannels, 4);
        QCOMPARE(RenderEngineProbe::printer(engine).fullPixels.size(), std::size_t(40 * 10 * 4));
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
        QVERIFY(!RenderEngineProbe::printer(engine).printCache.renderer);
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
    }

    // The white-balance bridge of a decode on its way reaches the loupe and
    // the detail as it reaches the render around them, on either road, and
    // only the renders it was given for.
    void bridgeWarmsTheLoupeAndTheDetail_data()
    {
        QTest::addColumn<bool>("film");
        QTest::newRow("digital road") << false;
        QTest::newRow("film road") << true;
    }

    void bridgeWarmsTheLoupeAndTheDetail()
    {
        QFETCH(bool, film);
        RenderEngine engine(shippedFolders());
        DecodedPicture shown = greyPicture(96, 64, 0.18f);
        const int number = engine.load(shown, m_dir.filePath("grey.png")).number;
        engine.keepFullSize(greyPicture(96, 64, 0.18f), m_dir.filePath("grey.png"));
        Recipe r;
        r.noFilm = !film;
        r.grainEnabled = false;
        // Red less blue, averaged over the middle of a shown picture.
        const auto warmthOf = [](const QImage &image) {
            double sum = 0;
            int n = 0;
            for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
                for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x, ++n)
                    sum += qRed(image.pixel(x, y)) - qBlue(image.pixel(x, y));
            return sum / std::max(1, n);
        };
        struct Shown {
            double render, loupe, detail;
        };
        const auto shownWith = [&](const std::optional<Matrix3> &bridge) {
            engine.setViewState(bridge, qRgb(255, 48, 48), false);
            return Shown{
                warmthOf(engine.render(r, number, false, std::nullopt, 0, QByteArray(), false)->image),
                warmthOf(engine.renderLoupe(r, PointD{0.5, 0.5}, 40, 30)),
                warmthOf(engine.renderDetail(r, QRectF(0.25, 0.25, 0.5, 0.5), QSize(48, 32), nullptr))};
        };
        const Shown plain = shownWith(std::nullopt);
        const Shown warm =
            shownWith(whiteShiftMatrix(xyFromTemperature(5000, 0), xyFromTemperature(7500, 0)));
        const QString seen = QStringLiteral("render %1 -> %2, loupe %3 -> %4, detail %5 -> %6")
                                 .arg(plain.render)
                                 .arg(warm.render)
                                 .arg(plain.loupe)
                                 .arg(warm.loupe)
                                 .arg(plain.detail)
                                 .arg(warm.detail);
        QVERIFY2(warm.render > plain.render + 12, qPrintable(seen));
        QVERIFY2(std::abs(warm.loupe - warm.render) < 3 && std::abs(warm.detail - warm.render) < 3,
                 qPrintable(seen));
        const Shown after = shownWith(std::nullopt);
        QVERIFY2(std::abs(after.loupe - plain.loupe) < 0.5 && std::abs(after.detail - plain.detail) < 0.5,
                 qPrintable(seen));
    }

    // The detail recipes whose steps reach furthest: every region must show
    // what the whole picture's detail render shows at its place.
    void regionMatchesTheWholeDetail_data()
    {
        QTest::addColumn<Recipe>("recipe");
        Recipe raw;
        raw.noFilm = true;
        raw.clarity = 60;
        raw.localContrast.clarityRadius = 100;
        raw.punch = 40;
        raw.localContrast.punchRadius = 100;
        raw.localContrast.shadows = 30;
        raw.localContrast.highlights = -30;
        raw.localContrast.shadowsRadius = raw.localContrast.highlightsRadius = 100;
        raw.colorContrast = 25;
        raw.defringe.purpleAmount = 50;
        raw.sharpening.amount = 80;
        raw.sharpening.radius = 3;
        raw.sharpening.highPass = 40;
        raw.sharpening.highPassRadius = 10;
        QTest::newRow("RAW Edit: clarity, punch, local contrast, defringe, sharpening") << raw;
        Recipe film;
        film.clarity = 40;
        film.localContrast.clarityRadius = 100;
        QTest::newRow("film with clarity") << film;
    }

    void regionMatchesTheWholeDetail()
    {
        QFETCH(Recipe, recipe);
        // Wider than one detail box, so that the whole is printed in several.
        const int w = 3400, h = 96;
        auto textured = [w, h] {
            return pictureOf(w, h, [](int x, int y) {
                const float edge = ((x / 7 + y / 5) % 2) ? 0.35f : 0.05f;
                const float v = edge + 0.3f * float(x % 97) / 97.0f;
                return std::array<float, 3>{v, v * 0.8f + 0.02f * float(y % 3), v * 0.6f};
            });
        };
        RenderEngine engine(shippedFolders());
        DecodedPicture shown = textured();
        engine.load(shown, m_dir.filePath("texture.png"));
        engine.keepFullSize(textured(), m_dir.filePath("texture.png"));
        const Recipe R = engine.resolve(recipe).recipe;
        const RenderEngine::FrameSource frame = engine.fullSource(R.lensVignetting / 100, R.frameGeometry);

        // Regions at the picture's edges, inside it and across the seams of
        // the whole render's boxes.
        const std::vector<QRect> regions{QRect(0, 0, 700, 96), QRect(1200, 20, 900, 50),
                                         QRect(2950, 0, 450, 96), QRect(1500, 10, 100, 30)};
        auto where = [](const QRect &r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };

        // The print in floats: the whole picture in one box against each
        // region in boxes of its own. The scene's filters run over each box's
        // own extent and round their sums in another order: 1e-5 of a level
        // of about 1 allows that and nothing more.
        std::vector<float> whole, part;
        engine.printPart(RenderEngineProbe::printer(engine).printCache, frame,
                         RenderEngineProbe::printer(engine).fullName, R, QRect(0, 0, w, h), 4096, nullptr,
                         &whole);
        QCOMPARE(whole.size(), std::size_t(w) * h * 4);
        for (const QRect &region : regions) {
            engine.printPart(RenderEngineProbe::printer(engine).printCache, frame,
                             RenderEngineProbe::printer(engine).fullName, R, region, 1024, nullptr, &part);
            float largest = 0;
            for (int y = 0; y < region.height(); ++y)
                for (int x = 0; x < region.width() * 4; ++x)
                    largest = std::max(
                        largest,
                        std::fabs(whole[(std::size_t(region.y() + y) * w + region.x()) * 4 + std::size_t(x)] -
                                  part[std::size_t(y) * std::size_t(region.width()) * 4 + std::size_t(x)]));
            QVERIFY2(largest <= 1e-5f,
                     qPrintable(where(region) + QStringLiteral(" differs by %1").arg(largest)));
        }

        // The shown images, unscaled. The display dither follows each box's
        // own pixel positions, so levels may differ by its two steps.
        const QSize unscaled(w + 2, h + 2);
        QRectF rendered;
        const QImage shownWhole = engine.renderDetail(recipe, QRectF(0, 0, 1, 1), unscaled, &rendered);
        QCOMPARE(shownWhole.size(), QSize(w, h));
        for (const QRect &region : regions) {
            const QRectF relative(double(region.x()) / w, double(region.y()) / h, double(region.width()) / w,
                                  double(region.height()) / h);
            const QImage shownPart = engine.renderDetail(recipe, relative, unscaled, &rendered);
            QCOMPARE(shownPart.size(), region.size());
            int largest = 0;
            for (int y = 0; y < region.height(); ++y)
                for (int x = 0; x < region.width(); ++x) {
                    const QRgb a = shownWhole.pixel(region.x() + x, region.y() + y),
                               b = shownPart.pixel(x, y);
                    largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b))});
                }
            QVERIFY2(largest <= 2, qPrintable(where(region) + QStringLiteral(" differs by %1").arg(largest)));
        }
    }

    // A zoomed view and the loupe print what the full-resolution export
    // prints at their place: a healed spot stays healed and the tone steps
    // measured on the whole picture act in every window.
    void detailAndLoupeMatchTheExport_data()
    {
        QTest::addColumn<Recipe>("recipe");
        // The loaded picture's size (0: the full size), whose copy the whole
        // picture's maps are measured on, and the levels allowed: the display
        // dither's two, and one more for maps measured on a smaller copy.
        QTest::addColumn<int>("previewSize");
        QTest::addColumn<int>("tolerance");
        Spot spot; // heals the bright lamp from the plain wall to its left
        spot.x = 0.55;
        spot.y = 0.45;
        spot.sx = 0.40;
        spot.sy = 0.45;
        spot.radius = 0.04;
        Recipe raw;
        raw.noFilm = true;
        raw.spots = {spot};
        raw.dynamicRange.amount = 60;
        raw.dynamicRange.highlights = 40;
        raw.dynamicRange.shadows = 30;
        raw.dynamicRange.smartContrast = 50;
        QTest::newRow("RAW Edit: spot, dynamic range, smart contrast") << raw << 0 << 2;
        QTest::newRow("RAW Edit: the same, loaded at 256 pixels") << raw << 256 << 3;
        Recipe healed;
        healed.noFilm = true;
        healed.sharpening.amount = 0;
        healed.spots = {spot};
        QTest::newRow("RAW Edit: a spot alone") << healed << 0 << 2;
        Recipe film;
        film.autoExposure = false;
        film.grainEnabled = false;
        film.spots = {spot};
        film.filmRecover = 60;
        film.dynamicRange.amount = 50;
        film.dynamicRange.smartContrast = -40;
        QTest::newRow("film: spot, film recover, dynamic range, smart contrast") << film << 0 << 2;
        QTest::newRow("film: the same, loaded at 256 pixels") << film << 256 << 3;
    }

    void detailAndLoupeMatchTheExport()
    {
        QFETCH(Recipe, recipe);
        QFETCH(int, previewSize);
        QFETCH(int, tolerance);
        const int w = 720, h = 480;
        const QString file = m_dir.filePath(QStringLiteral("parity.png"));
        QVERIFY(writeLinearPng(file, pictureOf(w, h, [](int x, int y) {
                                   const bool lamp = std::hypot(x - 0.55 * w, y - 0.45 * h) < 12;
                                   const float wall = 0.02f + 0.6f * float(x) / w * float(y) / h;
                                   const float v =
                                       lamp ? 0.98f : wall + (((x / 6 + y / 4) % 2) ? 0.03f : 0.0f);
                                   return std::array<float, 3>{v, v * 0.85f, v * 0.7f};
                               })));
        DecodeKey key;
        key.path = file;
        ExportOptions options;
        options.format = 2;
        const QString exported = m_dir.filePath(QStringLiteral("parity-export.png"));
        RenderEngine(shippedFolders()).exportTo(recipe, key, exported, options);
        const QImage print = QImage(exported).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(print.size(), QSize(w, h));

        RenderEngine engine(shippedFolders());
        DecodeKey loaded = key;
        loaded.previewSize = previewSize;
        DecodedPicture shown = engine.decode(loaded);
        engine.load(shown, file);
        engine.keepFullSize(engine.decode(key), file);

        const QRect region(300, 120, 320, 240); // holds the spot, away from the edges
        QRectF rendered;
        const QImage detail =
            engine.renderDetail(recipe,
                                QRectF(double(region.x()) / w, double(region.y()) / h,
                                       double(region.width()) / w, double(region.height()) / h),
                                region.size() + QSize(2, 2), &rendered);
        QCOMPARE(detail.size(), region.size());
        const QImage loupe =
            engine.renderLoupe(recipe, PointD{0.55, 0.45}, 160, 120); // print 316..475, 156..275
        QCOMPARE(loupe.size(), QSize(160, 120));

        const Difference zoomed = differenceOf(detail, print.copy(region));
        const Difference looked = differenceOf(loupe, print.copy(QRect(316, 156, 160, 120)));
        const QString seen = QStringLiteral("detail %1 (largest %2), loupe %3 (largest %4)")
                                 .arg(zoomed.mean)
                                 .arg(zoomed.largest)
                                 .arg(looked.mean)
                                 .arg(looked.largest);
        qInfo("%s", qPrintable(seen));
        QVERIFY2(zoomed.largest <= tolerance && looked.largest <= tolerance, qPrintable(seen));
    }

    // A window's display rows go into the middle of a larger RGB32 image at
    // its stride: the window's pixels are the loupe's, the rest untouched.
    void displayRowsLandInsideTheirWindow()
    {
        RenderEngine engine(shippedFolders());
        engine.keepFullSize(rampPicture(120, 80), m_dir.filePath("rows.png"));
        Recipe raw;
        raw.noFilm = true;
        const QImage loupe = engine.renderLoupe(raw, PointD{0.5, 0.5}, 40, 30); // print pixels 40..79, 25..54
        QCOMPARE(loupe.size(), QSize(40, 30));

        const QRgb sentinel = qRgb(1, 2, 3);
        QImage into(60, 50, QImage::Format_RGB32);
        into.fill(sentinel);
        const RenderEngine::DisplayRows rows{into.bits() + 7 * into.bytesPerLine() + 5 * 4,
                                             std::size_t(into.bytesPerLine())};
        const Recipe R = engine.resolve(raw).recipe;
        engine.printPart(RenderEngineProbe::printer(engine).printCache,
                         engine.fullSource(R.lensVignetting / 100, R.frameGeometry),
                         RenderEngineProbe::printer(engine).fullName, R, QRect(40, 25, 40, 30), 1024, &rows,
                         nullptr);
        for (int y = 0; y < into.height(); ++y)
            for (int x = 0; x < into.width(); ++x) {
                const bool inside = x >= 5 && x < 45 && y >= 7 && y < 37;
                const QRgb expected = inside ? loupe.pixel(x - 5, y - 7) : sentinel;
                QVERIFY2(into.pixel(x, y) == expected, qPrintable(QStringLiteral("at %1,%2").arg(x).arg(y)));
            }
    }

    void sameWindowTwiceReusesTheBox()
    {
        RenderEngine engine(shippedFolders());
        engine.keepFullSize(rampPicture(120, 80), m_dir.filePath("twice.png"));
        Recipe raw;
        raw.noFilm = true;
        engine.renderLoupe(raw, PointD{0.5, 0.5}, 40, 40);
        const int reads = RenderEngineProbe::printer(engine).printCache.boxesRead,
                  uploads = RenderEngineProbe::printer(engine).printCache.uploads;
        engine.renderLoupe(raw, PointD{0.5, 0.5}, 40, 40);
        QCOMPARE(RenderEngineProbe::printer(engine).printCache.boxesRead, reads);
        QCOMPARE(RenderEngineProbe::printer(engine).printCache.uploads, uploads);
        raw.dehaze = 20; // a scene value: the box is made again
        const QImage before = engine.renderLoupe(raw, PointD{0.5, 0.5}, 40, 40);
        QCOMPARE(RenderEngineProbe::printer(engine).printCache.boxesRead, reads + 1);
        // The film stages apply the exposure: the renderer keeps its box, and
        // the print still brightens.
        const int uploadsBefore = RenderEngineProbe::printer(engine).printCache.uploads;
        raw.exposureEV = 0.5;
        const QImage brighter = engine.renderLoupe(raw, PointD{0.5, 0.5}, 40, 40);
        QCOMPARE(RenderEngineProbe::printer(engine).printCache.boxesRead, reads + 1);
        QCOMPARE(RenderEngineProbe::printer(engine).printCache.uploads, uploadsBefore);
        QVERIFY(qGray(brighter.pixel(20, 20)) > qGray(before.pixel(20, 20)));
    }

    // A view that pans away and back: the box it returns to is the one kept,
    // either the read box the detail steps ran on or a box read straight,
    // which the renderer shares rather than copies.
    void returningToAKeptBoxPrintsItAgain_data()
    {
        QTest::addColumn<bool>("detailSteps");
        QTest::newRow("sharpened read box") << true;
        QTest::newRow("film, box read straight") << false;
    }

    void returningToAKeptBoxPrintsItAgain()
    {
        QFETCH(bool, detailSteps);
        RenderEngine engine(shippedFolders());
        const int w = 1200, h = 300;
        engine.keepFullSize(
            pictureOf(
                w, h,
                [](int x, int y) {
                    const float v = ((x / 3 + y / 2) % 2) ? 0.4f : 0.08f;
                    return std::array<float, 3>{v + 0.0002f * float(x), v + 0.0005f * float(y), v * 0.7f};
                }),
            m_dir.filePath("pan.png"));
        Recipe recipe;
        recipe.noFilm = detailSteps;
        recipe.sharpening.amount = detailSteps ? 60 : 0;
        const PrintCache &cache = RenderEngineProbe::printer(engine).printCache;
        const QImage first = engine.renderLoupe(recipe, PointD{0.2, 0.5}, 100, 80);
        const int reads = cache.boxesRead, uploads = cache.uploads;
        QCOMPARE(cache.keptBoxes.size(), std::size_t(1));
        QCOMPARE(cache.keptBoxes.front().within != cache.keptBoxes.front().box, detailSteps);
        const QImage elsewhere = engine.renderLoupe(recipe, PointD{0.8, 0.5}, 100, 80);
        QCOMPARE(cache.boxesRead, reads + 1);
        QVERIFY(elsewhere != first);
        const QImage again = engine.renderLoupe(recipe, PointD{0.2, 0.5}, 100, 80);
        QCOMPARE(cache.boxesRead, reads + 1);
        QCOMPARE(cache.uploads, uploads + 2);
        QCOMPARE(again, first);
    }
};

QTEST_MAIN(RenderDetailTest)
#include "tst_renderdetail.moc"
