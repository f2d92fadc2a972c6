// The clip's sound: seeking to the exact sample, 16-bit conversion, silence at
// the end, and playback into a real sound server.

#include "ClipFixtures.h"
#include "PulseServer.h"

#include "motion/AudioPlayback.h"
#include "motion/ClipSound.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using clipfixtures::clip;

namespace {

constexpr double kSineHz = 437.3; // the sine of late_video.nut, whose video starts at 1 s

// Phase of the samples against sin(2π f (start + k / rate)), in radians, and their amplitude.
std::pair<double, double> phaseAgainst(const std::vector<float> &samples, double start)
{
    double s = 0, c = 0;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const double theta = 2 * std::numbers::pi * kSineHz * (start + double(k) / 48000.0);
        s += samples[k] * std::sin(theta);
        c += samples[k] * std::cos(theta);
    }
    return {std::atan2(c, s), 2 * std::hypot(s, c) / double(samples.size())};
}

QAudioFormat format(QAudioFormat::SampleFormat sampleFormat, int channels)
{
    QAudioFormat f;
    f.setSampleRate(48000);
    f.setChannelCount(channels);
    f.setSampleFormat(sampleFormat);
    return f;
}

} // namespace

class TestClipSound : public QObject {
    Q_OBJECT

    std::unique_ptr<PulseServer> pulse;

private slots:
    void initTestCase()
    {
        // Qt's sound backend connects once per process, at its first use: the
        // server must be up before any case asks for an output device. It
        // starts first so that its recording settles while the clips are made.
        pulse = std::make_unique<PulseServer>(true);
        if (pulse->running())
            qputenv("PULSE_SERVER", pulse->address());
        QVERIFY(!clipfixtures::folder().isEmpty());
    }
    void cleanupTestCase() { pulse.reset(); }

    // Clip times count from the video's start: 2.5 s into a clip whose video starts
    // 1 s after its sound is the sound's 3.5 s, to the sample (a sample is 0.057 rad).
    void seeksToTheExactSample_data()
    {
        QTest::addColumn<double>("seek");
        QTest::addColumn<double>("soundTime");
        QTest::newRow("2.5 s") << 2.5 << 3.5;
        QTest::newRow("0.01 s") << 0.01 << 1.01;
        QTest::newRow("before the start") << -1.0 << 1.0;
    }
    void seeksToTheExactSample()
    {
        QFETCH(double, seek);
        QFETCH(double, soundTime);
        auto sound = openClipSound(clip("late_video.nut"), 48000, 1);
        QCOMPARE(sound->channels(), 1);
        sound->read(std::vector<float>(1000).data(), 1000); // somewhere else first
        sound->seek(seek);
        std::vector<float> samples(4800);
        QCOMPARE(sound->read(samples.data(), 4800), std::int64_t(4800));
        const auto [phase, amplitude] = phaseAgainst(samples, soundTime);
        QVERIFY2(std::abs(phase) < 0.02, qPrintable(QString("phase %1 rad").arg(phase)));
        QVERIFY(amplitude > 0.05);
    }

    void mixesToTheSpeakersChannels()
    {
        auto sound = openClipSound(clip("late_video.nut"), 48000, 6);
        QCOMPARE(sound->channels(), 6);
        auto mono = openClipSound(clip("late_video.nut"), 48000, 0);
        QCOMPARE(mono->channels(), 1);
        sound->seek(2.5);
        std::vector<float> frames(6 * 480);
        QCOMPARE(sound->read(frames.data(), 480), std::int64_t(480));
        std::vector<float> left(480);
        for (int i = 0; i < 480; ++i)
            left[i] = frames[6 * i];
        QVERIFY(std::abs(phaseAgainst(left, 3.5).first) < 0.02);
    }

    void endsWithFewerFrames()
    {
        auto sound = openClipSound(clip("late_video.nut"), 48000, 1);
        sound->seek(3.9); // 4.9 s of a 5 s sound: 0.1 s left
        std::vector<float> samples(48000);
        const std::int64_t got = sound->read(samples.data(), 48000);
        QVERIFY2(std::abs(got - 4800) <= 1, qPrintable(QString::number(got)));
        QCOMPARE(sound->read(samples.data(), 100), std::int64_t(0));
        sound->seek(0.0);
        QCOMPARE(sound->read(samples.data(), 100), std::int64_t(100));
    }

    void int16Samples_data()
    {
        QTest::addColumn<float>("x");
        QTest::addColumn<int>("expected");
        QTest::newRow("beyond full scale") << 1.5f << 32767;
        QTest::newRow("beyond negative full scale") << -1.5f << -32767;
        QTest::newRow("negative full scale") << -1.0f << -32767;
        QTest::newRow("half rounds away from zero") << 0.5f << 16384;
        QTest::newRow("negative half") << -0.5f << -16384;
        QTest::newRow("just below a half") << float(100.49 / 32767.0) << 100;
        QTest::newRow("zero") << 0.0f << 0;
    }
    void int16Samples()
    {
        QFETCH(float, x);
        QFETCH(int, expected);
        QCOMPARE(int(toInt16Sample(x)), expected);
    }

    // The sink pulls whole frames; 16-bit devices get converted samples, and after
    // the end full-length silence while the count of frames handed stops.
    void sourceDeliversThenSilence()
    {
        AudioPlayback::Source source(openClipSound(clip("loud.wav"), 48000, 1),
                                     format(QAudioFormat::Int16, 1));
        QVERIFY(source.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        source.seek(0.0);
        QByteArray bytes(2 * 300 + 1, 'x');
        QCOMPARE(source.read(bytes.data(), bytes.size()), qint64(600));
        const auto *samples = reinterpret_cast<const std::int16_t *>(bytes.constData());
        QCOMPARE(samples[0], std::int16_t(32767));
        QCOMPARE(samples[1], std::int16_t(-32767));
        QCOMPARE(samples[2], std::int16_t(16384));
        QCOMPARE(samples[3], std::int16_t(-16384));
        QCOMPARE(source.framesHanded(), std::int64_t(300));

        QByteArray rest(2 * 1000, 'x');
        QCOMPARE(source.read(rest.data(), rest.size()), qint64(2000));
        QCOMPARE(source.framesHanded(), std::int64_t(480)); // the clip holds 10 ms
        QVERIFY(rest.mid(2 * 180) == QByteArray(2 * 820, '\0'));
        QCOMPARE(source.read(rest.data(), rest.size()), qint64(2000));
        QVERIFY(rest == QByteArray(2000, '\0'));
        QCOMPARE(source.framesHanded(), std::int64_t(480));

        source.seek(0.0);
        QCOMPARE(source.framesHanded(), std::int64_t(0));
    }

    void floatDevicesGetTheSamplesUnclipped()
    {
        AudioPlayback::Source source(openClipSound(clip("loud.wav"), 48000, 1),
                                     format(QAudioFormat::Float, 1));
        QVERIFY(source.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        source.seek(0.0);
        std::vector<float> samples(4);
        QCOMPARE(source.read(reinterpret_cast<char *>(samples.data()), 16), qint64(16));
        QCOMPARE(samples[0], 1.5f);
        QCOMPARE(samples[1], -1.5f);
        QCOMPARE(samples[2], 0.5f);
        QCOMPARE(source.framesHanded(), std::int64_t(4));
    }

    void refusesClipsWithoutSound()
    {
        const std::string path = clip("prores_hq.mov");
        try {
            openClipSound(path, 48000, 2);
            QFAIL("no error");
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QString::fromStdString("Cannot play the sound of " + path +
                                            ": it has no sound this build can decode"));
        }
    }

    void playbackWithoutSoundStaysSilent()
    {
        AudioPlayback playback;
        playback.setClip(QString::fromStdString(clip("hevc10.mov")), false);
        playback.playFrom(0.0);
        QCOMPARE(playback.secondsPlayed(), 0.0);
        QCOMPARE(playback.secondsHanded(), 0.0);
        playback.stop();
        playback.setMuted(true);
        // With sound but possibly no output device here: never a failure.
        playback.setClip(QString::fromStdString(clip("hevc10.mov")), true);
        playback.playFrom(0.5);
        playback.stop();
        QCOMPARE(playback.secondsPlayed(), 0.0);
    }

    // Played into a null sink, the clip's sine comes out of its monitor on both
    // speakers: 437.3 Hz at 1/8 of full scale, less 3 dB for spreading the
    // mono sound over two channels.
    void soundReachesTheServer()
    {
        if (!pulse->running())
            QSKIP(qPrintable(pulse->problem()));
        if (pulse->recording().isEmpty())
            QSKIP("parec is not installed (Debian package pulseaudio-utils)");
        const auto recorded = [&] { return QFileInfo(pulse->recording()).size(); };
        AudioPlayback playback;
        playback.setClip(QString::fromStdString(clip("late_video.nut")), true);
        playback.playFrom(0.0);
        QVERIFY(QTest::qWaitFor([&] { return playback.secondsHanded() > 0.0; }, 10000));
        // 0.4 s more of the recording, of which the last 0.3 s are checked in
        // 50 ms pieces: the first part may be from before the sound reached
        // the sink, and a busy machine may leave a gap. The loudest piece has
        // the clip's level.
        constexpr qint64 kFrameBytes = 2 * sizeof(float);
        constexpr qint64 kFrames = PulseServer::kRecordRate * 3 / 10;
        constexpr qint64 kPiece = PulseServer::kRecordRate / 20;
        const qint64 end = (recorded() / kFrameBytes + PulseServer::kRecordRate * 4 / 10) * kFrameBytes;
        QVERIFY2(QTest::qWaitFor([&] { return recorded() >= end; }, 10000),
                 qPrintable(QString("recorded %1 bytes, waited for %2").arg(recorded()).arg(end)));
        playback.stop();

        QFile file(pulse->recording());
        QVERIFY(file.open(QIODevice::ReadOnly) && file.seek(end - kFrames * kFrameBytes));
        std::vector<float> frames(2 * kFrames);
        QCOMPARE(file.read(reinterpret_cast<char *>(frames.data()), kFrames * kFrameBytes),
                 kFrames * kFrameBytes);
        for (int channel = 0; channel < 2; ++channel) {
            double loudest = 0.0;
            for (qint64 first = 0; first + kPiece <= kFrames; first += kPiece) {
                std::vector<float> samples(kPiece);
                for (qint64 i = 0; i < kPiece; ++i)
                    samples[i] = frames[2 * (first + i) + channel];
                loudest = std::max(loudest, phaseAgainst(samples, 0.0).second);
            }
            QVERIFY2(std::abs(loudest - 0.125 * std::numbers::sqrt2 / 2) < 0.01,
                     qPrintable(QString("channel %1: amplitude %2").arg(channel).arg(loudest)));
        }
    }
};

QTEST_GUILESS_MAIN(TestClipSound)
#include "tst_clip_sound.moc"
