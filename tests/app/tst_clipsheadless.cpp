// A clip graded by the program itself on a machine without a display or GPU:
// the movie and its .cube are written off screen on the CPU executor, and
// agree with those the compute device (lavapipe) writes.

#include "ProgramRun.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using programrun::Finished;

// A tool's standard output, or nothing when it fails.
std::optional<QByteArray> runTool(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

// Every 10-bit sample of a clip's frames, plane after plane, in 4:2:2 (the
// export's ProRes); none when it cannot be read.
std::vector<std::uint16_t> samples(const QString &clip)
{
    const QByteArray bytes = runTool("ffmpeg", {"-nostdin", "-v", "error", "-i", clip, "-f", "rawvideo",
                                                "-pix_fmt", "yuv422p10le", "-"})
                                 .value_or(QByteArray());
    std::vector<std::uint16_t> v(std::size_t(bytes.size()) / 2);
    std::memcpy(v.data(), bytes.constData(), v.size() * 2);
    return v;
}

// The numbers of a .cube's lattice rows, in order.
std::vector<double> latticeValues(const QString &path)
{
    QFile file(path);
    std::vector<double> v;
    if (!file.open(QIODevice::ReadOnly))
        return v;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty() || !(std::isdigit((unsigned char)line[0]) || line[0] == '-'))
            continue;
        for (const QByteArray &word : line.simplified().split(' '))
            v.push_back(word.toDouble());
    }
    return v;
}

} // namespace

class TestClipsHeadless : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString path(const QString &name) const { return dir_.filePath(name); }

    // The export of the clip and its .cube into NAME.mov and NAME.cube.
    Finished exportClip(const QString &name, const QMap<QString, QString> &env, const QStringList &unset)
    {
        programrun::Options options;
        options.workingFolder = path("home");
        options.env = env;
        options.unset = unset;
        return programrun::run(
            dir_.path(),
            {"--export", path(name + ".mov"), "--export-lut", path(name + ".cube"), path("clip.mp4")},
            options);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // Colour bars and a ramp in 10-bit HEVC, six frames.
        QVERIFY2(runTool("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc2=size=96x54:rate=25:duration=0.24", "-pix_fmt", "yuv420p10le",
                                    "-c:v", "libx265", "-x265-params", "log-level=error", "-color_range",
                                    "tv", "-colorspace", "bt2020nc", path("clip.mp4")}),
                 "ffmpeg could not make the clip");
    }

    // Without a display (no DISPLAY, no platform asked for) the program draws
    // off screen, where no compute device can be made: the movie and the
    // table are graded on the CPU executor. With the software device of the
    // vkkhrdisplay platform forced (HALVEX_COMPUTE=gpu) they are graded by
    // the kernels' GLSL on lavapipe. Both agree:
    // - the table's values, within 3e-4: the negative's kernels agree to
    //   2e-5 relative, on densities up to 3; the paper's contrast (below 4)
    //   turns that into ln 10 * 4 * 6e-5 = 5.5e-4 relative in the print's
    //   light, plus the print's own 1e-4 relative and 1e-5; sRGB's slope,
    //   12.92 up to 0.0031 and (1.055 / 2.4) v^-0.58 past it, makes that
    //   2.9e-4 at most (at white), and each side rounds to 1e-6;
    // - the movie's 10-bit samples, within 1 code where the grade is
    //   concerned (the table's values as above, times 876 codes, and the frame
    //   kernels' 2e-5 relative: a sample on either side of a rounding
    //   boundary), plus what the encoder makes of a one-code change: ProRes
    //   quantises each 8 x 8 block's coefficients, so one code can move a
    //   coefficient across a quantiser step and the block's samples by a few
    //   codes. Held: every sample within 8 codes, their mean within a tenth of
    //   a code.
    void exportsWithoutDisplayAsTheDeviceDoes()
    {
        const Finished cpu = exportClip("cpu", {}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
        QVERIFY2(cpu.code == 0, qPrintable(cpu.out + cpu.err));
        QVERIFY2(!cpu.err.contains("error:"), qPrintable(cpu.err));
        QVERIFY2(cpu.out.contains("Exported cpu.mov"), qPrintable(cpu.out));
        const Finished device =
            exportClip("device", {{"QT_QPA_PLATFORM", "vkkhrdisplay"}, {"HALVEX_COMPUTE", "gpu"}}, {});
        QVERIFY2(device.code == 0, qPrintable(device.out + device.err));

        const std::vector<double> table = latticeValues(path("cpu.cube"));
        const std::vector<double> deviceTable = latticeValues(path("device.cube"));
        QCOMPARE(table.size(), std::size_t(65 * 65 * 65 * 3));
        QCOMPARE(deviceTable.size(), table.size());
        double worstTable = 0;
        for (std::size_t i = 0; i < table.size(); ++i)
            worstTable = std::max(worstTable, std::fabs(table[i] - deviceTable[i]));
        QVERIFY2(worstTable <= 3e-4, qPrintable(QString::number(worstTable)));

        const std::vector<std::uint16_t> movie = samples(path("cpu.mov"));
        const std::vector<std::uint16_t> deviceMovie = samples(path("device.mov"));
        // Six frames of 96 x 54 luma and two 48 x 54 chroma planes.
        QCOMPARE(movie.size(), std::size_t(6 * 96 * 54 * 2));
        QCOMPARE(deviceMovie.size(), movie.size());
        int worst = 0;
        double sum = 0;
        for (std::size_t i = 0; i < movie.size(); ++i) {
            const int d = int(movie[i]) - int(deviceMovie[i]);
            worst = std::max(worst, std::abs(d));
            sum += d;
        }
        const double mean = sum / double(movie.size());
        qDebug("table: worst %.3g; movie: worst %d codes, mean %.3g", worstTable, worst, mean);
        QVERIFY2(worst <= 8 && std::fabs(mean) <= 0.1,
                 qPrintable(QStringLiteral("worst %1 codes, mean %2").arg(worst).arg(mean)));
        // A grade, not the clip passed through: the movie is not the source.
        const std::vector<std::uint16_t> source = samples(path("clip.mp4"));
        QCOMPARE(source.size(), movie.size());
        QVERIFY(source != movie);
    }
};

QTEST_GUILESS_MAIN(TestClipsHeadless)
#include "tst_clipsheadless.moc"
