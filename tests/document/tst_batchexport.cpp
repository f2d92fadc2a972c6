// The Document's batch export with the real engine on small DNGs: its status
// lines from start to end, the failure list, the folder it reports, the
// refusals, a teardown while a batch runs, and a real picture exported as
// bright as the window shows it.

#include "IsolatedFolders.h"
#include "document/Document.h"
#include "platform/ComputeDevice.h"
#include "raw/RawFixtures.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

ExportOptions smallJpeg()
{
    ExportOptions o;
    o.format = 1;
    o.quality = 90;
    o.longEdge = 48;
    return o;
}

// Every status line the Document shows, in order, without repeats.
struct StatusLog {
    QStringList lines;
    void attach(Document &d)
    {
        QObject::connect(&d, &Document::changed, &d, [this, &d] {
            if (lines.isEmpty() || lines.last() != d.status())
                lines.append(d.status());
        });
    }
};

// The mean luma of an image's middle half, in its own 8-bit levels.
double centreLuma(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    long long n = 0;
    for (int y = rgb.height() / 4; y < rgb.height() * 3 / 4; ++y) {
        const uchar *row = rgb.constScanLine(y);
        for (int x = rgb.width() / 4; x < rgb.width() * 3 / 4; ++x, ++n)
            sum += 0.2126 * row[x * 3] + 0.7152 * row[x * 3 + 1] + 0.0722 * row[x * 3 + 2];
    }
    return n ? sum / double(n) : -1;
}

} // namespace

class TestBatchExport : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    AppData folders_;
    QString good_[3];

    QString path(const QString &name) const { return dir_.filePath(name); }

    std::unique_ptr<Document> makeDocument() { return std::make_unique<Document>(folders_); }

    static bool waitForEnd(QSignalSpy &finished) { return finished.count() > 0 || finished.wait(120000); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        isolateFolders(dir_.path());
        compute::prepare();
        folders_ = makeAppData();
        folders_.camerasXml = fixtures::writeCameraDatabase(dir_.path());
        const double levels[3] = {0.1, 0.3, 0.6};
        for (int i = 0; i < 3; ++i) {
            good_[i] = path(QStringLiteral("card%1.dng").arg(i));
            QVERIFY(fixtures::camera(DngFixture::bayer(96, 64, "RGGB"), fixtures::grey(levels[i]))
                        .write(good_[i]));
        }
        QVERIFY(QDir().mkpath(path("a")));
        QVERIFY(QDir().mkpath(path("b")));
    }

    // The second of three is missing: all three are tried, the status counts
    // through them and ends with the two written; the failure names the
    // missing file; the folder is the first target's, though the others lie
    // elsewhere.
    void threeWithTheSecondMissing()
    {
        auto doc = makeDocument();
        StatusLog log;
        log.attach(*doc);
        QSignalSpy finished(doc.get(), &Document::batchFinished);
        const QString missing = path("missing.dng");
        doc->exportBatch(
            {{good_[0], path("a/one.jpg")}, {missing, path("b/two.jpg")}, {good_[2], path("b/three.jpg")}},
            smallJpeg());
        QVERIFY(doc->batchExportRunning());
        QVERIFY(waitForEnd(finished));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(log.lines, (QStringList{"Exporting 1 of 3…", "Exporting 2 of 3…", "Exporting 3 of 3…",
                                         "Exported 2 of 3 pictures"}));
        QVERIFY(!doc->batchExportRunning());
        QCOMPARE(finished[0][0].toString(), QDir(path("a")).absolutePath());
        QCOMPARE(finished[0][1].toBool(), false);
        const QStringList error = doc->error().split('\n');
        QCOMPARE(error.size(), 2);
        QCOMPARE(error[0], QStringLiteral("Some pictures could not be exported:"));
        QVERIFY2(error[1].startsWith("missing.dng: "), qPrintable(error[1]));
        QVERIFY(!QFileInfo::exists(path("b/two.jpg")));
        for (const QString &written : {path("a/one.jpg"), path("b/three.jpg")}) {
            const QImage image(written, "JPEG");
            QVERIFY2(!image.isNull(), qPrintable(written));
            QCOMPARE(std::max(image.width(), image.height()), 48);
        }
        // Each picture went through its own decode: the darker card stays darker.
        QVERIFY(qGray(QImage(path("a/one.jpg")).pixel(24, 16)) <
                qGray(QImage(path("b/three.jpg")).pixel(24, 16)));
    }

    // The window's preview of a picture and its export with no edits come
    // out equally bright.
    void previewAndExportAgree_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("LinearRaw, lossy JPEG tiles") << "lg-h815-lossy-linear.dng";
    }

    void previewAndExportAgree()
    {
        REQUIRE_REAL_SAMPLES();
        QFETCH(QString, file);
        const QString source = QDir(fixtures::samplesFolder()).filePath(file);
        auto doc = makeDocument();
        doc->open(source);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return (doc->shown() && doc->renderedNumber() == doc->shown()->loaded.number) ||
                       !doc->error().isEmpty();
            },
            60000));
        QVERIFY2(doc->error().isEmpty(), qPrintable(doc->error()));
        const double shown = centreLuma(doc->image());

        QSignalSpy finished(doc.get(), &Document::batchFinished);
        ExportOptions options = smallJpeg();
        options.longEdge = 300;
        const QString target = path("agree.jpg");
        doc->exportBatch({{source, target}}, options);
        QVERIFY(waitForEnd(finished));
        const double written = centreLuma(QImage(target));
        QVERIFY2(std::fabs(shown - written) <= 4,
                 qPrintable(QStringLiteral("preview %1, export %2").arg(shown).arg(written)));
    }

    // One picture: no progress line comes between the start and the end.
    void onePicture()
    {
        auto doc = makeDocument();
        StatusLog log;
        log.attach(*doc);
        QSignalSpy finished(doc.get(), &Document::batchFinished);
        doc->exportBatch({{good_[1], path("single.jpg")}}, smallJpeg());
        QVERIFY(waitForEnd(finished));
        QCOMPARE(log.lines, (QStringList{"Exporting 1 of 1…", "Exported 1 pictures"}));
        QCOMPARE(finished[0][1].toBool(), true);
        QVERIFY(doc->error().isEmpty());
        QVERIFY(!QImage(path("single.jpg"), "JPEG").isNull());
    }

    // Every picture fails: none counts as exported, and each is listed.
    void allFailing()
    {
        const QString notRaw = path("notes.dng");
        QFile f(notRaw);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is no picture");
        f.close();
        auto doc = makeDocument();
        QSignalSpy finished(doc.get(), &Document::batchFinished);
        doc->exportBatch({{path("gone.dng"), path("a/gone.jpg")}, {notRaw, path("a/notes.jpg")}},
                         smallJpeg());
        QVERIFY(waitForEnd(finished));
        QCOMPARE(doc->status(), QStringLiteral("Exported 0 of 2 pictures"));
        const QStringList error = doc->error().split('\n');
        QCOMPARE(error.size(), 3);
        QVERIFY(error[1].startsWith("gone.dng: "));
        QVERIFY(error[2].startsWith("notes.dng: "));
        QCOMPARE(finished[0][1].toBool(), false);
    }

    // An empty list, and a second batch while one runs, change nothing.
    void refusals()
    {
        auto doc = makeDocument();
        QSignalSpy changed(doc.get(), &Document::changed);
        QSignalSpy finished(doc.get(), &Document::batchFinished);
        const QString before = doc->status();
        doc->exportBatch({}, smallJpeg());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(doc->status(), before);
        QVERIFY(!doc->batchExportRunning());

        doc->exportBatch({{good_[0], path("first.jpg")}}, smallJpeg());
        const int changes = changed.count();
        doc->exportBatch({{good_[1], path("second.jpg")}, {good_[2], path("third.jpg")}}, smallJpeg());
        QCOMPARE(changed.count(), changes);
        QCOMPARE(doc->status(), QStringLiteral("Exporting 1 of 1…"));
        QVERIFY(waitForEnd(finished));
        QTest::qWait(200); // a second batch, had one started, would end about now
        QCOMPARE(finished.count(), 1);
        QCOMPARE(doc->status(), QStringLiteral("Exported 1 pictures"));
        QVERIFY(QFileInfo::exists(path("first.jpg")));
        QVERIFY(!QFileInfo::exists(path("second.jpg")));
    }

    // Destroying the Document while its batch runs stops the batch before its
    // next picture and waits for it; nothing reaches the destroyed Document.
    void teardownStopsTheBatch()
    {
        auto doc = makeDocument();
        std::vector<std::pair<QString, QString>> jobs;
        for (int i = 0; i < 6; ++i)
            jobs.emplace_back(good_[i % 3], path(QStringLiteral("torn%1.jpg").arg(i)));
        doc->exportBatch(jobs, smallJpeg());
        doc.reset();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        int written = 0;
        for (int i = 0; i < 6; ++i)
            written += QFileInfo::exists(path(QStringLiteral("torn%1.jpg").arg(i))) ? 1 : 0;
        // At most the picture under way when the Document went is written.
        QVERIFY2(written <= 1, qPrintable(QStringLiteral("%1 pictures written").arg(written)));
    }
};

QTEST_MAIN(TestBatchExport)
#include "tst_batchexport.moc"
