// The saved undo history: JSON differences, the size cap that folds old
// steps into the base, and the rebuild of the steps when a picture reopens.
#include "EditsTestFolders.h"
#include "RecipeTestUtil.h"

#include "recipe/EditHistory.h"
#include "recipe/EditsFile.h"
#include "recipe/JsonDiff.h"
#include "recipe/LookJson.h"

#include <QJsonArray>
#include <stdexcept>

class TestEditHistory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCoreApplication::setApplicationName("Halvex"); }
    void differences_data();
    void differences();
    void oddDifferenceKeysChangeNothing();
    void deepDifferencesDoNotExhaustTheStack();
    void savedHistoryIsRebuilt();
    void emptyHistoryRemovesTheSavedOne();
    void sizeCap_data();
    void sizeCap();
    void historyExactlyAtTheCap();
    void reading_data();
    void reading();
    void failedSaveIsReported();
};

void TestEditHistory::differences_data()
{
    QTest::addColumn<QByteArray>("oldObject");
    QTest::addColumn<QByteArray>("newObject");
    QTest::addColumn<QByteArray>("diff");
    QTest::newRow("equal") << QByteArray(R"({"a": 1, "o": {"x": [1, 2]}})")
                           << QByteArray(R"({"a": 1.0, "o": {"x": [1, 2]}})") << QByteArray("{}");
    QTest::newRow("changed number") << QByteArray(R"({"a": 1})") << QByteArray(R"({"a": 2})")
                                    << QByteArray(R"({"=a": 2})");
    QTest::newRow("new and removed") << QByteArray(R"({"a": 1, "c": true})")
                                     << QByteArray(R"({"a": 1, "b": "t"})")
                                     << QByteArray(R"({"=b": "t", "-c": true})");
    QTest::newRow("nested") << QByteArray(R"({"o": {"x": 1, "y": {"z": 1}}})")
                            << QByteArray(R"({"o": {"x": 1, "y": {"z": 2}}})")
                            << QByteArray(R"({">o": {">y": {"=z": 2}}})");
    QTest::newRow("array set whole") << QByteArray(R"({"l": [1, 2, 3]})") << QByteArray(R"({"l": [1, 2, 4]})")
                                     << QByteArray(R"({"=l": [1, 2, 4]})");
    QTest::newRow("type change") << QByteArray(R"({"o": {"x": 1}, "n": 1})")
                                 << QByteArray(R"({"o": 5, "n": {"x": 1}})")
                                 << QByteArray(R"({"=o": 5, "=n": {"x": 1}})");
    QTest::newRow("null") << QByteArray(R"({"a": null})") << QByteArray(R"({"a": 0})")
                          << QByteArray(R"({"=a": 0})");
}

void TestEditHistory::differences()
{
    QFETCH(QByteArray, oldObject);
    QFETCH(QByteArray, newObject);
    QFETCH(QByteArray, diff);
    const QJsonObject a = jsonObject(oldObject);
    const QJsonObject b = jsonObject(newObject);
    QCOMPARE(jsonDiff(a, b), jsonObject(diff));
    QVERIFY(jsonEqual(applyJsonDiff(a, jsonDiff(a, b)), b));
    QVERIFY(jsonEqual(applyJsonDiff(b, jsonDiff(b, a)), a));
}

void TestEditHistory::oddDifferenceKeysChangeNothing()
{
    const QJsonObject object = jsonObject(R"({"a": 1, "o": 3})");
    QCOMPARE(applyJsonDiff(object, jsonObject(R"({"": 1, "*a": 2, "a": 3, "=": 9})")),
             jsonObject(R"({"a": 1, "o": 3, "": 9})"));
    // A nested difference onto a missing member or one that is no object
    // starts from an empty object.
    QCOMPARE(applyJsonDiff(object, jsonObject(R"({">o": {"=x": 1}, ">m": {"=y": 2}, "-gone": false})")),
             jsonObject(R"({"a": 1, "o": {"x": 1}, "m": {"y": 2}})"));
}

void TestEditHistory::deepDifferencesDoNotExhaustTheStack()
{
    QJsonObject diff{{"=leaf", 1}};
    for (int i = 0; i < 5000; ++i)
        diff = QJsonObject{{">n", diff}};
    const QJsonObject applied = applyJsonDiff(QJsonObject{}, diff);
    QVERIFY(applied.contains("n"));
}

static Look lookWith(const RecipeChange &change, int whiteBalance = 0)
{
    Look look;
    look.recipe = recipeWith(change);
    look.whiteBalance = whiteBalance;
    return look;
}

void TestEditHistory::savedHistoryIsRebuilt()
{
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/g.cr3";
    saveSnapshots(picture, Look{}, {{"Kept", lookWith([](Recipe &r) { r.grade = 90; })}});

    HistoryRecord record;
    record.base = lookWith([](Recipe &r) {
        LocalMask mask;
        mask.id = "M";
        r.masks = {mask};
    });
    Look a = record.base;
    a.recipe.exposureEV = 1;
    Look b = a;
    b.otherMode = lookToBytes(lookWith([](Recipe &r) { r.noFilm = true; }));
    Look c = b;
    c.recipe.masks[0].stops = -0.5;
    c.whiteBalance = 6;
    record.steps = {{"Exposure", a}, {"Edit Mode", b}, {"Same", b}, {"Mask Exposure ü", c}};
    record.position = 3;
    const Look current = b;

    QCOMPARE(saveEditsWithHistory(picture, current, record), editsFilePath(picture));
    const QJsonObject file = readJsonFile(editsFilePath(picture));
    QCOMPARE(file.value("history")["steps"][2]["changed"].toObject(), QJsonObject{});
    QCOMPARE(file.value("history")["steps"][0]["changed"].toObject(),
             jsonObject(R"({">recipe": {"=exposureEV": 1}})"));
    QCOMPARE(file.value("history")["steps"][0]["name"].toString(), QString("Exposure"));
    QCOMPARE(loadSnapshots(picture).size(), size_t(1)); // snapshots stay
    QCOMPARE(loadEdits(picture), std::optional<Look>(current));

    const std::optional<HistoryRecord> back = loadEditsWithHistory(picture);
    QVERIFY(back);
    QCOMPARE(back->position, 3);
    QCOMPARE(back->base, record.base);
    QCOMPARE(back->steps.size(), record.steps.size());
    for (size_t i = 0; i < record.steps.size(); ++i) {
        QCOMPARE(back->steps[i].name, record.steps[i].name);
        QCOMPARE(back->steps[i].look, record.steps[i].look);
    }
}

void TestEditHistory::emptyHistoryRemovesTheSavedOne()
{
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/h.cr3";
    HistoryRecord record;
    record.steps = {{"Exposure", lookWith([](Recipe &r) { r.exposureEV = 1; })}};
    record.position = 1;
    saveEditsWithHistory(picture, Look{}, record);
    QVERIFY(loadEditsWithHistory(picture));
    saveEditsWithHistory(picture, Look{}, HistoryRecord{});
    QVERIFY(!readJsonFile(editsFilePath(picture)).contains("history"));
    QVERIFY(!loadEditsWithHistory(picture));
    QCOMPARE(historyToJson(HistoryRecord{}), QJsonObject{});
}

// A history of `count` steps, each switching off one long, distinct panel
// name, so that every step's difference is about `bytes` long.
static HistoryRecord bulkyHistory(int count, int bytes, int position)
{
    HistoryRecord record;
    for (int i = 0; i < count; ++i) {
        Look look;
        look.recipe.panelsOff = {std::string(size_t(bytes), char('a' + i % 26)) + std::to_string(i)};
        record.steps.push_back({"Step " + std::to_string(i + 1), look});
    }
    record.position = position;
    return record;
}

void TestEditHistory::sizeCap_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("dropped");
    QTest::newRow("under the cap") << 10 << 1000 << 10 << 0;
    QTest::newRow("40 undo steps, one pass of 5") << 40 << 14'000 << 40 << 5;
    QTest::newRow("40 undo steps, passes of 5 and 4") << 40 << 15'500 << 40 << 9;
    QTest::newRow("3 undo steps keep the last") << 3 << 300'000 << 3 << 2;
    QTest::newRow("position 1 is written whole") << 10 << 100'000 << 1 << 0;
    QTest::newRow("position 0 is written whole") << 10 << 100'000 << 0 << 0;
    QTest::newRow("a single step is written whole") << 1 << 600'000 << 1 << 0;
    QTest::newRow("redo steps are never dropped") << 12 << 60'000 << 2 << 1;
}

void TestEditHistory::sizeCap()
{
    QFETCH(int, count);
    QFETCH(int, bytes);
    QFETCH(int, position);
    QFETCH(int, dropped);
    const HistoryRecord record = bulkyHistory(count, bytes, position);
    const QJsonObject history = historyToJson(record);
    QCOMPARE(history.value("steps").toArray().size(), count - dropped);
    QCOMPARE(history.value("position").toInt(), position - dropped);
    // The new base is the Look after the last dropped step.
    const Look expectedBase = dropped == 0 ? record.base : record.steps[size_t(dropped) - 1].look;
    QCOMPARE(lookFromJson(history.value("base").toObject()), expectedBase);
    const qsizetype size = QJsonDocument(history).toJson(QJsonDocument::Compact).size();
    if (dropped > 0 && position - dropped > 1)
        QVERIFY(size <= historyCapBytes);

    // What is read back is the kept tail of the history.
    const std::optional<HistoryRecord> back = historyFromJson(history);
    QVERIFY(back);
    QCOMPARE(back->position, position - dropped);
    QCOMPARE(back->steps.back().look, record.steps.back().look);
    QCOMPARE(back->steps.front().name, record.steps[size_t(dropped)].name);
}

void TestEditHistory::historyExactlyAtTheCap()
{
    // Two steps; the second carries padding that sets the size to the byte.
    const auto record = [](qsizetype padding) {
        HistoryRecord r;
        Look first;
        first.recipe.exposureEV = 1;
        Look second = first;
        second.recipe.panelsOff = {std::string(size_t(padding), 'p')};
        r.steps = {{"One", first}, {"Two", second}};
        r.position = 2;
        return r;
    };
    const qsizetype bare = QJsonDocument(historyToJson(record(0))).toJson(QJsonDocument::Compact).size();
    const QJsonObject atCap = historyToJson(record(historyCapBytes - bare));
    QCOMPARE(QJsonDocument(atCap).toJson(QJsonDocument::Compact).size(), historyCapBytes);
    QCOMPARE(atCap.value("steps").toArray().size(), 2);
    const QJsonObject over = historyToJson(record(historyCapBytes - bare + 1));
    QCOMPARE(over.value("steps").toArray().size(), 1);
    QCOMPARE(over.value("position").toInt(), 1);
}

void TestEditHistory::reading_data()
{
    QTest::addColumn<QByteArray>("history");
    QTest::addColumn<int>("steps"); // -1: no record
    QTest::addColumn<int>("position");

    const QByteArray fiveSteps = R"("base": {"recipe": {}}, "steps": [{}, {}, {}, {}, {}])";
    QTest::newRow("position above") << "{" + fiveSteps + R"(, "position": 7})" << 5 << 5;
    QTest::newRow("position below") << "{" + fiveSteps + R"(, "position": -2})" << 5 << 0;
    QTest::newRow("position as text") << "{" + fiveSteps + R"(, "position": "3"})" << 5 << 0;
    QTest::newRow("position fraction") << "{" + fiveSteps + R"(, "position": 2.5})" << 5 << 0;
    QTest::newRow("position huge") << "{" + fiveSteps + R"(, "position": 1e12})" << 5 << 0;
    QTest::newRow("no position") << "{" + fiveSteps + "}" << 5 << 0;
    QTest::newRow("no base") << QByteArray(R"({"steps": [], "position": 0})") << -1 << 0;
    QTest::newRow("base not an object") << QByteArray(R"({"base": [], "steps": []})") << -1 << 0;
    QTest::newRow("steps an object") << QByteArray(R"({"base": {}, "steps": {}})") << -1 << 0;
    QTest::newRow("empty base is a Look") << QByteArray(R"({"base": {}, "steps": [3, "x"]})") << 2 << 0;
}

void TestEditHistory::reading()
{
    QFETCH(QByteArray, history);
    QFETCH(int, steps);
    QFETCH(int, position);
    const std::optional<HistoryRecord> record = historyFromJson(jsonObject(history));
    QCOMPARE(record.has_value(), steps >= 0);
    if (!record)
        return;
    QCOMPARE(int(record->steps.size()), steps);
    QCOMPARE(record->position, position);
    for (const HistoryRecord::Step &step : record->steps) {
        QVERIFY(step.name.empty());
        QCOMPARE(step.look, record->base); // odd steps change nothing
    }

    // Differences rebuild each step from the one before.
    const std::optional<HistoryRecord> changes = historyFromJson(jsonObject(R"({
        "base": {"recipe": {"grade": 100, "exposureEV": 1}, "otherMode": {"recipe": {}}, "whiteBalance": "Custom"},
        "steps": [{"name": "Contrast", "changed": {">recipe": {"=grade": 90}}},
                  {"name": "Mode", "changed": {"-otherMode": true}},
                  {"name": 5, "changed": 7}],
        "position": 2})"));
    QVERIFY(changes);
    QCOMPARE(changes->steps[0].name, std::string("Contrast"));
    QCOMPARE(changes->steps[0].look.recipe.grade, 90.0);
    QCOMPARE(changes->steps[0].look.recipe.exposureEV, 1.0);
    QCOMPARE(changes->steps[0].look.whiteBalance, 6);
    QVERIFY(!changes->steps[0].look.otherMode.isEmpty());
    QVERIFY(changes->steps[1].look.otherMode.isEmpty());
    QCOMPARE(changes->steps[2].name, std::string());
    QCOMPARE(changes->steps[2].look, changes->steps[1].look);

    // An endless history is refused, and the picture opens without one.
    QJsonArray many;
    for (int i = 0; i < 10'001; ++i)
        many.append(QJsonObject{});
    QVERIFY(!historyFromJson(QJsonObject{{"base", QJsonObject{}}, {"steps", many}}));
    QJsonArray huge{QJsonObject{{"changed", QJsonObject{{"=x", QString(9 * 1024 * 1024, 'x')}}}}};
    QVERIFY(!historyFromJson(QJsonObject{{"base", QJsonObject{}}, {"steps", huge}}));
}

void TestEditHistory::failedSaveIsReported()
{
    EditsTestFolders folders;
    folders.blockDataFolder();
    const QString picture = folders.blockedPicture("i.cr3");
    HistoryRecord record;
    record.steps = {{"Exposure", Look{}}};
    try {
        saveEditsWithHistory(picture, Look{}, record);
        QFAIL("the save did not fail");
    } catch (const std::runtime_error &error) {
        QVERIFY2(QString::fromUtf8(error.what()).startsWith("Could not save the edits of i.cr3: "),
                 error.what());
    }
}

QTEST_GUILESS_MAIN(TestEditHistory)
#include "tst_edit_history.moc"
