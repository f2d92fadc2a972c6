// The histogram the develop panel shows, through the Document with the real
// render engine: it counts the tones of the picture on screen, in RAW Edit and
// in Film Edit, with the negative printed, scanned at a lab or on a light
// table.

#include "IsolatedFolders.h"
#include "RealSamples.h"
#include "document/Document.h"
#include "platform/ComputeDevice.h"
#include "raw/RawFixtures.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cmath>

namespace {

// A ramp from deep shadow to bright light, left to right.
fixtures::Scene ramp()
{
    // The exponent climbs through 8 stops over 480 columns, 60 columns to a stop: column 0 gives
    // about 0.004, column 240 about 0.064 and column 479 about 1.02. The 480 has to match the
    // width the test passes to fixtures::linear, or the ramp covers a different range.
    return [](int x, int) {
        const double v = 0.004 * std::pow(2.0, 8.0 * (x + 0.5) / 480);
        return std::array<double, 3>{v, v, v};
    };
}

// Also true once the document reports an error, so a failed open ends the wait early; check
// doc.error() before trusting the picture.
bool settle(Document &doc)
{
    return QTest::qWaitFor(
        [&] {
            return (doc.shown() && doc.renderedNumber() == doc.shown()->loaded.number && !doc.renderBusy()) ||
                   !doc.error().isEmpty();
        },
        120000);
}

// Mean and the 5 % and 95 % points of a 256-bin list of one channel.
struct Spread {
    double mean = 0, low = 0, high = 0;
};

// Adds up the bins from the dark end and notes where the running sum first reaches each share of
// the total. With 2 counts in bin 10, 16 in bin 100 and 2 in bin 200, the mean is 101, low is 10
// and high is 200.
Spread spreadOf(const std::array<double, 256> &bins)
{
    double total = 0, sum = 0;
    for (int i = 0; i < 256; ++i) {
        total += bins[std::size_t(i)];
        sum += i * bins[std::size_t(i)];
    }
    Spread s;
    // Empty bins leave all three values at 0 and avoid dividing by zero.
    if (total <= 0)
        return s;
    s.mean = sum / total;
    double run = 0;
    bool lowSet = false;
    for (int i = 0; i < 256; ++i) {
        run += bins[std::size_t(i)];
        // Tested before the high point, since the loop stops there: when one bin holds everything,
        // both points must land on it.
        if (!lowSet && run >= 0.05 * total) {
            s.low = i;
            lowSet = true;
        }
        if (run >= 0.95 * total) {
            s.high = i;
            break;
        }
    }
    return s;
}

// Converting to RGB32 first lets each row be read as QRgb, whatever format the image came in. A
// null image has no rows and gives empty bins.
std::array<double, 256> channelOfImage(const QImage &image, int channel)
{
    std::array<double, 256> bins{};
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = line[x];
            bins[std::size_t(channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p))] += 1;
        }
    }
    return bins;
}

// The list holds three runs of 256 counts, so bin 10 of channel 1 is at index 266. A list of any
// other length gives empty bins, which the comparison then rejects.
std::array<double, 256> channelOfCounts(const QList<quint32> &counts, int channel)
{
    std::array<double, 256> bins{};
    for (int i = 0; i < 256 && counts.size() == 768; ++i)
        bins[std::size_t(i)] = counts[256 * channel + i];
    return bins;
}

} // namespace

class DocumentHistogramEngineTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolateFolders(dir.path());
        compute::prepare();
    }

    // An empty file name selects the drawn ramp; labScan and scanned are applied only where film
    // is true.
    void histogramFollowsThePictureOnScreen_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("film");
        QTest::addColumn<QString>("labScan");
        QTest::addColumn<bool>("scanned");
        QTest::newRow("RAW Edit") << QString() << false << QString() << false;
        QTest::newRow("Film Edit, lab scan") << QString() << true << QString("frontier_sp3000") << true;
        QTest::newRow("Film Edit, light table") << QString() << true << QString() << true;
        QTest::newRow("Film Edit, printed") << QString() << true << QString() << false;
        // The D30's warm tree under tungsten: its blue sits low, its red high.
        QTest::newRow("D30, lab scan")
            << QString("canon-eos-d30.crw") << true << QString("frontier_sp3000") << true;
    }
    void histogramFollowsThePictureOnScreen()
    {
        QFETCH(QString, file);
        QFETCH(bool, film);
        QFETCH(QString, labScan);
        QFETCH(bool, scanned);
        if (!file.isEmpty())
            REQUIRE_REAL_SAMPLES();
        // A copy: the edits file goes beside the picture.
        const QString path = dir.filePath(file.isEmpty() ? QStringLiteral("ramp.dng") : file);
        // Rows share the folder and QFile::copy does not overwrite, so an existing picture is
        // reused.
        if (!file.isEmpty() && !QFileInfo::exists(path))
            QVERIFY(QFile::copy(realsamples::path(file), path));
        if (file.isEmpty() && !QFileInfo::exists(path))
            QVERIFY(fixtures::linear(480, 320, ramp(), false).write(path));
        Document doc(makeAppData());
        doc.open(path);
        QVERIFY(settle(doc));
        QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
        doc.setNoFilm(!film);
        QVERIFY(settle(doc));
        if (film) {
            // Both scan settings are written in each film row, even when empty or false, so
            // neither is left at what the document opened with.
            Recipe r = doc.currentLook().recipe;
            r.labScan = labScan.toStdString();
            r.scanFilm = scanned;
            doc.setRecipe(r);
            QVERIFY(settle(doc));
        }
        for (int channel = 0; channel < 3; ++channel) {
            const Spread shown = spreadOf(channelOfImage(doc.image(), channel));
            const Spread counted = spreadOf(channelOfCounts(doc.histogramCounts().print, channel));
            const QString text =
                QStringLiteral("channel %1: on screen mean %2 (%3..%4), histogram mean %5 (%6..%7)")
                    .arg(channel)
                    .arg(shown.mean, 0, 'f', 1)
                    .arg(shown.low)
                    .arg(shown.high)
                    .arg(counted.mean, 0, 'f', 1)
                    .arg(counted.low)
                    .arg(counted.high);
            // A nearly flat picture could match by chance, so the tones on screen must first span
            // more than 40 levels.
            QVERIFY2(shown.high - shown.low > 40, qPrintable(text));
            QVERIFY2(std::abs(shown.mean - counted.mean) < 3, qPrintable(text));
            QVERIFY2(std::abs(shown.low - counted.low) < 4 && std::abs(shown.high - counted.high) < 4,
                     qPrintable(text));
        }
    }

private:
    // Outlives the Document local to each row; the pictures are deleted with it.
    QTemporaryDir dir;
};

QTEST_MAIN(DocumentHistogramEngineTest)
#include "tst_document_histogram_engine.moc"
