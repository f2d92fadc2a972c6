// Every Exif orientation as the program itself exports and merges: one
// asymmetric linear DNG in each of the eight, exported by --export-batch and
// merged to an HDR DNG, must come out upright as Qt's JPEG reader sets
// upright the same picture stored with the same orientation tag, and the HDR
// DNG, developed by LibRaw, shows it upright too.
#include "ProgramRun.h"
#include "raw/RawFixtures.h"
#include "raw/libraw/LibRawOpen.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <array>
#include <numeric>

namespace {

// Three blocks across, two down, each a grey of its own level: block k
// (row by row) is the k-th darkest.
constexpr int kBlock = 16, kAcross = 3, kDown = 2;
constexpr double kLevels[kAcross * kDown] = {0.02, 0.05, 0.1, 0.2, 0.35, 0.6};

DngFixture blocks(int orientation, double scale = 1)
{
    DngFixture f = fixtures::linear(kAcross * kBlock, kDown * kBlock, [scale](int x, int y) {
        const auto n = fixtures::d65Neutral();
        const double level = scale * kLevels[(y / kBlock) * kAcross + x / kBlock];
        return std::array<double, 3>{n[0] * level, level, n[2] * level};
    }, false);
    f.orientation = orientation;
    return f;
}

// A baseline JPEG with an APP1 Exif segment holding only the orientation.
QByteArray jpegWithOrientation(const QImage &image, int orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    if (!writer.write(image))
        return {};
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    const char entry[] = {1, 0,                                        // one entry
                          0x12, 0x01, 3, 0, 1, 0, 0, 0,                // Orientation, SHORT, 1
                          char(orientation), 0, 0, 0, 0, 0, 0, 0};     // value; no next directory
    tiff.append(entry, sizeof entry);
    QByteArray app1("Exif\0\0", 6);
    app1.append(tiff);
    const int length = int(app1.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(app1);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The rank (0 darkest) of each block of an upright picture, row by row,
// sampled at the blocks' centres; the grid is 3 x 2, or 2 x 3 when turned.
QVector<int> ranksOf(const QImage &image, bool turned)
{
    const int across = turned ? kDown : kAcross, down = turned ? kAcross : kDown;
    QVector<double> luma;
    for (int j = 0; j < down; ++j)
        for (int i = 0; i < across; ++i) {
            const QColor c = image.pixelColor((2 * i + 1) * image.width() / (2 * across),
                                              (2 * j + 1) * image.height() / (2 * down));
            luma.append(0.3 * c.redF() + 0.59 * c.greenF() + 0.11 * c.blueF());
        }
    QVector<int> order(luma.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return luma[a] < luma[b]; });
    QVector<int> ranks(luma.size());
    for (int r = 0; r < order.size(); ++r)
        ranks[order[r]] = r;
    return ranks;
}

// LibRaw's development of a file, as 8-bit RGB with its own orientation applied.
QImage libRawImage(const QString &file)
{
    const LibRawFile raw = openLibRaw(file.toStdString(), true);
    if (!raw)
        return {};
    // LibRaw 0.20 takes half floats' bits for integers, which keep their
    // order: its white is put above them all, not at the file's WhiteLevel
    // of 1, so that nothing clips.
    raw->imgdata.params.user_sat = 65535;
    raw->imgdata.params.user_black = 0;
    if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS)
        return {};
    int error = 0;
    libraw_processed_image_t *image = raw->dcraw_make_mem_image(&error);
    if (!image)
        return {};
    QImage result;
    if (image->colors == 3 && image->bits == 8)
        result = QImage(image->data, image->width, image->height, image->width * 3, QImage::Format_RGB888).copy();
    LibRaw::dcraw_clear_mem(image);
    return result;
}

} // namespace

class TestOrientationJob : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    // The picture stored as the fixture stores it, set upright by Qt's
    // reader of a JPEG carrying the orientation: what other readers show.
    static QVector<int> expectedRanks(int orientation)
    {
        QImage stored(kAcross * kBlock, kDown * kBlock, QImage::Format_RGB888);
        for (int y = 0; y < stored.height(); ++y)
            for (int x = 0; x < stored.width(); ++x) {
                const int k = (y / kBlock) * kAcross + x / kBlock;
                stored.setPixel(x, y, qRgb(30 + 40 * k, 30 + 40 * k, 30 + 40 * k));
            }
        QByteArray bytes = jpegWithOrientation(stored, orientation);
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, "jpeg");
        reader.setAutoTransform(true);
        const QImage upright = reader.read();
        return ranksOf(upright, upright.height() > upright.width());
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void everyOrientationExportsUpright()
    {
        QStringList files;
        for (int o = 1; o <= 8; ++o) {
            const QString file = path(QStringLiteral("o%1.dng").arg(o));
            QVERIFY(blocks(o).write(file));
            files << file;
        }
        const programrun::Finished f =
            programrun::run(dir.path(), QStringList{"--export-batch", path("out")} + files);
        QVERIFY2(f.code == 0, qPrintable(f.err));
        for (int o = 1; o <= 8; ++o) {
            QImageReader reader(path(QStringLiteral("out/o%1.jpg").arg(o)));
            reader.setAutoTransform(true);
            const QImage exported = reader.read();
            QVERIFY2(!exported.isNull(), qPrintable(reader.errorString()));
            const bool turned = o >= 5;
            QCOMPARE(exported.height() > exported.width(), turned);
            const QVector<int> expected = expectedRanks(o);
            QCOMPARE(expected.size(), kAcross * kDown);
            QCOMPARE(ranksOf(exported, turned), expected);
        }
    }

    // The HDR DNG of a mirrored source keeps the source's upright picture.
    void mirroredHdrStaysMirrored_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::newRow("2 mirrored left to right") << 2;
        QTest::newRow("7 mirrored across the other diagonal") << 7;
    }

    void mirroredHdrStaysMirrored()
    {
        QFETCH(int, orientation);
        const QString name = QStringLiteral("m%1").arg(orientation);
        // A bracket of two: the frame and one two stops darker.
        QVERIFY(blocks(orientation).write(path(name + ".dng")));
        QVERIFY(blocks(orientation, 0.25).write(path(name + "-dark.dng")));
        const programrun::Finished f =
            programrun::run(dir.path(), {"--hdr-merge", "0", name + ".dng", name + "-dark.dng"});
        QVERIFY2(f.code == 0, qPrintable(f.err));
        const QImage developed = libRawImage(path(name + "-HDR.dng"));
        QVERIFY(!developed.isNull());
        const bool turned = orientation >= 5;
        QCOMPARE(developed.height() > developed.width(), turned);
        QCOMPARE(ranksOf(developed, turned), expectedRanks(orientation));
    }
};

QTEST_GUILESS_MAIN(TestOrientationJob)
#include "tst_orientationjob.moc"
