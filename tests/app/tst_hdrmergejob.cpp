// The --hdr-merge job as a user runs it: the program started on a copy of a
// sample RAW, its lines, its exit code and the DNG it leaves.
#include "ProgramRun.h"
#include "RealSamples.h"
#include "engine/RenderEngine.h"
#include "platform/AppData.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using programrun::Finished;

class TestHdrMergeJob : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    // A run in the test's folder, on the synthetic bracket unless told not to.
    Finished run(const QStringList &arguments, bool synthetic = true)
    {
        programrun::Options options;
        if (synthetic)
            options.env.insert("HALVEX_TEST_HDR_SYNTH", "1");
        return programrun::run(dir.path(), arguments, options);
    }

    static QString exiftoolSoftware(const QString &file)
    {
        QProcess exiftool;
        exiftool.start("exiftool", {"-s3", "-Software", file});
        exiftool.waitForFinished(60'000);
        return QString::fromUtf8(exiftool.readAllStandardOutput()).trimmed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        REQUIRE_REAL_SAMPLES();
        const QString sample = realsamples::path("lg-h815-lossy-linear.dng");
        QVERIFY(QFile::copy(sample, path("bracket.dng")));
        QVERIFY(QFile::copy(sample, path("other.dng")));
        QVERIFY(QFile::copy(realsamples::path("nikon-coolscan-iv-ed-scanner.nef"), path("sized.nef")));
        // The LG's opcode list with a count of four billion, on which LibRaw's
        // loader spun for ever.
        QVERIFY(realsamples::writeChangedCopy("lg-h815-lossy-linear.dng", path("opcodes.dng"),
                                              {{12638, QByteArray(4, '\xff')}}));
        QFile plain(path("photo.jpg"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }

    // The synthetic bracket's shifts come back, the DNG names the merge of
    // three, our own RAW road reads it back at the picture's size, and a
    // second run takes the next free name.
    void syntheticBracketWritesTheHdrDng()
    {
        const Finished first = run({"--hdr-merge", "0", "bracket.dng"});
        QVERIFY2(first.code == 0, qPrintable(first.err));
        QVERIFY2(first.err.contains("hdr frame 0: ev -2.00 gain ") && first.err.contains("shift 7 -4\n") &&
                     first.err.contains("hdr frame 1: ev 0.00 gain 1.000 shift 0 0 (reference)\n") &&
                     first.err.contains("hdr frame 2: ev 2.00 gain ") && first.err.contains("shift -5 6\n"),
                 qPrintable(first.err));
        const QString target = path("bracket-HDR.dng");
        QVERIFY2(first.err.contains("wrote " + target + "\n"), qPrintable(first.err));
        QCOMPARE(exiftoolSoftware(target), QStringLiteral("Halvex 0.11.8 (HDR merge of 3)"));

        RenderEngine engine(makeAppData());
        DecodeKey key;
        key.path = target;
        const DecodedPicture decoded = engine.decode(key);
        QCOMPARE(decoded.width, 600);
        QCOMPARE(decoded.height, 338);

        const Finished second = run({"--hdr-merge", "0", "bracket.dng"});
        QCOMPARE(second.code, 0);
        QVERIFY2(second.err.contains("wrote " + path("bracket-HDR-2.dng") + "\n"), qPrintable(second.err));
    }

    // Killed at moments spread over a merge, a run leaves under a merge's
    // name only a finished DNG, never an empty or partial one that the next
    // merge would step around for good.
    void killedMergesLeaveOnlyFinishedFiles()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QDir d(folder.path());
        QVERIFY(QFile::copy(path("bracket.dng"), d.filePath("kill.dng")));
        programrun::Options options;
        options.env.insert("HALVEX_TEST_HDR_SYNTH", "1");
        const auto start = [&](QProcess &process) {
            process.setProcessEnvironment(programrun::environment(folder.path(), options));
            process.setWorkingDirectory(folder.path());
            process.start(QCoreApplication::applicationDirPath() + "/halvex",
                          {"--hdr-merge", "0", "kill.dng"});
            return process.waitForStarted(10'000);
        };
        // A whole run: how long it takes and how large its file is.
        QElapsedTimer clock;
        clock.start();
        {
            QProcess whole;
            QVERIFY(start(whole));
            QVERIFY(whole.waitForFinished(120'000));
            QCOMPARE(whole.exitCode(), 0);
        }
        const qint64 runMs = clock.elapsed();
        const qint64 finishedSize = QFileInfo(d.filePath("kill-HDR.dng")).size();
        QVERIFY(finishedSize > 0);

        for (int step = 1; step <= 12; ++step) {
            QProcess run;
            QVERIFY(start(run));
            QTest::qWait(int(runMs * step / 12));
            if (run.state() != QProcess::NotRunning) {
                run.kill(); // SIGKILL
                QVERIFY(run.waitForFinished(30'000));
            }
        }
        for (const QFileInfo &file : d.entryInfoList({"kill-HDR*.dng"}, QDir::Files | QDir::Hidden))
            QVERIFY2(file.size() == finishedSize,
                     qPrintable(QStringLiteral("%1: %2 bytes").arg(file.fileName()).arg(file.size())));
    }

    void refusalsEndWithTheirTextAndExitOne_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("synthetic");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain image first") << QStringList{"photo.jpg", "bracket.dng"} << false
                                           << "Could not merge to HDR: photo.jpg is not a RAW file\n";
        QTest::newRow("missing file")
            << QStringList{"nothing.dng", "other.dng"} << false << "Could not open nothing.dng: ";
        QTest::newRow("damaged opcode list first")
            << QStringList{"opcodes.dng", "other.dng"} << false
            << "Could not open opcodes.dng: " + path("opcodes.dng") + ": its DNG opcode list is damaged\n";
        QTest::newRow("damaged opcode list second")
            << QStringList{"other.dng", "opcodes.dng"} << false
            << "Could not merge to HDR: " + path("opcodes.dng") + ": its DNG opcode list is damaged\n";
        // Two RAWs of different sizes: the merge itself fails.
        QTest::newRow("worker error") << QStringList{"other.dng", "sized.nef"} << false
                                      << "Could not merge to HDR: the pictures are not all the same size; "
                                         "they must be one camera's bracket\n";
    }
    void refusalsEndWithTheirTextAndExitOne()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, synthetic);
        QFETCH(QString, text);
        const Finished finished = run(QStringList{"--hdr-merge", "1"} + files, synthetic);
        QVERIFY2(finished.err.contains(text), qPrintable(finished.err));
        QCOMPARE(finished.code, 1);
        QVERIFY(!QFile::exists(path(QFileInfo(files.front()).completeBaseName() + "-HDR.dng")));
    }

    // A FIFO named like the picture's sidecar would block the reader of the
    // XMP that goes into the merged DNG: it is passed over, named, and the
    // merge goes on.
    void fifoSidecarIsPassedOver()
    {
        QVERIFY(QFile::copy(realsamples::path("lg-h815-lossy-linear.dng"), path("piped.dng")));
        QCOMPARE(::mkfifo(QFile::encodeName(path("piped.dng.xmp")).constData(), 0600), 0);
        programrun::Options options;
        options.env.insert("HALVEX_TEST_HDR_SYNTH", "1");
        options.timeoutMs = 120'000;
        const Finished finished = programrun::run(dir.path(), {"--hdr-merge", "0", "piped.dng"}, options);
        QVERIFY2(!finished.timedOut, qPrintable(finished.err));
        QCOMPARE(finished.code, 0);
        QVERIFY2(
            finished.err.contains("passed over " + path("piped.dng.xmp") + ": it is not a regular file\n"),
            qPrintable(finished.err));
        QVERIFY(QFile::exists(path("piped-HDR.dng")));
    }
};

QTEST_GUILESS_MAIN(TestHdrMergeJob)
#include "tst_hdrmergejob.moc"
