#pragma once
// Plays a clip's sound on the default audio output while the clip plays.
// Without an output device the clip plays silently.

#include "motion/ClipSound.h"

#include <QAudioFormat>
#include <QIODevice>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QAudioSink;

class AudioPlayback : public QObject {
    Q_OBJECT

public:
    // The device the sink pulls from: the decoder's samples, as floats or as
    // 16-bit integers, and silence once the sound has ended.
    class Source : public QIODevice {
    public:
        Source(std::unique_ptr<ClipSound> sound, const QAudioFormat &format);
        ~Source() override;
        bool isSequential() const override { return true; }
        qint64 bytesAvailable() const override { return 1048576; }

        // Goes to a clip time and restarts the count of frames handed.
        void seek(double seconds);
        std::int64_t framesHanded();

    protected:
        qint64 readData(char *data, qint64 maxSize) override;
        qint64 writeData(const char *, qint64) override { return -1; }

    private:
        QMutex mutex;
        std::unique_ptr<ClipSound> sound;
        QAudioFormat format;
        std::vector<float> scratch;
        std::int64_t handed = 0;
    };

    explicit AudioPlayback(QObject *parent = nullptr);
    ~AudioPlayback() override;

    void setClip(const QString &path, bool hasSound);
    void playFrom(double seconds);
    void stop();
    void setMuted(bool muted);
    double secondsPlayed() const;
    double secondsHanded() const;

private:
    void dropSink();

    QString path;
    bool hasSound = false;
    bool muted = false;
    QAudioFormat format;
    std::unique_ptr<Source> source;
    std::unique_ptr<QAudioSink> sink;
};

// The 16-bit sample of a float sample: ±1 is full scale, beyond it ±32767,
// rounded to the nearest integer with halves away from zero.
std::int16_t toInt16Sample(float x);
