// The scripted run of the video editor, run as the program itself in a real
// window under Xvfb on a clip made by ffmpeg: export, playback report, lookup
// table and preview; a clip that cannot be opened ends at once with an error.

#include "ProgramRun.h"
#include "PulseServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

using programrun::Finished;

QString runTool(const QString &program, const QStringList &arguments, int *code = nullptr)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(120000))
        p.kill();
    if (code)
        *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestMotionRun : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString path(const QString &name) const { return dir_.filePath(name); }

    Finished run(const QStringList &arguments, const QMap<QString, QString> &env = {})
    {
        programrun::Options options;
        options.window = true;
        options.workingFolder = path("home");
        options.env = env;
        return programrun::run(dir_.path(), arguments, options);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        if (QStandardPaths::findExecutable("xvfb-run").isEmpty())
            QFAIL("xvfb-run is missing (package xvfb)");
        int code = 0;
        runTool("ffmpeg",
                {"-nostdin",
                 "-hide_banner",
                 "-loglevel",
                 "error",
                 "-y",
                 "-f",
                 "lavfi",
                 "-i",
                 "testsrc2=size=64x36:rate=25:duration=4",
                 "-f",
                 "lavfi",
                 "-i",
                 "sine=frequency=440:duration=4",
                 "-pix_fmt",
                 "yuv420p10le",
                 "-c:v",
                 "libx265",
                 "-x265-params",
                 "log-level=error",
                 "-tag:v",
                 "hvc1",
                 "-color_range",
                 "tv",
                 "-colorspace",
                 "bt2020nc",
                 "-c:a",
                 "aac",
                 "-shortest",
                 path("clip.mov")},
                &code);
        QCOMPARE(code, 0);
    }

    // "--play 2" of a 4 s clip pauses once the clock passes 2 s and reports a
    // little more (the three idle ticks before the report). Muted, the sound
    // is still handed to the output when there is one: a sound server of its own.
    void exportPlayLookupTableAndPreview()
    {
        PulseServer pulse;
        QMap<QString, QString> env;
        if (pulse.running())
            env.insert("PULSE_SERVER", QString::fromLocal8Bit(pulse.address()));
        const Finished f = run({"--export", path("out.mov"), "--codec", "hevc", "--play", "2", "--export-lut",
                                path("look.cube"), "--save-preview", path("preview.png"), path("clip.mov")},
                               env);
        QVERIFY2(f.code == 0, qPrintable(f.err));
        const QRegularExpressionMatch played =
            QRegularExpression(
                "played (\\d+\\.\\d) s: (\\d+) frames shown, .*\\(the clip is 25\\.000 fps\\); "
                "(\\d+\\.\\d\\d) s of sound handed to the speakers\n")
                .match(f.out);
        QVERIFY2(played.hasMatch(), qPrintable(f.out));
        QVERIFY2(played.captured(1).toDouble() >= 2.0 && played.captured(1).toDouble() < 3.5,
                 qPrintable(f.out));
        QVERIFY2(played.captured(2).toInt() > 0, qPrintable(f.out));
        // The sink starts pulling once connected, later on a busy machine: some sound, not all of it.
        if (pulse.running())
            QVERIFY2(played.captured(3).toDouble() > 0.0, qPrintable(f.out));
        QVERIFY2(f.out.contains(QRegularExpression("export took \\d+\\.\\d s\n")), qPrintable(f.out));
        QVERIFY2(f.out.contains(QRegularExpression("\n[^\n]+  \\d+ ms\n$")), qPrintable(f.out));

        const QString stream =
            runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=codec_name,profile,pix_fmt", "-of", "default=nw=1", path("out.mov")});
        QVERIFY2(stream.contains("codec_name=hevc") && stream.contains("profile=Main 10") &&
                     stream.contains("pix_fmt=yuv420p10le"),
                 qPrintable(stream));
        int code = -1;
        runTool("ffmpeg",
                {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x36:duration=0.04", "-vf",
                 "lut3d=" + path("look.cube"), "-frames:v", "1", "-f", "null", "-"},
                &code);
        QCOMPARE(code, 0);
        const QImage preview(path("preview.png"));
        QCOMPARE(preview.size(), QSize(64, 36));
    }

    void aMissingClipEndsWithAnError()
    {
        const Finished f = run({"--export", path("never.mov"), path("missing.mov")});
        QCOMPARE(f.code, 1);
        QVERIFY2(f.err.contains("error: "), qPrintable(f.err));
        QVERIFY(!QFile::exists(path("never.mov")));
    }
};

QTEST_GUILESS_MAIN(TestMotionRun)
#include "tst_motionrun.moc"
