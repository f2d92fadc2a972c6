// The cameras' embedded previews (real samples and DNGs of our own writer
// carrying JPEG previews) and the thumbnail cache: keys, the edited preview's
// five seconds, writing and reading back.
#include "RealSamples.h"
#include "TiffBytes.h"
#include "document/StreamCapture.h"
#include "library/ThumbnailCache.h"
#include "platform/AppSettings.h"
#include "platform/Folders.h"
#include "raw/DngWriter.h"
#include "readers/EmbeddedPreview.h"

#include "ThumbnailChecks.h"
#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace thumbs;

namespace {

QByteArray jpegOf(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    // A mark in the top-left corner tells the turns apart.
    for (int y = 0; y < h / 4; ++y)
        for (int x = 0; x < w / 4; ++x)
            image.setPixelColor(x, y, Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 92);
    return bytes;
}

// A small grey mosaic whose development is neither red nor blue.
DngFixture greyDng()
{
    DngFixture f = DngFixture::bayer(96, 64, "RGGB");
    f.samples.assign(std::size_t(96) * 64, 9000);
    f.white = 16000;
    return f;
}

// A DNG of our writer: the grey mosaic, its 16 x 12 bitmap in IFD0 and the
// JPEG in a SubIFD.
QString dngWith(const QTemporaryDir &dir, const QString &name, const QByteArray &jpeg, int orientation = 1)
{
    DngFixture f = greyDng();
    f.orientation = orientation;
    f.jpegPreview = jpeg;
    const QString path = dir.filePath(name);
    return f.write(path) ? path : QString();
}

} // namespace

class ThumbnailsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("HALVEX_DATA_FOLDER", m_dir.path().toUtf8() + "/data");
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8() + "/config");
        QStandardPaths::setTestModeEnabled(true);
    }

    // libtiff's warnings while a TIFF's thumbnail is read name the file, not
    // the stand-in name Qt gives the library.
    void tiffWarningsNameTheFile()
    {
        TiffBytes t;
        const uint32_t pixels = t.blob({0, 80, 160, 240});
        const uint32_t first = t.ifd({
            t.shorts(256, {2}), t.shorts(257, {2}), t.shorts(258, {8}), t.shorts(259, {1}),
            t.shorts(262, {1}), t.longs(273, {pixels}), t.shorts(277, {1}), t.shorts(278, {2}),
            t.longs(279, {4}), t.longs(65000, {7}), // a private tag no one knows: libtiff warns
        });
        t.setFirst(first);
        const QString path = m_dir.filePath("warns.tif");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(t.out.data()), qint64(t.out.size()));
        file.close();

        StreamCapture err(2);
        QVERIFY(!makeThumbnail(path, 64).isNull());
        const QString text = QString::fromLocal8Bit(err.text());
        QVERIFY2(text.contains(path + ": ") && text.contains("65000"), qPrintable(text));
        QVERIFY2(!text.contains("foo:"), qPrintable(text));
    }

    // Each road of the real samples: LG's 256 x 144 JPEG, the scanner NEF's
    // 320 x 218 bitmap, the 550D's half-size development (it carries no
    // preview), and the GoPro file that LibRaw cannot open.
    void realSamples_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("maxSize");
        QTest::addColumn<QSize>("size");
        QTest::newRow("LG JPEG") << "lg-h815-lossy-linear.dng" << 256 << QSize(256, 144);
        QTest::newRow("LG at 1023: the small JPEG still")
            << "lg-h815-lossy-linear.dng" << 1023 << QSize(256, 144);
        QTest::newRow("LG at 1024: developed") << "lg-h815-lossy-linear.dng" << 1024 << QSize(1024, 576);
        QTest::newRow("NEF bitmap") << "nikon-coolscan-iv-ed-scanner.nef" << 320 << QSize(320, 218);
        QTest::newRow("NEF bitmap enlarged") << "nikon-coolscan-iv-ed-scanner.nef" << 640 << QSize(640, 436);
        QTest::newRow("550D developed")
            << "canon-eos-550d-magiclantern-colorchart.dng" << 256 << QSize(256, 170);
        QTest::newRow("GoPro: not opened") << "gopro-hero6-vc5.gpr" << 256 << QSize();
    }
    void realSamples()
    {
        QFETCH(QString, file);
        QFETCH(int, maxSize);
        QFETCH(QSize, size);
        REQUIRE_REAL_SAMPLES();
        const QString path = realsamples::folder() + '/' + file;
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        const QImage image = embeddedPreview(path, maxSize);
        QCOMPARE(image.size(), size.isValid() ? size : QSize(0, 0));
    }

    // The scanner NEF's 320-pixel bitmap cannot serve 1600 pixels, so its
    // picture is developed: a slide of middling tones, not a white frame
    // (LibRaw reads its 8-bit samples on a 16-bit scale).
    void scannerDevelopmentIsNotClipped()
    {
        REQUIRE_REAL_SAMPLES();
        const QImage image = embeddedPreview(realsamples::path("nikon-coolscan-iv-ed-scanner.nef"), 1600);
        QCOMPARE(image.size(), QSize(1600, 1091));
        qint64 sum = 0, white = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int level = qGray(image.pixel(x, y));
                sum += level;
                white += level >= 250;
            }
        const qint64 n = qint64(image.width()) * image.height();
        const QString seen = QStringLiteral("mean %1, white %2").arg(double(sum) / n).arg(double(white) / n);
        QVERIFY2(sum > 60 * n && sum < 190 * n, qPrintable(seen));
        QVERIFY2(white < n / 20, qPrintable(seen));
    }

    // The scanner NEF with its thumbnail's description damaged: LibRaw would
    // read past its own buffer unpacking it (the process aborted in free()),
    // so it is left packed and the picture developed instead, at the size
    // asked for.
    void damagedThumbnailsGiveTheDevelopment_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<int>("mask"); // XORed into the byte there
        // The Compression entry of IFD0 at 58 (little-endian): tag, type,
        // count at 62, value at 66; BitsPerSample's values at 290.
        QTest::newRow("Compression count's high byte") << qint64(65) << 0xcf;
        QTest::newRow("Compression count's low byte") << qint64(64) << 0x80;
        QTest::newRow("Compression tag renamed") << qint64(58) << 0x01;
        QTest::newRow("Compression 0") << qint64(66) << 0x01;
        QTest::newRow("16-bit samples") << qint64(290) << 0x18;
    }
    void damagedThumbnailsGiveTheDevelopment()
    {
        QFETCH(qint64, offset);
        QFETCH(int, mask);
        REQUIRE_REAL_SAMPLES();
        const QString path = m_dir.filePath(QStringLiteral("thumb-%1-%2.nef").arg(offset).arg(mask));
        QVERIFY(realsamples::writeChangedCopy("nikon-coolscan-iv-ed-scanner.nef", path,
                                              {{offset, QByteArray(1, char(mask)), true}}));
        const QImage image = embeddedPreview(path, 320);
        QCOMPARE(image.size(), QSize(320, 218));
        // The development of a slide of middling tones, not a frame of the
        // damaged bitmap's zeros or of bytes from elsewhere in the file.
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += qGray(image.pixel(x, y));
        const qint64 n = qint64(image.width()) * image.height();
        QVERIFY2(sum > 60 * n && sum < 190 * n, qPrintable(QString::number(double(sum) / n)));
    }

    // Our writer's DNGs: the 16 x 12 grey bitmap in IFD0, a JPEG in a
    // SubIFD. The largest preview wins; a large request takes a JPEG of at
    // least three quarters of it and develops the RAW for a smaller one.
    void jpegPreviews_data()
    {
        QTest::addColumn<int>("jpegWidth");
        QTest::addColumn<int>("maxSize");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("camera");
        QTest::newRow("400 px JPEG at 256") << 400 << 256 << 1 << QSize(256, 192) << true;
        QTest::newRow("1200 px JPEG at 1600: kept") << 1200 << 1600 << 1 << QSize(1200, 900) << true;
        QTest::newRow("1196 px JPEG at 1600: developed") << 1196 << 1600 << 1 << QSize(1600, 1066) << false;
        QTest::newRow("orientation 6: a quarter turn") << 400 << 400 << 6 << QSize(300, 400) << true;
        QTest::newRow("orientation 3: half a turn") << 400 << 400 << 3 << QSize(400, 300) << true;
        QTest::newRow("orientation 2: mirrored left to right") << 400 << 400 << 2 << QSize(400, 300) << true;
        QTest::newRow("orientation 7: mirrored across the other diagonal")
            << 400 << 400 << 7 << QSize(300, 400) << true;
    }
    void jpegPreviews()
    {
        QFETCH(int, jpegWidth);
        QFETCH(int, maxSize);
        QFETCH(int, orientation);
        QFETCH(QSize, size);
        QFETCH(bool, camera);
        const QString path = dngWith(m_dir, QStringLiteral("p%1-%2.dng").arg(jpegWidth).arg(orientation),
                                     jpegOf(jpegWidth, jpegWidth * 3 / 4, Qt::red), orientation);
        QVERIFY(!path.isEmpty());
        const QImage image = embeddedPreview(path, maxSize);
        QCOMPARE(image.size(), size);
        QCOMPARE(isMostly(image, Qt::red), camera);
        if (camera && orientation != 1) {
            // The white mark, top left in the JPEG, turns with it.
            const QPoint mark = orientation == 6 || orientation == 2
                                    ? QPoint(image.width() - 5, 5)
                                    : QPoint(image.width() - 5, image.height() - 5);
            QCOMPARE(image.pixelColor(mark).lightness() > 230, true);
        }
    }

    // A development gives its raw samples' pages back part way through: the
    // picture still shows the samples (a bright left half, a dark right
    // half), not the zeros the pages read as once given back.
    void developmentShowsTheSamples()
    {
        DngFixture f = DngFixture::bayer(640, 480, "RGGB");
        f.white = 16000;
        f.samples.resize(std::size_t(640) * 480);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                f.samples[std::size_t(y) * 640 + std::size_t(x)] = x < 320 ? 12000 : 1500;
        f.jpegPreview = jpegOf(400, 300, Qt::red); // too small for 1600: developed
        const QString path = m_dir.filePath(QStringLiteral("halves.dng"));
        QVERIFY(f.write(path));
        const QImage image = embeddedPreview(path, 1600);
        QCOMPARE(image.size(), QSize(1600, 1200));
        QVERIFY(!isMostly(image, Qt::red));
        const auto meanGrey = [&](int x0, int x1) {
            qint64 sum = 0;
            for (int y = 100; y < 1100; y += 10)
                for (int x = x0; x < x1; x += 10)
                    sum += qGray(image.pixel(x, y));
            return double(sum) / (100.0 * (x1 - x0) / 10);
        };
        const double left = meanGrey(100, 700), right = meanGrey(900, 1500);
        const QString seen = QStringLiteral("left %1, right %2").arg(left).arg(right);
        QVERIFY2(left > 150 && left > right + 60, qPrintable(seen));
    }

    void unreadableFilesGiveNothing()
    {
        const QString text = m_dir.filePath("not-raw.nef");
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture at all");
        f.close();
        QVERIFY(embeddedPreview(text, 256).isNull());
        QVERIFY(embeddedPreview(m_dir.filePath("missing.dng"), 256).isNull());
        QVERIFY(makeThumbnail(text, 256).isNull());
        QVERIFY(loadThumbnail(text, 256).isNull());
    }

    // The key: path (case kept), size, time in ms, requested size, "|3"
    // from 1024 up.
    // Trimming to 90 % of the limit, oldest first, and clearing: only the
    // cache's own JPEGs in its marked folder.
    void trimAndClear()
    {
        const QTemporaryDir pictures;
        const QString picture = pictures.filePath("p.jpg");
        QFile(picture).open(QIODevice::WriteOnly);
        const QString folder = QFileInfo(thumbnailCachePath(QFileInfo(picture), 240)).absolutePath();
        for (const QFileInfo &old : thumbnailCacheFiles())
            QFile::remove(old.filePath());
        const QDateTime start = QDateTime::currentDateTime().addDays(-1);
        for (int i = 0; i < 12; ++i) {
            QFile file(QStringLiteral("%1/t%2.jpg").arg(folder).arg(i, 2, 10, QLatin1Char('0')));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(100 * 1024, 'x'));
            QVERIFY(file.setFileTime(start.addSecs(i), QFileDevice::FileModificationTime));
        }
        QFile other(folder + "/notes.txt");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        QCOMPARE(thumbnailCacheBytes(), qint64(12 * 100 * 1024));

        appSettings()->setValue("thumbnailCacheLimitMB", 1);
        pruneThumbnailCache();
        // 1.2 MiB down to at most 0.9 MiB: the three oldest go.
        QStringList left;
        for (const QFileInfo &f : thumbnailCacheFiles())
            left << f.fileName();
        left.sort();
        QCOMPARE(left.size(), 9);
        QCOMPARE(left.first(), QString("t03.jpg"));

        setThumbnailCacheLimitMB(-5);
        QCOMPARE(thumbnailCacheLimitMB(), 0);
        clearThumbnailCache();
        QCOMPARE(thumbnailCacheBytes(), qint64(0));
        QVERIFY(QFile::exists(folder + "/notes.txt"));

        // Without the cache's mark the folder is someone else's: untouched.
        QVERIFY(QFile::remove(folder + "/.halvex-thumbnails"));
        QFile mine(folder + "/mine.jpg");
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.close();
        QVERIFY(thumbnailCacheFiles().isEmpty());
        clearThumbnailCache();
        QVERIFY(QFile::exists(folder + "/mine.jpg"));
    }

    void cacheKeys_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("tail");
        QTest::newRow("240") << 240 << "|240";
        QTest::newRow("1023") << 1023 << "|1023";
        QTest::newRow("1024") << 1024 << "|1024|3";
        QTest::newRow("2048") << 2048 << "|2048|3";
    }
    void cacheKeys()
    {
        QFETCH(int, size);
        QFETCH(QString, tail);
        const QString path = m_dir.filePath("Keys/IMG_1.NEF");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(900, 'x'));
        f.flush();
        QVERIFY(
            f.setFileTime(QDateTime::fromMSecsSinceEpoch(1700000000500), QFileDevice::FileModificationTime));
        f.close();
        const QString key = QFileInfo(path).absoluteFilePath() + "|900|1700000000500" + tail;
        const QString expected = cacheFolder() + "/Thumbnails/" +
                                 QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex() +
                                 ".jpg";
        QCOMPARE(thumbnailCachePath(QFileInfo(path), size), expected);
        // Another case is another file on Linux, so another key.
        QVERIFY(thumbnailCachePath(QFileInfo(m_dir.filePath("Keys/img_1.nef")), size) != expected);
    }

    // Made once, then read from the cache; a touched file gets a new cache
    // file and the old one stays.
    void thumbnailsAreCached()
    {
        const QString path = m_dir.filePath("plain.png");
        QImage picture(800, 400, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QVERIFY(picture.save(path));
        const QImage first = loadThumbnail(path, 240);
        QCOMPARE(first.size(), QSize(240, 120));
        const QString cached = thumbnailCachePath(QFileInfo(path), 240);
        QVERIFY(QFileInfo::exists(cached));
        // What is cached is what is read next time, even when the file says otherwise.
        QImage other(240, 120, QImage::Format_RGB32);
        other.fill(Qt::green);
        QVERIFY(other.save(cached, "jpeg"));
        QVERIFY(isMostly(loadThumbnail(path, 240), Qt::green));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-100), QFileDevice::FileModificationTime));
        f.close();
        QVERIFY(isMostly(loadThumbnail(path, 240), Qt::blue));
        QVERIFY(thumbnailCachePath(QFileInfo(path), 240) != cached);
        QVERIFY(QFileInfo::exists(cached));
    }

    // An edited preview shows while it is at most 5 s older than the edits.
    void editedPreview_data()
    {
        QTest::addColumn<int>("editedAfter");
        QTest::addColumn<bool>("shown");
        QTest::newRow("edited 2 s after") << 2 << true;
        QTest::newRow("edited 6 s after") << 6 << false;
        QTest::newRow("edited before") << -60 << true;
    }
    void editedPreview()
    {
        QFETCH(int, editedAfter);
        QFETCH(bool, shown);
        const QString path = m_dir.filePath(QStringLiteral("edited%1.png").arg(editedAfter + 100));
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QVERIFY(picture.save(path));
        QVERIFY(!isEditedLargeThumbnailCurrent(path)); // no edits file yet
        QImage edited(300, 200, QImage::Format_RGB32);
        edited.fill(Qt::red);
        const QString large = editedLargeThumbnailPath(path);
        QVERIFY(edited.save(large, "jpeg"));
        const QDateTime written = QDateTime::currentDateTime().addSecs(-600);
        QFile l(large);
        QVERIFY(l.open(QIODevice::ReadWrite));
        QVERIFY(l.setFileTime(written, QFileDevice::FileModificationTime));
        l.close();
        QFile edits(path + ".halvex");
        QVERIFY(edits.open(QIODevice::WriteOnly));
        edits.write("{}");
        edits.flush();
        QVERIFY(edits.setFileTime(written.addSecs(editedAfter), QFileDevice::FileModificationTime));
        edits.close();
        QCOMPARE(isEditedLargeThumbnailCurrent(path), shown);
        QCOMPARE(isMostly(loadThumbnail(path, 2048), Qt::red), shown);
    }
};

QTEST_MAIN(ThumbnailsTest)
#include "tst_thumbnails.moc"
