// The road of a render through the engine: real camera files, a JPEG and a
// grey-card DNG are decoded, loaded, resolved and prepared with the default
// recipe, their scene synced and rendered through the film renderer on both
// roads (Film Edit and RAW Edit). A grey card DNG calibrated under two
// lights decodes grey, as LibRaw reads it.
#include "EngineFixtures.h"
#include "engine/RenderEngineProbe.h"
#include "film/gpu/FilmRenderer.h"
#include "raw/RawFixtures.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cctype>
#include <cstdio>
#include <unistd.h>

using namespace enginetest;

namespace {

struct Rendered {
    QSize size;
    std::vector<std::uint8_t> display;
};

// What the render does for one recipe: resolve, prepare, masks, scene, run.
Rendered render(RenderEngine &engine, const Recipe &recipe)
{
    engine.applyPerspective(recipe.frameGeometry);
    const ResolvedRecipe resolved = engine.resolve(recipe);
    const PreparedLook look = engine.prepareLook(
        resolved.recipe, RenderEngineProbe::picture(engine).source.width,
        RenderEngineProbe::picture(engine).source.height, RenderEngineProbe::picture(engine).fileName);
    engine.maskLayers(resolved.recipe);
    engine.syncScene(resolved.recipe);
    RenderEngineProbe::device(engine).filmRenderer->prepare(look.setup);
    Rendered out;
    RenderEngineProbe::device(engine).filmRenderer->run(&out.display, nullptr, nullptr);
    out.size = RenderEngineProbe::device(engine).filmRenderer->outputSize();
    return out;
}

// Standard error of the calls made inside, as text.
template <typename Body> QByteArray capturedStderr(Body body)
{
    std::fflush(stderr);
    QTemporaryFile file;
    if (!file.open())
        return {};
    const int saved = dup(2);
    dup2(file.handle(), 2);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    file.seek(0);
    return file.readAll();
}

// Each channel's share of the mean of the middle half of a decode.
std::array<double, 3> centreShares(const DecodedPicture &p)
{
    std::array<double, 3> sum{};
    for (int y = p.height / 4; y < p.height * 3 / 4; ++y)
        for (int x = p.width / 4; x < p.width * 3 / 4; ++x)
            for (int c = 0; c < 3; ++c)
                sum[size_t(c)] += p.pixels[(size_t(y) * size_t(p.width) + size_t(x)) * 4 + size_t(c)];
    const double total = sum[0] + sum[1] + sum[2];
    return {sum[0] / total, sum[1] / total, sum[2] / total};
}

// The same of a binary PPM of 16-bit samples (big-endian); zeros when the
// bytes are no such picture.
std::array<double, 3> ppmCentreShares(const QByteArray &ppm)
{
    QList<QByteArray> header;
    qsizetype at = 0;
    while (header.size() < 4 && at < ppm.size()) {
        while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at])))
            ++at;
        const qsizetype start = at;
        while (at < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[at])))
            ++at;
        header.push_back(ppm.mid(start, at - start));
    }
    ++at;
    if (header.size() < 4 || header[0] != "P6" || header[3].toInt() <= 255)
        return {};
    const int w = header[1].toInt(), h = header[2].toInt();
    if (w <= 0 || h <= 0 || ppm.size() - at < qsizetype(w) * h * 6)
        return {};
    const auto *bytes = reinterpret_cast<const unsigned char *>(ppm.constData() + at);
    std::array<double, 3> sum{};
    for (int y = h / 4; y < h * 3 / 4; ++y)
        for (int x = w / 4; x < w * 3 / 4; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = ((size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)) * 2;
                sum[size_t(c)] += bytes[i] << 8 | bytes[i + 1];
            }
    const double total = sum[0] + sum[1] + sum[2];
    return {sum[0] / total, sum[1] / total, sum[2] / total};
}

} // namespace

class EngineSamplesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_cameras;

    AppData folders()
    {
        AppData a = shippedFolders();
        a.camerasXml = m_cameras;
        return a;
    }

    void renderBothRoads(RenderEngine &engine, int width, int height, bool greyCard)
    {
        for (const bool rawEdit : {false, true}) {
            Recipe recipe;
            recipe.noFilm = rawEdit;
            const Rendered shown = render(engine, recipe);
            const QByteArray road = rawEdit ? "RAW Edit" : "Film Edit";
            QCOMPARE(shown.size, QSize(width, height));
            QCOMPARE(shown.display.size(), std::size_t(width) * std::size_t(height) * 4);
            if (!greyCard)
                continue;
            const auto mean = centreMean8(shown.display, width, height);
            const QString text =
                QStringLiteral("%1: %2 %3 %4").arg(road).arg(mean[0]).arg(mean[1]).arg(mean[2]);
            QVERIFY2(mean[1] > 40 && mean[1] < 220, qPrintable(text));
            QVERIFY2(std::fabs(mean[0] - mean[1]) <= 2 && std::fabs(mean[2] - mean[1]) <= 2,
                     qPrintable(text));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        isolate(m_dir.path());
        m_cameras = fixtures::writeCameraDatabase(m_dir.path());
        compute::prepare();
    }

    void greyCardDngRendersNeutral()
    {
        using namespace fixtures;
        // A card of 16 % green lit by the film's D55 daylight, which the
        // default decode balances for.
        const auto &m = fixturecamera::kColorMatrix;
        const double x = 0.33242, y = 0.34743, X = x / y, Z = (1.0 - x - y) / y;
        const std::array<double, 3> c{m[0] * X + m[1] + m[2] * Z, m[3] * X + m[4] + m[5] * Z,
                                      m[6] * X + m[7] + m[8] * Z};
        const std::array<double, 3> n{c[0] / c[1], 1.0, c[2] / c[1]};
        const Scene card = [n](int, int) { return std::array<double, 3>{n[0] * 0.16, 0.16, n[2] * 0.16}; };
        DngFixture f = camera(DngFixture::bayer(96, 64, "RGGB"), card);
        f.asShotNeutral = n;
        const QString file = m_dir.filePath("card.dng");
        QVERIFY(f.write(file));
        RenderEngine engine(folders());
        DecodeKey key;
        key.path = file;
        DecodedPicture picture = engine.decode(key);
        const LoadedPicture loaded = engine.load(picture, file);
        QCOMPARE(loaded.width, 96);
        renderBothRoads(engine, 96, 64, true);
    }

    void greyCardJpegRendersNeutral()
    {
        const QString file = m_dir.filePath("card.jpg");
        QVERIFY(writeGreyImage(file, 120, 80, 118));
        RenderEngine engine(folders());
        DecodeKey key;
        key.path = file;
        DecodedPicture picture = engine.decode(key);
        engine.load(picture, file);
        renderBothRoads(engine, 120, 80, true);
    }

    void realSamples()
    {
        REQUIRE_REAL_SAMPLES();
        const QString folder = fixtures::samplesFolder();
        const QStringList files =
            QDir(folder).entryList({"*.dng", "*.nef", "*.gpr"}, QDir::Files, QDir::Name);
        QVERIFY(!files.isEmpty());
        for (const QString &name : files) {
            RenderEngine engine(shippedFolders());
            DecodeKey key;
            key.path = QDir(folder).filePath(name);
            DecodedPicture picture;
            try {
                picture = engine.decode(key);
            } catch (const std::runtime_error &e) {
                // Only a file our readers cannot take may fail, and with a message.
                QVERIFY2(name.endsWith(".gpr"), qPrintable(name + ": " + QString::fromUtf8(e.what())));
                QVERIFY(std::strlen(e.what()) > 0);
                continue;
            }
            const int w = picture.width, h = picture.height;
            QVERIFY2(w > 0 && h > 0, qPrintable(name));
            engine.load(picture, key.path);
            for (float v : RenderEngineProbe::picture(engine).source.pixels)
                QVERIFY(std::isfinite(v));
            renderBothRoads(engine, w, h, false);
        }
    }

    // A DNG calibrated under tungsten and D50 (the GoPro sample's matrices),
    // of a grey card lit by daylight at the film's D55. LibRaw reads the file
    // with its own white balance as a grey card (dcraw_emu -w, linear
    // output); the decode balanced for the film's light, through the matrix
    // for that light, must make the card grey too, and the white picker must
    // find that light on a decode balanced for another.
    void dualIlluminantCardDecodesGrey()
    {
        using namespace fixtures;
        const MatrixRows<double> tungsten{1.8331,  -0.8166, -0.2478, 0.1391, 0.8961,
                                          -0.0367, 0.0822,  0.0662,  0.2597};
        const MatrixRows<double> d50{1.0344, -0.421, -0.062, -0.2315, 1.0625, 0.1948, 0.0093, 0.1058, 0.5541};
        // D55 seen through the D50 matrix: beyond the pair, the nearer light's.
        const double x = 0.33242, y = 0.34743, X = x / y, Z = (1.0 - x - y) / y;
        const float3 c = matrixFromRows(d50) * float3{float(X), 1.0f, float(Z)};
        const std::array<double, 3> n{c.r / c.g, 1.0, c.b / c.g};
        const double level = 0.3 / std::max({n[0], n[1], n[2]});
        DngFixture f = camera(DngFixture::bayer(96, 64, "RGGB"), [&](int, int) {
            return std::array<double, 3>{n[0] * level, level, n[2] * level};
        });
        f.colorMatrix = tungsten;
        f.calibrationIlluminant1 = 3; // Tungsten
        f.colorMatrix2 = d50;
        f.calibrationIlluminant2 = 23; // D50
        f.asShotNeutral = n;
        // A camera the camera colour file does not know: the file's matrices serve.
        f.model = "Testcam 2";
        const QString file = m_dir.filePath("dual-card.dng");
        QVERIFY(f.write(file));

        QProcess libraw;
        libraw.start("dcraw_emu", {"-w", "-4", "-Z", "-", file});
        QVERIFY2(libraw.waitForFinished(60000) && libraw.exitCode() == 0,
                 libraw.readAllStandardError().constData());
        const std::array<double, 3> read = ppmCentreShares(libraw.readAllStandardOutput());
        const QString theirs = QString("dcraw_emu -w: %1 %2 %3").arg(read[0]).arg(read[1]).arg(read[2]);
        for (double share : read)
            QVERIFY2(std::fabs(share - 1.0 / 3.0) < 0.01, qPrintable(theirs));

        RenderEngine engine(folders());
        DecodeKey key;
        key.path = file;
        key.whiteBalance = "film";
        key.filmLight = "D55";
        const DecodedPicture decoded = engine.decode(key);
        const std::array<double, 3> ours = centreShares(decoded);
        const QString text =
            QString("%1; decoded: %2 %3 %4").arg(theirs).arg(ours[0]).arg(ours[1]).arg(ours[2]);
        qInfo("%s", qPrintable(text));
        for (double share : ours)
            QVERIFY2(std::fabs(share - 1.0 / 3.0) < 0.005, qPrintable(text));

        // Balanced for tungsten, through the tungsten matrix, the card is
        // blue; the white picker reads it through the matrix for the card's
        // own white and finds the film's D55 (5501.5 K, tint 10.0).
        key.whiteBalance = "tungsten";
        DecodedPicture blue = engine.decode(key);
        engine.load(blue, file);
        const auto picked = engine.pickWhiteBalance(PointD{0.5, 0.5});
        QVERIFY(picked);
        QVERIFY2(std::fabs(picked->first - 5501.5) < 15 && std::fabs(picked->second - 10.0) < 0.5,
                 qPrintable(QString("picked %1 K %2").arg(picked->first).arg(picked->second)));
    }

    // The 550D sample (an EF-S body) is offered its mount's lens profiles.
    void canonSampleListsLensProfiles()
    {
        REQUIRE_REAL_SAMPLES();
        const QString file =
            QDir(fixtures::samplesFolder()).filePath("canon-eos-550d-magiclantern-colorchart.dng");
        RenderEngine engine(shippedFolders());
        DecodeKey key;
        key.path = file;
        DecodedPicture picture = engine.decode(key);
        const LoadedPicture loaded = engine.load(picture, file);
        QVERIFY2(loaded.lensNames.size() > 1, qPrintable(loaded.camera));
        QVERIFY(loaded.lensNames.contains(QStringLiteral("Canon EF-S 18-55mm f/3.5-5.6 IS")));
    }

    void sceneTimingPrintsItsPhases()
    {
        RenderEngine engine(folders());
        DecodedPicture picture = rampPicture(64, 48);
        engine.load(picture, m_dir.filePath("timed.png"));
        engine.ensureGpu();
        Recipe recipe;
        recipe.clarity = 20;
        recipe.noFilm = true;
        RenderEngineProbe::scene(engine).lastSyncMs = 10; // no drag: a full sync
        qputenv("HALVEX_SCENE_TIMING", "1");
        const QByteArray text = capturedStderr([&] { engine.syncScene(recipe); });
        qunsetenv("HALVEX_SCENE_TIMING");
        QVERIFY2(text.startsWith("scene: picture 64x48, gpu 64x48, sized 1\n"), text.constData());
        int at = 0;
        for (const char *phase :
             {"copied", "mended, defringed", "range", "effects", "color", "sharpen", "keep"}) {
            const QByteArray line = QByteArray("  scene ") + QByteArray(phase).leftJustified(14, ' ') + " ";
            const int found = text.indexOf(line, at);
            QVERIFY2(found > at, qPrintable(QStringLiteral("no %1 line after %2 in\n%3")
                                                .arg(phase)
                                                .arg(at)
                                                .arg(QString::fromUtf8(text))));
            QVERIFY(text.indexOf(" ms\n", found) > found);
            at = found;
        }
        // Nothing changed: only the header.
        const QByteArray again = capturedStderr([&] {
            qputenv("HALVEX_SCENE_TIMING", "1");
            engine.syncScene(recipe);
            qunsetenv("HALVEX_SCENE_TIMING");
        });
        QCOMPARE(again.count('\n'), 1);
    }
};

QTEST_MAIN(EngineSamplesTest)
#include "tst_enginesamples.moc"
