// The Motion document with the editor's own renderer, metering and movie
// writer on the fixture clips: the road from opening to both exports.

#include "ClipFixtures.h"

#include "motion/MotionDocument.h"
#include "platform/AppSettings.h"
#include "platform/ComputeDevice.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using clipfixtures::clip;

// Takes real clips through the whole document: open, meter, render a preview, write a movie, then
// write a lookup table. Each test makes its own document, starts a step and waits on the
// document's state with qWaitFor, which keeps the event loop turning while the work finishes. When
// opening reports that there is no compute device, the test skips instead of failing.
class TestMotionDocumentClips : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        compute::prepare();
        QVERIFY(!clipfixtures::folder().isEmpty());
        appSettings()->remove("motionLook");
    }

    void opensGradesAndExports()
    {
        MotionDocument doc(makeAppData());
        const QString path = QString::fromStdString(clip("hevc10.mov"));
        doc.open(path);
        QVERIFY(QTest::qWaitFor([&] { return !doc.isOpening(); }, 60000));
        // This has to come before the clipInfo check, or a machine without a device would fail the
        // test instead of skipping it.
        if (doc.noticeText() == compute::kNoGpuMessage)
            QSKIP("no compute device");
        QVERIFY2(doc.clipInfo(), qPrintable(doc.noticeText()));
        QCOMPARE(doc.statusText(), QString::fromStdString(probeClip(path.toStdString()).description()));
        QVERIFY(doc.noticeText().isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return !doc.isMetering(); }, 60000));
        QCOMPARE(doc.meterCache().size(), std::size_t(1));

        doc.setViewSize(QSize(32, 18));
        QVERIFY(QTest::qWaitFor([&] { return !doc.picture().isNull(); }, 60000));
        QCOMPARE(doc.picture().size(), QSize(32, 18));
        QVERIFY(doc.coding());
        QCOMPARE(doc.coding()->bitDepth, 10);

        QTemporaryDir dir;
        doc.exportTo(dir.filePath("out.mov"));
        QVERIFY(QTest::qWaitFor([&] { return !doc.isExporting(); }, 120000));
        // isExporting also goes false after a failed export, so the notice and the status text are
        // what tell success from failure.
        QVERIFY2(doc.noticeText().isEmpty(), qPrintable(doc.noticeText()));
        QCOMPARE(doc.statusText(), QString("Exported out.mov"));
        QCOMPARE(clipfixtures::probeEntry(dir.filePath("out.mov").toStdString(), "stream=codec_name"),
                 QString("prores"));

        doc.exportLUT(dir.filePath("look.cube"));
        // The status text is the only sign of completion awaited here, so a failed write shows up
        // as a timeout.
        QVERIFY(QTest::qWaitFor([&] { return doc.statusText() == "Wrote look.cube"; }, 60000));
        QFile cube(dir.filePath("look.cube"));
        QVERIFY(cube.open(QIODevice::ReadOnly));
        const QByteArray text = cube.readAll();
        QVERIFY(text.contains("# Made with Halvex (Motion): "));
        // The size counts points along each axis, so the table holds 65 x 65 x 65 = 274,625
        // colours.
        QVERIFY(text.contains("LUT_3D_SIZE 65\n"));
    }

    void eightBitClipWarns()
    {
        MotionDocument doc(makeAppData());
        doc.open(QString::fromStdString(clip("h264_23976.mov")));
        QVERIFY(QTest::qWaitFor([&] { return !doc.isOpening(); }, 60000));
        if (doc.noticeText() == compute::kNoGpuMessage)
            QSKIP("no compute device");
        // The warning does not stop the clip from opening; metering still runs and is awaited
        // below.
        QCOMPARE(doc.noticeText(),
                 QString("This clip is 8-bit; log footage is recorded in 10-bit. Is it a log clip?"));
        QVERIFY(QTest::qWaitFor([&] { return !doc.isMetering(); }, 60000));
    }
};

QTEST_MAIN(TestMotionDocumentClips)
#include "tst_motion_document_clips.moc"
