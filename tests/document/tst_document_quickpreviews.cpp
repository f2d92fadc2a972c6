// The quick-preview batch on the scripted engine: which pictures it takes,
// the status texts from start through progress to the outcome, failures
// counted, and cancellation by a newer request and by the Document's end.

#include "DocumentRig.h"
#include "IsolatedFolders.h"

#include "io/QuickPreview.h"

#include <QTemporaryDir>

#include <thread>

namespace {

// The status texts in the order the Document showed them, repeats folded.
struct StatusTexts {
    QStringList texts;
    QMetaObject::Connection connection;
    explicit StatusTexts(Document &doc)
    {
        connection = QObject::connect(&doc, &Document::changed, [this, &doc] {
            if (texts.isEmpty() || texts.back() != doc.status())
                texts << doc.status();
        });
    }
    ~StatusTexts() { QObject::disconnect(connection); }
};

void writeValidQuickPreview(Document &doc, const QString &path)
{
    DecodedPicture p;
    p.width = 4;
    p.height = 2;
    p.channels = 4;
    p.pixels.assign(4 * 2 * 4, 1.0f);
    QVERIFY(writeQuickPreview(path, quickPreviewKey(doc.decodeKeyFor(path)), p));
}

bool batchEnded(Document &doc)
{
    return QTest::qWaitFor([&] { return !doc.quickPreviewBatchRunning(); }, 5000) &&
           QTest::qWaitFor([&] { return !doc.status().startsWith("Building"); }, 5000);
}

} // namespace

class QuickPreviewBatchTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolateFolders(dir.filePath("home"));
    }

    // Lists with nothing to make say why, counting RAWs already served by a
    // quick preview and RAWs that open in Film Edit together.
    void nothingToMake_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("filmEdit");
        QTest::addColumn<QStringList>("withQuickPreview");
        QTest::addColumn<QString>("status");
        QTest::newRow("plain images only") << QStringList{"a.jpg", "b.PNG", "c.heif", "d.bmp"} << false
                                           << QStringList{} << "Quick previews: no RAWs there";
        QTest::newRow("all open in Film Edit")
            << QStringList{"a.raw", "b.raw", "c.jpeg"} << true << QStringList{}
            << "Quick previews: all 2 made already, or the pictures open in Film Edit";
        QTest::newRow("all have a quick preview")
            << QStringList{"a.raw", "b.raw", "c.tif"} << false << QStringList{"a.raw", "b.raw"}
            << "Quick previews: all 2 made already, or the pictures open in Film Edit";
    }
    void nothingToMake()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, filmEdit);
        QFETCH(QStringList, withQuickPreview);
        QFETCH(QString, status);
        DocumentRig::Options o;
        o.pictures = dir.filePath(QStringLiteral("none-") + QTest::currentDataTag());
        DocumentRig rig(o);
        // The setting outlives each Document: every row sets it.
        rig.doc->setNewPicturesFilmEdit(filmEdit);
        QStringList paths;
        for (const QString &f : files)
            paths << rig.picture(f);
        for (const QString &f : withQuickPreview)
            writeValidQuickPreview(*rig.doc, rig.folder.filePath(f));
        StatusTexts log(*rig.doc);
        rig.doc->buildQuickPreviews(paths);
        QCOMPARE(log.texts, QStringList{status});
        QVERIFY(!rig.doc->quickPreviewBatchRunning());
        QTest::qWait(50);
        QVERIFY(rig.script->callsStartingWith("decode").isEmpty());
    }

    // Only what is missing is decoded; an unreadable picture counts as done
    // and failed; the texts run from 0 of N through N of N to the outcome.
    void batchDecodesWhatIsMissing()
    {
        DocumentRig rig(DocumentRig::Options{.pictures = dir.filePath("batch")});
        rig.doc->setNewPicturesFilmEdit(false); // new pictures open in RAW Edit
        const QString kept = rig.picture("kept.raw");
        writeValidQuickPreview(*rig.doc, kept);
        const QStringList paths{rig.picture("a.raw"), rig.picture("photo.jpg"), kept, rig.picture("b.raw"),
                                rig.picture("c.raw")};
        {
            QMutexLocker l(&rig.script->lock);
            rig.script->decodeFailures["b.raw"] = "cannot read b.raw";
        }
        StatusTexts log(*rig.doc);
        rig.doc->buildQuickPreviews(paths);
        QVERIFY(rig.doc->quickPreviewBatchRunning());
        QVERIFY(batchEnded(*rig.doc));
        QCOMPARE(rig.script->callsStartingWith("decode"),
                 (QStringList{"decode a.raw", "decode b.raw", "decode c.raw"}));
        QCOMPARE(log.texts,
                 (QStringList{"Building quick previews: 0 of 3…", "Building quick previews: 1 of 3…",
                              "Building quick previews: 2 of 3…", "Building quick previews: 3 of 3…",
                              "Quick previews made for 2 pictures (1 could not be read)"}));
    }

    // A second request cancels the running batch after its picture in
    // progress, and runs once that batch has ended, on what is still missing.
    void newerRequestCancelsAndFollows()
    {
        DocumentRig rig(DocumentRig::Options{.pictures = dir.filePath("again")});
        rig.doc->setNewPicturesFilmEdit(false); // new pictures open in RAW Edit
        const QString a = rig.picture("a.raw"), b = rig.picture("b.raw"), c = rig.picture("c.raw");
        {
            QMutexLocker l(&rig.script->lock);
            rig.script->holdDecodeOf = "a.raw";
        }
        StatusTexts log(*rig.doc);
        rig.doc->buildQuickPreviews({a, b});
        QVERIFY(QTest::qWaitFor([&] { return rig.script->calls().contains("decode a.raw"); }, 5000));
        rig.doc->buildQuickPreviews({c});
        {
            QMutexLocker l(&rig.script->lock);
            rig.script->holdDecodeOf.clear();
        }
        rig.script->decodeGate.release(1);
        QVERIFY(
            QTest::qWaitFor([&] { return log.texts.contains("Quick previews made for 1 pictures"); }, 5000));
        QVERIFY(!rig.doc->quickPreviewBatchRunning());
        QCOMPARE(rig.script->callsStartingWith("decode"), (QStringList{"decode a.raw", "decode c.raw"}));
        QCOMPARE(log.texts,
                 (QStringList{"Building quick previews: 0 of 2…", "Building quick previews: 1 of 2…",
                              "Quick previews stopped after 1 of 2", "Building quick previews: 0 of 1…",
                              "Building quick previews: 1 of 1…", "Quick previews made for 1 pictures"}));
    }

    // The Document's end cancels the batch after the decode in progress and
    // waits for it; no later picture is decoded.
    void documentEndCancels()
    {
        DocumentRig rig(DocumentRig::Options{.pictures = dir.filePath("end")});
        rig.doc->setNewPicturesFilmEdit(false); // new pictures open in RAW Edit
        const QString a = rig.picture("a.raw"), b = rig.picture("b.raw");
        {
            QMutexLocker l(&rig.script->lock);
            rig.script->holdDecodeOf = "a.raw";
        }
        rig.doc->buildQuickPreviews({a, b});
        QVERIFY(QTest::qWaitFor([&] { return rig.script->calls().contains("decode a.raw"); }, 5000));
        std::thread release([&] {
            QThread::msleep(100);
            rig.script->decodeGate.release(1);
        });
        rig.doc.reset();
        release.join();
        QCOMPARE(rig.script->callsStartingWith("decode"), QStringList{"decode a.raw"});
    }

private:
    QTemporaryDir dir;
};

QTEST_MAIN(QuickPreviewBatchTest)
#include "tst_document_quickpreviews.moc"
