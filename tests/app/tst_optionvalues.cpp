// Values the command line cannot take, given to the program itself: each is
// named with what its option takes, the exit code is not 0 and nothing is
// written; the missing-model line of an AI job says where the file goes.
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using programrun::Finished;

class TestOptionValues : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    Finished run(const QStringList &arguments)
    {
        programrun::Options options;
        options.env.insert("HALVEX_DATA_FOLDER", path("data"));
        return programrun::run(dir.path(), arguments, options);
    }

    // Every file of the folder with its bytes.
    QMap<QString, QByteArray> contents(const QString &folder) const
    {
        QMap<QString, QByteArray> files;
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::System)) {
            QFile file(QDir(folder).filePath(name));
            files[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
        }
        return files;
    }

    static void write(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Stand-ins: every run here ends before a picture is read.
        for (const char *name : {"a.dng", "b.dng", "own/x.dng", "own/y.nef", "own/clip.mov"}) {
            QVERIFY(QDir().mkpath(QFileInfo(path(name)).absolutePath()));
            write(path(name), QByteArray("II*\0", 4));
        }
        write(path("own/x.dng.halvex"), R"({"recipe":{"exposureEV":1.25},"whiteBalance":"As shot"})");
        write(path("own/x.xmp"), "<x:xmpmeta/>");
        QVERIFY(QFile::link("x.dng", path("own/link.dng")));
        QVERIFY(QFile::link("x.dng.halvex", path("own/edits-link.jpg")));
        QVERIFY(QFile::link("own", path("linked")));
    }

    // An output of a scripted run onto one of the picture's own files, however
    // its path is spelt, is refused before anything is read or written.
    void ownFilesRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        const QString itself = "x.dng itself", edits = "the edits file of x.dng",
                      sidecar = "the XMP sidecar of x.dng";
        const QString x = "own/x.dng";
        const QList<std::tuple<const char *, QString, QString, QString>> rows{
            {"the picture", "--export", x, itself},
            {"the picture with ./", "--export", "./" + x, itself},
            {"the picture by its absolute path", "--export", path(x), itself},
            {"the picture through ..", "--export", "own/../own/x.dng", itself},
            {"the picture through a linked folder", "--export", "linked/x.dng", itself},
            {"the picture through a link", "--export", "own/link.dng", itself},
            {"the edits file", "--export", x + ".halvex", edits},
            {"the edits file through a linked folder", "--export", "linked/x.dng.halvex", edits},
            {"the edits file through a link named as an export", "--export", "own/edits-link.jpg", edits},
            {"the sidecar", "--export", "own/x.xmp", sidecar},
            {"a sidecar not there yet", "--export", "./own/x.dng.XMP", sidecar},
            {"the picture by a screenshot", "--screenshot", x, itself},
            {"the edits file by the preview", "--save-preview", "linked/x.dng.halvex", edits},
            {"the sidecar by the loupe", "--save-loupe", "own/x.dng.xmp", sidecar},
        };
        // The preview is written only by a run that writes something else too.
        for (const auto &[name, option, target, what] : rows)
            QTest::newRow(name) << QStringList{option, target} +
                                       (option == "--save-preview" ? QStringList{"--save-loupe", "l.png"}
                                                                   : QStringList{}) +
                                       QStringList{x}
                                << QString(R"(%1: "%2" would write over %3; it takes a path apart from the )"
                                           R"(picture's own files)")
                                       .arg(option, target, what);
        QTest::newRow("the picture given through a link")
            << QStringList{"--export", x, "own/link.dng"}
            << R"(--export: "own/x.dng" would write over link.dng itself)";
        QTest::newRow("an edits file not there yet")
            << QStringList{"--export", "own/y.nef.halvex", "own/y.nef"}
            << R"(--export: "own/y.nef.halvex" would write over the edits file of y.nef)";
        QTest::newRow("the picture opened after")
            << QStringList{"--then", "linked/x.dng", "--export", x + ".halvex", "own/y.nef"}
            << R"(--export: "own/x.dng.halvex" would write over the edits file of x.dng)";
        QTest::newRow("a clip") << QStringList{"--export", "./own/clip.mov", "own/clip.mov"}
                                << R"(--export: "./own/clip.mov" would write over clip.mov itself)";
        QTest::newRow("a clip's table") << QStringList{"--export-lut", "own/clip.mov", "own/clip.mov"}
                                        << R"(--export-lut: "own/clip.mov" would write over clip.mov itself)";
    }

    void ownFilesRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        const QMap<QString, QByteArray> before = contents(path("own"));
        const Finished f = run(arguments);
        QCOMPARE(f.code, 2);
        QVERIFY2(f.err.contains(said), qPrintable(f.err));
        QCOMPARE(contents(path("own")), before);
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("said"); // each must be in the error lines

        const QString options = "--export-options";
        QTest::newRow("export options")
            << QStringList{options,
                           "space=Adobe RGB,quality=-5,long=abc,long=0,foo=1,bar,camera=false,space=adobergb",
                           "--export", "out.jpg", "a.dng"}
            << 2
            << QStringList{
                   R"(--export-options: space "Adobe RGB" is not an output space; it takes one of )"
                   R"("sRGB", "Display P3", "ProPhoto RGB", "ITU-R BT.2020")",
                   R"(space "adobergb" is not an output space)",
                   R"(--export-options: quality "-5" is not accepted; it takes a whole number from 1 to 100)",
                   R"(long "abc" is not accepted; it takes a long edge in pixels)",
                   R"(long "0" is not accepted)",
                   R"(--export-options: "foo" is not a key it knows; it takes key=value pairs with the )"
                   R"(keys border, camera, gps, long, ppi, quality, sharpen, space)",
                   R"("bar" is not a key it knows)",
                   R"(camera "false" is not accepted; it takes 0 (off) or 1 (on))"};
        QTest::newRow("quality too high")
            << QStringList{options, "quality=500", "--export", "out.jpg", "a.dng"} << 2
            << QStringList{R"(quality "500" is not accepted)"};
        QTest::newRow("merge without files")
            << QStringList{"--hdr-merge", "1"} << 2
            << QStringList{"--hdr-merge needs the pictures of the bracket as files after the options"};
        for (const char *method : {"3", "abc", "-1"})
            QTest::addRow("merge method %s", method)
                << QStringList{"--hdr-merge", method, "a.dng", "b.dng"} << 2
                << QStringList{QString(R"(--hdr-merge: "%1" is not accepted; it takes a method: 0 (DNG), 1 )"
                                       R"((natural) or 2 (dramatic))")
                                   .arg(method)};
        QTest::newRow("merge of one picture")
            << QStringList{"--hdr-merge", "1", "a.dng"} << 2
            << QStringList{"--hdr-merge needs at least two different pictures of one bracket; one given"};
        QTest::newRow("merge of one file twice")
            << QStringList{"--hdr-merge", "1", "a.dng", "./a.dng"} << 2
            << QStringList{
                   "--hdr-merge needs at least two different pictures of one bracket; the same file 2 "
                   "times given"};
        for (const char *amount : {"150", "abc", "s:101", "e:50,200", "e:1,2,3,4,5,6,2"})
            QTest::addRow("denoise %s", amount)
                << QStringList{"--denoise-dng", amount, "a.dng"} << 2
                << QStringList{
                       QString(R"(--denoise-dng: "%1" is not accepted; it takes an amount from 0 to 100)")
                           .arg(amount)};
        QTest::newRow("denoise without a file") << QStringList{"--denoise-dng", "50"} << 2
                                                << QStringList{"--denoise-dng needs the picture as a file"};
        QTest::newRow("another super scale")
            << QStringList{"--superscale-dng", "3", "a.dng"} << 2
            << QStringList{R"(--superscale-dng: "3" is not accepted; it takes 1 )"
                           R"((faithful) or 2 (cleaned up))"};
        QTest::newRow("model not in the catalog")
            << QStringList{"--fetch-model", "nosuchmodel"} << 1
            << QStringList{
                   R"(--fetch-model: "nosuchmodel" is not a model Halvex knows; it takes one of sky, )"
                   R"(people, subject, object, remove, denoise, upscale, upscale-clean)"};
    }

    void refused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QStringList, said);
        const Finished f = run(arguments);
        QCOMPARE(f.code, code);
        for (const QString &line : said)
            QVERIFY2(f.err.contains(line), qPrintable(f.err));
        QVERIFY2(!f.err.contains("not fetched") && f.out.isEmpty(), qPrintable(f.out + f.err));
        const QStringList written =
            QDir(dir.path()).entryList({"out.*", "*-HDR*", "*-NR*", "*-2x*"}, QDir::Files);
        QVERIFY2(written.isEmpty(), qPrintable(written.join(' ')));
    }

    // The four names an export writes are taken as they are.
    void outputSpacesTaken()
    {
        for (const char *space : {"sRGB", "Display P3", "ProPhoto RGB", "ITU-R BT.2020"}) {
            const Finished f = run({"--export-options",
                                    QString("space=%1,quality=1,long=1,ppi=72,sharpen=3,"
                                            "border=0,camera=1,gps=0")
                                        .arg(space),
                                    "--hdr-merge", "7", "a.dng", "b.dng"});
            // Only the merge's method is refused.
            QCOMPARE(f.code, 2);
            QVERIFY2(!f.err.contains("--export-options"), qPrintable(f.err));
        }
    }
};

QTEST_GUILESS_MAIN(TestOptionValues)
#include "tst_optionvalues.moc"
