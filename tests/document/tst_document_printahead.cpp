// Print-ahead on the scripted engine: which neighbour is planned, rendered
// into its kept preview or only has its mosaic read; the wait for calm; and
// the generation rule by which a newer request or the Document's end stops
// the older work in its wait, decode or render.

#include "DocumentRig.h"
#include "IsolatedFolders.h"

#include "io/CacheFiles.h"
#include "io/KeptPreview.h"
#include "io/QuickPreview.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <thread>

namespace {

// Print-ahead's calm made short, so a job renders soon after the last edit.
DocumentRig::Options quickCalm(const QString &pictures, int calmMs = 40)
{
    DocumentRig::Options o;
    o.pictures = pictures;
    o.timing = [calmMs](Document::Timing &t) {
        t.printAheadCalm = calmMs;
        t.printAheadPoll = 10;
    };
    return o;
}

bool hasCurrentKeptPreview(Document &doc, const QString &path)
{
    return keptPreviewCurrent(keptPreviewPath(path), keptPreviewKey(path, doc.lookFor(path)));
}

// The calls the engines made about these files, in order, without the ones
// about other files.
QStringList callsAbout(EngineScript &script, const QStringList &names)
{
    QStringList out;
    for (const QString &c : script.calls())
        for (const QString &n : names)
            if (c.endsWith(QLatin1Char(' ') + n))
                out << c;
    return out;
}

} // namespace

class PrintAheadTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolateFolders(dir.filePath("home"));
    }

    void neighboursTakeTheirRoles_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("next and previous RAW")
            << QStringList{"b.raw", "a.raw"}
            << QStringList{"planAhead b.raw", "decode b.raw", "load b.raw", "preload a.raw"};
        QTest::newRow("next a plain image")
            << QStringList{"c.JPG", "a.raw"} << QStringList{"planAhead a.raw", "decode a.raw", "load a.raw"};
        QTest::newRow("only plain images")
            << QStringList{"c.JPG", "d.png", "e.heic", "f.tiff", "g.webp"} << QStringList{};
        QTest::newRow("open picture and empty entries passed over")
            << QStringList{"", "open.raw", "b.raw", "a.raw"}
            << QStringList{"planAhead b.raw", "decode b.raw", "load b.raw", "preload a.raw"};
        QTest::newRow("no suffix counts as RAW")
            << QStringList{"noext", "a.raw", "b.raw"}
            << QStringList{"planAhead noext", "decode noext", "load noext", "preload a.raw", "preload b.raw"};
    }
    void neighboursTakeTheirRoles()
    {
        QFETCH(QStringList, list);
        QFETCH(QStringList, expected);
        DocumentRig rig(quickCalm(dir.filePath(QStringLiteral("n-") + QTest::currentDataTag())));
        QVERIFY(rig.open("open.raw"));
        QStringList files;
        for (const QString &name : list)
            files << (name.isEmpty() ? QString() : rig.picture(name));
        rig.script->clear();

        rig.doc->printAhead(files);
        QVERIFY(rig.doc->waitForPrintAhead(5000));

        const QStringList names = list.filter(QRegularExpression("."));
        QCOMPARE(callsAbout(*rig.script, names), expected);
        for (const QString &name : names) {
            const bool printed = expected.contains("decode " + name);
            QCOMPARE(hasCurrentKeptPreview(*rig.doc, rig.folder.filePath(name)), printed);
        }
    }

    // A valid quick preview spares the plan; a current kept preview spares
    // the render; HALVEX_NO_PRINT_AHEAD leaves only planning and mosaics.
    void cachesSpareWork_data()
    {
        QTest::addColumn<bool>("quickPreview");
        QTest::addColumn<bool>("keptPreview");
        QTest::addColumn<bool>("noPrintAhead");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"planAhead b.raw", "decode b.raw", "load b.raw", "preload a.raw"};
        QTest::newRow("neither") << false << false << false << all;
        QTest::newRow("quick preview") << true << false << false << all.mid(1);
        QTest::newRow("kept preview")
            << false << true << false << QStringList{"planAhead b.raw", "preload a.raw"};
        QTest::newRow("HALVEX_NO_PRINT_AHEAD")
            << false << false << true << QStringList{"planAhead b.raw", "preload a.raw"};
    }
    void cachesSpareWork()
    {
        QFETCH(bool, quickPreview);
        QFETCH(bool, keptPreview);
        QFETCH(bool, noPrintAhead);
        QFETCH(QStringList, expected);
        DocumentRig rig(quickCalm(dir.filePath(QStringLiteral("c-") + QTest::currentDataTag())));
        const QString b = rig.picture("b.raw");
        const QString a = rig.picture("a.raw");
        if (quickPreview) {
            DecodedPicture p;
            p.width = 4;
            p.height = 2;
            p.channels = 4;
            p.pixels.assign(4 * 2 * 4, 1.0f);
            QVERIFY(writeQuickPreview(b, quickPreviewKey(rig.doc->decodeKeyFor(b)), p));
        }
        if (keptPreview) {
            QImage shown(8, 6, QImage::Format_RGB32);
            shown.fill(Qt::gray);
            writeKeptPreview(shown, keptPreviewPath(b), keptPreviewKey(b, rig.doc->lookFor(b)), false);
        }
        if (noPrintAhead)
            qputenv("HALVEX_NO_PRINT_AHEAD", "1");
        rig.doc->printAhead({b, a});
        QVERIFY(rig.doc->waitForPrintAhead(5000));
        qunsetenv("HALVEX_NO_PRINT_AHEAD");
        QCOMPARE(callsAbout(*rig.script, {"a.raw", "b.raw"}), expected);
        QCOMPARE(hasCurrentKeptPreview(*rig.doc, b), !noPrintAhead);
    }

    // A neighbour that cannot be decoded, loaded or rendered, or that does
    // not exist, ends its job quietly without a kept preview.
    void failuresEndTheJobQuietly_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("decode") << "decode";
        QTest::newRow("load") << "load";
        QTest::newRow("render") << "render";
    }
    void failuresEndTheJobQuietly()
    {
        QFETCH(QString, failure);
        DocumentRig rig(quickCalm(dir.filePath("f-" + failure)));
        const QString b = failure == "missing" ? rig.folder.filePath("b.raw") : rig.picture("b.raw");
        {
            QMutexLocker l(&rig.script->lock);
            if (failure == "decode")
                rig.script->decodeFailures["b.raw"] = "cannot read b.raw";
            if (failure == "load")
                rig.script->loadFailures["b.raw"] = "no device";
            if (failure == "render")
                rig.script->renderFailure = "render failed";
        }
        rig.doc->printAhead({b});
        QVERIFY(rig.doc->waitForPrintAhead(5000));
        QVERIFY(!QFileInfo::exists(keptPreviewPath(b)));
        const QStringList calls = callsAbout(*rig.script, {"b.raw"});
        QCOMPARE(calls.value(0), QStringLiteral("planAhead b.raw"));
        QCOMPARE(calls.contains("decode b.raw"), failure != "missing");
        QVERIFY(rig.doc->error().isEmpty());
    }

    // While edits keep coming the job waits; it renders once the editing
    // has been still for the calm time.
    void waitsForCalm()
    {
        // A calm far above the edits' interval, so a slow machine cannot fake one.
        DocumentRig rig(quickCalm(dir.filePath("calm"), 1000));
        QVERIFY(rig.open("open.raw"));
        const QString b = rig.picture("b.raw");
        rig.doc->printAhead({b});
        QElapsedTimer editing;
        editing.start();
        while (editing.elapsed() < 2000) {
            rig.doc->scheduleRender();
            QTest::qWait(50);
            QVERIFY2(!rig.script->calls().contains("decode b.raw"), "rendered ahead while edits came");
        }
        QVERIFY(rig.doc->waitForPrintAhead(5000));
        QVERIFY(rig.script->calls().contains("decode b.raw"));
        QVERIFY(hasCurrentKeptPreview(*rig.doc, b));
    }

    // A newer request ends the older one wherever it is: in its wait, after
    // its decode (no render) or during its render (no write). HALVEX_NO_AHEAD
    // still ends the older request.
    void newerRequestEndsTheOlder_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("noAhead");
        QTest::newRow("waiting") << "wait" << false;
        QTest::newRow("waiting, then HALVEX_NO_AHEAD") << "wait" << true;
        QTest::newRow("decoding") << "decode" << false;
        QTest::newRow("rendering") << "render" << false;
    }
    void newerRequestEndsTheOlder()
    {
        QFETCH(QString, where);
        QFETCH(bool, noAhead);
        DocumentRig rig(quickCalm(dir.filePath(QStringLiteral("g-") + QTest::currentDataTag()),
                                  where == "wait" ? 60000 : 40));
        QVERIFY(rig.open("open.raw"));
        const QString b = rig.picture("b.raw");
        {
            QMutexLocker l(&rig.script->lock);
            if (where == "decode")
                rig.script->holdDecodeOf = "b.raw";
            rig.script->holdRenders = where == "render";
        }
        rig.script->clear();
        rig.doc->printAhead({b});
        if (where == "wait")
            QTest::qWait(100);
        else if (where == "decode")
            QVERIFY(QTest::qWaitFor([&] { return rig.script->calls().contains("decode b.raw"); }, 5000));
        else
            QVERIFY(
                QTest::qWaitFor([&] { return !rig.script->callsStartingWith("render").isEmpty(); }, 5000));

        if (noAhead)
            qputenv("HALVEX_NO_AHEAD", "1");
        rig.doc->printAhead({});
        qunsetenv("HALVEX_NO_AHEAD");
        rig.script->decodeGate.release(1);
        rig.script->renderGate.release(1);
        QVERIFY(rig.doc->waitForPrintAhead(5000));

        const QStringList calls = rig.script->calls();
        QCOMPARE(calls.contains("decode b.raw"), where != "wait");
        QCOMPARE(rig.script->callsStartingWith("render").size(), where == "render" ? 1 : 0);
        QVERIFY(!QFileInfo::exists(keptPreviewPath(b)));
    }

    // The Document's end stops a job in its wait and waits for one in its
    // decode, which then neither renders nor writes.
    void documentEndEndsTheJob_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("waiting") << "wait";
        QTest::newRow("decoding") << "decode";
    }
    void documentEndEndsTheJob()
    {
        QFETCH(QString, where);
        DocumentRig rig(quickCalm(dir.filePath("end-" + where), where == "wait" ? 60000 : 40));
        const QString b = rig.picture("b.raw");
        if (where == "decode") {
            QMutexLocker l(&rig.script->lock);
            rig.script->holdDecodeOf = "b.raw";
        } else {
            QVERIFY(rig.open("open.raw")); // an edit time the wait counts from
            rig.script->clear();
        }
        rig.doc->printAhead({b});
        if (where == "decode")
            QVERIFY(QTest::qWaitFor([&] { return rig.script->calls().contains("decode b.raw"); }, 5000));
        else
            QTest::qWait(100);
        // The teardown waits for the decode: let it go from elsewhere.
        std::thread opener([&] {
            QThread::msleep(100);
            rig.script->decodeGate.release(1);
        });
        rig.doc.reset();
        opener.join();
        QCOMPARE(rig.script->callsStartingWith("render").size(), 0);
        QCOMPARE(rig.script->calls().contains("decode b.raw"), where == "decode");
        QVERIFY(!QFileInfo::exists(keptPreviewPath(b)));
    }

private:
    QTemporaryDir dir;
};

QTEST_MAIN(PrintAheadTest)
#include "tst_document_printahead.moc"
