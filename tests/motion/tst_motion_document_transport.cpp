// Playback of the Motion document on a clock the test moves: the timer's
// interval, the end of the clip, seeking, frame steps and the sound.

#include "MotionDocumentRig.h"

#include "motion/PlaybackClock.h"

#include <QSignalSpy>
#include <QTest>

// Runs playback on scripted time: a test advances the rig's clock, calls tick itself instead of
// waiting for the timer, then reads the playhead, the signal counts and the log of sound commands.
// Moving the clock alone changes nothing until tick reads it. Most tests use a clip of 10 seconds
// at 25 frames per second, whose last frame starts at 10 - 0.04 = 9.96, the furthest the playhead
// may go.
class TestMotionDocumentTransport : public QObject {
    Q_OBJECT

    static void openClip(MotionRig &rig, double frameRate, double duration)
    {
        ClipInfo info = MotionScript::defaultClip();
        info.frameRate = frameRate;
        info.duration = duration;
        rig.script->clips["/clips/a.mov"] = info;
        QVERIFY(rig.open("/clips/a.mov"));
        QVERIFY(rig.showFrame());
    }

private slots:
    // The interval is half a frame in whole milliseconds, rounded down: 1000 / 24 / 2 = 20.83
    // gives 20. It is never below 4, so 240 frames per second gets 4 and not 2, and it is capped
    // at 1000000. A rate of zero counts as 30.
    void clockArithmetic_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<int>("interval");
        QTest::addColumn<double>("frame");
        QTest::newRow("24") << 24.0 << 20 << 1 / 24.0;
        QTest::newRow("25") << 25.0 << 20 << 0.04;
        QTest::newRow("29.97") << 29.97 << 16 << 1 / 29.97;
        QTest::newRow("60") << 60.0 << 8 << 1 / 60.0;
        QTest::newRow("120") << 120.0 << 4 << 1 / 120.0;
        QTest::newRow("240") << 240.0 << 4 << 1 / 240.0;
        QTest::newRow("no rate") << 0.0 << 16 << 1 / 30.0;
        QTest::newRow("a nonsense rate") << 1e-300 << 1000000 << 1e300;
    }
    void clockArithmetic()
    {
        QFETCH(double, fps);
        QFETCH(int, interval);
        QFETCH(double, frame);
        QCOMPARE(playback::timerInterval(fps), interval);
        QCOMPARE(playback::frameDuration(fps), frame);
        // A clip of half a frame would put the last frame at a negative time, so the result is
        // held at zero.
        QCOMPARE(playback::lastTime(frame / 2, fps), 0.0);
    }

    void playsAtHalfAFrameAndStopsOnTheLastFrame()
    {
        MotionRig rig;
        openClip(rig, 25, 10);
        QSignalSpy changed(rig.doc.get(), &MotionDocument::changed);
        QSignalSpy status(rig.doc.get(), &MotionDocument::statusChanged);
        QSignalSpy moved(rig.doc.get(), &MotionDocument::timeChanged);
        rig.doc->play();
        QVERIFY(rig.doc->isPlaying());
        QVERIFY(rig.doc->playbackTimer().isActive());
        QCOMPARE(rig.doc->playbackTimer().interval(), 20);
        QCOMPARE(rig.doc->playbackTimer().timerType(), Qt::PreciseTimer);
        QCOMPARE(rig.script->sound.last(), QString("play 0"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(status.count(), 1);

        rig.script->advance(2.5);
        rig.doc->tick();
        QCOMPARE(rig.doc->playhead(), 2.5);
        QCOMPARE(moved.count(), 1);
        rig.doc->tick(); // the clock stood still
        QCOMPARE(moved.count(), 1);

        // The clock now stands at 22.5 seconds, well past the end. The tick must land on the last
        // frame at 9.96, not on the duration, and stop both the timer and the sound.
        rig.script->advance(20);
        rig.doc->tick();
        QCOMPARE(rig.doc->playhead(), 9.96);
        QVERIFY(!rig.doc->isPlaying());
        QVERIFY(!rig.doc->playbackTimer().isActive());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(status.count(), 2);
        QCOMPARE(rig.script->sound.last(), QString("stop"));
        // A tick that arrives after the stop must change nothing and send no signal.
        rig.doc->tick();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(moved.count(), 2);

        // Play on the last frame starts over.
        rig.doc->play();
        QCOMPARE(rig.doc->playhead(), 0.0);
        QCOMPARE(rig.script->sound.last(), QString("play 0"));
        rig.doc->togglePlay();
        QVERIFY(!rig.doc->isPlaying());
    }

    void seekClampsAndRestartsTheSound()
    {
        MotionRig rig;
        openClip(rig, 25, 10);
        rig.doc->seek(-5);
        QCOMPARE(rig.doc->playhead(), 0.0);
        rig.doc->seek(100);
        QCOMPARE(rig.doc->playhead(), 9.96);
        // A time that is not a number goes to the start, so it never reaches the renderer.
        rig.doc->seek(qQNaN());
        QCOMPARE(rig.doc->playhead(), 0.0);
        QVERIFY(rig.idle());
        QCOMPARE(rig.script->requests.back().time, 0.0);

        rig.doc->play();
        rig.script->advance(1);
        // Seeking during playback restarts the count from the new time: the second already played
        // is dropped, and another 0.5 seconds leads to 4.5 + 0.5 = 5.0.
        rig.doc->seek(4.5);
        QCOMPARE(rig.script->sound.last(), QString("play 4.5"));
        rig.script->advance(0.5);
        rig.doc->tick();
        QCOMPARE(rig.doc->playhead(), 5.0);
        QVERIFY(rig.doc->isPlaying());
    }

    void stepsCountFromTheFrameOnScreen()
    {
        MotionRig rig;
        openClip(rig, 25, 10);
        rig.script->gated = true;
        rig.doc->play();
        rig.script->advance(0.5);
        rig.doc->tick(); // its render is held: the frame on screen stays at 0
        QSignalSpy changed(rig.doc.get(), &MotionDocument::changed);
        // The step counts from the frame on screen, still 0, and gives 0.04; counted from the
        // playhead it would give 0.54. Stopping playback and stepping together send one changed
        // signal.
        rig.doc->stepFrames(1);
        QVERIFY(!rig.doc->isPlaying());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(rig.doc->playhead(), 0.04);
        // Gating is switched off before the gate is released, so that renders started later are
        // not held.
        rig.script->gated = false;
        rig.script->gate.release(10);
        QVERIFY(rig.idle());
        QCOMPARE(rig.doc->currentFrame()->seconds, 0.04);
        // Three steps back from frame 1 would pass the start, and a thousand forward would pass
        // the end; both are held to the clip.
        rig.doc->stepFrames(-3);
        QCOMPARE(rig.doc->playhead(), 0.0);
        rig.doc->stepFrames(1000);
        QCOMPARE(rig.doc->playhead(), 9.96);
    }

    void withoutAFrameRate()
    {
        MotionRig rig;
        openClip(rig, 0, 1);
        rig.doc->stepFrames(2);
        // With no frame rate a step lasts 1/30 second, the same fallback the timer's interval
        // uses.
        QCOMPARE(rig.doc->playhead(), 2 / 30.0);
        rig.doc->play();
        QCOMPARE(rig.doc->playbackTimer().interval(), 16);
        rig.doc->pause();
    }

    void openingAClipStopsPlayback()
    {
        MotionRig rig;
        openClip(rig, 25, 10);
        rig.doc->play();
        // Moves the playhead off zero first, so the check for 0.0 shows that opening a clip resets
        // it.
        rig.script->advance(3);
        rig.doc->tick();
        QVERIFY(rig.open("/clips/b.mov"));
        QVERIFY(!rig.doc->isPlaying());
        QCOMPARE(rig.doc->playhead(), 0.0);
        QVERIFY(rig.script->sound.contains("stop"));
    }

    void nothingWithoutAClip()
    {
        MotionRig rig;
        QSignalSpy changed(rig.doc.get(), &MotionDocument::changed);
        QSignalSpy status(rig.doc.get(), &MotionDocument::statusChanged);
        QSignalSpy moved(rig.doc.get(), &MotionDocument::timeChanged);
        rig.doc->play();
        rig.doc->togglePlay();
        rig.doc->pause();
        rig.doc->seek(3);
        rig.doc->stepFrames(2);
        rig.doc->tick();
        QVERIFY(!rig.doc->isPlaying());
        QCOMPARE(rig.doc->playhead(), 0.0);
        // Without a clip all six calls return silently, so the three counts add up to zero.
        QCOMPARE(changed.count() + status.count() + moved.count(), 0);
        QVERIFY(rig.script->sound.isEmpty());
    }
};

QTEST_MAIN(TestMotionDocumentTransport)
#include "tst_motion_document_transport.moc"
