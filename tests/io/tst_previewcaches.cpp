// The quick-preview limit and removal, the matched-colour side file and the
// kept previews: their files, their keys and the trimming of their folders.
#include "FileSizeLimit.h"
#include "IoTestSupport.h"
#include "io/CacheFiles.h"
#include "io/KeptPreview.h"
#include "io/MatchedColor.h"
#include "io/QuickPreviewLimit.h"
#include "platform/AppSettings.h"
#include "platform/Folders.h"
#include "recipe/LookJson.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTest>
#include <QThreadPool>

#include "TestFiles.h"
#include <optional>
#include <stdexcept>

using namespace iotest;

using testfiles::readAll;
using testfiles::writeFile;
namespace {

// A file of that size (sparse where the file system allows) and that age.
void makeFile(const QString &path, qint64 size, int minutesOld)
{
    // The folder is made first because QFile::open creates a file but no folders above it. A
    // failed QVERIFY here returns from this helper alone; the calling test is marked as failed but
    // runs on.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Setting the length without writing any bytes is what makes the files of nearly 1 GiB in the
    // trimming tests affordable.
    QVERIFY(f.resize(size));
    // The time is set last, since changing the size may itself stamp the file with the present
    // time.
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutesOld),
                          QFileDevice::FileModificationTime));
}

// Changes the age of an existing file and keeps its bytes. ReadWrite matters here: WriteOnly would
// empty the file, and setFileTime needs the file to be open.
void age(const QString &path, int minutesOld)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutesOld),
                          QFileDevice::FileModificationTime));
}

// Subfolders are left out, and a missing folder gives an empty list. The second sort is by
// character code, so expected lists must be in that order too.
QStringList namesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files);
    names.sort();
    return names;
}

// The first curve point is 0.001 and not 0, so a value that was lost and came back as zero would
// show. The chroma target 0.4375 is 7/16, which binary floating point holds exactly.
SavedMatchedColor sampleMatch()
{
    SavedMatchedColor m;
    m.curveValid = true;
    for (int i = 0; i < 20; ++i)
        m.curve[i] = 0.05f * float(i) + 0.001f;
    // Indices 0, 4 and 8 are the diagonal of the 3 by 3 matrix and get 1.1; the others are all
    // different, for example -0.35 at index 7.
    for (int i = 0; i < 9; ++i)
        m.matrix[i] = i % 4 == 0 ? 1.1f : -0.05f * float(i);
    m.chromaTarget = 0.4375;
    return m;
}

// Red grows by 5 per column and green by 7 per row, up to 235 and 217, so no channel overflows a
// byte. The smooth ramps survive JPEG well, and the red at column 20 is 100, which keptPreviewFile
// checks.
QImage sampleImage()
{
    QImage image(48, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            image.setPixel(x, y, qRgb(x * 5, y * 7, 128));
    return image;
}
} // namespace

// The tests share one temporary folder. Pictures stay in it from test to test, while init clears
// the cache folder and the limit setting before each test and each data row, so a test must create
// whatever cache files it expects.
class TestPreviewCaches : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // Writes the picture again even if it exists, which also renews its modification time. A key
    // that depends on that time must therefore be taken after this call.
    QString picture(const QString &name, const QByteArray &content = "raw bytes")
    {
        const QString path = dir_.filePath("pictures/" + name);
        writeFile(path, content);
        return path;
    }

private slots:
    // Runs once before the tests. The redirection has to be in place before anything touches the
    // settings or the cache folder, because init deletes both kinds of data; if this slot fails,
    // Qt Test runs none of the tests.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        isolate(dir_);
    }

    void init()
    {
        QDir(cacheFolder()).removeRecursively();
        appSettings()->remove("quickPreviewLimitMB");
    }

    // The first check relies on init having removed the setting, so it sees the default. A
    // negative limit is raised to 0 when it is stored and not merely when it is read, as the raw
    // settings value shows.
    void limitSetting()
    {
        QCOMPARE(quickPreviewLimitMB(), 5000);
        setQuickPreviewLimitMB(-3);
        QCOMPARE(quickPreviewLimitMB(), 0);
        QCOMPARE(appSettings()->value("quickPreviewLimitMB").toInt(), 0);
        setQuickPreviewLimitMB(2000);
        QCOMPARE(quickPreviewLimitMB(), 2000);
    }

    // Each file has 300000 bytes. Four make 1.2 million and exceed 1 MB, three make 900000 and
    // fit. For 2 MB, seven would be 2.1 million and six are 1.8 million. The counts come out the
    // same whether a MB is 1000000 or 1048576 bytes.
    void pruning_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("left");
        QTest::newRow("four above 1 MB") << 1 << 4 << 3;
        QTest::newRow("three below 1 MB") << 1 << 3 << 3;
        QTest::newRow("no limit") << 0 << 4 << 4;
        QTest::newRow("ten above 2 MB") << 2 << 10 << 6;
    }
    void pruning()
    {
        QFETCH(int, limit);
        QFETCH(int, files);
        QFETCH(int, left);
        const QString folder = quickPreviewFolder();
        QCOMPARE(quickPreviewBytes(), 0); // no folder yet
        // Pruning must also cope with a folder that does not exist yet.
        pruneQuickPreviews();
        // The index is padded to 40 digits, so order by name is also order by age: file 3 ends in
        // 0003 and is 97 minutes old.
        for (int i = 0; i < files; ++i) // file 0 is the oldest
            makeFile(QString("%1/%2.hvxq").arg(folder).arg(i, 40, 10, QChar('0')), 300000, 100 - i);
        // These three are larger and older than the previews. They would be the first to go, and
        // would spoil the byte count, if anything but the .hvxq files directly in the folder were
        // considered.
        makeFile(folder + "/side.match", 5000000, 500);
        makeFile(folder + "/notes.txt", 5000000, 500);
        makeFile(folder + "/sub/deep.hvxq", 5000000, 500);
        QCOMPARE(quickPreviewBytes(), qint64(files) * 300000);

        setQuickPreviewLimitMB(limit);
        pruneQuickPreviews();
        QCOMPARE(quickPreviewBytes(), qint64(left) * 300000);
        QStringList expected;
        // The newest files remain: with ten files and six left, these are numbers 4 to 9.
        for (int i = files - left; i < files; ++i)
            expected << QString("%1.hvxq").arg(i, 40, 10, QChar('0'));
        expected << "notes.txt"
                 << "side.match";
        expected.sort();
        QCOMPARE(namesIn(folder), expected);
        QVERIFY(QFile::exists(folder + "/sub/deep.hvxq"));
    }

    // Four files of 300000 bytes are one too many for 1 MB. Once file 0 has a fresh time, file 1
    // is the oldest at 99 minutes and is the one removed, which shows that age goes by
    // modification time and not by name.
    void recentlyUsedSurvives()
    {
        setQuickPreviewLimitMB(1);
        const QString folder = quickPreviewFolder();
        for (int i = 0; i < 4; ++i)
            makeFile(QString("%1/%2.hvxq").arg(folder).arg(i), 300000, 100 - i);
        age(folder + "/0.hvxq", 0); // the oldest was just read
        pruneQuickPreviews();
        QCOMPARE(namesIn(folder), QStringList({"0.hvxq", "2.hvxq", "3.hvxq"}));
    }

    void removingPreviews()
    {
        const QString a = picture("A.NEF"), b = picture("B.NEF"), c = picture("C.NEF");
        for (const QString &p : {a, b}) {
            writeFile(quickPreviewPath(p), "qp");
            writeFile(keptPreviewPath(p), "kept");
            writeFile(matchedColorPath(p), "match");
        }
        writeFile(keptPreviewPath(c), "kept only");
        // The result counts quick previews, not pictures or files: A had one, C had a kept preview
        // alone and the missing picture had nothing, so it is 1 although C's kept preview is
        // deleted as well.
        QCOMPARE(deletePreviewsOf({a, c, dir_.filePath("missing.NEF")}), 1);
        for (const QString &path :
             {quickPreviewPath(a), keptPreviewPath(a), matchedColorPath(a), keptPreviewPath(c)})
            QVERIFY(!QFile::exists(path));
        QVERIFY(QFile::exists(quickPreviewPath(b)) && QFile::exists(matchedColorPath(b)));

        // Removing all quick previews takes the whole folder, including a file of another kind,
        // whereas pruning leaves such files alone.
        writeFile(quickPreviewFolder() + "/other.bin", "x");
        removeQuickPreviews();
        QVERIFY(!QFileInfo::exists(quickPreviewFolder()));
        QVERIFY(QFile::exists(keptPreviewPath(b))); // kept previews live elsewhere
    }

    void matchedColourFile()
    {
        const QString p = picture("DSC_0002.NEF");
        const QByteArray key = QCryptographicHash::hash("decode one", QCryptographicHash::Sha1);
        const SavedMatchedColor match = sampleMatch();
        saveMatchedColor(p, key, match);
        const QByteArray bytes = readAll(matchedColorPath(p));
        // The 278 bytes are 4 + 9 for the tag, 4 + 20 for the key, 1 for the curve flag, 20 * 8
        // for the curve, 9 * 8 for the matrix and 8 for the chroma target.
        QCOMPARE(bytes.size(), 278);
        // The length 13 is given because the literal contains zero bytes, at which a plain C
        // string would end.
        QCOMPARE(bytes.left(13), QByteArray("\x00\x00\x00\x09HVXMATCH1", 13));
        QCOMPARE(bytes.mid(13, 4), QByteArray("\x00\x00\x00\x14", 4));
        QCOMPARE(bytes.mid(17, 20), key);
        QCOMPARE(bytes.at(37), char(1));
        // Floats are stored as big-endian doubles. The curve starts at 38, and the chroma target
        // at 38 + 160 + 72 = 270.
        QCOMPARE(qFromBigEndian<double>(bytes.constData() + 38), double(match.curve[0]));
        QCOMPARE(qFromBigEndian<double>(bytes.constData() + 270), 0.4375);

        const auto back = loadMatchedColor(p, key);
        QVERIFY(back.has_value());
        QCOMPARE(back->curveValid, true);
        // Exact equality is right here, since a float widened to a double and narrowed again keeps
        // its value.
        QVERIFY(std::equal(std::begin(match.curve), std::end(match.curve), std::begin(back->curve)));
        QVERIFY(std::equal(std::begin(match.matrix), std::end(match.matrix), std::begin(back->matrix)));
        QCOMPARE(back->chromaTarget, 0.4375);

        // Another decode of the same picture (same path) does not take it.
        QVERIFY(!loadMatchedColor(p, QCryptographicHash::hash("decode two", QCryptographicHash::Sha1))
                     .has_value());
        // An empty key stands for no key: loading with it finds nothing, and saving with it
        // creates no file.
        QVERIFY(!loadMatchedColor(p, QByteArray()).has_value());
        saveMatchedColor(picture("other.NEF"), QByteArray(), match);
        QVERIFY(!QFile::exists(matchedColorPath(dir_.filePath("pictures/other.NEF"))));
    }

    void damagedSideFiles()
    {
        const QString p = picture("DSC_0003.NEF");
        const QByteArray key = QCryptographicHash::hash("k", QCryptographicHash::Sha1);
        saveMatchedColor(p, key, sampleMatch());
        const QByteArray whole = readAll(matchedColorPath(p));
        // Every shorter prefix is tried, from the empty file to one missing its last byte.
        for (int cut = 0; cut < whole.size(); ++cut) {
            writeFile(matchedColorPath(p), whole.left(cut));
            QVERIFY2(!loadMatchedColor(p, key).has_value(), qPrintable(QString::number(cut)));
        }
        // Offsets 0 and 13 are the length fields of the tag and the key, set to nearly 2 GiB,
        // which the reader must refuse. Offset 5 is the second letter of the tag.
        for (const auto &[at, bytes] : {std::pair{0, QByteArray("\x7F\xFF\xFF\xF0", 4)},
                                        {13, QByteArray("\x7F\xFF\xFF\xF0", 4)},
                                        {5, QByteArray("X")}}) {
            QByteArray damaged = whole;
            damaged.replace(at, bytes.size(), bytes);
            writeFile(matchedColorPath(p), damaged);
            QVERIFY(!loadMatchedColor(p, key).has_value());
        }
    }

    // The underscore is needed: a slot called keptPreviewKey would hide the free function that the
    // body calls.
    void keptPreviewKey_()
    {
        const QString p = picture("IMG_0004.CR3", "twelve bytes");
        const QByteArray look = R"({"customTemperature":5500,"recipe":{},"whiteBalance":0})";
        const QFileInfo info(p);
        // The key is the hex SHA-1 of a fixed prefix, the absolute path, the modification time in
        // milliseconds, the size and the look's bytes, joined without separators. The "12" is the
        // size of "twelve bytes".
        const QByteArray expected =
            QCryptographicHash::hash("halvex-preview-3\n0.11.8" + info.absoluteFilePath().toUtf8() +
                                         QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + "12" +
                                         look,
                                     QCryptographicHash::Sha1)
                .toHex();
        const QByteArray key = keptPreviewKey(p, look);
        QCOMPARE(key, expected);
        Look edits;
        QCOMPARE(keptPreviewKey(p, edits), keptPreviewKey(p, lookToBytes(edits)));
        Look otherMode = edits; // the other edit mode's state is not part of the key
        otherMode.otherMode = R"({"recipe":{"noFilm":true}})";
        QCOMPARE(keptPreviewKey(p, otherMode), keptPreviewKey(p, edits));
        Look warmer = edits;
        warmer.customTemperature = 6500;
        QVERIFY(keptPreviewKey(p, warmer) != keptPreviewKey(p, edits));
        // The look is hashed as raw bytes, so one extra space gives another key although the JSON
        // means the same.
        QVERIFY(keptPreviewKey(p, look + " ") != key);

        const QString lower = picture("img_0004.cr3", "twelve bytes");
        QVERIFY(keptPreviewKey(lower, look) != key);
        QVERIFY(keptPreviewPath(lower) != keptPreviewPath(p));

        // Only the modification time changes here, and that alone must give a new key.
        age(p, 10);
        const QByteArray touched = keptPreviewKey(p, look);
        QVERIFY(touched != key);
        writeFile(p, "thirteen byte");
        age(p, 10);
        QVERIFY(keptPreviewKey(p, look) != touched); // same time, other size
    }

    void keptPreviewFile()
    {
        const QString p = picture("IMG_0005.CR3");
        const QByteArray key = keptPreviewKey(p, "{}");
        const QString path = keptPreviewPath(p);
        writeKeptPreview(sampleImage(), path, key, false);

        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        // The key travels inside the JPEG as its single text entry, so the image and its key
        // cannot get separated.
        QCOMPARE(reader.textKeys(), QStringList({"halvex"}));
        QCOMPARE(reader.text("halvex").toLatin1(), key);
        QVERIFY(keptPreviewCurrent(path, key));
        QVERIFY(!keptPreviewCurrent(path, keptPreviewKey(p, "{ }")));

        // The file is made an hour old so that the refresh done by reading it can be seen:
        // afterwards its time must lie within the last minute.
        age(path, 60);
        const QImage shown = readKeptPreview(p, key);
        QCOMPARE(shown.size(), QSize(48, 32));
        QVERIFY(std::abs(qRed(shown.pixel(20, 10)) - 100) <= 4);
        QVERIFY(QFileInfo(path).lastModified() > QDateTime::currentDateTime().addSecs(-60));
        QVERIFY(readKeptPreview(p, keptPreviewKey(p, "{ }")).isNull());
    }

    // Each way a side-file write can fail is reported to the caller, and the
    // older file stays whole.
    void cacheWritesReportFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("disk full") << "disk full";
        QTest::newRow("folder cannot be made") << "folder blocked";
        QTest::newRow("nothing to encode") << "null image";
    }
    void cacheWritesReportFailures()
    {
        QFETCH(QString, fault);
        const QString p = picture("IMG_0007.CR3");
        const QByteArray key = QCryptographicHash::hash("k", QCryptographicHash::Sha1);
        const QString keptPath = keptPreviewPath(p);
        // With plain files in the place of both folders, neither folder can be created. The other
        // rows start from valid older files that the failing writes must not harm.
        if (fault == "folder blocked") {
            QDir(cacheFolder()).removeRecursively();
            writeFile(QFileInfo(keptPath).absolutePath(), "a file where the folder goes");
            writeFile(QFileInfo(matchedColorPath(p)).absolutePath(), "a file where the folder goes");
        } else {
            writeKeptPreview(sampleImage(), keptPath, key, false);
            saveMatchedColor(p, key, sampleMatch());
        }
        const QByteArray keptBefore = readAll(keptPath);
        const QByteArray matchBefore = readAll(matchedColorPath(p));
        // A different chroma target makes an unwanted overwrite visible in the bytes compared
        // below.
        SavedMatchedColor other = sampleMatch();
        other.chromaTarget = 0.25;
        {
            // The limit exists only in the "disk full" row, and the inner scope ends its life
            // before the files are read back.
            std::optional<FileSizeLimit> full;
            if (fault == "disk full")
                full.emplace(100);
            const QImage image = fault == "null image" ? QImage() : sampleImage();
            QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                     writeKeptPreview(image, keptPath, "other key", true));
            // The null image affects just the kept preview. The matched colour would be saved
            // normally in that row and replace the older file, so it is not tried.
            if (fault != "null image")
                QVERIFY_THROWS_EXCEPTION(std::runtime_error, saveMatchedColor(p, "other key", other));
        }
        QCOMPARE(readAll(keptPath), keptBefore);
        QCOMPARE(readAll(matchedColorPath(p)), matchBefore);
        if (fault != "folder blocked") {
            // The kept preview is alone in its folder, so a failed write leaves no partial or
            // temporary file behind.
            QCOMPARE(namesIn(QFileInfo(keptPath).absolutePath()),
                     QStringList({QFileInfo(keptPath).fileName()}));
            QVERIFY(loadMatchedColor(p, key).has_value());
        }
    }

    void keptPreviewsNotShown_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("no text entry") << 0;
        QTest::newRow("not an image") << 1;
        QTest::newRow("picture gone") << 2;
        QTest::newRow("no kept preview") << 3;
    }
    void keptPreviewsNotShown()
    {
        QFETCH(int, fault);
        const QString p = picture(QString("IMG_10%1.CR3").arg(fault));
        const QByteArray key = keptPreviewKey(p, "{}");
        const QString path = keptPreviewPath(p);
        writeKeptPreview(sampleImage(), path, key, false);
        if (fault == 0) {
            // Overwrites the preview with a good JPEG that lacks the key entry; an image that
            // cannot prove its key must not be shown.
            QImageWriter plain(path, "jpg");
            QVERIFY(plain.write(sampleImage()));
        }
        if (fault == 1) {
            // Keeps everything up to four bytes past the key and replaces the rest with zeros. The
            // key can still be found, but the picture data is gone, so a matching key is not
            // enough.
            QByteArray bytes = readAll(path);
            writeFile(path, bytes.left(bytes.indexOf(key) + key.size() + 4) + QByteArray(200, '\0'));
        }
        if (fault == 2)
            QVERIFY(QFile::remove(p));
        if (fault == 3)
            QVERIFY(QFile::remove(path));
        QVERIFY(readKeptPreview(p, key).isNull());
    }

    void trimOfTheFolder_data()
    {
        QTest::addColumn<qint64>("extra");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("1 GiB plus one byte") << qint64(1) << QStringList({"b.jpg", "c.jpg", "other.bin"});
        QTest::newRow("exactly 1 GiB") << qint64(0) << QStringList({"a.jpg", "b.jpg", "c.jpg", "other.bin"});
    }
    // The three JPEGs add up to exactly 1 GiB plus the extra: 1000 + (1073741824 - 6000 + extra) +
    // 5000. One byte over costs the oldest, a.jpg. The .bin file is older still, yet it is neither
    // counted nor removed.
    void trimOfTheFolder()
    {
        QFETCH(qint64, extra);
        QFETCH(QStringList, left);
        const QString folder = cacheFolder() + "/Previews";
        makeFile(folder + "/a.jpg", 1000, 30);
        makeFile(folder + "/b.jpg", 1073741824 - 1000 - 5000 + extra, 20);
        makeFile(folder + "/c.jpg", 5000, 10);
        makeFile(folder + "/other.bin", 2000000, 90);
        trimKeptPreviews(folder);
        QCOMPARE(namesIn(folder), left);
    }

    void trimmingWrites()
    {
        const QString p = picture("IMG_0006.CR3");
        const QString path = keptPreviewPath(p);
        const QString folder = QFileInfo(path).absolutePath();
        // Together the two files stay 100 bytes below 1 GiB, so the new JPEG takes the folder
        // over. Removing old.jpg is not enough, because beside big.jpg only 200 bytes are free;
        // big.jpg has to go too.
        makeFile(folder + "/old.jpg", 100, 30);
        makeFile(folder + "/big.jpg", 1073741824 - 200, 20);
        writeKeptPreview(sampleImage(), path, "k", false); // a write without trim leaves the folder over
        QVERIFY(QFile::exists(folder + "/old.jpg"));
        QThreadPool::globalInstance()->start(new KeptPreviewJob(sampleImage(), path, "k2", true));
        // The job runs on a pool thread, so the folder may be checked only after it has finished.
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(namesIn(folder), QStringList({QFileInfo(path).fileName()}));
        QCOMPARE(QImageReader(path).text("halvex"), QString("k2"));
    }
};

// This main creates no GUI application, so the tests run without a display; QImage does not need
// one.
QTEST_GUILESS_MAIN(TestPreviewCaches)
#include "tst_previewcaches.moc"
