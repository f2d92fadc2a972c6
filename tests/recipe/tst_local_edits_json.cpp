// Masks, exposure gradients and retouch spots in the recipe's JSON form,
// including files that try to feed huge or endless values to the renderer.
#include "RecipeTestUtil.h"

#include "recipe/RecipeBudgets.h"
#include "recipe/RecipeLimits.h"

#include <QJsonArray>

class TestLocalEditsJson : public QObject {
    Q_OBJECT
private slots:
    void maskShapeNames_data();
    void maskShapeNames();
    void idsAreGivenOnReadingAndKept();
    void maskRoundTripRules_data();
    void maskRoundTripRules();
    void maskLookReadsOnlyItsKeys();
    void gradientPoints_data();
    void gradientPoints();
    void gradientOptionals();
    void spots();
    void hostileInputIsBounded();
    void budgetsCutStrokesAndSpots();
    void budgetsCutPolygonsMasksAndCurves();
    void budgetCutsMasksByTheirLooks_data();
    void budgetCutsMasksByTheirLooks();
};

static Recipe readMasks(const QByteArray &masksJson)
{
    return recipeFromJson(jsonObject("{\"masks\": " + masksJson + "}"));
}

void TestLocalEditsJson::maskShapeNames_data()
{
    QTest::addColumn<QByteArray>("shape");
    QTest::addColumn<int>("expected");
    QTest::newRow("oval") << QByteArray(R"("oval")") << 1;
    QTest::newRow("gradient") << QByteArray(R"("gradient")") << 2;
    QTest::newRow("brush") << QByteArray(R"("brush")") << 3;
    QTest::newRow("ai") << QByteArray(R"("ai")") << 4;
    QTest::newRow("polygon") << QByteArray(R"("polygon")") << 0;
    QTest::newRow("capital") << QByteArray(R"("Oval")") << 0;
    QTest::newRow("other text") << QByteArray(R"("star")") << 0;
    QTest::newRow("number") << QByteArray("1") << 0;
}

void TestLocalEditsJson::maskShapeNames()
{
    QFETCH(QByteArray, shape);
    QFETCH(int, expected);
    const Recipe r = readMasks("[{\"shape\": " + shape + "}, {}]");
    QCOMPARE(r.masks.size(), size_t(2));
    QCOMPARE(r.masks[0].shape, expected);
    QCOMPARE(r.masks[1].shape, 0);

    // Writing goes by the same names; codes outside 0..4 are polygons.
    Recipe written;
    written.masks = {LocalMask{}};
    written.masks[0].shape = expected == 0 ? 9 : expected;
    const QString name = recipeToJson(written).value("masks")[0]["shape"].toString();
    QCOMPARE(readMasks("[{\"shape\": \"" + name.toUtf8() + "\"}]").masks[0].shape, expected);
}

void TestLocalEditsJson::idsAreGivenOnReadingAndKept()
{
    // A mask or gradient without an id gets one when read, so the next saves
    // keep writing the same id.
    const Recipe r = recipeFromJson(jsonObject(R"({"masks": [{"name": "A"}], "exposureGradients": [{}]})"));
    QCOMPARE(r.masks[0].id.size(), size_t(36));
    QCOMPARE(r.exposureGradients[0].id.size(), size_t(36));
    const QJsonObject first = recipeToJson(r);
    QCOMPARE(recipeToJson(r), first);
    COMPARE_RECIPES(recipeFromJson(first), r);

    // A record made in memory with an empty id is written with a fresh one
    // each time; the record itself keeps its empty id.
    Recipe made;
    made.masks = {LocalMask{}};
    made.exposureGradients = {ExposureGradient{}};
    const QJsonObject a = recipeToJson(made);
    const QJsonObject b = recipeToJson(made);
    QCOMPARE(a.value("masks")[0]["id"].toString().size(), 36);
    QVERIFY(a.value("masks")[0]["id"] != b.value("masks")[0]["id"]);
    QVERIFY(a.value("exposureGradients")[0]["id"] != b.value("exposureGradients")[0]["id"]);
    QVERIFY(made.masks[0].id.empty());
}

void TestLocalEditsJson::maskRoundTripRules_data()
{
    QTest::addColumn<QByteArray>("mask");       // one element of "masks"
    QTest::addColumn<RecipeChange>("expected"); // applied to a mask with id "M"
    QTest::addColumn<QByteArray>("rewritten");  // keys of the mask written back
    QTest::addColumn<QStringList>("absent");

    const auto row = [](const char *name, const char *mask, std::function<void(LocalMask &)> change,
                        const char *rewritten, QStringList absent) {
        QTest::newRow(name) << QByteArray(mask) << RecipeChange([change](Recipe &r) {
            LocalMask m;
            m.id = "M";
            if (change)
                change(m);
            r.masks = {m};
        }) << QByteArray(rewritten)
                            << absent;
    };
    row("defaults", R"({"id": "M"})", {},
        R"({"id": "M", "name": "Mask", "shape": "polygon", "points": [], "stops": 0, "feather": 0.04, "grade": 0,
            "inverted": false, "enabled": true})",
        {"look", "range", "strokes", "labels", "aiKind", "effect", "recovery", "role", "refineShift"});
    // A painting stroke is written without "erase": the long lists of
    // strokes stay as short as the file they were read from.
    row("stroke clamps",
        R"({"id": "M", "shape": "brush", "strokes": [{"flow": 0, "density": 7, "points": [[0.1, 0.2]]},
                                                     {"erase": true}]})",
        [](LocalMask &m) {
            m.shape = LocalMask::Brush;
            m.strokes = {BrushStroke{{{0.1, 0.2}}, 0.04, false, 0.01, 1}, BrushStroke{{}, 0.04, true, 1, 1}};
        },
        R"({"strokes": [{"radius": 0.04, "points": [[0.1, 0.2]], "flow": 0.01},
                        {"radius": 0.04, "erase": true, "points": []}]})",
        {});
    row("edge width alone is lost", R"({"id": "M", "look": {"edges": {"halo": 0, "color": 0, "width": 30}}})",
        [](LocalMask &m) { m.look.edges.edgeWidth = 30; }, R"({"look": {}})", {});
    row("edges", R"({"id": "M", "look": {"edges": {"halo": 5, "purple": 3}}})",
        [](LocalMask &m) { m.look.edges.edgeHalo = 5; },
        R"({"look": {"edges": {"halo": 5, "color": 0, "width": 50}}})", {});
    row("look through recipe rules", R"({"id": "M", "look": {"vibrance": 20, "colorMix": {"hue": [300]},
                                         "colorGrade": {"midtones": {"hue": 40}}}})",
        [](LocalMask &m) {
            m.look.vibrance = 20;
            m.look.colorMix.hue[0] = 100;
            m.look.colorGrade.midtones.hue = 40; // kept in memory, but not written alone
        },
        R"({"look": {"vibrance": 20, "colorMix": {"hue": [100, 0, 0, 0, 0, 0, 0, 0],
            "saturation": [0, 0, 0, 0, 0, 0, 0, 0], "luminance": [0, 0, 0, 0, 0, 0, 0, 0]}}})",
        {});
    row("look basic", R"({"id": "M", "look": {"basic": {"contrast": 20, "vibrance": 10}}})",
        [](LocalMask &m) { m.look.basic.contrast = 20; }, "{}", {});
    row("range without kind", R"({"id": "M", "range": {"kind": "", "low": 10}})",
        [](LocalMask &m) { m.range.low = 10; }, "{}", {"range"});
    row("colour range not picked", R"({"id": "M", "range": {"kind": "color", "a": 20}})",
        [](LocalMask &m) {
            m.range.kind = "color";
            m.range.a = 20;
        },
        R"({"range": {"kind": "color", "low": 50, "high": 100, "smoothness": 50, "l": 50, "a": 20, "b": 0,
            "amount": 40, "picked": false}})",
        {});
    row("labels need an AI kind", R"({"id": "M", "labels": [1, 0, 2.5]})",
        [](LocalMask &m) {
            m.labels = {1, 0, 0};
        },
        "{}", {"labels"});
    row("labels",
        R"({"id": "M", "shape": "ai", "aiKind": "object", "labels": [1, 0], "points": [[0.5, 0.5]]})",
        [](LocalMask &m) {
            m.shape = LocalMask::Ai;
            m.aiKind = "object";
            m.labels = {1, 0};
            m.points = {{0.5, 0.5}};
        },
        R"({"aiKind": "object", "labels": [1, 0], "points": [[0.5, 0.5]]})", {});
    row("recovery needs an effect", R"({"id": "M", "recovery": -50})", [](LocalMask &m) { m.recovery = -50; },
        "{}", {"recovery"});
    row("highlights layer", R"({"id": "M", "effect": "highlights", "recovery": -50})",
        [](LocalMask &m) {
            m.effect = "highlights";
            m.recovery = -50;
        },
        R"({"effect": "highlights", "recovery": -50})", {});
    row("negative zero shift", R"({"id": "M", "refineShift": -0.0, "refineSmooth": 5})",
        [](LocalMask &m) {
            m.refineShift = -0.0;
            m.refineSmooth = 5;
        },
        R"({"refineSmooth": 5})", {"refineShift"});
    row("short points", R"({"id": "M", "points": [[0.25], 7, [0.5, "x"]]})",
        [](LocalMask &m) {
            m.points = {{0.25, 0}, {0, 0}, {0.5, 0}};
        },
        R"({"points": [[0.25, 0], [0, 0], [0.5, 0]]})", {});
}

void TestLocalEditsJson::maskRoundTripRules()
{
    QFETCH(QByteArray, mask);
    QFETCH(RecipeChange, expected);
    QFETCH(QByteArray, rewritten);
    QFETCH(QStringList, absent);
    const Recipe read = readMasks("[" + mask + "]");
    COMPARE_RECIPES(read, recipeWith(expected));
    const QJsonObject written = recipeToJson(read).value("masks")[0].toObject();
    const QJsonObject want = jsonObject(rewritten);
    for (auto it = want.begin(); it != want.end(); ++it)
        QCOMPARE(written.value(it.key()), it.value());
    for (const QString &key : absent)
        QVERIFY2(!written.contains(key), qPrintable(key));
}

void TestLocalEditsJson::maskLookReadsOnlyItsKeys()
{
    // The look is read through the recipe reader, but "noFilm" is not one of
    // its keys, so a mask's curves stay its curves.
    const Recipe r = readMasks(R"([{"look": {"noFilm": true, "curves": {}, "grade": 50, "exposureEV": 3}}])");
    QVERIFY(r.masks[0].look.curves.has_value());
    QCOMPARE(r.masks[0].look, [] {
        MaskLook l;
        l.curves = PrintCurves{};
        return l;
    }());
    // A default look is not written, and a mask read without one equals it.
    Recipe plain;
    plain.masks = {LocalMask{}};
    plain.masks[0].id = "M";
    QVERIFY(!recipeToJson(plain).value("masks")[0].toObject().contains("look"));
    QCOMPARE(readMasks(R"([{"id": "M"}])").masks[0].look, MaskLook{});
    // Both an empty and a missing "masks" give no masks, written as [].
    QVERIFY(readMasks("[]").masks.empty());
    QVERIFY(recipeFromJson(jsonObject(R"({"masks": {}})")).masks.empty());
}

void TestLocalEditsJson::gradientPoints_data()
{
    QTest::addColumn<QByteArray>("points");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("written");
    QTest::newRow("none") << QByteArray() << 0 << 0;
    QTest::newRow("one") << QByteArray("[[0.1, 0.1]]") << 1 << 0;
    QTest::newRow("two") << QByteArray("[[0.1, 0.1], [0.2, 0.2]]") << 2 << 2;
    QTest::newRow("three") << QByteArray("[[0.1, 0.1], [0.2, 0.2], [0.3, 0.3]]") << 3 << 3;
    // More than three points count as three: nothing may index past them.
    QTest::newRow("five") << QByteArray("[[0.1, 0.1], [0.2, 0.2], [0.3, 0.3], [0.4, 0.4], [0.5, 0.5]]") << 3
                          << 3;
}

void TestLocalEditsJson::gradientPoints()
{
    QFETCH(QByteArray, points);
    QFETCH(int, count);
    QFETCH(int, written);
    const QByteArray element = points.isEmpty() ? "{}" : "{\"points\": " + points + "}";
    const Recipe r = recipeFromJson(jsonObject("{\"exposureGradients\": [" + element + "]}"));
    const ExposureGradient &g = r.exposureGradients.at(0);
    QCOMPARE(g.pointCount, count);
    if (count < 2) {
        QCOMPARE(g.points, ExposureGradient{}.points);
    } else {
        QCOMPARE(g.points[1], (PointD{0.2, 0.2}));
    }
    const QJsonArray out = recipeToJson(r).value("exposureGradients")[0]["points"].toArray();
    QCOMPARE(out.size(), written);
    if (count >= 2)
        COMPARE_RECIPES(recipeFromJson(recipeToJson(r)), r);
}

void TestLocalEditsJson::gradientOptionals()
{
    const Recipe r = recipeFromJson(jsonObject(R"({"exposureGradients": [
        {"id": "a", "shape": "Oval", "feather": "0.2", "inverted": 1},
        {"id": "b", "shape": "linear", "feather": 0.3, "inverted": false, "exposureEV": 0.5, "enabled": false},
        {"id": "c", "shape": "oval", "name": "Oval 1"}]})"));
    QCOMPARE(r.exposureGradients.size(), size_t(3));
    const ExposureGradient &a = r.exposureGradients[0];
    QVERIFY(!a.shape && !a.feather && !a.inverted);
    const ExposureGradient &b = r.exposureGradients[1];
    QCOMPARE(b.shape, std::optional<int>(0));
    QCOMPARE(b.feather, std::optional<double>(0.3));
    QCOMPARE(b.inverted, std::optional<bool>(false));
    QCOMPARE(b.exposureEV, 0.5);
    QVERIFY(!b.enabled);
    QCOMPARE(r.exposureGradients[2].shape, std::optional<int>(1));
    QCOMPARE(r.exposureGradients[2].name, std::string("Oval 1"));

    const QJsonArray out = recipeToJson(r).value("exposureGradients").toArray();
    QVERIFY(!out[0].toObject().contains("shape") && !out[0].toObject().contains("feather"));
    QCOMPARE(out[1]["shape"].toString(), QString("linear"));
    QCOMPARE(out[2]["shape"].toString(), QString("oval"));
    COMPARE_RECIPES(recipeFromJson(recipeToJson(r)), r);
}

void TestLocalEditsJson::spots()
{
    const Recipe r = recipeFromJson(jsonObject(R"({"spots": [
        {}, {"off": false}, {"off": "yes"}, {"off": true, "mode": "remove", "path": [[0.1, 0.1], [0.2, 0.2]],
         "x": 0.3, "y": 0.4, "sx": 0.6, "sy": 0.7, "radius": 0.02, "feather": 0.5}, 4]})"));
    QCOMPARE(r.spots.size(), size_t(5));
    QCOMPARE(r.spots[0], Spot{});
    QCOMPARE(r.spots[1], Spot{});
    QCOMPARE(r.spots[2], Spot{});
    QCOMPARE(r.spots[4], Spot{});
    const Spot &s = r.spots[3];
    QVERIFY(!s.on);
    QCOMPARE(s.mode, std::string("remove"));
    QCOMPARE(s.path.size(), size_t(2));
    QCOMPARE(s.sx, 0.6);

    const QJsonArray out = recipeToJson(r).value("spots").toArray();
    QVERIFY(!out[0].toObject().contains("off") && !out[0].toObject().contains("path"));
    QCOMPARE(out[0].toObject().keys(), (QStringList{"feather", "mode", "radius", "sx", "sy", "x", "y"}));
    QCOMPARE(out[3]["off"], QJsonValue(true));
    COMPARE_RECIPES(recipeFromJson(recipeToJson(r)), r);
}

void TestLocalEditsJson::hostileInputIsBounded()
{
    using namespace recipelimits;
    // Far-away coordinates, a huge brush and huge spots are brought back into
    // the ranges the editor makes.
    const Recipe far = recipeFromJson(jsonObject(R"({
        "masks": [{"points": [[1e300, -1e300]], "strokes": [{"radius": 1e9, "points": [[5e200, 0.5]]}]},
                  {"strokes": [{"radius": -1}]}],
        "exposureGradients": [{"points": [[1e300, 0], [0, -1e300], [2, 2]]}],
        "spots": [{"x": 1e300, "y": -1e300, "sx": 1e300, "sy": 0.5, "radius": 1e9,
                   "path": [[1e300, 1e300], [0, 0]]}, {"radius": 0}]})"));
    QCOMPARE(far.masks[0].points[0], (PointD{coordinateLimit, -coordinateLimit}));
    QCOMPARE(far.masks[0].strokes[0].radius, maxBrushRadius);
    QCOMPARE(far.masks[0].strokes[0].points[0].x, coordinateLimit);
    QCOMPARE(far.masks[1].strokes[0].radius, minBrushRadius);
    QCOMPARE(far.exposureGradients[0].points[0].x, coordinateLimit);
    QCOMPARE(far.exposureGradients[0].points[1].y, -coordinateLimit);
    QCOMPARE(far.spots[0].x, coordinateLimit);
    QCOMPARE(far.spots[0].y, -coordinateLimit);
    QCOMPARE(far.spots[0].radius, maxSpotRadius);
    QCOMPARE(far.spots[0].path[0], (PointD{coordinateLimit, coordinateLimit}));
    QCOMPARE(far.spots[1].radius, minSpotRadius);

    // Enormous lists are cut at their limits.
    QJsonArray manyMasks;
    for (int i = 0; i < 100'000; ++i)
        manyMasks.append(QJsonObject{{"id", QString::number(i)}});
    QJsonArray longPath;
    for (int i = 0; i < 1'000'000; ++i)
        longPath.append(QJsonArray{0.5, 0.5});
    QJsonArray manySpots;
    for (int i = 0; i < 20'000; ++i)
        manySpots.append(QJsonObject{{"radius", minSpotRadius}}); // specks: within the spots' budget
    QJsonArray manyGradients;
    for (int i = 0; i < 1'000; ++i)
        manyGradients.append(QJsonObject{});
    QJsonArray manyNames;
    for (int i = 0; i < 5'000; ++i)
        manyNames.append("Vignette");
    const QJsonObject stroke{{"points", longPath}};
    const QJsonObject mask{{"strokes", QJsonArray{stroke}}, {"points", longPath}, {"labels", longPath}};
    manyMasks.replace(0, mask);
    const Recipe big = recipeFromJson(QJsonObject{{"masks", manyMasks},
                                                  {"spots", manySpots},
                                                  {"exposureGradients", manyGradients},
                                                  {"panelsOff", manyNames}});
    QCOMPARE(int(big.masks.size()), maxMasks);
    QCOMPARE(int(big.masks[0].strokes[0].points.size()), maxPathPoints);
    QCOMPARE(int(big.masks[0].points.size()), maxMaskPoints);
    QCOMPARE(int(big.masks[0].labels.size()), maxMaskPoints);
    QCOMPARE(int(big.spots.size()), maxSpots);
    QCOMPARE(int(big.exposureGradients.size()), maxGradients);
    QCOMPARE(int(big.panelsOff.size()), maxTextList);

    // Wrong types everywhere read as defaults, never as a crash.
    const Recipe wrong = recipeFromJson(jsonObject(R"({"masks": [3, "x", null, [1], {"look": [], "range": 1,
        "strokes": {"a": 1}, "points": "p", "labels": {}}], "spots": "s", "exposureGradients": 1,
        "effects": [], "border": "thin", "hdrTone": [], "curves": [], "frameGeometry": 5})"));
    QCOMPARE(wrong.masks.size(), size_t(5));
    QCOMPARE(wrong.masks[4].look, MaskLook{});
    QVERIFY(wrong.spots.empty() && wrong.exposureGradients.empty() && !wrong.effects && !wrong.curves);
}

// What a file holds in all: strokes by their points times their radius,
// spots by the area they heal. Within the budgets nothing is cut and no
// note is made; past them the earlier ones stay and a note says so.
void TestLocalEditsJson::budgetsCutStrokesAndSpots()
{
    using namespace recipelimits;
    const auto path = [](int count) {
        QJsonArray points;
        for (int i = 0; i < count; ++i)
            points.append(QJsonArray{double(i % 100) / 100, 0.5});
        return points;
    };
    const auto brushMask = [](QJsonArray strokes) {
        return QJsonObject{{"shape", "brush"}, {"strokes", strokes}};
    };
    const auto spots = [](int count, double radius) {
        QJsonArray list;
        for (int i = 0; i < count; ++i)
            list.append(QJsonObject{{"x", 0.5}, {"y", 0.5}, {"radius", radius}});
        return list;
    };

    // Twenty thousand points at the largest brush, ten thousand specks.
    std::vector<std::string> cuts;
    const QJsonObject stroke{{"radius", maxBrushRadius}, {"points", path(20'000)}};
    Recipe r = recipeFromJson(
        QJsonObject{{"masks", QJsonArray{brushMask({stroke})}}, {"spots", spots(10'000, 0.001)}}, &cuts);
    QVERIFY(cuts.empty());
    QCOMPARE(r.masks[0].strokes[0].points.size(), size_t(20'000));
    QCOMPARE(r.spots.size(), size_t(10'000));

    // Past the stroke budget: the first stroke is cut where the budget ends,
    // the rest of its mask and the strokes of later masks go; a later mask
    // keeps its shape.
    const QJsonObject wide{{"radius", maxBrushRadius}, {"points", path(60'000)}};
    const QJsonObject small{{"radius", 0.01}, {"points", path(10)}};
    QJsonObject oval{{"shape", "oval"},
                     {"points", QJsonArray{QJsonArray{0.5, 0.5}, QJsonArray{0.6, 0.5}, QJsonArray{0.5, 0.6}}},
                     {"strokes", QJsonArray{small}}};
    cuts.clear();
    r = recipeFromJson(QJsonObject{{"masks", QJsonArray{brushMask({small, wide, small}), oval}}}, &cuts);
    QCOMPARE(r.masks.size(), size_t(2));
    QCOMPARE(r.masks[0].strokes.size(), size_t(2));
    QCOMPARE(r.masks[0].strokes[1].points.size(),
             size_t((maxStrokeReach - 10 * 2 * 0.01) / (2 * maxBrushRadius)));
    QVERIFY(r.masks[1].strokes.empty());
    QCOMPARE(r.masks[1].points.size(), size_t(3));
    QCOMPARE(cuts.size(), size_t(1));

    // A stroke's steps up and down count as rows too: a zigzag from the top
    // edge to the bottom and back stops much earlier than one painted across,
    // and steps beyond the picture count only its height.
    QJsonArray zigzag;
    for (int i = 0; i < 20'000; ++i)
        zigzag.append(QJsonArray{0.5, i % 2 ? 9.0 : -9.0});
    cuts.clear();
    r = recipeFromJson(
        QJsonObject{
            {"masks", QJsonArray{brushMask({QJsonObject{{"radius", maxBrushRadius}, {"points", zigzag}}})}}},
        &cuts);
    QCOMPARE(r.masks[0].strokes[0].points.size(), size_t((maxStrokeReach + 1) / (2 * maxBrushRadius + 1)));
    QCOMPARE(cuts.size(), size_t(1));

    // Past the spots' cost: the largest round spots stop after a handful,
    // and specks of the size dust is healed with after a few thousand (each
    // costs for itself as well as for its box).
    cuts.clear();
    r = recipeFromJson(QJsonObject{{"spots", spots(10'000, maxSpotRadius)}}, &cuts);
    QVERIFY(r.spots.size() >= 3 && r.spots.size() <= 10);
    QCOMPARE(cuts, (std::vector<std::string>{std::to_string(10'000 - r.spots.size()) +
                                             " of 10000 retouch spots (healing more than " +
                                             std::to_string(int(maxSpotCost)) + " times the picture)"}));
    cuts.clear();
    r = recipeFromJson(QJsonObject{{"spots", spots(10'000, 0.0065)}}, &cuts);
    QVERIFY(r.spots.size() >= 2'000 && r.spots.size() <= 5'000);
    QCOMPARE(cuts.size(), size_t(1));

    // A path's segments cost however small the box they fold into: the
    // smallest spot drawn back and forth all the points a path holds stays,
    // one of the editor's default size so drawn goes past the budget alone.
    const auto folded = [](double radius) {
        QJsonArray path;
        for (int i = 0; i < maxPathPoints; ++i)
            path.append(QJsonArray{0.5 + 0.002 * (i % 2), 0.5});
        return QJsonObject{{"x", 0.5},  {"y", 0.5},         {"sx", 0.2},
                           {"sy", 0.2}, {"radius", radius}, {"path", path}};
    };
    cuts.clear();
    r = recipeFromJson(QJsonObject{{"spots", QJsonArray{folded(minSpotRadius), folded(0.015)}}}, &cuts);
    QCOMPARE(r.spots.size(), size_t(1));
    QCOMPARE(r.spots[0].path.size(), size_t(maxPathPoints));
    QCOMPARE(cuts.size(), size_t(1));

    // The per-list limits are named too, and a reader that asks for no notes
    // gets the same recipe.
    QJsonArray manyMasks;
    for (int i = 0; i < maxMasks + 1; ++i)
        manyMasks.append(QJsonObject{});
    cuts.clear();
    const QJsonObject hostile{{"masks", manyMasks}, {"spots", spots(maxSpots + 1, 0.001)}};
    r = recipeFromJson(hostile, &cuts);
    QCOMPARE(cuts.size(), size_t(2));
    const Recipe quiet = recipeFromJson(hostile);
    QCOMPARE(quiet.masks.size(), r.masks.size());
    QCOMPARE(quiet.spots, r.spots);
}

// Polygon shapes by their points in all (a polygon past the budget keeps
// none: part of an outline is another shape), masks that act by the passes
// over their planes, tone curves by their points, in the recipe and in a
// mask's own look. Within the limits nothing is cut and no note is made.
void TestLocalEditsJson::budgetsCutPolygonsMasksAndCurves()
{
    using namespace recipelimits;
    const auto polygon = [](int count) {
        QJsonArray points;
        for (int i = 0; i < count; ++i)
            points.append(QJsonArray{double(i) / count, i % 2 ? 0.9 : 0.1});
        return QJsonObject{{"shape", "polygon"}, {"points", points}};
    };
    const auto curve = [](int count) {
        QJsonArray points;
        for (int i = 0; i < count; ++i)
            points.append(QJsonObject{{"x", double(i) / count}, {"y", 0.5}});
        return QJsonObject{{"rgb", points}, {"luma", points}};
    };
    const int half = int(maxPolygonPointsInAll) / 2;
    const QJsonObject oval{
        {"shape", "oval"},
        {"points", QJsonArray{QJsonArray{0.5, 0.5}, QJsonArray{0.6, 0.5}, QJsonArray{0.5, 0.6}}}};

    std::vector<std::string> cuts;
    Recipe r = recipeFromJson(QJsonObject{{"masks", QJsonArray{polygon(half), oval, polygon(half)}},
                                          {"curves", curve(maxCurvePoints)}},
                              &cuts);
    QVERIFY(cuts.empty());
    QCOMPARE(int(r.masks[2].points.size()), half);
    QCOMPARE(int(r.curves->rgb.size()), maxCurvePoints);

    // One point too many: the polygon that goes past keeps none, later
    // ones none either, and shapes of other kinds keep theirs.
    QJsonObject withLook = polygon(3);
    withLook.insert("look", QJsonObject{{"curves", curve(maxCurvePoints + 5)}});
    cuts.clear();
    r = recipeFromJson(QJsonObject{{"masks", QJsonArray{polygon(half), polygon(half + 1), oval, withLook}},
                                   {"rawCurves", curve(maxCurvePoints * 100)}},
                       &cuts);
    QCOMPARE(int(r.masks[0].points.size()), half);
    QVERIFY(r.masks[1].points.empty());
    QCOMPARE(r.masks[2].points.size(), size_t(3));
    QVERIFY(r.masks[3].points.empty());
    QCOMPARE(int(r.rawCurves->rgb.size()), maxCurvePoints);
    QCOMPARE(int(r.rawCurves->luma.size()), maxCurvePoints);
    QCOMPARE(int(r.masks[3].look.curves->rgb.size()), maxCurvePoints);
    QCOMPARE(cuts.size(), size_t(2));
    QVERIFY2(QString::fromStdString(cuts[0]).endsWith(
                 QString(" tone curve points (more than %1 in a curve)").arg(maxCurvePoints)),
             cuts[0].c_str());
    QCOMPARE(cuts[1], std::to_string(half + 1 + 3) + " of " + std::to_string(half + half + 1 + 3) +
                          " polygon mask points (more than " + std::to_string(maxPolygonPointsInAll) +
                          " in all)");

    // Ovals feathered, smoothed and shifted take four passes each: as many
    // as the budget holds stay, one more acting mask goes, one that does
    // not act stays.
    const auto refined = [&](double stops) {
        QJsonObject m = oval;
        m.insert("stops", stops);
        m.insert("feather", 0.04);
        m.insert("refineSmooth", 50);
        m.insert("refineShift", 10);
        return m;
    };
    QJsonArray masks;
    for (int i = 0; i < maxMaskPasses / 4; ++i)
        masks.append(refined(1));
    cuts.clear();
    r = recipeFromJson(QJsonObject{{"masks", masks}}, &cuts);
    QVERIFY(cuts.empty());
    QCOMPARE(int(r.masks.size()), maxMaskPasses / 4);
    masks.append(refined(0.5));
    masks.append(refined(0));
    r = recipeFromJson(QJsonObject{{"masks", masks}}, &cuts);
    QCOMPARE(int(r.masks.size()), maxMaskPasses / 4 + 1);
    QCOMPARE(r.masks.back().stops, 0.0);
    QCOMPARE(cuts,
             (std::vector<std::string>{"1 of " + std::to_string(masks.size()) + " masks (needing more than " +
                                       std::to_string(maxMaskPasses) + " passes to draw)"}));
}

void TestLocalEditsJson::budgetCutsMasksByTheirLooks_data()
{
    using recipelimits::filmPrintPasses;
    using recipelimits::scenePasses;
    QTest::addColumn<QJsonObject>("look");
    QTest::addColumn<bool>("rawEdit");
    QTest::addColumn<QJsonObject>("base"); // the picture's own settings
    QTest::addColumn<double>("passes");
    const QJsonObject on{{"enabled", true}, {"amount", 60}, {"size", 100}, {"threshold", 0}};
    QJsonObject bloom = on;
    bloom.insert("haze", 40);
    const QJsonObject saturation{{"saturation", 20}};
    const QJsonObject toneMapped{{"basic", QJsonObject{{"highlights", -40}, {"shadows", 30}, {"contrast", 20}}}};
    const QJsonObject plain;
    QTest::newRow("a colour change prints the layer once") << saturation << true << plain << 1.0;
    QTest::newRow("the film road's print costs more") << saturation << false << plain << filmPrintPasses;
    QTest::newRow("clarity and punch run the scene again, with half a pass each")
        << QJsonObject{{"clarity", -50}, {"punch", 10}} << true << plain << 2 + scenePasses;
    QTest::newRow("edge clean-up runs the scene again") << QJsonObject{{"edges", QJsonObject{{"halo", 40}}}}
                                                        << false << plain << filmPrintPasses + scenePasses;
    QTest::newRow("highlights and shadows run the scene again in RAW Edit")
        << toneMapped << true << plain << 1 + scenePasses;
    QTest::newRow("Film Edit takes them on the print") << toneMapped << false << plain << filmPrintPasses;
    QTest::newRow("basic tone without them only prints")
        << QJsonObject{{"basic", QJsonObject{{"contrast", 20}, {"whites", 10}}}} << true << plain << 1.0;
    QTest::newRow("each blur of the effects adds half")
        << QJsonObject{{"effects", QJsonObject{{"bloom", bloom}, {"glow", on}, {"halation", on}}}} << true
        << plain << 3.0;
    QTest::newRow("effects switched off cost nothing")
        << QJsonObject{{"effects", QJsonObject{{"bloom", QJsonObject{{"enabled", false}}}}}} << false << plain
        << 0.0;
    // The picture's own settings each layer runs with.
    const QJsonObject heavyScene{{"clarity", 100},
                                 {"punch", 100},
                                 {"dehaze", 100},
                                 {"luminanceNoise", 100},
                                 {"localContrast", QJsonObject{{"midtones", 100}}},
                                 {"dynamicRange", QJsonObject{{"amount", 100}, {"smartContrast", 100}}}};
    QTest::newRow("a layer running the scene runs the picture's punch, local contrast and range with it")
        << QJsonObject{{"clarity", -1}} << true << heavyScene
        << 1 + scenePasses + 1.5 + 2 + 0.5 + 0.5 + 0.5 + 0.5;
    QTest::newRow("a layer that only prints does not") << saturation << true << heavyScene << 1.0;
    QTest::newRow("the picture's clarity runs with a layer's highlights")
        << toneMapped << true << QJsonObject{{"clarity", 30}} << 1 + scenePasses + 0.5;
    QTest::newRow("a layer's clarity cancelling the picture's costs no clarity")
        << QJsonObject{{"clarity", -30}} << true << QJsonObject{{"clarity", 30}} << 1 + scenePasses;
    QTest::newRow("the film's grain at its largest and strongest prints dearer")
        << saturation << false << QJsonObject{{"grainAmount", 3}, {"grainScale", 4}}
        << filmPrintPasses * 1.45;
    QTest::newRow("as do the film's couplers, glare and halation at their tops")
        << saturation << false
        << QJsonObject{{"couplersAmount", 2}, {"couplersDiffusion", 3},  {"glareEnabled", true},
                       {"glareAmount", 0.4},  {"halationEnabled", true}, {"halationAmount", 4}}
        << filmPrintPasses * 1.4;
    QTest::newRow("grain switched off costs nothing more")
        << saturation << false << QJsonObject{{"grainEnabled", false}, {"grainAmount", 3}} << filmPrintPasses;
    QTest::newRow("the picture's effects print with a layer without its own")
        << saturation << true
        << QJsonObject{{"effects", QJsonObject{{"bloom", QJsonObject{{"enabled", false}}},
                                               {"glow", on},
                                               {"halation", QJsonObject{{"enabled", false}}}}}}
        << 1.5;
}

// A mask with its own look renders the picture again, at a cost the budget
// counts from the controls it uses and the picture's own settings it runs
// with: masks within it stay, the one past it goes with a note, and masks
// without a look of their own are not counted.
void TestLocalEditsJson::budgetCutsMasksByTheirLooks()
{
    using namespace recipelimits;
    QFETCH(QJsonObject, look);
    QFETCH(bool, rawEdit);
    QFETCH(QJsonObject, base);
    QFETCH(double, passes);
    // Gradients draw in one pass each: the looks' budget binds first.
    const QJsonObject withLook{{"shape", "gradient"},
                               {"points", QJsonArray{QJsonArray{0.5, 0.1}, QJsonArray{0.5, 0.6}}},
                               {"look", look}};
    QJsonObject dodge = withLook;
    dodge.remove("look");
    dodge.insert("stops", -0.5);
    const auto recipeWith = [&](const QJsonArray &masks) {
        QJsonObject r = base;
        r.insert("noFilm", rawEdit);
        r.insert("masks", masks);
        return r;
    };
    const Recipe one = recipeFromJson(recipeWith(QJsonArray{withLook}));
    QCOMPARE(lookPasses(one.masks.at(0), one), passes);
    if (passes == 0)
        return;

    const int kept = int(maxLookPasses / passes);
    QJsonArray masks;
    for (int i = 0; i < kept; ++i)
        masks.append(withLook);
    std::vector<std::string> cuts;
    Recipe r = recipeFromJson(recipeWith(masks), &cuts);
    QVERIFY(cuts.empty());
    QCOMPARE(int(r.masks.size()), kept);

    masks.append(withLook);
    masks.append(dodge);
    r = recipeFromJson(recipeWith(masks), &cuts);
    QCOMPARE(int(r.masks.size()), kept + 1);
    QCOMPARE(r.masks.back().stops, -0.5);
    QCOMPARE(cuts, (std::vector<std::string>{
                       "1 of " + std::to_string(masks.size()) + " masks (their own looks needing more than " +
                       std::to_string(int(maxLookPasses)) + " passes over the picture)"}));
}

QTEST_GUILESS_MAIN(TestLocalEditsJson)
#include "tst_local_edits_json.moc"
