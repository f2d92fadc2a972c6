// The command line's batch export, run as the program itself without a
// display: the shipped sample picture and the real camera samples become
// JPEGs of 1200 pixels on the long side that ExifTool accepts; a bad file
// among good ones is named, the good ones are written, and the exit code is 1.

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Finished {
    int code = -2;
    QString err;
};

QString exiftool(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("exiftool"), arguments);
    if (!p.waitForFinished(60000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestExportBatch : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString path(const QString &name) const { return dir_.filePath(name); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : env.keys())
            if (name.startsWith(QStringLiteral("HALVEX_")))
                env.remove(name);
        for (const char *folder : {"home", "config", "cache", "data", "run"}) {
            const QString p = path(QString::fromLatin1(folder));
            QDir().mkpath(p);
            QFile::setPermissions(p,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        env.insert(QStringLiteral("HOME"), path("home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("run"));
        // What tools/run.sh uses without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    Finished run(const QStringList &arguments)
    {
        QProcess p;
        p.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/halvex"));
        p.setArguments(arguments);
        p.setProcessEnvironment(environment());
        p.setWorkingDirectory(path("home"));
        p.start();
        Finished f;
        if (!p.waitForStarted(10000) || !p.waitForFinished(300000)) {
            p.kill();
            p.waitForFinished();
            return f;
        }
        f.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        f.err = QString::fromLocal8Bit(p.readAllStandardError());
        return f;
    }

    static QString samplePicture()
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/samples/colorchecker.dng");
    }

    // A written JPEG of this size that ExifTool validates, with camera data.
    static void checkJpeg(const QString &file, QSize size, const QString &make)
    {
        QImageReader reader(file);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), size);
        const QString validate = exiftool({QStringLiteral("-validate"), QStringLiteral("-warning"),
                                           QStringLiteral("-a"), QStringLiteral("-s"), file});
        QVERIFY2(validate.contains(QRegularExpression(QStringLiteral("Validate\\s*: OK"))),
                 qPrintable(validate));
        const QString tags = exiftool({QStringLiteral("-s3"), QStringLiteral("-Make"), file});
        QCOMPARE(tags.trimmed(), make);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
            QSKIP("exiftool is not installed");
    }

    // The picture every build ships, as the README's first command runs it;
    // the output folder is made when missing.
    void samplePictureExports()
    {
        QVERIFY2(QFileInfo::exists(samplePicture()), qPrintable(samplePicture()));
        const Finished f = run({QStringLiteral("--export-batch"), QStringLiteral("out"), samplePicture()});
        QVERIFY2(f.code == 0, qPrintable(f.err));
        QCOMPARE(f.err, QStringLiteral("Exported 1 pictures\n"));
        checkJpeg(path("home/out/colorchecker.jpg"), QSize(1200, 800), QStringLiteral("Halvex"));
    }

    // A missing picture between two good ones: both good ones are written,
    // the missing one is named, and the run fails.
    void badAmongGood()
    {
        QFile::copy(samplePicture(), path("second.dng"));
        const Finished f = run({QStringLiteral("--export-batch"), path("mixed"), samplePicture(),
                                path("nothing-here.dng"), path("second.dng")});
        QCOMPARE(f.code, 1);
        QVERIFY2(
            f.err.startsWith(QStringLiteral("Exported 2 of 3 pictures\nSome pictures could not be exported:\n"
                                            "nothing-here.dng: ")),
            qPrintable(f.err));
        QVERIFY(QFileInfo::exists(path("mixed/colorchecker.jpg")));
        QVERIFY(QFileInfo::exists(path("mixed/second.jpg")));
        QVERIFY(!QFileInfo::exists(path("mixed/nothing-here.jpg")));
    }

    // Every real camera sample in one batch. The GoPro file's compression is
    // one no reader of ours takes: it is named, the others are written.
    void realSamples()
    {
        const QDir samples(qEnvironmentVariable("HALVEX_SAMPLES"));
        if (!samples.exists(QStringLiteral("canon-eos-550d-magiclantern-colorchart.dng")))
            QSKIP("the real camera samples are not here");
        struct Expected {
            const char *file;
            QSize size;
            const char *make;
        };
        const Expected good[] = {
            {"canon-eos-550d-magiclantern-colorchart.dng", QSize(1200, 800), "Canon"},
            {"lg-h815-lossy-linear.dng", QSize(600, 338), "LG Mobile"},
            {"nikon-coolscan-iv-ed-scanner.nef", QSize(869, 593), "Nikon"},
        };
        const QString bad = QStringLiteral("gopro-hero6-vc5.gpr");
        QStringList arguments{QStringLiteral("--export-batch"), path("real")};
        for (const Expected &e : good)
            arguments << samples.filePath(QString::fromLatin1(e.file));
        arguments << samples.filePath(bad);
        const Finished f = run(arguments);
        QCOMPARE(f.code, 1);
        QVERIFY2(f.err.contains(QStringLiteral("\n") + bad + QStringLiteral(": ")), qPrintable(f.err));
        QVERIFY2(f.err.startsWith(QStringLiteral("Exported 3 of 4 pictures\n")), qPrintable(f.err));
        for (const Expected &e : good) {
            const QString jpeg =
                path("real/") + QFileInfo(QString::fromLatin1(e.file)).completeBaseName() + ".jpg";
            checkJpeg(jpeg, e.size, QString::fromLatin1(e.make));
        }
        QVERIFY(!QFileInfo::exists(path("real/gopro-hero6-vc5.jpg")));
    }
};

QTEST_GUILESS_MAIN(TestExportBatch)
#include "tst_exportbatch.moc"
