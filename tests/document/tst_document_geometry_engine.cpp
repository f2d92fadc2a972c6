// Automatic level and crop through the Document with the real render engine:
// DNGs drawn here with a tilted horizon of stripes, and with a black band
// along the top, are opened; the straighten angle must come back within 0.1
// degree and the crop must leave the band out. A new oval mask lands in the
// middle of the cropped frame.

#include "IsolatedFolders.h"
#include "RealSamples.h"
#include "document/Document.h"
#include "platform/ComputeDevice.h"
#include "raw/RawFixtures.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

// Stripes whose lines run `degrees` clockwise from level, as shown.
fixtures::Scene tiltedHorizon(double degrees)
{
    const double a = degrees * std::numbers::pi / 180;
    return [nx = -std::sin(a), ny = std::cos(a)](int x, int y) {
        const double v = 0.3 + 0.2 * std::sin(2 * std::numbers::pi * ((x + 0.5) * nx + (y + 0.5) * ny) / 23);
        return std::array<double, 3>{v, v, v};
    };
}

// A speckled ground with a black band over the top `band` rows.
fixtures::Scene bandOnTop(int band)
{
    return [band](int x, int y) {
        const std::uint32_t h = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u;
        const double v = y < band ? 0.0 : 0.1 + 0.4 * double((h >> 8) % 1000) / 1000;
        return std::array<double, 3>{v, v, v};
    };
}

bool openAndRender(Document &doc, const QString &path)
{
    doc.open(path);
    return QTest::qWaitFor(
        [&] {
            return (doc.currentFile() == path && doc.shown() &&
                    doc.renderedNumber() == doc.shown()->loaded.number && !doc.renderBusy()) ||
                   !doc.error().isEmpty();
        },
        120000);
}

} // namespace

class DocumentGeometryEngineTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolateFolders(dir.path());
        compute::prepare();
    }

    void levelRecoversTheTilt_data()
    {
        QTest::addColumn<double>("tilt");
        QTest::newRow("3 degrees clockwise") << 3.0;
        QTest::newRow("2.2 degrees anticlockwise") << -2.2;
    }
    void levelRecoversTheTilt()
    {
        QFETCH(double, tilt);
        const QString path = dir.filePath(QStringLiteral("horizon%1.dng").arg(tilt));
        QVERIFY(fixtures::linear(960, 640, tiltedHorizon(tilt), false).write(path));
        Document doc(makeAppData());
        QVERIFY(openAndRender(doc, path));
        QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
        doc.autoStraighten();
        QVERIFY(QTest::qWaitFor([&] { return doc.status() != QStringLiteral("Looking for straight lines…"); },
                                60000));
        QVERIFY2(doc.status().startsWith("Leveled by"), qPrintable(doc.status()));
        const double straighten = doc.currentLook().recipe.frameGeometry.straighten;
        QVERIFY2(std::abs(straighten + tilt) < 0.1, qPrintable(QString::number(straighten)));
        QCOMPARE(doc.editHistory().undoList().back().label, std::string("Auto Straighten"));
        QVERIFY(doc.currentLook().recipe.geometryActive);
    }

    void cropLeavesTheBandOut()
    {
        const QString path = dir.filePath("band.dng");
        QVERIFY(fixtures::linear(800, 600, bandOnTop(40), false).write(path));
        Document doc(makeAppData());
        QVERIFY(openAndRender(doc, path));
        QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
        doc.autoCrop();
        QVERIFY(QTest::qWaitFor([&] { return doc.status() == QStringLiteral("Cropped away the borders"); },
                                60000));
        const auto crop = doc.currentLook().recipe.frameGeometry.crop;
        QVERIFY(crop);
        const QString text =
            QStringLiteral("%1 %2 %3 %4").arg(crop->x).arg(crop->y).arg(crop->w).arg(crop->h);
        QVERIFY2(crop->y * 600 >= 40 && crop->y * 600 <= 44, qPrintable(text));
        QVERIFY2(crop->x <= 0.01 && crop->w >= 0.98 && crop->y + crop->h >= 0.99, qPrintable(text));

        // A new oval is centred in the frame shown, not in the source.
        Recipe r = doc.currentLook().recipe;
        r.frameGeometry.crop = NormalizedRect{0.5, 0, 0.5, 1};
        doc.setRecipe(r);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !doc.renderBusy() && doc.geometry() && !doc.geometry()->identity && doc.resolved() &&
                       doc.resolved()->frameGeometry.crop == r.frameGeometry.crop;
            },
            60000));
        doc.addMask(LocalMask::Oval, false, false);
        const PointD centre = doc.currentLook().recipe.masks.back().points.front();
        QVERIFY2(std::abs(centre.x - 0.75) < 0.01 && std::abs(centre.y - 0.5) < 0.01,
                 qPrintable(QStringLiteral("%1 %2").arg(centre.x).arg(centre.y)));
    }

    // The real slide scan: the mount's dark edges, soft where they meet the
    // picture, are cropped away on all four sides. In the file the picture
    // spans columns 31 to 849 and rows 26 to 568 of 869 x 593.
    void cropLeavesTheSlideMountOut()
    {
        REQUIRE_REAL_SAMPLES();
        // A copy: the edits file goes beside the picture.
        const QString path = dir.filePath("nikon-coolscan-iv-ed-scanner.nef");
        QVERIFY(QFile::copy(realsamples::path("nikon-coolscan-iv-ed-scanner.nef"), path));
        Document doc(makeAppData());
        QVERIFY(openAndRender(doc, path));
        QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
        doc.autoCrop();
        QVERIFY(QTest::qWaitFor([&] { return doc.status() == QStringLiteral("Cropped away the borders"); },
                                60000));
        const auto crop = doc.currentLook().recipe.frameGeometry.crop;
        QVERIFY(crop);
        const double top = crop->y * 593, bottom = (crop->y + crop->h) * 593;
        const double left = crop->x * 869, right = (crop->x + crop->w) * 869;
        const QString text = QStringLiteral("left %1, top %2, right %3, bottom %4")
                                 .arg(left, 0, 'f', 1)
                                 .arg(top, 0, 'f', 1)
                                 .arg(right, 0, 'f', 1)
                                 .arg(bottom, 0, 'f', 1);
        qInfo("%s", qPrintable(text));
        QVERIFY2(top >= 25 && top <= 32, qPrintable(text));
        QVERIFY2(bottom >= 561 && bottom <= 569, qPrintable(text));
        QVERIFY2(left >= 29 && left <= 36 && right >= 844 && right <= 851, qPrintable(text));
    }

private:
    QTemporaryDir dir;
};

QTEST_MAIN(DocumentGeometryEngineTest)
#include "tst_document_geometry_engine.moc"
