// The command line's batch export, run as the program itself without a
// display: the shipped sample picture and the real camera samples become
// JPEGs of 1200 pixels on the long side that ExifTool accepts; a bad file
// among good ones is named, the good ones are written, and the exit code is 1.

#include "RealSamples.h"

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

    // A written JPEG of this size that ExifTool validates, carrying the
    // source's camera maker.
    static void checkJpeg(const QString &file, QSize size, const QString &source)
    {
        QImageReader reader(file);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), size);
        const QString validate = exiftool({QStringLiteral("-validate"), QStringLiteral("-warning"),
                                           QStringLiteral("-a"), QStringLiteral("-s"), file});
        QVERIFY2(validate.contains(QRegularExpression(QStringLiteral("Validate\\s*: OK"))),
                 qPrintable(validate));
        const QString make = exiftool({QStringLiteral("-s3"), QStringLiteral("-Make"), file}).trimmed();
        const QString sourceMake =
            exiftool({QStringLiteral("-s3"), QStringLiteral("-Make"), source}).trimmed();
        QVERIFY2(!make.isEmpty() && sourceMake.startsWith(make), qPrintable(make + " / " + sourceMake));
    }

    // What the program says at the end: its last lines, after whatever the
    // libraries printed before.
    static QString report(const QString &err)
    {
        const qsizetype at =
            err.indexOf(QRegularExpression(QStringLiteral("^Export"), QRegularExpression::MultilineOption));
        return at < 0 ? err : err.mid(at);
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
        QCOMPARE(report(f.err), QStringLiteral("Exported 1 pictures\n"));
        checkJpeg(path("home/out/colorchecker.jpg"), QSize(1200, 800), samplePicture());
    }

    // A missing picture between two good ones: both good ones are written,
    // the missing one is named, and the run fails.
    void badAmongGood()
    {
        QFile::copy(samplePicture(), path("second.dng"));
        const Finished f = run({QStringLiteral("--export-batch"), path("mixed"), samplePicture(),
                                path("nothing-here.dng"), path("second.dng")});
        QCOMPARE(f.code, 1);
        QVERIFY2(report(f.err).startsWith(
                     QStringLiteral("Exported 2 of 3 pictures\nSome pictures could not be exported:\n"
                                    "nothing-here.dng: ")),
                 qPrintable(f.err));
        QVERIFY(QFileInfo::exists(path("mixed/colorchecker.jpg")));
        QVERIFY(QFileInfo::exists(path("mixed/second.jpg")));
        QVERIFY(!QFileInfo::exists(path("mixed/nothing-here.jpg")));
    }

    // Every real camera sample in one batch, with a copy of one cut short
    // among them: that one is named, the others are written.
    void realSamples()
    {
        REQUIRE_REAL_SAMPLES();
        const QDir samples(realsamples::folder());
        struct Expected {
            const char *file;
            QSize size; // the sensor's picture area, long edge at most 1200
        };
        const Expected good[] = {
            {"canon-eos-550d-magiclantern-colorchart.dng", QSize(1200, 800)},
            {"lg-h815-lossy-linear.dng", QSize(600, 338)},
            {"nikon-coolscan-iv-ed-scanner.nef", QSize(869, 593)},
            {"gopro-hero6-vc5.gpr", QSize(1200, 900)},
        };
        QFile whole(samples.filePath(QString::fromLatin1(good[0].file)));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QFile cut(path("cut-short.dng"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(whole.size() / 3));
        cut.close();

        QStringList arguments{QStringLiteral("--export-batch"), path("real"), samples.filePath(good[0].file),
                              samples.filePath(good[1].file), cut.fileName()};
        for (const Expected &e : {good[2], good[3]})
            arguments << samples.filePath(QString::fromLatin1(e.file));
        const Finished f = run(arguments);
        QCOMPARE(f.code, 1);
        const QStringList lines = report(f.err).split(QLatin1Char('\n'));
        QVERIFY2(lines.size() == 4, qPrintable(f.err));
        QCOMPARE(lines[0], QStringLiteral("Exported 4 of 5 pictures"));
        QCOMPARE(lines[1], QStringLiteral("Some pictures could not be exported:"));
        QVERIFY2(lines[2].startsWith(QStringLiteral("cut-short.dng: ")), qPrintable(lines[2]));
        for (const Expected &e : good) {
            const QString source = samples.filePath(QString::fromLatin1(e.file));
            checkJpeg(path("real/") + QFileInfo(source).completeBaseName() + ".jpg", e.size, source);
        }
        QVERIFY(!QFileInfo::exists(path("real/cut-short.jpg")));
    }
};

QTEST_GUILESS_MAIN(TestExportBatch)
#include "tst_exportbatch.moc"
