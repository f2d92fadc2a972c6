// Edits files written while mirrored pictures (orientations 2, 4, 5 and 7)
// were shown as stored give their positions in the stored picture: read
// today, with the picture upright, every spot, mask, stroke, gradient and
// crop must land on the same point of the scene. The picture's orientation
// comes from its own tags, read by the program's real reader of them.
#include "picture/Orientation.h"
#include "raw/PictureOrientation.h"
#include "raw/RawFixtures.h"
#include "recipe/EditHistory.h"
#include "recipe/EditsFile.h"
#include "recipe/FrameGeometryJson.h"
#include "recipe/GeometryMap.h"
#include "recipe/UprightFrame.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr int kWidth = 48, kHeight = 32; // as stored

QJsonArray point(double x, double y)
{
    return QJsonArray{x, y};
}

// The stored pixel that shows at a position of the upright picture.
QPoint storedPixelAt(int orientation, PointD upright)
{
    const bool swapped = orientation::swapsSides(orientation);
    const int w = swapped ? kHeight : kWidth, h = swapped ? kWidth : kHeight;
    int sx = 0, sy = 0;
    orientation::storedPixel(orientation, int(std::floor(upright.x * w)), int(std::floor(upright.y * h)),
                             kWidth, kHeight, sx, sy);
    return {sx, sy};
}

} // namespace

class TestOlderMirroredEdits : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        qputenv("XDG_DATA_HOME", dir_.filePath("data").toUtf8());
        QCoreApplication::setApplicationName("Halvex");
        uprightframe::setOrientationReader(pictureOrientation);
    }

    void localEditsLandOnTheSameScenePoint_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("marked"); // written since: positions already upright
        for (const int o : {2, 4, 5, 7})
            QTest::addRow("orientation %d", o) << o << false;
        QTest::newRow("orientation 2, written upright") << 2 << true;
        QTest::newRow("orientation 6, always upright") << 6 << false;
    }

    // A spot, its source, a polygon mask's point, a stroke's point and a
    // gradient's point, all on one stored pixel (the source on another),
    // in the Look, a snapshot and a history step.
    void localEditsLandOnTheSameScenePoint()
    {
        QFETCH(int, orientation);
        QFETCH(bool, marked);
        const QString picture = dir_.filePath(QStringLiteral("%1-%2.dng").arg(orientation).arg(marked));
        DngFixture f = fixtures::linear(
            kWidth, kHeight,
            [](int x, int y) {
                const double v = 0.1 + 0.01 * x + 0.001 * y;
                return std::array<double, 3>{v, v, v};
            },
            false);
        f.orientation = orientation;
        QVERIFY(f.write(picture));
        QCOMPARE(pictureOrientation(picture), orientation);

        // In the stored picture for the older files of mirrored pictures;
        // in the upright one for the others.
        const bool stored = uprightframe::needsMoving(orientation) && !marked;
        const QPoint target(40, 8), source(5, 25);
        const auto at = [&](QPoint p) {
            if (stored)
                return point((p.x() + 0.5) / kWidth, (p.y() + 0.5) / kHeight);
            // The upright position of that stored pixel.
            const bool swapped = orientation::swapsSides(orientation);
            const int w = swapped ? kHeight : kWidth, h = swapped ? kWidth : kHeight;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int sx = 0, sy = 0;
                    orientation::storedPixel(orientation, x, y, kWidth, kHeight, sx, sy);
                    if (QPoint(sx, sy) == p)
                        return point((x + 0.5) / w, (y + 0.5) / h);
                }
            return point(-1, -1);
        };
        const QJsonArray t = at(target), s = at(source);
        const QJsonObject recipe{
            {"spots", QJsonArray{QJsonObject{
                          {"x", t[0]}, {"y", t[1]}, {"sx", s[0]}, {"sy", s[1]}, {"path", QJsonArray{t, t}}}}},
            {"masks",
             QJsonArray{QJsonObject{{"id", "M"},
                                    {"shape", "brush"},
                                    {"points", QJsonArray{t}},
                                    {"strokes", QJsonArray{QJsonObject{{"points", QJsonArray{t}}}}}}}},
            {"exposureGradients", QJsonArray{QJsonObject{{"points", QJsonArray{t, s}}}}}};
        QJsonObject file{
            {"recipe", recipe},
            {"snapshots", QJsonArray{QJsonObject{{"name", "Kept"}, {"recipe", recipe}}}},
            {"history",
             QJsonObject{{"base", QJsonObject{{"recipe", QJsonObject{}}}},
                         {"steps", QJsonArray{QJsonObject{{"name", "Spot"},
                                                          {"changed", QJsonObject{{"=recipe", recipe}}}}}},
                         {"position", 1}}}};
        if (marked)
            file.insert("coordinates", "upright");
        QFile out(editsFilePath(picture));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(file).toJson());
        out.close();

        const auto check = [&](const Recipe &r) {
            QCOMPARE(r.spots.size(), std::size_t(1));
            QCOMPARE(storedPixelAt(orientation, {r.spots[0].x, r.spots[0].y}), target);
            QCOMPARE(storedPixelAt(orientation, {r.spots[0].sx, r.spots[0].sy}), source);
            QCOMPARE(storedPixelAt(orientation, r.spots[0].path.at(1)), target);
            QCOMPARE(storedPixelAt(orientation, r.masks.at(0).points.at(0)), target);
            QCOMPARE(storedPixelAt(orientation, r.masks.at(0).strokes.at(0).points.at(0)), target);
            QCOMPARE(storedPixelAt(orientation, r.exposureGradients.at(0).points[0]), target);
            QCOMPARE(storedPixelAt(orientation, r.exposureGradients.at(0).points[1]), source);
        };
        const std::optional<Look> look = loadEdits(picture);
        QVERIFY(look);
        check(look->recipe);
        check(loadSnapshots(picture).at(0).look.recipe);
        const std::optional<HistoryRecord> history = loadEditsWithHistory(picture);
        QVERIFY(history);
        check(history->steps.at(0).look.value().recipe);
        QVERIFY(history->base.value().recipe.spots.empty());

        // A save says the positions are upright; read again, nothing moves twice.
        saveEdits(picture, *look);
        QCOMPARE(readJsonFile(editsFilePath(picture)).value("coordinates").toString(), QString("upright"));
        QCOMPARE(loadEdits(picture), look);
        check(loadSnapshots(picture).at(0).look.recipe);
        check(loadEditsWithHistory(picture)->steps.at(0).look.value().recipe);
    }

    void cropFramesTheSameScene_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QJsonObject>("geometry");
        const QJsonArray crop{QJsonArray{0.1, 0.2}, QJsonArray{0.5, 0.4}};
        const QJsonObject plain{{"crop", crop}, {"aspect", "Free"}};
        const QJsonObject turned{
            {"crop", crop}, {"aspect", "Free"}, {"quarterTurns", 1}, {"straighten", 3.0}};
        const QJsonObject mirrored{{"crop", crop},
                                   {"aspect", "Free"},
                                   {"quarterTurns", 3},
                                   {"mirrored", true},
                                   {"straighten", -2.0}};
        for (const int o : {2, 4, 5, 7}) {
            QTest::addRow("%d, crop", o) << o << plain;
            QTest::addRow("%d, turned and straightened", o) << o << turned;
            QTest::addRow("%d, mirrored and turned", o) << o << mirrored;
        }
    }

    // The older geometry on the stored picture and the moved one on the
    // upright picture frame the same stored pixels: the output, now upright,
    // has the same sides and its corners show the same four stored pixels.
    void cropFramesTheSameScene()
    {
        QFETCH(int, orientation);
        QFETCH(QJsonObject, geometry);
        constexpr int w = 600, h = 400;
        const QJsonObject moved =
            uprightframe::recipeToUpright(QJsonObject{{"frameGeometry", geometry}}, orientation);
        const FrameGeometry before = frameGeometryFromJson(geometry);
        const FrameGeometry after = frameGeometryFromJson(moved.value("frameGeometry").toObject());
        QCOMPARE(after.quarterTurns, before.quarterTurns);
        QCOMPARE(after.mirrored, before.mirrored);
        const bool swapped = orientation::swapsSides(orientation);
        const int uw = swapped ? h : w, uh = swapped ? w : h;
        const GeometryMap old(before, w, h, false);
        const GeometryMap now(after, uw, uh, false);
        QVERIFY(std::minmax(now.outputWidth, now.outputHeight) ==
                std::minmax(old.outputWidth, old.outputHeight));
        const auto corners = [](const GeometryMap &map, const std::function<QPointF(PointD)> &toStored) {
            QList<QPointF> stored;
            for (const PointD q :
                 {PointD{0.5, 0.5}, PointD{map.outputWidth - 0.5, 0.5}, PointD{0.5, map.outputHeight - 0.5},
                  PointD{map.outputWidth - 0.5, map.outputHeight - 0.5}})
                stored.append(toStored(map.toSource(q)));
            return stored;
        };
        const QList<QPointF> was = corners(old, [](PointD p) { return QPointF(p.x * w, p.y * h); });
        const QList<QPointF> is = corners(now, [&](PointD p) {
            int sx = 0, sy = 0;
            orientation::storedPixel(orientation, int(std::floor(p.x * uw)), int(std::floor(p.y * uh)), w, h,
                                     sx, sy);
            return QPointF(sx + 0.5, sy + 0.5);
        });
        for (const QPointF &corner : is) {
            bool found = false;
            for (const QPointF &other : was)
                found |= std::abs(corner.x() - other.x()) <= 1.5 && std::abs(corner.y() - other.y()) <= 1.5;
            QVERIFY2(found, qPrintable(QStringLiteral("a corner now shows stored (%1, %2), none before did")
                                           .arg(corner.x())
                                           .arg(corner.y())));
        }
    }
};

QTEST_GUILESS_MAIN(TestOlderMirroredEdits)
#include "tst_oldermirrorededits.moc"
