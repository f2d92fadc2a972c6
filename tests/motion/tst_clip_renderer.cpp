// The clip renderer on the compute device: which requests are answered, what
// is decoded again and what is drawn again.

#include "ClipFixtures.h"

#include "motion/ClipRenderer.h"
#include "platform/ComputeDevice.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using clipfixtures::clip;

// Each case makes its own renderer or export from the packs beside the test binary, so no open
// clip or kept frame carries over from one case to the next.
class TestClipRenderer : public QObject {
    Q_OBJECT

    static QString packs() { return QCoreApplication::applicationDirPath() + "/packs"; }

    // The generation must equal the number last given to a successful open(), or the renderer
    // gives no answer. The size is half the clip's width of 64, so an image at the clip's own size
    // would be noticed.
    static FrameRequest request(int generation, double time)
    {
        FrameRequest r;
        r.generation = generation;
        r.time = time;
        r.recipe = motionDefaultRecipe();
        r.recipe.autoExposure = false;
        r.size = QSize(32, 18);
        return r;
    }

private slots:
    void initTestCase()
    {
        compute::prepare();
        // A failure here makes Qt Test skip every case, so none runs without its clips.
        QVERIFY(!clipfixtures::folder().isEmpty());
    }

    // The steps build on each other: one renderer keeps its frame and last drawing from request to
    // request, and each request changes one thing against that state. Reordering them changes what
    // counts as already drawn.
    void answersOnlyTheOpenClip()
    {
        ClipRenderer renderer(packs());
        try {
            renderer.ensureGpu();
        } catch (const std::runtime_error &error) {
            QSKIP(error.what());
        }
        QVERIFY(!renderer.renderFrame(request(0, 0.0))); // before any open
        const ClipInfo info = renderer.open(QString::fromStdString(clip("hevc10.mov")), 3);
        QCOMPARE(info.width, 64);
        QVERIFY(!renderer.renderFrame(request(2, 0.0))); // an older clip's request
        FrameRequest empty = request(3, 0.0);
        // One zero side is enough to make the size empty, even though the generation is right.
        empty.size = QSize(0, 18);
        QVERIFY(!renderer.renderFrame(empty));

        // At 25 fps a frame lasts 0.04 s, so 0.2 s is exactly the start of frame 5, which is shown
        // until 0.24 s.
        const auto first = renderer.renderFrame(request(3, 0.2));
        QVERIFY(first);
        QCOMPARE(first->image.size(), QSize(32, 18));
        QCOMPARE(first->image.format(), QImage::Format_RGBA8888);
        QCOMPARE(first->image.colorSpace(), QColorSpace(QColorSpace::SRgb));
        QCOMPARE(first->frame->seconds, 0.2);

        // 10 ms later on a 25 fps clip: the same frame, nothing drawn.
        const auto again = renderer.renderFrame(request(3, 0.21));
        // An answer with a null image differs from no answer: the request was accepted, but the
        // picture already drawn still holds.
        QVERIFY(again);
        QVERIFY(again->image.isNull());
        // Comparing the pointers proves that the frame was kept; a second decode of the same
        // picture would give another object.
        QCOMPARE(again->frame.get(), first->frame.get());

        // Only the glow changed: drawn again on the kept frame.
        FrameRequest glow = request(3, 0.21);
        glow.effects.glow.enabled = true;
        const auto glowing = renderer.renderFrame(glow);
        QVERIFY(!glowing->image.isNull());
        QCOMPARE(glowing->frame.get(), first->frame.get());

        // Another exposure: baked for that recipe.
        FrameRequest brighter = request(3, 0.21);
        // The glow is off again in this request, so the difference from the first image comes from
        // the exposure alone.
        brighter.recipe.exposureEV = 1.0;
        const auto baked = renderer.renderFrame(brighter);
        QVERIFY(!baked->image.isNull());
        QVERIFY(baked->recipe == brighter.recipe);
        QVERIFY(baked->image != first->image);

        // Past the end with a frame shown: that frame stays.
        const auto past = renderer.renderFrame(request(3, 9.0));
        QVERIFY(past);
        QCOMPARE(past->frame.get(), first->frame.get());
    }

    // Unlike the case above, nothing has been shown when 9.0 s is asked for, so there is no frame
    // to fall back on and the request throws.
    void failsWithoutAnyFrame()
    {
        ClipRenderer renderer(packs());
        try {
            renderer.open(QString::fromStdString(clip("hevc10.mov")), 1);
        } catch (const std::runtime_error &error) {
            // Only a missing GPU skips the case; any other error is thrown on and fails it.
            if (QString(error.what()) == compute::kNoGpuMessage)
                QSKIP(error.what());
            throw;
        }
        try {
            renderer.renderFrame(request(1, 9.0));
            QFAIL("no error");
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString(error.what()), QString("The clip has no frame there."));
        }
        // A failed open keeps the clip that was open.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 renderer.open(QString::fromStdString(clip("still.png")), 2));
        // The failed open asked for generation 2, yet generation 1 is still answered: neither the
        // clip nor its number may change before an open succeeds.
        QVERIFY(renderer.renderFrame(request(1, 0.0)));
    }

    // A whole export on its own device: the look's codec, the software and
    // description texts; a cancel keeps the older target.
    void exportsWithTheLook()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("graded.mov");
        MotionLook look = defaultMotionLook();
        look.recipe.autoExposure = false;
        look.codec = ProRes422HQ;
        std::string encoder;
        try {
            encoder =
                exportMovie(packs(), QString::fromStdString(clip("prores_hq.mov")), target, look, 0, {});
        } catch (const std::runtime_error &error) {
            if (QString(error.what()) == compute::kNoGpuMessage)
                QSKIP(error.what());
            throw;
        }
        QCOMPARE(QString::fromStdString(encoder), QString("prores_ks"));
        const std::string path = target.toStdString();
        QCOMPARE(clipfixtures::probeEntry(path, "format_tags=com.apple.quicktime.software"),
                 QString("Halvex 0.11.8"));
        QVERIFY(clipfixtures::probeEntry(path, "format_tags=com.apple.quicktime.description")
                    .startsWith("Film: "));

        // The callback returns false to cancel, and the target is the file just exported, so a
        // cancel that had already replaced it would show in the checks below.
        QVERIFY_THROWS_EXCEPTION(ExportCancelled,
                                 exportMovie(packs(), QString::fromStdString(clip("prores_hq.mov")), target,
                                             look, 0, [](double) { return false; }));
        QCOMPARE(clipfixtures::probeEntry(path, "stream=nb_frames"), QString("13"));
        // The cancelled export must not leave a partial file beside the target either.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"graded.mov"});
    }

    // The table is baked from the recipe alone; no clip has been opened.
    void cubeTextHasTheLattice()
    {
        ClipRenderer renderer(packs());
        QByteArray text;
        try {
            text = renderer.cubeLut(motionDefaultRecipe(), 0, 0, "Look", {"a comment"});
        } catch (const std::runtime_error &error) {
            if (QString(error.what()) == compute::kNoGpuMessage)
                QSKIP(error.what());
            throw;
        }
        QVERIFY(text.contains("LUT_3D_SIZE 65"));
        QVERIFY(text.contains("DOMAIN_MIN"));
        QVERIFY(text.contains("# a comment"));
    }
};

QTEST_MAIN(TestClipRenderer)
#include "tst_clip_renderer.moc"
