// Metadata fields and their ExifTool arguments, and the writer: real
// ExifTool round trips (a JPEG and a DNG in the file, a CR2 in a sidecar),
// the fall-back to a sidecar, conflicts, and failure doubles (scripts that
// fail, report loss or hang past an injected time-out).
#include "IsolatedFolders.h"
#include "library/FactsDatabase.h"
#include "library/MetadataWriter.h"
#include "raw/DngWriter.h"

#include "TestFiles.h"
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace metadata;

using testfiles::writeFile;
namespace {

QByteArray smallJpeg()
{
    QImage image(16, 12, QImage::Format_RGB888);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

QJsonObject exiftoolRead(const QString &path)
{
    QProcess tool;
    tool.start("exiftool", {"-j", "-G1", "-n", "-struct", path});
    tool.waitForFinished(60000);
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).array().at(0).toObject();
}

// A stand-in ExifTool: a shell script that records its argument file and
// does what the test needs.
QString script(const QString &folder, const QString &name, const QString &body)
{
    const QString path = folder + "/" + name;
    writeFile(path, ("#!/bin/sh\nfor a; do last=\"$a\"; done\ncp \"$last\" \"" + folder + "/" + name +
                     ".args\"\n" + body + "\n")
                        .toUtf8());
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return path;
}

QStringList values(const QString &key, const QStringList &list)
{
    QStringList arguments;
    addFieldArguments(arguments, key, list, false, {});
    return arguments;
}

} // namespace

class MetadataTest : public QObject {
    Q_OBJECT
    IsolatedFolders folders_;

    QString fresh(const QString &name)
    {
        const QString folder = folders_.path() + "/" + name;
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    void cleanup() { setExifToolForTesting(QString(), 0); }

    void fieldValuesFromFacts()
    {
        library::Facts f;
        QVERIFY(fieldValues(f, "rating").isEmpty());
        f.stars = -1;
        QCOMPARE(fieldValues(f, "rating"), QStringList{"-1"});
        f.title = "   ";
        QVERIFY(fieldValues(f, "title").isEmpty());
        f.latitude = 41.461;
        f.longitude = -80.8063;
        QVERIFY(fieldValues(f, "gps").isEmpty()); // gps flag off
        f.gps = true;
        QCOMPARE(fieldValues(f, "gps"), QStringList{"41.461000, -80.806300"});
        f.latitude = f.longitude = 0;
        QVERIFY(fieldValues(f, "gps").isEmpty());
        QVERIFY(fieldValues(f, "date").isEmpty());
        // Capture times are local clock times (TZ is not UTC here).
        f.taken = QDateTime(QDate(2024, 6, 30), QTime(14, 5)).toMSecsSinceEpoch();
        QCOMPARE(fieldValues(f, "date"), QStringList{"2024-06-30 14:05:00"});
        f.keywords = {"b", "C", "a"};
        QCOMPARE(fieldValues(f, "keywords"), (QStringList{"a", "b", "C"}));
        f.filmDetails = {{"Roll #", " 12 "}};
        QCOMPARE(fieldValues(f, "film:RollNumber"), QStringList{"12"});
        QVERIFY(fieldValues(f, "film:Nope").isEmpty());
        QVERIFY(fieldValues(f, "nothing").isEmpty());
        QCOMPARE(fieldLabels().size(), 18);
        QCOMPARE(fieldLabels().value("people"), QString("Person shown"));
    }

    void arguments_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("rating 0 removes") << "rating" << QStringList{"0"} << QStringList{"-XMP-xmp:Rating="};
        QTest::newRow("rating empty") << "rating" << QStringList{} << QStringList{"-XMP-xmp:Rating="};
        QTest::newRow("caption escaped, untrimmed")
            << "caption" << QStringList{"a&b\r\nc<d>\re "}
            << QStringList{"-MWG:Description=a&amp;b&#xa;c&lt;d&gt;&#xa;e "};
        QTest::newRow("gps") << "gps" << QStringList{"41.4610, -80.8063"}
                             << QStringList{
                                    "-XMP-exif:GPSLatitude=41.4610000", "-XMP-exif:GPSLongitude=-80.8063000",
                                    "-EXIF:GPSLatitude=41.4610000",     "-EXIF:GPSLatitudeRef=N",
                                    "-EXIF:GPSLongitude=80.8063000",    "-EXIF:GPSLongitudeRef=W"};
        QTest::newRow("gps out of range") << "gps" << QStringList{"91, 10"} << QStringList{};
        QTest::newRow("gps one word") << "gps" << QStringList{"north"} << QStringList{};
        QTest::newRow("gps cleared") << "gps" << QStringList{" "}
                                     << QStringList{"-XMP-exif:GPSLatitude=", "-XMP-exif:GPSLongitude=",
                                                    "-EXIF:GPSLatitude=",     "-EXIF:GPSLatitudeRef=",
                                                    "-EXIF:GPSLongitude=",    "-EXIF:GPSLongitudeRef="};
        QTest::newRow("date") << "date" << QStringList{"2024-06-30T14:05:00"}
                              << QStringList{"-XMP-exif:DateTimeOriginal=2024:06:30 14:05:00",
                                             "-XMP-photoshop:DateCreated=2024:06:30 14:05:00",
                                             "-EXIF:DateTimeOriginal=2024:06:30 14:05:00"};
        QTest::newRow("people") << "people" << QStringList{" Ann ", "", "Bo", "Ann"}
                                << QStringList{"-XMP-iptcExt:PersonInImage=Ann",
                                               "-XMP-iptcExt:PersonInImage=Bo",
                                               "-XMP-iptcExt:PersonInImage=Ann"};
        QTest::newRow("no pets") << "pets" << QStringList{" "} << QStringList{"-XMP-quellan:PetShown="};
        QTest::newRow("film detail outside the table")
            << "film:Grain" << QStringList{" fine "} << QStringList{"-XMP-quellan:Grain= fine "};
        QTest::newRow("unknown key") << "nothing" << QStringList{"x"} << QStringList{};
        QTest::newRow("keywords dedupe")
            << "keywords" << QStringList{"dog", "Dog", " ", "cat"}
            << QStringList{"-MWG:Keywords=dog", "-MWG:Keywords=cat", "-XMP-lr:HierarchicalSubject=dog",
                           "-XMP-lr:HierarchicalSubject=cat"};
        QTest::newRow("keywords cleared")
            << "keywords" << QStringList{} << QStringList{"-MWG:Keywords=", "-XMP-lr:HierarchicalSubject="};
    }
    void arguments()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, values);
        QFETCH(QStringList, arguments);
        QCOMPARE(::values(key, values), arguments);
    }

    void keywordHierarchyKept()
    {
        const auto [flat, kept] = keywordTags({"Paris", "cat"}, {"Places|France|Paris", "Animals|Dog"});
        QCOMPARE(kept, (QStringList{"Places|France|Paris", "cat"}));
        QCOMPARE(flat, (QStringList{"Places", "France", "Paris", "cat"}));
    }

    void templateAndSidecars()
    {
        QCOMPARE(xmpTemplate().size(), 253);
        QCOMPARE(writerSidecarCandidates("/p/a.jpg"), (QStringList{"/p/a.jpg.xmp", "/p/a.jpg.XMP"}));
        QCOMPARE(writerSidecarCandidates("/p/a.ORI"),
                 (QStringList{"/p/a.ORI.xmp", "/p/a.xmp", "/p/a.ORI.XMP", "/p/a.XMP"}));
        QVERIFY(isRawForSidecar("/p/a.ORI"));
        QVERIFY(!isRawForSidecar("/p/a.dng"));
    }

    void refusesWhatCannotBeWrittenSafely()
    {
        const QString d = fresh("refuse");
        QCOMPARE(writeMetadata(d + "/none.jpg", {{"title", {"x"}}}, {}, {}, true).status,
                 int(MetadataWriteResult::Skipped));
        writeFile(d + "/empty.jpg", "");
        QCOMPARE(writeMetadata(d + "/empty.jpg", {{"title", {"x"}}}, {}, {}, true).message,
                 QString("the file is empty"));
        const QString broken = d + "/line\nbreak.jpg";
        writeFile(broken, smallJpeg());
        const QString probe = script(fresh("probe"), "exiftool", "exit 0");
        setExifToolForTesting(probe, 5000);
        const MetadataWriteResult r = writeMetadata(broken, {{"title", {"x"}}}, {}, {}, true);
        QCOMPARE(r.status, int(MetadataWriteResult::Failed));
        writeFile(d + "/ok.jpg", smallJpeg());
        QCOMPARE(writeMetadata(d + "/ok.jpg", {{"film:X\n-delete", {"x"}}}, {}, {}, true).status,
                 int(MetadataWriteResult::Failed));
        QVERIFY(!QFile::exists(fresh("probe") + "/exiftool.args")); // ExifTool never ran
    }

    void failureDoubles()
    {
        const QString tools = fresh("doubles");
        const QString d = fresh("doubled");
        const QString jpeg = d + "/photo.jpg";
        writeFile(jpeg, smallJpeg());
        const QByteArray original = smallJpeg();

        setExifToolForTesting(script(tools, "fails", "echo 'Error: nope' >&2; exit 1"), 5000);
        MetadataWriteResult r = writeMetadata(jpeg, {{"title", {"x"}}}, {}, {}, true);
        QCOMPARE(r.status, int(MetadataWriteResult::Failed));
        QCOMPARE(r.message, QString("ExifTool could not write it: nope"));
        QVERIFY(!QFile::exists(jpeg + ".xmp"));
        // The arguments: absolute paths, the temporary copy beside the picture.
        QFile args(tools + "/fails.args");
        QVERIFY(args.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.mid(lines.size() - 3), (QStringList{"-o", d + "/.~quillon-save-photo.jpg", jpeg}));
        QCOMPARE(lines.mid(0, 5), (QStringList{"-E", "-m", "-use", "MWG", "-IPTC:CodedCharacterSet=UTF8"}));

        // A report with "Bad ": the copy is dropped, a sidecar takes the values.
        setExifToolForTesting(script(tools, "bad",
                                     "if grep -qx -- -o \"$last\"; then echo 'Warning: Bad IFD0 directory'; "
                                     "touch \"" +
                                         d +
                                         "/.~quillon-save-photo.jpg\"; exit 0; fi\n"
                                         "echo '    1 image files updated'; exit 0"),
                              5000);
        r = writeMetadata(jpeg, {{"title", {"x"}}}, {}, {}, true);
        QCOMPARE(r.status, int(MetadataWriteResult::Written));
        QVERIFY(r.sidecarInstead);
        QCOMPARE(r.message,
                 QString("saved to photo.jpg.xmp instead: rewriting the file would have lost part of it"));
        QVERIFY(!QFile::exists(d + "/.~quillon-save-photo.jpg"));
        QFile picture(jpeg);
        QVERIFY(picture.open(QIODevice::ReadOnly));
        QCOMPARE(picture.readAll(), original);
        QVERIFY(exifToolLostData("Warning: Bad thing"));
        QVERIFY(!exifToolLostData("this is bad "));

        // A sidecar created for a failed write is removed again.
        const QString cr2 = d + "/shot.cr2";
        writeFile(cr2, "raw bytes");
        setExifToolForTesting(script(tools, "nocount", "echo 'nothing happened'; exit 0"), 5000);
        r = writeMetadata(cr2, {{"title", {"x"}}}, {}, {}, true);
        QCOMPARE(r.status, int(MetadataWriteResult::Failed));
        QVERIFY(!QFile::exists(d + "/shot.xmp"));

        // A hang ends at the injected time-out.
        setExifToolForTesting(script(tools, "hangs", "sleep 30"), 300);
        const ExifToolRun run = runExifTool({"-ver"});
        QVERIFY2(run.output.startsWith("ExifTool took too long"), qPrintable(run.output));
        QVERIFY(!run.ok);
    }

    // What a failed write says: one short line, the file names and
    // ExifTool's counts left out.
    void failureInPlainWords_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("said");
        QTest::newRow("error") << "Error: Not a valid JPG (looks more like a TXT) - /p/bad.jpg\n"
                                  "    0 image files updated\n    1 files weren't updated due to errors"
                               << "ExifTool could not write it: Not a valid JPG (looks more like a TXT)";
        QTest::newRow("warning first")
            << "    0 image files updated\nWarning: [minor] Bad MakerNotes - x.jpg\nError: later - x.jpg"
            << "ExifTool could not write it: [minor] Bad MakerNotes";
        QTest::newRow("counts only") << "    0 image files updated\n    1 files weren't updated due to errors"
                                     << "ExifTool changed nothing";
        QTest::newRow("other words") << "0 image files updated\nExifTool took too long"
                                     << "ExifTool could not write it: ExifTool took too long";
    }
    void failureInPlainWords()
    {
        QFETCH(QString, output);
        QFETCH(QString, said);
        QCOMPARE(exifToolFailure(output), said);
    }

    // The real ExifTool refusing a file that is not what its name says.
    void realExifToolFailureInPlainWords()
    {
        if (QStandardPaths::findExecutable("exiftool").isEmpty())
            QSKIP("no exiftool");
        const QString d = fresh("realfail");
        const QString jpeg = d + "/notreally.jpg";
        writeFile(jpeg, "raw bytes, not a JPEG");
        const MetadataWriteResult r = writeMetadata(jpeg, {{"title", {"x"}}}, {}, {}, true);
        QCOMPARE(r.status, int(MetadataWriteResult::Failed));
        QVERIFY2(r.message.startsWith("ExifTool could not write it: Not a valid JPG"), qPrintable(r.message));
        QVERIFY2(!r.message.contains("files updated") && !r.message.contains('\n') &&
                     !r.message.contains("notreally.jpg"),
                 qPrintable(r.message));
    }

    void configComparedByContent()
    {
        const QString tools = fresh("config");
        setExifToolForTesting(script(tools, "ok", "echo '1 image files updated'"), 5000);
        runExifTool({"-ver"});
        const QString config = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                               "/Halvex.ExifTool_config";
        QFile file(config);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray text = file.readAll();
        QCOMPARE(text, exifToolConfig());
        text[text.indexOf("quellan")] = 'Q'; // same size, other content
        file.seek(0);
        file.write(text);
        file.close();
        runExifTool({"-ver"});
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), exifToolConfig());
    }

    void conflictsWaitForForce()
    {
        const QString tools = fresh("conflict-tools");
        const QString d = fresh("conflict");
        const QString cr2 = d + "/c.cr2";
        writeFile(cr2, "raw");
        const QString seenStamp = library::stamp(cr2);
        const library::Facts seen = library::factsFor(cr2);
        writeFile(cr2 + ".xmp", "<x:xmpmeta><rdf:Description dc:title=\"Theirs\"/></x:xmpmeta>");
        {
            QFile touch(cr2 + ".xmp");
            touch.open(QIODevice::ReadWrite);
            touch.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
        }
        setExifToolForTesting(script(tools, "ok", "echo '1 image files updated'"), 5000);
        MetadataWriteResult r =
            writeMetadata(cr2, {{"title", {"Mine"}}, {"city", {"Rome"}}}, seen, seenStamp, false);
        QCOMPARE(r.status, int(MetadataWriteResult::Conflict));
        QCOMPARE(r.conflicts, QStringList{"title"});
        QCOMPARE(r.message, QString("changed in the file since Halvex read it"));
        r = writeMetadata(cr2, {{"title", {"Mine"}}}, seen, seenStamp, true);
        QCOMPARE(r.status, int(MetadataWriteResult::Written));
    }

    // Real ExifTool reads back what we wrote.
    void realExifToolRoundTrips()
    {
        if (QStandardPaths::findExecutable("exiftool").isEmpty())
            QSKIP("no exiftool");
        const QString d = fresh("real");
        const ChangeSet changes{{"caption", {"a&b\nc"}},
                                {"keywords", {"Paris", "cat"}},
                                {"gps", {"41.4610, -80.8063"}},
                                {"rating", {"4"}},
                                {"label", {"Red"}},
                                {"title", {"Dogs & cats"}}};

        const QString jpeg = d + "/photo.jpg";
        writeFile(jpeg, smallJpeg());
        QFile::setPermissions(jpeg, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        MetadataWriteResult r = writeMetadata(jpeg, changes, {}, {}, true);
        QVERIFY2(r.status == MetadataWriteResult::Written, qPrintable(r.message));
        QVERIFY(!QFile::exists(jpeg + ".xmp"));
        QCOMPARE(QFile::permissions(jpeg) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        QJsonObject read = exiftoolRead(jpeg);
        QCOMPARE(read["XMP-dc:Description"].toString(), QString("a&b\nc"));
        QCOMPARE(read["XMP-dc:Title"].toString(), QString("Dogs & cats"));
        QCOMPARE(read["IPTC:ObjectName"].toString(), QString("Dogs & cats"));
        QCOMPARE(read["XMP-xmp:Rating"].toInt(), 4);
        QCOMPARE(read["XMP-xmp:Label"].toString(), QString("Red"));
        QVERIFY(std::abs(read["GPS:GPSLatitude"].toDouble() - 41.4610) < 1e-6);
        QVERIFY(std::abs(read["GPS:GPSLongitude"].toDouble() - 80.8063) < 1e-6);
        QCOMPARE(read["GPS:GPSLongitudeRef"].toString(), QString("W"));
        QCOMPARE(read["XMP-exif:GPSLongitude"].toDouble(), -80.8063);
        QCOMPARE(read["XMP-lr:HierarchicalSubject"].toVariant().toStringList(),
                 (QStringList{"Paris", "cat"}));

        // Keyword hierarchies kept for keywords that stay.
        const QString cr2 = d + "/shot.cr2";
        writeFile(cr2, "raw bytes");
        writeFile(
            d + "/shot.xmp",
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
            "xmlns:lr=\"http://ns.adobe.com/lightroom/1.0/"
            "\"><lr:hierarchicalSubject><rdf:Bag><rdf:li>Places|France|Paris</rdf:li><rdf:li>Animals|Dog</"
            "rdf:li></rdf:Bag></lr:hierarchicalSubject></rdf:Description></rdf:RDF></x:xmpmeta>");
        r = writeMetadata(cr2, changes, {}, {}, true);
        QVERIFY2(r.status == MetadataWriteResult::Written, qPrintable(r.message));
        read = exiftoolRead(d + "/shot.xmp");
        QCOMPARE(read["XMP-lr:HierarchicalSubject"].toVariant().toStringList(),
                 (QStringList{"Places|France|Paris", "cat"}));
        QCOMPARE(read["XMP-dc:Subject"].toVariant().toStringList(),
                 (QStringList{"Places", "France", "Paris", "cat"}));
        QCOMPARE(read["XMP-dc:Description"].toString(), QString("a&b\nc"));
        QCOMPARE(read["XMP-exif:GPSLatitude"].toDouble(), 41.461);
        QCOMPARE(read["XMP-xmp:Rating"].toInt(), 4);
        QFile raw(cr2);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QCOMPARE(raw.readAll(), QByteArray("raw bytes"));

        // A DNG of our writer takes the values in the file.
        DngFixture f = DngFixture::bayer(32, 32, "RGGB");
        f.samples.assign(32 * 32, 1000);
        const QString dng = d + "/pic.dng";
        QVERIFY(f.write(dng));
        r = writeMetadata(dng, {{"rating", {"5"}}, {"label", {"Blue"}}}, {}, {}, true);
        QVERIFY2(r.status == MetadataWriteResult::Written, qPrintable(r.message));
        QVERIFY(!QFile::exists(d + "/pic.xmp"));
        read = exiftoolRead(dng);
        QCOMPARE(read["XMP-xmp:Rating"].toInt(), 5);
        QCOMPARE(read["XMP-xmp:Label"].toString(), QString("Blue"));
    }
};

QTEST_MAIN(MetadataTest)
#include "tst_metadata.moc"
