// The thumbnail of a RAW file that has no preview LibRaw can give, made by our
// own RAW road: the real GoPro VC-5 file, whose tile was blank, through the
// picture library's thumbnail cache as the filmstrip loads it.

#include "RealSamples.h"
#include "library/IsolatedFolders.h"
#include "library/ThumbnailCache.h"
#include "platform/AppData.h"
#include "raw/DevelopedThumbnail.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// Mean and spread (the 5 % to 95 % range) of the grey levels, and the largest
// mean difference between two channels.
struct Looks {
    double mean = 0;
    int spread = 0;
    double cast = 0;
};

Looks looksOf(const QImage &image)
{
    std::vector<int> greys;
    double sums[3] = {};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            greys.push_back(qGray(p));
            sums[0] += qRed(p);
            sums[1] += qGreen(p);
            sums[2] += qBlue(p);
        }
    Looks l;
    if (greys.empty())
        return l;
    std::sort(greys.begin(), greys.end());
    const double n = double(greys.size());
    for (int g : greys)
        l.mean += g / n;
    l.spread = greys[greys.size() * 95 / 100] - greys[greys.size() * 5 / 100];
    l.cast =
        std::max({std::abs(sums[0] - sums[1]), std::abs(sums[1] - sums[2]), std::abs(sums[0] - sums[2])}) / n;
    return l;
}

} // namespace

class DevelopedThumbnailTest : public QObject {
    Q_OBJECT
    IsolatedFolders m_folders;
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        REQUIRE_REAL_SAMPLES();
    }

    void goproTileComesFromTheRawRoad()
    {
        const QString path = realsamples::path("gopro-hero6-vc5.gpr");
        const AppData folders = makeAppData();
        QVERIFY(thumbs::makeThumbnail(path, 240).isNull()); // no developer yet: nothing, as before

        const QImage direct =
            rawthumbs::developedThumbnail(path, 240, folders.camerasXml, folders.appleColour);
        QCOMPARE(direct.size(), QSize(240, 180));
        const Looks looks = looksOf(direct);
        const QString seen =
            QStringLiteral("mean %1, spread %2, cast %3").arg(looks.mean).arg(looks.spread).arg(looks.cast);
        qInfo("%s", qPrintable(seen));
        // A picture of many tones, neither black, white nor tinted.
        QVERIFY2(looks.mean > 50 && looks.mean < 200 && looks.spread > 80 && looks.cast < 40,
                 qPrintable(seen));

        thumbs::setRawDeveloper([folders](const QString &file, int size) {
            return rawthumbs::developedThumbnail(file, size, folders.camerasXml, folders.appleColour);
        });
        const QImage tile = thumbs::loadTileThumbnail(path);
        thumbs::setRawDeveloper({});
        QCOMPARE(tile.size(), QSize(240, 180));
        // Kept in the cache: the next tile comes without a developer.
        QCOMPARE(thumbs::loadTileThumbnail(path).size(), QSize(240, 180));
    }

    void damagedFileGivesNothing()
    {
        const QString path = m_dir.filePath("broken.gpr");
        const AppData folders = makeAppData();
        QVERIFY(
            realsamples::writeChangedCopy("gopro-hero6-vc5.gpr", path, {{15160, QByteArray(4096, '\xff')}}));
        QFile cut(path);
        QVERIFY(cut.resize(20000));
        QVERIFY(rawthumbs::developedThumbnail(path, 240, folders.camerasXml, folders.appleColour).isNull());
    }
};

QTEST_MAIN(DevelopedThumbnailTest)
#include "tst_developedthumbnail.moc"
