// The loupe and full-quality zoom on the scripted engine: when the full-size
// picture is loaded, kept and released, the detail and loupe renders made
// from it, and the numbers that drop late results.

#include "IsolatedFolders.h"
#include "ScriptedEngine.h"

#include "document/Document.h"
#include "platform/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include "DocumentRig.h"
#include <cstdio>
#include <unistd.h>

namespace {

// A quint64 from the start, so that products such as 16 * GiB don't overflow 32 bits.
constexpr quint64 GiB = quint64(1) << 30;

// A Document on a scripted engine. The test and the engine hold the same script: the test sets
// holds and failures in it and reads back the calls the engine made.
struct LoupeRig {
    std::shared_ptr<EngineScript> script = std::make_shared<EngineScript>();
    // Two layers: the pointer is shared with the platform's lambda, so a test can change the
    // status after the Document is built; an empty optional inside stands for a status that could
    // not be read.
    std::shared_ptr<std::optional<memstatus::SystemMemory>> memory =
        std::make_shared<std::optional<memstatus::SystemMemory>>();
    std::unique_ptr<Document> doc;

    // The waits are in milliseconds. They are short so that the tests run fast; a test passes its
    // own detailMs or calmMs when it must outlast, or stay within, one of those two waits.
    explicit LoupeRig(int detailMs = 10, int calmMs = 20)
    {
        Document::Platform platform;
        // No button counts as held, whatever the real mouse does while the tests run.
        platform.primaryButtonDown = [] { return false; };
        platform.memory = [m = memory] { return *m; };
        Document::Timing t;
        t.decodeDebounce = 1;
        t.whiteBalanceDebounce = 5;
        t.whiteBalanceDragCheck = 5;
        t.dragPoll = 5;
        t.save = 5;
        // 100 seconds, against single waits of at most 5 in the tests, so this one does not run
        // out in the middle of a check.
        t.keepPreview = 100000;
        t.rerender = 5;
        t.detail = detailMs;
        t.printAheadCalm = calmMs;
        t.printAheadPoll = 5;
        // releaseFollowsMemoryStatus waits 150 ms, counting on five of these periods; if this
        // grows, that wait must grow with it.
        t.release = 30;
        auto s = script;
        doc = std::make_unique<Document>(
            makeAppData(), [s](const AppData &) { return std::make_unique<ScriptedEngine>(s); }, platform, t);
        doc->editHistory().pressed = [] { return false; };
    }
    // A test that fails early may leave a call waiting at a gate. The gates are opened first, with
    // far more releases than a test holds calls, so that the Document is not destroyed while its
    // engine is still stuck.
    ~LoupeRig()
    {
        script->renderGate.release(100);
        script->decodeGate.release(100);
        script->detailGate.release(100);
        doc.reset();
    }
    // The file is checked along with the two flags, so that a quiet moment of the picture before
    // does not count as settled. False means that 5 seconds were not enough.
    bool openAndSettle(const QString &path)
    {
        doc->open(path);
        return QTest::qWaitFor(
            [&] { return doc->currentFile() == path && !doc->isLoading() && !doc->renderBusy(); }, 5000);
    }
    void holdDecodesOf(const QString &name)
    {
        QMutexLocker l(&script->lock);
        script->holdDecodeOf = name;
    }
    // Switching the hold off does not free a render already waiting; that takes a
    // detailGate.release() as well.
    void holdDetails(bool on)
    {
        QMutexLocker l(&script->lock);
        script->holdDetails = on;
    }
    // Calls since the last clear(), matched by how they begin: "decode" counts those of every
    // picture, "decode IMG_2.CR3" only that one's.
    int count(const QString &prefix) { return int(script->callsStartingWith(prefix).size()); }
    // Waits until the render thread has run everything queued so far.
    void drain()
    {
        // Several rounds, since an answer handled in one may queue more work for the next. It
        // waits about 60 ms in all and checks no condition, so it suits checks that something did
        // not happen.
        for (int i = 0; i < 3; ++i) {
            QTest::qWait(20);
            QCoreApplication::processEvents();
        }
    }
    // The rect is in fractions of the picture, the size in pixels of the view; the size comes back
    // in the engine's call, as in "detail 400x300".
    void zoom(const QRectF &rect, QSize size = QSize(400, 300))
    {
        doc->setViewport(Document::Viewport{rect, true}, size);
    }
    void unzoom() { doc->setViewport(Document::Viewport{QRectF(0, 0, 1, 1), false}, QSize(400, 300)); }
    // Zoomed to `first` with its detail shown, then to `second`, whose detail
    // render is held in flight; the calls so far are cleared.
    bool detailHeldAfter(const QRectF &first, const QRectF &second)
    {
        zoom(first);
        if (!QTest::qWaitFor([&] { return !doc->detailPicture().isNull(); }, 5000))
            return false;
        // Cleared once the first detail is shown, so that a count of 1 below can only be the
        // render for the second view. By then the full size is loaded too, and no decode mixes
        // into the calls.
        script->clear();
        holdDetails(true);
        zoom(second);
        return QTest::qWaitFor([&] { return count("detail") == 1; }, 5000);
    }
    // Lets the held detail render land, then waits for print-ahead's work
    // (which the GUI thread must not block before the detail's reply).
    bool landDetailThenPrintAhead()
    {
        // The hold goes off before the gate opens; the other way round, a following detail render
        // could stop at the gate again.
        holdDetails(false);
        script->detailGate.release();
        return QTest::qWaitFor([&] { return !doc->detailRenderPending(); }, 5000) &&
               doc->waitForPrintAhead(5000);
    }
};

} // namespace

// Each test builds its own LoupeRig, so only the temporary folder, its picture files and the
// application settings outlast a test.
class LoupeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void loupeLoadsFullSizeOnceAndRenders();
    void zoomLoadsAtOnceAndDetailWaitsForTheLoad();
    void closingLoupeMidLoadKeepsRendersGoing();
    void panningDuringDetailRendersLatestViewOnce();
    void releaseFollowsMemoryStatus_data();
    void releaseFollowsMemoryStatus();
    void fullQualityOffClearsDetail();
    void failedFullSizeLoadClosesLoupe_data();
    void failedFullSizeLoadClosesLoupe();
    void lateResultsAreDropped();
    void openingAnotherPictureFollowsWithLoupe();
    void timingLinePerDetailRender();
    void zoomIsAnsweredWhenItsFirstDetailLands();
    void printAheadWaitsForTheDetailRender();
    void printWaitingForCalmWaitsForTheDetailRender();

private:
    QTemporaryDir dir;
    // Written once and shared by the tests; the script's holds and failures refer to it by its
    // bare file name.
    QString picture;
};

void LoupeTest::initTestCase()
{
    // The folders are isolated before the first Document or setting is used.
    QVERIFY(dir.isValid());
    isolateFolders(dir.path());
    picture = makePictureFile(QDir(dir.path()), "IMG_1.CR3");
}

void LoupeTest::init()
{
    // Runs before every test and every data row. Some tests switch full quality off, and that is
    // stored in the settings; without this reset the zooms of later tests would bring no detail.
    appSettings()->setValue("fullQualityZoom", true);
}

void LoupeTest::loupeLoadsFullSizeOnceAndRenders()
{
    LoupeRig rig;
    rig.doc->setLoupe(true); // no picture yet: nothing changes
    QVERIFY(!rig.doc->loupeIsOn());
    QVERIFY(rig.openAndSettle(picture));
    // Drops the preview's decode from the calls, so that the single decode counted below is the
    // full size.
    rig.script->clear();
    rig.doc->setLoupeViewSize(QSize(40, 30));
    rig.doc->setLoupe(true);
    QVERIFY(rig.doc->fullSizeLoadingNow());
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->loupePicture().isNull(); }, 5000));
    QCOMPARE(rig.doc->loupePicture().size(), QSize(40, 30));
    QCOMPARE(rig.count("keepFullSize"), 1);

    // Zooming in with full quality wants the same full size: nothing decodes again.
    rig.zoom(QRectF(0.2, 0.2, 0.3, 0.3));
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->detailPicture().isNull(); }, 5000));
    QCOMPARE(rig.count("keepFullSize"), 1);
    QCOMPARE(rig.count("decode"), 1);
    QCOMPARE(rig.doc->detailPictureRegion(), QRectF(0.2, 0.2, 0.3, 0.3));
    QVERIFY(!rig.doc->detailRenderPending());

    // The centre is clamped into the picture.
    rig.doc->setLoupeCenter(PointD{1.7, -0.2});
    QCOMPARE(rig.doc->loupeCentreNow(), (PointD{1.0, 0.0}));
}

void LoupeTest::zoomLoadsAtOnceAndDetailWaitsForTheLoad()
{
    LoupeRig rig;
    QVERIFY(rig.openAndSettle(picture));
    rig.script->clear();
    // Held only after the picture is open, as the preview's decode goes by the same file name and
    // would be stopped too.
    rig.holdDecodesOf("IMG_1.CR3");
    rig.zoom(QRectF(0.1, 0.1, 0.5, 0.5));
    QVERIFY(QTest::qWaitFor([&] { return rig.count("decode") == 1; }, 5000));
    // A detail counts as pending from the zoom on, even while it waits for the load and no render
    // has started.
    QVERIFY(rig.doc->detailRenderPending());
    QTest::qWait(60); // several detail timer periods: nothing while the load runs
    QCOMPARE(rig.count("detail"), 0);
    rig.script->decodeGate.release();
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->detailPicture().isNull(); }, 5000));
    // Gives a needless second render the time to show before the count.
    rig.drain();
    QCOMPARE(rig.count("detail"), 1);
    QCOMPARE(rig.script->callsStartingWith("detail").front(), QStringLiteral("detail 400x300"));
}

void LoupeTest::closingLoupeMidLoadKeepsRendersGoing()
{
    // Closing the loupe while its load runs, zoomed with full quality, must
    // not leave the load's answer dropped and the loading flag on for good.
    LoupeRig rig;
    QVERIFY(rig.openAndSettle(picture));
    rig.doc->setLoupeViewSize(QSize(20, 20));
    rig.holdDecodesOf("IMG_1.CR3");
    rig.zoom(QRectF(0.1, 0.1, 0.5, 0.5));
    rig.doc->setLoupe(true);
    rig.doc->setLoupe(false);
    // The zoom still wants the full size, so closing the loupe leaves the load running. In
    // lateResultsAreDropped, with no zoom, the same two calls end it.
    QVERIFY(rig.doc->fullSizeLoadingNow());
    rig.script->decodeGate.release();
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->fullSizeLoadingNow(); }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->detailPicture().isNull(); }, 5000));
    QVERIFY(rig.doc->loupePicture().isNull());
    rig.doc->setLoupe(true);
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->loupePicture().isNull(); }, 5000));
    // The loupe opened again uses the full size that the held load brought.
    QCOMPARE(rig.count("keepFullSize"), 1);
}

void LoupeTest::panningDuringDetailRendersLatestViewOnce()
{
    LoupeRig rig;
    QVERIFY(rig.openAndSettle(picture));
    QVERIFY(rig.detailHeldAfter(QRectF(0.1, 0.1, 0.4, 0.4), QRectF(0.2, 0.1, 0.4, 0.4)));
    rig.zoom(QRectF(0.3, 0.1, 0.4, 0.4));
    // About 60 ms against a detail timer of 10 ms: each pan's timer runs out while the render is
    // held, so it is not just the timer that merges the two pans.
    rig.drain();
    rig.zoom(QRectF(0.4, 0.1, 0.4, 0.4));
    rig.drain();
    rig.holdDetails(false);
    rig.script->detailGate.release();
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->detailRenderPending(); }, 5000));
    rig.drain();
    // The held render and one more for the last view; the view at 0.3 is passed over.
    QCOMPARE(rig.count("detail"), 2);
    QCOMPARE(rig.doc->detailPictureRegion(), QRectF(0.4, 0.1, 0.4, 0.4));
}

// To be kept, the full size needs at least 2 GiB available and at least a sixth of the total. The
// first row meets both limits exactly: 12 GiB / 6 = 2 GiB.
void LoupeTest::releaseFollowsMemoryStatus_data()
{
    QTest::addColumn<bool>("readable");
    QTest::addColumn<quint64>("available");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<bool>("kept");
    QTest::newRow("2 GiB and a sixth free") << true << 2 * GiB << 12 * GiB << true;
    // A sixth of 4 GiB is well below what is available, so only the 2 GiB limit can fail here.
    QTest::newRow("one byte under 2 GiB") << true << 2 * GiB - 1 << 4 * GiB << false;
    // Six bytes more in total raise the sixth by one byte, to 2 GiB + 1, just above the 2 GiB
    // available.
    QTest::newRow("2 GiB but under a sixth") << true << 2 * GiB << 12 * GiB + 6 << false;
    QTest::newRow("status unreadable") << false << quint64(0) << quint64(0) << false;
}

void LoupeTest::releaseFollowsMemoryStatus()
{
    QFETCH(bool, readable);
    QFETCH(quint64, available);
    QFETCH(quint64, total);
    QFETCH(bool, kept);
    LoupeRig rig;
    // Otherwise the optional stays empty, which must lead to a release as short memory does.
    if (readable)
        *rig.memory = memstatus::SystemMemory{.availableBytes = available, .totalBytes = total};
    QVERIFY(rig.openAndSettle(picture));
    rig.zoom(QRectF(0.1, 0.1, 0.5, 0.5));
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->detailPicture().isNull(); }, 5000));
    rig.script->clear();
    rig.unzoom();
    QTest::qWait(150); // five release periods
    rig.drain();
    QCOMPARE(rig.doc->fullSizeHeldOrLoading(), kept);
    QCOMPARE(rig.count("dropFullSize"), kept ? 0 : 1);
    if (kept) {
        // Checked again every period: once memory runs short it goes.
        *rig.memory = memstatus::SystemMemory{.availableBytes = 2 * GiB - 1, .totalBytes = total};
        QVERIFY(QTest::qWaitFor([&] { return !rig.doc->fullSizeHeldOrLoading(); }, 5000));
        rig.drain();
        QCOMPARE(rig.count("dropFullSize"), 1);
    }
}

// The full size serves two users, the zoomed detail and the loupe, and goes when neither wants it
// any more. The view stays zoomed throughout; only the setting and the loupe change.
void LoupeTest::fullQualityOffClearsDetail()
{
    LoupeRig rig;
    QVERIFY(rig.openAndSettle(picture));
    rig.doc->setLoupeViewSize(QSize(20, 20));
    rig.zoom(QRectF(0.1, 0.1, 0.5, 0.5));
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->detailPicture().isNull(); }, 5000));

    // With the loupe open only the detail goes.
    rig.doc->setLoupe(true);
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->loupePicture().isNull(); }, 5000));
    rig.script->clear();
    rig.doc->setFullQualityZoom(false);
    QCOMPARE(appSettings()->value("fullQualityZoom").toBool(), false);
    QVERIFY(rig.doc->detailPicture().isNull());
    QVERIFY(rig.doc->fullSizeHeldOrLoading());
    rig.drain();
    QCOMPARE(rig.count("dropFullSize"), 0);

    // Closing the loupe now, without full quality, releases the full size.
    rig.doc->setLoupe(false);
    // The Document lets go at once, before any event is handled; the engine's dropFullSize is
    // looked for after the drain.
    QVERIFY(!rig.doc->fullSizeHeldOrLoading());
    rig.drain();
    QCOMPARE(rig.count("dropFullSize"), 1);

    // Back on while zoomed: the full size loads again and a detail follows.
    rig.doc->setFullQualityZoom(true);
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->detailPicture().isNull(); }, 5000));
    // Counted since the clear() above, so this is the second load, not the one for the first zoom.
    QCOMPARE(rig.count("keepFullSize"), 1);
}

void LoupeTest::failedFullSizeLoadClosesLoupe_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");
    // A failure for lack of memory gets a message of its own; the text of other failures, as in
    // the next row, is quoted after the colon.
    QTest::newRow("out of memory")
        << "bad_alloc"
        << "There is not enough memory to hold the picture at full size for the loupe or full quality.";
    QTest::newRow("read error") << "truncated file"
                                << "Could not read the picture at full size: truncated file";
    // A decode declared as 4 GiB is 8 GiB kept; 4 GiB are available.
    QTest::newRow("more than is available")
        << "huge"
        << "There is not enough memory to hold the picture at full size for "
           "the loupe or full quality.";
}

void LoupeTest::failedFullSizeLoadClosesLoupe()
{
    QFETCH(QString, failure);
    QFETCH(QString, message);
    LoupeRig rig;
    QVERIFY(rig.openAndSettle(picture));
    {
        // Set after the picture is open, so that the preview's decode succeeds and only the
        // full-size one fails.
        QMutexLocker l(&rig.script->lock);
        if (failure == "huge")
            rig.script->decodeBytes["IMG_1.CR3"] = 4 * GiB;
        else
            rig.script->decodeFailures["IMG_1.CR3"] = failure.toStdString();
    }
    *rig.memory = memstatus::SystemMemory{.availableBytes = 4 * GiB, .totalBytes = 16 * GiB};
    // Both users of the full size are on when the load fails, and both must be closed: the loupe
    // goes off and the view is no longer zoomed.
    rig.zoom(QRectF(0.1, 0.1, 0.5, 0.5));
    rig.doc->setLoupe(true);
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->fullSizeLoadingNow(); }, 5000));
    QCOMPARE(rig.doc->error(), message);
    QVERIFY(!rig.doc->loupeIsOn());
    QVERIFY(!rig.doc->zoomedView());
    QVERIFY(!rig.doc->fullSizeHeldOrLoading());
    rig.drain();
    QCOMPARE(rig.count("detail"), 0);
}

// Two answers that come too late: a full-size load after the loupe that asked for it closed, and a
// detail render after full quality went off.
void LoupeTest::lateResultsAreDropped()
{
    LoupeRig rig;
    QVERIFY(rig.openAndSettle(picture));
    rig.doc->setLoupeViewSize(QSize(20, 20));

    // A load answered after its release: nothing is taken, nothing renders.
    rig.holdDecodesOf("IMG_1.CR3");
    rig.doc->setLoupe(true);
    rig.doc->setLoupe(false);
    QVERIFY(!rig.doc->fullSizeLoadingNow());
    rig.script->decodeGate.release();
    rig.drain();
    QVERIFY(!rig.doc->fullSizeHeldOrLoading());
    QCOMPARE(rig.count("loupe"), 0);
    rig.holdDecodesOf(QString());

    // A detail answered after full quality went off is dropped.
    rig.holdDetails(true);
    rig.zoom(QRectF(0.1, 0.1, 0.5, 0.5));
    // The render must have started before full quality goes off; otherwise it might never run, and
    // no late answer would be tested.
    QVERIFY(QTest::qWaitFor([&] { return rig.count("detail") == 1; }, 5000));
    rig.doc->setFullQualityZoom(false);
    rig.holdDetails(false);
    rig.script->detailGate.release();
    rig.drain();
    QVERIFY(rig.doc->detailPicture().isNull());
}

void LoupeTest::openingAnotherPictureFollowsWithLoupe()
{
    LoupeRig rig;
    const QString second = makePictureFile(QDir(dir.path()), "IMG_2.CR3");
    QVERIFY(rig.openAndSettle(picture));
    rig.doc->setLoupeViewSize(QSize(20, 20));
    rig.doc->setLoupe(true);
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->loupePicture().isNull(); }, 5000));
    // From here on the counts belong to the second picture.
    rig.script->clear();
    QVERIFY(rig.openAndSettle(second));
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->loupePicture().isNull(); }, 5000));
    QCOMPARE(rig.count("keepFullSize"), 1);
    QCOMPARE(rig.count("decode IMG_2.CR3"), 2); // the preview and the full size
    QVERIFY(rig.doc->loupeIsOn());
}

// Catches the timing line by pointing descriptor 2 at a temporary file while one detail is
// rendered.
void LoupeTest::timingLinePerDetailRender()
{
    QTemporaryFile log;
    QVERIFY(log.open());
    LoupeRig rig;
    QVERIFY(rig.openAndSettle(picture));
    qputenv("HALVEX_TIMING", "1");
    // Flushed before the switch so that earlier output does not land in the log, and again before
    // switching back so that the log misses nothing.
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(log.handle(), 2);
    rig.zoom(QRectF(0.1, 0.1, 0.5, 0.5), QSize(320, 200));
    // Kept in a variable and checked only once stderr is restored: a failing QVERIFY returns at
    // once and would leave the rest of the run writing into the log.
    const bool done = QTest::qWaitFor([&] { return !rig.doc->detailPicture().isNull(); }, 5000);
    rig.drain();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    qunsetenv("HALVEX_TIMING");
    QVERIFY(done);
    // Opened afresh to read from the start, as the writes through descriptor 2 moved the file
    // position it shares with log.
    QFile read(log.fileName());
    QVERIFY(read.open(QIODevice::ReadOnly));
    QStringList lines;
    for (const QString &line : QString::fromUtf8(read.readAll()).split('\n'))
        if (line.startsWith("renderDetail"))
            lines << line;
    QCOMPARE(lines.size(), 1);
    QVERIFY2(QRegularExpression("^renderDetail 320x200: \\d+ ms$").match(lines.front()).hasMatch(),
             qPrintable(lines.front()));
}

void LoupeTest::zoomIsAnsweredWhenItsFirstDetailLands()
{
    // The full-size load starts the detail render at once; with it landed
    // nothing is due, however long the view's detail timer still had to run.
    LoupeRig rig(100000);
    QVERIFY(rig.openAndSettle(picture));
    rig.script->clear();
    rig.zoom(QRectF(0.1, 0.1, 0.5, 0.5));
    QVERIFY(rig.doc->detailRenderPending());
    // The detail timer is set to 100 seconds and this waits at most 5, so the detail can only have
    // come from the end of the load.
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->detailPicture().isNull(); }, 5000));
    QVERIFY(!rig.doc->detailRenderPending());
    QVERIFY(rig.doc->detailIsCurrent());
    QCOMPARE(rig.count("detail"), 1);

    // A later move of the view is still served after the timer's wait.
    rig.zoom(QRectF(0.2, 0.1, 0.5, 0.5));
    QVERIFY(rig.doc->detailRenderPending());
    rig.drain();
    // The full size is already there, so no load triggers this render, and the timer is far from
    // due: the move stays pending.
    QCOMPARE(rig.count("detail"), 1);
}

void LoupeTest::printAheadWaitsForTheDetailRender()
{
    LoupeRig rig;
    const QString next = makePictureFile(QDir(dir.path()), "IMG_3.CR3");
    QVERIFY(rig.openAndSettle(picture));
    QVERIFY(rig.detailHeldAfter(QRectF(0.1, 0.1, 0.5, 0.5), QRectF(0.2, 0.2, 0.5, 0.5)));

    rig.doc->printAhead({next});
    // Well past the rig's calm of 20 ms and poll of 5 ms, so only the held detail can be keeping
    // print-ahead back.
    QTest::qWait(100);
    QCOMPARE(rig.count("planAhead"), 0);
    QCOMPARE(rig.count("decode IMG_3.CR3"), 0);

    QVERIFY(rig.landDetailThenPrintAhead());
    QCOMPARE(rig.count("planAhead IMG_3.CR3"), 1);
    // The plan and the print came after the detail they waited for.
    const QStringList calls = rig.script->calls();
    // detailHeldAfter cleared the calls, so the first match is the held render.
    const qsizetype detail = calls.indexOf(QRegularExpression("^detail "));
    QVERIFY(detail < calls.indexOf("planAhead IMG_3.CR3"));
    QVERIFY(detail < calls.indexOf("decode IMG_3.CR3"));
}

void LoupeTest::printWaitingForCalmWaitsForTheDetailRender()
{
    // The neighbour is planned and its print waits for the edit to be still
    // when the view zooms in: the detail render counts as an edit.
    LoupeRig rig(10, 1000);
    const QString next = makePictureFile(QDir(dir.path()), "IMG_5.CR3");
    QVERIFY(rig.openAndSettle(picture));
    // The edit starts the calm, 1000 ms in this rig, which leaves time for the plan and the zoom
    // before the neighbour's print would begin.
    Recipe r = rig.doc->currentLook().recipe;
    r.exposureEV += 0.5;
    rig.doc->setRecipe(r);
    rig.script->clear();
    rig.doc->printAhead({next});
    QVERIFY(QTest::qWaitFor([&] { return rig.count("planAhead IMG_5.CR3") == 1; }, 5000));
    rig.holdDetails(true);
    rig.zoom(QRectF(0.1, 0.1, 0.5, 0.5));
    QVERIFY(QTest::qWaitFor([&] { return rig.count("detail") == 1; }, 5000));
    QTest::qWait(1300); // past the edit's calm
    QCOMPARE(rig.count("decode IMG_5.CR3"), 0);

    QVERIFY(rig.landDetailThenPrintAhead());
    QCOMPARE(rig.count("decode IMG_5.CR3"), 1);
}

QTEST_MAIN(LoupeTest)
#include "tst_document_loupe.moc"
