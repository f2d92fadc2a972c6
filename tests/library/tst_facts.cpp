// Picture info and capture times, the facts read from hand-built EXIF heads
// and XMP, the facts database with its stamps (checked with the sqlite3
// tool), and the real samples against exiftool's reading of them.
#include "IsolatedFolders.h"
#include "RealSamples.h"
#include "TiffHead.h"
#include "library/ExifHead.h"
#include "library/FactsDatabase.h"
#include "library/FactsPass.h"
#include "library/FactsReader.h"
#include "library/PictureInfo.h"
#include "library/SearchQuery.h"

#include "TestFiles.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace library;

using testfiles::writeFile;
namespace {

qint64 local(const char *text)
{
    return QDateTime::fromString(QLatin1String(text), "yyyy:MM:dd HH:mm:ss").toMSecsSinceEpoch();
}

Facts exifFacts(const QByteArray &head)
{
    Facts f;
    readExifFacts(head, f);
    return f;
}

// exiftool's own reading of a file: the independent reference.
QJsonObject exiftoolJson(const QString &path)
{
    QProcess tool;
    tool.start("exiftool", {"-j", "-n", path});
    if (!tool.waitForFinished(60000))
        return {};
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).array().at(0).toObject();
}

QString sqlite(const QString &db, const QString &sql)
{
    QProcess tool;
    tool.start("sqlite3", {db, sql});
    tool.waitForFinished(30000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

} // namespace

class FactsTest : public QObject {
    Q_OBJECT
    IsolatedFolders folders_;

    QString fresh(const QString &name)
    {
        const QString folder = folders_.path() + "/" + name;
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    void pictureFiles()
    {
        QVERIFY(thumbs::isPictureFile("/x/IMG_1.JPG"));
        QVERIFY(thumbs::isPictureFile("/x/IMG_1.Nef"));
        QVERIFY(thumbs::isPictureFile("/x/a.ORI"));
        // Every suffix the program opens as a RAW is listed too.
        for (const char *raw : {"/x/GOPR0024.GPR", "/x/a.pxn", "/x/A001.R3D"}) {
            QVERIFY2(thumbs::isPictureFile(raw), raw);
            QVERIFY2(thumbs::rawSuffixes().contains(QFileInfo(QString::fromLatin1(raw)).suffix().toLower()),
                     raw);
        }
        QVERIFY(!thumbs::isPictureFile("/x/.~quillon-save-a.jpg"));
        QVERIFY(!thumbs::isPictureFile("/x/notes.txt"));
        QVERIFY(!thumbs::isPictureFile("/x/jpg"));
        QCOMPARE(thumbs::cameraName("Canon", "Canon EOS R5"), QString("Canon EOS R5"));
        QCOMPARE(thumbs::cameraName("NIKON CORPORATION", "NIKON Z 6"),
                 QString("NIKON CORPORATION NIKON Z 6"));
        QCOMPARE(thumbs::cameraName("Canon", ""), QString("Canon"));
        QCOMPARE(thumbs::cameraName("", "X100V"), QString("X100V"));
    }

    void captureTimes_data()
    {
        QTest::addColumn<bool>("little");
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QByteArray>("dateTime");
        QTest::addColumn<qint64>("expected"); // 0: the file's time
        QTest::newRow("both, II") << true << QByteArray("2021:03:04 05:06:07")
                                  << QByteArray("2022:01:01 00:00:00") << local("2021:03:04 05:06:07");
        QTest::newRow("DateTime only, MM")
            << false << QByteArray() << QByteArray("2022:01:02 03:04:05") << local("2022:01:02 03:04:05");
        QTest::newRow("month 13 falls back")
            << true << QByteArray("2021:13:04 05:06:07") << QByteArray("2020:02:03 04:05:06")
            << local("2020:02:03 04:05:06");
        QTest::newRow("count 18 ignored")
            << true << QByteArray("2021:03:04 05:06:0") << QByteArray() << qint64(0);
    }
    void captureTimes()
    {
        QFETCH(bool, little);
        QFETCH(QByteArray, original);
        QFETCH(QByteArray, dateTime);
        QFETCH(qint64, expected);
        TiffHead t(little);
        std::vector<TiffHead::Entry> exifEntries;
        if (!original.isEmpty())
            exifEntries.push_back({36867, 2, quint32(original.size()), t.data(original)});
        const quint32 exif = t.directory(exifEntries);
        std::vector<TiffHead::Entry> entries{{34665, 4, 1, exif}};
        if (!dateTime.isEmpty())
            entries.push_back({306, 2, 20, t.data(dateTime + '\0')});
        t.setIfd0(t.directory(entries));
        const QString path = fresh("times") + "/" + QTest::currentDataTag() + ".jpg";
        writeFile(path, t.jpeg());
        const QDateTime fileTime(QDate(2019, 5, 6), QTime(7, 8, 9));
        testfiles::setModified(path, fileTime);
        QCOMPARE(thumbs::exifCaptureTime(path), expected ? expected : fileTime.toMSecsSinceEpoch());
    }

    void exifBeyondTheHead()
    {
        TiffHead t(true);
        t.setIfd0(t.directory(
            {{306, 2, 20, t.data("2022:01:02 03:04:05\0")}, {33437, 5, 1, t.rationals({{8, 1}})}}));
        const QString path = fresh("far") + "/far.jpg";
        writeFile(path, t.jpeg(300 * 1024));
        testfiles::setModified(path, QDateTime(QDate(2019, 5, 6), QTime(7, 8, 9)));
        QCOMPARE(thumbs::exifCaptureTime(path),
                 QDateTime(QDate(2019, 5, 6), QTime(7, 8, 9)).toMSecsSinceEpoch());
        QCOMPARE(exifFacts(exifhead::readHead(path)).aperture, 0.0);
        // The same head nearer the start is read.
        QCOMPARE(exifFacts(t.jpeg(100)).aperture, 8.0);
    }

    void cameraTags_data()
    {
        QTest::addColumn<bool>("little");
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<quint32>("count");
        QTest::addColumn<QString>("camera");
        QTest::newRow("inline, count 4") << true << QByteArray("X1\0\0", 4) << 4u << "Make X1";
        QTest::newRow("offset, NUL padded") << false << QByteArray("  Make M9\0\0\0", 12) << 12u << "Make M9";
        QTest::newRow("count 257 refused") << true << QByteArray(257, 'a') << 257u << "Make";
        QTest::newRow("count past the end") << true << QByteArray("abc") << 5000u << "Make";
    }
    void cameraTags()
    {
        QFETCH(bool, little);
        QFETCH(QByteArray, model);
        QFETCH(quint32, count);
        QFETCH(QString, camera);
        TiffHead t(little);
        // Text of four bytes or fewer sits in the entry itself, in file order.
        const QByteArray inlineBytes = model.leftJustified(4, '\0');
        const quint32 inlineValue = little ? qFromLittleEndian<quint32>(inlineBytes.constData())
                                           : qFromBigEndian<quint32>(inlineBytes.constData());
        const TiffHead::Entry entry{272, 2, count, count <= 4 ? inlineValue : t.data(model)};
        const quint32 lens = t.data(QByteArray("Lens 50\0", 8));
        t.setIfd0(t.directory({{271, 2, 5, t.data(QByteArray("Make\0", 5))}, entry, {42036, 2, 8, lens}}));
        const QString path =
            fresh("camera") + "/" + QString(QTest::currentDataTag()).replace(' ', '_') + ".tif";
        writeFile(path, t.bytes());
        const thumbs::PictureInfo info = thumbs::readPictureInfo(path);
        QCOMPARE(info.camera, camera);
        QCOMPARE(info.lens, QString("Lens 50"));
    }

    void exposureTags()
    {
        TiffHead t(true);
        const quint32 exif = t.directory({{33437, 5, 1, t.rationals({{56, 10}})},
                                          {33434, 5, 1, t.rationals({{1, 0}})},
                                          {37386, 5, 1, t.rationals({{50, 1}})},
                                          {34855, 4, 1, 12800}});
        const quint32 gps = t.directory({{1, 2, 2, 'S'},
                                         {2, 5, 3, t.rationals({{48, 1}, {51, 1}, {2436, 100}})},
                                         {3, 2, 2, 'E'},
                                         {4, 5, 3, t.rationals({{2, 1}, {21, 1}, {0, 1}})}});
        t.setIfd0(
            t.directory({{33437, 5, 1, t.rationals({{8, 1}})}, {34665, 4, 1, exif}, {34853, 4, 1, gps}}));
        Facts f = exifFacts(t.bytes());
        QCOMPARE(f.aperture, 8.0); // IFD0 first
        QCOMPARE(f.shutter, 0.0);  // x/0
        QCOMPARE(f.focal, 50.0);
        QCOMPARE(f.iso, 12800); // LONG
        QVERIFY(f.gps);
        QVERIFY(std::abs(f.latitude + 48.8568) < 1e-3);
        QVERIFY(std::abs(f.longitude - 2.35) < 1e-3);

        TiffHead s(false);
        const quint32 oneEntry = s.directory({{0, 1, 4, 0x02020000}});
        const quint32 lowerRef = s.directory({{1, 2, 2, quint32('s') << 24},
                                              {2, 5, 3, s.rationals({{10, 1}, {0, 1}, {0, 1}})},
                                              {4, 5, 3, s.rationals({{5, 1}, {0, 1}, {0, 1}})}});
        s.setIfd0(s.directory({{34855, 3, 1, 400}, {34853, 4, 1, oneEntry}}));
        f = exifFacts(s.bytes());
        QCOMPARE(f.iso, 400); // SHORT, big-endian
        QVERIFY(!f.gps);
        s.setIfd0(s.directory({{34853, 4, 1, lowerRef}}));
        f = exifFacts(s.bytes());
        QVERIFY(f.gps);
        QCOMPARE(f.latitude, 10.0); // lower-case "s" does not negate
    }

    // Counts and offsets that point anywhere: nothing is read outside.
    void hostileHeads()
    {
        for (bool little : {true, false}) {
            TiffHead t(little);
            const quint32 far = 0xFFFFFFF0u;
            t.setIfd0(t.directory({{33437, 5, 1, far},
                                   {34665, 4, 1, far},
                                   {34853, 4, 1, far},
                                   {306, 2, 0xFFFFFFFFu, far},
                                   {271, 2, 200, far}},
                                  65535));
            const Facts f = exifFacts(t.bytes());
            QCOMPARE(f.aperture, 0.0);
            exifhead::DateTags dates;
            const auto block = exifhead::findBlock(t.bytes());
            QVERIFY(block);
            exifhead::readExifDateTags(t.bytes(), *block, block->firstIfd, dates);
            QCOMPARE(dates.original, qint64(0));
        }
        QVERIFY(!exifhead::findBlock(QByteArray("\xFF\xD8 Exif\0\0II", 12)).has_value());
        QVERIFY(!exifhead::findBlock(QByteArray("II*\0\1", 5)).has_value());
    }

    void xmpFactsAndRating()
    {
        const QString d = fresh("xmpfacts");
        writeFile(d + "/p.jpg", "\xFF\xD8");
        writeFile(d + "/p.jpg.xmp",
                  "<x:xmpmeta><rdf:RDF><rdf:Description photoshop:City=\"Paris\" xmp:Rating=\"7\"\n"
                  " xmp:Label=\"Blue\" exif:GPSLatitude=\"52,30.5N\" exif:GPSLongitude=\"33,51,24.5W\">\n"
                  "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Rock &amp;amp; Roll "
                  "&amp;lt;b&amp;gt;</rdf:li></rdf:Alt></dc:title>\n"
                  "<dc:subject><rdf:Bag><rdf:li>Rock &amp; Roll</rdf:li></rdf:Bag></dc:subject>\n"
                  "<Iptc4xmpExt:PersonInImage><rdf:Bag><rdf:li>Ann</rdf:li><rdf:li></rdf:li><rdf:li>Bo</"
                  "rdf:li></rdf:Bag></Iptc4xmpExt:PersonInImage>\n"
                  "<lr:hierarchicalSubject><rdf:Bag><rdf:li>Places|France|Paris</rdf:li></rdf:Bag></"
                  "lr:hierarchicalSubject>\n"
                  "<quellan:RollNumber>12</quellan:RollNumber><quellan:FilmISO></quellan:FilmISO>\n"
                  "</rdf:Description></rdf:RDF></x:xmpmeta>");
        const Facts f = readFacts(d + "/p.jpg");
        QCOMPARE(f.title, QString("Rock &amp; Roll &lt;b&gt;"));
        QCOMPARE(f.keywords, QStringList{"Rock & Roll"});
        QCOMPARE(f.city, QString("Paris"));
        QCOMPARE(f.people, (QStringList{"Ann", "Bo"}));
        QCOMPARE(f.hierarchy, QStringList{"Places|France|Paris"});
        QCOMPARE(readHierarchicalKeywords(d + "/p.jpg"), QStringList{"Places|France|Paris"});
        QCOMPARE(f.filmDetails, (QList<QPair<QString, QString>>{{"Roll #", "12"}}));
        QCOMPARE(f.stars, 5);
        QCOMPARE(f.label, QString("Blue"));
        QVERIFY(f.gps);
        QVERIFY(std::abs(f.latitude - 52.508333) < 1e-5);
        QVERIFY(std::abs(f.longitude + 33.856806) < 1e-5);
        QCOMPARE(f.bytes, qint64(2));

        // Other prefixes for the same namespaces read the same; a malformed
        // sidecar reads as none.
        writeFile(d + "/q.jpg", "\xFF\xD8");
        writeFile(d + "/q.jpg.xmp",
                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><r:RDF "
                  "xmlns:r=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                  "<r:Description xmlns:P=\"http://ns.adobe.com/photoshop/1.0/\" "
                  "xmlns:A=\"http://ns.adobe.com/xap/1.0/\" xmlns:D=\"http://purl.org/dc/elements/1.1/\" "
                  "P:City=\"Lyon\" A:Rating=\"3\"><D:subject><r:Bag><r:li>barn</r:li></r:Bag></D:subject>"
                  "</r:Description></r:RDF></x:xmpmeta>");
        const Facts q = readFacts(d + "/q.jpg");
        QCOMPARE(q.city, QString("Lyon"));
        QCOMPARE(q.stars, 3);
        QCOMPARE(q.keywords, QStringList{"barn"});
        writeFile(d + "/m.jpg", "\xFF\xD8");
        writeFile(d + "/m.jpg.xmp", "<x:xmpmeta><rdf:Description photoshop:City=\"Oslo\" xmp:Rating=\"2\">");
        const Facts m = readFacts(d + "/m.jpg");
        QVERIFY(m.city.isEmpty());
        QCOMPARE(m.stars, 0);
    }

    void pictureInfoFollowsSidecars()
    {
        const QString d = fresh("info");
        writeFile(d + "/a.nef", "not a raw");
        QVERIFY(thumbs::readPictureInfo(d + "/a.nef").keywords.isEmpty());
        writeFile(d + "/a.xmp",
                  "<x:xmpmeta><dc:subject><rdf:Bag><rdf:li>new</rdf:li></rdf:Bag></dc:subject></x:xmpmeta>");
        testfiles::setModified(d + "/a.xmp", QDateTime::currentDateTime().addSecs(30));
        QCOMPARE(thumbs::readPictureInfo(d + "/a.nef").keywords, QStringList{"new"});
    }

    void stampsAndDatabase()
    {
        const QString d = fresh("db");
        const QString picture = d + "/shot.cr2";
        writeFile(picture, "0123456789");
        const QDateTime t0(QDate(2020, 1, 2), QTime(3, 4, 5, 600));
        testfiles::setModified(picture, t0);
        QCOMPARE(stamp(picture), QString("4|10|%1").arg(t0.toMSecsSinceEpoch()));
        for (const char *sidecar : {"/shot.cr2.xmp", "/shot.xmp", "/shot.cr2.XMP", "/shot.XMP"}) {
            writeFile(d + sidecar, "<x/>");
            testfiles::setModified(d + sidecar, t0.addSecs(1));
        }
        const QString t1 = QString::number(t0.addSecs(1).toMSecsSinceEpoch());
        QCOMPARE(stamp(picture), QString("4|10|%1|%2|%2|%2|%2").arg(t0.toMSecsSinceEpoch()).arg(t1));
        QCOMPARE(stamp(d + "/missing.nef").section('|', 0, 1), QString("4|0"));

        // The first look-up reads and stores; sqlite3 sees the row.
        const Facts first = factsFor(picture);
        QCOMPARE(first.stamp, stamp(picture));
        const QString db =
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/library.db";
        if (QStandardPaths::findExecutable("sqlite3").isEmpty())
            QSKIP("sqlite3 is not installed (tools/setup.sh adds it)");
        QCOMPARE(sqlite(db, QString("SELECT stamp FROM facts WHERE path = '%1'").arg(picture)), first.stamp);

        // A row with the right stamp is taken as stored, not read again; so
        // a file rewritten at equal size and time keeps its stored facts.
        QJsonObject planted = factsToJson(Facts{});
        planted["camera"] = "Stored camera";
        sqlite(db,
               QString("UPDATE facts SET data = '%1' WHERE path = '%2'")
                   .arg(QString::fromUtf8(QJsonDocument(planted).toJson(QJsonDocument::Compact)), picture));
        writeFile(picture, "9876543210");
        testfiles::setModified(picture, t0);
        QCOMPARE(factsFor(picture).camera, QString("Stored camera"));
        // Any change of a sidecar's time is a miss.
        testfiles::setModified(d + "/shot.XMP", t0.addSecs(2));
        QCOMPARE(factsFor(picture).camera, QString());
        // A row of an older stamp form and one holding no JSON.
        sqlite(db, QString("UPDATE facts SET stamp = '3|' || stamp WHERE path = '%1'").arg(picture));
        QVERIFY(factsFor(picture).stamp.startsWith("4|"));
        sqlite(db, QString("UPDATE facts SET data = 'not json' WHERE path = '%1'").arg(picture));
        QCOMPARE(factsFor(picture), [&] {
            Facts def;
            def.stamp = stamp(picture);
            return def;
        }());
    }

    void loadFactsProgress()
    {
        const QString d = fresh("many");
        QList<QString> paths;
        for (int i = 0; i < 120; ++i) {
            paths << QString("%1/p%2.jpg").arg(d).arg(i);
            writeFile(paths.last(), "\xFF\xD8");
        }
        paths << paths.first(); // listed twice: one entry
        QMutex lock;
        QList<QPair<int, int>> reports;
        const auto progress = [&](int done, int total) {
            QMutexLocker locker(&lock);
            reports << qMakePair(done, total);
        };
        QVERIFY(loadFacts({}, progress).isEmpty());
        QVERIFY(reports.isEmpty());
        const QHash<QString, Facts> facts = loadFacts(paths.mid(0, 120), progress);
        QCOMPARE(facts.size(), 120);
        std::sort(reports.begin(), reports.end());
        QCOMPARE(reports, (QList<QPair<int, int>>{{0, 120}, {50, 120}, {100, 120}}));
        reports.clear();
        const QHash<QString, Facts> again = loadFacts(paths, progress);
        QCOMPARE(again.size(), 120);
        QCOMPARE(reports, (QList<QPair<int, int>>{{121, 121}}));

        QFile::remove(paths[5]);
        forgetMissingFacts(d);
        const QString db =
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/library.db";
        if (!QStandardPaths::findExecutable("sqlite3").isEmpty()) {
            QCOMPARE(sqlite(db, QString("SELECT count(*) FROM facts WHERE path LIKE '%1/p%'").arg(d)),
                     QString("119"));
        }
    }

    // The strip's pass: ratings, capture times for the time orders, facts it
    // lacked, and the search and rule matches, combined by ALL or ANY.
    void factsPass()
    {
        const QString d = fresh("pass");
        QStringList paths;
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"}) {
            paths << d + "/" + name;
            writeFile(paths.last(), "\xFF\xD8");
        }
        writeFile(paths[0] + ".xmp",
                  "<x:xmpmeta><rdf:Description xmp:Rating=\"4\" xmp:Label=\"Red\"/></x:xmpmeta>");
        writeFile(paths[1] + ".xmp",
                  "<x:xmpmeta><rdf:Description xmp:Rating=\"2\" photoshop:City=\"Rome\"/></x:xmpmeta>");
        thumbs::FactsPassJob job;
        job.serial = 7;
        job.candidates = paths;
        job.order = 3;
        job.searchText = "rating>=2";
        job.filterQueries = {"city:rome", "label:red"};
        job.filterAny = true;
        QList<int> totals;
        const thumbs::FactsPassResult r = thumbs::runFactsPass(
            job, [] { return true; }, [&](int, int total) { totals << total; });
        QCOMPARE(r.serial, 7);
        QCOMPARE(r.newFacts.size(), 3);
        QCOMPARE(r.searchMatches, (QSet<QString>{paths[0], paths[1]}));
        QCOMPARE(r.ruleMatches, (QSet<QString>{paths[0], paths[1]}));
        QCOMPARE(r.caches.ratings.value(paths[0]), (xmp::RatingLabel{4, "Red"}));
        QVERIFY(!r.caches.ratings.contains(paths[2]));
        QCOMPARE(r.caches.captureTimes.size(), 3);
        QCOMPARE(r.searchWords, QStringList{"rating>=2"});

        // ALL of the rules; the facts now known are not loaded again; no
        // capture times for the file-name order.
        job.filterAny = false;
        job.order = 0;
        job.facts = r.newFacts;
        const thumbs::FactsPassResult all = thumbs::runFactsPass(job, [] { return true; });
        QVERIFY(all.ruleMatches.isEmpty());
        QVERIFY(all.newFacts.isEmpty());
        QVERIFY(all.caches.captureTimes.isEmpty());
        QCOMPARE(all.caches.pictureInfos.size(), 3);
    }

    // The samples against exiftool: camera, capture time, exposure.
    void realSamples()
    {
        REQUIRE_REAL_SAMPLES();
        if (QStandardPaths::findExecutable("exiftool").isEmpty())
            QSKIP("no exiftool");
        const QString lg = realsamples::folder() + "/lg-h815-lossy-linear.dng";
        const QJsonObject reference = exiftoolJson(lg);
        const Facts f = readFacts(lg);
        QCOMPARE(f.camera, reference["Make"].toString() + " " + reference["Model"].toString());
        QCOMPARE(f.camera, QString("LG Mobile LG-H815"));
        QCOMPARE(f.taken, local(reference["DateTimeOriginal"].toString().toLatin1().constData()));
        QCOMPARE(f.taken, local("2015:06:08 12:10:44"));
        QCOMPARE(f.iso, reference["ISO"].toInt());
        QVERIFY(std::abs(f.aperture - reference["FNumber"].toDouble()) < 1e-3);
        QVERIFY(std::abs(f.shutter - reference["ExposureTime"].toDouble()) < 1e-6);
        QVERIFY(std::abs(f.focal - reference["FocalLength"].toDouble()) < 1e-3);

        // The scanner's dates are not EXIF dates: the file's time is used.
        const QString nef = realsamples::folder() + "/nikon-coolscan-iv-ed-scanner.nef";
        QCOMPARE(exiftoolJson(nef)["ModifyDate"].toString(), QString("2021.01.11 11.18.19"));
        QCOMPARE(thumbs::exifCaptureTime(nef), QFileInfo(nef).lastModified().toMSecsSinceEpoch());
        QCOMPARE(thumbs::readPictureInfo(nef).camera, QString("Nikon COOLSCAN IV ED"));

        const QString canon = realsamples::folder() + "/canon-eos-550d-magiclantern-colorchart.dng";
        const QJsonObject canonRef = exiftoolJson(canon);
        // Its model begins with its make: the model alone names it.
        QVERIFY(canonRef["Model"].toString().startsWith(canonRef["Make"].toString()));
        QCOMPARE(thumbs::readPictureInfo(canon).camera, canonRef["Model"].toString());
        // Its exposure time and f-number are written as 0, unknown: no
        // value is made up for them (LibRaw's APEX reading gives 1 s and
        // f/1.0), and no rule on them matches.
        QCOMPARE(canonRef["ExposureTime"].toDouble(-1), 0.0);
        QCOMPARE(canonRef["FNumber"].toDouble(-1), 0.0);
        const Facts unknown = readFacts(canon);
        QCOMPARE(unknown.shutter, 0.0);
        QCOMPARE(unknown.aperture, 0.0);
        for (const char *rule : {"shutter>=1/15", "shutter<=1/15", "f>=1", "f<=22"})
            QVERIFY2(!matchesQuery(parseQuery(rule), canon, unknown, false), rule);
    }
};

QTEST_MAIN(FactsTest)
#include "tst_facts.moc"
