// The JPEG XL previews in DNG SubIFDs: which one is taken, tiles and strips
// put together, orientation, and files that lie about their pieces. The
// files are built here by hand (either byte order); the codestreams come
// from libjxl's encoder.
#include "library/TiffHead.h"
#include "raw/AllocationProbe.h"
#include "raw/DngWriter.h"
#include "readers/DngJxlPreview.h"
#include "readers/EmbeddedPreview.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace thumbs;

namespace {

// A w x h codestream of one colour with a white top-left quarter, so that
// turns can be told apart.
QByteArray jxlOf(int w, int h, QColor colour)
{
    std::vector<float> values(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool mark = x < w / 4 && y < h / 4;
            float *p = values.data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
            p[0] = mark ? 255 : float(colour.red());
            p[1] = mark ? 255 : float(colour.green());
            p[2] = mark ? 255 : float(colour.blue());
        }
    return encodeJpegXl(values, w, h, 3, 8, false);
}

struct Preview {
    quint32 width = 0;
    quint32 height = 0;
    quint16 compression = 52546;
    quint16 photometric = 2;
    quint32 tileWidth = 0; // 0: strips
    quint32 tileHeight = 0;
    qint64 rowsPerStrip = -1; // -1: no tag
    QList<QByteArray> pieces; // an empty one gets a byte count of 0
    bool lastRunsPastEnd = false;
    bool countMissing = false; // one byte count fewer than offsets
};

struct HeadFile {
    bool little = true;
    int orientation = 0; // 0: no tag
    int declaredCount = -1;
    QList<Preview> previews;
};

// A TIFF file of IFD0 (with its orientation and SubIFDs) and one
// sub-directory per preview, its pieces stored before it.
QByteArray build(const HeadFile &spec)
{
    TiffHead t(spec.little);
    // A LONG list: its one value inline, else the offset of its values.
    const auto longList = [&t](const QList<quint32> &values) -> quint32 {
        if (values.size() == 1)
            return values.first();
        QByteArray bytes;
        for (quint32 v : values)
            bytes += t.u32(v);
        return values.isEmpty() ? 0 : t.data(bytes);
    };
    QList<quint32> subs;
    for (const Preview &p : spec.previews) {
        QList<quint32> offsets, counts;
        for (qsizetype i = 0; i < p.pieces.size(); ++i) {
            offsets.append(t.data(p.pieces[i]));
            const bool last = i == p.pieces.size() - 1;
            if (!(p.countMissing && last))
                counts.append(quint32(p.pieces[i].size()) + (p.lastRunsPastEnd && last ? 100000 : 0));
        }
        std::vector<TiffHead::Entry> e{{256, 4, 1, p.width},
                                       {257, 4, 1, p.height},
                                       {259, 3, 1, p.compression},
                                       {262, 3, 1, p.photometric}};
        const quint32 n = quint32(offsets.size()), m = quint32(counts.size());
        if (p.tileWidth) {
            e.push_back({322, 4, 1, p.tileWidth});
            e.push_back({323, 4, 1, p.tileHeight});
            e.push_back({324, 4, n, longList(offsets)});
            e.push_back({325, 4, m, longList(counts)});
        } else {
            e.push_back({273, 4, n, longList(offsets)});
            if (p.rowsPerStrip >= 0)
                e.push_back({278, 4, 1, quint32(p.rowsPerStrip)});
            e.push_back({279, 4, m, longList(counts)});
        }
        subs.append(t.directory(e));
    }
    std::vector<TiffHead::Entry> ifd0{{254, 4, 1, 0}};
    if (spec.orientation)
        ifd0.push_back({274, 3, 1, quint32(spec.orientation)});
    if (!subs.isEmpty())
        ifd0.push_back({330, 4, quint32(subs.size()), longList(subs)});
    t.setIfd0(t.directory(ifd0, spec.declaredCount));
    QByteArray bytes = t.bytes();
    if (spec.declaredCount > 0) // room for 500 entries, not for all it claims
        bytes += QByteArray(500 * 12, '\0');
    return bytes;
}

QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? path : QString();
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

// One preview of w x h in tiles (or strips of `rows`), each piece its own
// codestream of the piece's visible size, coloured by its place.
Preview pieced(int w, int h, int pieceW, int pieceH, bool tiles, bool padded = false)
{
    Preview p;
    p.width = quint32(w);
    p.height = quint32(h);
    if (tiles) {
        p.tileWidth = quint32(pieceW);
        p.tileHeight = quint32(pieceH);
    } else {
        p.rowsPerStrip = pieceH;
    }
    static const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
    int i = 0;
    for (int y = 0; y < h; y += pieceH)
        for (int x = 0; x < w; x += pieceW, ++i) {
            const int vw = padded ? pieceW : std::min(pieceW, w - x);
            const int vh = padded ? pieceH : std::min(pieceH, h - y);
            std::vector<float> v(size_t(vw) * size_t(vh) * 3);
            const QColor c = colours[i % 6];
            for (size_t k = 0; k < v.size(); k += 3) {
                v[k] = float(c.red());
                v[k + 1] = float(c.green());
                v[k + 2] = float(c.blue());
            }
            p.pieces.append(encodeJpegXl(v, vw, vh, 3, 8, false));
        }
    return p;
}

Preview single(int w, int h, QColor colour)
{
    Preview p;
    p.width = quint32(w);
    p.height = quint32(h);
    p.pieces.append(jxlOf(w, h, colour));
    return p;
}

} // namespace

Q_DECLARE_METATYPE(HeadFile)
Q_DECLARE_METATYPE(Preview)

class JxlPreviewTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;

    QImage read(const HeadFile &spec)
    {
        const QString path = write(m_dir, QStringLiteral("f%1.dng").arg(++m_files), build(spec));
        return path.isEmpty() ? QImage() : readDngJxlPreview(path);
    }

private slots:
    // Which sub-directory is taken: the widest JPEG XL RGB one, the first on
    // a tie; other previews are never considered.
    void choice_data()
    {
        QTest::addColumn<HeadFile>("spec");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("colour");
        HeadFile two;
        two.previews = {single(1024, 8, Qt::red), single(2048, 8, Qt::blue), single(1536, 8, Qt::green)};
        QTest::newRow("1024, 2048, 1536: the 2048") << two << QSize(2048, 8) << QColor(Qt::blue);
        HeadFile tie;
        tie.previews = {single(64, 32, Qt::red), single(64, 40, Qt::blue)};
        QTest::newRow("equal widths: the first") << tie << QSize(64, 32) << QColor(Qt::red);
        HeadFile jpeg;
        jpeg.previews = {single(64, 32, Qt::red)};
        jpeg.previews[0].compression = 7;
        QTest::newRow("only a JPEG preview") << jpeg << QSize() << QColor();
        HeadFile ycc;
        ycc.previews = {single(64, 32, Qt::red)};
        ycc.previews[0].photometric = 6;
        QTest::newRow("JPEG XL but not RGB") << ycc << QSize() << QColor();
        HeadFile big;
        big.little = false;
        big.previews = {single(300, 20, Qt::green)};
        QTest::newRow("big-endian file") << big << QSize(300, 20) << QColor(Qt::green);
        HeadFile none;
        QTest::newRow("no SubIFDs") << none << QSize() << QColor();
        HeadFile edge;
        edge.previews = {pieced(20000, 2, 20000, 2, false)};
        QTest::newRow("20000 wide: assembled") << edge << QSize(20000, 2) << QColor(Qt::red);
        HeadFile over;
        over.previews = {pieced(20001, 2, 20001, 2, false)};
        QTest::newRow("20001 wide: refused") << over << QSize() << QColor();
        HeadFile many;
        many.declaredCount = 65535;
        many.previews = {single(64, 32, Qt::blue)};
        QTest::newRow("IFD0 claiming 65535 entries: 500 read") << many << QSize(64, 32) << QColor(Qt::blue);
    }
    void choice()
    {
        QFETCH(HeadFile, spec);
        QFETCH(QSize, size);
        QFETCH(QColor, colour);
        const QImage image = read(spec);
        QCOMPARE(image.size(), size.isValid() ? size : QSize(0, 0));
        if (!image.isNull())
            QVERIFY(near(image.pixelColor(image.width() - 1, image.height() - 1), colour));
    }

    // Tiles and strips land where their index puts them, ragged edges cut.
    void layout_data()
    {
        QTest::addColumn<Preview>("preview");
        QTest::newRow("2 x 2 ragged tiles") << pieced(100, 70, 64, 64, true);
        QTest::newRow("padded edge tiles") << pieced(100, 70, 64, 64, true, true);
        QTest::newRow("strips of 16 rows, the last of 6") << pieced(40, 38, 40, 16, false);
        Preview whole = pieced(50, 30, 50, 30, false);
        whole.rowsPerStrip = -1;
        QTest::newRow("one strip without RowsPerStrip") << whole;
        Preview huge = pieced(50, 30, 50, 30, false);
        huge.rowsPerStrip = 0xFFFFFFFFll;
        QTest::newRow("RowsPerStrip of 2^32 - 1") << huge;
    }
    void layout()
    {
        QFETCH(Preview, preview);
        HeadFile spec;
        spec.previews = {preview};
        const QImage image = read(spec);
        QCOMPARE(image.size(), QSize(int(preview.width), int(preview.height)));
        const int pw = preview.tileWidth ? int(preview.tileWidth) : int(preview.width);
        const int ph =
            preview.tileWidth
                ? int(preview.tileHeight)
                : int(std::min<qint64>(preview.rowsPerStrip < 0 ? preview.height : preview.rowsPerStrip,
                                       preview.height));
        static const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
        const int across = (int(preview.width) + pw - 1) / pw;
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3) {
                const QColor want = colours[((y / ph) * across + x / pw) % 6];
                if (!near(image.pixelColor(x, y), want))
                    QFAIL(qPrintable(QStringLiteral("wrong colour at %1, %2").arg(x).arg(y)));
            }
    }

    // Every orientation sets the preview upright, mirrored ones too. The
    // white mark starts top left.
    void orientation_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("mark");
        QTest::newRow("none") << 0 << QSize(300, 200) << QPoint(2, 2);
        QTest::newRow("3: half a turn") << 3 << QSize(300, 200) << QPoint(297, 197);
        QTest::newRow("6: clockwise") << 6 << QSize(200, 300) << QPoint(197, 2);
        QTest::newRow("8: counter-clockwise") << 8 << QSize(200, 300) << QPoint(2, 297);
        QTest::newRow("2: mirrored left to right") << 2 << QSize(300, 200) << QPoint(297, 2);
        QTest::newRow("4: mirrored top to bottom") << 4 << QSize(300, 200) << QPoint(2, 197);
        QTest::newRow("5: mirrored across the diagonal") << 5 << QSize(200, 300) << QPoint(2, 2);
        QTest::newRow("7: mirrored across the other diagonal") << 7 << QSize(200, 300) << QPoint(197, 297);
        QTest::newRow("9: no such orientation") << 9 << QSize(300, 200) << QPoint(2, 2);
    }
    void orientation()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, size);
        QFETCH(QPoint, mark);
        HeadFile spec;
        spec.orientation = orientation;
        spec.previews = {single(300, 200, Qt::blue)};
        const QImage image = read(spec);
        QCOMPARE(image.size(), size);
        QVERIFY(near(image.pixelColor(mark), Qt::white));
        QVERIFY(near(image.pixelColor(size.width() / 2, size.height() / 2), Qt::blue));
    }

    // One bad piece gives no preview at all, never one with holes.
    void badPieces_data()
    {
        QTest::addColumn<Preview>("preview");
        Preview zero = pieced(100, 70, 64, 64, true);
        zero.pieces[2].clear();
        QTest::newRow("byte count 0") << zero;
        Preview past = pieced(100, 70, 64, 64, true);
        past.lastRunsPastEnd = true;
        QTest::newRow("bytes past the end of the file") << past;
        Preview cut = pieced(100, 70, 64, 64, true);
        cut.pieces[1].chop(cut.pieces[1].size() / 2);
        QTest::newRow("a truncated codestream") << cut;
        Preview junk = pieced(100, 70, 64, 64, true);
        junk.pieces[3] = QByteArray(300, 'x');
        QTest::newRow("not JPEG XL") << junk;
        Preview fewer = pieced(100, 70, 64, 64, true);
        fewer.countMissing = true;
        QTest::newRow("fewer byte counts than offsets") << fewer;
        Preview missing = pieced(100, 70, 64, 64, true);
        missing.pieces.removeLast();
        QTest::newRow("a piece missing from the grid") << missing;
        Preview extra = pieced(100, 70, 64, 64, true);
        extra.pieces.append(extra.pieces.first());
        QTest::newRow("more pieces than places") << extra;
        Preview noTile = pieced(100, 70, 64, 64, true);
        noTile.tileWidth = 0;
        noTile.rowsPerStrip = 0;
        QTest::newRow("rows per strip 0") << noTile;
        Preview larger = single(64, 48, Qt::red);
        larger.pieces[0] = jxlOf(65, 48, Qt::red);
        QTest::newRow("a codestream wider than its tags") << larger;
        Preview smaller = single(64, 48, Qt::red);
        smaller.pieces[0] = jxlOf(64, 47, Qt::red);
        QTest::newRow("a strip shorter than its tags") << smaller;
    }
    void badPieces()
    {
        QFETCH(Preview, preview);
        HeadFile spec;
        spec.previews = {preview};
        QVERIFY(read(spec).isNull());
    }

    // Sizes that come from the file never size a buffer unchecked: a
    // codestream far larger than its tags is refused at its header, and a
    // 20000 x 20000 canvas (1.2 GB) before it is made.
    void hostileSizes()
    {
        HeadFile lying;
        lying.previews = {single(64, 48, Qt::red)};
        lying.previews[0].pieces[0] = jxlOf(4000, 3000, Qt::red);
        HeadFile square;
        square.previews = {single(64, 48, Qt::red)};
        square.previews[0].width = 20000;
        square.previews[0].height = 20000;
        square.previews[0].tileWidth = 20000;
        square.previews[0].tileHeight = 20000;
        for (const HeadFile &spec : {lying, square}) {
            const QString path = write(m_dir, QStringLiteral("h%1.dng").arg(++m_files), build(spec));
            const allocationprobe::Limit limit(64 << 20);
            QVERIFY(readDngJxlPreview(path).isNull());
            QVERIFY2(allocationprobe::largest < (8u << 20),
                     qPrintable(QString::number(allocationprobe::largest)));
        }
    }

    // libjxl's own conformance files as pieces of a 64 x 64 preview: each
    // gives a preview or nothing, and never a read out of bounds.
    void conformanceFiles()
    {
        const QDir folder(QStringLiteral("/usr/share/libjxl-testdata/jxl"));
        QStringList files;
        for (const char *name :
             {"splines.jxl", "spline_on_first_frame.jxl", "pq_gradient.jxl",
              "blending/cropped_traffic_light.jxl", "boxes/square-extended-size-container.jxl",
              "jpeg_reconstruction/1x1_exif_xmp.jxl"})
            if (QFileInfo::exists(folder.filePath(name)))
                files << folder.filePath(name);
        if (files.isEmpty())
            QSKIP("libjxl-testdata is not installed");
        for (const QString &file : files) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            for (const QSize tags : {QSize(64, 64), QSize(1, 1), QSize(320, 320)}) {
                HeadFile spec;
                Preview p;
                p.width = quint32(tags.width());
                p.height = quint32(tags.height());
                p.pieces = {bytes};
                spec.previews = {p};
                const QImage image = read(spec);
                QVERIFY(image.isNull() || image.size() == tags);
            }
        }
    }

    // The thumbnail road: a DNG of our writer with a 16 x 12 bitmap in IFD0
    // and a 1600 x 1000 JPEG XL preview. LibRaw 0.20 takes the JPEG XL
    // preview for its thumbnail and cannot decode it: the preview comes from
    // our own reader, reduced and turned, for small and large requests.
    void embeddedPreviewTakesIt()
    {
        DngFixture f = DngFixture::bayer(96, 64, "RGGB");
        f.samples.assign(std::size_t(96) * 64, 9000);
        f.white = 16000;
        f.orientation = 6;
        // Two tiles, red then green.
        const Preview tiles = pieced(1600, 1000, 1024, 1024, true);
        DngFixture::JxlPreview p;
        p.width = 1600;
        p.height = 1000;
        p.tileWidth = 1024;
        p.tileHeight = 1024;
        p.pieces = {tiles.pieces[0], tiles.pieces[1]};
        f.jxlPreviews = {p};
        const QString path = m_dir.filePath("jxl-preview.dng");
        QVERIFY(f.write(path));
        QCOMPARE(readDngJxlPreview(path).size(), QSize(1000, 1600));
        const QImage large = embeddedPreview(path, 1280);
        // Turned a quarter clockwise by the file's orientation: red on top.
        QCOMPARE(large.size(), QSize(800, 1280));
        QVERIFY(near(large.pixelColor(400, 400), Qt::red));
        QVERIFY(near(large.pixelColor(400, 1100), Qt::green));
        const QImage full = embeddedPreview(path, 2048);
        QCOMPARE(full.size(), QSize(1000, 1600));
        const QImage small = embeddedPreview(path, 256);
        QCOMPARE(small.size(), QSize(160, 256));
        QVERIFY(near(small.pixelColor(80, 60), Qt::red));
    }
};

QTEST_MAIN(JxlPreviewTest)
#include "tst_jxlpreview.moc"
