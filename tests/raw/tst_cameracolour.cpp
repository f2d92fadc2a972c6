// The camera colour table: reading the file, its errors, lookups and the
// colour computations on an entry.

#include "raw/CameraColour.h"
#include "raw/WhiteBalance.h"
#include "tools/applecolour/FixtureCamera.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Takes XYZ to camera RGB. transformFor() uses its inverse.
const Matrix3 kCamera = matrixFromRows(fixturecamera::kColorMatrix);

// Row by row, the 3 x 3 nesting in which the table file stores a matrix.
QJsonArray rowsOf(const Matrix3 &m)
{
    QJsonArray rows;
    for (int r = 0; r < 3; ++r)
        rows.append(QJsonArray{double(at(m, r, 0)), double(at(m, r, 1)), double(at(m, r, 2))});
    return rows;
}

// The transform a correct table holds for a white, used both to fill the test files and as the
// expected value. Read from the right: camera RGB to XYZ, adaptation of the given white to D65,
// then XYZ to the working space. The camera's response to that white therefore comes out with
// equal components.
Matrix3 transformFor(double kelvin, double tint)
{
    const Chromaticity xy = xyFromTemperature(kelvin, tint);
    return workingFromXyz() * bradfordAdaptation(xyzOfChromaticity(xy[0], xy[1]), d65White()) *
           inverse(kCamera);
}

// A complete camera entry with a transform for each pair of temperature and tint. The first two
// modes share the mosaic size 100 x 80 but differ in crop, which lets entry() see which of them
// wins.
QJsonObject cameraObject(const QJsonArray &temperatures, const QJsonArray &tints)
{
    // The outer index is the temperature, the inner one the tint, so 2 temperatures and 3 tints
    // give two rows of three matrices.
    QJsonArray transforms;
    for (const QJsonValue t : temperatures) {
        QJsonArray row;
        for (const QJsonValue tint : tints)
            row.append(rowsOf(transformFor(t.toDouble(), tint.toDouble())));
        transforms.append(row);
    }
    return QJsonObject{
        {"make", "Maker"},
        {"model", "One"},
        {"decoder", "libraw"},
        {"black", QJsonArray{256}},
        {"white", 4095},
        {"mosaic", QJsonArray{100, 80}},
        {"modes",
         QJsonArray{QJsonObject{{"mosaic", QJsonArray{100, 80}}, {"crop", QJsonArray{1, 2, 96, 76}}},
                    QJsonObject{{"mosaic", QJsonArray{100, 80}}, {"crop", QJsonArray{0, 0, 100, 80}}},
                    QJsonObject{{"mosaic", QJsonArray{50, 40}}, {"crop", QJsonArray{0, 0, 50, 40}}}}},
        {"grid", QJsonObject{{"temperatures", temperatures}, {"tints", tints}, {"transforms", transforms}}},
        {"fixed", QJsonObject{{"D65", QJsonObject{{"temperature", 6504},
                                                  {"tint", 9.8},
                                                  {"transform", rowsOf(transformFor(6504, 9.8))}}}}},
    };
}

// The valid 3 x 3 grid that most error cases start from, spoiling one part of it, so that the
// message can come from that part alone.
QJsonObject goodCamera()
{
    return cameraObject({2850.0, 5000.0, 7500.0}, {-20.0, 0.0, 20.0});
}

// The tolerance is absolute and applies to each element by itself.
bool sameMatrix(const Matrix3 &a, const Matrix3 &b, float tolerance)
{
    for (int i = 0; i < 9; ++i)
        if (std::fabs(a[size_t(i)] - b[size_t(i)]) > tolerance)
            return false;
    return true;
}

} // namespace

// Each slot writes its own table into the temporary folder and reads it through cameraColours(),
// except for the missing file and the one the build generates. Several slots keep the pointer from
// findCameraColour() after the statement that loaded the table, so they rely on the table
// outliving that call.
class TestCameraColour : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    std::string writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
        // Ends the program instead of going on: a file that is not there reads as an empty table,
        // which would hide the real cause.
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write");
        file.write(bytes);
        return m_dir.filePath(name).toStdString();
    }

    // `cameras` maps "make|model" keys to entries. The extra "other" key checks that the reader
    // accepts top-level keys beside "cameras".
    std::string writeTable(const QString &name, const QJsonObject &cameras)
    {
        return writeFile(name, QJsonDocument(QJsonObject{{"cameras", cameras}, {"other", 1}}).toJson());
    }

    // The text of the exception, or an empty string when the table loads, so a file that is
    // wrongly accepted also fails the comparison in readErrors().
    static QString errorOf(const std::string &path)
    {
        try {
            cameraColours(path);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

private slots:
    void missingFileIsAnEmptyTable()
    {
        // A missing file is no error, unlike a damaged one: the call must not throw, and a lookup
        // in the empty table gives null.
        const CameraColourTable &table = cameraColours("/nonexistent/apple-colour.json");
        QVERIFY(table.empty());
        QVERIFY(!findCameraColour(table, "Maker", "One"));
    }

    void readErrors_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error"); // "%1" stands for the path
        QJsonObject one = goodCamera();
        // One row of two transforms: an array alone in braces is copied, not
        // nested, by clang, hence the value around it.
        one["grid"] = QJsonObject{
            {"temperatures", QJsonArray{5000}},
            {"tints", QJsonArray{0, 1}},
            {"transforms",
             QJsonArray{QJsonValue(QJsonArray{rowsOf(identityMatrix()), rowsOf(identityMatrix())})}}};
        // A 2 x 3 grid needs 6 transforms; dropping the last of the second row leaves 5. Qt's JSON
        // values are copies, so the shortened row has to be stored back level by level, up to the
        // camera.
        QJsonObject five = cameraObject({3000.0, 6000.0}, {-10.0, 0.0, 10.0});
        QJsonObject grid = five["grid"].toObject();
        QJsonArray transforms = grid["transforms"].toArray();
        QJsonArray lastRow = transforms[1].toArray();
        lastRow.removeLast();
        transforms[1] = lastRow;
        grid["transforms"] = transforms;
        five["grid"] = grid;
        QJsonObject twoRows = goodCamera();
        QJsonObject fixed{
            {"D65", QJsonObject{{"temperature", 6504},
                                {"tint", 0},
                                {"transform", QJsonArray{QJsonArray{1, 0, 0}, QJsonArray{0, 1, 0}}}}}};
        twoRows["fixed"] = fixed;
        // Only the middle row is short, so counting the rows is not enough to find it. The
        // temperature and tint are left out as well, yet the expected error is the one about the
        // matrix.
        QJsonObject shortRow = goodCamera();
        shortRow["fixed"] =
            QJsonObject{{"D65", QJsonObject{{"transform", QJsonArray{QJsonArray{1, 0, 0}, QJsonArray{0, 1},
                                                                     QJsonArray{0, 0, 1}}}}}};
        // The transforms are computed for these same temperatures, so the grid is complete and
        // only its order is wrong.
        QJsonObject descending = cameraObject({7500.0, 5000.0}, {0.0, 10.0});
        QJsonObject zero = cameraObject({3000.0, 5000.0}, {0.0, 10.0});
        // The 0 is put in after the transforms were computed for 3000 K, as there is no white to
        // compute at 0 K. The list 0, 5000 does ascend, but it must be refused all the same: the
        // mired value 1e6 / T needs a temperature above 0.
        QJsonObject zeroGrid = zero["grid"].toObject();
        zeroGrid["temperatures"] = QJsonArray{0.0, 5000.0};
        zero["grid"] = zeroGrid;
        QJsonObject singular = goodCamera();
        singular["fixed"] = QJsonObject{{"D65", QJsonObject{{"transform", rowsOf(Matrix3{})}}}};
        // Puts a good camera beside the broken one. Its key sorts first, so a reader going in
        // order already holds an entry when it meets the error, and the message must still name
        // the second camera.
        auto doc = [](const QString &key, const QJsonObject &camera) {
            return QJsonDocument(
                       QJsonObject{{"cameras", QJsonObject{{"A|good", goodCamera()}, {key, camera}}}})
                .toJson();
        };
        // The number of transforms matches the grid, 1 x 2, so this row shows that a single
        // temperature is refused for itself.
        QTest::newRow("one temperature") << doc("B|one", one) << "%1: B|one has no complete grid";
        QTest::newRow("2 x 3 grid with 5 transforms")
            << doc("B|five", five) << "%1: B|five has no complete grid";
        // The matrix errors carry a fixed file name instead of the path, so this text and the next
        // have no %1 to fill.
        QTest::newRow("matrix of two rows")
            << doc("B|rows", twoRows) << "apple-colour.json: a matrix is not 3 x 3";
        QTest::newRow("row of two numbers")
            << doc("B|row", shortRow) << "apple-colour.json: a matrix is not 3 x 3";
        QTest::newRow("descending temperatures")
            << doc("B|desc", descending) << "%1: B|desc has temperatures or tints that are not ascending";
        QTest::newRow("a temperature of 0")
            << doc("B|zero", zero) << "%1: B|zero has temperatures or tints that are not ascending";
        QTest::newRow("singular transform")
            << doc("B|sing", singular) << "%1: B|sing has a singular transform";
        // Ending in ": " tells readErrors() to compare the beginning only, because the rest is the
        // parser's own wording.
        QTest::newRow("invalid JSON") << QByteArray("{\"cameras\": {") << "%1: ";
    }

    // A bad file fails with the reader's text, on every request: a table read
    // half-way is never published.
    void readErrors()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        // A new file name for each row, so that no row can be answered with the outcome of an
        // earlier path.
        static int n = 0;
        const std::string path = writeFile(QString("bad-%1.json").arg(++n), json);
        const QString expected = error.arg(QString::fromStdString(path));
        const QString first = errorOf(path);
        // For a prefix, the text must also go on after it: an error without the parser's reason
        // fails.
        QVERIFY2(expected.endsWith(": ") ? first.startsWith(expected) && first.size() > expected.size()
                                         : first == expected,
                 qPrintable(first));
        // The second request for the same path must fail with the same text, not return a table.
        QCOMPARE(errorOf(path), first);
    }

    // Names match exactly: neither letter case nor a trailing blank is forgiven.
    void lookups_data()
    {
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("found");
        QTest::newRow("exact") << "Maker"
                               << "One" << true;
        QTest::newRow("letter case") << "maker"
                                     << "One" << false;
        QTest::newRow("trailing blank") << "Maker"
                                        << "One " << false;
        QTest::newRow("other camera") << "Maker"
                                      << "Two" << false;
    }

    void lookups()
    {
        QFETCH(QString, make);
        QFETCH(QString, model);
        QFETCH(bool, found);
        // Each row writes the same content to the same path, so it makes no difference whether the
        // file is read again.
        const std::string path = writeTable("lookups.json", {{"Maker|One", goodCamera()}});
        const CameraColourTable &table = cameraColours(path);
        QCOMPARE(findCameraColour(table, make.toStdString(), model.toStdString()) != nullptr, found);
    }

    void entry()
    {
        const std::string path = writeTable("entry.json", {{"Maker|One", goodCamera()}});
        const CameraColour *c = findCameraColour(cameraColours(path), "Maker", "One");
        QVERIFY(c);
        QCOMPARE(c->black, 256.0f);
        QCOMPARE(c->white, 4095.0f);
        QCOMPARE(c->mosaicWidth, 100);
        QCOMPARE(QString::fromStdString(c->decoder), QString("libraw"));
        // The first of two modes of one size; none for an unknown size.
        const int *crop = c->cropForMosaic(100, 80);
        QVERIFY(crop);
        // The first 100 x 80 mode crops to 1, 2, 96, 76 and the second to 0, 0, 100, 80, so these
        // two values tell them apart.
        QCOMPARE(crop[0], 1);
        QCOMPARE(crop[3], 76);
        QVERIFY(!c->cropForMosaic(101, 80));
        // Outside the grid: the corner; on a grid point: that point.
        QVERIFY(sameMatrix(c->transformAt(2000, -50), transformFor(2850, -20), 1e-6f));
        QVERIFY(sameMatrix(c->transformAt(20000, 50), transformFor(7500, 20), 1e-6f));
        // Looser than at the corners, to leave room for rounding where the point lies inside the
        // grid.
        QVERIFY(sameMatrix(c->transformAt(5000, 0), transformFor(5000, 0), 1e-5f));
        // Halfway in mired between two temperatures: the mean.
        const float mid = 1e6f / ((1e6f / 2850 + 1e6f / 5000) / 2);
        // 2850 K is about 351 mired and 5000 K is 200, so `mid` is about 275 mired, or 3631 K;
        // halfway in kelvin would be 3925 K and fail. Tint 20 is a grid value, so only the
        // temperature is interpolated.
        const Matrix3 m = c->transformAt(mid, 20);
        const Matrix3 a = transformFor(2850, 20), b = transformFor(5000, 20);
        for (int i = 0; i < 9; ++i)
            QVERIFY(std::fabs(m[size_t(i)] - (a[size_t(i)] + b[size_t(i)]) / 2) < 1e-5f);
    }

    // The neutral of a grid point's transform finds that point again, and the
    // matrix returned maps the neutral to equal components.
    void temperatureOfNeutral()
    {
        const std::string path = writeTable("neutral.json", {{"Maker|One", goodCamera()}});
        const CameraColour *c = findCameraColour(cameraColours(path), "Maker", "One");
        const float3 n = neutralOfTransform(transformFor(5000, 0));
        // The neutral is scaled to a largest component of 1.
        QCOMPARE(std::max({n.r, n.g, n.b}), 1.0f);
        const float neutral[3] = {n.r, n.g, n.b};
        // Starting values that fail the check below, so the call has to write both results.
        float kelvin = 0, tint = 99;
        const Matrix3 m = c->temperatureOfNeutral(neutral, &kelvin, &tint);
        QVERIFY2(std::fabs(kelvin - 5000) < 15 && std::fabs(tint) < 0.5,
                 qPrintable(QString("%1 K, tint %2").arg(kelvin).arg(tint)));
        // Only equality is checked, not a value of 1, since the neutral was scaled by its largest
        // component.
        const float3 out = m * n;
        QVERIFY(std::fabs(out.r - out.g) < 1e-4f && std::fabs(out.b - out.g) < 1e-4f);
        // A neutral with a zero component keeps the starting point: 5500 K, tint 0.
        const float bad[3] = {1, 0, 1};
        // `kelvin` still holds about 5000 from the call above, so finding 5500 shows that the
        // result was written anew.
        c->temperatureOfNeutral(bad, &kelvin, &tint);
        QVERIFY(std::fabs(kelvin - 5500) < 0.1f);
        QCOMPARE(tint, 0.0f);
    }

    // The file the build writes for the fixture camera, against published
    // numbers. The fixture camera carries the Canon EOS 600D's XYZ (D65) to
    // camera matrix as DNG converters publish it, and the working space is
    // linear BT.2020 with a D65 white. So the D65 transform times that matrix
    // is BT.2020's XYZ to RGB matrix, and each transform turns the camera's
    // response to its own white (Y = 1) into (1, 1, 1).
    void generatedFile()
    {
        const std::string path =
            (QCoreApplication::applicationDirPath() + "/apple-colour.json").toStdString();
        const CameraColour *c =
            findCameraColour(cameraColours(path), fixturecamera::kMake, fixturecamera::kModel);
        // Also catches a file the build did not write: its table is empty and the lookup gives
        // null.
        QVERIFY(c);
        QCOMPARE(c->temperatures.size(), size_t(3));
        QCOMPARE(c->fixed.size(), size_t(3));

        // Written out here instead of taken from the fixture header, so that a wrong number there
        // cannot agree with itself.
        const Matrix3 canon600d =
            matrixFromRows({0.6461, -0.0907, -0.0882, -0.4300, 1.2184, 0.2378, -0.0819, 0.1944, 0.5931});
        // ITU-R BT.2020 primaries with the D65 white, XYZ to linear RGB.
        const Matrix3 bt2020 = matrixFromRows({1.7166512, -0.3556708, -0.2533663, -0.6666844, 1.6164812,
                                               0.0157685, 0.0176399, -0.0427706, 0.9421031});
        // The matrix takes XYZ to camera RGB and the transform takes that on to the working space,
        // so the product is XYZ to working RGB. D65 is the working white already, so no adaptation
        // remains in it.
        QVERIFY(sameMatrix(c->fixed.at("D65").transform * canon600d, bt2020, 2e-3f));

        // Camera responses worked by hand: the 600D matrix times the white's
        // XYZ (x/y, 1, (1-x-y)/y).
        //   D65 (0.31271, 0.32902): XYZ (0.950429, 1, 1.088900), camera (0.427331, 1.068656, 0.762387)
        //   D55 (0.33242, 0.34743): XYZ (0.956797, 1, 0.921481), camera (0.446212, 1.026105, 0.662568)
        //   Planckian 5000 K (0.3451, 0.3516): XYZ (0.981513, 1, 0.862628),
        //   camera (0.467372, 1.001482, 0.625639)
        struct White {
            const char *name;
            Matrix3 transform;
            float3 camera;
        };
        // Covers both ways to a transform: the fixed illuminants and the temperature grid.
        const White whites[] = {
            {"D65", c->fixed.at("D65").transform, {0.427331f, 1.068656f, 0.762387f}},
            {"D55", c->fixed.at("D55").transform, {0.446212f, 1.026105f, 0.662568f}},
            {"5000 K, tint 0", c->transformAt(5000, 0), {0.467372f, 1.001482f, 0.625639f}},
        };
        for (const White &w : whites) {
            // The responses are not normalised (green is 1.068656 for D65), so an output of 1
            // checks the scale of the transform as well as its neutrality.
            const float3 out = w.transform * w.camera;
            QVERIFY2(std::fabs(out.r - 1) < 2e-3f && std::fabs(out.g - 1) < 2e-3f &&
                         std::fabs(out.b - 1) < 2e-3f,
                     qPrintable(QString("%1: %2 %3 %4").arg(w.name).arg(out.r).arg(out.g).arg(out.b)));
        }
    }
};

// No window system is needed, but the application object is: generatedFile() asks it for the
// program's folder.
QTEST_GUILESS_MAIN(TestCameraColour)
#include "tst_cameracolour.moc"
