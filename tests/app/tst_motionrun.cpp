// The scripted run of the video editor, run as the program itself in a real
// window under Xvfb on a clip made by ffmpeg: export, playback report, lookup
// table and preview; a clip that cannot be opened ends at once with an error.

#include "ProgramRun.h"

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

    Finished run(const QStringList &arguments)
    {
        programrun::Options options;
        options.window = true;
        options.workingFolder = path("home");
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
                 "testsrc2=size=64x36:rate=25:duration=1",
                 "-f",
                 "lavfi",
                 "-i",
                 "sine=frequency=440:duration=1",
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

    void exportPlayLookupTableAndPreview()
    {
        const Finished f =
            run({"--export", path("out.mov"), "--codec", "hevc", "--play", "0.5", "--export-lut",
                 path("look.cube"), "--save-preview", path("preview.png"), path("clip.mov")});
        QVERIFY2(f.code == 0, qPrintable(f.err));
        QVERIFY2(f.out.contains(QRegularExpression("played \\d+\\.\\d s: \\d+ frames shown, .*\\(the clip is "
                                                   "25\\.000 fps\\)")),
                 qPrintable(f.out));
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
