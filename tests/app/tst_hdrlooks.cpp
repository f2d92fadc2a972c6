// The tone-mapped HDR looks as a user makes them: a bracket of two copies of
// the colour chart merged by the program itself, the result exported by it.
#include "ProgramRun.h"
#include "RealSamples.h"
#include "raw/RawFixtures.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <array>

// A named namespace: the tests of this folder are compiled together.
namespace hdrlooks {

using programrun::Finished;
using Share = std::array<double, 3>;

// The chart's bottom row of grey patches, white to black, as fractions of
// the upright picture: centres and half sizes.
constexpr double kGreyX[6] = {545 / 1344.0, 630 / 1344.0, 715 / 1344.0,
                              800 / 1344.0, 885 / 1344.0, 975 / 1344.0};
constexpr double kGreyY = 720 / 896.0, kHalfWidth = 20 / 1344.0, kHalfHeight = 20 / 896.0;

// The mean of a patch in 8-bit levels.
Share meanOf(const QImage &image, int patch)
{
    const int x0 = int((kGreyX[patch] - kHalfWidth) * image.width()),
              x1 = int((kGreyX[patch] + kHalfWidth) * image.width());
    const int y0 = int((kGreyY - kHalfHeight) * image.height()),
              y1 = int((kGreyY + kHalfHeight) * image.height());
    Share sum{};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const QRgb p = image.pixel(x, y);
            sum[0] += qRed(p);
            sum[1] += qGreen(p);
            sum[2] += qBlue(p);
        }
    const double n = double(x1 - x0) * double(y1 - y0);
    return {sum[0] / n, sum[1] / n, sum[2] / n};
}

Share shareOf(const Share &rgb)
{
    const double total = std::max(1e-9, rgb[0] + rgb[1] + rgb[2]);
    return {rgb[0] / total, rgb[1] / total, rgb[2] / total};
}

QString text(const Share &v, int decimals)
{
    return QStringLiteral("(%1,%2,%3)")
        .arg(v[0], 0, 'f', decimals)
        .arg(v[1], 0, 'f', decimals)
        .arg(v[2], 0, 'f', decimals);
}

class TestHdrLooks : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QImage source;

    QString path(const QString &name) const { return dir.filePath(name); }

    Finished run(const QStringList &arguments, const programrun::Options &options = {})
    {
        return programrun::run(dir.path(), arguments, options);
    }

    // A copy of the chart whose as-shot white is its grey patches' own (the
    // camera's response to them, measured on its raw samples), so that
    // every grey lies on the neutral axis of the samples the looks bend,
    // with the shot facts given.
    bool chartCopy(const QString &target, const QString &exposureTime)
    {
        QProcess exiftool;
        exiftool.start("exiftool", {"-q", "-ExposureTime=" + exposureTime, "-FNumber=8", "-ISO=100",
                                    "-AsShotNeutral=0.68 1 0.44", "-o", target,
                                    realsamples::path("canon-eos-550d-magiclantern-colorchart.dng")});
        return exiftool.waitForFinished(60'000) && exiftool.exitCode() == 0 && QFile::exists(target);
    }

    QImage exported(const QString &file)
    {
        const QString out = path(QFileInfo(file).completeBaseName() + ".png");
        const Finished f = run({file, "--export", out});
        if (f.code != 0)
            qWarning("%s", qPrintable(f.err));
        return f.code == 0 ? QImage(out).convertToFormat(QImage::Format_RGB32) : QImage();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        REQUIRE_REAL_SAMPLES();
        QVERIFY(chartCopy(path("chart.dng"), "1/60"));
        source = exported(path("chart.dng"));
        QVERIFY(!source.isNull());
    }

    // Each look keeps the chart's greys grey (no green blocks over the
    // whites, no olive in the darker greys): a channel's share of every
    // grey patch within 0.02 of the source's. The two darkest patches are
    // left out: at under 24 levels a channel, 8-bit rounding and the noise
    // the looks lift move a share by about that much.
    void greysStayGrey_data()
    {
        QTest::addColumn<int>("method");
        QTest::newRow("natural") << 1;
        QTest::newRow("dramatic") << 2;
    }
    void greysStayGrey()
    {
        QFETCH(int, method);
        const QString name = QStringLiteral("look%1").arg(method);
        QVERIFY(chartCopy(path(name + "-60.dng"), "1/60"));
        QVERIFY(chartCopy(path(name + "-15.dng"), "1/15"));
        const Finished merged =
            run({"--hdr-merge", QString::number(method), path(name + "-60.dng"), path(name + "-15.dng")});
        QVERIFY2(merged.code == 0, qPrintable(merged.err));
        const QImage look = exported(path(name + "-60-HDR.dng"));
        QVERIFY(!look.isNull());
        QCOMPARE(look.size(), source.size());
        for (int patch = 0; patch < 4; ++patch) {
            const Share want = meanOf(source, patch), got = meanOf(look, patch);
            QVERIFY2(std::min({want[0], want[1], want[2]}) >= 24, qPrintable(text(want, 0)));
            const Share a = shareOf(want), b = shareOf(got);
            const QString seen = QStringLiteral("grey %1: %2 %3 against the source's %4 %5")
                                     .arg(patch)
                                     .arg(text(got, 0), text(b, 3), text(want, 0), text(a, 3));
            for (int c = 0; c < 3; ++c)
                QVERIFY2(std::abs(a[std::size_t(c)] - b[std::size_t(c)]) <= 0.02, qPrintable(seen));
        }
    }

    // A look is finished at the file's white: a source's BaselineExposure
    // is not carried into it, where it would brighten the look again in
    // every reader that applies the tag (this program does, for float
    // DNGs). The looks of one generated mosaic with and without a
    // BaselineExposure of +2.654 say 0 (exiftool) and export alike.
    void lookDropsTheSourcesBaselineExposure_data()
    {
        QTest::addColumn<int>("method");
        QTest::newRow("natural") << 1;
        QTest::newRow("dramatic") << 2;
    }
    void lookDropsTheSourcesBaselineExposure()
    {
        QFETCH(int, method);
        double level[2] = {};
        for (int lifted = 0; lifted < 2; ++lifted) {
            DngFixture scene =
                fixtures::camera(DngFixture::bayer(192, 128, "RGGB"), fixtures::greyRamp(0.01, 1.2, 192));
            if (lifted)
                scene.baselineExposure = 2.654;
            const QString name = QStringLiteral("baseline%1-%2").arg(method).arg(lifted);
            QVERIFY(scene.write(path(name + ".dng")));
            programrun::Options synthetic;
            synthetic.env.insert("HALVEX_TEST_HDR_SYNTH", "1");
            const Finished merged =
                run({"--hdr-merge", QString::number(method), path(name + ".dng")}, synthetic);
            QVERIFY2(merged.code == 0, qPrintable(merged.err));
            const QString look = path(name + "-HDR.dng");
            QProcess exiftool;
            exiftool.start("exiftool", {"-n", "-s3", "-BaselineExposure", look});
            QVERIFY(exiftool.waitForFinished(60'000) && exiftool.exitCode() == 0);
            const QString baseline = QString::fromUtf8(exiftool.readAllStandardOutput()).trimmed();
            QVERIFY2(baseline == "0", qPrintable(name + ": BaselineExposure " + baseline));
            const QImage image = exported(look);
            QVERIFY(!image.isNull());
            double sum = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    sum += qGray(image.pixel(x, y));
            level[lifted] = sum / (double(image.width()) * image.height());
        }
        const double ev = std::log2(level[1] / level[0]);
        QVERIFY2(level[0] > 8 && std::abs(ev) <= 0.03,
                 qPrintable(QStringLiteral("the lifted source's look: %1 EV").arg(ev)));
    }
};

} // namespace hdrlooks

QTEST_MAIN(hdrlooks::TestHdrLooks)
#include "tst_hdrlooks.moc"
