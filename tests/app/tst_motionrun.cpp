// The scripted run of the video editor, run as the program itself in a real
// window under Xvfb on a clip made by ffmpeg: export, playback report, lookup
// table and preview; a clip that cannot be opened ends at once with an error.
// An 8-bit Rec.709 clip: its table, applied by ffmpeg to the clip, gives the
// exported movie's colours; values the run cannot take end it before it starts.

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

#include <algorithm>
#include <cstdlib>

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

    // Colour bars of an ordinary 8-bit clip: the run warns that the clip may
    // not be log, and succeeds; ffmpeg's lut3d with the written table on the
    // clip gives the movie's colours within rounding (the patches, away from
    // the edges that chroma subsampling blurs), its black bar included.
    void eightBitClipTableAgreesWithTheMovie()
    {
        int code = -1;
        runTool("ffmpeg",
                {"-nostdin",
                 "-v",
                 "error",
                 "-y",
                 "-f",
                 "lavfi",
                 "-i",
                 "smptehdbars=size=320x180:rate=25:duration=0.4",
                 "-pix_fmt",
                 "yuv420p",
                 "-c:v",
                 "libx264",
                 "-qp",
                 "0",
                 "-color_range",
                 "tv",
                 "-colorspace",
                 "bt709",
                 "-color_primaries",
                 "bt709",
                 "-color_trc",
                 "bt709",
                 path("bars.mov")},
                &code);
        QCOMPARE(code, 0);
        const Finished f =
            run({"--export", path("graded.mov"), "--export-lut", path("bars.cube"), path("bars.mov")});
        QVERIFY2(f.code == 0, qPrintable(f.out + f.err));
        QVERIFY2(f.out.contains("Exported graded.mov"), qPrintable(f.out));
        QVERIFY2(f.err.contains("warning: This clip is 8-bit"), qPrintable(f.err));
        QVERIFY2(!f.err.contains("error:") && !f.err.contains("CUDA") && !f.err.contains("libcuda"),
                 qPrintable(f.err));

        const auto firstFrame = [&](const QString &movie, const QString &filters, const QString &png) {
            int c = -1;
            runTool(
                "ffmpeg",
                {"-nostdin", "-v", "error", "-y", "-i", movie, "-vf", filters, "-frames:v", "1", path(png)},
                &c);
            return c == 0 ? QImage(path(png)) : QImage();
        };
        const QString decode = "scale=in_range=tv:in_color_matrix=bt709,format=rgb24";
        const QImage table =
            firstFrame(path("bars.mov"), decode + ",lut3d=" + path("bars.cube"), "table.png");
        const QImage movie = firstFrame(path("graded.mov"), decode, "movie.png");
        QCOMPARE(table.size(), QSize(320, 180));
        QCOMPARE(movie.size(), QSize(320, 180));
        const QPoint patches[] = {{10, 50},   {50, 50},   {90, 50},  {110, 50}, {150, 50},  {190, 50},
                                  {250, 50},  {10, 125},  {50, 125}, {90, 125}, {130, 125}, {170, 125},
                                  {230, 125}, {290, 125}, {10, 165}, {50, 165}, {110, 165}};
        for (const QPoint &at : patches) {
            const QColor a = table.pixelColor(at), b = movie.pixelColor(at);
            const int worst = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                        std::abs(a.blue() - b.blue())});
            QVERIFY2(
                worst <= 3,
                qPrintable(
                    QString("at %1,%2: table %3 movie %4").arg(at.x()).arg(at.y()).arg(a.name(), b.name())));
        }
    }

    // Values a clip's run cannot take: named with what the option takes,
    // and nothing is written.
    void clipValuesAreChecked_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        QTest::newRow("codec") << QStringList{"--codec", "foo"}
                               << "--codec: \"foo\" is not accepted; it takes \"prores\"";
        QTest::newRow("recipe") << QStringList{"--recipe", "look.json"} << "--recipe is for still pictures";
        QTest::newRow("preset") << QStringList{"--apply-preset", "look.json"}
                                << "--apply-preset is for still pictures";
        QTest::newRow("randomize") << QStringList{"--randomize", "film"}
                                   << "--randomize is for still pictures";
    }
    void clipValuesAreChecked()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        programrun::Options options;
        options.workingFolder = path("home");
        const Finished f = programrun::run(
            dir_.path(), arguments + QStringList{"--export", path("refused.mov"), path("clip.mov")}, options);
        QCOMPARE(f.code, 2);
        QVERIFY2(f.err.contains(said), qPrintable(f.err));
        QVERIFY(!QFile::exists(path("refused.mov")));
    }

    // A graded movie is a QuickTime file: ProRes or HEVC in an MP4 is refused.
    void movieContainerIsQuickTime()
    {
        programrun::Options options;
        options.workingFolder = path("home");
        for (const char *codec : {"prores", "hevc"}) {
            const Finished f = programrun::run(
                dir_.path(), {"--codec", codec, "--export", path("g.mp4"), path("clip.mov")}, options);
            QCOMPARE(f.code, 2);
            QVERIFY2(f.err.contains("--export: \"" + path("g.mp4") +
                                    "\" is not accepted; it takes a path ending in .mov"),
                     qPrintable(f.err));
            QVERIFY(!QFile::exists(path("g.mp4")));
        }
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
