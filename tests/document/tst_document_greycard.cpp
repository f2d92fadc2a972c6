// The white-balance picker with the real engine on a grey card of a known
// cast: a Bayer DNG from our own writer whose every pixel is a neutral grey
// lit by CIE illuminant A (2856 K, on the Planckian locus), shot with the
// camera set for daylight. The pick and its refinement must find the light.

#include "IsolatedFolders.h"
#include "document/Document.h"
#include "platform/ComputeDevice.h"
#include "platform/Matrix3.h"
#include "raw/DngWriter.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

constexpr MatrixRows<double> colourMatrix{0.6461, -0.0907, -0.0882, -0.43, 1.2184,
                                          0.2378, -0.0819, 0.1944,  0.5931};

// Camera RGB of a white of CIE chromaticity (x, y): the DNG colour matrix
// takes XYZ to camera RGB.
std::array<double, 3> cameraWhite(double x, double y)
{
    const double xyz[3] = {x / y, 1, (1 - x - y) / y};
    std::array<double, 3> cam{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            cam[std::size_t(r)] += colourMatrix[std::size_t(r * 3 + c)] * xyz[c];
    return cam;
}

} // namespace

class GreyCardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolateFolders(dir.path());
        compute::prepare();
    }

    void pickFindsTheLight()
    {
        const int w = 320, h = 240;
        DngFixture f = DngFixture::bayer(w, h, "RGGB");
        f.black = {512, 512, 512, 512};
        f.white = 15000;
        f.colorMatrix = colourMatrix;
        const auto card = cameraWhite(0.44757, 0.40745); // illuminant A
        const double most = std::max({card[0], card[1], card[2]});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
                const double level = card[std::size_t(channel)] / most * 0.35;
                f.samples[std::size_t(y * w + x)] = std::uint16_t(std::lround(512 + level * (15000 - 512)));
            }
        const auto d65 = cameraWhite(0.31271, 0.32902);
        f.asShotNeutral = std::array<double, 3>{d65[0] / d65[1], 1.0, d65[2] / d65[1]};
        const QString picture = dir.filePath("card.dng");
        QVERIFY(f.write(picture));

        Document doc(makeAppData());
        doc.open(picture);
        auto rendered = [&] {
            return (doc.shown() && doc.renderedNumber() == doc.shown()->loaded.number && !doc.decodingNow() &&
                    !doc.renderBusy()) ||
                   !doc.error().isEmpty();
        };
        QVERIFY(QTest::qWaitFor(rendered, 60000));
        QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
        const auto steps = doc.editHistory().undoList().size();

        doc.pickWhiteBalance(PointD{0.5, 0.5});
        QVERIFY(QTest::qWaitFor(
            [&] { return doc.pickers().refinement.has_value() || !doc.error().isEmpty(); }, 60000));
        QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
        QVERIFY(QTest::qWaitFor([&] { return !doc.pickers().refinement.has_value() && rendered(); }, 120000));
        const Look &look = doc.currentLook();
        QCOMPARE(look.whiteBalance, 6);
        qInfo("found %.1f K, tint %.2f (%s)", look.customTemperature, look.customTint,
              qPrintable(doc.status()));
        const double miredOff = std::abs(1e6 / look.customTemperature - 1e6 / 2856);
        // Illuminant A within the refinement's own tolerance: a mired, half a tint step.
        QVERIFY2(
            miredOff < 1 && std::abs(look.customTint) < 0.5,
            qPrintable(QStringLiteral("%1 K, tint %2").arg(look.customTemperature).arg(look.customTint)));
        QCOMPARE(doc.editHistory().undoList().size(), steps + 1);
        QVERIFY2(doc.status().startsWith(QLatin1String("White balanced on the spot picked: ")) ||
                     doc.status() == doc.statusSummary(),
                 qPrintable(doc.status()));
    }

private:
    QTemporaryDir dir;
};

QTEST_MAIN(GreyCardTest)
#include "tst_document_greycard.moc"
