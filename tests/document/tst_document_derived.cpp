// The derived-file jobs on the scripted engine: target names, taken only by
// a finished file, the new files' Looks and edits files, failures that must lose
// nothing, and merging a bracket again with the old file sent to the Trash.

#include "FileSizeLimit.h"
#include "IsolatedFolders.h"
#include "ScriptedEngine.h"

#include "document/DerivedFiles.h"
#include "document/Document.h"
#include "document/RawEngines.h"
#include "platform/AppSettings.h"
#include "recipe/EditsFile.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Holds a Document whose engine follows a script the test can change while it runs. The platform
// hooks report no pressed button and no memory reading, so the outcome does not hang on the
// machine, and most delays are cut to a few milliseconds to keep the waits short.
struct DerivedRig {
    std::shared_ptr<EngineScript> script = std::make_shared<EngineScript>();
    std::unique_ptr<Document> doc;

    DerivedRig()
    {
        Document::Platform platform;
        platform.primaryButtonDown = [] { return false; };
        platform.memory = [] { return std::optional<memstatus::SystemMemory>(); };
        Document::Timing t;
        t.decodeDebounce = 1;
        t.whiteBalanceDebounce = 5;
        t.whiteBalanceDragCheck = 5;
        t.dragPoll = 5;
        t.save = 5;
        t.keepPreview = 100000;
        t.rerender = 5;
        // The factory captures its own shared pointer, so the engine and the test work on one
        // script, and the script lives as long as either of them needs it.
        auto s = script;
        doc = std::make_unique<Document>(
            makeAppData(), [s](const AppData &) { return std::make_unique<ScriptedEngine>(s); }, platform, t);
        doc->editHistory().pressed = [] { return false; };
    }
    // A test that stops at a failed check may leave a writer held at the gate. The gate is opened
    // before the Document is destroyed, so that its destruction does not meet a job that cannot
    // end.
    ~DerivedRig()
    {
        script->writerGate.release(100);
        doc.reset();
    }
    bool openAndSettle(const QString &path)
    {
        doc->open(path);
        return settled(path);
    }
    // The path is compared as well as the idle flags, because a Document still showing the picture
    // before it could look idle too. Gives false after five seconds, which fails the caller's
    // check.
    bool settled(const QString &path)
    {
        return QTest::qWaitFor(
            [&] {
                return doc->currentFile() == path && !doc->isLoading() && !doc->renderBusy() &&
                       !doc->decodingNow();
            },
            5000);
    }
    // Runs until the job's completion came back; the path it reported, if any.
    QString finish()
    {
        // The spy can be set up after the job was started, because the completion is delivered by
        // the event loop, and that runs in the wait below. A timeout returns a text that matches
        // no expected path, and a failed job returns an empty string.
        QSignalSpy written(doc.get(), &Document::denoisedDngWritten);
        if (!QTest::qWaitFor([&] { return !doc->jobRunningNow(); }, 5000))
            return QStringLiteral("still running");
        return written.isEmpty() ? QString() : written.front().front().toString();
    }
};

// Makes the missing folders and replaces whatever the file held. It returns the path, so a test
// can create a file and name it in one expression.
QString makeFile(const QString &path, const QByteArray &content = "raw")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

// Every entry of a folder, hidden ones too.
QStringList entriesOf(const QDir &d)
{
    return d.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The marker text keeps a file that cannot be opened apart from one that is there but empty.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The suggestion is filled in by position. The tests below rely on the exposure of 1.2, the
// highlights range of 60 and the edge cleanup of 25, each unlike the neutral value, so a value
// that was not carried over shows up.
RenderEngine::HdrResult hdrResult(bool baked)
{
    RenderEngine::HdrResult r;
    r.suggested = hdr::HdrAutoSettings{1.2, -30, 20, 5, -3, 10, 4, 60, 25};
    r.baked = baked;
    return r;
}

// The strengths here are fractions, while a Recipe keeps them in percent: a dark blend of 0.3 is
// stored as 30 and edges of 0.5 as 50. Tests check the conversion in both directions.
RenderEngine::HdrOptions hdrOptions(int method)
{
    RenderEngine::HdrOptions o;
    o.method = method;
    o.deghost = 1;
    o.align = false;
    o.shadowNoise = 0.4;
    o.edges = 0.5;
    o.darkBlend = 0.3;
    o.defringe.purpleAmount = 10;
    o.defringe.purpleHue = 5;
    return o;
}

} // namespace

class DerivedTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void targetNames_data();
    void targetNames();
    void targetThatCannotBeMadeSaysWhy();
    void storedDenoiseOptions();
    void noiseRemovalWritesFileAndEdits_data();
    void noiseRemovalWritesFileAndEdits();
    void superScaleOfPlainImageAndRefusals();
    void writerFailureDeletesOnlyItsOwnFile();
    void noFinalNameUntilTheFileIsFinished_data();
    void noFinalNameUntilTheFileIsFinished();
    void writeFailureNamesTheTarget();
    void failedEditsWriteIsSaidKeptAndRetried();
    void mergeThenMergeAgainTrashesOldFile();
    void mergeAgainKeepsOldFileOnFailure_data();
    void mergeAgainKeepsOldFileOnFailure();
    void mergedLooks();

private:
    // Each test, and each data row that needs it, works in a folder of its own, because the
    // numbering of new files and the lists of entries depend on what already lies there.
    QString folder(const QString &name)
    {
        const QString p = dir.filePath(name);
        QDir().mkpath(p);
        return p;
    }
    QTemporaryDir dir;
};

void DerivedTest::initTestCase()
{
    QVERIFY(dir.isValid());
    isolateFolders(dir.path());
    QDir().mkpath(dir.filePath("data"));
}

// The kind travels as an int and is cast back in the test. The rows cover both endings, dng for a
// RAW source and tif for a plain image, and the numbering, which gives the first file no number
// and the second one -2.
void DerivedTest::targetNames_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("expected");
    const int nr = int(derived::Kind::NoiseRemoval), hdr = int(derived::Kind::HdrMerge),
              x2 = int(derived::Kind::SuperScale);
    QTest::newRow("third noise removal")
        << "IMG_1.CR3" << nr << QStringList{"IMG_1-NR.dng", "IMG_1-NR-2.dng"} << "IMG_1-NR-3.dng";
    QTest::newRow("plain image enlarged to tif") << "photo.JPG" << x2 << QStringList{} << "photo-2x.tif";
    QTest::newRow("dotted RAW name") << "a.b.nef" << x2 << QStringList{} << "a.b-2x.dng";
    QTest::newRow("second enlargement")
        << "photo.png" << x2 << QStringList{"photo-2x.tif"} << "photo-2x-2.tif";
    QTest::newRow("second merge") << "B_1.ARW" << hdr << QStringList{"B_1-HDR.dng"} << "B_1-HDR-2.dng";
}

void DerivedTest::targetNames()
{
    QFETCH(QString, source);
    QFETCH(int, kind);
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    const QDir d(folder(QStringLiteral("names/%1").arg(QTest::currentDataTag())));
    for (const QString &p : present)
        makeFile(d.filePath(p), "older");
    const QString working = derived::workingFile(d.filePath(source), derived::Kind(kind));
    // The working file is hidden beside the picture and no choice of name.
    QCOMPARE(QFileInfo(working).absolutePath(), d.absolutePath());
    QVERIFY(QFileInfo(working).fileName().startsWith('.'));
    // Two calls for the same source must give different names, so that two jobs on one picture
    // never write into the same working file.
    QVERIFY(working != derived::workingFile(d.filePath(source), derived::Kind(kind)));
    for (int n = 1; n < 5; ++n)
        QVERIFY(working != derived::candidate(d.filePath(source), derived::Kind(kind), n));

    makeFile(working, "finished");
    // Publishing moves the working file to the first free name. With IMG_1-NR.dng and
    // IMG_1-NR-2.dng present, the result is IMG_1-NR-3.dng, the working file is gone and the two
    // older files keep their content.
    const QString target = derived::publish(working, d.filePath(source), derived::Kind(kind));
    QCOMPARE(QFileInfo(target).fileName(), expected);
    QCOMPARE(QFileInfo(target).absolutePath(), d.absolutePath());
    QCOMPARE(contentOf(target), QByteArray("finished"));
    QVERIFY(!QFileInfo::exists(working));
    for (const QString &p : present)
        QCOMPARE(contentOf(d.filePath(p)), QByteArray("older"));
    // The finished file takes the name: the next one moves on.
    makeFile(working, "next");
    // In the row for the third noise removal, number 3 is now taken as well, so this second
    // publish has to pick another name and leave the first result as it was.
    QVERIFY(derived::publish(working, d.filePath(source), derived::Kind(kind)) != target);
    QCOMPARE(contentOf(target), QByteArray("finished"));
}

void DerivedTest::targetThatCannotBeMadeSaysWhy()
{
    const QString notAFolder = makeFile(dir.filePath("plain-file"));
    const QString working = makeFile(dir.filePath(".working.part"), "finished");
    try {
        // The source path runs through a plain file as if it were a folder, so no target can be
        // created beside it whatever number is tried.
        derived::publish(working, notAFolder + "/IMG_1.CR3", derived::Kind::NoiseRemoval);
        QFAIL("no error");
    } catch (const std::runtime_error &e) {
        QVERIFY2(QString::fromUtf8(e.what()).startsWith("Could not create "), e.what());
    }
    // The working file is removed when publishing fails too. Otherwise a hidden leftover would
    // stay beside the picture.
    QVERIFY(!QFileInfo::exists(working));
}

// The settings hold percentages and the options hold fractions from 0 to 1. So 150 is held at 1.0,
// -4 at 0.0, and a text that is no number reads as 0. Sharpness and color are not stored here and
// come out as their defaults, 0.4 and 0.25. Mode 0 yields no options at all.
void DerivedTest::storedDenoiseOptions()
{
    AppSettings *s = appSettings();
    s->setValue("denoiseMode", 0);
    QVERIFY(!Document::storedDenoiseOptions());
    s->setValue("denoiseMode", 1);
    s->setValue("denoiseStrength", 150);
    s->setValue("denoiseDetail", -4);
    s->setValue("denoiseGrain", "not a number");
    s->setValue("denoiseTwoPass", true);
    const auto e = Document::storedDenoiseOptions();
    QVERIFY(e);
    QCOMPARE(e->strength, 1.0f);
    QCOMPARE(e->detail, 0.0f);
    QCOMPARE(e->grain, 0.0f);
    QCOMPARE(e->sharpness, 0.4f);
    QCOMPARE(e->color, 0.25f);
    QVERIFY(e->twoPass);
    // The settings are shared by the whole test program, so the keys are taken out again before
    // other tests start their jobs.
    for (const char *k :
         {"denoiseMode", "denoiseStrength", "denoiseDetail", "denoiseGrain", "denoiseTwoPass"})
        s->remove(k);
}

void DerivedTest::noiseRemovalWritesFileAndEdits_data()
{
    QTest::addColumn<bool>("fromDecode");
    QTest::newRow("pixels from the AI-cleaned sensor data") << false;
    QTest::newRow("pixels from the decode") << true;
}

void DerivedTest::noiseRemovalWritesFileAndEdits()
{
    QFETCH(bool, fromDecode);
    const QDir d(folder(QStringLiteral("nr/%1").arg(int(fromDecode))));
    const QString source = makeFile(d.filePath("IMG_1.CR3"));
    makeFile(d.filePath("IMG_1-NR.dng"));
    makeFile(d.filePath("IMG_1-NR-2.dng"));
    DerivedRig rig;
    // Tells the scripted engine which pixels it reports having written. The Look saved for the new
    // file depends on it.
    rig.script->denoisedFromDecode = fromDecode;
    QVERIFY(rig.openAndSettle(source));
    Recipe r = rig.doc->currentLook().recipe;
    r.aiDenoise = 40;
    r.lensCorrection = true;
    r.removeChromaticAberration = false;
    rig.doc->setRecipe(r);
    // The new denoise amount needs a new decode, which starts after a short delay. Until then the
    // Document could still pass for settled with the old picture, so the wait asks for a shown
    // decode made with 40.
    QVERIFY(QTest::qWaitFor([&] { return rig.doc->shown()->key.aiDenoise == 40 && !rig.doc->decodingNow(); },
                            5000));
    QVERIFY(rig.settled(source));
    QVERIFY(rig.doc->canRemoveNoise());

    rig.doc->removeNoise(3);
    QVERIFY(rig.doc->jobRunningNow());
    QCOMPARE(rig.doc->jobName(), QStringLiteral("Removing noise"));
    QCOMPARE(rig.doc->status(), QStringLiteral("Removing noise…"));
    QVERIFY(!rig.doc->canRemoveNoise());
    const QString target = rig.finish();
    QCOMPARE(target, d.filePath("IMG_1-NR-3.dng"));
    const QStringList calls = rig.script->callsStartingWith("denoise");
    QCOMPARE(calls.size(), 1);
    // The engine is handed the hidden working name, not the final one. The final number, here 3,
    // is chosen only when the finished file is published.
    QVERIFY2(calls.front().startsWith("denoise IMG_1.CR3 level 3 to .IMG_1-NR.dng."),
             qPrintable(calls.front()));
    QCOMPARE(rig.doc->status(), QStringLiteral("Wrote IMG_1-NR-3.dng"));
    QCOMPARE(contentOf(target), QByteArray("derived"));

    const auto written = readEditsFile(editsFilePath(target));
    QVERIFY(written);
    // The noise is already gone from the new file's pixels, so its edits start with denoising at
    // 0. Keeping the source's 40 would clean the picture a second time.
    QCOMPARE(written->recipe.aiDenoise, 0.0);
    // Pixels taken from the decode have the lens correction in them, so the new edits switch it
    // off. Pixels from the cleaned sensor data do not, and the source's setting is kept.
    QCOMPARE(written->recipe.lensCorrection, !fromDecode);
    QCOMPARE(written->recipe.removeChromaticAberration, false);
    // The source's edits were saved when the job started.
    QCOMPARE(readEditsFile(editsFilePath(source))->recipe.aiDenoise, 40.0);
}

void DerivedTest::superScaleOfPlainImageAndRefusals()
{
    const QDir d(folder("x2"));
    const QString webp = makeFile(d.filePath("x.webp"));
    const QString jpeg = makeFile(d.filePath("photo.JPG"));
    DerivedRig rig;
    QVERIFY(rig.openAndSettle(webp));
    QVERIFY(rig.doc->readyForDerivedFile());
    QVERIFY(!rig.doc->canRemoveNoise());
    // For a plain image the call itself must refuse, not just the query above: no job starts and
    // no file appears.
    rig.doc->removeNoise(2);
    QVERIFY(!rig.doc->jobRunningNow());
    QVERIFY(!QFileInfo::exists(d.filePath("x-NR.dng")));

    QVERIFY(rig.openAndSettle(jpeg));
    rig.doc->superScale(2);
    QCOMPARE(rig.doc->status(), QStringLiteral("Super Scaling…"));
    rig.doc->superScale(1); // one job at a time
    const QString target = rig.finish();
    QCOMPARE(target, d.filePath("photo-2x.tif"));
    const QStringList calls = rig.script->callsStartingWith("superscale");
    QCOMPARE(calls.size(), 1);
    QVERIFY2(calls.front().startsWith("superscale photo.JPG kind 2 to .photo-2x.tif."),
             qPrintable(calls.front()));
    const auto written = readEditsFile(editsFilePath(target));
    QVERIFY(written);
    // The new file's lens correction is the opposite of what the shown decode used, so a
    // correction already in the enlarged pixels is not applied again.
    QCOMPARE(written->recipe.lensCorrection, !rig.doc->shown()->key.lensCorrection);
}

void DerivedTest::writerFailureDeletesOnlyItsOwnFile()
{
    const QDir d(folder("fail"));
    const QString source = makeFile(d.filePath("IMG_1.CR3"));
    makeFile(d.filePath("IMG_1-NR.dng"), "someone else's");
    DerivedRig rig;
    rig.script->writerFailure = "the disk is full";
    QVERIFY(rig.openAndSettle(source));
    QSignalSpy written(rig.doc.get(), &Document::denoisedDngWritten);
    // Holding the writer until its call has been recorded makes sure that the failure comes from a
    // job already under way, not from one refused at the start.
    rig.script->holdWriters = true;
    rig.doc->removeNoise(1);
    QVERIFY(QTest::qWaitFor([&] { return !rig.script->callsStartingWith("denoise").isEmpty(); }, 5000));
    rig.script->holdWriters = false;
    rig.script->writerGate.release();
    QCOMPARE(rig.finish(), QString());
    QCOMPARE(entriesOf(d), (QStringList{"IMG_1-NR.dng", "IMG_1.CR3"}));
    QCOMPARE(contentOf(d.filePath("IMG_1-NR.dng")), QByteArray("someone else's"));
    QCOMPARE(rig.doc->error(), QStringLiteral("the disk is full"));
    // After a failure the status line goes back to the picture's summary, and the reason is found
    // in error() alone.
    QCOMPARE(rig.doc->status(), rig.doc->statusSummary());
    QVERIFY(written.isEmpty());
    QVERIFY(rig.doc->canRemoveNoise());

    // Closed before the failure is taken back: still no empty file left.
    rig.doc->removeNoise(1);
    // The Document is destroyed with the second job still open and no event loop run in between,
    // so cleaning up cannot depend on the completion being delivered. The call count of 2 shows
    // that this job did reach the writer.
    rig.doc.reset();
    QCOMPARE(rig.script->callsStartingWith("denoise").size(), 2);
    QCOMPARE(entriesOf(d), (QStringList{"IMG_1-NR.dng", "IMG_1.CR3"}));
}

void DerivedTest::noFinalNameUntilTheFileIsFinished_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("merge") << int(derived::Kind::HdrMerge);
    QTest::newRow("noise removal") << int(derived::Kind::NoiseRemoval);
    QTest::newRow("super scale") << int(derived::Kind::SuperScale);
}

// A job killed while it writes must leave no file under a name a later job
// skips: while the writer runs, none of the names exists.
void DerivedTest::noFinalNameUntilTheFileIsFinished()
{
    QFETCH(int, kind);
    const QDir d(folder(QStringLiteral("unfinished/%1").arg(kind)));
    const QString a = makeFile(d.filePath("B_1.ARW")), b = makeFile(d.filePath("B_2.ARW"));
    DerivedRig rig;
    QVERIFY(rig.openAndSettle(a));
    rig.script->holdWriters = true;
    // The three jobs are started in their own ways but share one rule for names, so the checks
    // after the switch are the same for each of them.
    switch (derived::Kind(kind)) {
    case derived::Kind::HdrMerge:
        rig.doc->mergeToHdr({a, b}, hdrOptions(1));
        break;
    case derived::Kind::NoiseRemoval:
        rig.doc->removeNoise(1);
        break;
    case derived::Kind::SuperScale:
        rig.doc->superScale(1);
        break;
    }
    QVERIFY(rig.doc->jobRunningNow());
    // A recorded call names its working file after the word to, and for all three kinds that name
    // starts with .B_1-. One match means that the writer has begun and is now held at the gate.
    QVERIFY(QTest::qWaitFor([&] { return rig.script->calls().filter(" to .B_1-").size() == 1; }, 5000));
    // Allowed are hidden files and the two sources with whatever is named after them. A final name
    // such as B_1-HDR.dng starts with B_1- and not with B_1. with a dot, so it would be caught
    // here.
    for (const QString &name : entriesOf(d))
        QVERIFY2(name.startsWith('.') || name.startsWith("B_1.") || name.startsWith("B_2."),
                 qPrintable(name));
    rig.script->holdWriters = false;
    rig.script->writerGate.release();
    const QString target = rig.finish();
    // Candidate 1 is the name without a number. Getting it shows that the job's own working file
    // did not use up a name.
    QCOMPARE(target, derived::candidate(a, derived::Kind(kind), 1));
    QCOMPARE(contentOf(target), QByteArray("derived"));
    for (const QString &name : entriesOf(d))
        QVERIFY2(!name.endsWith(".part"), qPrintable(name));
}

// A write that fails names the file by the name it was to take.
void DerivedTest::writeFailureNamesTheTarget()
{
    const QDir d(folder("cut"));
    const QString source = makeFile(d.filePath("IMG_1.CR3"));
    DerivedRig rig;
    QVERIFY(rig.openAndSettle(source));
    rig.script->holdWriters = true;
    rig.doc->removeNoise(1);
    QVERIFY(QTest::qWaitFor([&] { return !rig.script->callsStartingWith("denoise").isEmpty(); }, 5000));
    QString target;
    {
        // The limit is set while the writer is still held, so the cut falls on the derived file.
        // The block ends the limit before the checks that follow. Three bytes are fewer than the
        // seven of the scripted content, so the write cannot complete.
        FileSizeLimit full(3); // the scripted writer writes 7 bytes
        rig.script->holdWriters = false;
        rig.script->writerGate.release();
        target = rig.finish();
    }
    QCOMPARE(target, QString());
    // The message gives the final name, since the hidden working name would mean nothing to the
    // user and that file is already removed.
    QCOMPARE(rig.doc->error(), "cannot write " + d.filePath("IMG_1-NR.dng"));
    QCOMPARE(entriesOf(d), QStringList{"IMG_1.CR3"});
}

void DerivedTest::failedEditsWriteIsSaidKeptAndRetried()
{
    const QDir d(folder("edits"));
    const QString source = makeFile(d.filePath("IMG_1.CR3"));
    const QString expected = d.filePath("IMG_1-NR.dng");
    // Folders where both edits files of the new file would go.
    QVERIFY(QDir().mkpath(editsFilePath(expected)));
    // Edits have a second place to go when the one beside the picture cannot be written. Both are
    // blocked by folders, as otherwise the save would succeed in the fallback and there would be
    // nothing to retry.
    QVERIFY(QDir().mkpath(fallbackEditsFilePath(expected)));
    DerivedRig rig;
    // With pixels from the decode, the job's Look has the lens correction off, while the source
    // was shown with it on. That makes the job's Look recognizable in the checks below.
    rig.script->denoisedFromDecode = true;
    QVERIFY(rig.openAndSettle(source));
    QVERIFY(rig.doc->shown()->key.lensCorrection);
    rig.doc->removeNoise(2);
    QCOMPARE(rig.finish(), expected); // the file is there and still reported
    QCOMPARE(rig.doc->status(), QStringLiteral("Wrote IMG_1-NR.dng, but its edits are not saved yet"));
    QVERIFY(!rig.doc->error().isEmpty());

    // Opened before the retry, it takes the Look the job made.
    QVERIFY(rig.openAndSettle(expected));
    // Nothing is on disk for this picture yet, so the value can only come from the edits the
    // Document kept in memory.
    QCOMPARE(rig.doc->currentLook().recipe.lensCorrection, false);

    QVERIFY(QDir(editsFilePath(expected)).removeRecursively());
    QVERIFY(QDir(fallbackEditsFilePath(expected)).removeRecursively());
    QSignalSpy saved(rig.doc.get(), &Document::editsSaved);
    // With the blocking folders gone, an ordinary save also writes the edits that were kept back,
    // and they land beside the new file.
    rig.doc->saveEdits(false);
    const auto retried = readEditsFile(editsFilePath(expected));
    QVERIFY(retried);
    QCOMPARE(retried->recipe.lensCorrection, false);
    // The retry is a saved edit like any other: the strip marks the picture.
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.at(0).at(0).toString(), expected);
}

void DerivedTest::mergeThenMergeAgainTrashesOldFile()
{
    const QDir d(folder("hdr"));
    QStringList bracket;
    for (int i = 1; i <= 3; ++i)
        bracket << makeFile(d.filePath(QStringLiteral("B_%1.CR3").arg(i)));
    const QString trash = dir.filePath("data/Trash/files");
    DerivedRig rig;
    rig.script->hdrResult = hdrResult(false);
    QVERIFY(rig.openAndSettle(bracket[0]));

    rig.doc->mergeToHdr(bracket, hdrOptions(0));
    QCOMPARE(rig.doc->status(), QStringLiteral("Merging 3 pictures to HDR…"));
    const QString first = rig.finish();
    QCOMPARE(first, d.filePath("B_1-HDR.dng"));
    QCOMPARE(rig.doc->hdr().mergedPath, first);
    const auto look = readEditsFile(editsFilePath(first));
    QVERIFY(look);
    const HdrTone &t = look->recipe.hdrTone;
    QVERIFY(t.active && t.automatic);
    QCOMPARE(t.values.exposure, 1.2);
    QCOMPARE(t.values.highlightsRange, 60.0);
    // While the tone is automatic, the values in use and the engine's suggestion are the same.
    // They part only when the tone is set by hand, as further down.
    QCOMPARE(t.autoValues, t.values);
    QCOMPARE(t.sources.size(), std::size_t(3));
    QCOMPARE(QString::fromStdString(t.sources[2]), QFileInfo(bracket[2]).absoluteFilePath());
    QCOMPARE(t.darkBlend, 30.0);
    QCOMPARE(t.edges, 50.0);
    QCOMPARE(t.deghost, 1);
    // The edge halo comes from the engine's suggested cleanup of 25, while the purple amount of 10
    // comes from the options the merge was started with. The Look joins both in one defringe
    // setting.
    QCOMPARE(look->recipe.defringe.edgeHalo, 25.0);
    QCOMPARE(look->recipe.defringe.purpleAmount, 10.0);
    QVERIFY(look->recipe.noFilm);
    QVERIFY(!look->recipe.lensCorrection);

    // Tone set by hand on the merged picture survives merging again.
    QVERIFY(rig.openAndSettle(first));
    // Switching automatic off marks the tone as set by hand. The exposure of -0.5 is unlike either
    // suggestion, 1.2 before and 0.8 after, so it is plain which one ends up in the new Look.
    Recipe r = rig.doc->currentLook().recipe;
    r.hdrTone.automatic = false;
    r.hdrTone.values.exposure = -0.5;
    rig.doc->setRecipe(r);
    QVERIFY(rig.settled(first));
    // Writes the edits file now, so there is one beside the old picture that has to go to the
    // Trash with it.
    rig.doc->saveEdits(false);
    QVERIFY(QFileInfo::exists(editsFilePath(first)));

    rig.script->hdrResult.suggested.exposure = 0.8;
    QVERIFY(rig.doc->mergeAgain(Document::hdrOptionsOf(rig.doc->currentLook().recipe)));
    const QString second = rig.finish();
    // The old merge still holds the plain name when the new file is published, hence the -2. The
    // old file is given up only after its replacement exists.
    QCOMPARE(second, d.filePath("B_1-HDR-2.dng"));
    const auto again = readEditsFile(editsFilePath(second));
    QVERIFY(again);
    QCOMPARE(again->recipe.hdrTone.values.exposure, -0.5);
    QVERIFY(!again->recipe.hdrTone.automatic);
    // The fresh suggestion of 0.8 is recorded next to the hand-set -0.5, so the automatic tone is
    // up to date without the user's values being replaced.
    QCOMPARE(again->recipe.hdrTone.autoValues.exposure, 0.8);
    // The old file and its edits went to the Trash, not away.
    QVERIFY(!QFileInfo::exists(first));
    QVERIFY(!QFileInfo::exists(editsFilePath(first)));
    QVERIFY(QFileInfo::exists(trash + "/B_1-HDR.dng"));
    QVERIFY(QFileInfo::exists(trash + "/B_1-HDR.dng.halvex"));
    QVERIFY(rig.doc->hdr().remergePath.isEmpty());

    // A merged picture listing one source cannot be merged again.
    QVERIFY(rig.openAndSettle(second));
    QVERIFY(!QFileInfo::exists(editsFilePath(first))); // leaving it wrote nothing beside it
    r = rig.doc->currentLook().recipe;
    // One source is not a bracket, so the call returns false instead of starting a job.
    r.hdrTone.sources.resize(1);
    rig.doc->setRecipe(r);
    QVERIFY(!rig.doc->mergeAgain(hdrOptions(0)));
}

void DerivedTest::mergeAgainKeepsOldFileOnFailure_data()
{
    QTest::addColumn<bool>("engineFails");
    QTest::newRow("the Trash refuses") << false;
    QTest::newRow("the engine fails") << true;
}

void DerivedTest::mergeAgainKeepsOldFileOnFailure()
{
    QFETCH(bool, engineFails);
    const QDir d(folder(QStringLiteral("remerge/%1").arg(int(engineFails))));
    QStringList bracket;
    for (int i = 1; i <= 2; ++i)
        bracket << makeFile(d.filePath(QStringLiteral("C_%1.CR3").arg(i)));
    // A data folder whose Trash cannot be made: a plain file holds its name.
    const QString data = dir.filePath(QStringLiteral("blocked-data/%1").arg(int(engineFails)));
    // The Trash folder would have to be made under the name this file holds, so moving anything to
    // the Trash fails while the merge itself can still succeed.
    makeFile(data + "/Trash", "not a folder");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.toUtf8());
    // The guard puts the old value back even when a failed check returns early. Without it, later
    // tests would run with the blocked data folder.
    auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", oldData); });

    DerivedRig rig;
    rig.script->hdrResult = hdrResult(false);
    QVERIFY(rig.openAndSettle(bracket[0]));
    rig.doc->mergeToHdr(bracket, hdrOptions(0));
    const QString old = rig.finish();
    QVERIFY(rig.openAndSettle(old));
    // The failure is set only after the first merge, which has to succeed to leave an old file
    // worth keeping.
    if (engineFails)
        rig.script->writerFailure =
            "the pictures are not all the same size; they must be one camera's bracket";
    QVERIFY(rig.doc->mergeAgain(hdrOptions(0)));
    const QString next = rig.finish();
    QVERIFY(QFileInfo::exists(old));
    QCOMPARE(contentOf(old), QByteArray("derived"));
    // Both the path to replace and the Look kept for it are cleared however the attempt ended.
    // Left in place, they would make a later, unrelated merge treat the old file as its to
    // replace.
    QVERIFY(rig.doc->hdr().remergePath.isEmpty());
    QVERIFY(!rig.doc->hdr().remergeLook);
    if (engineFails) {
        QCOMPARE(next, QString());
        QVERIFY(!QFileInfo::exists(d.filePath("C_1-HDR-2.dng")));
        QCOMPARE(rig.doc->error(), QStringLiteral("Could not merge to HDR: the pictures are not all the same "
                                                  "size; they must be one camera's bracket"));
        // A later plain merge of the same files replaces nothing.
        rig.script->writerFailure.clear();
        // This merge is started from the bracket and not from the merged picture, so it adds a
        // file: the old one keeps the plain name and the new one gets -2.
        rig.doc->mergeToHdr(bracket, hdrOptions(0));
        QCOMPARE(rig.finish(), d.filePath("C_1-HDR-2.dng"));
        QVERIFY(QFileInfo::exists(old));
    } else {
        QCOMPARE(next, d.filePath("C_1-HDR-2.dng"));
        QVERIFY2(rig.doc->error().contains("Trash"), qPrintable(rig.doc->error()));
        // When the Trash refuses, the new merge is kept as well, and the old picture stays
        // together with its edits file.
        QVERIFY(QFileInfo::exists(editsFilePath(old)));
    }
}

// Calls the function that builds a merged file's Look directly, without a Document or a job, so
// each choice it makes can be checked from known input.
void DerivedTest::mergedLooks()
{
    Look carried;
    carried.whiteBalance = 3;
    carried.customTemperature = 4200;
    carried.recipe.exposureEV = 1;
    carried.recipe.lensCorrection = true;
    // The source is given a RAW engine other than the one expected in the results, and its
    // exposure and lens correction are set too, so anything wrongly carried over from it would
    // show.
    applyRawEngine(carried.recipe, *rawEngineNamed("darktable"));
    const QStringList sources{"/p/a.cr3", "/p/b.cr3"};

    // Tone-mapped merges carry no HDR tone; RAW Edit in the plain reading
    // mode whatever the source's, lens off, exposure 0.
    const Look natural =
        derived::mergedLook(carried, hdrOptions(1), hdrResult(false), sources, std::nullopt, nullptr);
    // Method 1 is tone-mapped while merging, so there is no linear picture left for the HDR tone
    // to work on. Method 0, used below, keeps that tone active.
    QVERIFY(!natural.recipe.hdrTone.active);
    QVERIFY(natural.recipe.noFilm);
    QCOMPARE(rawEngineOf(natural.recipe), rawEngineNamed("pure"));
    QCOMPARE(natural.recipe.toneMapper, std::string("pure"));
    QCOMPARE(natural.recipe.sharpening.amount, 55.0);
    QCOMPARE(natural.recipe.sharpening.radius, 0.8);
    QVERIFY(!natural.recipe.lensCorrection);
    QCOMPARE(natural.recipe.exposureEV, 0.0);
    // White balance is among the things that do carry over from the source, both the chosen mode
    // and the custom temperature.
    QCOMPARE(natural.whiteBalance, 3);
    QCOMPARE(natural.customTemperature, 4200.0);

    // A baked linear merge: what is in the pixels reads neutral, and the
    // merge's defringe is not applied again.
    hdr::HdrAutoSettings suggestion;
    const Look baked =
        derived::mergedLook(carried, hdrOptions(0), hdrResult(true), sources, std::nullopt, &suggestion);
    // The suggested exposure of 1.2 and highlights range of 60 are already in the baked pixels, so
    // they read 0 and 50 here. Both sets are checked, because a leftover in the automatic values
    // would be applied again when the tone is reset to them.
    for (const HdrTone::Values &v : {baked.recipe.hdrTone.values, baked.recipe.hdrTone.autoValues}) {
        QCOMPARE(v.exposure, 0.0);
        QCOMPARE(v.highlights, 0.0);
        QCOMPARE(v.shadows, 0.0);
        QCOMPARE(v.highlightsRange, 50.0);
        QCOMPARE(v.whites, 5.0);
    }
    QCOMPARE(baked.recipe.defringe.purpleAmount, 0.0);
    QVERIFY(baked.recipe.hdrTone.baked);
    QCOMPARE(rawEngineOf(baked.recipe), rawEngineNamed("pure"));
    // The last argument hands back the suggestion that belongs to the new file. Its exposure is
    // neutral after baking, while the edge cleanup of 25 is still passed on.
    QCOMPARE(suggestion.exposure, 0.0);
    QCOMPARE(suggestion.edgeCleanup, 25.0);

    // The options read back from a merged picture's Recipe.
    const RenderEngine::HdrOptions o = Document::hdrOptionsOf(baked.recipe);
    // The way back turns percent into fractions again, 50 into 0.5 and 30 into 0.3. Merging again
    // from the picture alone depends on this, since the Recipe is where the method, alignment and
    // baking of the first merge are remembered.
    QCOMPARE(o.method, 0);
    QCOMPARE(o.edges, 0.5);
    QCOMPARE(o.darkBlend, 0.3);
    QCOMPARE(o.deghost, 1);
    QCOMPARE(o.align, false);
    QVERIFY(o.bake);
    QCOMPARE(o.defringe.edgeWidth, 50.0);
}

QTEST_MAIN(DerivedTest)
#include "tst_document_derived.moc"
