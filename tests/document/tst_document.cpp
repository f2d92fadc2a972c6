// The Document driven by the scripted engine on its real render thread:
// opening, decode reuse and its memory rules, render requests, saving, the
// export of the open picture, decode keys and the new-picture defaults.

#include "FileSizeLimit.h"
#include "IsolatedFolders.h"
#include "ScriptedEngine.h"
#include "StreamCapture.h"

#include "document/Document.h"
#include "io/CacheFiles.h"
#include "platform/AppSettings.h"
#include "recipe/EditHistory.h"
#include "recipe/EditsFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Unit for the sizes in keptDecodeMemoryRules_data, in 64 bits like the quint64 columns it fills.
// That table also writes 200 MiB out in bytes as 209715200, which is 200 * MiB.
constexpr std::uint64_t MiB = 1024 * 1024;

// A Document on a ScriptedEngine, whose script and mouse button the test controls from outside.
// The script sits in a shared_ptr because the engine factory holds it as well, so a test can keep
// a copy and read the call log after the Document is gone, as teardownWithWorkQueued does.
struct Rig {
    std::shared_ptr<EngineScript> script = std::make_shared<EngineScript>();
    // Shared on the heap because both button hooks below capture the pointer by value. A test that
    // flips this one flag changes what the Document and its edit history see at their next
    // question.
    std::shared_ptr<bool> buttonDown = std::make_shared<bool>(false);
    std::unique_ptr<Document> doc;

    explicit Rig(Document::Timing timing = fastTiming())
    {
        Document::Platform platform;
        platform.primaryButtonDown = [down = buttonDown] { return *down; };
        // Answers with no memory reading, so the free memory of the machine running the tests does
        // not reach the Document through this hook.
        platform.memory = [] { return std::optional<memstatus::SystemMemory>(); };
        // The factory captures this copy instead of the Rig, so the engine shares ownership of the
        // script and does not depend on the Rig's own member.
        auto s = script;
        doc = std::make_unique<Document>(
            makeAppData(), [s](const AppData &) { return std::make_unique<ScriptedEngine>(s); }, platform,
            timing);
        // The history asks for the button through its own hook. It must read the same flag as the
        // platform hook, or a drag would count as a drag for the renders and not for the undo
        // steps.
        doc->editHistory().pressed = [down = buttonDown] { return *down; };
    }
    ~Rig()
    {
        // Lets renders still held at the gate go on before the Document is destroyed. Its teardown
        // runs the work queued on the render thread, which could not finish while a render waits
        // at a closed gate.
        script->renderGate.release(100);
        doc.reset();
    }

    // Short delays, so that debounces, drag polls and saves fire within a few turns of the event
    // loop. A test that needs a wider window copies this and raises one field, as
    // secondOpenWithinDebounceDropsFirst does with decodeDebounce.
    static Document::Timing fastTiming()
    {
        Document::Timing t;
        t.decodeDebounce = 1;
        t.whiteBalanceDebounce = 5;
        t.whiteBalanceDragCheck = 5;
        t.dragPoll = 5;
        t.save = 5;
        t.keepPreview = 100000; // kept previews are tested on their own
        t.rerender = 5;
        return t;
    }

    // Opens and waits until the picture's first render landed.
    bool openAndSettle(const QString &path)
    {
        doc->open(path);
        // The three conditions belong together: the current file changes only once the new picture
        // has loaded, and its first render comes after that. The result is false after five
        // seconds, so callers wrap the call in QVERIFY.
        return QTest::qWaitFor(
            [&] { return doc->currentFile() == path && !doc->isLoading() && !doc->renderBusy(); }, 5000);
    }
    // Waits for decodes, renders and a pending open, whichever picture is shown. It does not wait
    // for saves, undo steps or exports, which the tests await on their own. After a failed load
    // the picture stays pending, so this would time out there.
    bool idle()
    {
        return QTest::qWaitFor(
            [&] { return !doc->decodingNow() && !doc->renderBusy() && doc->pendingFile().isEmpty(); }, 5000);
    }
};

QString makeFile(const QDir &dir, const QString &name, const QByteArray &content = "raw")
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

} // namespace

// Lets a std::function travel through a QtTest data column and QFETCH. The macro has to stand
// outside any namespace and before the first use of the type, which the alias Reading names
// further down.
Q_DECLARE_METATYPE(std::function<QString(const Document &)>)

class DocumentTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs initTestCase first and then the other slots in the order they are declared here.
    // A slot ending in _data supplies the rows for the slot of the same name and is not run as a
    // test itself.
    void initTestCase();
    void firstRunDefaults();
    void settingsReadAtConstruction_data();
    void settingsReadAtConstruction();
    void openShowsPictureAndStatus();
    void secondOpenWithinDebounceDropsFirst();
    void failedOpenKeepsPreviousPicture();
    void keptDecodesReusedOnlyForUnchangedFile();
    void keptDecodeMemoryRules_data();
    void keptDecodeMemoryRules();
    void decodeFieldRoundTripDecodesNothing();
    void oneRenderInFlightPlusOneRepeat();
    void dragRendersHalfThenTwoFull();
    void failedRenderKeepsImage();
    void keptPreviewWrittenOnceAndShownOnOpen();
    void renderReplacingKeptPreviewReports();
    void editsSavedOnceAfterBurst();
    void failedSaveIsTriedAgain();
    void unreadableEditsAreNeverSavedOver();
    void editsAndHistoryTakenFromFile();
    void historyThatDoesNotMatchIsIgnored();
    void historyElsewhereGoesToTheFallbackWhereItCannotBeKept();
    void foldedUndoStepsAreShown();
    void longSavedHistoryOutlivesTheFirstSave();
    void longestSavedHistoryOpensCutBack();
    void revisitedPictureKeepsItsLook();
    void rememberedPicturesAreBounded();
    void exportOfOpenPicture();
    void exportNeverOverThePicturesOwnFiles();
    void batchReadsCameraJpegBesideEachDecode();
    void decodeKeys();
    void newPictureDefaults();
    void teardownWithWorkQueued();

private:
    // The root of the files the tests make, removed with the test object. The tests work in
    // subfolders of it, so that equal names such as a.raw do not meet. The two tests that use
    // "history-long" do share one.
    QTemporaryDir dir;
};

void DocumentTest::initTestCase()
{
    QVERIFY(dir.isValid());
    isolateFolders(dir.path());
}

// Builds three Documents one after another on differently prepared settings, because defaults and
// migrations are applied while a Document is constructed. Each Rig sits in its own block, so the
// old Document is gone before the store is changed for the next.
void DocumentTest::firstRunDefaults()
{
    AppSettings *s = appSettings();
    // Clears what a first run would not find. Without this, settings written by an earlier
    // Document would hide the defaults checked below.
    for (const char *k : {"newPictures/mode", "newPictures/labMode", "newPictures/film", "newRawEngine",
                          "defaults/rawEditFirst", "defaults/rawV2", "defaults/filmEditFrontier",
                          "defaults/filmEditPrint", "previewSize"})
        s->remove(QLatin1String(k));
    {
        Rig rig;
        // Read from the store and not from the Document: constructing it has written the defaults
        // back.
        QCOMPARE(s->value("newPictures/mode").toString(), QStringLiteral("raw"));
        QCOMPARE(s->value("newPictures/labMode").toString(), QStringLiteral("film"));
        const Recipe &film = rig.doc->newPicturesFilmRecipe();
        QCOMPARE(film.filmStock, std::string("kodak_gold_200"));
        QCOMPARE(film.printStock, std::string("kodak_ektacolor_edge"));
        QCOMPARE(film.labScan, std::string("frontier_sp3000"));
        QVERIFY(film.scanFilm.value_or(false));
        QCOMPARE(rig.doc->newRawEngineId(), std::string("pure2"));
        // A first run also sets these flags. With a flag set, the matching change to old settings
        // is not made at a later start, so what the user chooses afterwards stands.
        for (const char *k : {"defaults/rawEditFirst", "defaults/rawV2", "defaults/filmEditFrontier",
                              "defaults/filmEditPrint"})
            QVERIFY2(s->value(QLatin1String(k)).toBool(), k);
    }
    // A store left by an earlier version.
    s->setValue("newPictures/mode", "film");
    // With this flag missing, the stored "film" counts as an old choice: the mode becomes 1, RAW
    // Edit, while the lab mode becomes 2, so Film Edit is still what the user returns to.
    s->remove("defaults/rawEditFirst");
    s->setValue("previewSize", 3000);
    {
        Rig rig;
        QCOMPARE(rig.doc->newPicturesModeNow(), 1);
        QCOMPARE(rig.doc->newPicturesLabModeNow(), 2);
        QCOMPARE(rig.doc->chosenPreviewSize(), 0); // not offered: automatic
    }
    // The same kind of change for the RAW engine: with its flag missing, a stored "pure" is read
    // as "pure2".
    s->setValue("newRawEngine", "pure");
    s->remove("defaults/rawV2");
    s->setValue("previewSize", 4096);
    {
        Rig rig;
        QCOMPARE(rig.doc->newRawEngineId(), std::string("pure2"));
        QCOMPARE(rig.doc->effectivePreviewSize(), 4096);
    }
    // The store is shared with the tests that follow, and a size left here would become their
    // preview size.
    s->remove("previewSize");
}

using Reading = std::function<QString(const Document &)>;

// Each row stores one value under one key and names a function that reads the result from a new
// Document. The readers return text, so numbers, colours and modes fit in one column.
void DocumentTest::settingsReadAtConstruction_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<Reading>("read");
    QTest::addColumn<QString>("expected");
    const Reading brush = [](const Document &d) { return QString::number(d.brushSizeNow()); };
    const Reading radius = [](const Document &d) { return QString::number(d.spotRadiusNow()); };
    const Reading feather = [](const Document &d) { return QString::number(d.spotFeatherNow()); };
    // Joins the outline mode in force and the last one that showed outlines. "never" gives
    // "never/always", because it is not itself a mode to go back to, while "auto" gives
    // "auto/auto".
    const Reading outlines = [](const Document &d) {
        return QString::fromStdString(d.spotOutlinesNow() + "/" + d.lastSpotOutlinesNow());
    };
    // The form with alpha, so that a colour of the right hue but the wrong opacity fails too.
    // "blue" has to come out as #ff0000ff, fully opaque.
    const Reading colour = [](const Document &d) { return d.overlayColorNow().name(QColor::HexArgb); };
    const Reading mode = [](const Document &d) { return QString::number(d.newPicturesModeNow()); };
    QTest::newRow("brush size clamped") << "brushSize" << QVariant(1.0) << brush << "0.4";
    QTest::newRow("spot radius clamped") << "spotRadius" << QVariant(0) << radius << "0.001";
    QTest::newRow("spot feather clamped") << "spotFeather" << QVariant(-1) << feather << "0";
    QTest::newRow("unknown outlines")
        << "spotOutlines" << QVariant("sometimes") << outlines << "always/always";
    QTest::newRow("never outlines") << "spotOutlines" << QVariant("never") << outlines << "never/always";
    QTest::newRow("auto outlines") << "spotOutlines" << QVariant("auto") << outlines << "auto/auto";
    QTest::newRow("no colour name") << "maskOverlayColor" << QVariant("not a colour") << colour
                                    << "#ffff283c";
    QTest::newRow("a colour name") << "maskOverlayColor" << QVariant("blue") << colour << "#ff0000ff";
    // A preset mode with a preset named is 3, as newPictureDefaults shows. With none named it is
    // read as 0.
    QTest::newRow("preset mode without a preset") << "newPictures/mode" << QVariant("preset") << mode << "0";
}

void DocumentTest::settingsReadAtConstruction()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(Reading, read);
    QFETCH(QString, expected);
    AppSettings *s = appSettings();
    s->setValue("defaults/rawEditFirst", true); // no migration between the store and the read
    s->setValue("newPictures/preset", QString());
    s->setValue(key, stored);
    Rig rig;
    QCOMPARE(read(*rig.doc), expected);
    // Takes the key out again so that the next row and the next tests find its default.
    s->remove(key);
}

void DocumentTest::openShowsPictureAndStatus()
{
    QDir d(dir.filePath("open"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw");
    Rig rig;
    QCOMPARE(rig.doc->status(), QStringLiteral("Open a RAW file to begin"));
    rig.doc->open(a);
    // open() sets this status itself. The decode waits for its debounce timer, and no event has
    // been handled yet at this point.
    QCOMPARE(rig.doc->status(), QStringLiteral("Opening a.raw…"));
    QVERIFY(rig.doc->isLoading());
    // Asks again for the picture that is already pending. The count of decodes at the end shows
    // that this starts no second one.
    QVERIFY(rig.openAndSettle(a));
    QCOMPARE(rig.doc->status(), QStringLiteral("300x200  ·  Scripted Camera"));
    QVERIFY(!rig.doc->image().isNull());
    // Only the first three calls are compared, since more renders may follow. The number after
    // "render" is no count of renders: in dragRendersHalfThenTwoFull five renders of one picture
    // all carry 1.
    QCOMPARE(rig.script->calls().mid(0, 3), QStringList({"decode a.raw", "load a.raw", "render 1 full"}));
    // Opening the open picture again decodes nothing.
    rig.doc->open(a);
    QVERIFY(rig.idle());
    QCOMPARE(rig.script->callsStartingWith("decode").size(), 1);
}

void DocumentTest::secondOpenWithinDebounceDropsFirst()
{
    QDir d(dir.filePath("debounce"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw"), b = makeFile(d, "b.raw");
    Document::Timing t = Rig::fastTiming();
    // Wide enough that the second open arrives before the first one's decode starts. Both calls
    // run without a turn of the event loop between them, so the timer cannot fire in between.
    t.decodeDebounce = 40;
    Rig rig(t);
    rig.doc->open(a);
    rig.doc->open(b);
    QVERIFY(rig.openAndSettle(b));
    QCOMPARE(rig.script->callsStartingWith("decode"), QStringList({"decode b.raw"}));
}

// Two kinds of failure. A load that fails after a good decode leaves the open pending to be tried
// again. A decode that fails ends the open and leaves the shown picture, its Look, its history and
// its status as they were.
void DocumentTest::failedOpenKeepsPreviousPicture()
{
    QDir d(dir.filePath("fail"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw"), bad = makeFile(d, "bad.raw"), big = makeFile(d, "big.raw");
    Rig rig;
    rig.script->decodeFailures["bad.raw"] = "the file is not a picture";
    rig.script->decodeFailures["big.raw"] = "bad_alloc";
    rig.script->loadFailures["a.raw"] = "the device was lost";
    rig.doc->open(a);
    // A failed load keeps the open pending, so the next source check asks again.
    QVERIFY(QTest::qWaitFor([&] { return rig.doc->error() == "the device was lost"; }, 5000));
    QCOMPARE(rig.doc->pendingFile(), a);
    QVERIFY(!rig.doc->decodingNow());
    rig.script->loadFailures.clear();
    QVERIFY(rig.openAndSettle(a));
    Recipe r = rig.doc->currentLook().recipe;
    // Gives the picture a Look and a history that differ from a freshly opened one, so that the
    // comparisons after the failed opens would notice a reset.
    r.exposureEV = 1.5;
    rig.doc->setRecipe(r);
    QVERIFY(rig.idle());
    const Look before = rig.doc->currentLook();
    const auto undoCount = rig.doc->editHistory().undoList().size();

    rig.doc->open(bad);
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->error().isEmpty(); }, 5000));
    QCOMPARE(rig.doc->error(), QStringLiteral("Could not open bad.raw: the file is not a picture"));
    QCOMPARE(rig.doc->currentFile(), a);
    QVERIFY(rig.doc->currentLook() == before);
    QCOMPARE(rig.doc->editHistory().undoList().size(), undoCount);
    QVERIFY(!rig.doc->isLoading());
    // The status has gone back from the "Opening" line to the line of the picture still shown.
    QCOMPARE(rig.doc->status(), QStringLiteral("300x200  ·  Scripted Camera"));

    rig.doc->open(big);
    // Waits for the new text and not just for any error, because the one about bad.raw may still
    // be standing. Only the beginning is compared, which leaves the wording for a lack of memory
    // open.
    QVERIFY(QTest::qWaitFor([&] { return rig.doc->error().startsWith("Could not open big.raw: "); }, 5000));
    QCOMPARE(rig.doc->currentFile(), a);
}

void DocumentTest::keptDecodesReusedOnlyForUnchangedFile()
{
    QDir d(dir.filePath("kept"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw"), b = makeFile(d, "b.raw");
    Rig rig;
    QVERIFY(rig.openAndSettle(a));
    QVERIFY(rig.openAndSettle(b));
    QVERIFY(rig.openAndSettle(a));
    QCOMPARE(rig.script->callsStartingWith("decode"), QStringList({"decode a.raw", "decode b.raw"}));

    // Rewritten on disk: another size, so never reused with the old pixels.
    QVERIFY(rig.openAndSettle(b));
    makeFile(d, "a.raw", "rewritten raw");
    QVERIFY(rig.openAndSettle(a));
    QCOMPARE(rig.script->callsStartingWith("decode"),
             QStringList({"decode a.raw", "decode b.raw", "decode a.raw"}));
    // Rewritten while it decodes: the kept copy carries the time and size
    // from before the decode, so it is not reused either.
    const QString c = makeFile(d, "c.raw");
    {
        // The script is also read off this thread while a decode runs, so the hold is set under
        // its lock.
        QMutexLocker l(&rig.script->lock);
        rig.script->holdDecodeOf = "c.raw";
    }
    rig.doc->open(c);
    // The decodes so far are a, b and a again, so the fourth in the log is c, now waiting at the
    // gate. From here the file can be rewritten at a known moment.
    QVERIFY(QTest::qWaitFor([&] { return rig.script->callsStartingWith("decode").size() == 4; }, 5000));
    makeFile(d, "c.raw", "rewritten while decoding");
    {
        QMutexLocker l(&rig.script->lock);
        // The hold is lifted before the gate opens, so that the second decode of c further down
        // does not stop there.
        rig.script->holdDecodeOf.clear();
    }
    rig.script->decodeGate.release();
    QVERIFY(rig.openAndSettle(c));
    QVERIFY(rig.openAndSettle(a));
    QVERIFY(rig.openAndSettle(c));
    // Skips the three decodes made before c. What remains is c twice with no a between them, so
    // the return to a was served from its kept decode although c's was refused.
    QCOMPARE(rig.script->callsStartingWith("decode").mid(3), QStringList({"decode c.raw", "decode c.raw"}));
}

// The two sizes are those of the decodes of a.raw and b.raw, opened in that order, and the list is
// what must be kept afterwards, oldest first.
void DocumentTest::keptDecodeMemoryRules_data()
{
    QTest::addColumn<quint64>("first");
    QTest::addColumn<quint64>("second");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("two small ones") << quint64(MiB) << quint64(MiB) << QStringList{"a.raw", "b.raw"};
    QTest::newRow("120 MiB each stay")
        << quint64(120 * MiB) << quint64(120 * MiB) << QStringList{"a.raw", "b.raw"};
    // 120 MiB twice is exactly 240 MiB and still fits, as the row above shows. Four bytes more go
    // over the total, and the older decode gives way to the newer.
    QTest::newRow("past 240 MiB drops the older")
        << quint64(120 * MiB) << quint64(120 * MiB + 4) << QStringList{"b.raw"};
    // 209715196 is four bytes under 200 MiB, so this decode passes the limit for a single one.
    // With the four bytes of the second, the total is far below 240 MiB.
    QTest::newRow("just under 200 MiB is kept")
        << quint64(209715196) << quint64(4) << QStringList{"a.raw", "b.raw"};
    // Together these are 201 MiB, under the total limit, so it is the second decode's own size
    // that keeps it out. The older one stays, since nothing had to make room.
    QTest::newRow("200 MiB is not kept") << quint64(MiB) << quint64(209715200) << QStringList{"a.raw"};
}

void DocumentTest::keptDecodeMemoryRules()
{
    QFETCH(quint64, first);
    QFETCH(quint64, second);
    QFETCH(QStringList, kept);
    // The sizes are part of the folder name, so the rows do not share files.
    QDir d(dir.filePath(QStringLiteral("memory-%1-%2").arg(first).arg(second)));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw"), b = makeFile(d, "b.raw");
    Rig rig;
    rig.script->decodeBytes["a.raw"] = first;
    rig.script->decodeBytes["b.raw"] = second;
    QVERIFY(rig.openAndSettle(a));
    QVERIFY(rig.openAndSettle(b));
    QStringList names;
    for (const auto &k : rig.doc->keptDecodeList())
        names << QFileInfo(k.key.path).fileName();
    QCOMPARE(names, kept);
}

void DocumentTest::decodeFieldRoundTripDecodesNothing()
{
    QDir d(dir.filePath("roundtrip"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw");
    Rig rig;
    QVERIFY(rig.openAndSettle(a));
    Recipe r = rig.doc->currentLook().recipe;
    const Recipe original = r;
    r.exposureEV = 2; // not a decode field
    rig.doc->setRecipe(r);
    QVERIFY(!rig.doc->decodingNow());
    // The decode key holds colour noise as a whole number, so a change of 1 always gives another
    // key. A smaller one could round to the same key and ask for no decode.
    r.colorNoise = original.colorNoise + 1;
    rig.doc->setRecipe(r);
    QVERIFY(rig.doc->decodingNow());
    r.colorNoise = original.colorNoise;
    rig.doc->setRecipe(r);
    // No event has been handled since the change, so the debounce timer has not fired. Going back
    // to the old value withdraws a decode that was asked for and not yet started.
    QVERIFY(!rig.doc->decodingNow());
    QTest::qWait(30); // past the debounce: the withdrawn decode must not run
    QVERIFY(rig.idle());
    QCOMPARE(rig.script->callsStartingWith("decode").size(), 1);
}

// Ten edits during one held render must lead to a single further render. The first edit starts the
// render that waits at the gate; the other nine only leave the request to repeat it.
void DocumentTest::oneRenderInFlightPlusOneRepeat()
{
    QDir d(dir.filePath("inflight"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw");
    Rig rig;
    QVERIFY(rig.openAndSettle(a));
    // Drops the calls made while opening, so that the count at the end covers this burst alone.
    rig.script->clear();
    rig.script->holdRenders = true;
    Recipe r = rig.doc->currentLook().recipe;
    for (int i = 1; i <= 10; ++i) {
        r.exposureEV = i * 0.1;
        rig.doc->setRecipe(r);
        QVERIFY(rig.doc->renderBusy());
    }
    QVERIFY(rig.doc->renderRepeatAsked());
    // The hold goes before the gate opens. Otherwise the repeat would stop at the gate as well,
    // because the one permit is used up by the render already waiting.
    rig.script->holdRenders = false;
    rig.script->renderGate.release(1);
    QVERIFY(rig.idle());
    // Time for a third render to show up, if one were wrongly asked for.
    QTest::qWait(20);
    QCOMPARE(rig.script->callsStartingWith("render").size(), 2);
    // The follow-up rendered the state at the time the reply landed.
    QCOMPARE(rig.doc->resolved()->exposureEV, 1.0);
}

// While the button is down, renders are at half resolution. Once it is up, the Document finds out
// by polling and renders at full resolution twice. With three edits that makes 3 + 2 = 5 renders.
void DocumentTest::dragRendersHalfThenTwoFull()
{
    QDir d(dir.filePath("drag"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw");
    Rig rig;
    QVERIFY(rig.openAndSettle(a));
    rig.script->clear();
    *rig.buttonDown = true;
    Recipe r = rig.doc->currentLook().recipe;
    for (int i = 1; i <= 3; ++i) {
        r.exposureEV = i * 0.2;
        rig.doc->setRecipe(r);
        // Each render is waited for before the next edit. Edits made during a render would be
        // merged into one repeat, and the count of three would not hold.
        QVERIFY(QTest::qWaitFor([&] { return !rig.doc->renderBusy(); }, 5000));
    }
    QVERIFY(rig.doc->halfResolutionNow());
    *rig.buttonDown = false;
    QVERIFY(QTest::qWaitFor([&] { return rig.script->callsStartingWith("render").size() == 5; }, 5000));
    QVERIFY(rig.idle());
    // Leaves time for a sixth render to appear before the exact list is compared.
    QTest::qWait(30);
    QCOMPARE(
        rig.script->callsStartingWith("render"),
        QStringList({"render 1 half", "render 1 half", "render 1 half", "render 1 full", "render 1 full"}));
    // One history step for the whole drag.
    QTRY_COMPARE(rig.doc->editHistory().undoList().size(), std::size_t(1));
}

void DocumentTest::failedRenderKeepsImage()
{
    QDir d(dir.filePath("renderfail"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw");
    Rig rig;
    QVERIFY(rig.openAndSettle(a));
    // Shares the pixels of the shown image, and the comparison at the end is by content. An image
    // cleared or replaced by the failed render would differ.
    const QImage shown = rig.doc->image();
    rig.script->renderFailure = "the device was lost";
    Recipe r = rig.doc->currentLook().recipe;
    r.exposureEV = 3;
    rig.doc->setRecipe(r);
    QVERIFY(rig.idle());
    QCOMPARE(rig.doc->error(), QStringLiteral("the device was lost"));
    QCOMPARE(rig.doc->image(), shown);
}

void DocumentTest::keptPreviewWrittenOnceAndShownOnOpen()
{
    QDir d(dir.filePath("keptpreview"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw");
    const QString preview = keptPreviewPath(a);
    QFile::remove(preview);
    {
        Rig rig;
        QVERIFY(rig.openAndSettle(a));
        // Called directly, because the Rig's timer for kept previews is set far beyond the length
        // of a test.
        rig.doc->keepPreview();
        QTRY_VERIFY(QFileInfo::exists(preview));
        // The file can exist before its writer has finished. Waiting for the thread pool makes
        // sure that the time read next is the final one.
        QThreadPool::globalInstance()->waitForDone();
        const QDateTime written = QFileInfo(preview).lastModified();
        // A gap between the two attempts, so that a second write would show as a later file time.
        QTest::qWait(20);
        rig.doc->keepPreview(); // current already: nothing written
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(QFileInfo(preview).lastModified(), written);
        // Not while the picture shows something other than the settled render.
        QFile::remove(preview);
        // In the before view the image is not the picture's settled render. The preview was
        // deleted just above, so its mere existence tells whether keepPreview() wrote one.
        rig.doc->setShowBefore(true);
        rig.doc->keepPreview();
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(!QFileInfo::exists(preview));
        rig.doc->setShowBefore(false);
        QVERIFY(rig.idle()); // the view switch renders again
        rig.doc->keepPreview();
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(QFileInfo::exists(preview));
    }
    // A later open shows the kept preview at once, before any decode, unless
    // HALVEX_NO_KEPT is set (to any value, empty too).
    for (const bool noKept : {true, false}) {
        if (noKept)
            qputenv("HALVEX_NO_KEPT", "");
        Document::Timing t = Rig::fastTiming();
        // Puts the decode far beyond the length of the test, so an image that appears can come
        // only from the kept preview.
        t.decodeDebounce = 100000;
        Rig rig(t);
        QSignalSpy image(rig.doc.get(), &Document::imageChanged);
        rig.doc->open(a);
        // The variable is read inside open(), so it can be removed at once, before a failing check
        // could leave it set for the tests that follow.
        qunsetenv("HALVEX_NO_KEPT");
        // The count is taken without a turn of the event loop, so the kept preview is shown within
        // open() itself: one signal with it, none without.
        QCOMPARE(image.size(), noKept ? 0 : 1);
        QCOMPARE(rig.doc->image().isNull(), noKept);
        QVERIFY(rig.script->callsStartingWith("decode").isEmpty());
    }
}

// The test logs of a render: how far it differs from the kept preview it
// replaces, and what it metered (nothing, from the scripted engine).
void DocumentTest::renderReplacingKeptPreviewReports()
{
    QDir d(dir.filePath("keptreport"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw");
    {
        Rig rig;
        QVERIFY(rig.openAndSettle(a));
        rig.doc->keepPreview();
        QTRY_VERIFY(QFileInfo::exists(keptPreviewPath(a)));
        // The preview has to be written completely before the second Rig opens the picture and
        // compares its own render with it.
        QThreadPool::globalInstance()->waitForDone();
    }
    qputenv("HALVEX_TEST_STANDIN", "1");
    qputenv("HALVEX_TEST_METERED", "1");
    StreamCapture err(2);
    Rig rig;
    // The result is kept and checked later. A QVERIFY here would return on failure with both
    // variables still set for the tests that follow.
    const bool settled = rig.openAndSettle(a);
    qunsetenv("HALVEX_TEST_STANDIN");
    qunsetenv("HALVEX_TEST_METERED");
    // Gives standard error back before the checks, so that anything printed from here on is seen
    // again.
    const QByteArray text = err.text();
    QVERIFY(settled);
    QVERIFY2(text.contains("stand-in vs its own: "), text.constData());
    QVERIFY2(text.contains("metered: exposure -99.0000, brightness -99.0000, grade -99.0000\n"),
             text.constData());
}

void DocumentTest::editsSavedOnceAfterBurst()
{
    QDir d(dir.filePath("save"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw");
    Rig rig;
    QVERIFY(rig.openAndSettle(a));
    QSignalSpy saved(rig.doc.get(), &Document::editsSaved);
    Recipe r = rig.doc->currentLook().recipe;
    for (int i = 1; i <= 5; ++i) {
        r.exposureEV = i * 0.1;
        rig.doc->setRecipe(r);
    }
    // The five edits run without a turn of the event loop, so a single save carries the last of
    // them: 5 * 0.1 = 0.5.
    QVERIFY(saved.wait(5000));
    QTest::qWait(30);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.at(0).at(0).toString(), a); // the picture, as the strip lists it
    QCOMPARE(loadEdits(a)->recipe.exposureEV, 0.5);
    // Back to the saved state before the timer: nothing written.
    r.exposureEV = 0.9;
    rig.doc->setRecipe(r);
    r.exposureEV = 0.5;
    rig.doc->setRecipe(r);
    QTest::qWait(30);
    QCOMPARE(saved.size(), 1);
}

void DocumentTest::failedSaveIsTriedAgain()
{
    QDir d(dir.filePath("savefail"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw");
    Rig rig;
    QVERIFY(rig.openAndSettle(a));
    // Neither the file beside the picture nor the fallback can be written.
    d.mkpath("a.raw.halvex");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // The data folder is made to point at a plain file, so nothing can be created below it and the
    // fallback fails as well.
    makeFile(QDir(dir.path()), "blocked");
    qputenv("XDG_DATA_HOME", dir.filePath("blocked").toUtf8());
    Recipe r = rig.doc->currentLook().recipe;
    r.exposureEV = 1.25;
    rig.doc->setRecipe(r);
    QVERIFY(!rig.doc->saveEdits(false));
    QVERIFY(rig.doc->error().startsWith("Could not save the edits of"));
    // A failed save must not count as saved. Were the last saved Look already the current one, the
    // next save would find nothing to write and the edit would be lost.
    QVERIFY(!(*rig.doc->lastSavedLook() == rig.doc->currentLook()));
    // Once writable again, the same edits go out.
    qputenv("XDG_DATA_HOME", dataHome);
    QDir(d.filePath("a.raw.halvex")).removeRecursively();
    QVERIFY(rig.doc->saveEdits(false));
    QCOMPARE(loadEdits(a)->recipe.exposureEV, 1.25);
}

// A picture whose edits file is cut in half opens with what can be shown;
// the edits made then are never saved over the file, whether by the timer
// after an edit, a snapshot, or the save with history when another picture
// opens: the error says why, and the file stays byte for byte.
void DocumentTest::unreadableEditsAreNeverSavedOver()
{
    QDir d(dir.filePath("unreadable-edits"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw"), b = makeFile(d, "b.raw");
    const QByteArray whole = R"({"recipe": {"exposureEV": 1.25, "grade": 80}, "whiteBalance": "As shot"})";
    // The text has 72 characters, so the half ends after 36, within the key "grade". The exposure
    // before the cut is complete, but the whole is not valid JSON.
    const QByteArray half = whole.left(whole.size() / 2);
    makeFile(d, "a.raw.halvex", half);
    // Gives a marker text for a missing file, so that a deleted edits file fails the comparison
    // just as a changed one does.
    const auto fileBytes = [&] {
        QFile f(d.filePath("a.raw.halvex"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };
    Rig rig;
    QVERIFY(rig.openAndSettle(a));
    QSignalSpy saved(rig.doc.get(), &Document::editsSaved);
    Recipe r = rig.doc->currentLook().recipe;
    r.exposureEV = 0.5;
    rig.doc->setRecipe(r);
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->error().isEmpty(); }, 5000));
    QVERIFY2(
        rig.doc->error().startsWith("Could not save the edits of a.raw: its edits file could not be read, "
                                    "so it is left as it is: it is not valid JSON ("),
        qPrintable(rig.doc->error()));
    rig.doc->takeSnapshot(QStringLiteral("Mine"));
    // Going to another picture saves the one being left with its history, the third way in which
    // the damaged file could be overwritten.
    QVERIFY(rig.openAndSettle(b));
    QCOMPARE(saved.size(), 0);
    QCOMPARE(fileBytes(), half);
    // The edits must not turn up in the fallback file either: for an unreadable file the save is
    // refused, not sent elsewhere.
    QVERIFY(!QFileInfo::exists(fallbackEditsFilePath(a)));
}

void DocumentTest::editsAndHistoryTakenFromFile()
{
    QDir d(dir.filePath("history"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw");
    Look base;
    base.recipe.noFilm = true;
    Look one = base, two = base;
    one.recipe.exposureEV = 1;
    two.recipe.exposureEV = 2;
    // Position 1 of two steps means that the first is done and the second undone, so they must
    // come back as one undo and one redo step. The Look saved beside it has to be the one at that
    // position, or the history would be left out, as historyThatDoesNotMatchIsIgnored shows.
    HistoryRecord record{base, {{"Exposure", one}, {"Exposure", two}}, 1};
    saveEditsWithHistory(a, one, record);
    Rig rig;
    QVERIFY(rig.openAndSettle(a));
    QCOMPARE(rig.doc->currentLook().recipe.exposureEV, 1.0);
    const auto &undo = rig.doc->editHistory().undoList();
    const auto &redo = rig.doc->editHistory().redoList();
    QCOMPARE(undo.size(), std::size_t(1));
    QCOMPARE(redo.size(), std::size_t(1));
    QCOMPARE(undo[0].label, std::string("Exposure"));
    QCOMPARE(redo[0].after.value().recipe.exposureEV, 2.0);
    rig.doc->editHistory().redo();
    QCOMPARE(rig.doc->currentLook().recipe.exposureEV, 2.0);
}

// A history one step longer than the reader holds opens cut back to its
// newest steps, named on standard error; its steps undo and redo to the
// exact Looks, and the whole history is kept before a save writes it anew.
void DocumentTest::longestSavedHistoryOpensCutBack()
{
    QDir d(dir.filePath("history-long"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw"), b = makeFile(d, "b.raw");
    // One more than the reader takes: 10001 steps against a limit of 10000, the numbers named in
    // the message checked below.
    const int n = maxHistorySteps + 1;
    // A different exposure for each step, so that a comparison tells exactly which step is in
    // force. The last, 10001 / 10000, is 1.0001.
    const auto exposure = [](int step) { return step / 10000.0; };
    QJsonArray steps;
    for (int i = 1; i <= n; ++i)
        steps.append(
            QJsonObject{{"name", "Exposure"},
                        {"changed", QJsonObject{{">recipe", QJsonObject{{"=exposureEV", exposure(i)}}}}}});
    // Written by hand as JSON, each step holding just the field it changes. The recipe at the top
    // has the exposure of the last step and the position is at the end, so the history matches the
    // picture's Look and only its length is at issue.
    const QJsonObject file{
        {"recipe", QJsonObject{{"exposureEV", exposure(n)}}},
        {"history",
         QJsonObject{{"base", QJsonObject{{"recipe", QJsonObject{}}}}, {"steps", steps}, {"position", n}}}};
    // Also replaces the edits file that longSavedHistoryOutlivesTheFirstSave leaves in this same
    // folder.
    makeFile(d, "a.raw.halvex", QJsonDocument(file).toJson(QJsonDocument::Compact));

    Rig rig;
    StreamCapture err(2);
    QVERIFY(rig.openAndSettle(a));
    // The text is asked for again for the failure message. That works because text() reads its
    // file from the start each time and gives the stream back only once.
    QVERIFY2(err.text().contains("(1 of 10001 history steps (more than 10000))"), err.text().constData());
    auto &history = rig.doc->editHistory();
    QCOMPARE(history.undoList().size(), size_t(maxHistorySteps));
    QCOMPARE(rig.doc->currentLook().recipe.exposureEV, exposure(n));
    history.undo();
    history.undo();
    QCOMPARE(rig.doc->currentLook().recipe.exposureEV, exposure(n - 2));
    history.redo();
    QCOMPARE(rig.doc->currentLook().recipe.exposureEV, exposure(n - 1));
    // Two undos and one redo leave the position one step before the end, with exposure 1.0 in
    // force and one step still to redo.
    QCOMPARE(history.redoList().size(), size_t(1));

    // The saves carry the whole history until one writes the history anew.
    QVERIFY(rig.openAndSettle(b));
    QCOMPARE(readJsonFile(editsFilePath(a) + " (uncut).bak").value("history"), file.value("history"));
    const std::optional<HistoryRecord> saved = loadEditsWithHistory(a);
    QVERIFY(saved);
    QCOMPARE(saved->steps.back().look.value().recipe.exposureEV, exposure(n));
    // The save made on leaving the picture keeps the undone step too: the last saved step is still
    // the newest, and the position is one short of the number of steps.
    QCOMPARE(saved->position, int(saved->steps.size()) - 1);
}

void DocumentTest::historyThatDoesNotMatchIsIgnored()
{
    QDir d(dir.filePath("history-mismatch"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw"), b = makeFile(d, "b.raw");
    Look base, one, other;
    one.recipe.exposureEV = 1;
    other.recipe.exposureEV = 4; // within the slider's range, which reading keeps to
    // The saved Look has exposure 4 while its only history step ends at 1, so undoing from it
    // would lead through states the picture never had.
    saveEditsWithHistory(a, other, HistoryRecord{base, {{"Exposure", one}}, 1});
    const QString edits = editsFilePath(a);
    QFile file(edits);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    Rig rig;
    StreamCapture err(2);
    QVERIFY(rig.openAndSettle(a));
    QCOMPARE(rig.doc->currentLook().recipe.exposureEV, 4.0);
    QVERIFY(rig.doc->editHistory().undoList().empty());
    // Its steps are named as left out, in the window too, and the file is
    // kept whole before the first save writes the picture's own history.
    const QString line = edits +
                         ": its 1 saved history steps do not end at its look and are left out, and "
                         "before a save over it the whole file is kept as " +
                         edits + " (uncut).bak";
    QVERIFY2(err.text().contains(line.toUtf8()), err.text().constData());
    QCOMPARE(rig.doc->editsNote(), line);
    // Left unchanged and opened again from memory, it still goes only once kept.
    QVERIFY(rig.openAndSettle(b));
    QVERIFY(rig.openAndSettle(a));
    // Opening and leaving the picture without an edit writes nothing, so no copy of the file has
    // been needed yet.
    QVERIFY(!QFileInfo::exists(edits + " (uncut).bak"));
    Recipe r = rig.doc->currentLook().recipe;
    r.exposureEV = 2;
    rig.doc->setRecipe(r);
    // The edit has to be committed as a step before the save, or the new history checked below
    // would not hold it.
    QTRY_COMPARE(rig.doc->editHistory().undoList().size(), std::size_t(1));
    QVERIFY(rig.doc->saveEdits(false));
    QFile kept(edits + " (uncut).bak");
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), whole);
    const std::optional<HistoryRecord> saved = loadEditsWithHistory(a);
    QVERIFY(saved);
    // Just the new step: the history that did not match is not joined to the picture's own.
    QCOMPARE(saved->steps.size(), size_t(1));
    QCOMPARE(saved->steps.back().look.value().recipe.exposureEV, 2.0);
    r.exposureEV = 3;
    rig.doc->setRecipe(r);
    QVERIFY(rig.doc->saveEdits(true));
    // The file beside the picture now holds a matching history, so a further save overwrites it
    // without making a second copy.
    QVERIFY(!QFileInfo::exists(edits + " (uncut 2).bak"));
}

// A saved history that does not end at the picture's Look, in a file that
// cannot be kept whole (here a file-size limit stops the copy, as a
// read-only folder would): the save goes to the fallback file, where the
// edits read back, and the file beside the picture stays as it is. Once the
// copy can be made, a save keeps the file whole and writes beside it.
void DocumentTest::historyElsewhereGoesToTheFallbackWhereItCannotBeKept()
{
    QDir d(dir.filePath("history-elsewhere-unkept"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw");
    Look base, one, other;
    one.recipe.exposureEV = 1;
    other.recipe.exposureEV = 4;
    saveEditsWithHistory(a, other, HistoryRecord{base, {{"Exposure", one}}, 1});
    const QString edits = editsFilePath(a);
    QJsonObject padded = readJsonFile(edits);
    // Makes the file larger than the limit of 80,000 bytes set below, so copying it whole fails,
    // while the new edits, which lack this text, still fit into the fallback file.
    padded.insert("marker", QString(100'000, 'm'));
    const QByteArray whole = QJsonDocument(padded).toJson(QJsonDocument::Compact);
    makeFile(d, "a.raw.halvex", whole);
    const auto bytesOf = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };

    Rig rig;
    QVERIFY(rig.openAndSettle(a));
    Recipe r = rig.doc->currentLook().recipe;
    r.exposureEV = 2;
    rig.doc->setRecipe(r);
    QTRY_COMPARE(rig.doc->editHistory().undoList().size(), std::size_t(1));
    {
        // The limit covers this one save and ends with the block, so the later save can make the
        // copy.
        FileSizeLimit limit(80'000);
        // The save counts as done although it could not write beside the picture. The fallback
        // holds the edits, and the note checked below tells the user.
        QVERIFY2(rig.doc->saveEdits(true), qPrintable(rig.doc->error()));
    }
    QCOMPARE(bytesOf(edits), whole);
    QVERIFY(!QFileInfo::exists(edits + " (uncut).bak"));
    QVERIFY2(rig.doc->editsNote().contains("The edits of a.raw could not be saved beside it ("),
             qPrintable(rig.doc->editsNote()));
    // Reading has to prefer the fallback here: the file beside the picture still has exposure 4.
    QCOMPARE(loadEdits(a)->recipe.exposureEV, 2.0);
    QCOMPARE(loadEditsWithHistory(a)->steps.back().look.value().recipe.exposureEV, 2.0);

    r.exposureEV = 3;
    rig.doc->setRecipe(r);
    QTRY_VERIFY(rig.doc->editHistory().undoList().back().after.value().recipe.exposureEV == 3.0);
    QVERIFY2(rig.doc->saveEdits(true), qPrintable(rig.doc->error()));
    QCOMPARE(bytesOf(edits + " (uncut).bak"), whole);
    // Once the edits lie beside the picture again, the fallback is removed. If it stayed, it could
    // bring back the older exposure of 2.
    QVERIFY(!QFileInfo::exists(fallbackEditsFilePath(a)));
    QCOMPARE(loadEdits(a)->recipe.exposureEV, 3.0);
    QCOMPARE(loadEditsWithHistory(a)->steps.back().look.value().recipe.exposureEV, 3.0);
}

// A picture whose Look alone is over the saved history's cap keeps one undo
// step in its edits file: the window's note says how many were folded.
void DocumentTest::foldedUndoStepsAreShown()
{
    QDir d(dir.filePath("history-folded"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw");
    // Filled with 18 texts of 30,000 characters, 540,000 in all, against the 524,288 bytes of 512
    // KiB. One Look alone is thus over what a saved history may hold.
    Look big;
    // Texts each within what the reader takes, together over the cap.
    for (qsizetype bytes = 0; bytes <= historyCapBytes; bytes += 30000)
        big.recipe.panelsOff.push_back(std::string(30000, 'x'));
    saveEdits(a, big);
    Rig rig;
    QVERIFY(rig.openAndSettle(a));
    for (int i = 1; i <= 3; ++i) {
        Recipe r = rig.doc->currentLook().recipe;
        r.exposureEV = i / 4.0;
        rig.doc->setRecipe(r);
        // Waits for each edit to be committed on its own, so that there are three steps and not
        // one merged from a quick burst.
        QTRY_COMPARE(rig.doc->editHistory().undoList().size(), std::size_t(i));
    }
    QVERIFY(rig.doc->editsNote().isEmpty());
    QVERIFY(rig.doc->saveEdits(true));
    const QString folded = QStringLiteral("a.raw: 2 of 3 undo steps are folded into the start of its saved "
                                          "history, which holds at most 512 KiB");
    QCOMPARE(rig.doc->editsNote(), folded);
    // Of the three steps the newest is saved, even though it is over the cap by itself. The two
    // before it are folded into the base.
    QCOMPARE(loadEditsWithHistory(a)->steps.size(), std::size_t(1));

    // The save made on going to another picture says so over that one.
    const QString b = makeFile(d, "b.raw");
    Recipe r = rig.doc->currentLook().recipe;
    r.exposureEV = 1;
    rig.doc->setRecipe(r);
    // Folding concerns the saved file alone: the history in memory still has its three steps, and
    // this edit makes the fourth. The save below therefore folds three of four.
    QTRY_COMPARE(rig.doc->editHistory().undoList().size(), std::size_t(4));
    QVERIFY(rig.openAndSettle(b));
    QCOMPARE(
        rig.doc->editsNote(),
        QStringLiteral("a.raw: 3 of 4 undo steps are folded into the start of its saved history, which holds "
                       "at most 512 KiB"));
    QVERIFY(rig.openAndSettle(a));
    // The note belongs to the save that folded the steps and does not come back when the picture
    // is opened again.
    QVERIFY(rig.doc->editsNote().isEmpty());
}

// A saved history of more steps than the window makes (500 of its 200) is
// kept whole by the first save after a new step: only its oldest step gives
// way.
void DocumentTest::longSavedHistoryOutlivesTheFirstSave()
{
    QDir d(dir.filePath("history-long"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw");
    const auto exposure = [](int i) { return i / 1000.0; };
    HistoryRecord record;
    for (int i = 1; i <= 500; ++i) {
        Look step;
        step.recipe.exposureEV = exposure(i);
        record.steps.push_back({"Exposure", step});
    }
    // The position is at the end, and the Look saved with it is that of the last step, so the
    // history is accepted on opening.
    record.position = 500;
    saveEditsWithHistory(a, record.steps.back().look.value(), record);
    Rig rig;
    QVERIFY(rig.openAndSettle(a));
    QCOMPARE(rig.doc->editHistory().undoList().size(), std::size_t(500));
    Recipe r = rig.doc->currentLook().recipe;
    r.exposureEV = 2;
    rig.doc->setRecipe(r);
    QTRY_VERIFY(rig.doc->editHistory().undoList().back().after.value().recipe.exposureEV == 2.0);
    QVERIFY(rig.doc->saveEdits(true));
    const std::optional<HistoryRecord> saved = loadEditsWithHistory(a);
    QVERIFY(saved);
    QCOMPARE(saved->steps.size(), std::size_t(500));
    // The 501st step pushes out the first, whose result becomes the new base: exposure 1 / 1000.
    // Undoing all the saved steps thus ends at a state that existed.
    QCOMPARE(saved->base.value().recipe.exposureEV, exposure(1));
    QCOMPARE(saved->steps.back().look.value().recipe.exposureEV, 2.0);
}

void DocumentTest::revisitedPictureKeepsItsLook()
{
    QDir d(dir.filePath("revisit"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw"), b = makeFile(d, "b.raw");
    Rig rig;
    QVERIFY(rig.openAndSettle(a));
    Recipe r = rig.doc->currentLook().recipe;
    r.exposureEV = 0.75;
    rig.doc->setRecipe(r);
    // Leaving before the step is committed would test something else: here the history, and not
    // just the Look, has to survive the visit to b.
    QTRY_COMPARE(rig.doc->editHistory().undoList().size(), std::size_t(1));
    QVERIFY(rig.openAndSettle(b));
    QVERIFY(rig.doc->editHistory().undoList().empty());
    // Only a is remembered, as the picture that was left. The open picture b is not counted.
    QCOMPARE(rig.doc->rememberedPictures(), std::size_t(1));
    QVERIFY(rig.openAndSettle(a));
    QCOMPARE(rig.doc->currentLook().recipe.exposureEV, 0.75);
    QCOMPARE(rig.doc->editHistory().undoList().size(), std::size_t(1));
}

void DocumentTest::rememberedPicturesAreBounded()
{
    QDir d(dir.filePath("many"));
    d.mkpath(".");
    Rig rig;
    // The open picture is not among those remembered, so limit + 6 openings leave limit + 5
    // behind, five more than may stay.
    const int count = int(Document::rememberedPictureLimit) + 6;
    for (int i = 0; i < count; ++i)
        QVERIFY(rig.openAndSettle(makeFile(d, QStringLiteral("p%1.raw").arg(i))));
    QCOMPARE(rig.doc->rememberedPictures(), Document::rememberedPictureLimit);
}

void DocumentTest::exportOfOpenPicture()
{
    QDir d(dir.filePath("export"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw");
    Document::Timing t = Rig::fastTiming();
    // Keeps the picture loading long enough for the first export to be refused.
    t.decodeDebounce = 100;
    Rig rig(t);
    QSignalSpy finished(rig.doc.get(), &Document::exportFinished);
    rig.doc->open(a);
    rig.doc->exportTo(d.filePath("out/pic.jpg"), ExportOptions{});
    QCOMPARE(rig.doc->error(), QStringLiteral("Wait for the image to finish loading, then export."));
    QVERIFY(rig.openAndSettle(a));

    rig.doc->exportTo(d.filePath("out/pic.jpg"), ExportOptions{});
    QVERIFY(rig.doc->exportRunning());
    QCOMPARE(rig.doc->status(), QStringLiteral("Exporting at full resolution…"));
    rig.doc->exportTo(d.filePath("out/second.jpg"), ExportOptions{});
    QCOMPARE(rig.doc->error(), QStringLiteral("Wait for the image to finish loading, then export."));
    QVERIFY(finished.wait(5000));
    QCOMPARE(rig.doc->status(), QStringLiteral("Exported pic.jpg"));
    // The first signal is that of the accepted export: the two refused for being too early emitted
    // none. A refusal over the target, as in exportNeverOverThePicturesOwnFiles, does emit one.
    QCOMPARE(finished.at(0).at(0).toString(), d.filePath("out/pic.jpg"));
    QCOMPARE(finished.at(0).at(1).toBool(), true);

    rig.script->exportFailure = "Could not write pic.jpg: disk full";
    rig.doc->exportTo(d.filePath("out/pic.jpg"), ExportOptions{});
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.size(), 2);
    QCOMPARE(finished.at(1).at(1).toBool(), false);
    QCOMPARE(rig.doc->error(), QStringLiteral("Could not write pic.jpg: disk full"));
    QCOMPARE(rig.doc->status(), QStringLiteral("300x200  ·  Scripted Camera"));
    // The accepted export and the failing one. Neither of the refused requests reached the engine.
    QCOMPARE(rig.script->callsStartingWith("export").size(), 2);
}

// Whatever road names the target, the export and the batch refuse the
// picture itself, its edits file and its sidecar (here through a link and
// another spelling) before the engine writes anything.
void DocumentTest::exportNeverOverThePicturesOwnFiles()
{
    QDir d(dir.filePath("own"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw", "the RAW");
    const QString edits = makeFile(d, "a.raw.halvex", R"({"recipe": {"exposureEV": 0.5}})");
    QVERIFY(QFile::link(a, d.filePath("link.tif")));
    Rig rig;
    QSignalSpy finished(rig.doc.get(), &Document::exportFinished);
    QVERIFY(rig.openAndSettle(a));
    // A link to the picture, a way to its edits file through the parent folder, and a sidecar that
    // does not exist yet. Comparing paths as text would miss the first two, and looking for an
    // existing file would miss the third.
    const QList<std::pair<QString, QString>> targets{
        {d.filePath("link.tif"), "a.raw itself"},
        {d.filePath("../own/a.raw.halvex"), "the edits file of a.raw"},
        {d.filePath("a.xmp"), "the XMP sidecar of a.raw"}};
    for (const auto &[target, what] : targets) {
        rig.doc->exportTo(target, ExportOptions{});
        // The signal comes within exportTo() itself, so no wait is needed. Taking it out of the
        // spy below lets the next round expect exactly one again.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.takeFirst().at(1).toBool(), false);
        QCOMPARE(rig.doc->error(),
                 QStringLiteral("The export would write over %1: choose another name.").arg(what));
        QVERIFY(!rig.doc->exportRunning());
    }

    QSignalSpy batch(rig.doc.get(), &Document::batchFinished);
    // A batch refuses the bad target alone and goes on: the second job for the same picture is
    // written, but the batch as a whole still reports failure.
    rig.doc->exportBatch({{a, d.filePath("./a.raw")}, {a, d.filePath("out/a.jpg")}}, ExportOptions{});
    QVERIFY(batch.wait(5000));
    QCOMPARE(batch.at(0).at(1).toBool(), false);
    QVERIFY2(rig.doc->error().contains("a.raw: the export would write over a.raw itself"),
             qPrintable(rig.doc->error()));
    QCOMPARE(rig.script->callsStartingWith("export"), QStringList{"export a.raw to a.jpg"});
    QFile raw(a), kept(edits);
    QVERIFY(raw.open(QIODevice::ReadOnly) && kept.open(QIODevice::ReadOnly));
    QCOMPARE(raw.readAll(), QByteArray("the RAW"));
    QCOMPARE(kept.readAll(), QByteArray(R"({"recipe": {"exposureEV": 0.5}})"));
}

// Each picture of a batch has its camera JPEG read ahead, under its own
// look's tone mapper, before its decode starts: the matched colour then
// waits for neither.
void DocumentTest::batchReadsCameraJpegBesideEachDecode()
{
    QDir d(dir.filePath("batch"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw");
    const QString b = makeFile(d, "b.raw");
    // An edits file of its own gives b another tone mapper than a, so the log shows whether each
    // read ahead used the look of its own picture.
    makeFile(d, "b.raw.halvex", R"({"recipe": {"noFilm": true, "toneMapper": "rtmatched3"}})");
    Rig rig;
    rig.script->logCameraJpegAhead = true;
    const std::string aMapper = rig.doc->lookFor(a).recipe.toneMapper;
    QCOMPARE(rig.doc->lookFor(b).recipe.toneMapper, std::string("rtmatched3"));
    QSignalSpy finished(rig.doc.get(), &Document::batchFinished);
    rig.doc->exportBatch({{a, d.filePath("out/a.jpg")}, {b, d.filePath("out/b.jpg")}}, ExportOptions{});
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.at(0).at(1).toBool(), true);
    // Leaves out renders and other calls, whose place in the log does not matter here.
    QStringList steps;
    for (const QString &call : rig.script->calls())
        if (call.startsWith("cameraJpegAhead") || call.startsWith("decode") || call.startsWith("export"))
            steps << call;
    QCOMPARE(steps,
             (QStringList{QStringLiteral("cameraJpegAhead a.raw %1").arg(QString::fromStdString(aMapper)),
                          "decode a.raw", "export a.raw to a.jpg", "cameraJpegAhead b.raw rtmatched3",
                          "decode b.raw", "export b.raw to b.jpg"}));
}

void DocumentTest::decodeKeys()
{
    QDir d(dir.filePath("keys"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw");
    Rig rig;
    QVERIFY(rig.openAndSettle(a));
    // Sets the edited recipe on the Document and returns the resulting key. Edits build up from
    // one call to the next: the second key below still has the highlights and the threshold that
    // the first call set.
    auto keyWith = [&](const std::function<void(Recipe &)> &edit) {
        Recipe r = rig.doc->currentLook().recipe;
        edit(r);
        rig.doc->setRecipe(r);
        return rig.doc->decodeKeyFor(a);
    };
    DecodeKey k = keyWith([](Recipe &r) {
        r.noFilm = false;
        r.rawHighlights = "filmic";
        r.filmicHighlights.threshold = 0.5;
        r.colorNoise = 24.5;
        r.luminanceNoise = 24.4;
        r.aiDenoise = 0.4;
    });
    QCOMPARE(k.highlights, std::string("opposed-film"));
    // In Film Edit the chosen RAW highlight method is not used, so the key names the film's own
    // and leaves the filmic settings at their defaults. Changes to unused settings then do not
    // make a different key.
    QVERIFY(k.filmic == filmichl::Settings{});
    // Strengths are rounded to whole numbers: 24.5 becomes 25, 24.4 becomes 24 and 0.4 becomes 0.
    QCOMPARE(k.colorNoise, 25);
    QCOMPARE(k.luminanceNoise, 24);
    QCOMPARE(k.aiDenoise, 0);
    QCOMPARE(k.path, a);

    k = keyWith([](Recipe &r) { r.noFilm = true; });
    QCOMPARE(k.highlights, std::string("filmic"));
    QCOMPARE(k.filmic.threshold, 0.5);

    struct Case {
        const char *highlights;
        const char *mapper;
        bool pure;
    };
    // The flag needs both the "opposed" highlights and one of two exact mapper names. "Pure2"
    // fails for its capital letter, and "pure2" fails beside the filmic highlights. Film Edit is
    // still off from the call above.
    for (const Case c :
         {Case{"opposed", "pure2", true}, Case{"opposed", "pure", true}, Case{"opposed", "Pure2", false},
          Case{"opposed", "", false}, Case{"filmic", "pure2", false}}) {
        k = keyWith([&](Recipe &r) {
            r.rawHighlights = c.highlights;
            r.toneMapper = c.mapper;
        });
        QVERIFY2(k.plainToneMapper == c.pure, c.mapper);
    }
    k = keyWith([](Recipe &r) { r.convertNegative = true; });
    QVERIFY(!k.convertNegative); // only in Film Edit

    // Read while the key is made, so it is set around this one call and removed before the check.
    qputenv("HALVEX_TEST_FILM_OLD_HIGHLIGHTS", "1");
    k = keyWith([](Recipe &r) { r.noFilm = false; });
    qunsetenv("HALVEX_TEST_FILM_OLD_HIGHLIGHTS");
    QVERIFY(k.highlights.empty());
}

void DocumentTest::newPictureDefaults()
{
    QDir d(dir.filePath("defaults"));
    d.mkpath(".");
    // Neither file is created: lookFor() tells a RAW from a JPEG by the name here.
    const QString raw = d.filePath("new.nef"), jpeg = d.filePath("new.jpg");
    Rig rig;
    Document &doc = *rig.doc;

    // RAW Edit: a RAW opens with white balance as shot, a JPEG with the film reference.
    doc.setNewPicturesFilmEdit(false);
    QCOMPARE(doc.newPicturesModeNow(), 1);
    Look l = doc.lookFor(raw);
    QVERIFY(l.recipe.noFilm);
    QCOMPARE(l.whiteBalance, 1);
    l = doc.lookFor(jpeg);
    QVERIFY(l.recipe.noFilm);
    QCOMPARE(l.whiteBalance, 0);

    // Film Edit back to the chosen film; the format follows the setting.
    doc.setNewPicturesFilmEdit(true);
    QCOMPARE(doc.newPicturesModeNow(), 2);
    doc.setNewPicturesFilmFormat("120");
    l = doc.lookFor(raw);
    QVERIFY(!l.recipe.noFilm);
    QCOMPARE(l.recipe.filmStock, doc.newPicturesFilmRecipe().filmStock);
    QCOMPARE(l.recipe.filmFormat, std::string("120"));
    QCOMPARE(l.whiteBalance, 0);
    // The trailing space makes this an unknown format, which falls back to "35 mm" and does not
    // keep the "120" set before.
    doc.setNewPicturesFilmFormat("120 ");
    QCOMPARE(doc.newPicturesFilmFormatNow(), std::string("35 mm"));

    // A preset that cannot be found leaves the base, like the last picture.
    doc.setNewPicturesPreset(QStringLiteral("Gone"));
    QCOMPARE(doc.newPicturesModeNow(), 3);
    l = doc.lookFor(raw);
    QCOMPARE(l.recipe.filmStock, doc.currentLook().recipe.filmStock);
    QCOMPARE(l.recipe.filmFormat, std::string("35 mm"));
    // Leaving and re-entering Film Edit returns to the preset.
    doc.setNewPicturesFilmEdit(false);
    doc.setNewPicturesFilmEdit(true);
    // Film Edit remembers which of its modes was last in use, so it returns to 3, the preset, and
    // not to 2, the chosen film.
    QCOMPARE(doc.newPicturesModeNow(), 3);

    // "current" takes this picture's profile for new RAWs.
    doc.setNewPicturesFilmEdit(false);
    Recipe r = doc.currentLook().recipe;
    r.rawDemosaic = "rcd";
    r.rawHighlights = "filmic";
    doc.setRecipe(r);
    doc.useProfileForNewRaws();
    doc.setNewRawEngine("not-a-mode");
    // An unknown name gives the default engine, not the one in force before.
    QCOMPARE(doc.newRawEngineId(), std::string("pure2"));
    doc.setNewRawEngine("current");
    l = doc.lookFor(d.filePath("other.cr3"));
    QCOMPARE(l.recipe.rawDemosaic, std::string("rcd"));
    QCOMPARE(l.recipe.rawHighlights, std::string("filmic"));
    // Puts the default engine back, since "current" would otherwise stay as the choice for new
    // RAWs.
    doc.setNewRawEngine("pure2");
}

void DocumentTest::teardownWithWorkQueued()
{
    QDir d(dir.filePath("teardown"));
    d.mkpath(".");
    const QString a = makeFile(d, "a.raw");
    // Declared outside the block so that the call log outlives the Rig. The Rig's own script
    // replaces this first one as soon as it exists.
    auto script = std::make_shared<EngineScript>();
    {
        Rig rig;
        script = rig.script;
        QVERIFY(rig.openAndSettle(a));
        Recipe r = rig.doc->currentLook().recipe;
        r.exposureEV = 0.3;
        rig.doc->setRecipe(r);
        // The Rig goes right after this call with no event handled in between, so the export and
        // the timer of the edit above are both still open when the Document is destroyed.
        rig.doc->exportTo(d.filePath("t.jpg"), ExportOptions{});
    }
    // The engine went last, on its own thread, after the work queued before it;
    // the unsaved edit went to the edits file.
    QCOMPARE(script->calls().last(), QStringLiteral("destroyed"));
    QCOMPARE(loadEdits(a)->recipe.exposureEV, 0.3);
}

// Supplies main() with an application object, whose event loop drives the timers and the signals
// from other threads. The include after it brings in the generated code for Q_OBJECT, needed
// because the class is declared in a source file.
QTEST_MAIN(DocumentTest)
#include "tst_document.moc"
