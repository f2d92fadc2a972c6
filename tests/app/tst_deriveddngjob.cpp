// The --denoise-dng and --superscale-dng jobs: how their values are read, and
// the program run as a user runs it on a copy of a sample RAW, without the
// AI models and with small stand-in models in the folder the program names.
// The derived DNGs of every job, the HDR merge's too, are read back by LibRaw
// and by our own decode and must develop as their source does.
#include "ProgramRun.h"
#include "RealSamples.h"
#include "app/DerivedDngJob.h"
#include "engine/RenderEngine.h"
#include "platform/AppData.h"
#include "raw/RawFixtures.h"
#include "raw/libraw/LibRawOpen.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <array>

namespace {

using Rgb = std::array<double, 3>;

// The fixture camera's response to a tungsten light (CIE A), green 1: the
// as-shot white of the drawn pictures, far from the D65 of the matrices.
Rgb tungstenNeutral()
{
    const auto &m = fixturecamera::kColorMatrix;
    const double X = 1.0985, Y = 1.0, Z = 0.35585;
    const Rgb c{m[0] * X + m[1] * Y + m[2] * Z, m[3] * X + m[4] * Y + m[5] * Z,
                m[6] * X + m[7] * Y + m[8] * Z};
    return {c[0] / c[1], 1.0, c[2] / c[1]};
}

// Left, a grey card under the tungsten light; right, an orange patch. One
// frame of a bracket: `gain` times the light, shot at `exposureTime`.
constexpr int kSceneWidth = 128, kSceneHeight = 96;
const QRect kGreyCard(12, 12, 40, 72);
const QRect kOrangePatch(76, 12, 40, 72);

DngFixture tungstenScene(double gain, double exposureTime)
{
    const Rgb n = tungstenNeutral();
    DngFixture f = fixtures::camera(DngFixture::bayer(kSceneWidth, kSceneHeight, "RGGB"), [=](int x, int) {
        return x < kSceneWidth / 2 ? Rgb{0.15 * gain * n[0], 0.15 * gain, 0.15 * gain * n[2]}
                                   : Rgb{0.2 * gain, 0.09 * gain, 0.03 * gain};
    });
    f.asShotNeutral = n;
    f.exposureTime = exposureTime;
    return f;
}

QRect scaledBy(const QRect &box, int factor)
{
    return {box.x() * factor, box.y() * factor, box.width() * factor, box.height() * factor};
}

// The mean of a box of LibRaw's development with the camera's white balance,
// linear 16-bit sRGB; all -1 when LibRaw cannot develop the file.
Rgb libRawAsShot(const QString &file, const QRect &box)
{
    const LibRawFile raw = openLibRaw(file.toStdString(), true);
    if (!raw)
        return {-1, -1, -1};
    libraw_output_params_t &params = raw->imgdata.params;
    params.use_camera_wb = 1;
    params.output_bps = 16;
    params.gamm[0] = params.gamm[1] = 1.0;
    params.no_auto_bright = 1;
    if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS)
        return {-1, -1, -1};
    int error = 0;
    libraw_processed_image_t *image = raw->dcraw_make_mem_image(&error);
    if (!image)
        return {-1, -1, -1};
    Rgb sum{};
    const auto *data = reinterpret_cast<const ushort *>(image->data);
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            for (int c = 0; c < 3; ++c)
                sum[size_t(c)] += data[(size_t(y) * image->width + size_t(x)) * 3 + size_t(c)];
    LibRaw::dcraw_clear_mem(image);
    const double count = double(box.width()) * box.height();
    return {sum[0] / count, sum[1] / count, sum[2] / count};
}

// The mean working RGB of a box of our own decode with the white balance
// given ("as-shot", or "film" under D55 as Film Edit develops new pictures).
struct Decoded {
    Rgb grey, orange;
    double asShotKelvin = 0;
};

Decoded decodeOf(RenderEngine &engine, const QString &file, const std::string &whiteBalance, int factor)
{
    DecodeKey key;
    key.path = file;
    key.previewSize = 0;
    key.whiteBalance = whiteBalance;
    const DecodedPicture p = engine.decode(key);
    const auto mean = [&](const QRect &box) {
        Rgb sum{};
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                for (int c = 0; c < 3; ++c)
                    sum[size_t(c)] +=
                        p.pixels[(size_t(y) * size_t(p.width) + size_t(x)) * size_t(p.channels) + size_t(c)];
        const double count = double(box.width()) * box.height();
        return Rgb{sum[0] / count, sum[1] / count, sum[2] / count};
    };
    return {mean(scaledBy(kGreyCard, factor)), mean(scaledBy(kOrangePatch, factor)), p.asShotTemperature};
}

QString rgbText(const Rgb &v)
{
    return QStringLiteral("%1 %2 %3").arg(v[0], 0, 'g', 4).arg(v[1], 0, 'g', 4).arg(v[2], 0, 'g', 4);
}

bool closeTo(const Rgb &a, const Rgb &b, double tolerance)
{
    for (int c = 0; c < 3; ++c)
        if (std::fabs(a[size_t(c)] - b[size_t(c)]) > tolerance * std::max({b[0], b[1], b[2]}))
            return false;
    return true;
}

} // namespace

class TestDerivedDngJob : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    // The exit code and the error lines of a run in the test's folder; the
    // data folder from the environment unless it is empty.
    std::pair<int, QString> run(const QStringList &arguments, const QString &dataFolder = "data/halvex")
    {
        programrun::Options options;
        if (!dataFolder.isEmpty())
            options.env.insert("HALVEX_DATA_FOLDER", path(dataFolder));
        const programrun::Finished f = programrun::run(dir.path(), arguments, options);
        return {f.code, f.err};
    }

    // The models folder the program names when a model is missing.
    QString namedModelsFolder(const QString &dataFolder)
    {
        auto [code, errors] = run({"--fetch-model", "upscale"}, dataFolder);
        static const QRegularExpression named("The AI models folder is\n([^\n]+)\n");
        const QRegularExpressionMatch match = named.match(errors);
        if (code != 1 || !match.hasMatch() ||
            !errors.contains("upscale-realplksr/model_x2.onnx (29,627,920 bytes)"))
            qWarning("%s", qPrintable(errors));
        return match.captured(1);
    }

    // The tests' stand-in networks, placed where the program looks.
    static bool placeModels(const QString &folder)
    {
        const QString from = qEnvironmentVariable("HALVEX_AI_TEST_MODELS");
        for (const char *model : {"rawdenoise-nind/model_linear.onnx", "rawdenoise-nind/model_bayer.onnx",
                                  "upscale-realplksr/model_x2.onnx"}) {
            const QString target = folder + "/" + model;
            if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(from + "/" + model, target))
                return false;
        }
        return true;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void noiseRequests()
    {
        using derivedjob::NoiseRequest;
        NoiseRequest r = derivedjob::noiseRequestOf("s:70");
        QCOMPARE(int(r.kind), int(NoiseRequest::Kind::Standard));
        QCOMPARE(r.level, 70);
        QVERIFY(!r.enhanced);

        r = derivedjob::noiseRequestOf("e:50");
        QCOMPARE(int(r.kind), int(NoiseRequest::Kind::Enhanced));
        QCOMPARE(r.level, 100);
        QVERIFY(r.enhanced);
        QCOMPARE(r.enhanced->strength, 0.5f);
        QCOMPARE(r.enhanced->detail, 0.6f);
        QCOMPARE(r.enhanced->sharpness, 0.4f);
        QCOMPARE(r.enhanced->color, 0.25f);
        QCOMPARE(r.enhanced->grain, 0.0f);
        QCOMPARE(r.enhanced->shadows, 0.0f);
        QVERIFY(!r.enhanced->twoPass);

        r = derivedjob::noiseRequestOf("e:,10,,5,1,2,1");
        QCOMPARE(r.enhanced->strength, 0.0f);
        QCOMPARE(r.enhanced->detail, 0.1f);
        QCOMPARE(r.enhanced->sharpness, 0.0f);
        QCOMPARE(r.enhanced->shadows, 0.02f);
        QVERIFY(r.enhanced->twoPass);

        QCOMPARE(int(derivedjob::noiseRequestOf("80").kind), int(NoiseRequest::Kind::Stored));
    }

    void superScaleKinds()
    {
        QCOMPARE(derivedjob::superScaleKindOf(false, "2"), 0);
        QCOMPARE(derivedjob::superScaleKindOf(true, "1"), 1);
        QCOMPARE(derivedjob::superScaleKindOf(true, "x"), 1);
        QCOMPARE(derivedjob::superScaleKindOf(true, "2"), 2);
        QCOMPARE(derivedjob::superScaleKindOf(true, "3"), 2);
    }

    // Without the models each job says why, ends with 1 and leaves no file;
    // a missing picture gives the Document's open error.
    void runsWithoutModels()
    {
        REQUIRE_REAL_SAMPLES();
        QVERIFY(QFile::copy(realsamples::path("lg-h815-lossy-linear.dng"), path("shot.dng")));

        // The line names the file, its size and the folder it goes in.
        const QString folder = path("data/halvex/models");
        auto [code, errors] = run({"--denoise-dng", "50", "shot.dng"});
        QCOMPARE(code, 1);
        QVERIFY2(errors.contains("AI noise removal could not run: the model rawdenoise-nind/model_") &&
                     errors.contains(" bytes, model \"denoise\") in the AI models folder " + folder),
                 qPrintable(errors));
        auto [scaleCode, scaleErrors] = run({"--superscale-dng", "1", "shot.dng"});
        QCOMPARE(scaleCode, 1);
        QVERIFY2(scaleErrors.contains(
                     "Super Scale could not run: the model upscale-realplksr/model_x2.onnx has not "
                     "been downloaded: put the file upscale-realplksr/model_x2.onnx (29,627,920 "
                     "bytes, model \"upscale\") in the AI models folder " +
                     folder),
                 qPrintable(scaleErrors));
        QCOMPARE(QDir(dir.path()).entryList({"shot-*"}, QDir::Files), QStringList());

        auto [missingCode, missingErrors] = run({"--denoise-dng", "50", "missing.dng"});
        QCOMPARE(missingCode, 1);
        QVERIFY2(missingErrors.contains("missing.dng"), qPrintable(missingErrors));
    }

    // Models put in the folder the program names are the ones its AI steps
    // run: both jobs write their DNG.
    void runsWithModelsWhereTheProgramLooks()
    {
        REQUIRE_REAL_SAMPLES();
        QFile::remove(path("shot.dng"));
        QVERIFY(QFile::copy(realsamples::path("lg-h815-lossy-linear.dng"), path("shot.dng")));
        const QString models = namedModelsFolder("data/placed");
        QCOMPARE(models, path("data/placed/models"));
        QVERIFY(placeModels(models));

        auto [code, errors] = run({"--denoise-dng", "50", "shot.dng"}, "data/placed");
        QVERIFY2(code == 0, qPrintable(errors));
        QVERIFY(QFileInfo(path("shot-NR.dng")).size() > 0);
        auto [scaleCode, scaleErrors] = run({"--superscale-dng", "1", "shot.dng"}, "data/placed");
        QVERIFY2(scaleCode == 0, qPrintable(scaleErrors));
        QVERIFY(QFileInfo(path("shot-2x.dng")).size() > 0);
    }

    // Each derived DNG of a picture shot under tungsten light: LibRaw
    // develops its grey card grey as shot, and our own decode gives the
    // source's colours, as shot and under Film Edit's daylight film, with
    // the source's as-shot temperature.
    void derivedDngsDevelopAsTheirSource()
    {
        QVERIFY(tungstenScene(1, 1.0 / 60).write(path("tungsten.dng")));
        // The merge's reference is the brighter frame, four times the light.
        QVERIFY(tungstenScene(4, 1.0 / 15).write(path("tungsten-bright.dng")));
        const QString models = namedModelsFolder("data/tungsten");
        QVERIFY(placeModels(models));
        const QStringList jobs[] = {{"--denoise-dng", "50", "tungsten.dng"},
                                    {"--superscale-dng", "1", "tungsten.dng"},
                                    {"--hdr-merge", "0", "tungsten.dng", "tungsten-bright.dng"}};
        for (const QStringList &job : jobs) {
            auto [code, errors] = run(job, "data/tungsten");
            QVERIFY2(code == 0, qPrintable(errors));
        }

        RenderEngine engine(makeAppData());
        struct Derived {
            const char *file;
            const char *source;
            int factor;
        };
        for (const Derived &d :
             {Derived{"tungsten-NR.dng", "tungsten.dng", 1}, Derived{"tungsten-2x.dng", "tungsten.dng", 2},
              Derived{"tungsten-HDR.dng", "tungsten-bright.dng", 1}}) {
            const QString file = path(d.file);
            const Rgb grey = libRawAsShot(file, scaledBy(kGreyCard, d.factor));
            QVERIFY2(grey[1] > 0 && closeTo(grey, {grey[1], grey[1], grey[1]}, 0.03),
                     qPrintable(QStringLiteral("%1: LibRaw's grey card %2").arg(d.file, rgbText(grey))));

            for (const char *whiteBalance : {"as-shot", "film"}) {
                const Decoded source = decodeOf(engine, path(d.source), whiteBalance, 1);
                const Decoded derived = decodeOf(engine, file, whiteBalance, d.factor);
                const QString what = QStringLiteral("%1, %2: ").arg(d.file, whiteBalance);
                QVERIFY2(closeTo(derived.grey, source.grey, 0.03),
                         qPrintable(what + rgbText(derived.grey) + " against " + rgbText(source.grey)));
                QVERIFY2(closeTo(derived.orange, source.orange, 0.03),
                         qPrintable(what + rgbText(derived.orange) + " against " + rgbText(source.orange)));
                QVERIFY2(std::fabs(derived.asShotKelvin - source.asShotKelvin) < 30,
                         qPrintable(what + QString::number(derived.asShotKelvin) + " K against " +
                                    QString::number(source.asShotKelvin) + " K"));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestDerivedDngJob)
#include "tst_deriveddngjob.moc"
