// The command line's batch export, run as the program itself without a
// display: the shipped sample picture and the real camera samples become
// JPEGs of 1200 pixels on the long side that ExifTool accepts; a bad file
// among good ones is named, the good ones are written, and the exit code is 1.

#include "ProgramRun.h"
#include "RealSamples.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

using programrun::Finished;

namespace {

QByteArray exiftoolBytes(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("exiftool"), arguments);
    if (!p.waitForFinished(60000))
        return {};
    return p.readAllStandardOutput();
}

QString exiftool(const QStringList &arguments)
{
    return QString::fromUtf8(exiftoolBytes(arguments));
}

// The mean 8-bit red, green and blue of a picture, and its mean luma.
struct MeanColour {
    double rgb[3] = {0, 0, 0};
    double luma = 0;
};

MeanColour meanColour(const QImage &image)
{
    MeanColour m;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            m.rgb[0] += qRed(p);
            m.rgb[1] += qGreen(p);
            m.rgb[2] += qBlue(p);
        }
    const double n = double(image.width()) * image.height();
    for (double &v : m.rgb)
        v /= n;
    m.luma = 0.299 * m.rgb[0] + 0.587 * m.rgb[1] + 0.114 * m.rgb[2];
    return m;
}

// The mean CIE L* of an sRGB picture and the share of its pixels above L* 90.
struct Lightness {
    double mean = 0;
    double above90 = 0;
};

Lightness lightnessOf(const QImage &image)
{
    const auto linear = [](int level) {
        const double v = level / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    Lightness l;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const double Y =
                0.2126 * linear(qRed(p)) + 0.7152 * linear(qGreen(p)) + 0.0722 * linear(qBlue(p));
            const double L = Y > 216.0 / 24389 ? 116 * std::cbrt(Y) - 16 : 24389.0 / 27 * Y;
            l.mean += L;
            l.above90 += L > 90;
        }
    const double n = double(image.width()) * image.height();
    l.mean /= n;
    l.above90 /= n;
    return l;
}

} // namespace

class TestExportBatch : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString path(const QString &name) const { return dir_.filePath(name); }

    // The sandbox's environment on the offscreen platform (what tools/run.sh
    // uses without a display).
    QProcessEnvironment environment() const { return programrun::environment(dir_.path()); }

    // The program itself; with a shell in front when an argument must hold
    // bytes a QString cannot (a file name that is not UTF-8).
    Finished run(const QStringList &arguments, const QString &shellScript = {})
    {
        QProcess p;
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/halvex");
        p.setProgram(shellScript.isEmpty() ? program : QStringLiteral("/bin/sh"));
        p.setArguments(shellScript.isEmpty()
                           ? arguments
                           : QStringList{QStringLiteral("-c"), shellScript, program} + arguments);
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

    // Where there is no display and no platform is named, the program draws
    // off screen by itself: the help is printed with exit 0, an unknown
    // option is the parser's error (exit 1), never Qt's abort.
    void noDisplayNeeded()
    {
        programrun::Options bare;
        bare.unset = {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                      QStringLiteral("QT_QPA_PLATFORM")};
        const Finished help = programrun::run(dir_.path(), {QStringLiteral("--help")}, bare);
        QVERIFY2(help.code == 0, qPrintable(help.err));
        QVERIFY2(help.out.contains(QStringLiteral("--export-batch")), qPrintable(help.out));
        const Finished unknown = programrun::run(dir_.path(), {QStringLiteral("--version")}, bare);
        QVERIFY2(unknown.code == 1, qPrintable(unknown.err));
        QVERIFY2(unknown.err.contains(QStringLiteral("Unknown option 'version'")), qPrintable(unknown.err));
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

    // Edits that ask for an AI step (a sky mask, AI noise removal) with no
    // model installed: the scripted export and the batch write nothing under
    // the name asked for (a file already there stays as it was), say why and
    // fail; the batch counts the picture as failed.
    void aiStepThatCannotRunWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("edits");
        QTest::addColumn<QString>("why");
        QTest::newRow("sky mask")
            << QByteArray(R"({"recipe":{"noFilm":true,"masks":[{"id":"S","shape":"ai","aiKind":"sky",)"
                          R"("stops":1}]}})")
            << "The AI mask could not be made: ";
        QTest::newRow("AI noise removal") << QByteArray(R"({"recipe":{"noFilm":true,"aiDenoise":100}})")
                                          << "AI noise removal could not run: ";
    }
    void aiStepThatCannotRunWritesNothing()
    {
        QFETCH(QByteArray, edits);
        QFETCH(QString, why);
        const QString folder = path(QStringLiteral("ai-%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder + "/out"));
        const QString picture = folder + "/p.dng";
        QVERIFY(QFile::copy(samplePicture(), picture));
        QFile file(picture + ".halvex");
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(edits) == edits.size());
        file.close();

        const QByteArray before = "the export before";
        QFile old(folder + "/out.jpg");
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(before) == before.size());
        old.close();
        const Finished single = run({QStringLiteral("--export"), folder + "/out.jpg", picture});
        QCOMPARE(single.code, 1);
        QVERIFY2(single.err.contains(why), qPrintable(single.err));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), before);
        old.close();

        const Finished batch = run({QStringLiteral("--export-batch"), folder + "/out", picture});
        QCOMPARE(batch.code, 1);
        QVERIFY2(
            report(batch.err).startsWith(QStringLiteral("Exported 0 of 1 pictures\nSome pictures could not "
                                                        "be exported:\np.dng: ") +
                                         why),
            qPrintable(batch.err));
        QCOMPARE(QDir(folder + "/out").entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // The run ends only once all it writes is out: both JPEGs whole, the
    // report on standard error, and each picture's side files in the cache
    // (its quick preview, written by a background job, and its matched
    // colour).
    void sideFilesAreOutWhenTheRunEnds()
    {
        QTemporaryDir sandbox;
        QVERIFY(sandbox.isValid());
        const QString second = sandbox.filePath(QStringLiteral("second.dng"));
        QVERIFY(QFile::copy(samplePicture(), second));
        const Finished f =
            programrun::run(sandbox.path(), {QStringLiteral("--export-batch"), sandbox.filePath("out"),
                                             samplePicture(), second});
        QVERIFY2(f.code == 0, qPrintable(f.err));
        QCOMPARE(report(f.err), QStringLiteral("Exported 2 pictures\n"));
        checkJpeg(sandbox.filePath("out/colorchecker.jpg"), QSize(1200, 800), samplePicture());
        checkJpeg(sandbox.filePath("out/second.jpg"), QSize(1200, 800), second);
        const QDir cache(sandbox.filePath(QStringLiteral("cache/Halvex/QuickPreviews")));
        const QFileInfoList previews = cache.entryInfoList({QStringLiteral("*.hvxq")}, QDir::Files);
        const QFileInfoList matches = cache.entryInfoList({QStringLiteral("*.match")}, QDir::Files);
        QCOMPARE(previews.size(), 2);
        QCOMPARE(matches.size(), 2);
        for (const QFileInfo &file : previews + matches)
            QVERIFY2(file.size() > 0, qPrintable(file.fileName()));
        // No temporary file of an unfinished write is left.
        QCOMPARE(cache.entryList(QDir::Files).size(), 4);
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

        // The film scanner's NEF (8-bit RGB without a mosaic, values up to
        // 166) comes out as a picture of middling lightness, not a white frame.
        const QImage scan(path("real/nikon-coolscan-iv-ed-scanner.jpg"));
        const Lightness l = lightnessOf(scan);
        const QString scanned =
            QStringLiteral("scanner: mean L* %1, above L* 90 %2").arg(l.mean).arg(l.above90);
        qInfo("%s", qPrintable(scanned));
        QVERIFY2(l.mean > 10 && l.mean < 90, qPrintable(scanned));
        QVERIFY2(l.above90 < 0.25, qPrintable(scanned));

        // The linear DNG against the preview embedded in it (rendered by another
        // developer with its brightness raised by +50 and contrast by +25): the
        // same colour balance, each channel's share of the mean within 0.06 of
        // the preview's (today 0.035, 0.001, 0.037), and no darker than that
        // tone lift explains (its mean luma is 0.69 of the preview's today).
        const QImage preview = QImage::fromData(exiftoolBytes(
            {QStringLiteral("-b"), QStringLiteral("-PreviewImage"), samples.filePath(good[1].file)}));
        QVERIFY(!preview.isNull());
        const QImage exported = QImage(path("real/lg-h815-lossy-linear.jpg"))
                                    .scaled(preview.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const MeanColour got = meanColour(exported), want = meanColour(preview);
        const double gotMean = (got.rgb[0] + got.rgb[1] + got.rgb[2]) / 3;
        const double wantMean = (want.rgb[0] + want.rgb[1] + want.rgb[2]) / 3;
        const QString report = QStringLiteral("export %1 %2 %3, preview %4 %5 %6")
                                   .arg(got.rgb[0], 0, 'f', 1)
                                   .arg(got.rgb[1], 0, 'f', 1)
                                   .arg(got.rgb[2], 0, 'f', 1)
                                   .arg(want.rgb[0], 0, 'f', 1)
                                   .arg(want.rgb[1], 0, 'f', 1)
                                   .arg(want.rgb[2], 0, 'f', 1);
        qInfo("%s", qPrintable(report));
        for (int c = 0; c < 3; ++c)
            QVERIFY2(qAbs(got.rgb[c] / gotMean - want.rgb[c] / wantMean) < 0.06, qPrintable(report));
        QVERIFY2(got.luma > 0.6 * want.luma, qPrintable(report));
    }

    // Damaged copies of two real samples between good pictures: the LG's
    // opcode list with a count of four billion (LibRaw's loader spun on it
    // for ever, in the decode and in the camera-preview job) is refused with
    // its reason; the scanner NEF without its thumbnail's Compression entry
    // (LibRaw's thumbnail unpacking overflowed the heap and aborted the whole
    // run) exports from its intact picture. Both good pictures are written.
    void damagedRealSamplesAmongGood()
    {
        REQUIRE_REAL_SAMPLES();
        const QString folder = path(QStringLiteral("damaged"));
        QVERIFY(QDir().mkpath(folder));
        const QString opcodes = folder + "/opcodes.dng", thumbnail = folder + "/thumbnail.nef";
        QVERIFY(realsamples::writeChangedCopy("lg-h815-lossy-linear.dng", opcodes,
                                              {{12638, QByteArray(4, '\xff')}}));
        QVERIFY(realsamples::writeChangedCopy("nikon-coolscan-iv-ed-scanner.nef", thumbnail,
                                              {{65, QByteArray("\xcf", 1), true}}));
        const QString second = folder + "/second.dng";
        QVERIFY(QFile::copy(samplePicture(), second));
        const Finished f = run(
            {QStringLiteral("--export-batch"), folder + "/out", samplePicture(), opcodes, thumbnail, second});
        QVERIFY2(f.code == 1, qPrintable(f.err));
        QCOMPARE(report(f.err),
                 QStringLiteral("Exported 3 of 4 pictures\nSome pictures could not be exported:\n"
                                "opcodes.dng: %1: its DNG opcode list is damaged\n")
                     .arg(opcodes));
        checkJpeg(folder + "/out/colorchecker.jpg", QSize(1200, 800), samplePicture());
        checkJpeg(folder + "/out/second.jpg", QSize(1200, 800), second);
        checkJpeg(folder + "/out/thumbnail.jpg", QSize(869, 593),
                  realsamples::path("nikon-coolscan-iv-ed-scanner.nef"));
        QVERIFY(!QFileInfo::exists(folder + "/out/opcodes.jpg"));
    }

    // Awkward and hostile inputs, one batch each, every batch with a good
    // picture too: what the run says, which files it writes, its exit code.
    void awkwardInputs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("reasons"); // the lines after the status line, as patterns
        QTest::addColumn<QStringList>("written"); // in the output folder
        QTest::addColumn<int>("code");
        const QStringList none;
        const QString edits = QStringLiteral("^bad\\.dng: its edits file could not be read: ");
        QTest::newRow("one name from three pictures")
            << "clash" << none << QStringList{"x.jpg", "x-2.jpg", "x-3.jpg"} << 0;
        QTest::newRow("edits file of garbage")
            << "edits:garbage" << QStringList{edits + "it is not valid JSON \\(.+ at byte [0-9]+\\)$"}
            << QStringList{"good.jpg"} << 1;
        QTest::newRow("edits file empty")
            << "edits:" << QStringList{edits + "it is empty$"} << QStringList{"good.jpg"} << 1;
        QTest::newRow("edits file an array")
            << "edits:[1, 2]" << QStringList{edits + "it holds no JSON object$"} << QStringList{"good.jpg"}
            << 1;
        QTest::newRow("edits recipe an array")
            << "edits:{\"recipe\": []}" << QStringList{edits + "its \"recipe\" is not an object$"}
            << QStringList{"good.jpg"} << 1;
        QTest::newRow("edits with a NaN token")
            << "edits:{\"recipe\": {\"exposureEV\": NaN}}" << QStringList{edits + "it is not valid JSON"}
            << QStringList{"good.jpg"} << 1;
        QTest::newRow("edits nested too deep")
            << "edits:deep" << QStringList{edits + "it is not valid JSON \\(too deeply nested"}
            << QStringList{"good.jpg"} << 1;
        QTest::newRow("edits over the size limit")
            << "edits:huge" << QStringList{edits + "it is larger than 64 MiB$"} << QStringList{"good.jpg"}
            << 1;
        QTest::newRow("a DNG named .jpg") << "wrongname" << none << QStringList{"good.jpg", "raw.jpg"} << 0;
        QTest::newRow("decoder words without signatures")
            << "notraw" << QStringList{"^notraw\\.nef: (?!.*, line [0-9]+: ).*RawSpeed: .+$"}
            << QStringList{"good.jpg"} << 1;
        QTest::newRow("a text file named .dng")
            << "text" << QStringList{"^notes\\.dng: .*notes\\.dng: it is not a RAW picture$"}
            << QStringList{"good.jpg"} << 1;
        QTest::newRow("a name that is not UTF-8")
            << "latin1" << none << QStringList{"good.jpg", "caf\\xE9.jpg"} << 0;
        QTest::newRow("a pipe") << "pipe" << QStringList{"^pipe\\.dng: .*it is a pipe, not a picture file$"}
                                << QStringList{"good.jpg"} << 1;
        QTest::newRow("a socket and a device")
            << "special"
            << QStringList{"^socket\\.dng: .*it is a socket, not a picture file$",
                           "^zero: .*it is a device, not a picture file$"}
            << QStringList{"good.jpg"} << 1;
    }
    void awkwardInputs()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, reasons);
        QFETCH(QStringList, written);
        QFETCH(int, code);
        static int n = 0;
        int socketFd = -1;
        const auto closeSocket = qScopeGuard([&] {
            if (socketFd >= 0)
                ::close(socketFd);
        });
        const QString folder = path(QStringLiteral("awkward%1").arg(++n));
        QVERIFY(QDir().mkpath(folder + "/a") && QDir().mkpath(folder + "/b"));
        const QString good = folder + "/good.dng";
        QVERIFY(QFile::copy(samplePicture(), good));
        QStringList files{good};
        QString editsFile;
        QByteArray editsBefore;
        if (kind == "clash") {
            files.clear();
            for (const char *name : {"a/x.dng", "b/x.dng", "a/x.nef"}) {
                QVERIFY(QFile::copy(samplePicture(), folder + "/" + name));
                files << folder + "/" + name;
            }
        } else if (kind.startsWith("edits:")) {
            const QString bad = folder + "/bad.dng";
            QVERIFY(QFile::copy(samplePicture(), bad));
            files << bad;
            editsFile = bad + ".halvex";
            QFile f(editsFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QString content = kind.mid(6);
            if (content == "garbage")
                f.write("\x89PNG\r\n not an edits file at all");
            else if (content == "deep")
                f.write("{\"recipe\": " + QByteArray(5000, '[') + QByteArray(5000, ']') + "}");
            else if (content == "huge")
                QVERIFY(f.resize(64 * 1024 * 1024 + 1)); // sparse: only its size matters
            else
                f.write(content.toUtf8());
            f.close();
            if (content != "huge") {
                QVERIFY(f.open(QIODevice::ReadOnly));
                editsBefore = f.readAll();
            }
        } else if (kind == "wrongname") {
            QVERIFY(QFile::copy(samplePicture(), folder + "/raw.jpg"));
            files << folder + "/raw.jpg";
        } else if (kind == "notraw") {
            // It begins as a TIFF does, so the roads give their own reasons.
            QFile f(folder + "/notraw.nef");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("MM\0*" + QByteArray(100000, 'x'));
            files << f.fileName();
        } else if (kind == "text") {
            QFile f(folder + "/notes.dng");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("a shopping list\nbread\n");
            files << f.fileName();
        } else if (kind == "pipe") {
            QVERIFY(::mkfifo(QFile::encodeName(folder + "/pipe.dng").constData(), 0600) == 0);
            files << folder + "/pipe.dng";
        } else if (kind == "special") {
            const QByteArray name = QFile::encodeName(folder + "/socket.dng");
            socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            QVERIFY(socketFd >= 0 && size_t(name.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            QVERIFY(::bind(socketFd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
            files << folder + "/socket.dng" << QStringLiteral("/dev/zero");
        }

        QString script;
        if (kind == "latin1") {
            // "café.dng" written in Latin-1: its name holds the byte E9.
            QFile in(samplePicture());
            QVERIFY(in.open(QIODevice::ReadOnly));
            const QByteArray bytes = in.readAll();
            const QByteArray name = QFile::encodeName(folder) + "/caf\xe9.dng";
            FILE *out = std::fopen(name.constData(), "wb");
            QVERIFY(out &&
                    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out) == size_t(bytes.size()));
            std::fclose(out);
            script =
                QStringLiteral("exec \"$0\" \"$1\" \"$2\" \"$3\" \"$(printf '%s/caf\\351.dng' \"$4\")\"");
            files << QStringLiteral("caf\\xE9.dng"); // counted here, passed by the script
        }
        const Finished f =
            script.isEmpty()
                ? run(QStringList{QStringLiteral("--export-batch"), folder + "/out"} + files)
                : run(QStringList{QStringLiteral("--export-batch"), folder + "/out", good, folder}, script);
        QVERIFY2(f.code == code, qPrintable(f.err));
        const QStringList lines = report(f.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const int total = int(files.size());
        const int failed = int(reasons.size());
        QCOMPARE(lines.value(0),
                 failed == 0 ? QStringLiteral("Exported %1 pictures").arg(total)
                             : QStringLiteral("Exported %1 of %2 pictures").arg(total - failed).arg(total));
        if (failed > 0)
            QCOMPARE(lines.value(1), QStringLiteral("Some pictures could not be exported:"));
        for (int i = 0; i < failed; ++i)
            QVERIFY2(lines.value(2 + i).contains(QRegularExpression(reasons[i])), qPrintable(f.err));
        QStringList outputs = QDir(folder + "/out").entryList(QDir::Files, QDir::Name);
        written.sort();
        QCOMPARE(outputs, written);
        for (const QString &name : written)
            QCOMPARE(QImageReader(folder + "/out/" + name).size(),
                     QSize(1200, 800)); // the RAW, never a preview
        if (!editsBefore.isEmpty()) {
            QFile e(editsFile);
            QVERIFY(e.open(QIODevice::ReadOnly));
            QCOMPARE(e.readAll(), editsBefore); // left as it was
        }
    }

    // What fuzzing found, each in a batch with a good picture: refused with
    // a message, the good one written; the same picture exported twice gives
    // the same bytes (no pixel comes from memory never written).
    void fuzzFindingsAndRepeatability()
    {
        REQUIRE_REAL_SAMPLES();
        const QDir findings(realsamples::path("../fuzz-regressions"));
        if (!findings.exists()) {
            // They sit beside the samples; under CI both must be there.
            if (realsamples::required())
                QFAIL("the saved fuzz findings are missing beside the samples (CI=true needs them)");
            QSKIP("the saved fuzz findings are not here");
        }
        QStringList files{samplePicture()};
        const QStringList names = findings.entryList(QDir::Files, QDir::Name);
        for (const QString &name : names)
            files << findings.filePath(name);
        const Finished f = run(QStringList{QStringLiteral("--export-batch"), path("findings")} + files);
        QCOMPARE(f.code, 1);
        const QStringList lines = report(f.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), QStringLiteral("Exported 1 of %1 pictures").arg(files.size()));
        for (const QString &name : names)
            QVERIFY2(
                lines.filter(QRegularExpression("^" + QRegularExpression::escape(name) + ": .+")).size() == 1,
                qPrintable(f.err));
        QCOMPARE(QDir(path("findings")).entryList(QDir::Files), QStringList{"colorchecker.jpg"});

        const QString scanner = realsamples::path("nikon-coolscan-iv-ed-scanner.nef");
        QVERIFY2(QFileInfo::exists(scanner), qPrintable(scanner));
        QByteArray first;
        for (const char *run_ : {"again1", "again2"}) {
            const Finished again = run({QStringLiteral("--export-batch"), path(run_), scanner});
            QVERIFY2(again.code == 0, qPrintable(again.err));
            QFile out(path(run_) + "/nikon-coolscan-iv-ed-scanner.jpg");
            QVERIFY(out.open(QIODevice::ReadOnly));
            const QByteArray bytes = out.readAll();
            if (first.isEmpty())
                first = bytes;
            else
                QVERIFY(bytes == first);
        }
    }
};

QTEST_GUILESS_MAIN(TestExportBatch)
#include "tst_exportbatch.moc"
