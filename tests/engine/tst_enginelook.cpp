// Resolving a recipe against the loaded picture, preparing its look, and the
// matched camera colour's caches and side file.
#include "EngineFixtures.h"
#include "engine/RenderEngineProbe.h"
#include "film/FilmPack.h"
#include "film/gpu/FilmRenderer.h"
#include "io/CacheFiles.h"
#include "io/MatchedColor.h"
#include "io/QuickPreviewLimit.h"
#include "ops/colour/CameraJpeg.h"
#include "ops/colour/MatchedCurve.h"
#include "platform/Jobs.h"
#include "raw/RawFixtures.h"

#include <QBuffer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace enginetest;

namespace {

constexpr int kPairWidth = 512, kPairHeight = 384, kPatch = 32;

// Patches of seeded, moderately coloured linear BT.2020 light: a grey level
// of 0.06..0.5 with each channel within +-20 % of it, so that the fixture's
// camera stays inside the sRGB gamut.
std::vector<float> patchRendering(int width = kPairWidth, int height = kPairHeight)
{
    std::uint32_t state = 7;
    const auto unit = [&state] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    };
    const int columns = (width + kPatch - 1) / kPatch, rows = (height + kPatch - 1) / kPatch;
    std::vector<std::array<float, 3>> patches(std::size_t(columns * rows));
    for (auto &p : patches) {
        const float grey = 0.06f + 0.44f * unit();
        for (float &c : p)
            c = grey * (0.8f + 0.4f * unit());
    }
    std::vector<float> rgba(std::size_t(width) * height * 4, 1.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                rgba[(std::size_t(y) * width + std::size_t(x)) * 4 + std::size_t(c)] =
                    patches[std::size_t((y / kPatch) * columns + x / kPatch)][std::size_t(c)];
    return rgba;
}

QImage pairJpeg(const std::vector<float> &rendering, float saturation)
{
    return cameraJpeg(rendering, kPairWidth, kPairHeight, saturation);
}

} // namespace

class EngineLookTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    std::unique_ptr<RenderEngine> loadedWith(DecodedPicture picture, const QString &name = "look.png")
    {
        auto engine = std::make_unique<RenderEngine>(shippedFolders());
        engine->load(picture, m_dir.filePath(name));
        return engine;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        isolate(m_dir.path());
        compute::prepare();
    }

    void noPictureMetersNothing()
    {
        RenderEngine engine(shippedFolders());
        Recipe r;
        r.autoGrade = true;
        r.autoDensity = true;
        const ResolvedRecipe resolved = engine.resolve(r);
        QVERIFY(!resolved.meteredExposure);
        QVERIFY(!resolved.meteredBrightness);
        QVERIFY(!resolved.meteredGrade);
    }

    void rawMeter_data()
    {
        QTest::addColumn<float>("level");
        QTest::addColumn<double>("reading");
        // Median moved three quarters of the way to 0.15 in stops.
        QTest::newRow("at the target") << 0.15f << 0.0;
        QTest::newRow("two stops under") << 0.0375f << 1.5;
        // The 99.5 % level may not pass 1.44: 0.72 allows one stop only... and
        // three quarters of the way down is less than that.
        QTest::newRow("bright") << 0.6f << -1.5;
        QTest::newRow("black clamps to +5") << 0.0f << 5.0;
        QTest::newRow("no finite luminance reads 0") << std::numeric_limits<float>::quiet_NaN() << 0.0;
    }

    void rawMeter()
    {
        QFETCH(float, level);
        QFETCH(double, reading);
        auto engine = loadedWith(greyPicture(64, 48, 0.1f));
        // Load keeps non-finite values out of the picture; a lent or framed
        // picture is metered as it is.
        std::fill(RenderEngineProbe::picture(*engine).source.pixels.begin(),
                  RenderEngineProbe::picture(*engine).source.pixels.end(), level);
        Recipe r;
        r.noFilm = true;
        r.rawAutoExposure = true;
        const ResolvedRecipe resolved = engine->resolve(r);
        QVERIFY(resolved.meteredExposure.has_value());
        QVERIFY2(std::fabs(*resolved.meteredExposure - reading) < 1e-4,
                 qPrintable(QString::number(*resolved.meteredExposure)));
        QCOMPARE(resolved.recipe.exposureEV, *resolved.meteredExposure);
        QVERIFY(!resolved.meteredGrade);
    }

    void nonFiniteRecipeValuesTakeTheirDefaults()
    {
        auto engine = loadedWith(rampPicture(64, 48));
        Recipe r;
        r.autoExposure = false;
        r.exposureEV = std::numeric_limits<double>::quiet_NaN();
        r.grade = std::numeric_limits<double>::infinity();
        r.frameGeometry.straighten = std::numeric_limits<double>::quiet_NaN();
        const ResolvedRecipe resolved = engine->resolve(r);
        QVERIFY(std::isfinite(resolved.recipe.exposureEV));
        QVERIFY(std::isfinite(resolved.recipe.grade));
        const PreparedLook look = engine->prepareLook(r, 64, 48, "nan.png");
        engine->syncScene(r);
        RenderEngineProbe::device(*engine).filmRenderer->prepare(look.setup);
        unset::Buffer<float> linear;
        RenderEngineProbe::device(*engine).filmRenderer->run(nullptr, &linear, nullptr);
        QVERIFY(!linear.empty());
        for (float v : linear)
            QVERIFY(std::isfinite(v));
    }

    void readingsIgnoreQuarterTurns()
    {
        auto engine = loadedWith(rampPicture(64, 48));
        Recipe r;
        r.noFilm = true;
        r.rawAutoExposure = true;
        FrameGeometry turned;
        turned.quarterTurns = 1;
        engine->resolve(r, turned);
        QVERIFY(RenderEngineProbe::looks(*engine).rawMeterReading.has_value());
        const FrameGeometry stored = RenderEngineProbe::looks(*engine).rawMeterReading->geometry;
        engine->resolve(r, FrameGeometry{});
        QCOMPARE(RenderEngineProbe::looks(*engine).rawMeterReading->geometry, stored);
    }

    void hdrToneFoldsIntoTheSliders()
    {
        Recipe r;
        r.noFilm = true;
        r.hdrTone.active = true;
        r.hdrTone.values.exposure = 1.5;
        r.hdrTone.values.contrast = 80;
        r.hdrTone.values.highlightsRange = 130;
        r.digital.contrast = 50;
        const Recipe folded = withHdrToneApplied(r);
        QCOMPARE(folded.exposureEV, 1.5);
        QCOMPARE(folded.digital.contrast, 100.0); // clamped
        QCOMPARE(folded.digital.highlightsRange, 100.0);
        QVERIFY(!folded.hdrTone.active);
        r.digital.highlightsRange = 40;
        QCOMPARE(withHdrToneApplied(r).digital.highlightsRange, 40.0);
        RenderEngine engine(shippedFolders());
        QCOMPARE(engine.resolve(r).recipe, engine.resolve(withHdrToneApplied(r)).recipe);
    }

    void labPrintedOffsetsTheNegative()
    {
        auto engine = loadedWith(rampPicture(64, 48));
        Recipe r;
        r.autoExposure = true;
        const ResolvedRecipe metered = engine->resolve(r);
        QVERIFY(metered.meteredExposure.has_value());
        const double m = *metered.meteredExposure;
        const FilmStock *stock =
            RenderEngineProbe::device(*engine).filmPack->stock(QString::fromStdString(r.filmStock));
        QVERIFY(stock);
        const double h = std::clamp(stock->ratedStops, -4.0, 4.0);
        QCOMPARE(metered.recipe.negativeExposureOffset, std::clamp(h, -4.0, 4.0));
        r.autoExposure = false;
        r.labPrinted = true;
        r.exposureEV = m + 6;
        const ResolvedRecipe printed = engine->resolve(r);
        QCOMPARE(printed.recipe.negativeExposureOffset, std::clamp(h + 4.0, -4.0, 4.0));
        QVERIFY(!printed.meteredExposure);
    }

    void printMeasurementIsCachedByItsKey()
    {
        auto engine = loadedWith(rampPicture(96, 64));
        Recipe r;
        r.autoExposure = false;
        r.autoGrade = true;
        const ResolvedRecipe first = engine->resolve(r);
        QVERIFY(RenderEngineProbe::looks(*engine).printMeasurement.has_value());
        const auto measured = RenderEngineProbe::looks(*engine).printMeasurement->measurement;
        r.brightness = 20; // not part of the key
        engine->resolve(r);
        QCOMPARE(RenderEngineProbe::looks(*engine).printMeasurement->measurement, measured);
        r.exposureEV = 0.5;
        engine->resolve(r);
        QVERIFY(RenderEngineProbe::looks(*engine).printMeasurement->measurement != measured || !measured);
        if (measured)
            QVERIFY(first.meteredGrade.has_value());
    }

    void seedsFollowTheFileName()
    {
        RenderEngine engine(shippedFolders());
        Recipe r;
        const PreparedLook a = engine.prepareLook(r, 64, 48, "IMG_1.dng");
        const PreparedLook b = engine.prepareLook(r, 64, 48, "IMG_1.dng");
        const PreparedLook c = engine.prepareLook(r, 64, 48, "IMG_2.dng");
        QCOMPARE(a.setup.grainSeed, b.setup.grainSeed);
        QCOMPARE(a.setup.dustSeed, b.setup.dustSeed);
        QVERIFY(a.setup.grainSeed != c.setup.grainSeed);
        QCOMPARE(a.setup.grainSeedBase, fnv1a32("IMG_1.dng"));
        r.dust.seed = 7;
        QVERIFY(engine.prepareLook(r, 64, 48, "IMG_1.dng").setup.dustSeed != a.setup.dustSeed);
    }

    void matchedColourReachesOnlyMatchedRawEdit_data()
    {
        QTest::addColumn<bool>("noFilm");
        QTest::addColumn<QString>("mapper");
        QTest::addColumn<bool>("autoMatch");
        QTest::addColumn<bool>("curve");
        QTest::addColumn<bool>("balance");
        QTest::newRow("Film Edit") << false << "rtmatched2" << true << false << false;
        QTest::newRow("rtmatched: curve only") << true << "rtmatched" << true << true << false;
        QTest::newRow("rtmatched2: curve and matrix") << true << "rtmatched2" << true << true << true;
        QTest::newRow("pure with auto match") << true << "pure" << true << true << false;
        QTest::newRow("pure without auto match") << true << "pure" << false << false << false;
    }

    void matchedColourReachesOnlyMatchedRawEdit()
    {
        QFETCH(bool, noFilm);
        QFETCH(QString, mapper);
        QFETCH(bool, autoMatch);
        QFETCH(bool, curve);
        QFETCH(bool, balance);
        RenderEngine engine(shippedFolders());
        Recipe r;
        r.noFilm = noFilm;
        r.toneMapper = mapper.toStdString();
        r.rawAutoMatch = autoMatch;
        const PreparedLook plain = engine.prepareLook(r, 32, 32, "m.dng");
        for (int i = 0; i < 20; ++i)
            RenderEngineProbe::looks(engine).matchedCurve[std::size_t(i)] = 0.5f + float(i);
        RenderEngineProbe::looks(engine).matchedMatrix = {1.2f, -0.1f, -0.1f, 0.0f, 1.0f,
                                                          0.0f, 0.0f,  0.0f,  1.0f};
        RenderEngineProbe::looks(engine).matchedCurveReady = true;
        const PreparedLook look = engine.prepareLook(r, 32, 32, "m.dng");
        QVERIFY(!RenderEngineProbe::looks(engine).matchedCurveReady); // consumed in every case
        const DigitalUniforms &d = look.setup.digitalUniforms;
        QCOMPARE(d.mapper.x == 0.5f && d.spline3.w == 19.5f && d.flags.z == 4, curve);
        QCOMPARE(d.balance0.x == 1.2f && d.balance0.y == 0.0f && d.balance1.x == -0.1f, balance);
        if (!balance)
            QCOMPARE(d.balance0, plain.setup.digitalUniforms.balance0);
    }

    void matchedColourIsAskedOnceAndKeptBesideTheQuickPreview()
    {
        auto engine = loadedWith(rampPicture(64, 48), "match.dng");
        const std::string path = QFileInfo(m_dir.filePath("match.dng")).absoluteFilePath().toStdString();
        QFile(QString::fromStdString(path)).open(QIODevice::WriteOnly);
        const QByteArray key = QByteArray(20, '\x5a');
        // A side file from an earlier run, with a known matrix and curve.
        SavedMatchedColor saved;
        saved.curveValid = true;
        for (int i = 0; i < 20; ++i)
            saved.curve[i] = float(i) / 10;
        const float matrix[9] = {1.1f, -0.05f, -0.05f, -0.02f, 1.04f, -0.02f, 0, -0.1f, 1.1f};
        std::copy(matrix, matrix + 9, saved.matrix);
        saved.chromaTarget = 0.3;
        saveMatchedColor(QString::fromStdString(path), key, saved);
        RenderEngineProbe::decoder(*engine).quickPreviewKeys[path] = key;
        const MatchedCurve first =
            engine->matchCameraColor(path, RenderEngineProbe::picture(*engine).pristine, "rtmatched");
        QVERIFY(first.valid);
        QCOMPARE(first.points[7], 0.7f);
        QCOMPARE(first.scale, 1.9f);
        QCOMPARE(RenderEngineProbe::looks(*engine).matchedMatrices[path][0], 1.1f);
        QVERIFY(std::fabs(RenderEngineProbe::looks(*engine).matchedChroma[path].impliedSaturation -
                          (1.1f - 0.2627f) / 0.7373f) < 1e-6f);
        // "pure" shares the result; asking again reads no file.
        deletePreviewsOf({QString::fromStdString(path)});
        QVERIFY(!loadMatchedColor(QString::fromStdString(path), key));
        QCOMPARE(matchedCurveFloats(
                     engine->matchCameraColor(path, RenderEngineProbe::picture(*engine).pristine, "pure")),
                 matchedCurveFloats(first));
        // "rtmatched2" has a key of its own and is fitted afresh; no camera JPEG
        // is read yet, so the fit is invalid, and it is written beside the preview.
        const MatchedCurve second =
            engine->matchCameraColor(path, RenderEngineProbe::picture(*engine).pristine, "rtmatched2");
        QVERIFY(!second.valid);
        QCOMPARE(RenderEngineProbe::looks(*engine).matchedMatrices[path + "|rtmatched2"],
                 (SaturationMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1}));
        const std::optional<SavedMatchedColor> written = loadMatchedColor(QString::fromStdString(path), key);
        QVERIFY(written.has_value());
        QVERIFY(!written->curveValid);
        QCOMPARE(written->matrix[4], 1.0f);
    }

    // A match fitted beside a render leaves its side file to the render's
    // end, with the open's other cache entries: the render waits only for the
    // match. An engine that goes before any render still writes it.
    void aRendersMatchIsKeptOnceTheRenderEnds()
    {
        for (const bool render : {true, false}) {
            const QString name = render ? "beside.dng" : "unrendered.dng";
            DecodedPicture picture = rampPicture(64, 48);
            auto engine = std::make_unique<RenderEngine>(shippedFolders());
            const LoadedPicture loaded = engine->load(picture, m_dir.filePath(name));
            const QString path = QFileInfo(m_dir.filePath(name)).absoluteFilePath();
            QFile(path).open(QIODevice::WriteOnly); // no camera JPEG: an invalid fit, kept all the same
            const QByteArray key = QByteArray(20, '\x3c');
            RenderEngineProbe::decoder(*engine).quickPreviewKeys[path.toStdString()] = key;
            engine->finishCameraMatch(engine->startCameraMatch(
                path.toStdString(), RenderEngineProbe::picture(*engine).pristine, "rtmatched2", true));
            QVERIFY(jobs::waitForAll(30000));
            QVERIFY(!loadMatchedColor(path, key));
            if (render) {
                Recipe r;
                r.noFilm = true;
                r.toneMapper = "rtmatched2";
                QVERIFY(engine->render(r, loaded.number, false, std::nullopt, 0, QByteArray(), false));
            } else {
                engine.reset();
            }
            QVERIFY(jobs::waitForAll(30000));
            const std::optional<SavedMatchedColor> written = loadMatchedColor(path, key);
            QVERIFY(written.has_value());
            QVERIFY(!written->curveValid);
        }
    }

    // A side file written before the engine took the colour operations'
    // records (tests/engine/data, made by the io writer of that time): the
    // engine reads its curve and matrix, and what it would write for them is
    // the same bytes.
    void matchedSideFileKeepsItsBytes()
    {
        QFile before(qEnvironmentVariable("HALVEX_TEST_SOURCE") + "/tests/engine/data/written-before.match");
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        const std::string path = "/fixture/IMG_0001.dng";
        const QString side = matchedColorPath(QString::fromStdString(path));
        QDir().mkpath(QFileInfo(side).absolutePath());
        QFile copy(side);
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(bytes);
        copy.close();

        RenderEngine engine(shippedFolders());
        const QByteArray key("quick-preview-key-0123");
        RenderEngineProbe::decoder(engine).quickPreviewKeys[path] = key;
        const MatchedCurve curve =
            engine.matchCameraColor(path, RenderEngineProbe::picture(engine).pristine, "rtmatched");
        QVERIFY(curve.valid);
        for (int i = 0; i < 19; ++i) // written as i / 18 * 0.95, then the scale 0.875
            QCOMPARE(curve.points[std::size_t(i)], float(i) / 18.0f * 0.95f);
        QCOMPARE(curve.scale, 0.875f);
        QCOMPARE(
            RenderEngineProbe::looks(engine).matchedMatrices[path],
            (SaturationMatrix{1.25f, -0.125f, -0.125f, -0.0625f, 1.125f, -0.0625f, 0.0f, -0.25f, 1.25f}));
        QCOMPARE(RenderEngineProbe::looks(engine).matchedChroma[path].target, 0.1875);

        SavedMatchedColor again;
        again.curveValid = curve.valid;
        const std::array<float, 20> floats = matchedCurveFloats(curve);
        std::copy(floats.begin(), floats.end(), again.curve);
        std::copy(RenderEngineProbe::looks(engine).matchedMatrices[path].begin(),
                  RenderEngineProbe::looks(engine).matchedMatrices[path].end(), again.matrix);
        again.chromaTarget = RenderEngineProbe::looks(engine).matchedChroma[path].target;
        QVERIFY(QFile::remove(side));
        saveMatchedColor(QString::fromStdString(path), key, again);
        QFile written(side);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), bytes);
    }

    // End to end: a DNG of our writer carrying, as its camera JPEG, the
    // engine's own decode of that DNG through a known curve (x^0.8) and
    // saturation (1.3). Decoded, loaded and matched through the engine, the
    // fit gives the curve and the saturation back, the look carries them, and the side file brings the same
    // result to a second engine without fitting.
    void matchedColourFromAnEmbeddedJpeg()
    {
        const int w = 1200, h = 800; // the JPEG must serve a 1600-pixel request
        const std::vector<float> patches = patchRendering(w, h);
        DngFixture f = fixtures::linear(
            w, h,
            [&patches, w](int x, int y) {
                const float *p = &patches[(std::size_t(y) * w + std::size_t(x)) * 4];
                // Milder than the patches themselves: the fixture camera's
                // matrix makes them more colourful, and the JPEG must not clip.
                const double grey = (p[0] + p[1] + p[2]) / 3;
                return std::array<double, 3>{0.6 * (grey + 0.4 * (p[0] - grey)),
                                             0.6 * (grey + 0.4 * (p[1] - grey)),
                                             0.6 * (grey + 0.4 * (p[2] - grey))};
            },
            false);
        f.preview = false;
        const QString plain = m_dir.filePath("camera-plain.dng");
        QVERIFY(f.write(plain));
        RenderEngine decoder(shippedFolders());
        DecodeKey plainKey;
        plainKey.path = plain;
        plainKey.previewSize = 2000; // at most this long: a quick preview and its key
        DecodedPicture decoded = decoder.decode(plainKey);
        QCOMPARE(decoded.width, w);
        const unset::Buffer<float> rendering = decoded.pixels;

        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(cameraJpeg(rendering, w, h, 1.3f).save(&buffer, "JPEG", 95));
        f.jpegPreview = jpeg;
        const QString file = m_dir.filePath("camera.dng");
        QVERIFY(f.write(file));
        const std::string path = QFileInfo(file).absoluteFilePath().toStdString();

        RenderEngine engine(shippedFolders());
        DecodeKey key;
        key.path = file;
        key.previewSize = 2000;
        DecodedPicture picture = engine.decode(key);
        engine.load(picture, file);
        QVERIFY(RenderEngineProbe::picture(engine).pristine.pixels ==
                rendering); // the same decode the JPEG was made from
        QVERIFY(RenderEngineProbe::decoder(engine).quickPreviewKeys.count(path));
        const MatchedCurve curve =
            engine.matchCameraColor(path, RenderEngineProbe::picture(engine).pristine, "rtmatched2");
        QVERIFY(curve.valid);
        // The patches' luminance fills the lower half of the curve's inputs;
        // above it the fit only extends the curve.
        for (int i = 3; i <= 9; ++i) {
            const float x = float(i) * curve.scale / 18;
            QVERIFY2(std::fabs(curve.points[std::size_t(i)] - std::pow(x, 0.8f)) < 0.04f,
                     qPrintable(QString("point %1: %2").arg(i).arg(curve.points[std::size_t(i)])));
        }
        const std::string matchKey = matchedColorKey(path, "rtmatched2");
        const SaturationMatrix m = RenderEngineProbe::looks(engine).matchedMatrices[matchKey];
        QVERIFY2(std::fabs((m[0] - 0.2627f) / 0.7373f - 1.3f) < 0.1f, qPrintable(QString::number(m[0])));

        engine.useMatchedColor(matchKey);
        RenderEngineProbe::looks(engine).matchedCurve = matchedCurveFloats(curve);
        RenderEngineProbe::looks(engine).matchedCurveReady = curve.valid;
        Recipe r;
        r.noFilm = true;
        r.toneMapper = "rtmatched2";
        const PreparedLook look = engine.prepareLook(r, w, h, "camera.dng");
        QCOMPARE(look.setup.digitalUniforms.balance0.x, m[0]);
        QCOMPARE(look.setup.digitalUniforms.spline3.w, curve.scale);

        // The next run of the program finds the side file: no fit, even
        // without the camera's JPEG.
        f.jpegPreview.clear();
        QVERIFY(f.write(file));
        RenderEngine next(shippedFolders());
        RenderEngineProbe::decoder(next).quickPreviewKeys[path] =
            RenderEngineProbe::decoder(engine).quickPreviewKeys[path];
        const MatchedCurve kept =
            next.matchCameraColor(path, RenderEngineProbe::picture(engine).pristine, "rtmatched2");
        QCOMPARE(matchedCurveFloats(kept), matchedCurveFloats(curve));
        QCOMPARE(RenderEngineProbe::looks(next).matchedMatrices[matchKey], m);
    }

    // The camera JPEG read beside a decode serves the matched colour of its
    // own picture only; a film look, a tone mapper that never matches the
    // camera, or a picture whose match under the look's tone mapper is
    // known, reads nothing ahead. A match known under
    // another tone mapper does not stand in for it.
    void cameraJpegReadAheadServesItsOwnPicture()
    {
        const auto dngWithJpeg = [this](const char *name, QColor colour) {
            QImage image(1200, 800, QImage::Format_RGB32); // large enough to serve the match
            image.fill(colour);
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG", 95);
            DngFixture f = DngFixture::bayer(96, 64, "RGGB");
            f.samples.assign(std::size_t(96) * 64, 9000);
            f.white = 16000;
            f.jpegPreview = jpeg;
            const QString path = m_dir.filePath(QString::fromLatin1(name));
            return f.write(path) ? QFileInfo(path).absoluteFilePath().toStdString() : std::string();
        };
        const std::string red = dngWithJpeg("ahead-red.dng", Qt::red);
        const std::string blue = dngWithJpeg("ahead-blue.dng", Qt::blue);
        QVERIFY(!red.empty() && !blue.empty());
        const QImage redJpeg = sceneops::embeddedPreview(QString::fromStdString(red), 1600)
                                   .convertToFormat(QImage::Format_RGB888);
        const QImage blueJpeg = sceneops::embeddedPreview(QString::fromStdString(blue), 1600)
                                    .convertToFormat(QImage::Format_RGB888);
        QVERIFY(!redJpeg.isNull() && redJpeg != blueJpeg);

        RenderEngine engine(shippedFolders());
        DecodeKey key;
        key.path = QString::fromStdString(red);
        engine.readCameraJpegAhead(key, red, "rtmatched2"); // a film look: no match to make
        QVERIFY(!RenderEngineProbe::decoder(engine).cameraJpegAhead);

        key.noFilm = true;
        for (const char *unmatched : {"", "sigmoid", "filmic", "filmlike"}) {
            engine.readCameraJpegAhead(key, red, unmatched); // a look that never matches the camera
            QVERIFY2(!RenderEngineProbe::decoder(engine).cameraJpegAhead, unmatched);
        }
        engine.readCameraJpegAhead(key, red, "rtmatched2");
        QVERIFY(RenderEngineProbe::decoder(engine).cameraJpegAhead);
        QCOMPARE(engine.cameraJpeg(blue).rgb, blueJpeg); // another picture reads its own
        QCOMPARE(engine.cameraJpeg(red).rgb, redJpeg);
        QVERIFY(!RenderEngineProbe::decoder(engine).cameraJpegAhead); // taken once

        // Known under each other tone mapper (keyed by the path alone, or
        // by the path and the mapper): still read for rtmatched2.
        RenderEngineProbe::looks(engine).matchedCurves[matchedColorKey(red, "pure")] = MatchedCurve{};
        RenderEngineProbe::looks(engine).matchedCurves[matchedColorKey(red, "rtmatched3")] = MatchedCurve{};
        engine.readCameraJpegAhead(key, red, "rtmatched2");
        QVERIFY(RenderEngineProbe::decoder(engine).cameraJpegAhead);
        QCOMPARE(engine.cameraJpeg(red).rgb, redJpeg);

        RenderEngineProbe::looks(engine).matchedCurves[matchedColorKey(red, "rtmatched2")] = MatchedCurve{};
        engine.readCameraJpegAhead(key, red, "rtmatched2");
        QVERIFY(!RenderEngineProbe::decoder(engine).cameraJpegAhead);
        engine.readCameraJpegAhead(key, red, "pure");
        QVERIFY(!RenderEngineProbe::decoder(engine).cameraJpegAhead);
    }

    // The engine's fits of a rendering and a camera JPEG made from it with a
    // known curve and saturation: the curve comes back as 19 points and its
    // scale, and the matrix fitted after it carries the saturation.
    void matchedFitsRecoverAKnownCamera()
    {
        const std::vector<float> rendering = patchRendering();
        const QImage picture = pairJpeg(rendering, 1.3f);
        QVERIFY(!picture.isNull());
        const PreparedCameraJpeg jpeg = sceneops::prepareCameraJpeg(picture);
        const MatchedCurve fit = sceneops::fitMatchedCurve(rendering.data(), kPairWidth, kPairHeight, jpeg);
        QVERIFY(fit.valid);
        const float scale = fit.scale;
        QVERIFY(scale > 0.5f && scale <= 1.0f);
        QCOMPARE(fit.points[0], 0.0f);
        for (int i = 6; i <= 13; ++i) {
            const float x = float(i) * scale / 18;
            QVERIFY2(std::fabs(fit.points[std::size_t(i)] - std::pow(x, 0.8f)) < 0.04f,
                     qPrintable(QString("point %1: %2").arg(i).arg(fit.points[std::size_t(i)])));
        }
        const SaturationMatrix m =
            sceneops::fitMatchedMatrix(rendering.data(), kPairWidth, kPairHeight, jpeg, fit);
        const float implied = (m[0] - 0.2627f) / 0.7373f;
        QVERIFY2(std::fabs(implied - 1.3f) < 0.1f, qPrintable(QString::number(implied)));
        QVERIFY(sceneops::jpegChromaTarget(picture) > 0);
        // A JPEG too small to match gives no curve.
        QVERIFY(!sceneops::fitMatchedCurve(rendering.data(), kPairWidth, kPairHeight,
                                           sceneops::prepareCameraJpeg(picture.scaled(120, 90)))
                     .valid);
    }
};

QTEST_MAIN(EngineLookTest)
#include "tst_enginelook.moc"
