// Writes the camera colour file for the cameras of our test fixtures. The
// "measured" transforms are derived from each camera's colour matrix with the
// program's own colour maths, so that they agree with what the RAW file says.
//
// Usage: halvex_applecolour OUTPUT.json

#include "platform/Matrix3.h"
#include "raw/ColourTemperature.h"
#include "raw/WhiteBalance.h"
#include "tools/applecolour/FixtureCamera.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdio>

namespace {

// Gives three arrays of three numbers, the outer index being the matrix row, so the element at row
// 1, column 2 is found at [1][2].
QJsonArray rowsOf(const Matrix3 &m)
{
    QJsonArray rows;
    for (int r = 0; r < 3; ++r)
        rows.append(QJsonArray{double(at(m, r, 0)), double(at(m, r, 1)), double(at(m, r, 2))});
    return rows;
}

// Camera RGB to working RGB for a white of this chromaticity.
Matrix3 transformFor(const Matrix3 &xyzToCamera, Chromaticity xy)
{
    // The product applies from right to left: the inverse takes camera RGB to XYZ, the Bradford
    // step moves the light's white to D65, and the last matrix takes XYZ to the working space.
    // Matrix products do not commute, so the order must stay, and xyzToCamera must be invertible.
    return workingFromXyz() * bradfordAdaptation(xyzOfChromaticity(xy[0], xy[1]), d65White()) *
           inverse(xyzToCamera);
}

QJsonObject fixtureCamera()
{
    using namespace fixturecamera;
    const Matrix3 camera = matrixFromRows(kColorMatrix);
    const QJsonArray temperatures{2850.0, 5000.0, 7500.0};
    const QJsonArray tints{-20.0, 0.0, 20.0};
    QJsonArray transforms;
    // Temperature is the outer index and tint the inner, in the order of the two lists written
    // beside the grid: 5000 with tint 20 is transforms[1][2]. A new temperature or tint needs no
    // other change here.
    for (const QJsonValue t : temperatures) {
        QJsonArray row;
        for (const QJsonValue tint : tints)
            row.append(rowsOf(transformFor(camera, xyFromTemperature(t.toDouble(), tint.toDouble()))));
        transforms.append(row);
    }
    QJsonObject fixed;
    for (const char *name : {"D65", "D55", "BB3200"}) {
        const Light light = namedLight(name);
        fixed.insert(name, QJsonObject{{"temperature", double(light.temperature)},
                                       {"tint", double(light.tint)},
                                       {"transform", rowsOf(transformFor(camera, {light.x, light.y}))}});
    }
    // The first mode's crop leaves a border of 2 on each side of the mosaic: 128 x 96 gives 2, 2,
    // 124, 92. The second covers the whole mosaic.
    return QJsonObject{
        {"make", kMake},
        {"model", kModel},
        {"decoder", "rawspeed"},
        {"black", QJsonArray{kBlack}},
        {"white", kWhite},
        {"mosaic", QJsonArray{kWidth, kHeight}},
        {"modes", QJsonArray{QJsonObject{{"mosaic", QJsonArray{kWidth, kHeight}},
                                         {"crop", QJsonArray{2, 2, kWidth - 4, kHeight - 4}}},
                             QJsonObject{{"mosaic", QJsonArray{kWidth, kHeight}},
                                         {"crop", QJsonArray{0, 0, kWidth, kHeight}}}}},
        {"grid", QJsonObject{{"temperatures", temperatures}, {"tints", tints}, {"transforms", transforms}}},
        {"fixed", fixed},
    };
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.json\n", argv[0]);
        return 2;
    }
    const QString key =
        QString::fromUtf8(fixturecamera::kMake) + "|" + QString::fromUtf8(fixturecamera::kModel);
    const QJsonObject root{{"cameras", QJsonObject{{key, fixtureCamera()}}}};
    QSaveFile file(QString::fromLocal8Bit(argv[1]));
    // The steps run in this order and stop at the first failure. QSaveFile replaces the target
    // only in commit, so a failed run leaves an earlier output as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0 || !file.commit()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
