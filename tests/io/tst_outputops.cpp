// Output resize (area average), output sharpening and naming of exports.
#include "io/ExportNaming.h"
#include "io/OutputResize.h"
#include "io/OutputSharpening.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {
// Fills an interleaved picture of four floats a pixel with repeatable, uneven values. Since 7919 %
// 1000 = 919 shares no factor with 1000, the values repeat only after 1000 floats, which is 250
// pixels, so neighbours differ and a shifted or swapped sample shows up. The range is 0 to
// 999/997, slightly above 1.
std::vector<float> patterned(int w, int h)
{
    std::vector<float> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = float((i * 7919) % 1000) / 997.0f;
    return px;
}

// Reads channel c of pixel (x, y) from a row-major buffer. w must be the width of that very
// buffer, so after a resize the result needs the new width and the source the old one. Nothing
// checks the bounds.
float at(const std::vector<float> &px, int w, int x, int y, int c)
{
    return px[(size_t(y) * w + x) * 4 + c];
}

// The 2.2 power stores linear values, so encoding with 1/2.2 gives dark and bright back. The
// bright side begins at column w / 2: for w = 8, columns 0 to 3 are dark and 4 to 7 bright. Alpha
// keeps the 1.0 of the fill.
std::vector<float> edgePicture(int w, int h, float dark, float bright)
{
    // Encoded luminance dark | bright; R = G = B so the luminance is the value.
    std::vector<float> px(size_t(w) * h * 4, 1.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                px[(size_t(y) * w + x) * 4 + c] = std::pow(x < w / 2 ? dark : bright, 2.2f);
    return px;
}
} // namespace

// QtTest calls a slot named like a test plus _data first, then runs that test once for each row it
// added. The names and types given to QFETCH must therefore match those of addColumn. A failing
// QVERIFY or QCOMPARE returns from its function at once, which lets a size check guard the
// indexing after it.
class TestOutputOps : public QObject {
    Q_OBJECT

private slots:
    void weightsOfAFractionalRatio()
    {
        // Each output sample spans 1000 / 300 = 3.333 source samples, so a fully covered one
        // weighs 0.3. Output 1 spans 3.333 to 6.667: it starts at source 3 with 0.667 x 0.3 = 0.2,
        // takes 4 and 5 whole and ends with 0.2 of source 6.
        const auto w = areaWeights(1000, 300);
        QCOMPARE(w.size(), size_t(300));
        const struct {
            int index, first;
            std::vector<float> weights;
        } expected[] = {{0, 0, {0.3f, 0.3f, 0.3f, 0.1f}},
                        {1, 3, {0.2f, 0.3f, 0.3f, 0.2f}},
                        {2, 6, {0.1f, 0.3f, 0.3f, 0.3f}}};
        for (const auto &e : expected) {
            QCOMPARE(w[e.index].first, e.first);
            // Must hold before the loop below, which indexes both lists by the expected length.
            QCOMPARE(w[e.index].weights.size(), e.weights.size());
            for (size_t k = 0; k < e.weights.size(); ++k)
                QVERIFY(std::abs(w[e.index].weights[k] - e.weights[k]) < 1e-6f);
        }
        // Weights that did not add up to 1 would brighten or darken the picture, so the sum is
        // checked for all 300 records and not just the three spelled out.
        for (const auto &record : w) {
            float sum = 0;
            for (float v : record.weights)
                sum += v;
            QVERIFY(std::abs(sum - 1.0f) < 1e-5f);
        }
    }

    // The picture is 30 x 20, so 30 is the first limit that no longer shrinks it; zero and
    // negative limits count as no limit.
    void limitsThatChangeNothing_data()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
        QTest::newRow("equal to the long side") << 30;
        QTest::newRow("larger") << 31;
    }
    void limitsThatChangeNothing()
    {
        QFETCH(int, limit);
        auto px = patterned(30, 20);
        const auto before = px;
        QSize size(30, 20);
        resizeToLongSide(px, size, limit);
        QCOMPARE(size, QSize(30, 20));
        // Comparing whole vectors uses their ==, so not one float may differ.
        QCOMPARE(px, before);
    }

    void halvingAveragesBlocks()
    {
        const int w = 3000, h = 2000;
        auto px = patterned(w, h);
        // The resize works in place on both the pixels and the size, so the averages need a copy
        // of the source.
        const auto source = px;
        QSize size(w, h);
        resizeToLongSide(px, size, 1500);
        QCOMPARE(size, QSize(1500, 1000));
        QCOMPARE(px.size(), size_t(1500) * 1000 * 4);
        // Both corners and one inner pixel. The last one, (1499, 999), averages source columns
        // 2998 and 2999 of rows 1998 and 1999, the very end of the buffer.
        for (const QPoint p : {QPoint(0, 0), QPoint(1499, 999), QPoint(733, 412)})
            for (int c = 0; c < 4; ++c) {
                const int x = p.x() * 2, y = p.y() * 2;
                const float mean = (at(source, w, x, y, c) + at(source, w, x + 1, y, c) +
                                    at(source, w, x, y + 1, c) + at(source, w, x + 1, y + 1, c)) /
                                   4;
                QVERIFY(std::abs(at(px, 1500, p.x(), p.y(), c) - mean) < 1e-5f);
            }
    }

    // In proportion the height would be 1 x 100 / 4000 = 0.025, which rounds to 0; it is held at 1
    // so that the picture does not become empty.
    void shortSideKeepsOnePixel()
    {
        auto px = patterned(4000, 1);
        QSize size(4000, 1);
        resizeToLongSide(px, size, 100);
        QCOMPARE(size, QSize(100, 1));
        QCOMPARE(px.size(), size_t(400));
    }

    void uniformStaysUniform()
    {
        // Each channel has its own constant (0.25, 0.375, 0.5 and alpha 0.5), so a mix-up between
        // most channels would show as well as weights that do not add up to 1.
        std::vector<float> px(size_t(1000) * 700 * 4);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = (i % 4 == 3) ? 0.5f : 0.25f + 0.125f * float(i % 4);
        QSize size(1000, 700);
        resizeToLongSide(px, size, 301);
        // The short side is rounded to the nearest: 700 x 301 / 1000 = 210.7 gives 211.
        QCOMPARE(size, QSize(301, 211));
        for (size_t i = 0; i < px.size(); ++i) {
            const float expected = (i % 4 == 3) ? 0.5f : 0.25f + 0.125f * float(i % 4);
            QVERIFY(std::abs(px[i] - expected) < 1e-5f);
        }
    }

    // Rows of the source shared by output rows of different blocks or pieces
    // count as a full-size column pass followed by a row pass would count
    // them: the same floats, bit for bit.
    void equalsTheTwoPassAverage()
    {
        const int w = 997, h = 1301, limit = 389;
        auto px = patterned(w, h);
        const auto source = px;
        QSize size(w, h);
        resizeToLongSide(px, size, limit);
        const int nw = size.width(), nh = size.height();
        QCOMPARE(nh, limit);
        // Uses the same weights as the resize, so only the order of the sums is under test. Their
        // own values are checked in weightsOfAFractionalRatio.
        const auto columns = areaWeights(w, nw), rows = areaWeights(h, nh);
        // Holds the picture after the column pass: already nw wide but still h high. Doing the
        // rows first would round differently and break the exact match.
        std::vector<float> middle(size_t(nw) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < nw; ++i)
                for (int c = 0; c < 4; ++c) {
                    float acc = 0;
                    for (size_t k = 0; k < columns[i].weights.size(); ++k)
                        acc += columns[i].weights[k] * at(source, w, columns[i].first + int(k), y, c);
                    middle[(size_t(y) * nw + i) * 4 + c] = acc;
                }
        int differing = 0;
        for (int i = 0; i < nh; ++i)
            for (int x = 0; x < nw; ++x)
                for (int c = 0; c < 4; ++c) {
                    float acc = 0;
                    for (size_t k = 0; k < rows[i].weights.size(); ++k)
                        acc += rows[i].weights[k] * at(middle, nw, x, rows[i].first + int(k), c);
                    // Compared with != because QCOMPARE on two floats allows a small relative
                    // difference, which would hide a changed order of additions. Counting also
                    // tells how many floats differ.
                    differing += at(px, nw, x, i, c) != acc;
                }
        QCOMPARE(differing, 0);
    }

    // Fed with the picture's rows in order, in pieces of any size, the
    // resize gives the whole resize's floats bit for bit, and the rows it has
    // made after each piece are already those; a limit that does not shrink
    // keeps the picture as it is.
    void rowsGiveTheWholeResize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<int>>("pieces");
        QTest::newRow("row by row") << QSize(997, 631) << 389 << QList<int>{1};
        // The list is used in a circle: one round covers 807 rows, the next four pieces bring it
        // to 948, and the last piece is cut from 666 to the 353 rows left.
        QTest::newRow("uneven pieces, portrait") << QSize(613, 1301) << 389 << QList<int>{7, 1, 130, 3, 666};
        // A ratio just above 1, where an output row needs parts of two neighbouring source rows.
        QTest::newRow("all at once") << QSize(1200, 800) << 1199 << QList<int>{800};
        QTest::newRow("no shrink") << QSize(300, 200) << 300 << QList<int>{13, 50};
    }
    void rowsGiveTheWholeResize()
    {
        QFETCH(QSize, size);
        QFETCH(int, limit);
        QFETCH(QList<int>, pieces);
        const auto source = patterned(size.width(), size.height());
        auto whole = source;
        QSize wholeSize = size;
        resizeToLongSide(whole, wholeSize, limit);

        RowResizer resizer(size, limit);
        // The output size is known before any row is added and must follow the same rounding as
        // resizeToLongSide.
        QCOMPARE(resizer.outputSize(), wholeSize);
        const std::size_t rowFloats = std::size_t(size.width()) * 4;
        const std::size_t madeFloats = std::size_t(wholeSize.width()) * 4;
        // Output rows already compared. Each turn checks only the rows made since the last one,
        // from handed up to made; a piece that completes no output row leaves an empty range.
        int handed = 0;
        for (int y = 0, i = 0; y < size.height(); ++i) {
            // y moves on by the piece's length while i only picks the next piece, so the final
            // piece is cut to the rows that remain.
            const int count = std::min(int(pieces[i % pieces.size()]), size.height() - y);
            resizer.addRows(source.data() + std::size_t(y) * rowFloats, y, count);
            y += count;
            const int made = resizer.rowsMade();
            QVERIFY(made >= handed);
            const float *rows = resizer.madeRows(handed);
            QVERIFY(std::equal(rows, rows + std::size_t(made - handed) * madeFloats,
                               whole.begin() + std::ptrdiff_t(std::size_t(handed) * madeFloats)));
            handed = made;
        }
        // The last source row must complete the last output row, with nothing held back until
        // take().
        QCOMPARE(handed, wholeSize.height());
        const unset::Buffer<float> rows = resizer.take();
        QCOMPARE(rows.size(), whole.size());
        QVERIFY(std::equal(whole.begin(), whole.end(), rows.begin()));
    }

    // Rows out of order, and a picture taken before its last row, are
    // refused rather than resized from rows that were never given.
    void rowsMissingAreRefused()
    {
        const auto source = patterned(40, 30);
        RowResizer skipped(QSize(40, 30), 10);
        skipped.addRows(source.data(), 0, 10);
        // A row is 40 x 4 = 160 floats. Rows 0 to 9 were given, so row 10 is due and starting at
        // 11 leaves a gap. The pointer and count still lie inside the source, so it is the order
        // alone that is refused.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, skipped.addRows(source.data() + 11 * 160, 11, 5));
        RowResizer cut(QSize(40, 30), 10);
        cut.addRows(source.data(), 0, 29);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, cut.take());
    }

    // Sharpening leaves the picture alone when a side is below 3 pixels, when the kind is 0 or
    // less, or when the buffer holds fewer than w x h x 4 floats. The last row is one float short:
    // 399 instead of 400.
    void sharpeningThatDoesNothing_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("missing");
        QTest::newRow("two wide") << 2 << 10 << 3 << 0;
        QTest::newRow("two high") << 10 << 2 << 3 << 0;
        QTest::newRow("off") << 10 << 10 << 0 << 0;
        QTest::newRow("negative kind") << 10 << 10 << -1 << 0;
        QTest::newRow("short buffer") << 10 << 10 << 3 << 1;
    }
    void sharpeningThatDoesNothing()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, kind);
        QFETCH(int, missing);
        auto px = edgePicture(w, h, 0.1f, 0.9f);
        px.resize(px.size() - missing);
        const auto before = px;
        sharpenForOutput(px, QSize(w, h), kind);
        QCOMPARE(px, before);
    }

    void flatPictureStaysFlat()
    {
        auto px = edgePicture(16, 16, 0.4f, 0.4f);
        const auto before = px;
        // With no edge the blurred luminance equals the pixel's own, so the gain is 1. A small
        // tolerance is left for the rounding of the encoding and the blur.
        sharpenForOutput(px, QSize(16, 16), 3);
        for (size_t i = 0; i < px.size(); ++i)
            QVERIFY(std::abs(px[i] - before[i]) < 1e-6f);
    }

    // The expected gain is taken in encoded luminance and raised to 2.2, as it applies to linear
    // values. Low: 0.9 + 0.4 x 0.133 = 0.9532, over 0.9 and to the power 2.2, is about 1.135.
    // Standard gives about 1.242, and the clamped high 1.02 / 0.9 about 1.317. Kinds above 3 act
    // like 3.
    void hardEdge_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<float>("brightGain");
        // Bright side: d = (0.9 - 0.76697) x s, clamped to 0.12 for s >= 0.91.
        QTest::newRow("low") << 1 << float(std::pow((0.9 + 0.4 * (0.9 - 0.766966)) / 0.9, 2.2));
        QTest::newRow("standard") << 2 << float(std::pow((0.9 + 0.7 * (0.9 - 0.766966)) / 0.9, 2.2));
        QTest::newRow("high") << 3 << float(std::pow(1.02 / 0.9, 2.2));
        QTest::newRow("beyond high") << 7 << float(std::pow(1.02 / 0.9, 2.2));
    }
    void hardEdge()
    {
        QFETCH(int, kind);
        QFETCH(float, brightGain);
        const int w = 8, h = 5;
        auto px = edgePicture(w, h, 0.1f, 0.9f);
        const auto before = px;
        sharpenForOutput(px, QSize(w, h), kind);
        for (int y = 0; y < h; ++y) {
            // Column 4 is the first bright one, right at the edge. All rows are alike, so the top
            // and bottom rows must show the same gain as the middle ones.
            QVERIFY(std::abs(at(px, w, 4, y, 1) / at(before, w, 4, y, 1) - brightGain) < 1e-4f);
            QCOMPARE(at(px, w, 0, y, 0), at(before, w, 0, y, 0)); // far from the edge
            QCOMPARE(at(px, w, 3, y, 3), 1.0f);                   // alpha untouched
        }
        if (kind >= 3) // d clamps to -0.12 and would go below zero: the gain holds at 0.25
            QVERIFY(std::abs(at(px, w, 3, 2, 2) - at(before, w, 3, 2, 2) * 0.25f) < 1e-7f);
    }

    void darkPixelsAndGainLimits()
    {
        const int w = 9, h = 9;
        std::vector<float> px(size_t(w) * h * 4, 1.0f);
        // A checkerboard of nearly black pixels and multiples of 0.3 from 0 to 1.2, so strong
        // contrast and values above 1 both occur. The dark ones encode to 1e-9 ^ (1 / 2.2), about
        // 0.00008, just under the 0.0001 threshold.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    px[(size_t(y) * w + x) * 4 + c] = ((x + y) % 2) ? 1e-9f : ((x * 3 + y) % 5) * 0.3f;
        const auto before = px;
        sharpenForOutput(px, QSize(w, h), 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float was = at(before, w, x, y, 0), now = at(px, w, x, y, 0);
                if ((x + y) % 2 || was == 0) // encoded luminance below 0.0001: untouched
                    QCOMPARE(now, was);
                else
                    QVERIFY(now >= was * 0.25f * 0.9999f && now <= was * 4 * 1.0001f);
            }
    }

    // Numbering starts at 2 and takes the first free number, even when the plain name itself is
    // free, as the rows "gap is used" and "only the last dot splits" show. A %1 in the name must
    // come through as text and not be filled in with the number.
    void numberedNameSkipsTakenNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free at 2") << "Trip.jpg" << QStringList{"Trip.jpg"} << "Trip-2.jpg";
        QTest::newRow("2 taken") << "Trip.jpg" << QStringList{"Trip.jpg", "Trip-2.jpg"} << "Trip-3.jpg";
        QTest::newRow("gap is used") << "Trip.jpg" << QStringList{"Trip-2.jpg", "Trip-4.jpg"} << "Trip-3.jpg";
        QTest::newRow("only the last dot splits") << "a.b.tif" << QStringList{} << "a.b-2.tif";
        QTest::newRow("placeholders in the name")
            << "%1 and %2.jpg" << QStringList{"%1 and %2-2.jpg"} << "%1 and %2-3.jpg";
        QTest::newRow("a taken folder counts") << "x.png" << QStringList{"x-2.png/"} << "x-3.png";
    }
    void numberedNameSkipsTakenNames()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString &e : existing) {
            // A trailing slash marks an entry to create as a folder; the slash is cut off before
            // mkdir.
            if (e.endsWith('/')) {
                QVERIFY(QDir(dir.path()).mkdir(e.chopped(1)));
            } else {
                QFile f(dir.filePath(e));
                // Opening for writing is enough to create the empty file.
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
        }
        QCOMPARE(uniqueExportPath(dir.filePath(name)), dir.filePath(expected));
    }

    // A batch's names in use count as taken though no file exists yet.
    void numberedNameSkipsNamesInUse()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile f(dir.filePath("x-3.jpg"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Two sources are combined: x-2 is taken by the list and x-3 by the file on disk, so the
        // first number free in both is 4. The list holds full paths because the callback is
        // compared with full paths.
        const QStringList inUse{dir.filePath("x.jpg"), dir.filePath("x-2.jpg")};
        const auto taken = [&](const QString &p) { return inUse.contains(p); };
        QCOMPARE(uniqueExportPath(dir.filePath("x.jpg"), taken), dir.filePath("x-4.jpg"));
    }

    void safeNamesStayInTheirFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "DSC_0042_Portra"
                               << "DSC_0042_Portra";
        QTest::newRow("parent step") << "../x"
                                     << ".._x";
        QTest::newRow("subfolder") << "a/b"
                                   << "a_b";
        QTest::newRow("backslash") << "a\\b"
                                   << "a_b";
        QTest::newRow("the nine characters") << "<>:\"/\\|?*"
                                             << "_________";
        // The closing carriage return becomes an underscore instead of vanishing, so characters
        // are replaced before the ends are trimmed.
        QTest::newRow("line feed and tab") << "a\nb\tc\r"
                                           << "a_b_c_";
        QTest::newRow("next line and delete") << QString("a") + QChar(0x85) + QChar(0x7f) << "a__";
        QTest::newRow("ends trimmed") << "  Trip \u00e9t\u00e9  "
                                      << "Trip \u00e9t\u00e9";
        // Dots are replaced only when the trimmed name is exactly one or two dots; in "../x" and
        // "a..b." they stay, as they are no step to another folder once the slash is gone.
        QTest::newRow("parent alone") << " .. "
                                      << "__";
        QTest::newRow("folder alone") << "."
                                      << "_";
        QTest::newRow("dots inside stay") << "a..b."
                                          << "a..b.";
        QTest::newRow("blank") << "   "
                               << "";
    }
    void safeNamesStayInTheirFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString safe = safeFileName(name);
        QCOMPARE(safe, expected);
        // A blank name gives an empty result, which has no path to check.
        if (!safe.isEmpty()) {
            // cleanPath resolves parent steps, so a separator left in the name would change the
            // folder: "../x" unchanged would end in "/" and "a/b" in "/out/a".
            const QString inside = QDir::cleanPath(QStringLiteral("/out/") + safe + QStringLiteral(".jpg"));
            QCOMPARE(QFileInfo(inside).absolutePath(), QStringLiteral("/out"));
        }
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc file included after it is
// required because the Q_OBJECT class is defined in this source file, and it must come after the
// class.
QTEST_GUILESS_MAIN(TestOutputOps)
#include "tst_outputops.moc"
