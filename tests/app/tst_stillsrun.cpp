// The scripted run of a still picture, run as the program itself in a real
// window under Xvfb on the sample picture our own DNG writer makes: the
// report lines, the exit codes of bad input, the images and files it writes,
// the walkthrough's dimming in a screenshot, and a run that a trickling
// server holds up ending at its time limit.

#include "HttpServer.h"
#include "ProgramRun.h"
#include "RealSamples.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <sys/stat.h>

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

// How many sampled pixels of a rectangle (every second one) differ between
// two images by more than `by` in some channel, and how many were sampled.
QPair<int, int> differing(const QImage &a, const QImage &b, const QRect &rect, int by)
{
    int count = 0, sampled = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 2)
        for (int x = rect.left(); x <= rect.right(); x += 2) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            count += std::abs(qRed(p) - qRed(q)) > by || std::abs(qGreen(p) - qGreen(q)) > by ||
                     std::abs(qBlue(p) - qBlue(q)) > by;
            ++sampled;
        }
    return {count, sampled};
}

// Strongly orange pixels (the developing tank's reel) in a rectangle.
int orangePixels(const QImage &image, const QRect &rect)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 2)
        for (int x = rect.left(); x <= rect.right(); x += 2) {
            const QRgb p = image.pixel(x, y);
            count += qRed(p) > 90 && qRed(p) - qBlue(p) > 60;
        }
    return count;
}

// The mean of red minus green over a rectangle.
double redOverGreen(const QImage &image, const QRect &rect)
{
    double sum = 0;
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x, ++n)
            sum += qRed(image.pixel(x, y)) - qGreen(image.pixel(x, y));
    return sum / n;
}

// The mean colour of a square of `side` pixels centred at fractions of an image.
QColor meanAround(const QImage &image, double fx, double fy, int side)
{
    const int cx = int(fx * image.width()), cy = int(fy * image.height());
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = cy - side / 2; y < cy + side / 2; ++y)
        for (int x = cx - side / 2; x < cx + side / 2; ++x, ++n) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    return QColor::fromRgbF(float(r / n / 255), float(g / n / 255), float(b / n / 255));
}

// ExifTool's word on a written file, or an empty text where it is missing.
QString exiftoolSays(const QStringList &arguments)
{
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        return QString();
    QProcess process;
    process.start("exiftool", arguments);
    process.waitForFinished(30'000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TestStillsRun : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString sample_;

    QString path(const QString &name) const { return dir_.filePath(name); }

    // A scripted run: temporary settings, no tours and no update check.
    Finished run(const QStringList &arguments, const QMap<QString, QString> &extra = {},
                 const QString &root = QString())
    {
        programrun::Options options;
        options.window = true;
        options.workingFolder = (root.isEmpty() ? dir_.path() : root) + "/home";
        options.timeoutMs = 120'000;
        options.env.insert("HALVEX_TEST_KEYS", "");
        options.env.insert(extra);
        return programrun::run(root.isEmpty() ? dir_.path() : root, arguments, options);
    }

    // A run during which this test's own event loop turns, so that a
    // loopback server of the test answers the program.
    Finished runServing(const QStringList &arguments, const QMap<QString, QString> &extra,
                        int limitMs = 120'000)
    {
        programrun::Options options;
        options.window = true;
        options.serving = true;
        options.timeoutMs = limitMs;
        options.env.insert("HALVEX_TEST_KEYS", "");
        options.env.insert(extra);
        options.workingFolder = path("home");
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

    // An export with nothing before it decodes its picture once, from a plan
    // made while the window is built; the file is the one a run without any
    // work ahead writes.
    void exportAloneTakesItsPlanMadeAhead()
    {
        const Finished ahead = run({"--export", path("ahead.jpg"), sample_}, {{"HALVEX_TIMING", "1"}});
        QVERIFY2(ahead.code == 0, qPrintable(ahead.out + ahead.err));
        QVERIFY2(ahead.err.contains("decode colorchecker.dng: made ahead\n"), qPrintable(ahead.err));
        QCOMPARE(ahead.err.count("decode colorchecker.dng: "), 2); // the plan taken, then its pixels
        const Finished plain = run({"--export", path("plain.jpg"), sample_}, {{"HALVEX_NO_AHEAD", "1"}});
        QVERIFY2(plain.code == 0, qPrintable(plain.out + plain.err));
        // A plain export says what it wrote, and nothing meant for a test run.
        QVERIFY2(QRegularExpression("^Exported [^\n]*plain\.jpg  \d+ ms\n$").match(plain.out).hasMatch(),
                 qPrintable(plain.out));
        QFile a(path("ahead.jpg")), b(path("plain.jpg"));
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QVERIFY(a.readAll() == b.readAll());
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

        // A recipe that opens but cannot be read as one (broken JSON, a
        // folder, a FIFO that would block the reader) ends the run the same
        // way: nothing exported, the picture's own edits left as they were.
        QVERIFY(QDir().mkpath(path("own")));
        const QString picture = path("own/own.dng");
        QVERIFY(QFile::copy(sample_, picture));
        const QByteArray ownEdits = R"({"recipe":{"exposureEV":1.25},"whiteBalance":"As shot"})";
        QFile edits(picture + ".halvex");
        QVERIFY(edits.open(QIODevice::WriteOnly) && edits.write(ownEdits) == ownEdits.size());
        edits.close();
        QFile broken(path("broken.json"));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("{\"exposureEV\": ") > 0);
        broken.close();
        QVERIFY(QDir().mkpath(path("folder.json")));
        QCOMPARE(::mkfifo(QFile::encodeName(path("fifo.json")).constData(), 0600), 0);
        for (const char *name : {"broken.json", "folder.json", "fifo.json"}) {
            f = run({"--recipe", path(name), "--export", path("own/out.jpg"), picture});
            QCOMPARE(f.code, 2);
            QVERIFY2(f.err.contains("cannot read " + path(name) + "\n"), qPrintable(f.err));
            QVERIFY(!QFile::exists(path("own/out.jpg")));
            QVERIFY(edits.open(QIODevice::ReadOnly));
            QCOMPARE(edits.readAll(), ownEdits);
            edits.close();
        }

        QFile whole(sample_);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QFile cut(path("cut.dng"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(600));
        cut.close();
        f = run({"--screenshot", path("cut.png"), path("cut.dng")});
        QCOMPARE(f.code, 1);
        QVERIFY2(f.err.contains("error: "), qPrintable(f.err));
    }

    // A picture whose edits file is cut in half: the scripted export fails
    // it as the batch does, with or without an edit option, before anything
    // is written; a run in the window with an edit option shows the picture
    // and fails its save. The file stays as it was in every run.
    void unreadableEditsAreKept()
    {
        QVERIFY(QDir().mkpath(path("halved")));
        const QString picture = path("halved/halved.dng");
        QVERIFY(QFile::copy(sample_, picture));
        const QByteArray whole = R"({"recipe":{"exposureEV":1.25,"grade":80},"whiteBalance":"As shot"})";
        const QByteArray half = whole.left(whole.size() / 2);
        QFile edits(picture + ".halvex");
        QVERIFY(edits.open(QIODevice::WriteOnly) && edits.write(half) == half.size());
        edits.close();
        QFile recipe(path("halved-recipe.json"));
        QVERIFY(recipe.open(QIODevice::WriteOnly) && recipe.write(R"({"exposureEV": -1})") > 0);
        recipe.close();
        const QString out = path("halved/out.jpg");
        const QString refused = "halved.dng: its edits file could not be read: it is not valid JSON (";
        const QList<QStringList> exports{{"--export", out, picture},
                                         {"--white-balance=daylight", "--export", out, picture},
                                         {"--recipe", recipe.fileName(), "--export", out, picture}};
        for (const QStringList &arguments : exports) {
            const Finished f = run(arguments);
            QVERIFY2(f.code == 1, qPrintable(arguments.join(' ') + "\n" + f.err));
            QVERIFY2(f.err.startsWith(refused), qPrintable(f.err));
            QVERIFY(!QFile::exists(out));
            QVERIFY(edits.open(QIODevice::ReadOnly));
            QCOMPARE(edits.readAll(), half);
            edits.close();
        }
        const Finished shown =
            run({"--white-balance=daylight", "--screenshot", path("halved/shot.png"), picture});
        QCOMPARE(shown.code, 1);
        QVERIFY2(
            shown.err.contains("error: Could not save the edits of halved.dng: its edits file could not be "
                               "read, so it is left as it is: it is not valid JSON ("),
            qPrintable(shown.err));
        QVERIFY(!QImage(path("halved/shot.png")).isNull());
        QVERIFY(edits.open(QIODevice::ReadOnly));
        QCOMPARE(edits.readAll(), half);
        edits.close();
        QCOMPARE(QDir(path("halved")).entryList(QDir::Files),
                 (QStringList{"halved.dng", "halved.dng.halvex", "shot.png"}));
    }

    // An image that cannot be written (its folder is there; the file
    // system takes no new file) fails the run after its work.
    void unwritableImage()
    {
        const Finished f = run({"--screenshot", "/proc/shot.png", sample_});
        QVERIFY2(f.err.contains("could not write /proc/shot.png"), qPrintable(f.err));
        QVERIFY2(f.out.contains("geometry: "), qPrintable(f.out));
        QCOMPARE(f.code, 1);
    }

    // --select of an id the picture has no mask or gradient of is refused
    // before any edit: exit 2, the picture's ids named, nothing exported and
    // its edits as they were, even with an edit asked for beside it.
    void selectionOfNoMask()
    {
        QVERIFY(QDir().mkpath(path("select")));
        const QString picture = path("select/select.dng");
        QVERIFY(QFile::copy(sample_, picture));
        const QByteArray own = R"({"recipe":{"exposureEV":0.5,"masks":[{"id":"SKY","shape":"linear"}]},)"
                               R"("whiteBalance":"As shot"})";
        QFile edits(picture + ".halvex");
        QVERIFY(edits.open(QIODevice::WriteOnly) && edits.write(own) == own.size());
        edits.close();
        const Finished f = run(
            {"--select", "NOPE", "--white-balance", "Tungsten", "--export", path("select/out.jpg"), picture});
        QCOMPARE(f.code, 2);
        QVERIFY2(
            f.err.contains(R"(--select: "NOPE" is not accepted (the picture's are SKY); it takes the id )"
                           R"(of one of the picture's masks or gradients)"),
            qPrintable(f.err));
        QVERIFY(!QFile::exists(path("select/out.jpg")));
        QVERIFY(edits.open(QIODevice::ReadOnly));
        QCOMPARE(edits.readAll(), own);
    }

    // --apply-preset puts the file named on the picture, and only it: the
    // other preset beside it in its folder (darker, grey, Tungsten) is not
    // applied, the export shows the one named and the edits hold it as one
    // step.
    void presetAppliedIsTheOneNamed()
    {
        QVERIFY(QDir().mkpath(path("presets")) && QDir().mkpath(path("preset-picture")));
        const QString picture = path("preset-picture/p.dng");
        QVERIFY(QFile::copy(sample_, picture));
        const auto preset = [&](const QString &file, const QByteArray &json) {
            QFile f(path("presets/" + file));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(json) == json.size());
        };
        preset("a.json", R"({"name":"A wanted","recipe":{"noFilm":true,"exposureEV":0.5},)"
                         R"("whiteBalance":"Daylight","customTemperature":5500,"customTint":0})");
        preset("z.json", R"({"name":"Z other","recipe":{"noFilm":true,"exposureEV":-3,"saturation":-100},)"
                         R"("whiteBalance":"Tungsten","customTemperature":5500,"customTint":0})");
        const Finished f = run(
            {"--apply-preset", path("presets/a.json"), "--export", path("preset-picture/out.jpg"), picture});
        QVERIFY2(f.code == 0, qPrintable(f.out + f.err));
        QFile edits(picture + ".halvex");
        QVERIFY(edits.open(QIODevice::ReadOnly));
        const QJsonObject saved = QJsonDocument::fromJson(edits.readAll()).object();
        const QJsonObject recipe = saved.value("recipe").toObject();
        QCOMPARE(recipe.value("exposureEV").toDouble(), 0.5);
        QVERIFY2(!recipe.contains("saturation"), qPrintable(QJsonDocument(recipe).toJson()));
        QCOMPARE(saved.value("whiteBalance").toString(), QStringLiteral("Daylight"));
        QCOMPARE(saved.value("history").toObject().value("steps").toArray().size(), 1);
        // The export is the picture as the preset made it: lighter than the
        // other preset's -3 EV and in colour.
        const QImage out(path("preset-picture/out.jpg"));
        QVERIFY(!out.isNull());
        QVERIFY2(meanLevel(out) > 60, qPrintable(QString::number(meanLevel(out))));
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
            "folder-time=" + path("empty"),
            "update-check",
            "update-download",
        };
        // The update steps ask a feed that offers an installer on a loopback server.
        HttpServer server;
        QByteArray installer(3000, Qt::Uninitialized);
        for (int i = 0; i < installer.size(); ++i)
            installer[i] = char(i * 37 + 11);
        server.routes["setup.exe"] = HttpRoute{200, installer};
        const QByteArray digest = QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex();
        QFile feed(path("feed.json"));
        QVERIFY(feed.open(QIODevice::WriteOnly));
        feed.write(R"([{"tag_name":"version-99.0.0","assets":[{"name":"Halvex Setup (x64).exe",)"
                   R"("browser_download_url":")" +
                   server.url("setup.exe").toUtf8() + R"(","size":3000,"digest":"sha256:)" + digest +
                   R"("}]}])");
        feed.close();
        QVERIFY(QDir().mkpath(path("tmp")));
        const Finished f = runServing({"--size", "1200x800", "--save-preset", "Warm|exposure|Mine",
                                       "--screenshot", path("steps.png"), path("lib/a.dng")},
                                      {{"HALVEX_TEST_KEYS", steps.join(',')},
                                       {"HALVEX_SWEEP_MS", "1"},
                                       {"HALVEX_TEST_STALE", "1"},
                                       {"HALVEX_TEST_BEFORE_TITLE", "Old"},
                                       {"HALVEX_UPDATE_FEED", path("feed.json")},
                                       {"TMPDIR", path("tmp")}});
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
        QCOMPARE(exiftoolSays({"-s3", "-XMP:Title", path("lib/a.dng")}).trimmed(), QStringLiteral("Harbour"));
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
        QVERIFY(f.out.contains(QRegularExpression(
            "open-time b.dng: first picture -?\\d+ ms( \\(kept\\))?, its own -?\\d+ ms\n")));
        // The check offers the feed's release; the download arrives whole and
        // checked against its SHA-256.
        const QString offer = "update: 99.0.0 (version-99.0.0) Halvex Setup (x64).exe, 3000 bytes, sha256 " +
                              QString::fromLatin1(digest) + "\n";
        QVERIFY(has(offer + "after update-check: open "));
        const QRegularExpressionMatch download = QRegularExpression("\ndownload: ([^\n]+)\n").match(f.out);
        QVERIFY2(download.hasMatch(), qPrintable(f.out));
        QFile fetched(download.captured(1));
        QVERIFY2(fetched.open(QIODevice::ReadOnly), qPrintable(download.captured(1)));
        QCOMPARE(fetched.readAll(), installer);
        QVERIFY(has("after update-download: open "));
        QCOMPARE(server.requestHeads.size(), 1);

        // An empty folder settles at once with nothing, then waits 3 s for changes.
        QVERIFY(f.out.contains(
            QRegularExpression("folder-time: before, \\d+ busy pool threads, raw listing 0 in \\d+ ms\n"
                               "folder-time: setFolder \\d+ ms, 0 files settled at \\d+ ms, worst "
                               "freeze \\d+ ms at \\d+ ms\n")));
    }

    void stripFolderAndFormSteps()
    {
        // The filmstrip moves to a folder of three copies, the browse view
        // shows one of them, and a title typed into its form lands in that
        // file alone.
        QVERIFY(QDir().mkpath(path("strip/open")) && QDir().mkpath(path("strip/other")));
        QVERIFY(QFile::copy(sample_, path("strip/open/a.dng")));
        for (const char *name : {"x.dng", "y.dng", "z.dng"})
            QVERIFY(QFile::copy(sample_, path("strip/other/") + name));
        const QStringList steps{"strip-folder=" + path("strip/other"), "set-rules=;", "B", "browse-wait",
                                "form-set=title=Quay"};
        const Finished f =
            run({"--size", "1200x800", "--screenshot", path("strip.png"), path("strip/open/a.dng")},
                {{"HALVEX_TEST_KEYS", steps.join(',')}});
        QVERIFY2(f.code == 0, qPrintable(f.out + f.err));
        // The open picture's folder holds one picture; the strip now shows three.
        QVERIFY2(f.out.contains("rules []: 3 shown after "), qPrintable(f.out));
        const QRegularExpressionMatch shown =
            QRegularExpression("\nbrowse: ([xyz]\\.dng) shown in ").match(f.out);
        QVERIFY2(shown.hasMatch(), qPrintable(f.out));
        // The form steps print nothing of their own.
        QVERIFY2(!f.out.contains("form-set"), qPrintable(f.out));
        for (const char *file : {"open/a.dng", "other/x.dng", "other/y.dng", "other/z.dng"}) {
            const QString title = exiftoolSays({"-s3", "-XMP:Title", path("strip/") + file}).trimmed();
            QCOMPARE(title, QString(file).endsWith(shown.captured(1)) ? QStringLiteral("Quay") : QString());
        }
    }

    void trickleEndsAtTheRunsLimit()
    {
        // An installer that comes one byte a second never trips the
        // download's no-data time-out, so the run ends at its wall-clock
        // limit: with what it printed until then, without a "download:" line
        // and with nothing of it left running.
        HttpServer server;
        HttpRoute slow{200, QByteArray(600, 'x')};
        slow.trickleBytes = 1;
        slow.trickleMs = 1000;
        server.routes["slow.exe"] = slow;
        const QByteArray digest = QCryptographicHash::hash(slow.body, QCryptographicHash::Sha256).toHex();
        QFile feed(path("slow-feed.json"));
        QVERIFY(feed.open(QIODevice::WriteOnly));
        feed.write(R"([{"tag_name":"version-99.0.0","assets":[{"name":"Halvex Setup.exe",)"
                   R"("browser_download_url":")" +
                   server.url("slow.exe").toUtf8() + R"(","size":600,"digest":"sha256:)" + digest +
                   R"("}]}])");
        feed.close();
        QVERIFY(QDir().mkpath(path("slow-tmp")));
        constexpr int limitMs = 50'000; // well past the start on a busy machine
        QElapsedTimer clock;
        clock.start();
        const Finished f = runServing({"--screenshot", path("slow.png"), sample_},
                                      {{"HALVEX_TEST_KEYS", "update-download"},
                                       {"HALVEX_UPDATE_FEED", path("slow-feed.json")},
                                       {"TMPDIR", path("slow-tmp")}},
                                      limitMs);
        const qint64 took = clock.elapsed();
        QVERIFY2(f.timedOut, qPrintable(QString::number(f.code) + f.out + f.err));
        QVERIFY2(took >= limitMs && took < limitMs + 10'000, qPrintable(QString::number(took)));
        QVERIFY2(f.out.contains("update: 99.0.0 (version-99.0.0) Halvex Setup.exe, 600 bytes, sha256 " +
                                QString::fromLatin1(digest) + "\n"),
                 qPrintable(f.out + f.err));
        QVERIFY2(!f.out.contains("download:"), qPrintable(f.out));
        QVERIFY(!QFile::exists(path("slow.png")));
        QCOMPARE(server.requestHeads.size(), 1);
        QVERIFY(server.requestHeads.first().startsWith("GET /slow.exe "));
        // The program went with the run: its end of the trickle closes.
        QVERIFY(QTest::qWaitFor([&server] { return server.closedConnections == 1; }, 5'000));
    }

    void canvasCardsAndBrushRing()
    {
        // Two runs, each the other's background: the developing tank with
        // the brush ring (Film Edit, a brush mask selected, the brush at its
        // largest so the ring shows around the card), and the job card with
        // the preset card. At 1200 x 800 the canvas spans x 219 to 819, y 52
        // to 630; its middle is at (519, 340).
        const QString root = path("cards");
        QVERIFY(QDir().mkpath(root + "/config/Halvex"));
        QFile settings(root + "/config/Halvex/Halvex.conf");
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nbrushSize=0.4\n");
        settings.close();
        QFile recipe(path("brush.json"));
        QVERIFY(recipe.open(QIODevice::WriteOnly));
        recipe.write(R"({"masks":[{"id":"BRUSH","shape":"brush"}]})");
        recipe.close();
        const auto shot = [&](const QString &name, const QMap<QString, QString> &env) {
            const Finished f = run({"--size", "1200x800", "--recipe", path("brush.json"), "--select", "BRUSH",
                                    "--screenshot", path(name), sample_},
                                   env, root);
            if (f.code != 0)
                qWarning("exit %d: %s", f.code, qPrintable(f.out + f.err));
            return f.code == 0 ? QImage(path(name)).convertToFormat(QImage::Format_RGB32) : QImage();
        };
        const QImage tank = shot("tank.png", {{"HALVEX_TEST_OPENING", "1"}, {"HALVEX_TEST_BRUSH_RING", "1"}});
        const QImage job =
            shot("job.png", {{"HALVEX_TEST_JOB", "Super Scaling"}, {"HALVEX_TEST_PRESET_LOADING", "1"}});
        QCOMPARE(tank.size(), QSize(1200, 800));
        QCOMPARE(job.size(), QSize(1200, 800));
        const auto keep = [&] {
            tank.save(QDir::temp().filePath("tst_stillsrun_tank.png"));
            job.save(QDir::temp().filePath("tst_stillsrun_job.png"));
        };

        // The tank's orange reel, about 70 px around the middle, above the job
        // card's yellow progress bar.
        const QRect reel(430, 255, 180, 140);
        const int orangeTank = orangePixels(tank, reel), orangeJob = orangePixels(job, reel);
        if (orangeTank < 300 || orangeJob > 50)
            keep();
        QVERIFY2(orangeTank >= 300 && orangeJob <= 50,
                 qPrintable(QString("%1 vs %2").arg(orangeTank).arg(orangeJob)));

        // The job card (340 x 240 about the middle) to the left of the tank card.
        const QPair<int, int> jobCard = differing(tank, job, QRect(355, 230, 60, 220), 12);
        if (jobCard.first < jobCard.second * 3 / 4)
            keep();
        QVERIFY2(jobCard.first >= jobCard.second * 3 / 4,
                 qPrintable(QString("%1 of %2").arg(jobCard.first).arg(jobCard.second)));

        // The preset card at the canvas's lower left (the canvas starts at x 182,
        // beside the folders): its cassette and text.
        const QPair<int, int> presetCard = differing(tank, job, QRect(200, 520, 200, 90), 20);
        if (presetCard.first < 150)
            keep();
        QVERIFY2(presetCard.first >= 150,
                 qPrintable(QString("%1 of %2").arg(presetCard.first).arg(presetCard.second)));

        // The ring: its red wash inside, above both cards, and its outline
        // crossing the column through the middle about 146 px up.
        const QRect wash(480, 200, 80, 15);
        const double redTank = redOverGreen(tank, wash), redJob = redOverGreen(job, wash);
        int outlineTank = 0, outlineJob = 0;
        for (int y = 170; y <= 215; ++y) {
            outlineTank = std::max(outlineTank, qGray(tank.pixel(519, y)));
            outlineJob = std::max(outlineJob, qGray(job.pixel(519, y)));
        }
        if (redTank - redJob < 10 || outlineTank - outlineJob < 15)
            keep();
        QVERIFY2(redTank - redJob >= 10, qPrintable(QString("%1 vs %2").arg(redTank).arg(redJob)));
        QVERIFY2(outlineTank - outlineJob >= 15,
                 qPrintable(QString("%1 vs %2").arg(outlineTank).arg(outlineJob)));
    }

    void realChartSample()
    {
        REQUIRE_REAL_SAMPLES();
        QVERIFY(QDir().mkpath(path("real")));
        const QString chart = path("real/chart.dng");
        QVERIFY(QFile::copy(realsamples::path("canon-eos-550d-magiclantern-colorchart.dng"), chart));

        // The colour chart: the white balance picked on its middle grey patch
        // (the bottom row's third), a JPEG export of 600 px and the preview.
        const QPointF grey(0.532, 0.801);
        Finished f = run({"--pick-white", QString("%1,%2").arg(grey.x()).arg(grey.y()), "--save-preview",
                          path("real/chart.png"), "--export", path("real/chart.jpg"), "--export-options",
                          "long=600", chart});
        QVERIFY2(f.code == 0, qPrintable(f.out + f.err));
        QVERIFY2(f.out.contains("geometry: straighten 0.00, crop none\n"), qPrintable(f.out));
        // The report waits for the export: its status line says it is written.
        QVERIFY2(f.out.contains(QRegularExpression("\nExported chart.jpg  \\d+ ms\n$")), qPrintable(f.out));
        QVERIFY2(f.err.contains(QRegularExpression("pick 1: \\d+\\.\\d K, tint -?\\d+\\.\\d\\d\n")),
                 qPrintable(f.err));
        const QImage preview = QImage(path("real/chart.png")).convertToFormat(QImage::Format_RGB32);
        const QImage exported = QImage(path("real/chart.jpg")).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(exported.size(), QSize(600, 400));
        QVERIFY2(std::abs(meanLevel(exported) - meanLevel(preview)) <= 3,
                 qPrintable(QString("%1 vs %2").arg(meanLevel(exported)).arg(meanLevel(preview))));
        const QColor patch = meanAround(exported, grey.x(), grey.y(), 16);
        const double spread = 255 * (std::max({patch.redF(), patch.greenF(), patch.blueF()}) -
                                     std::min({patch.redF(), patch.greenF(), patch.blueF()}));
        QVERIFY2(spread <= 2,
                 qPrintable(QString("%1 %2 %3").arg(patch.red()).arg(patch.green()).arg(patch.blue())));
        const QString validate = exiftoolSays({"-validate", "-warning", "-a", "-s", path("real/chart.jpg")});
        QVERIFY2(validate.isEmpty() || validate.contains(QRegularExpression("Validate\\s*: OK")),
                 qPrintable(validate));
    }

    void realScanSample()
    {
        REQUIRE_REAL_SAMPLES();
        QVERIFY(QDir().mkpath(path("real")));
        const QString scan = path("real/scan.nef");
        QVERIFY(QFile::copy(realsamples::path("nikon-coolscan-iv-ed-scanner.nef"), scan));

        // The film scanner's RGB file as a 16-bit TIFF, its whole size.
        const Finished f =
            run({"--save-preview", path("real/scan.png"), "--export", path("real/scan.tif"), scan});
        QVERIFY2(f.code == 0, qPrintable(f.out + f.err));
        QVERIFY2(f.out.contains("geometry: straighten 0.00, crop none\n"), qPrintable(f.out));
        QVERIFY2(f.out.contains("Exported scan.tif  "), qPrintable(f.out));
        QImageReader tiff(path("real/scan.tif"));
        QCOMPARE(tiff.format(), QByteArray("tiff"));
        QCOMPARE(tiff.size(), QSize(869, 593));
        const QImage wide = tiff.read();
        QVERIFY2(wide.depth() == 64 || wide.depth() == 48, qPrintable(QString::number(wide.depth())));
        const QImage scanPreview(path("real/scan.png"));
        QVERIFY2(std::abs(meanLevel(wide) - meanLevel(scanPreview)) <= 3,
                 qPrintable(QString("%1 vs %2").arg(meanLevel(wide)).arg(meanLevel(scanPreview))));
        const QString bits = exiftoolSays({"-s3", "-BitsPerSample", path("real/scan.tif")}).trimmed();
        QVERIFY2(bits.isEmpty() || bits == "16 16 16", qPrintable(bits));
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
