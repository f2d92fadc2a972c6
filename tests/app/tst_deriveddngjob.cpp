// The --denoise-dng and --superscale-dng jobs: how their values are read, and
// the program run as a user runs it on a copy of a sample RAW without the
// AI models installed.
#include "RealSamples.h"
#include "app/DerivedDngJob.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestDerivedDngJob : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    std::pair<int, QString> run(const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *folder : {"home", "config", "cache", "data", "run"})
            QDir().mkpath(path(QString::fromLatin1(folder)));
        QFile::setPermissions(path("run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert("HOME", path("home"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_CACHE_HOME", path("cache"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_RUNTIME_DIR", path("run"));
        env.insert("HALVEX_DATA_FOLDER", path("data/halvex"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(QCoreApplication::applicationDirPath() + "/halvex", arguments);
        if (!process.waitForFinished(240'000)) {
            process.kill();
            process.waitForFinished();
            return {-1, {}};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardError())};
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
};

QTEST_GUILESS_MAIN(TestDerivedDngJob)
#include "tst_deriveddngjob.moc"
