// The scripted run of a still picture, run as the program itself in a real
// window under Xvfb on the sample picture our own DNG writer makes: the
// report lines, the exit codes of bad input, the images it writes, and the
// walkthrough's dimming in a screenshot.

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

#include <cmath>

namespace {

using programrun::Finished;

// Mean grey level of an image scaled down to 64 px wide.
double meanLevel(const QImage &image)
{
    const QImage small =
        image.scaledToWidth(64, Qt::SmoothTransformation).convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            sum += small.constScanLine(y)[x];
    return sum / (small.width() * small.height());
}

} // namespace

class TestStillsRun : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString sample_;

    QString path(const QString &name) const { return dir_.filePath(name); }

    // A scripted run: temporary settings, no tours and no update check.
    Finished run(const QStringList &arguments, const QMap<QString, QString> &extra = {})
    {
        programrun::Options options;
        options.window = true;
        options.workingFolder = path("home");
        options.timeoutMs = 120'000;
        options.env.insert("HALVEX_TEST_KEYS", "");
        options.env.insert(extra);
        return programrun::run(dir_.path(), arguments, options);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        if (QStandardPaths::findExecutable("xvfb-run").isEmpty())
            QFAIL("xvfb-run is missing (package xvfb)");
        sample_ = path("colorchecker.dng");
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/samples/colorchecker.dng", sample_));
    }

    void screenshotPreviewAndExport()
    {
        const Finished f = run({"--size", "1200x800", "--screenshot", path("shot.png"), "--save-preview",
                                path("preview.png"), "--export", path("out.JPG"), "--export-options",
                                "quality=80,long=300", sample_},
                               {{"HALVEX_TEST_KEYS", "float-strip,dock-strip"}});
        QVERIFY2(f.code == 0, qPrintable(f.out + f.err));
        QVERIFY2(f.out.contains("geometry: straighten 0.00, crop none\n"), qPrintable(f.out));
        QVERIFY2(f.out.contains("after float-strip: open colorchecker.dng, focus "), qPrintable(f.out));
        QVERIFY2(f.out.contains("after dock-strip: open colorchecker.dng, focus "), qPrintable(f.out));
        QVERIFY2(f.out.contains(QRegularExpression("\n[^\n]+  \\d+ ms\n$")), qPrintable(f.out));

        const QImage shot(path("shot.png"));
        QCOMPARE(shot.size(), QSize(1200, 800));
        const QImage preview(path("preview.png"));
        QVERIFY(!preview.isNull());
        // "JPG" in capitals is still JPEG; the long edge is 300 px.
        QFile file(path("out.JPG"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(3), QByteArray("\xff\xd8\xff"));
        file.close();
        const QImage exported(path("out.JPG"));
        QCOMPARE(std::max(exported.width(), exported.height()), 300);
        // The export shows what the preview shows.
        QVERIFY2(std::abs(meanLevel(exported) - meanLevel(preview)) <= 3,
                 qPrintable(QString("%1 vs %2").arg(meanLevel(exported)).arg(meanLevel(preview))));
    }

    void badInput()
    {
        Finished f = run({"--screenshot", path("none.png")});
        QCOMPARE(f.code, 2);
        QVERIFY2(f.err.contains("--screenshot and --export need a file\n"), qPrintable(f.err));

        f = run({"--recipe", path("missing.json"), "--screenshot", path("none.png"), sample_});
        QCOMPARE(f.code, 2);
        QVERIFY2(f.err.contains("cannot read " + path("missing.json") + "\n"), qPrintable(f.err));
        QVERIFY(!QFile::exists(path("none.png")));

        QFile whole(sample_);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QFile cut(path("cut.dng"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(600));
        cut.close();
        f = run({"--screenshot", path("cut.png"), path("cut.dng")});
        QCOMPARE(f.code, 1);
        QVERIFY2(f.err.contains("error: "), qPrintable(f.err));

        // A loupe without its four parts is reported and the run goes on;
        // an image that cannot be written fails the run.
        f = run({"--loupe", "0.5,0.5", "--screenshot", path("no-such-folder/shot.png"), sample_});
        QVERIFY2(f.err.contains("--loupe needs x,y,w,h: 0.5,0.5\n"), qPrintable(f.err));
        QVERIFY2(f.err.contains("could not write " + path("no-such-folder/shot.png")), qPrintable(f.err));
        QVERIFY2(f.out.contains("geometry: "), qPrintable(f.out));
        QCOMPARE(f.code, 1);
    }

    void libraryAndPanelSteps()
    {
        // Copies only: the steps write metadata and rename files.
        QVERIFY(QDir().mkpath(path("lib")) && QDir().mkpath(path("empty")));
        for (const char *name : {"a.dng", "b.dng", "c.dng"})
            QVERIFY(QFile::copy(sample_, path("lib/") + name));
        const QStringList steps{
            "meta-write=title=Harbour;keywords=boat|sea",
            "meta-write=title=Harbour;keywords=boat|sea!",
            "meta-read",
            "rename-test=pic-{n}",
            "rename-undo",
            "highlights=filmic!",
            "save-shown=" + path("shown.png"),
            "save-filmic-box=" + path("box.png"),
            "mixer-close",
            "hover-sweep=Mine",
            "hover-sweep=Nobody",
            "set-rules=;",
            "popup-type=abc",
            "quick-build=" + path("lib"),
            "meta-editor=" + path("editor.png"),
            "open-time=" + path("lib/b.dng") + "|0",
        };
        const Finished f = run({"--size", "1200x800", "--save-preset", "Warm|exposure|Mine", "--screenshot",
                                path("steps.png"), path("lib/a.dng")},
                               {{"HALVEX_TEST_KEYS", steps.join(',')},
                                {"HALVEX_SWEEP_MS", "1"},
                                {"HALVEX_TEST_STALE", "1"},
                                {"HALVEX_TEST_BEFORE_TITLE", "Old"}});
        QVERIFY2(f.code == 0, qPrintable(f.out + f.err));
        QVERIFY2(!f.err.contains("not run"), qPrintable(f.err));
        const auto has = [&f](const QString &text) {
            if (!f.out.contains(text))
                qWarning("%s", qPrintable(f.out));
            return f.out.contains(text);
        };

        // Metadata: the stale stamp makes the writer compare what was seen
        // (a title another program "changed") with the file, and refuse; a
        // forced write goes in, is read back, and ExifTool agrees.
        QVERIFY(
            has("meta-write: conflict title changed in the file since Halvex read it\nmeta-write: written "));
        QVERIFY(has("meta-read: stars 0 label  title [Harbour] caption [] keywords [boat,sea] people [] "));
        if (!QStandardPaths::findExecutable("exiftool").isEmpty()) {
            QProcess exiftool;
            exiftool.start("exiftool", {"-s3", "-XMP:Title", path("lib/a.dng")});
            QVERIFY(exiftool.waitForFinished(20'000));
            QCOMPARE(exiftool.readAllStandardOutput().trimmed(), QByteArray("Harbour"));
        }
        // The open picture keeps its name; the others are renamed, then put back.
        QVERIFY(has("renamed: b.dng -> pic-001.dng\nrenamed: c.dng -> pic-002.dng\nundone: 2\n"));
        QVERIFY(!f.out.contains("renamed: a.dng"));
        QVERIFY(QFile::exists(path("lib/b.dng")) && QFile::exists(path("lib/c.dng")));
        QVERIFY(!QFile::exists(path("lib/pic-001.dng")));

        // Highlights: the quick step prints nothing; the save waits for its render.
        QVERIFY(!f.out.contains("highlights=filmic!"));
        const QRegularExpression shown("save-shown=[^\n]*shown.png: highlights filmic, (\\d+) ms\n");
        const QRegularExpressionMatch shownMatch = shown.match(f.out);
        QVERIFY2(shownMatch.hasMatch(), qPrintable(f.out));
        QVERIFY(shownMatch.captured(1).toInt() >= 1400);
        QVERIFY(!QImage(path("shown.png")).isNull());
        QVERIFY(has("filmic box: saved\n"));
        QVERIFY(!QImage(path("box.png")).isNull());

        QVERIFY(has("mixer: tool 3, visible 1\nmixer: after closing its panel, tool 0, button checked 0\n"));

        // The sweep passes over the one row of the saved preset's group.
        QVERIFY(has("sweep: 1 rows\n"));
        QVERIFY(has("docks: film "));
        QVERIFY(f.out.contains(QRegularExpression(
            "sweep y=\\d+ under \\[Warm\\] first=\\d+ enabled=1 modal=0 popup=0 hit=QPushButton/")));
        QVERIFY(f.out.contains(QRegularExpression("sweep y=\\d+ under \\[-\\] ")));
        QVERIFY(has("sweep: done\nsweep: no group Nobody\n"));

        QVERIFY(has("rules []: 3 shown after "));
        QVERIFY(has("rules:  (3 shown)\n"));
        QVERIFY(has("quick-build: "));
        QVERIFY(f.out.contains(QRegularExpression("quick-build: \\d+ ms, 3 of 3 have one; ")));
        QVERIFY(!QImage(path("editor.png")).isNull());
        QVERIFY(f.out.contains(
            QRegularExpression("open-time b.dng: first picture -?\\d+ ms( \\(kept\\))?, its own \\d+ ms\n")));
    }

    void walkthroughDimsAllButItsStep()
    {
        // The picture alone in its folder, so that both runs show the same filmstrip.
        QVERIFY(QDir().mkpath(path("tour")));
        QVERIFY(QFile::copy(sample_, path("tour/colorchecker.dng")));
        const QStringList arguments{"--size", "1200x800", "--screenshot", path("plain.png"),
                                    path("tour/colorchecker.dng")};
        Finished f = run(arguments, {{"HALVEX_TEST_KEYS", "pause"}});
        QVERIFY2(f.code == 0, qPrintable(f.err));
        QStringList toured = arguments;
        toured[3] = path("tour.png");
        f = run(toured, {{"HALVEX_TEST_KEYS", "pause"}, {"HALVEX_TEST_TOUR_STEP", "2"}});
        QVERIFY2(f.code == 0, qPrintable(f.err));
        const QImage plain = QImage(path("plain.png")).convertToFormat(QImage::Format_RGB32);
        const QImage tour = QImage(path("tour.png")).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(tour.size(), plain.size());
        // The third step points at the filmstrip: its pixels show as they
        // are; the menu bar at the top is dimmed to 90/255.
        int same = 0, dimmed = 0, looked = 0;
        // At 1200 x 800 the filmstrip spans about x 218 to 820 below y 630,
        // between the folders and the develop docks.
        for (int x = 260; x < 780; x += 20) {
            const QPoint foot(x, plain.height() - 60);
            const QPoint top(x + (x - 260), 8);
            same += qGray(tour.pixel(foot)) == qGray(plain.pixel(foot));
            const int expected = qGray(plain.pixel(top)) * 90 / 255;
            dimmed += std::abs(qGray(tour.pixel(top)) - expected) <= 3;
            ++looked;
        }
        if (same < looked * 9 / 10 || dimmed < looked * 9 / 10) {
            tour.save(QDir::temp().filePath("tst_stillsrun_tour.png"));
            plain.save(QDir::temp().filePath("tst_stillsrun_plain.png"));
        }
        QVERIFY2(same >= looked * 9 / 10, qPrintable(QString("%1 of %2 undimmed").arg(same).arg(looked)));
        QVERIFY2(dimmed >= looked * 9 / 10, qPrintable(QString("%1 of %2 dimmed").arg(dimmed).arg(looked)));
    }
};

QTEST_GUILESS_MAIN(TestStillsRun)
#include "tst_stillsrun.moc"
