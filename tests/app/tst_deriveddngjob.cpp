// The --denoise-dng and --superscale-dng jobs: how their values are read, and
// the program run as a user runs it on a copy of a sample RAW, without the
// AI models and with small stand-in models in the folder the program names.
#include "ProgramRun.h"
#include "RealSamples.h"
#include "app/DerivedDngJob.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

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
        for (const char *model : {"rawdenoise-nind/model_linear.onnx", "upscale-realplksr/model_x2.onnx"}) {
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

        auto [code, errors] = run({"--denoise-dng", "50", "shot.dng"});
        QCOMPARE(code, 1);
        QVERIFY2(errors.contains("AI noise removal could not run: "), qPrintable(errors));
        auto [scaleCode, scaleErrors] = run({"--superscale-dng", "1", "shot.dng"});
        QCOMPARE(scaleCode, 1);
        QVERIFY2(scaleErrors.contains("Super Scale could not run: "), qPrintable(scaleErrors));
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
};

QTEST_GUILESS_MAIN(TestDerivedDngJob)
#include "tst_deriveddngjob.moc"
