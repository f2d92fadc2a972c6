// The saved undo history: JSON differences, the size cap that folds old
// steps into the base, and the rebuild of the steps when a picture reopens.
#include "AddressSpaceLimit.h"
#include "EditsTestFolders.h"
#include "RecipeTestUtil.h"
#include "document/StreamCapture.h"

#include "recipe/EditHistory.h"
#include "recipe/HistoryLook.h"
#include "recipe/EditsFile.h"
#include "recipe/JsonDiff.h"
#include "recipe/LookJson.h"
#include "recipe/RecipeLimits.h"

#include <QJsonArray>
#include <algorithm>
#include <stdexcept>

// Checks how an undo history is turned into JSON and back. A history is a base Look, a list of
// named steps each stored as the difference from the state before it, and a position that splits
// undo steps from redo steps. The tests start at the difference functions, go on to states built
// from many differences, and end with whole histories saved beside a picture and read again. The
// slots ending in _data fill the rows for the slot of the same name, and Qt Test runs that slot
// once for each row.
class TestEditHistory : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test. Qt builds application folders from this name,
    // so it has to be set before any test asks for one.
    void initTestCase() { QCoreApplication::setApplicationName("Halvex"); }
    void differences_data();
    void differences();
    void oddDifferenceKeysChangeNothing();
    void deepDifferencesDoNotExhaustTheStack();
    void savedStatesAreTheDifferencesAppliedInTurn_data();
    void savedStatesAreTheDifferencesAppliedInTurn();
    void shortTextStepsBesideALongStringStayInMemory_data();
    void shortTextStepsBesideALongStringStayInMemory();
    void savedHistoryIsRebuilt();
    void unchangedMasksLeaveTheHistoryAsItWas();
    void emptyHistoryRemovesTheSavedOne();
    void sizeCap_data();
    void sizeCap();
    void historyExactlyAtTheCap();
    void foldedStepsAreNamed();
    void reading_data();
    void reading();
    void overlongHistoryIsCutNearItsPosition_data();
    void overlongHistoryIsCutNearItsPosition();
    void savedStepsAreWrittenBackAsRead();
    void failedSaveIsReported();
};

// The rows show the key notation: "=a" sets member a, "-a" removes it, and ">a" holds a further
// difference to apply inside the object a. Column diff is the one expected answer for going from
// oldObject to newObject.
void TestEditHistory::differences_data()
{
    QTest::addColumn<QByteArray>("oldObject");
    QTest::addColumn<QByteArray>("newObject");
    QTest::addColumn<QByteArray>("diff");
    // 1 and 1.0 are the same number in JSON, so equal objects give an empty difference however the
    // number was typed.
    QTest::newRow("equal") << QByteArray(R"({"a": 1, "o": {"x": [1, 2]}})")
                           << QByteArray(R"({"a": 1.0, "o": {"x": [1, 2]}})") << QByteArray("{}");
    QTest::newRow("changed number") << QByteArray(R"({"a": 1})") << QByteArray(R"({"a": 2})")
                                    << QByteArray(R"({"=a": 2})");
    QTest::newRow("new and removed") << QByteArray(R"({"a": 1, "c": true})")
                                     << QByteArray(R"({"a": 1, "b": "t"})")
                                     << QByteArray(R"({"=b": "t", "-c": true})");
    // Only the path to the changed member is written: x stays 1 and is left out, while z is
    // reached through two ">" keys.
    QTest::newRow("nested") << QByteArray(R"({"o": {"x": 1, "y": {"z": 1}}})")
                            << QByteArray(R"({"o": {"x": 1, "y": {"z": 2}}})")
                            << QByteArray(R"({">o": {">y": {"=z": 2}}})");
    // Arrays are not differenced element by element. One changed element of three writes all three
    // again.
    QTest::newRow("array set whole") << QByteArray(R"({"l": [1, 2, 3]})") << QByteArray(R"({"l": [1, 2, 4]})")
                                     << QByteArray(R"({"=l": [1, 2, 4]})");
    // A nested difference needs an object on both sides. When either side is something else, the
    // new value is set whole, in both directions.
    QTest::newRow("type change") << QByteArray(R"({"o": {"x": 1}, "n": 1})")
                                 << QByteArray(R"({"o": 5, "n": {"x": 1}})")
                                 << QByteArray(R"({"=o": 5, "=n": {"x": 1}})");
    // A null member is present with a value of its own, so going from null to 0 is a change of a,
    // not an addition or a removal.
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
    // The rows give only the forward difference. The way back is checked by its effect: whichever
    // side is the start, the difference applied to it must give the other.
    QVERIFY(jsonEqual(applyJsonDiff(a, jsonDiff(a, b)), b));
    QVERIFY(jsonEqual(applyJsonDiff(b, jsonDiff(b, a)), a));
}

void TestEditHistory::oddDifferenceKeysChangeNothing()
{
    const QJsonObject object = jsonObject(R"({"a": 1, "o": 3})");
    // "", "*a" and "a" do not begin with one of the three signs and are skipped. "=" does, and the
    // rest of it is the empty name, so it sets a member called "" to 9.
    QCOMPARE(applyJsonDiff(object, jsonObject(R"({"": 1, "*a": 2, "a": 3, "=": 9})")),
             jsonObject(R"({"a": 1, "o": 3, "": 9})"));
    // A nested difference onto a missing member or one that is no object
    // starts from an empty object.
    QCOMPARE(applyJsonDiff(object, jsonObject(R"({">o": {"=x": 1}, ">m": {"=y": 2}, "-gone": false})")),
             jsonObject(R"({"a": 1, "o": {"x": 1}, "m": {"y": 2}})"));
}

void TestEditHistory::deepDifferencesDoNotExhaustTheStack()
{
    // Built from the inside out: each round wraps the difference so far in one more ">n", which
    // gives 5000 levels above the leaf.
    QJsonObject diff{{"=leaf", 1}};
    for (int i = 0; i < 5000; ++i)
        diff = QJsonObject{{">n", diff}};
    const QJsonObject applied = applyJsonDiff(QJsonObject{}, diff);
    // Looking at the top member is enough, since the test is about the call coming back at all.
    // How far down the difference was followed is not asked here.
    QVERIFY(applied.contains("n"));
}

// A saved history builds its states from kept forms and the differences
// since, folded into one change: each state is what applying the
// differences one by one gives, whatever they do to one member in turn.
void TestEditHistory::savedStatesAreTheDifferencesAppliedInTurn_data()
{
    // Column first is the starting object and changes is a JSON array of differences, applied from
    // left to right.
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("changes");
    // o goes from 5 to 5, then {"x": 1}, then {"x": 1, "y": 2}. The first nested change finds a
    // number and starts from an empty object; the second must add to that object, not start again.
    QTest::newRow("set, then nested") << QByteArray(R"({"o": 5})")
                                      << QByteArray(R"([{"=o": 5}, {">o": {"=x": 1}}, {">o": {"=y": 2}}])");
    // A nested change after a set works on the value just set: {"k": 1, "j": 2} loses j, gains m,
    // and ends as {"k": 1, "m": 3}.
    QTest::newRow("set an object, then nested")
        << QByteArray(R"({})") << QByteArray(R"([{"=o": {"k": 1, "j": 2}}, {">o": {"-j": true, "=m": 3}}])");
    // Once o is removed its old k must not return: the nested change gives {"y": 2}, and the empty
    // nested change after it leaves that as it is.
    QTest::newRow("removed, then nested")
        << QByteArray(R"({"o": {"k": 1}})") << QByteArray(R"([{"-o": true}, {">o": {"=y": 2}}, {">o": {}}])");
    // The later set wins over what was nested before it, so x must not survive into the array, and
    // the last change then removes o altogether.
    QTest::newRow("nested, then set")
        << QByteArray(R"({"o": {"k": 1}})") << QByteArray(R"([{">o": {"=x": 2}}, {"=o": [1]}, {"-o": 0}])");
    QTest::newRow("nested in turn") << QByteArray(R"({"o": {"k": 1, "y": 1, "z": {"w": 0}}})")
                                    << QByteArray(R"([{">o": {"=x": 2}}, {">o": {"-y": true, ">z": {"=w": 1}}},
                                                      {">o": {">z": {"-w": true}}}])");
    // Qt keeps the keys of a JSON object sorted, so the three come as "-o", "=o", ">o". Folding
    // has to treat them in the same order as applying them does, or the states differ.
    QTest::newRow("one difference naming a member thrice")
        << QByteArray(R"({"o": 1})") << QByteArray(R"([{"-o": true, "=o": {"k": 1}, ">o": {"=x": 3}}])");
    QTest::newRow("nested onto a string") << QByteArray(R"({"a": "text"})")
                                          << QByteArray(R"([{"": 1, "*a": 2, "=": 9}, {">a": {}}])");
    // Past the kept forms' spacing: the states after a kept one.
    QByteArray steps = "[";
    // Each run of five sets o, changes members in it, adds m and wb, removes o, then nests two
    // levels into the missing o. For i = 5 to 9, o goes from {"n": 5} to {"n": 6}, {"n": 6, "m":
    // 7}, nothing, and {"p": {"q": 9}}.
    for (int i = 0; i < 50; ++i)
        steps += (i ? "," : "") + QByteArray(i % 5 == 0   ? R"({"=o": {"n": %1}})"
                                             : i % 5 == 1 ? R"({">o": {"=n": %1, "-m": true}})"
                                             : i % 5 == 2 ? R"({">o": {"=m": %1}, "=wb": "W%1"})"
                                             : i % 5 == 3 ? R"({"-o": true})"
                                                          : R"({">o": {">p": {"=q": %1}}})")
                                                 .replace("%1", QByteArray::number(i));
    QTest::newRow("fifty steps") << QByteArray(R"({"o": {"n": -1}, "wb": "As shot"})") << steps + "]";
    // Changes of many members at one level, which build the object anew:
    // members kept, removed, set, nested into, new, and named twice.
    QByteArray wide = "{", first1 = "{", first2 = "{";
    for (int i = 0; i < 120; ++i) {
        // Every third k starts as an object and the others as numbers, so the same nested change
        // meets both kinds: k9 becomes {"x": 9, "y": 9}, while k1 was the number 1 and becomes
        // {"y": 1}.
        const QByteArray n = QByteArray::number(i);
        wide += (i ? "," : "") + QByteArray(i % 3 ? R"("k%1": %1)" : R"("k%1": {"x": %1})").replace("%1", n);
        first1 += (i ? "," : "") + QByteArray(i % 4 == 0   ? R"("-k%1": true)"
                                              : i % 4 == 1 ? R"(">k%1": {"=y": %1})"
                                              : i % 4 == 2 ? R"("=k%1": [%1])"
                                                           : R"(">n%1": {"=z": %1}, "=m%1": %1)")
                                       .replace("%1", n);
        // Every odd i removes an m, though first1 made one only where i % 4 is 3, so some removals
        // name a missing member. Using first1 again as the last change then brings back members
        // that this one took away.
        first2 += (i ? "," : "") +
                  QByteArray(i % 2 ? R"("-m%1": 0, ">k%1": {"=w": 1})" : R"("=k%1": "t")").replace("%1", n);
    }
    QTest::newRow("many members at one level") << wide + "}"
                                               << "[" + first1 + "}, {}, " + first2 + "}, " + first1 + "}]";
}

void TestEditHistory::savedStatesAreTheDifferencesAppliedInTurn()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, changes);
    const QJsonObject start = jsonObject(first);
    std::vector<QJsonObject> list;
    // The array is wrapped in an object under c because the helper parses objects, and is then
    // taken out again.
    for (const QJsonValue &change : jsonObject("{\"c\": " + changes + "}").value("c").toArray())
        list.push_back(change.toObject());
    const SavedSteps saved(start, list);
    QJsonObject running = start;
    // Form 0 is the state before any difference, and form i is the state after the first i of
    // them, so there is one more form than there are differences.
    QCOMPARE(saved.form(0), running);
    for (int i = 1; i <= int(list.size()); ++i) {
        // The reference state is made the plain way, one difference after another. Comparing at
        // each i, not just at the end, also covers the states on and between the kept forms.
        running = applyJsonDiff(running, list[size_t(i) - 1]);
        QCOMPARE(saved.form(i), running);
    }
}

void TestEditHistory::shortTextStepsBesideALongStringStayInMemory_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("as many steps as are read") << maxHistorySteps;
    // The oldest ten thousand are folded into the base as it is read.
    QTest::newRow("twice as many") << 2 * maxHistorySteps;
}

// Steps that each set a short text beside a string of 7 MiB, as read from
// a file: the kept forms would each copy the string, 4.4 GB in all, so they
// are spaced out, and steps folded into the base copy it once, not once a
// step; the states stay as the steps made them.
void TestEditHistory::shortTextStepsBesideALongStringStayInMemory()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer maps memory of its own");
#endif
    QFETCH(int, count);
    const QString profile(7 * 1024 * 1024, 'p');
    const QJsonObject base{{"recipe", QJsonObject{{"cameraProfile", profile}, {"filmStock", "kodak_gold_200"}}},
                           {"whiteBalance", "As shot"}};
    const QStringList stocks{"kodak_portra_400", "kodak_gold_200", "kodak_portra_800"};
    QJsonArray steps;
    // The film stock follows the step number by i % 3, so any state can be checked against the
    // step that made it, even after the oldest steps are gone.
    for (int i = 0; i < count; ++i)
        steps.append(QJsonObject{
            {"name", "Film"},
            {"changed", QJsonObject{{">recipe", QJsonObject{{"=filmStock", stocks[i % 3]}}}}}});
    const QJsonObject history{{"base", base}, {"steps", steps}, {"position", count - 7}};
    // 0 in the first row and 10000 in the second. Step n of the record is step folded + n of the
    // JSON list, which the checks below rely on.
    const int folded = count - maxHistorySteps;

    // Declared outside the block so that they outlive the memory limit; the checks further down
    // run without it.
    std::optional<HistoryRecord> record;
    std::optional<Look> last, middle;
    {
        const AddressSpaceLimit limit(1024 * 1024 * 1024);
        // Without this check a limit that did not take hold would let the test pass whatever the
        // memory use.
        QVERIFY(limit.active());
        try {
            record = historyFromJson(history);
            last = record->steps.back().look.value();
            // Taken from the middle as well as the end, so that states far from either end of the
            // list are built under the limit too.
            middle = record->steps[4999].look.value();
        } catch (const std::bad_alloc &) {
            QFAIL("the history did not fit in 1 GiB");
        }
    }
    QCOMPARE(int(record->steps.size()), maxHistorySteps);
    // Folding moves the position along with the steps: in the second row 19993 less the 10000
    // folded steps is 9993.
    QCOMPARE(record->position, maxHistorySteps - 7);
    QCOMPARE(last->recipe.filmStock, stocks[(count - 1) % 3].toStdString());
    // With nothing folded this is step 4999, and 4999 % 3 = 1 gives kodak_gold_200. With 10000
    // folded it is step 14999, and 14999 % 3 = 2 gives kodak_portra_800.
    QCOMPARE(middle->recipe.filmStock, stocks[(folded + 4999) % 3].toStdString());
    QCOMPARE(middle->recipe.cameraProfile, Recipe{}.cameraProfile); // a text past the reader's length
    QCOMPARE(record->steps[4999].look.historyForm().value("recipe").toObject().value("cameraProfile").toString().size(),
             profile.size()); // kept as read, to be written back
    const QJsonObject start = record->base.historyForm().value("recipe").toObject();
    // The base carries the result of the last folded step: 9999 % 3 = 0 gives kodak_portra_400.
    // With nothing folded it keeps its own film stock.
    QCOMPARE(start.value("filmStock").toString(), folded > 0 ? stocks[(folded - 1) % 3] : "kodak_gold_200");
    QCOMPARE(start.value("cameraProfile").toString().size(), profile.size());
    QCOMPARE(historyToJson(*record).value("steps").toArray().last(), steps.last());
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
    // Saved before the history, so that the save below has snapshots in the file which it must
    // keep.
    saveSnapshots(picture, Look{}, {{"Kept", lookWith([](Recipe &r) { r.grade = 90; })}});

    HistoryRecord record;
    record.base = lookWith([](Recipe &r) {
        LocalMask mask;
        mask.id = "M";
        r.masks = {mask};
    });
    Look a = record.base.value();
    a.recipe.exposureEV = 1;
    Look b = a;
    // The other mode's Look is held as bytes inside this one, so a whole second recipe has to pass
    // through the history as well.
    b.otherMode = lookToBytes(lookWith([](Recipe &r) { r.noFilm = true; }));
    Look c = b;
    c.recipe.masks[0].stops = -0.5;
    // White balance is an index here and a name in the JSON; the reading test below shows "Custom"
    // coming back as 6.
    c.whiteBalance = 6;
    // The third step repeats the Look of the second, and the last name has a letter outside ASCII.
    // Both must come back as they are.
    record.steps = {{"Exposure", a}, {"Edit Mode", b}, {"Same", b}, {"Mask Exposure ü", c}};
    record.position = 3;
    // Position 3 means three steps are applied, so the current Look is that of steps[2], which is
    // b. The fourth step is left to redo.
    const Look current = b;

    QCOMPARE(saveEditsWithHistory(picture, current, record), editsFilePath(picture));
    const QJsonObject file = readJsonFile(editsFilePath(picture));
    // A step that changed nothing is still written, with an empty difference. Leaving it out would
    // shift the later steps against the position.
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

// Steps that keep the masks are differenced without them; the history must
// be what differencing the whole forms gives, byte for byte.
void TestEditHistory::unchangedMasksLeaveTheHistoryAsItWas()
{
    Look start;
    // Forty masks of 25 strokes each make the masks by far the largest part of the form, and the
    // ids and points differ from mask to mask.
    for (int m = 0; m < 40; ++m) {
        LocalMask mask;
        mask.id = "M" + std::to_string(m);
        mask.shape = LocalMask::Brush;
        for (int s = 0; s < 25; ++s)
            mask.strokes.push_back({{{0.01 * m, 0.02 * s}}, 0.003});
        start.recipe.masks.push_back(mask);
    }
    // Each Look is a copy of the one before with one thing altered, so the steps mix changes to
    // the masks, changes beside them, and no change at all.
    Look exposure = start;
    exposure.recipe.exposureEV = 0.5;
    Look maskStops = exposure;
    maskStops.recipe.masks[7].stops = -1;
    Look white = maskStops;
    white.whiteBalance = 6;
    Look otherMode = white;
    otherMode.otherMode = lookToBytes(lookWith([](Recipe &r) { r.noFilm = true; }));
    Look fewer = otherMode;
    fewer.recipe.masks.pop_back();
    Look negativeZero = fewer;
    negativeZero.recipe.masks[3].grade = -0.0; // equal masks, another sign
    Look none = negativeZero;
    // Masks and exposure change in one step here, so its difference must hold both.
    none.recipe.masks.clear();
    none.recipe.exposureEV = 1;

    HistoryRecord record;
    record.base = start;
    record.steps = {{"Exposure", exposure},       {"Mask Exposure", maskStops}, {"White Balance", white},
                    {"Edit Mode", otherMode},     {"Same", otherMode},          {"Delete Mask", fewer},
                    {"Mask Grade", negativeZero}, {"Clear Masks", none}};
    record.position = 6;

    QJsonArray steps;
    // The reference is built without any shortcut: each whole form is differenced against the one
    // before it, and the first against the base.
    for (size_t i = 0; i < record.steps.size(); ++i)
        steps.append(QJsonObject{
            {"name", QString::fromStdString(record.steps[i].name)},
            {"changed", jsonDiff(lookToHistoryJson(i == 0 ? start : record.steps[i - 1].look.value()),
                                 lookToHistoryJson(record.steps[i].look.value()))}});
    const QJsonObject whole{{"base", lookToHistoryJson(start)}, {"steps", steps}, {"position", 6}};
    QCOMPARE(QJsonDocument(historyToJson(record)).toJson(QJsonDocument::Compact),
             QJsonDocument(whole).toJson(QJsonDocument::Compact));
    QCOMPARE(steps.at(0)["changed"].toObject(), jsonObject(R"({">recipe": {"=exposureEV": 0.5}})"));
    // Changing one mask of forty writes the whole masks array, since arrays are set whole.
    QVERIFY(steps.at(1)["changed"][">recipe"].toObject().contains("=masks"));
    QCOMPARE(steps.at(6)["changed"].toObject(), QJsonObject{});
    // The text writer has to give the same bytes as the JSON tree written compactly, so that
    // either can be used for the same history.
    QCOMPARE(historyToCompactText(record), QJsonDocument(whole).toJson(QJsonDocument::Compact));

    // Past the cap, with masks in the base the cap folds to, and a base
    // without them.
    for (const bool clearedFirst : {false, true}) {
        HistoryRecord capped;
        // With the cleared base the first step brings all forty masks back, so its difference
        // contains them although only one mask was edited.
        capped.base = clearedFirst ? none : start;
        Look look = start;
        if (clearedFirst) // and every folded base then carries the other mode
            look.otherMode = otherMode.otherMode;
        // 48 steps: those that edit a mask each write all forty masks again and take the history
        // past the cap, while the exposure steps between them are small.
        for (int i = 0; i < 24; ++i) {
            look.recipe.masks[size_t(i)].stops = i / 8.0;
            capped.steps.push_back({"Mask Exposure", look});
            look.recipe.exposureEV = i / 10.0;
            capped.steps.push_back({"Exposure", look});
        }
        capped.position = 40;
        int folded = 0, foldedText = 0;
        const QJsonObject tree = historyToJson(capped, &folded);
        // The index folded - 1 below needs at least one folded step, and without folding this part
        // would not test the cap.
        QVERIFY(folded > 0);
        QCOMPARE(historyToCompactText(capped, &foldedText),
                 QJsonDocument(tree).toJson(QJsonDocument::Compact));
        // Both writers must stop folding at the same step, or their base, steps and position would
        // not agree.
        QCOMPARE(foldedText, folded);
        // Folding the first n steps makes the Look after step n the new base, which is steps[n -
        // 1].
        QCOMPARE(tree.value("base").toObject(),
                 lookToHistoryJson(capped.steps[size_t(folded) - 1].look.value()));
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
    // Shows that the history was there, so that its absence after the second save means that it
    // was removed.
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
        // Each step starts from a fresh Look, so its difference sets the whole panel list. 100000
        // bytes become texts of 30000, 30000, 30000 and 10000 letters. The step number at the end
        // of each keeps steps apart, as the letters repeat after 26 steps, and even 0 bytes give
        // one name.
        Look look;
        // In texts no longer than the reader takes.
        for (int left = bytes; left > 0 || look.recipe.panelsOff.empty(); left -= 30'000)
            look.recipe.panelsOff.push_back(std::string(size_t(std::clamp(left, 0, 30'000)), char('a' + i % 26)) +
                                            std::to_string(i));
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
    // 40 steps of 14000 bytes are 560000, over the cap of 524288. Folding 5 leaves 35 steps and a
    // base of about one step's size, near 504000, which fits.
    QTest::newRow("40 undo steps, one pass of 5") << 40 << 14'000 << 40 << 5;
    // After the first pass 35 steps and the base still take about 558000 bytes, so a second pass
    // folds 4 more, down to about 496000. 5 of 40 and 4 of 35 are both an eighth, rounded down.
    QTest::newRow("40 undo steps, passes of 5 and 4") << 40 << 15'500 << 40 << 9;
    // The last undo step stays even though it and the base together are still about 600000 bytes.
    QTest::newRow("3 undo steps keep the last") << 3 << 300'000 << 3 << 2;
    // The one undo step is kept and the nine redo steps are not touched, so nothing can be folded
    // and the history is written over the cap.
    QTest::newRow("position 1 is written whole") << 10 << 100'000 << 1 << 0;
    QTest::newRow("position 0 is written whole") << 10 << 100'000 << 0 << 0;
    QTest::newRow("a single step is written whole") << 1 << 600'000 << 1 << 0;
    // Of two undo steps one can go. The ten redo steps stay, although the result is still over the
    // cap.
    QTest::newRow("redo steps are never dropped") << 12 << 60'000 << 2 << 1;
}

void TestEditHistory::sizeCap()
{
    QFETCH(int, count);
    QFETCH(int, bytes);
    QFETCH(int, position);
    QFETCH(int, dropped);
    const HistoryRecord record = bulkyHistory(count, bytes, position);
    // Starts at -1 so that the rows expecting 0 also show that the count is set when nothing is
    // folded.
    int folded = -1;
    const QJsonObject history = historyToJson(record, &folded);
    QCOMPARE(folded, dropped);
    QCOMPARE(history.value("steps").toArray().size(), count - dropped);
    QCOMPARE(history.value("position").toInt(), position - dropped);
    // The new base is the Look after the last dropped step.
    const Look expectedBase = (dropped == 0 ? record.base : record.steps[size_t(dropped) - 1].look).value();
    QCOMPARE(lookFromJson(history.value("base").toObject()), expectedBase);
    const qsizetype size = QJsonDocument(history).toJson(QJsonDocument::Compact).size();
    // The size is held to the cap only where folding stopped because the history fitted. With one
    // undo step left, or none folded, it may be larger.
    if (dropped > 0 && position - dropped > 1)
        QVERIFY(size <= historyCapBytes);

    // What is read back is the kept tail of the history.
    const std::optional<HistoryRecord> back = historyFromJson(history);
    QVERIFY(back);
    QCOMPARE(back->position, position - dropped);
    QCOMPARE(back->steps.back().look, record.steps.back().look);
    // Names count from 1, so after 5 folded steps the first one kept is "Step 6".
    QCOMPARE(back->steps.front().name, record.steps[size_t(dropped)].name);
}

// A history whose base alone is over the cap keeps one undo step: the save
// says how many it folded, on standard error and to its caller.
void TestEditHistory::foldedStepsAreNamed()
{
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/folded.nef";
    Look look;
    // One text as long as the cap puts the base over it by itself, so no amount of folding can
    // make this history fit.
    look.recipe.panelsOff = {std::string(size_t(historyCapBytes), 'x')};
    HistoryRecord record;
    record.base = HistoryLook(look);
    for (int i = 1; i <= 4; ++i) {
        look.recipe.exposureEV = i / 10.0;
        record.steps.push_back({"Exposure", look});
    }
    record.position = 4;
    // Descriptor 2 is standard error. The capture has to exist before the save, or the message
    // would be missed.
    StreamCapture err(2);
    QString note;
    saveEditsWithHistory(picture, look, record, &note);
    // The note names the picture by its file name alone, and counts against the four undo steps.
    QCOMPARE(note, QStringLiteral("folded.nef: 3 of 4 undo steps are folded into the start of its saved history, "
                                  "which holds at most 512 KiB"));
    QVERIFY2(err.text().contains(note.toUtf8() + "\n"), err.text());
    QCOMPARE(loadEditsWithHistory(picture)->steps.size(), size_t(1));
}

void TestEditHistory::historyExactlyAtTheCap()
{
    // Two steps; the second carries padding that sets the size to the byte.
    // Text that JSON escapes, and UTF-8, in the base and the steps: the cap
    // measures a history by its parts and must come to the same byte.
    const std::string odd = "tab\t \"quoted\" \\ \u00fc \x01 \u2028 end";
    // Padding is plain letters, which JSON does not escape, so each one adds exactly one byte to
    // the written history.
    const auto record = [&odd](qsizetype padding) {
        HistoryRecord r;
        Look base;
        base.recipe.panelsOff = {odd};
        r.base = base;
        Look first = base;
        first.recipe.exposureEV = 1;
        Look second = first;
        second.recipe.panelsOff = {odd, std::string(size_t(padding), 'p')};
        r.steps = {{"One", first}, {"Two", second}};
        r.position = 2;
        return r;
    };
    // The second step already holds an empty text at padding 0, so its quotes and comma are
    // counted in bare. Padding of historyCapBytes - bare therefore lands on the cap to the byte.
    const qsizetype bare = QJsonDocument(historyToJson(record(0))).toJson(QJsonDocument::Compact).size();
    const QJsonObject atCap = historyToJson(record(historyCapBytes - bare));
    QCOMPARE(QJsonDocument(atCap).toJson(QJsonDocument::Compact).size(), historyCapBytes);
    QCOMPARE(atCap.value("steps").toArray().size(), 2);
    // One byte more and the first step is folded. A size equal to the cap still fits, so the limit
    // is inclusive.
    const QJsonObject over = historyToJson(record(historyCapBytes - bare + 1));
    QCOMPARE(over.value("steps").toArray().size(), 1);
    QCOMPARE(over.value("position").toInt(), 1);
}

void TestEditHistory::reading_data()
{
    QTest::addColumn<QByteArray>("history");
    QTest::addColumn<int>("steps"); // -1: no record
    QTest::addColumn<int>("position");

    // An empty step object has neither a name nor a change, yet counts as a step.
    const QByteArray fiveSteps = R"("base": {"recipe": {}}, "steps": [{}, {}, {}, {}, {}])";
    // A whole number out of range is moved to the nearest end: 7 becomes 5 here, and -2 becomes 0
    // in the next row.
    QTest::newRow("position above") << "{" + fiveSteps + R"(, "position": 7})" << 5 << 5;
    QTest::newRow("position below") << "{" + fiveSteps + R"(, "position": -2})" << 5 << 0;
    QTest::newRow("position as text") << "{" + fiveSteps + R"(, "position": "3"})" << 5 << 0;
    QTest::newRow("position fraction") << "{" + fiveSteps + R"(, "position": 2.5})" << 5 << 0;
    // Too large for an int, so it is read as 0 like text or a fraction, and not moved to 5 as the
    // 7 above is.
    QTest::newRow("position huge") << "{" + fiveSteps + R"(, "position": 1e12})" << 5 << 0;
    QTest::newRow("no position") << "{" + fiveSteps + "}" << 5 << 0;
    // Without a base object or a steps array there is nothing to rebuild from, so there is no
    // record at all, rather than an empty one.
    QTest::newRow("no base") << QByteArray(R"({"steps": [], "position": 0})") << -1 << 0;
    QTest::newRow("base not an object") << QByteArray(R"({"base": [], "steps": []})") << -1 << 0;
    QTest::newRow("steps an object") << QByteArray(R"({"base": {}, "steps": {}})") << -1 << 0;
    // Steps that are not even objects keep their place in the list, so that the position still
    // counts the same steps.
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
    QCOMPARE(changes->steps[0].look.value().recipe.grade, 90.0);
    // The difference names only grade; the exposure of 1 comes from the base.
    QCOMPARE(changes->steps[0].look.value().recipe.exposureEV, 1.0);
    QCOMPARE(changes->steps[0].look.value().whiteBalance, 6);
    QVERIFY(!changes->steps[0].look.value().otherMode.isEmpty());
    QVERIFY(changes->steps[1].look.value().otherMode.isEmpty());
    // A name that is not text is read as empty, and a change that is not an object leaves the Look
    // of the step before.
    QCOMPARE(changes->steps[2].name, std::string());
    QCOMPARE(changes->steps[2].look, changes->steps[1].look);
}

// A history beyond what the reader holds is cut back to the steps nearest
// its position: the oldest undo steps fold into the base, then the last redo
// steps go; the note says which bound cut it.
void TestEditHistory::overlongHistoryIsCutNearItsPosition_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("padding"); // bytes of text in each step
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("first"); // the first step kept, from 1
    QTest::addColumn<int>("kept");
    QTest::addColumn<QString>("note");
    const int mib = 1024 * 1024;
    QTest::newRow("within both bounds") << 10'000 << 0 << 10'000 << 1 << 10'000 << QString();
    QTest::newRow("one step too many, all undone")
        << 10'001 << 0 << 10'001 << 2 << 10'000 << "1 of 10001 history steps (more than 10000)";
    QTest::newRow("one step too many, all to redo")
        << 10'001 << 0 << 0 << 1 << 10'000 << "1 of 10001 history steps (more than 10000)";
    // Four steps of 3 MiB are 12 MiB against a bound of 8. Folding one leaves 9, still too much,
    // so the second undo step goes too and 6 MiB remain.
    QTest::newRow("too much text, the undo steps go first")
        << 4 << 3 * mib << 2 << 3 << 2 << "2 of 4 history steps (more than 8 MiB of them)";
    // With one undo step, folding it leaves 9 MiB, and now the last redo step has to go. Steps 2
    // and 3 are kept.
    QTest::newRow("too much text, then the last redo steps")
        << 4 << 3 * mib << 1 << 2 << 2 << "2 of 4 history steps (more than 8 MiB of them)";
    // The only step is folded although nothing is left after it, so its change lives on in the
    // base.
    QTest::newRow("one step larger than the bound")
        << 1 << 9 * mib << 1 << 2 << 0 << "1 of 1 history steps (more than 8 MiB of them)";
}

void TestEditHistory::overlongHistoryIsCutNearItsPosition()
{
    QFETCH(int, count);
    QFETCH(int, padding);
    QFETCH(int, position);
    QFETCH(int, first);
    QFETCH(int, kept);
    QFETCH(QString, note);
    // Step i sets the exposure to i / 10000, so every state says where it lies.
    QJsonArray steps;
    for (int i = 1; i <= count; ++i) {
        QJsonObject changed{{">recipe", QJsonObject{{"=exposureEV", i / 10000.0}}}};
        // "?" is none of the signs a difference knows, so this text adds to the size that is
        // measured but changes no state.
        if (padding > 0)
            changed.insert("?padding", QString(padding, 'p'));
        steps.append(QJsonObject{{"name", QString::number(i)}, {"changed", changed}});
    }
    std::vector<std::string> cuts;
    const std::optional<HistoryRecord> record = historyFromJson(
        QJsonObject{
            {"base", QJsonObject{{"recipe", QJsonObject{}}}}, {"steps", steps}, {"position", position}},
        &cuts);
    QVERIFY(record);
    QCOMPARE(int(record->steps.size()), kept);
    // The position drops by the number of folded steps. Position 2 with step 3 as the first kept
    // gives 0: both kept steps are to redo.
    QCOMPARE(record->position, std::clamp(position - (first - 1), 0, kept));
    // The base must show the exposure of the last folded step: 2 / 10000 when step 3 is the first
    // kept, and 0 when none was folded.
    QCOMPARE(record->base.value().recipe.exposureEV, (first - 1) / 10000.0);
    if (kept > 0) {
        QCOMPARE(record->steps.front().name, std::to_string(first));
        QCOMPARE(record->steps.back().look.value().recipe.exposureEV, (first + kept - 1) / 10000.0);
        QCOMPARE(record->steps.back().name, std::to_string(first + kept - 1));
    }
    // A history that was not cut must leave no note, which the row with an empty text checks.
    QCOMPARE(cuts.empty() ? QString() : QString::fromStdString(cuts.front()), note);
}

// A history read back is written again from the differences it was read
// with: the steps' Looks are not cut by a save, however much the reader cut
// them when the user stepped to them. New steps follow them as usual.
void TestEditHistory::savedStepsAreWrittenBackAsRead()
{
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/masked.cr3";
    QJsonArray masks;
    // One mask more than the reader keeps, so that the Look in memory and the difference as read
    // are not the same. The masks have no id, so the reader has to give them one.
    for (int i = 0; i < recipelimits::maxMasks + 1; ++i)
        masks.append(QJsonObject{{"stops", 0.5}});
    const QJsonObject history{
        {"base", QJsonObject{{"recipe", QJsonObject{}}}},
        {"steps",
         QJsonArray{QJsonObject{{"name", "Masks"},
                                {"changed", QJsonObject{{">recipe", QJsonObject{{"=masks", masks}}}}}},
                    QJsonObject{{"name", "Exposure"},
                                {"changed", QJsonObject{{">recipe", QJsonObject{{"=exposureEV", 1}}}}}}}},
        {"position", 2}};
    const std::optional<HistoryRecord> read = historyFromJson(history);
    QVERIFY(read);
    const Look top = read->steps[1].look.value();
    QVERIFY(qsizetype(top.recipe.masks.size()) < masks.size()); // cut in memory
    QCOMPARE(top.recipe.exposureEV, 1.0);
    QCOMPARE(read->steps[1].look.value(), top); // the ids the reader gives stay

    HistoryRecord record = *read;
    // The new step is made from the Look the user sees, which has the shorter mask list, and
    // follows steps whose stored form has the full one.
    Look next = top;
    next.recipe.exposureEV = 2;
    record.steps.push_back({"Exposure", next});
    record.position = 3;
    saveEditsWithHistory(picture, next, record);

    const QJsonArray written =
        readJsonFile(editsFilePath(picture)).value("history").toObject().value("steps").toArray();
    QCOMPARE(written.size(), 3);
    // All the masks are in the file again. Had the save differenced the Looks instead, the extra
    // mask would be lost.
    QCOMPARE(written[0]["changed"][">recipe"]["=masks"].toArray().size(), masks.size());
    QCOMPARE(written[1]["changed"].toObject(), history["steps"][1]["changed"].toObject());
    const std::optional<HistoryRecord> back = loadEditsWithHistory(picture);
    QVERIFY(back);
    QCOMPARE(back->position, 3);
    // Compared as bytes, so the ids given to the masks on this second reading must match those of
    // the first.
    for (size_t i = 0; i < 3; ++i)
        QCOMPARE(lookToBytes(back->steps[i].look.value()),
                 lookToBytes(i < 2 ? read->steps[i].look.value() : next));
    QVERIFY(!QFileInfo::exists(editsFilePath(picture) + " (uncut).bak"));
}

void TestEditHistory::failedSaveIsReported()
{
    EditsTestFolders folders;
    folders.blockDataFolder();
    const QString picture = folders.blockedPicture("i.cr3");
    HistoryRecord record;
    // One step is enough to make the history non-empty, so that there is something to save.
    record.steps = {{"Exposure", Look{}}};
    try {
        saveEditsWithHistory(picture, Look{}, record);
        QFAIL("the save did not fail");
    } catch (const std::runtime_error &error) {
        // Only the start of the message is fixed: it names the picture without its folder. What
        // follows the colon is left open.
        QVERIFY2(QString::fromUtf8(error.what()).startsWith("Could not save the edits of i.cr3: "),
                 error.what());
    }
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEditHistory)
#include "tst_edit_history.moc"
