/*
 * Plays a clip's sound by letting a QAudioSink pull from a Source, which reads decoded floats from
 * a ClipSound and converts them if the device needs integers. Both are built on the first playFrom
 * after setClip and reused for later starts, each of which stops the sink, seeks and starts it
 * again. The Source's mutex keeps seeks and frame counts consistent with the sink's reads.
 * Progress can be asked as time the sink has processed or as sound handed to it.
 */
#include "motion/AudioPlayback.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>
#include <QMutexLocker>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

std::int16_t toInt16Sample(float x)
{
    if (x > 1.0f)
        return 32767;
    if (x < -1.0f)
        return -32767;
    // Scaling by 32767 keeps both signs symmetric: 0.5 gives 16383.5 and so 16384, -0.5 gives
    // -16384.
    return std::int16_t(std::lround(double(x) * 32767.0));
}

AudioPlayback::Source::Source(std::unique_ptr<ClipSound> sound, const QAudioFormat &format)
    : sound(std::move(sound)), format(format)
{
}

AudioPlayback::Source::~Source() = default;

void AudioPlayback::Source::seek(double seconds)
{
    // Position and count change under one lock, so a read never adds frames from the old position
    // to the new count.
    QMutexLocker lock(&mutex);
    sound->seek(seconds);
    handed = 0;
}

std::int64_t AudioPlayback::Source::framesHanded()
{
    QMutexLocker lock(&mutex);
    return handed;
}

qint64 AudioPlayback::Source::readData(char *data, qint64 maxSize)
{
    QMutexLocker lock(&mutex);
    const int channels = format.channelCount();
    const bool floats = format.sampleFormat() == QAudioFormat::Float;
    const qint64 frameBytes = qint64(channels) * (floats ? 4 : 2);
    if (frameBytes <= 0)
        return 0;
    // Only whole frames are delivered: in stereo float a frame is 8 bytes, so a request for 20
    // bytes returns 16.
    const qint64 frames = maxSize / frameBytes;
    if (frames == 0)
        return 0;
    std::int64_t delivered = 0;
    if (floats) {
        delivered = sound->read(reinterpret_cast<float *>(data), frames);
    } else {
        scratch.resize(std::size_t(frames) * std::size_t(channels));
        delivered = sound->read(scratch.data(), frames);
        auto *out = reinterpret_cast<std::int16_t *>(data);
        for (std::size_t i = 0; i < std::size_t(delivered) * std::size_t(channels); ++i)
            out[i] = toInt16Sample(scratch[i]);
    }
    // Padding is not counted, so the count stands still once the sound has ended.
    handed += delivered;
    // The rest is filled with silence and reported as delivered, so the sink keeps running past
    // the end of the sound.
    std::memset(data + delivered * frameBytes, 0, std::size_t((frames - delivered) * frameBytes));
    return frames * frameBytes;
}

AudioPlayback::AudioPlayback(QObject *parent) : QObject(parent) {}

AudioPlayback::~AudioPlayback()
{
    dropSink();
}

// The sink pulls from the source through a plain pointer, so it is stopped and destroyed first.
void AudioPlayback::dropSink()
{
    if (sink)
        sink->stop();
    sink.reset();
    source.reset();
}

void AudioPlayback::setClip(const QString &clipPath, bool clipHasSound)
{
    dropSink();
    path = clipPath;
    hasSound = clipHasSound;
}

void AudioPlayback::playFrom(double seconds)
{
    if (!hasSound || path.isEmpty())
        return;
    if (!source) {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return;
        QAudioFormat wanted = device.preferredFormat();
        // Mono stays mono and everything wider is played as stereo: 6 channels become 2.
        wanted.setChannelCount(wanted.channelCount() < 2 ? 1 : 2);
        wanted.setChannelConfig(QAudioFormat::ChannelConfigUnknown);
        wanted.setSampleFormat(QAudioFormat::Float);
        if (!device.isFormatSupported(wanted))
            wanted.setSampleFormat(QAudioFormat::Int16);
        std::unique_ptr<ClipSound> sound;
        try {
            sound = openClipSound(path.toStdString(), wanted.sampleRate(), wanted.channelCount());
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s\n", error.what());
            // A clip whose sound cannot be opened stays silent until the next setClip, so the
            // error is not printed on every start.
            hasSound = false;
            return;
        }
        if (sink)
            sink->stop();
        sink.reset();
        source = std::make_unique<Source>(std::move(sound), wanted);
        format = wanted;
        sink = std::make_unique<QAudioSink>(device, format);
        // The duration is in microseconds: a tenth of a second of sound.
        sink->setBufferSize(format.bytesForDuration(100000));
        sink->setVolume(muted ? 0.0 : 1.0);
        // Unbuffered: the count of frames handed must be what the sink took, not a read-ahead.
        source->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Stopped before the seek, so that nothing is pulled between the two; the start below also
    // restarts the sink's processed time.
    sink->stop();
    source->seek(seconds);
    sink->start(source.get());
}

void AudioPlayback::stop()
{
    if (sink)
        sink->stop();
}

void AudioPlayback::setMuted(bool mute)
{
    muted = mute;
    if (sink)
        sink->setVolume(muted ? 0.0 : 1.0);
}

double AudioPlayback::secondsPlayed() const
{
    if (!sink || sink->state() == QAudio::StoppedState)
        return 0.0;
    return double(sink->processedUSecs()) / 1000000.0;
}

double AudioPlayback::secondsHanded() const
{
    if (!source)
        return 0.0;
    const int rate = format.sampleRate();
    return double(source->framesHanded()) / double(rate < 2 ? 1 : rate);
}
