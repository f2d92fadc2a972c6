// White balance and the pickers of the Document on the scripted engine: the
// eight modes and the named lights, the panel's texts, the interim white
// shift, the picks with their clamps and texts, the refinement on a grey card
// of a known cast, and completions that come back too late or fail.

#include "DocumentRig.h"
#include "IsolatedFolders.h"

#include "document/WhiteBalanceLights.h"
#include "platform/AppSettings.h"
#include "recipe/WhiteBalanceNames.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>

using Trigger = std::function<void(Document &)>;

// Drives a real Document through balance changes and picks while the scripted engine supplies the
// answers, so the expected temperatures, tints and texts are known numbers. The tests build their
// own DocumentRig, set the script's answers, act, and wait on idle() or a condition before reading
// the look, the steps, the status and the calls the engine received. Tests of unfinished work hold
// a decode or a load at a gate, look at the Document in that state, then release the gate. The
// temporary folder is shared, and initTestCase must isolate the settings folders before a Document
// is made.
class WhiteBalanceTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls initTestCase before the other slots, and a slot ending in _data fills the rows
    // for the slot of the same name. Renaming one of such a pair without the other leaves the test
    // without its rows.
    void initTestCase();
    void lightsTable_data();
    void lightsTable();
    void modesTable_data();
    void modesTable();
    void filmReferenceFollowsTheStock_data();
    void filmReferenceFollowsTheStock();
    void customSummaryAndDecodingText();
    void settersDecodeOnlyWhatTheModeUses();
    void interimShiftOnlyForBalanceChanges();
    void pickResults_data();
    void pickResults();
    void refinementConvergesOnGreyCard();
    void refinementSettlesAtOnceWhenFirstPickWasRight();
    void refinementEndsWhenTheUserMovesTheBalance();
    void staleCompletionsChangeNothing_data();
    void staleCompletionsChangeNothing();
    void engineFailuresBecomeTheError_data();
    void engineFailuresBecomeTheError();
    void colourMixerDrag();
    void skinTonePick();
    void armingHints();
    void rangeColourPicking();

private:
    QString picture(const QString &name) { return makePictureFile(QDir(dir.filePath("pictures")), name); }
    QTemporaryDir dir;
};

void WhiteBalanceTest::initTestCase()
{
    QVERIFY(dir.isValid());
    isolateFolders(dir.path());
}

// Temperature and tint are read only for rows marked fixed. An x of 0 means that no coordinates
// are checked, only that a white point exists. The unknown and the empty name both expect 5503 K,
// the same temperature as D55.
void WhiteBalanceTest::lightsTable_data()
{
    QTest::addColumn<QString>("light");
    QTest::addColumn<double>("kelvin");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<double>("temperature");
    QTest::addColumn<double>("tint");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::newRow("D50") << "D50" << 5003.0 << true << 5001.8 << 9.601 << 0.34567 << 0.35850;
    QTest::newRow("D55") << "D55" << 5503.0 << true << 5501.5 << 10.011 << 0.33242 << 0.34743;
    QTest::newRow("D65") << "D65" << 6504.0 << true << 6503.01 << 9.786 << 0.31271 << 0.32902;
    QTest::newRow("BB3200") << "BB3200" << 3200.0 << true << 3186.04 << -0.403 << 0.42336 << 0.39895;
    // Illuminant A: its CIE white point, from the temperature alone.
    QTest::newRow("T") << "T" << 2856.0 << false << 0.0 << 0.0 << 0.44757 << 0.40745;
    QTest::newRow("TH-KG3") << "TH-KG3" << 3400.0 << false << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("TH-KG3-L") << "TH-KG3-L" << 3400.0 << false << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("K75P") << "K75P" << 5400.0 << false << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("unknown") << "F11" << 5503.0 << false << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("empty") << "" << 5503.0 << false << 0.0 << 0.0 << 0.0 << 0.0;
}

void WhiteBalanceTest::lightsTable()
{
    QFETCH(QString, light);
    QFETCH(double, kelvin);
    QFETCH(bool, fixed);
    QFETCH(double, temperature);
    QFETCH(double, tint);
    QFETCH(double, x);
    QFETCH(double, y);
    QCOMPARE(lightTemperature(light.toStdString()), kelvin);
    const auto f = fixedLight(light.toStdString());
    QCOMPARE(f.has_value(), fixed);
    // The columns hold doubles but the table holds floats, so the expected values are narrowed
    // first. 5001.8 has no exact float, and comparing the two widths directly would fail.
    if (f) {
        // Single-precision values, exactly.
        QCOMPARE(f->temperature, float(temperature));
        QCOMPARE(f->tint, float(tint));
        QCOMPARE(f->xy[0], float(x));
        QCOMPARE(f->xy[1], float(y));
    }
    // The decode key's white point for a film of this light.
    DocumentRig rig;
    // A decode key in film mode gets its white point from filmLight. Even the unknown and empty
    // names must give one, or a picture on such a film would have no balance to decode with.
    DecodeKey key;
    key.whiteBalance = "film";
    key.filmLight = light.toStdString();
    const auto xy = rig.doc->whitePointXy(key);
    QVERIFY(xy);
    if (x > 0) {
        QVERIFY2(std::abs((*xy)[0] - x) < 0.001 && std::abs((*xy)[1] - y) < 0.001,
                 qPrintable(QStringLiteral("%1, %2").arg((*xy)[0]).arg((*xy)[1])));
    }
}

// Expected values of the fixed lights are written as floats widened to double, because the tint is
// compared within 1e-9. The double nearest 10.011 and the float nearest it can differ by several
// 1e-7, which would fail that check.
void WhiteBalanceTest::modesTable_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("temperature");
    QTest::addColumn<double>("tint");
    QTest::addColumn<double>("kelvin"); // -1: none
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("whitePoint");
    // The picture was shot at 3000 K, tint 5; custom is 4321 K, tint -7;
    // the film's light is D55.
    QTest::newRow("0 film") << 0 << "film"
                            << "Film reference" << double(5501.5f) << double(10.011f) << 5503.0
                            << "D55 · 5503 K" << true;
    QTest::newRow("1 as shot") << 1 << "as-shot"
                               << "As shot" << 3000.0 << 5.0 << -1.0 << "camera as-shot" << true;
    QTest::newRow("2 D55") << 2 << "daylight-d55"
                           << "Daylight D55" << double(5501.5f) << double(10.011f) << 5503.0 << "D55 · 5503 K"
                           << true;
    QTest::newRow("3 daylight") << 3 << "daylight"
                                << "Daylight" << double(6503.01f) << double(9.786f) << 6504.0
                                << "D65 · 6504 K" << true;
    QTest::newRow("4 tungsten 3200") << 4 << "tungsten-3200"
                                     << "Tungsten 3200 K" << double(3186.04f) << double(-0.403f) << 3200.0
                                     << "3200 K" << true;
    QTest::newRow("5 tungsten") << 5 << "tungsten"
                                << "Tungsten" << 2850.0 << 0.0 << 2850.0 << "2850 K" << true;
    QTest::newRow("6 custom") << 6 << "custom"
                              << "Custom" << 4321.0 << -7.0 << 4321.0 << "4321 K · tint -7" << true;
    // 1e6 / ((333.333 - 181.719) * 0.6 + 181.719)
    QTest::newRow("7 lab") << 7 << "lab"
                           << "Lab, partly corrected" << 3667.2 << 3.0 << -1.0 << "lab, 60 % corrected"
                           << true;
    // Outside the modes: decoded as the film reference, shown as nothing.
    QTest::newRow("9 unknown") << 9 << "film"
                               << "" << 5500.0 << 0.0 << -1.0 << "" << true;
}

// Sets the same as-shot and custom values for each row, so a mode that reads the wrong source
// shows a wrong number. The lab row mixes in reciprocal temperature: 1e6/3000 is 333.333 and
// 1e6/5503 is 181.719; 60 % of the way from the second to the first is 272.687, which is 3667.2 K.
// Its tint is 60 % of 5, which is 3.
void WhiteBalanceTest::modesTable()
{
    QFETCH(int, mode);
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(double, temperature);
    QFETCH(double, tint);
    QFETCH(double, kelvin);
    QFETCH(QString, summary);
    QFETCH(bool, whitePoint);
    DocumentRig rig;
    // The as-shot values go in before the picture opens, since they have to be there when its
    // first decode is made.
    rig.script->asShotTemperature = 3000;
    rig.script->asShotTint = 5;
    QVERIFY(rig.openAndSettle(picture("modes.raw")));
    rig.edit([](Recipe &r) { r.filmStock = "kodak_gold_200"; });
    // The custom values are set while another mode is active, which stores them without switching
    // to custom. The mode under test is chosen last.
    rig.doc->setCustomTemperature(4321);
    rig.doc->setCustomTint(-7);
    rig.doc->setWhiteBalanceMode(mode);
    QVERIFY(rig.idle());
    QCOMPARE(whiteBalanceId(mode), id);
    QCOMPARE(whiteBalanceName(mode), name);
    const auto [t, g] = rig.doc->effectiveWhiteBalance();
    // The temperature tolerance is wide enough for the lab row, whose expected 3667.2 is rounded
    // to a tenth. The other rows would pass a much tighter one.
    QVERIFY2(std::abs(t - temperature) < 0.05 && std::abs(g - tint) < 1e-9,
             qPrintable(QStringLiteral("%1 K, tint %2").arg(t, 0, 'f', 3).arg(g)));
    const auto k = rig.doc->whiteBalanceKelvin();
    // A row with -1 expects no value at all, not a value of -1, so presence is compared first and
    // the number only when there is one.
    QCOMPARE(k.has_value(), kelvin >= 0);
    if (k)
        QCOMPARE(*k, kelvin);
    QCOMPARE(rig.doc->whiteBalanceSummary(), summary);
    // Read from the picture on screen after idle(), so this checks the key that was really decoded
    // and not just the setting. Mode 9 has no id of its own and must arrive here as film.
    QCOMPARE(rig.doc->shown()->key.whiteBalance, id.toStdString());
    QCOMPARE(rig.doc->whitePointXy(rig.doc->shown()->key).has_value(), whitePoint);
}

void WhiteBalanceTest::filmReferenceFollowsTheStock_data()
{
    QTest::addColumn<QString>("stock");
    QTest::addColumn<double>("temperature");
    QTest::addColumn<double>("tint");
    QTest::addColumn<QString>("summary");
    QTest::newRow("tungsten film") << "cine_500t" << double(3186.04f) << double(-0.403f)
                                   << "Tungsten · 3200 K";
    QTest::newRow("daylight film") << "kodak_portra_400" << double(5501.5f) << double(10.011f)
                                   << "D55 · 5503 K";
    QTest::newRow("film missing from the pack")
        << "no_such_film" << double(5501.5f) << double(10.011f) << "D55 · 5503 K";
}

// Changes only the film stock while the mode stays at film reference, and expects temperature,
// tint and summary to follow the stock's light. A stock that is not in the pack falls back to D55.
void WhiteBalanceTest::filmReferenceFollowsTheStock()
{
    QFETCH(QString, stock);
    QFETCH(double, temperature);
    QFETCH(double, tint);
    QFETCH(QString, summary);
    DocumentRig rig;
    QVERIFY(rig.openAndSettle(picture("film.raw")));
    // Film reference has to be chosen here, because a newly opened picture starts as shot and
    // would ignore the stock.
    rig.doc->setWhiteBalanceMode(0);
    rig.edit([&](Recipe &r) { r.filmStock = stock.toStdString(); });
    QVERIFY(rig.idle());
    const auto [t, g] = rig.doc->effectiveWhiteBalance();
    QCOMPARE(t, temperature);
    QCOMPARE(g, tint);
    QCOMPARE(rig.doc->whiteBalanceSummary(), summary);
}

void WhiteBalanceTest::customSummaryAndDecodingText()
{
    DocumentRig rig;
    const QString a = picture("summary.raw");
    // Opening decodes: the summary says so.
    rig.doc->open(a);
    // Checked straight after open(), before the event loop runs again, so the decode cannot have
    // been reported as finished yet.
    QVERIFY(rig.doc->decodingNow());
    QCOMPARE(rig.doc->whiteBalanceSummary(), QStringLiteral("decoding…"));
    QVERIFY(rig.idle());
    rig.doc->setCustomWhiteBalance(5499.6, -2.6);
    // A white-balance-only decode waits longer, shown by the interim shift.
    QVERIFY(rig.doc->decodingNow());
    // The summary rounds to whole numbers, 5499.6 to 5500 and -2.6 to -3, and it already shows the
    // new values while their decode is pending. The word decoding is for a picture that has
    // nothing to show yet.
    QCOMPARE(rig.doc->whiteBalanceSummary(), QStringLiteral("5500 K · tint -3"));
    rig.doc->setCustomTint(0);
    // A tint of zero keeps its plus sign.
    QCOMPARE(rig.doc->whiteBalanceSummary(), QStringLiteral("5500 K · tint +0"));
    QVERIFY(rig.idle());
}

// Walks through the setters from least to most effect: the same mode again, a custom value the
// mode does not use, then a setter that switches the mode. The later step counts and the undo
// depend on this order.
void WhiteBalanceTest::settersDecodeOnlyWhatTheModeUses()
{
    DocumentRig rig;
    QVERIFY(rig.openAndSettle(picture("setters.raw")));
    QCOMPARE(rig.doc->currentLook().whiteBalance, 1);
    // Drops the calls made by opening, so that the checks below see only what the setters cause.
    rig.script->clear();

    // The current mode again: no step, and the before view stays on.
    rig.doc->setShowBefore(true);
    QVERIFY(rig.idle());
    rig.doc->setWhiteBalanceMode(1);
    QVERIFY(rig.doc->showBeforeOn());
    QVERIFY(rig.idle());
    QCOMPARE(rig.steps(), std::size_t(0));

    // Custom values while the mode is as shot: nothing decodes or renders.
    rig.script->clear();
    rig.doc->setCustomTemperature(4000);
    // Unlike choosing the current mode again, a changed custom value is an edit. It turns the
    // before view off and makes a step, although no pixel needs decoding or rendering for it.
    QVERIFY(!rig.doc->showBeforeOn());
    QVERIFY(!rig.doc->decodingNow());
    QVERIFY(!rig.doc->renderBusy());
    QVERIFY(rig.idle());
    QVERIFY(rig.script->callsStartingWith("decode").isEmpty());
    QCOMPARE(rig.steps(), std::size_t(1));

    // Setting both switches to custom and decodes with them.
    rig.doc->setCustomWhiteBalance(4100, 3);
    QCOMPARE(rig.doc->currentLook().whiteBalance, 6);
    QVERIFY(rig.idle());
    QCOMPARE(rig.doc->shown()->key.whiteBalance, std::string("custom"));
    QCOMPARE(rig.doc->shown()->key.temperature, 4100.0);
    QCOMPARE(rig.lastLabel(), std::string("White Balance"));
    // One undo takes back both the switch to custom and the new 4100 K. What remains is the 4000 K
    // of the earlier step, with the mode as shot again.
    rig.doc->editHistory().undo();
    QCOMPARE(rig.doc->currentLook().whiteBalance, 1);
    QCOMPARE(rig.doc->currentLook().customTemperature, 4000.0);
}

// While a decode with a new balance is pending, the old pixels are shown through a matrix that
// imitates the new balance. The matrix must exist only when the balance is the sole difference and
// both white points are known.
void WhiteBalanceTest::interimShiftOnlyForBalanceChanges()
{
    DocumentRig rig;
    const QString a = picture("bridge.raw");
    rig.script->asShotTemperature = 3000;
    QVERIFY(rig.openAndSettle(a));
    QVERIFY(!rig.doc->whiteShiftMatrix());

    {
        // The script is read from other threads, so its fields are changed under the lock.
        // Clearing the bridges makes sure that the last entry read below comes from a render after
        // the mode change.
        QMutexLocker l(&rig.script->lock);
        rig.script->holdDecodeOf = "bridge.raw";
        rig.script->bridges.clear();
    }
    rig.doc->setWhiteBalanceMode(5); // tungsten, a white-balance-only change
    // The first decode is the one from opening, the second is the held one for tungsten. Once it
    // has begun it stays at the gate, so the interim state lasts as long as the checks need it.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !rig.script->callsStartingWith("decode").isEmpty() &&
                   rig.script->callsStartingWith("decode").size() == 2;
        },
        5000));
    const auto m = rig.doc->whiteShiftMatrix();
    QVERIFY(m);
    // Balanced for a warmer light than the as-shot 3000 K: bluer.
    const std::array<float, 3> white{1, 1, 1};
    // The matrix is stored by columns, so row r of column c is at c * 3 + r. Reading it by rows
    // would apply the transpose and could turn the comparison of blue with red around.
    std::array<float, 3> shifted{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            shifted[std::size_t(r)] += (*m)[std::size_t(c * 3 + r)] * white[std::size_t(c)];
    QVERIFY2(shifted[2] > shifted[0],
             qPrintable(QStringLiteral("%1 %2 %3").arg(shifted[0]).arg(shifted[1]).arg(shifted[2])));
    // Waits for the render alone. idle() could not be reached here, because the decode is still
    // held.
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->renderBusy(); }, 5000));
    {
        QMutexLocker l(&rig.script->lock);
        QVERIFY(!rig.script->bridges.empty());
        QVERIFY(rig.script->bridges.back());
    }

    // A profile change along with it: no interim shift.
    rig.edit([](Recipe &r) { r.cameraProfile = "Another Profile"; });
    // The profile is part of what the decode bakes in, so a change of white cannot stand in for
    // it. The matrix must go at once, while the decode is still held.
    QVERIFY(!rig.doc->whiteShiftMatrix());
    {
        QMutexLocker l(&rig.script->lock);
        // The hold is lifted before the gate is released, so decodes that start later do not stop
        // there. The gate gets more permits than the one waiting decode needs, which also covers a
        // decode that arrived at it in between.
        rig.script->holdDecodeOf.clear();
    }
    rig.script->decodeGate.release(4);
    QVERIFY(rig.idle());

    // Lab mode with no as-shot value has no white point: no shift either.
    DocumentRig other;
    QVERIFY(other.openAndSettle(picture("bridge-lab.raw")));
    {
        QMutexLocker l(&other.script->lock);
        other.script->holdDecodeOf = "bridge-lab.raw";
    }
    other.doc->setWhiteBalanceMode(7);
    QVERIFY(other.doc->decodingNow());
    QVERIFY(!other.doc->whiteShiftMatrix());
    // Lets the held decode go before the rig goes out of scope.
    other.script->decodeGate.release(4);
}

// A picked spot is held to 1500 to 50000 K and a tint of -150 to 150, the automatic balance to a
// tint of -25 to 25. The look keeps the unrounded value, and only the text is rounded: 5499.5 is
// applied as it is and reported as 5500. An applied temperature of 0 means that the look must not
// change.
void WhiteBalanceTest::pickResults_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<double>("temperature"); // 0: nothing found
    QTest::addColumn<double>("tint");
    QTest::addColumn<double>("appliedTemperature");
    QTest::addColumn<double>("appliedTint");
    QTest::addColumn<QString>("status");
    QTest::newRow("pick clamped") << false << 60000.0 << 170.0 << 50000.0 << 150.0
                                  << "White balanced on the spot picked: 50000 K, tint 150";
    QTest::newRow("pick rounded") << false << 5499.5 << -2.4 << 5499.5 << -2.4
                                  << "White balanced on the spot picked: 5500 K, tint -2";
    QTest::newRow("pick cold end") << false << 900.0 << -151.0 << 1500.0 << -150.0
                                   << "White balanced on the spot picked: 1500 K, tint -150";
    QTest::newRow("pick on a clipped highlight")
        << false << 0.0 << 0.0 << 0.0 << 0.0
        << "Nothing to balance on there: pick something grey or white that is not black or blown out.";
    QTest::newRow("auto tint narrower")
        << true << 4800.0 << -40.0 << 4800.0 << -25.0 << "Auto white balance: 4800 K, tint -25";
    QTest::newRow("auto nothing") << true << 0.0 << 0.0 << 0.0 << 0.0
                                  << "Auto white balance found nothing to go by in this picture.";
}

void WhiteBalanceTest::pickResults()
{
    QFETCH(bool, automatic);
    QFETCH(double, temperature);
    QFETCH(double, tint);
    QFETCH(double, appliedTemperature);
    QFETCH(double, appliedTint);
    QFETCH(QString, status);
    DocumentRig rig;
    // The row's name is part of the file name, so edits kept for one row's picture cannot become
    // the starting look of another row.
    QVERIFY(rig.openAndSettle(picture(QStringLiteral("pick-%1.raw").arg(QTest::currentDataTag()))));
    const Look before = rig.doc->currentLook();
    // An empty optional is how the script says that nothing was found. A temperature of 0 is only
    // the table's way of writing that.
    std::optional<std::pair<double, double>> result;
    if (temperature > 0)
        result = std::pair{temperature, tint};
    (automatic ? rig.script->autoBalance : rig.script->whiteBalancePick) = result;
    // The decode of the new balance shows the idle summary when it lands.
    QStringList statuses;
    // Collects the texts from before the pick on, since the report may be replaced before a later
    // look at the status would catch it.
    connect(rig.doc.get(), &Document::changed, this, [&] { statuses << rig.doc->status(); });
    rig.doc->setPickingWhiteBalance(true);
    if (automatic)
        rig.doc->autoWhiteBalance();
    else
        rig.doc->pickWhiteBalance(PointD{0.4, 0.6});
    QCOMPARE(rig.doc->pickers().whiteBalance, automatic); // a click puts the picker away
    QVERIFY(QTest::qWaitFor([&] { return statuses.contains(status); }, 5000));
    QVERIFY(rig.idle());
    // The report speaks of the pick while it stands; the next edit ends it.
    const auto nextEditEndsTheReport = [&] {
        // Clarity has nothing to do with the balance, so this shows that an unrelated edit is
        // enough to end the report. It changes the look, so it has to run after the checks of look
        // and steps.
        Recipe edited = rig.doc->currentLook().recipe;
        edited.clarity += 5;
        rig.doc->setRecipe(edited);
        QCOMPARE(rig.doc->status(), rig.doc->statusSummary());
    };
    if (appliedTemperature == 0) {
        QVERIFY(rig.doc->currentLook() == before);
        QCOMPARE(rig.steps(), std::size_t(0));
        nextEditEndsTheReport();
        return;
    }
    QCOMPARE(rig.doc->currentLook().whiteBalance, 6);
    QCOMPARE(rig.doc->currentLook().customTemperature, appliedTemperature);
    QCOMPARE(rig.doc->currentLook().customTint, appliedTint);
    QCOMPARE(rig.steps(), std::size_t(1));
    QCOMPARE(rig.lastLabel(), std::string(automatic ? "Auto White Balance" : "White Balance Picker"));
    nextEditEndsTheReport();
}

// A pick is applied, decoded and measured again at the same spot until it settles. With a tenth of
// the remaining cast missed each time, about a tenth is left after the first pick and a hundredth
// after the second, so the balance closes in on the card.
void WhiteBalanceTest::refinementConvergesOnGreyCard()
{
    DocumentRig rig;
    QVERIFY(rig.openAndSettle(picture("card.raw")));
    // A grey card lit at 4000 K, tint 8; each measurement misses a tenth of
    // the cast the decode on screen still has.
    rig.script->greyCard = std::pair{4000.0, 8.0};
    rig.script->pickerMiss = 0.1;
    rig.doc->pickWhiteBalance(PointD{0.5, 0.5});
    // Both waits are needed. No refinement exists until the first answer arrives, so waiting only
    // for its absence would succeed before anything had happened.
    QVERIFY(QTest::qWaitFor([&] { return rig.doc->pickers().refinement.has_value(); }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->pickers().refinement.has_value(); }, 5000));
    QVERIFY(rig.idle());
    const Look &look = rig.doc->currentLook();
    QCOMPARE(look.whiteBalance, 6);
    // Compared as reciprocal temperature, in which equal steps are about equally visible. Here
    // 4000 K is 250, and a difference of 1 is about 16 K.
    QVERIFY2(std::abs(1e6 / look.customTemperature - 1e6 / 4000) < 1,
             qPrintable(QString::number(look.customTemperature)));
    QVERIFY2(std::abs(look.customTint - 8) < 0.5, qPrintable(QString::number(look.customTint)));
    // The first pick and two refinements, each on its own decode.
    QCOMPARE(rig.script->callsStartingWith("pickWhiteBalance").size(), 3);
    // The picture on screen must be decoded with the final balance, not with that of an earlier
    // round.
    QCOMPARE(rig.doc->shown()->key.temperature, look.customTemperature);
    // One step for the whole pick; undo leaves the picked balance entirely.
    QCOMPARE(rig.steps(), std::size_t(1));
    QCOMPARE(rig.lastLabel(), std::string("White Balance Picker"));
    QCOMPARE(rig.doc->status(), QStringLiteral("White balanced on the spot picked: %1 K, tint 8")
                                    .arg(std::lround(look.customTemperature)));
    rig.doc->editHistory().undo();
    QCOMPARE(rig.doc->currentLook().whiteBalance, 1);
}

void WhiteBalanceTest::refinementSettlesAtOnceWhenFirstPickWasRight()
{
    DocumentRig rig;
    QVERIFY(rig.openAndSettle(picture("exact.raw")));
    rig.script->greyCard = std::pair{4000.0, 8.0};
    rig.script->pickerMiss = 0;
    rig.doc->pickWhiteBalance(PointD{0.5, 0.5});
    QVERIFY(QTest::qWaitFor([&] { return rig.doc->pickers().refinement.has_value(); }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->pickers().refinement.has_value(); }, 5000));
    QVERIFY(rig.idle());
    // Even an exact first answer is measured once more on its own decode. That second measurement
    // agrees, which ends the refinement.
    QCOMPARE(rig.script->callsStartingWith("pickWhiteBalance").size(), 2);
    QCOMPARE(rig.doc->currentLook().customTemperature, 4000.0);
    QCOMPARE(rig.doc->status(), QStringLiteral("White balanced on the spot picked: 4000 K, tint 8"));
    QCOMPARE(rig.steps(), std::size_t(1));

    // Picked again: nothing changes and nothing decodes, yet the record is
    // measured once and ends rather than waiting for a decode.
    rig.doc->pickWhiteBalance(PointD{0.5, 0.5});
    // Two calls came from the first pick. The repeated one adds its own measurement and one check,
    // which makes four. No decode follows an unchanged balance, so a refinement that waited for
    // one would never end.
    QVERIFY(
        QTest::qWaitFor([&] { return rig.script->callsStartingWith("pickWhiteBalance").size() == 4; }, 5000));
    QVERIFY(rig.idle());
    QVERIFY(!rig.doc->pickers().refinement.has_value());
    QCOMPARE(rig.steps(), std::size_t(1));
}

void WhiteBalanceTest::refinementEndsWhenTheUserMovesTheBalance()
{
    DocumentRig rig;
    QVERIFY(rig.openAndSettle(picture("moved.raw")));
    rig.script->greyCard = std::pair{4000.0, 8.0};
    rig.doc->pickWhiteBalance(PointD{0.5, 0.5});
    // At this point the first answer has been applied and its decode is pending, which is the
    // moment at which the user's change has to win.
    QVERIFY(QTest::qWaitFor([&] { return rig.doc->pickers().refinement.has_value(); }, 5000));
    // The slider moves before the picked balance is decoded.
    rig.doc->setCustomTemperature(4500);
    QVERIFY(rig.idle());
    QVERIFY(!rig.doc->pickers().refinement.has_value());
    // One call means that no second measurement was made, so nothing could overwrite the 4500 K
    // set by hand.
    QCOMPARE(rig.script->callsStartingWith("pickWhiteBalance").size(), 1);
    QCOMPARE(rig.doc->currentLook().customTemperature, 4500.0);
}

// Each row starts one kind of pick through the Document. The failure test uses the same rows, so a
// new kind of pick added here is checked for late answers and for engine errors alike.
void WhiteBalanceTest::staleCompletionsChangeNothing_data()
{
    QTest::addColumn<Trigger>("pick");
    QTest::newRow("white balance") << Trigger([](Document &d) { d.pickWhiteBalance(PointD{0.5, 0.5}); });
    QTest::newRow("auto white balance") << Trigger([](Document &d) { d.autoWhiteBalance(); });
    QTest::newRow("skin tone") << Trigger([](Document &d) { d.pickSkinTone(PointD{0.5, 0.5}); });
    QTest::newRow("range colour") << Trigger([](Document &d) { d.pickRangeColor(PointD{0.5, 0.5}); });
    // The drag comes before the weights are known, so it is kept until they arrive. A late answer
    // could therefore change the colour mix if it were not dropped.
    QTest::newRow("colour mixer") << Trigger([](Document &d) {
        d.setColorMixerPicking(1);
        d.pickColorMixerHue(PointD{0.5, 0.5});
        d.dragColorMixer(40);
    });
}

void WhiteBalanceTest::staleCompletionsChangeNothing()
{
    QFETCH(Trigger, pick);
    DocumentRig rig;
    // All the pickers get a real answer. Without one, a pick would change nothing anyway and the
    // test would pass without proving that late answers are dropped.
    rig.script->whiteBalancePick = std::pair{3000.0, 4.0};
    rig.script->autoBalance = std::pair{3000.0, 4.0};
    rig.script->skin = std::array<double, 3>{0.7, 0.04, 0.05};
    rig.script->rangeColour = std::array<double, 3>{60, 10, 20};
    rig.script->mixerWeights = std::array<float, 8>{1, 1, 1, 1, 1, 1, 1, 1};
    const QString a = picture("stale-a.raw"), b = picture("stale-b.raw");
    QVERIFY(rig.openAndSettle(a));
    // Picture B's load holds the render thread; the pick on A queues behind
    // it and its answer lands after B is open.
    {
        QMutexLocker l(&rig.script->lock);
        rig.script->holdLoadOf = "stale-b.raw";
    }
    // Taken before B opens, as the look B should have when no pick has touched it.
    const Look expected = rig.doc->lookFor(b);
    rig.doc->open(b);
    // The pick must not be sent before the load has reached the render thread. Sent earlier, it
    // could be answered while A is still open and would then be a valid pick.
    QVERIFY(QTest::qWaitFor([&] { return rig.script->calls().contains("load stale-b.raw"); }, 5000));
    pick(*rig.doc);
    rig.script->loadGate.release();
    QVERIFY(QTest::qWaitFor([&] { return rig.doc->currentFile() == b; }, 5000));
    // Gives an answer still on its way time to be delivered, so that a wrongly applied one shows
    // in the checks below.
    QTest::qWait(20);
    QVERIFY(rig.idle());
    QVERIFY(rig.doc->currentLook() == expected);
    QCOMPARE(rig.doc->status(), rig.doc->statusSummary());
    QCOMPARE(rig.steps(), std::size_t(0));
    QVERIFY(rig.doc->error().isEmpty());
    QVERIFY(!rig.doc->pickers().refinement.has_value());
}

void WhiteBalanceTest::engineFailuresBecomeTheError_data()
{
    staleCompletionsChangeNothing_data();
}

void WhiteBalanceTest::engineFailuresBecomeTheError()
{
    QFETCH(Trigger, pick);
    // The first text must reach the user word for word. For bad_alloc only the presence of an
    // error is checked, not its wording.
    for (const std::string failure : {"the device was lost", "bad_alloc"}) {
        DocumentRig rig;
        QVERIFY(rig.openAndSettle(picture("fails.raw")));
        const Look before = rig.doc->currentLook();
        rig.script->pickerFailure = failure;
        pick(*rig.doc);
        QVERIFY(QTest::qWaitFor([&] { return !rig.doc->error().isEmpty(); }, 5000));
        if (failure != "bad_alloc")
            QCOMPARE(rig.doc->error(), QString::fromStdString(failure));
        QVERIFY(rig.idle());
        // The colour mixer row has a drag waiting for its weights, and a failed pick must not
        // apply it either.
        QVERIFY(rig.doc->currentLook() == before);
        QCOMPARE(rig.steps(), std::size_t(0));
    }
}

// A drag adds its distance times each band's weight to the hue the band had at the click, rounds,
// and holds the result at 100. For a drag of 30, band 0 goes from 90 by 15 to 105 and is held at
// 100, band 1 goes to 30 and band 7 from 0 by 7.5 to 8.
void WhiteBalanceTest::colourMixerDrag()
{
    DocumentRig rig;
    QVERIFY(rig.openAndSettle(picture("mixer.raw")));
    rig.edit([](Recipe &r) {
        r.colorMix.hue[0] = 90;
        r.colorMix.saturation[0] = 33;
    });
    QVERIFY(rig.idle());
    const auto stepsBefore = rig.steps();
    rig.script->mixerWeights = std::array<float, 8>{0.5f, 1, 0, 0, 0, 0, 0, 0.25f};
    *rig.buttonDown = true; // one drag, one step
    // No tool armed: a drag does nothing.
    rig.doc->dragColorMixer(30);
    // Tool 1 changes the hue, so the saturation of 33 set above must come through the drag
    // unchanged.
    rig.doc->setColorMixerPicking(1);
    rig.doc->pickColorMixerHue(PointD{0.3, 0.3});
    // Dragged before the weights came back: applied when they do.
    rig.doc->dragColorMixer(30);
    QTRY_COMPARE(rig.doc->currentLook().recipe.colorMix.hue[1], 30.0);
    const auto &mix = rig.doc->currentLook().recipe.colorMix;
    QCOMPARE(mix.hue[0], 100.0); // 105 held at the end of the range
    QCOMPARE(mix.hue[7], 8.0);   // 7.5 rounded away from zero
    QCOMPARE(mix.saturation[0], 33.0);
    // Later drags start again from the values at the click.
    rig.doc->dragColorMixer(-25);
    // 90 - 12.5 is 77.5, rounded to 78. Counting from the held value of 100 would give 87.5, so
    // this tells the two ways apart.
    QCOMPARE(mix.hue[0], 78.0); // 77.5
    QCOMPARE(mix.hue[1], -25.0);
    QCOMPARE(mix.hue[7], -6.0); // -6.25
    rig.doc->endColorMixerDrag();
    // After the end of the drag the click's values are gone, and a further movement does nothing
    // until there is a new click.
    rig.doc->dragColorMixer(60);
    QCOMPARE(mix.hue[1], -25.0);
    *rig.buttonDown = false;
    QVERIFY(rig.idle());
    // The button was down throughout, so the separate changes of the drag were gathered into a
    // single step.
    QCOMPARE(rig.steps(), stepsBefore + 1);
}

void WhiteBalanceTest::skinTonePick()
{
    DocumentRig rig;
    QVERIFY(rig.openAndSettle(picture("skin.raw")));
    rig.edit([](Recipe &r) { r.skinTone.range = 44; });
    QVERIFY(rig.idle());
    const auto stepsBefore = rig.steps();
    // Outside the picture: nothing.
    rig.doc->setPickingSkinTone(true);
    // A click beside the picture still puts the picker away, but it makes no step and leaves the
    // skin tone unpicked.
    rig.doc->pickSkinTone(PointD{1.4, 0.5});
    QVERIFY(!rig.doc->pickers().skinTone);
    QTest::qWait(20);
    QVERIFY(rig.idle());
    QCOMPARE(rig.steps(), stepsBefore);
    QVERIFY(!rig.doc->currentLook().recipe.skinTone.picked);

    rig.script->skin = std::array<double, 3>{0.62, -0.03, -0.04};
    rig.doc->pickSkinTone(PointD{0.5, 0.5});
    QTRY_VERIFY(rig.doc->currentLook().recipe.skinTone.picked);
    const auto &skin = rig.doc->currentLook().recipe.skinTone;
    // The hue is the angle of the last two numbers. For -0.03 and -0.04 both are negative, so it
    // is about -126.87 degrees; a plain arctangent of their ratio would give 53.13. The chroma is
    // their length, 0.05.
    QVERIFY(std::abs(skin.hue - -126.8698976) < 1e-6);
    QVERIFY(std::abs(skin.chroma - 0.05) < 1e-12);
    QCOMPARE(skin.lightness, 0.62);
    // The range set before the pick is the user's own and must survive it.
    QCOMPARE(skin.range, 44.0);
    QVERIFY(rig.idle());
    QCOMPARE(rig.lastLabel(), std::string("Pick Skin Tone"));
    QCOMPARE(rig.doc->status(), rig.doc->statusSummary());
}

// Arms one picker after another without switching any off by hand. Each one armed has to put the
// previous one away and replace its hint.
void WhiteBalanceTest::armingHints()
{
    DocumentRig rig;
    QVERIFY(rig.openAndSettle(picture("arming.raw")));
    Document &d = *rig.doc;
    d.setPickingPrintNeutral(true);
    QCOMPARE(d.status(),
             QStringLiteral(
                 "Click something in the print that should print neutral grey or white. Escape cancels."));
    d.setPickingWhiteBalance(true);
    QVERIFY(!d.pickers().printNeutral);
    QCOMPARE(d.status(),
             QStringLiteral("Click something in the picture that should be neutral grey or white (not "
                            "blown out). Escape cancels."));
    d.setPickingSkinTone(true);
    QVERIFY(!d.pickers().whiteBalance);
    QCOMPARE(d.status(), QStringLiteral("Click some skin in the picture. Escape cancels."));
    // A tool number past the end is held at the last one, so 9 becomes 3, the luminance tool.
    d.setColorMixerPicking(9);
    QCOMPARE(d.pickers().colorMixer, 3);
    QVERIFY(!d.pickers().skinTone);
    QCOMPARE(d.status(), QStringLiteral("Click and drag up or down on a color in the picture to change its "
                                        "luminance. Escape puts the tool away."));
    d.setColorMixerPicking(2);
    QVERIFY(d.status().contains(QLatin1String("change its saturation.")));
    // Tool 0 means none: the hint goes and the usual summary returns.
    d.setColorMixerPicking(0);
    QCOMPARE(d.status(), d.statusSummary());
    QCOMPARE(d.jobProgress(), 1.0);
}

void WhiteBalanceTest::rangeColourPicking()
{
    DocumentRig rig;
    QVERIFY(rig.openAndSettle(picture("range.raw")));
    Document &d = *rig.doc;
    rig.edit([](Recipe &r) {
        for (const char *id : {"m1", "m2"}) {
            LocalMask m;
            m.id = id;
            m.range.kind = "brightness";
            r.masks.push_back(m);
        }
    });
    QVERIFY(rig.idle());
    // Created only after idle(), so that signals from opening and from adding the masks are not
    // counted.
    QSignalSpy changed(&d, &Document::changed);

    // Arming emits once; arming again changes nothing.
    d.setPickingRangeColor(true);
    d.setPickingRangeColor(true);
    QVERIFY(d.pickers().rangeColor);
    QCOMPARE(changed.size(), 1);

    // It puts another armed picker and its hint away, and white balance puts it away.
    d.setPickingRangeColor(false);
    d.setPickingSkinTone(true);
    d.setPickingRangeColor(true);
    QVERIFY(!d.pickers().skinTone);
    QCOMPARE(d.status(), d.statusSummary());
    d.setPickingWhiteBalance(true);
    QVERIFY(!d.pickers().rangeColor);
    d.setPickingWhiteBalance(false);

    // Armed, a pick goes to the mask selected at the click and switches picking off.
    rig.script->rangeColour = std::array<double, 3>{61.0, 4.0, -7.0};
    d.selectMask("m1");
    d.setPickingRangeColor(true);
    // The selection moves after arming, which shows that the mask selected at the click gets the
    // colour. It also shows that selecting another mask leaves the picker armed.
    d.selectMask("m2");
    d.pickRangeColor(PointD{0.5, 0.5});
    QVERIFY(!d.pickers().rangeColor);
    QTRY_VERIFY(d.currentLook().recipe.masks[1].range.picked);
    const MaskRange &picked = d.currentLook().recipe.masks[1].range;
    // The pick turns a brightness range into a color range by itself, while the mask that was
    // selected on arming keeps its kind.
    QCOMPARE(picked.kind, std::string("color"));
    QCOMPARE(picked.l, 61.0);
    QCOMPARE(picked.b, -7.0);
    QCOMPARE(d.currentLook().recipe.masks[0].range.kind, std::string("brightness"));
    QCOMPARE(rig.lastLabel(), std::string("Pick Range Color"));
}

// The test class is declared in a source file, so the code moc generates for it has to be included
// below the class.
QTEST_MAIN(WhiteBalanceTest)
#include "tst_document_whitebalance.moc"
