#pragma once
// What the Motion document asks of the rest of the editor, as small
// interfaces: the clip renderer of the viewer (made on the GUI thread, then
// used and destroyed on the "motion" thread only), the clip's sound, the
// metering and movie-export jobs (each run on a thread of its own) and the
// monotonic clock of playback. The program uses the real ones; the
// document's tests put in scripted ones.

#include "motion/ClipInfo.h"
#include "motion/ClipRenderer.h"
#include "motion/MotionLook.h"
#include "motion/MovieWriter.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class FrameRenderer {
public:
    virtual ~FrameRenderer() = default;
    virtual ClipInfo open(const QString &path, int generation) = 0;
    virtual std::optional<RenderedFrame> renderFrame(const FrameRequest &request) = 0;
    virtual QByteArray cubeLut(const Recipe &recipe, int inputType, int display, const QByteArray &title,
                               const QList<QByteArray> &comments) = 0;
};

class ClipAudio {
public:
    virtual ~ClipAudio() = default;
    virtual void setClip(const QString &path, bool hasSound) = 0;
    virtual void playFrom(double seconds) = 0;
    virtual void stop() = 0;
    virtual double secondsPlayed() const = 0;
    virtual double secondsHanded() const = 0;
    // Muted sound is still handed to the output and counted.
    virtual void setMuted(bool muted) = 0;
};

struct MotionServices {
    std::function<std::unique_ptr<FrameRenderer>(const QString &packsFolder)> makeRenderer;
    std::function<std::unique_ptr<ClipAudio>()> makeAudio;
    // As meterClip: runs on a metering thread.
    std::function<std::optional<double>(const std::string &path, int levels, int matrix,
                                        video::LogType logType, int count, const std::atomic<bool> *cancel)>
        meterClip;
    // As exportMovie: runs on an export thread; returns the encoder's name.
    std::function<std::string(const QString &packsFolder, const QString &source, const QString &target,
                              const MotionLook &look, video::LogType logType, const ExportProgress &progress)>
        exportMovie;
    // Monotonic nanoseconds.
    std::function<qint64()> now;
};

// The editor's own: ClipRenderer, AudioPlayback, meterClip, exportMovie and
// the steady clock.
MotionServices editorServices();
